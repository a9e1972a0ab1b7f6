// The reservation search: criteria, the order of the list (registered
// patients first), names matched literally, clearing, and the book's button.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "common/pictures.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "reservation/frmRsvRcpt.h"
#include "reservation/frmRsvSrch.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using testsupport::Clinic;

namespace {

// Drives the reservation search window against a freshly built database and compares its list,
// line by line, with expected text. buildClinic() writes a small fixed set of doctors, patients
// and bookings around this day, a test may add rows of its own, openSearch() loads the window, and
// listed() turns its grid into comparable strings. The rows have to be written before the window
// opens and the search button is clicked. The tests share the global connection gadoCn, the clock
// and the table of child windows, which init() and cleanup() set up and drop around each run.
const QDate kToday(2024, 5, 13);  // a Monday

// Zero-padded spelling of a day, as in "2024/05/13". The SQL here compares tymd with this exact
// text, so another format would make the UPDATE statements match no row.
QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// Runs one statement on the global connection, so GfncDbConnect() has to have succeeded before.
// The values are bound to the question marks by position: their order in params must follow the
// statement, not the argument list of the caller.
void execute(const QString& sql, const QVariantList& params = {})
{
    gadoCn->execute(sql, params);
}

// Fills a frame row that already exists on place 1 of the doctor; it inserts nothing. A day, time
// or doctor without such a row leaves the table unchanged and raises no error here, so a wrong
// time shows only as a missing line later. A booking of several frames needs one call for each
// frame, with the same rsvid and nexttmin, startf 0 on the first frame and 1 on those that follow.
void book(int drid, const QDate& day, const QString& stime, const QString& ptid, int rsvid, int startf,
          int nexttmin, int careid, const QVariant& fname = {})
{
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, status = 0, gid = 'G', "
                           "nexttmin = ?, careid = ?, fname = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = 1"),
            {ptid, rsvid, startf, nexttmin, careid, fname, drid, ymd(day), stime});
}

// Two doctors of one place each; patients and bookings from yesterday to
// Wednesday.
bool buildClinic()
{
    // These functions answer -1 for success, so anything else ends the set-up. The connection
    // comes first because the clinic and the statements below work on gadoCn.
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    Clinic clinic;
    // Each doctor gets a single place. That is why book() can address a frame by ttno = 1 alone,
    // and why a test that needs a second place has to insert its row itself.
    clinic.horizon(30)
        .lastDay(kToday.addDays(-1))
        .doctor(1, 1, QStringLiteral("山田"))
        .doctor(2, 1, QStringLiteral("佐藤"))
        .patient(QStringLiteral("00000123"), QStringLiteral("歯科太郎"))
        .patient(QStringLiteral("00000124"), QStringLiteral("歯科花子"))
        .patient(QStringLiteral("00000125"), QStringLiteral("山田花子"));
    try {
        clinic.build();
        // The second name holds an underscore where the others have a blank. A search for "ｼｶ_"
        // must find only 00000124; were the underscore taken as a wildcard, it would match the
        // blank in "ｼｶ ﾀﾛｳ" too and bring in 00000123.
        const QList<QVariantList> kana{{QStringLiteral("ｼｶ ﾀﾛｳ"), QStringLiteral("00000123")},
                                       {QStringLiteral("ｼｶ_ﾊﾅｺ"), QStringLiteral("00000124")},
                                       {QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ"), QStringLiteral("00000125")}};
        for (const QVariantList& k : kana)
            execute(QStringLiteral("UPDATE PATIENT SET knaname = ? WHERE ptid = ?"), k);
        // Two care types, so that a search for one has bookings of the other to leave out. With
        // the entry for no choice they make the three entries that opening() counts.
        const QList<QVariantList> care{{1, QStringLiteral("検診")}, {2, QStringLiteral("抜歯")}};
        for (const QVariantList& c : care)
            execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (?, ?, 30)"), c);
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    // The empty frames have to exist before the bookings below, since book() only updates rows.
    // The doctors they belong to were written by clinic.build() above.
    if (Clinic::generateFrames(kToday) != -1)
        return false;
    // The bookings spread over three days, both doctors and several times, so that each criterion
    // separates them differently. Yesterday's row is inserted whole, with its own number 9, and
    // belongs to a patient who also has a booking today: a search for 123 would show it if past
    // days were not left out.
    const QDate tue = kToday.addDays(1), wed = kToday.addDays(2);
    // Yesterday's booking is never listed.
    execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, "
                           "nexttmin, careid, rsvid) VALUES (1, ?, '09:00', '09:30', 1, 1, '00000123', 0, 0, 30, 1, 9)"),
            {ymd(kToday.addDays(-1))});
    // Today, already begun, three frames.
    book(1, kToday, QStringLiteral("09:00"), QStringLiteral("00000123"), 1, 0, 90, 1);
    // The following frames repeat number 1 and the 90 minutes but carry startf 1. The list must
    // show one line for all three, "09:00 90", and no line for 09:30 or 10:00.
    book(1, kToday, QStringLiteral("09:30"), QStringLiteral("00000123"), 1, 1, 90, 1);
    book(1, kToday, QStringLiteral("10:00"), QStringLiteral("00000123"), 1, 1, 90, 1);
    // Care type 2 on both Tuesday bookings, under different doctors and patients: a search by care
    // type finds both, 10:00 before 11:00, and adding a doctor leaves one.
    book(2, tue, QStringLiteral("10:00"), QStringLiteral("00000124"), 2, 0, 30, 2);
    book(1, tue, QStringLiteral("11:00"), QStringLiteral("00000125"), 3, 0, 30, 2);
    // XXXXXXXX is the number of a caller who is not registered, so the name can come only from
    // fname. This booking is shown as "★ 山田一郎"; the next one has no fname and is shown as "★
    // 新規患者".
    book(2, wed, QStringLiteral("09:00"), QStringLiteral("XXXXXXXX"), 4, 0, 30, 0, QStringLiteral("山田一郎"));
    book(1, wed, QStringLiteral("10:00"), QStringLiteral("XXXXXXXX"), 5, 0, 30, 0);
    return true;
}

// The list as lines of its five columns.
QStringList listed(const frmRsvSrch& w)
{
    // Rows and columns of the grid count from 1, and text() takes the column first. The cells are
    // joined by one blank, so a line reads day, start, minutes, number, name; a name may hold
    // blanks itself, which matters to code that splits a line again.
    QStringList rows;
    for (int r = 1; r <= w.grdRsvList->rowCount(); ++r) {
        QStringList cols;
        for (int c = 1; c <= 5; ++c)
            cols << w.grdRsvList->text(c, r);
        rows << cols.join(QLatin1Char(' '));
    }
    return rows;
}

std::unique_ptr<frmRsvSrch> openSearch()
{
    // Form_Load() is called by hand before show(), so the choices and captions are in place when
    // the window appears. The caller owns the window; in the tests it is declared after the
    // message script and so is destroyed before it.
    auto w = std::make_unique<frmRsvSrch>();
    w->Form_Load();
    w->show();
    return w;
}

// The 90 is the length of the three frames from 09:00 to 10:30. These five lines must agree with
// the bookings in buildClinic(): a changed time, name or doctor there changes the results of many
// rows below.
const QString kToday123 = QStringLiteral("2024/05/13 09:00 90 00000123 歯科太郎");
const QString kTue124 = QStringLiteral("2024/05/14 10:00 30 00000124 歯科花子");
const QString kTue125 = QStringLiteral("2024/05/14 11:00 30 00000125 山田花子");
const QString kWedNamed = QStringLiteral("2024/05/15 09:00 30 XXXXXXXX ★ 山田一郎");
const QString kWedNew = QStringLiteral("2024/05/15 10:00 30 XXXXXXXX ★ 新規患者");

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a partner ending in
// _data runs once for each row of that table, and init() and cleanup() surround each single row,
// so no row sees what another one wrote.
class TestRsvSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void likePattern_data();
    void likePattern();
    void opening();
    void itemWord();
    void noCriterion();
    void search_data();
    void search();
    void bookingOnTheLastFrameDay_data();
    void bookingOnTheLastFrameDay();
    void outsideBookings_data();
    void outsideBookings();
    void bookingsReadFromFrames_data();
    void bookingsReadFromFrames();
    void careTypeWithCallersBeside_data();
    void careTypeWithCallersBeside();
    void minutesFromFrames_data();
    void minutesFromFrames();
    void callerFoundByHerName_data();
    void callerFoundByHerName();
    void daysSpeltWithoutZeros_data();
    void daysSpeltWithoutZeros();
    void clearAndRepeat();
    void openedFromTheBook();
    void valuesShownWhole();
};

