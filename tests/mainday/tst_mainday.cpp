// The main window's shown day: its bounds, the change steps, the today button,
// the doctor choice, the clock's change of day and the clinic name.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlMemo.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "main/frmMain.h"
#include "memo/memobox.h"
#include "common/pictures.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/today.h"
#include "tests/support/clinic.h"
#include "tests/support/labelcheck.h"
#include "tests/support/testdb.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::Clinic;

namespace {

// Used by buildClinic() for each connection it opens, so a test has its fresh database in place
// before it calls that helper.
const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);  // a Monday; 18 is a Saturday, 19 a Sunday, 20 the third Monday

QDate may(int day)
{
    return QDate(2024, 5, day);
}

// Connects, describes a small clinic and writes it to the database. The two doctors are added
// first and tweak runs before build(), so a test can add holidays, open days or another basis to
// the same description. The result is false on failure, and callers wrap the call in QVERIFY to
// stop there.
bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    // GfncDbConnect() reports success as -1, so a plain truth test would not do here.
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.doctor(1, 2, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤"));
    // The default argument is an empty std::function, and calling an empty one throws
    // std::bad_function_call.
    if (tweak)
        tweak(clinic);
    // A database error becomes a warning and a false result, so the calling test fails at its
    // QVERIFY with the reason in the log instead of being ended by an exception.
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

// One frame of a day in RESERV.
void frame(const QDate& day, int drid = 1)
{
    // Time and ttno are the same for every frame made here; only the day and the doctor differ.
    // The tests of the bounds need nothing but those two.
    gadoCn->execute(
        QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (?, ?, '09:00', '09:30', 1)"),
        {drid, Clinic::ymd(day)});
}

// One doctor day in DR_SCH.
void doctorDay(const QDate& day, int drid = 1)
{
    gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd) VALUES (?, ?)"), {drid, Clinic::ymd(day)});
}

QString loggedName()
{
    // Reads a single value without a WHERE or an order, so it suits a test that expects one logged
    // error, as setMaxDayFailureKeepsBounds() does.
    return gadoCn->scalar(QStringLiteral("SELECT fname FROM ERR_LOG_GUI")).toString();
}

// The main window after its load.
std::unique_ptr<frmMain> loadedWindow()
{
    // The load is called by hand and the window stays hidden; tests that need real focus or a
    // popup call show() themselves. The database must be built before this, since the bounds and
    // the memo are read during the load.
    auto w = std::make_unique<frmMain>();
    w->Form_Load();
    return w;
}

// The day of the frames the grid shows, or the empty text.
QString gridDay(const frmMain& w)
{
    // Grid rows count from 1, so the last row is rowCount() itself. Rows with an empty day cell
    // are passed over, and the first filled one answers for the grid.
    for (int row = 1; row <= w.grdRsvStat->rowCount(); ++row)
        if (!w.grdRsvStat->text(frmMain::kColYmd, row).isEmpty())
            return w.grdRsvStat->text(frmMain::kColYmd, row);
    return {};
}

// Chooses by the drid stored as item data, not by position, so the order of the list does not
// matter. QVERIFY returns from this helper alone: after a missing drid the failure is recorded,
// but the calling test runs on.
void selectDoctor(frmMain& w, int drid)
{
    const int index = w.cboDispDoctor->findData(drid);
    QVERIFY(index >= 0);
    // QComboBox signals a change only when the index differs from the current one, so choosing the
    // doctor already chosen runs no change steps.
    w.cboDispDoctor->setCurrentIndex(index);
}

} // namespace

// Each test builds its own database and window under a clock fixed at kToday, changes rows or the
// clock, and then looks at the window's public widgets and fields. Qt Test takes the rows of a
// test from the slot of the same name ending in _data, and calls init() and cleanup() around every
// row, so no row sees the database, child windows or time of the one before. A msgbox::Script made
// before the window collects the message boxes from the load onwards.
class TestMainDay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dailyButtonTodayClosedAlready();

    void upperBoundPerItem_data();
    void upperBoundPerItem();
    void upperBoundPerDoctor_data();
    void upperBoundPerDoctor();
    void setMaxDayMovesShownDayBack();
    void setMaxDayFailureKeepsBounds();
    void lowerBound_data();
    void lowerBound();

    void changeStepsWithinBounds();
    void todayButton();
    void emptyBoxLeftShowsToday();
    void doctorChoice_data();
    void doctorChoice();

    void changeOfDay_data();
    void changeOfDay();
    void changeOfDayWaitsForDayFollow();
    void changeOfDayCheckInByFullRule();
    void memoThatCannotBeStoredKeepsItsDay_data();
    void memoThatCannotBeStoredKeepsItsDay();

    void clinicName_data();
    void clinicName();
    void longClinicNameShowsWhole_data();
    void longClinicNameShowsWhole();

    void dateBoxChangeOnProgramSet();
    void keysRefused();
    void focusOfTheWindowOnly();
    void popupCalendar();
};

void TestMainDay::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    // The date widgets ask the same clock as the window. The function reads Clock at each call, so
    // setting it once is enough even though init() and single tests move the clock later.
    widgets::setTodayFunction([] { return Clock::today(); });
}

// Ten in the morning is far from midnight, so the day changes in a test only when that test sets
// the clock. The child windows go back to their defaults because tests replace entries of that
// shared table.
void TestMainDay::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 0)));
    childWindows() = defaultChildWindows();
}

void TestMainDay::cleanup()
{
    // Tests such as clinicName() open no database, so gadoCn may be null here. The connection is
    // closed first and dropped after; the test's window has already gone with the end of its
    // function.
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    childWindows() = defaultChildWindows();
    Clock::set(QDateTime());
}

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

