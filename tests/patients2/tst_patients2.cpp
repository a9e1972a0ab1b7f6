// The patient windows beyond the list and the registration: the list of
// cancelled reservations, patient deletion, the patient-number mode, the visit
// history, preferred days and times, and the CSV import.

#include "common/clock.h"
#include "common/programend.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlPrinter.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "main/sessionEnd.h"
#include "patient/frmPtIDset.h"
#include "patient/frmPtInfo.h"
#include "patient/frmPtRgst.h"
#include "patient/frmPtSel.h"
#include "patient/frmRsvHopeSet.h"
#include "patient/frmRsvHst.h"
#include "patient/ptDelete.h"
#include "patient/ptImport.h"
#include "patient/ptSave.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/japanese.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"
#include "tests/support/labelcheck.h"
#include "platform/report/report.h"
#include "reports/dtrDelRsv.h"
#include "tests/support/clinic.h"
#include "tests/support/reportcheck.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The tests spell out their expected dates as literals, such as 2024年05月14日 10:30 or 令和6年5月15日, so
// another day here breaks them. The weekday matters too: the day before is a Monday and the day
// after a Wednesday, both open days of the test clinic, and tests book frames on both of them.
const QDate kToday(2024, 5, 14); // a Tuesday

// Captures what would be previewed.
class Capture {
public:
    // The hook holds this object's address, so the object must stay where it was made until its
    // destructor runs. While it lives, a report handed to the preview is kept in docs and no
    // window waits for the test.
    Capture()
    {
        m_old = report::setPreviewHook([this](const report::ReportDocument& doc) { docs.append(doc); });
    }
    // Puts back the hook found at construction. Objects that go out of scope in the reverse order
    // of their making therefore unwind correctly, which also lets a test make a new one in each
    // pass of a loop.
    ~Capture() { report::setPreviewHook(m_old); }
    // One entry for each preview, in the order they came. Tests read both sides of it: an empty
    // list proves that no list was shown, and a size of 1 that a deletion with several bookings
    // made one report and not one per booking.
    QList<report::ReportDocument> docs;

private:
    // The hook in force before this object, given back by the destructor; without it the next
    // test's previews would run into a lambda whose object is gone.
    report::PreviewHook m_old;
};

// Counts the items a page carries under one design name. A grid shape is drawn once per row, so
// the count of Shape2 is the number of ruled rows on that page, the empty filling rows included.
int countItems(const report::Page& page, const QString& name)
{
    return int(page.find(name).size());
}

using testsupport::Clinic;

// A clinic with one doctor, 30-minute frames 09:00-12:00 and 14:00-18:00 on
// Monday to Saturday, frames from today for two weeks, and two patients.
bool buildClinic(int atrsvf = 0)
{
    // The connect call answers -1 for success, so a plain test for true or false would not do
    // here. The callers run KORVO_FRESH_DB first, which gives them a database of their own to
    // connect to.
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    // Patient numbers are eight characters, padded with zeros, and the two made here fix many
    // later numbers: the next automatic number is 00000003, and a count of PATIENT starts from 2
    // in the import tests.
    Clinic()
        .doctor(1, 1, QStringLiteral("院長"))
        .set(QStringLiteral("Atrsvf"), atrsvf)
        .patient(QStringLiteral("00000001"), QStringLiteral("山田太郎"))
        .patient(QStringLiteral("00000002"), QStringLiteral("鈴木花子"))
        .build();
    // Starts one day before today so that a frame already past exists: deleteWithoutComingFrames
    // books 2024/05/13 10:00 and expects it to outlive the patient. This call too answers -1 for
    // success.
    return Clinic::generateFrames(kToday.addDays(-1)) == -1;
}

// Books the frame of doctor 1 at day and start for a patient.
void book(const QDate& day, const QString& stime, const QString& ptid, int rsvid, int startf)
{
    // Fills a frame that the clinic's generation has made; it inserts none. The columns a
    // cancellation resets get values unlike the reset ones (firstf 1, nexttmin 30, gid A, a care
    // and a memo), so that deleteReleasesComingFrames can see them change, while status 1 and
    // careid 4 are there to be seen unchanged.
    const int n = gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, "
                                                 "nexttmin = 30, nextcare = ?, memo = ?, status = 1, careid = 4, "
                                                 "gid = ? WHERE drid = 1 AND tymd = ? AND stime = ?"),
                                  {ptid, rsvid, startf, QStringLiteral("次回"), QStringLiteral("メモ"),
                                   QStringLiteral("A"), Clinic::ymd(day), stime});
    // Exactly one row must have been hit; a day or time without a frame gives 0. The check leaves
    // this helper alone and not the test that called it: the failure is recorded, and the caller
    // goes on with its next line.
    QVERIFY2(n == 1, qPrintable(Clinic::ymd(day) + QLatin1Char(' ') + stime));
}

// Reads one column of one frame of doctor 1, the same frame that book fills for this day and time.
// The result stays a QVariant so that a caller can tell a Null, as a released frame has in ptid,
// from an empty text.
QVariant frameValue(const QDate& day, const QString& stime, const QString& column)
{
    // The column's name is joined into the SQL text because a bound parameter can stand for a
    // value but not for a name. It comes from literals in the tests.
    return gadoCn->scalar(QStringLiteral("SELECT ") + column +
                              QStringLiteral(" FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = ?"),
                          {Clinic::ymd(day), stime});
}

// Takes the first value of the query as a number, so it serves for a setting as well as for a
// COUNT: several tests read Ptgettype from SYS_OPE through it. A Null would read as 0.
int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

// Answers 1 while the patient is stored and 0 once the row is gone; the tests compare with these
// two numbers.
int patientRows(const QString& ptid)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid = ?"), {ptid});
}

// Adds a visit without checking that the patient exists, which some tests use to leave a history
// behind for a number nobody holds. An empty care shows as an empty cell. As historyOldestFirst
// reads them, result 1 is a visit made, 2 an absence without notice, and 0 shows nothing.
void addHistory(const QString& ptid, const QString& rsvdate, const QVariant& care, int result)
{
    gadoCn->execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvcare, rsvkbn, Result) "
                                   "VALUES (?, ?, ?, 0, ?)"),
                    {ptid, rsvdate, care, result});
}

// Counts logged errors whose text ends in the code in brackets: for 2421 the pattern is %(2421),
// with nothing allowed after the closing bracket. A code quoted in the middle of another message
// is therefore not counted.
int logRows(const QString& code)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE ?"),
                 {QStringLiteral("%(") + code + QStringLiteral(")")});
}

} // namespace

// Each slot without _data is one test, run once for each row its _data partner adds. A test on the
// database makes a fresh one, builds the clinic, changes what its case needs by plain SQL, then
// drives the real window or function. Message boxes are answered from a msgbox::Script made
// beforehand, by number: 6 is Yes, 7 No and 2 Cancel. The results are read back from the tables,
// the captured reports and the texts of the boxes.
class TestPatients2 : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row of each test and fixes the time at 10:00 on kToday. Tests about
    // bookings near the present move the clock themselves, to 10:00:30 or 10:15, after this has
    // run.
    void init() { Clock::set(QDateTime(kToday, QTime(10, 0))); }
    // Runs after each row, also when the test stopped early at a failed check, so the connection
    // and the fixed time do not reach the next test.
    void cleanup()
    {
        // Several tests, the layout ones among them, open no connection, so there may be nothing
        // to close.
        if (gadoCn)
            GfncDbDisconnect();
        Clock::set(QDateTime());
    }

    // ---- the cancelled-reservations list ----
    void delRsvPaging_data();
    void delRsvPaging();
    void delRsvTallRowsKeepTheirPages_data();
    void delRsvTallRowsKeepTheirPages();
    void delRsvSortsFillersLast();
    void delRsvLineBreaksAtTheEndsPrintWhole();
    void delRsvLineBreakInsidePrintsWhole();
    void delRsvHeaderAndPaper();
    void delRsvEmptyNotShownUnlessAsked();
    void delRsvTexts();
    void delRsvNamed_data();
    void delRsvNamed();
    void delRsvPrintsTelephoneWhole();

    // ---- patient deletion ----
    void deleteWithoutComingFrames();
    void deleteReleasesComingFrames();
    void deleteListsNamesByCharacters();
    void deleteOnlyFollowingFramesToday();
    void deleteListsOutsideBookings_data();
    void deleteListsOutsideBookings();
    void deleteDeclined_data();
    void deleteDeclined();
    void deleteLineBusy_data();
    void deleteLineBusy();
    void deleteTwoPageList();
    void deletePreviewLetsOthersBook();
    void deleteFromWindow();
    void listButtonsOpenWindows();

    // ---- patient-number mode ----
    void idSetLoad_data();
    void idSetLoad();
    void idSetSave_data();
    void idSetSave();
    void idSetAskedAgainstLastSave();

    // ---- visit history ----
    void historyOldestFirst();
    void historyCareReadsWhole();
    void historyNameReadsWhole_data();
    void historyNameReadsWhole();
    void historyWithoutVisitsAndUnknownPatient();
    void pickerSelectNeedsARow();

    // ---- preferred days and times ----
    void hopeRule_data();
    void hopeRule();
    void hopeDialogEnabling();
    void hopeOkChecks_data();
    void hopeOkChecks();
    void hopeHandOver();
    void registrationWithoutNumberingModeKeepsTyped_data();
    void registrationWithoutNumberingModeKeepsTyped();

    // ---- CSV import ----
    void importParse_data();
    void importParse();
    void importTypedNumbers();
    void importAutomaticNumbers();
    void importRefused_data();
    void importRefused();
    void importTenThousand();
    void importBadNumberKeepsPatient_data();
    void importBadNumberKeepsPatient();
    void importLineEnds_data();
    void importLineEnds();
    void importEncodingRefused_data();
    void importEncodingRefused();
    void importTopOfRange();
    void importQuotedLine();
    void typedNumberOfDeletedPatient_data();
    void typedNumberOfDeletedPatient();
    void importTellsWhatItLeftOut_data();
    void importTellsWhatItLeftOut();
    void importTellsTitles_data();
    void importTellsTitles();
    void importReadsHeadingsAndCells_data();
    void importReadsHeadingsAndCells();
    void importLeavesOutControlCharacters_data();
    void importLeavesOutControlCharacters();
    void importKeepsEveryDigit_data();
    void importKeepsEveryDigit();
    void importCountsPatients_data();
    void importCountsPatients();
    void importReadsAsTheFileSays_data();
    void importReadsAsTheFileSays();
    void numberLockHeldElsewhere_data();
    void numberLockHeldElsewhere();
    void importShowsProgress_data();
    void importShowsProgress();
};

namespace {

// The patient deletion of the list's button, on the patient the list shows
// under ptid now.
ptdelete::Result deleteAsListed(const QString& ptid, int atrsvf = 0)
{
    // The name is read from PATIENT at the moment of the call. A test that has just changed
    // KnjName, as deleteListsNamesByCharacters does, thus hands over the changed name, as a list
    // searched again would.
    return ptdelete::PfncDeletePatient(ptid, Clinic::patientName(ptid), QString(), atrsvf);
}

// Writes the lines as a code page 932 file and runs the import from the
// patient list's button with the given answers.
struct ImportRun {
    // Removes the folder and the file in it when the object goes, so an ImportRun has to outlive
    // its calls of run().
    QTemporaryDir dir;
    QString path;
    // Writes the lines with CR LF between them and tail after the last. With the default tail the
    // file ends in a line end; with an empty one it stops right after the last field, which
    // importRefused uses for some of its rows.
    explicit ImportRun(const QStringList& lines, const QByteArray& tail = "\r\n")
    {
        path = dir.filePath(QStringLiteral("pt.csv"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < lines.size(); ++i) {
            // The conversion is done line by line, and the line ends are added as bytes, so a line
            // break inside a quoted cell keeps the lone LF the test wrote while the lines
            // themselves end in CR LF.
            f.write(text::toCp932(lines.at(i)));
            if (i + 1 < lines.size() || !tail.isEmpty())
                f.write(i + 1 < lines.size() ? QByteArray("\r\n") : tail);
        }
    }
    // A file of these bytes as they stand.
    struct Raw {
        // A type of its own makes the choice of constructor visible at the call: bytes go in
        // untouched, while a list of lines is converted first.
        QByteArray bytes;
    };
    // For files the other constructor cannot make: other encodings, other line ends, an
    // end-of-file mark. The QFile closes as the constructor ends, so the bytes are on disk before
    // run() reads them.
    explicit ImportRun(const Raw& raw)
    {
        path = dir.filePath(QStringLiteral("pt.csv"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(raw.bytes);
    }
    // Goes through the same click handler as the button of the patient list, with the file dialog
    // answered by the path. It may be called again on the same file, as importAutomaticNumbers
    // does. The boxes must be scripted before the call, since the import asks its questions inside
    // it.
    void run()
    {
        const QString p = path;
        // The chooser is a hook shared by the whole program; it is set for this one import and
        // taken away after it. The lambda copies the path, so it does not depend on this object.
        ptimport::Import::fileChooser() = [p](QWidget*) { return p; };
        // Handed over as made, without the clinic's settings. The tests set the numbering mode in
        // SYS_OPE, and the import's behaviour follows what they wrote there.
        SysOpeRec sys;
        ptimport::Import import;
        import.cmdPtGet_Click(sys);
        ptimport::Import::fileChooser() = nullptr;
    }
};

// Runs the import of lines on the clinic under the numbering mode (Yes to
// the question of automatic numbering); the closing box's text, or the empty
// text when other boxes were shown.
QString importTold(int mode, const QStringList& lines)
{
    // Two boxes are expected under automatic numbering, the question and the closing box, and one
    // under typed numbers. More or fewer give an empty text, which callers turn into a failure
    // with QVERIFY(!box.isEmpty()); so an unforeseen question cannot pass for the closing box.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = ?"), {mode});
    ImportRun file(lines);
    msgbox::Script script(mode == 1 ? QList<int>{6} : QList<int>{});
    file.run();
    return script.shown().size() == (mode == 1 ? 2 : 1) ? script.lastText() : QString();
}

// The places are fixed and callers index them: 0 chart number, 1 name, 2 kana, 3 postal code, 4
// address, 5 htelno, 6 Mtelno, 7 sex, 8 birth date, 9 Timezone, 10 hopef2. A patient that is not
// stored gives an empty list, on which value(i) answers a null variant while at(i) is out of
// range.
QVariantList patientRow(const QString& ptid)
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ChartNo, KnjName, knaname, Postno, address, htelno, Mtelno, "
                                               "Gender, Bymd, Timezone, hopef2 FROM PATIENT WHERE ptid = ?"),
                                {ptid});
    QVariantList row;
    if (q.next())
        for (int i = 0; i < 11; ++i)
            row << q.value(i);
    return row;
}

// A caller not yet registered, and a registered patient, as the list of
// broken bookings reads them.
dtrDelRsv::Booked delRsvCaller(const QString& fname, const QString& ftelno)
{
    // The number of eight X marks a booking of somebody without a patient number. Name and
    // telephone then come from what was noted with the booking, so the patient's own fields stay
    // empty.
    return {QStringLiteral("XXXXXXXX"), fname, ftelno, {}, {}, {}, {}};
}

dtrDelRsv::Booked delRsvPatient(const QString& knjname, const QString& htelno)
{
    // Fills the patient's name and the second of the three telephones. The first is left empty on
    // purpose, so the list has to pass over it to find this one.
    return {QStringLiteral("00000001"), {}, {}, knjname, {}, htelno, {}};
}

// The list of these bookings, each at 10:00 today, laid out on its pages.
report::ReportDocument delRsvListOf(std::initializer_list<dtrDelRsv::Booked> booked)
{
    // Takes the road the program's lists take: named() settles name and telephone, addRow stores
    // them, build and paginate lay them out. Tests on line breaks thus see the texts after both
    // the cleaning and the layout.
    report::ReportData list = dtrDelRsv::newList();
    for (const dtrDelRsv::Booked& b : booked) {
        const dtrDelRsv::Named n = dtrDelRsv::named(b);
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(kToday, QStringLiteral("10:00")), b.ptid, n.knjname, n.telno);
    }
    return dtrDelRsv::build(list, kToday).paginate();
}

} // namespace

void TestPatients2::delRsvPaging_data()
{
    // A page holds 46 rows. The cases stand on both sides of that limit: 47 is 46 + 1 and needs a
    // second page with one filled row, while 92 is 2 × 46 and must end with page 2, not with a
    // third page of empty rows.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("lastPageFilled");
    // A list without rows still gives one page, with its title but without a grid; the test
    // expects no ruled rows in this case.
    QTest::newRow("empty") << 0 << 1 << 0;
    QTest::newRow("one") << 1 << 1 << 1;
    QTest::newRow("one page exactly") << 46 << 1 << 46;
    QTest::newRow("one more") << 47 << 2 << 1;
    QTest::newRow("two pages exactly") << 92 << 2 << 46;
}

void TestPatients2::delRsvPaging()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(int, lastPageFilled);
    report::ReportData list = dtrDelRsv::newList();
    for (int i = 0; i < rows; ++i)
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(kToday, QStringLiteral("10:00")),
                          QString::number(i + 1), QStringLiteral("患者"), QStringLiteral("0312345678"));
    // Pagination needs neither a database nor a printer here, which is why this test does not
    // connect.
    const report::ReportDocument doc = dtrDelRsv::build(list, kToday).paginate();
    QCOMPARE(doc.pageCount(), pages);
    for (int p = 0; p < pages; ++p) {
        const report::Page& page = doc.pages.at(p);
        const int ruled = rows == 0 ? 0 : dtrDelRsv::kRowsPerPage;
        // Every page shows the full grid of 46 rows, each with its four cells.
        QCOMPARE(countItems(page, QStringLiteral("Shape2")), ruled);
        QCOMPARE(countItems(page, QStringLiteral("Shape7")), ruled);
        QCOMPARE(page.texts(QStringLiteral("lblDelRsv")), QStringList{QStringLiteral("予約破棄データ一覧")});
        const QStringList ids = page.texts(QStringLiteral("txtPatientName"));
        // The filling rows carry the same item names as the real ones, with empty texts, so the
        // filled rows are found by their non-empty patient numbers.
        const int filled = int(std::count_if(ids.begin(), ids.end(), [](const QString& s) { return !s.isEmpty(); }));
        // Pages before the last must be full. For 47 rows that means 46 numbers on page 1 and one
        // on page 2, so rows cannot be spread over the pages in some other way and still give the
        // right page count.
        QCOMPARE(filled, p == pages - 1 ? lastPageFilled : dtrDelRsv::kRowsPerPage);
        // Filled rows come first; the rows end inside the page's printable height.
        for (int i = 0; i < filled; ++i)
            QVERIFY(!ids.at(i).isEmpty());
        // The lowest box decides whether the grid stays clear of the page's foot; the empty list
        // has no box to measure.
        const auto boxes = page.find(QStringLiteral("Shape2"));
        if (!boxes.isEmpty())
            QVERIFY(boxes.last()->rect.bottom() < doc.paperSize.height() - 1550);
    }
}

void TestPatients2::delRsvTallRowsKeepTheirPages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // With a tall first row 40 rows still fit on one page. 46 rows, which fill a page exactly in
    // delRsvPaging, no longer do, and the end of them moves to page 2; 60 rows take two pages as
    // they would without the tall name.
    QTest::newRow("one page") << 40 << 1;
    QTest::newRow("a full page") << 46 << 2;
    QTest::newRow("two pages") << 60 << 2;
}

// A name that needs more lines than a row holds makes its row taller: it
// prints whole, its cells as tall as it, and the rows after it go on, each
// once; the empty rows fill the last page of the rows and start none of their
// own.
void TestPatients2::delRsvTallRowsKeepTheirPages()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    // One hundred full-width characters, far more than a cell holds on its line, so the row has to
    // grow.
    const QString tall = QString(100, QChar(0x5c71));
    report::ReportData list = dtrDelRsv::newList();
    for (int i = 0; i < rows; ++i)
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(kToday, QStringLiteral("10:00")), QString::number(i + 1),
                          i == 0 ? tall : QStringLiteral("患者"), QStringLiteral("0312345678"));
    const report::ReportDocument doc = dtrDelRsv::build(list, kToday).paginate();
    // A help for looking at the layout: with KORVO_DELRSV_PNG set, page 1 is saved under that name
    // plus the number of rows, for example -46.png. It has no part in the checks.
    if (qEnvironmentVariableIsSet("KORVO_DELRSV_PNG"))
        report::renderPage(doc, 0, 100).save(qEnvironmentVariable("KORVO_DELRSV_PNG") + QLatin1Char('-')
                                             + QString::number(rows) + QStringLiteral(".png"));
    QCOMPARE(doc.pageCount(), pages);
    // Collects the numbers over the pages in printing order. Their count, the first and the last
    // together show that no row was lost or printed twice where the page breaks, since the numbers
    // run from 1 to rows.
    QStringList ids;
    for (const report::Page& page : doc.pages) {
        for (const QString& id : page.texts(QStringLiteral("txtPatientName")))
            if (!id.isEmpty())
                ids << id;
        // The grid runs to the end of every page but the rows' own.
        const auto boxes = page.find(QStringLiteral("Shape2"));
        QVERIFY(!boxes.isEmpty());
        QVERIFY(boxes.last()->rect.bottom() < doc.paperSize.height() - 1550);
    }
    QCOMPARE(ids.size(), rows);
    QCOMPARE(ids.first(), QStringLiteral("1"));
    QCOMPARE(ids.last(), QString::number(rows));
    const report::PageItem* name = doc.pages.first().find(QStringLiteral("txtTreatment")).first();
    QCOMPARE(name->text, tall);
    // The helper answers an empty text when the item shows its whole text as laid out, and
    // otherwise what is wrong, which goes into the failure message.
    const QString whole = testsupport::pageItemPrintsWhole(*name, tall);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    // The cell's frame has to enclose the name from top to bottom. A cell kept at the plain height
    // would let the name run over the rows below it.
    const report::PageItem* cell = doc.pages.first().find(QStringLiteral("Shape6")).first();
    QVERIFY(cell->rect.top() <= name->rect.top() && cell->rect.bottom() >= name->rect.bottom());
    // The last page is filled to its foot: another row would not fit on it.
    const report::Page& last = doc.pages.last();
    const auto boxes = last.find(QStringLiteral("Shape2"));
    QVERIFY(boxes.last()->rect.bottom() + 285 > doc.paperSize.height() - 1550);
}

