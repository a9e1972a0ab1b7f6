// The report runtime: pagination, labels set before showing, clipping, painting,
// PDF output, the preview seam and the Windows font names.

#include "platform/text/characters.h"
#include "platform/report/report.h"
#include "tests/support/fullfolder.h"
#include "tests/support/reportcheck.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace report;

namespace {

// A5 portrait, 567 margins: the body runs from 1567 (under the page header) to
// 11906 - 567 - 500 = 10839 (the page footer's top).
Report groupedReport(int rowsA, int rowsB)
{
    // The rows of 山田 come first, then those of 佐藤, and a count of 0 leaves that group out:
    // groupedReport(1, 0) is a single page. The document's title 一覧 is the text given here.
    Report r("一覧");
    r.setPage(QPageSize::A5, QPageLayout::Portrait, QMargins(567, 567, 567, 567));
    r.setFont(QFont("ＭＳ Ｐゴシック", 11));
    // Sections get names because label() and item() look an item up by its section's name and its
    // own.
    r.pageHeader.name = "sctPageHeader";
    r.pageHeader.height = 1000;
    r.pageHeader.addLabel("lblTitle", QRect(0, 0, 7000, 600), "予約一覧", Qt::AlignHCenter);
    r.groupHeader.name = "sctGrpHeader";
    r.groupHeader.height = 600;
    // Each group starts a page of its own, but the first one doesn't leave an empty page ahead of
    // it: 3 and 30 rows give three pages, not four.
    r.groupHeader.newPageBefore = true;
    r.groupHeader.addField("txtDoctor", QRect(0, 100, 3000, 300), "drname");
    r.detail.name = "sctDetails";
    r.detail.height = 400;
    r.detail.addBox("Shape1", QRect(0, 0, 1200, 400));
    r.detail.addField("txtTime", QRect(0, 60, 1200, 280), "stime", Qt::AlignHCenter);
    r.detail.addField("txtName", QRect(1300, 60, 3000, 280), "knjname");
    r.pageFooter.name = "sctPageFooter";
    r.pageFooter.height = 500;
    Item& page = r.pageFooter.addLabel("lblPage", QRect(0, 100, 3000, 300), "%p / %P", Qt::AlignRight);
    // With this set, %p becomes the page's number and %P the count of pages, so the first of three
    // pages prints "1 / 3".
    page.pageTokens = true;
    // Written in capitals while the data's column is "drname": column names are matched without
    // regard to case.
    r.groupColumn = "DRNAME";

    r.data = ReportData({"drname", "stime", "knjname"});
    for (int i = 0; i < rowsA; ++i)
        r.data.addRow({"山田", QString("09:%1").arg(i, 2, 10, QChar('0')), QString("患者A%1").arg(i)});
    for (int i = 0; i < rowsB; ++i)
        r.data.addRow({"佐藤", QString("10:%1").arg(i, 2, 10, QChar('0')), QString("患者B%1").arg(i)});
    return r;
}

// Gives null both when the name is missing and when it stands on the page more than once, as the
// items of a detail row do. It suits items expected exactly once; for repeated ones the tests use
// find().
const PageItem* only(const Page& page, const QString& name)
{
    const auto found = page.find(name);
    return found.size() == 1 ? found.first() : nullptr;
}

// True when the image has a dark pixel outside the rectangle (image pixels).
bool inkOutside(const QImage& image, const QRect& rect)
{
    // Ink is a grey value under 200, so faint smoothed edges and light fills count as paper. The
    // pale blue (192, 255, 255) used for boxes has a grey of 233 and is no ink.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!rect.contains(x, y) && qGray(image.pixel(x, y)) < 200)
                return true;
    return false;
}

bool inkInside(const QImage& image, const QRect& rect)
{
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The rectangle
    // has to lie within the image, as pixels outside it can't be read.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                return true;
    return false;
}

} // namespace

// Lengths are in twips, 1440 to the inch, so a page drawn at 144 dpi has 10 twips to a pixel and
// at 96 dpi 15. Most checks read the paginated document, where an item's rectangle already
// includes the page margins; a report that sets no page has margins of 567, which explains the 567
// added throughout. The drawing tests render such a document and look for ink, and the file and
// preview tests pass it to writePdf() or showPreview().
class TestReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void groupsStartNewPagesAndDetailsOverflow();
    void rowsPerPageFillExactly_data();
    void rowsPerPageFillExactly();
    void keepTogetherRuns_data();
    void keepTogetherRuns();
    void paperSize_data();
    void paperSize();
    void reportHeaderAndFooterPrintOnce();
    void labelsChangedBeforePaginating();
    void missingNamesThrow();
    void groupWithoutRows();
    void fieldFormats();
    void dataSortsStablyByColumn();
    void growingFieldStretchesItsRow();
    void textIsClippedToItsRectangle_data();
    void textIsClippedToItsRectangle();
    void linesThatDoNotFitAreNotPrinted();
    void oneLineTextsPrintFromTheirFirstCharacter_data();
    void oneLineTextsPrintFromTheirFirstCharacter();
    void overflowingLineIsNeverClippedAtItsStart();
    void fittedTextPrintsFromItsFirstCharacter_data();
    void fittedTextPrintsFromItsFirstCharacter();
    void fittedTextGrowsItsRow();
    void lineBreaksAtTheEndsShowNothing_data();
    void lineBreaksAtTheEndsShowNothing();
    void oneCharacterIsNeverCut_data();
    void oneCharacterIsNeverCut();
    void paintsScaledToTheDevice();
    void writesPdf();
    void pdfToMissingFolderFails();
    void fileErrorsAreToldInJapanese_data();
    void fileErrorsAreToldInJapanese();
    void longestNameReplacesItsEarlierFile();
    void writeOnFullDiskKeepsEarlierFile();
    void printToFileWritesWholeOrTells_data();
    void printToFileWritesWholeOrTells();
    void previewHookReceivesTheReport();
    void previewShowsWithoutPrinter();
    void windowsFontNamesMapToIpaFonts_data();
    void windowsFontNamesMapToIpaFonts();
    void everyCharacterOfANameHasAGlyph_data();
    void everyCharacterOfANameHasAGlyph();
};

void TestReport::initTestCase()
{
    // Done before any report is laid out, because text widths, and with them the sizes chosen for
    // fitted texts, depend on the font found behind the Windows name.
    installFontSubstitutions();
}

void TestReport::groupsStartNewPagesAndDetailsOverflow()
{
    // 21 details of 400 fit under a group header: 1567 + 600 + 21 * 400 = 10567 <= 10839.
    const ReportDocument doc = groupedReport(3, 30).paginate();
    // One page for the three rows of the first group and two for the thirty of the second: 21 rows
    // beside its header, 9 left over. After the 21st row 10839 - 10567 = 272 twips remain, too
    // little for a row of 400.
    QCOMPARE(doc.pageCount(), 3);
    QCOMPARE(doc.title, QString("一覧"));

    QCOMPARE(doc.pages[0].texts("txtDoctor"), QStringList{"山田"});
    QCOMPARE(doc.pages[0].texts("txtName"), (QStringList{"患者A0", "患者A1", "患者A2"}));
    QCOMPARE(doc.pages[1].texts("txtDoctor"), QStringList{"佐藤"});
    QCOMPARE(doc.pages[1].texts("txtName").size(), 21);
    QCOMPARE(doc.pages[1].texts("txtName").last(), QString("患者B20"));
    // A group that runs on doesn't repeat its header. The page header and footer do repeat, as the
    // loop below checks.
    QCOMPARE(doc.pages[2].texts("txtDoctor"), QStringList());
    QCOMPARE(doc.pages[2].texts("txtName").size(), 9);
    QCOMPARE(doc.pages[2].texts("txtName").first(), QString("患者B21"));

    for (int p = 0; p < 3; ++p) {
        const Page& page = doc.pages[p];
        QCOMPARE(page.texts("lblTitle"), QStringList{"予約一覧"});
        QCOMPARE(page.texts("lblPage"), QStringList{QString("%1 / 3").arg(p + 1)});
        // The footer stands at a fixed place above the bottom margin, even on the first page,
        // where three rows leave much of the body empty.
        QCOMPARE(only(page, "lblPage")->rect, QRect(567, 10839 + 100, 3000, 300));
        QCOMPARE(only(page, "lblTitle")->rect, QRect(567, 567, 7000, 600));
    }
    // The group header sits under the page header, the details follow it, each with its box.
    QCOMPARE(only(doc.pages[1], "txtDoctor")->rect.top(), 1567 + 100);
    const auto boxes = doc.pages[1].find("Shape1");
    QCOMPARE(boxes.size(), 21);
    // 2167 is the page header's end at 1567 plus the group header's 600, and 567 is the left
    // margin. Further boxes follow at steps of 400.
    QCOMPARE(boxes.first()->rect, QRect(567, 2167, 1200, 400));
    QCOMPARE(boxes.last()->rect.top(), 2167 + 20 * 400);
    // The overflow continues right under the page header.
    QCOMPARE(doc.pages[2].find("Shape1").first()->rect.top(), 1567);
    QCOMPARE(doc.pages[2].find("txtName").first()->section, QString("sctDetails"));
}