void TestRsvSearch::initTestCase()
{
    // Done once, before the first test, since the picture folder does not change between tests.
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
}

void TestRsvSearch::init()
{
    // The clock stands at 10:05 so that the 09:00 booking has begun but not ended. It must still
    // be listed, which shows that the search goes by the day and not by the start time. The child
    // windows go back to their defaults, in case an earlier test left others.
    Clock::set(QDateTime(kToday, QTime(10, 5)));
    childWindows() = defaultChildWindows();
}

void TestRsvSearch::cleanup()
{
    // Runs after failed and skipped rows as well. likePattern() opens no connection, and a row may
    // be skipped before it has one, so both the pointer and its state are checked. The clock is
    // then given a null time, so that the fixed one does not carry over.
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    Clock::set(QDateTime());
}

void TestRsvSearch::likePattern_data()
{
    // A column name here must equal the variable name in the QFETCH of the test, and the type must
    // match. The backslashes are doubled for C++: the pattern for "10%" is %10\%%, where only the
    // outer percent signs are wildcards. The quote stays as typed.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain") << "ｼｶ" << "%ｼｶ%";
    QTest::newRow("percent") << "10%" << "%10\\%%";
    QTest::newRow("underscore") << "a_b" << "%a\\_b%";
    QTest::newRow("backslash") << "a\\b" << "%a\\\\b%";
    QTest::newRow("quote") << "O'N" << "%O'N%";
}

void TestRsvSearch::likePattern()
{
    // Calls the static function directly, so neither a database nor a window is needed. search()
    // later checks with real rows that the escaped characters are taken literally.
    QFETCH(QString, typed);
    QFETCH(QString, pattern);
    QCOMPARE(frmRsvSrch::likeContains(typed), pattern);
}

void TestRsvSearch::opening()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Set up before the window opens, so that a message raised while it loads is counted too. The
    // check further down expects none.
    msgbox::Script script;
    auto w = openSearch();
    QCOMPARE(w->windowTitle(), QStringLiteral("予約検索"));
    QCOMPARE(w->cmbDr->currentText(), QStringLiteral("指定なし"));
    // Three entries are the one for no choice and the two doctors of buildClinic(). The count is
    // what would reveal an extra entry, as the current text alone would not.
    QCOMPARE(w->cmbDr->count(), 3);  // the all entry is not offered
    QCOMPARE(w->cmbCareType->currentText(), QStringLiteral("指定なし"));
    QCOMPARE(w->cmbCareType->count(), 3);
    QVERIFY(w->txtPtId->text().isEmpty());
    QCOMPARE(w->grdRsvList->rowCount(), 0);
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->txtPtId));
    QVERIFY(script.shown().isEmpty());
    // Saves a picture of the window only when the variable names a file; in an ordinary run this
    // step does nothing.
    if (const QString shot = qEnvironmentVariable("KORVO_RSVSEARCH_SHOT"); !shot.isEmpty())
        QVERIFY(w->grab().save(shot));
    // Every caption shows whole, left of the box it names.
    for (const QLabel* l : {w->lblDrName, w->Label1, w->lblKnjName, w->lblKnaName, w->Label4}) {
        const QFontMetrics fm(l->font());
        // The room for a caption ends at the right edge of its label or at the left edge of the
        // number box, whichever comes first. A label 120 wide at x 10 with the box at x 100 has 90
        // pixels, because the box would cover the rest.
        const int room = qMin(l->contentsRect().width(), w->txtPtId->x() - l->x());
        QVERIFY2(fm.horizontalAdvance(l->text()) <= room, qPrintable(l->text()));
        QVERIFY2(fm.height() <= l->contentsRect().height(), qPrintable(l->text()));
    }
}