void TestPatients2::delRsvSortsFillersLast()
{
    // Asks for the columns a booking number and a date need. The date is the sorting key, because
    // the printed text is an era date without zero padding and does not sort by time.
    report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithRsvId | dtrDelRsv::kWithTymd);
    const QList<QPair<QDate, QString>> rows{{kToday.addDays(3), QStringLiteral("09:00")},
                                           {kToday, QStringLiteral("15:30")},
                                           {kToday.addDays(1), QStringLiteral("09:00")},
                                           {kToday, QStringLiteral("09:30")}};
    // Doubles as patient number and booking number and records the order of entry. The rows go in
    // as 1 (17 May 09:00), 2 (14 May 15:30), 3 (15 May 09:00), 4 (14 May 09:30), so the right
    // order in time reads 4, 2, 3, 1.
    int n = 0;
    for (const auto& r : rows) {
        ++n;
        dtrDelRsv::addRow(list, dtrDelRsv::eraDateTimeText(r.first, r.second), QString::number(n),
                          QStringLiteral("名前"), {}, n,
                          QDateTime(r.first, QTime::fromString(r.second, QStringLiteral("hh:mm"))));
    }
    const report::ReportDocument doc = dtrDelRsv::build(list, kToday).paginate();
    QCOMPARE(doc.pageCount(), 1);
    const QStringList dates = doc.pages.first().texts(QStringLiteral("txtReserveTime"));
    // The count includes the empty rows that fill the page: 4 bookings and 42 fillers.
    QCOMPARE(dates.size(), 46);
    QCOMPARE(dates.mid(0, 4), (QStringList{QStringLiteral("令和6年5月14日 09:30"), QStringLiteral("令和6年5月14日 15:30"),
                                           QStringLiteral("令和6年5月15日 09:00"),
                                           QStringLiteral("令和6年5月17日 09:00")}));
    // The 42 texts joined must be empty. Fillers have no date, so one sorted before the bookings
    // would show here and in the four texts compared above.
    QVERIFY(dates.mid(4).join(QString()).isEmpty());
    QCOMPARE(doc.pages.first().texts(QStringLiteral("txtPatientName")).mid(0, 4),
             (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")}));
}

// Names and telephone numbers of the outside system's rows that begin or end
// with a line break print whole at their own size, neither blank nor cut.
void TestPatients2::delRsvLineBreaksAtTheEndsPrintWhole()
{
    // The first two rows carry breaks at one end of name and telephone. The third has a name of
    // nothing but a break, which must count as no name and print as a new patient; its plain
    // telephone serves as the measure for the font size.
    const report::ReportDocument doc = delRsvListOf({
        delRsvCaller(QStringLiteral("\n田中花子"), QStringLiteral("03-1234-5678\r\n")),
        delRsvPatient(QStringLiteral("山田太郎\n"), QStringLiteral("\n090-1234-5678")),
        delRsvCaller(QStringLiteral("\r\n"), QStringLiteral("03-1234-5678")), // the size of a row without breaks
    });
    const report::Page& page = doc.pages.first();
    QCOMPARE(page.texts(QStringLiteral("txtTreatment")).mid(0, 3),
             (QStringList{QStringLiteral("★田中花子"), QStringLiteral("山田太郎"), QStringLiteral("★新規患者")}));
    QCOMPARE(page.texts(QStringLiteral("txtSituation")).mid(0, 2),
             (QStringList{QStringLiteral("03-1234-5678"), QStringLiteral("090-1234-5678")}));
    for (const QString& field : {QStringLiteral("txtTreatment"), QStringLiteral("txtSituation")}) {
        const QList<const report::PageItem*> items = page.find(field);
        QVERIFY(items.size() >= 3);
        // Compares the font of the two rows with that of the third. A break left in the text would
        // make it two lines high, and shrinking it to fit would show as a smaller size.
        for (int i = 0; i < 2; ++i) {
            const QString whole = testsupport::pageItemPrintsWhole(*items.at(i), items.at(i)->text);
            QVERIFY2(whole.isEmpty(), qPrintable(whole));
            QCOMPARE(items.at(i)->font.pointSizeF(), items.at(2)->font.pointSizeF());
            // An ellipsis at the end would mean that the text was shortened to fit the cell.
            QVERIFY(!items.at(i)->text.endsWith(QStringLiteral("…")));
        }
    }
}

// A name with a line break inside prints whole on its line, the break a
// blank: the given name stays on the list the desk telephones from.
void TestPatients2::delRsvLineBreakInsidePrintsWhole()
{
    // Three cases: a break between family and given name, a control character inside with breaks
    // around it, and a break alone. Inside the text such a character becomes one blank, at the
    // ends it vanishes, and alone it leaves no name.
    const report::ReportDocument doc = delRsvListOf({
        delRsvPatient(QStringLiteral("山田\n太郎"), QStringLiteral("03-1234-5678")),
        delRsvCaller(QStringLiteral("\r\n田中\u0007花子\r\n"), QStringLiteral("090-1234-5678")),
        delRsvCaller(QStringLiteral("\n"), QStringLiteral("090-1234-5678")),
    });
    const report::Page& page = doc.pages.first();
    QCOMPARE(page.texts(QStringLiteral("txtTreatment")).mid(0, 3),
             (QStringList{QStringLiteral("山田 太郎"), QStringLiteral("★田中 花子"), QStringLiteral("★新規患者")}));
    for (const report::PageItem* item : page.find(QStringLiteral("txtTreatment")).mid(0, 3)) {
        // Without word wrap the name stands on one line. The next check then shows that the line
        // really holds it, since a name cut at the blank would lose its second half.
        QVERIFY(!item->wordWrap);
        const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
    }
}

// Shows the list through show(), not by laying it out alone, because the paper is chosen there. It
// connects to a fresh database without building a clinic, as the list's rows are made here.
void TestPatients2::delRsvHeaderAndPaper()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Whatever the job's paper was, it is the same after the preview.
    QCOMPARE(GfncSetPrinter(kPaperA5, kLandscape), -1);
    // Made after the job's paper is set to A5 landscape, so what is captured comes from a list
    // that had to choose A4 portrait for itself against the current setting.
    Capture capture;
    report::ReportData list = dtrDelRsv::newList();
    dtrDelRsv::addRow(list, QStringLiteral("x"), QStringLiteral("00000001"), QStringLiteral("名前"), {});
    QCOMPARE(dtrDelRsv::show(list, false), dtrDelRsv::ShowResult::Shown);
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    QCOMPARE(doc.title, QStringLiteral("予約破棄データ一覧"));
    QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Portrait);
    QCOMPARE(doc.previewSize, QSize(12675, 9690));
    QCOMPARE(doc.pages.first().texts(QStringLiteral("lblToday")),
             QStringList{QStringLiteral("発行年月日  2024年05月14日")});
    QCOMPARE(doc.pages.first().texts(QStringLiteral("lblRsvDate")), QStringList{QStringLiteral("予約日時")});
    // The job's own paper is read again after the preview: still A5 landscape, although the list
    // was A4 portrait. A list that left its paper behind would change what the next report prints
    // on.
    QCOMPARE(GfncPrinterPageSize().id(), QPageSize::A5);
    QCOMPARE(GfncPrinterOrientation(), QPageLayout::Landscape);
    // The printer setting is shared by the whole program, so the test leaves A4 portrait for those
    // that follow.
    QCOMPARE(GfncSetPrinter(kPaperA4, kPortrait), -1);
}

void TestPatients2::delRsvEmptyNotShownUnlessAsked()
{
    Capture capture;
    // Without the flag an empty list answers Empty and opens no preview. With it, as two lines
    // further down, the same empty list is shown as one page without rows.
    QCOMPARE(dtrDelRsv::show(dtrDelRsv::newList(dtrDelRsv::kWithTymd), false), dtrDelRsv::ShowResult::Empty);
    QVERIFY(capture.docs.isEmpty());
    QCOMPARE(dtrDelRsv::show(dtrDelRsv::newList(), true), dtrDelRsv::ShowResult::Shown);
    QCOMPARE(capture.docs.size(), 1);
    QCOMPARE(capture.docs.first().pageCount(), 1);
    QVERIFY(capture.docs.first().pages.first().texts(QStringLiteral("txtReserveTime")).isEmpty());
}

void TestPatients2::delRsvTexts()
{
    // The two spellings differ on purpose: the plain one pads month and day to two digits, the era
    // one does not. The first year of the era is written as 1, since 2019 is 令和1年.
    QCOMPARE(dtrDelRsv::dateTimeText(QDate(2024, 1, 5), QStringLiteral("09:05")),
             QStringLiteral("2024年01月05日 09:05"));
    QCOMPARE(dtrDelRsv::eraDateTimeText(QDate(2019, 5, 1), QStringLiteral("14:00")),
             QStringLiteral("令和1年5月1日 14:00"));
    // Texts are kept whole: a number cut short can be another patient's, and
    // the desk phones patients from this list.
    report::ReportData list = dtrDelRsv::newList();
    // Ten digits, 25 full-width characters and 13 characters of telephone go in and must come out
    // of the list's data unchanged. This looks at the stored row, before the layout could shorten
    // anything.
    dtrDelRsv::addRow(list, {}, QStringLiteral("1234567890"), QString(25, QChar(0x3042)), QStringLiteral("090-1111-2222"));
    QCOMPARE(list.value(0, QStringLiteral("ptid")).toString(), QStringLiteral("1234567890"));
    QCOMPARE(list.value(0, QStringLiteral("knjname")).toString(), QString(25, QChar(0x3042)));
    QCOMPARE(list.value(0, QStringLiteral("telno")).toString(), QStringLiteral("090-1111-2222"));
}

// The name and telephone of a row, as every list of cancelled bookings
// (the settings rebuild, the schedule save, the clinic calendar) builds it.
void TestPatients2::delRsvNamed_data()
{
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("fname");
    QTest::addColumn<QString>("ftelno");
    QTest::addColumn<QString>("knjname");
    // The list may be shorter than three; delRsvNamed fills it up with empty texts.
    QTest::addColumn<QStringList>("telephones");   // contact, home, work
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("telno");

    const QString caller = QStringLiteral("XXXXXXXX");
    // Three different numbers, so the result tells which column was taken. They are given to
    // callers too, for whom none of them may be used.
    const QStringList three{QStringLiteral("090"), QStringLiteral("03"), QStringLiteral("04")};
    QTest::newRow("caller without a name") << caller << QString() << QStringLiteral("06-1") << QString() << three
                                           << QStringLiteral("★新規患者") << QStringLiteral("06-1");
    // This caller left no telephone. The result is empty although the three columns are filled: a
    // caller's number comes from the booking alone.
    QTest::newRow("caller with a name") << caller << QStringLiteral("山田一郎") << QString() << QString()
                                        << three << QStringLiteral("★山田一郎") << QString();
    // The list keeps the whole name, "★" before a caller's.
    QTest::newRow("caller's long name") << caller << QString(15, QChar(0x5c71)) << QStringLiteral("06-1")
                                        << QString() << QStringList() << QStringLiteral("★") + QString(15, QChar(0x5c71))
                                        << QStringLiteral("06-1");
    QTest::newRow("caller's name of 20 characters") << caller << QString(20, QChar(0x5c71)) << QString() << QString()
                                                    << QStringList()
                                                    << QStringLiteral("★") + QString(20, QChar(0x5c71)) << QString();
    // For a registered patient the name and telephone typed with the booking are ignored, although
    // both are given here, and the first of the three columns is shown.
    QTest::newRow("contact first") << QStringLiteral("00000001") << QStringLiteral("typed") << QStringLiteral("06-1")
                                   << QStringLiteral("歯科太郎") << three << QStringLiteral("歯科太郎")
                                   << QStringLiteral("090");
    QTest::newRow("then home") << QStringLiteral("00000001") << QString() << QString() << QStringLiteral("歯科太郎")
                               << QStringList{QString(), QStringLiteral("03"), QStringLiteral("04")}
                               << QStringLiteral("歯科太郎") << QStringLiteral("03");
    QTest::newRow("then work") << QStringLiteral("00000001") << QString() << QString() << QStringLiteral("歯科太郎")
                               << QStringList{QString(), QString(), QStringLiteral("04")} << QStringLiteral("歯科太郎")
                               << QStringLiteral("04");
    // A number of blanks alone (as the outside system pads a column) holds
    // none: the next one is shown, without the blanks around it.
    QTest::newRow("blank contact: home") << QStringLiteral("00000001") << QString() << QString()
                                         << QStringLiteral("歯科太郎")
                                         << QStringList{QStringLiteral("  "), QStringLiteral("03"), QStringLiteral("04")}
                                         << QStringLiteral("歯科太郎") << QStringLiteral("03");
    QTest::newRow("full-width blank and line break: work")
        << QStringLiteral("00000001") << QString() << QString() << QStringLiteral("歯科太郎")
        << QStringList{QStringLiteral("\u3000"), QStringLiteral("\t\r\n"), QStringLiteral(" 04 ")}
        << QStringLiteral("歯科太郎") << QStringLiteral("04");
    // An ordinary blank, a no-break space and an empty text all count as no number, so nothing is
    // left to show. The row guards against printing a cell that merely looks empty.
    QTest::newRow("blanks alone everywhere") << QStringLiteral("00000001") << QString() << QString()
                                             << QStringLiteral("歯科太郎")
                                             << QStringList{QStringLiteral(" "), QStringLiteral("\u00a0"), QString()}
                                             << QStringLiteral("歯科太郎") << QString();
    QTest::newRow("patient's name of 20 characters")
        << QStringLiteral("00000001") << QString() << QString()
        << QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水") << QStringList()
        << QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水") << QString();
    QTest::newRow("patient's name of 21 characters") << QStringLiteral("00000001") << QString() << QString()
                                                     << QString(21, QChar(0x5c71)) << QStringList()
                                                     << QString(21, QChar(0x5c71)) << QString();
    // Characters as a reader counts them: 𠮷 (two UTF-16 units) is one.
    const QString yoshi = QStringLiteral("𠮷");
    // 𠮷 and the 19 characters after it make 20 characters but 21 UTF-16 units. A limit counted in
    // units would take one character too many away.
    const QString twentyWithYoshi = yoshi + QStringLiteral("田寿限無寿限無五劫の擦り切れ海砂利水魚");
    QTest::newRow("patient's name of 20 characters with 𠮷")
        << QStringLiteral("00000001") << QString() << QString() << twentyWithYoshi << QStringList()
        << twentyWithYoshi << QString();
    // Here 𠮷 takes units 20 and 21. Cutting after 20 units would leave the first half of the pair,
    // which is no character at all.
    QTest::newRow("𠮷 as the 20th character") << QStringLiteral("00000001") << QString() << QString()
                                              << QString(19, QChar(0x5c71)) + yoshi + QStringLiteral("田")
                                              << QStringList()
                                              << QString(19, QChar(0x5c71)) + yoshi + QStringLiteral("田") << QString();
    QTest::newRow("caller's name with 𠮷") << caller << yoshi.repeated(20) << QString() << QString()
                                           << QStringList() << QStringLiteral("★") + yoshi.repeated(20)
                                           << QString();
    // A number whose patient is not stored gives neither name nor telephone. The telephone typed
    // with the booking is not used in its place, since the number says this is no caller.
    QTest::newRow("no patient row") << QStringLiteral("00000009") << QString() << QStringLiteral("06-1") << QString()
                                    << QStringList() << QString() << QString();
}

void TestPatients2::delRsvNamed()
{
    QFETCH(QString, ptid);
    QFETCH(QString, fname);
    QFETCH(QString, ftelno);
    QFETCH(QString, knjname);
    QFETCH(QStringList, telephones);
    QFETCH(QString, name);
    QFETCH(QString, telno);
    // The call below reads three places, and at() needs them to exist; some rows give no
    // telephones.
    while (telephones.size() < 3)
        telephones << QString();
    // The order is that of dtrDelRsv::Booked: number, typed name, typed telephone, the patient's
    // name, then the three telephones. Everything but the number is text a row of the database may
    // lack.
    const dtrDelRsv::Named got =
        dtrDelRsv::named({ptid, fname, ftelno, knjname, telephones.at(0), telephones.at(1), telephones.at(2)});
    QCOMPARE(got.knjname, name);
    QCOMPARE(got.telno, telno);
}

void TestPatients2::delRsvPrintsTelephoneWhole()
{
    // Numbers as registration takes them (13 characters with hyphens) and as
    // the telephone columns hold them print whole, in the printed cell too.
    const QStringList numbers{QStringLiteral("090-1111-2222"), QStringLiteral("0120-123-4567"),
                              QStringLiteral("03-1234-5678"), QStringLiteral("+81-90-1111-2222-99")};
    report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithTymd);
    // The minute i in the sorting date keeps the rows in the order of the list, 10:00, 10:01 and
    // so on, so the page's texts can be compared with numbers as they stand.
    for (int i = 0; i < numbers.size(); ++i)
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(kToday, QStringLiteral("10:00")), QString::number(i + 1),
                          QStringLiteral("患者"), numbers.at(i), 0, QDateTime(kToday, QTime(10, i)));
    const report::ReportDocument doc = dtrDelRsv::build(list, kToday).paginate();
    const report::Page& page = doc.pages.first();
    QCOMPARE(page.texts(QStringLiteral("txtSituation")).mid(0, numbers.size()), numbers);
    // The whole number fits its cell at the list's font.
    const auto cells = page.find(QStringLiteral("txtSituation"));
    QVERIFY(!cells.isEmpty());
    const QFontMetricsF fm(report::makeFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25));
    // The width of the text in pixels divided by the font's dots per inch gives inches, and times
    // 1440 the unit of the page's measures: 96 pixels at 96 dots per inch are 1440. This measures
    // the number itself, beyond the laid-out text being equal.
    for (const QString& n : numbers)
        QVERIFY2(fm.horizontalAdvance(n) / fm.fontDpi() * 1440.0 < cells.first()->rect.width(), qPrintable(n));
}

// The short road of a deletion: with nothing booked from now on, one question is asked, no list is
// shown, and the patient's row and visit history go.
void TestPatients2::deleteWithoutComingFrames()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/05/01 10:00"), QStringLiteral("検診"), 1);
    addHistory(QStringLiteral("00000002"), QStringLiteral("2024/05/01 11:00"), QStringLiteral("検診"), 1);
    // Yesterday's booking must neither bring up the second question nor be released. It also
    // leaves the deleted number in use, the state typedNumberOfDeletedPatient starts from.
    book(kToday.addDays(-1), QStringLiteral("10:00"), QStringLiteral("00000001"), 7, 0);
    Capture capture;
    msgbox::Script script({6});
    QCOMPARE(deleteAsListed(QStringLiteral("00000001"), 0), ptdelete::Result::Deleted);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.shown().first().text.startsWith(QStringLiteral("ID:00000001の削除")));
    QVERIFY(capture.docs.isEmpty());
    QCOMPARE(patientRows(QStringLiteral("00000001")), 0);
    QCOMPARE(patientRows(QStringLiteral("00000002")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = '00000001'")), 0);
    // One row in all is left, the other patient's; together with the check above it shows that the
    // deletion was limited to the one number.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST")), 1);
    // A past frame keeps the number.
    QCOMPARE(frameValue(kToday.addDays(-1), QStringLiteral("10:00"), QStringLiteral("ptid")).toString(),
             QStringLiteral("00000001"));
}

void TestPatients2::deleteReleasesComingFrames()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // An empty text, not a Null, stands in Mtelno: the list must pass over it and show htelno, and
    // not go on to Jtelno. The chart number is filled because the list prints it in place of the
    // patient number.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ChartNo = ?, Mtelno = ?, htelno = ?, Jtelno = ? "
                                   "WHERE ptid = '00000001'"),
                    {QStringLiteral("K-12"), QString(""), QStringLiteral("0311112222"), QStringLiteral("0399998888")});
    // Thirty seconds into the minute, a frame at 10:00 has begun and is no coming one. The seconds
    // also return in ludate, where the released frames must carry 10:00:30.
    Clock::set(QDateTime(kToday, QTime(10, 0, 30)));
    const QDate tomorrow = kToday.addDays(1);
    book(kToday, QStringLiteral("10:00"), QStringLiteral("00000001"), 1, 0);     // starts this minute: kept
    // Booked before today's frames, so that the list has to sort: today's 10:30 comes first on the
    // page although it was entered later.
    book(tomorrow, QStringLiteral("09:00"), QStringLiteral("00000001"), 3, 0);
    book(kToday, QStringLiteral("10:30"), QStringLiteral("00000001"), 2, 0);
    // The second frame of booking 2. It is marked by startf 1 and must be released with the first,
    // but the list names the booking once, at 10:30.
    book(kToday, QStringLiteral("11:00"), QStringLiteral("00000001"), 2, 1);
    book(kToday, QStringLiteral("11:30"), QStringLiteral("00000002"), 4, 0);     // someone else's
    Capture capture;
    // Two Yes answers: the first to the deletion, the second to cancelling the coming bookings.
    // The box count of 2 checks that nothing further was asked.
    msgbox::Script script({6, 6});
    QCOMPARE(deleteAsListed(QStringLiteral("00000001"), 0), ptdelete::Result::Deleted);
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.shown().at(1).text.startsWith(QStringLiteral("この患者には今後の予約があります")));

    // The list: one row per booking in time order, chart number, home number.
    QCOMPARE(capture.docs.size(), 1);
    const report::Page& page = capture.docs.first().pages.first();
    // The empty third text proves that there are two rows for the three released frames.
    QCOMPARE(page.texts(QStringLiteral("txtReserveTime")).mid(0, 3),
             (QStringList{QStringLiteral("2024年05月14日 10:30"), QStringLiteral("2024年05月15日 09:00"), QString()}));
    QCOMPARE(page.texts(QStringLiteral("txtPatientName")).mid(0, 2),
             (QStringList{QStringLiteral("K-12"), QStringLiteral("K-12")}));
    QCOMPARE(page.texts(QStringLiteral("txtTreatment")).first(), QStringLiteral("山田太郎"));
    QCOMPARE(page.texts(QStringLiteral("txtSituation")).first(), QStringLiteral("0311112222"));

    // The three frames of bookings 2 and 3 must look like free frames again: person, number, care
    // and memo Null, the flags and minutes 0, gid back to G. One column left behind would show in
    // the calendar as part of a booking.
    for (const auto& f : {qMakePair(kToday, QStringLiteral("10:30")), qMakePair(kToday, QStringLiteral("11:00")),
                          qMakePair(tomorrow, QStringLiteral("09:00"))}) {
        QVERIFY(frameValue(f.first, f.second, QStringLiteral("ptid")).isNull());
        QVERIFY(frameValue(f.first, f.second, QStringLiteral("rsvid")).isNull());
        QVERIFY(frameValue(f.first, f.second, QStringLiteral("nextcare")).isNull());
        QVERIFY(frameValue(f.first, f.second, QStringLiteral("memo")).isNull());
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("startf")).toInt(), 0);
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("firstf")).toInt(), 0);
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("nexttmin")).toInt(), 0);
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("gid")).toString(), QStringLiteral("G"));
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("ludate")).toString(),
                 QStringLiteral("2024/05/14 10:00:30"));
        // Columns the release does not name keep their values.
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("status")).toInt(), 1);
        QCOMPARE(frameValue(f.first, f.second, QStringLiteral("careid")).toInt(), 4);
    }
    QCOMPARE(frameValue(kToday, QStringLiteral("10:00"), QStringLiteral("ptid")).toString(),
             QStringLiteral("00000001"));
    QCOMPARE(frameValue(kToday, QStringLiteral("11:30"), QStringLiteral("ptid")).toString(),
             QStringLiteral("00000002"));
    QCOMPARE(patientRows(QStringLiteral("00000001")), 0);
}

// The list of a deleted patient's bookings prints the name whole, 𠮷 and all
// (never a lone half of it), a leading line break left out, and the chart
// number whole up to the column's 20 characters: a number cut short can be
// another patient's.
void TestPatients2::deleteListsNamesByCharacters()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString yoshi = QStringLiteral("𠮷");
    // Twenty characters in 22 UTF-16 units, with a pair at each end. The last pair falls on units
    // 21 and 22, where a cut by units would lose it.
    const QString twenty = yoshi + QStringLiteral("田寿限無寿限無五劫の擦り切れ海砂利水") + yoshi;
    QCOMPARE(twenty.size(), 22);
    // For each patient the name as stored, the name expected on the list, and the chart number.
    // Stored and listed differ in the third case alone, by the line break at its start.
    const struct {
        QString ptid, stored, listed, chart;
    } cases[] = {
        {QStringLiteral("00000001"), twenty, twenty, QStringLiteral("K123456789")},
        {QStringLiteral("00000002"), QString(19, QChar(0x5c71)) + yoshi + QStringLiteral("田"),
         QString(19, QChar(0x5c71)) + yoshi + QStringLiteral("田"), QStringLiteral("CH00000004")},
        // A break that shows nothing is left out.
        {QStringLiteral("00000003"), QStringLiteral("\n勅使河原　左衛門三郎之助右衛門太夫兵衛守"),
         QStringLiteral("勅使河原　左衛門三郎之助右衛門太夫兵衛守"), QStringLiteral("K1234567890123456789")},
    };
    // The clinic has two patients, so the third is added here with a name that is overwritten in
    // the loop.
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES (?, ?)"),
                    {QStringLiteral("00000003"), QStringLiteral("x")});
    int rsvid = 0;
    for (const auto& c : cases) {
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ?, ChartNo = ? WHERE ptid = ?"),
                        {c.stored, c.chart, c.ptid});
        // Reads the name back first: if the database itself did not keep the pair or the line
        // break, the later checks on the list would say nothing about the list.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {c.ptid}).toString(),
                 c.stored);
        ++rsvid;
        // The three deletions take tomorrow's frames at 09:00, 10:00 and 11:00. Each patient gets
        // a frame and a booking number of her own, so no list can show another's booking.
        book(kToday.addDays(1), QStringList{"09:00", "10:00", "11:00"}.value(rsvid - 1), c.ptid, rsvid, 0);
        // A new capture in each pass starts with no documents, so the size of 1 below belongs to
        // this deletion.
        Capture capture;
        msgbox::Script script({6, 6});
        QCOMPARE(deleteAsListed(c.ptid, 0), ptdelete::Result::Deleted);
        QCOMPARE(capture.docs.size(), 1);
        const report::Page& page = capture.docs.first().pages.first();
        const QString name = page.texts(QStringLiteral("txtTreatment")).value(0);
        QCOMPARE(name, c.listed);
        QVERIFY(!name.contains(QChar::ReplacementCharacter));
        // Catches a name cut between the halves of a pair even where the replacement character was
        // not put in.
        QVERIFY2(name.isValidUtf16(), "no lone surrogate");
        QString whole = testsupport::pageItemPrintsWhole(*page.find(QStringLiteral("txtTreatment")).first(), name);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        QCOMPARE(page.texts(QStringLiteral("txtPatientName")).value(0), c.chart);
        whole = testsupport::pageItemPrintsWhole(*page.find(QStringLiteral("txtPatientName")).first(), c.chart);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
    }
}

void TestPatients2::deleteOnlyFollowingFramesToday()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // At 10:15 the booking from 09:30 is under way: two of its frames have begun, and the one at
    // 10:30 is still to come. That last frame is enough for the second question and is released,
    // while the list has no row, because the booking's start is past.
    Clock::set(QDateTime(kToday, QTime(10, 15)));
    book(kToday, QStringLiteral("09:30"), QStringLiteral("00000001"), 5, 0);
    book(kToday, QStringLiteral("10:00"), QStringLiteral("00000001"), 5, 1);
    book(kToday, QStringLiteral("10:30"), QStringLiteral("00000001"), 5, 1);
    Capture capture;
    msgbox::Script script({6, 6});
    QCOMPARE(deleteAsListed(QStringLiteral("00000001"), 0), ptdelete::Result::Deleted);
    QCOMPARE(script.shown().size(), 2);
    // The list is shown although it holds no booking.
    QCOMPARE(capture.docs.size(), 1);
    QVERIFY(capture.docs.first().pages.first().texts(QStringLiteral("txtReserveTime")).isEmpty());
    QVERIFY(frameValue(kToday, QStringLiteral("10:30"), QStringLiteral("ptid")).isNull());
    QCOMPARE(frameValue(kToday, QStringLiteral("10:00"), QStringLiteral("ptid")).toString(),
             QStringLiteral("00000001"));
}

