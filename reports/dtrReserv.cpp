/*
 * Lays out, fills and previews a reservation slip for one booking, on A4 or A5. One arrangement
 * serves both papers: geometry supplies the measures, layout places rules, titles and empty value
 * labels from them, and build finds those labels by name and writes the slip's texts into them.
 * show runs build, sets the print job's paper for the preview and restores it afterwards. The same
 * a5 flag has to reach each step, because page and printer paper are chosen separately.
 */
#include "reports/dtrReserv.h"

#include "common/bookingRow.h"
#include "common/mdlPrinter.h"
#include "platform/report/output.h"
#include "reports/rptText.h"

using report::Item;
using report::Section;

namespace dtrReserv {

namespace {

const QString kTitle = QStringLiteral("ご予約票");
// The number of a booking of a caller not yet registered.
const QString kText = QStringLiteral("ＭＳ Ｐゴシック");

// The two sizes of the one arrangement.
struct Geometry {
    QPageSize::PageSizeId paper;
    QMargins margins;      // twips
    int width;             // printable width
    // Positions measured from the left margin; the table's cells, the title, the date and the
    // lines under the table all take their left edge and width from these.
    int rules[3];          // vertical rules of the table: title column, value column, right edge
    int rowHeight;
    int lineHeight;        // notice and clinic lines
    double textPoints;
    double titlePoints;
    double datePoints;
    int headerHeight;
    int titleHeight;
};

Geometry geometry(bool a5)
{
    // The initialisers follow the field order of Geometry. Each width is the paper's width less
    // its side margins: 8391 - 2 x 1450 = 5491 for A5, 11906 - 2 x 567 = 10772 for A4.
    if (a5)
        return {QPageSize::A5, QMargins(1450, 900, 1450, 900), 5491, {323, 1740, 5130}, 450, 330, 9, 24, 12, 1500,
                720};
    return {QPageSize::A4, QMargins(567, 1134, 567, 1134), 10772, {870, 3165, 10005}, 700, 480, 12, 36, 12, 2000,
            1000};
}

const char* const kRowTitles[7] = {"ID", "氏名", "フリガナ", "次回予約日時", "担当者名", "次回時間", "次回内容"};
// Matched with kRowTitles by index, so a row is moved in both arrays. build looks the labels up by
// these names.
const char* const kRowValues[7] = {"lblPatientId", "lblPatientName", "lblFurigana", "lblNextTime",
                                   "lblDrName",    "lblNextTmin",    "lblNextCare"};

// One line in the middle of its row, whole (rptText::oneLine).
Item& oneLine(Item& item)
{
    // Adds to the alignment, so the horizontal part chosen by the caller stays.
    item.align |= Qt::AlignVCenter;
    return rptText::oneLine(item);
}

} // namespace

QString ptidText(const QString& ptid)
{
    bool numeric = false;
    const qlonglong n = ptid.trimmed().toLongLong(&numeric);
    // An empty number, one with letters or a negative one is returned untouched, outer blanks
    // included.
    if (!numeric || n < 0)
        return ptid;
    // Padded on the left to 8 characters: "00123" loses its zeros and becomes five blanks and
    // "123". A number of more than 8 digits is not cut.
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char(' '));
}

QString nextTimeText(const QDate& day, const QTime& start)
{
    static const char* const kWeekdays[7] = {"月", "火", "水", "木", "金", "土", "日"};
    // Has to come before the weekday lookup: dayOfWeek() is 1 (Monday) to 7 for a valid day but 0
    // for an invalid one, which would index before the array.
    if (!day.isValid())
        return {};
    return day.toString(QStringLiteral("yyyy年MM月dd日")) + QLatin1Char('(')
           + QString::fromUtf8(kWeekdays[day.dayOfWeek() - 1]) + QStringLiteral(") ")
           + start.toString(QStringLiteral("HH時mm分"));
}

