#include "reports/dtrExmSchedulGrp.h"

#include "reports/dtrExmSchedulAll.h"

using report::Section;

dtrExmSchedulGrp::dtrExmSchedulGrp()
{
    schedulLayout::setUp(*this);
    groupColumn = QStringLiteral("drid");
    Section& h = groupHeader;
    h.newPageBefore = true;
    schedulLayout::addHeading(h, Qt::AlignLeft);
    h.addLabel(QStringLiteral("lblDoctor"), QRect(7575, 1305, 1125, 285), {}, Qt::AlignLeft).wordWrap = false;
    // The name from its first character: whole, smaller or on two lines
    // between the rules, else on more lines.
    report::Item& doctor =
        h.addField(QStringLiteral("txtDoctor"), QRect(8745, 1305, 1875, 270), QStringLiteral("drname"), Qt::AlignRight);
    doctor.wordWrap = false;
    doctor.fit = report::Fit::whole(schedulLayout::doctorRoom(8745, 1875));
    h.addLine(QStringLiteral("Line2"), QPoint(7515, 1620), QPoint(7515 + 3105, 1620));
}
