#include "reports/dtrExmSchedulAll.h"

#include "reports/rptText.h"

using report::Item;
using report::Section;
using rptText::oneLine;

namespace schedulLayout {

namespace {

const QString kTextFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Left and width of the five columns: time, number, name, care text, state.
constexpr int kColLeft[5] = {0, 1155, 2760, 4710, 9360};
constexpr int kColWidth[5] = {1155, 1605, 1950, 4650, 1260};

} // namespace

QFont textFont()
{
    return report::makeFont(kTextFamily, 11.25);
}

void addHeading(Section& s, Qt::Alignment titleAlign)
{
    s.height = 2685;
    s.font = textFont();
    Item& title = s.addLabel(QStringLiteral("lblExmSchedule"), QRect(3510, 15, 3600, 570),
                             QStringLiteral("スケジュール"), titleAlign);
    title.font = report::makeFont(QStringLiteral("HG丸ｺﾞｼｯｸM-PRO"), 21.75, true);
    oneLine(title);
    oneLine(s.addLabel(QStringLiteral("lblDentistry"), QRect(5640, 765, 2475, 285), {}, Qt::AlignLeft));
    oneLine(s.addLabel(QStringLiteral("lblReservDay"), QRect(8145, 765, 2475, 285), {}, Qt::AlignRight));
    s.addLine(QStringLiteral("Line1"), QPoint(5580, 1065), QPoint(5580 + 5040, 1065));
    oneLine(s.addLabel(QStringLiteral("lblToday"), QRect(7215, 1920, 3405, 285), {}, Qt::AlignRight));

    const QColor fill(192, 255, 255);
    for (int i = 0; i < 5; ++i)
        s.addBox(QStringLiteral("Shape%1").arg(i + 1), QRect(kColLeft[i], 2340, kColWidth[i], 345), fill);
    oneLine(s.addLabel(QStringLiteral("lblReserveTime"), QRect(15, 2385, 1155, 285), QStringLiteral("予約時間"),
                       Qt::AlignHCenter));
    oneLine(s.addLabel(QStringLiteral("lblKarteNo"), QRect(1170, 2385, 1605, 285), QStringLiteral("ID"),
                       Qt::AlignHCenter));
    oneLine(s.addLabel(QStringLiteral("lblPatientName"), QRect(2775, 2385, 1950, 285), QStringLiteral("氏名"),
                       Qt::AlignHCenter));
    oneLine(s.addLabel(QStringLiteral("lblTreatment"), QRect(4725, 2385, 4635, 285), QStringLiteral("内容"),
                       Qt::AlignHCenter));
    oneLine(s.addLabel(QStringLiteral("lblSituation"), QRect(9375, 2385, 1260, 285), QStringLiteral("状況"),
                       Qt::AlignHCenter));
}

void addDetails(Section& s)
{
    s.height = 345;
    s.font = textFont();
    // The row's boxes as tall as the row: a row grows with a text that takes
    // more lines than its room holds.
    for (int i = 0; i < 5; ++i)
        s.addBox(QStringLiteral("Shape%1").arg(i + 6), QRect(kColLeft[i], 0, kColWidth[i], 345)).growWithSection = true;
    // Each text within its column, clear of the column's rules: a text that
    // fills its column keeps its first and last glyphs off them.
    constexpr int kClear = 45;
    auto inside = [](int column, int top, int height) {
        return QRect(kColLeft[column] + kClear, top, kColWidth[column] - 2 * kClear, height);
    };
    oneLine(
        s.addField(QStringLiteral("txtReserveTime"), inside(0, 60, 255), QStringLiteral("stime"), Qt::AlignHCenter));
    oneLine(s.addField(QStringLiteral("txtKarteNo"), inside(1, 60, 255), QStringLiteral("ptid"), Qt::AlignHCenter));
    // The name and the care from their first character: whole, smaller or on
    // two lines inside their boxes, else on as many as they take.
    oneLine(
        s.addField(QStringLiteral("txtPatientName"), inside(2, 60, 255), QStringLiteral("knjname"), Qt::AlignHCenter))
        .fit = report::Fit::whole(inside(2, 30, 300));
    oneLine(s.addField(QStringLiteral("txtTreatment"), inside(3, 60, 255), QStringLiteral("nextcare"), Qt::AlignLeft))
        .fit = report::Fit::whole(inside(3, 30, 300));
    oneLine(s.addField(QStringLiteral("txtSituation"), inside(4, 60, 255), QStringLiteral("statusname"),
                       Qt::AlignHCenter));
}

QRect doctorRoom(int left, int width)
{
    // Under the rule Line1 (at 1065) and over the rule Line2 (at 1620).
    return QRect(left, 1080, width, 530);
}

void setDentName(report::Report& r, const QString& section, const QString& name)
{
    Item* label = r.label(section, QStringLiteral("lblDentistry"));
    // From under the title (its bottom at 585) to the rule Line1 (at 1065),
    // the text standing on the rule; a name that takes more lines moves the
    // rule and what is under it down.
    const QRect room(5640, 600, 2475, 455);
    if (rptText::setWhole(*label, name, room))
        label->align = Qt::AlignLeft | Qt::AlignBottom;
    rptText::makeRoom(*r.section(section), room.top() + room.height(),
                      label->rect.top() + label->rect.height() - (room.top() + room.height()), label);
}

void setUp(report::Report& r)
{
    r.title = QStringLiteral("スケジュール");
    r.setPage(QPageSize::A4, QPageLayout::Portrait, QMargins(567, 567, 567, 567));
    r.width = 10635;
    r.setFont(textFont());
    r.reportHeader.name = QStringLiteral("sctRptHeader");
    r.pageHeader.name = QStringLiteral("sctPageHeader");
    r.groupHeader.name = QStringLiteral("sctGrpDrHeader");
    r.detail.name = QStringLiteral("sctGrpDrDetails");
    r.groupFooter.name = QStringLiteral("sctGrpDrFooter");
    r.pageFooter.name = QStringLiteral("sctPageFooter");
    r.reportFooter.name = QStringLiteral("sctRptFooter");
    addDetails(r.detail);
}

} // namespace schedulLayout

dtrExmSchedulAll::dtrExmSchedulAll()
{
    schedulLayout::setUp(*this);
    Section& h = reportHeader;
    schedulLayout::addHeading(h, Qt::AlignHCenter);
    oneLine(h.addLabel(QStringLiteral("lblDrCh"), QRect(7560, 1305, 1200, 285), {}, Qt::AlignLeft));
    // The doctor's name from its first character: whole, smaller or on two
    // lines between the rules Line1 and Line2, else on more lines.
    oneLine(h.addLabel(QStringLiteral("lblDoctor"), QRect(8790, 1305, 1830, 285), {}, Qt::AlignRight)).fit =
        report::Fit::whole(schedulLayout::doctorRoom(8790, 1830));
    h.addLine(QStringLiteral("lneDrCh"), QPoint(7545, 1620), QPoint(7545 + 2115, 1620)).visible = false;
    h.addLine(QStringLiteral("Line2"), QPoint(9615, 1620), QPoint(9615 + 1005, 1620));
}
