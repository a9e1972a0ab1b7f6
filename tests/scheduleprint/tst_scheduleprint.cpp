// The day schedule print: its rows (order, grouping, name and state texts), the
// confirmation dialog and the paginated layouts of the flat and the grouped schedule.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "main/frmConfPrn.h"
#include "main/schedulePrint.h"
#include "reports/dtrReserv.h"
#include "platform/report/report.h"
#include "tests/support/clinic.h"
#include "tests/support/fullfolder.h"
#include "tests/support/reportcheck.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>
#include <QSqlQuery>
#include <QtTest>

using testsupport::Clinic;

namespace {

// Sits in 2024 with a one-digit month, so padded and unpadded spellings of the day ("2024/05/13"
// and "2024/5/13") differ, which the tests of otherwise spelt rows rely on.
const QDate kDay(2024, 5, 13); // a Monday
// init() sets the clock to this date. It differs from kDay, so a print that mixed up the scheduled
// day and the issue date would fail the caption checks.
const QDate kToday(2024, 6, 1);

// A clinic with three doctors (or items) on kDay: doctor 1 with a checked-in patient,
// new patients with and without a stored name, a free frame and a pseudo row;
// doctor 2 with a number that no patient has and two pseudo rows; doctor 3 without
// frames. Frames of another day and of a number without a DOCTOR row stay out.
void buildClinic(bool items)
{
    // Both variants end up with the numbers 1 to 3, so the same frames serve doctors and items
    // alike. The items print as the word plus their number, チェア1 to チェア3.
    Clinic clinic;
    if (items)
        clinic.items(3, QStringLiteral("チェア"));
    else
        clinic.doctor(1, 2, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤")).doctor(3, 1, QStringLiteral("鈴木"));
    clinic.patient(QStringLiteral("00000001"), QStringLiteral("青木一郎")).build();

    // Eleven values are bound for each frame, in the order of the placeholders. startf is fixed at
    // 0 and gid at 'G', so the last bound value is firstf, not startf.
    QSqlQuery insert = gadoCn->prepare(QStringLiteral(
        "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, fname, nextcare, status, rsvid, startf, firstf, gid)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 'G')"));
    // Stands for an SQL NULL in the list below. A frame with a NULL ptid is a free one, and a NULL
    // fname is a booking without a stored caller's name.
    const QVariant null;
    const QString day = Clinic::ymd(kDay);
    struct Frame {
        int drid;
        QString tymd, stime;
        int ttno;
        QVariant ptid, fname, nextcare;
        int status;
    };
    // Written out of order on purpose.
    const QList<Frame> frames{
        {2, day, "09:00", 1, "00000002", null, "抜歯", 0},
        {1, day, "09:30", 2, null, null, null, 0},
        {1, day, "09:00", 2, "XXXXXXXX", "田中花子", "初診", 0},
        {1, day, "09:00", 1, "00000001", null, "検診", 1},
        {1, day, "09:30", 1, "XXXXXXXX", null, "初診", 2},
        {2, day, "09:30", 1, "CANCELL", null, null, 2},
        {1, day, "10:00", 1, "RECALL", null, "電話連絡", 0},
        {1, day, "10:00", 2, "XXXXXXXX", "", null, 0},
        {2, day, "08:30", 1, "ATCALL", null, null, 1},
        {1, Clinic::ymd(kDay.addDays(1)), "09:00", 1, "00000001", null, "翌日", 0},
        {5, day, "09:00", 1, "00000001", null, "担当なし", 0},
    };
    // Numbers the booked frames in list order. Ten of the eleven frames have a ptid, so the
    // numbers run from 1 to 10 and the free frame keeps a NULL rsvid.
    int rsvid = 0;
    for (const Frame& f : frames) {
        // Each frame lasts 1800 seconds: a start of "09:30" gives the end "10:00". The text must
        // match hh:mm exactly, or the time is invalid and so is the end derived from it.
        const QTime start = QTime::fromString(f.stime, QStringLiteral("hh:mm"));
        // Pseudo numbers such as RECALL count as booked here too. They get an rsvid and firstf 1
        // just as a patient's frame does, so the rows under test have to tell them apart by ptid
        // alone.
        const bool booked = !f.ptid.isNull();
        gadoCn->run(insert, {f.drid, f.tymd, f.stime, start.addSecs(1800).toString(QStringLiteral("hh:mm")), f.ttno,
                             f.ptid, f.fname, f.nextcare, f.status, booked ? QVariant(++rsvid) : null,
                             booked ? 1 : 0});
    }
}

// "stime|ptid|knjname|nextcare|statusname"
QStringList texts(const QList<ScheduleRow>& rows)
{
    // One text per row makes a failing comparison of two lists name the first row that differs
    // with all its fields, instead of a single field without its context.
    QStringList out;
    for (const ScheduleRow& r : rows)
        out << QStringList{r.stime, r.ptid, r.knjname, r.nextcare, r.statusname}.join(QLatin1Char('|'));
    return out;
}

// Status 1 reads 来院済, status 2 reads ｷｬﾝｾﾙ and status 0 stays blank. XXXXXXXX is never printed as
// a number; the name gets a ★, or becomes ★新規患者 when none is stored. RECALL loses both number and
// name but keeps its care text. The two rows at 09:00 are ordered by place, 1 before 2.
const QStringList kDoctor1{
    "09:00|00000001|青木一郎|検診|来院済",
    "09:00||★田中花子|初診|",
    "09:30||★新規患者|初診|ｷｬﾝｾﾙ",
    "09:30||||",
    "10:00|||電話連絡|",
    "10:00||★新規患者||",
};
// 00000002 has no PATIENT row, so number and name are both blank while the care text 抜歯 remains.
// ATCALL and CANCELL print neither number nor name, only the state of their status.
const QStringList kDoctor2{
    "08:30||||来院済",
    "09:00|||抜歯|",
    "09:30||||ｷｬﾝｾﾙ",
};
// Both doctors, by time, then doctor, then place.
const QStringList kAll{
    "08:30||||来院済",
    "09:00|00000001|青木一郎|検診|来院済",
    "09:00||★田中花子|初診|",
    "09:00|||抜歯|",
    "09:30||★新規患者|初診|ｷｬﾝｾﾙ",
    "09:30||||",
    "09:30||||ｷｬﾝｾﾙ",
    "10:00|||電話連絡|",
    "10:00||★新規患者||",
};

// Detail rows of a page as "stime|ptid|knjname|nextcare|statusname".
QStringList pageRows(const report::Page& page)
{
    // The page gives each column as a list of its own, and the rows are put together again by
    // index. That works only while every row has an item in every column, blank ones included; a
    // missing item would shift the texts below it up by one row.
    const QStringList t = page.texts(QStringLiteral("txtReserveTime"));
    const QStringList p = page.texts(QStringLiteral("txtKarteNo"));
    const QStringList n = page.texts(QStringLiteral("txtPatientName"));
    const QStringList c = page.texts(QStringLiteral("txtTreatment"));
    const QStringList s = page.texts(QStringLiteral("txtSituation"));
    QStringList out;
    // The time column sets the number of rows. QStringList::value() gives a blank text beyond the
    // end of a shorter column, so a missing item shows up as a failed comparison, not as an access
    // out of range.
    for (int i = 0; i < t.size(); ++i)
        out << QStringList{t.value(i), p.value(i), n.value(i), c.value(i), s.value(i)}.join(QLatin1Char('|'));
    return out;
}

// With KORVO_SCHEDULE_PDF_DIR set, the captured report is also written there as a PDF
// and its first page as a PNG to look at.
void keepPdf(const report::ReportDocument& doc, const QString& name)
{
    // Without the variable nothing is written, so ordinary test runs leave no files behind.
    // Callers pass names made from the data tag with blanks replaced, so that the rows of one test
    // do not overwrite each other's output.
    const QString dir = qEnvironmentVariable("KORVO_SCHEDULE_PDF_DIR");
    if (dir.isEmpty())
        return;
    // QVERIFY returns from this helper only. A failed write marks the running test as failed, but
    // the test itself goes on after the call.
    QVERIFY(report::writePdf(doc, QDir(dir).filePath(name + QStringLiteral(".pdf"))));
    QVERIFY(report::renderPage(doc, 0, 150).save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// Captures what the dialog would preview.
class Capture {
public:
    Capture()
    {
        // The hook holds a pointer to this object, so it must not outlast it. Tests declare the
        // Capture before the dialog; locals are destroyed in reverse order, so the dialog is gone
        // first.
        m_old = report::setPreviewHook([this](const report::ReportDocument& doc) { docs.append(doc); });
    }
    // Puts back the hook that was set before, also when a failed check leaves the test early.
    // Otherwise a later preview would call into a destroyed object.
    ~Capture() { report::setPreviewHook(m_old); }
    // One entry per preview, in the order they were asked for. Tests compare its size with 1 to
    // prove that a click previewed exactly once, and expect it empty where printing must fail.
    QList<report::ReportDocument> docs;

private:
    // The hook in force before this object, as setPreviewHook() handed it back.
    report::PreviewHook m_old;
};

// Counts the log entries of one procedure that carry the given error code. The code is looked for
// together with its parentheses, so "1701" matches "(1701)" but not a longer number such as
// "(17012)".
int logRows(const QString& fname, const QString& code)
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT errstr FROM ERR_LOG_GUI WHERE fname = ?"), {fname});
    int n = 0;
    while (q.next())
        n += q.value(0).toString().contains(QLatin1Char('(') + code + QLatin1Char(')')) ? 1 : 0;
    return n;
}

// The ink of a text item as it is painted, in twips of the page: the item is
// painted alone at 720 dpi (2 twips to a pixel).
QRect inkOf(const report::PageItem& item)
{
    // The item is moved so that its top left corner lies at (400, 400) on a sheet 800 twips wider
    // and taller than itself. This leaves 400 twips free on every side, so ink that runs out of
    // the item's rectangle is still seen. For an item at (1000, 3000) the offset is (600, 2600).
    report::ReportDocument doc;
    doc.pageLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    const QPoint offset = item.rect.topLeft() - QPoint(400, 400);
    doc.paperSize = item.rect.size() + QSize(800, 800);
    report::PageItem moved = item;
    moved.rect.translate(-offset);
    doc.pages = {report::Page{{moved}}};
    // At 1440 twips to an inch, 720 dots per inch make one pixel 2 twips wide. Pixel (200, 200) is
    // therefore twip (400, 400), the corner of the moved item.
    const QImage image = report::renderPage(doc, 0, 720);
    // Starts as a null rectangle, which a union ignores, and grows by a 2 by 2 twip square for
    // each inked pixel. Grey values below 250 count as ink, so the pale edge pixels of smoothed
    // glyphs are included.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 250)
                ink |= QRect(x * 2, y * 2, 2, 2);
    // Goes back to the coordinates of the real page: (400, 400) plus an offset of (600, 2600) is
    // (1000, 3000) again. An item that paints nothing gives an empty rectangle, which callers test
    // with isEmpty().
    return ink.translated(offset);
}

// The box of that name whose rows hold the item.
const report::PageItem* boxOf(const report::Page& page, const QString& box, const report::PageItem& item)
{
    // Only the vertical extent is compared; whether the item also lies between the left and right
    // edges is for the caller to check. A text taller than its row's box finds no box and gives
    // nullptr. The pointer refers into the page and is valid only as long as the page is.
    for (const report::PageItem* b : page.find(box))
        if (b->rect.top() <= item.rect.top() && b->rect.bottom() >= item.rect.bottom())
            return b;
    return nullptr;
}

// Runs the day schedule print of kDay for drid, flat or grouped, and gives what
// it would preview.
report::ReportDocument printedSchedule(int drid, bool grouped)
{
    report::ReportDocument doc;
    // Has to be in place before the click, or the real preview dialog would open and wait for a
    // user.
    Capture capture;
    frmConfPrn dlg(kDay, drid);
    // Set from code, which works even while the box is disabled, as it is for a single doctor.
    // Callers therefore ask for the grouped print only together with 9999.
    dlg.chkRptMode->setChecked(grouped);
    // A return of -1 means the preview was shown. In any other case the document stays empty, so
    // callers check for pageCount() > 0 before they look at its pages.
    if (dlg.cmdRptYes_Click() == -1 && capture.docs.size() == 1)
        doc = capture.docs.first();
    return doc;
}

// Every text item holding 𠮷 drawn with real glyphs, in the PDF as well;
// empty when so, else what is wrong. found: how many items hold it.
QString yoshiPrints(const report::ReportDocument& doc, int* found)
{
    // A character outside the Basic Multilingual Plane, so it takes two QChars. It is handled as a
    // string throughout, since a single QChar cannot hold it.
    const QString yoshi = QStringLiteral("𠮷");
    *found = 0;
    // The font that really draws the character, which can be a fallback and not the font the item
    // names. It stays empty until one item could be resolved, and the last resolved item wins.
    QByteArray family;
    for (const report::Page& page : doc.pages) {
        for (const report::PageItem& item : page.items) {
            if (!item.isText() || !item.text.contains(yoshi))
                continue;
            // Counted before the glyph check, so after an early return the count covers only the
            // items up to the failing one. Callers therefore check the returned text first.
            ++*found;
            const QString missing = testsupport::pageItemMissingGlyphs(item);
            if (!missing.isEmpty())
                return item.name + QStringLiteral(": ") + missing;
            // Lays out the character alone with the item's settings. A single glyph run then means
            // that one font draws all of it, and its raw font is the one that must turn up in the
            // PDF.
            QTextLayout layout;
            report::layoutText(layout, item, yoshi, 1e7);
            const QList<QGlyphRun> runs = layout.glyphRuns();
            // Blanks are dropped and letters lowered, because a font name inside a PDF is written
            // without blanks. The file's bytes are lowered in the same way before the search.
            if (runs.size() == 1)
                family = runs.first().rawFont().familyName().remove(QLatin1Char(' ')).toLower().toLatin1();
        }
    }
    // Removed with its contents at the end of the function. The QFile below is declared later and
    // so closed first, which matters on systems that do not delete open files.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("print.pdf"));
    if (!report::writePdf(doc, path))
        return QStringLiteral("no PDF");
    QFile pdf(path);
    // An empty family counts as wrong as well, so a document without any 𠮷 cannot pass unnoticed.
    // The search relies on the font's name standing as plain text in the PDF.
    if (family.isEmpty() || !pdf.open(QIODevice::ReadOnly) || !pdf.readAll().toLower().contains(family))
        return QStringLiteral("the PDF lacks the font of 𠮷 (%1)").arg(QString::fromLatin1(family));
    return {};
}

} // namespace

// Drives the schedule through three layers: the rows from SchedulePrint, the dialog frmConfPrn,
// and the paginated document that Capture takes in place of the preview. Qt Test runs the private
// slots in the order declared, once per row of the matching _data slot, with init() and cleanup()
// around each run. A test that uses the database has to make a fresh one, connect and then call
// buildClinic(), in that order.
class TestSchedulePrint : public QObject {
    Q_OBJECT

private slots:
    // Fixes the time before every data row, so the printed issue date is always 2024年06月01日,
    // whatever day the tests run on.
    void init() { Clock::set(QDateTime(kToday, QTime(10, 0))); }
    // Closes the connections here and not in the tests, because a failed QCOMPARE returns from a
    // test at once and would skip any closing code after it.
    void cleanup()
    {
        // The report connection is open only if a grouped print left it so. The object can also
        // exist without being open, after a failed connect, hence both checks.
        if (gadoMDSCn && gadoMDSCn->isOpen())
            GfncNonMDSCn();
        // Drops the object in either case, so the next test starts with a null pointer. The
        // grouped tests read exactly that pointer to see whether the print closed its connection.
        gadoMDSCn.reset();
        if (gadoCn)
            GfncDbDisconnect();
        Clock::set(QDateTime());
    }

    void rowsInTimeDoctorPlaceOrder_data();
    void rowsInTimeDoctorPlaceOrder();
    void rowsOfADaySpeltOtherwise_data();
    void rowsOfADaySpeltOtherwise();
    void groupsEveryDoctorButAll();
    void captions();

    void dialogLoad_data();
    void dialogLoad();
    void flatPreview_data();
    void flatPreview();
    void groupedPreviewOnePagePerDoctor();
    void groupedPreviewOfItems();
    void clinicNameWhole_data();
    void clinicNameWhole();
    void longNamesPrintFromTheirFirstCharacter_data();
    void longNamesPrintFromTheirFirstCharacter();
    void namesFillingTheirColumnStayInsideItsRules_data();
    void namesFillingTheirColumnStayInsideItsRules();
    void lineBreaksAtTheEndsPrintWhole_data();
    void lineBreaksAtTheEndsPrintWhole();
    void everyCharacterOfANamePrints_data();
    void everyCharacterOfANamePrints();
    void slipPrintsEveryCharacterAndBothHonorifics_data();
    void slipPrintsEveryCharacterAndBothHonorifics();
    void longDayRunsOnFurtherPages();
    void longDoctorNamesPrintFromTheirFirstCharacter_data();
    void longDoctorNamesPrintFromTheirFirstCharacter();
    void printToFileOnFullDiskKeepsEarlierFile();
    void failedPrintKeepsDialogOpen();
    void failedGroupedQueryClosesReportConnection();
    void reportConnectionFailureClosesDialog();
    void noEntrySelectedDoesNothing();
};

void TestSchedulePrint::rowsInTimeDoctorPlaceOrder_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<QStringList>("expected");
    // 9999 is the number that stands for all doctors. The frame of doctor 5 must not appear even
    // here, since no DOCTOR row has that number.
    QTest::newRow("all") << 9999 << kAll;
    QTest::newRow("doctor 1") << 1 << kDoctor1;
    QTest::newRow("doctor 2") << 2 << kDoctor2;
    // A doctor without frames gives an empty list and no placeholder row.
    QTest::newRow("doctor without frames") << 3 << QStringList();
}

void TestSchedulePrint::rowsInTimeDoctorPlaceOrder()
{
    QFETCH(int, drid);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);