void TestMainDay::upperBoundPerItem_data()
{
    // The rows follow one rule: start from the later of today and the last frame day, then go
    // forward over closed days and stop before the first open one, at most maxrsv days on. With
    // the last frame on the 17th, the 18th a holiday and the 19th a Sunday, the 20th is open and
    // the bound is the 19th.
    QTest::addColumn<int>("maxrsv");
    QTest::addColumn<QDate>("lastFrame");    // invalid: no frames
    QTest::addColumn<QList<QDate>>("holidays");
    QTest::addColumn<QList<QDate>>("openDays");
    QTest::addColumn<bool>("thirdMondayClosed");
    QTest::addColumn<QDate>("expected");

    const QList<QDate> none;
    QTest::newRow("no frames, an open day follows") << 14 << QDate() << none << none << false << kToday;
    // The closed day right after today is itself selectable: the 14th is a holiday, the 15th is
    // open, so the bound moves from the 13th to the 14th.
    QTest::newRow("no frames, a holiday follows today") << 14 << QDate() << QList<QDate>{may(14)} << none << false
                                                          << may(14);
    // A last frame on the 1st would put the bound before today; the walk starts at the 13th
    // instead, and the open 14th ends it at once.
    QTest::newRow("last frame day in the past") << 14 << may(1) << none << none << false << kToday;
    QTest::newRow("holiday, then the closed Sunday") << 14 << may(17) << QList<QDate>{may(18)} << none << false
                                                       << may(19);
    // An OPENDAY row lifts the weekly closing: the 19th counts as open, so the walk from the 18th
    // does not move.
    QTest::newRow("closed Sunday opened by an OPENDAY row") << 14 << may(18) << none << QList<QDate>{may(19)}
                                                              << false << may(18);
    // An OPENDAY row does not lift a holiday on a weekday that is open anyway. The 18th stays
    // closed, the Sunday after it is closed too, and the bound becomes the 19th.
    QTest::newRow("OPENDAY row on a holiday of an open weekday") << 14 << may(17) << QList<QDate>{may(18)}
                                                                   << QList<QDate>{may(18)} << false << may(19);
    QTest::newRow("holiday on the closed Sunday") << 14 << may(18) << QList<QDate>{may(19)} << none << false
                                                    << may(19);
    // The Sunday and the third Monday are both closed, so the walk goes from the 18th over the
    // 19th and 20th and stops before the 21st.
    QTest::newRow("closed by the week of the month") << 14 << may(18) << none << none << true << may(20);
    // With no days to walk, the bound stays at the last frame day although the 18th is closed. A
    // negative maxrsv gives the same result.
    QTest::newRow("maxrsv 0") << 0 << may(17) << QList<QDate>{may(18)} << none << false << may(17);
    QTest::newRow("maxrsv below 0") << -3 << may(17) << QList<QDate>{may(18)} << none << false << may(17);
    // The 18th to the 21st are all closed, but two days from the 17th is as far as the walk may
    // go: 17 + 2 = 19.
    QTest::newRow("walk ends at the horizon") << 2 << may(17) << QList<QDate>{may(18), may(20), may(21)} << none
                                                << false << may(19);
}

void TestMainDay::upperBoundPerItem()
{
    QFETCH(int, maxrsv);
    QFETCH(QDate, lastFrame);
    QFETCH(QList<QDate>, holidays);
    QFETCH(QList<QDate>, openDays);
    QFETCH(bool, thirdMondayClosed);
    QFETCH(QDate, expected);

    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&](Clinic& c) {
        // items() puts the clinic on the item basis; without it buildClinic() leaves the doctor
        // basis that upperBoundPerDoctor() tests.
        c.items(3).horizon(maxrsv);
        for (const QDate& d : holidays)
            c.holiday(d, 1);
        for (const QDate& d : openDays)
            c.openDay(d);
        if (thirdMondayClosed)
            c.closedOnWeeks(2, {3});
    }));
    // An invalid date stands for a clinic without frames, where the walk starts from today.
    if (lastFrame.isValid()) {
        // Doctor 1 gets the earlier day and doctor 2 the last one, so a result taken from one
        // doctor or from the first row would be three days short.
        frame(lastFrame.addDays(-3));
        frame(lastFrame, 2);
    }
    // DR_SCH is not read under the item basis.
    doctorDay(may(30));

    // The rule is checked first on its own, through the static function, and then through the
    // load, which must hand the same day to the date box and to PVdteMaxDay.
    QCOMPARE(frmMain::PfncLastSelectableDay(), expected);

    msgbox::Script script;
    auto w = loadedWindow();
    QCOMPARE(w->cboDispYmd->maxDate(), expected);
    QCOMPARE(w->PVdteMaxDay, expected);
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::upperBoundPerDoctor_data()
{
    QTest::addColumn<QDate>("lastDoctorDay");  // invalid: no DR_SCH rows
    QTest::addColumn<QDate>("expected");

    // Under the doctor basis the bound is the later of today and the last DR_SCH day, with no walk
    // over closed days: a last day on the 20th gives the 20th although the 21st is a holiday.
    QTest::newRow("no doctor days") << QDate() << kToday;
    QTest::newRow("last doctor day ahead") << may(20) << may(20);
    QTest::newRow("last doctor day in the past") << may(2) << kToday;
}

void TestMainDay::upperBoundPerDoctor()
{
    QFETCH(QDate, lastDoctorDay);
    QFETCH(QDate, expected);

    KORVO_FRESH_DB(tdb);
    // A holiday after the last day changes nothing under the doctor basis.
    QVERIFY(buildClinic([](Clinic& c) { c.holiday(may(21), 0).holiday(kToday.addDays(1), 0); }));
    // A frame later than every doctor day: if frames counted under this basis, each row would
    // answer the 25th.
    frame(may(25));
    if (lastDoctorDay.isValid()) {
        // The earlier day belongs to the other doctor and is inserted first, so the latest day
        // over the doctors has to be found, not the first row.
        doctorDay(lastDoctorDay.addDays(-1), 2);
        doctorDay(lastDoctorDay);
    }
    QCOMPARE(frmMain::PfncLastSelectableDay(), expected);
}

