// The clinic calendar: the day lists and their styles, editing and the pending
// changes, and the apply with its frames, bookings, guards and failures.

#include "calendar/frmHoliday.h"
#include "calendar/holidayApply.h"
#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "platform/report/document.h"
#include "platform/report/output.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/startshown.h"
#include "settings/frmSystem.h"
#include "tests/support/cancelledbefore.h"
#include "tests/support/clinic.h"
#include "tests/support/dayclick.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/heldwrite.h"
#include "tests/support/progresswatch.h"
#include "tests/support/testdb.h"
#include "tests/support/tipcheck.h"
#include "tests/support/visitkinds.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>

using testsupport::Clinic;

namespace {

// Monday.
const QDate kToday(2024, 5, 13);

QString ymd(const QDate& d) { return Clinic::ymd(d); }

int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

// The frames of a doctor or item on a day as "hh:mm-hh:mm/ttno", in order.
QStringList frames(int drid, const QDate& day)
{
    QStringList out;
    QSqlQuery q = gadoCn->query(
        QStringLiteral("SELECT stime, etime, ttno FROM RESERV WHERE drid = ? AND tymd = ? ORDER BY stime, ttno"),
        {drid, ymd(day)});
    while (q.next())
        out << QStringLiteral("%1-%2/%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return out;
}

// Books consecutive frames (place 1) of a doctor as one booking.
void book(int drid, const QDate& day, const QStringList& starts, const QString& ptid, int rsvid,
          const QString& fname = {}, const QString& ftelno = {})
{
    for (int i = 0; i < starts.size(); ++i)
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, fname = ?, ftelno = ? "
                                       "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = 1"),
                        {ptid, rsvid, i == 0 ? 0 : 1, fname.isEmpty() ? QVariant() : QVariant(fname),
                         ftelno.isEmpty() ? QVariant() : QVariant(ftelno), drid, ymd(day), starts[i]});
}

struct Viewer {
    int calls = 0;
    QList<holiday::CancelledRow> rows;
    QDate printed;
};

} // namespace

class TestCalendar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dayListsAtLoad();
    void weekFlags();
    void businessWording();
    void frameEnd_data();
    void frameEnd();
    void editing();
    void editRefusals();
    void bandSlots_data();
    void bandSlots();
    void closeDays();
    void reportRowsPadding_data();
    void reportRowsPadding();
    void cancelledListPreview();
    void declineRebuildsLists();
    void closeWithPendingEdits_data();
    void closeWithPendingEdits();
    void checkedInDayNotClosed_data();
    void checkedInDayNotClosed();
    void checkedInAfterCancelledNotClosed_data();
    void checkedInAfterCancelledNotClosed();
    void outsideBookingsListed_data();
    void outsideBookingsListed();
    void bookingCommittedWhileClosing_data();
    void bookingCommittedWhileClosing();
    void openDayPerDoctor();
    void openDayPerItem();
    void openDayOverFramesSpeltOtherwise_data();
    void openDayOverFramesSpeltOtherwise();
    void openDayReadsTheDaysRow_data();
    void openDayReadsTheDaysRow();
    void guards_data();
    void guards();
    void failureLeavesNothing();
    void workingDayBeforeSetUp();
    void editThenApplyButton();
    void storedNameShownOnOneLine();
    void twoDesks();
    void editInFocusedBoxThenClosed_data();
    void editInFocusedBoxThenClosed();
    void openedFromSettings();
    void screenshot();

private:
    Viewer m_viewer;
};

void TestCalendar::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 0)));
    gblnSettingChanged = false;
    m_viewer = {};
    frmHoliday::delRsvViewer() = [this](QWidget*, const QList<holiday::CancelledRow>& rows, const QDate& printed) {
        ++m_viewer.calls;
        m_viewer.rows = rows;
        m_viewer.printed = printed;
    };
    holiday::HolidayApply::stepHook() = {};
}

void TestCalendar::cleanup()
{
    holiday::HolidayApply::stepHook() = {};
    frmHoliday::delRsvViewer() = {};
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    Clock::set(QDateTime());
}

// ------------------------------------------------------------ day lists ----

void TestCalendar::dayListsAtLoad()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate sunday(2024, 5, 19), saturday(2024, 5, 18), wednesday(2024, 5, 15), friday(2024, 5, 17);
    Clinic()
        .doctor(1, 1)
        .holiday(sunday, 0, QStringLiteral("日曜の祝日"))
        .holiday(saturday, 0, QStringLiteral("土曜の祝日"))
        .holiday(wednesday, 0, QStringLiteral("水曜の祝日"))
        .holiday(friday, 1, QStringLiteral("院内研修"))
        .holiday(QDate(2024, 5, 24), 1, QStringLiteral("歯科医師会主催の院内研修と設備点検の日"))
        .holiday(QDate(2024, 5, 22), 5)                   // not shown
        .holiday(kToday.addDays(-1), 0, QStringLiteral("昨日"))   // before the load day
        .holiday(QDate(2034, 5, 3), 0, QStringLiteral("十年後"))
        .holiday(QDate(2024, 5, 29), 0, QStringLiteral("営業する祝日"))
        .openDay(QDate(2024, 5, 29), 0)                  // worked national holiday
        .openDay(QDate(2024, 5, 23), 0)                  // worked, but no holiday row
        .openDay(QDate(2024, 5, 26), 2, QStringLiteral("臨時診療"))   // a closed Sunday
        .openDay(QDate(2024, 5, 30), 1)                  // not shown
        .build();

    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    QCOMPARE(script.shown().size(), 0);   // an orphan worked holiday is no error
    widgets::MonthCalendar& cal = *w.imCalendar;

    const QColor holidayBack = w.pnlHoliday->palette().color(QPalette::Window);
    QCOMPARE(holidayBack, QColor(255, 128, 128));
    QCOMPARE(cal.styleOf(sunday), QStringLiteral("HolidaySunday"));
    QCOMPARE(cal.dayBackColor(sunday), holidayBack);
    QCOMPARE(cal.dayForeColor(sunday), QColor(255, 0, 0));
    QCOMPARE(cal.styleOf(saturday), QStringLiteral("HolidaySaturday"));
    QCOMPARE(cal.dayForeColor(saturday), QColor(0, 0, 255));
    QCOMPARE(cal.styleOf(wednesday), QStringLiteral("Holiday"));
    QCOMPARE(cal.styleOf(friday), QStringLiteral("Other"));
    QCOMPARE(cal.dayBackColor(friday), QColor(192, 192, 192));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 22)), QString());
    QVERIFY(cal.styleDays(QStringLiteral("Holiday")).contains(QDate(2034, 5, 3)));
    QVERIFY(!cal.styleDays(QStringLiteral("HolidaySunday")).contains(kToday.addDays(-1)));
    QCOMPARE(cal.minDate(), kToday);
    QVERIFY(!cal.setSelectedDate(kToday.addDays(-1)));
    // The worked holiday shows by the weekly pattern; the open Sunday as open.
    QCOMPARE(cal.styleOf(QDate(2024, 5, 29)), QString());
    QCOMPARE(w.fncGetHolidayType(QDate(2024, 5, 29)), short(holiday::kWorkingDay));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 26)), QStringLiteral("OpenSunday"));
    QCOMPARE(cal.dayBackColor(QDate(2024, 5, 26)), QColor(255, 255, 255));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 30)), QString());
    // A regular closed Sunday: the pink of the legend with a red number.
    QCOMPARE(cal.styleOf(QDate(2024, 5, 12 + 7)), QStringLiteral("HolidaySunday"));
    QCOMPARE(cal.styleOf(QDate(2024, 6, 2)), QStringLiteral("WeekSunday"));
    QCOMPARE(cal.dayBackColor(QDate(2024, 6, 2)), QColor(255, 192, 192));
    QCOMPARE(cal.dayForeColor(QDate(2024, 6, 2)), QColor(255, 0, 0));

    // Type and name of a picked date.
    QVERIFY(cal.setSelectedDate(friday));
    QCOMPARE(w.txtHname->text(), QStringLiteral("院内研修"));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kOtherClosed));
    QVERIFY(cal.setSelectedDate(QDate(2024, 6, 2)));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kRegularClosed));
    QCOMPARE(w.txtHname->text(), QString());
    QVERIFY(cal.setSelectedDate(sunday));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kNationalHoliday));
    QCOMPARE(w.txtHname->text(), QStringLiteral("日曜の祝日"));
    QCOMPARE(w.PVlngHolidayMax, -1);

    // A name longer than its box shows from its first character.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString longName = QStringLiteral("歯科医師会主催の院内研修と設備点検の日");
    QVERIFY(cal.setSelectedDate(QDate(2024, 5, 24)));
    QCOMPARE(w.txtHname->text(), longName);
    QVERIFY(QFontMetrics(w.txtHname->font()).horizontalAdvance(longName) > w.txtHname->width());
    QCOMPARE(w.txtHname->cursorPosition(), 0);
    QVERIFY(w.txtHname->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <= 6);
}

