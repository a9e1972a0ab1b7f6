// The doctor schedule calendar: its day table and day styles, the day editing
// and the save with its frame changes, booked-frame confirmations and the list
// of cancelled reservations.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "main/frmMain.h"
#include "platform/report/output.h"
#include "platform/widgets/japanese.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/wholetext.h"
#include "schedule/frmDrInfoCal.h"
#include "schedule/frmDrInfoStatusSet.h"
#include "schedule/scheduleSave.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/cancelledbefore.h"
#include "tests/support/clinic.h"
#include "tests/support/dayclick.h"
#include "tests/support/heldwrite.h"
#include "tests/support/progresswatch.h"
#include "tests/support/testdb.h"
#include "tests/support/visitkinds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using testsupport::Clinic;

namespace {

const QDate kToday(2024, 5, 13);     // a Monday
const QDate kHoliday(2024, 5, 18);   // a Saturday in HOLIDAY
const QDate kWeekday(2024, 5, 15);   // a Wednesday

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

void execute(const QString& sql, const QVariantList& params = {})
{
    gadoCn->execute(sql, params);
}

int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

// The frames of the day however their rows spell it.
int frames(int drid, const QDate& day, const QString& extra = {}, const QVariantList& params = {})
{
    QVariantList p{drid};
    const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), day, p);
    p += params;
    return count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = ? AND ") + theDay + extra, p);
}

// The starts of a place's frames of the day, read as times, however the rows
// spell the day and the times.
QStringList startsOf(int drid, const QDate& day, int ttno)
{
    QVariantList p{drid, ttno};
    const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), day, p);
    QStringList starts;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime FROM RESERV WHERE drid = ? AND ttno = ? AND ") + theDay, p);
    while (q.next())
        starts << GfncNormalTime(q.value(0).toString());
    return starts;
}

// Doctor 1 (2 places) and 2 (1 place), 30-minute frames 09:00-12:00 and
// 14:00-18:00 Monday to Saturday, Sunday closed, frames for 14 days from today.
bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(13)
        .lastDay(kToday.addDays(-1))
        .doctor(1, 2, QStringLiteral("山田"))
        .doctor(2, 1, QStringLiteral("佐藤"))
        .holiday(kHoliday)
        .patient(QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
        execute(QStringLiteral("UPDATE PATIENT SET mtelno = ? WHERE ptid = ?"),
                {QStringLiteral("09011112222"), QStringLiteral("00000001")});
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return Clinic::generateFrames(kToday) == -1;
}

// One booking of frames (first frame startf 0, the rest 1) on place ttno.
void book(int drid, const QDate& day, const QStringList& stimes, int ttno, int rsvid,
          const QString& ptid = QStringLiteral("00000001"))
{
    for (int i = 0; i < stimes.size(); ++i)
        execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, status = 0, gid = ?, "
                               "nextcare = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
                {ptid, rsvid, i == 0 ? 0 : 1, QStringLiteral("R"), QStringLiteral("検診"), drid, ymd(day),
                 stimes[i], ttno});
}

// Another desk: a connection of its own to the same database.
std::unique_ptr<db::Connection> otherDesk()
{
    auto desk = std::make_unique<db::Connection>();
    desk->open(gadoCn->source());
    return desk;
}

// The other desk books doctor 2's free 09:00 frame of day; true when stored.
bool otherDeskBooks(db::Connection& desk, const QDate& day)
{
    try {
        desk.begin();
        const int n = desk.execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = 77, firstf = 1 WHERE drid = 2 "
                                                  "AND tymd = ? AND stime = '09:00' AND ttno = 1 AND ptid IS NULL"),
                                   {QStringLiteral("00000001"), ymd(day)});
        testsupport::commit(desk);
        return n == 1;
    } catch (const db::Error& e) {
        qWarning() << e.text();
        if (desk.inTransaction())
            desk.rollback();
        return false;
    }
}

struct Capture {
    Capture()
    {
        m_old = report::setPreviewHook([this](const report::ReportDocument& d) {
            docs.append(d);
            if (during)
                during();
        });
    }
    ~Capture() { report::setPreviewHook(m_old); }
    // The times of the first list's first page, its blank rows left out.
    QStringList listedTimes() const
    {
        QStringList times = docs.at(0).pages.at(0).texts(QStringLiteral("txtReserveTime"));
        times.removeAll(QString());
        return times;
    }
    QList<report::ReportDocument> docs;
    std::function<void()> during;
    report::PreviewHook m_old;
};

std::unique_ptr<frmDrInfoCal> openCal(int drid = 1, int listCount = 3)
{
    return std::make_unique<frmDrInfoCal>(drid, QStringLiteral("山田"), listCount);
}

void pick(frmDrInfoCal& cal, const QDate& day)
{
    cal.calDrSch->setSelectedDate(day);
}

// Chooses a status as the desk does: a click on the option's button.
void clickOption(frmDrInfoCal& cal, int status)
{
    QRadioButton* o = cal.optStatus[status];
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(6, o->height() / 2));
}

} // namespace

class TestSchedule : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadDayTable();
    void nameOnOneLine();
    void loadLaterFirstDayAndBounds();
    void loadLocks();
    void restyle_data();
    void restyle();
    void dayEditing();
    void unknownStoredStatus();
    void weeklyRepeatUpToHorizon();
    void absentDayRemovesFreeFrames();
    void bookedFramesNeedConfirmation_data();
    void bookedFramesNeedConfirmation();
    void freeFramesUnderNewAbsence_data();
    void freeFramesUnderNewAbsence();
    void outsideBookingListedOnce_data();
    void outsideBookingListedOnce();
    void bookingCommittedWhileSaving_data();
    void bookingCommittedWhileSaving();
    void countLoweredOverSpeltDay_data();
    void countLoweredOverSpeltDay();
    void daysLoadedHoweverSpelt_data();
    void daysLoadedHoweverSpelt();
    void oneRowOfADoctorsDay();
    void absenceOverUnpaddedFrames_data();
    void absenceOverUnpaddedFrames();
    void bookingMovedIntoAbsence_data();
    void bookingMovedIntoAbsence();
    void presentDayRecreatesFrames();
    void partlyAbsentRanges();
    void partlyAbsentToMorning();
    void countChange();
    void loweredCountListsEveryBooking_data();
    void loweredCountListsEveryBooking();
    void swappedRanges_data();
    void swappedRanges();
    void weeklyPartlyAbsentNeedsRanges();
    void busyDatabase();
    void frameOperations_data();
    void frameOperations();
    void closedDayGuard();
    void rangeCheck_data();
    void rangeCheck();
    void failureLeavesNothing();
    void absenceDialog();
    void absenceOneDigitHour();
    void absenceTypedTime_data();
    void absenceTypedTime();
    void checkedInNeverReleased_data();
    void checkedInNeverReleased();
    void checkedInAfterCancelledNeverReleased_data();
    void checkedInAfterCancelledNeverReleased();
    void applyToAllDoctors();
    void twoDesks();
    void collidedRangePutBackWhole_data();
    void collidedRangePutBackWhole();
    void collidedDayOfAnotherDoctor();
    void openedByMainWindow_data();
    void openedByMainWindow();
    void numberGivenToAnotherDoctor_data();
    void numberGivenToAnotherDoctor();
    void otherDoctorsNumberGivenAwayAsksAgain_data();
    void otherDoctorsNumberGivenAwayAsksAgain();
    void screenshot();
    void absenceDialogAsShown();
};

void TestSchedule::init()
{
    Clock::set(QDateTime(kToday, QTime(9, 30)));
    gdteDrInfoCalDate = kToday;
    gblnDrInfoCalFromMain = false;
    gudtAbsenceTime.clear();
}

void TestSchedule::cleanup()
{
    GfncDbDisconnect();
    Clock::set({});
}

// The doctor's days as the outside system spells them load in the order of
// the days they mean, the calendar runs to the last of them, and a day before
// today ("2024/5/2" sorts after "2024/05/13") stays out.
void TestSchedule::daysLoadedHoweverSpelt_data()
{
    QTest::addColumn<QString>("last");  // the last day, 2024/05/26, as stored
    QTest::newRow("2024/5/26") << "2024/5/26";
    QTest::newRow("a blank after the last day") << "2024/05/26 ";
}

void TestSchedule::daysLoadedHoweverSpelt()
{
    QFETCH(QString, last);
    if (last.endsWith(QLatin1Char(' ')) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's day column holds no blank after the day");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DR_SCH SET tymd = '2024/5/15' WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)});
    execute(QStringLiteral("UPDATE DR_SCH SET tymd = ? WHERE drid = 1 AND tymd = ?"), {last, ymd(kToday.addDays(13))});
    execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) VALUES (1, '2024/5/2', 0, 0, 2)"));
    QList<QDate> want;
    for (int i = 0; i <= 13; ++i)
        want << kToday.addDays(i);
    QList<QDate> got;
    for (const schedule::DrSchDay& d : schedule::loadDays(1, kToday))
        got << d.date();
    QCOMPARE(got, want);
    got.clear();
    for (const schedule::DrSchDay& d : schedule::loadDays(1, kToday, nullptr, kToday.addDays(13)))
        got << d.date();
    QCOMPARE(got, want);

    msgbox::Script script;
    auto cal = openCal();
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(cal->calDrSch->maxDate(), kToday.addDays(13));
    QCOMPARE(cal->PVvarDrSch.size(), 14);
    QCOMPARE(cal->PVvarDrSch.at(2).tymd, QStringLiteral("2024/5/15"));
}

// A doctor's day stored twice, spelt two ways (another program wrote
// "2024/5/15" beside the program's row): the calendar loads one row per day,
// the day's row (the one spelt "yyyy/mm/dd"), so that each day of its table
// stays on its date. Applied to all doctors, a day reaches another doctor on
// his own row of it, however that one is spelt.
void TestSchedule::oneRowOfADoctorsDay()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(3, 1, QStringLiteral("鈴木")); }));
    execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) VALUES (1, '2024/5/15', 1, 0, 1)"));
    execute(QStringLiteral("UPDATE DR_SCH SET tymd = '2024/5/15' WHERE drid = 3 AND tymd = ?"), {ymd(kWeekday)});
    const schedule::DrSchTable days = schedule::loadDays(1, kToday);
    QCOMPARE(days.size(), 14);
    for (int i = 0; i < days.size(); ++i)
        QCOMPARE(days.at(i).date(), kToday.addDays(i));
    QCOMPARE(days.at(2).tymd, ymd(kWeekday));
    QCOMPARE(days.at(2).status, 0);
    QCOMPARE(days.at(2).count(), 2);

    auto cal = openCal(1, 4);
    QCOMPARE(cal->PVvarDrSch.size(), 14);
    pick(*cal, kWeekday.addDays(1));
    QCOMPARE(cal->lstRsvMax->value(), 2);
    pick(*cal, kWeekday);
    cal->optStatus[3]->setChecked(true);   // afternoon absent
    cal->chkDrAll->setChecked(true);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 3);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = '2024/5/15'"), 1);   // left as stored
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 3 AND tymd = '2024/5/15'"), 3);
    QCOMPARE(frames(3, kWeekday, " AND stime >= ?", {"14:00"}), 0);
    QCOMPARE(frames(3, kWeekday, " AND stime < ?", {"12:00"}), 12);
}

void TestSchedule::loadDayTable()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Saturday the holiday: absent all day; Friday: partly absent.
    const QDate friday = kToday.addDays(4);
    // (The holiday is a closed day; here the doctor's row says open.)
    execute(QStringLiteral("UPDATE DR_SCH SET status = 1, closef = 0 WHERE drid = 1 AND tymd = ?"), {ymd(kHoliday)});
    execute(QStringLiteral("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00' WHERE drid = 1 AND tymd = ?"),
            {ymd(friday)});
    msgbox::Script script;
    auto cal = openCal();
    QCOMPARE(script.shown().size(), 0);
    QVERIFY(cal->PVblnLoaded);
    QCOMPARE(cal->PVvarDrSch.size(), 14);
    QCOMPARE(cal->PVdteFirstDay, kToday);
    QCOMPARE(cal->calDrSch->minDate(), kToday);
    QCOMPARE(cal->calDrSch->maxDate(), kToday.addDays(13));
    QCOMPARE(cal->PVvarDrSch[4].startt[0], QString("10:00"));
    QCOMPARE(cal->PVvarDrSch[4].endt[7], QString());
    QCOMPARE(cal->PVvarDrSch[0].count(), 2);
    // Styles: Sunday closed, Saturday holiday absent, Friday partly absent,
    // weekdays plain.
    QCOMPARE(cal->PVintDayStyle[0], -1);
    QCOMPARE(cal->PVintDayStyle[4], 2);
    QCOMPARE(cal->PVintDayStyle[5], 8);   // holiday Saturday: the Sunday variant
    QCOMPARE(cal->PVintDayStyle[6], 6);   // Sunday closed
    QCOMPARE(cal->calDrSch->styleOf(kHoliday), QString("AllDayOutSun"));
    QCOMPARE(cal->calDrSch->styleDays("CloseDaySun"), (QList<QDate>{kToday.addDays(6), kToday.addDays(13)}));
    QCOMPARE(cal->calDrSch->dayBackColor(friday), QColor(255, 224, 192));
    QCOMPARE(cal->fncLngCheckHoliday(ymd(kHoliday)), 0);
    QCOMPARE(cal->fncLngCheckHoliday(ymd(friday)), 1);
    QString s = "x", e = "y";
    QVERIFY(!cal->fncGetStEtFromPvDrSch(8, 4, s, e));
    QCOMPARE(s, QString("x"));
    QVERIFY(cal->fncGetStEtFromPvDrSch(0, 4, s, e));
    QCOMPARE(s + e, QString("10:0011:00"));
    // The first shown day is the handed day: today.
    QCOMPARE(cal->calDrSch->selectedDate(), kToday);
    QVERIFY(cal->optStatus[0]->isChecked());
    QCOMPARE(cal->lstRsvMax->value(), 2);
}

