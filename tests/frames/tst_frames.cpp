// The frame generator: which days get frames and doctor day rows, the exact
// row values, extension by later calls, and failures that leave nothing behind.

#include "common/blanks.h"
#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "platform/db/bulk.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QtTest>

using testsupport::Clinic;

namespace {

// 1 May 2024 is a Wednesday, the day the small clinic's calendar is built around. The odd seconds
// make the stamp recognisable: a new frame's ludate has to read 2024/05/01 08:30:05.
const QDateTime kNow(QDate(2024, 5, 1), QTime(8, 30, 5));

// A NULL result, such as MAX over no rows, comes back as 0 because toInt turns a null QVariant
// into 0.
int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

// Counts the log rows written by one function with one code. The first pattern has no wildcard
// after the closing bracket, so the message must end in the code: "505" matches a text ending in
// "(505)". An empty contains becomes "%%" and accepts any text. A percent sign or underscore in
// contains would act as a wildcard.
int logRows(const QString& fname, const QString& code, const QString& contains = {})
{
    return count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ? AND errstr LIKE ? AND errstr LIKE ?"),
                 {fname, QStringLiteral("%(") + code + QStringLiteral(")"), QStringLiteral("%") + contains + QStringLiteral("%")});
}

// "tymd=rows" for every day with frames, in date order.
QStringList framesPerDay()
{
    QStringList out;
    // Ordering by the text of tymd is date order here because the generator writes zero-padded
    // days: "2024/05/08" sorts after "2024/05/07".
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, COUNT(*) FROM RESERV GROUP BY tymd ORDER BY tymd"));
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return out;
}

// "drid tymd closef" for every doctor day row.
QStringList doctorDays()
{
    QStringList out;
    // Closed days show up here with closef 1, while framesPerDay simply lacks them, so the two
    // lists together tell a closed day from a day that was not generated at all.
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, closef FROM DR_SCH ORDER BY tymd, drid"));
    while (q.next())
        out << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt());
    return out;
}

// "stime-etime/ttno" of one doctor's frames on one day, in time and place order.
QStringList frameList(int drid, const QString& ymd)
{
    QStringList out;
    // ttno is the second sort key because a doctor with two places has two frames with the same
    // stime; without it their order would be left to the database.
    QSqlQuery q = gadoCn->query(
        QStringLiteral("SELECT stime, etime, ttno FROM RESERV WHERE drid = ? AND tymd = ? ORDER BY stime, ttno"),
        {drid, ymd});
    while (q.next())
        out << QStringLiteral("%1-%2/%3").arg(q.value(0).toString(), q.value(1).toString()).arg(q.value(2).toInt());
    return out;
}

// Two doctors (2 places and 1 place), 30-minute frames, Monday to Friday
// 09:00-10:30 and 14:00-15:00, Saturday mornings only, Sundays closed, a
// national holiday on Friday 3 May 2024. From Wednesday 1 May, a 6-day horizon
// reaches Tuesday 7 May.
Clinic smallClinic()
{
    // The builder is returned before build() is called, so a test can still override a setting: a
    // later call such as frameCode(4) or week(2, ...) replaces what is set here. Weekdays count
    // from 1 for Sunday, so 2 is Monday, 4 Wednesday and 7 Saturday. Frame code 2 means 30
    // minutes.
    Clinic c;
    c.frameCode(2)
        .horizon(6)
        .doctor(1, 2)
        .doctor(2, 1)
        .weekdays("09:00", "10:30", "14:00", "15:00")
        .week(7, "09:00", "10:30")
        .holiday(QDate(2024, 5, 3), 0);
    return c;
}

} // namespace