void TestCalendar::weekFlags()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Thursdays closed in weeks 2 and 4, Fridays CLOSEF 2 with no week.
    Clinic().doctor(1, 1).closedOnWeeks(5, {2, 4}).closedOnWeeks(6, {}).build();
    frmHoliday w;
    w.Form_Load();
    widgets::MonthCalendar& cal = *w.imCalendar;
    QCOMPARE(cal.styleOf(QDate(2024, 5, 2)), QString());            // week 1
    QCOMPARE(cal.styleOf(QDate(2024, 5, 9)), QStringLiteral("Week"));   // week 2
    QCOMPARE(cal.styleOf(QDate(2024, 5, 23)), QStringLiteral("Week"));  // week 4
    QCOMPARE(cal.styleOf(QDate(2024, 5, 30)), QString());           // week 5
    QCOMPARE(w.fncGetHolidayType(QDate(2024, 5, 23)), short(holiday::kRegularClosed));
    QCOMPARE(w.fncGetHolidayType(QDate(2024, 5, 30)), short(holiday::kWorkingDay));
    QCOMPARE(w.fncGetHolidayType(QDate(2024, 5, 24)), short(holiday::kWorkingDay));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 18)), QString());           // Saturday open
}

void TestCalendar::businessWording()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 1).set(QStringLiteral("modef"), 2).build();
    frmHoliday w;
    w.Form_Load();
    QCOMPARE(w.pnlOpen->text(), QStringLiteral("営業日"));
    QCOMPARE(w.pnlWeek->text(), QStringLiteral("定期休日"));
    QCOMPARE(w.pnlOther->text(), QStringLiteral("その他休"));
    QCOMPARE(w.pnlHoliday->text(), QStringLiteral("祝祭日"));
    QStringList items;
    for (int i = 0; i < w.cboHtype->count(); ++i)
        items << w.cboHtype->itemText(i);
    QCOMPARE(items, QStringList({QStringLiteral("祝祭日"), QStringLiteral("その他店休日"), QStringLiteral("定期店休日"),
                                 QStringLiteral("営業日")}));
    QCOMPARE(w.windowTitle(), QStringLiteral("祝祭日・その他"));
}

void TestCalendar::frameEnd_data()
{
    QTest::addColumn<QString>("lastFrame");   // empty: no frame
    QTest::addColumn<QDate>("expected");
    // Last frame Saturday 5/18; Sunday closed weekly; Monday 5/20 a holiday row.
    QTest::newRow("no frames") << QString() << kToday.addDays(-1);
    QTest::newRow("carried over Sunday and a holiday") << QStringLiteral("2024/05/18") << QDate(2024, 5, 20);
    QTest::newRow("working day after it") << QStringLiteral("2024/05/16") << QDate(2024, 5, 16);
    QTest::newRow("at the horizon") << QStringLiteral("2024/05/27") << QDate(2024, 5, 27);
}

void TestCalendar::frameEnd()
{
    QFETCH(QString, lastFrame);
    QFETCH(QDate, expected);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().items(2).horizon(13).holiday(QDate(2024, 5, 20), 1).build();
    if (!lastFrame.isEmpty())
        gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (1, ?, '09:00', "
                                       "'09:30', 1)"),
                        {lastFrame});
    QCOMPARE(holiday::itemFrameEnd(*gadoCn, kToday, 13), expected);
    frmHoliday w;
    w.Form_Load();
    QCOMPARE(w.PVdteFrameEnd, expected);
}

// -------------------------------------------------------------- editing ----

void TestCalendar::editing()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Sundays closed every week, with hours for an extra open Sunday.
    Clinic()
        .doctor(1, 1)
        .weekRow(1, 1, {1, 1, 1, 1, 1}, QStringLiteral("10:00"), QStringLiteral("12:00"))
        .holiday(QDate(2024, 5, 15), 0, QStringLiteral("祝日"))
        .build();
    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    widgets::MonthCalendar& cal = *w.imCalendar;

    auto edit = [&](const QDate& day, int type, const QString& name) {
        cal.setSelectedDate(day);
        w.txtHname_GotFocus();
        w.txtHname->setText(name);
        w.txtHname_LostFocus();
        w.cboHtype_GotFocus();
        w.cboHtype->setCurrentIndex(type);
        w.cboHtype_LostFocus();
    };

    // Three dates recorded out of date order keep the order of recording.
    edit(QDate(2024, 5, 24), holiday::kOtherClosed, QStringLiteral("研修"));
    edit(QDate(2024, 5, 17), holiday::kNationalHoliday, QStringLiteral("振替休日"));
    edit(QDate(2024, 5, 30), holiday::kNationalHoliday, {});
    // The first date again: its entry keeps its place.
    edit(QDate(2024, 5, 24), holiday::kNationalHoliday, QStringLiteral("研修日"));
    QCOMPARE(w.PVlngHolidayMax, 2);
    QCOMPARE(w.PVvarHoliday.size(), 3);
    QCOMPARE(w.PVvarHoliday[0].day, QDate(2024, 5, 24));
    QCOMPARE(w.PVvarHoliday[0].type, int(holiday::kNationalHoliday));
    QCOMPARE(w.PVvarHoliday[0].name, QStringLiteral("研修日"));
    QCOMPARE(w.PVvarHoliday[1].day, QDate(2024, 5, 17));
    QCOMPARE(w.PVvarHoliday[2].name, QString());
    QCOMPARE(cal.styleOf(QDate(2024, 5, 24)), QStringLiteral("Holiday"));

    // A national holiday on a Saturday; an other closed day on a Sunday.
    edit(QDate(2024, 5, 25), holiday::kNationalHoliday, QStringLiteral("土"));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 25)), QStringLiteral("HolidaySaturday"));
    edit(QDate(2024, 5, 26), holiday::kOtherClosed, QStringLiteral("日"));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 26)), QStringLiteral("OtherSunday"));
    // Working day on a regular closed Sunday: an open-day entry.
    edit(QDate(2024, 6, 2), holiday::kWorkingDay, QStringLiteral("臨時"));
    QCOMPARE(cal.styleOf(QDate(2024, 6, 2)), QStringLiteral("OpenSunday"));
    // Working day on a Wednesday holiday: out of its list, no open-day entry.
    edit(QDate(2024, 5, 15), holiday::kWorkingDay, QStringLiteral("祝日"));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 15)), QString());
    // Regular closed on a Sunday holiday entry: out of every list, shows weekly.
    edit(QDate(2024, 5, 26), holiday::kRegularClosed, QStringLiteral("日"));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 26)), QStringLiteral("WeekSunday"));
    cal.setSelectedDate(kToday);
    cal.setSelectedDate(QDate(2024, 5, 26));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kRegularClosed));
    QCOMPARE(w.txtHname->text(), QString());
    QCOMPARE(w.PVvarHoliday.size(), 7);
    QCOMPARE(script.shown().size(), 0);

    // Leaving a box without a change records nothing.
    cal.setSelectedDate(QDate(2024, 7, 1));
    w.txtHname_GotFocus();
    w.txtHname_LostFocus();
    QCOMPARE(w.PVvarHoliday.size(), 7);

    // Closing stores nothing; the next opening shows the database.
    w.cmdClose_Click();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 1);
    frmHoliday again;
    again.Form_Load();
    QCOMPARE(again.imCalendar->styleOf(QDate(2024, 5, 24)), QString());
    QCOMPARE(again.imCalendar->styleOf(QDate(2024, 5, 15)), QStringLiteral("Holiday"));
}

void TestCalendar::editRefusals()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Sunday closed without hours; Tuesday open.
    Clinic().doctor(1, 1).holiday(QDate(2024, 5, 14), 1, QStringLiteral("研修")).build();
    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    widgets::MonthCalendar& cal = *w.imCalendar;

    // Regular closed on a day the weekly pattern keeps open: message 16.
    cal.setSelectedDate(QDate(2024, 5, 14));
    w.cboHtype_GotFocus();
    w.cboHtype->setCurrentIndex(holiday::kRegularClosed);
    w.txtHname->setText(QStringLiteral("変更"));
    QVERIFY(!w.fncSetLostFocus());
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("設定")));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kOtherClosed));
    QCOMPARE(w.txtHname->text(), QStringLiteral("研修"));
    QCOMPARE(w.PVvarHoliday.size(), 0);

    // Working day on a Sunday without hours: message 4 "時間".
    script.clear();
    cal.setSelectedDate(QDate(2024, 5, 19));
    w.cboHtype_GotFocus();
    w.cboHtype->setCurrentIndex(holiday::kWorkingDay);
    w.cboHtype_LostFocus();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("時間")));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kRegularClosed));
    QCOMPARE(w.PVvarHoliday.size(), 0);
    QCOMPARE(cal.styleOf(QDate(2024, 5, 19)), QStringLiteral("WeekSunday"));

    // Sunday's hours of blanks alone are no hours either, as the frame generator reads them.
    QVERIFY(gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = ' ', end1 = '\u3000', start2 = '' WHERE day = 1")));
    script.clear();
    w.cboHtype_GotFocus();
    w.cboHtype->setCurrentIndex(holiday::kWorkingDay);
    w.cboHtype_LostFocus();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("時間")));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kRegularClosed));
    QCOMPARE(w.PVvarHoliday.size(), 0);
}