// The doctor's stored name reads whole in the program's font: line breaks
// and a control character as blanks; a name of 17 characters (longer than
// the registration takes) whole in the label, which takes the window's width;
// one longer than that from its start, whole as the tip.
void TestSchedule::nameOnOneLine()
{
    const QFont font = QApplication::font();
    widgets::installJapaneseInterface();
    const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const struct {
        QString stored;
        QString line;
        bool whole;
    } cases[] = {
        {QStringLiteral("\n山\r\n田\u0007先生\n"), QStringLiteral("山 田 先生"), true},
        {QStringLiteral("勅使河原左衛門三郎之助右衛門太夫守"), QStringLiteral("勅使河原左衛門三郎之助右衛門太夫守"), true},
        {QString(60, QChar(0x6F22)), QString(60, QChar(0x6F22)), false},
    };
    QCOMPARE(cases[1].stored.size(), 17);
    for (const auto& c : cases) {
        execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {c.stored});
        msgbox::Script script;
        frmDrInfoCal cal(1, c.stored, 3);
        cal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cal));
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(widgets::storedLine(cal.lblDrName), c.line);
        QVERIFY(cal.lblDrName->geometry().right() < cal.width());
        if (c.whole) {
            QCOMPARE(cal.lblDrName->text(), c.line);
            QVERIFY(widgets::showsWhole(cal.lblDrName));
            QCOMPARE(cal.lblDrName->toolTip(), QString());
        } else {
            QVERIFY(c.line.startsWith(cal.lblDrName->text().chopped(1)));
            QCOMPARE(cal.lblDrName->toolTip(), c.line);
        }
        if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
            cal.grab().save(qEnvironmentVariable("KORVO_SHOTS")
                            + QStringLiteral("/schedule-name-%1.png").arg(c.stored.size()));
    }
}

void TestSchedule::loadLaterFirstDayAndBounds()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 1 AND tymd < ?"), {ymd(kToday.addDays(2))});
    {
        msgbox::Script script({1});
        gdteDrInfoCalDate = kToday;   // before the first day
        auto cal = openCal();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains("担当者スケジュールデータ"));
        QCOMPARE(cal->PVdteFirstDay, kToday.addDays(2));
        QCOMPARE(cal->PVvarDrSch.size(), 12);
        QCOMPARE(cal->calDrSch->selectedDate(), kToday.addDays(2));
    }
    {
        msgbox::Script script({1});
        gdteDrInfoCalDate = kToday.addDays(40);   // after the last day
        auto cal = openCal();
        QCOMPARE(cal->calDrSch->selectedDate(), kToday.addDays(13));
    }
    // A doctor without days: no message, everything but the weekly repeat off.
    execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 2"));
    msgbox::Script script;
    auto cal = openCal(2);
    QCOMPARE(script.shown().size(), 0);
    QVERIFY(!cal->calDrSch->isEnabled());
    QVERIFY(!cal->cmdSet->isEnabled());
    QVERIFY(!cal->optStatus[0]->isEnabled());
    QVERIFY(cal->cmdSetWeekDay->isEnabled());
}

void TestSchedule::loadLocks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set("modef", 2); }));
    {
        auto cal = openCal(1, 2);
        QCOMPARE(cal->SSPanel7->text(), QString("営業日"));
        QVERIFY(!cal->chkDrAll->isEnabled());
        QVERIFY(!cal->chkWeekDay[1]->isEnabled());   // Sunday closed every week
        QVERIFY(cal->chkWeekDay[2]->isEnabled());
        QVERIFY(cal->cmdSet->isEnabled());
    }
    execute(QStringLiteral("UPDATE ATRSV_INIT SET status = 1"));
    if (count(QStringLiteral("SELECT COUNT(*) FROM ATRSV_INIT")) == 0)
        execute(QStringLiteral("INSERT INTO ATRSV_INIT (status) VALUES (1)"));
    auto cal = openCal();
    QVERIFY(!cal->calDrSch->isEnabled());
    QVERIFY(!cal->cmdSet->isEnabled());
    QVERIFY(!cal->cmdSetWeekDay->isEnabled());
    QVERIFY(!cal->optStatus[2]->isEnabled());
    QVERIFY(!cal->lstRsvMax->isEnabled());
    QVERIFY(cal->cmdClose->isEnabled());
}

void TestSchedule::restyle_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("style");
    QTest::newRow("weekday present") << 1 << 0 << -1 << "";
    QTest::newRow("weekday absent") << 1 << 1 << 1 << "AllDayOut";
    QTest::newRow("weekday morning") << 1 << 2 << 2 << "PartOut";
    QTest::newRow("holiday Saturday present") << 5 << 0 << 7 << "AllDayInHoli";
    QTest::newRow("holiday Saturday absent") << 5 << 1 << 8 << "AllDayOutSun";
    QTest::newRow("Saturday partly") << 12 << 4 << 5 << "PartOutSat";
    QTest::newRow("Saturday absent") << 12 << 1 << 4 << "AllDayOutSat";
    QTest::newRow("closed Sunday set absent") << 6 << 1 << 8 << "AllDayOutSun";
    QTest::newRow("marker 99") << 1 << 99 << -1 << "";
}

void TestSchedule::restyle()
{
    QFETCH(int, row);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QString, style);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    const QDate day = kToday.addDays(row);
    cal->subChangeBackColor(row, 3);   // some style first: it must go
    cal->subChangeBackColor(row, status);
    QCOMPARE(cal->PVintDayStyle[row], code);
    QCOMPARE(cal->calDrSch->styleOf(day), style);
    int entries = 0;
    for (const QString& key : cal->calDrSch->styleKeys())
        entries += cal->calDrSch->styleDays(key).count(day);
    QCOMPARE(entries, code < 0 ? 0 : 1);
    // Restyle by code.
    cal->subSetBackColor(row, 3);
    QCOMPARE(cal->calDrSch->styleOf(day), QString("CloseDaySat"));
    cal->subChangeBackColor(-1, 1);   // ignored
}

void TestSchedule::dayEditing()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DR_SCH SET rsvmax = 0 WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)});
    auto cal = openCal();
    // A closed day: everything off.
    pick(*cal, kToday.addDays(6));
    QVERIFY(!cal->optStatus[0]->isEnabled());
    QVERIFY(!cal->optStatus[0]->isChecked());
    QCOMPARE(cal->lstRsvMax->value(), 0);
    QVERIFY(!cal->lstRsvMax->isEnabled());
    // A working day whose count is 0: present brings the doctor's count.
    pick(*cal, kWeekday);
    QVERIFY(cal->optStatus[0]->isChecked());
    QCOMPARE(cal->PVvarDrSch[2].rsvmax.toInt(), 2);
    QCOMPARE(cal->lstRsvMax->value(), 2);
    // Absent all day keeps the count in the table, the box shows 0.
    cal->optStatus[1]->setChecked(true);
    QCOMPARE(cal->PVvarDrSch[2].status, 1);
    QCOMPARE(cal->PVvarDrSch[2].rsvmax.toInt(), 2);
    QCOMPARE(cal->lstRsvMax->value(), 0);
    QVERIFY(!cal->lstRsvMax->isEnabled());
    QCOMPARE(cal->calDrSch->styleOf(kWeekday), QString("AllDayOut"));
    // Partly absent enables the ranges button; the count box stores the count.
    cal->optStatus[4]->setChecked(true);
    QVERIFY(cal->cmdTime->isEnabled());
    cal->lstRsvMax->setValue(1);
    QCOMPARE(cal->PVvarDrSch[2].rsvmax.toInt(), 1);
    // The ranges dialog cancelled with no ranges: the day goes back to present.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<frmDrInfoStatusSet*>(QApplication::activeModalWidget());
        if (dlg)
            dlg->cmdClose->click();
    });
    cal->cmdTime_Click();
    QCOMPARE(cal->PVvarDrSch[2].status, 0);
    QVERIFY(cal->optStatus[0]->isChecked());
    QVERIFY(!cal->cmdTime->isEnabled());
    // Nothing was written.
    QCOMPARE(count(QStringLiteral("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 0);
    QCOMPARE(count(QStringLiteral("SELECT rsvmax FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 0);
}

// A status written by another program (7) is neither read past the five
// status options nor changed: the day is locked with a box naming it, the
// ranges button stays off after a partly absent day, and the weekly repeat
// and the save leave the day and its frames as stored.
void TestSchedule::unknownStoredStatus()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate odd = kWeekday.addDays(1);
    execute("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00' WHERE drid = 1 AND tymd = ?",
            {ymd(kWeekday)});
    execute("UPDATE DR_SCH SET status = 7 WHERE drid = 1 AND tymd = ?", {ymd(odd)});
    execute("UPDATE DR_SCH SET status = 7 WHERE drid = 2 AND tymd = ?", {ymd(odd.addDays(7))});
    auto cal = openCal();
    pick(*cal, kWeekday);
    QVERIFY(cal->cmdTime->isEnabled());
    {
        msgbox::Script script;
        pick(*cal, odd);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains("2024年05月16日の状態（7）"), qPrintable(script.lastText()));
        pick(*cal, kWeekday);
        pick(*cal, odd);
        QCOMPARE(script.shown().size(), 1);   // told once
    }
    QVERIFY(!cal->cmdTime->isEnabled());
    for (QRadioButton* o : cal->optStatus)
        QVERIFY(!o->isEnabled() && !o->isChecked());
    QVERIFY(!cal->lstRsvMax->isEnabled());
    // The ranges dialog is not opened for the day, even when asked directly.
    bool opened = false;
    QTimer closer;   // ends with the test, so it never fires in another one
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, [&opened] {
        if (auto* dlg = qobject_cast<frmDrInfoStatusSet*>(QApplication::activeModalWidget())) {
            opened = true;
            dlg->cmdClose->click();
        }
    });
    closer.start(0);
    cal->cmdTime_Click();
    QVERIFY(!opened);
    QCOMPARE(cal->PVvarDrSch[3].status, 7);
    // Every Thursday absent all day: the locked Thursday stays as it was.
    pick(*cal, kToday);
    cal->optStatus[1]->setChecked(true);
    cal->chkWeekDay[5]->setChecked(true);
    cal->chkDrAll->setChecked(true);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QVERIFY(script.lastText().contains("完了"));
    QCOMPARE(cal->PVvarDrSch[3].status, 7);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(odd)}), 7);
    QCOMPARE(frames(1, odd), 28);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(odd.addDays(7))}), 1);
    QCOMPARE(frames(1, odd.addDays(7)), 0);
    // Applied to doctor 2: the Thursday of an unknown status is left as stored.
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 2 AND tymd = ?", {ymd(odd.addDays(7))}), 7);
    QCOMPARE(frames(2, odd.addDays(7)), 14);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 2 AND tymd = ?", {ymd(kToday)}), 1);
}