// The outside system's coming bookings (no number, or a number and startf
// Null) are on the list, one row per booking, read as the daily closing
// reads them; one that began before the present minute is no coming booking.
void TestPatients2::deleteListsOutsideBookings_data()
{
    QTest::addColumn<QVariant>("rsvid");
    QTest::addColumn<bool>("unpadded");
    QTest::addColumn<QString>("start");     // today's booking, two frames
    QTest::addColumn<QStringList>("listed");
    // A Null of type int, bound for a booking without number.
    const QVariant none(QMetaType::fromType<int>());
    const QString today = QStringLiteral("2024年05月14日 10:30");
    const QString tomorrow = QStringLiteral("2024年05月15日 09:00");
    QTest::newRow("no number") << none << false << QStringLiteral("10:30") << QStringList{today, tomorrow};
    // The test gives the 9 to each booked row, so today's booking, tomorrow's and the other
    // patient's share it. The list must still tell the first two apart and leave the third out.
    QTest::newRow("number, startf Null") << QVariant(9) << false << QStringLiteral("10:30")
                                         << QStringList{today, tomorrow};
    // Listed padded: "2024年05月15日 09:00" for a row of "2024/5/15" at "9:00".
    QTest::newRow("no number, days and times not zero-padded") << none << true << QStringLiteral("10:30")
                                                               << QStringList{today, tomorrow};
    // With the clock at 10:15 the booking of 10:00 to 11:00 has begun. It is off the list, though
    // its second frame at 10:30 is still released.
    QTest::newRow("no number, begun before now") << none << false << QStringLiteral("10:00")
                                                 << QStringList{tomorrow};
}

void TestPatients2::deleteListsOutsideBookings()
{
    QFETCH(QVariant, rsvid);
    QFETCH(bool, unpadded);
    QFETCH(QString, start);
    QFETCH(QStringList, listed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    Clock::set(QDateTime(kToday, QTime(10, 15)));
    const QDate tomorrow = kToday.addDays(1);
    // The second frame starts 1800 seconds, half an hour, after the first: 10:30 gives 11:00, and
    // 10:00 gives 10:30.
    const QString second = QTime::fromString(start, QStringLiteral("hh:mm")).addSecs(1800).toString(QStringLiteral("hh:mm"));
    book(kToday, start, QStringLiteral("00000001"), 0, 0);
    book(kToday, second, QStringLiteral("00000001"), 0, 0);
    book(tomorrow, QStringLiteral("09:00"), QStringLiteral("00000001"), 0, 0);
    book(kToday, QStringLiteral("11:30"), QStringLiteral("00000002"), 0, 0);   // someone else's
    // Turns the rows that book has just made into the outside system's form. It runs over both
    // patients' rows, so the check at the end shows that the other's booking in the same form is
    // left alone.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = ?, startf = NULL, gid = 'C' WHERE ptid IS NOT NULL"),
                    {rsvid});
    // Today's booking of two frames is 60 minutes long.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET nexttmin = 60 WHERE ptid = '00000001' AND tymd = ?"),
                    {Clinic::ymd(kToday)});
    // Runs last, because the statements above still look the frames up by the padded day. Today's
    // times are two digits long already, so only the day is respelt there; tomorrow's row loses
    // the zero in its start and end as well.
    if (unpadded) {
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/5/14' WHERE tymd = ? AND ptid = '00000001'"),
                        {Clinic::ymd(kToday)});
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/5/15', stime = '9:00', etime = '9:30' "
                                       "WHERE tymd = ? AND ptid = '00000001'"),
                        {Clinic::ymd(tomorrow)});
    }
    Capture capture;
    msgbox::Script script({6, 6});
    QCOMPARE(deleteAsListed(QStringLiteral("00000001"), 0), ptdelete::Result::Deleted);
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(capture.docs.size(), 1);
    // The page's texts include the empty filling rows; without them the remainder must be exactly
    // the bookings expected, in order.
    QStringList shown = capture.docs.first().pages.first().texts(QStringLiteral("txtReserveTime"));
    shown.removeAll(QString());
    QCOMPARE(shown, listed);
    // Every coming frame released, the frame begun before now kept.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")),
             start < QStringLiteral("10:15") ? 1 : 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000002'")), 1);
}

void TestPatients2::deleteDeclined_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("boxes");
    // A No to the first question ends the matter, so one box is shown. With 6, 7 the deletion is
    // agreed to and the cancelling of bookings refused, which must also leave the patient in
    // place.
    QTest::newRow("no to the deletion") << QList<int>{7} << 1;
    QTest::newRow("no to cancelling the bookings") << QList<int>{6, 7} << 2;
}

void TestPatients2::deleteDeclined()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, boxes);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(kToday.addDays(1), QStringLiteral("09:00"), QStringLiteral("00000001"), 3, 0);
    // A visit that has to survive a refusal: patient, history and frame are looked at one by one,
    // so a deletion that ran partly before the second question would be found.
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/05/01 10:00"), {}, 1);
    Capture capture;
    msgbox::Script script(answers);
    QCOMPARE(deleteAsListed(QStringLiteral("00000001"), 0), ptdelete::Result::Declined);
    QCOMPARE(script.shown().size(), boxes);
    QVERIFY(capture.docs.isEmpty());
    QCOMPARE(patientRows(QStringLiteral("00000001")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST")), 1);
    QCOMPARE(frameValue(kToday.addDays(1), QStringLiteral("09:00"), QStringLiteral("ptid")).toString(),
             QStringLiteral("00000001"));
    // A refusal after the second question must not leave a transaction open, since it would go on
    // holding locks against the other desks.
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::deleteLineBusy_data()
{
    QTest::addColumn<int>("atrsvf");
    // The line states in order of telephone number. The test writes them as 03-000-0000,
    // 03-000-0001 and so on, so the first entry is the first line when sorted by rsvtel.
    QTest::addColumn<QList<int>>("linestats"); // by rsvtel
    QTest::addColumn<QList<int>>("cstatus");
    QTest::addColumn<bool>("busy");
    QTest::newRow("not used: a busy line counts for nothing") << 0 << QList<int>{2} << QList<int>{2} << false;
    QTest::newRow("first line busy") << 1 << QList<int>{2, 1} << QList<int>{0} << true;
    // The state of the first line decides; a 2 on a later one does not stop the deletion. The row
    // keeps a change to "some line is busy" from passing unseen.
    QTest::newRow("only a later line busy") << 1 << QList<int>{1, 2} << QList<int>{0, 0} << false;
    // Here the line is free, and the second of three cstatus values is 2: in this column one such
    // row is enough, wherever it stands.
    QTest::newRow("a batch running") << 1 << QList<int>{0} << QList<int>{0, 2, 0} << true;
    QTest::newRow("no line row: the outside system is not used") << 1 << QList<int>{} << QList<int>{2} << false;
}

void TestPatients2::deleteLineBusy()
{
    QFETCH(int, atrsvf);
    QFETCH(QList<int>, linestats);
    QFETCH(QList<int>, cstatus);
    QFETCH(bool, busy);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(atrsvf));
    // Both tables are emptied first, so that the rows of the case are the whole state of the
    // outside system.
    gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
    for (int i = 0; i < linestats.size(); ++i)
        gadoCn->execute(QStringLiteral("INSERT INTO ATRSV_INIT (rsvtel, status, linestat) VALUES (?, 0, ?)"),
                        {QStringLiteral("03-000-000%1").arg(i), linestats.at(i)});
    gadoCn->execute(QStringLiteral("DELETE FROM OT_SET"));
    for (int i = 0; i < cstatus.size(); ++i)
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, cstatus) VALUES (?, ?)"), {i + 1, cstatus.at(i)});
    // One box appears either way. When the line is busy it is the refusal, and the question is not
    // asked; otherwise it is the question, answered Yes.
    msgbox::Script script({6});
    const ptdelete::Result r = deleteAsListed(QStringLiteral("00000001"), atrsvf);
    QCOMPARE(r, busy ? ptdelete::Result::LineBusy : ptdelete::Result::Deleted);
    QCOMPARE(script.shown().size(), 1);
    if (busy)
        QVERIFY(script.shown().first().text.contains(QStringLiteral("削除できません")));
    QCOMPARE(patientRows(QStringLiteral("00000001")), busy ? 1 : 0);
}

void TestPatients2::deleteTwoPageList()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Takes the first 47 frames after today in time order. A day has 6 frames in the morning and 8
    // in the afternoon, so 47 reach into the fourth open day: 3 × 14 + 5.
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime FROM RESERV WHERE drid = 1 AND tymd > ? "
                                               "ORDER BY tymd, stime"),
                                {Clinic::ymd(kToday)});
    QList<QPair<QDate, QString>> frames;
    while (q.next() && frames.size() < 47)
        frames.append({QDate::fromString(q.value(0).toString(), QStringLiteral("yyyy/MM/dd")), q.value(1).toString()});
    // Fewer frames would give a list of one page and make the rest of the test meaningless.
    QCOMPARE(frames.size(), 47);
    // Each frame becomes a booking of its own, with its own number and startf 0, so the list has
    // 47 rows: 46 on page 1 and one on page 2.
    for (int i = 0; i < frames.size(); ++i)
        book(frames.at(i).first, frames.at(i).second, QStringLiteral("00000001"), 100 + i, 0);
    Capture capture;
    msgbox::Script script({6, 6});
    QCOMPARE(deleteAsListed(QStringLiteral("00000001"), 0), ptdelete::Result::Deleted);
    QCOMPARE(capture.docs.size(), 1);
    QCOMPARE(capture.docs.first().pageCount(), 2);
    const QStringList second = capture.docs.first().pages.at(1).texts(QStringLiteral("txtReserveTime"));
    QCOMPARE(second.size(), 46);
    QVERIFY(!second.first().isEmpty());
    QVERIFY(second.mid(1).join(QString()).isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")), 0);
}

// While the list of cancelled bookings is previewed, the deletion is already
// committed and holds no lock: a second desk books on its own connection.
void TestPatients2::deletePreviewLetsOthersBook()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate tomorrow = kToday.addDays(1);
    book(tomorrow, QStringLiteral("09:00"), QStringLiteral("00000001"), 3, 0);
    db::DataSource source = gadoCn->source();
    // The other desk waits 300 milliseconds for a lock. If the deletion still held one during the
    // preview, the update would fail quickly with an error and the test with it, and not hang.
    source.busyTimeoutMs = 300;
    db::Connection other;
    other.open(source);
    int previews = 0;
    // Starts at -1, a value neither query can give, so a preview that did not come or stopped
    // halfway is told from a result of 0.
    int otherBooked = -1;
    int patientSeen = -1;
    // The hook stands in for the open preview window: while it runs, the deletion has not yet
    // returned. The second connection reads and books at that very moment, and a patient count of
    // 0 shows that the deletion is already visible to others.
    const report::PreviewHook old = report::setPreviewHook([&](const report::ReportDocument& doc) {
        ++previews;
        QCOMPARE(doc.pages.first().texts(QStringLiteral("txtReserveTime")).first(),
                 QStringLiteral("2024年05月15日 09:00"));
        try {
            patientSeen = other.scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid = '00000001'")).toInt();
            other.begin();
            otherBooked = other.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000002', rsvid = 99, firstf = 1 "
                                                       "WHERE drid = 1 AND tymd = ? AND stime = '10:00' "
                                                       "AND ptid IS NULL"),
                                        {Clinic::ymd(tomorrow)});
            testsupport::commit(other);
        } catch (const db::Error& e) {
            // The rollback comes before QFAIL, because that leaves the lambda at once and would
            // keep the other connection's transaction open.
            if (other.inTransaction())
                other.rollback();
            QFAIL(qPrintable(e.text()));
        }
    });
    msgbox::Script script({6, 6});
    const ptdelete::Result r = deleteAsListed(QStringLiteral("00000001"), 0);
    // The hook refers to local variables by reference. It is taken away before the first check, as
    // a failing check returns at once and would leave a hook pointing at variables that are gone.
    report::setPreviewHook(old);
    QCOMPARE(r, ptdelete::Result::Deleted);
    QCOMPARE(previews, 1);
    QCOMPARE(patientSeen, 0);
    QCOMPARE(otherBooked, 1);
    QCOMPARE(frameValue(tomorrow, QStringLiteral("10:00"), QStringLiteral("ptid")).toString(), QStringLiteral("00000002"));
    QVERIFY(frameValue(tomorrow, QStringLiteral("09:00"), QStringLiteral("ptid")).isNull());
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::deleteFromWindow()
{
    KORVO_FRESH_DB(tdb);
    // The outside system is switched on but has no line row: it is not used,
    // the list opens without a logged error and deletion is allowed.
    QVERIFY(buildClinic(1));
    // Leaves Atrsvf at 1 with no line row behind it. The empty error log checked at the end shows
    // that this state is read as "not used" and not as a fault.
    gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
    msgbox::Script script;
    frmPtInfo w;
    // An empty list: nothing happens.
    w.cmdDelPt_Click();
    QCOMPARE(script.shown().size(), 0);

    // The character is part of the first patient's name and not of the second's, so the search
    // gives one row.
    w.txtKnjName->setText(QStringLiteral("田"));
    w.cmdSrchPt_Click();
    QCOMPARE(w.grdPtInfo->rowCount(), 1);
    QVERIFY(w.cmdDelPt->isEnabled());
    // Queued only now, so the click on the empty list above could not have used it up. One answer
    // is enough, because this patient has no bookings.
    script.queue(6);
    w.cmdDelPt_Click();
    QCOMPARE(patientRows(QStringLiteral("00000001")), 0);
    // The list is searched again: empty now, its row buttons off.
    QCOMPARE(w.grdPtInfo->rowCount(), 0);
    QVERIFY(!w.cmdDelPt->isEnabled());
    QVERIFY(!w.cmdPtInf->isEnabled());
    QVERIFY(!w.cmdPtRsvHst->isEnabled());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
}

void TestPatients2::listButtonsOpenWindows()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The outside system's automatic reception is on: no deletion.
    gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET status = 1"));
    // No answers are queued: none of the clicks in this test should ask anything.
    msgbox::Script script;
    frmPtInfo w;
    QStringList opened;
    // Takes the place of opening the window and notes the number in gstrCurPtid at that moment.
    // The list has to set that variable before it opens the history, since the window reads it
    // while it is being made.
    w.openHistory = [&opened](QWidget*) { opened << QStringLiteral("history ") + gstrCurPtid; };
    w.openPtIDset = [&opened](QWidget*) { opened << QStringLiteral("idset"); };
    // With no row there is no patient to show; the comparison at the end has no entry for this
    // click, while the number mode beside it opens without a row.
    w.cmdPtRsvHst_Click(); // no rows: nothing
    w.cmdPtIDSet_Click();
    // A single digit finds 00000002: the search takes a number without its leading zeros.
    w.txtPtId->setText(QStringLiteral("2"));
    w.cmdSrchPt_Click();
    QCOMPARE(w.grdPtInfo->rowCount(), 1);
    QVERIFY(!w.cmdDelPt->isEnabled());
    QVERIFY(w.cmdPtGet->isEnabled());
    w.cmdPtRsvHst_Click();
    QCOMPARE(opened, (QStringList{QStringLiteral("idset"), QStringLiteral("history 00000002")}));
    // The variable is shared by the whole program; a number left in it would be taken up by a
    // window opened in a later test.
    gstrCurPtid.clear();
}

void TestPatients2::idSetLoad_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("autoNo");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("logged");
    QTest::newRow("not chosen") << 0 << false << false << 0;
    QTest::newRow("automatic") << 1 << true << false << 0;
    QTest::newRow("typed") << 2 << false << true << 0;
    // A value with no meaning selects automatic numbering and leaves one row in the error log,
    // whereas 0, not yet chosen, selects neither and logs nothing.
    QTest::newRow("unknown value") << 7 << true << false << 1;
}

void TestPatients2::idSetLoad()
{
    QFETCH(int, stored);
    QFETCH(bool, autoNo);
    QFETCH(bool, typed);
    QFETCH(int, logged);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = ?"), {stored});
    msgbox::Script script;
    // Making the window loads the setting, so the value must be in SYS_OPE beforehand and the
    // script must be ready for the box an unknown value brings.
    frmPtIDset w;
    QCOMPARE(w.optAutoNo->isChecked(), autoNo);
    QCOMPARE(w.optChartNo->isChecked(), typed);
    QCOMPARE(logRows(QStringLiteral("5302")), logged);
    if (logged)
        QVERIFY(script.lastText().contains(QStringLiteral("ptgettype=7")));
}

void TestPatients2::idSetSave_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("choose"); // "auto", "typed" or "" (none)
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<int>>("messages"); // catalogue numbers shown, by their first words
    QTest::addColumn<int>("after");
    // Saving without a choice is refused with message 58 and leaves the 0 in place.
    QTest::newRow("none chosen") << 0 << QString() << QList<int>{} << QList<int>{58} << 0;
    QTest::newRow("first choice asks nothing") << 0 << QStringLiteral("typed") << QList<int>{} << QList<int>{57} << 2;
    // The question comes only when a mode already in force is to change, here from 1 to 2. After a
    // No the stored 1 stays and no closing message follows.
    QTest::newRow("switch declined") << 1 << QStringLiteral("typed") << QList<int>{7} << QList<int>{99} << 1;
    QTest::newRow("switch confirmed") << 1 << QStringLiteral("typed") << QList<int>{6} << QList<int>{99, 57} << 2;
    QTest::newRow("same mode again") << 1 << QStringLiteral("auto") << QList<int>{} << QList<int>{57} << 1;
    // A 7 is no mode in force, so replacing it counts as a first choice and asks nothing.
    QTest::newRow("unknown value replaced") << 7 << QStringLiteral("typed") << QList<int>{} << QList<int>{57} << 2;
}

void TestPatients2::idSetSave()
{
    QFETCH(int, stored);
    QFETCH(QString, choose);
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, messages);
    QFETCH(int, after);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = ?"), {stored});
    msgbox::Script script;
    frmPtIDset w;
    // Opening the window on the unknown value 7 has already shown a box. Clearing here leaves the
    // boxes of the save alone to be counted; the answers are queued after it.
    script.clear();
    for (int a : answers)
        script.queue(a);
    if (choose == QLatin1String("auto"))
        w.optAutoNo->setChecked(true);
    else if (choose == QLatin1String("typed"))
        w.optChartNo->setChecked(true);
    w.cmdSave_Click();
    // Ties the catalogue numbers of the data to the first words of their texts, so a row can name
    // a box by its number. An unlisted number would give an empty start, which fits any box.
    const QMap<int, QString> starts{{58, QStringLiteral("患者番号の採番方法")},
                                    {99, QStringLiteral("ID設定方法を変更します")},
                                    {57, QStringLiteral("ID設定方法の設定が完了しました")}};
    QCOMPARE(script.shown().size(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(script.shown().at(i).text.startsWith(starts.value(messages.at(i))),
                 qPrintable(script.shown().at(i).text));
    QCOMPARE(count(QStringLiteral("SELECT Ptgettype FROM SYS_OPE")), after);
}

// The window stays open over two saves. After the first the mode is 1, and choosing typed numbers
// again must ask once more: compared with the 2 found on opening, the second choice would look
// like no change and go through without a question.
void TestPatients2::idSetAskedAgainstLastSave()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    msgbox::Script script({6});
    frmPtIDset w;
    w.optAutoNo->setChecked(true);
    w.cmdSave_Click();
    QCOMPARE(count(QStringLiteral("SELECT Ptgettype FROM SYS_OPE")), 1);
    QCOMPARE(script.shown().size(), 2);
    script.clear();
    // No to the second question; the mode saved a moment ago has to remain.
    script.queue(7);
    w.optChartNo->setChecked(true);
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.shown().first().text.startsWith(QStringLiteral("ID設定方法を変更します")));
    QCOMPARE(count(QStringLiteral("SELECT Ptgettype FROM SYS_OPE")), 1);
}

void TestPatients2::historyOldestFirst()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addHistory(QStringLiteral("00000001"), QStringLiteral("2008/03/01 10:00"), QStringLiteral("検診"), 1);
    addHistory(QStringLiteral("00000001"), QStringLiteral("2007/12/15 09:30"), {}, 2);
    addHistory(QStringLiteral("00000001"), QStringLiteral("2008/01/20 15:00"), QStringLiteral("抜歯"), 0);
    // Belongs to the other patient and lies between two rows of the first, so a missing condition
    // on the number would show at once.
    addHistory(QStringLiteral("00000002"), QStringLiteral("2008/01/21 15:00"), QStringLiteral("他人"), 1);
    // Rows spelt without zero padding: shown padded, in the order of the
    // days and times they mean (as text "2024/11/2" sorts before "2024/5/3").
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/11/2 10:00"), QStringLiteral("検診"), 1);
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/5/3 14:00"), {}, 1);
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/05/03 10:00"), {}, 1);
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/5/3 9:30"), QStringLiteral("抜歯"), 2);
    // The window takes its patient from this variable when it is made, so it is set first.
    gstrCurPtid = QStringLiteral("00000001");
    msgbox::Script script;
    frmRsvHst w;
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(w.lblPtID->text(), QStringLiteral("00000001"));
    QCOMPARE(w.lblPtName->text(), QStringLiteral("山田太郎"));
    // Oldest first by the day and time meant. The three rows of 2024/05/03 check the time as well:
    // 9:30 comes before 10:00 and 14:00, although as text it would come after them.
    const QList<QStringList> expected{{"2007/12/15", "09:30", "", "無断ｷｬﾝｾﾙ"},
                                      {"2008/01/20", "15:00", "抜歯", ""},
                                      {"2008/03/01", "10:00", "検診", "来院"},
                                      {"2024/05/03", "09:30", "抜歯", "無断ｷｬﾝｾﾙ"},
                                      {"2024/05/03", "10:00", "", "来院"},
                                      {"2024/05/03", "14:00", "", "来院"},
                                      {"2024/11/02", "10:00", "検診", "来院"}};
    // Seven of the eight rows added. Grid cells count from 1 and the expected list from 0, hence c
    // + 1 and r + 1 below.
    QCOMPARE(w.grdPtRec->rowCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        for (int c = 0; c < 4; ++c)
            QCOMPARE(w.grdPtRec->text(c + 1, r + 1), expected.at(r).at(c));
    QVERIFY(w.cmdClose->isDefault());
}

// A care text wider than its column (dragged narrow) can be read whole as
// the cell's tip;
// the column can be dragged wider.
void TestPatients2::historyCareReadsWhole()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString care = QStringLiteral("定期検診と歯石除去と歯周病の検査と説明");   // 20 characters
    addHistory(QStringLiteral("00000001"), QStringLiteral("2024/05/01 10:00"), care, 1);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"), {QStringLiteral("山田\n太郎")});
    gstrCurPtid = QStringLiteral("00000001");
    msgbox::Script script;
    frmRsvHst w;
    w.show();
    // The window has to be on screen before widths and clipped cells mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.lblPtName->text(), QStringLiteral("山田 太郎"));   // one line
    widgets::Grid& g = *w.grdPtRec;
    QCOMPARE(g.text(3, 1), care);
    // Whole in the widened column, or else as the cell's tip.
    g.setColWidth(3, 60);
    QVERIFY(widgets::isCellClipped(g, 3, 1));
    // The grid counts rows and columns from 1 and its model from 0: cell (3, 1) is model index (0,
    // 2). The point is the middle of that cell in screen coordinates, where the mouse would rest.
    QVERIFY(g.showTip(3, 1, g.viewport()->mapToGlobal(g.visualRect(g.model()->index(0, 2)).center())));
    QCOMPARE(g.tipText(), care);
    g.hideTip();
    QCOMPARE(g.horizontalHeader()->sectionResizeMode(2), QHeaderView::Interactive);
}

void TestPatients2::historyNameReadsWhole_data()
{
    QTest::addColumn<QString>("name");
    // Whether the name is expected to stand whole in its box. For the longest one it cannot, and
    // the tip has to carry it.
    QTest::addColumn<bool>("whole");
    QTest::newRow("short") << QStringLiteral("山田太郎") << true;
    QTest::newRow("20 characters") << QStringLiteral("長谷川一二三四五六七八九十百千万億兆京垓") << true;
    QTest::newRow("30 characters, the registration's longest")
        << QStringLiteral("東海林左衛門之丞右京太夫兵衛守長谷川一二三四五六七八九十百千") << false;
}