void TestRsvSearch::itemWord()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // A line break or a control character in the stored word shows as a blank.
    const QList<std::pair<QString, QString>> words{{QStringLiteral("チェア"), QStringLiteral("チェア：")},
                                                   {QStringLiteral("チェ\nア\u0007"), QStringLiteral("チェ ア ：")}};
    for (const auto& [stored, shown] : words) {
        execute(QStringLiteral("UPDATE SYS_OPE SET rsvbasef = 1, rsvstdstr = ?"), {stored});
        msgbox::Script script;
        auto w = openSearch();
        QCOMPARE(w->lblDrName->text(), shown);
        QVERIFY(script.shown().isEmpty());
    }
}

void TestRsvSearch::noCriterion()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openSearch();
    // The first search puts a line into the list. Without it, the last check could not tell a list
    // that was kept from one that was emptied, since both would have no rows.
    w->txtPtId->setText(QStringLiteral("123"));
    w->cmdSrch->click();
    QCOMPARE(listed(*w), QStringList{kToday123});
    w->txtPtId->setText({});
    w->cmdSrch->click();
    // Exactly one message in the whole test: the search by number before it must have shown none,
    // and the empty one must not go on to a second.
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().text, QStringLiteral("検索条件を入力してください。"));
    // The list keeps what it showed.
    QCOMPARE(listed(*w), QStringList{kToday123});
}

void TestRsvSearch::search_data()
{
    // A row that leaves the doctor open passes 0, and one that leaves the care type open passes
    // -1. The test looks both up by the data of the list entries, not by their position.
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("knj");
    QTest::addColumn<QString>("kna");
    QTest::addColumn<int>("careid");
    QTest::addColumn<QStringList>("expected");

    // Doctor 1 has no booking for 山田一郎, yet that line is expected: with the doctor as the only
    // criterion, unregistered callers are listed for either doctor, after the registered patients.
    // As soon as a name or a care type is added, as in the rows below, this no longer happens.
    QTest::newRow("doctor: his registered, then every unregistered")
        << 1 << "" << "" << "" << -1 << QStringList{kToday123, kTue125, kWedNamed, kWedNew};
    QTest::newRow("other doctor") << 2 << "" << "" << "" << -1 << QStringList{kTue124, kWedNamed, kWedNew};
    QTest::newRow("number without zeros") << 0 << "123" << "" << "" << -1 << QStringList{kToday123};
    // 山田 matches a registered patient's name and the name a caller left in fname, so both sources
    // have to be searched. 花子 with doctor 2 leaves out 山田花子, whose booking is with doctor 1.
    QTest::newRow("kanji part, both kinds") << 0 << "" << "山田" << "" << -1 << QStringList{kTue125, kWedNamed};
    QTest::newRow("kanji with doctor") << 2 << "" << "花子" << "" << -1 << QStringList{kTue124};
    QTest::newRow("kana part") << 0 << "" << "" << "ﾊﾅｺ" << -1 << QStringList{kTue124, kTue125};
    QTest::newRow("kana underscore literal") << 0 << "" << "" << "ｼｶ_" << -1 << QStringList{kTue124};
    // An unescaped percent sign would match every kana name and list all registered bookings. The
    // empty result therefore proves the escaping, and the quote in the next row proves that it
    // neither breaks the statement nor causes a message.
    QTest::newRow("kana percent literal") << 0 << "" << "" << "%" << -1 << QStringList{};
    QTest::newRow("kana quote") << 0 << "" << "" << "'" << -1 << QStringList{};
    QTest::newRow("care type") << 0 << "" << "" << "" << 2 << QStringList{kTue124, kTue125};
    QTest::newRow("care type and doctor") << 1 << "" << "" << "" << 1 << QStringList{kToday123};
}

void TestRsvSearch::search()
{
    QFETCH(int, drid);
    QFETCH(QString, ptid);
    QFETCH(QString, knj);
    QFETCH(QString, kna);
    QFETCH(int, careid);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openSearch();
    w->cmbDr->setCurrentIndex(w->cmbDr->findData(drid));
    w->txtPtId->setText(ptid);
    w->txtKnjName->setText(knj);
    w->txtKnaName->setText(kna);
    // The box must hand on what was set. If it dropped or changed an underscore, a percent sign or
    // a quote, the rows for those characters would no longer test the search.
    QCOMPARE(w->txtKnaName->text(), kna);
    w->cmbCareType->setCurrentIndex(w->cmbCareType->findData(careid));
    w->cmdSrch->click();
    QCOMPARE(listed(*w), expected);
    QVERIFY(script.shown().isEmpty());
    // No override cursor may be left when the search has ended, including the rows that find
    // nothing.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Bookings of the outside telephone system: without a number and with startf
// Null on every frame. A booking is listed once, by its first frame (a frame
// that continues one of the same booking is none), by patient and by doctor.
void TestRsvSearch::outsideBookings_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QStringList>("expected");

    // Thursday gives two lines for one patient: 10:00 with 60 minutes covers the 10:30 frame and
    // ends at 11:00, and the free frame at 11:00 separates the booking at 11:30.
    const QString thu1000 = QStringLiteral("2024/05/16 10:00 60 00000124 歯科花子");
    const QString thu1130 = QStringLiteral("2024/05/16 11:30 30 00000124 歯科花子");
    const QString fri0900 = QStringLiteral("2024/05/17 09:00 30 00000125 山田花子");
    const QString fri0930 = QStringLiteral("2024/05/17 09:30 30 00000125 山田花子");
    QTest::newRow("by patient") << 0 << "124" << QStringList{kTue124, thu1000, thu1130};
    // This row proves the order of the two groups: the registered patient's Thursday lines come
    // before the callers' Wednesday lines, so the day sorts only within a group.
    QTest::newRow("by doctor") << 2 << "" << QStringList{kTue124, thu1000, thu1130, kWedNamed, kWedNew};
    QTest::newRow("by doctor, status changes")
        << 1 << "" << QStringList{kToday123, kTue125, fri0900, fri0930, kWedNamed, kWedNew};
}