void TestSchedule::weeklyRepeatUpToHorizon()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.horizon(20); }));
    Clock::set(QDateTime(kToday.addDays(1), QTime(9, 0)));   // days up to today + 19
    gdteDrInfoCalDate = kToday.addDays(1);
    execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = 13"));
    auto cal = openCal();
    QCOMPARE(cal->PVdteFirstDay, kToday.addDays(1));
    pick(*cal, kToday.addDays(1));
    cal->optStatus[2]->setChecked(true);   // morning absent on the picked day
    cal->PVlngUpdNum.clear();
    cal->chkWeekDay[4]->setChecked(true);  // Wednesday
    cal->chkWeekDay[1]->setChecked(true);  // Sunday: closed days are skipped
    cal->cmdSetWeekDay_Click();
    // Wednesdays from the first day to first + 13: May 15, 22 (29 is beyond).
    QList<int> expected{1, 8};
    QCOMPARE(cal->PVlngUpdNum, expected);
    QCOMPARE(cal->PVvarDrSch[1].status, 2);
    QCOMPARE(cal->PVvarDrSch[8].status, 2);
    QCOMPARE(cal->PVvarDrSch[15].status, 0);
    QCOMPARE(cal->PVvarDrSch[5].status, 0);   // Sunday closed
    QVERIFY(!cal->chkWeekDay[4]->isChecked());
    // Saved: the repeated days lose their morning frames; the save shows how
    // far it has come while it runs, gone before it says it is done.
    msgbox::Script script({1});
    testsupport::ProgressWatch watch;
    script.onShown([&](const msgbox::Shown&) { watch.boxShown(); });
    cal->cmdSet_Click();
    const QString wrong = watch.problems();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(frames(1, kWeekday, QStringLiteral(" AND stime < ?"), {"12:00"}), 0);
    QCOMPARE(frames(1, kWeekday.addDays(7), QStringLiteral(" AND stime < ?"), {"12:00"}), 0);
    QCOMPARE(frames(1, kWeekday.addDays(14), QStringLiteral(" AND stime < ?"), {"12:00"}), 12);
    QCOMPARE(count(QStringLiteral("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday.addDays(7))}), 2);
}

void TestSchedule::absentDayRemovesFreeFrames()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    QCOMPARE(frames(1, kWeekday), 28);
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[1]->setChecked(true);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 1);   // done, message 57 only
    QVERIFY(script.lastText().contains("担当者スケジュール設定"));
    QCOMPARE(frames(1, kWeekday), 0);
    QCOMPARE(frames(2, kWeekday), 14);    // the other doctor keeps his
    QCOMPARE(frames(1, kToday.addDays(1)), 28);
    QCOMPARE(count(QStringLiteral("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 1);
    QCOMPARE(count(QStringLiteral("SELECT rsvmax FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 2);
    QCOMPARE(cal->PVlngUpdNum, QList<int>{2});
}

// A frame free for the week and the claim (its patient number Null or the
// empty text, a number left on it or not) is no booking for the schedule
// either: setting the morning absent asks nothing and lists nobody, and the
// morning's frames go, that one with them.
void TestSchedule::freeFramesUnderNewAbsence_data()
{
    QTest::addColumn<QVariant>("ptid");
    QTest::addColumn<QVariant>("rsvid");
    QTest::newRow("the empty text") << QVariant(QStringLiteral("")) << QVariant();
    QTest::newRow("the empty text, a number left") << QVariant(QStringLiteral("")) << QVariant(7);
    QTest::newRow("no patient, a number left") << QVariant(QMetaType::fromType<QString>()) << QVariant(7);
}

void TestSchedule::freeFramesUnderNewAbsence()
{
    QFETCH(QVariant, ptid);
    QFETCH(QVariant, rsvid);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ? WHERE drid = 1 AND tymd = ? AND stime = '11:00' "
                           "AND ttno = 1"),
            {ptid, rsvid.isValid() ? rsvid : QVariant(QMetaType::fromType<int>()), ymd(kWeekday)});
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[2]->setChecked(true);   // morning absent
    Capture capture;
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 1);   // done, message 57 only
    QVERIFY2(script.lastText().contains("担当者スケジュール設定"), qPrintable(script.lastText()));
    QCOMPARE(capture.docs.size(), 0);
    QCOMPARE(count(QStringLiteral("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 2);
    QCOMPARE(frames(1, kWeekday, QStringLiteral(" AND stime < ?"), {"12:00"}), 0);
    QCOMPARE(frames(1, kWeekday), 16);
}

void TestSchedule::bookedFramesNeedConfirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << 7;
    QTest::newRow("yes") << 6;
}

void TestSchedule::bookedFramesNeedConfirmation()
{
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // A booking reaching from 11:00 (morning) over 11:30; another in the afternoon.
    book(1, kWeekday, {"11:00", "11:30"}, 1, 7);
    book(1, kWeekday, {"15:00"}, 2, 8);
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, fname = ?, ftelno = ? WHERE rsvid = 8"),
            {QStringLiteral("XXXXXXXX"), QStringLiteral("新井"), QStringLiteral("0311112222")});
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[2]->setChecked(true);   // morning absent
    // While the list of cancelled bookings is open, another desk books: the
    // save holds nothing by then.
    auto desk = otherDesk();
    bool deskBooked = false;
    Capture capture;
    capture.during = [&] { deskBooked = otherDeskBooks(*desk, kToday.addDays(1)); };
    msgbox::Script script({answer, 1});
    cal->cmdSet_Click();
    QVERIFY(script.shown().first().text.contains("設定"));
    if (answer == 7) {
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(capture.docs.size(), 0);
        QCOMPARE(frames(1, kWeekday), 28);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 7")), 2);
        QCOMPARE(count(QStringLiteral("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 0);
        return;
    }
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.lastText().contains("完了"));
    // Listed: the morning booking only, once.
    QCOMPARE(capture.docs.size(), 1);
    QVERIFY(deskBooked);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 77")), 1);
    const QStringList times = capture.docs[0].pages[0].texts("txtReserveTime");
    QCOMPARE(times.first(), QString("2024年05月15日 11:00"));
    QCOMPARE(capture.docs[0].pages[0].texts("txtTreatment").first(), QString("歯科太郎"));
    QCOMPARE(capture.docs[0].pages[0].texts("txtSituation").first(), QString("09011112222"));
    QVERIFY(times.size() == 46 && times[1].isEmpty());
    // Morning frames gone, the booking released everywhere, the afternoon kept.
    QCOMPARE(frames(1, kWeekday, QStringLiteral(" AND stime < ?"), {"12:00"}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 7")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 8")), 1);
    QCOMPARE(frames(1, kWeekday), 16);
}

// A booking of the outside system (startf Null, two frames, with or without a
// number) whose frames a change takes away is one booking: listed once, from
// its first frame, and released on all its frames, also where the change
// takes only its later frame.
void TestSchedule::outsideBookingListedOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<QString>("range");   // the absence range of a partly absent day
    QTest::newRow("absent all day") << 1 << true << QString();
    QTest::newRow("morning absent") << 2 << true << QString();
    QTest::newRow("no number, absent all day") << 1 << false << QString();
    QTest::newRow("no number, morning absent") << 2 << false << QString();
    QTest::newRow("no number, absence over both frames") << 4 << false << "10:30-12:00";
    QTest::newRow("no number, absence over the later frame") << 4 << false << "11:30-12:00";
    QTest::newRow("absence over the later frame") << 4 << true << "11:30-12:00";
}

void TestSchedule::outsideBookingListedOnce()
{
    QFETCH(int, status);
    QFETCH(bool, numbered);
    QFETCH(QString, range);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.patient(QStringLiteral("00000002"), QStringLiteral("別人")); }));
    book(1, kWeekday, {"11:00", "11:30"}, 1, 7);
    execute(QStringLiteral("UPDATE RESERV SET startf = NULL, gid = 'C' WHERE rsvid = 7"));
    if (!numbered)
        execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL WHERE rsvid = 7"));
    // Another patient's booking right before it on the same place (gone with
    // the whole morning, kept by the absence ranges).
    book(1, kWeekday, {"10:00"}, 1, 8, QStringLiteral("00000002"));
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[status]->setChecked(true);
    if (!range.isEmpty()) {
        cal->PVvarDrSch[2].startt[0] = range.section('-', 0, 0);
        cal->PVvarDrSch[2].endt[0] = range.section('-', 1, 1);
    }
    Capture capture;
    msgbox::Script script({6, 1});
    cal->cmdSet_Click();
    QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    QCOMPARE(capture.docs.size(), 1);
    QStringList times = capture.listedTimes();
    QStringList expected{"2024年05月15日 11:00"};
    const bool wholeMorning = status == 1 || status == 2;   // patient 2's booking goes too
    if (wholeMorning)
        expected.prepend("2024年05月15日 10:00");
    QCOMPARE(times, expected);
    QCOMPARE(capture.docs[0].pages[0].texts("txtTreatment").value(expected.size() - 1), QString("歯科太郎"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000002'")), wholeMorning ? 0 : 1);
}

// Another desk books a frame that the save takes away while the save runs:
// on PostgreSQL it holds the frame (uncommitted) until the save's
// transaction waits for it and then commits; on SQLite it holds the write
// lock, so the save's transaction begins after its commit. Either way the
// booking is never removed unlisted: the save asks again (message 29) and
// then lists it, or on No keeps it.
void TestSchedule::bookingCommittedWhileSaving_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("numbered");   // the other desk's booking has a number
    QTest::addColumn<int>("answer");      // to the question that then comes
    QTest::newRow("absent all day") << "absent" << true << 6;
    QTest::newRow("absence range, outside system") << "range" << false << 6;
    QTest::newRow("lowered count") << "count" << true << 6;
    QTest::newRow("lowered count, outside system") << "count" << false << 6;
    QTest::newRow("absence range, No") << "range" << true << 7;
}

void TestSchedule::bookingCommittedWhileSaving()
{
    QFETCH(QString, change);
    QFETCH(bool, numbered);
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 5000;   // this desk waits for the other one's lock
    GfncDbDisconnect();
    gadoCn = std::make_shared<db::Connection>();
    gadoCn->open(source);
    const bool pg = testsupport::engine() == db::Engine::PostgreSQL;
    const qint64 savePid = pg ? gadoCn->scalar("SELECT pg_backend_pid()").toLongLong() : 0;

    auto cal = openCal();
    pick(*cal, kWeekday);
    if (change == "absent") {
        cal->optStatus[1]->setChecked(true);
    } else if (change == "range") {
        cal->optStatus[4]->setChecked(true);
        cal->PVvarDrSch[2].startt[0] = "09:00";
        cal->PVvarDrSch[2].endt[0] = "10:00";
    } else {
        cal->lstRsvMax->setValue(1);   // 2 -> 1
    }

    testsupport::HeldWrite other(source, savePid, [&](db::Connection& desk) {
        return desk.execute(
            numbered ? QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 77, startf = 0, firstf = 1 "
                                      "WHERE drid = 1 AND tymd = ? AND stime = '09:00' AND ttno = 2 "
                                      "AND ptid IS NULL")
                     : QStringLiteral("UPDATE RESERV SET ptid = '00000001', startf = NULL, gid = 'C' "
                                      "WHERE drid = 1 AND tymd = ? AND stime = '09:00' AND ttno = 2 "
                                      "AND ptid IS NULL"),
            {ymd(kWeekday)});
    });
    Capture capture;
    msgbox::Script script({answer, 1});
    cal->cmdSet_Click();
    other.join();
    QVERIFY(other.stored());
    if (pg)
        QCOMPARE(other.waits(), 1);   // the commit came while the save was running
    // The question about the booking came once the desk had committed.
    QVERIFY2(script.shown().first().text.contains("設定"), qPrintable(script.shown().first().text));
    const QString deskFrame = "SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '09:00' "
                              "AND ttno = 2 AND ptid = '00000001'";
    if (answer == 7) {
        // Kept, and nothing of the change is written.
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(capture.docs.size(), 0);
        QCOMPARE(count(deskFrame, {ymd(kWeekday)}), 1);
        QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 0);
        QCOMPARE(frames(1, kWeekday), 28);
        return;
    }
    QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    // Listed, once, and gone from the book.
    QCOMPARE(capture.docs.size(), 1);
    QStringList times = capture.listedTimes();
    QCOMPARE(times, QStringList{"2024年05月15日 09:00"});
    QCOMPARE(capture.docs[0].pages[0].texts("txtTreatment").first(), QString("歯科太郎"));
    QCOMPARE(count(deskFrame, {ymd(kWeekday)}), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL"), 0);
}

// Frames the outside system wrote with unpadded times ('9:00'-'9:30',
// '9:30'-'10:00') are taken by the times they mean: an absence over them
// cancels and lists their booking, one that leaves them out keeps it and the
// frames, and the day set present again has every frame once.
void TestSchedule::absenceOverUnpaddedFrames_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("range");     // of a partly absent day
    QTest::addColumn<QString>("booked");    // the booked frame's start as stored
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("left");          // the day's frames afterwards
    QTest::addColumn<QString>("day");       // the day's frames as stored
    QTest::newRow("morning, 9:00") << 2 << QString() << "9:00" << true << 28 - 12 << "2024/05/15";
    QTest::newRow("morning, 9:30") << 2 << QString() << "9:30" << true << 28 - 12 << "2024/05/15";
    QTest::newRow("afternoon, 9:00") << 3 << QString() << "9:00" << false << 28 - 16 << "2024/05/15";
    QTest::newRow("afternoon, 9:30") << 3 << QString() << "9:30" << false << 28 - 16 << "2024/05/15";
    QTest::newRow("10:00-11:00, 9:30") << 4 << "10:00-11:00" << "9:30" << false << 28 - 4 << "2024/05/15";
    QTest::newRow("09:00-10:00, 9:30") << 4 << "09:00-10:00" << "9:30" << true << 28 - 4 << "2024/05/15";
    // The day spelt too, as the outside system writes it.
    QTest::newRow("morning, 9:00, 2024/5/15") << 2 << QString() << "9:00" << true << 28 - 12 << "2024/5/15";
    QTest::newRow("afternoon, 9:00, 2024/5/15") << 3 << QString() << "9:00" << false << 28 - 16 << "2024/5/15";
    QTest::newRow("morning, 9:30, '2024/05/15 '") << 2 << QString() << "9:30" << true << 28 - 12 << "2024/05/15 ";
    QTest::newRow("09:00-10:00, 9:30, '2024/05/15 '")
        << 4 << "09:00-10:00" << "9:30" << true << 28 - 4 << "2024/05/15 ";
    QTest::newRow("10:00-11:00, 9:30, '2024/05/15 '")
        << 4 << "10:00-11:00" << "9:30" << false << 28 - 4 << "2024/05/15 ";
}