// ------------------------------------------------------------ the apply ----

void TestCalendar::bandSlots_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<QString>("last");
    QTest::newRow("60 exact") << "09:00" << "12:00" << 60 << 3 << "11:00-12:00";
    QTest::newRow("60 remainder dropped") << "09:00" << "12:30" << 60 << 3 << "11:00-12:00";
    QTest::newRow("15") << "09:00" << "12:30" << 15 << 14 << "12:15-12:30";
    QTest::newRow("empty end") << "09:00" << "" << 30 << 0 << "";
    QTest::newRow("blank start") << " " << "12:00" << 30 << 0 << "";
    QTest::newRow("no length") << "09:00" << "12:00" << 0 << 0 << "";
    QTest::newRow("not past midnight") << "23:00" << "23:59" << 30 << 1 << "23:00-23:30";
    QTest::newRow("stored 9:00-12:30") << "9:00" << "12:30" << 60 << 3 << "11:00-12:00";
    QTest::newRow("stored with seconds") << "9:00:00" << "9:30:00" << 15 << 2 << "09:15-09:30";
}

void TestCalendar::bandSlots()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, minutes);
    QFETCH(int, slotCount);
    QFETCH(QString, last);
    const auto found = holiday::bandSlots(start, end, minutes);
    QCOMPARE(found.size(), slotCount);
    if (slotCount)
        QCOMPARE(found.last().first + QLatin1Char('-') + found.last().second, last);
}

void TestCalendar::closeDays()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate tue(2024, 5, 14), thu(2024, 5, 16), fri(2024, 5, 17);
    Clinic()
        .doctor(1, 1)
        .doctor(2, 1)
        .horizon(13)
        .patient(QStringLiteral("00000001"), QStringLiteral("山田花子"))
        .patient(QStringLiteral("00000002"), QStringLiteral("とても長いお名前の患者さんでございます"))
        .build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Mtelno = '', htelno = '03-1111', Jtelno = '03-9999' "
                                   "WHERE ptid = '00000001'"));
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Jtelno = '090-2222' WHERE ptid = '00000002'"));
    book(1, thu, {QStringLiteral("14:00"), QStringLiteral("14:30")}, QStringLiteral("00000001"), 11);
    book(2, thu, {QStringLiteral("09:00")}, QStringLiteral("XXXXXXXX"), 12);
    book(1, tue, {QStringLiteral("10:00")}, QStringLiteral("XXXXXXXX"), 13, QStringLiteral("飛込様"),
         QStringLiteral("080-3333"));
    book(2, tue, {QStringLiteral("09:30")}, QStringLiteral("00000002"), 14);
    book(1, fri, {QStringLiteral("09:00")}, QStringLiteral("00000001"), 15);
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(tue)}) > 0);

    msgbox::Script script({msgbox::Yes});
    frmHoliday w;
    w.Form_Load();
    // Recorded 16th, 14th, 17th: applied 17th, 14th, 16th; the list is
    // nevertheless in date order.
    auto edit = [&](const QDate& day, int type, const QString& name) {
        w.imCalendar->setSelectedDate(day);
        w.txtHname->setText(name);
        w.cboHtype->setCurrentIndex(type);
        QVERIFY(w.fncSetLostFocus());
    };
    edit(thu, holiday::kNationalHoliday, QStringLiteral("祝日"));
    edit(tue, holiday::kOtherClosed, QStringLiteral("研修"));
    edit(fri, holiday::kOtherClosed, {});
    w.cmdRegist_Click();

    QVERIFY(gblnSettingChanged);
    QCOMPARE(script.shown().size(), 2);   // message 29 once, then 57
    QVERIFY(script.shown()[0].text.contains(QStringLiteral("祝祭日または休日")));
    QVERIFY(script.shown()[1].text.contains(QStringLiteral("祝祭日・その他設定")));
    for (const QDate& d : {tue, thu, fri})
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(d)}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(kToday)}) > 0, true);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ? AND closef = 1"), {ymd(thu)}), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ? AND closef = 0"), {ymd(kToday)}), 2);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT htype FROM HOLIDAY WHERE hymd = ?"), {ymd(thu)}).toInt(), 0);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT hname FROM HOLIDAY WHERE hymd = ?"), {ymd(tue)}).toString(),
             QStringLiteral("研修"));
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT htype FROM HOLIDAY WHERE hymd = ?"), {ymd(fri)}).toInt(), 1);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT hname FROM HOLIDAY WHERE hymd = ?"), {ymd(fri)}).toString(),
             QString());
    QCOMPARE(w.PVlngHolidayMax, -1);
    QVERIFY(w.PVvarHoliday.isEmpty());

    // The list: one row per booking, by date and start, padded to a page.
    QCOMPARE(m_viewer.calls, 1);
    QCOMPARE(m_viewer.printed, kToday);
    QCOMPARE(m_viewer.rows.size(), holiday::kRowsPerPage);
    const auto& r = m_viewer.rows;
    QCOMPARE(r[0].rsvdate, QStringLiteral("2024年05月14日 09:30"));
    QCOMPARE(r[0].knjname, QStringLiteral("とても長いお名前の患者さんでございます"));   // whole: 20 characters kept
    QCOMPARE(r[0].telno, QStringLiteral("090-2222"));
    QCOMPARE(r[1].knjname, QStringLiteral("★飛込様"));
    QCOMPARE(r[1].telno, QStringLiteral("080-3333"));
    QCOMPARE(r[1].ptid, QStringLiteral("XXXXXXXX"));
    QCOMPARE(r[2].rsvdate, QStringLiteral("2024年05月16日 09:00"));
    QCOMPARE(r[2].knjname, QStringLiteral("★新規患者"));
    QCOMPARE(r[3].knjname, QStringLiteral("山田花子"));
    QCOMPARE(r[3].telno, QStringLiteral("03-1111"));   // contact number empty: home
    QCOMPARE(r[4].knjname, QStringLiteral("山田花子"));   // the 17th
    QCOMPARE(r[5].rsvdate, QString());
    QCOMPARE(r[45].tymd, QDateTime(QDate(3000, 12, 31), QTime(23, 59)));
}

void TestCalendar::reportRowsPadding_data()
{
    QTest::addColumn<int>("bookings");
    QTest::addColumn<int>("rows");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 46;
    QTest::newRow("a full page") << 46 << 46;
    QTest::newRow("one more") << 47 << 92;
}

void TestCalendar::reportRowsPadding()
{
    QFETCH(int, bookings);
    QFETCH(int, rows);
    QList<holiday::CancelledRow> list;
    for (int i = 0; i < bookings; ++i) {
        holiday::CancelledRow r;
        r.ptid = QString::number(i);
        // Later bookings first, two at each start.
        r.tymd = QDateTime(QDate(2024, 5, 14), QTime(9, 0)).addSecs(600 * ((bookings - i) / 2));
        list.append(r);
    }
    const auto out = holiday::reportRows(list);
    QCOMPARE(out.size(), rows);
    for (int i = 1; i < bookings; ++i)
        QVERIFY(out[i - 1].tymd <= out[i].tymd);
    if (bookings >= 3 && bookings % 2 == 1)
        QCOMPARE(out[1].ptid.toInt() + 1, out[2].ptid.toInt());   // same start: order kept
    if (rows > bookings)
        QCOMPARE(out.last().ptid, QString());
}

void TestCalendar::cancelledListPreview()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate tue(2024, 5, 14);
    Clinic().doctor(1, 1).horizon(13).patient(QStringLiteral("00000001"), QStringLiteral("山田花子")).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    book(1, tue, {QStringLiteral("09:00")}, QStringLiteral("00000001"), 5);

    // The report itself: one page, shown once.
    frmHoliday::delRsvViewer() = {};
    int previews = 0, pages = 0;
    const auto before = report::setPreviewHook([&](const report::ReportDocument& doc) {
        ++previews;
        pages = doc.pageCount();
    });
    msgbox::Script script({msgbox::Yes});
    frmHoliday w;
    w.Form_Load();
    w.imCalendar->setSelectedDate(tue);
    w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    QVERIFY(w.fncSetLostFocus());
    w.cmdRegist_Click();
    report::setPreviewHook(before);
    QCOMPARE(previews, 1);
    QCOMPARE(pages, 1);
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(tue)}), 0);
}