void TestRsvSearch::outsideBookings()
{
    QFETCH(int, drid);
    QFETCH(QString, ptid);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate thu = kToday.addDays(3), fri = kToday.addDays(4);
    // Thursday: 10:00 and 10:30 one booking of 60 minutes; 11:30 another one.
    book(2, thu, QStringLiteral("10:00"), QStringLiteral("00000124"), 0, 0, 60, 0);
    // Same patient and same 60 minutes as the frame before it. Once the number and startf are
    // Null, these and the adjoining times are what is left to show that the two frames belong
    // together.
    book(2, thu, QStringLiteral("10:30"), QStringLiteral("00000124"), 0, 0, 60, 0);
    book(2, thu, QStringLiteral("11:30"), QStringLiteral("00000124"), 0, 0, 30, 0);
    // Friday: a checked-in frame, then a cancelled one: two bookings.
    book(1, fri, QStringLiteral("09:00"), QStringLiteral("00000125"), 0, 0, 30, 0);
    book(1, fri, QStringLiteral("09:30"), QStringLiteral("00000125"), 0, 0, 30, 0);
    // Replaces the zeros that book() stored by Null. The condition on ptid keeps the free frames
    // of both days as they were. It has to run after all the book() calls, which would write the
    // zeros again.
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, startf = NULL, gid = 'C' WHERE tymd IN (?, ?) "
                           "AND ptid IS NOT NULL"),
            {ymd(thu), ymd(fri)});
    // Different status values split what would otherwise be two adjoining frames of one patient.
    // The test expects two lines of 30 minutes, 09:00 and 09:30.
    execute(QStringLiteral("UPDATE RESERV SET status = 1 WHERE tymd = ? AND stime = '09:00' AND drid = 1"), {ymd(fri)});
    execute(QStringLiteral("UPDATE RESERV SET status = 2 WHERE tymd = ? AND stime = '09:30' AND drid = 1"), {ymd(fri)});
    msgbox::Script script;
    auto w = openSearch();
    w->cmbDr->setCurrentIndex(w->cmbDr->findData(drid));
    w->txtPtId->setText(ptid);
    w->cmdSrch->click();
    QCOMPARE(listed(*w), expected);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

// A booking of the outside system on the last frame day, its day spelt as
// that system writes it and its times with seconds: found by patient and by
// doctor, listed once.
void TestRsvSearch::bookingOnTheLastFrameDay_data()
{
    QTest::addColumn<QString>("form");  // how the day is spelt
    QTest::addColumn<bool>("seconds");
    // The form is a QDate format and the seconds flag applies to the times. The list is expected
    // to show both as stored, so the same form also builds the expected line.
    QTest::newRow("yyyy/mm/dd") << "yyyy/MM/dd" << false;
    QTest::newRow("yyyy/m/d") << "yyyy/M/d" << false;
    QTest::newRow("a blank after the day") << "yyyy/MM/dd " << false;
    QTest::newRow("a blank after the day, 10:00:00") << "yyyy/MM/dd " << true;
}

void TestRsvSearch::bookingOnTheLastFrameDay()
{
    QFETCH(QString, form);
    QFETCH(bool, seconds);
    // Checked before the database is created. On PostgreSQL only the first two rows run; the other
    // two have a blank after the day.
    if ((form.endsWith(QLatin1Char(' ')) || seconds) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day and no seconds");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate last = GfncLatestStoredDay(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
    // Makes sure the frames reach well past the bookings of buildClinic(), which end on Wednesday.
    // The UPDATE below picks its rows by the day alone, so a booking already on that day would be
    // changed with them. An invalid day fails here too.
    QVERIFY(last > kToday.addDays(7));
    book(2, last, QStringLiteral("10:00"), QStringLiteral("00000124"), 0, 0, 60, 0);
    book(2, last, QStringLiteral("10:30"), QStringLiteral("00000124"), 0, 0, 60, 0);
    const QString sec = seconds ? QStringLiteral(":00") : QStringLiteral("");
    // The WHERE clause still names the padded day that book() used, while SET writes the new
    // spelling. Both frames change in one statement and keep the same spelling, and with seconds
    // 10:00 becomes 10:00:00 at the start and end alike.
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, startf = NULL, gid = 'C', tymd = ?, stime = stime || ?, "
                           "etime = etime || ? WHERE tymd = ? AND ptid IS NOT NULL"),
            {last.toString(form), sec, sec, ymd(last)});
    // Listed as stored.
    const QString line = last.toString(form) + QStringLiteral(" 10:00") + sec + QStringLiteral(" 60 00000124 歯科花子");
    for (const bool byDoctor : {false, true}) {
        msgbox::Script script;
        auto w = openSearch();
        if (byDoctor)
            w->cmbDr->setCurrentIndex(w->cmbDr->findData(2));
        else
            w->txtPtId->setText(QStringLiteral("124"));
        w->cmdSrch->click();
        // A search by doctor also lists the two unregistered callers of Wednesday after the
        // registered patients. Only the first two lines are compared then; a search by number has
        // to give exactly these two.
        const QStringList rows = listed(*w);
        if (byDoctor)
            QCOMPARE(rows.mid(0, 2), QStringList({kTue124, line}));
        else
            QCOMPARE(rows, QStringList({kTue124, line}));
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    }
}