void TestSchedule::absenceOverUnpaddedFrames()
{
    QFETCH(int, status);
    QFETCH(QString, range);
    QFETCH(QString, booked);
    QFETCH(bool, cancelled);
    QFETCH(int, left);
    QFETCH(QString, day);
    if (day.endsWith(QLatin1Char(' ')) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    for (const QString& t : {QStringLiteral("9:00"), QStringLiteral("9:30")})
        execute(QStringLiteral("UPDATE RESERV SET stime = ?, etime = ? WHERE drid = 1 AND tymd = ? AND stime = ?"),
                {t, t == QLatin1String("9:00") ? QStringLiteral("9:30") : QStringLiteral("10:00"), ymd(kWeekday),
                 QLatin1Char('0') + t});
    // A booking of the outside system: no number, startf Null.
    execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', startf = NULL, gid = 'C', nexttmin = 30 "
                           "WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = 1"),
            {ymd(kWeekday), booked});
    execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE drid = 1 AND tymd = ?"), {day, ymd(kWeekday)});
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[status]->setChecked(true);
    if (!range.isEmpty()) {
        cal->PVvarDrSch[2].startt[0] = range.section('-', 0, 0);
        cal->PVvarDrSch[2].endt[0] = range.section('-', 1, 1);
    }
    Capture capture;
    msgbox::Script script({6, 1});
    cal->cmdSet_Click();
    QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    QCOMPARE(script.shown().size(), cancelled ? 2 : 1);   // message 29 only when it is cancelled
    QCOMPARE(capture.docs.size(), cancelled ? 1 : 0);
    if (cancelled) {
        QStringList times = capture.listedTimes();
        QCOMPARE(times, QStringList{"2024年05月15日 0" + booked});
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")), cancelled ? 0 : 1);
    QCOMPARE(frames(1, kWeekday), left);
    // No frame is left in the absent time, whatever its spelling.
    QStringList starts = startsOf(1, kWeekday, 1);
    const QString from = status == 2 ? "09:00" : status == 3 ? "14:00" : range.section('-', 0, 0);
    const QString to = status == 2 ? "12:00" : status == 3 ? "18:00" : range.section('-', 1, 1);
    for (const QString& t : std::as_const(starts))
        QVERIFY2(t < from || t >= to, qPrintable(t));

    // Present again: every frame once (the unpadded ones counted by their times).
    pick(*cal, kWeekday);
    cal->optStatus[0]->setChecked(true);
    msgbox::Script again({1});
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 28);
    starts = startsOf(1, kWeekday, 1);
    starts.sort();
    QCOMPARE(starts.size(), 14);
    QCOMPARE(starts.at(0), QString("09:00"));
    QCOMPARE(starts.at(1), QString("09:30"));
    QCOMPARE(QSet<QString>(starts.cbegin(), starts.cend()).size(), 14);
}

// A count lowered from 2 to 1 over a day the outside system spells its own
// way: the booking on place 2 is listed and released, and no frame is left
// above the count.
void TestSchedule::countLoweredOverSpeltDay_data()
{
    QTest::addColumn<QString>("day");
    QTest::newRow("2024/5/15") << "2024/5/15";
    QTest::newRow("'2024/05/15 '") << "2024/05/15 ";
}

void TestSchedule::countLoweredOverSpeltDay()
{
    QFETCH(QString, day);
    if (day.endsWith(QLatin1Char(' ')) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kWeekday, {"10:00", "10:30"}, 2, 7);
    execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE drid = 1 AND tymd = ?"), {day, ymd(kWeekday)});
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->lstRsvMax->setValue(1);   // 2 -> 1
    Capture capture;
    msgbox::Script script({6, 1});
    cal->cmdSet_Click();
    QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    QCOMPARE(capture.docs.size(), 1);
    QStringList times = capture.listedTimes();
    QCOMPARE(times, QStringList{"2024年05月15日 10:00"});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")), 0);
    QCOMPARE(frames(1, kWeekday, QStringLiteral(" AND ttno > 1")), 0);
    QCOMPARE(frames(1, kWeekday), 14);
}

// While the save runs, another desk moves booking 55 (patient 1, 15:00,
// place 1) into the absence 09:00-10:00, keeping its number, as the outside
// system moves its bookings: the save never cancels it without a question
// that covers it. On PostgreSQL the other desk holds the 09:00 frame until
// the save's deletion waits for it; on SQLite it holds the write lock, so the
// save's transaction begins after its commit. Booking 50 (10:00) was already
// in the absence at the first question in one row.
void TestSchedule::bookingMovedIntoAbsence_data()
{
    QTest::addColumn<bool>("askedBefore");   // booking 50 in the absence from the start
    QTest::addColumn<int>("answer");         // to the question that covers booking 55
    QTest::newRow("nothing asked before, Yes") << false << 6;
    QTest::newRow("nothing asked before, No") << false << 7;
    QTest::newRow("another booking asked before, Yes") << true << 6;
}

void TestSchedule::bookingMovedIntoAbsence()
{
    QFETCH(bool, askedBefore);
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kWeekday, {"15:00"}, 1, 55);
    if (askedBefore)
        book(1, kWeekday, {"09:30"}, 2, 50);
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 5000;   // this desk waits for the other one's lock
    GfncDbDisconnect();
    gadoCn = std::make_shared<db::Connection>();
    gadoCn->open(source);
    const bool pg = testsupport::engine() == db::Engine::PostgreSQL;
    const qint64 savePid = pg ? gadoCn->scalar("SELECT pg_backend_pid()").toLongLong() : 0;

    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    cal->PVvarDrSch[2].startt[0] = "09:00";
    cal->PVvarDrSch[2].endt[0] = "10:00";
    testsupport::HeldWrite other(source, savePid, [&](db::Connection& desk) {
        desk.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, nextcare = NULL "
                                    "WHERE drid = 1 AND tymd = ? AND stime = '15:00' AND ttno = 1 AND rsvid = 55"),
                     {ymd(kWeekday)});
        return desk.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 55, startf = 0, status = 0 "
                                           "WHERE drid = 1 AND tymd = ? AND stime = '09:00' AND ttno = 1 "
                                           "AND ptid IS NULL"),
                            {ymd(kWeekday)});
    });
    Capture capture;
    // Yes to a first question about booking 50, then the answer to the one
    // that covers booking 55, then the end message.
    QList<int> answers{answer, 1};
    if (askedBefore)
        answers.prepend(6);
    msgbox::Script script(answers);
    cal->cmdSet_Click();
    other.join();
    QVERIFY(other.stored());
    if (pg)
        QCOMPARE(other.waits(), 1);   // the move came while the save was running
    // The question that covers booking 55, after one before the move only
    // when booking 50 was in the way, and the end message after a Yes.
    QStringList texts;
    for (const msgbox::Shown& m : script.shown())
        texts << m.text;
    const int questions = askedBefore ? 2 : 1;
    QCOMPARE(texts.size(), questions + (answer == 6 ? 1 : 0));
    for (int i = 0; i < questions; ++i)
        QVERIFY2(texts.at(i).contains("設定"), qPrintable(texts.at(i)));
    const QString moved = "SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '09:00' "
                          "AND ttno = 1 AND rsvid = 55";
    if (answer == 7) {
        // Kept where the other desk put it, and nothing of the change written.
        QCOMPARE(capture.docs.size(), 0);
        QCOMPARE(count(moved, {ymd(kWeekday)}), 1);
        QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 0);
        QCOMPARE(frames(1, kWeekday), 28);
        return;
    }
    QVERIFY2(texts.last().contains("完了"), qPrintable(texts.last()));
    QCOMPARE(capture.docs.size(), 1);
    QStringList times = capture.listedTimes();
    QCOMPARE(times, askedBefore ? QStringList({"2024年05月15日 09:00", "2024年05月15日 09:30"})
                                : QStringList{"2024年05月15日 09:00"});
    QCOMPARE(count(moved, {ymd(kWeekday)}), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL"), 0);
    QCOMPARE(frames(1, kWeekday), 28 - 4);
}

void TestSchedule::presentDayRecreatesFrames()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DR_SCH SET status = 1 WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)});
    execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)});
    Clock::set(QDateTime(kToday, QTime(9, 31, 7)));
    auto cal = openCal();
    pick(*cal, kWeekday);
    QCOMPARE(cal->lstRsvMax->value(), 0);
    cal->optStatus[0]->setChecked(true);
    QCOMPARE(cal->lstRsvMax->value(), 2);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 28);
    QSqlQuery q = gadoCn->query(
        QStringLiteral("SELECT stime, etime, ttno, firstf, ptid, startf, status, nexttmin, nextcare, memo, ftelno, "
                       "fname, fage, ludate, gid, rsvid, gikf, careid FROM RESERV WHERE drid = 1 AND tymd = ? "
                       "ORDER BY stime, ttno"),
        {ymd(kWeekday)});
    QStringList starts;
    while (q.next()) {
        if (q.value(2).toInt() == 1)
            starts << q.value(0).toString() + "-" + q.value(1).toString();
        QCOMPARE(q.value(3).toInt(), 0);
        QVERIFY(q.value(4).isNull());
        QCOMPARE(q.value(5).toInt(), 0);
        QCOMPARE(q.value(6).toInt(), 0);
        for (int c : {7, 8, 9, 10, 11, 12, 15})
            QVERIFY(q.value(c).isNull());
        QCOMPARE(q.value(13).toString(), QString("2024/05/13 09:31:07"));
        QCOMPARE(q.value(14).toString(), QString("G"));
        QCOMPARE(q.value(16).toInt(), 0);
        QCOMPARE(q.value(17).toInt(), 0);
    }
    QCOMPARE(starts.first(), QString("09:00-09:30"));
    QCOMPARE(starts.last(), QString("17:30-18:00"));
    QCOMPARE(starts.size(), 14);
    QCOMPARE(count(QStringLiteral("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)}), 0);
}

void TestSchedule::partlyAbsentRanges()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    // Present to partly absent 10:00-11:00 and 15:00-16:00.
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    cal->PVvarDrSch[2].startt[0] = "10:00";
    cal->PVvarDrSch[2].endt[0] = "11:00";
    cal->PVvarDrSch[2].startt[1] = "15:00";
    cal->PVvarDrSch[2].endt[1] = "16:00";
    msgbox::Script script({1, 1});
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 28 - 8);
    QCOMPARE(frames(1, kWeekday, " AND stime >= ? AND stime < ?", {"10:00", "11:00"}), 0);
    QCOMPARE(gadoCn->scalar("SELECT Startt2 FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}).toString(),
             QString("15:00"));
    // Partly absent with a shifted range: 10:00-11:00 becomes 10:30-12:00.
    cal->PVvarDrSch[2].startt[0] = "10:30";
    cal->PVvarDrSch[2].endt[0] = "12:00";
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday, " AND stime >= ? AND stime < ?", {"09:00", "12:00"}), 6);   // 09:00-10:30
    QCOMPARE(frames(1, kWeekday, " AND stime = ?", {"10:00"}), 2);
    QCOMPARE(frames(1, kWeekday, " AND stime = ?", {"15:00"}), 0);
    // Back to present: the stored ranges come back.
    pick(*cal, kWeekday);
    cal->optStatus[0]->setChecked(true);
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 28);
    QVERIFY(gadoCn->scalar("SELECT Startt1 FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}).isNull());
}

void TestSchedule::partlyAbsentToMorning()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.weekdays("09:00", "12:00", "13:00", "18:00"); }));
    execute("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00' WHERE drid = 1 AND tymd = ?",
            {ymd(kWeekday)});
    execute("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND stime >= '10:00' AND stime < '11:00'",
            {ymd(kWeekday)});
    auto cal = openCal();
    pick(*cal, kWeekday);
    QVERIFY(cal->optStatus[4]->isChecked());
    cal->optStatus[2]->setChecked(true);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    // The afternoon band only.
    QCOMPARE(frames(1, kWeekday), 20);
    QCOMPARE(frames(1, kWeekday, " AND stime < ?", {"13:00"}), 0);
    QVERIFY(gadoCn->scalar("SELECT Startt1 FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}).isNull());
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 2);
}

