/*
 * Builds a week's bookings as a ruled grid, one column for the time and seven for the days. The
 * constructor sets the page, lays out the page header and a single detail row, and attaches a
 * table made from columns(). Detail fields take their values by column name, so columns(), the
 * field bindings and keepTogetherColumn must agree. Issue date, doctor, period and day headings
 * are left without captions here and are reached by item name.
 */
#include "reports/dtrRsvWeekGrp.h"

using report::Item;
using report::Section;

namespace {

const QString kFont = QStringLiteral("ＭＳ ゴシック");
// Column boundaries of the heading band and the detail rows (twips).
constexpr int kRules[9] = {0, 567, 2268, 3969, 5669, 7370, 9071, 10772, 12472};
// The detail rows draw their second rule where the time box ends.
constexpr int kDetailRules[9] = {0, 570, 2268, 3969, 5669, 7370, 9071, 10772, 12472};
// Equals the last entry of both boundary arrays, so the horizontal rules end exactly on the last
// vertical one.
constexpr int kRight = 12472;

struct Box {
    const char* name;
    int left, top, width, height;
};

} // namespace

QStringList dtrRsvWeekGrp::columns()
{
    QStringList c{QStringLiteral("STime")};
    for (int k = 1; k <= 7; ++k)
        c << QStringLiteral("KnjName%1").arg(k);
    c << QStringLiteral("Slot");
    return c;
}

dtrRsvWeekGrp::dtrRsvWeekGrp() : report::Report(QStringLiteral("週間予約状況表"))
{
    // A4 landscape is about 16838 twips wide; less two margins of 1440 that leaves 13958, enough
    // for the width of 12480. Wider margins or columns must keep within this.
    setPage(QPageSize::A4, QPageLayout::Landscape, QMargins(1440, 1440, 1440, 1440));
    width = 12480;
    setFont(report::makeFont(kFont, 9));
    reportHeader.height = 0;
    pageFooter.height = 0;
    reportFooter.height = 0;

    Section& h = pageHeader;
    h.name = QStringLiteral("sctPageHeader");
    // Ends at linBandBottom (2070), so the first detail row joins the heading band without a gap.
    h.height = 2070;
    Item& title = h.addLabel(QStringLiteral("lblExmSchedule"), QRect(4535, 0, 3235, 570),
                             QStringLiteral("週間予約状況表"), Qt::AlignHCenter | Qt::AlignVCenter);
    title.font = report::makeFont(kFont, 18, true);
    title.wordWrap = false;
    const Box labels[] = {{"lblPublishedDate", 7650, 585, 2340, 300}, {"lblDrName", 10215, 570, 2265, 300},
                          {"lblPeriodTitle", 3855, 1140, 690, 270},   {"lblPeriod", 4535, 1134, 4165, 276},
                          {"lblSpace", 45, 1770, 405, 270}};
    for (const Box& b : labels) {
        Item& i = h.addLabel(QString::fromLatin1(b.name), QRect(b.left, b.top, b.width, b.height), {},
                             Qt::AlignVCenter);
        i.wordWrap = false;
    }
    h.find(QStringLiteral("lblPeriodTitle"))->caption = QStringLiteral("期間：");
    // The doctor from the first character of the word: whole, smaller or on
    // two lines beside the title, else on more lines.
    h.find(QStringLiteral("lblDrName"))->fit = report::Fit::whole(QRect(10215, 285, 2265, 600));
    // Each heading lies inside its column of kRules: lblDay1 spans 630 to 2205, between the
    // boundaries 567 and 2268. Moving a boundary means moving its heading, the detail rule and the
    // name field too.
    const Box days[] = {{"lblDay1", 630, 1785, 1575, 255},  {"lblDay2", 2310, 1785, 1575, 255},
                        {"lblDay3", 4020, 1785, 1590, 255}, {"lblDay4", 5730, 1770, 1620, 270},
                        {"lblDay5", 7440, 1770, 1590, 270}, {"lblDay6", 9135, 1770, 1590, 270},
                        {"lblDay7", 10830, 1770, 1590, 270}};
    for (const Box& b : days) {
        Item& i = h.addLabel(QString::fromLatin1(b.name), QRect(b.left, b.top, b.width, b.height), {},
                             Qt::AlignHCenter | Qt::AlignVCenter);
        i.wordWrap = false;
    }
    h.addLine(QStringLiteral("linPeriod"), QPoint(3855, 1455), QPoint(8745, 1455));
    h.addLine(QStringLiteral("linBandTop"), QPoint(0, 1725), QPoint(kRight, 1725));
    h.addLine(QStringLiteral("linBandBottom"), QPoint(0, 2070), QPoint(kRight, 2070));
    for (int i = 0; i < 9; ++i)
        h.addLine(QStringLiteral("linBand%1").arg(i), QPoint(kRules[i], 1725), QPoint(kRules[i], 2070));

    Section& d = detail;
    d.name = QStringLiteral("sctDetails");
    d.height = 435;
    d.addField(QStringLiteral("txtSTime"), QRect(30, 45, 510, 240), QStringLiteral("STime"), Qt::AlignHCenter)
        .wordWrap = false;
    const int lefts[7] = {615, 2330, 4030, 5715, 7430, 9120, 10820};
    // k counts from 0 but names and columns from 1: k = 0 places txtKnjName1 at 615 to 2235,
    // inside 570 to 2268.
    for (int k = 0; k < 7; ++k) {
        Item& f = d.addField(QStringLiteral("txtKnjName%1").arg(k + 1), QRect(lefts[k], 45, 1620, 240),
                             QStringLiteral("KnjName%1").arg(k + 1), Qt::AlignHCenter);
        f.canGrow = true;
    }
    for (int i = 0; i < 9; ++i) {
        Item& l = d.addLine(QStringLiteral("linCol%1").arg(i), QPoint(kDetailRules[i], 0),
                            QPoint(kDetailRules[i], 435));
        // Without this the rule would stay 435 long and leave gaps beside a row made taller by a
        // long name.
        l.growWithSection = true;
    }
    // The rule under the row moves down when the row grows.
    d.addLine(QStringLiteral("linRow"), QPoint(0, 430), QPoint(kRight, 430));

    data = report::ReportData(columns());
    // The place rows of one time slot never straddle a page break.
    keepTogetherColumn = QStringLiteral("Slot");
}