// Recomputes the bound twice on a loaded window, once downwards past the shown day and once
// upwards. Only the first may move the shown day.
void TestMainDay::setMaxDayMovesShownDayBack()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Every day from the 13th to the 20th gets a row, so that deleting the days after the 15th
    // leaves exactly the 15th as the last one.
    for (int d = 13; d <= 20; ++d)
        doctorDay(may(d));
    msgbox::Script script;
    auto w = loadedWindow();
    QCOMPARE(w->PVdteMaxDay, may(20));
    w->PsubSetShownDay(may(20));
    QCOMPARE(w->memoBox->day(), may(20));

    // The doctor days after the 15th are gone: the shown day follows the bound
    // back, and the change steps run for it.
    gadoCn->execute(QStringLiteral("DELETE FROM DR_SCH WHERE tymd > ?"), {Clinic::ymd(may(15))});
    // PfncSetMaxDay() returns -1 on success, and 0 on failure as the next test shows. The memo's
    // day is compared as well, because it moves only when the change steps have run.
    QCOMPARE(w->PfncSetMaxDay(), -1);
    QCOMPARE(w->PfncShownDay(), may(15));
    QCOMPARE(w->memoBox->day(), may(15));
    QCOMPARE(w->cboDispYmd->maxDate(), may(15));
    QCOMPARE(w->PVdteMaxDay, may(15));

    // A shown day within the bound stays.
    w->PsubSetShownDay(may(14));
    // The bound rises from the 15th to the 22nd, while the shown 14th lies below both and must not
    // follow it.
    doctorDay(may(22));
    QCOMPARE(w->PfncSetMaxDay(), -1);
    QCOMPARE(w->PfncShownDay(), may(14));
    QCOMPARE(w->PVdteMaxDay, may(22));
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::setMaxDayFailureKeepsBounds()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    doctorDay(may(20));
    msgbox::Script script;
    auto w = loadedWindow();
    QCOMPARE(w->PVdteMaxDay, may(20));

    // Without its SYS_OPE row the bound cannot be worked out. The window is loaded before this, so
    // the failure falls on the recomputation and there is an earlier bound to keep.
    gadoCn->execute(QStringLiteral("DELETE FROM SYS_OPE"));
    // A later doctor day makes the difference visible: a bound that was recomputed after all would
    // be the 25th, a kept one is the 20th.
    doctorDay(may(25));
    QCOMPARE(w->PfncSetMaxDay(), 0);
    QCOMPARE(w->PVdteMaxDay, may(20));
    QCOMPARE(w->cboDispYmd->maxDate(), may(20));
    // The failure is both logged under the function's name and shown in one message box.
    QCOMPARE(loggedName(), QStringLiteral("frmMain.PfncSetMaxDay"));
    QCOMPARE(script.shown().size(), 1);
}

void TestMainDay::lowerBound_data()
{
    QTest::addColumn<QList<QDate>>("frames");
    QTest::addColumn<QDate>("expected");

    // The lower bound is the earlier of today and the first frame day. Frames on the 20th, 2nd and
    // 9th give the 2nd whatever their order; frames on the 15th and 20th give today, since the
    // bound does not pass it.
    QTest::newRow("no frames") << QList<QDate>{} << kToday;
    QTest::newRow("first frame day before today") << QList<QDate>{may(20), may(2), may(9)} << may(2);
    QTest::newRow("first frame day is today") << QList<QDate>{kToday, may(20)} << kToday;
    QTest::newRow("first frame day after today") << QList<QDate>{may(15), may(20)} << kToday;
}

void TestMainDay::lowerBound()
{
    QFETCH(QList<QDate>, frames);
    QFETCH(QDate, expected);

    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    for (const QDate& d : frames)
        frame(d);
    msgbox::Script script;
    auto w = loadedWindow();
    // The value is read from the function and from the date box, so both the query and its use
    // during the load are covered.
    QCOMPARE(w->fncGetRsvMinDay(), expected);
    QCOMPARE(w->cboDispYmd->minDate(), expected);
    QCOMPARE(script.shown().size(), 0);
}

// ---------------------------------------------------------------------------
// Change steps, today button, empty box, doctor choice
// ---------------------------------------------------------------------------