// The patient's name reads whole in the program's font: in its box up to 20
// characters and beyond as far as the window's width, a longer one from its
// start with the whole name as the tip.
void TestPatients2::historyNameReadsWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, whole);
    // Installing the interface changes the font of the whole application, and the widths checked
    // here depend on it. The old font is kept and put back by the guard, also when a check ends
    // the test early; other tests would otherwise measure with the new one.
    const QFont font = QApplication::font();
    widgets::installJapaneseInterface();
    const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"), {name});
    gstrCurPtid = QStringLiteral("00000001");
    msgbox::Script script;
    frmRsvHst w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // With KORVO_SHOTS set to a folder, a picture of the window is saved there, named after the
    // length of the name. The checks do not use it.
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        w.grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/history-%1.png").arg(name.size()));
    // The label may display a shortened text; the name behind it must still be complete in both
    // cases.
    QCOMPARE(widgets::storedLine(w.lblPtName), name);
    // The name's box may grow with the name, but not beyond the right edge of the grid below it.
    QVERIFY(w.lblPtName->geometry().right() <= w.grdPtRec->geometry().right());
    if (whole) {
        QCOMPARE(testsupport::labelShowsWhole(*w.lblPtName, name), QString());
        QCOMPARE(w.lblPtName->toolTip(), QString());
    } else {
        // The shortened text must still show more than 20 characters, and without its last one,
        // the mark of shortening, it must be the beginning of the name. The label then has to show
        // that shorter text whole, and the tip gives the full name.
        QVERIFY(w.lblPtName->text().size() > 20);
        QVERIFY(name.startsWith(w.lblPtName->text().chopped(1)));
        QCOMPARE(testsupport::labelShowsWhole(*w.lblPtName, w.lblPtName->text()), QString());
        QCOMPARE(w.lblPtName->toolTip(), name);
    }
    QCOMPARE(script.shown().size(), 0);
    gstrCurPtid.clear();
}

void TestPatients2::historyWithoutVisitsAndUnknownPatient()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    gstrCurPtid = QStringLiteral("00000002");
    {
        // In a block of its own, so that this window is gone before the next is opened for another
        // number.
        frmRsvHst w;
        QCOMPARE(w.lblPtName->text(), QStringLiteral("鈴木花子"));
        QCOMPARE(w.grdPtRec->rowCount(), 0);
        QCOMPARE(script.shown().size(), 0);
    }
    // A patient deleted meanwhile: the number with an empty name, nothing logged.
    gstrCurPtid = QStringLiteral("00000099");
    // Visits for a number that no patient holds. They are still listed, with the number and an
    // empty name above them.
    addHistory(QStringLiteral("00000099"), QStringLiteral("2024/05/01 10:00"), QStringLiteral("検診"), 1);
    frmRsvHst w;
    QCOMPARE(w.lblPtID->text(), QStringLiteral("00000099"));
    QCOMPARE(w.lblPtName->text(), QString());
    QCOMPARE(w.grdPtRec->rowCount(), 1);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(logRows(QStringLiteral("3200")), 0);
    gstrCurPtid.clear();
}

void TestPatients2::pickerSelectNeedsARow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    // The field the picker writes into; it is made first, so that it outlives the picker that
    // points to it.
    QLineEdit target;
    frmPtSel picker(&target);
    QVERIFY(!picker.cmdSel->isEnabled());
    RecordsetPtr rs;
    QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT ptid, knjname, knaname FROM PATIENT WHERE ptid = ?"), 3, 1,
                               gadoCn, {QStringLiteral("00000009")}),
             -1);
    // A result without rows must leave the button off, the same state as before any search; the
    // next one, with both patients, turns it on.
    picker.PsubSetRecords(rs);
    QVERIFY(!picker.cmdSel->isEnabled());
    QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT ptid, knjname, knaname FROM PATIENT ORDER BY ptid"), 3, 1,
                               gadoCn),
             -1);
    picker.PsubSetRecords(rs);
    QVERIFY(picker.cmdSel->isEnabled());
    // Nobody has clicked a row: the first one counts as chosen, and by the ORDER BY that is
    // patient 00000001.
    picker.cmdSel_Click();
    QCOMPARE(target.text(), QStringLiteral("00000001"));
}

void TestPatients2::hopeRule_data()
{
    // closef is 0 for open, 1 for closed, and 2 for closed in the weeks marked in weeks. Zone 0 is
    // any time, 1 the morning, 2 the afternoon and 3 a given time with cond 1 before, 2 after or 3
    // around it. msg is 0 when the wish can be met, 25 for a closed day and 26 when no frame fits
    // the hours.
    QTest::addColumn<int>("closef");
    QTest::addColumn<QList<int>>("weeks");
    QTest::addColumn<QString>("s1");
    QTest::addColumn<QString>("e1");
    QTest::addColumn<QString>("s2");
    QTest::addColumn<QString>("e2");
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("t");
    QTest::addColumn<int>("cond");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("msg");
    const QList<int> open{0, 0, 0, 0, 0};
    const QList<int> allClosed{1, 1, 1, 1, 1};
    const QString a = QStringLiteral("09:00"), b = QStringLiteral("12:00"), c = QStringLiteral("14:00"),
                  d = QStringLiteral("18:00");
    QTest::newRow("closed every week, any time") << 1 << open << a << b << c << d << 0 << "" << 0 << 30 << 25;
    QTest::newRow("open, any time") << 0 << open << a << b << c << d << 0 << "" << 0 << 30 << 0;
    QTest::newRow("closed in all five weeks") << 2 << allClosed << a << b << c << d << 1 << "" << 0 << 30 << 25;
    // One open week of the five is enough for the day to count as open.
    QTest::newRow("closed in four weeks") << 2 << QList<int>{1, 1, 0, 1, 1} << a << b << c << d << 1 << "" << 0 << 30
                                          << 0;
    // The limits are inclusive: 09:00 plus 30 minutes is 09:30, exactly the end. The next row ends
    // at 09:20, ten minutes short, and is refused.
    QTest::newRow("morning of one frame") << 0 << open << a << "09:30" << c << d << 1 << "" << 0 << 30 << 0;
    QTest::newRow("morning shorter than a frame") << 0 << open << a << "09:20" << c << d << 1 << "" << 0 << 30 << 26;
    QTest::newRow("no morning") << 0 << open << "" << "" << c << d << 1 << "" << 0 << 30 << 26;
    // Stored times as every path reads them: blanks alone are no time.
    QTest::newRow("morning spelt otherwise") << 0 << open << "0900" << " 9:30" << c << d << 1 << "" << 0 << 30 << 0;
    QTest::newRow("morning of blanks alone") << 0 << open << " " << "\u3000" << c << d << 1 << "" << 0 << 30 << 26;
    QTest::newRow("afternoon only in period 2") << 0 << open << a << b << "" << "" << 2 << "" << 0 << 30 << 26;
    QTest::newRow("before 10:00") << 0 << open << a << b << c << d << 3 << "10:00" << 1 << 30 << 0;
    // Between 09:00 and 09:15 there are 15 minutes, less than a frame. Before 10:00, one row up,
    // leaves 60 and fits.
    QTest::newRow("before 09:15") << 0 << open << a << b << c << d << 3 << "09:15" << 1 << 30 << 26;
    QTest::newRow("before 15:00") << 0 << open << a << b << c << d << 3 << "15:00" << 1 << 30 << 0;
    // A frame from 11:40 would end at 12:10, past the morning's end, and the open afternoon does
    // not make up for it. From 11:30 it ends at 12:00 and fits.
    QTest::newRow("after 11:40") << 0 << open << a << b << c << d << 3 << "11:40" << 2 << 30 << 26;
    QTest::newRow("after 11:30") << 0 << open << a << b << c << d << 3 << "11:30" << 2 << 30 << 0;
    // 12:00, the very end of the morning, still counts as within hours; 13:00 in the next row lies
    // between the two periods and does not.
    QTest::newRow("around 12:00") << 0 << open << a << b << c << d << 3 << "12:00" << 3 << 30 << 0;
    QTest::newRow("around 13:00") << 0 << open << a << b << c << d << 3 << "13:00" << 3 << 30 << 26;
    // A given time needs both the time and its condition; with one of them absent the rule answers
    // 26.
    QTest::newRow("given time without condition") << 0 << open << a << b << c << d << 3 << "10:00" << 0 << 30 << 26;
    QTest::newRow("given time without time") << 0 << open << a << b << c << d << 3 << "" << 2 << 30 << 26;
    // A frame from 23:50 would end after midnight: it fits no period.
    QTest::newRow("after runs past midnight") << 0 << open << "22:00" << "23:59" << "" << "" << 3 << "23:50" << 2
                                               << 30 << 26;
    // With a frame length of 0 the morning may start and end at the same time and still fit.
    QTest::newRow("unit 0 compares plain times") << 0 << open << a << "09:00" << c << d << 1 << "" << 0 << 0 << 0;
}

void TestPatients2::hopeRule()
{
    QFETCH(int, closef);
    QFETCH(QList<int>, weeks);
    QFETCH(QString, s1);
    QFETCH(QString, e1);
    QFETCH(QString, s2);
    QFETCH(QString, e2);
    QFETCH(int, zone);
    QFETCH(QString, t);
    QFETCH(int, cond);
    QFETCH(int, unit);
    QFETCH(int, msg);
    frmRsvHopeSet::WeekRow w;
    w.closef = closef;
    for (int i = 0; i < 5; ++i)
        w.weeks[i] = weeks.at(i);
    // An empty text in the data stands for a time not stored and becomes a Null. Texts of blanks
    // go in as they are, because telling them from a time is part of what is tested.
    auto v = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    w.start1 = v(s1);
    w.end1 = v(e1);
    w.start2 = v(s2);
    w.end2 = v(e2);
    // The rule is a static function of its arguments, so this test needs neither a window nor a
    // database.
    QCOMPARE(frmRsvHopeSet::fncHopeRule(w, zone, t, cond, unit), msg);
}

void TestPatients2::hopeDialogEnabling()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    frmRsvHopeSet dlg;
    // An empty record: no weekday ticked. Even so, each row has "any time" selected, so ticking a
    // day later gives a complete wish.
    dlg.fncDataSet(patient::HopeRec());
    // Index 0 is Sunday and 6 Saturday. The fields of a row depend on its tick, and time and
    // condition on the choice of a given time as well; both steps are checked for each day.
    for (int i = 0; i < 7; ++i) {
        QVERIFY(!dlg.chkWeekDay[i]->isChecked());
        QVERIFY(dlg.optHopeAmPm[i]->isChecked());
        QVERIFY(!dlg.optHopeAm[i]->isEnabled());
        QVERIFY(!dlg.txtHTime[i]->isEnabled());
        QVERIFY(!dlg.cmbHZone[i]->isEnabled());
    }
    // Monday: ticked with a given time.
    dlg.chkWeekDay[1]->click();
    QVERIFY(dlg.optHopeAm[1]->isEnabled());
    QVERIFY(!dlg.txtHTime[1]->isEnabled());
    dlg.optHopeTime[1]->click();
    QVERIFY(dlg.txtHTime[1]->isEnabled());
    QVERIFY(dlg.cmbHZone[1]->isEnabled());
    dlg.txtHTime[1]->setText(QStringLiteral("10:00"));
    dlg.cmbHZone[1]->setCurrentIndex(2);
    // The morning disables the time and keeps it.
    dlg.optHopeAm[1]->click();
    QVERIFY(!dlg.txtHTime[1]->isEnabled());
    QCOMPARE(dlg.txtHTime[1]->text(), QStringLiteral("10:00"));
    dlg.optHopeTime[1]->click();
    // Clearing the row disables everything and keeps the values; ticking restores it.
    dlg.chkWeekDay[1]->click();
    QVERIFY(!dlg.optHopeTime[1]->isEnabled());
    QVERIFY(!dlg.cmbHZone[1]->isEnabled());
    QVERIFY(dlg.optHopeTime[1]->isChecked());
    dlg.chkWeekDay[1]->click();
    QVERIFY(dlg.cmbHZone[1]->isEnabled());
    QCOMPARE(dlg.cmbHZone[1]->currentIndex(), 2);

    // Filled from a patient: a ticked row with a given time comes enabled.
    patient::HopeRec hope;
    // Index 3 is Wednesday: ticked, zone 3 for a given time, condition 1, which the box shows as
    // 以前.
    hope.hopef[3] = 1;
    hope.hzone[3] = 3;
    hope.htime[3] = QStringLiteral("15:00");
    hope.hcond[3] = 1;
    frmRsvHopeSet filled;
    filled.fncDataSet(hope);
    QVERIFY(filled.optHopeTime[3]->isChecked());
    QVERIFY(filled.txtHTime[3]->isEnabled());
    QCOMPARE(filled.cmbHZone[3]->currentText(), QStringLiteral("以前"));
    QVERIFY(!filled.optHopeAm[2]->isEnabled());
    // Esc answers 7 as the close button does.
    QTest::keyClick(&filled, Qt::Key_Escape);
    // The dialog's answer for its caller: 7 when closed without saving, 6 when saved, as
    // hopeOkChecks expects.
    QCOMPARE(filled.txtIdbtn, 7);
    QCOMPARE(script.shown().size(), 0);
}

void TestPatients2::hopeOkChecks_data()
{
    // Rows: weekday (1 Sunday) -> "zone|time|cond"; zone a(ny) m(orning) p(m) t(ime).
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("answer");   // txtIdbtn afterwards
    QTest::addColumn<QString>("message"); // start of the message shown, "" none
    QTest::newRow("all fit") << QStringList{"2:t|10:00|1", "3:m||0", "4:p||0", "5:a||0"} << 6 << QString();
    // Two rows lack something, and still one message is shown: the check stops at the first.
    QTest::newRow("two incomplete: once") << QStringList{"7:t||2", "2:t|10:00|0"} << 0 << "必須項目";
    // Sunday is closed and comes first, but the gap in Saturday's row is reported. Completeness is
    // thus checked over the rows before the days are compared with the clinic's hours.
    QTest::newRow("incomplete before any closed day") << QStringList{"1:a||0", "7:t||2"} << 0 << "必須項目";
    QTest::newRow("closed sunday") << QStringList{"1:a||0"} << 0 << "この曜日は休診日";
    QTest::newRow("around 13:00") << QStringList{"2:t|13:00|3"} << 0 << "診療時間内";
    // 0930 and 930 are both read as half past nine, while 93 in the next row is no time and counts
    // as not filled in.
    QTest::newRow("digits only") << QStringList{"2:t|0930|1", "3:t|930|2"} << 6 << QString();
    QTest::newRow("no time") << QStringList{"2:t|93|1"} << 0 << "必須項目";
    // The minus sign leaves the tick off. The row has a given time without a time, which would be
    // refused if it were looked at.
    QTest::newRow("cleared rows are never tested") << QStringList{"-1:t||0", "2:a||0"} << 6 << QString();
}

void TestPatients2::hopeOkChecks()
{
    QFETCH(QStringList, rows);
    QFETCH(int, answer);
    QFETCH(QString, message);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    frmRsvHopeSet dlg;
    for (const QString& r : rows) {
        const int day = r.section(QLatin1Char(':'), 0, 0).toInt();
        // Only the first colon separates the day; the remainder is taken whole, as times hold
        // colons too. For 2:t|10:00|1 the day is 2, index 1, Monday, and the parts are t, 10:00
        // and 1.
        const QStringList f = r.section(QLatin1Char(':'), 1).split(QLatin1Char('|'));
        const int i = qAbs(day) - 1;
        if (day > 0)
            dlg.chkWeekDay[i]->setChecked(true);
        // The letter picks one of the four groups of option buttons, and the day's index the
        // button in it; a letter other than m, p and t means any time.
        const QChar z = f.at(0).at(0);
        (z == 'm' ? dlg.optHopeAm : z == 'p' ? dlg.optHopePm : z == 't' ? dlg.optHopeTime : dlg.optHopeAmPm)[i]
            ->setChecked(true);
        dlg.txtHTime[i]->setText(f.at(1));
        dlg.cmbHZone[i]->setCurrentIndex(f.at(2).toInt());
    }
    dlg.cmdSave_Click();
    // Stays 0 when the save was refused: the dialog has not answered, and the user can correct the
    // row.
    QCOMPARE(dlg.txtIdbtn, answer);
    QCOMPARE(script.shown().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(script.shown().first().text.startsWith(message), qPrintable(script.shown().first().text));
}

void TestPatients2::registrationWithoutNumberingModeKeepsTyped_data()
{
    QTest::addColumn<int>("answer");   // to the question whether to choose the mode now
    QTest::newRow("declined") << int(msgbox::No);
    QTest::newRow("chosen now") << int(msgbox::Yes);
}

// The first registration of a clinic that has not chosen its numbering mode:
// the refusal says where the mode is chosen, offers to choose it at once, and
// nothing typed is lost either way.
void TestPatients2::registrationWithoutNumberingModeKeepsTyped()
{
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // 0 is the state of a clinic that has not chosen a mode yet. Without a mode no number can be
    // given to a new patient.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 0"));
    // Three variables shared by the program tell the registration window whom it is opened for and
    // by whom. Emptied, they mean a new patient entered from the list.
    gstrCurPtid.clear();
    gstrSelPtid.clear();
    gblnPtRgstFromRsv = false;
    msgbox::Script script({answer});
    frmPtRgst w;
    w.show();
    w.txtKnjName->setText(QStringLiteral("新井一郎"));
    w.txtKnaName->setText(QStringLiteral("ｱﾗｲ ｲﾁﾛｳ"));
    w.txtBymd->setDate(QDate(1994, 3, 4));
    w.txtHtelno->setText(QStringLiteral("090-1111-2222"));
    bool modeWindowShown = false;
    // The mode window is modal, so the save below does not return while it is open. The timer
    // fires inside that window's own loop, chooses automatic numbering, saves and closes, and the
    // registration then goes on.
    QTimer::singleShot(0, [&] {
        auto* ids = qobject_cast<frmPtIDset*>(QApplication::activeModalWidget());
        // If another window or none is in front there is nothing to operate; modeWindowShown stays
        // false, and the checks after the save tell the cases apart.
        if (!ids)
            return;
        modeWindowShown = true;
        ids->optAutoNo->setChecked(true);
        ids->cmdSave_Click();
        ids->cmdClose_Click();
    });
    w.cmdSave_Click();
    QVERIFY(!script.shown().isEmpty());
    // The first box is the refusal with the offer. It has to name both places the user would go
    // through to set the mode later.
    const QString refusal = script.shown().first().text;
    QVERIFY2(refusal.contains(QStringLiteral("基本設定")) && refusal.contains(QStringLiteral("ID設定")),
             qPrintable(refusal));
    // After a No the window stays as it was typed, with no second box and no new patient.
    if (answer == msgbox::No) {
        QVERIFY(!modeWindowShown);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(w.isVisible());
        QCOMPARE(w.txtKnjName->text(), QStringLiteral("新井一郎"));
        QCOMPARE(w.txtKnaName->text(), QStringLiteral("ｱﾗｲ ｲﾁﾛｳ"));
        QCOMPARE(w.txtBymd->date(), QDate(1994, 3, 4));
        QCOMPARE(w.txtHtelno->text(), QStringLiteral("090-1111-2222"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2);
        return;
    }
    // The mode chosen over the window, the registration goes on with what was typed.
    QVERIFY(modeWindowShown);
    // Automatic numbering was stored from within the nested window, and the number in the closing
    // text is the one after the clinic's two patients.
    QCOMPARE(count(QStringLiteral("SELECT Ptgettype FROM SYS_OPE")), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("00000003")), qPrintable(script.lastText()));
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT KnjName, knaname, Bymd, htelno FROM PATIENT WHERE ptid = ?"),
                                {QStringLiteral("00000003")});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("新井一郎"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("ｱﾗｲ ｲﾁﾛｳ"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("1994/03/04"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("090-1111-2222"));
}

void TestPatients2::hopeHandOver()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Tuesday's stored condition 9 has no meaning: read as none.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET hopef2 = 1, hzone2 = 3, htime2 = '10:00', hcond2 = 2, "
                                   "hcond3 = 9 WHERE ptid = '00000001'"));
    gstrCurPtid = QStringLiteral("00000001");
    gstrSelPtid.clear();
    gblnPtRgstFromRsv = false;
    msgbox::Script script;
    frmPtRgst w;
    // A copy of the wishes as loaded, to compare with after the dialog was closed without saving.
    // The stored 9 has already been turned into 0 at this point.
    const patient::HopeRec stored = w.PVudtHope;
    QCOMPARE(stored.hopef[1], 1);
    QCOMPARE(stored.hcond[2], 0);

    // Closed: nothing changes.
    frmRsvHopeSet::showHook() = [](frmRsvHopeSet& dlg) {
        QVERIFY(dlg.txtHTime[1]->isEnabled());
        QCOMPARE(dlg.txtHTime[1]->text(), QStringLiteral("10:00"));
        QCOMPARE(dlg.cmbHZone[2]->currentIndex(), 0);
        dlg.chkWeekDay[1]->setChecked(false);
        dlg.cmdClose_Click();
    };
    w.cmdHopeSet_Click();
    // Compares the whole record, so a change in a field not looked at here would be found as well.
    QVERIFY(w.PVudtHope == stored);

    // Saved: a cleared Monday stores nothing of its row; Wednesday's morning
    // keeps the condition chosen; Friday's given time is taken.
    frmRsvHopeSet::showHook() = [](frmRsvHopeSet& dlg) {
        dlg.chkWeekDay[1]->click();
        dlg.chkWeekDay[3]->click();
        dlg.optHopeTime[3]->click();
        dlg.cmbHZone[3]->setCurrentIndex(3);
        dlg.optHopeAm[3]->click();
        dlg.chkWeekDay[5]->click();
        dlg.optHopeTime[5]->click();
        dlg.txtHTime[5]->setText(QStringLiteral("9:30"));
        dlg.cmbHZone[5]->setCurrentIndex(1);
        // Digits alone are the time they spell.
        dlg.chkWeekDay[2]->click();
        dlg.optHopeTime[2]->click();
        dlg.txtHTime[2]->setText(QStringLiteral("0930"));
        dlg.cmbHZone[2]->setCurrentIndex(2);
        dlg.cmdSave_Click();
    };
    w.cmdHopeSet_Click();
    // The hook belongs to the whole program and would answer the dialogs of later tests.
    frmRsvHopeSet::showHook() = nullptr;
    QCOMPARE(script.shown().size(), 0);
    const patient::HopeRec& h = w.PVudtHope;
    // Monday had zone 3, condition 2 and 10:00. With the tick gone, day, zone and condition are 0
    // and the time is empty, so no half of a wish stays behind.
    QCOMPARE((QList<int>{h.hopef[1], h.hzone[1], h.hcond[1]}), (QList<int>{0, 0, 0}));
    QCOMPARE(h.htime[1], QString());
    // Wednesday keeps condition 3 although the morning does not use it; its time is empty because
    // none was typed.
    QCOMPARE((QList<int>{h.hopef[3], h.hzone[3], h.hcond[3]}), (QList<int>{1, 1, 3}));
    QCOMPARE(h.htime[3], QString());
    QCOMPARE((QList<int>{h.hopef[5], h.hzone[5], h.hcond[5]}), (QList<int>{1, 3, 1}));
    // 9:30 is stored padded, as Tuesday's 0930 is, so later comparisons of times as text hold.
    QCOMPARE(h.htime[5], QStringLiteral("09:30"));
    QCOMPARE((QList<int>{h.hopef[2], h.hzone[2], h.hcond[2]}), (QList<int>{1, 3, 2}));
    QCOMPARE(h.htime[2], QStringLiteral("09:30"));
    gstrCurPtid.clear();
}

