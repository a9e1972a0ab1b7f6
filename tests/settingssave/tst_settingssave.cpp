// The settings save without its window: input checks, the outside system's
// busy test, the first set-up with its frames, later saves that need no frame
// rebuild, the rebuild of a clinic without bookings, and failures that leave nothing.

#include "common/blanks.h"
#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "platform/report/output.h"
#include "platform/report/document.h"
#include "settings/frameRebuild.h"
#include "settings/frmSystem.h"
#include "settings/systemSave.h"
#include "tests/support/clinic.h"
#include "tests/support/reportcheck.h"
#include "tests/support/cancelledbefore.h"
#include "tests/support/progresswatch.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/testdb.h"

#include <QPushButton>
#include <QApplication>

#include <functional>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace settingsave;
using namespace testsupport::settingsfixture;

namespace {

QVariant scalar(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params);
}

ListRow row(const QString& name, int countIndex, const QVariant& drid = {}, int dispNo = 0)
{
    return {drid, name, countIndex, dispNo};
}

// A small clinic as the window would hand it over: 30-minute frames, Monday to
// Wednesday and Friday 09:00-11:00, Thursday closed every week, Saturday
// 09:00-10:00, Sunday closed; two doctors (2 places and 1) or three items.
SystemInput smallInput(int base)
{
    SystemInput in;
    in.knjName = QStringLiteral("さくら歯科");
    in.knaName = QStringLiteral("ｻｸﾗｼｶ");
    in.post = QStringLiteral("100-0001");
    in.address = QStringLiteral("東京都千代田区1-1");
    in.tel = QStringLiteral("03-0000-0000");
    in.fax = QStringLiteral("03-0000-0001");
    in.miniTimeIndex = 1;
    in.rsvBase = base;
    in.maxDrNum = 10;
    if (base == 0) {
        in.list = {row(QStringLiteral("山田"), 1, {}, 1), row(QStringLiteral("佐藤"), 0, {}, 2)};
        in.chairNum = 1;
    } else {
        in.rsvStandard = QStringLiteral("チェア");
        in.list = {row(QStringLiteral("チェアA"), 0, {}, 1), row(QStringLiteral("チェアB"), 0, {}, 2),
                   row(QStringLiteral("チェアC"), 0, {}, 3)};
        in.chairNum = 3;
    }
    while (in.list.size() < in.maxDrNum)
        in.list << ListRow{};
    const WeekInput open = day(QStringLiteral("9:00"), QStringLiteral("11:00"));
    in.week = {open, open, open, closedDay(), open, day(QStringLiteral("09:00"), QStringLiteral("10:00")), closedDay()};
    in.care = {{QStringLiteral("検診"), QStringLiteral("30")},
               {QStringLiteral("  "), QStringLiteral("30")},
               {QStringLiteral("抜歯"), QStringLiteral("60")}};
    in.learn = true;
    in.initDisp = true;
    in.appDataPrn = false;
    in.autoBkup = true;
    in.prnSize = 0;
    in.bkupDir = QStringLiteral("/srv/backup");
    return in;
}

// The input with the free rows of the list that the window shows.
SystemInput withFreeRows(SystemInput in)
{
    while (in.list.size() < in.maxDrNum)
        in.list << ListRow{};
    return in;
}

// A fresh database holds a clinic not yet set up; the horizon is 6 days.
// The keys of the DOCTOR rows by number; each row has one, unlike any other.
QHash<int, QString> doctorKeys()
{
    QHash<int, QString> keys;
    QSet<QString> seen;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, drkey FROM DOCTOR"));
    while (q.next()) {
        const QString key = q.value(1).isNull() ? QString() : q.value(1).toString();
        if (key.trimmed().isEmpty() || seen.contains(key))
            QTest::qFail(qPrintable(QStringLiteral("DOCTOR %1: key '%2'").arg(q.value(0).toInt()).arg(key)),
                         __FILE__, __LINE__);
        seen.insert(key);
        keys.insert(q.value(0).toInt(), key);
    }
    return keys;
}

void prepareNewClinic()
{
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {6});
    gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET priority = ?"), {0});
}