void TestReport::rowsPerPageFillExactly_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("onLastPage");
    // A report without rows still gives one page, with its header and footer.
    QTest::newRow("none") << 0 << 1 << 0;
    QTest::newRow("one") << 1 << 1 << 1;
    // 46 rows end exactly at the footer's top. A page break that asked for any room to spare would
    // print 45, and this row and the next would fail.
    QTest::newRow("a full page") << 46 << 1 << 46;
    QTest::newRow("one more") << 47 << 2 << 1;
    QTest::newRow("two full pages") << 92 << 2 << 46;
}

void TestReport::rowsPerPageFillExactly()
{
    // A4 portrait: 567 + 1610 + 46 * 285 + 1 + 1550 = 16838 twips, the paper's height.
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(int, onLastPage);
    Report r;
    // The margins are left, top, right, bottom: 567 and 1550 are the two that enter the sum above.
    r.setPage(QPageSize::A4, QPageLayout::Portrait, QMargins(425, 567, 650, 1550));
    r.pageHeader.height = 1610;
    r.pageHeader.addLabel("lblDelRsv", QRect(3420, 100, 4035, 570), "予約破棄データ一覧");
    r.detail.height = 285;
    r.detail.addField("txtReserveTime", QRect(60, 15, 2940, 255), "rsvdate");
    r.pageFooter.height = 1;
    r.data = ReportData({"rsvdate"});
    for (int i = 0; i < rows; ++i)
        r.data.addRow({QString::number(i)});

    const ReportDocument doc = r.paginate();
    QCOMPARE(doc.pageCount(), pages);
    QCOMPARE(doc.pages.last().texts("txtReserveTime").size(), onLastPage);
    for (const Page& page : doc.pages)
        QCOMPARE(page.texts("lblDelRsv"), QStringList{"予約破棄データ一覧"});
}

void TestReport::keepTogetherRuns_data()
{
    // 46 rows fill an A4 page (as above). runs: rows with one key each run;
    // perPage: the detail rows printed on each page.
    QTest::addColumn<QList<int>>("runs");
    // Runs are written as the number of rows that share a key, so three 1s are three rows with
    // different keys.
    QTest::addColumn<QList<int>>("perPage");
    // Fifteen whole runs make 45 rows. The 46th place stays empty, since the sixteenth run would
    // leave its other two rows on the next page.
    QTest::newRow("runs of three") << QList<int>(20, 3) << QList<int>{45, 15};
    QTest::newRow("single rows fill the page") << QList<int>(50, 1) << QList<int>{46, 4};
    // Forty single rows leave six places, and a run of ten doesn't fit in them, so it moves to the
    // second page as a whole.
    QTest::newRow("a run that would straddle") << (QList<int>(40, 1) << 10) << QList<int>{40, 10};
    // 36 and 10 make 46, so the run still belongs on the first page, and the run of two starts the
    // next.
    QTest::newRow("a run that fits exactly") << (QList<int>(36, 1) << 10 << 2) << QList<int>{46, 2};
    // No page holds 50 rows, so moving the run would gain nothing. It starts right after the first
    // two rows: 44 of it on the first page and 6 on the second.
    QTest::newRow("a run taller than a page flows on") << (QList<int>{2} << 50) << QList<int>{46, 6};
}

void TestReport::keepTogetherRuns()
{
    QFETCH(QList<int>, runs);
    QFETCH(QList<int>, perPage);
    Report r;
    r.setPage(QPageSize::A4, QPageLayout::Portrait, QMargins(425, 567, 650, 1550));
    r.pageHeader.height = 1610;
    r.pageHeader.addLabel("lblTitle", QRect(3420, 100, 4035, 570), "一覧");
    r.detail.height = 285;
    r.detail.addField("txtRow", QRect(60, 15, 2940, 255), "row");
    r.pageFooter.height = 1;
    // Rows next to each other with the same value in this column form a run. The name again
    // differs from the data's "slot" in case.
    r.keepTogetherColumn = "SLOT";
    r.data = ReportData({"row", "slot"});
    int row = 0;
    // The text "3-0" is the first row of run 3. It lets the checks below read the run and the
    // place within it from the printed page.
    for (int k = 0; k < runs.size(); ++k)
        for (int i = 0; i < runs.at(k); ++i)
            r.data.addRow({QString("%1-%2").arg(k).arg(i), k});

    const ReportDocument doc = r.paginate();
    QList<int> got;
    QStringList printed;
    for (const Page& page : doc.pages) {
        got << int(page.texts("txtRow").size());
        printed << page.texts("txtRow");
        // A page begins with the first row of a run, unless the run is taller
        // than a page.
        const QString first = page.texts("txtRow").value(0);
        // The part before the dash is the run's number, which gives its length. Just a run of more
        // than 46 rows may begin a page with a row other than its first.
        QVERIFY2(first.endsWith("-0") || runs.at(first.section('-', 0, 0).toInt()) > 46, qPrintable(first));
    }
    QCOMPARE(got, perPage);
    // The counts for each page would not notice a row printed twice in place of another. Comparing
    // the printed texts with the data, one by one and in order, does.
    QCOMPARE(printed.size(), r.data.rowCount());
    for (const QString& text : printed)
        QCOMPARE(text, r.data.value(row++, "row").toString());
}

void TestReport::paperSize_data()
{
    // The enums travel as plain ints, which need no registration for a data column, and are cast
    // back in the test.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("twips");
    // The millimetres in twips, rounded: 210 / 25.4 * 1440 = 11905.5 gives 11906, and 297 mm gives
    // 16838.
    QTest::newRow("A4 portrait") << int(QPageSize::A4) << int(QPageLayout::Portrait) << QSize(11906, 16838);
    QTest::newRow("A4 landscape") << int(QPageSize::A4) << int(QPageLayout::Landscape) << QSize(16838, 11906);
    QTest::newRow("A5 portrait") << int(QPageSize::A5) << int(QPageLayout::Portrait) << QSize(8391, 11906);
    // This is the ISO size of 176 by 250 mm, as QPageSize::B5 has it: 176 / 25.4 * 1440 = 9978.
    QTest::newRow("B5 portrait") << int(QPageSize::B5) << int(QPageLayout::Portrait) << QSize(9978, 14173);
}

void TestReport::paperSize()
{
    QFETCH(int, size);
    QFETCH(int, orientation);
    QFETCH(QSize, twips);
    Report r;
    r.setPage(QPageSize::PageSizeId(size), QPageLayout::Orientation(orientation), QMargins(1440, 1440, 1440, 1440));
    const ReportDocument doc = r.paginate();
    // The paper size is that of the turned sheet: landscape swaps the two numbers, while the page
    // size id below stays A4.
    QCOMPARE(doc.paperSize, twips);
    QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Orientation(orientation));
    QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::PageSizeId(size));

    // At 96 dpi a pixel is 15 twips, so A4 portrait becomes 794 by 1123 pixels.
    const QImage image = renderPage(doc, 0, 96);
    QCOMPARE(image.size(), QSize(qRound(twips.width() / 15.0), qRound(twips.height() / 15.0)));
}