void TestPatients2::importParse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("complete");
    // The nine fields in the order of the file, joined for comparison. A number is set to the
    // right of eight places: 123 becomes five blanks and 123, and an empty one eight blanks. The
    // sex is 1 for female and 0 otherwise.
    QTest::addColumn<QStringList>("fields"); // kana|kanji|chart|bymd|sex|post|address|tel1|tel2 ("<null>" Null)
    // One line with each kind of cleaning: blanks at the ends dropped, the date with dots turned
    // into 2001/02/03, 2 女 read as 1, the hyphens taken out of both telephones and kept in the
    // postal code.
    QTest::newRow("plain") << QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ  ,山田太郎 ,123,2001.2.3,2 女,123-4567 ,東京都,03-1234-5678,090-1111-2222")
                           << true
                           << QStringList{"ﾔﾏﾀﾞ ﾀﾛｳ", "山田太郎", "     123", "2001/02/03", "1", "123-4567", "東京都",
                                          "0312345678", "09011112222"};
    // Postal codes are stored as the registration stores them.
    QTest::newRow("postal code of seven digits") << QStringLiteral("ｱ,,,,,1600023,,,") << true
                                                 << QStringList{"ｱ", "<null>", "        ", "<null>", "0", "160-0023",
                                                                "<null>", "<null>", "<null>"};
    // Six digits make no postal code. They are kept, without the hyphen, since setting one would
    // pretend to a code the file does not hold.
    QTest::newRow("postal code cut short stays as read") << QStringLiteral("ｱ,,,,,160-002,,,") << true
                                                         << QStringList{"ｱ", "<null>", "        ", "<null>", "0",
                                                                        "160002", "<null>", "<null>", "<null>"};
    QTest::newRow("full-width kana read half-width; 女 alone female; a word is no telephone")
        << QStringLiteral("ヤマダ,,,,女,,,,x") << true
        << QStringList{"ﾔﾏﾀﾞ", "<null>", "        ", "<null>", "1", "<null>", "<null>", "<null>", "<null>"};
    QTest::newRow("names, number and address whole; eight commas: the ninth field empty")
        << QStringLiteral("ｱ,") + QString(15, QChar(0x5C71)) + QStringLiteral(",123456789,,1 男,,") +
               QString(50, QChar(0x3042)) + QStringLiteral(",0123-456-7890,")
        << true
        << QStringList{"ｱ", QString(15, QChar(0x5C71)), "123456789", "<null>", "0", "<null>", QString(50, QChar(0x3042)),
                       "01234567890", "<null>"};
    QTest::newRow("birth date with hyphens") << QStringLiteral("ｱ,,,1980-01-02,,,,,") << true
                                             << QStringList{"ｱ", "<null>", "        ", "1980/01/02", "0", "<null>",
                                                            "<null>", "<null>", "<null>"};
    QTest::newRow("birth date with hyphens, short") << QStringLiteral("ｱ,,,1980-1-2,,,,,") << true
                                                    << QStringList{"ｱ", "<null>", "        ", "1980/01/02", "0",
                                                                   "<null>", "<null>", "<null>", "<null>"};
    QTest::newRow("birth date of eight digits") << QStringLiteral("ｱ,,,19800102,,,,,") << true
                                                << QStringList{"ｱ", "<null>", "        ", "1980/01/02", "0", "<null>",
                                                               "<null>", "<null>", "<null>"};
    // Month 13 cannot be a date. The text is passed on unchanged, so that the import can refuse it
    // and quote it.
    QTest::newRow("birth date that is no date stays as read")
        << QStringLiteral("ｱ,,,1980/13/01,,,,,") << true
        << QStringList{"ｱ", "<null>", "        ", "1980/13/01", "0", "<null>", "<null>", "<null>", "<null>"};
    QTest::newRow("birth date with a three-digit day stays as read")
        << QStringLiteral("ｱ,,,1980/1/123,,,,,") << true
        << QStringList{"ｱ", "<null>", "        ", "1980/1/123", "0", "<null>", "<null>", "<null>", "<null>"};
    // Seven commas make eight fields, one too few, and the line is not complete. With the eighth
    // comma, as in rows above, the ninth field exists even if it is empty.
    QTest::newRow("seven commas") << QStringLiteral("ｱ,,,,,,,") << false << QStringList{};
    QTest::newRow("ninth field empty then a comma")
        << QStringLiteral("ｱ,") + QString(15, QChar(0x5C71)) + QStringLiteral(",123456789,,1 男,,") +
               QString(50, QChar(0x3042)) + QStringLiteral(",0123-456-7890,,")
        << true
        << QStringList{"ｱ", QString(15, QChar(0x5C71)), "123456789", "<null>", "0", "<null>", QString(50, QChar(0x3042)),
                       "01234567890", "<null>"};
    QTest::newRow("full-width telephones and postal code stored half-width")
        << QStringLiteral("ｱ,,,,,１６０－００２３,,０３－１２３４－５６７８　,０９０ー１１１１ー２２２２") << true
        << QStringList{"ｱ", "<null>", "        ", "<null>", "0", "160-0023", "<null>", "0312345678", "09011112222"};
    QTest::newRow("empty line") << QString() << false << QStringList{};
    QTest::newRow("eight fields") << QStringLiteral("a,b,c,d,e,f,g,h") << false << QStringList{};
    // Quotes around a field are not its text, wherever it stands: not stored
    // and not counted in its length; a comma or "" inside them is text.
    QTest::newRow("quoted fields beside bare numbers")
        << QStringLiteral("\"ﾔﾏﾀﾞ ﾊﾅｺ\",\"山田花子\",105,1980/01/02,\"2 女\",\"123-4567\",\"東京都港区\","
                          "\"03-1234-5678\",\"090-1111-2222\"")
        << true
        << QStringList{"ﾔﾏﾀﾞ ﾊﾅｺ", "山田花子", "     105", "1980/01/02", "1", "123-4567", "東京都港区", "0312345678",
                       "09011112222"};
    // Two rules of quoted cells in one: the comma in the address does not end the field, and the
    // doubled quotes around A become single ones. The number's quotes are not counted in its eight
    // characters.
    QTest::newRow("quoted to its length; comma and doubled quote inside")
        << QStringLiteral("ｱ,\"") + QString(10, QChar(0x5C71)) + QStringLiteral("\",\"12345678\",,,,\"港区1-2, \"\"A\"\"棟\" ,,")
        << true
        << QStringList{"ｱ", QString(10, QChar(0x5C71)), "12345678", "<null>", "0", "<null>", "港区1-2, \"A\"棟",
                       "<null>", "<null>"};
    QTest::newRow("a quote inside a bare field is text")
        << QStringLiteral("ｱ,5\"2,1,,,,a\"b\",,") << true
        << QStringList{"ｱ", "5\"2", "       1", "<null>", "0", "<null>", "a\"b\"", "<null>", "<null>"};
    // A spreadsheet's text cell is its text, bare or quoted.
    QTest::newRow("spreadsheet text cells")
        << QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ,=\"山田花子\",=\"00118\",1980/01/02,2 女,=\"1000001\",=\"港区1-2, \"\"A\"\"棟\","
                          "=\"0611112222\",\"=\"\"090-1111-2222\"\"\"")
        << true
        << QStringList{"ﾔﾏﾀﾞ ﾊﾅｺ", "山田花子", "   00118", "1980/01/02", "1", "100-0001", "港区1-2, \"A\"棟",
                       "0611112222", "09011112222"};
    // An equals sign alone makes no text cell: the whole field must be = followed by a quoted
    // text. A formula stays as it is, and so does a text with the form somewhere inside.
    QTest::newRow("a formula and a quote after = stay as read")
        << QStringLiteral("ｱ,=1+2,1,,,,a=\"b\",,") << true
        << QStringList{"ｱ", "=1+2", "       1", "<null>", "0", "<null>", "a=\"b\"", "<null>", "<null>"};
    // Words beside the numbers: the number alone is stored.
    QTest::newRow("words beside telephones and postal code")
        << QStringLiteral("ｱ,,1,,,〒123-4567,,03-1234-5678(自宅),携帯 090-1111-2222")
        << true
        << QStringList{"ｱ", "<null>", "       1", "<null>", "0", "123-4567", "<null>", "0312345678", "09011112222"};
    QTest::newRow("full-width words beside telephones")
        << QStringLiteral("ｱ,,1,,,〒 160-0023,,ＴＥＬ：03-1234-5678,090-1111-2222（携帯）")
        << true
        << QStringList{"ｱ", "<null>", "       1", "<null>", "0", "160-0023", "<null>", "0312345678", "09011112222"};
    // Parsing takes the first nine fields and ignores the others. Whether a line with more fields
    // may be stored is decided later, when the whole file is known.
    QTest::newRow("extra fields ignored") << QStringLiteral("ｱ,b,1,,,,,,9,x,y") << true
                                          << QStringList{"ｱ", "b", "       1", "<null>", "0", "<null>", "<null>",
                                                         "<null>", "9"};
}

void TestPatients2::importParse()
{
    QFETCH(QString, line);
    QFETCH(bool, complete);
    QFETCH(QStringList, fields);
    ptimport::Row r;
    // For a line that is not complete the result is the whole answer; what the row then holds is
    // not specified by this test.
    QCOMPARE(ptimport::fncParseLine(line, &r), complete);
    if (!complete)
        return;
    // Writes a Null as <null>, so that a Null and an empty text count as different: an empty
    // column of the file has to become a Null.
    auto t = [](const QVariant& v) { return v.isNull() ? QStringLiteral("<null>") : v.toString(); };
    const QStringList got{t(r.kanaName), t(r.knjName), r.chart, t(r.bymd), QString::number(r.sex), t(r.postNo),
                          t(r.address), t(r.tel1), t(r.tel2)};
    QCOMPARE(got, fields);
}

void TestPatients2::importTypedNumbers()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    // Fills columns the import file does not have, with values that can be recognised, so that an
    // overwrite replacing the whole row would show.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET hopef2 = 1, htype = 5, Timezone = 1, lastdate = '2024/04/01', "
                                   "Nextdate = '2024/06/01', atmlad = 'k@example.jp', DrId = 1, Jname = '商店', "
                                   "Faxno = '0300000000', ptkey = 'key-2' WHERE ptid = '00000002'"));
    ImportRun file({QStringLiteral("ｱｵｷ,青木,123,2001.2.3,2 女,,,,,"),
                    QStringLiteral("ｲﾄｳ,伊藤,12-34,,,,,,,"),
                    QStringLiteral("ｳｴﾀﾞ,上田,,,,,,,,"),           // no number: left out
                    QStringLiteral("江本,江本,55,,,,,,,"),           // no kana reading: left out
                    QStringLiteral("ｵｵﾀ,太田,00000123,,,,,,,"),     // repeats line 1: overwrite
                    QStringLiteral("ｶﾄｳ,加藤,2,,,,,,,"),            // stored: overwrite
                    QStringLiteral("ｷﾑﾗ,木村,1,,,,,,,")});          // stored: left alone
    msgbox::Script script({6, 6, 7});
    file.run();
    QCOMPARE(script.shown().size(), 4);
    QVERIFY(script.shown().at(0).text.startsWith(QStringLiteral("ID:00000123")));
    QVERIFY(script.shown().at(1).text.startsWith(QStringLiteral("ID:00000002")));
    QVERIFY(script.shown().at(2).text.startsWith(QStringLiteral("ID:00000001")));
    // Two added (00000123 once, though two lines wrote it), one stored
    // patient overwritten, three lines left out, each named with why.
    const QString told = script.shown().at(3).text;
    QVERIFY2(told.startsWith(QStringLiteral("患者情報を取り込みましたが、取り込まなかった行があります。")), qPrintable(told));
    for (const QString& part : {QStringLiteral("新規登録：2件　上書き：1件"), QStringLiteral("取り込まなかった行：3件"),
                                QStringLiteral("3行目：番号がありません"),
                                QStringLiteral("4行目：カナ氏名「江本」に半角カナにできない文字「江」があります"),
                                QStringLiteral("7行目：登録済み、またはファイル内で重複する番号です")})
        QVERIFY2(told.contains(part), qPrintable(told));
    // Two patients from the clinic and two new ones, 00000123 and 00001234.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 4);
    // The later line overwrote the one the first inserted, in the same
    // transaction: the cells it fills, and the birth date and sex it leaves
    // empty kept.
    const QVariantList p123 = patientRow(QStringLiteral("00000123"));
    // Set by the fifth line, which wrote the number with its zeros. The birth date and the sex
    // below come from the first line, as the fifth leaves both empty.
    QCOMPARE(p123.at(0).toString(), QStringLiteral("00000123"));
    QCOMPARE(p123.at(1).toString(), QStringLiteral("太田"));
    QCOMPARE(p123.at(8).toString(), QStringLiteral("2001/02/03"));
    QCOMPARE(p123.at(7).toInt(), 1);
    // The patient number is made of the digits of 12-34, filled with zeros; the chart number keeps
    // the hyphen and is set to the right of eight places.
    QCOMPARE(patientRow(QStringLiteral("00001234")).at(0).toString(), QStringLiteral("   12-34"));
    const QVariantList p2 = patientRow(QStringLiteral("00000002"));
    QCOMPARE(p2.at(1).toString(), QStringLiteral("加藤"));
    // Each patient added has a key of her own; the one overwritten keeps hers.
    const auto key = [](const char* ptid) {
        return gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = ?"), {QString::fromLatin1(ptid)})
            .toString();
    };
    QCOMPARE(key("00000002"), QStringLiteral("key-2"));
    QVERIFY(!key("00000123").isEmpty());
    QVERIFY(!key("00001234").isEmpty());
    QVERIFY(key("00000123") != key("00001234"));
    // The overwrite writes the file's columns and keeps everything else.
    QCOMPARE(p2.at(10).toInt(), 1);
    QCOMPARE(p2.at(9).toInt(), 1);
    QSqlQuery kept = gadoCn->query(QStringLiteral("SELECT htype, lastdate, Nextdate, atmlad, DrId, Jname, Faxno "
                                                  "FROM PATIENT WHERE ptid = '00000002'"));
    QVERIFY(kept.next());
    QCOMPARE((QStringList{kept.value(0).toString(), kept.value(1).toString(), kept.value(2).toString(),
                          kept.value(3).toString(), kept.value(4).toString(), kept.value(5).toString(),
                          kept.value(6).toString()}),
             (QStringList{"5", "2024/04/01", "2024/06/01", "k@example.jp", "1", "商店", "0300000000"}));
    QCOMPARE(patientRow(QStringLiteral("00000001")).at(1).toString(), QStringLiteral("山田太郎"));
}

void TestPatients2::importAutomaticNumbers()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Number 4 is reserved, right after the next free one, so the numbers given must go 3, 5, 6.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 1, dronlyid = '00000004'"));
    ImportRun file({QStringLiteral("ｱｵｷ,青木,1,2001.2.3,2 女,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,,,,,,,,"),
                    QStringLiteral("ｳｴﾀﾞ,上田,2,,,,,,,")});
    msgbox::Script script({6});
    file.run();
    QCOMPARE(script.shown().size(), 2); // the numbering question and the end
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 5);
    // Consecutive free numbers past the reserved one; the file's number is the chart number.
    QCOMPARE(patientRow(QStringLiteral("00000003")).at(1).toString(), QStringLiteral("青木"));
    // The file's number 1 belongs to a stored patient. Under automatic numbering it becomes the
    // chart number and overwrites nobody; the same holds for the 2 on the third line, checked
    // below.
    QCOMPARE(patientRow(QStringLiteral("00000003")).at(0).toString(), QStringLiteral("       1"));
    QCOMPARE(patientRow(QStringLiteral("00000005")).at(0).toString(), QStringLiteral("        "));
    QCOMPARE(patientRow(QStringLiteral("00000006")).at(1).toString(), QStringLiteral("上田"));
    QCOMPARE(patientRow(QStringLiteral("00000002")).at(1).toString(), QStringLiteral("鈴木花子"));

    // No to the question: nothing is read.
    script.clear();
    // The same file again, this time with No to the one question. No closing box follows, and the
    // count stays at five.
    script.queue(7);
    file.run();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 5);
}

void TestPatients2::importRefused_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("shown");  // start of the last box
    QTest::addColumn<QString>("code");   // logged code, "" none
    // A line that could be stored. In front of a bad one it shows that a refusal takes back, or
    // does not write, what came before it.
    const QString good = QStringLiteral("ｱｵｷ,青木,10,,,,,,,");
    QTest::newRow("short line after good ones") << QStringList{good, QStringLiteral("ｲﾄｳ,伊藤,11,,,,,")} // seven commas
                                                << QByteArray("\r\n") << QList<int>{} << "" << "2421";
    // An empty line between two lines refuses the file, while empty ones after the last line are
    // accepted, as importLineEnds shows.
    QTest::newRow("empty line inside") << QStringList{good, QString(), good} << QByteArray("\r\n") << QList<int>{}
                                       << "" << "2421";
    QTest::newRow("bad birth date on a skipped line")
        << QStringList{good, QStringLiteral("ヤマダ,山田,12,2001/13/40,,,,,,")} << QByteArray() << QList<int>{} << ""
        << "2415";
    QTest::newRow("full-width number") << QStringList{good, QStringLiteral("ｲﾄｳ,伊藤,１２,,,,,,,")} << QByteArray()
                                       << QList<int>{} << "" << "2415";
    QTest::newRow("reserved number") << QStringList{good, QStringLiteral("ｲﾄｳ,伊藤,99999999,,,,,,,")} << QByteArray()
                                     << QList<int>{} << "2行目：番号「99999999」（ID:99999999）は管理者専用ID" << "";
    // Yes to the question about an unreadable number stops the import; a No would leave the line
    // out, as importBadNumberKeepsPatient does.
    QTest::newRow("not a number: stop") << QStringList{good, QStringLiteral("ｲﾄｳ,伊藤,A-1,,,,,,,")} << QByteArray()
                                        << QList<int>{6} << "2行目の番号「A-1」" << "";
    // Without its hyphen 0001-0002 has eight digits and would pass for a patient number, yet it is
    // nine characters long and must not be read as one.
    QTest::newRow("a number longer than eight digits: stop")
        << QStringList{good, QStringLiteral("ｲﾄｳ,伊藤,0001-0002,,,,,,,")} << QByteArray() << QList<int>{6}
        << "2行目の番号「0001-0002」" << "";
    // Cancel, answered to the question about an occupied number, ends the import. The line before
    // it was good and must not be kept either.
    QTest::newRow("stored number: cancel") << QStringList{good, QStringLiteral("ｲﾄｳ,伊藤,1,,,,,,,")} << QByteArray()
                                           << QList<int>{2} << "ID:00000001" << "";
}

void TestPatients2::importRefused()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, tail);
    QFETCH(QList<int>, answers);
    QFETCH(QString, shown);
    QFETCH(QString, code);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Typed numbers, with one number reserved for the administrator: the row for 99999999 needs
    // it.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2, adminonlyid = '99999999'"));
    ImportRun file(lines, tail);
    msgbox::Script script(answers);
    file.run();
    // The clinic's two patients and nobody more, in each of the cases.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2);
    QVERIFY(!script.shown().isEmpty());
    if (!shown.isEmpty())
        QVERIFY2(script.lastText().contains(shown), qPrintable(script.lastText()));
    // One row in the log: the refusal is reported once, however many lines of the file would have
    // caused it.
    if (!code.isEmpty())
        QCOMPARE(logRows(code), 1);
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::importTenThousand()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    QStringList lines;
    // Numbers 100 to 10099, none of them stored, so no question interrupts the run.
    for (int i = 0; i < 10000; ++i)
        lines << QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ,山田太郎,%1,1980/1/2,1 男,123-4567,東京都千代田区,03-1234-5678,090-1234-5678")
                     .arg(100 + i);
    ImportRun file(lines);
    msgbox::Script script;
    QElapsedTimer timer;
    timer.start();
    file.run();
    // The time is written to the test's output for comparison by eye. It is no limit, since it
    // depends on the machine.
    qInfo("10000 lines imported in %lld ms", timer.elapsed());
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 10002);
}

void TestPatients2::importBadNumberKeepsPatient_data()
{
    QTest::addColumn<QString>("number");
    // Cut to its first eight characters it would be 0001-000, whose digits give patient 00001000.
    QTest::newRow("two numbers joined by a hyphen") << QStringLiteral("0001-0002");
    QTest::newRow("nine digits") << QStringLiteral("123456789");
    QTest::newRow("nine digits in groups") << QStringLiteral("1 0000 0000");
    // The letter stands in ninth place, where reading only eight characters would miss it.
    QTest::newRow("a letter after eight characters") << QStringLiteral("0001-000a");
    QTest::newRow("a blank inside") << QStringLiteral("12 34");
}

// A number that is not 1 to 8 digits is never cut into another patient's
// number: the line is named, and left out on No.
void TestPatients2::importBadNumberKeepsPatient()
{
    QFETCH(QString, number);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    // The patient whom the cut numbers would hit. Her name is compared at the end, to show that
    // she was not overwritten.
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES ('00001000', '千葉', 'ﾁﾊﾞ')"));
    ImportRun file({QStringLiteral("ｱｵｷ,青木,10,,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,") + number + QStringLiteral(",,,,,,,")});
    msgbox::Script script({7});
    file.run();
    QCOMPARE(script.shown().size(), 2);
    // The question quotes the number exactly as the file has it, so the desk can find the cell.
    QVERIFY2(script.shown().at(0).text.startsWith(QStringLiteral("2行目の番号「") + number + QStringLiteral("」")),
             qPrintable(script.shown().at(0).text));
    QVERIFY2(script.lastText().contains(QStringLiteral("2行目：番号が1～8桁の数字ではありません")),
             qPrintable(script.lastText()));
    QCOMPARE(patientRow(QStringLiteral("00001000")).at(1).toString(), QStringLiteral("千葉"));
    QCOMPARE(patientRows(QStringLiteral("00001234")), 0);
    QCOMPARE(patientRow(QStringLiteral("00000010")).at(1).toString(), QStringLiteral("青木"));
    // The clinic's two, the one added above, and the good first line.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 4);
}

void TestPatients2::importLineEnds_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::addColumn<QByteArray>("tail");
    // The tail holds more than one line end: empty lines after the last patient are no lines of
    // the file.
    QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("LF") << QByteArray("\n") << QByteArray("\n\n\n");
    QTest::newRow("CR") << QByteArray("\r") << QByteArray("\r\r");
    QTest::newRow("CR, no end after the last line") << QByteArray("\r") << QByteArray();
    // A DOS end-of-file mark is the file's end, not a character of the last line.
    QTest::newRow("end-of-file mark after the last field") << QByteArray("\r\n") << QByteArray("\x1A");
    QTest::newRow("end-of-file mark after the last line end") << QByteArray("\r\n") << QByteArray("\r\n\x1A");
    QTest::newRow("end-of-file mark, then a line end") << QByteArray("\n") << QByteArray("\x1A\n");
}

void TestPatients2::importLineEnds()
{
    QFETCH(QByteArray, eol);
    QFETCH(QByteArray, tail);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    const QStringList lines{QStringLiteral("ｱｵｷ,青木,10,1990-4-5,,,,,090-1111-2222"), QStringLiteral("ｲﾄｳ,伊藤,11,,,,,,"),
                            QStringLiteral("ｳｴﾀﾞ,上田,12,,,,,03-1234-5678,")};
    QByteArray bytes;
    // The line end under test goes between the lines and the tail after the last, as in
    // ImportRun's own constructor but with free bytes.
    for (int i = 0; i < lines.size(); ++i)
        bytes += text::toCp932(lines.at(i)) + (i + 1 < lines.size() ? eol : tail);
    ImportRun file(ImportRun::Raw{bytes});
    msgbox::Script script;
    file.run();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().startsWith(QStringLiteral("患者情報の取込が完了しました")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 5);
    const QVariantList p10 = patientRow(QStringLiteral("00000010"));
    QCOMPARE(p10.at(6).toString(), QStringLiteral("09011112222"));
    QCOMPARE(p10.at(8).toString(), QStringLiteral("1990/04/05"));
    QCOMPARE(patientRow(QStringLiteral("00000011")).at(1).toString(), QStringLiteral("伊藤"));
    const QVariantList p12 = patientRow(QStringLiteral("00000012"));
    QCOMPARE(p12.at(5).toString(), QStringLiteral("0312345678"));
    // An empty field at the very end of the file is a Null, in each of the endings tested.
    QVERIFY(p12.at(6).isNull());
}

void TestPatients2::importEncodingRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    // The test confirms this flag with a decoder of its own, so a row cannot claim it wrongly.
    QTest::addColumn<bool>("cp932too");  // the bytes also decode as code page 932, into other characters
    const QString good = QStringLiteral("ｱｵｷ,青木,10,,,,,,\r\nｲﾄｳ,伊藤,11,,,,,,\r\n");
    QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF") + good.toUtf8() << 1 << false;
    QTest::newRow("UTF-8 without a mark") << good.toUtf8() << 1 << false;
    const QString fullWidth = QStringLiteral("アオキ,青木,10,,,,,,\r\nイトウ,伊藤,11,,,,,,\r\n");
    QTest::newRow("UTF-8 of full-width names") << fullWidth.toUtf8() << 1 << true;
    QTest::newRow("UTF-8 of full-width names from line 2")
        << QByteArray("ABC,abc,9,,,,,,\r\n") + fullWidth.toUtf8() << 2 << true;
    // UTF-8 of Latin letters: every byte beyond ASCII also passes as
    // half-width katakana ("é" is ﾃｩ in code page 932).
    QTest::newRow("UTF-8 of Latin letters")
        << QStringLiteral("ABC,abc,9,,,,,,\r\nJosé,José Pérez,103,,,,Café,,\r\n").toUtf8() << 2 << true;
    QTest::newRow("UTF-8 after lines ending at CR LF and at CR alone")
        << QByteArray("ABC,abc,9,,,,,,\r\nDEF,def,8,,,,,,\r") + QStringLiteral("Café,カフェ,7,,,,,,\n").toUtf8() << 3
        << false;
    // A real code page 932 file whose bytes are also valid UTF-8, with nothing in it that settles
    // the matter. It is refused, where a guess could store wrong names.
    QTest::newRow("half-width katakana whose bytes read as UTF-8")
        << text::toCp932(QStringLiteral("ﾅｶ ﾐｷ,,10,,,,,,\r\nﾐｷ ﾅｶ,,12,,,,,,\r\n")) << 1 << true;
    // UTF-16 as a spreadsheet's "Unicode text" writes it, either byte order.
    QByteArray utf16le("\xFF\xFE"), utf16be("\xFE\xFF");
    for (QChar c : good) {
        const char16_t u = c.unicode();
        utf16le += char(u & 0xFF);
        utf16le += char(u >> 8);
        utf16be += char(u >> 8);
        utf16be += char(u & 0xFF);
    }
    QTest::newRow("UTF-16, little-endian") << utf16le << 1 << false;
    QTest::newRow("UTF-16, big-endian") << utf16be << 1 << false;
    // Two good lines and then a double byte that has no character: the line number in the box has
    // to be that of the faulty line, not the first.
    QTest::newRow("an undefined double byte on line 3")
        << text::toCp932(good) + QByteArray("\xB3\xB4\xC0\xDE,\x85\x40,12,,,,,,\r\n") << 3 << false;
    QTest::newRow("an undefined single byte on line 2")
        << text::toCp932(QStringLiteral("ｱｵｷ,青木,10,,,,,,\r\n")) + QByteArray("\xB2\xC4\xB3,\xA0,11,,,,,,\r\n") << 2
        << false;
}