void TestRsvSearch::bookingsReadFromFrames_data()
{
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");

    // The second caller is the harder case: if the frames at 10:00 and 10:30 were joined into one
    // booking, it would carry the first caller's name and this search would find nothing or show
    // the wrong line.
    QTest::newRow("the second caller by her name")
        << "" << "鈴木" << QStringList{QStringLiteral("2024/05/18 10:30 30 XXXXXXXX ★ 鈴木花子")};
    QTest::newRow("the first caller by his name")
        << "" << "山本" << QStringList{QStringLiteral("2024/05/18 10:00 30 XXXXXXXX ★ 山本一郎")};
    QTest::newRow("two bookings of one patient side by side")
        << "123" << ""
        << QStringList{kToday123, QStringLiteral("2024/05/18 14:00 30 00000123 歯科太郎"),
                       QStringLiteral("2024/05/18 14:30 30 00000123 歯科太郎")};
    QTest::newRow("a numbered booking across places")
        << "124" << "" << QStringList{kTue124, QStringLiteral("2024/05/18 11:00 60 00000124 歯科花子")};
}

// The list reads each booking from its frames, as the book and the closing
// do: two callers side by side are two bookings, each found by its own name;
// two bookings of one patient side by side are two; a numbered booking whose
// second frame stands on another place (startf Null) is one.
void TestRsvSearch::bookingsReadFromFrames()
{
    QFETCH(QString, ptid);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate sat = kToday.addDays(5);
    // The outside system's rows: no number, startf Null.
    auto outside = [&](int drid, const QString& stime, const QString& ptid, const QVariant& fname, const QVariant& tel,
                       int careid) {
        execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = NULL, startf = NULL, status = 0, gid = 'C', "
                               "nexttmin = 30, careid = ?, fname = ?, ftelno = ? "
                               "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = 1"),
                {ptid, careid, fname, tel, drid, ymd(sat), stime});
    };
    outside(1, QStringLiteral("10:00"), QStringLiteral("XXXXXXXX"), QStringLiteral("山本一郎"),
            QStringLiteral("0311112222"), 0);
    outside(1, QStringLiteral("10:30"), QStringLiteral("XXXXXXXX"), QStringLiteral("鈴木花子"),
            QStringLiteral("0333334444"), 0);
    // A null value that still has the string type, for the patient's bookings that carry neither a
    // caller's name nor a telephone number.
    const QVariant none(QMetaType::fromType<QString>());
    outside(2, QStringLiteral("14:00"), QStringLiteral("00000123"), none, none, 1);
    outside(2, QStringLiteral("14:30"), QStringLiteral("00000123"), none, none, 2);
    // Booking 80: 11:00 on place 1, 11:30 on place 2.
    book(1, sat, QStringLiteral("11:00"), QStringLiteral("00000124"), 80, 0, 60, 0);
    // Inserted, because the doctor has one place and so no frame row exists for place 2. The
    // shared number 80 ties the two rows together; its startf is Null, so that flag cannot tell
    // that this frame continues the booking. One line with 60 minutes is expected.
    execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, "
                           "nexttmin, careid, rsvid, gid) VALUES (1, ?, '11:30', '12:00', 2, 1, '00000124', NULL, 0, "
                           "60, 0, 80, 'C')"),
            {ymd(sat)});
    msgbox::Script script;
    auto w = openSearch();
    w->txtPtId->setText(ptid);
    w->txtKnjName->setText(name);
    w->cmdSrch->click();
    QCOMPARE(listed(*w), expected);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvSearch::careTypeWithCallersBeside_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("knj");
    QTest::addColumn<int>("careid");
    QTest::addColumn<QStringList>("expected");

    const QString thu124 = QStringLiteral("2024/05/16 11:00 60 00000124 歯科花子");
    const QString thu123first = QStringLiteral("2024/05/16 14:00 30 00000123 歯科太郎");
    const QString thu123second = QStringLiteral("2024/05/16 14:30 30 00000123 歯科太郎");
    const QString thu125 = QStringLiteral("2024/05/16 15:00 60 00000125 山田花子");
    // Three kinds of rows have to stay out here: the callers of care type 2 at 10:00, the first
    // booking of 00000123, which has type 1, and the 15:00 booking, where only the second frame
    // has type 2.
    QTest::newRow("care type alone") << 0 << "" << "" << 2 << QStringList{kTue124, kTue125, thu124, thu123second};
    QTest::newRow("the other care type") << 0 << "" << "" << 1 << QStringList{kToday123, thu123first, thu125};
    QTest::newRow("with a doctor") << 1 << "" << "" << 2 << QStringList{kTue125, thu124};
    QTest::newRow("with a number") << 0 << "123" << "" << 2 << QStringList{thu123second};
    // The caller 歯科一郎 matches both this name and this care type and is still not expected. Without
    // a care type, a name alone does find callers, as search_data() shows.
    QTest::newRow("with a name") << 0 << "" << "歯科" << 2 << QStringList{kTue124, thu124, thu123second};
    QTest::newRow("with a name and a doctor") << 2 << "" << "歯科" << 1 << QStringList{thu123first};
}

