// The reservation book's week cell table (frame, clinic hours, closures,
// bookings, painting looks and tips) and the book's database helpers, on a
// fresh database of the engine under test.

#include "common/blanks.h"
#include "common/bookingRow.h"
#include "common/mdlFrame.h"
#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "reservation/booking.h"
#include "reservation/rsvDb.h"
#include "reservation/weekTable.h"
#include "main/dayStatus.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <tuple>

#include <functional>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
// The shown week: Monday 13 May 2024 to Sunday 19 May.
const QDate kMonday(2024, 5, 13);

QDate may(int day)
{
    return QDate(2024, 5, day);
}

// Table column of a day of the shown week.
int colOf(const QDate& day)
{
    return int(kMonday.daysTo(day)) + 1;
}

// A clinic with doctor 1 (2 places, 山田) and doctor 2 (1 place, 佐藤), 30-minute
// frames, Monday to Saturday 09:00-12:00 and 14:00-18:00, Sunday closed, and
// its frames from the shown Monday on. The clock stands before the week.
bool buildClinic(const std::function<void(Clinic&)>& tweak = {}, bool doctors = true)
{
    Clock::set(QDateTime(may(12), QTime(8, 0)));
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(13);
    if (doctors)
        clinic.doctor(1, 2, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤"));
    clinic.patient(QStringLiteral("00000001"), QStringLiteral("青木 一郎"))
        .patient(QStringLiteral("00000002"), QStringLiteral("井上 花子"));
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return Clinic::generateFrames(kMonday) == -1;
}

// Books the frame (drid, day, stime, ttno) for ptid under rsvid.
void book(int drid, const QDate& day, const QString& stime, int ttno, const QString& ptid, int rsvid,
          int startf = 0, int nexttmin = 30, const QString& gid = QStringLiteral("G"), int status = 0)
{
    const int n = gadoCn->execute(
        QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, nexttmin = ?, nextcare = ?, gid = ?, "
                       "status = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
        {ptid, rsvid, startf, nexttmin, QStringLiteral("クリーニング"), gid, status, drid, Clinic::ymd(day), stime,
         ttno});
    QCOMPARE(n, 1);
}

// The row of slot start stime and place ttno in the table.
int rowOf(const RsvWeekTable& t, const QString& stime, int ttno = 1)
{
    const int offset = QTime::fromString(t.inf().dteStime.toString(QStringLiteral("HH:mm")), QStringLiteral("HH:mm"))
                           .secsTo(QTime::fromString(stime, QStringLiteral("HH:mm")))
                       / 60;
    return 1 + offset / t.miniTime() * t.rsvMax() + ttno - 1;
}

// The kinds of one place of every shown slot of a day, as digits.
QString kinds(const RsvWeekTable& t, const QDate& day, int ttno = 1)
{
    QString s;
    for (int r = ttno; r < t.maxRow(); r += t.rsvMax())
        s += QString::number(t.cell(colOf(day), r).Kind);
    return s;
}

QString amPm(const RsvWeekTable& t, const QDate& day)
{
    QString s;
    for (int r = 1; r < t.maxRow(); r += t.rsvMax()) {
        const QString m = t.cell(colOf(day), r).AmPm;
        s += m.isEmpty() ? QStringLiteral("-") : m.left(1);
    }
    return s;
}

int build(RsvWeekTable& t, int drid, const QDate& first = kMonday)
{
    SysOpeRec sysOpe;
    return t.build(first, drid, sysOpe);
}

} // namespace

class TestWeekTable : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        Clock::set({});
        GfncDbDisconnect();
    }

    void weekFrame_data();
    void weekFrame();
    void weekFrameFailures_data();
    void weekFrameFailures();
    void cellLayout();
    void clinicHours_data();
    void clinicHours();
    void pastFrames();
    void closures_data();
    void closures();
    void bookingsOfOneDoctor();
    void patientsReadHoldTheirKeys();
    void framesOfBookingByFrameKeys();
    void framesWithoutStartf_data();
    void framesWithoutStartf();
    void unregisteredAndPseudo();
    void weekAndClaimReadARowAlike_data();
    void weekAndClaimReadARowAlike();
    void offGridFrameDoesNotHideOthers();
    void storedDayForms_data();
    void storedDayForms();
    void allViewStacks();
    void allViewStacksByMeaning_data();
    void allViewStacksByMeaning();
    void bookedCellsCarryTheirDoctorsKeys();
    void allViewShowsTheDoctorsWithDays();
    void secondFrameOnOneCell();
    void noPlacesInTheWeek();
    void busyDatabaseSaysTryAgain();
    void looks();
    void tips_data();
    void tips();
    void largeClinic();

    void dbHelpersWithoutConnection();
    void settingsReader();
    void lastFrameDay();
};

// ---------------------------------------------------------------------------
// Week frame

void TestWeekTable::weekFrame_data()
{
    QTest::addColumn<int>("frameCode");
    QTest::addColumn<bool>("items");
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("saturdayEnd");  // afternoon end of Saturday; empty: 18:00
    QTest::addColumn<int>("places");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("maxRow");
    QTest::addColumn<QString>("span");

    QTest::newRow("doctor, 2 places, 30 min to 19:00") << 2 << false << 1 << "19:00" << 2 << 30 << 41 << "09:00-19:00";
    QTest::newRow("60 min, last 45 minutes get no row") << 1 << false << 2 << "18:45" << 1 << 60 << 10 << "09:00-18:45";
    QTest::newRow("all doctors add their places") << 2 << false << 9999 << "" << 3 << 30 << 55 << "09:00-18:00";
    QTest::newRow("10 min frames") << 4 << false << 1 << "" << 2 << 10 << 109 << "09:00-18:00";
    QTest::newRow("one item") << 2 << true << 2 << "" << 1 << 30 << 19 << "09:00-18:00";
    QTest::newRow("all items") << 2 << true << 9999 << "" << 3 << 30 << 55 << "09:00-18:00";
}

void TestWeekTable::weekFrame()
{
    QFETCH(int, frameCode);
    QFETCH(bool, items);
    QFETCH(int, drid);
    QFETCH(QString, saturdayEnd);
    QFETCH(int, places);
    QFETCH(int, minutes);
    QFETCH(int, maxRow);
    QFETCH(QString, span);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic(
        [&](Clinic& c) {
            c.frameCode(frameCode);
            if (items)
                c.items(3);
            if (!saturdayEnd.isEmpty())
                c.week(7, QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"), saturdayEnd);
        },
        !items));

    RsvWeekTable t;
    QCOMPARE(build(t, drid), -1);
    QCOMPARE(int(t.rsvMax()), places);
    QCOMPARE(int(t.miniTime()), minutes);
    QCOMPARE(t.maxRow(), maxRow);
    QCOMPARE(t.inf().dteStime.toString(QStringLiteral("HH:mm")) + QLatin1Char('-')
                 + t.inf().dteEtime.toString(QStringLiteral("HH:mm")),
             span);
    QCOMPARE(t.allView(), drid == 9999);
    // The end row stands for one more slot at the end of the span.
    QCOMPARE(t.cell(1, t.maxRow()).stime, t.inf().dteStime.addSecs(60 * minutes * ((maxRow - 1) / places)));
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::weekFrameFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("code");

    QTest::newRow("doctor without day rows") << "nodays" << 2 << "(3318)";
    // Removed at another desk with his day rows: the window binds its doctor
    // list anew, nothing to tell.
    QTest::newRow("doctor removed") << "removed" << 2 << "";
    QTest::newRow("frame length code 5") << "code5" << 1 << "";
    QTest::newRow("no opening time at all") << "noweek" << 1 << "(3320)";
}

void TestWeekTable::weekFrameFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, drid);
    QFETCH(QString, code);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    const bool removed = fault == QLatin1String("removed");
    if (fault == QLatin1String("nodays") || removed) {
        gadoCn->execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 2"));
        if (removed)
            gadoCn->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 2"));
    } else if (fault == QLatin1String("code5"))
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET minitime = 5"));
    else
        gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = NULL, end1 = NULL, start2 = NULL, end2 = NULL"));

    RsvWeekTable t;
    QCOMPARE(build(t, drid), 0);
    QVERIFY(t.isEmpty());
    QCOMPARE(t.lastFailedStep(), 1);
    QCOMPARE(t.doctorGone(), removed);
    QCOMPARE(script.shown().size(), removed ? 0 : 1);
    if (!code.isEmpty())
        QVERIFY2(script.lastText().contains(code), qPrintable(script.lastText()));

    // A failed rebuild keeps the table of the last good one.
    RsvWeekTable kept;
    const bool doctorOne = fault == QLatin1String("nodays") || removed;
    QCOMPARE(build(kept, 1, kMonday), doctorOne ? -1 : 0);
    if (doctorOne) {
        const int rows = kept.maxRow();
        QCOMPARE(build(kept, 2), 0);
        QCOMPARE(kept.lastFailedStep(), 1);
        QCOMPARE(kept.maxRow(), rows);
        QVERIFY(!kept.isEmpty());
    }
}