void TestSchedule::countChange()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Raised 2 -> 3: place 3 at every frame time.
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->lstRsvMax->setValue(3);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 42);
    QCOMPARE(frames(1, kWeekday, " AND ttno = 3"), 14);
    QCOMPARE(cal->PVlngUpdNum, QList<int>{2});
    // Lowered 3 -> 1 with a booking on place 2 that reaches over place 1's
    // frame: message 29, then places 2 and 3 go and the booking is released.
    book(1, kWeekday.addDays(1), {"10:00"}, 2, 9);
    book(1, kWeekday.addDays(1), {"10:30"}, 1, 9);
    execute("UPDATE RESERV SET startf = 1 WHERE rsvid = 9 AND stime = ?", {"10:30"});
    pick(*cal, kWeekday.addDays(1));
    cal->lstRsvMax->setValue(1);
    Capture capture;
    script.clear();
    script.queue(6);
    script.queue(1);
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(capture.docs.size(), 1);
    QCOMPARE(frames(1, kWeekday.addDays(1)), 14);
    QCOMPARE(frames(1, kWeekday.addDays(1), " AND ttno > 1"), 0);
    // The booking's frame on place 1 is free again, not a half booking.
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 9 OR ptid IS NOT NULL"), 0);
    QCOMPARE(capture.docs[0].pages[0].texts("txtReserveTime").first(), QString("2024年05月16日 10:00"));
    QCOMPARE(count("SELECT rsvmax FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday.addDays(1))}), 1);
}

void TestSchedule::frameOperations_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVariant>("from");
    QTest::addColumn<QVariant>("to");
    QTest::addColumn<QStringList>("starts");   // place-1 starts of the day afterwards
    const QVariant null;
    const QVariant empty = QString();
    // Bands 09:00-12:00 and 13:00-18:00; adds start from an empty day.
    QTest::newRow("add clipped range") << true << 5 << QVariant("10:00") << QVariant("14:00")
                                       << QStringList{"10:00", "10:30", "11:00", "11:30", "13:00", "13:30"};
    QTest::newRow("add morning") << true << 3 << empty << empty
                                 << QStringList{"09:00", "09:30", "10:00", "10:30", "11:00", "11:30"};
    QTest::newRow("add null bound") << true << 1 << null << empty << QStringList{};
    QTest::newRow("add mode 4") << true << 4 << empty << empty << QStringList{};
    // Whole frames of the band's grid only: none past the end, none at an odd start.
    QTest::newRow("add 75 minutes") << true << 5 << QVariant("15:00") << QVariant("16:15")
                                    << QStringList{"15:00", "15:30"};
    QTest::newRow("add off-grid start") << true << 5 << QVariant("10:15") << QVariant("11:15")
                                        << QStringList{"10:30"};
    // Deletes start from the full day (09:00-12:00, 13:00-18:00).
    QTest::newRow("del inside") << false << 4 << QVariant("10:00") << QVariant("17:00")
                                << QStringList{"09:00", "09:30", "17:00", "17:30"};
    QTest::newRow("del outside") << false << 5 << QVariant("10:00") << QVariant("11:00")
                                 << QStringList{"10:00", "10:30"};
    QTest::newRow("del outside empty") << false << 5 << empty << empty << QStringList{};
    QTest::newRow("del inside empty") << false << 4 << empty << empty << QStringList{"full"};
    QTest::newRow("del null") << false << 1 << empty << null << QStringList{"full"};
}

void TestSchedule::frameOperations()
{
    QFETCH(bool, add);
    QFETCH(int, mode);
    QFETCH(QVariant, from);
    QFETCH(QVariant, to);
    QFETCH(QStringList, starts);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.weekdays("09:00", "12:00", "13:00", "18:00"); }));
    if (add)
        execute("DELETE FROM RESERV WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)});
    const int full = frames(1, kWeekday);
    schedule::DrSchTable table = schedule::loadDays(1, kWeekday);
    table.resize(1);
    schedule::ScheduleSave save(1, kWeekday, table);
    QVERIFY(save.prepare());
    const auto bound = [](const QVariant& v) {
        return v.isNull() ? schedule::Bound() : schedule::Bound(v.toString());
    };
    if (add)
        save.addRecord(mode, 0, bound(from), bound(to));
    else
        save.delRecord(mode, 0, bound(from), bound(to));
    if (starts == QStringList{"full"}) {
        QCOMPARE(frames(1, kWeekday), full);
        return;
    }
    QStringList got;
    QSqlQuery q = gadoCn->query("SELECT stime FROM RESERV WHERE drid = 1 AND tymd = ? AND ttno = 1 ORDER BY stime",
                                {ymd(kWeekday)});
    while (q.next())
        got << q.value(0).toString();
    QCOMPARE(got, starts);
    QCOMPARE(frames(1, kWeekday), 2 * int(starts.size()));
}

void TestSchedule::closedDayGuard()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    const int sunday = 6;
    cal->PVvarDrSch[sunday].status = 1;
    cal->subChangeBackColor(sunday, 1);   // edited style on a closed day
    msgbox::Script script({1});   // OK: stop
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(cal->PVvarDrSch[sunday].status, schedule::kClosedMark);
    // Cancel: go on; the closed day keeps its stored status.
    script.clear();
    script.queue(2);
    script.queue(1);
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kToday.addDays(sunday))}), 0);
}

void TestSchedule::rangeCheck_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("answer");       // to the first message 16
    QTest::addColumn<bool>("question");    // message 16 asked with Yes and No
    QTest::addColumn<bool>("saved");
    // Refused outright: no time, no span.
    QTest::newRow("end before start") << "11:00" << "10:00" << 1 << false << false;
    QTest::newRow("end at start") << "10:00" << "10:00" << 1 << false << false;
    QTest::newRow("start only") << "10:00" << "" << 1 << false << false;
    QTest::newRow("half a time") << "10:00" << "1:" << 1 << false << false;
    // Off the 30-minute grid: asked; Yes goes on.
    QTest::newRow("off grid, No") << "10:15" << "11:00" << 7 << true << false;
    QTest::newRow("off grid, Yes") << "10:15" << "11:00" << 6 << true << true;
}

void TestSchedule::rangeCheck()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, answer);
    QFETCH(bool, question);
    QFETCH(bool, saved);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    cal->PVvarDrSch[2].startt[0] = start;
    cal->PVvarDrSch[2].endt[0] = end;
    pick(*cal, kToday);
    msgbox::Script script({answer, 1});
    cal->cmdSet_Click();
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY2(script.shown().first().text.contains("2024年05月15日 1行目の時間設定"),
             qPrintable(script.shown().first().text));
    QCOMPARE(msgbox::buttonsOf(script.shown().first().style),
             question ? (QList<int>{6, 7}) : (QList<int>{1}));
    if (!saved) {
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(cal->calDrSch->selectedDate(), kWeekday);
        QCOMPARE(frames(1, kWeekday), 28);
        QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 0);
        return;
    }
    QVERIFY(script.lastText().contains("完了"));
    // 10:15-11:00 takes the one whole frame inside it, 10:30-11:00.
    QCOMPARE(frames(1, kWeekday), 26);
    QCOMPARE(frames(1, kWeekday, " AND stime = ?", {"10:30"}), 0);
    QCOMPARE(gadoCn->scalar("SELECT Startt1 FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}).toString(),
             start);
    // Back to present: the frames come back on the grid, none past the
    // range's end and none at its odd start.
    pick(*cal, kWeekday);
    cal->optStatus[0]->setChecked(true);
    script.clear();
    script.queue(1);
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 28);
    QCOMPARE(frames(1, kWeekday, " AND stime = ? AND etime = ?", {"10:30", "11:00"}), 2);
    QCOMPARE(frames(1, kWeekday, " AND stime NOT LIKE '%:00' AND stime NOT LIKE '%:30'"), 0);
}

void TestSchedule::loweredCountListsEveryBooking_data()
{
    QTest::addColumn<int>("firstPlace");   // place of the booking's first frame (10:00)
    QTest::addColumn<int>("laterPlace");   // place of its later frame (10:30)
    QTest::newRow("first frame above the count") << 2 << 1;
    QTest::newRow("later frame above the count") << 1 << 2;
    QTest::newRow("both above the count") << 2 << 2;
}

void TestSchedule::loweredCountListsEveryBooking()
{
    QFETCH(int, firstPlace);
    QFETCH(int, laterPlace);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // One booking on places 1 and 2; another on place 1 alone, which stays.
    book(1, kWeekday, {"10:00"}, firstPlace, 9);
    book(1, kWeekday, {"10:30"}, laterPlace, 9);
    execute("UPDATE RESERV SET startf = 1 WHERE rsvid = 9 AND stime = ?", {"10:30"});
    book(1, kWeekday, {"15:00"}, 1, 10);
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->lstRsvMax->setValue(1);   // 2 -> 1
    Capture capture;
    msgbox::Script script({6, 1});
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.shown().first().text.contains("取り消されます"));
    // Released on every frame, and named in the list from its first frame.
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 9"), 0);
    QCOMPARE(frames(1, kWeekday), 14);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 10"), 1);
    QCOMPARE(capture.docs.size(), 1);
    const QStringList times = capture.docs[0].pages[0].texts("txtReserveTime");
    QCOMPARE(times.first(), QString("2024年05月15日 10:00"));
    QCOMPARE(times[1], QString());   // booking 10 is not cancelled
}

void TestSchedule::swappedRanges_data()
{
    QTest::addColumn<QStringList>("ranges");   // new ranges 1 and 2, "start-end"
    QTest::addColumn<bool>("changed");
    QTest::newRow("swapped") << QStringList{"15:00-16:00", "10:00-11:00"} << false;
    QTest::newRow("swapped, one longer") << QStringList{"15:00-16:00", "10:00-12:00"} << true;
    QTest::newRow("moved to range 3") << QStringList{"", "15:00-16:00", "10:00-11:00"} << false;
}

void TestSchedule::swappedRanges()
{
    QFETCH(QStringList, ranges);
    QFETCH(bool, changed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    cal->PVvarDrSch[2].startt[0] = "10:00";
    cal->PVvarDrSch[2].endt[0] = "11:00";
    cal->PVvarDrSch[2].startt[1] = "15:00";
    cal->PVvarDrSch[2].endt[1] = "16:00";
    msgbox::Script script({1, 1});
    cal->cmdSet_Click();
    QCOMPARE(frames(1, kWeekday), 28 - 8);
    for (int k = 0; k < 8; ++k) {
        const QStringList r = ranges.value(k).split('-');
        cal->PVvarDrSch[2].startt[k] = r.size() == 2 ? r[0] : QString();
        cal->PVvarDrSch[2].endt[k] = r.size() == 2 ? r[1] : QString();
    }
    cal->cmdSet_Click();
    QVERIFY(script.lastText().contains("完了"));
    // No bookable frame inside any new range; every other frame is there.
    int inside = 0;
    for (const QString& range : ranges) {
        if (range.isEmpty())
            continue;
        const QStringList r = range.split('-');
        inside += 2 * (GfncTimeToMinutes(r[1]) - GfncTimeToMinutes(r[0])) / 30;
        QCOMPARE(frames(1, kWeekday, " AND stime >= ? AND stime < ?", {r[0], r[1]}), 0);
    }
    QCOMPARE(frames(1, kWeekday), 28 - inside);
    QCOMPARE(cal->PVlngUpdNum, changed ? QList<int>{2} : QList<int>{});
    QCOMPARE(gadoCn->scalar("SELECT Startt2 FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}).toString(),
             cal->PVvarDrSch[2].startt[1]);
}

void TestSchedule::weeklyPartlyAbsentNeedsRanges()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Friday is partly absent; the absence-range dialog has not been used.
    const QDate friday = kToday.addDays(4);
    execute("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00' WHERE drid = 1 AND tymd = ?",
            {ymd(friday)});
    auto cal = openCal();
    pick(*cal, friday);
    QVERIFY(cal->optStatus[4]->isChecked());
    cal->chkWeekDay[4]->setChecked(true);   // Wednesdays
    msgbox::Script script({1, 1});
    QVERIFY(!cal->cmdSetWeekDay_Click());
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains("不在時間"));
    QCOMPARE(cal->PVvarDrSch[2].status, 0);
    // Saved with the box still checked: the same one refusal, nothing stored.
    script.clear();
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains("不在時間"));
    QCOMPARE(count("SELECT COUNT(*) FROM DR_SCH WHERE status = 4 AND (Startt1 IS NULL OR Startt1 = '')"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM DR_SCH WHERE drid = 1 AND status = 4"), 1);
    QCOMPARE(frames(1, kWeekday), 28);
    // A day made partly absent without ranges is not stored either.
    cal->chkWeekDay[4]->setChecked(false);
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    script.clear();
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains("不在時間"));
    QCOMPARE(count("SELECT COUNT(*) FROM DR_SCH WHERE drid = 1 AND status = 4"), 1);
}

void TestSchedule::busyDatabase()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[1]->setChecked(true);
    // Another desk holds the database past the busy time-out.
    auto desk = otherDesk();
    desk->begin();
    if (testsupport::engine() == db::Engine::PostgreSQL)
        desk->execute(QStringLiteral("LOCK TABLE RESERV, DR_SCH IN EXCLUSIVE MODE"));
    else
        desk->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = maxrsv"));
    msgbox::Script script({1, 1});
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains("他の端末"), qPrintable(script.lastText()));
    QVERIFY(!gadoCn->inTransaction());
    desk->rollback();
    QCOMPARE(frames(1, kWeekday), 28);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM ERR_LOG_GUI"), 0);
    // Once the other desk is done, the same save goes through.
    script.clear();
    script.queue(1);
    cal->cmdSet_Click();
    QVERIFY(script.lastText().contains("完了"));
    QCOMPARE(frames(1, kWeekday), 0);
}

void TestSchedule::failureLeavesNothing()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kWeekday, {"10:00"}, 1, 5);
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[1]->setChecked(true);
    cal->PVvarDrSch[3].rsvmax = 1;   // another change on the next day
    // The day rows' table refuses every change, so that the rewrite of the
    // rows fails after the frames were changed; the rows still read.
    if (testsupport::engine() == db::Engine::PostgreSQL) {
        gadoCn->execute(QStringLiteral("CREATE FUNCTION refused() RETURNS trigger LANGUAGE plpgsql AS "
                                       "$$BEGIN RAISE EXCEPTION 'refused'; END$$"));
        gadoCn->execute(QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE ON DR_SCH "
                                       "FOR EACH ROW EXECUTE FUNCTION refused()"));
    } else {
        gadoCn->execute(QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE ON DR_SCH "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    Capture capture;
    msgbox::Script script({6, 1, 1});
    cal->cmdSet_Click();
    QCOMPARE(capture.docs.size(), 0);   // nothing was cancelled
    gadoCn->execute(testsupport::engine() == db::Engine::PostgreSQL
                        ? QStringLiteral("DROP TRIGGER refused ON DR_SCH")
                        : QStringLiteral("DROP TRIGGER refused"));
    QCOMPARE(count("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ?", {"frmDrInfoCal.fncSetDrSch"}), 1);
    QVERIFY(script.shown().last().text.contains("(2027)"));
    QVERIFY(!script.lastText().contains("完了"));
    QCOMPARE(frames(1, kWeekday), 28);
    QCOMPARE(frames(1, kWeekday.addDays(1)), 28);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 5"), 1);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)}), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM DR_SCH WHERE Endt8 IS NULL"), count("SELECT COUNT(*) FROM DR_SCH"));
}