// The care type is the booking's, as its first frame holds it: the callers'
// bookings of the outside system beside them (of the same care type too) are
// not listed, a booking beside another of the same patient is listed alone,
// and a booking whose following frame alone holds it is not.
void TestRsvSearch::careTypeWithCallersBeside()
{
    QFETCH(int, drid);
    QFETCH(QString, ptid);
    QFETCH(QString, knj);
    QFETCH(int, careid);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate thu = kToday.addDays(3);
    // The outside system's rows (no number, startf Null): callers, and a
    // patient's booking of two frames.
    book(1, thu, QStringLiteral("10:00"), QStringLiteral("XXXXXXXX"), 0, 0, 30, 2, QStringLiteral("山本一郎"));
    book(1, thu, QStringLiteral("10:30"), QStringLiteral("XXXXXXXX"), 0, 0, 30, 1, QStringLiteral("鈴木花子"));
    book(2, thu, QStringLiteral("10:00"), QStringLiteral("XXXXXXXX"), 0, 0, 30, 2, QStringLiteral("歯科一郎"));
    book(1, thu, QStringLiteral("11:00"), QStringLiteral("00000124"), 0, 0, 60, 2);
    book(1, thu, QStringLiteral("11:30"), QStringLiteral("00000124"), 0, 0, 60, 2);
    // The number 0 marks the five rows meant for the outside system, so this statement can pick
    // them out. The bookings written below have the numbers 30 to 32 and keep them.
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, startf = NULL, gid = 'C' WHERE tymd = ? AND rsvid = 0"),
            {ymd(thu)});
    // Two bookings of one patient side by side, of two care types.
    book(2, thu, QStringLiteral("14:00"), QStringLiteral("00000123"), 30, 0, 30, 1);
    book(2, thu, QStringLiteral("14:30"), QStringLiteral("00000123"), 31, 0, 30, 2);
    // The care type searched on the following frame only.
    book(2, thu, QStringLiteral("15:00"), QStringLiteral("00000125"), 32, 0, 60, 1);
    book(2, thu, QStringLiteral("15:30"), QStringLiteral("00000125"), 32, 1, 60, 2);
    // book() does not report a frame it failed to find, so the rows are counted: five of the
    // outside system and four of the numbered bookings make nine. Without this, a caller who was
    // never stored would pass for one correctly left out.
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ? AND ptid IS NOT NULL"),
                            {ymd(thu)})
                 .toInt(),
             9);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ? AND startf IS NULL "
                                           "AND rsvid IS NULL"),
                            {ymd(thu)})
                 .toInt(),
             5);
    msgbox::Script script;
    auto w = openSearch();
    w->cmbDr->setCurrentIndex(w->cmbDr->findData(drid));
    w->txtPtId->setText(ptid);
    w->txtKnjName->setText(knj);
    w->cmbCareType->setCurrentIndex(w->cmbCareType->findData(careid));
    w->cmdSrch->click();
    QCOMPARE(listed(*w), expected);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvSearch::minutesFromFrames_data()
{
    QTest::addColumn<QStringList>("frames");  // "start number startf nexttmin", "-" for Null
    QTest::addColumn<QStringList>("days");    // "start minutes" of the day's rows

    // With no length stored, three adjoining frames of 30 minutes make one booking of 90. In the
    // next row the first frame's 30 minutes end at 10:30, so the second frame is a booking of its
    // own; it shows 30 although 60 is stored, because it holds one frame.
    QTest::newRow("outside, three frames, no length stored")
        << QStringList{"10:00 - - -", "10:30 - - -", "11:00 - - -"} << QStringList{"10:00 90"};
    QTest::newRow("outside, the first frame's length ends the booking")
        << QStringList{"10:00 - - 30", "10:30 - - 60"} << QStringList{"10:00 30", "10:30 30"};
    // startf 1 and the shared number 80 join the frames, so two of them give 60 against the stored
    // 30. In the next row one single frame gives 30 against the stored 90.
    QTest::newRow("numbered, a shorter length stored")
        << QStringList{"10:00 80 0 30", "10:30 80 1 30"} << QStringList{"10:00 60"};
    QTest::newRow("numbered, a longer length stored") << QStringList{"10:00 81 0 90"} << QStringList{"10:00 30"};
}