void TestWeekTable::cellLayout()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(t.maxRow(), 37);  // 18 slots of 2 places

    QCOMPARE(t.cell(0, 0).Kind, int(kCellTime));
    QCOMPARE(t.cell(1, 0).Kind, int(kCellDayHead));
    QCOMPARE(t.cell(1, 0).DispText, QStringLiteral("05/13(月)"));
    QCOMPARE(t.cell(7, 0).DispText, QStringLiteral("05/19(日)"));
    QCOMPARE(t.cell(0, 1).DispText, QStringLiteral("09:00"));
    QCOMPARE(t.cell(0, 2).DispText, QString());  // place 2 has no label
    QCOMPARE(t.cell(0, 3).DispText, QStringLiteral("09:30"));
    QCOMPARE(t.cell(3, 4).ttno, 2);
    QCOMPARE(t.cell(3, 4).stime, QTime(9, 30));
    QCOMPARE(t.cell(3, 4).tymd, may(15));
    QCOMPARE(t.cell(3, 4).GridCol, 4);
    QCOMPARE(t.cell(3, 4).GridRow, 5);
    QCOMPARE(t.cell(3, 4).SlotMinutes, 30);
    QVERIFY(!t.slotLastRow(1));
    QVERIFY(t.slotLastRow(2));
    QVERIFY(t.slotLastRow(36));
    QVERIFY(!t.slotLastRow(37));  // the end row is not shown
    QVERIFY(t.gridCell(2, 2) == &t.cell(1, 1));
    QVERIFY(t.gridCell(0, 1) == nullptr);
    QVERIFY(t.gridCell(2, 39) == nullptr);
    QCOMPARE(script.shown().size(), 0);
}

// ---------------------------------------------------------------------------
// Clinic hours

void TestWeekTable::clinicHours_data()
{
    QTest::addColumn<int>("frameCode");
    QTest::addColumn<QStringList>("tuesday");  // start1, end1, start2, end2 of Tuesday
    QTest::addColumn<QString>("kinds");        // place 1 of each slot of Tuesday
    QTest::addColumn<QString>("amPm");

    // Grid 09:00-19:00 (Saturday ends at 19:00).
    QTest::newRow("both periods") << 2 << QStringList{"09:00", "12:00", "14:00", "18:00"}
                                  << "00000011110000000011" << "AAAAAA----PPPPPPPP--";
    QTest::newRow("afternoon only") << 2 << QStringList{"", "", "14:00", "17:00"} << "11111111110000001111"
                                    << "PPPPPPPPPPPPPPPPPPPP";
    QTest::newRow("morning only") << 2 << QStringList{"09:00", "12:00", "", ""} << "00000011111111111111"
                                  << "AAAAAA--------------";
    QTest::newRow("period ending at the span end") << 2 << QStringList{"09:00", "12:00", "14:00", "19:00"}
                                                   << "00000011110000000000" << "AAAAAA----PPPPPPPPPP";
    QTest::newRow("periods inside 60 min slots") << 1 << QStringList{"09:30", "12:30", "", ""} << "0001111111"
                                                 << "AAA-------";
    QTest::newRow("morning without its end opens nothing") << 2 << QStringList{"09:00", "", "14:00", "18:00"}
                                                           << "11111111110000000011" << "PPPPPPPPPPPPPPPPPPPP";
}

void TestWeekTable::clinicHours()
{
    QFETCH(int, frameCode);
    QFETCH(QStringList, tuesday);
    QFETCH(QString, kinds);
    QFETCH(QString, amPm);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic([&](Clinic& c) {
        c.frameCode(frameCode).week(7, QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                                    QStringLiteral("19:00"));
    }));
    // The pattern of Tuesday changes after its frames were made.
    gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = ?, end1 = ?, start2 = ?, end2 = ? WHERE day = 3"),
                    {tuesday.at(0).isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(tuesday.at(0)),
                     tuesday.at(1).isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(tuesday.at(1)),
                     tuesday.at(2).isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(tuesday.at(2)),
                     tuesday.at(3).isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(tuesday.at(3))});
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(::kinds(t, may(14)), kinds);
    QCOMPARE(::kinds(t, may(14), 2), kinds);
    QCOMPARE(::amPm(t, may(14)), amPm);
    QCOMPARE(t.cell(colOf(may(14)), 0).Kind, int(kCellDayHead));  // the header is never closed
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::pastFrames()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 4, startt1 = '11:00', endt1 = '11:30' "
                                   "WHERE drid = 1 AND tymd = ?"),
                    {Clinic::ymd(kMonday)});
    book(1, kMonday, QStringLiteral("09:30"), 2, QStringLiteral("00000001"), 7);
    Clock::set(QDateTime(kMonday, QTime(10, 5)));
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    // 09:00, 09:30 and 10:00 have begun; 11:00 is closed by an absence range.
    QCOMPARE(kinds(t, kMonday), QStringLiteral("777010111100000000"));
    QCOMPARE(kinds(t, kMonday, 2), QStringLiteral("747010111100000000"));
    QCOMPARE(kinds(t, may(14)), QStringLiteral("000000111100000000"));
}

// ---------------------------------------------------------------------------
// Closures

void TestWeekTable::closures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("place1");
    QTest::addColumn<QString>("place2");

    const QString open = QStringLiteral("000000111100000000");
    const QString closed = QStringLiteral("111111111111111111");
    QTest::newRow("Sunday closed every week") << "" << may(19) << closed << closed;
    QTest::newRow("Wednesday closed in week 3") << "week3" << may(15) << closed << closed;
    QTest::newRow("Wednesday closed in week 2 only") << "week2" << may(15) << open << open;
    QTest::newRow("Sunday opened by an open day") << "openSunday" << may(19) << open << open;
    QTest::newRow("holiday and open day: closed") << "holidayOpen" << may(16) << closed << closed;
    QTest::newRow("doctor day closed") << "closef" << may(16) << closed << closed;
    // The doctor's day row as another program spells it: still that day's.
    QTest::newRow("doctor day closed, spelt 2024/5/16") << "closefSpelt" << may(16) << closed << closed;
    QTest::newRow("absent all day") << "status1" << may(16) << closed << closed;
    QTest::newRow("absent in the morning") << "status2" << may(16) << "111111111100000000"
                                           << "111111111100000000";
    QTest::newRow("absent in the afternoon") << "status3" << may(16) << "000000111111111111"
                                             << "000000111111111111";
    // A range closes every slot whose time meets it.
    QTest::newRow("absent 10:15-10:45 and 15:00-16:30") << "status4" << may(16) << "001100111100111000"
                                                        << "001100111100111000";
    QTest::newRow("one place that day") << "rsvmax1" << may(16) << open << closed;
    QTest::newRow("morning absence, no morning period") << "status2NoMorning" << may(16) << "111111111100000000"
                                                        << "111111111100000000";
    // Open days and holidays as another program spells them.
    QTest::newRow("Sunday opened by an open day spelt 2024/5/19") << "openSundaySpelt" << may(19) << open << open;
    QTest::newRow("holiday spelt 2024/5/16") << "holidaySpelt" << may(16) << closed << closed;
    // No doctor day row read as the day: no frame a booking could take.
    QTest::newRow("no doctor day row") << "noDayRow" << may(16) << closed << closed;
    QTest::newRow("doctor day row of no day") << "dayRowNoDay" << may(16) << closed << closed;
}