// Qt Test runs init and cleanup around each test function, and for functions with a _data partner
// around each data row. Every test that needs a database makes its own and connects to it before
// it builds a clinic, so no rows carry over from one test to the next.
class TestFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Fixing the clock makes stamps such as ludate comparable to an exact text.
        Clock::set(kNow);
    }

    void cleanup()
    {
        // An empty QDateTime replaces the fixed one, so kNow does not stay set after the test.
        Clock::set({});
        // The connection may be missing, as in tests without a database, or already closed, as
        // after blanksAgree, which disconnects itself. A failed QCOMPARE returns from the test
        // early, so this is also where the connection of a failed test is closed.
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    // The reference case for the doctor basis: it checks the days, then the slots and places of
    // single doctors, then the columns of one frame and of one closed day's row. Other tests reuse
    // its total of 69 frames, which is four weekdays of 15 plus a Saturday of 9.
    void doctorBasis()
    {
        // The macro declares tdb as the test's database. It has to come before GfncDbConnect,
        // which opens the connection that gadoCn then holds.
        KORVO_FRESH_DB(tdb);
        // These functions answer -1 for success and 0 for failure, so a check for "true" or 1
        // would be wrong here.
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().build();

        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);

        // 5 slots a weekday, 3 on Saturday; 3 places per slot over both doctors.
        const QStringList perDay{"2024/05/01=15", "2024/05/02=15", "2024/05/04=9", "2024/05/06=15",
                                 "2024/05/07=15"};
        // 3 May (holiday) and 5 May (Sunday) are missing from the list because a closed day gets
        // no frames.
        QCOMPARE(framesPerDay(), perDay);
        // Doctor day rows, unlike frames, are written for closed days too: 7 days for 2 doctors
        // make 14 rows, with closef 1 on the 3rd and the 5th.
        QStringList expectedDays;
        for (int d = 1; d <= 7; ++d)
            for (int drid : {1, 2})
                expectedDays << QStringLiteral("%1 2024/05/0%2 %3").arg(drid).arg(d).arg(d == 3 || d == 5 ? 1 : 0);
        QCOMPARE(doctorDays(), expectedDays);
        // The totals per day do not show whose frames they are, so drid 9999 is ruled out
        // separately in both tables.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 9999")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE drid = 9999")), 0);

        // Each slot appears twice because doctor 1 has two places, numbered from 1 in ttno. The
        // end of the morning at 10:30 is the end of the last frame, not the start of another.
        const QStringList doctor1{"09:00-09:30/1", "09:00-09:30/2", "09:30-10:00/1", "09:30-10:00/2",
                                  "10:00-10:30/1", "10:00-10:30/2", "14:00-14:30/1", "14:00-14:30/2",
                                  "14:30-15:00/1", "14:30-15:00/2"};
        QCOMPARE(frameList(1, QStringLiteral("2024/05/01")), doctor1);
        // Saturday has no afternoon period, and doctor 2 has a single place, so three slots give
        // three rows.
        const QStringList doctor2Saturday{"09:00-09:30/1", "09:30-10:00/1", "10:00-10:30/1"};
        QCOMPARE(frameList(2, QStringLiteral("2024/05/04")), doctor2Saturday);

        // Every value of a new frame and of a new doctor day row.
        RecordsetPtr rs;
        // The last slot of the day in the second place is picked so that both the slot loop and
        // the place loop have run to their end for this row.
        QCOMPARE(GfncOpenRecordset(rs,
                                   QStringLiteral("SELECT * FROM RESERV WHERE drid = 1 AND tymd = '2024/05/06' AND "
                                                  "stime = '14:30' AND ttno = 2"),
                                   3, 1, gadoCn),
                 -1);
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->text("etime"), QStringLiteral("15:00"));
        for (const char* zero : {"firstf", "startf", "status", "careid", "gikf"})
            QCOMPARE(rs->value(QLatin1String(zero)).toInt(), 0);
        // The column name is passed as the message of QVERIFY2, so a failure names the column that
        // was not Null.
        for (const char* null : {"ptid", "rsvid", "nexttmin", "nextcare", "memo", "ftelno", "fname", "fage", "posdate"})
            QVERIFY2(rs->isNull(QLatin1String(null)), null);
        QCOMPARE(rs->text("gid"), QStringLiteral("G"));
        // The stamp comes from the clock fixed in init, down to the seconds.
        QCOMPARE(rs->text("ludate"), QStringLiteral("2024/05/01 08:30:05"));
        GfncCloseRecordset(rs);

        // Friday 3 May is the holiday, so this is the row of a closed day. It is still complete:
        // rsvmax holds the 2 places of doctor 1, while the eight pairs of working times stay Null.
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM DR_SCH WHERE drid = 1 AND tymd = '2024/05/03'"),
                                   3, 1, gadoCn),
                 -1);
        QCOMPARE(rs->integer("closef"), 1);
        QCOMPARE(rs->integer("status", -1), 0);
        QCOMPARE(rs->integer("rsvmax"), 2);
        for (int k = 1; k <= 8; ++k) {
            QVERIFY(rs->isNull(QStringLiteral("Startt%1").arg(k)));
            QVERIFY(rs->isNull(QStringLiteral("Endt%1").arg(k)));
        }
        GfncCloseRecordset(rs);
    }

    // Covers how a later call picks its first day: normally the day after the last generated one,
    // but never before the base date it is given. Each call reaches six days past its own base
    // date.
    void laterCallsAddOnlyNewDays()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().build();
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);

        // The next day's closing adds Wednesday 8 May only.
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 2)), -1);
        // 69 frames from the first call plus 15 for one more weekday. A day generated twice would
        // show up here as a larger total.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 69 + 15);
        // 14 rows of the first seven days plus one row for each of the two doctors on 8 May.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 16);
        QCOMPARE(framesPerDay().last(), QStringLiteral("2024/05/08=15"));

        // Frames that already reach the horizon: nothing to do.
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 2)), -1);
        // The same base date again must succeed without adding a row, so repeating a closing is
        // harmless to the counts.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 69 + 15);

        // After a pause the generation starts at the base date, not the day after
        // the last generated day.
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 22)), -1);
        // DR_SCH is asked instead of RESERV because it also has rows for closed days; a skipped
        // Sunday would not be noticed in the frames. The texts compare as dates since both sides
        // are zero-padded.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd > ? AND tymd < ?"),
                       {"2024/05/08", "2024/05/22"}),
                 0);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT MIN(tymd) FROM DR_SCH WHERE tymd > ?"), {"2024/05/08"}).toString(),
                 QStringLiteral("2024/05/22"));
        // The horizon counts from the new base date: 22 May plus 6 days is 28 May.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT MAX(tymd) FROM DR_SCH")).toString(), QStringLiteral("2024/05/28"));
    }

    // With items as the basis, the item number is stored in drid and each item has one place. The
    // clinic's hours still decide the slots: 5 on a weekday for 2 items give 10 rows, 3 on
    // Saturday give 6.
    void itemBasis()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().items(2).build();

        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);
        // One place per item and slot; closed days get no row at all.
        const QStringList perDay{"2024/05/01=10", "2024/05/02=10", "2024/05/04=6", "2024/05/06=10",
                                 "2024/05/07=10"};
        QCOMPARE(framesPerDay(), perDay);
        // No doctor day rows exist on this basis, so a reader must not expect a DR_SCH row for
        // every day that has frames.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 0);
        QCOMPARE(count(QStringLiteral("SELECT MAX(ttno) FROM RESERV")), 1);
        const QStringList item2{"09:00-09:30/1", "09:30-10:00/1", "10:00-10:30/1", "14:00-14:30/1", "14:30-15:00/1"};
        QCOMPARE(frameList(2, QStringLiteral("2024/05/07")), item2);

        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 2)), -1);
        // The generation continues with 8 May although DR_SCH is empty, so the last generated day
        // cannot be taken from that table alone.
        QCOMPARE(framesPerDay().last(), QStringLiteral("2024/05/08=10"));
    }

    // Guards against looping over item numbers from 1 to the item count. With items 1 and 3 left
    // and a count of 2, such a loop would make frames for items 1 and 2.
    void itemsWithAGapInTheirNumbers()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().items(3).build();
        // Item 2 was removed from the list: items 1 and 3 are left.
        QCOMPARE(GfncExecute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = ?"), gadoCn, {2}), -1);
        // chairnum is brought down to the number of items left, so that the count and the list
        // agree and only the numbering has a gap.
        QCOMPARE(GfncExecute(QStringLiteral("UPDATE SYS_OPE SET chairnum = ?"), gadoCn, {2}), -1);
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);
        QStringList items;
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT DISTINCT drid FROM RESERV ORDER BY drid"), 3, 1, gadoCn),
                 -1);
        // The recordset is read forward until eof; a loop body without moveNext would not end.
        for (; !rs->eof(); rs->moveNext())
            items << rs->text(QStringLiteral("drid"));
        QCOMPARE(items, QStringList({"1", "3"}));
    }

    // An empty item list is a success with no rows. The second call matters because there is still
    // no last generated day to continue from.
    void noItemsMakeNothing()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().items(0).build();
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 0);
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 0);
    }

    // Sunday 5 May is opened by an exception although the weekly row closes it. The rows vary the
    // hours of that weekday, since an opened day takes its periods from there.
    void openDayOnWeeklyClosedDay_data()
    {
        QTest::addColumn<QString>("start1");
        QTest::addColumn<QString>("end1");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("weekday with hours") << "09:00" << "10:00" << QStringList{"09:00-09:30/1", "09:30-10:00/1"};
        // The day counts as open but has no period, so it gets doctor day rows and no frames.
        QTest::newRow("weekday without hours") << "" << "" << QStringList{};
        // A period needs both of its times; one alone is treated like none and is not an error.
        QTest::newRow("only one time of the period") << "09:00" << "" << QStringList{};
    }
    void openDayOnWeeklyClosedDay()
    {
        QFETCH(QString, start1);
        QFETCH(QString, end1);
        QFETCH(QStringList, frames);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Day 1 is Sunday. The weekly row is set after smallClinic, so it takes the place of the
        // row the clinic started with, and openDay then names the one date it is overruled on.
        smallClinic().weekRow(1, 1, {1, 1, 1, 1, 1}, start1, end1).openDay(QDate(2024, 5, 5)).build();
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);
        // Doctor 2 has one place, which keeps the expected list to one entry per slot.
        QCOMPARE(frameList(2, QStringLiteral("2024/05/05")), frames);
        // Both doctors get a row with closef 0 even in the data rows that expect no frames.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = '2024/05/05' AND closef = 0")), 2);
    }

    // A frame is made only when it ends at or before the end of the period. The frame codes seen
    // here are 1 for 60 minutes, 2 for 30 and 3 for 15.
    void periodBounds_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("30 minutes, ends on a frame") << 2 << "09:00" << "10:00"
                                                     << QStringList{"09:00-09:30/1", "09:30-10:00/1"};
        // 09:00 to 11:10 is 130 minutes: two frames of 60 fit, and the remaining 10 minutes are
        // dropped without a shorter frame.
        QTest::newRow("60 minutes, a rest of 10 minutes") << 1 << "09:00" << "11:10"
                                                          << QStringList{"09:00-10:00/1", "10:00-11:00/1"};
        // 119 minutes hold one frame of 60; a second one would end at 24:00, past 23:59.
        QTest::newRow("60 minutes up to 23:59") << 1 << "22:00" << "23:59" << QStringList{"22:00-23:00/1"};
        // The frame starting at 23:45 would end at 24:00, one minute after the period, so
        // 23:30-23:45 is the last one.
        QTest::newRow("15 minutes, last frame ends at 24:00 is not made")
            << 3 << "23:15" << "23:59" << QStringList{"23:15-23:30/1", "23:30-23:45/1"};
        // A period of no length is accepted and gives nothing, in contrast to a period that ends
        // before its start, which is logged.
        QTest::newRow("end equals start") << 2 << "09:00" << "09:00" << QStringList{};
        QTest::newRow("shorter than a frame") << 1 << "09:00" << "09:50" << QStringList{};
    }
    void periodBounds()
    {
        QFETCH(int, code);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QStringList, frames);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // A horizon of 0 generates the base date alone, so the changed Wednesday is the whole
        // result. Giving week just two times leaves that day without an afternoon.
        smallClinic().frameCode(code).horizon(0).week(4, start, end).build();  // Wednesday
        QCOMPARE(Clinic::generateFrames(QDate(2024, 5, 1)), -1);
        QCOMPARE(frameList(2, QStringLiteral("2024/05/01")), frames);
    }

    // Each failure happens after several days were written; the caller's roll-back
    // leaves no frame and no doctor day row, and the reason is in the log.
    void failureLeavesNothing_data()
    {
        // kind selects how the test breaks the clinic; the other three columns describe the single
        // log row that has to result: its function, the code at the end of its text and a part of
        // the text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fname");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("open day without WEEK row")
            << "noweek" << "mdlUtility.GfncCrateReseave" << "503" << "WEEK day=2";
        QTest::newRow("time that is no time") << "badtime" << "mdlUtility.PfncCrtRsv" << "505" << "25:00";
        // Codes 1 to 4 stand for a frame length in these tests; 5 does not. Here the log text ends
        // in "(errno)" instead of a number.
        QTest::newRow("frame length code 5") << "length" << "GGetMiniTime" << "errno" << "5";
        // The empty text accepts any message, so this row checks the function and the code alone.
        QTest::newRow("day types unreadable") << "daytype" << "GfncIsDayType" << "554" << "";
        QTest::newRow("basis 2") << "basis" << "mdlUtility.GfncCrateReseave" << "503" << "rsvbasef";
    }
    void failureLeavesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fname);
        QFETCH(QString, code);
        QFETCH(QString, text);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // 10-minute frames: about 50 rows a day, so rows reach the table before
        // the failing Monday.
        Clinic c = smallClinic();
        // Ten-minute frames give 9 morning and 6 afternoon slots, which is 45 rows a weekday over
        // 3 places. By Monday 6 May, Wednesday, Thursday and Saturday have been worked through.
        c.frameCode(4);
        // Day 2 is Monday, reached on 6 May as the sixth day of the run. Each branch changes one
        // setting on the otherwise valid clinic, so the logged reason can be traced to it.
        if (kind == QLatin1String("noweek"))
            c.noWeekRow(2);
        else if (kind == QLatin1String("badtime"))
            c.week(2, "09:00", "25:00");
        else if (kind == QLatin1String("length"))
            c.frameCode(5);
        else if (kind == QLatin1String("basis"))
            c.set(QStringLiteral("rsvbasef"), 2);
        c.build();
        // The table goes after build, so the setup runs as for the other rows, and before the
        // transaction opens, so the roll-back below cannot bring it back.
        if (kind == QLatin1String("daytype"))
            gadoCn->execute(QStringLiteral("DROP TABLE HOLIDAY"));

        // The transaction is opened here because this test plays the caller: after a 0 from the
        // generator the caller has to roll back.
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        // The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(int(GfncCrateReseave(QDate(2024, 5, 1))), 0);
        QCOMPARE(GfncRollBackTran(gadoCn), -1);

        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 0);
        // The log row is still there after the roll-back, so it must not be written as part of the
        // transaction that is undone. Exactly one row means the failure is not logged again on its
        // way up.
        QCOMPARE(logRows(fname, code, text), 1);
    }

    // The weekly hours as every path reads a stored time: each spelling the
    // readers take gives the frames of "09:00", and the check before a closing
    // agrees; blanks alone are no time given (no period); a text that is no
    // time refuses the whole generation, logged, as before.
    void weeklyTimesReadAsStored_data()
    {
        QTest::addColumn<QString>("start");   // Wednesday's morning start; it ends 10:30
        QTest::addColumn<QStringList>("frames");
        const QStringList morning{"09:00-09:30/1", "09:30-10:00/1", "10:00-10:30/1"};
        const QStringList afternoon{"14:00-14:30/1", "14:30-15:00/1"};
        // The spellings cover a missing leading zero, a missing colon, added seconds and blanks on
        // either side. The literals pass through fromUtf8 because one of them holds U+3000. The
        // carriage return is replaced in the row name so that the name stays on one line in the
        // output.
        for (const char* spelt : {"09:00", "09:00 ", "9:00 ", " 9:00", "9:00\r", "0900", "900", "9:00:00", "9:00\u3000"})
            QTest::newRow(qPrintable(QString::fromUtf8(spelt).replace(QLatin1Char('\r'), QStringLiteral("\\r"))))
                << QString::fromUtf8(spelt) << morning + afternoon;
        // The morning start reads as not given, which removes the morning period, while the
        // afternoon is made as usual.
        QTest::newRow("blanks alone") << " \t" << afternoon;
        // 60 is no minute. The empty list also tells the test below that the whole generation is
        // refused, not just the morning.
        QTest::newRow("no time") << "9:60" << QStringList();
    }
    void weeklyTimesReadAsStored()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, frames);
        // Counted in characters: "9:00" with a carriage return has five and still runs on
        // PostgreSQL, "09:00 " has six and is skipped. The skip comes before a database is made.
        if (testsupport::engine() == db::Engine::PostgreSQL && start.size() > 5)
            QSKIP("WEEK.start1 holds five characters on PostgreSQL");
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().horizon(0).build();   // Wednesday 1 May only
        // The spelling is written straight into the table after build, so the generator meets
        // exactly this text.
        gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = ? WHERE day = 4"), {start});
        const short expected = frames.isEmpty() ? 0 : -1;
        // The check and the generation are asked in turn about the same row and have to give the
        // same answer; a check that passed a time the generator refuses would let a closing start
        // that cannot finish.
        QCOMPARE(int(GfncCheckCrateReseave(QDate(2024, 5, 1))), int(expected));
        QCOMPARE(int(GfncCrateReseave(QDate(2024, 5, 1))), int(expected));
        QCOMPARE(frameList(2, QStringLiteral("2024/05/01")), frames);
        // Two log rows when the time is refused, one from the check and one from the generation;
        // none for an accepted spelling.
        QCOMPARE(logRows(QStringLiteral("mdlUtility.PfncCrtRsv"), QStringLiteral("505")), frames.isEmpty() ? 2 : 0);
    }

    // A weekday period whose end is before its start (a row the settings never
    // store) gives no frames for that period on that weekday's days; the rest of
    // the generation goes on, and the row is logged once.
    void periodEndingBeforeItsStart_data()
    {
        // Each row reverses one of Monday's two periods and leaves the other valid, so the
        // expected frames show that the valid one is still made. logged is the text that names the
        // reversed period.
        QTest::addColumn<QStringList>("monday");  // start1, end1, start2, end2
        QTest::addColumn<QStringList>("frames");  // doctor 2 on Monday 6 May
        QTest::addColumn<QString>("logged");
        QTest::newRow("first period") << QStringList{"12:00", "10:00", "14:00", "15:00"}
                                      << QStringList{"14:00-14:30/1", "14:30-15:00/1"} << "12:00-10:00";
        QTest::newRow("second period") << QStringList{"09:00", "10:00", "15:00", "14:00"}
                                       << QStringList{"09:00-09:30/1", "09:30-10:00/1"} << "15:00-14:00";
    }
    void periodEndingBeforeItsStart()
    {
        QFETCH(QStringList, monday);
        QFETCH(QStringList, frames);
        QFETCH(QString, logged);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Two weeks: two Mondays, two doctors.
        smallClinic().horizon(13).week(2, monday[0], monday[1], monday[2], monday[3]).build();
        // The generator runs inside the caller's transaction and is committed here, so the result
        // shows that a reversed period does not count as a failure.
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(int(GfncCrateReseave(QDate(2024, 5, 1))), -1);
        QCOMPARE(GfncCommitTran(gadoCn, QString()), -1);

        QCOMPARE(frameList(2, QStringLiteral("2024/05/06")), frames);
        // The second Monday gives the same frames, although the log below has a single row.
        QCOMPARE(frameList(2, QStringLiteral("2024/05/13")), frames);
        // Other days as usual: Tuesday has both periods.
        QCOMPARE(frameList(2, QStringLiteral("2024/05/07")),
                 (QStringList{"09:00-09:30/1", "09:30-10:00/1", "10:00-10:30/1", "14:00-14:30/1", "14:30-15:00/1"}));
        // The 14 days from 1 to 14 May have a row for each of the two doctors, Mondays included.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 2 * 14);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT MAX(tymd) FROM RESERV")).toString(), QStringLiteral("2024/05/14"));
        // The reversed period is met four times, on two Mondays for two doctors, and must still be
        // logged once.
        QCOMPARE(logRows(QStringLiteral("mdlUtility.PfncCrtRsv"), QStringLiteral("505"), logged), 1);
    }

    // The bulk writer stores exactly what it is given, on either engine: texts
    // with tabs, line ends and backslashes, the empty text apart from Null,
    // negative numbers, fixed columns; its rows belong to the open transaction.
    void bulkWriterValues()
    {
        KORVO_FRESH_DB(tdb);
        // This test uses a connection of its own to the same fresh database and leaves gadoCn
        // alone, so it does not depend on GfncDbConnect.
        db::Connection cn;
        cn.open(tdb.source());
        // The table is created before the first begin, so the roll-back of the first pass removes
        // the rows and keeps the table.
        cn.execute(QStringLiteral("CREATE TABLE BULK_T (k INTEGER, n INTEGER, t VARCHAR(100), f INTEGER, g VARCHAR(20))"));
        // Each pair holds n and t, and its position in the list is written to k. The nulls carry a
        // type, so they differ from an empty text. Backslash N and backslash dot have a special
        // meaning in PostgreSQL's COPY text format and have to come back here as ordinary text.
        const QList<QPair<QVariant, QVariant>> rows = {
            {1, QStringLiteral("plain")},
            {-42, QStringLiteral("a\tb\\Nc")},
            {3, QStringLiteral("tab\there\nline\rret\\")},
            {4, QStringLiteral("")},
            {5, QVariant(QMetaType::fromType<QString>())},
            {QVariant(QMetaType::fromType<int>()), QStringLiteral("予約\\.")},
            {7, QStringLiteral("\\N")},
        };
        // The first pass rolls back and must leave 0 rows; the second writes the same rows again
        // and commits. A writer that saved its rows outside the transaction would fail the first
        // pass.
        for (int commit = 0; commit < 2; ++commit) {
            cn.begin();
            {
                // The last argument gives f and g one value for all rows, so the loop adds just k,
                // n and t, in the order of the column list. The inner block ends the writer's life
                // before the transaction is closed.
                db::BulkWriter w(cn, QStringLiteral("BULK_T"),
                                 {QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("t")},
                                 {{QStringLiteral("f"), 0}, {QStringLiteral("g"), QStringLiteral("x\ty")}});
                for (int k = 0; k < rows.size(); ++k) {
                    w.add(k).add(rows[k].first).add(rows[k].second);
                    w.endRow();
                }
                // Rows may still be held by the writer until flush, so the count in the table is
                // compared after it.
                w.flush();
                QCOMPARE(w.rowsWritten(), qint64(rows.size()));
            }
            // Read on the same connection inside the open transaction, where its own uncommitted
            // rows are visible.
            QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM BULK_T")).toInt(), rows.size());
            if (commit)
                testsupport::commit(cn);
            else
                cn.rollback();
            QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM BULK_T")).toInt(), commit ? rows.size() : 0);
        }
        // Ordering by k puts row i of the result beside entry i of the list.
        QSqlQuery q = cn.query(QStringLiteral("SELECT k, n, t, f, g FROM BULK_T ORDER BY k"));
        int i = 0;
        while (q.next()) {
            // Stops before rows[i] is read past the end if the table holds too many rows; the
            // check after the loop catches too few.
            QVERIFY(i < rows.size());
            QCOMPARE(q.value(0).toInt(), i);
            // Null is compared on its own because toInt and toString would turn it into 0 and an
            // empty text, hiding a Null stored as a value or the reverse.
            QCOMPARE(q.value(1).isNull(), rows[i].first.isNull());
            QCOMPARE(q.value(1).toInt(), rows[i].first.toInt());
            QCOMPARE(q.value(2).isNull(), rows[i].second.isNull());
            QCOMPARE(q.value(2).toString(), rows[i].second.toString());
            QCOMPARE(q.value(3).toInt(), 0);
            QCOMPARE(q.value(4).toString(), QStringLiteral("x\ty"));
            ++i;
        }
        QCOMPARE(i, rows.size());
    }

    // Without a transaction of the caller the generator keeps its writes
    // together in one of its own.
    void ownTransactionWhenCalledWithoutOne()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Monday has no weekly row, so the run fails after earlier days were worked through with
        // 45 rows each on weekdays. Nobody rolls back here, so the empty table shows that the
        // generator undid its own writes.
        smallClinic().frameCode(4).noWeekRow(2).build();
        QCOMPARE(int(GfncCrateReseave(QDate(2024, 5, 1))), 0);
        // The generator must also close the transaction it opened, on failure as on success; a
        // transaction left open would take in the caller's next writes.
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 0);

        // A second database under another name, because tdb is still in scope. The new connect
        // points gadoCn at it for the successful run.
        KORVO_FRESH_DB(tdb2);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinic().build();
        QCOMPARE(int(GfncCrateReseave(QDate(2024, 5, 1))), -1);
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 69);
    }

    // The strict conversion: one or two hour digits, a colon and two minute digits, or -1. 09:05
    // is 9 * 60 + 5 = 545 and 23:59 is 1439, the largest result. Midnight gives 0, so a caller
    // must test for a negative number and not for zero.
    void timeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        QTest::newRow("09:05") << "09:05" << 545;
        QTest::newRow("9:05") << "9:05" << 545;
        QTest::newRow("00:00") << "00:00" << 0;
        QTest::newRow("23:59") << "23:59" << 1439;
        QTest::newRow("24:00") << "24:00" << -1;
        QTest::newRow("09:60") << "09:60" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("09:5") << "09:5" << -1;
        QTest::newRow("+9:05") << "+9:05" << -1;
        // Seconds are refused here although GfncNormalTime takes them; a stored value has to go
        // through the GfncStored functions first.
        QTest::newRow("09:00:00") << "09:00:00" << -1;
    }
    // The one reading of a typed time: "hh:mm" or the empty text.
    void normalTimes_data()
    {
        // An empty normal means that the text is no time. Without a colon, the last two digits are
        // the minutes and the one or two before them the hour: "930" is 09:30, while "93" and
        // "09300" have the wrong length.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("hh:mm") << "09:30" << "09:30";
        QTest::newRow("h:mm") << "9:30" << "09:30";
        QTest::newRow("hhmm") << "0930" << "09:30";
        QTest::newRow("hmm") << "930" << "09:30";
        QTest::newRow("blanks") << " 9:30 " << "09:30";
        QTest::newRow("2359") << "2359" << "23:59";
        QTest::newRow("0000") << "0000" << "00:00";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("two digits") << "93" << "";
        QTest::newRow("five digits") << "09300" << "";
        QTest::newRow("2400") << "2400" << "";
        // Read as 9:60, which fails on the minutes.
        QTest::newRow("960") << "960" << "";
        QTest::newRow("h:m") << "9:3" << "";
        QTest::newRow("sign") << "+930" << "";
        QTest::newRow("letters") << "9時30" << "";
        QTest::newRow("hh:mm:ss") << "09:30:00" << "09:30";
        QTest::newRow("h:mm:ss") << "9:40:00" << "09:40";
        QTest::newRow("h:mm:ss 9:05") << "9:05:00" << "09:05";
        // Seconds are cut off and not rounded, so 10:00:30 stays 10:00.
        QTest::newRow("seconds kept out") << "10:00:30" << "10:00";
        QTest::newRow("blank hh:mm:ss") << "10:00:00 " << "10:00";
        // Although the seconds are dropped, they have to be two digits from 00 to 59 for the text
        // to count as a time.
        QTest::newRow("seconds 60") << "09:30:60" << "";
        QTest::newRow("colon without seconds") << "09:30:" << "";
        QTest::newRow("one digit seconds") << "09:30:0" << "";
        // The blanks of a stored value, before and after it.
        QTest::newRow("carriage return") << "09:00\r" << "09:00";
        QTest::newRow("tab") << "23:00\t" << "23:00";
        QTest::newRow("full-width space") << "9:59\u3000" << "09:59";
        QTest::newRow("line feed before") << "\n9:59" << "09:59";
        QTest::newRow("tab before") << "\t9:00" << "09:00";
        QTest::newRow("no-break spaces") << "\u00A0930\u00A0" << "09:30";
        QTest::newRow("mixed") << "\u3000 \t09:30:00\r\n" << "09:30";
        // Blanks are removed at the ends and nowhere else.
        QTest::newRow("blank inside") << "9: 30" << "";
        // The blanks are space, tab, carriage return, line feed, U+00A0 and U+3000. Vertical tab
        // and em space are not among them, although a general trimming function such as
        // QString::trimmed would remove both.
        QTest::newRow("vertical tab") << "9:30\v" << "";
        QTest::newRow("em space") << "\u20039:30" << "";
    }
    void normalTimes()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(GfncNormalTime(text), normal);
        // The typed and the stored reading must not drift apart: " 9:30 " gives 09:30 in one and
        // 570 minutes in the other, and a text without a normal form gives -1.
        QCOMPARE(GfncStoredMinutes(text), normal.isEmpty() ? -1 : GfncTimeToMinutes(normal));
        QCOMPARE(GfncStoredTime(text), normal);
        // The fallback returns the text exactly as it came in, blanks included, so a value that
        // cannot be read is passed on unchanged.
        QCOMPARE(GfncNormalTimeOrText(text), normal.isEmpty() ? text : normal);
    }

    // The one reading of a stored day, its other spellings, and the latest
    // and earliest stored day of a column whatever its rows' spelling.
    void normalDates_data()
    {
        // A day is a four-digit year and a month and day of one or two digits, separated by
        // slashes, and it has to exist in the calendar. An empty normal means that the text is no
        // day.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("padded") << "2024/05/02" << "2024/05/02";
        QTest::newRow("month and day unpadded") << "2024/5/2" << "2024/05/02";
        QTest::newRow("day unpadded") << "2024/12/5" << "2024/12/05";
        QTest::newRow("blanks before") << " 2024/5/02 " << "2024/05/02";
        QTest::newRow("blanks after") << "2024/5/02   " << "2024/05/02";
        QTest::newRow("tab after") << "2024/05/02\t" << "2024/05/02";
        QTest::newRow("space before") << " 2024/5/15" << "2024/05/15";
        QTest::newRow("full-width space before") << "\u30002024/5/15" << "2024/05/15";
        QTest::newRow("no-break space before") << "\u00A02024/05/15" << "2024/05/15";
        QTest::newRow("CR LF after") << "2024/5/15\r\n" << "2024/05/15";
        QTest::newRow("mixed") << "\t \u3000" "2024/05/15\u00A0\r" << "2024/05/15";
        QTest::newRow("blank inside") << "2024/ 5/15" << "";
        QTest::newRow("blank before the day") << "2024/5/ 15" << "";
        QTest::newRow("vertical tab") << "2024/05/15\v" << "";
        QTest::newRow("em space") << "\u20032024/05/15" << "";
        QTest::newRow("letter in the month") << "2024/0a/04" << "";
        QTest::newRow("year 0") << "0000/06/30" << "";
        QTest::newRow("29 February of a leap year") << "2024/02/29" << "2024/02/29";
        QTest::newRow("29 February otherwise") << "2023/02/29" << "";
        QTest::newRow("trailing blank") << "2024/06/04 " << "2024/06/04";
        QTest::newRow("no such day") << "2024/2/30" << "";
        QTest::newRow("two-digit year") << "24/5/2" << "";
        QTest::newRow("dashes") << "2024-05-02" << "";
        QTest::newRow("three-digit day") << "2024/05/002" << "";
        // A day followed by a time is refused as a whole; the day is not cut out of it.
        QTest::newRow("stamp") << "2024/05/02 10:00" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letters") << "abcd/ef/gh" << "";
    }
    void normalDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(GfncNormalDate(text), normal);
        QCOMPARE(GfncNormalDateOrText(text), normal.isEmpty() ? text : normal);
        // The QDate form signals a text that is no day with an invalid QDate, where the text form
        // uses the empty text.
        QCOMPARE(GfncStoredDate(text), normal.isEmpty() ? QDate() : QDate::fromString(normal, "yyyy/MM/dd"));
    }

    void dateSpellings()
    {
        // The zero-padded form itself is left out of the list. With month and day both below 10,
        // dropping either zero or both gives three further spellings; a two-digit month or day
        // leaves one, and two of them none.
        QCOMPARE(GfncDateSpellings(QDate(2024, 5, 2)), (QStringList{"2024/5/2", "2024/05/2", "2024/5/02"}));
        QCOMPARE(GfncDateSpellings(QDate(2024, 5, 12)), QStringList{"2024/5/12"});
        QCOMPARE(GfncDateSpellings(QDate(2024, 12, 2)), QStringList{"2024/12/2"});
        QCOMPARE(GfncDateSpellings(QDate(2024, 12, 12)), QStringList());
        // Five further spellings for an hour below 10, from dropping the zero, the colon or both
        // and from adding ":00". From 10:00 on there is no zero to drop, so two are left.
        QCOMPARE(GfncTimeSpellings("09:00"), (QStringList{"9:00", "09:00:00", "9:00:00", "0900", "900"}));
        QCOMPARE(GfncTimeSpellings("10:00"), (QStringList{"10:00:00", "1000"}));
        // A text that is no time gives an empty list and no error.
        QCOMPARE(GfncTimeSpellings("x"), QStringList());
    }

    // One rule for a blank, in C++ and SQL alike: what each strips from a
    // stored value and whether the value holds anything at all.
    void blanksAgree()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("CREATE TABLE BLANKREAD (n INTEGER, v VARCHAR(40))"));
        // value, without its blanks
        const QList<QPair<QString, QString>> cases{
            {"2024/5/15", "2024/5/15"},       {" 2024/5/15", "2024/5/15"},      {"2024/5/15 ", "2024/5/15"},
            {"9:00\r", "9:00"},               {"\t9:00", "9:00"},               {"9:00\n", "9:00"},
            {"\u30009:00\u3000", "9:00"},     {"\u00A0abc\u00A0", "abc"},       {" \t\r\n\u3000\u00A0", ""},
            {"", ""},                         {"a b", "a b"},                   {"a\u3000b", "a\u3000b"},
            {"\u2003x", "\u2003x"},           {"x\v", "x\v"},                   {"x\f", "x\f"},
            {"\u00A0\r 0f2c\t", "0f2c"}};
        for (int i = 0; i < cases.size(); ++i)
            gadoCn->execute(QStringLiteral("INSERT INTO BLANKREAD (n, v) VALUES (?, ?)"), {i, cases[i].first});
        // One extra row holds Null under the number after the last case, as the list of text pairs
        // cannot express it.
        gadoCn->execute(QStringLiteral("INSERT INTO BLANKREAD (n, v) VALUES (?, NULL)"), {int(cases.size())});
        // The three expressions become result columns 2, 3 and 4, so SQL and C++ are compared on
        // the same stored row.
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT n, v, %1, %2, %3 FROM BLANKREAD ORDER BY n")
                                        .arg(GfncWithoutBlanksSql("v"), GfncHoldsNothingSql("v"),
                                             GfncWithoutTrailingBlanksSql("v")));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const int n = q.value(0).toInt();
            const QVariant stored = q.value(1);
            const QString cpp = GfncWithoutBlanks(stored.toString());
            // The Null row has a number past the end of the list and therefore no entry to compare
            // with.
            if (n < cases.size())
                QCOMPARE(cpp, cases[n].second);
            // Stripping must keep Null as Null; the text comparison after it would not notice,
            // since a null value also reads as an empty text.
            QCOMPARE(q.value(2).isNull(), stored.isNull());
            QCOMPARE(q.value(2).toString(), cpp);
            // The function is given the QVariant and not its text, so it can see Null as well as
            // blanks.
            QCOMPARE(q.value(3).toInt() != 0, GfncHoldsNothing(stored));
            // The view refers to a temporary string that lives until the end of this statement;
            // keeping the view in a variable would leave it dangling.
            QCOMPARE(q.value(4).toString(), GfncWithoutTrailingBlanks(QStringView(stored.toString())).toString());
        }
        // Makes sure the loop saw every case and the Null row, since an empty result would pass
        // all the checks inside it.
        QCOMPARE(rows, int(cases.size()) + 1);
        GfncDbDisconnect();
    }

    // The SQL readers of a stored day and time find exactly the rows the C++
    // reader reads as that day or time, on an index range of each spelling.
    void storedReadersAgree()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("CREATE TABLE DAYREAD (d VARCHAR(40), t VARCHAR(20))"));
        // Besides spellings of 4 June, the list holds near misses: days no calendar has, a text
        // going on after the day, neighbouring days, and the ends of months and years, where a
        // range over texts could take one too many or too few.
        const QStringList days{"2024/06/04", "2024/06/04 ", "2024/06/04  ", "2024/6/4", "2024/6/4 ", "2024/06/4",
                               "2024/6/04", "2024/06/04x", "2024/06/04 10:00", " 2024/06/04", "2024/06/05",
                               "2024/06/03 ", "2024/6/40", "2024/06/40", "2024/7/4", "2024/06/30 ", "2024/6/30",
                               "2024/05/31", "2023/12/31 ", "2025/1/1", "zzz", "2024/0a/04", "0000/06/30",
                               "2024/02/30", "2024/02/29", "2023/02/29", "2000/02/29", "1900/02/29", "2024/04/31",
                               "2024/06/00", "2024/13/01", "2024/06/04\t", "2024/06/04\r", "2024/06/04\u3000",
                               "2024/6/4\t", "2024/06/31 ", "1900/2/29",
                               // blanks before and after, of every kind
                               "\t2024/6/4", "\u30002024/06/04", "\u00A02024/06/04\r", "2024/06/04\n",
                               " 2024/6/4\u3000", "\r\n2024/6/30 ", "  2024/06/30", " 2023/12/31", "\t2024/02/29",
                               "\u3000 2024/06/05", "2024/06/30\u00A0",
                               // no day
                               "2024/ 6/4", "2024/06/04\v", "\u20032024/06/04", "\u3000x"};
        const QStringList times{"09:40", "9:40", "09:40:00", "9:40:00", " 9:40", "9:40 ", "0940", "940",
                                "09:41", "19:40", "9:40:60", "09:4", "x9:40", "10:00:00", "23:59:59", "24:00",
                                "09:00\r", "23:00\t", "9:59\u3000", "\t9:40", "9:40\n", "09:40\u3000", " 10:00 ",
                                "\r9:40", "9:40\r\n", "\u00A00940", "\u3000 940 \t", "9: 40", "9:40\v",
                                "\u20039:40", " \u3000"};
        // One table row carries one day and one time. The shorter list is filled up with a text
        // that reads as neither.
        for (int i = 0; i < qMax(days.size(), times.size()); ++i)
            gadoCn->execute(QStringLiteral("INSERT INTO DAYREAD (d, t) VALUES (?, ?)"),
                            {i < days.size() ? QVariant(days[i]) : QVariant(QStringLiteral("zzz")),
                             i < times.size() ? QVariant(times[i]) : QVariant(QStringLiteral("zz"))});
        auto found = [](const QString& where, const QVariantList& params, const char* column) {
            QStringList out;
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT %1 FROM DAYREAD WHERE ").arg(QLatin1String(column))
                                            + where,
                                        params);
            while (q.next())
                out << q.value(0).toString();
            // Sorted in C++ on both sides, because the order the database gives these texts
            // depends on its collation.
            out.sort();
            return out;
        };
        // Runs the C++ reader over the same list and keeps the texts as stored. keep is also
        // called with an invalid date for a text that is no day, so each condition has to turn
        // that away.
        auto expected = [&](auto keep) {
            QStringList out;
            for (const QString& d : days)
                if (keep(GfncStoredDate(d)))
                    out << d;
            out.sort();
            return out;
        };
        // An ordinary day, a day with one stored value, the last day of a month, the last day of a
        // year and a leap day.
        for (const QDate day : {QDate(2024, 6, 4), QDate(2024, 6, 3), QDate(2024, 6, 30), QDate(2023, 12, 31),
                                QDate(2024, 2, 29)}) {
            QVariantList p;
            // The function returns the condition and appends its values to p, so text and list
            // must be passed on together and p must start empty for each condition.
            const QString where = GfncStoredDaySql(QStringLiteral("d"), day, p);
            QCOMPARE(found(where, p, "d"), expected([&](const QDate& d) { return d == day; }));
            // Two empty lists would also agree, so each of these days must really find something.
            QVERIFY(!found(where, p, "d").isEmpty());
            // The same values listed as stored, each once.
            QStringList texts = GfncStoredDayTexts(*gadoCn, QStringLiteral("DAYREAD"), QStringLiteral("d"), day);
            texts.sort();
            QCOMPARE(texts, expected([&](const QDate& d) { return d == day; }));
            // Beside another column: the same rows outside a transaction and
            // inside one, where the values are looked up first.
            for (const bool inside : {false, true}) {
                if (inside)
                    gadoCn->begin();
                QVariantList bp;
                const QString beside = GfncStoredDayBesideSql(*gadoCn, QStringLiteral("DAYREAD"), QStringLiteral("x.d"),
                                                              day, bp);
                QStringList rows;
                QSqlQuery q = gadoCn->query(QStringLiteral("SELECT x.d FROM DAYREAD x WHERE ") + beside, bp);
                while (q.next())
                    rows << q.value(0).toString();
                // The read is finished before the roll-back, so no open result is left on the
                // connection when the transaction ends.
                q.finish();
                rows.sort();
                if (inside)
                    gadoCn->rollback();
                QCOMPARE(rows, expected([&](const QDate& d) { return d == day; }));
            }
        }
        // An invalid day has no texts; it must not match the values that read as no day.
        QVERIFY(GfncStoredDayTexts(*gadoCn, QStringLiteral("DAYREAD"), QStringLiteral("d"), QDate()).isEmpty());
        // An invalid first date leaves the range open at its lower end. The list includes a range
        // of one day and one whose start lies after its end, which has to find nothing.
        const QList<QPair<QDate, QDate>> ranges{{QDate(2024, 6, 1), QDate(2024, 6, 4)},
                                                {QDate(2024, 6, 4), QDate(2024, 6, 4)},
                                                {QDate(2024, 6, 5), QDate(2024, 6, 30)},
                                                {QDate(), QDate(2024, 6, 4)},
                                                {QDate(2023, 12, 31), QDate(2025, 1, 1)},
                                                {QDate(2020, 1, 1), QDate(2024, 6, 30)},
                                                {QDate(2024, 6, 5), QDate(2024, 6, 4)},
                                                {QDate(2024, 6, 4), QDate(9999, 12, 31)},
                                                {QDate(2000, 1, 1), QDate(2024, 12, 31)},
                                                {QDate(), QDate(2025, 1, 1)},
                                                {QDate(2024, 2, 1), QDate(2024, 2, 29)}};
        for (const auto& [from, to] : ranges) {
            QVariantList p;
            const QString where = GfncStoredDayRangeSql(*gadoCn, QStringLiteral("DAYREAD"), QStringLiteral("x.d"),
                                                        from, to, p);
            QStringList got;
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT x.d FROM DAYREAD x WHERE ") + where, p);
            while (q.next())
                got << q.value(0).toString();
            got.sort();
            // The validity check comes first because an unreadable text must stay out even when
            // the range has no lower end.
            const auto inRange = [&](const QDate& d) { return d.isValid() && d <= to && (!from.isValid() || d >= from); };
            QCOMPARE(got, expected(inRange));
            // The same range's values that are not zero-padded, as stored,
            // and its earliest day.
            QStringList spelt = GfncStoredDaySpellings(*gadoCn, QStringLiteral("DAYREAD"), QStringLiteral("d"), from, to);
            spelt.sort();
            QStringList unpadded;
            QDate earliest;
            // Works out both expected answers from the C++ reader: the texts that differ from the
            // padded form once trailing blanks are gone, and the earliest day. "2024/06/04 "
            // counts as padded, while " 2024/06/04" with a blank in front does not.
            for (const QString& d : expected(inRange)) {
                const QDate day = GfncStoredDate(d);
                if (GfncWithoutTrailingBlanks(QStringView(d)) != day.toString("yyyy/MM/dd"))
                    unpadded << d;
                if (!earliest.isValid() || day < earliest)
                    earliest = day;
            }
            QCOMPARE(spelt, unpadded);
            // Without a valid first date this function answers with no day, whereas the range
            // condition above treats the same argument as open.
            QCOMPARE(GfncEarliestStoredDay(*gadoCn, QStringLiteral("DAYREAD"), QStringLiteral("d"), from, to),
                     from.isValid() ? earliest : QDate());
        }
        // The zero-padded days of a range, as the search reads its frames.
        for (const auto& [from, to] : ranges) {
            QVariantList p;
            // This condition leaves out values with a one-digit month or day or a blank in front,
            // and it finds nothing when the first date is invalid.
            const QString where = GfncPaddedDayRangeSql(QStringLiteral("d"), from, to, p);
            QStringList want;
            for (const QString& d : days) {
                const QDate day = GfncStoredDate(d);
                if (day.isValid() && GfncWithoutTrailingBlanks(QStringView(d)) == day.toString("yyyy/MM/dd")
                    && from.isValid() && day >= from && day <= to)
                    want << d;
            }
            want.sort();
            QCOMPARE(found(where, p, "d"), want);
        }
        // A list of days, as the mail's lists read it.
        const QList<QList<QDate>> lists{{QDate(2024, 6, 4), QDate(2024, 6, 30), QDate()},
                                        {QDate(2024, 2, 29), QDate(2024, 6, 4), QDate(2024, 6, 4)},
                                        {},
                                        {QDate()}};
        // The lists include a repeated day, an invalid one and none at all. An empty list must
        // still give a condition the database accepts, and one that finds no row.
        for (const QList<QDate>& list : lists) {
            QVariantList p;
            const QString where = GfncStoredDaysSql(QStringLiteral("d"), list, p);
            // The validity check is needed because contains would find the invalid date of the
            // list for every text that is no day.
            QCOMPARE(found(where, p, "d"), expected([&](const QDate& d) { return d.isValid() && list.contains(d); }));
        }
        // Seconds do not matter for a match: "23:59:59" is found as 23:59. "9:40:60" is no time
        // and is not found as 09:40.
        for (const QString& time : {QStringLiteral("09:40"), QStringLiteral("10:00"), QStringLiteral("23:59")}) {
            QVariantList p;
            const QString where = GfncStoredTimeSql(QStringLiteral("t"), time, p);
            QStringList want;
            for (const QString& t : times)
                if (GfncNormalTime(t) == time)
                    want << t;
            want.sort();
            QCOMPARE(found(where, p, "t"), want);
        }
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT t, ") + GfncStoredMinutesSql(QStringLiteral("t"))
                                    + QStringLiteral(" FROM DAYREAD"));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const int m = GfncStoredMinutes(q.value(0).toString());
            // Null is tested before the number is read, because toInt would turn it into 0, which
            // is midnight and not "no time".
            QCOMPARE(q.value(1).isNull() ? -1 : q.value(1).toInt(), m);
        }
        // days is the longer of the two lists, so its size is the number of rows inserted.
        QCOMPARE(rows, days.size());
        GfncDbDisconnect();
    }

    void storedDayBounds_data()
    {
        // Each row lists stored texts and three expected answers: the latest day, the latest when
        // 1 June 2024 is given as limit, and the earliest. An empty answer means that no stored
        // text is a day.
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("latestBeforeJune");
        QTest::addColumn<QString>("earliest");
        QTest::newRow("padded") << QStringList{"2024/05/02", "2024/06/30", "2024/01/15"} << "2024/06/30"
                                << "2024/05/02" << "2024/01/15";
        // As text "2024/5/2" sorts after "2024/06/30" because 5 is greater than 0, so a plain MAX
        // over the column would return the wrong day.
        QTest::newRow("unpadded sorts last") << QStringList{"2024/5/2", "2024/06/30", "2024/04/01"} << "2024/06/30"
                                             << "2024/05/02" << "2024/04/01";
        QTest::newRow("unpadded is latest") << QStringList{"2024/12/5", "2024/12/03", "2024/1/9"} << "2024/12/05"
                                            << "2024/01/09" << "2024/01/09";
        QTest::newRow("no date skipped") << QStringList{"zzz", "2024/05/02", "2024/5/1"} << "2024/05/02"
                                         << "2024/05/02" << "2024/05/01";
        QTest::newRow("nothing") << QStringList{"zzz"} << "" << "" << "";
        // By character code a blank or tab sorts before a digit, so " 2024/12/9" would be missed
        // by a plain MAX although it is the latest day.
        QTest::newRow("leading blank is latest") << QStringList{" 2024/12/9", "2024/06/30", "\t2024/1/9"}
                                                 << "2024/12/09" << "2024/01/09" << "2024/01/09";
        QTest::newRow("wide blanks") << QStringList{"\u30002024/7/1", "2024/05/02", "2024/5/1\r", "\u00A02024/5/3"}
                                     << "2024/07/01" << "2024/05/03" << "2024/05/01";
        QTest::newRow("blanks alone") << QStringList{" ", "\t\u3000", "2024/02/01"} << "2024/02/01"
                                      << "2024/02/01" << "2024/02/01";
        // As text "2024/05/1" lies between "2024/05/02" and "2024/05/20", so a plain MIN would
        // return the 2nd in place of the 1st.
        QTest::newRow("a one-digit day among padded ones") << QStringList{"2024/05/1", "2024/05/02", "2024/05/20"}
                                                           << "2024/05/20" << "2024/05/20" << "2024/05/01";
    }

    // The zero-padded days and stamps the SQL orders and compares by their
    // text, on either engine: ten characters, digits where digits go, alone
    // or followed by a blank and more.
    void paddedDates_data()
    {
        // The condition tests the form of the text, which decides whether comparing texts is the
        // same as comparing dates. A blank in front or a missing zero would break that order,
        // whereas a time after the day does not.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("padded");
        QTest::newRow("a day") << "2024/03/08" << true;
        QTest::newRow("a stamp") << "2024/03/08 10:00:00" << true;
        QTest::newRow("a blank after") << "2024/03/08\t" << true;
        QTest::newRow("a one-digit day") << "2024/03/8" << false;
        QTest::newRow("a one-digit day, a stamp") << "2024/03/8 10:00" << false;
        QTest::newRow("a one-digit day, a blank after") << "2024/03/8 " << false;
        QTest::newRow("a letter") << "2024/0a/08" << false;
        QTest::newRow("more after the day") << "2024/03/08x" << false;
        QTest::newRow("a blank before") << " 2024/03/08" << false;
    }
    void paddedDates()
    {
        QFETCH(QString, value);
        QFETCH(bool, padded);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // The log table serves as the place for the value; fname 'x' keeps the row apart from
        // anything the program logs itself.
        gadoCn->execute(QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES (?, 'x', 'x')"), {value});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'x' AND ")
                       + GfncPaddedDateSql(QStringLiteral("hdate"))),
                 padded ? 1 : 0);
        GfncDbDisconnect();
    }
    void storedDayBounds()
    {
        QFETCH(QStringList, days);
        QFETCH(QString, latest);
        QFETCH(QString, latestBeforeJune);
        QFETCH(QString, earliest);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        for (const QString& d : days)
            gadoCn->execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, 'x')"), {d});
        // Turns an invalid date into the empty text that the data rows use for "no day".
        auto text = [](const QDate& d) { return d.isValid() ? d.toString("yyyy/MM/dd") : QString(); };
        QCOMPARE(text(GfncLatestStoredDay(*gadoCn, "MEMO", "ymd")), latest);
        // The limit takes 2024/06/30 out of the first row's days and leaves 2024/05/02 as the
        // latest.
        QCOMPARE(text(GfncLatestStoredDay(*gadoCn, "MEMO", "ymd", QDate(2024, 6, 1))), latestBeforeJune);
        QCOMPARE(text(GfncEarliestStoredDay(*gadoCn, "MEMO", "ymd")), earliest);
        GfncDbDisconnect();
    }

    void timeTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        QCOMPARE(GfncTimeToMinutes(text), minutes);
        // The way back is compared in minutes and not as text, because "9:05" and "09:05" both
        // give 545 and just one of them can be what GfncMinutesToTime writes.
        if (minutes >= 0)
            QCOMPARE(GfncTimeToMinutes(GfncMinutesToTime(minutes)), minutes);
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the output of moc has to be included here,
// after the class definition; without it the meta-object that lets Qt Test find the slots would be
// missing at link time.
KORVO_TEST_MAIN(TestFrames)
#include "tst_frames.moc"
