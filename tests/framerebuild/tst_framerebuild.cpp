// The frame rebuild of the settings save on a clinic in use with bookings:
// the questions, No leaving everything as it was, the frames afterwards, the
// bookings released or deleted and listed, a failure inside the transaction
// leaving nothing, and the time a large clinic takes.

#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "settings/frameRebuild.h"
#include "settings/systemSave.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/testdb.h"
#include "tests/support/visitkinds.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace settingsave;
using namespace testsupport::settingsfixture;

namespace {

// 30-minute frames; Monday to Wednesday and Friday 09:00-11:00, Saturday
// 09:00-10:00, Thursday and Sunday closed; 山田 (2 places) and 佐藤 (1).
SystemInput smallInput()
{
    SystemInput in;
    in.knjName = QStringLiteral("さくら歯科");
    in.knaName = QStringLiteral("ｻｸﾗｼｶ");
    in.miniTimeIndex = 1;
    in.rsvBase = 0;
    in.maxDrNum = 10;
    in.chairNum = 1;
    in.list = {{QVariant(), QStringLiteral("山田"), 1, 1}, {QVariant(), QStringLiteral("佐藤"), 0, 2}};
    while (in.list.size() < in.maxDrNum)
        in.list << ListRow{};
    const WeekInput open = day(QStringLiteral("09:00"), QStringLiteral("11:00"));
    in.week = {open, open, open, closedDay(), open, day(QStringLiteral("09:00"), QStringLiteral("10:00")), closedDay()};
    in.care = {{QStringLiteral("検診"), QStringLiteral("30")}};
    return in;
}

QVariant scalar(const QString& sql)
{
    return gadoCn->scalar(sql);
}

// One booking over consecutive frames of one place.
void book(int rsvid, int drid, const QString& ymd, const QStringList& starts, int ttno, const QString& ptid,
          const QVariant& ftelno = {})
{
    for (int i = 0; i < starts.size(); ++i) {
        const int n = gadoCn->execute(
            QStringLiteral("UPDATE RESERV SET rsvid = ?, ptid = ?, startf = ?, firstf = ?, nexttmin = ?, ftelno = ?, "
                           "status = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
            {rsvid, ptid, i == 0 ? 0 : 1, i == 0 ? 1 : 0, int(starts.size()) * 30, ftelno, 1, drid, ymd, starts[i],
             ttno});
        QCOMPARE(n, 1);
    }
}

// A booking as the outside telephone system writes it (gid "C"): its own
// number, which a booking of the program may also carry, or none (Null).
void bookOutside(const QVariant& rsvid, int drid, const QString& ymd, const QStringList& starts, int ttno,
                 const QString& ptid)
{
    for (int i = 0; i < starts.size(); ++i) {
        const int n = gadoCn->execute(
            QStringLiteral("UPDATE RESERV SET rsvid = ?, ptid = ?, startf = ?, firstf = 0, nexttmin = ?, status = 0, "
                           "gid = 'C' WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
            {rsvid, ptid, i == 0 ? 0 : 1, int(starts.size()) * 30, drid, ymd, starts[i], ttno});
        QCOMPARE(n, 1);
    }
}

// A patient whose bookings the other desk or the telephone system makes.
void addPatient(const QString& ptid)
{
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, Mtelno) VALUES (?, ?, ?, ?)"),
                    {ptid, QStringLiteral("外線 太郎"), QStringLiteral("ｶﾞｲｾﾝ"), QStringLiteral("090-9999-0000")});
}

// The small clinic set up on Monday with three bookings, all checked in:
//   101 山田 Monday 10:00-11:00 place 1 (patient 00000001, mobile and home numbers)
//   102 山田 Tuesday 09:00-09:30 place 2 (a patient not yet registered)
//   103 佐藤 Wednesday 09:30-10:00 place 1 (patient 00000002, employer number only)
// Monday, today, has been closed (101 is in the visit history) unless
// closeToday is false.
void smallClinicWithBookings(bool closeToday = true)
{
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {6});
    SystemSave first;
    QCOMPARE(first.save(smallInput(), kMon), SaveResult::FirstSetup);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 54);
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, Mtelno, htelno) VALUES (?, ?, ?, ?, ?)"),
                    {QStringLiteral("00000001"), QStringLiteral("田中 花子"), QStringLiteral("ﾀﾅｶ"),
                     QStringLiteral("090-1111-2222"), QStringLiteral("03-3333-4444")});
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, Jtelno) VALUES (?, ?, ?, ?)"),
                    {QStringLiteral("00000002"), QStringLiteral("佐々木"), QStringLiteral("ｻｻｷ"),
                     QStringLiteral("03-5555-6666")});
    book(101, 1, QStringLiteral("2024/06/03"), {QStringLiteral("10:00"), QStringLiteral("10:30")}, 1,
         QStringLiteral("00000001"));
    book(102, 1, QStringLiteral("2024/06/04"), {QStringLiteral("09:00")}, 2, QStringLiteral("XXXXXXXX"),
         QStringLiteral("080-0000-0000"));
    book(103, 2, QStringLiteral("2024/06/05"), {QStringLiteral("09:30")}, 1, QStringLiteral("00000002"));
    if (closeToday)
        QVERIFY(closeDay(kMon));
}

// The window's input after the change named.
SystemInput changed(const QString& change)
{
    SystemInput in = smallInput();
    in.list[0].drid = 1;
    in.list[1].drid = 2;
    if (change == QLatin1String("count"))
        in.list[0].countIndex = 0;
    else if (change == QLatin1String("remove"))
        in.list[1] = ListRow{};
    else if (change == QLatin1String("hours"))
        in.week[0].end1 = QStringLiteral("10:30");
    else if (change == QLatin1String("closed")) {
        in.week[0].closed = true;
        in.week[0].weeks[0] = true;
    } else if (change == QLatin1String("length60"))
        in.miniTimeIndex = 0;
    else if (change == QLatin1String("length15"))
        in.miniTimeIndex = 2;
    else if (change == QLatin1String("basis")) {
        in.rsvBase = 1;
        in.rsvStandard = QStringLiteral("チェア");
    } else if (change == QLatin1String("lunch"))
        in.week[1] = day(QStringLiteral("09:00"), QStringLiteral("09:30"), QStringLiteral("10:00"),
                         QStringLiteral("11:00"));
    else if (change == QLatin1String("add"))
        in.list[2] = {QVariant(), QStringLiteral("鈴木"), 2, 3};
    return in;
}

QString message(int msgNo, const QStringList& params = {})
{
    QString t = gadoCn->scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {msgNo}).toString();
    t.replace(QStringLiteral("\\n"), QStringLiteral("\r"));
    for (const QString& p : params)
        t.replace(t.indexOf(QStringLiteral("%s")), 2, p);
    return t;
}

QStringList texts(const msgbox::Script& script)
{
    QStringList out;
    for (const msgbox::Shown& s : script.shown())
        out << s.text;
    return out;
}

QStringList snapshot()
{
    QStringList s;
    s << rows(QStringLiteral("SELECT dentname, minitime, rsvbasef, chairnum, lastday FROM SYS_OPE"));
    s << rows(QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR ORDER BY drid"));
    s << rows(QStringLiteral("SELECT day, CLOSEF, week1, start1, end1, start2, end2 FROM WEEK ORDER BY day"));
    s << rows(QStringLiteral("SELECT drid, tymd, closef, status, rsvmax FROM DR_SCH ORDER BY drid, tymd"));
    s << rows(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, rsvid, ptid, startf FROM RESERV "
                             "ORDER BY drid, tymd, stime, ttno"));
    s << rows(QStringLiteral("SELECT drid FROM PATIENT ORDER BY ptid"));
    return s;
}

QList<int> removedIds(const SystemSave& save)
{
    QList<int> ids;
    for (const RemovedReservation& r : save.removed())
        ids << r.rsvid;
    std::sort(ids.begin(), ids.end());
    return ids;
}

const QString kBooked = QStringLiteral(
    "SELECT rsvid, tymd, stime, etime, ttno, startf FROM RESERV WHERE rsvid IS NOT NULL ORDER BY rsvid, stime, ttno");

} // namespace

class TestFrameRebuild : public QObject {
    Q_OBJECT