void TestWeekTable::closures()
{
    QFETCH(QString, setup);
    QFETCH(QDate, day);
    QFETCH(QString, place1);
    QFETCH(QString, place2);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic([&](Clinic& c) {
        if (setup == QLatin1String("week3"))
            c.closedOnWeeks(4, {3}, QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                            QStringLiteral("18:00"));
        if (setup == QLatin1String("week2"))
            c.closedOnWeeks(4, {2}, QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                            QStringLiteral("18:00"));
        if (setup.startsWith(QLatin1String("openSunday")))
            c.openDay(may(19));
        if (setup == QLatin1String("holidayOpen"))
            c.holiday(may(16)).openDay(may(16));
    }));
    if (setup.startsWith(QLatin1String("openSunday")))
        gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = '09:00', end1 = '12:00', start2 = '14:00', "
                                       "end2 = '18:00' WHERE day = 1"));
    if (setup == QLatin1String("openSundaySpelt"))
        gadoCn->execute(QStringLiteral("UPDATE OPENDAY SET hymd = '2024/5/19'"));
    if (setup == QLatin1String("holidaySpelt"))
        gadoCn->execute(QStringLiteral("INSERT INTO HOLIDAY (hymd, hname, htype) VALUES ('2024/5/16', '休診', 0)"));
    const QString ymd = Clinic::ymd(day);
    const QString where = QStringLiteral(" WHERE drid = 1 AND tymd = ?");
    if (setup == QLatin1String("closef"))
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET closef = 1") + where, {ymd});
    if (setup == QLatin1String("closefSpelt"))
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET closef = 1, tymd = ?") + where,
                        {day.toString(QStringLiteral("yyyy/M/d")), ymd});
    if (setup.startsWith(QLatin1String("status")))
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = ?") + where, {setup.mid(6, 1).toInt(), ymd});
    if (setup == QLatin1String("status4"))
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET startt1 = '10:15', endt1 = '10:45', startt3 = '15:00', "
                                       "endt3 = '16:30'") + where,
                        {ymd});
    if (setup == QLatin1String("status2NoMorning"))
        gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = NULL, end1 = NULL WHERE day = 5"));
    if (setup == QLatin1String("rsvmax1"))
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET rsvmax = 1") + where, {ymd});
    if (setup == QLatin1String("noDayRow"))
        gadoCn->execute(QStringLiteral("DELETE FROM DR_SCH") + where, {ymd});
    if (setup == QLatin1String("dayRowNoDay"))
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET tymd = '2024/05/1x'") + where, {ymd});

    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(kinds(t, day, 1), place1);
    QCOMPARE(kinds(t, day, 2), place2);
    // Other days keep their hours.
    QCOMPARE(kinds(t, may(17)), QStringLiteral("000000111100000000"));
    QCOMPARE(script.shown().size(), 0);
    // A day the week closes for want of a day row is one the booking refuses.
    if (setup == QLatin1String("noDayRow") || setup == QLatin1String("dayRowNoDay")) {
        qint32 places = 0;
        QCOMPARE(RsvBooking::fncDBGetRsvMaxx(ymd, 1, 0, places), 0);
        QVERIFY2(script.lastText().contains(QStringLiteral("(3423)")), qPrintable(script.lastText()));
    }
}

// ---------------------------------------------------------------------------
// Bookings

// The patients of the week's bookings were written without keys (another
// program): the database keyed them as written, and in a build and in its
// bookings step run alone every booked cell holds its patient's key as
// stored.
void TestWeekTable::patientsReadHoldTheirKeys()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    book(1, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 11);
    book(1, may(15), QStringLiteral("11:00"), 2, QStringLiteral("00000002"), 12);
    const auto keysHeld = [](const RsvWeekTable& t) {
        QStringList held;
        for (const auto& [day, stime, ttno, ptid] :
             {std::tuple(may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000001")),
              std::tuple(may(15), QStringLiteral("11:00"), 2, QStringLiteral("00000002"))}) {
            const QString stored =
                gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = ?"), {ptid}).toString();
            const RsvCellRec& c = t.cell(colOf(day), rowOf(t, stime, ttno));
            held << (c.ptid == ptid && !GfncHoldsNothing(stored) && c.PtKey == stored ? QStringLiteral("held")
                                                                                       : c.PtKey + QLatin1Char('/') + stored);
        }
        return held;
    };
    const QStringList both{QStringLiteral("held"), QStringLiteral("held")};
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptkey IS NULL")).toInt(), 0);
    RsvWeekTable built;
    QCOMPARE(build(built, 1), -1);
    QCOMPARE(keysHeld(built), both);

    // Written again without keys, and read by the steps alone.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = NULL"));
    RsvWeekTable steps;
    SysOpeRec ope;
    RsvWeekInf inf;
    QCOMPARE(steps.fncGetRsvWeekInf(kMonday, 1, ope, inf), -1);
    QCOMPARE(steps.fncInitRsvWeekInf(inf), -1);
    QCOMPARE(steps.fncSetRsvWeek(inf), -1);
    QCOMPARE(keysHeld(steps), both);
    QVERIFY(script.shown().isEmpty());
}

void TestWeekTable::bookingsOfOneDoctor()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic([](Clinic& c) { c.holiday(may(17)); }));
    // A 90-minute booking on place 2: three frames.
    book(1, may(14), QStringLiteral("10:00"), 2, QStringLiteral("00000001"), 11, 0, 90);
    book(1, may(14), QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 11, 1, 90);
    book(1, may(14), QStringLiteral("11:00"), 2, QStringLiteral("00000001"), 11, 1, 90);
    // A cancelled booking, and one on a holiday.
    book(1, may(15), QStringLiteral("09:00"), 1, QStringLiteral("00000002"), 12, 0, 30, QStringLiteral("G"), 2);
    // A holiday has no frames; a frame left from before the holiday was set.
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, gid) "
                                   "VALUES (1, ?, '09:00', '09:30', 1, '00000002', 13, 0, 'G')"),
                    {Clinic::ymd(may(17))});
    // Another doctor's booking is not in this view.
    book(2, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000002"), 14);
    // A patient whose row was deleted, with a lab-work date and a care type.
    book(1, may(16), QStringLiteral("09:00"), 2, QStringLiteral("00000099"), 15);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET gikf = 1, posdate = '2024/05/20', careid = 4 WHERE rsvid = 15"));

    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    const int c = colOf(may(14));
    const RsvCellRec& first = t.cell(c, rowOf(t, QStringLiteral("10:00"), 2));
    QCOMPARE(first.Kind, int(kCellFirst));
    QCOMPARE(first.DispText, QStringLiteral("青木 一郎"));
    QCOMPARE(first.KnjName, QStringLiteral("青木 一郎"));
    QCOMPARE(first.RsvId, 11);
    QCOMPARE(int(first.NextTmin), 90);
    QCOMPARE(first.NextCare, QStringLiteral("クリーニング"));
    QCOMPARE(first.drid, 1);
    QCOMPARE(first.frameTtno, 2);
    QCOMPARE(first.etime, QStringLiteral("10:30"));
    for (const char* s : {"10:30", "11:00"}) {
        const RsvCellRec& next = t.cell(c, rowOf(t, QString::fromLatin1(s), 2));
        QCOMPARE(next.Kind, int(kCellFollow));
        QCOMPARE(next.RsvId, 11);
        QCOMPARE(next.DispText, QStringLiteral("青木 一郎"));
    }
    // Place 1 of the same slots stays free: the booking is placed by its key.
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("10:00"), 1)).Kind, int(kCellFree));
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("10:00"), 1)).ptid, QString());
    QCOMPARE(t.cellsOfBooking(11),
             (QList<QPoint>{QPoint(c, rowOf(t, QStringLiteral("10:00"), 2)),
                            QPoint(c, rowOf(t, QStringLiteral("10:30"), 2)),
                            QPoint(c, rowOf(t, QStringLiteral("11:00"), 2))}));

    const RsvCellRec& cancelled = t.cell(colOf(may(15)), rowOf(t, QStringLiteral("09:00")));
    QCOMPARE(cancelled.Kind, int(kCellFirst));
    QCOMPARE(cancelled.Status, 2);
    QCOMPARE(t.cell(colOf(may(17)), rowOf(t, QStringLiteral("09:00"))).Kind, int(kCellFirst));  // on a holiday
    QCOMPARE(t.cell(colOf(may(17)), rowOf(t, QStringLiteral("09:30"))).Kind, int(kCellClosed));

    const RsvCellRec& orphan = t.cell(colOf(may(16)), rowOf(t, QStringLiteral("09:00"), 2));
    QCOMPARE(orphan.Kind, int(kCellFirst));
    QCOMPARE(orphan.ptid, QStringLiteral("00000099"));
    QCOMPARE(orphan.DispText, QString());
    QCOMPARE(int(orphan.gikf), -1);
    QCOMPARE(orphan.posdate, may(20));
    QCOMPARE(orphan.careid, 4);

    QVERIFY(t.cellsOfBooking(14).isEmpty());
    QVERIFY(t.unplaced().isEmpty());
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::framesOfBookingByFrameKeys()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    // This program's booking no. 5 (10:00 on place 1, 10:30 on place 2) and an
    // outside booking that numbers itself 5 too (10:30 and 11:00 on place 1).
    book(1, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 5, 0, 60);
    book(1, may(14), QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 5, 1, 60);
    book(1, may(14), QStringLiteral("10:30"), 1, QStringLiteral("00000002"), 5, 0, 60, QStringLiteral("C"));
    book(1, may(14), QStringLiteral("11:00"), 1, QStringLiteral("00000002"), 5, 1, 60, QStringLiteral("C"));
    // Two outside bookings of one patient without a number, one after the other.
    book(1, may(15), QStringLiteral("09:00"), 1, QStringLiteral("00000002"), 0, 0, 30, QStringLiteral("C"));
    book(1, may(15), QStringLiteral("09:30"), 1, QStringLiteral("00000002"), 0, 0, 30, QStringLiteral("C"));
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL WHERE tymd = ?"), {Clinic::ymd(may(15))});

    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    const int c = colOf(may(14));
    auto at = [&](int col, const char* stime, int ttno) { return QPoint(col, rowOf(t, QString::fromLatin1(stime), ttno)); };
    QCOMPARE(t.framesOfBooking(c, rowOf(t, QStringLiteral("10:00"), 1)),
             (QList<QPoint>{at(c, "10:00", 1), at(c, "10:30", 2)}));
    QCOMPARE(t.framesOfBooking(c, rowOf(t, QStringLiteral("10:30"), 1)),
             (QList<QPoint>{at(c, "10:30", 1), at(c, "11:00", 1)}));
    const int d = colOf(may(15));
    QCOMPARE(t.framesOfBooking(d, rowOf(t, QStringLiteral("09:00"), 1)), QList<QPoint>{at(d, "09:00", 1)});
    QCOMPARE(t.framesOfBooking(d, rowOf(t, QStringLiteral("09:30"), 1)), QList<QPoint>{at(d, "09:30", 1)});
    // A following frame or a free cell is no booking's start.
    QVERIFY(t.framesOfBooking(c, rowOf(t, QStringLiteral("10:30"), 2)).isEmpty());
    QVERIFY(t.framesOfBooking(c, rowOf(t, QStringLiteral("09:00"), 1)).isEmpty());
    QCOMPARE(script.shown().size(), 0);
}

