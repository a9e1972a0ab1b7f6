/*
 * Builds and previews the printed list of cancelled reservations. A list from newList is filled by
 * addRow, with the text helpers supplying date, name and telephone, and then goes to show. From
 * there build sorts and pads a copy through prepare, puts it into the sections made by layout, and
 * paginates to decide how many blank filler rows stay. The column names tie these steps together:
 * newList declares them, addRow fills them by position and layout binds its fields to them.
 */
#include "reports/dtrDelRsv.h"

#include "common/blanks.h"
#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/mdlPrinter.h"
#include "platform/report/output.h"
#include "platform/text/characters.h"
#include "platform/text/era.h"
#include "reports/rptText.h"

using report::Item;
using report::Section;
using rptText::oneLine;

namespace dtrDelRsv {

namespace {

const QString kTitle = QStringLiteral("予約破棄データ一覧");
const QString kText = QStringLiteral("ＭＳ Ｐゴシック");

// Left and width of the four columns: date and time, number, name, telephone.
constexpr int kColLeft[4] = {0, 3060, 4740, 7650};
// Each column starts where the one before it ends (3060 + 1680 = 4740, 4740 + 2910 = 7650), and
// the last ends at 7650 + 2985 = 10635, the width set in layout. A changed width also means
// changing the literal text rectangles there.
constexpr int kColWidth[4] = {3060, 1680, 2910, 2985};

} // namespace

QDateTime fillerTymd()
{
    // prepare sorts before it appends fillers, so this late key matters when a padded list is
    // sorted again: the fillers stay last.
    return QDateTime(QDate(3000, 12, 31), QTime(23, 59));
}

report::ReportData newList(int fields)
{
    QStringList columns{QStringLiteral("rsvdate"), QStringLiteral("ptid"), QStringLiteral("knjname"),
                        QStringLiteral("telno")};
    // addRow appends its optional values in this same order, rsvid before tymd, so the two
    // functions have to change together.
    if (fields & kWithRsvId)
        columns << QStringLiteral("rsvid");
    if (fields & kWithTymd)
        columns << QStringLiteral("tymd");
    return report::ReportData(columns);
}

void addRow(report::ReportData& list, const QString& rsvdate, const QString& ptid, const QString& knjname,
            const QString& telno, qint64 rsvid, const QDateTime& tymd)
{
    // Each text whole: the print puts it on its line (report::fitText).
    QVariantList values{rsvdate, ptid, knjname, telno};
    // Values go in by position, so the list itself is asked which optional columns it has; a value
    // passed for an absent column is dropped.
    if (list.columnIndex(QStringLiteral("rsvid")) >= 0)
        values << rsvid;
    if (list.columnIndex(QStringLiteral("tymd")) >= 0)
        values << tymd;
    list.addRow(values);
}

QString telephone(const QString& mtelno, const QString& htelno, const QString& jtelno)
{
    // A number of blanks alone holds none (common/blanks.h); the one shown
    // without the blanks around it.
    for (const QString* t : {&mtelno, &htelno, &jtelno}) {
        // Blanks come off before the test: with mtelno "  " and htelno " 123 " the result is
        // "123", and jtelno is not looked at.
        const QString number = GfncWithoutBlanks(*t);
        if (!number.isEmpty())
            return number;
    }
    return QString();
}

Named named(const Booked& b)
{
    Named n;
    // Names from the outside system may begin or end with a line break: it
    // shows nothing, and counts as no character of the name; one inside the
    // name, or a control character, prints as a blank.
    if (b.ptid == QLatin1String(bookingframes::kCallerPtid)) {
        // Put on one line before the test for an empty name, so that a name of line breaks alone
        // gets the substitute text too.
        const QString fname = text::asOneLine(b.fname);
        n.knjname = QStringLiteral("★") + (fname.isEmpty() ? QStringLiteral("新規患者") : fname);
        n.telno = b.ftelno;
    } else {
        n.knjname = b.knjname;
        n.telno = telephone(b.mtelno, b.htelno, b.jtelno);
    }
    n.knjname = text::asOneLine(n.knjname);
    return n;
}

QString dateTimeText(const QDate& day, const QString& stime)
{
    // An invalid day formats as an empty text, which leaves just the blank and stime.
    return day.toString(QStringLiteral("yyyy年MM月dd日")) + QLatin1Char(' ') + stime;
}

QString eraDateTimeText(const QDate& day, const QString& stime)
{
    // The month is a lower-case m in this formatter but MM in Qt's, so the two patterns cannot be
    // exchanged.
    return text::formatDate(day, u"ggge年m月d日") + QLatin1Char(' ') + stime;
}

QString issueCaption(const QDate& today)
{
    return QStringLiteral("発行年月日  ") + today.toString(QStringLiteral("yyyy年MM月dd日"));
}

void prepare(report::ReportData& list)
{
    const bool hasTymd = list.columnIndex(QStringLiteral("tymd")) >= 0;
    if (hasTymd)
        list.sortBy(QStringLiteral("tymd"));
    // 47 rows get 45 fillers and become 92; with no rows the remainder is already 0, so none are
    // added.
    while (list.rowCount() % kRowsPerPage != 0)
        addRow(list, {}, {}, {}, {}, 0, fillerTymd());
}

report::Report layout()
{
    report::Report r(kTitle);
    // 567 + 1610 + 46 x 285 + 1 + 1550 = 16838 twips, the height of A4.
    r.setPage(QPageSize::A4, QPageLayout::Portrait, QMargins(425, 567, 650, 1550));
    r.width = 10635;
    r.previewSize = QSize(12675, 9690);
    r.setFont(report::makeFont(kText, 9));
    r.reportHeader.name = QStringLiteral("sctRptHeader");
    r.reportHeader.height = 0;
    r.reportFooter.name = QStringLiteral("sctRptFooter");
    r.reportFooter.height = 0;

    const QFont text = report::makeFont(kText, 11.25);

    Section& h = r.pageHeader;
    h.name = QStringLiteral("sctPageHeader");
    // The heading boxes end at 1325 + 285 = 1610, so they meet the first row's boxes without a
    // gap. Raising this height, the row height or a margin leaves no room for the 46th row.
    h.height = 1610;
    Item& title = h.addLabel(QStringLiteral("lblDelRsv"), QRect(3420, 100, 4035, 570), kTitle, Qt::AlignLeft);
    title.font = report::makeFont(QStringLiteral("HG丸ｺﾞｼｯｸM-PRO"), 20.25, true);
    oneLine(title);
    h.font = text;
    oneLine(h.addLabel(QStringLiteral("lblToday"), QRect(7380, 816, 3230, 285), {}, Qt::AlignRight));
    h.addLine(QStringLiteral("Line9"), QPoint(7380, 1110), QPoint(7380 + 3252, 1110));
    const char* headBoxes[4] = {"Shape1", "Shape3", "Shape4", "Shape11"};
    for (int i = 0; i < 4; ++i)
        h.addBox(QString::fromLatin1(headBoxes[i]), QRect(kColLeft[i], 1325, kColWidth[i], 285));
    oneLine(h.addLabel(QStringLiteral("lblRsvDate"), QRect(0, 1355, 3075, 255), QStringLiteral("予約日時"),
                       Qt::AlignHCenter));
    oneLine(h.addLabel(QStringLiteral("lblPtKarteNo"), QRect(3075, 1355, 1650, 255), QStringLiteral("ID"),
                       Qt::AlignHCenter));
    oneLine(h.addLabel(QStringLiteral("lblName"), QRect(4740, 1355, 2909, 255), QStringLiteral("氏名"),
                       Qt::AlignHCenter));
    oneLine(h.addLabel(QStringLiteral("lblTelNo"), QRect(7650, 1355, 2960, 255), QStringLiteral("電話番号"),
                       Qt::AlignHCenter));

    Section& d = r.detail;
    d.name = QStringLiteral("sctGrpDrDetails");
    d.height = 285;
    d.font = text;
    const char* rowBoxes[4] = {"Shape2", "Shape5", "Shape6", "Shape7"};
    // The boxes grow with the section so that a row made taller by a long value keeps its frame
    // closed.
    for (int i = 0; i < 4; ++i)
        d.addBox(QString::fromLatin1(rowBoxes[i]), QRect(kColLeft[i], 0, kColWidth[i], 285)).growWithSection = true;
    oneLine(d.addField(QStringLiteral("txtReserveTime"), QRect(60, 15, 2940, 255), QStringLiteral("rsvdate"),
                       Qt::AlignHCenter));
    oneLine(d.addField(QStringLiteral("txtPatientName"), QRect(3105, 15, 1575, 255), QStringLiteral("ptid"),
                       Qt::AlignHCenter));
    // The name from its first character: whole, smaller, or on two lines
    // in its cell.
    oneLine(d.addField(QStringLiteral("txtTreatment"), QRect(4800, 15, 2790, 255), QStringLiteral("knjname"),
                       Qt::AlignHCenter))
        .fit = report::Fit::whole(QRect(kColLeft[2] + 30, 0, kColWidth[2] - 60, 285));
    oneLine(d.addField(QStringLiteral("txtSituation"), QRect(7710, 15, 2850, 255), QStringLiteral("telno"),
                       Qt::AlignHCenter));

    r.pageFooter.name = QStringLiteral("sctPageFooter");
    r.pageFooter.height = 1;
    return r;
}

report::Report build(report::ReportData list, const QDate& issued)
{
    // Counted before prepare pads the list. Fillers are appended after the sort, so the real rows
    // remain the first ones and truncating to rows + n cuts only fillers.
    const int rows = list.rowCount();
    prepare(list);
    report::Report r = layout();
    r.label(QStringLiteral("sctPageHeader"), QStringLiteral("lblToday"))->caption = issueCaption(issued);
    // The pages with the rows and the first n fillers.
    const auto pagesWith = [&](int n) {
        // A copy is cut, since later trials need the fillers this one drops. Each trial overwrites
        // r.data, which is why the final list is set again at the end.
        report::ReportData d = list;
        d.truncate(rows + n);
        r.data = std::move(d);
        return r.paginate().pageCount();
    };
    int kept = list.rowCount() - rows;
    if (rows > 0) {
        // A row taller than one line leaves less room on its page: the
        // fillers run to the end of the rows' last page, as many as keep the
        // page count of the rows themselves.
        const int pages = pagesWith(0);
        // With 46 rows, one of them tall, prepare adds nothing but the rows may take 2 pages; the
        // list is then filled up to 92 so that the second page has fillers to choose from.
        while (list.rowCount() < pages * kRowsPerPage)
            addRow(list, {}, {}, {}, {}, 0, fillerTymd());
        kept = list.rowCount() - rows;
        if (pagesWith(kept) > pages) {
            // Halving search: low fillers keep the page count, high fillers exceed it. Zero fits
            // by the definition of pages and kept has just failed, so both ends hold at the start,
            // and low ends as the largest number that fits.
            int low = 0;
            int high = kept;
            while (high - low > 1) {
                const int mid = (low + high) / 2;
                (pagesWith(mid) > pages ? high : low) = mid;
            }
            kept = low;
        }
    }
    list.truncate(rows + kept);
    r.data = std::move(list);
    return r;
}

ShowResult show(const report::ReportData& list, bool showEmpty, QWidget* parent)
{
    if (list.rowCount() == 0 && !showEmpty)
        return ShowResult::Empty;
    report::Report r = build(list, Clock::today());
    // The paper is changed only once the report is built, and a failure returns before the
    // restoring call below.
    if (GfncSetPrinter(kPaperA4, kPortrait) == 0)
        return ShowResult::PrinterFailed;
    GfncApplyPrinterPage(r.pageLayout);
    report::showPreview(r, parent);
    GfncSetPrinter(gintOldPaperSize, gintOldOrientation);
    return ShowResult::Shown;
}

} // namespace dtrDelRsv