    QCOMPARE(texts(SchedulePrint(*gadoCn).rows(kDay, drid)), expected);
}

// The day's rows as the outside system spells them print as the others do.
void TestSchedulePrint::rowsOfADaySpeltOtherwise_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<bool>("seconds");   // starts and ends "hh:mm:ss"
    QTest::addColumn<bool>("unpadded");  // starts before ten as "9:00"
    // As text this differs from "2024/05/13", so rows found by a plain comparison with the padded
    // day would be missed.
    QTest::newRow("2024/5/13") << "2024/5/13" << false << false;
    QTest::newRow("a blank after the day") << "2024/05/13 " << false << false;
    QTest::newRow("a blank after the day, seconds") << "2024/05/13 " << true << false;
    QTest::newRow("9:00 before 10:00") << "2024/05/13" << false << true;
}

void TestSchedulePrint::rowsOfADaySpeltOtherwise()
{
    QFETCH(QString, day);
    QFETCH(bool, seconds);
    QFETCH(bool, unpadded);
    // Two of the four data rows are skipped on PostgreSQL, those with a blank after the day. The
    // unpadded day and the unpadded hour are tested on every engine.
    if ((day.endsWith(QLatin1Char(' ')) || seconds) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day and no seconds");
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    const QString sec = seconds ? QStringLiteral(":00") : QStringLiteral("");
    // Rewrites only the rows of kDay; the frame of the following day keeps its spelling and must
    // still stay out. With seconds, "09:00" becomes "09:00:00" in start and end alike, while the
    // expected rows still read "09:00".
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ?, stime = stime || ?, etime = etime || ? WHERE tymd = ?"),
                    {day, sec, sec, kDay.toString(QStringLiteral("yyyy/MM/dd"))});
    // Cuts the first character, so "09:30" becomes "9:30"; "10:00" is not below '10' as text and
    // stays. Sorted as text "9:30" would now come after "10:00", so the expected order holds only
    // if the rows are sorted by time.
    if (unpadded)
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET stime = SUBSTR(stime, 2) WHERE stime < '10'"));
    QCOMPARE(texts(SchedulePrint(*gadoCn).rows(kDay, 9999)), kAll);
    // value(0) is the group of doctor 1. If no group came back it gives an empty one, so the
    // comparison fails instead of reading out of range.
    QCOMPARE(texts(SchedulePrint(*gadoCn).groups(kDay).value(0).rows), kDoctor1);
}