// Frames of the outside telephone system, whose startf is Null: a frame
// continues a frame of the same booking (patient, place, status, number or
// none) that ends where it starts, else it begins a booking; the week shows
// them so, and a booking's frames are the ones that continue it.
void TestWeekTable::framesWithoutStartf_data()
{
    QTest::addColumn<QStringList>("frames");   // "stime place ptid rsvid startf status", N for Null
    QTest::addColumn<QString>("place1");       // kinds of place 1, 09:00-11:30
    QTest::addColumn<QString>("place2");       // kinds of place 2, 09:00-11:30
    QTest::addColumn<QStringList>("booking");  // frames of the booking that begins first on place 1

    const QString p1 = QStringLiteral("00000001"), p2 = QStringLiteral("00000002");
    QTest::newRow("two frames, one booking")
        << QStringList{"10:00 1 " + p1 + " N N 0", "10:30 1 " + p1 + " N N 0"} << "004500" << "000000"
        << QStringList{"10:00/1", "10:30/1"};
    QTest::newRow("three frames of 60 minutes: the third begins a booking")
        << QStringList{"10:00 1 " + p1 + " N N 0", "10:30 1 " + p1 + " N N 0", "11:00 1 " + p1 + " N N 0"}
        << "004540" << "000000" << QStringList{"10:00/1", "10:30/1"};
    QTest::newRow("a number across places")
        << QStringList{"10:00 1 " + p1 + " 7 0 0", "10:30 2 " + p1 + " 7 N 0"} << "004000" << "000500"
        << QStringList{"10:00/1", "10:30/2"};
    QTest::newRow("a free frame between: two bookings")
        << QStringList{"10:00 1 " + p1 + " N N 0", "11:00 1 " + p1 + " N N 0"} << "004040" << "000000"
        << QStringList{"10:00/1"};
    QTest::newRow("another patient follows")
        << QStringList{"10:00 1 " + p1 + " N N 0", "10:30 1 " + p2 + " N N 0"} << "004400" << "000000"
        << QStringList{"10:00/1"};
    QTest::newRow("checked in, then cancelled")
        << QStringList{"10:00 1 " + p1 + " N N 1", "10:30 1 " + p1 + " N N 2"} << "004400" << "000000"
        << QStringList{"10:00/1"};
    QTest::newRow("another place follows")
        << QStringList{"10:00 1 " + p1 + " N N 0", "10:30 2 " + p1 + " N N 0"} << "004000" << "000400"
        << QStringList{"10:00/1"};
    QTest::newRow("a numbered first frame, Null after it")
        << QStringList{"10:00 1 " + p1 + " 7 0 0", "10:30 1 " + p1 + " 7 N 0"} << "004500" << "000000"
        << QStringList{"10:00/1", "10:30/1"};
    QTest::newRow("another number follows")
        << QStringList{"10:00 1 " + p1 + " 7 N 0", "10:30 1 " + p1 + " 8 N 0"} << "004400" << "000000"
        << QStringList{"10:00/1"};
    QTest::newRow("the program's frames beside them")
        << QStringList{"10:00 1 " + p1 + " N N 0", "10:30 1 " + p1 + " N N 0", "10:00 2 " + p2 + " 9 0 0",
                       "10:30 2 " + p2 + " 9 1 0"}
        << "004500" << "004500" << QStringList{"10:00/1", "10:30/1"};
}

void TestWeekTable::framesWithoutStartf()
{
    QFETCH(QStringList, frames);
    QFETCH(QString, place1);
    QFETCH(QString, place2);
    QFETCH(QStringList, booking);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    const QDate day = may(14);
    auto orNull = [](const QString& v) { return v == QLatin1String("N") ? QVariant() : QVariant(v.toInt()); };
    for (const QString& f : frames) {
        const QStringList v = f.split(QLatin1Char(' '));
        QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, status = ?, "
                                                "nexttmin = 60, gid = 'C' WHERE drid = 1 AND tymd = ? AND stime = ? "
                                                "AND ttno = ?"),
                                 {v.at(2), orNull(v.at(3)), orNull(v.at(4)), v.at(5).toInt(), Clinic::ymd(day),
                                  v.at(0), v.at(1).toInt()}),
                 1);
    }

    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(kinds(t, day, 1).left(6), place1);
    QCOMPARE(kinds(t, day, 2).left(6), place2);
    // The booking that begins first on place 1.
    const int c = colOf(day);
    int first = -1;
    for (int r = 1; r < t.maxRow() && first < 0; r += t.rsvMax())
        if (t.cell(c, r).Kind == kCellFirst)
            first = r;
    QVERIFY(first > 0);
    QStringList got;
    for (const QPoint& p : t.framesOfBooking(c, first))
        got << t.cell(p.x(), p.y()).stimeText() + QLatin1Char('/') + QString::number(t.cell(p.x(), p.y()).ttno);
    QCOMPARE(got, booking);
    // A cell read as a following frame begins no booking.
    for (int r = 1; r < t.maxRow(); ++r)
        if (t.cell(c, r).Kind == kCellFollow)
            QVERIFY(t.framesOfBooking(c, r).isEmpty());
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::unregisteredAndPseudo()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    book(1, may(14), QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 21);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = '田中', ftelno = '03-1234-5678', fage = 40 "
                                   "WHERE rsvid = 21"));
    book(1, may(14), QStringLiteral("09:30"), 1, QStringLiteral("XXXXXXXX"), 22);
    book(1, may(14), QStringLiteral("10:00"), 1, QStringLiteral("GIDNCE"), 23);
    book(1, may(14), QStringLiteral("10:30"), 1, QStringLiteral("CANCELL"), 24);

    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    const int c = colOf(may(14));
    const RsvCellRec& named = t.cell(c, rowOf(t, QStringLiteral("09:00")));
    QCOMPARE(named.DispText, QStringLiteral("★ 田中"));
    QCOMPARE(named.KnjName, QStringLiteral("田中"));
    QCOMPARE(named.fTelNo, QStringLiteral("03-1234-5678"));
    QCOMPARE(named.fAge, 40);
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("09:30"))).DispText, QStringLiteral("★ 新規患者"));
    // The outside system's own rows hold their frames: offered to nobody,
    // shown as no patient.
    for (const char* at : {"10:00", "10:30"}) {
        const RsvCellRec& held = t.cell(c, rowOf(t, QString::fromLatin1(at)));
        QCOMPARE(held.Kind, int(kCellClosed));
        QVERIFY(held.DispText.isEmpty() && held.ptid.isEmpty());
    }

    // Shown on one line: a caller stored as a line break alone is a new
    // patient, a break inside a name a blank; the stored name stays as it is.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE rsvid = 21"), {QStringLiteral("田中\n一郎")});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE rsvid = 22"), {QStringLiteral("\n")});
    RsvWeekTable again;
    QCOMPARE(build(again, 1), -1);
    QCOMPARE(again.cell(c, rowOf(again, QStringLiteral("09:00"))).DispText, QStringLiteral("★ 田中 一郎"));
    QCOMPARE(again.cell(c, rowOf(again, QStringLiteral("09:00"))).KnjName, QStringLiteral("田中\n一郎"));
    QCOMPARE(again.cell(c, rowOf(again, QStringLiteral("09:30"))).DispText, QStringLiteral("★ 新規患者"));
}