void TestMainDay::changeStepsWithinBounds()
{
    KORVO_FRESH_DB(tdb);
    // One holiday of type 0 and one of type 1, next to each other inside the frames' span; the box
    // is to mark the first and leave the second out.
    QVERIFY(buildClinic([](Clinic& c) { c.holiday(may(15), 0).holiday(may(16), 1); }));
    // The frame on the 10th sets the lower bound and the doctor day on the 17th the upper one. The
    // second frame stretches the span for the holiday marks to the 17th.
    frame(may(10));
    frame(may(17));
    doctorDay(may(17));
    // The schedule button needs an entry for its window, or it stays disabled for every day; an
    // empty function is enough.
    childWindows().frmDrInfoCal = [](frmMain&) {};
    msgbox::Script script;
    auto w = loadedWindow();
    selectDoctor(*w, 1);
    QCOMPARE(w->memoBox->day(), kToday);
    // The holiday marks of the frames' span, national holidays only.
    QCOMPARE(w->cboDispYmd->holidays(), QList<QDate>{may(15)});

    // A day before the lower bound or after the upper limit is shown but
    // nothing follows it.
    gadoCn->execute(QStringLiteral("INSERT INTO HOLIDAY (hymd, htype) VALUES (?, 0)"), {Clinic::ymd(may(14))});
    // Setting a day from the program is not held to the box's limits: the 9th is shown although
    // the lower bound is the 10th. The holiday added on the 14th after the load must stay unmarked
    // until a day within the bounds renews the marks.
    w->PsubSetShownDay(may(9));
    QCOMPARE(w->PfncShownDay(), may(9));
    QCOMPARE(w->memoBox->day(), kToday);
    w->PsubSetShownDay(may(18));
    QCOMPARE(w->memoBox->day(), kToday);
    QCOMPARE(w->cboDispYmd->holidays(), QList<QDate>{may(15)});
    // An empty box does nothing either.
    w->cboDispYmd->clear();
    QCOMPARE(w->memoBox->day(), kToday);

    // Within the bounds: memo, schedule button and holiday marks follow.
    w->PsubSetShownDay(may(10));
    // The 10th is the lower bound itself and still counts as inside. It is a past day, so the
    // schedule button goes off, and the renewed marks now include the 14th.
    QCOMPARE(w->memoBox->day(), may(10));
    QVERIFY(!w->cmdDrSch->isEnabled());
    QCOMPARE(w->cboDispYmd->holidays(), (QList<QDate>{may(14), may(15)}));
    w->PsubSetShownDay(may(17));
    QCOMPARE(w->memoBox->day(), may(17));
    QVERIFY(w->cmdDrSch->isEnabled());
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::todayButton()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    doctorDay(may(20));
    msgbox::Script script;
    auto w = loadedWindow();
    w->PsubSetShownDay(may(20));
    QCOMPARE(w->memoBox->day(), may(20));

    // A frame day before today lowers the limit at the click.
    frame(may(6));
    // The spy starts after the move to the 20th, so the count holds just what the clicks cause:
    // one change for the first, none for the second.
    QSignalSpy changed(w->cboDispYmd, &widgets::DateBox::changed);
    w->cmdToday->click();
    QCOMPARE(w->PfncShownDay(), kToday);
    QCOMPARE(w->memoBox->day(), kToday);
    QCOMPARE(w->cboDispYmd->minDate(), may(6));
    QCOMPARE(changed.count(), 1);

    // Already today: the value stays, no change runs.
    w->cmdToday->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(script.shown().size(), 0);
}

// Calls the focus handlers directly, which tests their effect without an active window;
// focusOfTheWindowOnly() covers real focus.
void TestMainDay::emptyBoxLeftShowsToday()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    doctorDay(may(20));
    frame(may(2));
    msgbox::Script script;
    auto w = loadedWindow();
    // Getting the focus renews the lower limit.
    w->PsubSetMinDay(kToday);
    w->cboDispYmd_GotFocus();
    QCOMPARE(w->cboDispYmd->minDate(), may(2));

    w->PsubSetShownDay(may(20));
    // Leaving a filled box changes nothing; only the empty one, left a few lines below, takes
    // today and brings the memo along.
    w->cboDispYmd_LostFocus();
    QCOMPARE(w->PfncShownDay(), may(20));
    w->cboDispYmd->clear();
    w->cboDispYmd_LostFocus();
    QCOMPARE(w->PfncShownDay(), kToday);
    QCOMPARE(w->memoBox->day(), kToday);
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::doctorChoice_data()
{
    QTest::addColumn<int>("drid");
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<bool>("calendarWindow");
    QTest::addColumn<bool>("enabled");

    // The button needs three things at once: a single doctor, a shown day of today or later, and
    // an entry for the calendar window. Each disabled row lacks exactly one of them. 9999 is the
    // entry for all doctors.
    QTest::newRow("all doctors") << 9999 << kToday << true << false;
    QTest::newRow("a doctor, today") << 2 << kToday << true << true;
    QTest::newRow("a doctor, a later day") << 2 << may(20) << true << true;
    QTest::newRow("a doctor, a past day") << 2 << may(6) << true << false;
    QTest::newRow("no calendar window") << 2 << kToday << false << false;
}

void TestMainDay::doctorChoice()
{
    QFETCH(int, drid);
    QFETCH(QDate, shown);
    QFETCH(bool, calendarWindow);
    QFETCH(bool, enabled);

    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The frame on the 6th and the doctor day on the 20th widen the bounds so that both days used
    // by the rows lie inside them and the change steps run.
    frame(may(6));
    doctorDay(may(20));
    // The entry is cleared first, so the row without a calendar window does not depend on what the
    // defaults hold.
    childWindows().frmDrInfoCal = nullptr;
    if (calendarWindow)
        childWindows().frmDrInfoCal = [](frmMain&) {};
    msgbox::Script script;
    auto w = loadedWindow();
    w->PsubSetShownDay(shown);
    // Doctor 1 is chosen first so that the choice under test is a real change of index, also for
    // the row that picks all doctors.
    selectDoctor(*w, 1);
    selectDoctor(*w, drid);
    QCOMPARE(w->PfncSelectedDrId(), drid);
    QCOMPARE(w->cmdDrSch->isEnabled(), enabled);
    QCOMPARE(script.shown().size(), 0);
}

// ---------------------------------------------------------------------------
// Clock and change of day
// ---------------------------------------------------------------------------

void TestMainDay::changeOfDay_data()
{
    QTest::addColumn<bool>("dayFollow");
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<QDate>("shownAfter");

    const QDate tomorrow = kToday.addDays(1);
    // The window moves to the new day only if it follows the day and was showing the old today. A
    // later day that someone has chosen stays on screen.
    QTest::newRow("following, today shown") << true << kToday << tomorrow;
    QTest::newRow("following, a later day shown") << true << may(20) << may(20);
    QTest::newRow("not following") << false << kToday << kToday;
    QTest::newRow("not following, a later day shown") << false << may(20) << may(20);
}