// The minutes column shows the minutes a booking's frames hold, as the book
// reads its frames, not the length stored on its first frame.
void TestRsvSearch::minutesFromFrames()
{
    QFETCH(QStringList, frames);
    QFETCH(QStringList, days);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate thu = kToday.addDays(3);
    const QString thuText = ymd(thu);
    // Turns one field of a frame text into a value to bind: "-" becomes a null of integer type,
    // anything else a number. A bare toInt() would give 0 for "-", and 0 is a valid startf.
    auto value = [](const QString& v) {
        return v == QLatin1String("-") ? QVariant(QMetaType::fromType<int>()) : QVariant(v.toInt());
    };
    for (const QString& f : frames) {
        // The parts are start, number, startf and length, in that order. A frame without a number
        // gets gid 'C' and one with a number 'G', as in the other tests. The start must be a frame
        // time that exists, since this too is an UPDATE.
        const QStringList p = f.split(QLatin1Char(' '));
        execute(QStringLiteral("UPDATE RESERV SET ptid = '00000124', rsvid = ?, startf = ?, nexttmin = ?, firstf = 1, "
                               "status = 0, careid = 1, gid = ? WHERE drid = 2 AND tymd = ? AND stime = ? AND ttno = 1"),
                {value(p[1]), value(p[2]), value(p[3]),
                 p[1] == QLatin1String("-") ? QStringLiteral("C") : QStringLiteral("G"), thuText, p[0]});
    }
    msgbox::Script script;
    auto w = openSearch();
    w->txtPtId->setText(QStringLiteral("124"));
    w->cmdSrch->click();
    QStringList seen;
    // The search also finds the patient's Tuesday booking, which is dropped by its day. Sections 1
    // and 2 are the start and the minutes: "2024/05/16 10:00 90 00000124 歯科花子" gives "10:00 90".
    for (const QString& row : listed(*w))
        if (row.startsWith(thuText))
            seen << row.section(QLatin1Char(' '), 1, 2);
    QCOMPARE(seen, days);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvSearch::callerFoundByHerName_data()
{
    QTest::addColumn<QString>("box");       // "knj" or "kna"
    QTest::addColumn<QString>("keys");      // typed key by key
    QTest::addColumn<QString>("boxText");   // what the box holds then
    QTest::addColumn<QStringList>("expected");

    const QString thuCaller = QStringLiteral("2024/05/16 10:00 30 XXXXXXXX ★ ﾔﾏﾀﾞ ﾊﾅｺ");
    const QString friCaller = QStringLiteral("2024/05/17 10:00 30 XXXXXXXX ★ 山田 花子");
    // The kana box finds 00000125 by the kana name of the patient table and the caller by the name
    // in the booking. The kanji box finds only the caller for ヤマダ, as the patient is registered
    // there as 山田花子.
    QTest::newRow("kana box, half-width kana") << "kna" << "ﾔﾏﾀﾞ" << "ﾔﾏﾀﾞ" << QStringList{kTue125, thuCaller};
    QTest::newRow("kana box, full-width kana typed") << "kna" << "ヤマダ" << "ﾔﾏﾀﾞ" << QStringList{kTue125, thuCaller};
    // The box itself changes what is typed: the four half-width characters ﾔﾏﾀﾞ become the three
    // full-width ones ヤマダ. The stored name is half-width, so the search has to bridge that
    // difference.
    QTest::newRow("kanji box, half-width kana typed") << "knj" << "ﾔﾏﾀﾞ" << "ヤマダ" << QStringList{thuCaller};
    QTest::newRow("kanji box, full-width kana") << "knj" << "ヤマダ" << "ヤマダ" << QStringList{thuCaller};
    QTest::newRow("kanji box, hiragana") << "knj" << "やまだ" << "やまだ" << QStringList{thuCaller};
    // The blank is widened along with the kana, so the search text holds a full-width blank while
    // the stored name has a half-width one. They must still match.
    QTest::newRow("kanji box, the whole name") << "knj" << "ﾔﾏﾀﾞ ﾊﾅｺ" << "ヤマダ　ハナコ" << QStringList{thuCaller};
    QTest::newRow("kanji box, kanji as stored")
        << "knj" << "山田" << "山田" << QStringList{kTue125, kWedNamed, friCaller};
}

// A caller not yet registered is found by her own name in either box: the
// booking dialog stores it half-width ("ﾔﾏﾀﾞ ﾊﾅｺ"), the outside system may
// store it in kanji. The name is typed key by key, as the desk types it.
void TestRsvSearch::callerFoundByHerName()
{
    QFETCH(QString, box);
    QFETCH(QString, keys);
    QFETCH(QString, boxText);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday.addDays(3), QStringLiteral("10:00"), QStringLiteral("XXXXXXXX"), 6, 0, 30, 1,
         QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ"));
    book(2, kToday.addDays(4), QStringLiteral("10:00"), QStringLiteral("XXXXXXXX"), 7, 0, 30, 1,
         QStringLiteral("山田 花子"));
    msgbox::Script script;
    auto w = openSearch();
    widgets::TextBox* typedInto = box == QLatin1String("knj") ? w->txtKnjName : w->txtKnaName;
    // Focus comes first because the name arrives as keystrokes. setText() would not show how the
    // box treats typed characters, which is the point of this test.
    typedInto->setFocus();
    testsupport::typeKeys(typedInto, keys);
    // Checked before the search, so that a failure here points to the box and one further down to
    // the search.
    QCOMPARE(typedInto->text(), boxText);
    w->cmdSrch->click();
    QCOMPARE(listed(*w), expected);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvSearch::daysSpeltWithoutZeros_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("knj");
    QTest::addColumn<QString>("kna");
    QTest::addColumn<int>("careid");
    QTest::addColumn<QStringList>("expected");

    const QString thu124 = QStringLiteral("2024/5/16 10:00 60 00000124 歯科花子");
    const QString fri125 = QStringLiteral("2024/5/17 09:00 30 00000125 山田花子");
    const QString satCaller = QStringLiteral("2024/5/18 11:00 30 XXXXXXXX ★ 山田次郎");
    // Days sort by their text: a day spelt without zeros after the others.
    QTest::newRow("by doctor") << 2 << "" << "" << "" << -1
                               << QStringList{kTue124, thu124, kWedNamed, kWedNew, satCaller};
    QTest::newRow("by number") << 0 << "125" << "" << "" << -1 << QStringList{kTue125, fri125};
    QTest::newRow("by kanji name") << 0 << "" << "山田" << "" << -1
                                   << QStringList{kTue125, fri125, kWedNamed, satCaller};
    QTest::newRow("by kana name and doctor") << 1 << "" << "" << "ﾊﾅｺ" << -1 << QStringList{kTue125, fri125};
    QTest::newRow("by care type") << 0 << "" << "" << "" << 2 << QStringList{kTue124, kTue125, thu124};
}

// Rows of the outside system may spell a day without zeros ("2024/5/16"):
// such a coming day is found by every criterion and listed as stored; a past
// day spelt so is not, nor a text of a day's shape that is no day.
void TestRsvSearch::daysSpeltWithoutZeros()
{
    QFETCH(int, drid);
    QFETCH(QString, ptid);
    QFETCH(QString, knj);
    QFETCH(QString, kna);
    QFETCH(int, careid);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Inserted whole, as the generated frames have padded days that an UPDATE by such a spelling
    // would not find. The ten values of each row below follow the question marks: doctor, day,
    // start, end, ptid, startf, nexttmin, careid, rsvid and fname.
    const QString insert = QStringLiteral(
        "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, nexttmin, careid, rsvid, "
        "fname, gid) VALUES (?, ?, ?, ?, 1, 1, ?, ?, 0, ?, ?, ?, ?, 'G')");
    const QVariant none(QMetaType::fromType<QString>());
    const QList<QVariantList> rows{
        {2, "2024/5/16", "10:00", "10:30", "00000124", 0, 60, 2, 20, none},
        {2, "2024/5/16", "10:30", "11:00", "00000124", 1, 60, 2, 20, none},
        {1, "2024/5/17", "09:00", "09:30", "00000125", 0, 30, 1, 21, none},
        {2, "2024/5/18", "11:00", "11:30", "XXXXXXXX", 0, 30, 0, 22, QStringLiteral("山田次郎")},
        // Last Monday, spelt so: no coming day.
        {1, "2024/5/6", "09:00", "09:30", "00000125", 0, 30, 2, 23, none},
        {2, "2024/5/6", "09:00", "09:30", "XXXXXXXX", 0, 30, 0, 24, QStringLiteral("山田次郎")},
        // Zero-padded in shape but no day: not a coming day either.
        {1, "2024/05/1a", "09:00", "09:30", "00000125", 0, 30, 2, 25, none},
        {2, "2024/05/1a", "11:00", "11:30", "XXXXXXXX", 0, 30, 0, 26, QStringLiteral("山田次郎")},
    };
    // The rows that must stay out are chosen to match the criteria otherwise: 00000125 under
    // doctor 1 with care type 2, and the caller 山田次郎. Compared as plain text, "2024/5/6" would
    // come after "2024/05/13" and count as a coming day, so the search has to read the day itself.
    for (const QVariantList& r : rows)
        execute(insert, r);
    msgbox::Script script;
    auto w = openSearch();
    w->cmbDr->setCurrentIndex(w->cmbDr->findData(drid));
    w->txtPtId->setText(ptid);
    w->txtKnjName->setText(knj);
    w->txtKnaName->setText(kna);
    w->cmbCareType->setCurrentIndex(w->cmbCareType->findData(careid));
    w->cmdSrch->click();
    QCOMPARE(listed(*w), expected);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvSearch::clearAndRepeat()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openSearch();
    // Three criteria at once, so that the clearing below has something to reset in each box. The
    // care type keeps the caller 山田一郎 out, which leaves one line.
    w->cmbDr->setCurrentIndex(w->cmbDr->findData(1));
    w->txtKnjName->setText(QStringLiteral("山田"));
    w->cmbCareType->setCurrentIndex(w->cmbCareType->findData(2));
    w->cmdSrch->click();
    QCOMPARE(listed(*w), QStringList{kTue125});
    // The same search again replaces the list.
    w->cmdSrch->click();
    QCOMPARE(listed(*w), QStringList{kTue125});

    // Clearing empties the name, the care type and the list but keeps the doctor, and shows no
    // message.
    w->cmdAllClear->click();
    QVERIFY(w->txtKnjName->text().isEmpty());
    QCOMPARE(w->cmbCareType->currentIndex(), 0);
    QCOMPARE(w->grdRsvList->rowCount(), 0);
    QCOMPARE(w->cmbDr->currentData().toInt(), 1);
    QVERIFY(script.shown().isEmpty());
}

void TestRsvSearch::openedFromTheBook()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    // The local variable hides the function book() in this test, so a further booking has to be
    // written before this line.
    auto book = std::make_unique<frmRsvRcpt>(nullptr);
    book->Form_Load();
    QVERIFY(!book->isUnloaded());
    book->show();
    (void)QTest::qWaitFor([&] { return !book->PVblnFirstActivate; }, 2000);
    // A disabled button ignores click(), so no window would open and the empty result further down
    // would not show why.
    QVERIFY(book->cmdRsvSrch->isEnabled());
    QStringList seen;
    // Queued before the click, because cmdRsvSrch->click() does not return while the modal search
    // window is open. The function then runs in that window's event loop, where it searches,
    // copies the list and closes the window so that the click can return. If another window is
    // active, it leaves seen empty and the comparison fails.
    QTimer::singleShot(0, [&seen] {
        auto* dlg = qobject_cast<frmRsvSrch*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        dlg->txtPtId->setText(QStringLiteral("124"));
        dlg->cmdSrch->click();
        seen = listed(*dlg);
        dlg->cmdClose->click();
    });
    book->cmdRsvSrch->click();
    QCOMPARE(seen, QStringList{kTue124});
    QVERIFY(script.shown().isEmpty());
}