// A row the outside system or another program wrote, beside the frames of
// Tuesday place 1 (30-minute frames): the week offers a frame exactly when
// the claim takes it, and the slots the row holds are offered to nobody. The
// claim is tried on every frame of the place that day, each in a transaction
// rolled back. The all-doctors week and the main window's day view show the
// day alike: as many free cells in each slot as the doctors' weeks offer, a
// free row exactly where the week offers the frame; a mark of the outside
// system (blanks around it or not) is never shown as a booking.
void TestWeekTable::weekAndClaimReadARowAlike_data()
{
    QTest::addColumn<QString>("stime");
    QTest::addColumn<QString>("etime");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("held");  // the slots held, "HH:mm" joined by spaces; "all" the whole day
    QTest::addColumn<bool>("onFrame");  // the row is the 10:00 frame's own row
    const QString p = QStringLiteral("00000002");
    QTest::newRow("end equal to the start") << "10:00" << "10:00" << p << "10:00" << false;
    QTest::newRow("end before the start") << "10:00" << "09:30" << p << "10:00" << false;
    QTest::newRow("end spelt as digits alone") << "10:00" << "1000" << p << "10:00" << false;
    QTest::newRow("end empty") << "10:00" << "" << p << "10:00" << false;
    QTest::newRow("end blanks") << "10:00" << " " << p << "10:00" << false;
    QTest::newRow("end no time") << "10:00" << "25:00" << p << "10:00" << false;
    QTest::newRow("off the grid, end equal") << "10:10" << "10:10" << p << "10:00" << false;
    QTest::newRow("caller, end before") << "10:00" << "9:00" << "XXXXXXXX" << "10:00" << false;
    QTest::newRow("start no time") << "1O:00" << "10:30" << p << "all" << false;
    QTest::newRow("long row") << "10:15" << "11:05" << p << "10:00 10:30 11:00" << false;
    for (const char* pseudo : {"ATCALL", "CNFRM", "GIDNCE", "RECALL", "CANCELL"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 on the frame").arg(QLatin1String(pseudo))))
            << "10:00" << "10:30" << QString::fromLatin1(pseudo) << "10:00" << true;
        QTest::newRow(qPrintable(QStringLiteral("%1 beside, end equal").arg(QLatin1String(pseudo))))
            << "10:00" << "10:00" << QString::fromLatin1(pseudo) << "10:00" << false;
    }
    QTest::newRow("pseudo over two frames") << "9:30" << "10:30" << "RECALL" << "09:30 10:00" << false;
    QTest::newRow("pseudo with blanks") << "10:00" << "10:00" << "ATCALL " << "10:00" << false;
    QTest::newRow("pseudo with blanks on the frame") << "10:00" << "10:30" << " CNFRM" << "10:00" << true;
    QTest::newRow("pseudo with a tab on the frame") << "10:00" << "10:30" << "RECALL\t" << "10:00" << true;
    QTest::newRow("pseudo with a full-width blank, long")
        << "10:00" << "11:00" << QStringLiteral("GIDNCE\u3000") << "10:00 10:30" << false;
    QTest::newRow("patient over two frames") << "10:00" << "11:00" << p << "10:00 10:30" << false;
    // SQLite keeps a NUL inside a text (its LENGTH() stops there); PostgreSQL
    // stores none.
    if (testsupport::engine() == db::Engine::SQLite)
        QTest::newRow("start with a NUL") << QStringLiteral("9:00") + QChar(0) << "10:30" << p << "all" << false;
    // A byte order mark before a start is kept by PostgreSQL and read back
    // (SQLite drops it as a text is bound).
    else
        QTest::newRow("start with a mark before it") << QStringLiteral("\uFEFF9:00") << "10:30" << p << "all" << false;
}

void TestWeekTable::weekAndClaimReadARowAlike()
{
    QFETCH(QString, stime);
    QFETCH(QString, etime);
    QFETCH(QString, ptid);
    QFETCH(QString, held);
    QFETCH(bool, onFrame);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    const QDate day = may(14);
    if (onFrame)
        book(1, day, stime, 1, ptid, 0);
    else
        gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, "
                                       "status, nexttmin, gid, ludate) VALUES (1, ?, ?, ?, 1, 1, ?, NULL, 0, 30, 'C', "
                                       "'2024/05/01 00:00:00')"),
                        {Clinic::ymd(day), stime, etime, ptid});
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    // One of the outside system's marks, as that system writes them.
    const bool mark = QStringList{"ATCALL", "CNFRM", "GIDNCE", "RECALL", "CANCELL"}.contains(ptid.trimmed());

    // The free frames of the place that day, by start.
    QHash<QString, QStringList> frames;  // start -> (stime, etime) as stored
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, etime FROM RESERV WHERE drid = 1 AND tymd = ? AND "
                                               "ttno = 1 AND ptid IS NULL"),
                                {Clinic::ymd(day)});
    while (q.next())
        frames.insert(q.value(0).toString(), {q.value(0).toString(), q.value(1).toString()});
    QVERIFY(frames.size() >= 10);
    const QString set = QStringLiteral("ptid = ?, rsvid = ?, startf = 0, firstf = 1, status = 0, nexttmin = 30");
    int compared = 0;
    for (int r = 1; r < t.maxRow(); r += t.rsvMax()) {
        const RsvCellRec& c = t.cell(colOf(day), r);
        const auto found = frames.constFind(c.stimeText());
        if (found == frames.constEnd())
            continue;  // no frame there (outside the periods)
        const bool shownFree = c.bookable();
        const bool heldHere = held == QLatin1String("all") || held.split(QLatin1Char(' ')).contains(c.stimeText());
        QVERIFY2(shownFree != heldHere, qPrintable(c.stimeText()));
        QVERIFY(!(c.booked() && mark));  // never shown as a patient
        bool claimed = false;
        RsvFrameClaim::Refusal why = RsvFrameClaim::Refusal::None;
        gadoCn->begin();
        {
            RsvFrameClaim claim(*gadoCn, set, 1, day);
            const int start = GfncStoredMinutes(found->at(0));
            claimed = claim.claim({QStringLiteral("00000001"), 900}, Clinic::ymd(day), found->at(0), found->at(1), 1,
                                  start, GfncStoredMinutes(found->at(1)));
            why = claim.refusal();
        }
        gadoCn->rollback();
        QVERIFY2(claimed == shownFree, qPrintable(c.stimeText()));
        if (heldHere && mark)
            QCOMPARE(int(why), int(RsvFrameClaim::Refusal::Pseudo));
        ++compared;
    }
    QVERIFY(compared >= 10);

    // The day view: each slot of doctor 1 as the week shows it.
    SysOpeRec sysOpe;
    DayStatus status;
    DayView view;
    QCOMPARE(status.build(day, 1, sysOpe, QDate(), view), -1);
    QHash<QString, QString> rows;  // "HH:mm/place" -> what the row shows
    for (int i = 0; i < view.rows.size(); ++i) {
        const DayRow& r = view.rows.at(i);
        const BookedFrame* b = view.bookingOf(i);
        rows.insert(r.stime + QLatin1Char('/') + QString::number(r.ttno), b ? b->ptid : QStringLiteral("free"));
    }
    for (int r = 1; r < t.maxRow(); ++r) {
        const RsvCellRec& c = t.cell(colOf(day), r);
        const QString key = c.stimeText() + QLatin1Char('/') + QString::number(c.ttno);
        const QString want = c.booked() ? c.ptid : c.bookable() ? QStringLiteral("free") : QString();
        QVERIFY2(rows.value(key) == want, qPrintable(key + QLatin1Char(' ') + rows.value(key) + " / " + want));
        rows.remove(key);
    }
    QVERIFY2(rows.isEmpty(), qPrintable(rows.keys().join(QLatin1Char(' '))));

    // The all-doctors week: each slot as many free cells as the doctors'
    // weeks offer, and the same bookings.
    RsvWeekTable all, other;
    QCOMPARE(build(all, kRsvAllDrId), -1);
    QCOMPARE(build(other, 2), -1);
    QCOMPARE(all.rsvMax(), t.rsvMax() + other.rsvMax());
    const int slotCount = (t.maxRow() - 1) / t.rsvMax();
    for (int slot = 0; slot < slotCount; ++slot) {
        const auto shown = [&](const RsvWeekTable& w) {
            QStringList s;
            for (int r = 1 + slot * w.rsvMax(); r <= (slot + 1) * w.rsvMax(); ++r) {
                const RsvCellRec& c = w.cell(colOf(day), r);
                s << (c.booked() ? c.ptid : c.bookable() ? QStringLiteral("free") : QStringLiteral("closed"));
            }
            return s;
        };
        QStringList doctors = shown(t) + shown(other);
        QStringList together = shown(all);
        doctors.sort();
        together.sort();
        QVERIFY2(together == doctors, qPrintable(t.cell(colOf(day), 1 + slot * t.rsvMax()).stimeText() + ": "
                                                 + together.join(QLatin1Char(',')) + " / " + doctors.join(QLatin1Char(','))));
    }
}