// 日次処理 pressed while the database says today is closed already (closed at
// another desk meanwhile): the catalogue's notice with the last closed day, and
// the button turns to the undo.
void TestMainDay::dailyButtonTodayClosedAlready()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = loadedWindow();
    QCOMPARE(w->cmdDaily->text(), QStringLiteral("日次処理(&N)"));
    // The row is changed behind the loaded window, whose button still offers the closing. The
    // click therefore has to look at the database and not rely on the caption.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {Clinic::ymd(kToday)});
    w->cmdDaily->click();
    QCOMPARE(script.shown().size(), 1);
    // The expected text is built from the catalogue row with the day in place of %s, and the next
    // comparison pins the whole sentence, so a change of the catalogue text shows up here too.
    QString notice = gadoCn->scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = 4911")).toString();
    QVERIFY(notice.contains(QStringLiteral("%s")));
    notice.replace(QStringLiteral("%s"), Clinic::ymd(kToday));
    QCOMPARE(script.shown()[0].text, notice);
    QCOMPARE(script.shown()[0].text, QStringLiteral("本日の日次処理は既に済んでいます（日次処理済みの最終日: %1）。")
                                         .arg(Clinic::ymd(kToday)));
    QCOMPARE(w->cmdDaily->text(), QStringLiteral("日次処理取消(&N)"));
}

void TestMainDay::changeOfDay()
{
    QFETCH(bool, dayFollow);
    QFETCH(QDate, shown);
    QFETCH(QDate, shownAfter);

    KORVO_FRESH_DB(tdb);
    // Item basis with a frame on the 20th; the 21st is an open Tuesday, so the upper bound is the
    // 20th and both shown days of the rows are inside it.
    QVERIFY(buildClinic([](Clinic& c) { c.items(2); }));
    frame(may(20));
    msgbox::Script script;
    auto w = loadedWindow();
    QCOMPARE(w->PVdteMaxDay, may(20));
    w->PsubSetShownDay(shown);
    QCOMPARE(w->memoBox->day(), shown);
    // Puts the button into a state that a new day must undo, disabled and with the undo caption.
    // Left as loaded, it could not tell whether the change of day had touched it.
    w->cmdDaily->setEnabled(false);
    w->cmdDaily->setText(QStringLiteral("日次処理取消(&N)"));
    w->PVblnDayFollow = dayFollow;

    // A few seconds after midnight, as a timer tick would find it. The handler is called directly,
    // so the test does not wait for the timer.
    Clock::set(QDateTime(kToday.addDays(1), QTime(0, 0, 7)));
    w->tmrUpdateTime_Timer();
    QCOMPARE(w->pnlTime->text(), QStringLiteral("00:00"));
    QCOMPARE(w->PfncShownDay(), shownAfter);
    QCOMPARE(w->memoBox->day(), shownAfter);
    if (dayFollow) {
        // With no frame before the 20th, the lower bound is the new today. Without following, the
        // time panel moves on but today, the button and the lower limit stay as they were.
        QCOMPARE(w->PVdteToday, kToday.addDays(1));
        QVERIFY(w->cmdDaily->isEnabled());
        QCOMPARE(w->cmdDaily->text(), QStringLiteral("日次処理(&N)"));
        QCOMPARE(w->cboDispYmd->minDate(), kToday.addDays(1));
    } else {
        QCOMPARE(w->PVdteToday, kToday);
        QVERIFY(!w->cmdDaily->isEnabled());
        QCOMPARE(w->cboDispYmd->minDate(), kToday);
    }
    // The upper bound is not recomputed here.
    QCOMPARE(w->PVdteMaxDay, may(20));
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::changeOfDayWaitsForDayFollow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = loadedWindow();
    // No doctor days: the upper limit is today.
    QCOMPARE(w->cboDispYmd->maxDate(), kToday);

    // The day changes under the reservation book.
    childWindows().frmRsvRcpt = [](frmMain& m) {
        Clock::set(QDateTime(kToday.addDays(1), QTime(0, 0, 3)));
        m.tmrUpdateTime_Timer();
        QCOMPARE(m.PfncShownDay(), kToday);
        QCOMPARE(m.PVdteToday, kToday);
    };
    w->smnRsvRcpt_Click();
    // Taken up when the book has closed; the upper limit alone moves up.
    const QDate tomorrow = kToday.addDays(1);
    // Showing the 14th needs the box's limit to reach it, so maxDate() moves up by one day.
    // PVdteMaxDay keeps the 13th, because the bound itself has not been worked out again.
    QCOMPARE(w->PfncShownDay(), tomorrow);
    QCOMPARE(w->PVdteToday, tomorrow);
    QCOMPARE(w->cboDispYmd->maxDate(), tomorrow);
    QCOMPARE(w->PVdteMaxDay, kToday);
    QCOMPARE(w->memoBox->day(), tomorrow);
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::changeOfDayCheckInByFullRule()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    doctorDay(may(20));
    msgbox::Script script;
    auto w = loadedWindow();
    w->PsubSetShownDay(may(20));

    // The active row holds a booking, but the shown day is not the new today:
    // no check-in for it.
    w->grdRsvStat->setColCount(13);
    // Columns and rows count from 1, so thirteen columns are needed before cell 13 can be filled.
    // The row is then made active, because check-in is judged by the active row.
    w->grdRsvStat->setRowCount(1);
    w->grdRsvStat->setText(13, 1, QStringLiteral("15"));
    w->grdRsvStat->setActiveCell(1, 1);
    // Switched on by hand, so that finding it off after the tick proves the change of day judged
    // the button again.
    w->cmdRaiin->setEnabled(true);
    Clock::set(QDateTime(kToday.addDays(1), QTime(8, 30)));
    w->tmrUpdateTime_Timer();
    QCOMPARE(w->PVdteToday, kToday.addDays(1));
    QCOMPARE(w->PfncShownDay(), may(20));
    QVERIFY(!w->cmdRaiin->isEnabled());
    QCOMPARE(script.shown().size(), 0);
}