void TestReport::reportHeaderAndFooterPrintOnce()
{
    // Thirty rows in the second group spread the report over several pages; on a single page
    // "once" could not be told from "on each page".
    Report r = groupedReport(2, 30);
    r.reportHeader.height = 870;
    r.reportHeader.addLabel("lblMemoTitle", QRect(1597, 15, 5000, 570), "メモ");
    r.reportFooter.height = 300;
    r.reportFooter.addLabel("lblEnd", QRect(0, 0, 2000, 300), "以上");
    const ReportDocument doc = r.paginate();

    // The report header comes first on the first page, the page header under it.
    QCOMPARE(only(doc.pages[0], "lblMemoTitle")->rect.top(), 567 + 15);
    QCOMPARE(only(doc.pages[0], "lblTitle")->rect.top(), 567 + 870);
    // Counted over the whole document, as a second copy could stand on any page. The footer's
    // place is checked apart from its count: it belongs on the last page, after the rows.
    int headers = 0, footers = 0;
    for (const Page& page : doc.pages) {
        headers += page.texts("lblMemoTitle").size();
        footers += page.texts("lblEnd").size();
    }
    QCOMPARE(headers, 1);
    QCOMPARE(footers, 1);
    QCOMPARE(doc.pages.last().texts("lblEnd"), QStringList{"以上"});
}

void TestReport::labelsChangedBeforePaginating()
{
    Report r = groupedReport(1, 0);
    // The line is hidden when it is added and switched on below, so its presence in the result
    // proves that the flag is read when paginating.
    r.pageHeader.addLine("lneDrCh", QPoint(0, 900), QPoint(3000, 900)).visible = false;

    // The name is found without regard to case. The pointer leads to the item in the report
    // itself, so the changes below need no storing back.
    Item* title = r.label("sctPageHeader", "LBLTITLE");
    title->caption = "メモ（2024年04月01日）";
    title->font = makeFont("ＭＳ 明朝", 21.75, true);
    title->textColor = QColor(255, 0, 0);
    r.item("sctPageHeader", "lneDrCh")->visible = true;
    r.label("sctPageFooter", "lblPage")->visible = false;

    const ReportDocument doc = r.paginate();
    const PageItem* shown = only(doc.pages[0], "lblTitle");
    QVERIFY(shown);
    QCOMPARE(shown->text, QString("メモ（2024年04月01日）"));
    QCOMPARE(shown->font.family(), QString("ＭＳ 明朝"));
    QCOMPARE(shown->font.pointSizeF(), 21.75);
    QVERIFY(shown->font.bold());
    QCOMPARE(shown->textColor, QColor(255, 0, 0));
    // The alignment given with addLabel() has to survive the changes to caption, font and colour.
    QVERIFY(shown->align & Qt::AlignHCenter);
    QVERIFY(only(doc.pages[0], "lneDrCh"));
    // A hidden item is left out of the page altogether and not placed with an empty text.
    QVERIFY(doc.pages[0].find("lblPage").isEmpty());
}

void TestReport::missingNamesThrow()
{
    Report r = groupedReport(1, 0);
    // A wrong item name and a wrong section name both throw and don't give null. That is why a
    // caller can use the returned pointer without a check.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, r.label("sctPageHeader", "lblNone"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, r.label("sctNone", "lblTitle"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, r.label("sctDetails", "txtName")); // a field, not a label
    // item() finds any kind of item, so the field that label() refuses above is reachable here.
    QVERIFY(r.item("sctDetails", "txtName"));
}

void TestReport::groupWithoutRows()
{
    // A group row opens its group (header and new page) but prints no detail.
    Report r = groupedReport(2, 0);
    // The row fills the group column alone. It still counts as a change of group, so 佐藤 gets a
    // page with a header, and 鈴木 after it opens the third.
    r.data.addGroupRow({"佐藤"});
    r.data.addRow({"鈴木", "11:00", "患者C"});
    const ReportDocument doc = r.paginate();
    QCOMPARE(doc.pageCount(), 3);
    QCOMPARE(doc.pages[1].texts("txtDoctor"), QStringList{"佐藤"});
    QVERIFY(doc.pages[1].texts("txtName").isEmpty());
    QCOMPARE(doc.pages[2].texts("txtName"), QStringList{"患者C"});
}

void TestReport::fieldFormats()
{
    Report r;
    r.detail.height = 300;
    // The format is applied to a date value: 2 April 2008 prints as 2008年04月02日. The field is
    // bound to "TYMD" and finds the column "tymd".
    r.detail.addField("txtDay", QRect(0, 0, 2000, 300), "TYMD").format = "yyyy年MM月dd日";
    // The formatter gets the raw value, Null included, and must handle it itself: without the
    // check the second row would print " 分" with no number.
    r.detail.addField("txtMin", QRect(2000, 0, 2000, 300), "tmin").formatter = [](const QVariant& v) {
        return v.isNull() ? QString() : v.toString() + " 分";
    };
    r.detail.addField("txtNote", QRect(4000, 0, 2000, 300), "note");
    r.data = ReportData({"tymd", "tmin", "note"});
    r.data.addRow({QDate(2008, 4, 2), 45, "初診"});
    // Null prints as an empty text, but the fields are still placed. The lists below therefore
    // hold "" for this row and don't come out shorter.
    r.data.addRow({QDate(2008, 4, 3), QVariant(), QVariant()});
    const Page page = r.paginate().pages[0];
    QCOMPARE(page.texts("txtDay"), (QStringList{"2008年04月02日", "2008年04月03日"}));
    QCOMPARE(page.texts("txtMin"), (QStringList{"45 分", ""}));
    QCOMPARE(page.texts("txtNote"), (QStringList{"初診", ""}));
}

void TestReport::dataSortsStablyByColumn()
{
    ReportData data({"rsvdate", "TYMD"});
    // b1 and b2 share the same date and time. They are added in this order with other rows
    // between, and must keep it after sorting.
    data.addRow({"b1", QDateTime(QDate(2024, 5, 2), QTime(9, 0))});
    // A date far ahead keeps a filler row behind the real ones once the data is sorted.
    data.addRow({"filler", QDateTime(QDate(3000, 12, 31), QTime(23, 59))});
    data.addRow({"a", QDateTime(QDate(2024, 5, 1), QTime(10, 0))});
    data.addRow({"b2", QDateTime(QDate(2024, 5, 2), QTime(9, 0))});
    data.addRow({"none"}); // missing values are Null and sort first
    data.sortBy("tymd");
    QStringList order;
    for (int i = 0; i < data.rowCount(); ++i)
        order.append(data.value(i, "RSVDATE").toString());
    QCOMPARE(order, (QStringList{"none", "a", "b1", "b2", "filler"}));
    QVERIFY(data.value(0, "tymd").isNull());
    // Asking for an unknown column gives an invalid value and doesn't throw, unlike the lookup of
    // an unknown label.
    QVERIFY(!data.value(0, "nosuchcolumn").isValid());
}

void TestReport::growingFieldStretchesItsRow()
{
    Report r;
    r.setFont(QFont("ＭＳ Ｐゴシック", 9));
    r.detail.height = 435;
    // As high as the row and set to grow with it, so it still reaches the row's bottom after the
    // name has stretched it.
    r.detail.addLine("lneLeft", QPoint(0, 0), QPoint(0, 435)).growWithSection = true;
    // Lies below the field, which ends at 45 + 240 = 285. It doesn't grow but moves down by as
    // much as the field gains.
    r.detail.addLine("lneBottom", QPoint(0, 430), QPoint(3000, 430));
    r.detail.addField("txtName", QRect(100, 45, 1620, 240), "name", Qt::AlignHCenter).canGrow = true;
    r.data = ReportData({"name"});
    r.data.addRow({"短い"});
    r.data.addRow({"長い名前が何行にもわたって折り返される患者さんの名前です"});
    r.data.addRow({"次"});
    const Page page = r.paginate().pages[0];

    const auto names = page.find("txtName");
    QCOMPARE(names[0]->rect.height(), 240);
    // The height the field gained over its designed 240. The other items and the next row are
    // expected to shift by this same amount, so the checks hold for whatever number of lines the
    // font produces.
    const int grown = names[1]->rect.height() - 240;
    // A 9 pt line is at least 9 * 20 = 180 twips high, so three lines need 540.
    QVERIFY2(names[1]->rect.height() >= 3 * 180, qPrintable(QString::number(grown))); // three lines of 9 pt
    QCOMPARE(page.find("lneLeft")[1]->rect.height(), 435 + grown);
    // The field starts 45 under the row's top, so its own top less 45 is where the row begins.
    QCOMPARE(page.find("lneBottom")[1]->rect.top(), names[1]->rect.top() - 45 + 430 + grown);
    QCOMPARE(names[2]->rect.top(), names[1]->rect.top() + 435 + grown);

    // Painted, every line of the grown field shows.
    const QImage image = renderPage(r.paginate(), 0, 144);
    const qreal px = 144.0 / 1440;
    // The lowest 200 twips of the field, which hold its last line. Ink there shows that the field
    // was painted to its new height and not clipped at 240.
    const QRect last(qRound(names[1]->rect.left() * px), qRound((names[1]->rect.bottom() - 200) * px),
                     qRound(names[1]->rect.width() * px), qRound(200 * px));
    QVERIFY(inkInside(image, last));
}