void TestCalendar::declineRebuildsLists()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate tue(2024, 5, 14), wed(2024, 5, 15);
    Clinic().doctor(1, 1).horizon(13).patient(QStringLiteral("00000001")).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    book(1, wed, {QStringLiteral("09:00")}, QStringLiteral("00000001"), 5);
    const int framesBefore = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));

    msgbox::Script script({msgbox::No});
    frmHoliday w;
    w.Form_Load();
    // Tuesday (no bookings) first, Wednesday (booked) second: applied
    // Wednesday first, so the No comes before Tuesday is written; recorded the
    // other way round the No still undoes Tuesday.
    w.imCalendar->setSelectedDate(wed);
    w.cboHtype->setCurrentIndex(holiday::kNationalHoliday);
    QVERIFY(w.fncSetLostFocus());
    w.imCalendar->setSelectedDate(tue);
    w.cboHtype->setCurrentIndex(holiday::kNationalHoliday);
    QVERIFY(w.fncSetLostFocus());
    QCOMPARE(w.imCalendar->styleOf(wed), QStringLiteral("Holiday"));
    w.cmdRegist_Click();

    QCOMPARE(script.shown().size(), 1);   // the question, no message after it
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), framesBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 0);
    QVERIFY(w.PVvarHoliday.isEmpty());
    QCOMPARE(w.imCalendar->styleOf(wed), QString());   // the stored state again
    QCOMPARE(w.imCalendar->styleOf(tue), QString());
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kWorkingDay));
    QVERIFY(gblnSettingChanged);
    QCOMPARE(m_viewer.calls, 0);
}

void TestCalendar::closeWithPendingEdits_data()
{
    QTest::addColumn<int>("answer");     // to the question on closing; 0: none scripted
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("holidays");   // HOLIDAY rows afterwards
    QTest::newRow("Cancel keeps the edits") << int(msgbox::Cancel) << false << 0;
    QTest::newRow("unanswered (the box closed) keeps them") << 0 << false << 0;
    QTest::newRow("No drops them") << int(msgbox::No) << true << 0;
    QTest::newRow("Yes stores them") << int(msgbox::Yes) << true << 1;
}

void TestCalendar::closeWithPendingEdits()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(int, holidays);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate tue(2024, 5, 14);
    Clinic().doctor(1, 1).horizon(13).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);

    msgbox::Script script;
    if (answer != 0)
        script.queue(answer);
    frmHoliday w;
    w.Form_Load();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.imCalendar->setSelectedDate(tue);
    w.txtHname->setText(QStringLiteral("研修"));
    w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    QVERIFY(w.fncSetLostFocus());
    w.cmdClose_Click();

    QVERIFY(script.shown().size() >= 1);
    QVERIFY(script.shown()[0].text.contains(QStringLiteral("閉じ")));
    QCOMPARE(w.isVisible(), !closed);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), holidays);
    if (!closed) {
        // The edit is still pending and shown, and can be applied.
        QCOMPARE(w.PVvarHoliday.size(), 1);
        QCOMPARE(w.imCalendar->styleOf(tue), QStringLiteral("Other"));
        w.imCalendar->setSelectedDate(tue);
        QCOMPARE(w.txtHname->text(), QStringLiteral("研修"));
        w.cmdRegist_Click();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 1);
        w.close();   // nothing pending: no question
        QVERIFY(!w.isVisible());
    } else if (answer == msgbox::No) {
        QCOMPARE(w.imCalendar->styleOf(tue), QString());   // the stored state
    }
}

void TestCalendar::checkedInDayNotClosed_data()
{
    testsupport::visitkinds::addRows(true);
}

void TestCalendar::checkedInDayNotClosed()
{
    QFETCH(QString, kind);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic()
        .doctor(1, 1)
        .horizon(13)
        .patient(QStringLiteral("00000001"), QStringLiteral("山田花子"))
        .patient(QStringLiteral("00000002"), QStringLiteral("鈴木次郎"))
        .build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    book(1, kToday, {QStringLiteral("09:00"), QStringLiteral("09:30")}, QStringLiteral("00000001"), 7);
    book(1, kToday, {QStringLiteral("11:00")}, QStringLiteral("00000002"), 8);
    // The first patient is at the desk: checked in, not yet in the history;
    // his booking the program's own or stored as the outside system stores it.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET status = 1 WHERE rsvid = 7"));
    testsupport::visitkinds::rewrite(kind, 7, kToday);
    const QString dayRows = QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd IN (?, ?)");
    const QVariantList bothSpellings{ymd(kToday), QStringLiteral("2024/5/13")};
    const int framesBefore = count(dayRows, bothSpellings);

    frmHoliday w;
    {
        msgbox::Script script({msgbox::Yes});
        w.Form_Load();
        w.imCalendar->setSelectedDate(kToday);
        w.txtHname->setText(QStringLiteral("臨時休診"));
        w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
        QVERIFY(w.fncSetLostFocus());
        w.cmdRegist_Click();
        QCOMPARE(script.shown().size(), 1);   // refused before any question
        QVERIFY2(script.lastText().contains(QStringLiteral("2024年05月13日")) &&
                     script.lastText().contains(QStringLiteral("受付済み")),
                 qPrintable(script.lastText()));
    }
    QCOMPARE(count(dayRows, bothSpellings), framesBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 0);
    QCOMPARE(w.PVvarHoliday.size(), 1);   // kept, to be changed back or applied later
    QCOMPARE(m_viewer.calls, 0);

    // Once the daily closing has recorded the visit, the day closes, its
    // rows whatever their spelling; the other booking is released and listed.
    QVERIFY(testsupport::settingsfixture::closeDay(kToday));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = ? AND rsvdate = ?"),
                   {QStringLiteral("00000001"), ymd(kToday) + QStringLiteral(" 09:00")}),
             1);
    msgbox::Script script({msgbox::Yes});
    w.cmdRegist_Click();
    QCOMPARE(count(dayRows, bothSpellings), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY WHERE hymd = ?"), {ymd(kToday)}), 1);
    QCOMPARE(m_viewer.calls, 1);
    QStringList listed;
    for (const holiday::CancelledRow& r : m_viewer.rows)
        if (!r.ptid.isEmpty())
            listed << r.ptid;
    QVERIFY2(listed.contains(QStringLiteral("00000002")), qPrintable(listed.join(QLatin1Char(','))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST")), 1);
}

// The outside system's checked-in booking right after its cancelled one of
// the same patient is a visit not yet in the history: the day is not closed
// until the daily closing has recorded it (once).
void TestCalendar::checkedInAfterCancelledNotClosed_data()
{
    testsupport::cancelledbefore::addRows();
}

void TestCalendar::checkedInAfterCancelledNotClosed()
{
    QFETCH(bool, unpadded);
    QFETCH(bool, otherPlace);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 2).horizon(13).patient(QStringLiteral("00000001"), QStringLiteral("山田花子")).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    testsupport::cancelledbefore::lay(1, kToday, QStringLiteral("09:00"), QStringLiteral("00000001"), unpadded,
                                      otherPlace);
    const QString dayRows = QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd IN (?, ?)");
    const QVariantList bothSpellings{ymd(kToday), QStringLiteral("2024/5/13")};
    const int framesBefore = count(dayRows, bothSpellings);

    frmHoliday w;
    auto closeToday = [&] {
        w.imCalendar->setSelectedDate(kToday);
        w.txtHname->setText(QStringLiteral("臨時休診"));
        w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
        QVERIFY(w.fncSetLostFocus());
        w.cmdRegist_Click();
    };
    {
        msgbox::Script script({msgbox::Yes});
        w.Form_Load();
        closeToday();
        QCOMPARE(script.shown().size(), 1);   // refused before any question
        QVERIFY2(script.lastText().contains(QStringLiteral("2024年05月13日")) &&
                     script.lastText().contains(QStringLiteral("受付済み")),
                 qPrintable(script.lastText()));
    }
    QCOMPARE(count(dayRows, bothSpellings), framesBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 0);
    QCOMPARE(m_viewer.calls, 0);

    QVERIFY(testsupport::settingsfixture::closeDay(kToday));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = ? AND Result = 1"),
                   {QStringLiteral("00000001")}),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = ? AND rsvdate = ?"),
                   {QStringLiteral("00000001"), ymd(kToday) + QStringLiteral(" 09:30")}),
             1);
    msgbox::Script script({msgbox::Yes, msgbox::Yes});
    w.cmdRegist_Click();
    QCOMPARE(count(dayRows, bothSpellings), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY WHERE hymd = ?"), {ymd(kToday)}), 1);
}