// Everything a failed or refused save must leave as it was.
QStringList snapshot()
{
    QStringList s;
    s << rows(QStringLiteral("SELECT dentname, Dentkana, Dentpost, Initf, minitime, rsvbasef, chairnum, lastday, "
                             "initdispf, defprnf, prnsizef, BkupDir, autobkupf, carelearn, rsvstdstr FROM SYS_OPE"));
    s << rows(QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR ORDER BY drid"));
    s << rows(QStringLiteral("SELECT day, CLOSEF, week1, week5, start1, end1, start2, end2 FROM WEEK ORDER BY day"));
    s << rows(QStringLiteral("SELECT careid, carename, caretime, lastdate FROM CARE_TYPE ORDER BY careid"));
    s << rows(QStringLiteral("SELECT priority FROM ATRSV_INIT"));
    s << QString::number(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")));
    s << QString::number(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")));
    return s;
}

// The catalogue text of a message as shown, with its parameters.
QString message(int msgNo, const QStringList& params = {})
{
    QString t = scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {msgNo}).toString();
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

} // namespace

class TestSettingsSave : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::set(kNow); }

    void cleanup()
    {
        FrameRebuild::removalHook() = nullptr;
        SystemSave::stepHook() = nullptr;
        Clock::set({});
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    // ---- input checks ----

    void checks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("msgNo");
        QTest::addColumn<QString>("param");

        QTest::newRow("complete") << "" << 0 << "";
        QTest::newRow("no name") << "knj=" << 4 << "名称（漢字）";
        QTest::newRow("blank name passes") << "knj= " << 0 << "";
        QTest::newRow("no kana") << "kna=" << 4 << "名称（ｶﾅ）";
        QTest::newRow("no doctor") << "nolist" << 4 << "担当";
        QTest::newRow("no item names the word") << "items,nolist" << 4 << "チェア";
        QTest::newRow("doctor without count") << "nocount" << 4 << "同時予約可能数";
        QTest::newRow("open day without hours") << "mon=,,," << 4 << "月曜日の時間";
        QTest::newRow("blank times are empty") << "mon= , , , " << 4 << "月曜日の時間";
        QTest::newRow("morning start missing") << "mon=,12:00,," << 4 << "月曜日の午前開始時間";
        QTest::newRow("morning end missing") << "mon=9:00,,," << 4 << "月曜日の午前終了時間";
        QTest::newRow("afternoon start missing") << "mon=9:00,12:00,,18:00" << 4 << "月曜日の午後開始時間";
        QTest::newRow("afternoon end missing") << "mon=9:00,12:00,14:00," << 4 << "月曜日の午後終了時間";
        QTest::newRow("afternoon only passes") << "mon=,,14:00,18:00" << 0 << "";
        QTest::newRow("no colon") << "mon=12.30,13:00,," << 16 << "月曜日の午前開始時間入力";
        QTest::newRow("digits only pass") << "mon=0900,1200,1400,1800" << 0 << "";
        QTest::newRow("three digits pass") << "mon=900,12:00,," << 0 << "";
        QTest::newRow("one minute digit") << "mon=9:0,12:00,," << 16 << "月曜日の午前開始時間入力";
        QTest::newRow("not a time") << "mon=9:00,12:00,14:00,25:00" << 16 << "月曜日の午後終了時間入力";
        QTest::newRow("empty morning") << "mon=9:00,9:00,," << 16 << "月曜日の午前時間設定";
        QTest::newRow("afternoon backwards") << "mon=9:00,12:00,18:00,14:00" << 16 << "月曜日の午後時間設定";
        QTest::newRow("afternoon before morning end") << "mon=9:00,12:30,12:00,18:00" << 16 << "月曜日の時間経過";
        QTest::newRow("afternoon at morning end passes") << "mon=9:00,12:30,12:30,18:00" << 0 << "";
        QTest::newRow("off the frame length") << "mon=9:15,12:00,," << 16 << "月曜日の午前開始時間入力";
        QTest::newRow("on 15-minute frames") << "len=2,mon=9:15,12:00,," << 0 << "";
        QTest::newRow("closed in weeks 1-4 needs hours") << "mon=weeks4" << 4 << "月曜日の時間";
        QTest::newRow("sunday named") << "sun=9:00,,," << 4 << "日曜日の午前終了時間";
        QTest::newRow("closed every week needs none") << "mon=weeks5" << 0 << "";
        QTest::newRow("every day closed") << "allclosed" << 4 << "時間";
    }

    void checks()
    {
        QFETCH(QString, change);
        QFETCH(int, msgNo);
        QFETCH(QString, param);

        SystemInput in = smallInput(change.contains(QStringLiteral("items")) ? 1 : 0);
        for (const QString& c : change.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (c.startsWith(QStringLiteral("knj=")))
                in.knjName = c.mid(4);
            else if (c.startsWith(QStringLiteral("kna=")))
                in.knaName = c.mid(4);
            else if (c == QStringLiteral("nolist"))
                for (ListRow& r : in.list)
                    r.name.clear();
            else if (c == QStringLiteral("nocount"))
                in.list[1].countIndex = -1;
            else if (c.startsWith(QStringLiteral("len=")))
                in.miniTimeIndex = c.mid(4).toInt();
            else if (c == QStringLiteral("allclosed"))
                in.week.fill(closedDay());
        }
        if (const int sun = change.indexOf(QStringLiteral("sun=")); sun >= 0) {
            const QStringList t = change.mid(sun + 4).split(QLatin1Char(','));
            in.week[6] = day(t.value(0), t.value(1), t.value(2), t.value(3));
        }
        const int eq = change.indexOf(QStringLiteral("mon="));
        if (eq >= 0) {
            const QString monday = change.mid(eq + 4);
            if (monday.startsWith(QStringLiteral("weeks"))) {
                in.week[0].closed = true;
                const int n = monday.mid(5).toInt();
                for (int k = 0; k < 5; ++k)
                    in.week[0].weeks[size_t(k)] = k < n;
                in.week[0].start1.clear();
                in.week[0].end1.clear();
            } else {
                const QStringList t = monday.split(QLatin1Char(','));
                in.week[0] = day(t.value(0), t.value(1), t.value(2), t.value(3));
            }
        }
        const Refusal r = checkInput(in);
        QCOMPARE(r.msgNo, msgNo);
        if (msgNo)
            QCOMPARE(r.params, QVariantList{param});
    }

    void listLength_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("msgNo");
        QTest::newRow("doctors at the limit") << 0 << 3 << 0;
        QTest::newRow("doctors over the limit") << 0 << 4 << 96;
        QTest::newRow("items over the limit") << 1 << 4 << 97;
    }

    void listLength()
    {
        QFETCH(int, base);
        QFETCH(int, names);
        QFETCH(int, msgNo);
        SystemInput in = smallInput(base);
        in.maxDrNum = 3;
        in.list.clear();
        for (int i = 0; i < names; ++i)
            in.list << row(QStringLiteral("D%1").arg(i), 0);
        // A name after a free row is not counted.
        in.list << ListRow{} << row(QStringLiteral("後"), 0);
        const Refusal r = checkListLength(in);
        QCOMPARE(r.msgNo, msgNo);
        if (msgNo)
            QCOMPARE(r.params, (QVariantList{3, 3}));
    }

    // ---- outside system guard ----

    void lineBusy_data()
    {
        QTest::addColumn<int>("initf");
        QTest::addColumn<int>("atrsvf");
        QTest::addColumn<QString>("lines");  // linestat per row, rows by rsvtel
        QTest::addColumn<int>("batch");      // cstatus of an extra OT_SET row
        QTest::addColumn<bool>("busy");

        QTest::newRow("not used: busy line ignored") << 1 << 0 << "2" << 2 << false;
        QTest::newRow("first line busy") << 1 << 1 << "2" << 0 << true;
        QTest::newRow("only a later line busy") << 1 << 1 << "1,2" << 0 << false;
        QTest::newRow("a batch running") << 1 << 1 << "1" << 2 << true;
        QTest::newRow("free") << 1 << 1 << "0" << 1 << false;
        QTest::newRow("first set-up never refused") << 0 << 1 << "2" << 2 << false;
        QTest::newRow("no line row: the outside system is not used") << 1 << 1 << "" << 2 << false;
    }

    void lineBusy()
    {
        QFETCH(int, initf);
        QFETCH(int, atrsvf);
        QFETCH(QString, lines);
        QFETCH(int, batch);
        QFETCH(bool, busy);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Initf = ?, Atrsvf = ?"), {initf, atrsvf});
        gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
        const QStringList stats = lines.isEmpty() ? QStringList() : lines.split(QLatin1Char(','));
        // Inserted last first, so that the order comes from rsvtel.
        for (int i = int(stats.size()) - 1; i >= 0; --i)
            gadoCn->execute(QStringLiteral("INSERT INTO ATRSV_INIT (rsvtel, status, linestat) VALUES (?, 0, ?)"),
                            {QStringLiteral("03-000%1").arg(i), stats.at(i).toInt()});
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, cstatus) VALUES (1, ?)"), {batch});
        QCOMPARE(settingsSaveLineBusy(*gadoCn), busy);
    }

    void receptionActive()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QVERIFY(!atrsvReceptionActive(*gadoCn));
        gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET status = ?"), {1});
        QVERIFY(atrsvReceptionActive(*gadoCn));
        // No row: the outside reception is not used.
        gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
        QVERIFY(!atrsvReceptionActive(*gadoCn));
    }

    // ---- first set-up ----

    void firstSetup_data()
    {
        QTest::addColumn<int>("base");
        QTest::newRow("doctors") << 0;
        QTest::newRow("items") << 1;
    }

    void firstSetup()
    {
        QFETCH(int, base);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET initdispf = ?"), {QVariant(QMetaType::fromType<int>())});

        msgbox::Script script;
        SystemInput in = smallInput(base);
        if (base == 1)
            in.miniTimeIndex = 0;  // 60-minute items
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::FirstSetup);
        QCOMPARE(script.shown().size(), 0);

        // Settings row: Initf 1, lastday the day before, toggles over stored 0 only.
        QCOMPARE(rows(QStringLiteral("SELECT dentname, Dentkana, Dentpost, Dentadd, Denttel, Dentfax, Initf, "
                                     "minitime, rsvbasef, chairnum, lastday FROM SYS_OPE")),
                 QStringList{QStringLiteral("さくら歯科|ｻｸﾗｼｶ|100-0001|東京都千代田区1-1|03-0000-0000|03-0000-0001|1|%1|%2|%3|"
                                            "2024/06/02")
                                 .arg(base == 0 ? 2 : 1)
                                 .arg(base)
                                 .arg(base == 0 ? 1 : 3)});
        QCOMPARE(rows(QStringLiteral("SELECT initdispf, defprnf, prnsizef, BkupDir, autobkupf, carelearn "
                                     "FROM SYS_OPE")),
                 QStringList{QStringLiteral("<null>|0|0|/srv/backup|1|1")});
        QCOMPARE(scalar(QStringLiteral("SELECT rsvstdstr FROM SYS_OPE")).toString(),
                 base == 1 ? QStringLiteral("チェア") : QString());

        // Doctors or items numbered in list order, and the row for all.
        const QStringList doctors = base == 0
            ? QStringList{QStringLiteral("1|山田|2|1|1|1"), QStringLiteral("2|佐藤|1|2|1|2"),
                          QStringLiteral("9999|全担当|1|9999|1|9999")}
            : QStringList{QStringLiteral("1|チェアA|1|1|1|1"), QStringLiteral("2|チェアB|1|2|1|2"),
                          QStringLiteral("3|チェアC|1|3|1|3"), QStringLiteral("9999|全チェア|1|9999|1|9999")};
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax, dispno, atrsv, priority FROM DOCTOR ORDER BY drid")),
                 doctors);
        QCOMPARE(doctorKeys().size(), doctors.size());

        // Weekly pattern: times as "hh:mm", Thursday closed every week, no afternoon as Null.
        QCOMPARE(rows(QStringLiteral("SELECT day, CLOSEF, week1, week2, week3, week4, week5, "
                                     "start1, end1, start2, end2 FROM WEEK ORDER BY day")),
                 (QStringList{QStringLiteral("1|1|1|1|1|1|1|<null>|<null>|<null>|<null>"),
                              QStringLiteral("2|0|0|0|0|0|0|09:00|11:00|<null>|<null>"),
                              QStringLiteral("3|0|0|0|0|0|0|09:00|11:00|<null>|<null>"),
                              QStringLiteral("4|0|0|0|0|0|0|09:00|11:00|<null>|<null>"),
                              QStringLiteral("5|1|1|1|1|1|1|<null>|<null>|<null>|<null>"),
                              QStringLiteral("6|0|0|0|0|0|0|09:00|11:00|<null>|<null>"),
                              QStringLiteral("7|0|0|0|0|0|0|09:00|10:00|<null>|<null>")}));

        // Care types: named rows numbered 1, 2; the blank one takes no number.
        QCOMPARE(rows(QStringLiteral("SELECT careid, carename, caretime, lastdate FROM CARE_TYPE ORDER BY careid")),
                 (QStringList{QStringLiteral("1|検診|30|2006/01/01 00:00:00"),
                              QStringLiteral("2|抜歯|60|2006/01/01 00:00:00")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ATRSV_INIT WHERE priority = 1")), 1);

        // Frames from Monday 3 June to Sunday 9 June: Monday to Wednesday and
        // Friday 09:00-11:00, Saturday 09:00-10:00.
        QCOMPARE(scalar(QStringLiteral("SELECT MIN(tymd) FROM RESERV")).toString(), QStringLiteral("2024/06/03"));
        QCOMPARE(scalar(QStringLiteral("SELECT MAX(tymd) FROM RESERV")).toString(), QStringLiteral("2024/06/08"));
        if (base == 0) {
            // 30-minute slots: 4 a weekday, 2 on Saturday; 3 places each (2 + 1).
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), (4 * 4 + 2) * 3);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = '2024/06/08'")), 4);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 7 * 2);
            QCOMPARE(rows(QStringLiteral("SELECT tymd FROM DR_SCH WHERE closef = 1 AND drid = 2 ORDER BY tymd")),
                     (QStringList{QStringLiteral("2024/06/06"), QStringLiteral("2024/06/09")}));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE drid = 1 AND rsvmax = 2")), 7);
        } else {
            // 60-minute slots: 2 a weekday, 1 on Saturday; one place per item.
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), (4 * 2 + 1) * 3);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 3 AND etime = '11:00'")), 4);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 0);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 9999 OR ptid IS NOT NULL")), 0);
    }

    // Two doctors of the same name each keep their own place in the list.
    void sameNamesKeepTheirPlaces()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        SystemInput in = smallInput(0);
        in.list[0].name = QStringLiteral("佐藤");
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::FirstSetup);
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, dispno FROM DOCTOR WHERE drid < 9999 ORDER BY drid")),
                 (QStringList{QStringLiteral("1|佐藤|1"), QStringLiteral("2|佐藤|2")}));
    }

    // A failure at any step inside the transaction leaves the clinic as it was:
    // not set up, nothing written, and the next save again a first set-up.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<QString>("step");
        for (const char* s : {"care", "other", "system", "doctors", "atrsv", "frames"})
            QTest::newRow(s) << QString::fromLatin1(s);
        QTest::newRow("no WEEK row for an open day") << QString();
        // An exception that is no database error ends the transaction too.
        QTest::newRow("care, not a database error") << QStringLiteral("!care");
        QTest::newRow("frames, not a database error") << QStringLiteral("!frames");
    }

    void failureLeavesNothing()
    {
        QFETCH(QString, step);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        if (step.isEmpty())
            gadoCn->execute(QStringLiteral("DELETE FROM WEEK WHERE day = ?"), {4});
        const QStringList before = snapshot();
        SystemSave::stepHook() = [step](const QString& s) {
            if (s == step)
                throw db::Error(QStringLiteral("テストの失敗: ") + s);
            if (QLatin1Char('!') + s == step)
                throw std::runtime_error("test failure");
        };
        msgbox::Script script;
        SystemSave save;
        QCOMPARE(save.save(smallInput(0), kMon), SaveResult::Failed);
        QCOMPARE(snapshot(), before);
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(script.shown().size(), 1);  // the logged failure
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")) >= 1);

        SystemSave::stepHook() = nullptr;
        if (step.isEmpty())
            return;
        QCOMPARE(save.save(smallInput(0), kMon), SaveResult::FirstSetup);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), (4 * 4 + 2) * 3);
    }

    // ---- a clinic in use ----

    void laterSaveOfNamesAndOptions()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        msgbox::Script script;
        SystemSave save;
        QCOMPARE(save.save(smallInput(0), kMon), SaveResult::FirstSetup);
        const int frames = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET defprnf = ?"), {QVariant(QMetaType::fromType<int>())});
        const QHash<int, QString> keys = doctorKeys();

        // The next day: the doctors swapped and one renamed, new clinic data,
        // options, care types and backup folder.
        Clock::set(kNow.addDays(1));
        SystemInput in = smallInput(0);
        in.knjName = QStringLiteral("さくら歯科医院");
        in.tel = QStringLiteral("03-1111-2222");
        in.list[0] = row(QStringLiteral("佐藤"), 0, 2, 1);
        in.list[1] = row(QStringLiteral("山田 一郎"), 1, 1, 2);
        in.care = {{QStringLiteral("クリーニング"), QStringLiteral("90")}};
        in.learn = false;
        in.initDisp = false;
        in.appDataPrn = true;
        in.prnSize = 1;
        in.autoBkup = false;
        in.bkupDir = QStringLiteral("/srv/backup2");
        in.miniTimeIndex = -1;  // no frame length selected: the stored one stays
        QCOMPARE(save.save(in, kMon.addDays(1)), SaveResult::Saved);
        QCOMPARE(scalar(QStringLiteral("SELECT minitime FROM SYS_OPE")).toInt(), 2);
        QVERIFY(save.rebuildReason().isEmpty());
        QCOMPARE(script.shown().size(), 0);

        QCOMPARE(rows(QStringLiteral("SELECT dentname, Denttel, Initf, lastday, initdispf, defprnf, prnsizef, BkupDir, "
                                     "autobkupf, carelearn FROM SYS_OPE")),
                 QStringList{QStringLiteral("さくら歯科医院|03-1111-2222|1|2024/06/02|0|<null>|1|/srv/backup2|0|0")});
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR ORDER BY drid")),
                 (QStringList{QStringLiteral("1|山田 一郎|2|2"), QStringLiteral("2|佐藤|1|1"),
                              QStringLiteral("9999|全担当|1|9999")}));
        // Renamed and moved, each the same one as before.
        QCOMPARE(doctorKeys(), keys);
        QCOMPARE(rows(QStringLiteral("SELECT careid, carename, caretime FROM CARE_TYPE")),
                 QStringList{QStringLiteral("1|クリーニング|90")});
        // The frames reach one day further (Monday 10 June, doctor day rows only
        // had Sunday; Monday is open).
        QCOMPARE(scalar(QStringLiteral("SELECT MAX(tymd) FROM DR_SCH")).toString(), QStringLiteral("2024/06/10"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), frames + 4 * 3);
    }

    // Care types keep their meaning across saves: the bookings follow their
    // care type to its new number, and a kept care type keeps its learned order.
    void careTypesKeepTheirBookings()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        msgbox::Script script;
        SystemSave save;
        QCOMPARE(save.save(smallInput(0), kMon), SaveResult::FirstSetup);  // 1 検診, 2 抜歯
        // Four frames: two bookings of 検診, one of 抜歯 and one without care.
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, ttno FROM RESERV "
                                                   "ORDER BY tymd, stime, drid, ttno"));
        QList<QVariantList> frames;
        while (q.next() && frames.size() < 4)
            frames.append({q.value(0), q.value(1), q.value(2), q.value(3)});
        QCOMPARE(frames.size(), 4);
        const int cares[4] = {1, 1, 2, 0};
        for (int i = 0; i < 4; ++i)
            gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, firstf = 1, careid = ? "
                                           "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
                            QVariantList{QStringLiteral("0000000%1").arg(i + 1), 10 + i, cares[i]} + frames.at(i));
        gadoCn->execute(QStringLiteral("UPDATE CARE_TYPE SET lastdate = '2024/06/01 10:00:00' WHERE careid = 2"));
        auto bookedCares = [&frames] {
            QStringList out;
            for (const QVariantList& f : frames)
                out << scalar(QStringLiteral("SELECT careid FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? "
                                             "AND ttno = ?"),
                              f)
                           .toString();
            return out;
        };

        // Exchanged places: 抜歯 first.
        Clock::set(kNow.addDays(1));
        SystemInput in = smallInput(0);
        in.miniTimeIndex = -1;
        in.care = {{QStringLiteral("抜歯"), QStringLiteral("60"), 2}, {QStringLiteral("検診"), QStringLiteral("30"), 1}};
        QCOMPARE(save.save(in, kMon.addDays(1)), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT careid, carename, caretime, lastdate FROM CARE_TYPE ORDER BY careid")),
                 (QStringList{QStringLiteral("1|抜歯|60|2024/06/01 10:00:00"),
                              QStringLiteral("2|検診|30|2006/01/01 00:00:00")}));
        QCOMPARE(bookedCares(), (QStringList{"2", "2", "1", "0"}));

        // 検診 deleted, a new care type added in front of 抜歯.
        in.care = {{QStringLiteral("矯正"), QStringLiteral("30"), {}}, {QStringLiteral("抜歯"), QStringLiteral("60"), 1}};
        QCOMPARE(save.save(in, kMon.addDays(1)), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT careid, carename, caretime, lastdate FROM CARE_TYPE ORDER BY careid")),
                 (QStringList{QStringLiteral("1|矯正|30|2006/01/01 00:00:00"),
                              QStringLiteral("2|抜歯|60|2024/06/01 10:00:00")}));
        QCOMPARE(bookedCares(), (QStringList{"0", "0", "2", "0"}));
        QCOMPARE(script.shown().size(), 0);
    }

    void laterSaveOfItemWord()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        SystemSave save;
        SystemInput in = smallInput(1);
        QCOMPARE(save.save(in, kMon), SaveResult::FirstSetup);
        for (int i = 0; i < 3; ++i)
            in.list[i].drid = i + 1;
        in.rsvStandard = QStringLiteral("ユニット");
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT rsvstdstr, chairnum FROM SYS_OPE")),
                 QStringList{QStringLiteral("ユニット|3")});
        QCOMPARE(scalar(QStringLiteral("SELECT drname FROM DOCTOR WHERE drid = 9999")).toString(),
                 QStringLiteral("全ユニット"));
    }

    // Changes that need the frames rebuilt, on a clinic without bookings: the
    // save goes through (asking only about a shorter frame length or a new
    // basis) and the frames follow the new settings. 54 frames before: Monday
    // to Wednesday and Friday 4 slots, Saturday 2, places 2 + 1.
    void rebuildWithoutBookings_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("doctors");
        QTest::newRow("frame length") << "length" << "予約単位" << QList<int>{45} << 108
                                      << "1|山田|2,2|佐藤|1,9999|全担当|1";
        QTest::newRow("basis") << "basis" << "予約基準" << QList<int>{27} << 36
                               << "1|山田|1,2|佐藤|1,9999|全チェア|1";
        QTest::newRow("hours") << "hours" << "休日・時間" << QList<int>{} << 57 << "1|山田|2,2|佐藤|1,9999|全担当|1";
        QTest::newRow("closed weeks") << "weeks" << "休日・時間" << QList<int>{} << 42
                                      << "1|山田|2,2|佐藤|1,9999|全担当|1";
        QTest::newRow("count") << "count" << "同時人数" << QList<int>{} << 90 << "1|山田|2,2|佐藤|3,9999|全担当|1";
        QTest::newRow("doctor added") << "add" << "担当" << QList<int>{} << 72
                                      << "1|山田|2,2|佐藤|1,3|鈴木|1,9999|全担当|1";
        QTest::newRow("doctor removed") << "remove" << "担当" << QList<int>{} << 36 << "1|山田|2,9999|全担当|1";
        QTest::newRow("two at once") << "length,count" << "予約単位、同時人数" << QList<int>{45} << 180
                                     << "1|山田|2,2|佐藤|3,9999|全担当|1";
    }

    void rebuildWithoutBookings()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(QList<int>, asked);
        QFETCH(int, frames);
        QFETCH(QString, doctors);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        SystemSave save;
        QCOMPARE(save.save(smallInput(0), kMon), SaveResult::FirstSetup);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 54);
        const QHash<int, QString> keysBefore = doctorKeys();

        SystemInput in = smallInput(0);
        in.knjName = QStringLiteral("別の名前");
        in.care.clear();
        in.list[0].drid = 1;
        in.list[1].drid = 2;
        for (const QString& c : change.split(QLatin1Char(','))) {
            if (c == QStringLiteral("length"))
                in.miniTimeIndex = 2;
            else if (c == QStringLiteral("basis")) {
                in.rsvBase = 1;
                in.rsvStandard = QStringLiteral("チェア");
            } else if (c == QStringLiteral("hours"))
                in.week[2].end1 = QStringLiteral("11:30");
            else if (c == QStringLiteral("weeks")) {
                in.week[2].closed = true;
                in.week[2].weeks[0] = true;
            } else if (c == QStringLiteral("count"))
                in.list[1].countIndex = 2;
            else if (c == QStringLiteral("add"))
                in.list[2] = row(QStringLiteral("鈴木"), 0);
            else if (c == QStringLiteral("remove"))
                in.list[1] = ListRow{};
        }
        msgbox::Script script({6, 6});
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(save.rebuildReason(), reason);
        QStringList expectedTexts;
        for (int m : asked)
            expectedTexts << message(m);
        QCOMPARE(texts(script), expectedTexts);
        QVERIFY(save.removed().isEmpty());
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), frames);
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR ORDER BY drid")).join(QLatin1Char(',')),
                 doctors);
        // A doctor kept stays the same one (and the all row); one added has a
        // key of its own; under a new basis the items are new ones.
        const QHash<int, QString> keysAfter = doctorKeys();
        for (auto it = keysAfter.cbegin(); it != keysAfter.cend(); ++it) {
            if (change == QStringLiteral("basis"))
                QVERIFY(it.key() == 9999 || it.value() != keysBefore.value(it.key()));
            else if (keysBefore.contains(it.key()))
                QCOMPARE(it.value(), keysBefore.value(it.key()));
        }
        QCOMPARE(scalar(QStringLiteral("SELECT dentname FROM SYS_OPE")).toString(), QStringLiteral("別の名前"));
        if (change == QStringLiteral("weeks"))
            QCOMPARE(rows(QStringLiteral("SELECT DISTINCT closef FROM DR_SCH WHERE tymd = '2024/06/05'")),
                     QStringList{QStringLiteral("1")});
        if (change == QStringLiteral("basis"))
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 0);
    }

    // A save that rebuilds the frames of the horizon shows how far it has
    // come while it runs: a modal window, painted at each step, its bar up to
    // the end; gone before the save's questions and its answer.
    void rebuildShowsItsProgress()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {90});
        SystemSave save;
        QCOMPARE(save.save(smallInput(0), kMon), SaveResult::FirstSetup);
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));

        SystemInput in = smallInput(0);
        in.care.clear();
        in.list[0].drid = 1;
        in.list[1].drid = 2;
        in.miniTimeIndex = 2;   // 15-minute frames: every frame made again
        testsupport::ProgressWatch watch;
        msgbox::Script script({6, 6});
        script.onShown([&](const msgbox::Shown&) { watch.boxShown(); });
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        const QString wrong = watch.problems();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 2 * before);
    }

    // The outside system's checked-in booking right after its cancelled one
    // of the same patient is a visit not yet taken in: a new frame length is
    // refused until the daily closing has recorded it, once.
    void checkedInAfterCancelledRefused_data()
    {
        testsupport::cancelledbefore::addRows();
    }

    void checkedInAfterCancelledRefused()
    {
        QFETCH(bool, unpadded);
        QFETCH(bool, otherPlace);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        const int drid = scalar(QStringLiteral("SELECT drid FROM DOCTOR WHERE drname = ?"), {QStringLiteral("山田")}).toInt();
        testsupport::cancelledbefore::lay(drid, kMon, QStringLiteral("09:00"), QStringLiteral("00000001"), unpadded,
                                          otherPlace);
        SystemInput in = smallInput(0);
        in.list[0].drid = drid;
        in.list[1].drid = scalar(QStringLiteral("SELECT drid FROM DOCTOR WHERE drname = ?"), {QStringLiteral("佐藤")});
        in.miniTimeIndex = 2;
        const QStringList before = snapshot();
        {
            msgbox::Script script;
            SystemSave save;
            QCOMPARE(save.save(in, kMon), SaveResult::Refused);
            QCOMPARE(save.refusedDay(), kMon);
            QCOMPARE(texts(script), QStringList{});
            QCOMPARE(snapshot(), before);
            QVERIFY(!gadoCn->inTransaction());
        }
        QVERIFY(closeDay(kMon));
        QCOMPARE(rows(QStringLiteral("SELECT ptid, rsvdate, Result FROM PT_RSV_HST ORDER BY rsvdate")),
                 QStringList({"00000001|2024/06/03 09:00|2", "00000001|2024/06/03 09:30|1"}));
        msgbox::Script script({6, 6, 6});
        SystemSave save;
        QCOMPARE(save.save(in, kMon), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT ptid, rsvdate, Result FROM PT_RSV_HST ORDER BY rsvdate")),
                 QStringList({"00000001|2024/06/03 09:00|2", "00000001|2024/06/03 09:30|1"}));
    }

    // ---- the window ----

    // The first set-up through the window: the clinic of the set-up script
    // (Monday to Saturday 09:00-12:00 and 14:00-18:00, 30-minute frames) with
    // one doctor of two places; then, on the clinic in use, a count change
    // refused, a busy line refused and an empty name refused, nothing written.
    void windowSave()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        msgbox::Script script;
        frmSystem w;
        w.Form_Load();
        QCOMPARE(texts(script), QStringList{});
        QCOMPARE(w.PVlngInitfAtLoad, 0);

        w.txtKnjName->setText(QStringLiteral("さくら歯科"));
        w.txtKnaName->setText(QStringLiteral("ｻｸﾗｼｶ"));
        w.grdRsvBase->setText(frmSystem::kRbColName, 2, QStringLiteral("山田"));
        w.grdRsvBase->setText(frmSystem::kRbColDouji, 2, QStringLiteral("2人"));
        w.grdRsvBase->setText(frmSystem::kRbColDispNo, 2, QStringLiteral("1"));
        w.grdRsvBase->setText(frmSystem::kRbColChg, 2, QStringLiteral("0"));
        w.grdRsvBase->setText(frmSystem::kRbColCount, 2, QStringLiteral("1"));
        w.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(52)});
        QVERIFY(!gblnSettingChanged);

        QCOMPARE(rows(QStringLiteral("SELECT dentname, Initf FROM SYS_OPE")), QStringList{QStringLiteral("さくら歯科|1")});
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR ORDER BY drid")),
                 (QStringList{QStringLiteral("1|山田|2"), QStringLiteral("9999|全担当|1")}));
        // 3 June to 9 June: six open days of 6 + 8 slots, two places each.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 6 * 14 * 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")), 7);
        // The window shows what is stored: the doctor has its number now.
        QCOMPARE(w.grdRsvBase->text(frmSystem::kRbColId, 2), QStringLiteral("1"));

        // A raised count on a clinic without bookings: no question, a third place.
        script.clear();
        w.grdRsvBase->setText(frmSystem::kRbColCount, 2, QStringLiteral("2"));
        w.grdRsvBase->setText(frmSystem::kRbColDouji, 2, QStringLiteral("3人"));
        w.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(52)});
        gblnSettingChanged = false;
        QCOMPARE(scalar(QStringLiteral("SELECT rsvmax FROM DOCTOR WHERE drid = 1")).toInt(), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 6 * 14 * 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE rsvmax = 3")), 7);
        const QStringList before = snapshot();

        script.clear();
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Atrsvf = ?"), {1});
        gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET linestat = ?"), {2});
        w.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(56, {QStringLiteral("設定")})});

        script.clear();
        gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET linestat = ?"), {0});
        w.txtKnjName->setText(QString());
        w.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(4, {QStringLiteral("名称（漢字）")})});
        QCOMPARE(snapshot(), before);

        // Back to two places with a new name, while a booking sits at place 3:
        // asked, released and listed in the preview, then saved; the main
        // window is told.
        QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = ?, ptid = ?, fname = ?, ftelno = ? "
                                                "WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
                                 {7, QStringLiteral("XXXXXXXX"), QStringLiteral("新井"), QStringLiteral("090-1"),
                                  QStringLiteral("2024/06/04"), QStringLiteral("09:00"), 3}),
                 1);
        // And a patient of a name of 20 full-width characters there the day
        // after: listed with the whole name, printed from its first character.
        const QString twenty = QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水");
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES (?, ?, ?)"),
                        {QStringLiteral("00000002"), twenty, QStringLiteral("ｼﾞｭｹﾞﾑ")});
        QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = ?, ptid = ?, startf = 0, nexttmin = 30 "
                                                "WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
                                 {9, QStringLiteral("00000002"), QStringLiteral("2024/06/05"), QStringLiteral("09:00"), 3}),
                 1);
        QList<report::ReportDocument> previews;
        const report::PreviewHook oldHook =
            report::setPreviewHook([&previews](const report::ReportDocument& d) { previews.append(d); });
        script.clear();
        script.queue(6);
        w.txtKnjName->setText(QStringLiteral("さくら歯科医院"));
        w.grdRsvBase->setText(frmSystem::kRbColCount, 2, QStringLiteral("1"));
        w.cmdSave_Click();
        report::setPreviewHook(oldHook);
        QCOMPARE(texts(script), (QStringList{message(29, {QStringLiteral("同時人数")}), message(52)}));
        QCOMPARE(previews.size(), 1);
        QCOMPARE(previews.first().pageCount(), 1);
        QCOMPARE(previews.first().pages.first().texts(QStringLiteral("txtReserveTime")).value(0),
                 QStringLiteral("令和6年6月4日 09:00"));
        QCOMPARE(previews.first().pages.first().texts(QStringLiteral("txtTreatment")).value(0),
                 QStringLiteral("★新井"));
        QCOMPARE(previews.first().pages.first().texts(QStringLiteral("txtReserveTime")).value(1),
                 QStringLiteral("令和6年6月5日 09:00"));
        const QList<const report::PageItem*> listed = previews.first().pages.first().find(QStringLiteral("txtTreatment"));
        QVERIFY(listed.size() >= 2);
        const QString whole = testsupport::pageItemPrintsWhole(*listed.at(1), twenty);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid IS NOT NULL OR ttno > 2")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), 6 * 14 * 2);
        QVERIFY(gblnSettingChanged);
        gblnSettingChanged = false;
        QCOMPARE(scalar(QStringLiteral("SELECT dentname FROM SYS_OPE")).toString(), QStringLiteral("さくら歯科医院"));

        // A busy database inside the transaction: rolled back, "try again", nothing logged.
        const QStringList saved = snapshot();
        const int logged = count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI"));
        SystemSave::stepHook() = [](const QString& s) {
            if (s == QStringLiteral("frames"))
                throw db::Error(QStringLiteral("database is locked"), true);
        };
        script.clear();
        w.txtKnjName->setText(QStringLiteral("別の名前"));
        w.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(34)});
        QCOMPARE(snapshot(), saved);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), logged);
        QCOMPARE(w.txtKnjName->text(), QStringLiteral("別の名前"));
        SystemSave::stepHook() = nullptr;

        // A patient checked in today, the day not yet closed: a new frame
        // length is refused before any question, naming the day.
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES (?, ?, ?)"),
                        {QStringLiteral("00000001"), QStringLiteral("田中"), QStringLiteral("ﾀﾅｶ")});
        QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = 8, ptid = ?, status = 1 WHERE drid = 1 "
                                                "AND tymd = ? AND stime = ? AND ttno = 1"),
                                 {QStringLiteral("00000001"), QStringLiteral("2024/06/03"), QStringLiteral("09:00")}),
                 1);
        const QStringList unchanged = snapshot();
        script.clear();
        w.optMiniTime[0]->click();
        w.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(kMsgVisitsNotClosed, {QStringLiteral("2024年06月03日")})});
        QCOMPARE(snapshot(), unchanged);
        QVERIFY(!gadoCn->inTransaction());
    }

    // Monday's hours shortened to end at 10:30 in the window while the
    // telephone system, on its own connection, books Monday 10:30 at 山田's
    // second place after the save has read the bookings it releases and
    // before it deletes the frames: on PostgreSQL that booking commits and the
    // list of removed reservations shows it; on SQLite the save holds the
    // write lock and the other writer is refused busy. Its frame is gone
    // either way, never unlisted.
    void windowListsBookingMadeDuringSave()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, Mtelno) VALUES (?, ?, ?, ?)"),
                        {QStringLiteral("00000009"), QStringLiteral("外線 太郎"), QStringLiteral("ｶﾞｲｾﾝ"),
                         QStringLiteral("090-9999-0000")});
        const bool pg = testsupport::engine() == db::Engine::PostgreSQL;
        db::Connection other;
        other.open(QStringLiteral("DSN=KORVO;"));
        if (!pg)
            other.execute(QStringLiteral("PRAGMA busy_timeout = 50"));
        bool tried = false;
        bool committed = false;
        FrameRebuild::removalHook() = [&](const QString& step, int) {
            if (step != QLatin1String("week") || tried)
                return;
            tried = true;
            try {
                other.begin();
                const int n = other.execute(
                    QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = NULL, startf = NULL, nexttmin = 30, "
                                   "status = 0, gid = 'C' WHERE drid = 1 AND tymd = '2024/06/03' AND stime = '10:30' "
                                   "AND ttno = 2 AND (ptid IS NULL OR ptid = '')"),
                    {QStringLiteral("00000009")});
                if (n != 1)
                    throw db::Error(QStringLiteral("frame taken"));
                testsupport::commit(other);
                committed = true;
            } catch (const db::Error&) {
                if (other.inTransaction())
                    other.rollback();
            }
        };
        QList<report::ReportDocument> previews;
        const report::PreviewHook oldHook =
            report::setPreviewHook([&previews](const report::ReportDocument& d) { previews.append(d); });
        msgbox::Script script;
        frmSystem w;
        w.Form_Load();
        w.grdWeek->setText(frmSystem::kWeekColEnd1, frmSystem::kWeekRowMonday, QStringLiteral("10:30"));
        w.cmdSave_Click();
        report::setPreviewHook(oldHook);
        FrameRebuild::removalHook() = nullptr;
        gblnSettingChanged = false;
        QVERIFY(tried);
        QCOMPARE(committed, pg);
        QCOMPARE(texts(script), QStringList{message(52)});
        QCOMPARE(previews.size(), pg ? 1 : 0);
        if (pg) {
            const auto& page = previews.first().pages.first();
            QCOMPARE(page.texts(QStringLiteral("txtReserveTime")).value(0), QStringLiteral("令和6年6月3日 10:30"));
            QCOMPARE(page.texts(QStringLiteral("txtTreatment")).value(0), QStringLiteral("外線 太郎"));
            QCOMPARE(page.texts(QStringLiteral("txtReserveTime")).value(1), QString());
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000009'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/06/03' AND stime = '10:30'")), 0);
        other.close();
    }

    // Two desks with the settings window open on one database (two
    // connections): desk B adds a doctor, closes Saturdays and deletes a care
    // type and saves; desk A, opened before, changes only the clinic's
    // telephone and saves: B's changes all stay. The same field changed at
    // both desks is refused at the second with a box, nothing written.
    void twoDesksKeepEachOthersChanges()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        ConnectionPtr deskA = gadoCn;
        ConnectionPtr deskB = std::make_shared<db::Connection>();
        deskB->open(QStringLiteral("DSN=KORVO;"));
        // Runs f as desk B, on its own connection.
        auto asDeskB = [&](const std::function<void()>& f) {
            gadoCn = deskB;
            f();
            gadoCn = deskA;
        };
        msgbox::Script script;
        frmSystem a;
        a.Form_Load();

        asDeskB([&] {
            frmSystem b;
            b.Form_Load();
            b.grdRsvBase->setText(frmSystem::kRbColName, 4, QStringLiteral("鈴木"));
            b.grdRsvBase->setText(frmSystem::kRbColDouji, 4, QStringLiteral("1人"));
            b.grdRsvBase->setText(frmSystem::kRbColDispNo, 4, QStringLiteral("3"));
            b.grdRsvBase->setText(frmSystem::kRbColCount, 4, QStringLiteral("0"));
            b.grdWeek->setText(frmSystem::kWeekColClosed, 7, QStringLiteral("1"));   // Saturday, every week
            b.grdWeek_ButtonClicked(frmSystem::kWeekColClosed, 7, 1);
            QCOMPARE(b.grdCareType->text(frmSystem::kCareColName, 2), QStringLiteral("抜歯"));
            b.grdCareType->setRowCount(1);
            b.cmdSave_Click();
        });
        QCOMPARE(texts(script), QStringList{message(52)});
        gblnSettingChanged = false;

        script.clear();
        a.txtDentTel->setText(QStringLiteral("03-9999-0000"));
        a.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(52)});
        gblnSettingChanged = false;
        QCOMPARE(scalar(QStringLiteral("SELECT Denttel FROM SYS_OPE")).toString(), QStringLiteral("03-9999-0000"));
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR WHERE drid < 9999 ORDER BY drid")),
                 (QStringList{QStringLiteral("1|山田|2"), QStringLiteral("2|佐藤|1"), QStringLiteral("3|鈴木|1")}));
        QCOMPARE(rows(QStringLiteral("SELECT CLOSEF, week1, week5 FROM WEEK WHERE day = 7")),
                 QStringList{QStringLiteral("1|1|1")});
        QCOMPARE(rows(QStringLiteral("SELECT carename FROM CARE_TYPE ORDER BY careid")),
                 QStringList{QStringLiteral("検診")});
        // Saturday has no bookable frame; the new doctor has his frames.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/06/08'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 3 AND tymd = '2024/06/04'")), 4);
        // Desk A shows what is stored now.
        QCOMPARE(a.grdRsvBase->text(frmSystem::kRbColName, 4), QStringLiteral("鈴木"));

        // Both desks change the telephone: the second save is refused.
        script.clear();
        asDeskB([&] {
            frmSystem b;
            b.Form_Load();
            b.txtDentTel->setText(QStringLiteral("03-1111-1111"));
            b.cmdSave_Click();
        });
        QCOMPARE(texts(script), QStringList{message(52)});
        const QStringList before = snapshot();
        script.clear();
        a.txtDentTel->setText(QStringLiteral("03-2222-2222"));
        a.txtKnjName->setText(QStringLiteral("さくら歯科医院"));
        a.grdWeek->setText(frmSystem::kWeekColEnd1, frmSystem::kWeekRowMonday, QStringLiteral("10:30"));
        a.grdRsvBase->setText(frmSystem::kRbColName, 2, QStringLiteral("山田 一郎"));
        a.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(4982, {QStringLiteral("・電話番号：他の端末「03-1111-1111」／この端末「03-2222-2222」")})});
        QCOMPARE(snapshot(), before);
        QCOMPARE(scalar(QStringLiteral("SELECT Denttel FROM SYS_OPE")).toString(), QStringLiteral("03-1111-1111"));
        QVERIFY(!gadoCn->inTransaction());
        // The window keeps what this desk typed, the collided telephone too,
        // and shows what the other desk changed elsewhere.
        QCOMPARE(a.txtDentTel->text(), QStringLiteral("03-2222-2222"));
        QCOMPARE(a.txtDentTel->toolTip(), QStringLiteral("他の端末で保存された値：「03-1111-1111」"));
        QCOMPARE(a.txtKnjName->text(), QStringLiteral("さくら歯科医院"));
        QCOMPARE(a.grdWeek->text(frmSystem::kWeekColEnd1, frmSystem::kWeekRowMonday), QStringLiteral("10:30"));
        QCOMPARE(a.grdWeek->text(frmSystem::kWeekColEnd1, frmSystem::kWeekRowMonday + 1), QStringLiteral("11:00"));
        QCOMPARE(a.grdRsvBase->text(frmSystem::kRbColName, 2), QStringLiteral("山田 一郎"));
        QCOMPARE(a.grdRsvBase->text(frmSystem::kRbColName, 4), QStringLiteral("鈴木"));
        QCOMPARE(a.grdWeek->text(frmSystem::kWeekColClosed, 7), QStringLiteral("1"));   // B's closed Saturday
        // Saved again as it stands: this desk's values are written over what B stored.
        script.clear();
        a.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(52)});
        gblnSettingChanged = false;
        QCOMPARE(rows(QStringLiteral("SELECT dentname, Denttel FROM SYS_OPE")),
                 QStringList{QStringLiteral("さくら歯科医院|03-2222-2222")});
        QCOMPARE(a.txtDentTel->toolTip(), QString());
        QCOMPARE(rows(QStringLiteral("SELECT end1 FROM WEEK WHERE day IN (2, 3) ORDER BY day")),
                 (QStringList{QStringLiteral("10:30"), QStringLiteral("11:00")}));
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname FROM DOCTOR WHERE drid < 9999 ORDER BY drid")),
                 (QStringList{QStringLiteral("1|山田 一郎"), QStringLiteral("2|佐藤"), QStringLiteral("3|鈴木")}));
        QCOMPARE(rows(QStringLiteral("SELECT CLOSEF FROM WEEK WHERE day = 7")), QStringList{QStringLiteral("1")});
        deskB->close();
    }

    // The window loaded 山田 (number 1, two places) and 佐藤 (number 2, one
    // place). Another desk (a second connection) gives number 2 to 鈴木, or
    // to another 佐藤 with a key of his own (number 1 to 鈴木 for the lowered
    // count), and books him a patient. The desk's count, rename, removal,
    // order or lowered count on that number changes nothing of the new holder
    // and releases none of his bookings: no question about them, the box
    // names both, and the window shows the list as stored now.
    // The stored list read for a save made without the window (another
    // desk's, say) gives rows written without keys theirs as it reads them:
    // each entry holds the key as stored, which tells its doctor from another
    // given the number later.
    void storedListHoldsKeys()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drkey = NULL"));
        const SystemInput in = readStoredInput(*gadoCn);
        int entries = 0;
        for (const ListRow& r : in.list) {
            if (!r.drid.isValid() || r.drid.isNull())
                continue;
            ++entries;
            const QString key = scalar(QStringLiteral("SELECT drkey FROM DOCTOR WHERE drid = ?"), {r.drid}).toString();
            QVERIFY2(!GfncHoldsNothing(key) && r.key == key, qPrintable(r.name + QLatin1Char(' ') + r.key));
        }
        QVERIFY(entries >= 2);
    }

    void numberGivenToAnotherChangesNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("keyless");  // the rows written without keys (another program)
        for (const char* edit : {"count", "rename", "removal", "order", "lowered count"})
            QTest::newRow(qPrintable(QStringLiteral("%1, given to 鈴木").arg(QLatin1String(edit)))) << edit << "鈴木"
                                                                                                  << false;
        for (const char* edit : {"count", "rename", "removal"})
            QTest::newRow(qPrintable(QStringLiteral("%1, another 佐藤").arg(QLatin1String(edit)))) << edit << "佐藤"
                                                                                                 << false;
        // The window gives 佐藤's row its key as it loads the list: another
        // 佐藤 written without one is another doctor.
        QTest::newRow("count, another 佐藤, both written without keys") << "count" << "佐藤" << true;
    }
    void numberGivenToAnotherChangesNothing()
    {
        QFETCH(QString, edit);
        QFETCH(QString, newName);
        QFETCH(bool, keyless);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        const bool lowered = edit == QLatin1String("lowered count");
        const int number = lowered ? 1 : 2;
        const QString shown = lowered ? QStringLiteral("山田") : QStringLiteral("佐藤");
        const int listRow = number + 1;   // grid row of the entry
        msgbox::Script script({6, 6, 6});
        if (keyless)
            gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drkey = NULL"));
        frmSystem a;
        a.Form_Load();
        {
            db::Connection deskB;
            deskB.open(QStringLiteral("DSN=KORVO;"));
            deskB.execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = ?"), {number});
            deskB.execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) "
                                         "VALUES (?, ?, ?, ?, ?, 1, ?)"),
                          {number, newName, keyless ? QVariant() : QVariant(QStringLiteral("key-new")),
                           lowered ? 2 : 1, number, number});
            deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES ('00000001', '別人花子', "
                                         "'ﾍﾞﾂｼﾞﾝﾊﾅｺ')"));
            QCOMPARE(deskB.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 55, startf = 0, "
                                                  "nexttmin = 30, gid = 'G' WHERE drid = ? AND tymd = '2024/06/04' "
                                                  "AND stime = '09:00' AND ttno = ?"),
                                   {number, lowered ? 2 : 1}),
                     1);
        }
        const QStringList before = snapshot();
        const int frames = count(QStringLiteral("SELECT COUNT(*) FROM RESERV"));
        if (edit == QLatin1String("count")) {
            a.grdRsvBase->setText(frmSystem::kRbColCount, listRow, QStringLiteral("1"));
        } else if (edit == QLatin1String("rename")) {
            a.grdRsvBase->setText(frmSystem::kRbColName, listRow, QStringLiteral("佐藤 二郎"));
            a.grdRsvBase->setText(frmSystem::kRbColChg, listRow, QStringLiteral("1"));
        } else if (edit == QLatin1String("removal")) {
            QVERIFY(a.grdRsvBase->setActiveCell(frmSystem::kRbColName, listRow));
            a.cmdRsvBaseDEL_Click();
        } else if (edit == QLatin1String("order")) {
            QVERIFY(a.grdRsvBase->setActiveCell(frmSystem::kRbColName, listRow));
            a.cmdRsvBaseUP_Click();
        } else {
            a.grdRsvBase->setText(frmSystem::kRbColCount, listRow, QStringLiteral("0"));
        }
        a.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(kMsgNotShown, {QStringLiteral("担当"), shown,
                                                                   QString::number(number), QStringLiteral("担当"),
                                                                   newName, QStringLiteral("保存")})});
        QCOMPARE(snapshot(), before);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV")), frames);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 55 AND ptid = '00000001'")), 1);
        if (!keyless)
            QCOMPARE(scalar(QStringLiteral("SELECT drkey FROM DOCTOR WHERE drid = ?"), {number}).toString(),
                     QStringLiteral("key-new"));
        QVERIFY(!gadoCn->inTransaction());
        // The window shows the list as stored now: a save from there acts on
        // the one the number holds, knowingly.
        QCOMPARE(a.grdRsvBase->text(frmSystem::kRbColName, listRow), newName);
        script.clear();
        a.grdRsvBase->setText(frmSystem::kRbColName, listRow, newName + QStringLiteral(" 様"));
        a.grdRsvBase->setText(frmSystem::kRbColChg, listRow, QStringLiteral("1"));
        a.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(52)});
        gblnSettingChanged = false;
        QCOMPARE(scalar(QStringLiteral("SELECT drname FROM DOCTOR WHERE drid = ?"), {number}).toString(),
                 newName + QStringLiteral(" 様"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 55 AND ptid = '00000001'")), 1);
    }

    // Two desks saving the settings on one database (two connections), both
    // from the settings as they were before either saved: B saves first, then
    // A. Each case: what is stored before the desks load, what B changes, what
    // A changes, the fields that collide at A's save, and what is stored after.
    void twoDesksMerge_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QStringList>("collisions");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("stored");
        const QString doctors = QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR WHERE drid < 9999 "
                                               "ORDER BY drid");
        QTest::newRow("other fields and rows kept")
            << QString() << "doctor+,saturday,care-" << "tel,rename" << QStringList{} << doctors
            << QStringList{"1|山田|2|1", "2|佐藤 二郎|1|2", "3|鈴木|1|3"};
        QTest::newRow("other desk's closed day and deleted care type kept")
            << QString() << "doctor+,saturday,care-" << "tel,rename"
            << QStringList{}
            << QStringLiteral("SELECT (SELECT Denttel FROM SYS_OPE), (SELECT CLOSEF FROM WEEK WHERE day = 7), "
                              "(SELECT COUNT(*) FROM CARE_TYPE), (SELECT COUNT(*) FROM RESERV WHERE drid = 3) FROM SYS_OPE")
            << QStringList{"03-9|1|1|16"};
        QTest::newRow("same weekday, other weeks")
            << QString() << "tuesday week3" << "tuesday week1" << QStringList{}
            << QStringLiteral("SELECT CLOSEF, week1, week2, week3 FROM WEEK WHERE day = 3")
            << QStringList{"2|1|0|1"};
        QTest::newRow("same change at both desks")
            << QString() << "tel" << "tel" << QStringList{}
            << QStringLiteral("SELECT Denttel FROM SYS_OPE") << QStringList{"03-9"};
        QTest::newRow("same field")
            << QString() << "tel8" << "tel,name" << QStringList{"電話番号"}
            << QStringLiteral("SELECT dentname, Denttel FROM SYS_OPE") << QStringList{"さくら歯科|03-8"};
        QTest::newRow("edited here, removed there")
            << QString() << "doctor2-" << "rename" << QStringList{"担当（ID 2）"} << doctors
            << QStringList{"1|山田|2|1"};
        QTest::newRow("removed here, edited there")
            << QString() << "rename" << "doctor2-" << QStringList{"担当（ID 2）"} << doctors
            << QStringList{"1|山田|2|1", "2|佐藤 二郎|1|2"};
        // Each desk removes one doctor; the other one moves up in the list at
        // one desk, which is no edit of it.
        QTest::newRow("each desk removes another doctor")
            << QString() << "doctor2-" << "doctor1-" << QStringList{} << doctors << QStringList{};
        QTest::newRow("each desk removes another doctor, the other way round")
            << QString() << "doctor1-" << "doctor2-" << QStringList{} << doctors << QStringList{};
        QTest::newRow("count at both")
            << QString() << "count2" << "count3" << QStringList{"担当（ID 2）の同時人数"} << doctors
            << QStringList{"1|山田|2|1", "2|佐藤|2|2"};
        QTest::newRow("care types at both")
            << QString() << "care-" << "care60" << QStringList{"診療内容"}
            << QStringLiteral("SELECT careid, carename, caretime FROM CARE_TYPE ORDER BY careid")
            << QStringList{"1|検診|30"};
        // Tuesday closed in the 1st week: B adds the 5th, A opens the day. Each
        // column alone would merge, but into a day closed in the 5th week and
        // marked open, which the window cannot show.
        QTest::newRow("closing mixed by both desks")
            << "UPDATE WEEK SET CLOSEF = 2, week1 = 1 WHERE day = 3" << "tuesday week5" << "tuesday open"
            << QStringList{"火曜日の休日"}
            << QStringLiteral("SELECT CLOSEF, week1, week5 FROM WEEK WHERE day = 3") << QStringList{"2|1|1"};
        // A stored time in another spelling is the same time: A's change of
        // Monday's end is written, Monday's start stays as it is stored.
        QTest::newRow("times compared as times")
            << "UPDATE WEEK SET start1 = '9:00' WHERE day = 2" << "tel8" << "monday end" << QStringList{}
            << QStringLiteral("SELECT start1, end1 FROM WEEK WHERE day = 2") << QStringList{"9:00|10:30"};
        // A telephone, fax or postal code stored at the other desk in another
        // spelling of the same number is no change there: this desk's change
        // of it is written, not told as a collision.
        const QString numbers = QStringLiteral("UPDATE SYS_OPE SET Denttel = '03-1234-5678', "
                                               "Dentfax = '03-1234-5679', Dentpost = '100-0001'");
        QTest::newRow("telephone spelt otherwise there")
            << numbers << "tel spelt" << "tel" << QStringList{} << QStringLiteral("SELECT Denttel FROM SYS_OPE")
            << QStringList{"03-9"};
        QTest::newRow("fax and postal code spelt otherwise there")
            << numbers << "fax spelt,post spelt" << "fax,post" << QStringList{}
            << QStringLiteral("SELECT Dentfax, Dentpost FROM SYS_OPE") << QStringList{"03-7|160-0023"};
        QTest::newRow("another number there collides")
            << numbers << "fax other" << "fax" << QStringList{"ＦＡＸ番号"}
            << QStringLiteral("SELECT Dentfax FROM SYS_OPE") << QStringList{"03-1234-0000"};
        // A weekday's times are one value: the morning's end changed here and
        // its start there would merge into a morning nobody typed.
        QTest::newRow("weekday's times at both desks")
            << QString() << "monday start" << "monday end" << QStringList{"月曜日の午前終了時間"}
            << QStringLiteral("SELECT start1, end1 FROM WEEK WHERE day = 2") << QStringList{"09:30|11:00"};
    }

    void twoDesksMerge()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, b);
        QFETCH(QString, a);
        QFETCH(QStringList, collisions);
        QFETCH(QString, query);
        QFETCH(QStringList, stored);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        if (!prepare.isEmpty())
            gadoCn->execute(prepare);
        ConnectionPtr deskA = gadoCn;
        ConnectionPtr deskB = std::make_shared<db::Connection>();
        deskB->open(QStringLiteral("DSN=KORVO;"));
        msgbox::Script script;
        // Both desks load the same settings.
        const SystemInput loaded = readStoredInput(*deskA);
        QCOMPARE(readStoredInput(*deskB), loaded);

        auto edit = [&loaded](const QString& what) {
            SystemInput in = withFreeRows(loaded);
            for (const QString& w : what.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (w == QStringLiteral("doctor+"))
                    in.list[2] = row(QStringLiteral("鈴木"), 0, {}, 3);
                else if (w == QStringLiteral("doctor2-"))
                    in.list.removeAt(1);
                else if (w == QStringLiteral("doctor1-"))
                    in.list.removeAt(0);
                else if (w == QStringLiteral("rename"))
                    in.list[1].name = QStringLiteral("佐藤 二郎");
                else if (w == QStringLiteral("count2"))
                    in.list[1].countIndex = 1;
                else if (w == QStringLiteral("count3"))
                    in.list[1].countIndex = 2;
                else if (w == QStringLiteral("saturday"))
                    in.week[5] = closedDay();
                else if (w == QStringLiteral("care-"))
                    in.care.removeLast();
                else if (w == QStringLiteral("care60"))
                    in.care.first().minutes = QStringLiteral("60");
                else if (w == QStringLiteral("tel"))
                    in.tel = QStringLiteral("03-9");
                else if (w == QStringLiteral("tel8"))
                    in.tel = QStringLiteral("03-8");
                else if (w == QStringLiteral("tel spelt"))
                    in.tel = QStringLiteral("０３（１２３４）５６７８");
                else if (w == QStringLiteral("fax"))
                    in.fax = QStringLiteral("03-7");
                else if (w == QStringLiteral("fax spelt"))
                    in.fax = QStringLiteral("0312345679");
                else if (w == QStringLiteral("fax other"))
                    in.fax = QStringLiteral("03-1234-0000");
                else if (w == QStringLiteral("post"))
                    in.post = QStringLiteral("160-0023");
                else if (w == QStringLiteral("post spelt"))
                    in.post = QStringLiteral("〒100ー0001");
                else if (w == QStringLiteral("name"))
                    in.knjName = QStringLiteral("さくら歯科医院");
                else if (w.startsWith(QStringLiteral("tuesday week"))) {
                    in.week[1].weeks[size_t(w.right(1).toInt() - 1)] = true;
                    in.week[1].closed = true;
                } else if (w == QStringLiteral("tuesday open")) {
                    in.week[1].weeks = {};
                    in.week[1].closed = false;
                } else if (w == QStringLiteral("monday end"))
                    in.week[0].end1 = QStringLiteral("10:30");
                else if (w == QStringLiteral("monday start"))
                    in.week[0].start1 = QStringLiteral("09:30");
                else
                    qFatal("unknown edit");
            }
            return in;
        };
        auto saveAs = [&](const ConnectionPtr& desk, const SystemInput& typed, SystemSave& save) {
            gadoCn = desk;
            save.setLoaded(loaded);
            save.setAsk([](int, const QVariantList&) { return 6; });
            const SaveResult r = save.save(typed, kMon);
            gadoCn = deskA;
            return r;
        };
        SystemSave saveB;
        QCOMPARE(saveAs(deskB, edit(b), saveB), SaveResult::Saved);
        const QStringList afterB = snapshot();
        SystemSave saveA;
        const SaveResult result = saveAs(deskA, edit(a), saveA);
        QStringList names;
        for (const CollidedSetting& c : saveA.collided())
            names << c.item.name;
        QCOMPARE(names, collisions);
        QCOMPARE(result, collisions.isEmpty() ? SaveResult::Saved : SaveResult::Collided);
        if (!collisions.isEmpty())
            QCOMPARE(snapshot(), afterB);
        QCOMPARE(rows(query), stored);
        QVERIFY(!deskA->inTransaction());
        QCOMPARE(texts(script), QStringList{});
        deskB->close();
    }

    // The window: Monday's morning end typed here, its start stored at the
    // other desk meanwhile. The box names Monday's times once with both
    // desks' days, the grid keeps this desk's whole day, and the next save
    // stores exactly it.
    void collidedWeekdayTimesPutBackWhole()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        msgbox::Script script;
        frmSystem a;
        a.Form_Load();
        const int monday = frmSystem::kWeekRowMonday;
        const QString start = a.grdWeek->text(frmSystem::kWeekColStart1, monday);
        a.grdWeek->setText(frmSystem::kWeekColEnd1, monday, QStringLiteral("10:30"));
        db::Connection deskB;
        deskB.open(QStringLiteral("DSN=KORVO;"));
        deskB.execute(QStringLiteral("UPDATE WEEK SET start1 = '09:30' WHERE day = 2"));
        a.cmdSave_Click();
        QCOMPARE(script.shown().size(), 1);
        const QString told = script.lastText();
        QCOMPARE(told.count(QStringLiteral("月曜日")), 1);
        QVERIFY2(told.contains(QStringLiteral("・月曜日の時間：他の端末「午前 09:30～11:00 午後 なし」／この端末「午前 %1～10:30 午後 なし」")
                                   .arg(start)),
                 qPrintable(told));
        QCOMPARE(rows(QStringLiteral("SELECT start1, end1 FROM WEEK WHERE day = 2")), QStringList{"09:30|11:00"});
        QCOMPARE(a.grdWeek->text(frmSystem::kWeekColStart1, monday), start);
        QCOMPARE(a.grdWeek->text(frmSystem::kWeekColEnd1, monday), QStringLiteral("10:30"));
        script.clear();
        a.cmdSave_Click();
        QCOMPARE(texts(script), QStringList{message(52)});
        gblnSettingChanged = false;
        const QStringList stored = rows(QStringLiteral("SELECT start1, end1 FROM WEEK WHERE day = 2"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(GfncNormalTime(stored.first().section('|', 0, 0)), GfncNormalTime(start));
        QCOMPARE(stored.first().section('|', 1), QStringLiteral("10:30"));
        deskB.close();
    }

    // After a collision the save names each collided field, weekday time,
    // doctor and list with both desks' values (a long list counted), and
    // hands back what is stored with every change of this desk, the collided
    // ones included; saved again against the settings as then stored, it
    // writes this desk's values knowingly and keeps the other desk's elsewhere.
    void collisionKeepsTypedValues()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        prepareNewClinic();
        {
            SystemSave first;
            QCOMPARE(first.save(smallInput(0), kMon), SaveResult::FirstSetup);
        }
        ConnectionPtr deskA = gadoCn;
        ConnectionPtr deskB = std::make_shared<db::Connection>();
        deskB->open(QStringLiteral("DSN=KORVO;"));
        const SystemInput loaded = readStoredInput(*deskA);
        SystemInput typedB = withFreeRows(loaded);
        typedB.tel = QStringLiteral("03-8");
        typedB.list[1].name = QStringLiteral("佐藤 花子");
        typedB.week[2].end1 = QStringLiteral("10:00");
        typedB.care.removeLast();
        typedB.initDisp = false;
        gadoCn = deskB;
        {
            SystemSave save;
            save.setLoaded(loaded);
            save.setAsk([](int, const QVariantList&) { return 6; });
            QCOMPARE(save.save(typedB, kMon), SaveResult::Saved);
        }
        gadoCn = deskA;
        SystemInput typedA = withFreeRows(loaded);
        typedA.tel = QStringLiteral("03-9");                  // collides
        typedA.list[1].name = QStringLiteral("佐藤 二郎");    // collides
        typedA.week[2].end1 = QStringLiteral("10:30");        // collides
        typedA.care << CareRow{QStringLiteral("清掃"), QStringLiteral("30"), {}}
                    << CareRow{QStringLiteral("小児"), QStringLiteral("30"), {}}
                    << CareRow{QStringLiteral("矯正"), QStringLiteral("60"), {}};  // collides
        typedA.knjName = QStringLiteral("さくら歯科医院");    // this desk only
        typedA.list[0].countIndex = 2;                        // this desk only
        typedA.list[2] = row(QStringLiteral("鈴木"), 0, {}, 3); // this desk only
        SystemSave save;
        save.setLoaded(loaded);
        QCOMPARE(save.save(typedA, kMon), SaveResult::Collided);
        QStringList told;
        for (const CollidedSetting& c : save.collided())
            told << QStringLiteral("%1|%2|%3").arg(c.item.name, c.item.stored, c.item.typed);
        QCOMPARE(told, (QStringList{QStringLiteral("電話番号|03-8|03-9"),
                                    QStringLiteral("水曜日の午前終了時間|10:00|10:30"),
                                    QStringLiteral("担当（ID 2）の名前|佐藤 花子|佐藤 二郎"),
                                    QStringLiteral("診療内容|検診（30分）|検診（30分）、抜歯（60分）、清掃（30分） ほか2件")}));
        const SystemInput kept = save.kept();
        QCOMPARE(kept.tel, QStringLiteral("03-9"));
        QCOMPARE(kept.knjName, QStringLiteral("さくら歯科医院"));
        QCOMPARE(kept.week[2].end1, QStringLiteral("10:30"));
        QCOMPARE(kept.care.size(), 5);
        QCOMPARE(kept.initDisp, false);   // the other desk's change
        QStringList names;
        for (const ListRow& r : kept.list)
            if (!r.name.isEmpty())
                names << QStringLiteral("%1 %2 %3").arg(r.drid.toString(), r.name).arg(r.countIndex);
        QCOMPARE(names, (QStringList{QStringLiteral("1 山田 2"), QStringLiteral("2 佐藤 二郎 0"),
                                     QStringLiteral(" 鈴木 0")}));
        QCOMPARE(save.storedNow(), readStoredInput(*deskA));
        // Saved again against the settings as they were then stored.
        SystemSave again;
        again.setLoaded(save.storedNow());
        again.setAsk([](int, const QVariantList&) { return 6; });
        QCOMPARE(again.save(kept, kMon), SaveResult::Saved);
        QCOMPARE(rows(QStringLiteral("SELECT dentname, Denttel, initdispf FROM SYS_OPE")),
                 QStringList{QStringLiteral("さくら歯科医院|03-9|0")});
        QCOMPARE(rows(QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR WHERE drid < 9999 ORDER BY drid")),
                 (QStringList{QStringLiteral("1|山田|3"), QStringLiteral("2|佐藤 二郎|1"), QStringLiteral("3|鈴木|1")}));
        QCOMPARE(rows(QStringLiteral("SELECT end1 FROM WEEK WHERE day = 4")), QStringList{QStringLiteral("10:30")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CARE_TYPE")), 5);
        deskB->close();
    }

    // The stored weekly pattern in another spelling ("9:00") is no change.
    void weekCompareAsTimes()
    {
        SystemInput in = smallInput(0);
        StoredSettings s;
        const auto week = newWeek(in);
        for (int i = 0; i < 7; ++i) {
            s.week[size_t(i)] = week[size_t(i)];
            s.weekPresent[size_t(i)] = true;
        }
        s.week[1].start1 = QStringLiteral("9:00");
        QVERIFY(!weekChanged(s, in));
        // Typed hours are stored as "hh:mm" whatever their spelling.
        SystemInput typed = in;
        typed.week[0] = day(QStringLiteral("900"), QStringLiteral("1200"), QStringLiteral(" 14:00"),
                            QStringLiteral("18:00"));
        const auto stored = newWeek(typed);
        QCOMPARE((QVariantList{stored[1].start1, stored[1].end1, stored[1].start2, stored[1].end2}),
                 (QVariantList{"09:00", "12:00", "14:00", "18:00"}));
        s.week[1].end1 = QStringLiteral("11:30");
        QVERIFY(weekChanged(s, in));
    }
};

KORVO_TEST_MAIN(TestSettingsSave)
#include "tst_settingssave.moc"