void TestReport::textIsClippedToItsRectangle_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("align");
    QTest::addColumn<QString>("text");
    const QString japanese = "ああああああああああああああああああああああああああああああ";
    const QString latin = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    QTest::newRow("wrapped, left") << true << int(Qt::AlignLeft) << japanese;
    QTest::newRow("wrapped, one long word") << true << int(Qt::AlignLeft) << latin;
    QTest::newRow("one line, right") << false << int(Qt::AlignRight) << japanese;
    QTest::newRow("one line, centred") << false << int(Qt::AlignHCenter | Qt::AlignVCenter) << latin;
    QTest::newRow("line breaks") << false << int(Qt::AlignLeft) << QString("一\r\n二\n三\n四\n五\n六");
}

void TestReport::textIsClippedToItsRectangle()
{
    QFETCH(bool, wrap);
    QFETCH(int, align);
    // This variable hides the namespace of the same name, which is why the check below has to
    // write ::text to reach asOneLine().
    QFETCH(QString, text);
    Report r;
    // Leaves space below the label, which ends at 1440 + 600 = 2040, so text running out of it
    // would show on the page.
    r.detail.height = 3000;
    Item& label = r.detail.addLabel("lblMemo", QRect(1440, 1440, 1440, 600), text, Qt::Alignment(align));
    label.font = QFont("ＭＳ Ｐゴシック", 20);
    label.wordWrap = wrap;
    r.data = ReportData({"dummy"});
    r.data.addRow({1});
    const ReportDocument doc = r.paginate();
    const PageItem* item = only(doc.pages[0], "lblMemo");
    QVERIFY(item);
    // The label's place in pixels: margin and offset, (567 + 1440) / 10 = 200, then 144 by 60 for
    // its 1440 by 600 twips.
    QRect rect((567 + 1440) / 10, (567 + 1440) / 10, 144, 60);
    if (wrap) {
        // A wrapped label keeps its text and its rectangle as given; what doesn't fit is left to
        // the clipping, which the image checks below cover.
        QCOMPARE(item->text, text);
    } else {
        // One line: fitted, whole from its first character, smaller or on
        // the lines it takes (its rectangle taller); a line break inside it
        // is a blank on that line.
        QCOMPARE(item->text, ::text::asOneLine(text));
        const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        QCOMPARE(item->rect.topLeft(), QPoint(567 + 1440, 567 + 1440));
        QCOMPARE(item->rect.width(), 1440);
        // A fitted text may have made its rectangle taller. The ink is then allowed within the new
        // height, but never less than the designed 60 pixels.
        rect.setHeight(qMax(60, item->rect.height() / 10));
    }

    const QImage image = renderPage(doc, 0, 144); // 10 twips to a pixel
    QVERIFY(inkInside(image, rect));
    // One pixel of slack on each side takes up the rounding from twips to pixels.
    QVERIFY(!inkOutside(image, rect.adjusted(-1, -1, 1, 1)));
}

void TestReport::linesThatDoNotFitAreNotPrinted()
{
    // Room for one and a half lines: only the first prints, no half-cut second line.
    Report r;
    r.detail.height = 2000;
    // 600 twips against 400 for a line: the second line would have half its height.
    Item& label = r.detail.addLabel("lblMemo", QRect(0, 0, 3000, 600), "一\n二");
    label.font = QFont("ＭＳ Ｐゴシック", 20); // 400 twips to a line
    r.data = ReportData({"dummy"});
    r.data.addRow({1});
    const QImage image = renderPage(r.paginate(), 0, 144);
    // The margin of 567 twips is 57 pixels here, and the first line covers the 40 below it.
    QVERIFY(inkInside(image, QRect(57, 57, 300, 40)));
    // The rest of the label's 60 pixels, starting one pixel below the first line. A second line
    // cut in half would leave ink here.
    QVERIFY(!inkInside(image, QRect(57, 57 + 41, 300, 19)));
}

void TestReport::oneLineTextsPrintFromTheirFirstCharacter_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outcome");
    const QString kanji = QStringLiteral("長谷川左衛門之助太郎右衛門次郎");
    const QString titled = QStringLiteral("Dr. Christopher Alexander Montgomery-Smith 歯科医師");
    const QString latin = QStringLiteral("Maximilian Alexander Christopher Montgomery Smithson Jr");
    // Guards the "15 kanji" of the tags: editing the name without them would stop the test here.
    QCOMPARE(kanji.size(), 15);
    for (const auto& [tag, align] : {std::pair{"right", int(Qt::AlignRight)}, std::pair{"left", int(Qt::AlignLeft)},
                                     std::pair{"centred", int(Qt::AlignHCenter)}}) {
        // At 11.25 pt a kanji is 225 twips wide, so fifteen need 3375 and the label has 1830. The
        // two kanji of the short name need 450 and keep their size.
        QTest::newRow(qPrintable(QStringLiteral("%1, 15 kanji").arg(tag))) << align << kanji << "smaller";
        QTest::newRow(qPrintable(QStringLiteral("%1, titled").arg(tag))) << align << titled << "smaller";
        QTest::newRow(qPrintable(QStringLiteral("%1, 50 letters").arg(tag))) << align << latin << "grown";
        QTest::newRow(qPrintable(QStringLiteral("%1, short").arg(tag))) << align << QStringLiteral("山田") << "own";
    }
    // This character lies outside the basic plane and takes two code units in a QString. A line
    // broken between the two would destroy it, so forty in a row test the breaking.
    QTest::newRow("𠮷 many times") << int(Qt::AlignRight) << QStringLiteral("𠮷").repeated(40) << "grown";
}

// Every text of one line, fit asked for or not, prints whole from its first
// character: at its own size when it fits, else smaller (on two lines where
// its box holds them), else at the smallest size on the lines it takes, its
// rectangle and its section taller; what is placed fits its rectangle, so
// nothing is clipped.
void TestReport::oneLineTextsPrintFromTheirFirstCharacter()
{
    QFETCH(int, align);
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    Report r;
    r.setFont(makeFont("ＭＳ Ｐゴシック", 11.25));
    r.reportHeader.height = 400;
    Item& doctor = r.reportHeader.addLabel("lblDoctor", QRect(3000, 50, 1830, 285), text, Qt::Alignment(align));
    // Turns the label into a text of one line. No fit is asked for, yet the same fitting applies,
    // with the limits of a default Fit.
    doctor.wordWrap = false;
    r.data = ReportData({"dummy"});
    r.data.addRow({1});
    const ReportDocument doc = r.paginate();
    const PageItem* item = only(doc.pages[0], "lblDoctor");
    QVERIFY(item);
    const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    QCOMPARE(item->text, text);
    if (outcome == "grown") {
        QVERIFY(item->wordWrap);
        // The rectangle grows downwards alone: its corner and its width stay as designed, so
        // nothing beside the label is covered.
        QCOMPARE(item->rect.topLeft(), QPoint(3000 + 567, 50 + 567));
        QCOMPARE(item->rect.width(), 1830);
        QVERIFY2(item->rect.height() > 285, qPrintable(QString::number(item->rect.height())));
        QCOMPARE(item->font.pointSizeF(), Fit().smallest);
    } else {
        // Being made smaller leaves the rectangle as it was, even when the text takes two lines in
        // it.
        QCOMPARE(item->rect, QRect(3000 + 567, 50 + 567, 1830, 285));
        QCOMPARE(item->text, text);
        if (outcome == "own")
            QCOMPARE(item->font.pointSizeF(), 11.25);
        else
            QVERIFY(item->font.pointSizeF() < 11.25 && item->font.pointSizeF() >= Fit().smallest);
    }

    // Drawn: ink inside the label's box and nowhere else.
    const QImage image = renderPage(doc, 0, 144); // 10 twips to a pixel
    // The designed height of 285 twips is 28.5 pixels, taken as 29 because the integer division
    // would give 28. A grown label uses its own height.
    const QRect box((3000 + 567) / 10, (50 + 567) / 10, 183, qMax(29, item->rect.height() / 10));
    // With this variable set to a folder, a picture of the label and its surroundings is kept for
    // each data row, under the row's tag with blanks replaced. Unset, nothing is written.
    if (!qEnvironmentVariableIsEmpty("KORVO_REPORT_KEEP_PNG"))
        image.copy(box.adjusted(-20, -10, 20, 10))
            .save(qEnvironmentVariable("KORVO_REPORT_KEEP_PNG") + QLatin1Char('/')
                  + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                  + QStringLiteral(".png"));
    QVERIFY(inkInside(image, box));
    QVERIFY(!inkOutside(image, box.adjusted(-1, -1, 1, 1)));
}

