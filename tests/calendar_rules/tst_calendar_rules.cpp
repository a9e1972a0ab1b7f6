// Calendar rules: day types, weeks of the month, the weekly pattern row, the
// holiday marks of date boxes, the month-end cut-off and frame lengths.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "platform/widgets/datebox.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QtTest>

#include <memory>

using testsupport::Clinic;

namespace {

// Counts the log rows of one function whose text ends in the code in brackets: code 554 searches
// for %(554). It reads through gadoCn, so a connection must be open.
int logRows(const QString& fname, const QString& code)
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ? AND errstr LIKE ?"),
                          {fname, QStringLiteral("%(") + code + QStringLiteral(")")})
        .toInt();
}

// Stores one frame of doctor 1. The holiday cases use such frames just to set the span of days
// they cover, so the times are the same for any day.
void addFrameDay(const QDate& day)
{
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (1, ?, '09:00', "
                                   "'09:30', 1)"),
                    {Clinic::ymd(day)});
}

QList<QDate> sorted(QList<QDate> days)
{
    std::sort(days.begin(), days.end());
    return days;
}

} // namespace

// The shared clinic takes no changes from the cases beyond log rows. A case that drops a table or
// needs days of its own works on a fresh database, so the order of the tests does not change their
// results.
class TestCalendarRules : public QObject {
    Q_OBJECT

    // One clinic for the read-only cases (May 2024; the 1st is a Wednesday).
    std::unique_ptr<testsupport::TestDatabase> m_db;

    // Points the data source at the shared clinic and connects; a test that
    // needs a database of its own connects again after KORVO_FRESH_DB.
    void connectShared()
    {
        // Set before every connect, so init() brings a test back to the shared clinic whatever
        // data source the test before it used.
        qputenv("KORVO_DATASOURCES", m_db->iniFile().toLocal8Bit());
        // -1 is success for the functions here that answer with a status, 0 a failure;
        // GfncGetWeekRow also has 1 for a row that does not exist.
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<testsupport::TestDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        connectShared();
        // Weekdays are numbered from Sunday 1 to Saturday 7. Some dates are picked so that two
        // rules meet on one day: 4 May is holiday and open day, 12 May an open day on the closed
        // Sunday.
        Clinic()
            .closedWeekday(1)                                   // Sunday: closed every week
            .closedOnWeeks(3, {2})                              // Tuesday: closed on the 2nd Tuesday
            .weekRow(5, 0, {1, 0, 0, 0, 0}, "09:00", "12:00")   // Thursday: CLOSEF 0 but week1 set
            .weekRow(7, 0, {0, 0, 0, 0, 0}, "09:00", "12:00")   // Saturday: no afternoon
            .noWeekRow(6)                                       // Friday: no row
            .holiday(QDate(2024, 5, 3), 0)                      // Friday, national holiday
            .holiday(QDate(2024, 5, 4), 0)                      // Saturday, also an open day
            .openDay(QDate(2024, 5, 4))
            .holiday(QDate(2024, 5, 6), 1)                      // Monday, other closed day
            .holiday(QDate(2024, 5, 13), QVariant())            // Monday, htype Null
            .openDay(QDate(2024, 5, 12))                        // Sunday worked
            .build();
        GfncDbDisconnect();
    }

    // Qt Test calls this before each data row as well as each plain test, so even two rows of one
    // table do not share a connection.
    void init()
    {
        connectShared();
    }