void TestWeekTable::offGridFrameDoesNotHideOthers()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    // A booked frame at 10:15 on 30-minute slots, and bookings after it.
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, gid) "
                                   "VALUES (1, ?, '10:15', '10:45', 1, '00000001', 31, 0, 'G')"),
                    {Clinic::ymd(may(14))});
    book(1, may(14), QStringLiteral("11:00"), 1, QStringLiteral("00000002"), 32);
    book(1, may(16), QStringLiteral("09:00"), 1, QStringLiteral("00000002"), 33);

    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(t.cell(colOf(may(14)), rowOf(t, QStringLiteral("11:00"))).RsvId, 32);
    QCOMPARE(t.cell(colOf(may(16)), rowOf(t, QStringLiteral("09:00"))).RsvId, 33);
    QCOMPARE(t.unplaced().size(), 1);
    QCOMPARE(t.unplaced().at(0).rsvid, 31);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("(3378)")));
    QVERIFY(script.lastText().contains(QStringLiteral("10:15")));

    // The next rebuild of the same table does not report it again.
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(t.unplaced().size(), 1);
    QCOMPARE(script.shown().size(), 1);
}

// A booked frame is placed by its stored day, also when blanks follow it.
void TestWeekTable::storedDayForms_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("as stored by the frames") << "2024/05/14";
    QTest::newRow("with a blank after it") << "2024/05/14 ";
    QTest::newRow("not zero-padded") << "2024/5/14";
    QTest::newRow("not zero-padded, a blank after it") << "2024/5/14 ";
    // Longer than the column's width: SQLite keeps every blank.
    QTest::newRow("not zero-padded, three blanks after it") << "2024/5/14   ";
    QTest::newRow("three blanks after it") << "2024/05/14   ";
    QTest::newRow("11:00:00") << "2024/05/14|11:00:00|11:30:00";
}

void TestWeekTable::storedDayForms()
{
    QFETCH(QString, row);
    // The day, and the start and end when they are spelt too.
    const QString stored = row.section(QLatin1Char('|'), 0, 0);
    const QString start = row.contains(QLatin1Char('|')) ? row.section(QLatin1Char('|'), 1, 1) : QStringLiteral("11:00");
    const QString end = row.contains(QLatin1Char('|')) ? row.section(QLatin1Char('|'), 2, 2) : QStringLiteral("11:30");
    if ((stored.endsWith(QLatin1Char(' ')) || start.size() > 5) && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day and no seconds");
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '11:00'"),
                    {Clinic::ymd(may(14))});
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, gid) "
                                   "VALUES (1, ?, ?, ?, 2, '00000001', 31, 0, 'G')"),
                    {stored, start, end});
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QVERIFY(t.unplaced().isEmpty());
    const RsvCellRec& c = t.cell(colOf(may(14)), rowOf(t, QStringLiteral("11:00"), 2));
    QCOMPARE(c.RsvId, 31);
    QCOMPARE(c.KnjName, QStringLiteral("青木 一郎"));
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::allViewStacks()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    // 10:00 on Tuesday: doctor 2 place 1, doctor 1 place 2; doctor 1 place 1 is free.
    book(2, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000002"), 41);
    book(1, may(14), QStringLiteral("10:00"), 2, QStringLiteral("00000001"), 42, 0, 60);
    book(1, may(14), QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 42, 1, 60);

    RsvWeekTable t;
    QCOMPARE(build(t, 9999), -1);
    QCOMPARE(int(t.rsvMax()), 3);
    const int c = colOf(may(14));
    // Stacked from the top in the order doctor, place.
    const RsvCellRec& top = t.cell(c, rowOf(t, QStringLiteral("10:00"), 1));
    QCOMPARE(top.RsvId, 42);
    QCOMPARE(top.drid, 1);
    QCOMPARE(top.frameTtno, 2);
    QCOMPARE(top.ttno, 1);
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("10:00"), 2)).RsvId, 41);
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("10:00"), 3)).Kind, int(kCellFree));
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("10:30"), 1)).Kind, int(kCellFollow));
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("10:30"), 1)).RsvId, 42);
    QVERIFY(t.unplaced().isEmpty());
    QCOMPARE(script.shown().size(), 0);
}

// The outside system's booking of doctor 1, Tuesday 09:30 place 1, in its own
// spelling, beside the program's booking of doctor 2 there: the all view
// stacks them by the day and time they mean, doctor 1 on top.
void TestWeekTable::allViewStacksByMeaning_data()
{
    QTest::addColumn<QString>("tymd");
    QTest::addColumn<QString>("stime");
    QTest::newRow("start spelt 9:30") << "2024/05/14" << "9:30";
    QTest::newRow("day spelt 2024/5/14") << "2024/5/14" << "09:30";
}

void TestWeekTable::allViewStacksByMeaning()
{
    QFETCH(QString, tymd);
    QFETCH(QString, stime);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    book(2, may(14), QStringLiteral("09:30"), 1, QStringLiteral("00000002"), 41);
    db::Connection outside;
    outside.open(gadoCn->source());
    outside.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, "
                                   "nexttmin, gid) VALUES (1, ?, ?, '10:00', 1, 1, '00000001', NULL, 0, 30, 'C')"),
                    {tymd, stime});
    outside.close();

    RsvWeekTable t;
    QCOMPARE(build(t, 9999), -1);
    const int c = colOf(may(14));
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("09:30"), 1)).drid, 1);
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("09:30"), 1)).ptid, QStringLiteral("00000001"));
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("09:30"), 2)).drid, 2);
    QCOMPARE(t.cell(c, rowOf(t, QStringLiteral("09:30"), 3)).Kind, int(kCellFree));
    QVERIFY(t.unplaced().isEmpty());
    QCOMPARE(script.shown().size(), 0);
}