// A line wider than its rectangle, however it is aligned, is drawn from its
// first character: the clip takes its end, as a left-aligned line's.
void TestReport::overflowingLineIsNeverClippedAtItsStart()
{
    // The document is put together by hand, because paginate() would fit the text and there would
    // be no overflow left to draw. Fifteen kanji of 225 twips need 3375, more than twice the
    // rectangle's 1440.
    ReportDocument doc;
    doc.pageLayout = QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF());
    doc.paperSize = QSize(8391, 11906);
    PageItem item;
    item.kind = ItemKind::Label;
    item.name = "lblDoctor";
    item.rect = QRect(1440, 1440, 1440, 300);
    item.font = makeFont("ＭＳ Ｐゴシック", 11.25);
    item.wordWrap = false;
    item.text = QStringLiteral("長谷川左衛門之助太郎右衛門次郎");
    QImage drawn[3];
    int i = 0;
    for (Qt::Alignment align : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter}) {
        item.align = align | Qt::AlignVCenter;
        doc.pages = {Page{{item}}};
        drawn[i++] = renderPage(doc, 0, 144);
    }
    // Makes sure that something is drawn at the rectangle's left edge; otherwise the comparisons
    // below would also hold for three empty pages.
    QVERIFY(inkInside(drawn[0], QRect(144, 144, 20, 30)));
    // A line that overflows has no free space to share out, so right and centred alignment must
    // give the very same picture as left.
    QCOMPARE(drawn[1], drawn[0]);
    QCOMPARE(drawn[2], drawn[0]);
}

void TestReport::fittedTextPrintsFromItsFirstCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("outcome"); // own size, smaller, wrapped, grown, empty
    const QString twenty = QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水");
    QTest::newRow("short name") << QStringLiteral("青木一郎") << QString() << "own size";
    // Twelve kanji at 11.25 pt need 2700 twips and the field has 1950. At about 8 pt they fit on
    // one line, so no wrapping is needed.
    QTest::newRow("12 characters") << QString(12, QChar(0x5c71)) << QString() << "smaller";
    // Twenty kanji would have to shrink to below 5 pt for one line, so this text goes onto two
    // lines within the room.
    QTest::newRow("20 characters") << twenty << QString() << "wrapped";
    QTest::newRow("60 characters") << twenty.repeated(3) << QString() << "grown";
    // The tail must follow the whole name, so it counts in the fitting and isn't added afterwards.
    QTest::newRow("60 characters and a tail") << twenty.repeated(3) << QStringLiteral("　様") << "grown";
    QTest::newRow("60 letters") << QString(60, QLatin1Char('W')) << QString() << "grown";
    QTest::newRow("surrogate pairs") << QString::fromUtf8("𠮷").repeated(40) << QString() << "grown";
    // With no name there is nothing for the tail to follow, so the field prints empty and not as a
    // lone 様.
    QTest::newRow("empty with a tail") << QString() << QStringLiteral("　様") << "empty";
}

// A fitted field prints its text whole from the first character: at its own
// size when it fits, else smaller, or wrapped within its room, else at the
// smallest size on the lines it takes, its room made taller (the section
// grows with it); the tail always whole after it. What is placed fits its
// rectangle, so nothing of it is clipped.
void TestReport::fittedTextPrintsFromItsFirstCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, tail);
    QFETCH(QString, outcome);
    // Two rectangles are at work: a text on one line stays in rect, while a wrapped one may use
    // room, which starts 30 twips higher and is 45 taller.
    const QRect rect(2760, 60, 1950, 255);
    const QRect room(2760, 30, 1950, 300);
    Report r;
    r.setFont(makeFont("ＭＳ Ｐゴシック", 11.25));
    r.detail.height = 345;
    Item& name = r.detail.addField("txtPatientName", rect, "knjname", Qt::AlignHCenter);
    name.wordWrap = false;
    name.fit.enabled = true;
    name.fit.room = room;
    name.fit.tail = tail;
    r.data = ReportData({"knjname"});
    r.data.addRow({text});
    const ReportDocument doc = r.paginate();
    const PageItem* item = only(doc.pages[0], "txtPatientName");
    QVERIFY(item);
    // Placed rectangles count from the paper's corner, the designed ones from the margins.
    const QPoint origin(567, 567); // the margins
    if (outcome == "empty") {
        QCOMPARE(item->text, QString());
        return;
    }
    const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    QCOMPARE(item->text, text + tail);
    if (outcome == "grown") {
        QVERIFY(item->wordWrap);
        // A grown text starts from the room and not from the field's own rectangle, and keeps the
        // room's width.
        QCOMPARE(item->rect.topLeft(), room.topLeft() + origin);
        QCOMPARE(item->rect.width(), room.width());
        QVERIFY(item->rect.height() > room.height());
        // name refers to the item in the report, so its limits can still be read after paginating.
        // Growing is the last resort, which is why the size must already be the smallest.
        QCOMPARE(item->font.pointSizeF(), name.fit.smallest);
        return;
    }
    if (outcome == "wrapped") {
        QVERIFY(item->wordWrap);
        QCOMPARE(item->rect, room.translated(origin));
        // Wrapping starts at wrapFrom or below; above that size the text is tried on one line.
        QVERIFY(item->font.pointSizeF() <= name.fit.wrapFrom);
        return;
    }
    QVERIFY(!item->wordWrap);
    QCOMPARE(item->rect, rect.translated(origin));
    if (outcome == "own size")
        QCOMPARE(item->font.pointSizeF(), 11.25);
    else
        QVERIFY(item->font.pointSizeF() < 11.25 && item->font.pointSizeF() >= name.fit.smallest);
}

// A row whose fitted text takes more lines than its room holds is as much
// taller: its boxes stretch with it, what stands under the text moves down
// with the row's bottom, and the next row starts under it.
void TestReport::fittedTextGrowsItsRow()
{
    const QRect rect(2760, 60, 1950, 255);
    const QRect room(2760, 30, 1950, 300);
    Report r;
    r.setFont(makeFont("ＭＳ Ｐゴシック", 11.25));
    r.detail.height = 345;
    // Spans the full row, so it shows directly whether the row was stretched: 345 must become 345
    // plus the growth.
    r.detail.addBox("Shape8", QRect(2715, 0, 2040, 345)).growWithSection = true;
    Item& name = r.detail.addField("txtPatientName", rect, "knjname", Qt::AlignHCenter);
    name.wordWrap = false;
    name.fit = Fit::whole(room);
    // Stands at 340, under the room's end at 330, so it has to move with the row's bottom.
    r.detail.addLine("linUnder", QPoint(0, 340), QPoint(6000, 340));
    const QString longName = QString(100, QChar(0x5c71));
    r.data = ReportData({"knjname"});
    r.data.addRow({longName});
    r.data.addRow({QStringLiteral("山田")});
    const ReportDocument doc = r.paginate();
    const Page& page = doc.pages[0];
    const auto names = page.find("txtPatientName");
    QCOMPARE(names.size(), 2);
    QCOMPARE(names[0]->text, longName);
    const QString whole = testsupport::pageItemPrintsWhole(*names[0], longName);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    // Measured against the room's 300 and not the field's 255, because the room is what the text
    // had before the row needed to grow.
    const int grown = names[0]->rect.height() - room.height();
    QVERIFY(grown > 0);
    const auto boxes = page.find("Shape8");
    QCOMPARE(boxes[0]->rect.height(), 345 + grown);
    QCOMPARE(page.find("linUnder")[0]->rect.top(), 567 + 340 + grown);
    QCOMPARE(boxes[1]->rect.top(), 567 + 345 + grown);
    // The short name of the next row keeps its designed rectangle. It moves down by the taller
    // first row, so the growth of one row doesn't carry into the height of the next.
    QCOMPARE(names[1]->rect, rect.translated(567, 567 + 345 + grown));
}