void TestSchedule::absenceDialog()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    frmDrInfoStatusSet dlg;
    // The time boxes take "hh:nn"; an empty one shows "__:__" and hands over
    // the empty text, a half-filled one what was typed.
    QCOMPARE(dlg.txtStart[0]->inputMask(), QString("99:99;_"));
    QCOMPARE(dlg.txtEnd[7]->displayText(), QString("__:__"));
    QCOMPARE(frmDrInfoStatusSet::boxText(dlg.txtEnd[7]), QString());
    dlg.txtEnd[7]->setFocus();
    dlg.txtEnd[7]->home(false);
    QTest::keyClicks(dlg.txtEnd[7], "1");
    QCOMPARE(dlg.txtEnd[7]->displayText(), QString("1_:__"));
    QVERIFY(GfncTimeToMinutes(frmDrInfoStatusSet::boxText(dlg.txtEnd[7])) < 0);
    QTest::keyClicks(dlg.txtEnd[7], "130");
    QCOMPARE(frmDrInfoStatusSet::boxText(dlg.txtEnd[7]), QString("11:30"));
    dlg.txtEnd[7]->clear();
    dlg.txtStart[0]->setText("10:00");
    dlg.txtEnd[0]->setText("10:00");
    {
        msgbox::Script script({1});
        QVERIFY(!dlg.fncChkValueTime());
        QCOMPARE(script.shown().size(), 1);
    }
    dlg.txtEnd[0]->setText("11:30");
    {
        msgbox::Script script;
        QVERIFY(dlg.fncChkValueTime());
        QCOMPARE(script.shown().size(), 0);
    }
    dlg.txtStart[0]->clear();
    dlg.txtEnd[0]->clear();
    {
        msgbox::Script script({7});   // message 101: No keeps it open
        QVERIFY(!dlg.fncChkValueTime());
    }
    // OK hands the boxes over; Cancel leaves what was handed on showing.
    dlg.txtStart[2]->setText("14:00");
    dlg.txtEnd[2]->setText("15:00");
    QTimer::singleShot(0, [&] { dlg.cmdSet->click(); });
    dlg.exec();
    QCOMPARE(gudtAbsenceTime.size(), 8);
    QCOMPARE(gudtAbsenceTime[2], (AbsenceTimeRec{"14:00", "15:00"}));
    frmDrInfoStatusSet dlg2;
    dlg2.txtStart[0]->setText("09:00");
    dlg2.txtEnd[0]->setText("09:30");
    QTimer::singleShot(0, [&] {
        dlg2.txtStart[0]->setText("11:00");
        dlg2.cmdClose->click();
    });
    dlg2.exec();
    QCOMPARE(gudtAbsenceTime[0], (AbsenceTimeRec{"09:00", "09:30"}));
}

// A range typed "9:30" in the absence dialog is the time 09:30: no frame inside
// it stays bookable, for the shown doctor or for the doctors it is applied to.
void TestSchedule::absenceOneDigitHour()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal(1, 3);
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<frmDrInfoStatusSet*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        dlg->txtStart[0]->setText("9:30");
        dlg->txtEnd[0]->setText("11:00");
        dlg->cmdSet->click();
    });
    cal->cmdTime_Click();
    QCOMPARE(cal->PVvarDrSch[2].startt[0], QString("09:30"));
    cal->chkDrAll->setChecked(true);
    msgbox::Script script({1});
    cal->cmdSet_Click();
    QVERIFY(script.lastText().contains("完了"));
    for (int drid : {1, 2}) {
        QCOMPARE(frames(drid, kWeekday, " AND stime < ? AND etime > ?", {"11:00", "09:30"}), 0);
        QCOMPARE(gadoCn->scalar("SELECT Startt1 FROM DR_SCH WHERE drid = ? AND tymd = ?", {drid, ymd(kWeekday)})
                     .toString(),
                 QString("09:30"));
    }
    // Doctor 2 takes the shown doctor's day, its two places included.
    QCOMPARE(frames(1, kWeekday), 28 - 6);
    QCOMPARE(frames(2, kWeekday), 28 - 6);
    // A stored range in another form is read as the time it means.
    execute("UPDATE DR_SCH SET Startt1 = '9:30' WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)});
    auto again = openCal(1, 3);
    QCOMPARE(again->PVvarDrSch[2].startt[0], QString("09:30"));
}

// A time typed with a one-digit hour is that time, as stored times are read;
// a refused range names its row.
void TestSchedule::absenceTypedTime_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one-digit hour") << "9:30" << "09:30";
    QTest::newRow("two-digit hour") << "14:00" << "14:00";
    QTest::newRow("leading zero") << "09:30" << "09:30";
    QTest::newRow("digits only") << "1530" << "15:30";
    QTest::newRow("hour and colon") << "1:" << "01:__";
}

void TestSchedule::absenceTypedTime()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    frmDrInfoStatusSet dlg;
    dlg.txtStart[1]->setFocus();
    dlg.txtStart[1]->home(false);
    QTest::keyClicks(dlg.txtStart[1], typed);
    QCOMPARE(dlg.txtStart[1]->displayText(), shown);
    // Leaving a box shows a time set in another form as "hh:mm".
    dlg.txtStart[3]->setText("9:30");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(dlg.txtStart[3], &out);
    QCOMPARE(dlg.txtStart[3]->displayText(), QString("09:30"));
    dlg.txtEnd[3]->setText("10:00");
    // The refusal names the row that is wrong: the second.
    msgbox::Script script({1});
    QVERIFY(!dlg.fncChkValueTime());
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains("2行目の時間設定"), qPrintable(script.lastText()));
}

// A schedule that would release a booking checked in on a day the daily
// closing has not yet taken in is refused, naming the day, with nothing
// written; once the day is closed the same change goes through.
// The booking is the program's own or stored as the outside system stores it
// (a booking without a number is asked about first, as every booked frame the
// change takes away, and refused when the change would take its frames).
void TestSchedule::checkedInNeverReleased_data()
{
    testsupport::visitkinds::addRows(true);
}

void TestSchedule::checkedInNeverReleased()
{
    QFETCH(QString, kind);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, {"10:00", "10:30"}, 1, 9);
    execute("UPDATE RESERV SET status = 1 WHERE rsvid = 9");
    testsupport::visitkinds::rewrite(kind, 9, kToday);
    const QString visitFrames =
        "SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001' AND status = 1 AND drid = 1 AND tymd IN (?, ?)";
    const QVariantList bothSpellings{ymd(kToday), "2024/5/13"};
    auto cal = openCal();
    pick(*cal, kToday);
    cal->optStatus[1]->setChecked(true);   // absent all day
    {
        msgbox::Script script({kind == "no number" ? 6 : 1, 1});
        cal->cmdSet_Click();
        QCOMPARE(script.shown().size(), kind == "no number" ? 2 : 1);   // before any other question
        QVERIFY2(script.lastText().contains("2024年05月13日") && script.lastText().contains("日次処理"),
                 qPrintable(script.lastText()));
    }
    QCOMPARE(count(visitFrames, bothSpellings), 2);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd IN (?, ?)", bothSpellings), 28);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(kToday)}), 0);
    QVERIFY(!gadoCn->inTransaction());

    // After the closing the visit is in the history and the day may change.
    QVERIFY(testsupport::settingsfixture::closeDay(kToday));
    QCOMPARE(count("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = '00000001' AND rsvdate = ?",
                   {ymd(kToday) + " 10:00"}),
             1);
    Capture capture;
    msgbox::Script script({6, 1});
    cal->cmdSet_Click();
    QVERIFY(script.lastText().contains("完了"));
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd IN (?, ?)", bothSpellings), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = '00000001'"), 1);
}

// The outside system's checked-in booking right after its cancelled one of
// the same patient is a visit not yet taken in: a day absent all day is
// refused until the daily closing has recorded it, once.
void TestSchedule::checkedInAfterCancelledNeverReleased_data()
{
    testsupport::cancelledbefore::addRows();
}

void TestSchedule::checkedInAfterCancelledNeverReleased()
{
    QFETCH(bool, unpadded);
    QFETCH(bool, otherPlace);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    testsupport::cancelledbefore::lay(1, kToday, "10:00", "00000001", unpadded, otherPlace);
    const QVariantList bothSpellings{ymd(kToday), "2024/5/13"};
    const QString dayFrames = "SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd IN (?, ?)";
    const QString visitFrames = "SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001' AND status = 1 AND tymd IN (?, ?)";
    auto cal = openCal();
    pick(*cal, kToday);
    cal->optStatus[1]->setChecked(true);   // absent all day
    {
        msgbox::Script script({6, 1, 1});
        cal->cmdSet_Click();
        QVERIFY2(script.lastText().contains("2024年05月13日") && script.lastText().contains("日次処理"),
                 qPrintable(script.lastText()));
    }
    QCOMPARE(count(visitFrames, bothSpellings), 2);
    QCOMPARE(count(dayFrames, bothSpellings), 28);
    QVERIFY(!gadoCn->inTransaction());

    QVERIFY(testsupport::settingsfixture::closeDay(kToday));
    QCOMPARE(count("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = '00000001' AND Result = 1 AND rsvdate = ?",
                   {ymd(kToday) + " 10:30"}),
             1);
    Capture capture;
    msgbox::Script script({6, 1});
    cal->cmdSet_Click();
    QVERIFY(script.lastText().contains("完了"));
    QCOMPARE(count(dayFrames, bothSpellings), 0);
    // Both bookings the change removed are on the list, each once.
    QCOMPARE(capture.docs.size(), 1);
    QStringList times = capture.listedTimes();
    QCOMPARE(times, (QStringList{"2024年05月13日 10:00", "2024年05月13日 10:30"}));
    QCOMPARE(count("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = '00000001'"), 2);
}

void TestSchedule::numberGivenToAnotherDoctor_data()
{
    QTest::addColumn<QString>("change");   // "absent", "count" or "repeat" (absent, weekly)
    QTest::addColumn<QString>("when");     // "before" the save, or "question": while message 29 is open
    QTest::addColumn<bool>("keyed");       // the window read 佐藤's key; the new one has another
    QTest::addColumn<QString>("newName");  // who the number holds then
    for (const char* change : {"absent", "count", "repeat"}) {
        for (const bool keyed : {true, false}) {
            const QString k = keyed ? QStringLiteral(", keyed") : QStringLiteral(", by name");
            QTest::newRow(qPrintable(QString::fromLatin1(change) + k)) << change << "before" << keyed << "鈴木";
        }
    }
    QTest::newRow("another 佐藤 with a key of his own") << "absent" << "before" << true << "佐藤";
    QTest::newRow("absent, while asked") << "absent" << "question" << true << "鈴木";
    QTest::newRow("repeat, while asked") << "repeat" << "question" << false << "鈴木";
    // The box names the new holder on one line.
    QTest::newRow("a new name with a line break") << "absent" << "before" << true << "鈴\r\n木";
}