    // The change kinds on the small clinic with its three bookings.
    void changeTable()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("asked");  // message numbers with their parameter
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QStringList>("booked");
        const QString a1 = QStringLiteral("101|2024/06/03|10:00|10:30|1|0");
        const QString a2 = QStringLiteral("101|2024/06/03|10:30|11:00|1|1");
        const QString b = QStringLiteral("102|2024/06/04|09:00|09:30|2|0");
        const QString c = QStringLiteral("103|2024/06/05|09:30|10:00|1|0");
        // A lowered count: the booking at place 2 goes with every place-2 frame of 山田.
        QTest::newRow("count lowered") << "count" << QStringList{"29:同時人数"} << QList<int>{102} << 36
                                       << QStringList{a1, a2, c};
        QTest::newRow("doctor removed") << "remove" << QStringList{"30"} << QList<int>{103} << 36
                                        << QStringList{a1, a2, b};
        // Monday's end 11:00 -> 10:30: the 10:30 frames go, booking 101 is released whole.
        QTest::newRow("hours") << "hours" << QStringList{"29:時間"} << QList<int>{101} << 51 << QStringList{b, c};
        QTest::newRow("closed day") << "closed" << QStringList{"29:休日"} << QList<int>{101} << 42
                                    << QStringList{b, c};
        // 30 -> 60 does not split: every booking is listed, frames made anew.
        QTest::newRow("longer frames") << "length60" << QStringList{"29:最小予約単位"} << QList<int>{101, 102, 103}
                                       << 27 << QStringList{};
        QTest::newRow("shorter frames")
            << "length15" << QStringList{"45"} << QList<int>{} << 108
            << QStringList{"101|2024/06/03|10:00|10:15|1|0", "101|2024/06/03|10:15|10:30|1|1",
                           "101|2024/06/03|10:30|10:45|1|1", "101|2024/06/03|10:45|11:00|1|1",
                           "102|2024/06/04|09:00|09:15|2|0", "102|2024/06/04|09:15|09:30|2|1",
                           "103|2024/06/05|09:30|09:45|1|0", "103|2024/06/05|09:45|10:00|1|1"};
        QTest::newRow("basis") << "basis" << QStringList{"27", "29:予約基準"} << QList<int>{101, 102, 103} << 36
                               << QStringList{};
        // Tuesday gets a break 09:30-10:00: 102 (09:00-09:30) stays.
        QTest::newRow("lunch break") << "lunch" << QStringList{} << QList<int>{} << 51 << QStringList{a1, a2, b, c};
        QTest::newRow("doctor added") << "add" << QStringList{} << QList<int>{} << 54 + 18 * 3
                                      << QStringList{a1, a2, b, c};
    }

    static QStringList expectedTexts(const QStringList& asked)
    {
        QStringList out;
        for (const QString& a : asked) {
            const QStringList parts = a.split(QLatin1Char(':'));
            out << message(parts[0].toInt(), parts.mid(1));
        }
        return out;
    }