void TestSchedulePrint::groupsEveryDoctorButAll()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);

    // Three groups for the three DOCTOR rows, in the order of their numbers. The frame of doctor 5
    // opens no group of its own, and 9999 is not among the groups.
    const QList<ScheduleGroup> groups = SchedulePrint(*gadoCn).groups(kDay);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].drid, 1);
    QCOMPARE(groups[0].drname, QStringLiteral("山田"));
    QCOMPARE(texts(groups[0].rows), kDoctor1);
    QCOMPARE(groups[1].drid, 2);
    QCOMPARE(texts(groups[1].rows), kDoctor2);
    QCOMPARE(groups[2].drid, 3);
    QCOMPARE(groups[2].drname, QStringLiteral("鈴木"));
    QVERIFY(groups[2].rows.isEmpty());

    // The report data: one group per doctor, the empty one a group row without detail.
    const report::ReportData data = SchedulePrint::groupedData(groups);
    // 6 rows of doctor 1, 3 of doctor 2 and 1 for doctor 3 make 10. The extra row carries the
    // heading of the empty group; without it that doctor would have no page in the grouped report.
    QCOMPARE(data.rowCount(), kDoctor1.size() + kDoctor2.size() + 1);
    const int last = data.rowCount() - 1;
    QCOMPARE(data.value(last, "drname").toString(), QStringLiteral("鈴木"));
    // Not being a detail keeps this row from printing an empty line of boxes, while its drname
    // still reaches the heading.
    QVERIFY(!data.isDetail(last));
    QVERIFY(data.isDetail(0));
}

void TestSchedulePrint::captions()
{
    // Covers a Monday and a Sunday, the two ends of Qt's day numbering from 1 to 7, where a
    // weekday table that is off by one would show. The month is padded: 5 prints as 05.
    QCOMPARE(SchedulePrint::dayCaption(QDate(2024, 5, 13)), QStringLiteral("2024年05月13日(月)"));
    QCOMPARE(SchedulePrint::dayCaption(QDate(2024, 5, 19)), QStringLiteral("2024年05月19日(日)"));
    QCOMPARE(SchedulePrint::issueCaption(QDate(2024, 6, 1)), QStringLiteral("発行年月日  2024年06月01日"));
}

void TestSchedulePrint::dialogLoad_data()
{
    QTest::addColumn<bool>("items");
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("word");   // the stored item word; empty: as the clinic has it
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("tipped");   // the caption cut, whole as the tip
    // The caption is the clinic's word for its columns followed by 別に印刷する. Grouping is offered
    // only for 9999, as a single doctor's print has nothing to group.
    QTest::newRow("doctors, all") << false << 9999 << "" << "医師別に印刷する" << true << false;
    QTest::newRow("doctors, one") << false << 2 << "" << "医師別に印刷する" << false << false;
    QTest::newRow("items, all") << true << 9999 << "" << "チェア別に印刷する" << true << false;
    QTest::newRow("items, one") << true << 1 << "" << "チェア別に印刷する" << false << false;
    // A line break or a control character in the stored word shows as a blank.
    QTest::newRow("items, word with breaks") << true << 9999 << "\nチェ\r\nア\u0007台\n" << "チェ ア 台別に印刷する"
                                             << true << false;
    // The longest word the settings take shows whole; one another program
    // stored longer is whole as the tip.
    QTest::newRow("items, longest word") << true << 9999 << "診療用ユニット椅子台" << "診療用ユニット椅子台別に印刷する"
                                         << true << false;
    // 30 characters, three times the ten of the longest word in the row above. With the six of
    // 別に印刷する the caption has 36, too many for the box, so the tip must carry it.
    const QString longer = QString(30, QChar(0x6F22));
    QTest::newRow("items, longer word") << true << 9999 << longer << longer + "別に印刷する" << true << true;
}