report::Report layout(bool a5)
{
    const Geometry g = geometry(a5);
    report::Report r(kTitle);
    r.setPage(g.paper, QPageLayout::Portrait, g.margins);
    r.width = g.width;
    r.setFont(report::makeFont(kText, g.textPoints));
    r.pageHeader.height = 0;
    r.pageFooter.height = 0;
    r.reportFooter.height = 0;

    Section& h = r.reportHeader;
    h.name = QStringLiteral("sctRptHeader");
    h.height = g.headerHeight;
    // Title and date stand over the table.
    const int left = g.rules[0];
    const int span = g.rules[2] - g.rules[0];
    Item& title = h.addLabel(QStringLiteral("lblReserv"), QRect(left, 0, span, g.titleHeight), kTitle,
                             Qt::AlignHCenter);
    title.font = report::makeFont(kText, g.titlePoints, true);
    oneLine(title);
    h.font = report::makeFont(kText, g.datePoints);
    // On A5 the date runs from 820 to 1150 and the rule below stands at 1350, inside the header
    // height of 1500; a taller title needs a taller header.
    const int dateTop = g.titleHeight + 100;
    oneLine(h.addLabel(QStringLiteral("lblPublishedDate"), QRect(left, dateTop, span, g.lineHeight), {},
                       a5 ? Qt::AlignRight : Qt::AlignHCenter));
    h.addLine(QStringLiteral("linHeader"), QPoint(g.rules[0], g.headerHeight - 150),
              QPoint(g.rules[2], g.headerHeight - 150));

    Section& d = r.detail;
    d.name = QStringLiteral("sctDetails");
    const int top = 150;
    const int bottom = top + 7 * g.rowHeight;
    // Seven rows need eight rules, hence i <= 7. On A5 they run from 150 to 150 + 7 x 450 = 3300.
    for (int i = 0; i <= 7; ++i) {
        const int y = top + i * g.rowHeight;
        d.addLine(QStringLiteral("linRow%1").arg(i), QPoint(g.rules[0], y), QPoint(g.rules[2], y));
    }
    // The column rules grow with the section, so they still reach the table's foot when a long
    // name makes it taller.
    for (int i = 0; i < 3; ++i)
        d.addLine(QStringLiteral("linCol%1").arg(i), QPoint(g.rules[i], top), QPoint(g.rules[i], bottom))
            .growWithSection = true;
    const QFont bold = report::makeFont(kText, g.textPoints, true);
    const QFont plain = report::makeFont(kText, g.textPoints);
    for (int i = 0; i < 7; ++i) {
        // Texts keep 15 twips off the rules above and below. Sideways, an A5 value starts at 1740
        // + 120 = 1860 and is 3180 wide, ending 90 before the right rule at 5130.
        const int y = top + i * g.rowHeight + 15;
        Item& t = d.addLabel(QStringLiteral("lblTitle%1").arg(i + 1),
                             QRect(g.rules[0] + 90, y, g.rules[1] - g.rules[0] - 150, g.rowHeight - 30),
                             QString::fromUtf8(kRowTitles[i]));
        t.font = bold;
        oneLine(t);
        Item& v = d.addLabel(QString::fromLatin1(kRowValues[i]),
                             QRect(g.rules[1] + 120, y, g.rules[2] - g.rules[1] - 210, g.rowHeight - 30), {});
        v.font = plain;
        oneLine(v);
    }
    // From here y walks down the page. On A5 the notice is at 3465, the address at 4125, the
    // clinic name at 4455 and the telephone line at 4785, and the section ends at 5115 + 100 =
    // 5215.
    int y = bottom + g.lineHeight / 2;
    oneLine(d.addLabel(QStringLiteral("lblComment1"), QRect(g.rules[0], y, g.rules[2] - g.rules[0], g.lineHeight),
                       QStringLiteral("*予約の時間には遅れないようにお願いします。")));
    y += g.lineHeight * 2;
    for (const char* name : {"lblDentAddress", "lblDentName", "lblDentTelFax"}) {
        oneLine(d.addLabel(QString::fromLatin1(name), QRect(g.rules[0], y, g.rules[2] - g.rules[0], g.lineHeight),
                           {}));
        y += g.lineHeight;
    }
    d.height = y + 100;

    // The detail holds labels only and reads no column; the single row is there so that the
    // section prints once.
    r.data = report::ReportData({QStringLiteral("dummy")});
    r.data.addRow({1});
    return r;
}