// A future day closed in the calendar lists every booking it cancels, the
// outside system's too (no number, or a number and startf Null), each once,
// with message 29 first, as for the program's own bookings.
void TestCalendar::outsideBookingsListed_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("day zero-padded") << QStringLiteral("2024/05/15");
    QTest::newRow("day not zero-padded") << QStringLiteral("2024/5/15");
    QTest::newRow("a blank after the day") << QStringLiteral("2024/05/15 ");
    QTest::newRow("not zero-padded, a blank after") << QStringLiteral("2024/5/15 ");
}

void TestCalendar::outsideBookingsListed()
{
    QFETCH(QString, spelling);
    if (spelling.endsWith(QLatin1Char(' ')) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day");
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate wed(2024, 5, 15);
    Clinic()
        .doctor(1, 2)
        .horizon(13)
        .patient(QStringLiteral("00000001"), QStringLiteral("山田花子"))
        .patient(QStringLiteral("00000002"), QStringLiteral("鈴木次郎"))
        .patient(QStringLiteral("00000003"), QStringLiteral("佐藤三郎"))
        .build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    const int framesBefore = count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(wed)});
    QVERIFY(framesBefore > 0);
    // The outside system's: patient 1 without a number, two frames from 09:00,
    // and one frame of his on place 2 at 09:30 (another booking); patient 2
    // with a number and startf Null, two frames from 10:00. The program's own:
    // patient 3, two frames from 11:00.
    const QString outside = QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = NULL, gid = 'C' "
                                           "WHERE drid = 1 AND tymd = ? AND ttno = ? AND stime = ?");
    const QVariant none(QMetaType::fromType<int>());
    for (const QString& t : {QStringLiteral("09:00"), QStringLiteral("09:30")})
        gadoCn->execute(outside, {QStringLiteral("00000001"), none, ymd(wed), 1, t});
    gadoCn->execute(outside, {QStringLiteral("00000001"), none, ymd(wed), 2, QStringLiteral("09:30")});
    for (const QString& t : {QStringLiteral("10:00"), QStringLiteral("10:30")})
        gadoCn->execute(outside, {QStringLiteral("00000002"), 31, ymd(wed), 1, t});
    book(1, wed, {QStringLiteral("11:00"), QStringLiteral("11:30")}, QStringLiteral("00000003"), 32);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE tymd = ?"), {spelling, ymd(wed)});

    frmHoliday w;
    msgbox::Script script({msgbox::Yes});
    w.Form_Load();
    w.imCalendar->setSelectedDate(wed);
    w.txtHname->setText(QStringLiteral("臨時休診"));
    w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    QVERIFY(w.fncSetLostFocus());
    w.cmdRegist_Click();

    QCOMPARE(script.shown().size(), 2);   // message 29, then 57
    QVERIFY(script.shown()[0].text.contains(QStringLiteral("祝祭日または休日")));
    QVERIFY(script.shown()[1].text.contains(QStringLiteral("祝祭日・その他設定")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd IN (?, ?)"), {ymd(wed), spelling}), 0);
    QCOMPARE(m_viewer.calls, 1);
    QStringList listed;
    for (const holiday::CancelledRow& r : m_viewer.rows)
        if (!r.rsvdate.isEmpty())
            listed << r.rsvdate + QLatin1Char(' ') + r.ptid + QLatin1Char(' ') + r.knjname;
    QCOMPARE(listed, QStringList({QStringLiteral("2024年05月15日 09:00 00000001 山田花子"),
                                  QStringLiteral("2024年05月15日 09:30 00000001 山田花子"),
                                  QStringLiteral("2024年05月15日 10:00 00000002 鈴木次郎"),
                                  QStringLiteral("2024年05月15日 11:00 00000003 佐藤三郎")}));
}

// Another desk books a frame of a day being closed while the apply runs: on
// PostgreSQL it holds the frame (uncommitted) until the apply's transaction
// waits for it and then commits; on SQLite it holds the write lock, so the
// apply's transaction begins after its commit. The booking is never removed
// unlisted: message 29 comes, and on Yes it is listed, on No kept.
void TestCalendar::bookingCommittedWhileClosing_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<int>("answer");
    QTest::newRow("program's booking") << true << int(msgbox::Yes);
    QTest::newRow("outside system's booking") << false << int(msgbox::Yes);
    QTest::newRow("No keeps it") << true << int(msgbox::No);
}

void TestCalendar::bookingCommittedWhileClosing()
{
    QFETCH(bool, numbered);
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate wed(2024, 5, 15);
    Clinic().doctor(1, 2).horizon(13).patient(QStringLiteral("00000001"), QStringLiteral("山田花子")).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    const int framesBefore = count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(wed)});
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 5000;   // this desk waits for the other one's lock
    GfncDbDisconnect();
    gadoCn = std::make_shared<db::Connection>();
    gadoCn->open(source);
    const bool pg = testsupport::engine() == db::Engine::PostgreSQL;
    const qint64 applyPid = pg ? gadoCn->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong() : 0;

    frmHoliday w;
    msgbox::Script script({answer, 1});
    w.Form_Load();
    w.imCalendar->setSelectedDate(wed);
    w.txtHname->setText(QStringLiteral("臨時休診"));
    w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    QVERIFY(w.fncSetLostFocus());

    testsupport::HeldWrite other(source, applyPid, [&](db::Connection& desk) {
        return desk.execute(
            numbered ? QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 41, startf = 0 "
                                      "WHERE drid = 1 AND tymd = ? AND stime = '10:00' AND ttno = 2 "
                                      "AND ptid IS NULL")
                     : QStringLiteral("UPDATE RESERV SET ptid = '00000001', startf = NULL, gid = 'C' "
                                      "WHERE drid = 1 AND tymd = ? AND stime = '10:00' AND ttno = 2 "
                                      "AND ptid IS NULL"),
            {ymd(wed)});
    });
    w.cmdRegist_Click();
    other.join();
    QVERIFY(other.stored());
    if (pg)
        QCOMPARE(other.waits(), 1);   // the commit came while the apply was running
    QVERIFY(script.shown()[0].text.contains(QStringLiteral("祝祭日または休日")));   // message 29
    const QString deskFrame = QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'");
    if (answer == msgbox::No) {
        QCOMPARE(m_viewer.calls, 0);
        QCOMPARE(count(deskFrame), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(wed)}), framesBefore);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY WHERE hymd = ?"), {ymd(wed)}), 0);
        return;
    }
    QCOMPARE(script.shown().size(), 2);   // message 29, then 57
    QCOMPARE(count(deskFrame), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(wed)}), 0);
    QCOMPARE(m_viewer.calls, 1);
    QStringList listed;
    for (const holiday::CancelledRow& r : m_viewer.rows)
        if (!r.rsvdate.isEmpty())
            listed << r.rsvdate + QLatin1Char(' ') + r.ptid + QLatin1Char(' ') + r.knjname;
    QCOMPARE(listed, QStringList{QStringLiteral("2024年05月15日 10:00 00000001 山田花子")});
}