void TestSchedulePrint::dialogLoad()
{
    QFETCH(bool, items);
    QFETCH(int, drid);
    QFETCH(QString, word);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, tipped);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(items);
    // Must happen before the dialog is made, because the constructor already reads the word and
    // builds the caption from it.
    if (!word.isEmpty())
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {word});

    frmConfPrn dlg(kDay, drid);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("予定印刷"));
    // text() is expected to give the whole caption even where it is shown cut; only the tip tells
    // the two cases apart.
    QCOMPARE(dlg.chkRptMode->text(), caption);
    QCOMPARE(dlg.chkRptMode->isEnabled(), enabled);
    // The flat print is the default, so a test that wants groups has to check the box itself.
    QVERIFY(!dlg.chkRptMode->isChecked());
    QCOMPARE(dlg.chkRptMode->toolTip(), tipped ? caption : QString());
}

void TestSchedulePrint::flatPreview_data()
{
    QTest::addColumn<bool>("items");
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("doctor");
    QTest::addColumn<QStringList>("rows");
    // For all doctors the heading word is blank and the name reads 全担当; for one doctor the word 担当
    // stands beside that doctor's name.
    QTest::newRow("doctors, all") << false << 9999 << "" << "全担当" << kAll;
    QTest::newRow("doctors, one") << false << 2 << "担当" << "佐藤" << kDoctor2;
    // A day without frames still prints: one page with the headings and no rows, not an error.
    QTest::newRow("doctors, one without frames") << false << 3 << "担当" << "鈴木" << QStringList();
    QTest::newRow("items, all") << true << 9999 << "" << "全チェア" << kAll;
    // Item 1 has the same frames as doctor 1, so the expected rows are shared and only the
    // headings differ.
    QTest::newRow("items, one") << true << 1 << "チェア" << "チェア1" << kDoctor1;
}

void TestSchedulePrint::flatPreview()
{
    QFETCH(bool, items);
    QFETCH(int, drid);
    QFETCH(QString, word);
    QFETCH(QString, doctor);
    QFETCH(QStringList, rows);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(items);
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {QStringLiteral("さくら歯科")});

    Capture capture;
    frmConfPrn dlg(kDay, drid);
    // -1 reports a shown preview, and the dialog closes itself as accepted. The other outcomes, 0
    // and 1, belong to the failure tests further down.
    QCOMPARE(dlg.cmdRptYes_Click(), -1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();

    QCOMPARE(doc.title, QStringLiteral("スケジュール"));
    QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Portrait);
    keepPdf(doc, QStringLiteral("flat-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QCOMPARE(doc.pageCount(), 1);
    const report::Page& page = doc.pages.first();
    QCOMPARE(page.texts("lblExmSchedule"), QStringList{"スケジュール"});
    QCOMPARE(page.texts("lblDentistry"), QStringList{"さくら歯科"});
    QCOMPARE(page.texts("lblReservDay"), QStringList{"2024年05月13日(月)"});
    QCOMPARE(page.texts("lblToday"), QStringList{"発行年月日  2024年06月01日"});
    QCOMPARE(page.texts("lblDrCh"), QStringList{word});
    QCOMPARE(page.texts("lblDoctor"), QStringList{doctor});
    // The line lneDrCh belongs to the heading word 担当, so it is there for one doctor only and left
    // out when the print covers all.
    QCOMPARE(page.find("lneDrCh").size(), drid == 9999 ? 0 : 1);
    QCOMPARE(page.find("Line2").size(), 1);
    const QStringList headings{page.texts("lblReserveTime").value(0), page.texts("lblKarteNo").value(0),
                               page.texts("lblPatientName").value(0), page.texts("lblTreatment").value(0),
                               page.texts("lblSituation").value(0)};
    QCOMPARE(headings, (QStringList{"予約時間", "ID", "氏名", "内容", "状況"}));
    // Compares number, order and texts of the rows at once, as they stand on the page and not as
    // the query gave them.
    QCOMPARE(pageRows(page), rows);
    // Five boxes per row below the five heading boxes.
    QCOMPARE(page.find("Shape6").size(), rows.size());
    QCOMPARE(page.find("Shape1").size(), 1);
    if (!rows.isEmpty()) {
        // The first row starts under the heading block, inside the top margin.
        QCOMPARE(page.find("txtReserveTime").first()->rect.top(), 567 + 2685 + 60);
    }
}

void TestSchedulePrint::groupedPreviewOnePagePerDoctor()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);

    Capture capture;
    frmConfPrn dlg(kDay, 9999);
    dlg.chkRptMode->setChecked(true);
    QCOMPARE(dlg.cmdRptYes_Click(), -1);
    // Only the grouped print uses gadoMDSCn, and it must release it itself. The check comes before
    // cleanup(), which would otherwise hide a connection left open.
    QVERIFY2(!gadoMDSCn, "the report connection is closed after the preview");
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    QCOMPARE(doc.title, QStringLiteral("スケジュール"));
    QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Portrait);

    keepPdf(doc, QStringLiteral("grouped"));
    // One page per doctor, 9999 left out, the doctor without frames included.
    QCOMPARE(doc.pageCount(), 3);
    const QStringList names{"山田", "佐藤", "鈴木"};
    // The third list is empty on purpose: the page of 鈴木 has all its headings but no rows.
    const QList<QStringList> rows{kDoctor1, kDoctor2, {}};
    for (int p = 0; p < 3; ++p) {
        const report::Page& page = doc.pages.at(p);
        QCOMPARE(page.texts("txtDoctor"), QStringList{names.at(p)});
        QCOMPARE(page.texts("lblDoctor"), QStringList{"担当"});
        QCOMPARE(page.texts("lblExmSchedule"), QStringList{"スケジュール"});
        // buildClinic() leaves the name that the test clinic has by itself; the flat test replaces
        // it with さくら歯科 first.
        QCOMPARE(page.texts("lblDentistry"), QStringList{"テスト歯科"});
        QCOMPARE(page.texts("lblReservDay"), QStringList{"2024年05月13日(月)"});
        QCOMPARE(page.texts("lblToday"), QStringList{"発行年月日  2024年06月01日"});
        QCOMPARE(page.texts("lblKarteNo"), QStringList{"ID"});
        QCOMPARE(page.find("Shape1").size(), 1);
        // The flat layout's heading word has no place here. In the grouped layout lblDoctor holds
        // the word 担当 and txtDoctor the name, whereas the flat one puts the name into lblDoctor.
        QVERIFY(page.find("lblDrCh").isEmpty());
        QCOMPARE(pageRows(page), rows.at(p));
    }
}

void TestSchedulePrint::groupedPreviewOfItems()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(true);

    Capture capture;
    frmConfPrn dlg(kDay, 9999);
    dlg.chkRptMode->setChecked(true);
    QCOMPARE(dlg.cmdRptYes_Click(), -1);
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    QCOMPARE(doc.pageCount(), 3);
    // The third item has no frames, so this also shows that an empty item keeps its page and takes
    // its word from the stored item word.
    QCOMPARE(doc.pages.at(2).texts("txtDoctor"), QStringList{"チェア3"});
    QCOMPARE(doc.pages.at(2).texts("lblDoctor"), QStringList{"チェア"});
}