// The doctor list's keys given to a table go to every booked cell of its
// doctor or item as the bookings are read, in either view, and stay with
// the table's copies; a doctor the list does not hold has none.
void TestWeekTable::bookedCellsCarryTheirDoctorsKeys()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    book(1, may(14), QStringLiteral("10:00"), 2, QStringLiteral("00000001"), 81, 0, 60);
    book(1, may(14), QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 81, 1, 60);
    book(2, may(15), QStringLiteral("14:00"), 1, QStringLiteral("00000002"), 82);
    RsvWeekTable shown;
    shown.setDoctorKeys({{1, QStringLiteral("key-1")}, {9999, QStringLiteral("key-all")}});
    for (const int drid : {1, 2, 9999}) {
        RsvWeekTable t = shown;
        QCOMPARE(build(t, drid), -1);
        QMap<int, QStringList> keys;  // doctor -> the keys of his booked cells
        for (int col = 1; col <= 7; ++col)
            for (int row = 1; row < t.maxRow(); ++row) {
                const RsvCellRec& e = t.cell(col, row);
                if (e.booked())
                    keys[e.drid] << e.DrKey;
                else
                    QVERIFY(e.DrKey.isEmpty());
            }
        QMap<int, QStringList> expected;
        if (drid != 2)
            expected[1] = QStringList{QStringLiteral("key-1"), QStringLiteral("key-1")};
        if (drid != 1)
            expected[2] = QStringList{QString()};
        QCOMPARE(keys, expected);
    }
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::allViewShowsTheDoctorsWithDays()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    // Doctor 2 has no day rows in the shown week; doctor 1 is booked on Tuesday.
    gadoCn->execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 2 AND tymd < ?"), {Clinic::ymd(may(20))});
    book(1, may(14), QStringLiteral("10:00"), 2, QStringLiteral("00000001"), 51);

    // Rebuilt as the book's redraw does, on a copy of the shown table, three
    // times: the week shows doctor 1 each time and says once why doctor 2 is
    // missing.
    RsvWeekTable shown;
    for (int i = 0; i < 3; ++i) {
        RsvWeekTable fresh = shown;
        QCOMPARE(build(fresh, 9999), -1);
        shown = fresh;
    }
    QCOMPARE(int(shown.rsvMax()), 2);  // doctor 1's places only
    const int c = colOf(may(14));
    QCOMPARE(shown.cell(c, rowOf(shown, QStringLiteral("10:00"), 1)).RsvId, 51);
    QCOMPARE(kinds(shown, may(14)), QStringLiteral("004000111100000000"));
    QCOMPARE(kinds(shown, may(19)), QString(18, QLatin1Char('1')));  // Sunday closed
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("drid=2")) && script.lastText().contains(QStringLiteral("(3422)")),
             qPrintable(script.lastText()));
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE '%(3422)'")).toInt(), 1);

    // The next week has doctor 2's rows again: both doctors' places.
    RsvWeekTable next = shown;
    QCOMPARE(build(next, 9999, may(20)), -1);
    QCOMPARE(int(next.rsvMax()), 3);
    QCOMPARE(script.shown().size(), 1);
}

void TestWeekTable::secondFrameOnOneCell()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    // A 30-minute frame and a 10-minute frame left from another frame length,
    // both booked at 10:00 on place 1: one cell, never overwritten.
    book(1, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 71);
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, gid) "
                                   "VALUES (1, ?, '10:00', '10:10', 1, '00000002', 72, 0, 'G')"),
                    {Clinic::ymd(may(14))});
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(t.unplaced().size(), 1);
    const RsvCellRec& e = t.cell(colOf(may(14)), rowOf(t, QStringLiteral("10:00")));
    QCOMPARE(e.Kind, int(kCellFirst));
    QCOMPARE(e.RsvId + t.unplaced().at(0).rsvid, 71 + 72);
    QCOMPARE(e.ptid, e.RsvId == 71 ? QStringLiteral("00000001") : QStringLiteral("00000002"));
    QCOMPARE(t.cell(colOf(may(14)), rowOf(t, QStringLiteral("10:00"), 2)).Kind, int(kCellFree));
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("(3378)")));
}

void TestWeekTable::noPlacesInTheWeek()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    // Doctor 2 is absent the whole week with no places.
    gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET rsvmax = 0, status = 1 WHERE drid = 2"));
    RsvWeekTable t;
    QCOMPARE(build(t, 2), -1);
    QCOMPARE(int(t.rsvMax()), 0);
    QCOMPARE(t.maxRow(), 1);  // the header row only
    QCOMPARE(t.cell(1, 0).DispText, QStringLiteral("05/13(月)"));
    QVERIFY(!t.slotLastRow(1));
    qint32 col = -1, row = -1;
    QVERIFY(!t.fncGetCellPos(may(14), QTime(10, 0), 1, t.maxRow(), col, row));
    QCOMPARE(col, 0);
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::busyDatabaseSaysTryAgain()
{
    if (testsupport::engine() == db::Engine::SQLite)
        QSKIP("SQLite in WAL mode never makes a reader wait for a writer");
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    book(1, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 81);
    // Another desk holds the frames locked.
    db::Connection other;
    other.open(tdb.source());
    other.begin();
    other.execute(QStringLiteral("LOCK TABLE RESERV IN ACCESS EXCLUSIVE MODE"));
    RsvWeekTable t;
    const int built = build(t, 1);
    other.rollback();
    other.close();

    // A week without its bookings is no week: the build fails at the
    // bookings, "busy, try again" once, nothing logged.
    QCOMPARE(built, 0);
    QCOMPARE(t.lastFailedStep(), 5);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("他の端末で処理中")), qPrintable(script.lastText()));
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);

    // Once the lock is gone the booking shows again.
    QCOMPARE(build(t, 1), -1);
    QCOMPARE(t.cell(colOf(may(14)), rowOf(t, QStringLiteral("10:00"))).RsvId, 81);
}

// ---------------------------------------------------------------------------
// Painting and tips

void TestWeekTable::looks()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic());
    book(1, may(14), QStringLiteral("09:00"), 1, QStringLiteral("00000001"), 51, 0, 60, QStringLiteral("G"), 1);
    book(1, may(14), QStringLiteral("09:30"), 1, QStringLiteral("00000001"), 51, 1, 60, QStringLiteral("G"), 1);
    book(1, may(14), QStringLiteral("10:00"), 1, QStringLiteral("00000002"), 52, 0, 60, QStringLiteral("C"));
    book(1, may(14), QStringLiteral("10:30"), 1, QStringLiteral("00000002"), 52, 1, 60, QStringLiteral("C"));
    Clock::set(QDateTime(kMonday, QTime(9, 10)));
    RsvWeekTable t;
    QCOMPARE(build(t, 1), -1);
    RsvLegend legend = RsvLegend::defaults();
    legend.back[kCellFree] = QColor(1, 2, 3);  // the window's legend decides
    const int c = colOf(may(14));

    const RsvCellLook checkedIn = t.look(c, rowOf(t, QStringLiteral("09:00")), legend);
    QCOMPARE(checkedIn.text, QStringLiteral("青木 一郎"));
    QCOMPARE(checkedIn.back, QColor(159, 184, 217));
    QCOMPARE(checkedIn.fore, legend.fore[kCellFirst]);
    QCOMPARE(t.look(c, rowOf(t, QStringLiteral("09:30")), legend).back, QColor(192, 255, 255));
    const RsvCellLook outside = t.look(c, rowOf(t, QStringLiteral("10:00")), legend);
    QCOMPARE(outside.back, QColor(128, 255, 255));
    QCOMPARE(outside.fore, QColor(0, 0, 255));
    QCOMPARE(t.look(c, rowOf(t, QStringLiteral("10:30")), legend).fore, QColor(128, 128, 255));

    const RsvCellLook free = t.look(c, rowOf(t, QStringLiteral("11:00")), legend);
    QCOMPARE(free.back, QColor(1, 2, 3));
    QCOMPARE(free.text, QString());
    QVERIFY(free.writeText);
    const RsvCellLook past = t.look(colOf(kMonday), rowOf(t, QStringLiteral("09:00")), legend);
    QVERIFY(!past.writeText);
    QCOMPARE(past.back, QColor(224, 224, 224));
    QCOMPARE(t.look(c, rowOf(t, QStringLiteral("12:00")), legend).back, legend.back[kCellClosed]);

    const RsvCellLook header = t.look(c, 0, legend);
    QVERIFY(header.button);
    QCOMPARE(header.text, QStringLiteral("05/14(火)"));
    QVERIFY(!header.back.isValid());
    const RsvCellLook time = t.look(0, 1, legend);
    QCOMPARE(time.text, QStringLiteral("09:00"));
    QCOMPARE(time.back, QColor(253, 235, 219));
    QVERIFY(!t.look(0, 0, legend).back.isValid());  // the corner keeps its colours
}