void TestCalendar::openDayPerDoctor()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Wednesdays closed every week, yet with hours; 30-minute frames.
    const QDate wed(2024, 5, 15), nextWed(2024, 5, 22), farWed(2024, 6, 12), sun(2024, 5, 19);
    Clinic()
        .doctor(1, 2)
        .doctor(2, 1)
        .doctor(3, 1)
        .doctor(4, 1)
        .doctor(5, 2)
        .doctor(6, 1)
        .horizon(13)
        .weekRow(4, 1, {1, 1, 1, 1, 1}, QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                 QStringLiteral("15:00"))
        .week(1, QStringLiteral("10:00"), QStringLiteral("11:00"))
        .build();
    // Sunday keeps CLOSEF 1 from the set-up script rows? week() opens it: close it again.
    gadoCn->execute(QStringLiteral("UPDATE WEEK SET CLOSEF = 1 WHERE day = 1"));
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(wed)}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ? AND closef = 1"), {ymd(wed)}), 6);
    // Doctor 2 absent 10:00-11:00, doctor 3 absent in the afternoon with 3
    // places, doctor 4 absent all day, doctor 5 in ranges all empty, doctor 6
    // absent in the morning and a range that only overlaps.
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 4, Startt1 = '10:00', Endt1 = '11:00', "
                                   "Startt2 = '', Endt2 = '' WHERE drid = 2 AND tymd = ?"),
                    {ymd(wed)});
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 3, rsvmax = 3 WHERE drid = 3 AND tymd = ?"),
                    {ymd(wed)});
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 1, rsvmax = 0 WHERE drid = 4 AND tymd = ?"),
                    {ymd(wed)});
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 4 WHERE drid = 5 AND tymd = ?"), {ymd(wed)});
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 2, Startt1 = '14:15', Endt1 = '14:45' "
                                   "WHERE drid = 6 AND tymd = ?"),
                    {ymd(wed)});
    // The next Wednesday already has a frame: kept as it is.
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (1, ?, '08:00', "
                                   "'08:30', 1)"),
                    {ymd(nextWed)});

    const holiday::WeekTable week = holiday::readWeek(*gadoCn);
    holiday::HolidayApply apply(kToday, {}, week);
    QList<holiday::PendingEntry> entries = {{wed, holiday::kWorkingDay, QStringLiteral("臨時診療")},
                                            {nextWed, holiday::kWorkingDay, {}},
                                            {farWed, holiday::kWorkingDay, {}},
                                            {sun, holiday::kWorkingDay, {}}};
    // The apply shows how far it has come while it runs: a modal window,
    // painted at each day, its bar up to the end.
    testsupport::ProgressWatch watch;
    QCOMPARE(apply.apply(entries, [] { return 0; }), holiday::HolidayApply::Result::Stored);
    const QString wrong = watch.problems();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(apply.answer(), 0);

    QCOMPARE(frames(1, wed), QStringList({"09:00-09:30/1", "09:00-09:30/2", "09:30-10:00/1", "09:30-10:00/2",
                                          "10:00-10:30/1", "10:00-10:30/2", "10:30-11:00/1", "10:30-11:00/2",
                                          "11:00-11:30/1", "11:00-11:30/2", "11:30-12:00/1", "11:30-12:00/2",
                                          "14:00-14:30/1", "14:00-14:30/2", "14:30-15:00/1", "14:30-15:00/2"}));
    QCOMPARE(frames(2, wed), QStringList({"09:00-09:30/1", "09:30-10:00/1", "11:00-11:30/1", "11:30-12:00/1",
                                          "14:00-14:30/1", "14:30-15:00/1"}));
    QCOMPARE(frames(3, wed), QStringList({"09:00-09:30/1", "09:00-09:30/2", "09:00-09:30/3", "09:30-10:00/1",
                                          "09:30-10:00/2", "09:30-10:00/3", "10:00-10:30/1", "10:00-10:30/2",
                                          "10:00-10:30/3", "10:30-11:00/1", "10:30-11:00/2", "10:30-11:00/3",
                                          "11:00-11:30/1", "11:00-11:30/2", "11:00-11:30/3", "11:30-12:00/1",
                                          "11:30-12:00/2", "11:30-12:00/3"}));
    QCOMPARE(frames(4, wed), QStringList());
    QCOMPARE(frames(5, wed).size(), 16);
    // Status 2: the afternoon only; its range is not read (status is not 4).
    QCOMPARE(frames(6, wed), QStringList({"14:00-14:30/1", "14:30-15:00/1"}));
    // The generator's values.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ? AND ptid IS NULL AND rsvid IS NULL "
                                  "AND startf = 0 AND status = 0 AND firstf = 0 AND gid = 'G' AND ludate = ?"),
                   {ymd(wed), QStringLiteral("2024/05/13 10:00:00")}),
             16 + 6 + 18 + 16 + 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ? AND closef = 0"), {ymd(wed)}), 6);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT hname FROM OPENDAY WHERE hymd = ? AND htype = 2"), {ymd(wed)})
                 .toString(),
             QStringLiteral("臨時診療"));
    // The next Wednesday keeps its one frame and is open for every doctor.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(nextWed)}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ? AND closef = 0"), {ymd(nextWed)}), 6);
    // Beyond the doctor day rows: only the OPENDAY row.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(farWed)}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OPENDAY WHERE hymd = ?"), {ymd(farWed)}), 1);
    // Sunday's own hours.
    QCOMPARE(frames(1, sun), QStringList({"10:00-10:30/1", "10:00-10:30/2", "10:30-11:00/1", "10:30-11:00/2"}));
}

// A doctor's day stored twice, spelt two ways (another program wrote
// "2024/5/15" beside the program's row): an extra open day makes the
// doctor's frames by the day's row, the one spelt "yyyy/mm/dd", whichever
// row is read last.
void TestCalendar::openDayReadsTheDaysRow_data()
{
    QTest::addColumn<int>("dayStatus");     // of the row "2024/05/15"
    QTest::addColumn<int>("besideStatus");  // of the row "2024/5/15"
    QTest::addColumn<int>("made");          // doctor 1's frames that Wednesday
    QTest::newRow("absent all day, present beside") << 1 << 0 << 0;
    QTest::newRow("present, absent beside") << 0 << 1 << 12;
}

void TestCalendar::openDayReadsTheDaysRow()
{
    QFETCH(int, dayStatus);
    QFETCH(int, besideStatus);
    QFETCH(int, made);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Wednesdays closed every week, yet with hours; 30-minute frames.
    const QDate wed(2024, 5, 15);
    Clinic()
        .doctor(1, 2)
        .doctor(2, 1)
        .horizon(13)
        .weekRow(4, 1, {1, 1, 1, 1, 1}, QStringLiteral("09:00"), QStringLiteral("12:00"))
        .build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = ? WHERE drid = 1 AND tymd = ?"), {dayStatus, ymd(wed)});
    gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, closef, status, rsvmax) VALUES (1, '2024/5/15', 1, ?, 1)"),
                    {besideStatus});

    const holiday::WeekTable week = holiday::readWeek(*gadoCn);
    holiday::HolidayApply apply(kToday, {}, week);
    QList<holiday::PendingEntry> entries = {{wed, holiday::kWorkingDay, {}}};
    QCOMPARE(apply.apply(entries, [] { return 0; }), holiday::HolidayApply::Result::Stored);
    QCOMPARE(int(frames(1, wed).size()), made);
    QCOMPARE(int(frames(2, wed).size()), 6);
}

// An extra open day whose frames the outside system has written already,
// its day spelt as it spells it, gets no second set of frames.
void TestCalendar::openDayOverFramesSpeltOtherwise_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("2024/5/15") << QStringLiteral("2024/5/15");
    QTest::newRow("a blank after the day") << QStringLiteral("2024/05/15 ");
}

void TestCalendar::openDayOverFramesSpeltOtherwise()
{
    QFETCH(QString, spelling);
    if (spelling.endsWith(QLatin1Char(' ')) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day");
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate wed(2024, 5, 15);
    Clinic()
        .doctor(1, 2)
        .horizon(13)
        .weekRow(4, 1, {1, 1, 1, 1, 1}, QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                 QStringLiteral("15:00"))
        .build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(wed)}), 0);
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, status) "
                                   "VALUES (1, ?, '9:00', '9:30', 1, '00000001', 0)"),
                    {spelling});
    const holiday::WeekTable week = holiday::readWeek(*gadoCn);
    holiday::HolidayApply apply(kToday, {}, week);
    QList<holiday::PendingEntry> entries = {{wed, holiday::kWorkingDay, QStringLiteral("臨時診療")}};
    QCOMPARE(apply.apply(entries, [] { return 0; }), holiday::HolidayApply::Result::Stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd IN (?, ?)"), {ymd(wed), spelling}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ? AND ptid = '00000001'"), {spelling}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ? AND closef = 0"), {ymd(wed)}), 1);
}

void TestCalendar::openDayPerItem()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate sun(2024, 5, 19), sun2(2024, 5, 26), late(2024, 6, 2);
    Clinic().items(2).horizon(13).frameCode(1).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = '09:00', end1 = '11:30' WHERE day = 1"));
    // A frame already on the second Sunday.
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (2, ?, '08:00', "
                                   "'09:00', 1)"),
                    {ymd(sun2)});

    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    QCOMPARE(w.PVdteFrameEnd, QDate(2024, 5, 26));   // the horizon
    for (const QDate& d : {sun, sun2, late}) {
        w.imCalendar->setSelectedDate(d);
        w.cboHtype->setCurrentIndex(holiday::kWorkingDay);
        QVERIFY(w.fncSetLostFocus());
    }
    w.cmdRegist_Click();
    QCOMPARE(frames(1, sun), QStringList({"09:00-10:00/1", "10:00-11:00/1"}));
    QCOMPARE(frames(2, sun), QStringList({"09:00-10:00/1", "10:00-11:00/1"}));
    QCOMPARE(frames(1, sun2), QStringList());
    QCOMPARE(frames(2, sun2), QStringList({"08:00-09:00/1"}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ?"), {ymd(late)}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OPENDAY WHERE htype = 2")), 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 0);
}

void TestCalendar::guards_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("atrsvf");
    QTest::addColumn<int>("linestat");
    QTest::addColumn<int>("cstatus");
    QTest::addColumn<QString>("refusal");   // empty: applied
    QTest::newRow("reception active") << 1 << 0 << 0 << 0 << QStringLiteral("自動受付中");
    QTest::newRow("line busy") << 0 << 1 << 2 << 0 << QStringLiteral("電話予約システムが使用中");
    QTest::newRow("call batch busy") << 0 << 1 << 0 << 2 << QStringLiteral("電話予約システムが使用中");
    QTest::newRow("system not used") << 0 << 0 << 2 << 2 << QString();
}