void TestSchedulePrint::clinicNameWhole_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QString>("name");
    QTest::newRow("flat, 30 characters") << false << testsupport::thirtyCharacterClinicName();
    QTest::newRow("grouped, 30 characters") << true << testsupport::thirtyCharacterClinicName();
    QTest::newRow("flat, short") << false << QStringLiteral("さくら歯科");
}

// The clinic name prints whole on every page, smaller or on two lines, between
// the title and the rule under it; a short name keeps the designed look.
void TestSchedulePrint::clinicNameWhole()
{
    QFETCH(bool, grouped);
    QFETCH(QString, name);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {name});

    Capture capture;
    frmConfPrn dlg(kDay, 9999);
    dlg.chkRptMode->setChecked(grouped);
    QCOMPARE(dlg.cmdRptYes_Click(), -1);
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    keepPdf(doc, QStringLiteral("name-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(doc.pageCount() >= 1);
    for (const report::Page& page : doc.pages) {
        const QList<const report::PageItem*> found = page.find(QStringLiteral("lblDentistry"));
        // Holds for the flat print only because its nine rows fit on one page; the flat heading is
        // not repeated on further pages.
        QCOMPARE(found.size(), 1);
        const report::PageItem& item = *found.first();
        const QString whole = testsupport::pageItemPrintsWhole(item, name);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        const report::PageItem& title = *page.find(QStringLiteral("lblExmSchedule")).first();
        const report::PageItem& rule = *page.find(QStringLiteral("Line1")).first();
        QVERIFY(item.rect.top() >= title.rect.bottom());
        QVERIFY(item.rect.bottom() <= rule.rect.top());
        // Only さくら歯科 with its 5 characters comes in here. The 30 character name may be printed
        // smaller or wrapped, so its size and wrapping are left open.
        if (name.size() < 10) {
            QCOMPARE(item.font.pointSizeF(), 11.25);
            QVERIFY(!item.wordWrap);
        }
    }
}

void TestSchedulePrint::longNamesPrintFromTheirFirstCharacter_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<bool>("grouped");
    QTest::newRow("flat, all doctors") << 9999 << false;
    QTest::newRow("flat, one doctor") << 1 << false;
    QTest::newRow("grouped") << 9999 << true;
}

// A caller's name of 20 full-width characters prints whole in its cell
// (smaller or on two lines), and so do the longest patient's name the
// registration takes (30 characters) and a caller's name of 100 characters,
// on the lines they take with their row taller, in every print mode.
void TestSchedulePrint::longNamesPrintFromTheirFirstCharacter()
{
    QFETCH(int, drid);
    QFETCH(bool, grouped);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    const QString twenty = QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水");
    QCOMPARE(twenty.size(), 20);
    const QString thirty = twenty + QStringLiteral("行末雲来末風来末食う");
    QCOMPARE(thirty.size(), 30);
    // 101 characters as printed: the ★ is added by the print. The database therefore gets mid(1),
    // the 100 characters without it.
    const QString caller = QStringLiteral("★") + QString(100, QChar(0x5c71));
    // All three long names go into frames of doctor 1, so the print of that doctor alone contains
    // them as well and the same final count holds in every mode.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"), {thirty});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE fname = '田中花子'"), {caller.mid(1)});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE fname = ''"), {twenty});

    Capture capture;
    frmConfPrn dlg(kDay, drid);
    dlg.chkRptMode->setChecked(grouped);
    QCOMPARE(dlg.cmdRptYes_Click(), -1);
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    keepPdf(doc, QStringLiteral("long-names-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QStringList seen;
    for (const report::Page& page : doc.pages) {
        for (const report::PageItem* item : page.find(QStringLiteral("txtPatientName"))) {
            // Compares with the full texts, so a name that was cut is passed over here and then
            // missed in the count at the end.
            if (item->text != QStringLiteral("★") + twenty && item->text != thirty && item->text != caller)
                continue;
            seen << item->text;
            const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
            QVERIFY2(whole.isEmpty(), qPrintable(whole));
            // Inside the name's box of its row, which is as tall as the name.
            const report::PageItem* box = boxOf(page, QStringLiteral("Shape8"), *item);
            // A box is found only if it spans the whole height of the name, which proves that the
            // row grew with the text.
            QVERIFY2(box, qPrintable(item->text));
            QVERIFY(item->rect.left() >= box->rect.left() && item->rect.right() <= box->rect.right());
        }
    }
    seen.removeDuplicates();
    // Three different names must have been met. Without this the test would also pass if none of
    // them had been printed at all.
    QCOMPARE(seen.size(), 3);
}

void TestSchedulePrint::namesFillingTheirColumnStayInsideItsRules_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<bool>("grouped");
    QTest::newRow("flat, all doctors") << 9999 << false;
    QTest::newRow("flat, one doctor") << 1 << false;
    QTest::newRow("grouped") << 9999 << true;
}

// A name of 21 half-width kana fills its column: it prints whole, every glyph
// inside the column's rules, never over them; so do the number, the care
// text and the state of its row.
void TestSchedulePrint::namesFillingTheirColumnStayInsideItsRules()
{
    QFETCH(int, drid);
    QFETCH(bool, grouped);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    const QString kana = QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅ");
    QCOMPARE(kana.size(), 21);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"), {kana});
    // 20 kana and the ★ put before them make 21 characters again, so the caller's name fills the
    // column as the patient's does.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE fname = '田中花子'"), {kana.left(20)});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET nextcare = ? WHERE nextcare = '検診'"),
                    {QString(40, QChar(0x5c71))});

    const report::ReportDocument doc = printedSchedule(drid, grouped);
    QVERIFY(doc.pageCount() > 0);
    keepPdf(doc, QStringLiteral("kana-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    // Pairs each text with the box that frames its column, so every cell is held against its own
    // rules and not against those of a neighbour.
    const struct {
        const char* field;
        const char* box;
    } columns[] = {{"txtReserveTime", "Shape6"}, {"txtKarteNo", "Shape7"}, {"txtPatientName", "Shape8"},
                   {"txtTreatment", "Shape9"}, {"txtSituation", "Shape10"}};
    int names = 0;
    for (const report::Page& page : doc.pages) {
        for (const auto& column : columns) {
            for (const report::PageItem* item : page.find(QString::fromLatin1(column.field))) {
                // A blank cell has no ink to measure, and the check for ink below would fail on
                // it.
                if (item->text.isEmpty())
                    continue;
                const report::PageItem* box = boxOf(page, QString::fromLatin1(column.box), *item);
                QVERIFY(box);
                const QRect ink = inkOf(*item);
                QVERIFY(!ink.isEmpty());
                // The rule is taken to lie centred on the edge of the box, so half its width
                // reaches inwards. Adding 1 rounds up: a width of 15 gives 8, not 7.
                const int halfRule = (box->lineWidth + 1) / 2;
                // The text's room (its glyphs with their spacing, clipped to
                // it) and its ink both between the rules.
                QVERIFY2(item->rect.left() > box->rect.left() + halfRule
                             && item->rect.right() < box->rect.right() - halfRule,
                         qPrintable(QStringLiteral("%1 \"%2\" placed from %3 to %4, rules at %5 and %6")
                                        .arg(QString::fromLatin1(column.field), item->text)
                                        .arg(item->rect.left())
                                        .arg(item->rect.right())
                                        .arg(box->rect.left())
                                        .arg(box->rect.right())));
                // Measured apart from the rectangle above, because painted glyphs can reach beyond
                // the room that the layout gave them.
                QVERIFY2(ink.left() > box->rect.left() + halfRule && ink.right() < box->rect.right() - halfRule,
                         qPrintable(QStringLiteral("%1 \"%2\": ink from %3 to %4, rules at %5 and %6")
                                        .arg(QString::fromLatin1(column.field), item->text)
                                        .arg(ink.left())
                                        .arg(ink.right())
                                        .arg(box->rect.left())
                                        .arg(box->rect.right())));
                if (item->text == kana || item->text == QStringLiteral("★") + kana.left(20)) {
                    ++names;
                    const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
                    QVERIFY2(whole.isEmpty(), qPrintable(whole));
                }
            }
        }
    }
    // One patient and one caller, both with doctor 1, so the count is 2 in each of the three print
    // modes.
    QCOMPARE(names, 2);
}

void TestSchedulePrint::lineBreaksAtTheEndsPrintWhole_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::newRow("flat") << false;
    QTest::newRow("grouped") << true;
}

// Values that begin or end with a line break (rows of the outside system)
// print whole at their own size: a patient's name, a caller's name and care
// texts. A line break or a control character inside one prints as a blank,
// the whole value on its line; a caller stored as a line break alone is a new
// patient.
void TestSchedulePrint::lineBreaksAtTheEndsPrintWhole()
{
    QFETCH(bool, grouped);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    // Expected on paper as 青木 一郎: the break at the start vanishes, the one inside becomes a single
    // blank.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"),
                    {QStringLiteral("\n青木\n一郎")});
    // Here a carriage return and line feed together count as one break, so the result is ★田中 花子
    // with one blank, not two.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE fname = '田中花子'"),
                    {QStringLiteral("\r\n田中\r\n花子\n")});
    // Meets two frames of doctor 1, the unnamed new patients at 09:30 and 10:00. Both must still
    // print as ★新規患者, not as a ★ with nothing after it.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE ptid = 'XXXXXXXX' AND (fname IS NULL OR fname = '')"),
                    {QStringLiteral("\n")});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET nextcare = ? WHERE nextcare = '検診'"),
                    {QStringLiteral("検診\n")});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET nextcare = ? WHERE nextcare = '抜歯'"),
                    {QStringLiteral("\n抜歯")});
    // The control character turns into a blank just as the line break does, which gives 電話 連絡 後.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET nextcare = ? WHERE nextcare = '電話連絡'"),
                    {QStringLiteral("電話\n連絡\u0007後")});

    const report::ReportDocument doc = printedSchedule(9999, grouped);
    QVERIFY(doc.pageCount() > 0);
    keepPdf(doc, QStringLiteral("breaks-") + QString::fromLatin1(QTest::currentDataTag()));
    QStringList names, cares;
    for (const report::Page& page : doc.pages) {
        for (const report::PageItem* item : page.find(QStringLiteral("txtPatientName")) + page.find(QStringLiteral("txtTreatment"))) {
            if (item->text.isEmpty())
                continue;
            (item->name == QStringLiteral("txtPatientName") ? names : cares) << item->text;
            const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
            QVERIFY2(whole.isEmpty(), qPrintable(whole));
            // The designed size without wrapping shows that the breaks were gone before the text
            // was fitted. A break still counted as a second line could have made the text smaller
            // or wrapped it.
            QCOMPARE(item->font.pointSizeF(), 11.25);
            QVERIFY(!item->wordWrap);
            QVERIFY(!inkOf(*item).isEmpty());
        }
    }
    // The rows of both doctors are on these pages, so the names are looked up among all others.
    // The count of 2 covers the two callers stored as a bare line break.
    QVERIFY2(names.contains(QStringLiteral("青木 一郎")) && names.contains(QStringLiteral("★田中 花子"))
                 && names.count(QStringLiteral("★新規患者")) == 2,
             qPrintable(names.join(QLatin1Char('|'))));
    QVERIFY2(cares.contains(QStringLiteral("検診")) && cares.contains(QStringLiteral("抜歯"))
                 && cares.contains(QStringLiteral("電話 連絡 後")),
             qPrintable(cares.join(QLatin1Char('|'))));
}