// ---------------------------------------------------------------------------
// Clinic name
// ---------------------------------------------------------------------------

// This desk's memo is refused as too long once merged with what another desk
// (a connection of its own) stored for the day meanwhile; then another day is
// chosen, or the calendar day changes. The shown day stays with the memo: the
// date box goes back to the memo's day, the box says why again, and the grid,
// the memo and the buttons stay on that day; no day's row takes the other's
// text. Once shortened, the memo is stored under its own day, and the next day
// shows its own memo, whose typed text is stored under it.
void TestMainDay::memoThatCannotBeStoredKeepsItsDay_data()
{
    QTest::addColumn<bool>("changeOfDay");
    QTest::newRow("another day chosen") << false;
    QTest::newRow("change of day") << true;
}

void TestMainDay::memoThatCannotBeStoredKeepsItsDay()
{
    QFETCH(bool, changeOfDay);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Both days get a frame and a doctor day, so each lies within the bounds and fills the grid
    // with its own date, which gridDay() reads back.
    for (const QDate& day : {kToday, may(14)}) {
        frame(day);
        gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, rsvmax, status) VALUES (1, ?, 2, 0)"),
                        {Clinic::ymd(day)});
    }
    // A second connection to the same database plays the other desk. The stored memos are read
    // through it too, so the checks see what really reached the table and not what this window
    // holds.
    db::Connection otherDesk;
    otherDesk.open(tdb.source());
    const QString insertMemo = QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)");
    otherDesk.execute(insertMemo, {Clinic::ymd(may(14)), QStringLiteral("院内研修")});
    auto storedMemo = [&](const QDate& day) {
        return otherDesk.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {Clinic::ymd(day)}).toString();
    };

    msgbox::Script script;
    auto w = loadedWindow();
    selectDoctor(*w, 1);
    QCOMPARE(w->memoBox->day(), kToday);
    QCOMPARE(gridDay(*w), Clinic::ymd(kToday));
    QVERIFY(w->cmdDaily->isEnabled());
    // The lengths decide the outcome: 7000 + 1 line break + 2000 = 9001 characters is refused.
    // Later 7000 + 1 + 999 = 8000 is accepted.
    const QString theirs(7000, QChar(u'他'));
    // Stored after the window has loaded an empty memo for today, so the save has to notice the
    // other text and merge it. The refused merge stays in the box for the user to shorten.
    otherDesk.execute(insertMemo, {Clinic::ymd(kToday), theirs});
    w->txtMemo->setPlainText(QString(2000, QChar(u'自')));
    QCOMPARE(w->memoBox->save(), kMemoTooLong);
    const QString merged = theirs + QStringLiteral("\n") + QString(2000, QChar(u'自'));
    QCOMPARE(w->txtMemo->toPlainText(), merged);
    // Drops the message of this first refusal, so the count of one below belongs to the attempt to
    // leave the day.
    script.clear();

    if (changeOfDay) {
        // The clock moves on and today becomes the 14th, but the shown day is held back by the
        // memo. The two are checked apart for that reason.
        Clock::set(QDateTime(may(14), QTime(0, 0, 7)));
        w->tmrUpdateTime_Timer();
        QCOMPARE(w->PVdteToday, may(14));
    } else {
        w->PsubSetShownDay(may(14));
    }
    QCOMPARE(w->PfncShownDay(), kToday);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("他の端末で登録されたメモと合わせると9001文字")),
             qPrintable(script.lastText()));
    QCOMPARE(w->memoBox->day(), kToday);
    QCOMPARE(w->txtMemo->toPlainText(), merged);
    QVERIFY(w->memoBox->isChanged());
    QCOMPARE(gridDay(*w), Clinic::ymd(kToday));
    // The closing button as for the day shown: today's, or a past day's once
    // the calendar day has changed.
    QCOMPARE(w->cmdDaily->isEnabled(), !changeOfDay);
    QCOMPARE(storedMemo(kToday), theirs);
    QCOMPARE(storedMemo(may(14)), QStringLiteral("院内研修"));

    // Shortened and left: stored under its own day.
    const QString shortened = theirs + QStringLiteral("\n") + QString(999, QChar(u'自'));
    w->txtMemo->setPlainText(shortened);
    // Sent straight to the memo field, so leaving it can be tested without an active window. The
    // same event serves again for the second memo.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w->txtMemo, &out);
    // The stored text equals the shortened one exactly: the other desk's part, already in it, is
    // not merged in a second time.
    QCOMPARE(storedMemo(kToday), shortened);
    QVERIFY(!w->memoBox->isChanged());

    // The next day now shows, with its own memo; what is typed there is its own.
    if (changeOfDay)
        w->cmdToday_Click();
    else
        w->PsubSetShownDay(may(14));
    QCOMPARE(w->PfncShownDay(), may(14));
    QCOMPARE(w->memoBox->day(), may(14));
    QCOMPARE(w->txtMemo->toPlainText(), QStringLiteral("院内研修"));
    QCOMPARE(gridDay(*w), Clinic::ymd(may(14)));
    // The cursor goes to the end first so that the typed text follows the memo; inserted at the
    // start it would give another text than the one expected.
    w->txtMemo->moveCursor(QTextCursor::End);
    w->txtMemo->insertPlainText(QStringLiteral("X1"));
    QCoreApplication::sendEvent(w->txtMemo, &out);
    QCOMPARE(storedMemo(may(14)), QStringLiteral("院内研修X1"));
    QCOMPARE(storedMemo(kToday), shortened);
    // Still the single message from the refused move: storing the shortened memo and changing the
    // day afterwards show none.
    QCOMPARE(script.shown().size(), 1);
}