// A file in another encoding is refused before anything is written, naming
// the first line that cannot be read.
void TestPatients2::importEncodingRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(bool, cp932too);
    // For these rows a decoder finds no error in the bytes as code page 932. The refusal therefore
    // has to come from noticing the other encoding, not from a failed conversion.
    if (cp932too) {
        QStringDecoder cp932("windows-31j", QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString misread = cp932.decode(bytes);
        QVERIFY(!cp932.hasError());
    }
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    // The table's rows as text, compared after the refusal: the count alone would not show a
    // stored patient overwritten.
    const QMap<QString, QStringList> before = testsupport::tableRows(*gadoCn);
    ImportRun file(ImportRun::Raw{bytes});
    msgbox::Script script;
    file.run();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("シフトJIS")), qPrintable(script.lastText()));
    QVERIFY2(script.lastText().contains(QString::number(line) + QStringLiteral("行目")), qPrintable(script.lastText()));
    // A file that reads as UTF-8 is named as such.
    QCOMPARE(script.lastText().contains(QStringLiteral("UTF-8です")),
             QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("UTF-8")));
    QCOMPARE(testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT")), before.value(QStringLiteral("PATIENT")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    QVERIFY(!gadoCn->inTransaction());
}

// At the top of the range every line gets a number that no patient, frame or
// visit history holds, below the reserved ids.
void TestPatients2::importTopOfRange()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The two highest numbers are reserved, 99999997 is a patient, 99999995 stands in a past frame
    // and 99999993 in the visit history. What is free below them is 99999996, 99999994 and
    // 99999992.
    gadoCn->execute(
        QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 1, dronlyid = '99999999', adminonlyid = '99999998'"));
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES ('99999997', '最後', 'ｻｲｺﾞ')"));
    // A frame may carry a number that no patient has. Given to a new patient, it would make the
    // old booking hers.
    book(kToday.addDays(-1), QStringLiteral("10:00"), QStringLiteral("99999995"), 8, 0);  // a deleted patient's frame
    addHistory(QStringLiteral("99999993"), QStringLiteral("2024/05/01 10:00"), {}, 1);
    ImportRun file({QStringLiteral("ｱｵｷ,青木,,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,,,,,,,"),
                    QStringLiteral("ｳｴﾀﾞ,上田,,,,,,,")});
    msgbox::Script script({6});
    file.run();
    QVERIFY2(script.lastText().startsWith(QStringLiteral("患者情報の取込が完了しました")), qPrintable(script.lastText()));
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid, KnjName FROM PATIENT WHERE ptid > '90000000' "
                                               "ORDER BY ptid DESC"));
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    // In falling order, with the first line of the file on the highest free number: each new
    // patient skips one occupied number.
    QCOMPARE(got, (QStringList{"99999997 最後", "99999996 青木", "99999994 伊藤", "99999992 上田"}));
}

// A line as many programs write it, its texts quoted beside bare numbers,
// beside a plain line of the file's own format: both stored as the file says.
void TestPatients2::importQuotedLine()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    ImportRun file({QStringLiteral("\"ﾔﾏﾀﾞ ﾊﾅｺ\",\"山田花子\",105,1980/01/02,\"2 女\",\"123-4567\",\"東京都港区\","
                                   "\"03-1234-5678\",\"090-1111-2222\""),
                    QStringLiteral("ｱｵｷ ｼﾞﾛｳ,青木次郎,106,1975.3.4,1 男,1600023,東京都新宿区,03-1111-2222,090-3333-4444")});
    msgbox::Script script;
    file.run();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("患者情報の取込が完了しました")), qPrintable(script.lastText()));
    // Takes the first nine columns of patientRow and writes Null as <null>; the two after them do
    // not come from the file.
    auto texts = [](const QVariantList& row) {
        QStringList t;
        for (qsizetype i = 0; i < 9; ++i)
            t << (row.value(i).isNull() ? QStringLiteral("<null>") : row.value(i).toString());
        return t;
    };
    QCOMPARE(texts(patientRow(QStringLiteral("00000105"))),
             (QStringList{"     105", "山田花子", "ﾔﾏﾀﾞ ﾊﾅｺ", "123-4567", "東京都港区", "0312345678", "09011112222", "1",
                          "1980/01/02"}));
    QCOMPARE(texts(patientRow(QStringLiteral("00000106"))),
             (QStringList{"     106", "青木次郎", "ｱｵｷ ｼﾞﾛｳ", "160-0023", "東京都新宿区", "0311112222", "09033334444",
                          "0", "1975/03/04"}));
}

void TestPatients2::typedNumberOfDeletedPatient_data()
{
    QTest::addColumn<QString>("carrier");
    QTest::newRow("a deleted patient's past frame") << "frame";
    QTest::newRow("visit history without a patient") << "history";
    QTest::newRow("a pending mail entry and its send history") << "mail";
    QTest::newRow("send history alone") << "sent";
}

// Patient 50 is gone but its rows still carry its number: a typed 50 would
// give them to a new patient. The import leaves the line out and says why;
// the registration refuses it with a box; the save's own transaction refuses
// it too, as automatic numbering passes over it.
void TestPatients2::typedNumberOfDeletedPatient()
{
    QFETCH(QString, carrier);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    const QString fifty = QStringLiteral("00000050");
    // Leaves the frame by the real road: a patient is stored, booked for yesterday and deleted.
    // The other carriers are written straight into their tables.
    if (carrier == QLatin1String("frame")) {
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES (?, '五十嵐', 'ｲｶﾞﾗｼ')"),
                        {fifty});
        book(kToday.addDays(-1), QStringLiteral("10:00"), fifty, 9, 0);
        msgbox::Script yes({6});
        QCOMPARE(deleteAsListed(fifty, 0), ptdelete::Result::Deleted);
    } else if (carrier == QLatin1String("history")) {
        addHistory(fifty, QStringLiteral("2024/05/01 10:00"), {}, 1);
    } else {
        // The mail case gets both a pending entry and a line in the send log, the last case the
        // log alone. Each of the two tables is thus shown to keep the number occupied; the log is
        // written in both.
        if (carrier == QLatin1String("mail"))
            gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, Status, Msgid, dailnum) "
                                           "VALUES (1, 1, 3, ?, '2024/05/01', 0, 1, 0)"),
                            {fifty});
        gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, "
                                       "Subject) VALUES ('2024/04/01 10:00:00', '定期検診', ?, 1, 3, "
                                       "'2024/04/01 10:00:00', 1, 'a@example.jp', '定期検診のご案内')"),
                        {fifty});
    }
    // Makes sure of the starting point: the number has no patient, only what is left of one.
    QCOMPARE(patientRows(fifty), 0);

    // Number 51 is free and has to be stored, so the refusal of 50 concerns its own line alone and
    // asks nothing.
    ImportRun file({QStringLiteral("ｺﾞｼﾞｭｳ,五十,50,,,,,,"), QStringLiteral("ｱｵｷ,青木,51,,,,,,")});
    msgbox::Script script;
    file.run();
    QCOMPARE(script.shown().size(), 1);
    for (const QString& part : {QStringLiteral("新規登録：1件　上書き：0件"), QStringLiteral("取り込まなかった行：1件"),
                                QStringLiteral("1行目：削除した患者の予約枠、来院履歴、メールの送信予定または送信履歴に残っている番号です")})
        QVERIFY2(script.lastText().contains(part), qPrintable(script.lastText()));
    QCOMPARE(patientRows(fifty), 0);
    QCOMPARE(patientRow(QStringLiteral("00000051")).at(1).toString(), QStringLiteral("青木"));

    // The registration window: a box names the number, nothing is stored,
    // the window keeps what was typed.
    script.clear();
    {
        frmPtRgst w;
        w.show();
        // Typed without zeros; the box names the number in its full eight characters.
        w.txtPtId->setText(QStringLiteral("50"));
        w.txtKnaName->setText(QStringLiteral("ｺﾞｼﾞｭｳ"));
        w.cmdSave_Click();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().startsWith(QStringLiteral("No.00000050は、削除した患者の予約枠、来院履歴、メールの")),
                 qPrintable(script.lastText()));
        QVERIFY(w.isVisible());
        QCOMPARE(w.txtKnaName->text(), QStringLiteral("ｺﾞｼﾞｭｳ"));
    }
    QCOMPARE(patientRows(fifty), 0);

    // Inside the save's transaction (the checks passed before the rows came),
    // and a number handed over by the book under automatic numbering.
    SysOpeRec sys;
    QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
    patient::PtInput in;
    in.ptid = fifty;
    in.knaname = QStringLiteral("ｺﾞｼﾞｭｳ");
    // Calls write without check before it, as if the number had become occupied between the two.
    // The answer is the message number, and the transaction must be closed again.
    QCOMPARE(patient::PtSave(sys).write(in, true), patient::kMsgPtidCarried);
    QVERIFY(!gadoCn->inTransaction());
    // Changes the mode in the record in memory only; SYS_OPE still says typed. Under automatic
    // numbering a given number is looked at as well, and param hands back the one to name in the
    // message.
    sys.Ptgettype = 1;
    patient::Focus focus;
    QString param;
    QCOMPARE(patient::PtSave(sys).check(in, true, &focus, &param), patient::kMsgPtidCarried);
    QCOMPARE(param, fifty);
    QCOMPARE(patientRows(fifty), 0);
    if (carrier == QLatin1String("frame"))
        QCOMPARE(frameValue(kToday.addDays(-1), QStringLiteral("10:00"), QStringLiteral("ptid")).toString(), fifty);
    // Still the one box of the window: check and write report by their result and leave the
    // showing to the caller.
    QCOMPARE(script.shown().size(), 1);
    // Automatic numbering passes over the number too.
    gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000051'"));
    QString next;
    QCOMPARE(GfncGetMaxPtid(next, gadoCn), -1);
    QCOMPARE(next, QStringLiteral("00000051"));
}

void TestPatients2::importTellsWhatItLeftOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("added");
    QTest::addColumn<QStringList>("told");   // parts of the closing box
    const QString noKana = QStringLiteral("山田,山田,%1,,,,,,");
    QStringList allNoKana;
    // Numbers 10, 11 and 12, three lines without a readable kana name, so nothing is added.
    for (int i = 10; i < 13; ++i)
        allNoKana << noKana.arg(i);
    QTest::newRow("no kana reading on any line")
        << 2 << allNoKana << 0
        << QStringList{"患者情報を1件も取り込みませんでした。", "取り込まなかった行：3件",
                       "1行目：カナ氏名「山田」に半角カナにできない文字", "3行目：カナ氏名「山田」に半角カナにできない文字"};
    QTest::newRow("no kana reading, automatic numbering")
        << 1 << allNoKana << 0 << QStringList{"患者情報を1件も取り込みませんでした。", "取り込まなかった行：3件"};
    QStringList many{QStringLiteral("ｱｵｷ,青木,20,,,,,,")};
    for (int i = 30; i < 37; ++i)
        many << noKana.arg(i);
    QTest::newRow("the first five named")
        << 2 << many << 1
        << QStringList{"新規登録：1件　上書き：0件", "取り込まなかった行：7件", "2行目：", "6行目：", "ほか2行"};
    QTest::newRow("a quoted comma between good lines: read whole")
        << 2
        << QStringList{QStringLiteral("ｱｵｷ,青木,10,,,160-0023,東京都,０３－１２３４－５６７８,"),
                       QStringLiteral("ｲﾄｳ,伊藤,13,,,160-0023,\"東京都新宿区1-2-3, 101号\",03-1111-2222,090-3333-4444"),
                       QStringLiteral("ｳｴﾀﾞ,上田,12,,,,,,")}
        << 3 << QStringList{"患者情報の取込が完了しました。", "新規登録：3件　上書き：0件"};
    QTest::newRow("a quote the line does not close")
        << 2
        << QStringList{QStringLiteral("ｱｵｷ,青木,10,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,11,,,,\"東京都新宿区,,,"),
                       QStringLiteral("ｳｴﾀﾞ,上田,12,,,,,,")}
        << 2
        << QStringList{"新規登録：2件　上書き：0件", "取り込まなかった行：1件",
                       "2行目：引用符で囲んだ値が行の中で閉じていない"};
    QTest::newRow("text after a closing quote")
        << 2 << QStringList{QStringLiteral("ｲﾄｳ,\"伊藤\"様,11,,,,,,"), QStringLiteral("ｱｵｷ,青木,10,,,,,,")} << 1
        << QStringList{"新規登録：1件　上書き：0件", "1行目：引用符で囲んだ値が"};
    // The tenth field shows that a comma slipped in somewhere. The telephone may stand one place
    // too far to the right, so the line is left out and not stored with shifted columns.
    QTest::newRow("a line of ten fields among lines of nine")
        << 2
        << QStringList{QStringLiteral("ｱｵｷ,青木,10,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,11,,,,東京都,,,090-1111-2222"),
                       QStringLiteral("ｳｴﾀﾞ,上田,12,,,,,,")}
        << 2 << QStringList{"取り込まなかった行：1件", "2行目：列の数が10で、取込ファイルの形式の9列と違います"};
    // The columns' titles are skipped and named, under either numbering
    // (with an empty birth-date title, and with one that is no date).
    QTest::newRow("a header line, automatic numbering")
        << 1
        << QStringList{QStringLiteral("ｶﾅ,氏名,番号,,性別,郵便番号,住所,電話1,電話2"), QStringLiteral("ｱｵｷ,青木,10,,,,,,"),
                       QStringLiteral("ｳｴﾀﾞ,上田,12,,,,,,")}
        << 2 << QStringList{"新規登録：2件　上書き：0件", "1行目：見出しの行として読み飛ばしました"};
    QTest::newRow("a quoted header line, typed numbers")
        << 2
        << QStringList{QStringLiteral("\"ｶﾅ\",\"氏名\",\"番号\",\"生年月日\",\"性別\",\"郵便番号\",\"住所\",\"電話1\",\"電話2\""),
                       QStringLiteral("ｱｵｷ,青木,10,,,,,,")}
        << 1 << QStringList{"新規登録：1件　上書き：0件", "1行目：見出しの行として読み飛ばしました"};
    QTest::newRow("every line taken")
        << 2 << QStringList{QStringLiteral("ｱｵｷ,青木,10,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,12,,,,,,")} << 2
        << QStringList{"患者情報の取込が完了しました。", "新規登録：2件　上書き：0件"};
    // Half-width katakana in pairs whose code page 932 bytes are also valid
    // UTF-8 (ﾅｶ is C5 B6, "Ŷ" in UTF-8) beside kanji: the file is code page 932.
    QTest::newRow("half-width kana that also reads as UTF-8, with kanji")
        << 2 << QStringList{QStringLiteral("ﾅｶ ﾐｷ,中美紀,10,,,,,,"), QStringLiteral("ﾐｷ ﾅｶ,,12,,,,,,")} << 2
        << QStringList{"患者情報の取込が完了しました。", "新規登録：2件　上書き：0件"};
}

// Real code page 932 files: the closing box counts what was added and the
// lines left out, with the first few named; "完了" only when every line was
// taken. A line read with shifted fields is never stored.
void TestPatients2::importTellsWhatItLeftOut()
{
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    QFETCH(int, added);
    QFETCH(QStringList, told);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString box = importTold(mode, lines);
    QVERIFY(!box.isEmpty());
    for (const QString& part : told)
        QVERIFY2(box.contains(part), qPrintable(box));
    // The word for completion may appear only when as many patients were added as the file has
    // lines. A skipped title line is enough to keep it out.
    QCOMPARE(box.contains(QStringLiteral("完了")), added == lines.size());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2 + added);
    // Nothing shifted: no telephone holds a piece of an address, and a
    // full-width telephone is stored half-width.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE htelno LIKE ? OR address LIKE ?"),
                   {QStringLiteral("%号%"), QStringLiteral("%\"%")}),
             0);
    // The rows of the data give number 11 to lines that must be left out. A new row may not use it
    // for a line that is to be stored.
    QCOMPARE(patientRows(QStringLiteral("00000011")), 0);
    if (lines.first().contains(QStringLiteral("０３－")))
        QCOMPARE(patientRow(QStringLiteral("00000010")).at(5).toString(), QStringLiteral("0312345678"));
    // A quoted address is its text, its comma included.
    if (added == 3)
        QCOMPARE(patientRow(QStringLiteral("00000013")).at(4).toString(), QStringLiteral("東京都新宿区1-2-3, 101号"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE KnjName IN (?, ?, ?)"),
                   {QStringLiteral("氏名"), QStringLiteral("\"氏名\""), QStringLiteral("伊藤\"様")}),
             0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::importTellsTitles_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("titles");
    QTest::newRow("titles of some columns") << QStringLiteral("ﾌﾘｶﾞﾅ,氏名,番号,,,,住所,,") << true;
    QTest::newRow("titles of every column") << QStringLiteral("ｶﾅ,氏名,番号,生年月日,性別,郵便番号,住所,電話1,電話2") << true;
    QTest::newRow("titles joined, marked, full-width")
        << QStringLiteral("カナ氏名,患者氏名,カルテNo.,誕生日,男女,〒,ご住所,ＴＥＬ（自宅）,携帯番号") << true;
    QTest::newRow("titles in English") << QStringLiteral("ID,Name,TEL,,,,,,") << true;
    // Two fields and still parsed: a title line is recognised by its words even with fewer
    // columns, where a patient's line of eight fields is not complete.
    QTest::newRow("two titles, quoted, fewer columns") << QStringLiteral("\"ふりがな\",\"お名前\"") << true;
    QTest::newRow("a title of one cell") << QStringLiteral("患者一覧表,,,,,,,,") << false;
    // One patient's value outweighs the title words: with a number in its column the line is a
    // patient, whatever her names are.
    QTest::newRow("title words with a patient's number") << QStringLiteral("ｶﾅ,氏名,12,,,,,,") << false;
    QTest::newRow("title words with a patient's kana name") << QStringLiteral("ﾔﾏﾀﾞ,氏名,,,,,住所,,") << false;
    QTest::newRow("a patient with words beside her numbers")
        << QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ,山田花子,105,1980/01/02,2 女,〒123-4567,東京都,03-1234-5678(自宅),090-1111-2222(携帯)")
        << false;
    QTest::newRow("title words with a patient's sex") << QStringLiteral("ｶﾅ,カナ,,,女,,,,") << false;
    QTest::newRow("title words with a patient's address") << QStringLiteral("ｶﾅ,カナ,,,,,港区芝公園,,") << false;
    QTest::newRow("titles with an unknown word beside a telephone's title")
        << QStringLiteral("ﾌﾘｶﾞﾅ,氏名,番号,,,,,電話1,備考") << true;
    QTest::newRow("a patient in spreadsheet text cells")
        << QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ,山田花子,=\"00118\",,,=\"1000001\",,=\"0611112222\",") << false;
}

// Whether a line is the columns' titles: title words in two or more fields
// and nothing that reads as a patient's value.
void TestPatients2::importTellsTitles()
{
    QFETCH(QString, line);
    QFETCH(bool, titles);
    ptimport::Row r;
    QVERIFY(ptimport::fncParseLine(line, &r));
    // The two flags go together in these lines: a title line is also marked as not to be read as a
    // patient, and a patient's line carries neither mark.
    QCOMPARE(r.heading, titles);
    QCOMPARE(r.misread, titles);
}

void TestPatients2::importReadsHeadingsAndCells_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("added");
    QTest::addColumn<QStringList>("told");       // parts of the closing box
    // One text per patient, its parts in the order of patientRow after the number, so that the
    // test can compare by joining what it read.
    QTest::addColumn<QStringList>("stored");     // ptid|chart|kanji|kana|postal|address|tel1|tel2|sex|birth
    QTest::addColumn<QStringList>("notStored");  // kanji names no patient may have
    const QString header = QStringLiteral("ｶﾅ,氏名,番号,生年月日,性別,郵便番号,住所,電話1,電話2");
    QTest::newRow("the columns' titles, automatic numbering")
        << 1 << QStringList{QStringLiteral("ﾌﾘｶﾞﾅ,氏名,番号,,,,住所,,"), QStringLiteral("ｱｵｷ ﾊﾅｺ,青木花子,10,,,,東京都,,")}
        << 1 << QStringList{"新規登録：1件　上書き：0件", "1行目：見出しの行として読み飛ばしました"}
        << QStringList{"00000003|      10|青木花子|ｱｵｷ ﾊﾅｺ|<null>|東京都|<null>|<null>|0|<null>"}
        << QStringList{"氏名"};
    // A single cell with a title does not count as the columns' titles. It is skipped as a heading
    // of the sheet, on the ground of the real title line below it, and the box uses another word
    // for it.
    QTest::newRow("a title of one cell above the columns' titles")
        << 2 << QStringList{QStringLiteral("患者一覧表,,,,,,,,"), header, QStringLiteral("ｱｵｷ,青木,10,,,,,03-1111-2222,")}
        << 1
        << QStringList{"新規登録：1件　上書き：0件", "取り込まなかった行：2件", "1行目：表題の行として読み飛ばしました",
                       "2行目：見出しの行として読み飛ばしました"}
        << QStringList{"00000010|      10|青木|ｱｵｷ|<null>|<null>|0311112222|<null>|0|<null>"}
        << QStringList{"氏名", "患者一覧表"};
    // The line has four fields, too few for a patient, and would refuse the file if it were not
    // known as a title.
    QTest::newRow("a title without the columns' commas, in the middle of the line")
        << 1 << QStringList{QStringLiteral(",,,患者一覧表 2024年5月"), header, QStringLiteral("ｱｵｷ,青木,10,,,,,,")} << 1
        << QStringList{"1行目：表題の行として読み飛ばしました", "2行目：見出しの行として読み飛ばしました"}
        << QStringList{"00000003|      10|青木|ｱｵｷ|<null>|<null>|<null>|<null>|0|<null>"} << QStringList{"氏名"};
    QTest::newRow("titles written otherwise, further down")
        << 2
        << QStringList{QStringLiteral("ｱｵｷ,青木,10,,,,,,"),
                       QStringLiteral("\"ふりがな\",お名前,患者ＩＤ,生年月日,性別,〒,ご住所,電話番号（自宅）,携帯電話"),
                       QStringLiteral("ｲﾄｳ,伊藤,11,,,,,,")}
        << 2 << QStringList{"新規登録：2件　上書き：0件", "2行目：見出しの行として読み飛ばしました"}
        << QStringList{"00000011|      11|伊藤|ｲﾄｳ|<null>|<null>|<null>|<null>|0|<null>"} << QStringList{"お名前"};
    // Cells a spreadsheet writes as text are their text; the first patient
    // is a patient.
    QTest::newRow("spreadsheet text cells on the first line")
        << 2
        << QStringList{QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ,山田花子,=\"00118\",=\"1980/01/02\",2 女,=\"1000001\",東京都,=\"0611112222\","
                                      "\"=\"\"09011112222\"\"\""),
                       QStringLiteral("ｱｵｷ,青木,=\"00119\",,,,,,")}
        << 2 << QStringList{"患者情報の取込が完了しました。", "新規登録：2件　上書き：0件"}
        << QStringList{"00000118|   00118|山田花子|ﾔﾏﾀﾞ ﾊﾅｺ|100-0001|東京都|0611112222|09011112222|1|1980/01/02",
                       "00000119|   00119|青木|ｱｵｷ|<null>|<null>|<null>|<null>|0|<null>"}
        << QStringList{};
    QTest::newRow("words beside the first patient's numbers")
        << 2
        << QStringList{QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ,山田花子,105,1980/01/02,2 女,〒123-4567,東京都,03-1234-5678(自宅),"
                                      "090-1111-2222(携帯)"),
                       QStringLiteral("ｱｵｷ,青木,106,,,〒160-0023,,03-1111-2222（自宅）,")}
        << 2 << QStringList{"患者情報の取込が完了しました。", "新規登録：2件　上書き：0件"}
        << QStringList{"00000105|     105|山田花子|ﾔﾏﾀﾞ ﾊﾅｺ|123-4567|東京都|0312345678|09011112222|1|1980/01/02",
                       "00000106|     106|青木|ｱｵｷ|160-0023|<null>|0311112222|<null>|0|<null>"}
        << QStringList{};
    // A patient is never taken for titles: her names may be title words,
    // and a line of her kana name alone may stand above the titles.
    QTest::newRow("a patient whose names are title words")
        << 2 << QStringList{QStringLiteral("ｶﾅ,氏名,12,,,,,,"), QStringLiteral("ｱｵｷ,青木,10,,,,,,")} << 2
        << QStringList{"患者情報の取込が完了しました。"}
        << QStringList{"00000012|      12|氏名|ｶﾅ|<null>|<null>|<null>|<null>|0|<null>"} << QStringList{};
    // Titles are known by their words, whatever index, note or bracket stands
    // beside them: left out and named, never a patient, never a refusal of
    // the whole file.
    const QString written = QStringLiteral("ﾌﾘｶﾞﾅ,氏名,ｶﾙﾃ番号,,性別,〒,住所,電話1(自宅),電話2(携帯)");
    const QStringList notes{written,
                            QString(written).replace(QStringLiteral("電話1("), QStringLiteral("電話番号1(")),
                            QString(written).replace(QStringLiteral(",性別,"), QStringLiteral(",性別(1:男 2:女),")),
                            QString(written).replace(QStringLiteral(",〒,"), QStringLiteral(",郵便番号(7桁),")),
                            QString(written).replace(QStringLiteral("番号,,"), QStringLiteral("番号,生年月日(8桁),"))};
    // The row's name carries the title line, so a failure shows at once which spelling was not
    // recognised.
    for (const QString& titles : notes)
        QTest::newRow(qPrintable(QStringLiteral("titles with digits and notes: ") + titles))
            << 1 << QStringList{titles, QStringLiteral("ｱｵｷ,青木,10,,,,,,")} << 1
            << QStringList{"新規登録：1件　上書き：0件", "1行目：見出しの行として読み飛ばしました"}
            << QStringList{"00000003|      10|青木|ｱｵｷ|<null>|<null>|<null>|<null>|0|<null>"}
            << QStringList{"氏名"};
    QTest::newRow("titles with digits and notes, typed numbers")
        << 2 << QStringList{notes.last(), QStringLiteral("ｱｵｷ,青木,10,,,,,,")} << 1
        << QStringList{"新規登録：1件　上書き：0件", "1行目：見出しの行として読み飛ばしました"}
        << QStringList{"00000010|      10|青木|ｱｵｷ|<null>|<null>|<null>|<null>|0|<null>"} << QStringList{"氏名"};
    // A patient whose names are title words, with nothing but her address.
    QTest::newRow("a patient of title words and an address")
        << 1 << QStringList{QStringLiteral("ｶﾅ,カナ,,,,,東京都港区芝公園,,")} << 1
        << QStringList{"患者情報の取込が完了しました。", "新規登録：1件　上書き：0件"}
        << QStringList{"00000003|        |カナ|ｶﾅ|<null>|東京都港区芝公園|<null>|<null>|0|<null>"} << QStringList{};
    // A lone kana name above the title line could be a heading, but it can also be a patient's
    // reading. It is stored, because losing a patient would be the worse mistake.
    QTest::newRow("a kana name alone above the titles")
        << 1 << QStringList{QStringLiteral("ﾐﾅﾐ,,,,,,,,"), header, QStringLiteral("ｱｵｷ,青木,10,,,,,,")} << 2
        << QStringList{"新規登録：2件　上書き：0件", "2行目：見出しの行として読み飛ばしました"}
        << QStringList{"00000003|        |<null>|ﾐﾅﾐ|<null>|<null>|<null>|<null>|0|<null>"} << QStringList{"氏名"};
}