// The schedule window is open on doctor 2 佐藤. Another desk (a second
// connection) removes him and gives his number to another doctor, who gets a
// booking; then the desk sets 佐藤 absent, changes his count or repeats an
// absence weekly and saves (before the question, or while message 29 about
// 佐藤's own booking is open). Nothing of the new holder changes and none of
// his bookings is released; the box names both, and the window shows the
// number's doctor now.
void TestSchedule::numberGivenToAnotherDoctor()
{
    QFETCH(QString, change);
    QFETCH(QString, when);
    QFETCH(bool, keyed);
    QFETCH(QString, newName);
    const QString shownName = QString(newName).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (keyed)
        execute(QStringLiteral("UPDATE DOCTOR SET drkey = 'key-sato' WHERE drid = 2"));
    if (when == QLatin1String("question"))
        book(2, kWeekday, {"11:00"}, 1, 7);   // 佐藤's own booking: message 29
    auto cal = std::make_unique<frmDrInfoCal>(2, QStringLiteral("佐藤"), 3, nullptr,
                                              keyed ? QStringLiteral("key-sato") : QString());
    auto desk = otherDesk();
    auto giveNumberAway = [&] {
        desk->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 2"));
        desk->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) "
                                     "VALUES (2, ?, 'key-new', 1, 2, 1, 2)"),
                      {newName});
        // The new doctor's patient, on the day the change touches.
        desk->execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 88, startf = 0, status = 0, "
                                     "gid = 'G' WHERE drid = 2 AND tymd = ? AND stime = '09:00' AND ttno = 1"),
                      {ymd(kWeekday)});
    };
    const auto snapshot = [] {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime, ttno, ptid, rsvid FROM RESERV WHERE drid = 2 "
                                                   "ORDER BY tymd, stime, ttno"));
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1|%2|%3|%4|%5").arg(q.value(0).toString(), q.value(1).toString(),
                                                          q.value(2).toString(), q.value(3).toString(),
                                                          q.value(4).toString());
        QSqlQuery d = gadoCn->query(QStringLiteral("SELECT tymd, status, rsvmax FROM DR_SCH WHERE drid = 2 ORDER BY tymd"));
        while (d.next())
            rows << QStringLiteral("%1|%2|%3").arg(d.value(0).toString(), d.value(1).toString(), d.value(2).toString());
        return rows;
    };
    pick(*cal, kWeekday);
    if (change == QLatin1String("count")) {
        cal->lstRsvMax->setValue(2);
    } else {
        cal->optStatus[1]->setChecked(true);   // absent all day
        if (change == QLatin1String("repeat")) {
            cal->PVlngUpdNum.clear();
            cal->chkWeekDay[4]->setChecked(true);  // Wednesdays
            cal->cmdSetWeekDay_Click();
        }
    }
    msgbox::Script script({6, 6, 6, 1});
    if (when == QLatin1String("before"))
        giveNumberAway();
    else
        script.onShown([&](const msgbox::Shown& m) {
            if (m.text.contains(QStringLiteral("取り消されます")))
                giveNumberAway();
        });
    const QStringList before = when == QLatin1String("before") ? snapshot() : QStringList();
    Capture capture;
    cal->cmdSet_Click();
    QVERIFY(!script.shown().isEmpty());
    const QString told = script.lastText();
    QVERIFY2(told.startsWith(QStringLiteral("担当「佐藤」は、表示した後に他の端末で削除され、番号 2 は別の担当「%1」に使われています")
                                 .arg(shownName)),
             qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("保存していません")), qPrintable(told));
    if (when == QLatin1String("before")) {
        // No question about his bookings was asked.
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(snapshot(), before);
    }
    QCOMPARE(capture.docs.size(), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 88 AND ptid = '00000001'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE drid = 2 AND status <> 0")), 0);
    QCOMPARE(frames(2, kWeekday), 14);
    QVERIFY(!gadoCn->inTransaction());
    // The window shows who the number holds now; a save from there is his.
    QCOMPARE(cal->lblDrName->text(), shownName);
    pick(*cal, kWeekday);
    cal->lstRsvMax->setValue(2);
    script.clear();
    script.queue(1);
    cal->cmdSet_Click();
    QVERIFY2(script.lastText().contains(QStringLiteral("完了")), qPrintable(script.lastText()));
    QCOMPARE(frames(2, kWeekday), 28);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 88 AND ptid = '00000001'")), 1);
}

void TestSchedule::otherDoctorsNumberGivenAwayAsksAgain_data()
{
    QTest::addColumn<bool>("keyless");  // the doctors' rows written without keys (another program)
    QTest::addColumn<QString>("newName");
    QTest::newRow("keyed, given to 鈴木") << false << "鈴木";
    // The window gives 佐藤's row its key as it reads him for the question:
    // another 佐藤 written without one is another doctor.
    QTest::newRow("keyless, given to another 佐藤 without a key") << true << "佐藤";
}

// Applying a day to all doctors: another doctor's number given to someone else
// between the question about his booking and the write is asked again, the
// question put to the doctor the number holds now; his booking is released
// only on that Yes.
void TestSchedule::otherDoctorsNumberGivenAwayAsksAgain()
{
    QFETCH(bool, keyless);
    QFETCH(QString, newName);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (!keyless)
        execute(QStringLiteral("UPDATE DOCTOR SET drkey = 'key-' || CAST(drid AS VARCHAR(10))"));
    book(2, kWeekday, {"15:00"}, 1, 4);   // 佐藤's booking: the question
    auto cal = std::make_unique<frmDrInfoCal>(1, QStringLiteral("山田"), 3, nullptr,
                                              keyless ? QString() : QStringLiteral("key-1"));
    pick(*cal, kWeekday);
    cal->optStatus[3]->setChecked(true);   // afternoon absent
    cal->chkDrAll->setChecked(true);
    auto desk = otherDesk();
    int questions = 0;
    QStringList asked;
    msgbox::Script script({6, 6, 6, 1});
    script.onShown([&](const msgbox::Shown& m) {
        if (!m.text.contains(QStringLiteral("取り消されます")))
            return;
        asked << m.text;
        if (++questions != 1)
            return;
        desk->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 2"));
        desk->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) "
                                     "VALUES (2, ?, ?, 1, 2, 1, 2)"),
                      {newName, keyless ? QVariant() : QVariant(QStringLiteral("key-suzuki"))});
    });
    Capture capture;
    cal->cmdSet_Click();
    // Asked again after the number changed hands, naming who holds it: twice
    // in all, then done.
    QCOMPARE(questions, 2);
    QVERIFY2(asked.at(0).startsWith(QStringLiteral("担当「佐藤」の設定の変更により")), qPrintable(asked.at(0)));
    QVERIFY2(asked.at(1).startsWith(QStringLiteral("担当「%1」の設定の変更により").arg(newName)), qPrintable(asked.at(1)));
    QVERIFY2(script.lastText().contains(QStringLiteral("完了")), qPrintable(script.lastText()));
    QCOMPARE(frames(2, kWeekday, " AND stime >= ?", {"14:00"}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 4")), 0);
}

void TestSchedule::applyToAllDoctors()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(3, 1, QStringLiteral("鈴木")); }));
    book(2, kWeekday, {"15:00"}, 1, 4);
    {
        auto cal = openCal(1, 3);
        QVERIFY(cal->chkDrAll->isEnabled());
    }
    auto cal = openCal(1, 4);
    pick(*cal, kWeekday);
    cal->optStatus[3]->setChecked(true);   // afternoon absent
    cal->chkDrAll->setChecked(true);
    // Doctor 2's booking: No skips doctor 2 alone; doctor 3 takes the day.
    Capture capture;
    msgbox::Script script({7, 1});
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.lastText().contains("完了"));
    QCOMPARE(capture.docs.size(), 0);
    QCOMPARE(frames(1, kWeekday, " AND stime >= ?", {"14:00"}), 0);
    QCOMPARE(frames(2, kWeekday, " AND stime >= ?", {"14:00"}), 8);
    QCOMPARE(frames(3, kWeekday, " AND stime >= ?", {"14:00"}), 0);
    // Doctor 3 took the shown doctor's count as well: place 2 in the morning.
    QCOMPARE(frames(3, kWeekday), 12);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 3 AND tymd = ?", {ymd(kWeekday)}), 3);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 2 AND tymd = ?", {ymd(kWeekday)}), 0);
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 3 AND tymd = ?", {ymd(kWeekday.addDays(1))}), 0);
    // The next day with Yes: doctor 2's booking is listed and released.
    book(2, kWeekday.addDays(1), {"15:00", "15:30"}, 1, 6);
    pick(*cal, kWeekday.addDays(1));
    cal->optStatus[3]->setChecked(true);
    script.clear();
    script.queue(6);
    script.queue(1);
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(capture.docs.size(), 1);
    QCOMPARE(capture.docs[0].pages[0].texts("txtReserveTime").first(), QString("2024年05月16日 15:00"));
    QCOMPARE(capture.docs[0].pages[0].texts("txtReserveTime")[1], QString());
    QCOMPARE(frames(2, kWeekday.addDays(1), " AND stime >= ?", {"14:00"}), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 6"), 0);
    // The day applied before is not applied again.
    QCOMPARE(frames(2, kWeekday, " AND stime >= ?", {"14:00"}), 8);
}

// Two desks on one database. While this desk's calendar is open, the other
// desk (a connection of its own) sets Thursday absent all day and raises the
// doctor's place count to 3 in the settings. A save of Wednesday writes
// Wednesday alone, merged with the raised count; the other desk's Thursday
// and count stay. A Wednesday changed at both desks writes nothing: the box
// names it with both desks' values, the window keeps this desk's Wednesday
// and Friday (the other desk's Wednesday as the day's tip), a third change
// collides again, and the next save writes this desk's days.
void TestSchedule::twoDesks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate thu = kWeekday.addDays(1), fri = kWeekday.addDays(2);
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[2]->setChecked(true);   // absent in the morning

    auto desk = otherDesk();
    desk->begin();
    desk->execute("UPDATE DR_SCH SET status = 1 WHERE drid = 1 AND tymd = ?", {ymd(thu)});
    desk->execute("DELETE FROM RESERV WHERE drid = 1 AND tymd = ?", {ymd(thu)});
    desk->execute("UPDATE DR_SCH SET rsvmax = 3 WHERE drid = 1 AND tymd >= ?", {ymd(kToday)});
    desk->execute("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status, gid) "
                  "SELECT drid, tymd, stime, etime, 3, 0, 0, 0, 'G' FROM RESERV WHERE drid = 1 AND ttno = 1 "
                  "AND tymd >= ?",
                  {ymd(kToday)});
    testsupport::commit(*desk);

    {
        msgbox::Script script({1});
        cal->cmdSet_Click();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains("完了"));
    }
    const auto status = [](const QDate& d) {
        return count("SELECT status FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(d)});
    };
    const auto places = [](const QDate& d) {
        return count("SELECT rsvmax FROM DR_SCH WHERE drid = 1 AND tymd = ?", {ymd(d)});
    };
    QCOMPARE(status(kWeekday), 2);
    QCOMPARE(places(kWeekday), 3);
    QCOMPARE(frames(1, kWeekday), 8 * 3);   // the afternoon, on three places
    QCOMPARE(frames(1, kWeekday, " AND stime < ?", {"12:00"}), 0);
    QCOMPARE(status(thu), 1);
    QCOMPARE(frames(1, thu), 0);
    QCOMPARE(places(fri), 3);
    QCOMPARE(frames(1, fri), 14 * 3);
    // The window shows what is stored now.
    QCOMPARE(cal->PVvarDrSch[3].status, 1);
    QCOMPARE(cal->PVvarDrSch[4].rsvmax.toInt(), 3);

    // Both desks change Wednesday; this desk also Friday. The desk picks the
    // days and the status with the mouse and saves with the button.
    cal->show();
    QApplication::setActiveWindow(cal.get());
    QVERIFY(QTest::qWaitForWindowActive(cal.get()));
    QVERIFY(testsupport::clickDay(*cal->calDrSch, kWeekday));
    clickOption(*cal, 3);   // absent in the afternoon
    QVERIFY(testsupport::clickDay(*cal->calDrSch, fri));
    clickOption(*cal, 2);
    desk->begin();
    desk->execute("UPDATE DR_SCH SET status = 1 WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)});
    desk->execute("DELETE FROM RESERV WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)});
    testsupport::commit(*desk);
    {
        // Nothing written; the box names the day with both desks' values.
        msgbox::Script script({1});
        QTest::mouseClick(cal->cmdSet, Qt::LeftButton);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains("・2024年05月15日：他の端末「終日不在」／この端末「午後不在 同時人数3人」"),
                 qPrintable(script.lastText()));
    }
    QCOMPARE(status(kWeekday), 1);
    QCOMPARE(frames(1, kWeekday), 0);
    QCOMPARE(status(fri), 0);
    QCOMPARE(frames(1, fri), 14 * 3);
    // The window keeps both of this desk's days; the other desk's Wednesday
    // is the day's tip.
    QCOMPARE(cal->PVvarDrSch[2].status, 3);
    QCOMPARE(cal->PVvarDrSch[4].status, 2);
    QVERIFY(testsupport::clickDay(*cal->calDrSch, kWeekday));
    QVERIFY(cal->optStatus[3]->isChecked());
    QCOMPARE(testsupport::dayTipShown(*cal->calDrSch, kWeekday), QString("他の端末で保存された値：「終日不在」"));
    QCOMPARE(testsupport::dayTipShown(*cal->calDrSch, fri), QString());

    // A third change of Wednesday before the next save collides again.
    desk->execute("UPDATE DR_SCH SET status = 2 WHERE drid = 1 AND tymd = ?", {ymd(kWeekday)});
    {
        msgbox::Script script({1});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);   // the button's click follows the key
        QVERIFY2(script.lastText().contains("・2024年05月15日：他の端末「午前不在 同時人数3人」／この端末「午後不在 同時人数3人」"),
                 qPrintable(script.lastText()));
    }
    QCOMPARE(status(kWeekday), 2);
    QCOMPARE(testsupport::dayTipShown(*cal->calDrSch, kWeekday),
             QString("他の端末で保存された値：「午前不在 同時人数3人」"));

    // Saved again, knowing both: this desk's days go in.
    {
        msgbox::Script script({1});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    }
    QCOMPARE(status(fri), 2);
    QCOMPARE(frames(1, fri), 8 * 3);
    QCOMPARE(status(kWeekday), 3);
    QCOMPARE(frames(1, kWeekday), 6 * 3);   // the morning, on three places
    QCOMPARE(frames(1, kWeekday, " AND stime >= ?", {"12:00"}), 0);
    QCOMPARE(testsupport::dayTipShown(*cal->calDrSch, kWeekday), QString());
}