void TestWeekTable::tips_data()
{
    QTest::addColumn<bool>("items");
    QTest::addColumn<int>("drid");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<bool>("broken");   // the stored names, care and number hold line breaks and a bell
    QTest::addColumn<QString>("tip");

    QTest::newRow("one doctor") << false << 1 << "00000001" << false << "ID：00000001  内容：クリーニング";
    QTest::newRow("all doctors") << false << 9999 << "00000001" << false
                                 << "ID：00000001  内容：クリーニング  医師氏名：山田";
    QTest::newRow("all items") << true << 9999 << "00000001" << false
                               << "ID：00000001  内容：クリーニング  チェア：チェア1";
    QTest::newRow("unregistered") << false << 1 << "XXXXXXXX" << false << "医師氏名：山田  電話番号：090-0000-1111";
    QTest::newRow("unregistered, item") << true << 1 << "XXXXXXXX" << false
                                        << "チェア名：チェア1  電話番号：090-0000-1111";
    // A line break or a control character in a stored value is a blank: the
    // fields stay on one line.
    QTest::newRow("one doctor, breaks") << false << 1 << "00000001" << true << "ID：00000001  内容：クリー ニング";
    QTest::newRow("all doctors, breaks") << false << 9999 << "00000001" << true
                                         << "ID：00000001  内容：クリー ニング  医師氏名：山 田";
    QTest::newRow("all items, breaks") << true << 9999 << "00000001" << true
                                       << "ID：00000001  内容：クリー ニング  チェ ア：チェ ア1";
    QTest::newRow("unregistered, breaks") << false << 1 << "XXXXXXXX" << true
                                          << "医師氏名：山 田  電話番号：090 0000-1111";
    QTest::newRow("unregistered, item, breaks") << true << 1 << "XXXXXXXX" << true
                                                << "チェ ア名：チェ ア1  電話番号：090 0000-1111";
}

void TestWeekTable::tips()
{
    QFETCH(bool, items);
    QFETCH(int, drid);
    QFETCH(QString, ptid);
    QFETCH(bool, broken);
    QFETCH(QString, tip);
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic(
        [&](Clinic& c) {
            if (items)
                c.items(2);
        },
        !items));
    if (items)
        gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drname = 'チェア1' WHERE drid = 1"));
    book(1, may(14), QStringLiteral("09:00"), 1, ptid, 61);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET ftelno = '090-0000-1111' WHERE rsvid = 61"));
    if (broken) {
        gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"),
                        {items ? QStringLiteral("チェ\r\nア1") : QStringLiteral("\n山\u0007田\n")});
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET nextcare = ?, ftelno = ? WHERE rsvid = 61"),
                        {QStringLiteral("クリー\nニング"), QStringLiteral("090\u00070000-1111")});
    }

    RsvWeekTable t;
    SysOpeRec sysOpe;
    QCOMPARE(t.build(kMonday, drid, sysOpe), -1);
    if (broken && items)
        sysOpe.rsvstdstr = QStringLiteral("チェ\nア");
    const int c = colOf(may(14));
    QCOMPARE(t.tipText(c, rowOf(t, QStringLiteral("09:00")), drid == 9999, sysOpe), tip);
    QCOMPARE(t.tipText(c, rowOf(t, QStringLiteral("09:30")), drid == 9999, sysOpe), QString());  // free
    QCOMPARE(t.tipText(0, 1, drid == 9999, sysOpe), QString());
    QCOMPARE(t.tipText(c, 10000, drid == 9999, sysOpe), QString());
}

// ---------------------------------------------------------------------------
// A large clinic (its speed is measured by scripts/bench, not here)

void TestWeekTable::largeClinic()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic(
        [](Clinic& c) {
            c.frameCode(4).horizon(6);
            for (int d = 1; d <= 10; ++d)
                c.doctor(d, 3);
        },
        false));
    // Most frames of the week booked: places 1 and 2 of every slot.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 1, startf = 0, nexttmin = 10, "
                                   "gid = 'G' WHERE ttno <= 2"));
    const int booked = gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")).toInt();
    QVERIFY(booked > 4000);

    for (int drid : {9999, 3}) {
        RsvWeekTable t;
        QCOMPARE(build(t, drid), -1);
        QVERIFY(t.unplaced().isEmpty());
        if (drid == 9999) {
            QCOMPARE(int(t.rsvMax()), 30);
            QCOMPARE(t.cell(1, rowOf(t, QStringLiteral("09:00"), 20)).Kind, int(kCellFirst));
            QCOMPARE(t.cell(1, rowOf(t, QStringLiteral("09:00"), 21)).Kind, int(kCellFree));
        }
    }
    QCOMPARE(script.shown().size(), 0);
}

// ---------------------------------------------------------------------------
// Database helpers

void TestWeekTable::dbHelpersWithoutConnection()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    gadoCn.reset();
    QCOMPARE(RsvDb::fncDBBiginTran(), 0);
    QCOMPARE(RsvDb::fncDBCommitTran(QString()), 0);
    QCOMPARE(RsvDb::fncDBRollBackTran(), 0);
    RecordsetPtr rs;
    QCOMPARE(RsvDb::fncDBOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 3, 1), 0);
    QVERIFY(!rs);
    QCOMPARE(RsvDb::fncDBCloseRecordset(rs), -1);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(RsvDb::fncDBExecute(QStringLiteral("DELETE FROM MEMO")), 0);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("(3403)")));

    // With a connection: a wrong statement is logged under the book's code.
    QCOMPARE(GfncDbConnect(kConnect), -1);
    QCOMPARE(RsvDb::fncDBOpenRecordset(rs, QStringLiteral("SELECT nosuch FROM SYS_OPE"), 3, 1), 0);
    QVERIFY(script.lastText().contains(QStringLiteral("(3401)")));
    QCOMPARE(RsvDb::fncDBOpenRecordset(rs, QStringLiteral("SELECT initf FROM SYS_OPE WHERE 1 = ?"), 3, 1, {1}), -1);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(RsvDb::fncDBCloseRecordset(rs), -1);
    QVERIFY(!rs);
    QCOMPARE(RsvDb::fncDBIsoLation2(), -1);
    QCOMPARE(RsvDb::fncDBBiginTran(), -1);
    QCOMPARE(RsvDb::fncDBExecute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {77}), -1);
    QCOMPARE(RsvDb::fncDBRollBackTran(), -1);
    QCOMPARE(RsvDb::fncDBIsoLation0(), -1);
    QVERIFY(gadoCn->scalar(QStringLiteral("SELECT maxrsv FROM SYS_OPE")).toInt() != 77);
}

void TestWeekTable::settingsReader()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QVERIFY(buildClinic([](Clinic& c) {
        c.name(QStringLiteral("さくら歯科"))
            .set(QStringLiteral("Exitf"), 1)
            .set(QStringLiteral("Lastcimkymd"), QStringLiteral("2024/05/01"))
            .set(QStringLiteral("rsvstdstr"), QStringLiteral("ユニット"));
    }));
    SysOpeRec rec;
    rec.maxdrnum = 5;
    QCOMPARE(RsvDb::fncDBGetSysOpe(rec), -1);
    QCOMPARE(rec.dentname, QStringLiteral("さくら歯科"));
    QCOMPARE(rec.rsvstdstr, QStringLiteral("ユニット"));
    QCOMPARE(rec.minitime, 2);
    QCOMPARE(rec.maxrsv, 13);
    QCOMPARE(rec.Initf, 1);
    QCOMPARE(rec.Exitf, 0);
    QCOMPARE(rec.Lastcimkymd, QString());
    QCOMPARE(rec.maxdrnum, 0);

    gadoCn->execute(QStringLiteral("DELETE FROM SYS_OPE"));
    QCOMPARE(RsvDb::fncDBGetSysOpe(rec), 0);
    QVERIFY(rec == SysOpeRec());
    QCOMPARE(script.shown().size(), 0);
}

void TestWeekTable::lastFrameDay()
{
    KORVO_FRESH_DB(tdb);
    msgbox::Script script;
    QCOMPARE(GfncDbConnect(kConnect), -1);
    QString day = QStringLiteral("unchanged");
    QCOMPARE(RsvDb::fncDBReservGetLastYmd(day), -9);
    QCOMPARE(day, QStringLiteral("unchanged"));
    GfncDbDisconnect();

    QVERIFY(buildClinic());
    QCOMPARE(RsvDb::fncDBReservGetLastYmd(day), -1);
    QCOMPARE(day, Clinic::ymd(may(25)));  // the 26th is a Sunday
    QCOMPARE(script.shown().size(), 0);
}

KORVO_TEST_MAIN(TestWeekTable)
#include "tst_weektable.moc"