void TestCalendar::guards()
{
    QFETCH(int, status);
    QFETCH(int, atrsvf);
    QFETCH(int, linestat);
    QFETCH(int, cstatus);
    QFETCH(QString, refusal);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 1).set(QStringLiteral("Atrsvf"), atrsvf).build();
    gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET status = ?, linestat = ?"), {status, linestat});
    gadoCn->execute(QStringLiteral("UPDATE OT_SET SET cstatus = ? WHERE type = 3"), {cstatus});

    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    w.imCalendar->setSelectedDate(QDate(2024, 5, 14));
    w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    QVERIFY(w.fncSetLostFocus());
    w.cmdRegist_Click();
    QCOMPARE(script.shown().size(), 1);
    if (refusal.isEmpty()) {
        QVERIFY(gblnSettingChanged);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 1);
        QVERIFY(w.PVvarHoliday.isEmpty());
        return;
    }
    QVERIFY2(script.lastText().contains(refusal), qPrintable(script.lastText()));
    if (status != 1)
        QVERIFY(script.lastText().contains(QStringLiteral("設定")));
    QVERIFY(!gblnSettingChanged);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 0);
    QCOMPARE(w.PVvarHoliday.size(), 1);   // kept for another try
}

void TestCalendar::failureLeavesNothing()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 1).horizon(13).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    const int framesBefore = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));
    // The second entry applied (the first recorded) fails.
    holiday::HolidayApply::stepHook() = [](const QString& d) {
        if (d == QStringLiteral("2024/05/14"))
            throw db::Error(QStringLiteral("試験用の失敗"));
    };

    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    for (const QDate& d : {QDate(2024, 5, 14), QDate(2024, 5, 15)}) {
        w.imCalendar->setSelectedDate(d);
        w.cboHtype->setCurrentIndex(holiday::kNationalHoliday);
        QVERIFY(w.fncSetLostFocus());
    }
    w.cmdRegist_Click();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), framesBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE closef = 1 AND tymd = '2024/05/15'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ?"),
                   {QStringLiteral("frmHoliday.cmdRegist_Click")}),
             1);
    QCOMPARE(script.shown().size(), 1);   // the logged error only; no 57
    QCOMPARE(w.PVvarHoliday.size(), 2);
    QVERIFY(gblnSettingChanged);
    QCOMPARE(m_viewer.calls, 0);
    QVERIFY(!gadoCn->inTransaction());

    // Nothing pending: an empty transaction, message 57.
    holiday::HolidayApply::stepHook() = {};
    frmHoliday empty;
    empty.Form_Load();
    script.clear();
    empty.cmdRegist_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("祝祭日・その他設定")));
}

void TestCalendar::workingDayBeforeSetUp()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate sun(2024, 5, 19);
    Clinic().doctor(1, 1).holiday(sun, 0).set(QStringLiteral("Initf"), 0).build();
    holiday::HolidayApply apply(kToday, {}, holiday::readWeek(*gadoCn));
    QCOMPARE(apply.apply({{sun, holiday::kWorkingDay, QStringLiteral("診療")}}, [] { return 0; }),
             holiday::HolidayApply::Result::Stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM HOLIDAY")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OPENDAY")), 0);
}

// Two desks on one database: while this desk has Tuesday and Wednesday
// pending, the other desk (a connection of its own) makes Tuesday a national
// holiday and Thursday another closed day. The apply is refused with a box
// naming Tuesday and writes nothing; the window shows the stored Tuesday and
// Thursday and keeps Wednesday pending, which the next apply stores.
// Two desks change the same dates: nothing is stored, the box names each
// collided date with both desks' values, every date this desk typed stays
// pending (the other desk's value as the date's tip), and the next apply
// stores them over what is stored now. The desk works with mouse and keys.
void TestCalendar::twoDesks()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QDate tue(2024, 5, 14), wed(2024, 5, 15), thu(2024, 5, 16), fri(2024, 5, 17);
    Clinic().doctor(1, 1).holiday(fri, 1, QStringLiteral("創立記念日")).build();
    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto edit = [&](const QDate& day, int type, const QString& name) {
        QVERIFY(testsupport::clickDay(*w.imCalendar, day));
        QTest::mouseClick(w.txtHname, Qt::LeftButton);
        QTRY_VERIFY(w.txtHname->hasFocus());
        QTest::keyClick(w.txtHname, Qt::Key_A, Qt::ControlModifier);
        QInputMethodEvent typed;   // Japanese comes through the input method
        typed.setCommitString(name);
        QCoreApplication::sendEvent(w.txtHname, &typed);
        QTest::keyClick(w.txtHname, Qt::Key_Tab);
        QTRY_VERIFY(w.cboHtype->hasFocus());
        while (w.cboHtype->currentIndex() > type)
            QTest::keyClick(w.cboHtype, Qt::Key_Up);
        while (w.cboHtype->currentIndex() < type)
            QTest::keyClick(w.cboHtype, Qt::Key_Down);
        QTest::keyClick(w.cboHtype, Qt::Key_Tab);   // leaving the box records the date
    };
    edit(tue, holiday::kOtherClosed, QStringLiteral("研修"));
    edit(wed, holiday::kOtherClosed, QStringLiteral("院内研修"));
    edit(fri, holiday::kOtherClosed, QStringLiteral("記念日"));
    QCOMPARE(w.PVvarHoliday.size(), 3);

    db::Connection desk;
    desk.open(gadoCn->source());
    desk.execute(QStringLiteral("INSERT INTO HOLIDAY (hymd, hname, htype) VALUES (?, ?, 0)"),
                 {ymd(tue), QStringLiteral("振替休日")});
    desk.execute(QStringLiteral("INSERT INTO HOLIDAY (hymd, hname, htype) VALUES (?, ?, 1)"),
                 {ymd(thu), QStringLiteral("休診")});
    desk.execute(QStringLiteral("DELETE FROM HOLIDAY WHERE hymd = ?"), {ymd(fri)});

    const auto row = [](const QDate& d) {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT hname, htype FROM HOLIDAY WHERE hymd = ?"), {ymd(d)});
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() : QString();
    };
    script.queue(1);
    QTest::mouseClick(w.cmdRegist, Qt::LeftButton);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("・2024年05月14日：他の端末「祝祭日（振替休日）」／"
                                                       "この端末「その他休診日（研修）」\n"
                                                       "・2024年05月17日：他の端末で削除／この端末「その他休診日（記念日）」"))
                 && !script.lastText().contains(QStringLiteral("2024年05月15日")),
             qPrintable(script.lastText()));
    QCOMPARE(row(tue), QStringLiteral("振替休日/0"));
    QCOMPARE(row(wed), QString());
    QCOMPARE(row(thu), QStringLiteral("休診/1"));
    QCOMPARE(row(fri), QString());
    // Every typed date stays pending and shown as typed; the other desk's
    // value is the date's tip.
    QCOMPARE(w.PVvarHoliday.size(), 3);
    QVERIFY(testsupport::clickDay(*w.imCalendar, tue));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kOtherClosed));
    QCOMPARE(w.txtHname->text(), QStringLiteral("研修"));
    QCOMPARE(testsupport::dayTipShown(*w.imCalendar, tue), QStringLiteral("他の端末で保存された値：「祝祭日（振替休日）」"));
    QCOMPARE(testsupport::dayTipShown(*w.imCalendar, fri), QStringLiteral("他の端末で削除されています"));
    QCOMPARE(testsupport::dayTipShown(*w.imCalendar, wed), QString());
    QVERIFY(testsupport::clickDay(*w.imCalendar, thu));
    QCOMPARE(w.cboHtype->currentIndex(), int(holiday::kOtherClosed));
    QCOMPARE(w.txtHname->text(), QStringLiteral("休診"));

    // Applied again, knowing both: this desk's dates go in, the other
    // desk's Thursday stays.
    script.clear();
    script.queue(1);
    QTest::mouseClick(w.cmdRegist, Qt::LeftButton);
    QVERIFY2(script.lastText().contains(QStringLiteral("完了")), qPrintable(script.lastText()));
    QCOMPARE(row(tue), QStringLiteral("研修/1"));
    QCOMPARE(row(wed), QStringLiteral("院内研修/1"));
    QCOMPARE(row(thu), QStringLiteral("休診/1"));
    QCOMPARE(row(fri), QStringLiteral("記念日/1"));
    QVERIFY(w.PVvarHoliday.isEmpty());
    QCOMPARE(testsupport::dayTipShown(*w.imCalendar, tue), QString());
    w.close();
}