private Q_SLOTS:
    void init() { Clock::set(kNow); }

    void cleanup()
    {
        SystemSave::stepHook() = nullptr;
        FrameRebuild::removalHook() = nullptr;
        FrameRebuild::splitHook() = nullptr;
        Clock::set({});
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    void rebuild_data() { changeTable(); }

    void rebuild()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, asked);
        QFETCH(QList<int>, removed);
        QFETCH(int, frames);
        QFETCH(QStringList, booked);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();

        gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET firstf = 1, ftime = 90, atime = 120, adr = 2, adrid = 2"));
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET DrId = 2 WHERE ptid = '00000002'"));
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        QCOMPARE(texts(script), expectedTexts(asked));
        // The outside system's lengths stay whole multiples of the frame length.
        QCOMPARE(rows(QStringLiteral("SELECT ftime, atime FROM ATRSV_INIT")),
                 QStringList{change == QLatin1String("length60") ? "60|120" : "90|120"});
        // References to a doctor that is gone (or to every doctor, when the
        // basis changes) are cleared.
        const bool unbound = change == QLatin1String("remove") || change == QLatin1String("basis");
        QCOMPARE(rows(QStringLiteral("SELECT adr, adrid FROM ATRSV_INIT")), QStringList{unbound ? "0|0" : "2|2"});
        QCOMPARE(rows(QStringLiteral("SELECT DrId FROM PATIENT WHERE ptid = '00000002'")),
                 QStringList{unbound ? "0" : "2"});
        QCOMPARE(removedIds(save), removed);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), frames);
        QCOMPARE(rows(kBooked), booked);
        QVERIFY(!gadoCn->inTransaction());
        // No frame is left twice or overlapping another of the same place.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV a JOIN RESERV b ON a.drid = b.drid AND "
                                      "a.tymd = b.tymd AND a.ttno = b.ttno AND a.stime < b.stime AND b.stime < a.etime")),
                 0);
        // Every doctor or item has a day row (doctor basis) per generated day and
        // carries its count there.
        if (change != QLatin1String("basis"))
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH d JOIN DOCTOR r ON d.drid = r.drid "
                                          "WHERE d.rsvmax <> r.rsvmax")),
                     0);
        // A released booking leaves free frames where its frames stay.
        if (change == QLatin1String("hours"))
            QCOMPARE(rows(QStringLiteral("SELECT ttno, startf, firstf, status FROM RESERV WHERE drid = 1 AND tymd = "
                                         "'2024/06/03' AND stime = '10:00' AND ptid IS NULL ORDER BY ttno")),
                     (QStringList{"1|0|0|0", "2|0|0|0"}));
        if (change == QLatin1String("closed"))
            QCOMPARE(rows(QStringLiteral("SELECT DISTINCT closef FROM DR_SCH WHERE tymd = '2024/06/03'")),
                     QStringList{"1"});
        if (change == QLatin1String("remove")) {
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE drid = 2")), 0);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DOCTOR WHERE drid = 2")), 0);
        }
        if (change == QLatin1String("add"))
            QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR WHERE drid = 3")),
                     QStringList{"3|鈴木|3|3"});
        if (change == QLatin1String("basis"))
            QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR ORDER BY drid")),
                     (QStringList{"1|山田|1", "2|佐藤|1", "9999|全チェア|1"}));
    }

    // The same changes with the bookings of the last two frame days dated as
    // the outside system writes them (102 on "2024/6/4", 103 on the last day
    // "2024/06/05 ", or "2024/6/5" where the column keeps no blank): the same
    // questions, the same bookings listed or left whole, and no frame made
    // twice beside them.
    void rebuildOverSpeltDays_data() { changeTable(); }

    void rebuildOverSpeltDays()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, asked);
        QFETCH(QList<int>, removed);
        QFETCH(int, frames);
        QFETCH(QStringList, booked);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        const bool sqlite = gadoCn->engine() == db::Engine::SQLite;
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/6/4' WHERE rsvid = 102"));
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE rsvid = 103"),
                        {sqlite ? QStringLiteral("2024/06/05 ") : QStringLiteral("2024/6/5")});
        // The doctor days spelt so too, and a past day of each doctor spelt
        // "2024/5/31" (which sorts after "2024/06/03") with the doctor's count:
        // no change from the processing date on touches it.
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET tymd = '2024/6/4' WHERE tymd = '2024/06/04'"));
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET tymd = ? WHERE tymd = '2024/06/05'"),
                        {sqlite ? QStringLiteral("2024/06/05 ") : QStringLiteral("2024/6/5")});
        gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) "
                                       "SELECT drid, '2024/5/31', 0, 0, rsvmax FROM DOCTOR WHERE drid IN (1, 2)"));
        const QString pastDays = QStringLiteral("SELECT drid, tymd, status, rsvmax FROM DR_SCH WHERE tymd = '2024/5/31' "
                                                "ORDER BY drid");
        const QStringList past = rows(pastDays);
        QCOMPARE(past.size(), 2);
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        QCOMPARE(texts(script), expectedTexts(asked));
        QCOMPARE(removedIds(save), removed);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), frames);
        // The booked frames, each day read as the day it means.
        QStringList got;
        {
            QSqlQuery q = gadoCn->query(kBooked);
            while (q.next())
                got << QStringLiteral("%1|%2|%3|%4|%5|%6")
                           .arg(q.value(0).toString(), GfncStoredDate(q.value(1)).toString(QStringLiteral("yyyy/MM/dd")),
                                GfncNormalTime(q.value(2).toString()), GfncNormalTime(q.value(3).toString()),
                                q.value(4).toString(), q.value(5).toString());
        }
        std::sort(got.begin(), got.end());
        QStringList want = booked;
        std::sort(want.begin(), want.end());
        QCOMPARE(got, want);
        // No place holds two frames at one time, however the days are spelt.
        QHash<QString, QList<QPair<int, int>>> places;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno FROM RESERV"));
        while (q.next()) {
            const QString place = QStringLiteral("%1|%2|%3").arg(q.value(0).toInt()).arg(
                GfncStoredDate(q.value(1)).toString(QStringLiteral("yyyy/MM/dd"))).arg(q.value(4).toInt());
            const int st = GfncStoredMinutes(q.value(2).toString()), et = GfncStoredMinutes(q.value(3).toString());
            for (const auto& [s2, e2] : std::as_const(places[place]))
                QVERIFY2(et <= s2 || e2 <= st, qPrintable(place + QLatin1Char(' ') + q.value(2).toString()));
            places[place].append({st, et});
        }
        QCOMPARE(rows(pastDays), change == QLatin1String("basis") ? QStringList{} : past);
        // Every coming doctor day carries its doctor's count, however spelt.
        if (change != QLatin1String("basis"))
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH d JOIN DOCTOR r ON d.drid = r.drid "
                                          "WHERE d.rsvmax <> r.rsvmax AND d.tymd <> '2024/5/31'")),
                     0);
        QVERIFY(!gadoCn->inTransaction());
    }

    // Any answer but Yes ends the save with nothing written.
    // A doctor's day stored twice, spelt two ways (another program wrote
    // "2024/6/7" beside the program's row): the frames made anew follow the
    // day's row, the one spelt "yyyy/mm/dd", as the week reads it.
    void rebuildReadsTheDaysRow_data()
    {
        QTest::addColumn<int>("dayStatus");     // of the row "2024/06/07"
        QTest::addColumn<int>("besideStatus");  // of the row "2024/6/7"
        QTest::addColumn<int>("frames");        // 山田's that Friday, 60-minute frames
        QTest::newRow("absent all day, present beside") << 1 << 0 << 0;
        QTest::newRow("present, absent beside") << 0 << 1 << 4;
    }

    void rebuildReadsTheDaysRow()
    {
        QFETCH(int, dayStatus);
        QFETCH(int, besideStatus);
        QFETCH(int, frames);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = ? WHERE drid = 1 AND tymd = '2024/06/07'"),
                        {dayStatus});
        gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, closef, status, rsvmax) "
                                       "VALUES (1, '2024/6/7', 0, ?, 2)"),
                        {besideStatus});
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(QStringLiteral("length60")), kMon), SaveResult::Saved);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = '2024/06/07'")), frames);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = '2024/6/7'")), 0);
    }

    void declined_data() { changeTable(); }

    void declined()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, asked);
        if (asked.isEmpty())
            QSKIP("no question for this change");
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        const QStringList before = snapshot();

        msgbox::Script script({7});
        SystemSave save;
        SystemInput in = changed(change);
        in.knjName = QStringLiteral("別の名前");
        QCOMPARE(save.save(in, kMon), SaveResult::Declined);
        QCOMPARE(texts(script), expectedTexts(asked).mid(0, 1));
        QCOMPARE(snapshot(), before);
        QVERIFY(save.removed().isEmpty());
        QVERIFY(!gadoCn->inTransaction());
    }

    // The list rows: era date and start, patient number, name and telephone.
    // Bookings taken by a changed weekly pattern are listed without their
    // patient number (the ID column stays empty).
    void listRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("longer frames") << "length60"
                                       << QStringList{
                                              "令和6年6月3日 10:00|00000001|田中 花子|090-1111-2222|101|2024/06/03 10:00",
                                              "令和6年6月4日 09:00|XXXXXXXX|★新規患者|080-0000-0000|102|2024/06/04 09:00",
                                              "令和6年6月5日 09:30|00000002|佐々木|03-5555-6666|103|2024/06/05 09:30"};
        QTest::newRow("count lowered")
            << "count" << QStringList{"令和6年6月4日 09:00|XXXXXXXX|★新規患者|080-0000-0000|102|2024/06/04 09:00"};
        QTest::newRow("weekly pattern: hours")
            << "hours" << QStringList{"令和6年6月3日 10:00||田中 花子|090-1111-2222|101|2024/06/03 10:00"};
        QTest::newRow("weekly pattern: closed day")
            << "closed" << QStringList{"令和6年6月3日 10:00||田中 花子|090-1111-2222|101|2024/06/03 10:00"};
    }

    void listRows()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, rows);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        msgbox::Script script({6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        QStringList got;
        for (const RemovedReservation& r : save.removed())
            got << QStringList{r.rsvdate, r.ptid, r.knjname, r.telno, QString::number(r.rsvid),
                               r.tymd.toString(QStringLiteral("yyyy/MM/dd HH:mm"))}
                       .join(QLatin1Char('|'));
        QCOMPARE(got, rows);
    }

    // A failure at any step inside the transaction leaves nothing changed and
    // no list.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("change");
        for (const char* s : {"delrsv", "system", "crtrsv", "frames"}) {
            QTest::newRow((QByteArray(s) + " hours").constData()) << QString::fromLatin1(s) << "hours";
            QTest::newRow((QByteArray(s) + " count").constData()) << QString::fromLatin1(s) << "count";
        }
        QTest::newRow("doctors basis") << "doctors" << "basis";
    }

    void failureLeavesNothing()
    {
        QFETCH(QString, step);
        QFETCH(QString, change);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        const QStringList before = snapshot();
        SystemSave::stepHook() = [step](const QString& s) {
            if (s == step)
                throw db::Error(QStringLiteral("テストの失敗: ") + s);
        };
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Failed);
        QCOMPARE(snapshot(), before);
        QVERIFY(save.removed().isEmpty());
        QVERIFY(!gadoCn->inTransaction());
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")) >= 1);
    }

    // Tuesday gains an afternoon band 14:00-16:00: a doctor absent in the
    // afternoon gets no frames there, a partly absent one none inside his
    // range, a present one every place; the other Tuesday rows are untouched.
    void newBandFollowsDoctorDays()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 3 WHERE drid = 1 AND tymd = '2024/06/04'"));
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 4, Startt1 = '14:00', Endt1 = '15:00' "
                                       "WHERE drid = 2 AND tymd = '2024/06/04'"));
        SystemInput in = changed(QString());
        in.week[1] = day(QStringLiteral("09:00"), QStringLiteral("11:00"), QStringLiteral("14:00"),
                         QStringLiteral("16:00"));
        msgbox::Script script;
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(texts(script), QStringList{});
        QCOMPARE(rows(QStringLiteral("SELECT drid, stime, etime, ttno FROM RESERV WHERE tymd = '2024/06/04' AND "
                                     "stime >= '14:00' ORDER BY drid, stime, ttno")),
                 (QStringList{"2|15:00|15:30|1", "2|15:30|16:00|1"}));
        // The next Tuesday is beyond the horizon; the morning keeps its 12 frames.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/06/04' AND stime < '12:00'")), 12);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 56);
    }

    // A new frame length or basis, or a pattern that releases today's
    // booking, is refused while today holds a checked-in booking that the
    // daily closing has not yet taken in: nothing is asked or written. After
    // the closing the same save goes through and the visit stays in the history.
    // The booking is the program's own, or stored as the outside system may
    // store it: each is a visit the closing copies.
    void checkedInTodayNotClosed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("kind");
        for (const char* c : {"length60", "length15", "basis", "hours"}) {
            for (const char* k : {"", "startf Null", "no number", "unpadded day"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(c),
                                                                        *k ? QLatin1String(k) : QLatin1String("program"))))
                    << QString::fromLatin1(c) << QString::fromLatin1(k);
        }
    }

    void checkedInTodayNotClosed()
    {
        QFETCH(QString, change);
        QFETCH(QString, kind);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings(false);
        testsupport::visitkinds::rewrite(kind, 101, kMon);
        const QStringList before = snapshot();
        {
            msgbox::Script script;
            SystemSave save;
            QCOMPARE(save.save(changed(change), kMon), SaveResult::Refused);
            QCOMPARE(save.refusedDay(), kMon);
            QCOMPARE(texts(script), QStringList{});
            QCOMPARE(snapshot(), before);
            QVERIFY(!gadoCn->inTransaction());
            QCOMPARE(message(kMsgVisitsNotClosed, {QStringLiteral("2024年06月03日")}).contains(QStringLiteral("日次処理")),
                     true);
        }
        QVERIFY(closeDay(kMon));
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        if (kind.isEmpty())
            QCOMPARE(save.removed().isEmpty(), change == QLatin1String("length15"));  // a split removes nothing
        QCOMPARE(rows(QStringLiteral("SELECT ptid, rsvdate, Result FROM PT_RSV_HST")),
                 QStringList{"00000001|2024/06/03 10:00|1"});
        QCOMPARE(rows(QStringLiteral("SELECT lastdate FROM PATIENT WHERE ptid = '00000001'")),
                 QStringList{"2024/06/03"});
    }

    // A change of frame length that regenerates the frames keeps every
    // doctor's day as the schedule set it: an absence range on the new grid
    // stays as it is, one off the grid is widened to the frames it touches,
    // a doctor away in the morning stays away; no frame is made inside.
    void absencesSurviveLengthChange_data()
    {
        QTest::addColumn<int>("fromIndex");
        QTest::addColumn<int>("toIndex");
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("tuesday");  // 山田's frames that Tuesday: start|end|place
        QTest::newRow("30 to 60") << 1 << 0 << QStringList{"10:00", "11:00"} << QStringList{"10:00", "11:00"}
                                  << QStringList{"09:00|10:00|1", "09:00|10:00|2"};
        QTest::newRow("15 to 30") << 2 << 1 << QStringList{"10:15", "10:45"} << QStringList{"10:00", "11:00"}
                                  << QStringList{"09:00|09:30|1", "09:00|09:30|2", "09:30|10:00|1",
                                                 "09:30|10:00|2"};
        QTest::newRow("15 to 10") << 2 << 3 << QStringList{"10:15", "10:45"} << QStringList{"10:10", "10:50"}
                                  << QStringList{"09:00|09:10|1", "09:00|09:10|2", "09:10|09:20|1", "09:10|09:20|2",
                                                 "09:20|09:30|1", "09:20|09:30|2", "09:30|09:40|1", "09:30|09:40|2",
                                                 "09:40|09:50|1", "09:40|09:50|2", "09:50|10:00|1", "09:50|10:00|2",
                                                 "10:00|10:10|1", "10:00|10:10|2", "10:50|11:00|1", "10:50|11:00|2"};
    }

    void absencesSurviveLengthChange()
    {
        QFETCH(int, fromIndex);
        QFETCH(int, toIndex);
        QFETCH(QStringList, range);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, tuesday);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {6});
        SystemInput in = smallInput();
        in.miniTimeIndex = fromIndex;
        {
            SystemSave first;
            QCOMPARE(first.save(in, kMon), SaveResult::FirstSetup);
        }
        // 山田 away 10:15-10:45 (or 10:00-11:00) on Tuesday, 佐藤 away Wednesday morning.
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 4, Startt1 = ?, Endt1 = ? "
                                       "WHERE drid = 1 AND tymd = '2024/06/04'"),
                        {range[0], range[1]});
        gadoCn->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = '2024/06/04' AND stime < ? "
                                       "AND etime > ?"),
                        {range[1], range[0]});
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 2 WHERE drid = 2 AND tymd = '2024/06/05'"));
        gadoCn->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 2 AND tymd = '2024/06/05'"));

        in = changed(QString());
        in.miniTimeIndex = toIndex;
        msgbox::Script script({6});
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT drid, tymd, status, Startt1, Endt1 FROM DR_SCH WHERE status <> 0 "
                                     "ORDER BY drid, tymd")),
                 (QStringList{"1|2024/06/04|4|" + kept[0] + "|" + kept[1], "2|2024/06/05|2|<null>|<null>"}));
        QCOMPARE(rows(QStringLiteral("SELECT stime, etime, ttno FROM RESERV WHERE drid = 1 AND tymd = '2024/06/04' "
                                     "ORDER BY stime, ttno")),
                 tuesday);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2 AND tymd = '2024/06/05'")), 0);
        // The other days are whole: 佐藤 on Tuesday has every frame of 09:00-11:00.
        const int len = QList<int>{60, 30, 15, 10}[toIndex];
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2 AND tymd = '2024/06/04'")), 120 / len);
    }

    // Frames split to a shorter length keep the care type of their booking.
    void splitKeepsCareType()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET careid = 1 WHERE rsvid = 101"));
        gadoCn->execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (2, ?, 30)"),
                        {QStringLiteral("抜歯")});
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET careid = 2 WHERE rsvid = 103"));
        SystemInput in = changed(QStringLiteral("length15"));
        in.care = {{QStringLiteral("検診"), QStringLiteral("30"), 1}, {QStringLiteral("抜歯"), QStringLiteral("30"), 2}};
        msgbox::Script script({6});
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT rsvid, careid, COUNT(*) FROM RESERV WHERE rsvid IS NOT NULL "
                                     "GROUP BY rsvid, careid ORDER BY rsvid")),
                 (QStringList{"101|1|4", "102|0|2", "103|2|2"}));
    }

    // A day whose count was set on its own in the doctor's schedule keeps
    // its places and its count when the doctor's count is lowered.
    void loweredCountKeepsOwnDayCounts()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET rsvmax = 3 WHERE drid = 1 AND tymd = '2024/06/04'"));
        QSqlQuery ins = gadoCn->prepare(QStringLiteral(
            "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status, gid) "
            "VALUES (1, '2024/06/04', ?, ?, 3, 0, 0, 0, 'G')"));
        for (const auto& [st, et] : {std::pair{"09:00", "09:30"}, {"09:30", "10:00"}, {"10:00", "10:30"},
                                     {"10:30", "11:00"}})
            gadoCn->run(ins, {QString::fromLatin1(st), QString::fromLatin1(et)});
        msgbox::Script script;
        SystemSave save;
        QCOMPARE(save.save(changed(QStringLiteral("count")), kMon), SaveResult::Saved);
        QCOMPARE(texts(script), QStringList{});  // the booking at place 2 is on the day of its own count
        QVERIFY(save.removed().isEmpty());
        QCOMPARE(rows(QStringLiteral("SELECT tymd, rsvmax FROM DR_SCH WHERE drid = 1 AND tymd <= '2024/06/05' "
                                     "ORDER BY tymd")),
                 (QStringList{"2024/06/03|1", "2024/06/04|3", "2024/06/05|1"}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = '2024/06/04'")), 12);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND ttno > 1 AND tymd <> "
                                      "'2024/06/04'")),
                 0);
        QCOMPARE(rows(QStringLiteral("SELECT rsvid, ttno FROM RESERV WHERE rsvid = 102")), QStringList{"102|2"});
    }

    // 60 -> 30 minutes splits every frame inside the new bands; a band end
    // moved to 10:30 at the same time cuts the last frame's second half.
    void splitWithBandEnd()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {6});
        SystemInput in = smallInput();
        in.miniTimeIndex = 0;
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::FirstSetup);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 27);
        book(201, 1, QStringLiteral("2024/06/03"), {QStringLiteral("09:00")}, 1, QStringLiteral("XXXXXXXX"));
        in.list[0].drid = 1;
        in.list[1].drid = 2;
        in.miniTimeIndex = 1;
        in.week[0].end1 = QStringLiteral("10:30");
        msgbox::Script script({6, 6});
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(texts(script), QStringList{message(45)});
        QVERIFY(save.removed().isEmpty());
        QCOMPARE(rows(QStringLiteral("SELECT stime, etime, rsvid, startf FROM RESERV WHERE drid = 1 AND ttno = 1 "
                                     "AND tymd = '2024/06/03' ORDER BY stime")),
                 (QStringList{"09:00|09:30|201|0", "09:30|10:00|201|1", "10:00|10:30|<null>|0"}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 54 - 3);
    }

    // Items: a removed item with a booking is asked about with the item word,
    // its frames from today go; an added item takes the smallest free number.
    void items()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {6});
        SystemInput in = smallInput();
        in.rsvBase = 1;
        in.rsvStandard = QStringLiteral("チェア");
        in.list = {{QVariant(), QStringLiteral("A"), 0, 1}, {QVariant(), QStringLiteral("B"), 0, 2},
                   {QVariant(), QStringLiteral("C"), 0, 3}, ListRow{}, ListRow{}};
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::FirstSetup);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 54);
        book(301, 2, QStringLiteral("2024/06/04"), {QStringLiteral("09:00")}, 1, QStringLiteral("XXXXXXXX"));

        in.list[0].drid = 1;
        in.list[1] = ListRow{};
        in.list[2].drid = 3;
        msgbox::Script script({7});
        QCOMPARE(save.save(in, kMon), SaveResult::Declined);
        QCOMPARE(texts(script), QStringList{message(29, {QStringLiteral("チェア")})});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2")), 18);

        script.clear();
        script.queue(6);
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(removedIds(save), QList<int>{301});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 36);

        in.list[3] = {QVariant(), QStringLiteral("D"), 0, 4};
        script.clear();
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(texts(script), QStringList{});
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR ORDER BY drid")),
                 (QStringList{"1|A|1", "2|D|1", "3|C|1", "9999|全チェア|1"}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2")), 18);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 0);
    }

    // A booking is its frames: bookings are released and listed by their
    // frames, the number only a further condition. Beside the three bookings:
    // the program's booking no. 5 on Saturday (山田), the outside system's own
    // no. 5 on Tuesday (佐藤), an outside booking without a number over two
    // frames on Saturday (佐藤), and an outside booking numbered 102 (as the
    // program's Tuesday booking) on Wednesday (佐藤).
    void bookingsByTheirFrames_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("removed");  // day start|number, in day order
        QTest::addColumn<QStringList>("booked");   // drid|day|start|number of the booked frames left
        const QString tue5 = QStringLiteral("2|2024/06/04|10:00|5");
        const QString wed102 = QStringLiteral("2|2024/06/05|10:00|102");
        // Saturdays closed: both Saturday bookings go and are listed once
        // each; Tuesday's outside no. 5 stays booked.
        QTest::newRow("saturdays closed")
            << "saturdays" << QStringList{"2024/06/08 09:00|5", "2024/06/08 09:00|0"}
            << QStringList{"1|2024/06/03|10:00|101", "1|2024/06/03|10:30|101", "1|2024/06/04|09:00|102",
                           "2|2024/06/04|10:00|5",   "2|2024/06/05|09:30|103",   "2|2024/06/05|10:00|102"};
        // A count lowered for 山田 releases his place-2 booking no. 102;
        // 佐藤's outside booking of the same number stays.
        QTest::newRow("count lowered") << "count" << QStringList{"2024/06/04 09:00|102"}
                                       << QStringList{"1|2024/06/03|10:00|101", "1|2024/06/03|10:30|101",
                                                      "1|2024/06/08|09:00|5",   tue5,
                                                      "2|2024/06/05|09:30|103", wed102,
                                                      "2|2024/06/08|09:00|<null>", "2|2024/06/08|09:30|<null>"};
        // Longer frames list every booking once, the shared numbers and the
        // one without a number included.
        QTest::newRow("longer frames")
            << "length60"
            << QStringList{"2024/06/03 10:00|101", "2024/06/04 09:00|102", "2024/06/04 10:00|5",
                           "2024/06/05 09:30|103", "2024/06/05 10:00|102", "2024/06/08 09:00|5",
                           "2024/06/08 09:00|0"}
            << QStringList{};
    }

    void bookingsByTheirFrames()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, booked);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        book(5, 1, QStringLiteral("2024/06/08"), {QStringLiteral("09:00")}, 1, QStringLiteral("00000002"));
        bookOutside(5, 2, QStringLiteral("2024/06/04"), {QStringLiteral("10:00")}, 1, QStringLiteral("00000001"));
        bookOutside(QVariant(QMetaType::fromType<int>()), 2, QStringLiteral("2024/06/08"),
                    {QStringLiteral("09:00"), QStringLiteral("09:30")}, 1, QStringLiteral("00000001"));
        bookOutside(102, 2, QStringLiteral("2024/06/05"), {QStringLiteral("10:00")}, 1, QStringLiteral("00000002"));

        SystemInput in = changed(change == QLatin1String("saturdays") ? QString() : change);
        if (change == QLatin1String("saturdays"))
            in.week[5] = closedDay();
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QStringList got;
        for (const RemovedReservation& r : save.removed())
            got << r.tymd.toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QLatin1Char('|') + QString::number(r.rsvid);
        std::sort(got.begin(), got.end());
        std::sort(removed.begin(), removed.end());
        QCOMPARE(got, removed);
        QCOMPARE(rows(QStringLiteral("SELECT drid, tymd, stime, rsvid FROM RESERV WHERE ptid IS NOT NULL "
                                     "ORDER BY drid, tymd, stime")),
                 booked);
        // A released frame is free as a whole.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NULL AND (rsvid IS NOT NULL OR "
                                      "gid <> 'G' OR startf <> 0)")),
                 0);
    }

    // An outside booking without a number whose frames carry startf Null,
    // as the telephone system writes them: one booking, listed once at its
    // first frame by every step that removes it, and freed or deleted whole.
    void numberlessBookingListedOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("drid");
        QTest::addColumn<QString>("ymd");
        QTest::addColumn<int>("ttno");
        QTest::addColumn<int>("listed");  // rows of the list in all
        // Monday until 10:30: the booking 10:00-11:00 runs over the end.
        QTest::newRow("hours") << "hours" << 1 << "2024/06/03" << 2 << 2;
        // 山田 down to one place: the booking at place 2.
        QTest::newRow("count lowered") << "count" << 1 << "2024/06/05" << 2 << 2;
        QTest::newRow("doctor removed") << "remove" << 2 << "2024/06/04" << 1 << 2;
        QTest::newRow("longer frames") << "length60" << 2 << "2024/06/04" << 1 << 4;
    }

    void numberlessBookingListedOnce()
    {
        QFETCH(QString, change);
        QFETCH(int, drid);
        QFETCH(QString, ymd);
        QFETCH(int, ttno);
        QFETCH(int, listed);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        addPatient(QStringLiteral("00000009"));
        bookOutside(QVariant(QMetaType::fromType<int>()), drid, ymd, {QStringLiteral("10:00"), QStringLiteral("10:30")},
                    ttno, QStringLiteral("00000009"));
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET startf = NULL WHERE ptid = '00000009'"));

        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        QCOMPARE(save.removed().size(), listed);
        QStringList got;
        for (const RemovedReservation& r : save.removed())
            if (r.knjname == QStringLiteral("外線 太郎"))
                got << r.tymd.toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QLatin1Char('|')
                           + QString::number(r.rsvid) + QLatin1Char('|') + r.telno;
        QCOMPARE(got, QStringList{ymd + QStringLiteral(" 10:00|0|090-9999-0000")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000009'")), 0);
    }

    // The telephone system books 10:00-11:00 on a day spelt as no reader may
    // read it. A change that takes away every frame, or the doctor's, either
    // lists the booking and deletes it (a day the readers place) or leaves
    // both its frames as stored and names it after the save (a day they do
    // not): never deleted unlisted. The clinic's own bookings go as before.
    void unreadDayNeverDeletedUnlisted_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("drid");
        QTest::addColumn<QString>("tymd");
        QTest::addColumn<QList<int>>("removed");  // the clinic's own bookings listed
        for (const char* t : {"2024/06/0a", "2024/6/5\t", "2024/13/05", "06/05/2024"}) {
            const QString tymd = QString::fromLatin1(t);
            QTest::newRow(qPrintable("longer frames " + tymd)) << "length60" << 1 << tymd << QList<int>{101, 102, 103};
            QTest::newRow(qPrintable("basis " + tymd)) << "basis" << 2 << tymd << QList<int>{101, 102, 103};
            QTest::newRow(qPrintable("doctor removed " + tymd)) << "remove" << 2 << tymd << QList<int>{103};
        }
    }

    void unreadDayNeverDeletedUnlisted()
    {
        QFETCH(QString, change);
        QFETCH(int, drid);
        QFETCH(QString, tymd);
        QFETCH(QList<int>, removed);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        addPatient(QStringLiteral("00000009"));
        for (const char* st : {"10:00", "10:30"})
            gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, "
                                           "status, nexttmin, gid) VALUES (?, ?, ?, ?, 1, 0, '00000009', ?, 0, 60, 'C')"),
                            {drid, tymd, QString::fromLatin1(st), QTime::fromString(QString::fromLatin1(st), "HH:mm")
                                                                      .addSecs(1800).toString("HH:mm"),
                             QString::fromLatin1(st) == QLatin1String("10:00") ? 0 : 1});
        const QDate day = GfncStoredDate(tymd);

        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        QList<int> own;
        QStringList listed;
        for (const RemovedReservation& r : save.removed()) {
            if (r.knjname == QStringLiteral("外線 太郎"))
                listed << r.tymd.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
            else
                own << r.rsvid;
        }
        std::sort(own.begin(), own.end());
        QCOMPARE(own, removed);
        QStringList named;
        for (const UnreadReservation& u : save.unread())
            named << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(u.drid).arg(u.tymd, u.stime).arg(u.ttno).arg(u.ptid, u.knjname);
        const QStringList kept = rows(QStringLiteral("SELECT tymd, stime FROM RESERV WHERE ptid = '00000009' ORDER BY stime"));
        if (day.isValid()) {
            QCOMPARE(listed, QStringList{day.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 10:00")});
            QCOMPARE(named, QStringList{});
            QCOMPARE(kept, QStringList{});
        } else {
            QCOMPARE(listed, QStringList{});
            QCOMPARE(named, QStringList{QStringLiteral("%1|%2|10:00|1|00000009|外線 太郎").arg(drid).arg(tymd)});
            QCOMPARE(kept, (QStringList{tymd + QStringLiteral("|10:00"), tymd + QStringLiteral("|10:30")}));
            // The box after the save names it by its day as stored.
            const QString text = PfncUnreadReservationsText(save.unread());
            QVERIFY2(text.contains(QStringLiteral("「") + tymd + QStringLiteral("」 10:00")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("00000009 外線 太郎")), qPrintable(text));
        }
    }

    // Another desk (or the telephone system) books, on its own connection,
    // frames that the save will take away, after the save has read the
    // bookings it lists and before it deletes. On PostgreSQL that booking
    // commits and the save lists it and leaves none of its frames booked; on
    // SQLite the save holds the write lock from its start and the other desk
    // is refused busy. Either way nothing of it is gone unlisted.
    void bookingMadeWhileRemoving_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("step");  // where the other desk books
        QTest::addColumn<int>("drid");
        QTest::addColumn<QString>("ymd");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<int>("ttno");
        QTest::addColumn<QVariant>("rsvid");  // Null: the telephone system's, no number, startf Null
        // Monday until 10:30 with bookings already read: a booking 10:00-11:00
        // at 山田's second place loses its 10:30 frame and is freed whole.
        QTest::newRow("hours") << "hours" << "week" << 1 << "2024/06/03"
                               << QStringList{"10:00", "10:30"} << 2 << QVariant(301);
        QTest::newRow("hours, telephone system") << "hours" << "week" << 1 << "2024/06/03"
                                                 << QStringList{"10:30"} << 2 << QVariant();
        QTest::newRow("count lowered") << "count" << "count" << 1 << "2024/06/05" << QStringList{"09:00"} << 2
                                       << QVariant(302);
        QTest::newRow("doctor removed") << "remove" << "doctor" << 2 << "2024/06/04"
                                        << QStringList{"10:00", "10:30"} << 1 << QVariant();
        QTest::newRow("longer frames") << "length60" << "all" << 2 << "2024/06/07" << QStringList{"09:00"} << 1
                                       << QVariant(304);
    }

    void bookingMadeWhileRemoving()
    {
        QFETCH(QString, change);
        QFETCH(QString, step);
        QFETCH(int, drid);
        QFETCH(QString, ymd);
        QFETCH(QStringList, starts);
        QFETCH(int, ttno);
        QFETCH(QVariant, rsvid);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        addPatient(QStringLiteral("00000009"));
        const bool pg = testsupport::engine() == db::Engine::PostgreSQL;

        db::Connection other;
        other.open(QStringLiteral("DSN=KORVO;"));
        if (!pg)
            other.execute(QStringLiteral("PRAGMA busy_timeout = 50"));
        bool tried = false;
        bool committed = false;
        FrameRebuild::removalHook() = [&](const QString& at, int) {
            if (at != step || tried)
                return;
            tried = true;
            // The other desk claims each frame if it is still free, as a
            // booking does, and commits.
            try {
                other.begin();
                for (int i = 0; i < starts.size(); ++i) {
                    const int n = other.execute(
                        QStringLiteral("UPDATE RESERV SET rsvid = ?, ptid = ?, startf = ?, firstf = ?, nexttmin = ?, "
                                       "status = 0, gid = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ? "
                                       "AND (ptid IS NULL OR ptid = '')"),
                        {rsvid, QStringLiteral("00000009"), rsvid.isNull() ? QVariant() : QVariant(i == 0 ? 0 : 1),
                         i == 0 ? 1 : 0, int(starts.size()) * 30,
                         rsvid.isNull() ? QStringLiteral("C") : QStringLiteral("G"), drid, ymd, starts[i], ttno});
                    if (n != 1)
                        throw db::Error(QStringLiteral("frame taken"));
                }
                testsupport::commit(other);
                committed = true;
            } catch (const db::Error&) {
                if (other.inTransaction())
                    other.rollback();
            }
        };
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(change), kMon), SaveResult::Saved);
        FrameRebuild::removalHook() = nullptr;
        QVERIFY(tried);
        QCOMPARE(committed, pg);

        QStringList got;
        for (const RemovedReservation& r : save.removed())
            if (r.knjname == QStringLiteral("外線 太郎"))
                got << r.tymd.toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QLatin1Char('|')
                           + QString::number(r.rsvid) + QLatin1Char('|') + r.telno;
        const QString entry = ymd + QLatin1Char(' ') + starts.first() + QLatin1Char('|')
                              + QString::number(rsvid.isNull() ? 0 : rsvid.toInt()) + QStringLiteral("|090-9999-0000");
        QCOMPARE(got, committed ? QStringList{entry} : QStringList{});
        // Listed, and none of its frames left booked.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000009'")), 0);
        // The other desk books again after the save: what it meets is the
        // database as the save left it (the frames that stay are free).
        other.close();
    }

    // While a question is open another desk books on a day that the save
    // will close, a kind of hit not yet asked about: the save asks that
    // question before it releases the booking. No keeps everything; Yes
    // releases and lists it with the booking already asked about.
    void questionRaisedMeanwhile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << 7;
        QTest::newRow("yes") << 6;
    }

    void questionRaisedMeanwhile()
    {
        QFETCH(int, answer);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        // Tuesday free of bookings when the questions start.
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, ptid = NULL, startf = 0, status = 0 "
                                       "WHERE rsvid = 102"));
        SystemInput in = changed(QStringLiteral("hours"));  // Monday until 10:30: booking 101
        in.week[1].closed = true;                           // Tuesdays of week 1 closed: 4 June
        in.week[1].weeks[0] = true;

        db::Connection other;
        other.open(QStringLiteral("DSN=KORVO;"));
        QStringList asked;
        SystemSave save;
        save.setAsk([&](int msgNo, const QVariantList& params) {
            asked << message(msgNo, {params.value(0).toString()});
            if (asked.size() == 1)  // the other desk books Tuesday 09:00 meanwhile
                other.execute(QStringLiteral("UPDATE RESERV SET rsvid = 201, ptid = ?, startf = 0, nexttmin = 30 "
                                             "WHERE drid = 2 AND tymd = '2024/06/04' AND stime = '09:00'"),
                              {QStringLiteral("00000002")});
            return asked.size() == 1 ? 6 : answer;
        });
        const QStringList before = snapshot();
        const SaveResult result = save.save(in, kMon);
        QCOMPARE(asked, (QStringList{message(29, {QStringLiteral("時間")}), message(29, {QStringLiteral("休日")})}));
        QVERIFY(!gadoCn->inTransaction());
        if (answer == 7) {
            QCOMPARE(result, SaveResult::Declined);
            QVERIFY(save.removed().isEmpty());
            QCOMPARE(rows(QStringLiteral("SELECT rsvid, ptid FROM RESERV WHERE drid = 2 AND tymd = '2024/06/04' AND "
                                         "stime = '09:00'")),
                     QStringList{"201|00000002"});
            // Nothing else changed either: the other desk's booking aside.
            other.execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, ptid = NULL, nexttmin = NULL WHERE rsvid = 201"));
            QCOMPARE(snapshot(), before);
        } else {
            QCOMPARE(result, SaveResult::Saved);
            QCOMPARE(removedIds(save), (QList<int>{101, 201}));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/06/04'")), 0);
        }
    }

    // The daily closing at another desk extends the frames by a day while a
    // question is open: the save reads the last generated day again inside
    // its transaction and neither fails nor makes a day twice.
    void closingDuringQuestion()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        const QDate tue = kMon.addDays(1);
        Clock::set(QDateTime(tue, QTime(9, 0)));
        SystemSave save;
        save.setAsk([&](int, const QVariantList&) {
            // The other desk, on its own connection, closes Tuesday.
            ConnectionPtr mine = gadoCn;
            ConnectionPtr desk = std::make_shared<db::Connection>();
            desk->open(QStringLiteral("DSN=KORVO;"));
            gadoCn = desk;
            const bool closed = closeDay(tue);
            gadoCn = mine;
            desk->close();
            return closed ? 6 : 7;
        });
        QCOMPARE(save.save(changed(QStringLiteral("count")), tue), SaveResult::Saved);
        QCOMPARE(scalar(QStringLiteral("SELECT lastday FROM SYS_OPE")).toString(), QStringLiteral("2024/06/04"));
        QCOMPARE(scalar(QStringLiteral("SELECT MAX(tymd) FROM DR_SCH")).toString(), QStringLiteral("2024/06/10"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT drid, tymd FROM DR_SCH GROUP BY drid, tymd "
                                      "HAVING COUNT(*) > 1) t")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT drid, tymd, stime, ttno FROM RESERV "
                                      "GROUP BY drid, tymd, stime, ttno HAVING COUNT(*) > 1) t")),
                 0);
        // Monday 10 June: 山田 with his lowered count, 佐藤 as before.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/06/10'")), 4 + 4);
    }

    // On PostgreSQL the save takes the lock of the unclosed-visit rule
    // first, also for a change that hits no booking: while another desk holds
    // the closing's guard in an open check-in, the save waits and reports busy
    // instead of writing past it.
    void lockTakenForEveryChange()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("SQLite's transaction holds the write lock itself");
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("SET lock_timeout = 300"));
        ConnectionPtr desk = std::make_shared<db::Connection>();
        desk->open(QStringLiteral("DSN=KORVO;"));
        desk->begin();
        QCOMPARE(GfncLockAgainstClosing(desk), -1);
        const QStringList before = snapshot();
        msgbox::Script script;
        SystemSave save;
        QCOMPARE(save.save(changed(QStringLiteral("lunch")), kMon), SaveResult::Busy);
        QCOMPARE(texts(script), QStringList{});
        desk->rollback();
        QCOMPARE(snapshot(), before);
        QCOMPARE(save.save(changed(QStringLiteral("lunch")), kMon), SaveResult::Saved);
    }

    // An absence off the frame grid (10:15-10:45 on 30-minute frames keeps
    // the 10:00 and 10:30 frames) stays unbookable when the frames are split
    // to 15 minutes: no free piece lies inside it, whether the frames' patient
    // numbers are Null or the empty text (both free for the week and the
    // claim).
    void splitKeepsAbsence_data()
    {
        QTest::addColumn<QVariant>("ptid");
        QTest::newRow("no patient") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("the empty text") << QVariant(QStringLiteral(""));
    }
    void splitKeepsAbsence()
    {
        QFETCH(QVariant, ptid);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 4, Startt1 = '10:15', Endt1 = '10:45' "
                                       "WHERE drid = 2 AND tymd = '2024/06/04'"));
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ? WHERE drid = 2 AND tymd = '2024/06/04' "
                                       "AND stime IN ('10:00', '10:30')"),
                        {ptid});
        msgbox::Script script({6});
        SystemSave save;
        QCOMPARE(save.save(changed(QStringLiteral("length15")), kMon), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT stime, etime FROM RESERV WHERE drid = 2 AND tymd = '2024/06/04' "
                                     "ORDER BY stime")),
                 (QStringList{"09:00|09:15", "09:15|09:30", "09:30|09:45", "09:45|10:00", "10:00|10:15",
                              "10:45|11:00"}));
        // The other days are split whole.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2 AND tymd = '2024/06/05'")), 8);
    }

    // Frames the outside system wrote with unpadded times ('9:30'-'10:00',
    // booked) are split as the others: each piece once, the booking whole.
    void splitUnpaddedFrames()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET stime = '9:00', etime = '9:30' WHERE tymd >= '2024/06/04' "
                                       "AND stime = '09:00'"));
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET stime = '9:30' WHERE tymd >= '2024/06/04' "
                                       "AND stime = '09:30'"));
        msgbox::Script script({6});
        SystemSave save;
        QCOMPARE(save.save(changed(QStringLiteral("length15")), kMon), SaveResult::Saved);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 108);
        // 佐藤's Wednesday, booking 103 at 9:30: every piece once, by the times it means.
        QStringList got;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, etime, COALESCE(rsvid, 0), startf FROM RESERV WHERE drid = 2 "
                                                   "AND tymd = '2024/06/05'"));
        while (q.next())
            got << GfncNormalTime(q.value(0).toString()) + QLatin1Char('-') + GfncNormalTime(q.value(1).toString())
                       + QLatin1Char('|') + q.value(2).toString() + QLatin1Char('|') + q.value(3).toString();
        got.sort();
        QCOMPARE(got, (QStringList{"09:00-09:15|0|0", "09:15-09:30|0|0", "09:30-09:45|103|0", "09:45-10:00|103|1",
                                   "10:00-10:15|0|0", "10:15-10:30|0|0", "10:30-10:45|0|0", "10:45-11:00|0|0"}));
    }

    // Monday's hours end at 10:30 instead of 11:00 (and 山田 is away in the
    // morning, or not): the frames kept are those inside the hours (and not
    // in 山田's absent band) by the times they mean, however the rows spell
    // them ("9:00"-"9:30", "1000").
    void hoursChangeReadsSpeltTimes_data()
    {
        QTest::addColumn<bool>("spelt");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QStringList>("kept");  // drid|ttno|start-end on Monday
        const QStringList all{"1|1|09:00-09:30", "1|1|09:30-10:00", "1|1|10:00-10:30",
                              "1|2|09:00-09:30", "1|2|09:30-10:00", "1|2|10:00-10:30",
                              "2|1|09:00-09:30", "2|1|09:30-10:00", "2|1|10:00-10:30"};
        const QStringList sato{"2|1|09:00-09:30", "2|1|09:30-10:00", "2|1|10:00-10:30"};
        QTest::newRow("hh:mm") << false << false << all;
        QTest::newRow("other spellings") << true << false << all;
        QTest::newRow("hh:mm, morning away") << false << true << sato;
        QTest::newRow("other spellings, morning away") << true << true << sato;
    }

    void hoursChangeReadsSpeltTimes()
    {
        QFETCH(bool, spelt);
        QFETCH(bool, absent);
        QFETCH(QStringList, kept);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        const QString mon = QStringLiteral("2024/06/03");
        if (spelt) {
            for (const auto& [from, to] : {std::pair{"09:00", "9:00"}, std::pair{"09:30", "9:30"},
                                           std::pair{"10:00", "1000"}}) {
                gadoCn->execute(QStringLiteral("UPDATE RESERV SET stime = ? WHERE tymd = ? AND stime = ?"),
                                {QString::fromLatin1(to), mon, QString::fromLatin1(from)});
                gadoCn->execute(QStringLiteral("UPDATE RESERV SET etime = ? WHERE tymd = ? AND etime = ?"),
                                {QString::fromLatin1(to), mon, QString::fromLatin1(from)});
            }
        }
        if (absent)
            QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE DR_SCH SET status = 2 WHERE drid = 1 AND tymd = ?"), {mon}),
                     1);
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(changed(QStringLiteral("hours")), kMon), SaveResult::Saved);
        QStringList got;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, ttno, stime, etime FROM RESERV WHERE tymd = ?"), {mon});
        while (q.next())
            got << QStringLiteral("%1|%2|%3-%4")
                       .arg(q.value(0).toString(), q.value(1).toString(), GfncNormalTime(q.value(2).toString()),
                            GfncNormalTime(q.value(3).toString()));
        got.sort();
        QCOMPARE(got, kept);
    }

    // Another desk books 佐藤's free Tuesday 10:00 for 30 minutes, or deletes
    // booking 103 (Wednesday 09:30, one frame), while the frames are split to
    // 15 minutes: as the split starts (it then reads the booking or the free
    // frame as committed) or once it has read the frames (the desk waits for
    // the save and then finds its 30-minute frame gone, so nothing of it is
    // written). Either way a booking stands whole in the new frames or not
    // at all.
    void deskWritesWhileSplitting_data()
    {
        QTest::addColumn<QString>("when");    // "start": before the split reads; "read": after
        QTest::addColumn<QString>("action");  // "book" or "delete"
        QTest::addColumn<bool>("repeatable");  // the save's transaction at REPEATABLE READ
        QTest::newRow("booking as the split starts") << "start" << "book" << false;
        QTest::newRow("booking after the split read") << "read" << "book" << false;
        QTest::newRow("deletion as the split starts") << "start" << "delete" << false;
        QTest::newRow("deletion after the split read") << "read" << "delete" << false;
        // On PostgreSQL the split then meets a frame changed since the
        // transaction's snapshot: busy, and nothing of the save is written.
        QTest::newRow("booking as the split starts, repeatable read") << "start" << "book" << true;
        QTest::newRow("deletion as the split starts, repeatable read") << "start" << "delete" << true;
    }

    void deskWritesWhileSplitting()
    {
        QFETCH(QString, when);
        QFETCH(QString, action);
        QFETCH(bool, repeatable);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        smallClinicWithBookings();
        addPatient(QStringLiteral("00000009"));
        const int framesBefore = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));
        const bool pg = testsupport::engine() == db::Engine::PostgreSQL;
        db::DataSource source = gadoCn->source();
        source.busyTimeoutMs = 5000;  // the other desk waits for the save

        // The other desk, a connection of its own, writes as the book does:
        // the frame by its whole key, at REPEATABLE READ.
        std::atomic<bool> done{false}, stored{false};
        std::thread desk;
        auto act = [&] {
            desk = std::thread([&] {
                try {
                    db::Connection cn;
                    cn.open(source);
                    cn.setIsolation(db::Isolation::RepeatableRead);
                    cn.begin();
                    const int n =
                        action == QLatin1String("book")
                            ? cn.execute(QStringLiteral(
                                             "UPDATE RESERV SET firstf = 1, ptid = ?, startf = 0, status = 0, "
                                             "nexttmin = 30, gid = 'G', rsvid = 501 WHERE drid = 2 AND tymd = ? "
                                             "AND stime = '10:00' AND etime = '10:30' AND ttno = 1 "
                                             "AND (ptid IS NULL OR ptid = '')"),
                                         {QStringLiteral("00000009"), QStringLiteral("2024/06/04")})
                            : cn.execute(QStringLiteral(
                                             "UPDATE RESERV SET firstf = 0, ptid = NULL, startf = 0, status = 0, "
                                             "nexttmin = NULL, gid = 'G', rsvid = NULL WHERE drid = 2 AND tymd = ? "
                                             "AND stime = '09:30' AND etime = '10:00' AND ttno = 1 AND ptid = ? "
                                             "AND COALESCE(rsvid, 0) = 103"),
                                         {QStringLiteral("2024/06/05"), QStringLiteral("00000002")});
                    if (n == 1) {
                        testsupport::commit(cn);
                        stored = true;
                    } else {
                        cn.rollback();
                    }
                } catch (const db::Error& e) {
                    qWarning() << e.text();
                }
                done = true;
            });
            // A desk that is not held up has committed within a moment.
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        if (when == QLatin1String("start"))
            SystemSave::stepHook() = [&](const QString& s) {
                if (s == QLatin1String("system"))
                    act();
            };
        else
            FrameRebuild::splitHook() = act;
        if (repeatable)
            gadoCn->setIsolation(db::Isolation::RepeatableRead);
        msgbox::Script script({6});
        SystemSave save;
        const SaveResult result = save.save(changed(QStringLiteral("length15")), kMon);
        SystemSave::stepHook() = nullptr;
        FrameRebuild::splitHook() = nullptr;
        gadoCn->setIsolation(db::Isolation::ReadUncommitted);
        QVERIFY(desk.joinable());
        desk.join();
        QVERIFY(save.removed().isEmpty());
        // Only on PostgreSQL does a desk write while the save's transaction
        // runs, and only before the split has locked the frames.
        QCOMPARE(bool(stored), pg && when == QLatin1String("start"));
        if (pg && repeatable) {
            QCOMPARE(result, SaveResult::Busy);
            QCOMPARE(count(QStringLiteral("SELECT minitime FROM SYS_OPE")), 2);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), framesBefore);
            if (action == QLatin1String("book"))
                QCOMPARE(rows(QStringLiteral("SELECT stime, etime, nexttmin FROM RESERV WHERE rsvid = 501")),
                         QStringList{"10:00|10:30|30"});
            else
                QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 103")), 0);
            return;
        }
        QCOMPARE(result, SaveResult::Saved);

        const QString booked = QStringLiteral(
            "SELECT stime, etime, startf, nexttmin, ptid FROM RESERV WHERE drid = 2 AND tymd = ? AND rsvid = ? "
            "ORDER BY stime");
        const QString patientFrames = QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = ?");
        if (action == QLatin1String("book")) {
            QStringList got;
            QSqlQuery q = gadoCn->query(booked, {QStringLiteral("2024/06/04"), 501});
            while (q.next())
                got << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|')
                           + q.value(2).toString() + QLatin1Char('|') + q.value(3).toString();
            QCOMPARE(got, (stored ? QStringList{"10:00|10:15|0|30", "10:15|10:30|1|30"} : QStringList{}));
            QCOMPARE(count(patientFrames, {QStringLiteral("00000009")}), stored ? 2 : 0);
        } else {
            QStringList got;
            QSqlQuery q = gadoCn->query(booked, {QStringLiteral("2024/06/05"), 103});
            while (q.next())
                got << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|')
                           + q.value(2).toString();
            QCOMPARE(got, (stored ? QStringList{} : QStringList{"09:30|09:45|0", "09:45|10:00|1"}));
            QCOMPARE(count(patientFrames, {QStringLiteral("00000002")}), stored ? 0 : 2);
        }
        // Every frame has the new length.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd >= '2024/06/03'")), 108);
    }

    // 10 doctors of 3 places, 10-minute frames, 180 days: a change of Monday's
    // hours, a raised count and an added doctor rebuild in seconds.
    void largeClinic()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {180});
        SystemInput in = smallInput();
        in.miniTimeIndex = 3;
        in.maxDrNum = 12;
        in.list.clear();
        for (int i = 1; i <= 10; ++i)
            in.list << ListRow{QVariant(), QStringLiteral("医師%1").arg(i), 2, i};
        while (in.list.size() < in.maxDrNum)
            in.list << ListRow{};
        const WeekInput open = day(QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                                   QStringLiteral("18:00"));
        in.week = {open, open, open, open, open, open, closedDay()};
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::FirstSetup);
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));
        QVERIFY(before > 150000);
        // A booking every Monday at 17:30 for doctor 2.
        QSqlQuery mark = gadoCn->prepare(QStringLiteral(
            "UPDATE RESERV SET rsvid = ?, ptid = 'XXXXXXXX', startf = 0 WHERE drid = 2 AND tymd = ? AND stime = "
            "'17:30' AND ttno = 1"));
        for (int w = 0; w < 26; ++w)
            gadoCn->run(mark, {1000 + w, kMon.addDays(7 * w).toString(QStringLiteral("yyyy/MM/dd"))});

        for (int i = 0; i < 10; ++i)
            in.list[i].drid = i + 1;
        in.week[0].end2 = QStringLiteral("17:00");
        in.list[0].countIndex = 3;
        in.list[10] = ListRow{QVariant(), QStringLiteral("医師11"), 2, 11};
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        const qint64 ms = timer.elapsed();
        qInfo("large clinic rebuild: %lld ms (%d frames before)", ms, before);
        QCOMPARE(texts(script), QStringList{message(29, {QStringLiteral("時間")})});
        QCOMPARE(save.removed().size(), 26);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/06/10' AND etime > '17:00'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid IS NOT NULL")), 0);
        const int d1 = count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1"));
        const int d2 = count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 2"));
        const int d11 = count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 11"));
        QCOMPARE(d1 * 3, d2 * 4);
        QCOMPARE(d11, d2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE drid = 11")), 181);
    }
};

KORVO_TEST_MAIN(TestFrameRebuild)
#include "tst_framerebuild.moc"