// The file as clinics' spreadsheets write it: the columns' titles (and a
// title above them) are left out and named wherever they stand, never
// stored; text cells ="…" are their text; a patient with words beside her
// numbers is stored with the numbers.
void TestPatients2::importReadsHeadingsAndCells()
{
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    QFETCH(int, added);
    QFETCH(QStringList, told);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, notStored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString box = importTold(mode, lines);
    QVERIFY(!box.isEmpty());
    for (const QString& part : told)
        QVERIFY2(box.contains(part), qPrintable(box));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2 + added);
    for (const QString& want : stored) {
        const QString ptid = want.section(QLatin1Char('|'), 0, 0);
        // Starts with the number and adds nine columns, so a patient who is not stored gives a row
        // of <null> in the failure message and no crash.
        QStringList got{ptid};
        const QVariantList row = patientRow(ptid);
        for (qsizetype i = 0; i < 9; ++i)
            got << (row.value(i).isNull() ? QStringLiteral("<null>") : row.value(i).toString());
        QCOMPARE(got.join(QLatin1Char('|')), want);
    }
    // Looks in both name columns, because a title taken for a patient could have left its words in
    // either.
    for (const QString& name : notStored)
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE KnjName = ? OR knaname = ?"), {name, name}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::importLeavesOutControlCharacters_data()
{
    QTest::addColumn<QString>("field");  // the second line's field 1 to 9 holding the character
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");   // the column as the box names it
    // The character is put in from its code. A C text ends at its first NUL, so one written into
    // the literal would cut the rest of the field away before the test began.
    const auto with = [](const char* before, char16_t c, const char* after) {
        return QString::fromUtf8(before) + QChar(c) + QString::fromUtf8(after);
    };
    // The column counts from 0, as in the list the test splits the line into; the name is the one
    // the box has to use.
    QTest::newRow("a NUL in the name") << with("青", 0, "木") << 1 << QStringLiteral("氏名");
    QTest::newRow("a NUL at the end of the address") << with("東京都", 0, "") << 6 << QStringLiteral("住所");
    QTest::newRow("a control character in the telephone") << with("03", 1, "1234") << 7 << QStringLiteral("電話1");
    QTest::newRow("DEL in the kana name") << with("ｲﾄｳ", 0x7f, "") << 0 << QStringLiteral("カナ氏名");
    QTest::newRow("a tab in the number") << with("1", u'\t', "1") << 2 << QStringLiteral("番号");
}

// A character no column can hold leaves its line out, named, on either
// engine alike: nothing half-stored, no engine error, the other lines stored.
void TestPatients2::importLeavesOutControlCharacters()
{
    QFETCH(QString, field);
    QFETCH(int, column);
    QFETCH(QString, name);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    QStringList second = QStringLiteral("ｲﾄｳ,伊藤,11,,,,東京都,,").split(QLatin1Char(','));
    // Replaces one field of an otherwise good line, so nothing but the character can be the reason
    // for leaving it out.
    second[column] = field;
    ImportRun file({QStringLiteral("ｱｵｷ,青木,10,,,,,,"), second.join(QLatin1Char(',')), QStringLiteral("ｳｴﾀﾞ,上田,12,,,,,,")});
    msgbox::Script script;
    file.run();
    QCOMPARE(script.shown().size(), 1);
    const QString box = script.lastText();
    QVERIFY2(box.contains(QStringLiteral("新規登録：2件　上書き：0件")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("2行目：") + name + QStringLiteral("に保存できない文字")), qPrintable(box));
    // The lines before and after are stored: the bad line neither ends the import nor spoils what
    // was written already.
    QCOMPARE(patientRows(QStringLiteral("00000010")), 1);
    QCOMPARE(patientRows(QStringLiteral("00000012")), 1);
    QCOMPARE(patientRows(QStringLiteral("00000011")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 4);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::importKeepsEveryDigit_data()
{
    QTest::addColumn<int>("column");     // 5 postal code, 7 telephone 1, 8 telephone 2
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored"); // "": the line is left out and named
    // Writes the rows in one line each. An empty stored text means that the field has too many
    // digits and its line must be left out.
    const auto row = [](int column, const char* name, const QString& field, const char* stored) {
        QTest::newRow(name) << column << field << QString::fromUtf8(stored);
    };
    row(7, "brackets around the exchange", QStringLiteral("03(1234)5678"), "0312345678");
    row(7, "full-width brackets and digits", QStringLiteral("０３（１２３４）５６７８"), "0312345678");
    row(7, "the area code in brackets", QStringLiteral("(03)1234-5678"), "0312345678");
    row(7, "a four-digit area code in brackets", QStringLiteral("0422(12)3456"), "0422123456");
    // The digits of an extension must not be added to the number: all of them together would be
    // 031234567812, twelve digits.
    row(7, "an extension in brackets", QStringLiteral("03-1234-5678(内線12)"), "0312345678");
    row(7, "an extension after a blank", QStringLiteral("03-1234-5678 内線12"), "0312345678");
    row(7, "other dashes", QStringLiteral("03\u20101234\u20155678"), "0312345678");
    // The 1 belongs to the title in front and not to the number.
    row(7, "a title with its index in front", QStringLiteral("電話1：03-1234-5678"), "0312345678");
    row(7, "eleven digits", QStringLiteral("090-1111-2222"), "09011112222");
    // Two numbers in one cell have 21 digits together. Storing the first eleven would mix them, so
    // the line is named instead.
    row(7, "two numbers", QStringLiteral("03-1234-5678/090-1111-2222"), "");
    row(8, "two numbers in telephone 2", QStringLiteral("090-1111-2222・03-1234-5678"), "");
    // The long vowel mark looks like a dash and is often typed for one; here it separates the two
    // parts of the code.
    row(5, "postal code with a long vowel mark", QStringLiteral("123ー4567"), "123-4567");
    row(5, "postal code with the mark and a long vowel mark", QStringLiteral("〒123ー4567"), "123-4567");
    row(5, "postal code with a hyphen", QStringLiteral("123\u20104567"), "123-4567");
    row(5, "postal code with a half-width long vowel mark", QStringLiteral("123ｰ4567"), "123-4567");
    row(5, "postal code with a blank", QStringLiteral("123 4567"), "123-4567");
    row(5, "postal code of more digits", QStringLiteral("123-45678"), "");
}

// A telephone and a postal code are stored with every digit, however they
// are written (brackets, any dash, full-width; words and an extension beside
// them dropped); a field of more digits than its column keeps is never cut:
// its line is left out and named, and the box does not say "完了".
void TestPatients2::importKeepsEveryDigit()
{
    QFETCH(int, column);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    QStringList second = QStringLiteral("ｲﾄｳ,伊藤,11,,,,東京都,,").split(QLatin1Char(','));
    second[column] = field;
    const QString box = importTold(2, {QStringLiteral("ｱｵｷ,青木,10,,,,,,"), second.join(QLatin1Char(','))});
    QVERIFY(!box.isEmpty());
    QCOMPARE(patientRows(QStringLiteral("00000010")), 1);
    // The words by which the box calls the three columns.
    const QString name = column == 5 ? QStringLiteral("郵便番号") : column == 7 ? QStringLiteral("電話1") : QStringLiteral("電話2");
    if (stored.isEmpty()) {
        QVERIFY2(!box.contains(QStringLiteral("完了")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("2行目：%1「%2」の数字が").arg(name, field)), qPrintable(box));
        QCOMPARE(patientRows(QStringLiteral("00000011")), 0);
    } else {
        QVERIFY2(box.contains(QStringLiteral("完了")), qPrintable(box));
        const QVariantList row = patientRow(QStringLiteral("00000011"));
        // Turns the column of the file into its place in patientRow: the postal code is 3, the
        // first telephone 5, the second 6.
        QCOMPARE(row.value(column == 5 ? 3 : column == 7 ? 5 : 6).toString(), stored);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::importCountsPatients_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("answers");  // to message 46, line by line
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("overwritten");
    // The first line adds the patient, the other two ask and replace her. She was not in the
    // database before, so the box says one added and none overwritten.
    QTest::newRow("a new number three times, Yes, Yes")
        << QStringList{"ｱｵｷ,青木,30,,,,,,", "ｲﾄｳ,伊藤,30,,,,,,", "ｳｴﾀﾞ,上田,30,,,,,,"} << QList<int>{6, 6} << 1 << 0;
    QTest::newRow("a new number twice, No")
        << QStringList{"ｱｵｷ,青木,30,,,,,,", "ｲﾄｳ,伊藤,30,,,,,,"} << QList<int>{7} << 1 << 0;
    QTest::newRow("a stored number twice, Yes, Yes")
        << QStringList{"ｶﾄｳ,加藤,2,,,,,,", "ｷﾑﾗ,木村,2,,,,,,"} << QList<int>{6, 6} << 0 << 1;
    QTest::newRow("new and stored numbers repeated")
        << QStringList{"ｱｵｷ,青木,30,,,,,,", "ｶﾄｳ,加藤,2,,,,,,", "ｲﾄｳ,伊藤,30,,,,,,", "ｷﾑﾗ,木村,2,,,,,,",
                       "ｸﾄﾞｳ,工藤,31,,,,,,", "ｹﾝﾓﾂ,見物,1,,,,,,"}
        << QList<int>{6, 6, 6, 6} << 2 << 2;
}

// The closing box counts patients: a number the file writes again is one
// patient, and a number new to the database is added, however many lines
// write it. Its figures are the patients added to and changed in PATIENT.
void TestPatients2::importCountsPatients()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, answers);
    QFETCH(int, added);
    QFETCH(int, overwritten);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    // The rows before the import. The figures of the box are compared with the difference between
    // this and the table afterwards, and not just with the expected numbers.
    const QStringList stored = testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT"));
    ImportRun file(lines);
    msgbox::Script script(answers);
    file.run();
    QCOMPARE(script.shown().size(), answers.size() + 1);
    const QString box = script.lastText();
    QVERIFY2(box.contains(QStringLiteral("新規登録：%1件　上書き：%2件").arg(added).arg(overwritten)), qPrintable(box));
    // What PATIENT shows: the rows that are new, and the stored rows changed.
    const QStringList after = testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT"));
    QCOMPARE(after.size(), stored.size() + added);
    auto ptid = [](const QString& row) { return row.section(QLatin1Char('|'), 0, 0); };
    // A patient counts as changed when her number was there before but her row, taken as one text,
    // was not. A set holds her once, however many lines wrote her.
    QSet<QString> storedIds, changed;
    for (const QString& row : stored)
        storedIds.insert(ptid(row));
    for (const QString& row : after)
        if (storedIds.contains(ptid(row)) && !stored.contains(row))
            changed.insert(ptid(row));
    QCOMPARE(changed.size(), overwritten);
}

void TestPatients2::importReadsAsTheFileSays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("setup");           // SQL run on the clinic first
    QTest::addColumn<QStringList>("lines");       // written in code page 932, "\n" inside a cell as a spreadsheet does
    QTest::addColumn<QByteArray>("bytes");        // the file's bytes instead, when given
    QTest::addColumn<QList<int>>("answers");      // to the questions about numbers
    QTest::addColumn<int>("added");               // patients the box and PATIENT count as new
    QTest::addColumn<QStringList>("stored");      // ptid|Column=value|... ("<null>" Null)
    QTest::addColumn<QStringList>("told");        // parts of the last box or the list behind its details button
    QTest::addColumn<QStringList>("asked");       // parts of the questions, "<n>|part": of the n-th (from 1)
    // Most cases are lines with answers and an optional statement run first. The lambda puts them
    // into the order of the columns and leaves the bytes empty, which makes the test write the
    // lines itself.
    const auto row = [](const char* name, int mode, const QStringList& lines, int added, const QStringList& stored,
                        const QStringList& told, const QList<int>& answers = {}, const QString& setup = {},
                        const QStringList& asked = {}) {
        QTest::newRow(name) << mode << setup << lines << QByteArray() << answers << added << stored << told << asked;
    };
    // For files that mix encodings, which a list of lines cannot express. They are refused whole:
    // nobody added, no question asked.
    const auto file = [](const char* name, const QByteArray& bytes, const QStringList& told) {
        QTest::newRow(name) << 2 << QString() << QStringList() << bytes << QList<int>{} << 0 << QStringList()
                            << told << QStringList();
    };
    const QString done = QStringLiteral("患者情報の取込が完了しました。");

    row("a sex by its digit or word, in any width", 2,
        {"ｱｵｷ,青木,10,,女,,,,", "ｲﾄｳ,伊藤,11,,2,,,,", "ｳｴﾀﾞ,上田,12,,2女,,,,", "ｴﾄｳ,江藤,13,,２ 女,,,,",
         "ｵｵﾀ,太田,14,,2 女 ,,,,", "ｶﾄｳ,加藤,15,,男,,,,", "ｷﾑﾗ,木村,16,,1,,,,", "ｸﾄﾞｳ,工藤,17,,,,,,"},
        8,
        {"00000010|Gender=1", "00000011|Gender=1", "00000012|Gender=1", "00000013|Gender=1", "00000014|Gender=1",
         "00000015|Gender=0", "00000016|Gender=0", "00000017|Gender=0"},
        {done, "新規登録：8件　上書き：0件"});
    row("a stored woman overwritten by 女 stays a woman", 2, {"ｽｽﾞｷ ﾊﾅｺ,鈴木花子,2,,女,,,,"}, 0,
        {"00000002|Gender=1|knaname=ｽｽﾞｷ ﾊﾅｺ"}, {done, "新規登録：0件　上書き：1件"}, {6},
        "UPDATE PATIENT SET Gender = 1 WHERE ptid = '00000002'");
    // 3 is neither sex, and 1 女 contradicts itself, the digit for male beside the word for female.
    // Both lines are left out and quoted.
    row("a sex that reads as neither is named, never guessed", 2,
        {"ｱｵｷ,青木,10,,女,,,,", "ｲﾄｳ,伊藤,11,,3,,,,", "ｳｴﾀﾞ,上田,12,,1 女,,,,"}, 1, {"00000010|Gender=1"},
        {"新規登録：1件　上書き：0件", "取り込まなかった行：2件", "2行目：性別「3」が男女のどちらか読み取れません",
         "3行目：性別「1 女」"});

    row("chart numbers whole, never cut into another's", 1,
        {"ｱｵｷ,青木,123456789,,,,,,", "ｲﾄｳ,伊藤,123456780,,,,,,", "ｳｴﾀﾞ,上田,A-0001234567,,,,,,",
         "ｴﾄｳ,江藤,12,,,,,,"},
        4,
        {"00000003|ChartNo=123456789", "00000004|ChartNo=123456780", "00000005|ChartNo=A-0001234567",
         "00000006|ChartNo=      12"},
        {done, "新規登録：4件　上書き：0件"});
    // Twenty digits and a hyphen are 21 characters, one more than the column takes.
    row("a chart number longer than its column is named", 1,
        {"ｱｵｷ,青木,1234567890-1234567890,,,,,,", "ｲﾄｳ,伊藤,7,,,,,,"}, 1, {"00000003|KnjName=伊藤|ChartNo=       7"},
        {"取り込まなかった行：1件", "1行目：番号「1234567890-1234567890」が20文字を超える"});

    // Numbers of a list, in brackets, with a point or after a word, stand before the telephone.
    // Taking their digit along would give 10312345678. The last line shows the opposite: (03) is
    // an area code and belongs to the number.
    row("a telephone's own digits, never a list number", 2,
        {"ｱｵｷ,青木,10,,,,,1) 03-1234-5678,", "ｲﾄｳ,伊藤,11,,,,,(1)03-1234-5678,", "ｳｴﾀﾞ,上田,12,,,,,No.1 03-1234-5678,",
         "ｴﾄｳ,江藤,13,,,,,自宅 1 03-1234-5678,", "ｵｵﾀ,太田,14,,,,,TEL 1: 03-1234-5678,",
         "ｶﾄｳ,加藤,15,,,,,(03)1234-5678,1234-5678"},
        6,
        {"00000010|htelno=0312345678", "00000011|htelno=0312345678", "00000012|htelno=0312345678",
         "00000013|htelno=0312345678", "00000014|htelno=0312345678", "00000015|htelno=0312345678|Mtelno=12345678"},
        {done});
    row("a second telephone number is named, not dropped", 2,
        {"ｱｵｷ,青木,10,,,,,03-1111-2222,0422-12-3456内線5 携帯090-1111-2222",
         "ｲﾄｳ,伊藤,11,,,,,\"03-1234-5678\n090-1111-2222\",", "ｳｴﾀﾞ,上田,12,,,,,0422-12-3456内線5,"},
        1, {"00000012|htelno=0422123456"},
        {"新規登録：1件　上書き：0件", "1行目：電話2「0422-12-3456内線5 携帯090-1111-2222」に番号が2つある",
         "2行目：電話1「03-1234-5678 090-1111-2222」の数字が11桁を超える"});

    // The longest values the registration takes: 30 full-width characters, which are 60 bytes, 30
    // half-width ones, and 80 characters of address ending in a 1. Each is used once as it is and
    // once with one character more, which must be refused.
    const QString name30 = QString(30, QChar(0x5C71));  // 山
    const QString kana30 = QString(30, QChar(0xFF71));  // ｱ
    const QString address80 = QString(79, QChar(0x6771)) + QStringLiteral("1");
    row("names and addresses whole, as far as the registration takes them", 2,
        {"ｼｮｳｼﾞ,東海林左衛門之丞右衛門太郎,10,,,,,,", "ｱ," + name30 + ",11,,,,,,", kana30 + ",青木,12,,,,,,",
         "ｲﾄｳ,伊藤,13,,,," + address80 + ",,", "ｱ," + name30 + "山,14,,,,,,", kana30 + "ｱ,青木,15,,,,,,",
         "ｲﾄｳ,伊藤,16,,,," + address80 + "2,,"},
        4,
        {"00000010|KnjName=東海林左衛門之丞右衛門太郎", "00000011|KnjName=" + name30, "00000012|knaname=" + kana30,
         "00000013|address=" + address80},
        {"新規登録：4件　上書き：0件", "取り込まなかった行：3件", "5行目：氏名が60バイト（全角30文字）を超える",
         "6行目：カナ氏名が半角30文字を超える", "7行目：住所が80文字を超える"});
    row("a kana reading in any kana, stored half-width", 2,
        {"ヤマダ　タロウ,山田太郎,10,,,,,,", "やまだ はなこ,山田花子,11,,,,,,", "アオキ ﾀﾛｳ,青木太郎,12,,,,,,",
         "ヴィンセント,ヴィンセント,13,,,,,,", "山田,山田,14,,,,,,"},
        4,
        {"00000010|knaname=ﾔﾏﾀﾞ ﾀﾛｳ", "00000011|knaname=ﾔﾏﾀﾞ ﾊﾅｺ", "00000012|knaname=ｱｵｷ ﾀﾛｳ",
         "00000013|knaname=ｳﾞｨﾝｾﾝﾄ"},
        {"新規登録：4件　上書き：0件", "5行目：カナ氏名「山田」に半角カナにできない文字「山」があります"});
    row("titles in half-width katakana, automatic numbering", 1,
        {"ｼﾒｲ,氏名,番号,ｾｲﾈﾝｶﾞｯﾋﾟ,ｾｲﾍﾞﾂ,ﾕｳﾋﾞﾝﾊﾞﾝｺﾞｳ,ｼﾞｭｳｼｮ,ﾃﾞﾝﾜ1,ﾃﾞﾝﾜ2", "ｱｵｷ,青木,10,,,,,,"}, 1,
        {"00000003|KnjName=青木"}, {"新規登録：1件　上書き：0件", "1行目：見出しの行として読み飛ばしました"});
    row("titles in half-width katakana, typed numbers", 2,
        {"ｶﾝｼﾞｬﾒｲ,ｶﾝｼﾞ,ﾊﾞﾝｺﾞｳ,,ｾｲﾍﾞﾂ,,ｼﾞｭｳｼｮ,ﾃﾞﾝﾜ,ｹｲﾀｲ", "ｱｵｷ,青木,10,,,,,,"}, 1, {"00000010|KnjName=青木"},
        {"新規登録：1件　上書き：0件", "1行目：見出しの行として読み飛ばしました"});
    // A patient of four lines: the lines after her are named as the file numbers them.
    row("line breaks inside quoted cells", 2,
        {"\"ﾔﾏﾀﾞ\nﾊﾅｺ\",\"山田\n花子\",10,,2,,\"東京都港区\n芝公園1-2\",,", "ｱｵｷ,青木,11,,,,,,",
         "ｲﾄｳ,伊藤,12,,3,,,,"},
        2,
        {"00000010|knaname=ﾔﾏﾀﾞ ﾊﾅｺ|KnjName=山田\u3000花子|address=東京都港区\n芝公園1-2|Gender=1",
         "00000011|KnjName=青木"},
        {"新規登録：2件　上書き：0件", "取り込まなかった行：1件", "6行目：性別「3」"});
    row("birth dates as a spreadsheet writes them", 2,
        {"ｱｵｷ,青木,10,1980/5/15 0:00,,,,,", "ｲﾄｳ,伊藤,11,1980/05/15 0:00,,,,,", "ｳｴﾀﾞ,上田,12,2001.2.3,,,,,",
         "ｴﾄｳ,江藤,13,1975-03-04 00:00:00,,,,,"},
        4,
        {"00000010|Bymd=1980/05/15", "00000011|Bymd=1980/05/15", "00000012|Bymd=2001/02/03",
         "00000013|Bymd=1975/03/04"},
        {done});

    // A file refused whole names the line that refuses it.
    row("a birth date that is no date", 2, {"ｱｵｷ,青木,10,,,,,,", "ｲﾄｳ,伊藤,11,1980/05/151,,,,,"}, 0, {},
        {"2行目：生年月日「1980/05/151」を日付として読み取れません"});
    row("a blank line between patients", 2, {"ｱｵｷ,青木,10,,,,,,", "", "ｲﾄｳ,伊藤,11,,,,,,"}, 0, {},
        {"2行目：空の行です"});
    row("a title line without commas", 2, {"患者一覧 2024年5月", "ｱｵｷ,青木,10,,,,,,"}, 0, {},
        {"1行目：列が1つしかありません"});
    row("a full-width chart number under automatic numbering", 1, {"ｱｵｷ,青木,10,,,,,,", "ｲﾄｳ,伊藤,１２３,,,,,,"}, 0,
        {}, {"2行目：番号「１２３」に全角の文字があります"});
    // Each lambda makes one line in its encoding with CR LF behind it. The files below join such
    // lines to get one line that differs from the others.
    const auto cp932 = [](const char* line) { return text::toCp932(QString::fromUtf8(line)) + "\r\n"; };
    const auto utf8 = [](const char* line) { return QByteArray(line) + "\r\n"; };
    file("a code page 932 file with one UTF-8 line",
         cp932("ｱｵｷ,青木,10,,,,東京都,,") + utf8("アオキ,東京,11,,,,港区,,") + cp932("ｳｴﾀﾞ,上田,12,,,,,,"),
         {"2行目はUTF-8で、ほかの行はシフトJISです"});
    file("a UTF-8 file with one code page 932 line",
         utf8("アオキ,青木,10,,,,東京都,,") + utf8("イトウ,伊藤,11,,,,港区,,") + cp932("ｳｴﾀﾞ,上田,12,,,,,,"),
         {"3行目はシフトJISで、ほかの行はUTF-8です"});

    // A value is stored where its column says, or its line is left out and
    // named, whatever the other lines do.
    const QString shifted = QStringLiteral(
        "ﾔﾏﾀﾞ ﾀﾛｳ,山田太郎,1001,1980/05/15,1,123-4567,東京都港区芝公園1-2-3, 101号室,03-1234-5678,090-1111-2222");
    row("a comma inside an unquoted address, the file's one line", 2, {shifted}, 0, {},
        {"患者情報を1件も取り込みませんでした。", "1行目：列の数が10で、取込ファイルの形式の9列と違います"});
    row("two shifted lines and one right line", 2,
        {shifted, "ｱｵｷ ﾊﾅｺ,青木花子,1002,1981/06/16,2,160-0023,東京都新宿区,03-1111-2222,090-3333-4444",
         QString(shifted).replace(QStringLiteral("1001"), QStringLiteral("1003"))},
        1,
        {"00001002|KnjName=青木花子|address=東京都新宿区|htelno=0311112222|Mtelno=09033334444|Gender=1"},
        {"新規登録：1件　上書き：0件", "取り込まなかった行：2件", "1行目：列の数が10で", "3行目：列の数が10で"});
    row("empty cells after the ninth column are no shift, the file's one line", 2,
        {"ｱｵｷ,青木,10,,,,港区,03-1234-5678,,,,"}, 1, {"00000010|address=港区|htelno=0312345678|Mtelno=<null>"},
        {done, "新規登録：1件　上書き：0件"});
    row("the columns' titles name a tenth column", 2,
        {"ｶﾅ,氏名,番号,生年月日,性別,郵便番号,住所,電話1,電話2,備考", "ｱｵｷ,青木,10,,,,港区,,,初診",
         "ｲﾄｳ,伊藤,11,,,,港区,芝公園,,03-1111-2222,初診"},
        1, {"00000010|address=港区|htelno=<null>"},
        {"1行目：見出しの行として読み飛ばしました", "3行目：列の数が11で、見出しの10列と違います"});
    // The third place a shift can be seen: the count of nine is right, because the last field was
    // left off, but the telephone field holds a piece of the address. A word for "none" is refused
    // as well, while an empty field is accepted.
    row("a shifted line whose telephone field holds no telephone", 2,
        {"ｲﾄｳ,伊藤,11,,,,東京都港区芝公園1-2-3, 101号室,03-1234-5678,", "ｱｵｷ,青木,10,,,,港区,ﾅｼ,",
         "ｳｴﾀﾞ,上田,12,,,,港区,,03-1234-5678"},
        1, {"00000012|htelno=<null>|Mtelno=0312345678"},
        {"1行目：電話1に電話番号でない「101号室」があります", "2行目：電話1に電話番号でない「ﾅｼ」があります"});
    row("an index before a number that does not start with 0 is no digit of it", 2,
        {"ｱｵｷ,青木,10,,,,,1) 1234-5678,", "ｲﾄｳ,伊藤,11,,,,,(1)1234-5678,", "ｳｴﾀﾞ,上田,12,,,,,No.1 1234-5678,",
         "ｴﾄｳ,江藤,13,,,,,1. 1234-5678,", "ｵｵﾀ,太田,14,,,,,2) 234-5678,", "ｶﾄｳ,加藤,15,,,,,TEL 1: 1234-5678,",
         "ｷﾑﾗ,木村,16,,,,,1 1234-5678,"},
        6,
        {"00000010|htelno=12345678", "00000011|htelno=12345678", "00000012|htelno=12345678",
         "00000013|htelno=12345678", "00000014|htelno=2345678", "00000015|htelno=12345678"},
        {"取り込まなかった行：1件",
         "7行目：電話1「1 1234-5678」の最初の数字が、番号の前に付けた番号か電話番号の一部か読み取れません"});
    // What the file does not say is not written.
    row("empty cells keep what an overwrite does not say; new patients without a sex are named", 2,
        {"ｽｽﾞｷ ﾊﾅｺ,鈴木花子,2,,,,,,", "ｱｵｷ,青木,10,,,,,,", "ｲﾄｳ,伊藤,11,,女,,,,"}, 2,
        {"00000002|Gender=1|Bymd=1970/01/02|address=港区|htelno=0311112222|knaname=ｽｽﾞｷ ﾊﾅｺ", "00000010|Gender=0",
         "00000011|Gender=1"},
        {done, "新規登録：2件　上書き：1件", "性別が空欄のため男性として登録した行：2行目"}, {6},
        "UPDATE PATIENT SET Gender = 1, Bymd = '1970/01/02', address = '港区', htelno = '0311112222' "
        "WHERE ptid = '00000002'");
    // A chart number names one patient.
    row("a chart number repeated in the file, automatic numbering", 1,
        {"ｱｵｷ,青木,00118,,,,,,", "ｲﾄｳ,伊藤,00118,,,,,,", "ｳｴﾀﾞ,上田, 12345678,,,,,,", "ｴﾄｳ,江藤,12345678 ,,,,,,"},
        2, {"00000003|KnjName=青木|ChartNo=   00118", "00000004|KnjName=江藤|ChartNo=12345678"},
        {"新規登録：2件　上書き：0件", "2行目：カルテ番号「00118」は登録済み、またはファイル内で重複する"}, {7, 6}, {},
        {"1|カルテ番号「00118」 は、1行目の「青木（ｱｵｷ）」様と同じ番号です。", "1|2行目の「伊藤（ｲﾄｳ）」様の内容で",
         "2|カルテ番号「12345678」 は、3行目の「上田（ｳｴﾀﾞ）」様と同じ番号です。"});
    // Under automatic numbering the chart number is what finds the patient again. Importing the
    // same file twice thus offers to overwrite her, where a new number would store her double.
    row("the same file again, automatic numbering", 1, {"ｽｽﾞｷ ﾊﾅｺ,鈴木花子,00118,,2,,,,"}, 0,
        {"00000002|ChartNo=   00118|Gender=1"}, {done, "新規登録：0件　上書き：1件"}, {6},
        "UPDATE PATIENT SET ChartNo = '   00118', knaname = 'ｽｽﾞｷ ﾊﾅｺ' WHERE ptid = '00000002'",
        {"1|カルテ番号「00118」 は、登録済みの「鈴木花子（ｽｽﾞｷ ﾊﾅｺ）」様（ID:00000002）の番号です。"});
    // Under typed numbers 118 would become patient 00000118, but the chart number is patient 2's
    // already. The line is left out without a question, as no answer could give both the same
    // chart number.
    row("a chart number another stored patient holds, typed numbers", 2, {"ｱｵｷ,青木,118,,,,,,", "ｲﾄｳ,伊藤,119,,,,,,"},
        1, {"00000119|KnjName=伊藤"},
        {"1行目：カルテ番号「118」は登録済みの「鈴木花子」様（ID:00000002）のカルテ番号です"}, {},
        "UPDATE PATIENT SET ChartNo = '     118' WHERE ptid = '00000002'");
    // Every question that replaces a patient names who holds the number and
    // who the line is.
    row("the overwrite question names the patient stored and the line's", 2, {"ﾔﾏﾀﾞ ﾀﾛｳ,山田太郎,1,,1,,,,"}, 0,
        {"00000001|KnjName=既存患者|knaname=ｷｿﾞﾝ|Gender=1"}, {"1行目：登録済み、またはファイル内で重複する番号です"},
        {7}, "UPDATE PATIENT SET KnjName = '既存患者', knaname = 'ｷｿﾞﾝ', Gender = 1 WHERE ptid = '00000001'",
        {"1|ID:00000001 は、登録済みの「既存患者（ｷｿﾞﾝ）」様の番号です。",
         "1|1行目の「山田太郎（ﾔﾏﾀﾞ ﾀﾛｳ）」様の内容で上書きしますか？"});
    row("the overwrite question names the earlier line and the line's", 2, {"ｱｵｷ,青木,20,,,,,,", "ｲﾄｳ,伊藤,20,,,,,,"}, 1,
        {"00000020|KnjName=伊藤"}, {done, "新規登録：1件　上書き：0件"}, {6}, {},
        {"1|ID:00000020 は、1行目の「青木（ｱｵｷ）」様と同じ番号です。", "1|2行目の「伊藤（ｲﾄｳ）」様の内容で上書きしますか？"});
    // Every line left out is named where the desk can read it, and every
    // question and refusal by its line of the file.
    QStringList many{"ｱｵｷ,青木,10,,,,,,"};
    for (int i = 0; i < 11; ++i)
        many << QStringLiteral("山田,山田,%1,,,,,,").arg(30 + i);
    row("every line left out is named", 2, many, 1, {"00000010|KnjName=青木"},
        {"取り込まなかった行：11件", "ほか6行", "2行目：カナ氏名「山田」", "12行目：カナ氏名「山田」"});
    row("a question after a quoted cell with a line break names the file's line", 2,
        {"\"ﾔﾏﾀﾞ\nﾊﾅｺ\",山田花子,10,,,,,,", "ｱｵｷ,青木,A-1,,,,,,"}, 1, {"00000010|KnjName=山田花子"},
        {"3行目：番号が1～8桁の数字ではありません"}, {7}, {}, {"1|3行目の番号「A-1」"});
    // A reserved number refuses the whole file, also the good line before it; the box names the
    // line, the number as written and the number it stands for.
    row("a reserved number names its line and number", 2, {"ｱｵｷ,青木,10,,,,,,", "ｲﾄｳ,伊藤,99999998,,,,,,"}, 0, {},
        {"取込ファイルの2行目：番号「99999998」（ID:99999998）は管理者専用IDのため使用できません"}, {}, 
        "UPDATE SYS_OPE SET dronlyid = '99999998'");
}