void TestReport::lineBreaksAtTheEndsShowNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("shows");
    QTest::newRow("break first") << QStringLiteral("\n山田太郎") << QString() << QStringLiteral("山田太郎");
    QTest::newRow("break last") << QStringLiteral("山田太郎\n") << QString() << QStringLiteral("山田太郎");
    QTest::newRow("CR LF both ends") << QStringLiteral("\r\n山田太郎\r\n") << QString() << QStringLiteral("山田太郎");
    QTest::newRow("two breaks first") << QStringLiteral("\n\n03-1234-5678") << QString()
                                      << QStringLiteral("03-1234-5678");
    QTest::newRow("break last, a tail") << QStringLiteral("山田太郎\n") << QStringLiteral("　様")
                                        << QStringLiteral("山田太郎　様");
    // Once the breaks are taken away, nothing is left, and then the tail isn't printed either.
    QTest::newRow("breaks only") << QStringLiteral("\r\n\n") << QStringLiteral("　様") << QString();
    // A break or a control character inside: a blank, the text whole on its line.
    QTest::newRow("a break inside") << QStringLiteral("山田\n太郎") << QString() << QStringLiteral("山田 太郎");
    // CR and LF together make one blank, not two.
    QTest::newRow("CR LF inside, a tail") << QStringLiteral("山田\r\n太郎") << QStringLiteral("　様")
                                          << QStringLiteral("山田 太郎　様");
    QTest::newRow("a bell inside") << QStringLiteral("山田\u0007太郎") << QString() << QStringLiteral("山田 太郎");
}

// A text of one line is fitted by what it shows: a line break at its start or
// end is no line of its own, so the text prints whole at its own size, neither
// blank nor smaller and cut.
void TestReport::lineBreaksAtTheEndsShowNothing()
{
    QFETCH(QString, text);
    QFETCH(QString, tail);
    QFETCH(QString, shows);
    const QRect rect(2760, 60, 1950, 255);
    Report r;
    r.setFont(makeFont("ＭＳ Ｐゴシック", 11.25));
    r.detail.height = 345;
    Item& name = r.detail.addField("txtName", rect, "knjname", Qt::AlignHCenter);
    name.wordWrap = false;
    // Rows with a tail ask for fitting explicitly; the others leave it to what any text of one
    // line gets. Both ways must treat the breaks alike.
    if (!tail.isEmpty())
        name.fit = Fit::whole(QRect(2760, 30, 1950, 300), tail);
    r.data = ReportData({"knjname"});
    r.data.addRow({text});
    const ReportDocument doc = r.paginate();
    const PageItem* item = only(doc.pages[0], "txtName");
    QVERIFY(item);
    QCOMPARE(item->text, shows);
    if (shows.isEmpty())
        return;
    // Counting a break as a line would make the text seem too high for its box and shrink it. Its
    // own size shows that the break was dropped before fitting.
    QCOMPARE(item->font.pointSizeF(), 11.25);
    const QString whole = testsupport::pageItemPrintsWhole(*item, shows);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    // Drawn inside its box.
    const QImage image = renderPage(doc, 0, 144);
    // Dividing a QPoint or QSize rounds to the nearest whole number: the height of 255 becomes 26
    // and the left edge of 3327 becomes 333. The slack of one pixel below covers this.
    const QRect box(QRect(rect.topLeft() + QPoint(567, 567), rect.size()).topLeft() / 10, rect.size() / 10);
    QVERIFY(inkInside(image, box));
    QVERIFY(!inkOutside(image, box.adjusted(-1, -1, 1, 1)));
}

void TestReport::oneCharacterIsNeverCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fitted");
    QTest::newRow("山, one line") << QStringLiteral("山") << false;
    QTest::newRow("山, fitted name") << QStringLiteral("山") << true;
    QTest::newRow("𠮷, one line") << QStringLiteral("𠮷") << false;
    QTest::newRow("W, one line") << QStringLiteral("W") << false;
}

// A text of one character in a box narrower than it at the smallest size
// loses nothing, so it prints without a cut sign; its start shows.
void TestReport::oneCharacterIsNeverCut()
{
    QFETCH(QString, text);
    QFETCH(bool, fitted);
    Report r;
    r.setFont(makeFont("ＭＳ Ｐゴシック", 11.25));
    r.reportHeader.height = 400;
    // 60 twips are 3 pt, narrower than a kanji at 11.25 pt, which needs 225.
    Item& label = r.reportHeader.addLabel("lblMark", QRect(1000, 50, 60, 285), text, Qt::AlignHCenter);
    label.wordWrap = false;
    if (fitted)
        label.fit = Fit::whole(QRect(1000, 0, 60, 400));
    r.data = ReportData({"dummy"});
    r.data.addRow({1});
    const ReportDocument doc = r.paginate();
    const PageItem* item = only(doc.pages[0], "lblMark");
    QVERIFY(item);
    QCOMPARE(item->text, text);
    const QImage image = renderPage(doc, 0, 144);
    // Read from the placed item and not from the label's design, so the check holds for the
    // rectangle the fitting settled on.
    const QRect box(item->rect.topLeft() / 10, item->rect.size() / 10);
    QVERIFY(inkInside(image, box));
    QVERIFY(!inkOutside(image, box.adjusted(-1, -1, 1, 1)));
}

void TestReport::paintsScaledToTheDevice()
{
    Report r;
    r.detail.height = 345;
    r.detail.addBox("Shape1", QRect(0, 0, 1155, 345), QColor(192, 255, 255));
    r.detail.backColor = QColor(255, 255, 0);
    r.data = ReportData({"dummy"});
    r.data.addRow({1});
    const ReportDocument doc = r.paginate();
    // The items are painted in their order, so the section's background has to come before its
    // boxes, or it would cover them.
    QCOMPARE(doc.pages[0].items.first().kind, ItemKind::Box); // section background first

    for (int dpi : {96, 300}) {
        const QImage image = renderPage(doc, 0, dpi);
        // Turns a place in twips into a pixel at the current resolution, so the same four places
        // are checked at both.
        const auto at = [&](int x, int y) { return image.pixelColor(qRound(x * dpi / 1440.0), qRound(y * dpi / 1440.0)); };
        // The middle of the box, as 577 and 172 are half of 1155 and 345. The next three lie to
        // the right of the box within the row, below the row, and in the page's margin.
        QCOMPARE(at(567 + 577, 567 + 172), QColor(192, 255, 255));
        QCOMPARE(at(567 + 3000, 567 + 172), QColor(255, 255, 0));
        QCOMPARE(at(567 + 3000, 567 + 1000), QColor(Qt::white));
        QCOMPARE(at(200, 200), QColor(Qt::white));
    }

    // On a target of half the size the page shrinks with it.
    QImage half(doc.paperSize / 30, QImage::Format_RGB32);
    half.fill(Qt::white);
    QPainter painter(&half);
    paintPage(painter, doc, 0, half.rect());
    // The painter must let go of the image before its pixels are read.
    painter.end();
    QCOMPARE(half.pixelColor((567 + 577) / 30, (567 + 172) / 30), QColor(192, 255, 255));
}