// Every value of the list shows whole in its column: the day, the times, the
// number and a long name.
void TestRsvSearch::valuesShownWhole()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00000126', ?)"),
            {QStringLiteral("長谷川部さくら子左衛門")});
    // Gives the long name a booking with doctor 1 on Thursday, between that doctor's Tuesday
    // booking and the callers.
    book(1, kToday.addDays(3), QStringLiteral("10:00"), QStringLiteral("00000126"), 6, 0, 30, 1);
    msgbox::Script script;
    auto w = openSearch();
    w->cmbDr->setCurrentIndex(w->cmbDr->findData(1));
    w->cmdSrch->click();
    // The five lines are today's, Tuesday's, the new one and the two callers, who follow the
    // registered patients. The long name is therefore in row 3, column 5; checking it makes sure
    // the widths below are measured with it.
    QCOMPARE(w->grdRsvList->rowCount(), 5);
    QCOMPARE(w->grdRsvList->text(5, 3), QStringLiteral("長谷川部さくら子左衛門"));
    const QFontMetrics fm(w->grdRsvList->font());
    for (int r = 1; r <= w->grdRsvList->rowCount(); ++r)
        for (int c = 1; c <= 5; ++c) {
            // Measured with the grid's own font. The 4 added is both margins, and the strict
            // comparison leaves at least one more pixel for the grid line: a text of 75 pixels
            // needs a column of at least 80.
            const QString text = w->grdRsvList->text(c, r);
            // The text between the cell's margins of 2 pixels and its grid line.
            QVERIFY2(fm.horizontalAdvance(text) + 4 < w->grdRsvList->colWidth(c),
                     qPrintable(QStringLiteral("%1 in column %2 of %3 pixels")
                                    .arg(text)
                                    .arg(c)
                                    .arg(w->grdRsvList->colWidth(c))));
        }
    QVERIFY(script.shown().isEmpty());
}

// The .moc file included after this holds the meta-object code of the class. It is needed here
// because a class with Q_OBJECT is declared in a .cpp file; without it the program would not link.
KORVO_TEST_MAIN(TestRsvSearch)
#include "tst_rsvsearch.moc"