void TestMainDay::clinicName_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("points");

    // A name of `full` two-byte characters and `half` one-byte ones.
    const auto name = [](int full, int half) { return QString(full, QChar(u'歯')) + QString(half, QLatin1Char('a')); };
    // The rows sit on both sides of the steps in the size table: up to 19 bytes give 20 points, 20
    // and 21 give 18, 22 to 24 give 16, 25 to 27 give 14, 28 and 29 give 12, and 30 gives 10.
    QTest::newRow("Null") << QVariant() << QString() << 20;
    QTest::newRow("empty") << QVariant(QString()) << QString() << 20;
    QTest::newRow("19 bytes") << QVariant(QStringLiteral("Sakura Dental Offic")) << QStringLiteral("Sakura Dental Offic")
                              << 20;
    QTest::newRow("20 bytes") << QVariant(QStringLiteral("Sakura Dental Office")) << QStringLiteral("Sakura Dental Office")
                              << 18;
    QTest::newRow("ten full-width characters") << QVariant(QStringLiteral("さくら歯科クリニック"))
                                               << QStringLiteral("さくら歯科クリニック") << 18;
    QTest::newRow("nine full-width and a half-width kana") << QVariant(QStringLiteral("さくら歯科クリニｯ"))
                                                           << QStringLiteral("さくら歯科クリニｯ") << 20;
    QTest::newRow("21 bytes") << QVariant(name(10, 1)) << name(10, 1) << 18;
    QTest::newRow("22 bytes") << QVariant(name(11, 0)) << name(11, 0) << 16;
    QTest::newRow("24 bytes") << QVariant(name(12, 0)) << name(12, 0) << 16;
    QTest::newRow("25 bytes") << QVariant(name(12, 1)) << name(12, 1) << 14;
    QTest::newRow("27 bytes") << QVariant(name(13, 1)) << name(13, 1) << 14;
    QTest::newRow("28 bytes") << QVariant(name(14, 0)) << name(14, 0) << 12;
    QTest::newRow("29 bytes") << QVariant(name(14, 1)) << name(14, 1) << 12;
    QTest::newRow("30 bytes") << QVariant(name(15, 0)) << name(15, 0) << 10;
}

void TestMainDay::clinicName()
{
    QFETCH(QVariant, name);
    QFETCH(QString, shown);
    QFETCH(int, points);

    // Neither a database nor Form_Load() is needed to set the name; the window is shown so that
    // the panel has its real size and font.
    frmMain w;
    w.show();
    // A long name goes in first, so a size reduced for it must not carry over to the name under
    // test.
    w.PsubSetDentName(QStringLiteral("とても長い名前のデンタルクリニック本院"));
    w.PsubSetDentName(name);
    // The size by the table; the panel takes it, or a smaller one where the
    // name is wider than the panel at the table's size.
    QCOMPARE(frmMain::PfncDentNameFontSize(shown), points);
    QVERIFY(w.sspDentname->font().pointSize() <= points);
    // Text width depends on the fonts of the machine. The exact table size is demanded only where
    // the name takes less than half the panel, with ample room left; otherwise a smaller size is
    // accepted.
    if (QFontMetrics(w.sspDentname->font()).horizontalAdvance(shown) < w.sspDentname->contentsRect().width() / 2)
        QCOMPARE(w.sspDentname->font().pointSize(), points);
    if (!shown.isEmpty())
        QCOMPARE(testsupport::labelShowsWhole(*w.sspDentname, shown), QString());
    QCOMPARE(w.sspDentname->text(), shown);
}

void TestMainDay::longClinicNameShowsWhole_data()
{
    QTest::addColumn<QString>("name");
    // The settings take 60 bytes: 30 full-width characters at the most.
    QTest::newRow("30 full-width") << QStringLiteral("医療法人社団青空会青空デンタルクリニック新宿西口駅前第二分院");
    QTest::newRow("20 full-width") << QStringLiteral("青空デンタルクリニック新宿西口駅前院");
    QTest::newRow("60 half-width, blanks") << QStringLiteral("Aozora Dental Clinic Shinjuku Nishiguchi Ekimae Daini Bunin");
    QTest::newRow("15 full-width") << QStringLiteral("青空デンタルクリニック新宿院");
}

void TestMainDay::longClinicNameShowsWhole()
{
    QFETCH(QString, name);
    frmMain w;
    w.show();
    w.PsubSetDentName(name);
    // The panel keeps its fixed size: a long name has to fit by a smaller font or by wrapping, not
    // by a larger panel.
    QCOMPARE(w.sspDentname->geometry().size(), QSize(241, 57));
    QCOMPARE(testsupport::labelShowsWhole(*w.sspDentname, name), QString());
    QVERIFY(w.sspDentname->font().pointSize() <= frmMain::PfncDentNameFontSize(name));
    // Fitting has a floor: the name must be whole at no less than 6 points, and the empty tool tip
    // shows that it is not moved there instead.
    QVERIFY(w.sspDentname->font().pointSize() >= 6);
    QVERIFY(w.sspDentname->toolTip().isEmpty());
    // Saves a picture of each row for viewing when the variable is set. Its value is used as a
    // prefix, followed by the row's name and .png.
    if (qEnvironmentVariableIsSet("KORVO_DENTNAME_SHOT"))
        w.sspDentname->grab().save(qEnvironmentVariable("KORVO_DENTNAME_SHOT") + QTest::currentDataTag() + ".png");
}

// ---------------------------------------------------------------------------
// The date box on the window
// ---------------------------------------------------------------------------