void TestReport::writesPdf()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Report r = groupedReport(3, 30);
    r.pageHeader.addBox("Shape1", QRect(0, 650, 7000, 300), QColor(192, 255, 255));
    // A bold heading in a Windows font name that stands for another face, so the file is written
    // with more than the report's plain font.
    r.label("sctPageHeader", "lblTitle")->font = makeFont("HG丸ｺﾞｼｯｸM-PRO", 21.75, true);
    const QString path = dir.filePath("schedule.pdf");
    QString error;
    QVERIFY2(writePdf(r.paginate(), path, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF"));
    // The character after "Page" keeps "/Type /Pages", the node above the pages, out of the count.
    QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 3);
    // The finished file must be alone in the folder: anything used on the way to it has to be
    // gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"schedule.pdf"});
    // Names a path at which a copy is kept for looking at; unset, the file vanishes with the
    // temporary folder.
    if (!qEnvironmentVariableIsEmpty("KORVO_REPORT_KEEP_PDF"))
        QFile::copy(path, qEnvironmentVariable("KORVO_REPORT_KEEP_PDF"));
}

void TestReport::pdfToMissingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    // The folder isn't created on the way: writing fails and the message is filled in.
    QVERIFY(!writePdf(groupedReport(1, 0).paginate(), dir.filePath("missing/report.pdf"), &error));
    QVERIFY(!error.isEmpty());
}

void TestReport::fileErrorsAreToldInJapanese_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder of that name") << "folder" << QStringLiteral("同じ名前のフォルダがあります。");
    QTest::newRow("a missing folder") << "missing" << QStringLiteral("保存先のフォルダがありません。");
    QTest::newRow("a name too long") << "long" << QStringLiteral("ファイル名が長すぎます。");
    QTest::newRow("a full disk") << "full" << QStringLiteral("保存先に空きがありません。");
}

// A file that cannot be written is told with its reason in Japanese, and
// leaves nothing behind.
void TestReport::fileErrorsAreToldInJapanese()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    testsupport::FullFolder full;
    QVERIFY(full.ok());
    QDir dir(full.path());
    QString path = dir.filePath("report.pdf");
    if (where == "folder")
        QVERIFY(dir.mkdir("report.pdf"));
    else if (where == "missing")
        path = dir.filePath("missing/report.pdf");
    else if (where == "long")
        path = dir.filePath(QString(84, QChar(0x5c71)) + ".pdf"); // 256 bytes
    else if (where == "full")
        QVERIFY(full.fill());
    QString error;
    const bool written = writePdf(groupedReport(3, 30).paginate(), path, &error);
    // Room is given back before the checks, and on every path, whether the case filled the disk or
    // not.
    full.release();
    QVERIFY(!written);
    // The exact reason for a full disk is compared just when the folder is mounted as a disk of
    // its own. Otherwise the weaker check below still wants a Japanese text.
    if (where != "full" || full.mounted())
        QCOMPARE(error, reason);
    // Any hiragana, katakana or common kanji is enough: an untranslated system message in Latin
    // letters has none.
    QVERIFY2(error.contains(QRegularExpression(QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"))),
             qPrintable(error));
    // Hidden files are listed too, so that an unfinished file under a dotted name is noticed. The
    // folder made for the first case is no file and doesn't appear.
    QStringList left = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // The file named filler belongs to filling the disk and not to the report.
    left.removeAll("filler");
    QCOMPARE(left, QStringList());
}

// The longest name the file system allows (83 kanji and ".pdf", 253 bytes)
// is written new, and again over its earlier file.
void TestReport::longestNameReplacesItsEarlierFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QString(83, QChar(0x5c71)) + ".pdf";
    // 83 kanji of three bytes and four for ".pdf". Two more bytes are all that a limit of 255
    // leaves, so a temporary name made by lengthening this one would be refused.
    QCOMPARE(QFile::encodeName(name).size(), 253);
    const QString path = QDir(dir.path()).filePath(name);
    // The second round writes a shorter document over a longer one. One page and a proper end of
    // file prove that nothing of the first three pages is left.
    for (int round = 0; round < 2; ++round) {
        QString error;
        // Three pages, then one over them.
        QVERIFY2(writePdf(groupedReport(3, round == 0 ? 30 : 0).paginate(), path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF") && pdf.trimmed().endsWith("%%EOF"));
        QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), round == 0 ? 3 : 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
    }
}

void TestReport::writeOnFullDiskKeepsEarlierFile()
{
    testsupport::FullFolder full;
    QVERIFY(full.ok());
    const QString path = QDir(full.path()).filePath("schedule.pdf");
    // 17 bytes 700 times, 11,900 in all: a known content that can be compared byte by byte
    // afterwards.
    const QByteArray earlier = QByteArray("%PDF-1.4 earlier ").repeated(700);
    {
        // The inner block closes the file, so its contents are on the disk before the disk is
        // filled.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(earlier), earlier.size());
    }
    QVERIFY(full.fill());
    QString error;
    const bool written = writePdf(groupedReport(3, 30).paginate(), path, &error);
    // The room is given back before any check can end the test.
    full.release();
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The earlier file must be untouched, which means that the new one can't have been written
    // into it directly.
    QCOMPARE(f.readAll(), earlier);
    QStringList left = QDir(full.path()).entryList(QDir::Files);
    left.removeAll("filler");
    QCOMPARE(left, QStringList{"schedule.pdf"});
}

void TestReport::printToFileWritesWholeOrTells_data()
{
    // earlier and folder are not combined, since both would take the same path.
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("folder");
    QTest::newRow("over an earlier file") << true << false << false;
    QTest::newRow("over an earlier file, disk full") << true << true << false;
    QTest::newRow("a new file, disk full") << false << true << false;
    QTest::newRow("a folder's path") << false << false << true;
}

// "Print to file" from the preview: the PDF is written whole beside the file
// and put in its place, or, on a full disk, the earlier file stays as it was
// (no file at all for a new name) and the failure is told with its reason once
// the preview has closed.
void TestReport::printToFileWritesWholeOrTells()
{
    QFETCH(bool, earlier);
    QFETCH(bool, fullDisk);
    QFETCH(bool, folder);
    testsupport::FullFolder full;
    QVERIFY(full.ok());
    const QString path = QDir(full.path()).filePath("schedule.pdf");
    const QByteArray before = QByteArray("%PDF-1.4 earlier ").repeated(700); // 11,900 bytes
    if (folder)
        QVERIFY(QDir(full.path()).mkdir("schedule.pdf"));
    if (earlier) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    QList<PrintToFileFailure> told;
    // The notice normally goes to the person. Here it is collected in told, a local list, so the
    // old one must be put back before this function ends.
    const PrintFailureNotice old =
        setPrintFailureNotice([&told](QWidget*, const PrintToFileFailure& f) { told.append(f); });
    bool printed = false;
    // showPreview() blocks until the dialog closes, so the steps are queued beforehand and run
    // inside the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        auto* preview = dialog ? dialog->findChild<QPrintPreviewWidget*>() : nullptr;
        // printed stays false when the dialog or its preview isn't found, and the check after
        // showPreview() reports that.
        if (preview) {
            // What the preview's print does once the person chose the file.
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(path);
            // Filled just before printing, so the preview itself opens with room on the disk.
            if (fullDisk)
                full.fill();
            preview->print();
            full.release();
            printed = true;
        }
        if (dialog)
            dialog->accept();
    });
    QTimer guard; // never leave a preview open, whatever happens above
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // Five seconds are ample for the steps above, which close the dialog themselves; the timer
    // matters when they didn't find it.
    guard.start(5000);
    showPreview(groupedReport(3, 30).paginate(), nullptr, "スケジュール");
    full.release();
    setPrintFailureNotice(old);
    QVERIFY(printed);

    QStringList files = QDir(full.path()).entryList(QDir::Files);
    files.removeAll("filler");
    // The row without an obstacle: no notice, a complete PDF of three pages in place of the
    // earlier file, and nothing beside it.
    if (!fullDisk && !folder) {
        QVERIFY(told.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 3);
        QCOMPARE(files, QStringList{"schedule.pdf"});
        return;
    }
    // One notice for one failed print, not one for each page or attempt.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().path, path);
    QVERIFY(!told.first().reason.isEmpty());
    // True in the row with an earlier file and a full disk. For a new name, and for a folder in
    // the way, there was no file to keep.
    QCOMPARE(told.first().earlierKept, earlier);
    const QString text = printFailureText(told.first(), QLatin1Char('\n'));
    QVERIFY2(text.contains(path) && text.contains(told.first().reason), qPrintable(text));
    // Only a file that was there is told as kept; a folder of that name is none.
    QCOMPARE(text.contains(QStringLiteral("元のファイルはそのまま残っています。")), earlier);
    if (folder) {
        QCOMPARE(told.first().reason, QStringLiteral("同じ名前のフォルダがあります。"));
        QVERIFY(QFileInfo(path).isDir());
    }
    if (earlier) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(files, QStringList{"schedule.pdf"});
    } else {
        // For a new name nothing may appear, not even a part of the PDF. The folder of that name
        // isn't listed as a file.
        QCOMPARE(files, QStringList());
    }
}