void TestSchedulePrint::everyCharacterOfANamePrints_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::newRow("flat") << false;
    QTest::newRow("grouped") << true;
}

// A patient and a caller named with 𠮷 (a character the IPA fonts lack): every
// 𠮷 of the day schedule is drawn with a real glyph, in its PDF as well.
void TestSchedulePrint::everyCharacterOfANamePrints()
{
    QFETCH(bool, grouped);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"),
                    {QStringLiteral("𠮷田一郎")});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE fname = '田中花子'"), {QStringLiteral("𠮷野花子")});
    // Only the grouped print shows this name. The flat print of all doctors has 全担当 in its place,
    // hence the different counts below.
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {QStringLiteral("𠮷川")});

    const report::ReportDocument doc = printedSchedule(9999, grouped);
    QVERIFY(doc.pageCount() > 0);
    keepPdf(doc, QStringLiteral("yoshi-") + QString::fromLatin1(QTest::currentDataTag()));
    int found = 0;
    const QString wrong = yoshiPrints(doc, &found);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(found, grouped ? 3 : 2); // the grouped schedule names the doctor
    // Names that fit print at their own size, as names without 𠮷 do.
    for (const report::Page& page : doc.pages)
        for (const report::PageItem* item : page.find(QStringLiteral("txtPatientName")))
            if (item->text.contains(QStringLiteral("𠮷")))
                QCOMPARE(item->font.pointSizeF(), 11.25);
}

void TestSchedulePrint::slipPrintsEveryCharacterAndBothHonorifics_data()
{
    QTest::addColumn<bool>("a5");
    QTest::addColumn<QString>("kana");
    QTest::newRow("A5, a kana name that fits") << true << QStringLiteral("ﾖｼﾀﾞ ｲﾁﾛｳ");
    QTest::newRow("A4, a kana name that fits") << false << QStringLiteral("ﾖｼﾀﾞ ｲﾁﾛｳ");
    // 100 characters, the longest a kana name holds.
    const QString longest = QStringLiteral("ﾖｼﾀﾞ ｲﾁﾛｳ").repeated(11) + QStringLiteral("ｱ");
    // The nine characters of ﾖｼﾀﾞ ｲﾁﾛｳ, where the voicing mark counts as one, repeated 11 times
    // make 99, and the ｱ brings them to 100.
    QTest::newRow("A5, a kana name filling its row") << true << longest;
    QTest::newRow("A4, a kana name filling its row") << false << longest;
    // Seven characters 15 times are 105, cut to 100. Full-width kana take about twice the room of
    // the half-width ones, so this is the hardest case for the row.
    QTest::newRow("A5, 100 full-width kana") << true << QStringLiteral("ヨシダイチロウ").repeated(15).left(100);
    QTest::newRow("A4, 100 full-width kana") << false << QStringLiteral("ヨシダイチロウ").repeated(15).left(100);
}