// Every value of a line is stored as the file says, within what the
// registration stores, or the line is left out and named; a file refused
// whole names its line and stores nothing; the box counts what PATIENT
// holds.
void TestPatients2::importReadsAsTheFileSays()
{
    QFETCH(int, mode);
    QFETCH(QString, setup);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, answers);
    QFETCH(int, added);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, told);
    QFETCH(QStringList, asked);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = ?"), {mode});
    // Runs after the mode is set and before the table is noted, so what the case prepares belongs
    // to the state a refusal must leave unchanged.
    if (!setup.isEmpty())
        gadoCn->execute(setup);
    const QStringList before = testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT"));
    // Which constructor to use is known only at run time, and the object owns a temporary folder
    // that cannot be copied, so it is made on the heap.
    std::unique_ptr<ImportRun> file =
        bytes.isEmpty() ? std::make_unique<ImportRun>(lines) : std::make_unique<ImportRun>(ImportRun::Raw{bytes});
    // Under automatic numbering the first box is the question about new numbers. Its Yes goes in
    // front, so the answers of a case concern its own questions alone.
    msgbox::Script script(mode == 1 ? QList<int>{6} + answers : answers);
    file->run();
    QCOMPARE(script.shown().size(), answers.size() + (mode == 1 ? 2 : 1));
    // What the desk can read: the box, and the list behind its details button.
    const QString box = script.lastText() + QLatin1Char('\n') + script.shown().last().details;
    for (const QString& part : told)
        QVERIFY2(box.contains(part), qPrintable(box));
    for (const QString& part : asked) {
        // The cases count their questions from 1 without the one about new numbers, which shifts
        // them by one in mode 1: there 1| means the second box.
        const int n = part.section(QLatin1Char('|'), 0, 0).toInt() + (mode == 1 ? 1 : 0);
        const QString question = script.shown().value(n - 1).text;
        QVERIFY2(question.contains(part.section(QLatin1Char('|'), 1)), qPrintable(question));
    }
    // The box's counts are what PATIENT holds.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2 + added);
    // A box that counts nothing, such as a refusal, has no such figure, and the number added must
    // then be 0.
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("新規登録：(\\d+)件")).match(box);
    QCOMPARE(counts.hasMatch() ? counts.captured(1).toInt() : 0, added);
    // A refusal of the whole file names its line and changes nothing.
    if (box.contains(QStringLiteral("中止"))) {
        QVERIFY2(box.contains(QStringLiteral("行目")), qPrintable(box));
        QCOMPARE(testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT")), before);
    }
    for (const QString& want : stored) {
        const QStringList parts = want.split(QLatin1Char('|'));
        for (const QString& pair : parts.mid(1)) {
            const QString column = pair.section(QLatin1Char('='), 0, 0);
            // The column's name comes from the case and is put into the statement, as a parameter
            // cannot stand for it. Splitting at the first equals sign keeps one inside the value.
            const QVariant value = gadoCn->scalar(
                QStringLiteral("SELECT %1 FROM PATIENT WHERE ptid = ?").arg(column), {parts.first()});
            QCOMPARE(value.isNull() ? QStringLiteral("<null>") : value.toString(), pair.section(QLatin1Char('='), 1));
        }
    }
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::numberLockHeldElsewhere_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("import, automatic numbers") << "import auto";
    QTest::newRow("import, typed numbers") << "import typed";
    QTest::newRow("new patient, automatic number") << "new auto";
    QTest::newRow("new patient, typed number") << "new typed";
    QTest::newRow("address of a stored patient") << "address";
}

// Another desk's open transaction holds the lock of the patient numbers (it is
// registering a new patient, say) past this desk's busy wait (a fifth of a
// second in tests). What draws or stores a new number is told "busy" (message
// 34) and nothing more: no error box after it, no error-log row, nothing
// written. A stored patient's save does not take that lock: on PostgreSQL it
// is stored at once; on SQLite the other desk's open transaction holds the
// database's one write lock, so it is told busy the same way.
void TestPatients2::numberLockHeldElsewhere()
{
    QFETCH(QString, work);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The name of the case decides the mode: 2 when it ends in typed, otherwise 1, which holds for
    // the address case too.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = ?"), {work.endsWith(QLatin1String("typed")) ? 2 : 1});
    // The address before the test, needed twice: as the old value the save hands over and as what
    // must still be there when the save was refused.
    const QVariant address =
        gadoCn->scalar(QStringLiteral("SELECT address FROM PATIENT WHERE ptid = '00000001'"));
    db::Connection other;
    other.open(tdb.source());
    // The transaction is begun first and the lock taken within it. It stays open until the
    // rollback further down, so the work between runs against it the whole time.
    other.begin();
    GfncLockPtid(other);

    msgbox::Script script;
    // The imports give no result, so for them this stays 0, the same value a refused save answers;
    // the check below can then serve both.
    int result = 0;
    if (work.startsWith(QLatin1String("import"))) {
        if (work == QLatin1String("import auto"))
            script.queue(6);  // new numbers for every line: go on
        ImportRun file({QStringLiteral("ｱｵｷ,青木,7,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,8,,,,,,")});
        file.run();
    } else {
        SysOpeRec sys;
        QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
        patient::PtSave saver(sys);
        patient::PtInput in;
        in.knaname = QStringLiteral("ｶﾀｵｶ");
        if (work == QLatin1String("address")) {
            in.ptid = QStringLiteral("00000001");
            in.address = QStringLiteral("東京都港区");
            // For a stored patient the save gets the column to change with its new value, and the
            // same column with the value read before. It writes nothing else of the record.
            result = saver.write(in, false, {{QStringLiteral("address"), in.address}},
                                 {{QStringLiteral("address"), address}});
        } else {
            if (work == QLatin1String("new typed"))
                in.ptid = QStringLiteral("00000007");
            result = saver.write(in, true);
        }
    }
    // The other desk lets go before the checks, so that reading the tables waits for nobody and a
    // failing check leaves no lock behind.
    other.rollback();

    // The engine decides this one case: where the locks are finer the save goes through, and where
    // one writer holds the database it is told busy like the others.
    const bool saved = work == QLatin1String("address") && testsupport::engine() == db::Engine::PostgreSQL;
    QStringList shown;
    for (const msgbox::Shown& box : script.shown())
        shown << box.text;
    // The question about new numbers comes before the lock is needed. Without it the list holds
    // the message about the other desk and nothing more.
    if (work == QLatin1String("import auto"))
        shown.removeFirst();  // the question about new numbers
    if (saved) {
        QCOMPARE(result, -1);
        QCOMPARE(shown, QStringList());
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT address FROM PATIENT WHERE ptid = '00000001'")).toString(),
                 QStringLiteral("東京都港区"));
    } else {
        QCOMPARE(result, 0);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("他の端末で処理中のため")), qPrintable(shown.first()));
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT address FROM PATIENT WHERE ptid = '00000001'")), address);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatients2::importShowsProgress_data()
{
    // The stage in which the test acts, by the text the window shows for it. These texts are
    // compared letter by letter, here and in the test.
    QTest::addColumn<QString>("stage");  // the stage in which the desk acts ("" none)
    QTest::addColumn<QString>("act");    // "stop": the stop button; "end": an end from outside
    QTest::addColumn<int>("added");
    const QString reading = QStringLiteral("ファイルを読み取っています。");
    const QString checking = QStringLiteral("内容を確かめています。");
    const QString writing = QStringLiteral("登録しています。");
    QTest::newRow("runs to its end") << QString() << QString() << 3000;
    QTest::newRow("stopped while reading") << reading << "stop" << 0;
    QTest::newRow("stopped while checking") << checking << "stop" << 0;
    QTest::newRow("stopped while the lines are written") << writing << "stop" << 0;
    // An end of the session does not break off a writing that is under way: all 3000 lines are
    // kept, whereas the stop button at the same point keeps none.
    QTest::newRow("an end from outside while the lines are written") << writing << "end" << 3000;
}

// An import of thousands of lines shows its progress window from the reading
// to the commit, with the stage it is in and how far it has come, and the
// windows' loop runs meanwhile (the window repaints, timers fire). A stop at
// any stage leaves the database as it was and is told; an end from outside
// while the lines are written lets them be written, and the end's own steps
// run once their transaction has ended.
void TestPatients2::importShowsProgress()
{
    QFETCH(QString, stage);
    QFETCH(QString, act);
    QFETCH(int, added);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
    // Compared after a stop. The rows as text would show a change that the number of patients
    // hides.
    const QStringList before = testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT"));
    const int lines = 3000;
    QStringList file;
    for (int i = 0; i < lines; ++i)
        file << QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ,山田太郎,%1,1980/1/2,1,123-4567,東京都千代田区,03-1234-5678,").arg(100 + i);
    ImportRun run(file);

    // The window opens at once and the loop runs at every step.
    ptimport::Import::setProgressTimings(0, 0);
    int endCode = -1;
    int storedAtEnd = -1;
    bool endInTransaction = true;
    // Stands in for the real end of the program. It notes the state at the moment of the call: a
    // transaction still open, or fewer patients than expected, would mean that the end came too
    // early.
    ProgramEnd::setHandler([&](int code) {
        endCode = code;
        endInTransaction = gadoCn->inTransaction();
        storedAtEnd = count(QStringLiteral("SELECT COUNT(*) FROM PATIENT"));
    });
    // What was changed here belongs to the whole program: timings, end handler, and the state in
    // which boxes are answered by nobody. The guard resets it on each way out, also after a failed
    // check.
    const auto restore = qScopeGuard([] {
        ptimport::Import::setProgressTimings(-1, -1);
        ProgramEnd::setHandler({});
        msgbox::setNobodyThere(false);
        msgbox::unattended().clear();
    });
    // What the desk sees of the window each time the loop runs: each stage
    // and the furthest its bar came, and how often the window was painted.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && o->isWidgetType()
                && static_cast<QWidget*>(o)->window()->objectName() == QLatin1String("frmPtGetProgress"))
                ++count;
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    QStringList stages;
    QList<int> furthest;
    bool acted = false;
    // With an interval of 0 it fires whenever the event loop has nothing else to do. Since the
    // import blocks the test, it can fire only if the import itself lets the loop run.
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, this, [&] {
        QWidget* w = QApplication::activeModalWidget();
        // Other windows, or none yet, are passed over. The progress window is recognised by its
        // object name, and its parts below by theirs.
        if (!w || w->objectName() != QLatin1String("frmPtGetProgress"))
            return;
        const QString now = w->findChild<QLabel*>(QStringLiteral("lblStage"))->text();
        const int value = w->findChild<QProgressBar*>(QStringLiteral("barWork"))->value();
        // A new text starts a new entry, so stages holds each stage once, in order, and furthest
        // has one value for each of them.
        if (stages.isEmpty() || stages.last() != now) {
            stages << now;
            furthest << value;
        }
        furthest.last() = std::max(furthest.last(), value);
        // Acts once, and not before the bar has reached 1000, so that the stop or the end falls
        // into the middle of the stage with lines behind it and lines to come.
        if (!acted && now == stage && value >= 1000) {
            acted = true;
            if (act == QLatin1String("stop"))
                w->findChild<QPushButton*>(QStringLiteral("cmdStop"))->click();
            else
                SessionEnd::begin();
        }
    });
    look.start();
    msgbox::Script script;
    run.run();
    look.stop();
    qApp->removeEventFilter(&paints);

    // If the stage was not seen, or its bar did not get as far as 1000, nothing was done and the
    // checks below would prove nothing.
    QCOMPARE(acted, !stage.isEmpty());
    QVERIFY(!gadoCn->inTransaction());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2 + added);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    // More than three paintings show that the window was really redrawn during the work and not
    // only when it opened.
    QVERIFY2(paints.count > 3, qPrintable(QString::number(paints.count)));
    const QStringList all{QStringLiteral("ファイルを読み取っています。"), QStringLiteral("内容を確かめています。"),
                          QStringLiteral("登録しています。")};
    // The end from outside is grouped with the undisturbed run, because the import goes on to its
    // last stage in both.
    if (stage.isEmpty() || act == QLatin1String("end")) {
        // Every stage shown as it ran, its bar moving on.
        QCOMPARE(stages, all);
        // The bar need not be seen at its last value, so half the lines is enough for reading and
        // writing. While checking it runs beyond 3000, so that stage counts more steps than there
        // are lines.
        QVERIFY2(furthest.at(0) > lines / 2 && furthest.at(1) > lines && furthest.at(2) > lines / 2,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(furthest.at(0)).arg(furthest.at(1)).arg(furthest.at(2))));
    } else {
        // The stages up to the stop, and nothing of the import kept.
        QCOMPARE(stages.mid(0, all.indexOf(stage) + 1), all.mid(0, all.indexOf(stage) + 1));
        QCOMPARE(testsupport::tableRows(*gadoCn).value(QStringLiteral("PATIENT")), before);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().startsWith(QStringLiteral("取込を中止しました。")), qPrintable(script.lastText()));
    }
    if (act == QLatin1String("end")) {
        // The import confirmed finished; the end came once its transaction
        // had ended, and the closing box was answered by nobody.
        QCOMPARE(endCode, 0);
        // The handler ran after the commit, and the count it took holds the 3000 new patients and
        // the two of the clinic.
        QVERIFY(!endInTransaction);
        QCOMPARE(storedAtEnd, 2 + added);
        // The script saw no box: the closing message went to the list of unattended ones, as
        // nobody is at the desk to answer it while the program ends.
        QVERIFY(script.shown().isEmpty());
        QVERIFY(!msgbox::unattended().isEmpty());
        QVERIFY(msgbox::unattended().last().text.startsWith(QStringLiteral("患者情報の取込が完了しました。")));
    } else {
        // Without an end from outside the handler must not have been called, and the code keeps
        // its starting value.
        QCOMPARE(endCode, -1);
    }
}

KORVO_TEST_MAIN(TestPatients2)
#include "tst_patients2.moc"