void TestReport::previewHookReceivesTheReport()
{
    QList<ReportDocument> shown;
    // With a hook set, the documents are handed to it, so this test opens no dialog. The hook
    // refers to a local list, hence the former one is put back below.
    const PreviewHook before = setPreviewHook([&](const ReportDocument& doc) { shown.append(doc); });
    // The first call passes a report and leaves the paginating to showPreview(); the second passes
    // a finished document with a title of its own.
    showPreview(groupedReport(3, 30));
    showPreview(groupedReport(1, 0).paginate(), nullptr, "スケジュール");
    setPreviewHook(before);

    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].title, QString("一覧"));
    QCOMPARE(shown[0].pageCount(), 3);
    // The title given in the call replaces the document's 一覧; without one, as in the first call,
    // the report's title stays.
    QCOMPARE(shown[1].title, QString("スケジュール"));
    QCOMPARE(shown[1].pages[0].texts("txtName"), QStringList{"患者A0"});
}

void TestReport::previewShowsWithoutPrinter()
{
    QString caption;
    int pages = 0;
    // Queued before the call that blocks, as in the print test. If no dialog is found, caption and
    // pages keep their starting values and the checks at the end fail.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            caption = dialog->windowTitle();
            if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
                pages = preview->pageCount();
            dialog->reject();
        }
    });
    QTimer guard; // never leave a preview open, whatever happens above
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(2000);
    showPreview(groupedReport(3, 30).paginate(), nullptr, "メモ");
    QCOMPARE(caption, QString("メモ"));
    // Three pages, as pagination gives for 3 and 30 rows, so the preview shows the whole document.
    QCOMPARE(pages, 3);
}

void TestReport::windowsFontNamesMapToIpaFonts_data()
{
    QTest::addColumn<QString>("windowsName");
    QTest::addColumn<QString>("family");
    QTest::newRow("MS Gothic") << "ＭＳ ゴシック" << "IPAGothic";
    QTest::newRow("MS PGothic") << "ＭＳ Ｐゴシック" << "IPAPGothic";
    QTest::newRow("MS Mincho") << "ＭＳ 明朝" << "IPAMincho";
    QTest::newRow("MS PMincho") << "ＭＳ Ｐ明朝" << "IPAPMincho";
    QTest::newRow("HG Maru Gothic") << "HG丸ｺﾞｼｯｸM-PRO" << "IPAPGothic";
    QTest::newRow("MS Serif") << "MS Serif" << "IPAPMincho";
    // The names in ASCII letters are different strings from the full-width ones above, so they
    // need entries of their own.
    QTest::newRow("ascii MS Gothic") << "MS Gothic" << "IPAGothic";
    QTest::newRow("ascii MS PGothic") << "MS PGothic" << "IPAPGothic";
    QTest::newRow("ascii MS Mincho") << "MS Mincho" << "IPAMincho";
    QTest::newRow("ascii MS PMincho") << "MS PMincho" << "IPAPMincho";
}

void TestReport::windowsFontNamesMapToIpaFonts()
{
    QFETCH(QString, windowsName);
    QFETCH(QString, family);
    // Without the family Qt would report some other face, and the comparison would say nothing
    // about the mapping.
    if (!QFontDatabase::families().contains(family))
        QSKIP("the IPA fonts are not installed");
    // The substitutions were installed once in initTestCase(). Two more calls must leave the list
    // as it is, without adding the same families again.
    const QStringList before = QFont::substitutes(windowsName);
    installFontSubstitutions();
    installFontSubstitutions();
    QCOMPARE(QFont::substitutes(windowsName), before);
    // QFontInfo tells the face really used, where QFont would just repeat the name it was asked
    // for.
    QCOMPARE(QFontInfo(QFont(windowsName, 12)).family(), family);
}

void TestReport::everyCharacterOfANameHasAGlyph_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("fallback"); // the face that draws what the IPA fonts lack
    QTest::newRow("MS PGothic") << "ＭＳ Ｐゴシック" << "Noto Sans";
    QTest::newRow("MS Gothic") << "ＭＳ ゴシック" << "Noto Sans";
    QTest::newRow("MS Mincho") << "ＭＳ 明朝" << "Noto Serif";
    QTest::newRow("MS PMincho") << "ＭＳ Ｐ明朝" << "Noto Serif";
    QTest::newRow("HG Maru Gothic") << "HG丸ｺﾞｼｯｸM-PRO" << "Noto Sans";
}

// Every character a name can hold prints with a real glyph: 𠮷, which the IPA
// fonts lack, in the font that stands in for them, in the PDF as well; a code
// point no font has is told apart.
void TestReport::everyCharacterOfANameHasAGlyph()
{
    QFETCH(QString, family);
    QFETCH(QString, fallback);
    // Characters outside the basic plane mixed with common ones and blanks, so the text changes
    // between fonts within a single line.
    const QString name = QStringLiteral("𠮷田𠮷野 𠀋𩸽 山田");
    Report r;
    r.setFont(makeFont(family, 11.25));
    r.reportHeader.height = 800;
    r.reportHeader.addLabel("lblName", QRect(0, 0, 6000, 400), name).wordWrap = false;
    // The counterpart: a code point without a glyph, which the check further down must report.
    // Otherwise an empty result for the name would prove nothing.
    r.reportHeader.addLabel("lblNone", QRect(0, 400, 6000, 400), QString::fromUcs4(U"\U000323B0")).wordWrap = false;
    r.data = ReportData({"dummy"});
    r.data.addRow({1});
    const ReportDocument doc = r.paginate();
    const PageItem* item = only(doc.pages[0], "lblName");
    QVERIFY(item);
    QCOMPARE(item->text, name);
    // The face that stands in makes the line no taller: the name keeps its size.
    QCOMPARE(item->font.pointSizeF(), 11.25);
    const QString missing = testsupport::pageItemMissingGlyphs(*item);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY(!testsupport::pageItemMissingGlyphs(*only(doc.pages[0], "lblNone")).isEmpty());

    // Drawn: 𠮷 is not the box of a character no font has.
    PageItem one = *item;
    one.rect = QRect(1440, 1440, 600, 400);
    one.align = Qt::AlignLeft | Qt::AlignTop;
    ReportDocument single = doc;
    auto draw = [&](const QString& text) {
        one.text = text;
        single.pages = {Page{{one}}};
        return renderPage(single, 0, 288);
    };
    // The first comparison rules out the box that stands for a missing glyph, the second that the
    // common form 吉 was drawn in place of 𠮷.
    QVERIFY(draw(QStringLiteral("𠮷")) != draw(QString::fromUcs4(U"\U000323B0")));
    QVERIFY(draw(QStringLiteral("𠮷")) != draw(QStringLiteral("吉")));

    // The PDF carries the font that draws 𠮷.
    QTextLayout layout;
    // The width is far beyond any line, so the character is laid out without wrapping.
    layoutText(layout, *item, QStringLiteral("𠮷"), 1e7);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A run holds glyphs of one font, so one character gives one run, and its raw font is the face
    // that really draws it.
    QCOMPARE(runs.size(), 1);
    // Compared by its beginning, since the family name goes on with the script and region, as in
    // "Noto Sans CJK JP".
    QVERIFY2(runs.first().rawFont().familyName().startsWith(fallback), qPrintable(runs.first().rawFont().familyName()));
    // PostScript names have no blanks, so these are removed, and both sides are turned to lower
    // case before the file is searched.
    const QByteArray fontName = runs.first().rawFont().familyName().remove(QLatin1Char(' ')).toLower().toLatin1();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("name.pdf");
    QVERIFY(writePdf(doc, path));
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The PostScript name of the embedded face, as "NotoSerifCJKjp-Regular".
    QVERIFY2(pdf.readAll().toLower().contains(fontName), fontName.constData());
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