// The slip of a patient named with 𠮷: every 𠮷 drawn with a real glyph, in
// the PDF as well; the kana row keeps " ｻﾏ" after the kana name however long
// it is, as the name's row keeps "様".
void TestSchedulePrint::slipPrintsEveryCharacterAndBothHonorifics()
{
    QFETCH(bool, a5);
    QFETCH(QString, kana);
    // Filled by hand, so this test needs neither a database nor the dialog: build() lays the slip
    // out and paginate() gives the pages.
    dtrReserv::Slip slip;
    slip.ptid = QStringLiteral("00000001");
    slip.knjName = QStringLiteral("𠮷田一郎");
    slip.knaName = kana;
    slip.day = kDay;
    slip.start = QTime(9, 0);
    slip.drName = QStringLiteral("𠮷川");
    slip.minutes = 30;
    slip.nextCare = QStringLiteral("検診");
    slip.issued = kToday;
    slip.dentPost = QStringLiteral("100-0001");
    slip.dentAdd = QStringLiteral("東京都千代田区");
    slip.dentName = QStringLiteral("𠮷野歯科");
    slip.dentTel = QStringLiteral("03-1234-5678");
    slip.dentFax = QStringLiteral("03-1234-5679");
    const report::ReportDocument doc = dtrReserv::build(slip, a5).paginate();
    keepPdf(doc, QStringLiteral("slip-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    int found = 0;
    const QString wrong = yoshiPrints(doc, &found);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // The patient's name, the doctor's and the clinic's each hold the character once.
    QCOMPARE(found, 3);

    const report::Page& page = doc.pages.first();
    const QList<const report::PageItem*> kanaRow = page.find(QStringLiteral("lblFurigana"));
    QCOMPARE(kanaRow.size(), 1);
    const report::PageItem& row = *kanaRow.first();
    // Checked apart from the whole text below, so that a lost honorific is reported as such with
    // the text that was printed.
    QVERIFY2(row.text.endsWith(QStringLiteral(" ｻﾏ")), qPrintable(row.text));
    const QString whole = testsupport::pageItemPrintsWhole(row, row.text);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    // The suffix is three characters, a blank and ｻﾏ. Without them the row must be the stored kana
    // name unchanged, also at 100 characters.
    QCOMPARE(row.text.chopped(3), kana);
    const QList<const report::PageItem*> nameRow = page.find(QStringLiteral("lblPatientName"));
    QCOMPARE(nameRow.size(), 1);
    QCOMPARE(nameRow.first()->text, QStringLiteral("𠮷田一郎　様"));
}

void TestSchedulePrint::longDayRunsOnFurtherPages()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    // 60 more frames of doctor 2 in the afternoon, in one transaction.
    {
        // A single transaction instead of 60 separate commits keeps the set-up short. It has to be
        // committed before the dialogs read the day.
        db::Transaction tx(*gadoCn);
        // No ptid is given, so all 60 are free frames: they print a time and otherwise blank
        // cells.
        QSqlQuery insert = gadoCn->prepare(QStringLiteral(
            "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, status, startf, firstf, gid)"
            " VALUES (2, ?, ?, ?, 1, 0, 0, 0, 'G')"));
        for (int i = 0; i < 60; ++i) {
            // Steps of 300 seconds from 13:00: the last frame, i = 59, starts 295 minutes later at
            // 17:55 and ends at 18:00, so all of them stay within the day.
            const QTime start = QTime(13, 0).addSecs(i * 300);
            gadoCn->run(insert, {Clinic::ymd(kDay), start.toString("hh:mm"), start.addSecs(300).toString("hh:mm")});
        }
        testsupport::commit(tx);
    }
    const int total = kAll.size() + 60;

    // One Capture serves both prints: the flat document is docs[0] and the grouped one docs[1], in
    // the order of the clicks.
    Capture capture;
    frmConfPrn flat(kDay, 9999);
    QCOMPARE(flat.cmdRptYes_Click(), -1);
    frmConfPrn grouped(kDay, 9999);
    grouped.chkRptMode->setChecked(true);
    QCOMPARE(grouped.cmdRptYes_Click(), -1);
    QCOMPARE(capture.docs.size(), 2);

    // Flat: the heading once, at the top of the first page; the rows run on.
    const report::ReportDocument& f = capture.docs.at(0);
    keepPdf(f, QStringLiteral("flat-long"));
    QVERIFY(f.pageCount() >= 2);
    int rows = 0;
    for (int p = 0; p < f.pageCount(); ++p) {
        QCOMPARE(f.pages.at(p).find("lblExmSchedule").size(), p == 0 ? 1 : 0);
        rows += int(f.pages.at(p).find("txtReserveTime").size());
    }
    // 9 rows of the clinic and 60 new ones, 69 in all. The sum over the pages shows that no row is
    // lost or doubled at a page break.
    QCOMPARE(rows, total);

    // Grouped: doctor 2 runs over two pages, doctor 3 still starts a page of its own.
    const report::ReportDocument& g = capture.docs.at(1);
    keepPdf(g, QStringLiteral("grouped-long"));
    // One page for doctor 1, two for doctor 2 and one for doctor 3.
    QCOMPARE(g.pageCount(), 4);
    QCOMPARE(g.pages.at(1).texts("txtDoctor"), QStringList{"佐藤"});
    // The group heading is not repeated on the page that continues the doctor, so the name is
    // found on the first of the two pages only.
    QVERIFY(g.pages.at(2).find("txtDoctor").isEmpty());
    // 3 frames of the clinic and 60 added ones, 63 rows, split over the two pages wherever the
    // break falls.
    QCOMPARE(g.pages.at(1).find("txtReserveTime").size() + g.pages.at(2).find("txtReserveTime").size(),
             kDoctor2.size() + 60);
    QCOMPARE(g.pages.at(3).texts("txtDoctor"), QStringList{"鈴木"});
}

void TestSchedulePrint::longDoctorNamesPrintFromTheirFirstCharacter_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QString>("name");
    const QString kanji = QStringLiteral("長谷川左衛門之助太郎右衛門次郎");
    const QString latin = QStringLiteral("Maximilian Alexander Christopher Montgomery Smithson Jr");
    QCOMPARE(kanji.size(), 15);
    // Counts letters only: 10 + 9 + 11 + 10 + 8 + 2 = 50. With the five blanks between the words
    // the name has 55 characters.
    QCOMPARE(std::count_if(latin.begin(), latin.end(), [](QChar c) { return c.isLetter(); }), 50);
    QTest::newRow("one doctor, 15 kanji") << false << kanji;
    QTest::newRow("one doctor, 50 letters") << false << latin;
    QTest::newRow("grouped, 15 kanji") << true << kanji;
    QTest::newRow("grouped, 50 letters") << true << latin;
}