    void cleanup()
    {
        // Takes back a date that a test has fixed, which would otherwise decide what a later test
        // takes for today.
        Clock::set({});
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    void cleanupTestCase()
    {
        m_db.reset();
    }

    void dayType_data()
    {
        // The results are 0 for a working day, 1 for a national holiday, 2 for another closed day
        // and 3 for a day closed by the weekly pattern. An open day wins over a holiday (4 May)
        // and over the pattern (12 May).
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("type");
        QTest::newRow("open day and holiday on one date") << QDate(2024, 5, 4) << 0;
        QTest::newRow("htype 0: national holiday") << QDate(2024, 5, 3) << 1;
        QTest::newRow("htype 1: other closed day") << QDate(2024, 5, 6) << 2;
        QTest::newRow("htype Null: other closed day") << QDate(2024, 5, 13) << 2;
        QTest::newRow("CLOSEF 1") << QDate(2024, 5, 5) << 3;
        QTest::newRow("open day on a weekly closed day") << QDate(2024, 5, 12) << 0;
        // With CLOSEF 2 the flag of the week decides: 14 May is the second Tuesday and closed,
        // while 7 and 21 May, the first and third, are working days.
        QTest::newRow("CLOSEF 2, flagged 2nd week") << QDate(2024, 5, 14) << 3;
        QTest::newRow("CLOSEF 2, 1st week") << QDate(2024, 5, 7) << 0;
        QTest::newRow("CLOSEF 2, 3rd week") << QDate(2024, 5, 21) << 0;
        // The week flag closes the day even though CLOSEF is 0: 2 May is the first Thursday and
        // gives 3, 9 May the second and gives 0.
        QTest::newRow("CLOSEF 0 with week1 set, 1st week") << QDate(2024, 5, 2) << 3;
        QTest::newRow("CLOSEF 0 with week1 set, 2nd week") << QDate(2024, 5, 9) << 0;
        QTest::newRow("missing WEEK row") << QDate(2024, 5, 10) << 0;
        QTest::newRow("plain working day") << QDate(2024, 5, 20) << 0;
    }
    void dayType()
    {
        QFETCH(QDate, date);
        QFETCH(int, type);
        QCOMPARE(int(GfncIsDayType(date)), type);
    }

    void rangeOfDayTypesMatchesSingleDays()
    {
        QList<short> types;
        QCOMPARE(GfncDayTypes(QDate(2024, 4, 28), QDate(2024, 6, 1), types), -1);
        // Both ends count: 3 days of April, 31 of May and 1 of June make 35, and entry i is the
        // day i days after 28 April.
        QCOMPARE(types.size(), 35);
        for (int i = 0; i < types.size(); ++i)
            QCOMPARE(types[i], GfncIsDayType(QDate(2024, 4, 28).addDays(i)));
    }

    void failedDayTypeQueryIsNoWorkingDay()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("DROP TABLE OPENDAY"));
        // The count is compared with an earlier one, so the check asks for exactly one new row and
        // not for an empty log.
        const int before = logRows(QStringLiteral("GfncIsDayType"), QStringLiteral("554"));
        const short type = GfncIsDayType(QDate(2024, 5, 20));
        // The failure has a value of its own. If it came back as 0, a caller would take an
        // unreadable day for a working day.
        QCOMPARE(type, short(kDayTypeFailed));
        QVERIFY(!GfncIsDayTypeOk(type));
        QCOMPARE(logRows(QStringLiteral("GfncIsDayType"), QStringLiteral("554")), before + 1);
    }

    void weekOfMonth_data()
    {
        // Weeks are blocks of seven days from the 1st, not calendar weeks: (day - 1) / 7 + 1 gives
        // 1 for the 7th, 2 for the 8th and 5 for the 29th.
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("week");
        QTest::newRow("1st") << 1 << 1;
        QTest::newRow("7th") << 7 << 1;
        QTest::newRow("8th") << 8 << 2;
        QTest::newRow("21st") << 21 << 3;
        QTest::newRow("28th") << 28 << 4;
        QTest::newRow("29th") << 29 << 5;
        QTest::newRow("31st") << 31 << 5;
    }
    void weekOfMonth()
    {
        QFETCH(int, day);
        QFETCH(int, week);
        QCOMPARE(int(GfncWeekOfMonth(QDate(2024, 5, day))), week);
    }

    void weekdayNumbersStartOnSunday()
    {
        // QDate::dayOfWeek() differs, with Monday 1 and Sunday 7; dayOfWeek() % 7 + 1 gives the
        // numbers expected here.
        QCOMPARE(GfncWeekdayNumber(QDate(2024, 5, 5)), 1);   // Sunday
        QCOMPARE(GfncWeekdayNumber(QDate(2024, 5, 6)), 2);   // Monday
        QCOMPARE(GfncWeekdayNumber(QDate(2024, 5, 11)), 7);  // Saturday
    }

    void weekRow()
    {
        WeekRec rec;
        int saturday = 7;
        QCOMPARE(int(GfncGetWeek(saturday, rec)), -1);
        QCOMPARE(rec.DAY, 7);
        QCOMPARE(rec.CLOSEF, 0);
        QCOMPARE(rec.START1, QStringLiteral("09:00"));
        QCOMPARE(rec.END1, QStringLiteral("12:00"));
        QVERIFY(rec.START2.isEmpty());
        QVERIFY(rec.END2.isEmpty());

        // The same record is read into again, so the DAY of 3 that it holds afterwards shows below
        // that the missing Friday row left it alone.
        int tuesday = 3;
        QCOMPARE(int(GfncGetWeek(tuesday, rec)), -1);
        QCOMPARE(rec.CLOSEF, 2);
        QCOMPARE(rec.WEEK1, 0);
        QCOMPARE(rec.WEEK2, 1);

        // A missing row is no error: 0, nothing logged, the record kept.
        int friday = 6;
        const int logged = logRows(QStringLiteral("GfncGetWeek"), QStringLiteral("555"));
        // GfncGetWeek answers 0 for a missing row just as for a failed read; a caller who must
        // know that the row is missing needs the 1 of GfncGetWeekRow.
        QCOMPARE(int(GfncGetWeek(friday, rec)), 0);
        QCOMPARE(int(GfncGetWeekRow(friday, rec)), 1);
        QCOMPARE(rec.DAY, 3);
        QCOMPARE(logRows(QStringLiteral("GfncGetWeek"), QStringLiteral("555")), logged);
    }

    void weekRowWithNullIntegerIsLoggedFailure()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().weekRow(2, QVariant(), {0, 0, 0, 0, 0}, "09:00", "12:00").build();
        WeekRec rec;
        int monday = 2;
        // The Null CLOSEF is not read as 0. The call fails, and DAY stays 0 although the row for
        // day 2 exists.
        QCOMPARE(int(GfncGetWeek(monday, rec)), 0);
        QCOMPARE(rec.DAY, 0);
        QCOMPARE(logRows(QStringLiteral("GfncGetWeek"), QStringLiteral("555")), 1);
    }

    void monthEndBefore_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("months");
        QTest::addColumn<QDate>("result");
        // The result is the last day of the month that lies the given number of months back. The
        // day within the month has no influence: 1, 27 and 31 March all give 31 January.
        QTest::newRow("27 March 2008, 2") << QDate(2008, 3, 27) << 2 << QDate(2008, 1, 31);
        QTest::newRow("1 March 2008, 2") << QDate(2008, 3, 1) << 2 << QDate(2008, 1, 31);
        QTest::newRow("31 March 2008, 2") << QDate(2008, 3, 31) << 2 << QDate(2008, 1, 31);
        QTest::newRow("31 March 2008, 1") << QDate(2008, 3, 31) << 1 << QDate(2008, 2, 29);
        QTest::newRow("31 March 2009, 1") << QDate(2009, 3, 31) << 1 << QDate(2009, 2, 28);
        // Zero months back is the end of the date's own month.
        QTest::newRow("31 March 2008, 0") << QDate(2008, 3, 31) << 0 << QDate(2008, 3, 31);
        QTest::newRow("across the year") << QDate(2008, 1, 15) << 2 << QDate(2007, 11, 30);
    }
    void monthEndBefore()
    {
        QFETCH(QDate, date);
        QFETCH(int, months);
        QFETCH(QDate, result);
        QCOMPARE(GfncMonthEndBefore(date, short(months)), result);
    }

    void frameLength_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<int>("minutes");
        QTest::newRow("1") << QVariant(1) << 60;
        QTest::newRow("2") << QVariant(2) << 30;
        QTest::newRow("3") << QVariant(3) << 15;
        QTest::newRow("4") << QVariant(4) << 10;
        QTest::newRow("4 as a field text") << QVariant(QStringLiteral("4")) << 10;
        // Codes outside 1 to 4, and Null, have no length: the answer is 0 and the failure is
        // logged.
        QTest::newRow("5") << QVariant(5) << 0;
        QTest::newRow("0") << QVariant(0) << 0;
        QTest::newRow("Null") << QVariant(QMetaType::fromType<int>()) << 0;
    }
    void frameLength()
    {
        QFETCH(QVariant, code);
        QFETCH(int, minutes);
        // The log names this function GGetMiniTime and carries the word errno where others carry a
        // number. Rows of earlier cases remain in the shared log, hence the count taken first.
        const int before = logRows(QStringLiteral("GGetMiniTime"), QStringLiteral("errno"));
        QCOMPARE(GfncGetMiniTime(code), minutes);
        QCOMPARE(logRows(QStringLiteral("GGetMiniTime"), QStringLiteral("errno")), before + (minutes ? 0 : 1));
    }

    void holidayMarks()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic()
            .holiday(QDate(2023, 5, 3), 0)   // another year: never marked
            .holiday(QDate(2024, 4, 29), 0)
            .holiday(QDate(2024, 5, 3), 0)
            .holiday(QDate(2024, 5, 5), 0)   // Sunday: left out
            .holiday(QDate(2024, 5, 6), 1)   // not a national holiday
            .holiday(QDate(2024, 5, 4), 0)
            .holiday(QDate(2024, 5, 11), 0)  // after the last frame day
            .build();
        // The frames span 28 April to 10 May. 29 April is therefore marked although it lies before
        // the date passed to GfncSetHoliday, and 11 May is not.
        addFrameDay(QDate(2024, 4, 28));
        addFrameDay(QDate(2024, 5, 10));

        widgets::DateBox box;
        // This old mark must be gone afterwards: the call replaces the marks of the box and does
        // not add to them.
        box.setHolidays({QDate(2024, 5, 8)});
        QCOMPARE(int(GfncSetHoliday(box, QDate(2024, 5, 1))), -1);
        const QList<QDate> expected{QDate(2024, 4, 29), QDate(2024, 5, 3), QDate(2024, 5, 4)};
        QCOMPARE(sorted(box.holidays()), expected);

        QList<QDate> inOrder;
        // Compared without sorting, since GfncHolidayList has to deliver the days in date order.
        QCOMPARE(GfncHolidayList(inOrder), -1);
        QCOMPARE(inOrder, expected);
    }

    void holidayMarksWithoutFramesUseToday_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("marks");
        QTest::newRow("today a holiday") << QDate(2024, 5, 3) << 1;
        QTest::newRow("today a Sunday holiday") << QDate(2024, 5, 5) << 0;
        QTest::newRow("today no holiday") << QDate(2024, 5, 7) << 0;
    }
    void holidayMarksWithoutFramesUseToday()
    {
        QFETCH(QDate, today);
        QFETCH(int, marks);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().holiday(QDate(2024, 5, 3), 0).holiday(QDate(2024, 5, 5), 0).build();
        Clock::set(QDateTime(today, QTime(10, 0)));
        // A leftover entry, so that a list which is only appended to would fail the size check.
        QList<QDate> days{QDate(2000, 1, 1)};
        QCOMPARE(GfncHolidayList(days), -1);
        QCOMPARE(days.size(), marks);
        // The list is empty when no mark is expected, and front() must not be called on an empty
        // list.
        if (marks)
            QCOMPARE(days.front(), today);
    }

    void failedHolidayReadKeepsTheMarks()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // With its table gone the read must fail, which is different from finding no holidays: the
        // old marks stay in place and the result is 0.
        gadoCn->execute(QStringLiteral("DROP TABLE HOLIDAY"));
        widgets::DateBox box;
        box.setHolidays({QDate(2000, 1, 1)});
        QCOMPARE(int(GfncSetHoliday(box)), 0);
        QCOMPARE(box.holidays(), QList<QDate>{QDate(2000, 1, 1)});
        QCOMPARE(logRows(QStringLiteral("GfncSetHoliday"), QStringLiteral("542")), 1);
    }
};

// The moc file is included below because the Q_OBJECT class is declared in a source file and not
// in a header.
KORVO_TEST_MAIN(TestCalendarRules)
#include "tst_calendar_rules.moc"