void TestCalendar::editThenApplyButton()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 1).build();
    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.imCalendar->setSelectedDate(QDate(2024, 5, 14));
    w.txtHname->setFocus();
    QTRY_VERIFY(w.txtHname->hasFocus());
    QTest::keyClicks(w.txtHname, QStringLiteral("kenshu"));
    w.cboHtype->setFocus();   // leaving the name box records the name (type 3)
    QTRY_VERIFY(w.cboHtype->hasFocus());
    QCOMPARE(w.PVvarHoliday.size(), 1);
    QCOMPARE(w.PVvarHoliday[0].type, int(holiday::kWorkingDay));
    w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    // A click that takes no focus (as the access key): the edit is recorded
    // before the apply.
    w.cmdRegist->click();
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT htype FROM HOLIDAY WHERE hymd = '2024/05/14'")).toInt(), 1);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT hname FROM HOLIDAY WHERE hymd = '2024/05/14'")).toString(),
             QStringLiteral("kenshu"));
    QVERIFY(w.PVvarHoliday.isEmpty());
    // Leaving the box afterwards records nothing again.
    w.imCalendar->setFocus();
    QTRY_VERIFY(!w.cboHtype->hasFocus());
    QVERIFY(w.PVvarHoliday.isEmpty());
    w.close();
}

// A name another program stored with a leading tab shows as every window
// shows a stored name, the tab one blank (no wide gap before it); a change of
// the type alone stores the name as it was, byte for byte, and a name the desk
// types is stored as typed. A name longer than the box shows from its start
// and is whole as the box's tip.
void TestCalendar::storedNameShownOnOneLine()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const QString tabbed = QStringLiteral("\t創立記念日");
    const QString longName = QStringLiteral("歯科医師会主催の院内研修と設備点検の日");
    Clinic()
        .doctor(1, 1)
        .holiday(QDate(2024, 5, 14), 1, tabbed)
        .holiday(QDate(2024, 5, 15), 1, tabbed)
        .holiday(QDate(2024, 5, 16), 1, longName)
        .build();
    msgbox::Script script;
    frmHoliday w;
    w.Form_Load();
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto nameOf = [](const char* day) {
        return gadoCn->scalar(QStringLiteral("SELECT hname FROM HOLIDAY WHERE hymd = ?"), {QString::fromLatin1(day)})
            .toString();
    };
    w.imCalendar->setSelectedDate(QDate(2024, 5, 14));
    QCOMPARE(w.txtHname->text(), QStringLiteral(" 創立記念日"));
    const QFontMetrics fm(w.txtHname->font());
    QVERIFY(fm.horizontalAdvance(w.txtHname->displayText()) < fm.horizontalAdvance(QStringLiteral("創立記念日　")));
    QVERIFY(widgets::showsWhole(w.txtHname));
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        w.grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/calendar-tabbed-name.png"));
    // The type changed, the name left alone.
    w.cboHtype->setFocus();
    QTRY_VERIFY(w.cboHtype->hasFocus());
    w.cboHtype->setCurrentIndex(holiday::kNationalHoliday);
    w.imCalendar->setFocus();
    QTRY_VERIFY(!w.cboHtype->hasFocus());
    // The name typed over on the next day.
    w.imCalendar->setSelectedDate(QDate(2024, 5, 15));
    w.txtHname->setFocus();
    QTRY_VERIFY(w.txtHname->hasFocus());
    w.txtHname->selectAll();
    QTest::keyClicks(w.txtHname, QStringLiteral("kinen"));
    w.imCalendar->setFocus();
    QTRY_VERIFY(!w.txtHname->hasFocus());
    QCOMPARE(w.PVvarHoliday.size(), 2);
    w.cmdRegist->click();
    QVERIFY(w.PVvarHoliday.isEmpty());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT htype FROM HOLIDAY WHERE hymd = '2024/05/14'")).toInt(), 0);
    QCOMPARE(nameOf("2024/05/14"), tabbed);
    QCOMPARE(nameOf("2024/05/15"), QStringLiteral("kinen"));
    // A long name: its start in the box, whole as the tip.
    w.imCalendar->setSelectedDate(QDate(2024, 5, 16));
    QCOMPARE(w.txtHname->text(), longName);
    QVERIFY(!widgets::showsWhole(w.txtHname));
    QCOMPARE(w.txtHname->cursorPosition(), 0);
    QCOMPARE(testsupport::tipAt(w.txtHname), longName);
    w.close();
}

// An edit still in the focused name or type box when the window is closed by
// Esc or its close box is recorded first, so the close question names it.
void TestCalendar::editInFocusedBoxThenClosed_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("escape");   // else the close box
    QTest::addColumn<bool>("listOpen"); // Esc first on the type's open list
    QTest::newRow("name, Esc") << "txtHname" << true << false;
    QTest::newRow("type, Esc") << "cboHtype" << true << false;
    QTest::newRow("type, Esc on its open list first") << "cboHtype" << true << true;
    QTest::newRow("name, close box") << "txtHname" << false << false;
}

void TestCalendar::editInFocusedBoxThenClosed()
{
    QFETCH(QString, box);
    QFETCH(bool, escape);
    QFETCH(bool, listOpen);
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 1).horizon(13).build();
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    const QDate tue(2024, 5, 14);
    msgbox::Script script({msgbox::Cancel, msgbox::Yes});
    frmHoliday w;
    w.Form_Load();
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.imCalendar->setSelectedDate(tue);
    if (box == QLatin1String("txtHname")) {
        // A type chosen and recorded, then the name typed and left in its box.
        w.cboHtype->setFocus();
        QTRY_VERIFY(w.cboHtype->hasFocus());
        w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
        w.txtHname->setFocus();
        QTRY_VERIFY(w.txtHname->hasFocus());
        QTest::keyClicks(w.txtHname, QStringLiteral("kenshu"));
    } else {
        w.cboHtype->setFocus();
        QTRY_VERIFY(w.cboHtype->hasFocus());
        w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), box);
    if (listOpen) {
        // Esc on the open list closes the list only: nothing is asked, the
        // window and the edit stay.
        w.cboHtype->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(script.shown().size(), 0);
        QVERIFY(w.isVisible());
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.cboHtype->setFocus();
        QTRY_VERIFY(w.cboHtype->hasFocus());
    }
    const auto closeIt = [&] {
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            w.close();
    };
    // Cancel to the question: the window stays, the edit recorded and shown.
    closeIt();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.shown()[0].text.contains(QStringLiteral("閉じ")));
    QVERIFY(w.isVisible());
    QCOMPARE(w.PVvarHoliday.size(), 1);
    QCOMPARE(w.PVvarHoliday[0].type, int(holiday::kOtherClosed));
    QCOMPARE(w.imCalendar->styleOf(tue), QStringLiteral("Other"));
    // Yes: stored with the name as typed, and closed.
    closeIt();
    QVERIFY(!w.isVisible());
    QCOMPARE(count(QStringLiteral("SELECT htype FROM HOLIDAY WHERE hymd = '2024/05/14'")), 1);
    if (box == QLatin1String("txtHname"))
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT hname FROM HOLIDAY WHERE hymd = '2024/05/14'")).toString(),
                 QStringLiteral("kenshu"));
}

void TestCalendar::openedFromSettings()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic().doctor(1, 1).holiday(QDate(2024, 5, 15), 0, QStringLiteral("祝日")).build();
    // The program's start sets this entry.
    frmSystem::children().frmHoliday = [](frmSystem& owner) { frmHoliday::openModal(&owner); };
    msgbox::Script script;
    frmSystem settings;
    settings.Form_Load();
    QVERIFY(settings.cmdWeek->isEnabled());
    QString shownCaption;
    QString shownStyle;
    QTimer::singleShot(0, [&] {
        if (auto* cal = qobject_cast<frmHoliday*>(QApplication::activeModalWidget())) {
            shownCaption = cal->windowTitle();
            shownStyle = cal->imCalendar->styleOf(QDate(2024, 5, 15));
            cal->cmdClose->click();
        }
    });
    settings.cmdWeek->click();
    frmSystem::children() = {};
    QCOMPARE(shownCaption, QStringLiteral("祝祭日・その他"));
    QCOMPARE(shownStyle, QStringLiteral("Holiday"));
    QCOMPARE(script.shown().size(), 0);
}

void TestCalendar::screenshot()
{
    const QString file = qEnvironmentVariable("KORVO_CALENDAR_SHOT");
    if (file.isEmpty())
        QSKIP("set KORVO_CALENDAR_SHOT to a file name to save a picture of the window");
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    Clinic()
        .doctor(1, 1)
        .closedOnWeeks(5, {2, 4})
        .holiday(QDate(2024, 5, 15), 0, QStringLiteral("祝日"))
        .holiday(QDate(2024, 5, 18), 0, QStringLiteral("土曜祝日"))
        .holiday(QDate(2024, 5, 24), 1, QStringLiteral("研修"))
        .openDay(QDate(2024, 5, 26), 2, QStringLiteral("臨時診療"))
        .build();
    frmHoliday w;
    w.Form_Load();
    w.imCalendar->setSelectedDate(QDate(2024, 5, 24));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(200);
    QVERIFY(w.grab().save(file));
}

KORVO_TEST_MAIN(TestCalendar)
#include "tst_calendar.moc"