// The doctor's name of the heading, of one doctor and of each group, prints
// whole from its first character: smaller or on two lines between the rules
// of the heading, else on more lines. So does a long care text.
void TestSchedulePrint::longDoctorNamesPrintFromTheirFirstCharacter()
{
    QFETCH(bool, grouped);
    QFETCH(QString, name);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {name});
    const QString care = QStringLiteral("右下6番の根管治療と左上の詰め物の再製作、歯周病の検査と歯石除去、次回は型取り");
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET nextcare = ? WHERE nextcare = '検診'"), {care});

    Capture capture;
    // Doctor 1 bears the long name. In the grouped print that doctor is the first group, so the
    // first page is the right one to look at in both modes.
    frmConfPrn dlg(kDay, grouped ? 9999 : 1);
    dlg.chkRptMode->setChecked(grouped);
    QCOMPARE(dlg.cmdRptYes_Click(), -1);
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    keepPdf(doc, QStringLiteral("doctor-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    const report::Page& page = doc.pages.first();
    const QList<const report::PageItem*> found = page.find(grouped ? "txtDoctor" : "lblDoctor");
    QCOMPARE(found.size(), 1);
    const report::PageItem& doctor = *found.first();
    QString whole = testsupport::pageItemPrintsWhole(doctor, doctor.text);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    QCOMPARE(doctor.text, name);
    // Between the rules under the clinic name and under the doctor, inside
    // the page's right margin.
    const report::PageItem& line1 = *page.find("Line1").first();
    const report::PageItem& line2 = *page.find("Line2").first();
    QVERIFY(doctor.rect.top() > line1.rect.top());
    QVERIFY(doctor.rect.bottom() < line2.rect.top());
    // 567 for the left margin and 10635 for the printed width put the right limit at 11202 twips,
    // inside the 11906 of an A4 sheet.
    QVERIFY(doctor.rect.right() <= 567 + 10635);

    // The care text: whole, from its first character.
    const report::PageItem* cared = nullptr;
    for (const report::PageItem* item : page.find("txtTreatment"))
        if (item->text.startsWith(care.left(5)))
            cared = item;
    QVERIFY(cared);
    whole = testsupport::pageItemPrintsWhole(*cared, cared->text);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    QCOMPARE(cared->text, care);
}

// A print to a PDF file from the preview on a full disk, over an earlier file:
// the earlier file stays as it was and the desk is told why; with room the
// file is the whole schedule.
void TestSchedulePrint::printToFileOnFullDiskKeepsEarlierFile()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    testsupport::FullFolder full;
    QVERIFY(full.ok());
    const QString path = QDir(full.path()).filePath(QStringLiteral("schedule.pdf"));
    // 26 bytes 460 times, 11960 bytes in all. Known contents let the test see any change to the
    // file, not just that it still exists.
    const QByteArray earlier = QByteArray("%PDF-1.4 earlier schedule ").repeated(460);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(earlier), earlier.size());
    }
    // Takes the current notice out and keeps it, then installs the one that shows message boxes.
    // The guard puts the old one back even if a check below returns early.
    const report::PrintFailureNotice notices = report::setPrintFailureNotice({});
    msgbox::installPrintNotices();
    const auto restore = qScopeGuard([&] { report::setPrintFailureNotice(notices); });
    msgbox::Script boxes;

    // The full disk comes first, while the earlier file is still there to be kept; the second pass
    // then replaces it.
    for (const bool fullDisk : {true, false}) {
        boxes.clear();
        bool printed = false;
        bool filled = false;
        // The click does not return while the preview is open, so the steps inside it are
        // scheduled beforehand. They run as soon as the preview's own event loop starts. No
        // Capture is used here, because the real dialog is needed.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            auto* preview = dialog ? dialog->findChild<QPrintPreviewWidget*>() : nullptr;
            if (preview) {
                // Print, "Print to File (PDF)", the earlier file's name.
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(path);
                // Filled only now, after the preview has been built, so that nothing but the
                // writing of the PDF meets the full disk.
                if (fullDisk)
                    filled = full.fill();
                preview->print();
                full.release();
                printed = true;
            }
            // Ends the preview's event loop. Without it cmdRptYes_Click() would not return and the
            // test would hang.
            if (dialog)
                dialog->accept();
        });
        frmConfPrn dlg(kDay, 9999);
        dlg.chkRptMode->setChecked(true);
        // -1 in both passes: the preview was shown, and a failed print from within it is reported
        // by the notice and not by this return value.
        QCOMPARE(dlg.cmdRptYes_Click(), -1);
        full.release();
        // Proves that the scheduled steps found the preview and printed. Otherwise an untouched
        // earlier file would look like a success on the full disk.
        QVERIFY(printed);
        // fill() is called in the first pass only and must have succeeded there; without a full
        // disk that pass would test nothing.
        QCOMPARE(filled, fullDisk);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        if (fullDisk) {
            QCOMPARE(now, earlier);
            QCOMPARE(boxes.shown().size(), 1);
            const QString told = boxes.shown().first().text;
            QVERIFY2(told.startsWith(QStringLiteral("ファイルに印刷できませんでした。")) && told.contains(path)
                         && told.contains(QStringLiteral("元のファイルはそのまま残っています。")),
                     qPrintable(told));
        } else {
            QVERIFY(boxes.shown().isEmpty());
            // The header at the start and the %%EOF mark at the end show that the file was written
            // through to its end.
            QVERIFY(now.startsWith("%PDF") && now.trimmed().endsWith("%%EOF"));
            // The line break or blank after the word keeps the "/Type /Pages" node of the page
            // tree out of the count.
            QCOMPARE(now.count("/Type /Page\n") + now.count("/Type /Page "), 3); // one page per doctor
        }
        // Apart from the file that takes up the space, only the schedule may be left. A partly
        // written or temporary file beside it would fail here.
        QStringList files = QDir(full.path()).entryList(QDir::Files);
        files.removeAll(QStringLiteral("filler"));
        QCOMPARE(files, QStringList{QStringLiteral("schedule.pdf")});
    }
}

void TestSchedulePrint::failedPrintKeepsDialogOpen()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    msgbox::Script boxes;

    // The shown doctor has gone: logged, nothing shown, the dialog stays.
    Capture capture;
    // No DOCTOR row has the number 7, so the name for the heading cannot be read.
    frmConfPrn dlg(kDay, 7);
    QCOMPARE(dlg.cmdRptYes_Click(), 0);
    QVERIFY(capture.docs.isEmpty());
    // 0 is the initial result of a dialog and also the value of Rejected; it shows that the failed
    // print did not accept the dialog.
    QCOMPARE(dlg.result(), 0);
    QCOMPARE(logRows("frmConfPrn.cmdRptYes_Click", "1701"), 1);

    // Without the settings row the load keeps its designed caption and logs.
    gadoCn->execute(QStringLiteral("DELETE FROM SYS_OPE"));
    frmConfPrn dlg2(kDay, 9999);
    // Without the row no word can be read, so the caption names neither 医師 nor an item word. The
    // box still follows the rule that 9999 enables it.
    QCOMPARE(dlg2.chkRptMode->text(), QStringLiteral("担当別に印刷する"));
    QVERIFY(dlg2.chkRptMode->isEnabled());
    QCOMPARE(logRows("frmConfPrn.Form_Load", "1700"), 1);
    QCOMPARE(dlg2.cmdRptYes_Click(), 0);
    // The count includes the entry of the first dialog above, as both prints log under the same
    // procedure and code.
    QCOMPARE(logRows("frmConfPrn.cmdRptYes_Click", "1701"), 2);
    QVERIFY(capture.docs.isEmpty());
}

void TestSchedulePrint::failedGroupedQueryClosesReportConnection()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    // Makes the query for the names fail after the report connection has been opened, the path on
    // which the connection could be left behind.
    gadoCn->execute(QStringLiteral("DROP TABLE PATIENT"));
    msgbox::Script boxes;

    Capture capture;
    frmConfPrn dlg(kDay, 9999);
    dlg.chkRptMode->setChecked(true);
    // 0 means failed with the dialog kept open for another try, unlike the 1 for a report
    // connection that could not be made.
    QCOMPARE(dlg.cmdRptYes_Click(), 0);
    QVERIFY(capture.docs.isEmpty());
    QVERIFY2(!gadoMDSCn, "the report connection is closed after a failed query");
    QCOMPARE(dlg.result(), 0);
    QCOMPARE(logRows("frmConfPrn.cmdRptYes_Click", "1701"), 1);
}

void TestSchedulePrint::reportConnectionFailureClosesDialog()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
    buildClinic(false);
    msgbox::Script boxes;

    // A data source file without the section KORVO: the report connection fails.
    QTemporaryDir dir;
    const QString ini = dir.filePath("datasources.ini");
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[OTHER]\nDriver = SQLite\nDatabase = other.db\n");
    // Closed at once so that the contents are on disk before the connection code reads the file.
    f.close();
    const QByteArray saved = qgetenv("KORVO_DATASOURCES");
    // The main connection is already open and stays as it is; only the report connection, made
    // during the click, looks up its data source in this file.
    qputenv("KORVO_DATASOURCES", ini.toLocal8Bit());

    Capture capture;
    frmConfPrn dlg(kDay, 9999);
    dlg.chkRptMode->setChecked(true);
    const int result = dlg.cmdRptYes_Click();
    // Restored before the first check, since a failed one returns at once and would leave the
    // later tests with the wrong data sources.
    qputenv("KORVO_DATASOURCES", saved);

    // 1 stands for a report connection that could not be made. The dialog closes as rejected here,
    // whereas a failed query leaves it open.
    QCOMPARE(result, 1);
    QVERIFY(capture.docs.isEmpty());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // A failed connect may leave an unopened object behind, so both states are accepted; cleanup()
    // drops the object afterwards.
    QVERIFY(!gadoMDSCn || !gadoMDSCn->isOpen());
}

void TestSchedulePrint::noEntrySelectedDoesNothing()
{
    Capture capture;
    // Without a selected entry there is no doctor number to print for, so the call must return
    // before it shows a dialog. A modal dialog would block the test, and no database is connected
    // here either.
    QCOMPARE(frmConfPrn::showModal(nullptr, kDay, std::nullopt), 0);
    QVERIFY(capture.docs.isEmpty());
}

KORVO_TEST_MAIN(TestSchedulePrint)
#include "tst_scheduleprint.moc"