void TestMainDay::dateBoxChangeOnProgramSet()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    doctorDay(may(20));
    msgbox::Script script;
    auto w = loadedWindow();
    QSignalSpy changed(w->cboDispYmd, &widgets::DateBox::changed);
    // Setting the day from the program raises the same signal as a choice by the user, and the
    // memo follows through it. Setting the same day again raises none, so the change steps do not
    // run twice.
    w->PsubSetShownDay(may(16));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(w->cboDispYmd->text(), QStringLiteral("2024年05月16日 (木)"));
    QCOMPARE(w->memoBox->day(), may(16));
    w->PsubSetShownDay(may(16));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::keysRefused()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    doctorDay(may(20));
    msgbox::Script script;
    auto w = loadedWindow();
    w->show();
    // Key and focus events reach the widgets properly only in an active window, so the test waits
    // for that before it types.
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    QSignalSpy changed(w->cboDispYmd, &widgets::DateBox::changed);
    QLineEdit* edit = w->cboDispYmd->lineEdit();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    // The typed day lies within the bounds, so if it is not taken, that is because typing is
    // refused and not because of the limits.
    QTest::keyClicks(edit, QStringLiteral("2024/05/20"));
    QTest::keyClick(edit, Qt::Key_Return);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Delete, Qt::Key_Backspace})
        QTest::keyClick(edit, key);
    // F4 and Alt+Down are the usual keys for opening a drop-down box; the calendar must not open
    // by them either.
    QTest::keyClick(edit, Qt::Key_F4);
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    QVERIFY(!w->cboDispYmd->isPopupVisible());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(w->PfncShownDay(), kToday);
    QCOMPARE(w->cboDispYmd->text(), QStringLiteral("2024年05月13日 (月)"));
    // Typing by input method is off as well.
    QVERIFY(edit->isReadOnly());

    // Tab still leaves the box.
    QTest::keyClick(edit, Qt::Key_Tab);
    QTRY_VERIFY(!edit->hasFocus());

    // The doctor list.
    QComboBox* doctors = w->cboDispDoctor;
    doctors->setFocus();
    QTRY_VERIFY(doctors->hasFocus());
    const int index = doctors->currentIndex();
    // Besides the movement keys, a letter is typed below, since a combo box normally jumps to an
    // entry by its first letter.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Home, Qt::Key_PageDown})
        QTest::keyClick(doctors, key);
    QTest::keyClicks(doctors, QStringLiteral("s"));
    QTest::keyClick(doctors, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(doctors->currentIndex(), index);

    // The mouse still chooses.
    w->cboDispYmd->showPopup();
    QVERIFY(w->cboDispYmd->isPopupVisible());
    // Emits the calendar's own signal in place of a mouse click on a cell, which spares the test
    // from finding the cell's position. The 17th is below the bound of the 20th, so the memo
    // follows.
    emit w->cboDispYmd->calendar()->clicked(may(17));
    QCOMPARE(w->PfncShownDay(), may(17));
    QCOMPARE(w->memoBox->day(), may(17));
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::focusOfTheWindowOnly()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = loadedWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->cboDispYmd->setFocus();
    QTRY_VERIFY(w->cboDispYmd->lineEdit()->hasFocus());
    // An empty box makes the difference visible: if its focus loss were handled, today would be
    // filled in.
    w->cboDispYmd->clear();

    // Another window coming to the front is no focus loss of the box.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Activation and focus arrive through the event loop, so these checks repeat until they hold
    // or time out.
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    QVERIFY(w->cboDispYmd->isEmpty());

    // Back, and on to the today button: the empty box takes today.
    QApplication::setActiveWindow(w.get());
    QTRY_COMPARE(QApplication::activeWindow(), w.get());
    QVERIFY(w->cboDispYmd->isEmpty());
    // Focus now moves within the same window, and that does count as leaving the box.
    w->cmdToday->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(w->PfncShownDay(), kToday);

    // Closing the window with an empty box in focus runs nothing of it.
    w->cboDispYmd->setFocus();
    QTRY_VERIFY(w->cboDispYmd->lineEdit()->hasFocus());
    w->cboDispYmd->clear();
    // Destroying the window takes the focus from the empty box. This must not start the handler
    // that fills in today, and the script, which outlives the window, would show any message from
    // it.
    w.reset();
    QCOMPARE(script.shown().size(), 0);
}

void TestMainDay::popupCalendar()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        c.name(QStringLiteral("さくら歯科クリニック")).holiday(may(3), 0).holiday(may(4), 0);
    }));
    // The first and last of May as bounds make the whole month selectable, and the two frames make
    // the span for the holiday marks cover it.
    frame(may(1));
    frame(may(31));
    doctorDay(may(31));
    childWindows().frmDrInfoCal = [](frmMain&) {};
    msgbox::Script script;
    auto w = loadedWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    w->cboDispYmd->showPopup();
    QVERIFY(w->cboDispYmd->isPopupVisible());
    widgets::MonthCalendar* cal = w->cboDispYmd->calendar();
    QCOMPARE(cal->titleText(), QStringLiteral("2024年05月"));
    QCOMPARE(cal->holidays(), (QList<QDate>{may(3), may(4)}));
    QVERIFY(cal->isHoliday(may(3)));
    QCOMPARE(cal->minDate(), may(1));
    QCOMPARE(cal->maxDate(), may(31));
    // The weekday heads are the first row of the calendar's table.
    auto* view = cal->calendarWidget()->findChild<QAbstractItemView*>();
    QVERIFY(view);
    QStringList heads;
    for (int col = 0; col < 7; ++col)
        heads << view->model()->index(0, col).data().toString();
    QCOMPARE(heads.join(QLatin1Char(',')), QStringLiteral("日,月,火,水,木,金,土"));

    // A look at the screen (KORVO_MAINDAY_HOLD_MS): the window stays up with
    // the calendar open.
    const int hold = qEnvironmentVariableIntValue("KORVO_MAINDAY_HOLD_MS");
    if (hold > 0)
        QTest::qWait(hold);
    QCOMPARE(script.shown().size(), 0);
}

KORVO_TEST_MAIN(TestMainDay)
#include "tst_mainday.moc"