report::Report build(const Slip& slip, bool a5)
{
    report::Report r = layout(a5);
    const QString header = QStringLiteral("sctRptHeader");
    const QString details = QStringLiteral("sctDetails");
    auto set = [&r, &details](const char* name, const QString& caption) {
        // The label is used without a test, so the name has to be one that layout gave to a label
        // of the detail section.
        r.label(details, QString::fromLatin1(name))->caption = caption;
    };
    r.label(header, QStringLiteral("lblPublishedDate"))->caption =
        QStringLiteral("発行日　") + slip.issued.toString(QStringLiteral("yyyy年MM月dd日"));
    // A caller not yet registered has no number to print.
    set("lblPatientId", GfncRowHolder(slip.ptid) == RsvHolder::Caller ? QString() : ptidText(slip.ptid));
    // The name from its first character, "様" always after it: whole,
    // smaller or on two lines in its cell, else on more lines, the table
    // taller under it.
    report::Item* patientName = r.label(details, QStringLiteral("lblPatientName"));
    patientName->caption = slip.knjName;
    patientName->fit = report::Fit::whole({}, QStringLiteral("　様"));
    // The kana name likewise, " ｻﾏ" always after it.
    report::Item* kanaName = r.label(details, QStringLiteral("lblFurigana"));
    kanaName->caption = slip.knaName;
    kanaName->fit = report::Fit::whole({}, QStringLiteral(" ｻﾏ"));
    set("lblNextTime", nextTimeText(slip.day, slip.start));
    set("lblDrName", slip.drName);
    // Hides the value alone; the row and its title 担当者名 still print.
    r.label(details, QStringLiteral("lblDrName"))->visible = slip.showDrName;
    set("lblNextTmin", QString::number(slip.minutes) + QStringLiteral(" 分"));
    set("lblNextCare", slip.nextCare);
    set("lblDentAddress", QStringLiteral("〒") + slip.dentPost + QStringLiteral("　") + slip.dentAdd);
    // The clinic name whole: smaller, or on two lines (or more) with the
    // telephone line under them.
    report::Item* name = r.label(details, QStringLiteral("lblDentName"));
    // Read before setWhole, which may change the label's rectangle; the difference afterwards
    // tells how far the name has grown.
    const int lineHeight = name->rect.height();
    rptText::setWhole(*name, slip.dentName, QRect(name->rect.topLeft(), QSize(name->rect.width(), 2 * lineHeight)));
    const int taller = name->rect.height() - lineHeight;
    if (taller > 0) {
        // If an A5 name comes back 660 tall instead of 330, the telephone line moves from 4785 to
        // 5115 and the section grows from 5215 to 5545. Without the second step the moved line
        // would run past the section's end.
        r.label(details, QStringLiteral("lblDentTelFax"))->rect.translate(0, taller);
        r.detail.height += taller;
    }
    set("lblDentTelFax", QStringLiteral("TEL") + slip.dentTel + QStringLiteral("　FAX") + slip.dentFax);
    return r;
}

bool show(const Slip& slip, bool a5, QWidget* parent)
{
    report::Report r = build(slip, a5);
    // The paper has to match the page size geometry chose for the same flag. On failure nothing is
    // shown and the restoring call is not reached.
    if (GfncSetPrinter(a5 ? kPaperA5 : kPaperA4, kPortrait) == 0)
        return false;
    GfncApplyPrinterPage(r.pageLayout);
    report::showPreview(r, parent);
    // Comes after the preview has returned, so that the job keeps the slip's paper while the
    // preview is open.
    GfncSetPrinter(gintOldPaperSize, gintOldOrientation);
    return true;
}

} // namespace dtrReserv