void TestSchedule::collidedRangePutBackWhole_data()
{
    QTest::addColumn<QString>("start");        // typed here over 10:00～11:00
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("otherStart");   // stored meanwhile at the other desk
    QTest::addColumn<QString>("otherEnd");
    QTest::addColumn<QString>("stored");       // the day as its row spells it
    QTest::newRow("end changed") << "10:00" << "10:30" << "14:00" << "15:00" << "2024/05/15";
    QTest::newRow("start changed") << "09:30" << "11:00" << "14:00" << "15:00" << "2024/05/15";
    QTest::newRow("both changed") << "09:00" << "09:30" << "14:00" << "15:00" << "2024/05/15";
    QTest::newRow("end here, start there") << "10:00" << "10:30" << "09:00" << "11:00" << "2024/05/15";
    QTest::newRow("start here, end there") << "09:30" << "11:00" << "10:00" << "11:30" << "2024/05/15";
    QTest::newRow("a day spelt otherwise") << "10:00" << "10:30" << "14:00" << "15:00" << "2024/5/15";
}

// A day absent 10:00～11:00: this desk types a new range in the absence
// dialog while the other desk stores another. The box names the day once with
// the whole ranges of both desks, the window keeps this desk's range whole,
// and the next save stores exactly that range.
void TestSchedule::collidedRangePutBackWhole()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, otherStart);
    QFETCH(QString, otherEnd);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00', tymd = ? WHERE drid = 1 AND tymd = ?",
            {stored, ymd(kWeekday)});
    auto cal = openCal();
    cal->show();
    QApplication::setActiveWindow(cal.get());
    QVERIFY(QTest::qWaitForWindowActive(cal.get()));
    QVERIFY(testsupport::clickDay(*cal->calDrSch, kWeekday));
    QVERIFY(cal->optStatus[4]->isChecked());

    // The absence dialog worked with the keys and the mouse.
    const auto typeTime = [](QLineEdit* box, const QString& time) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClicks(box, QString(time).remove(':'));
    };
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<frmDrInfoStatusSet*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        typeTime(dlg->txtStart[0], start);
        typeTime(dlg->txtEnd[0], end);
        QTest::mouseClick(dlg->cmdSet, Qt::LeftButton);
    });
    QTest::mouseClick(cal->cmdTime, Qt::LeftButton);
    QCOMPARE(cal->PVvarDrSch[2].startt[0], start);
    QCOMPARE(cal->PVvarDrSch[2].endt[0], end);

    auto desk = otherDesk();
    desk->execute("UPDATE DR_SCH SET Startt1 = ?, Endt1 = ? WHERE drid = 1 AND tymd = ?",
                  {otherStart, otherEnd, stored});
    const auto range = [&stored] {
        QSqlQuery q = gadoCn->query("SELECT Startt1, Endt1 FROM DR_SCH WHERE drid = 1 AND tymd = ?", {stored});
        return q.next() ? q.value(0).toString() + QStringLiteral("～") + q.value(1).toString() : QString();
    };
    {
        msgbox::Script script({1});
        QTest::mouseClick(cal->cmdSet, Qt::LeftButton);
        QTRY_COMPARE(script.shown().size(), 1);
        const QString line = QStringLiteral("・2024年05月15日：他の端末「一部不在 %1～%2 同時人数2人」／この端末「一部不在 %3～%4 同時人数2人」")
                                 .arg(otherStart, otherEnd, start, end);
        QVERIFY2(script.lastText().contains(line), qPrintable(script.lastText()));
        QCOMPARE(script.lastText().count(QStringLiteral("2024年05月15日")), 1);
    }
    QCOMPARE(range(), otherStart + QStringLiteral("～") + otherEnd);
    QCOMPARE(cal->PVvarDrSch[2].startt[0], start);
    QCOMPARE(cal->PVvarDrSch[2].endt[0], end);

    {
        msgbox::Script script({1, 1});
        QTest::mouseClick(cal->cmdSet, Qt::LeftButton);
        QTRY_VERIFY(!script.shown().isEmpty());
        QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    }
    QCOMPARE(range(), start + QStringLiteral("～") + end);
    // No bookable frame inside the stored range; the other desk's is free again.
    QCOMPARE(frames(1, kWeekday, " AND stime >= ? AND stime < ?", {start, end}), 0);
}

// Applied to all doctors: another doctor's day changed at the other desk
// while this desk answers the question about that doctor's booking. Nothing
// is written; the box names the day and the doctor with both values, which
// stay as the day's tip; the next save applies the day to both doctors.
void TestSchedule::collidedDayOfAnotherDoctor()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(2, kWeekday, {"15:00"}, 1, 4);
    auto cal = openCal(1, 3);
    pick(*cal, kWeekday);
    cal->optStatus[1]->setChecked(true);   // absent all day
    cal->chkDrAll->setChecked(true);
    auto desk = otherDesk();
    Capture capture;
    msgbox::Script script({6, 1});
    bool changed = false;
    script.onShown([&](const msgbox::Shown& box) {
        if (!changed && box.text.contains(QStringLiteral("予約")))
            desk->execute("UPDATE DR_SCH SET status = 2 WHERE drid = 2 AND tymd = ?", {ymd(kWeekday)});
        changed = true;
    });
    const auto status = [](int drid) {
        return count("SELECT status FROM DR_SCH WHERE drid = ? AND tymd = ?", {drid, ymd(kWeekday)});
    };
    cal->cmdSet_Click();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY2(script.lastText().contains("・2024年05月15日（佐藤）：他の端末「午前不在 同時人数1人」／この端末「終日不在」"),
             qPrintable(script.lastText()));
    QCOMPARE(status(1), 0);
    QCOMPARE(status(2), 2);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 4"), 1);
    QCOMPARE(cal->PVvarDrSch[2].status, 1);
    QCOMPARE(cal->calDrSch->dayTip(kWeekday), QString("佐藤：他の端末で保存された値：「午前不在 同時人数1人」"));

    script.clear();
    script.queue(6);
    script.queue(1);
    cal->cmdSet_Click();
    QVERIFY2(script.lastText().contains("完了"), qPrintable(script.lastText()));
    QCOMPARE(status(1), 1);
    QCOMPARE(status(2), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM RESERV WHERE rsvid = 4"), 0);
    QCOMPARE(capture.docs.size(), 1);
    QCOMPARE(cal->calDrSch->dayTip(kWeekday), QString());
}

void TestSchedule::openedByMainWindow_data()
{
    QTest::addColumn<QString>("stored");   // the second doctor's name
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "佐藤" << "佐藤";
    // The main window's list shows it on one line; the calendar gets the
    // stored name, so its save finds the doctor it was shown.
    QTest::newRow("line break") << "佐\n藤" << "佐 藤";
}

void TestSchedule::openedByMainWindow()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute("UPDATE DOCTOR SET drname = ? WHERE drid = 2", {stored});
    ChildWindows saved = childWindows();
    childWindows().frmDrInfoCal = [](frmMain& main) { frmDrInfoCal::openFor(main); };
    frmMain w;
    w.Form_Load();
    w.cboDispDoctor->setCurrentIndex(1);   // the second doctor
    QCOMPARE(w.cboDispDoctor->currentText(), shown);
    struct Seen {
        qint32 drid = -1;
        QString name;
        QDate shown;
        bool drAll = true;
        QList<msgbox::Shown> boxes;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* cal = qobject_cast<frmDrInfoCal*>(QApplication::activeModalWidget());
        if (!cal)
            return;
        seen = {cal->PVlngDrId, cal->lblDrName->text(), cal->calDrSch->selectedDate(), cal->chkDrAll->isEnabled(), {}};
        pick(*cal, kWeekday);
        cal->optStatus[1]->setChecked(true);   // absent all day
        msgbox::Script script({1});
        cal->cmdSet_Click();
        seen.boxes = script.shown();
        cal->cmdClose->click();
    });
    QVERIFY(w.fncCmdDrInfoCal());
    childWindows() = saved;
    QCOMPARE(seen.drid, 2);
    QCOMPARE(seen.name, shown);
    QCOMPARE(seen.shown, kToday);
    QVERIFY(!gblnDrInfoCalFromMain);
    QCOMPARE(seen.boxes.size(), 1);
    QVERIFY2(seen.boxes.first().text.contains("完了"), qPrintable(seen.boxes.first().text));
    QCOMPARE(count("SELECT status FROM DR_SCH WHERE drid = 2 AND tymd = ?", {ymd(kWeekday)}), 1);
}

void TestSchedule::screenshot()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DR_SCH SET status = 1 WHERE drid = 1 AND tymd = ?"), {ymd(kWeekday)});
    execute(QStringLiteral("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00' WHERE drid = 1 AND tymd = ?"),
            {ymd(kWeekday.addDays(2))});
    auto cal = openCal();
    pick(*cal, kWeekday.addDays(2));
    cal->show();
    QVERIFY(QTest::qWaitForWindowExposed(cal.get()));
    // What the window shows: the doctor, the legend, the styled days and the
    // picked partly absent day with its controls.
    QCOMPARE(cal->windowTitle(), QString("担当者スケジュール設定"));
    QCOMPARE(cal->lblDrName->text(), QString("山田"));
    QCOMPARE(cal->SSPanel7->text(), QString("診療日"));
    QCOMPARE(cal->calDrSch->styleOf(kWeekday), QString("AllDayOut"));
    QCOMPARE(cal->calDrSch->styleOf(kWeekday.addDays(2)), QString("PartOut"));
    QCOMPARE(cal->calDrSch->dayBackColor(kWeekday), QColor(255, 192, 192));
    QVERIFY(cal->optStatus[4]->isChecked());
    QVERIFY(cal->cmdTime->isEnabled());
    QCOMPARE(cal->lstRsvMax->value(), 2);
    const QString path = qEnvironmentVariable("KORVO_SCREENSHOT_DIR");
    if (!path.isEmpty())
        cal->grab().save(path + "/frmDrInfoCal.png");
}

namespace {

// A label drawn as `like` is drawn (same size, face, colours and alignment)
// with another text.
QImage drawnAs(const QLabel* like, const QString& text)
{
    QLabel l(text);
    l.setFont(like->font());
    l.setPalette(like->palette());
    l.setAlignment(like->alignment());
    l.resize(like->size());
    return l.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The absence dialog as the desk meets it, under the program's own start-up
// (one Gothic face for the application): rows "1：" to "8：" with half-width
// digits, and a range typed as soon as the dialog opens is taken.
void TestSchedule::absenceDialogAsShown()
{
    widgets::installJapaneseInterface();
    QCOMPARE(QApplication::font().family(), QString("ＭＳ Ｐゴシック"));
    QCOMPARE(QApplication::font().pointSizeF(), 9.0);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    auto cal = openCal();
    pick(*cal, kWeekday);
    cal->optStatus[4]->setChecked(true);
    struct Seen {
        QStringList labels;
        QString focus;
        int caret = -1;
        QString face;
        bool drawnHalf = false;
        bool drawnFull = true;
        QStringList typed;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<frmDrInfoStatusSet*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (!QTest::qWaitFor([dlg] { return dlg->isActiveWindow() && QApplication::focusWidget(); }))
            return;
        seen.focus = QApplication::focusWidget()->objectName();
        seen.caret = dlg->txtStart[0]->cursorPosition();
        QLabel* one = nullptr;
        for (QLabel* l : dlg->findChildren<QLabel*>()) {
            if (l->text().endsWith(QString("："))) {
                seen.labels << l->text();
                one = one ? one : l;
            }
        }
        if (one) {
            seen.face = QFontInfo(one->font()).family();
            // What the first row's label shows on screen: "1：" with the
            // half-width digit, not "１：".
            const QImage shown = one->grab().toImage().convertToFormat(QImage::Format_RGB32);
            seen.drawnHalf = shown == drawnAs(one, QString("1："));
            seen.drawnFull = shown == drawnAs(one, QString("１："));
        }
        QTest::keyClicks(QApplication::focusWidget(), "14:00");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), "1500");
        seen.typed = QStringList{dlg->txtStart[0]->displayText(), dlg->txtEnd[0]->displayText()};
        const QString path = qEnvironmentVariable("KORVO_SCREENSHOT_DIR");
        if (!path.isEmpty())
            dlg->grab().save(path + "/frmDrInfoStatusSet.png");
        dlg->cmdSet->click();
    });
    msgbox::Script script;
    cal->cmdTime_Click();
    QCOMPARE(seen.labels, (QStringList{"1：", "2：", "3：", "4：", "5：", "6：", "7：", "8："}));
    QCOMPARE(seen.focus, QString("txtStart_0"));
    QCOMPARE(seen.caret, 0);
    QVERIFY2(seen.face.startsWith("IPA") && seen.face.contains("Gothic"), qPrintable(seen.face));
    QVERIFY(seen.drawnHalf);
    QVERIFY(!seen.drawnFull);
    QCOMPARE(seen.typed, (QStringList{"14:00", "15:00"}));
    QCOMPARE(script.shown().size(), 0);   // no "時間設定が正しくありません。"
    QCOMPARE(cal->PVvarDrSch[2].status, 4);
    QCOMPARE(cal->PVvarDrSch[2].startt[0], QString("14:00"));
    QCOMPARE(cal->PVvarDrSch[2].endt[0], QString("15:00"));
    // The calendar window's own texts are in the same face.
    QVERIFY(QFontInfo(cal->lblDrName->font()).family().startsWith("IPA"));
}

KORVO_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
