// Measures the speed goals of the reservation book on one engine (the one that
// KORVO_TEST_ENGINE names, as for the tests) against floors measured in the
// same run, and prints one line per goal:
//
//   ROW <tab> engine <tab> goal <tab> figure ms <tab> floor ms <tab> max ratio <tab> max ms
//       <tab> min rate <tab> max ms over the floor
//
// (a ratio or a limit of 0 is no goal of that kind; for a rate goal the ratio
// is floor time / figure time and must be at least the goal; a figure at most
// the last limit over its floor meets the ratio goal too). scripts/bench
// runs it on both engines and prints the table. A goal measured again with
// five years of history is compared with its figure without history against
// the floor measured beside each, where it has one: that takes out the
// machine's own drift between the two measures.
//
// The clinic: 10 doctors x 3 places, 10-minute frames 09:00-13:00 and
// 14:30-19:00 Monday to Saturday, a 180-day horizon, 100,000 patients and the
// shown week half booked. Every figure is the median of several runs.
//
// Floors:
//  - frames: the same frame and doctor day rows written on an empty database
//    of the same schema by the engine's own client in one transaction: the
//    sqlite3 C API (one prepared INSERT, values bound per row, the journal mode
//    and synchronous setting read from the book's own connection) and COPY
//    through libpq.
//  - week view, lookups and the reservation search: the bare SELECTs that
//    return the same rows, every value read.
//  - the daily closing of a day with 400 checked-in bookings: the same day's
//    closing written by hand in one transaction (one INSERT ... SELECT of the
//    history, one UPDATE of the patients' last visit dates, lastday set),
//    through the sqlite3 C API and through libpq.
//  - the CSV patient import of 50,000 lines (typed numbers and automatic
//    numbering): the same patient rows inserted on an empty database of the
//    same schema by a plain prepared INSERT in one transaction, through the
//    sqlite3 C API (journal mode and synchronous as the book's) and through
//    libpq (PQprepare, PQexecPrepared a row).
//  - the upgrade of an earlier version's database of 100,000 patients (the
//    program's start, and the set-up tool's upgrade after a restore): one
//    ALTER TABLE adding the patients' key column and one UPDATE giving every
//    patient a key drawn by the database, in one transaction, through the
//    sqlite3 C API and through libpq, on a database of its own built alike.
// The same goals are measured again after five years of visit history were
// added.

#include "common/identity.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "common/pictures.h"
#include "common/upgrade.h"
#include "platform/db/bulk.h"
#include "platform/db/upgrade.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/textbox.h"
#include "patient/ptImport.h"
#include "platform/text/codepage.h"
#include "reservation/booking.h"
#include "reservation/frmRsvRcpt.h"
#include "reservation/frmRsvSrch.h"
#include "tests/support/clinic.h"
#include "tests/support/closinghost.h"
#include "tests/support/testdb.h"
#include "windows/childwindows.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

constexpr int kDoctors = 10;
constexpr int kPlaces = 3;
constexpr int kPatients = 100000;
// A Monday: the shown week runs from it to Sunday.
const QDate kMonday(2027, 1, 4);

int runs(int normal)
{
    const int factor = qEnvironmentVariableIntValue("KORVO_BENCH_RUNS");
    return factor > 0 ? factor : normal;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// A figure and its floor from runs measured in turns, figure[i] beside
// floor[i]: the floor is the floors' median, the figure that median times the
// median of the run-by-run ratios. A machine that gets faster or slower
// during the measure then weighs on each ratio's two sides alike, where two
// medians taken apart may come from runs of different speeds.
std::pair<double, double> paired(const QList<double>& figure, const QList<double>& floor)
{
    QList<double> ratios;
    for (qsizetype i = 0; i < figure.size() && i < floor.size(); ++i)
        if (floor[i] > 0)
            ratios.append(figure[i] / floor[i]);
    const double base = median(floor);
    if (ratios.isEmpty() || base <= 0)
        return {median(figure), base};
    return {base * median(ratios), base};
}

// A figure and its floor measured in turns, run for run (see paired).
std::pair<double, double> pairMs(int n, const std::function<void()>& figure, const std::function<void()>& floor,
                                 const std::function<void()>& before = {})
{
    QList<double> a, b;
    for (int i = 0; i < n; ++i) {
        if (before)
            before();
        a.append(timeMs(figure));
        b.append(timeMs(floor));
    }
    return paired(a, b);
}

void row(const QString& goal, double figure, double floor, double maxRatio, double maxMs, double minRate = 0,
         double maxOverMs = 0)
{
    out << "ROW\t" << testsupport::engineName() << '\t' << goal << '\t' << QString::number(figure, 'f', 2) << '\t'
        << QString::number(floor, 'f', 2) << '\t' << QString::number(maxRatio, 'f', 2) << '\t'
        << QString::number(maxMs, 'f', 0) << '\t' << QString::number(minRate, 'f', 2) << '\t'
        << QString::number(maxOverMs, 'f', 0) << '\n';
    out.flush();
}

// A failed step: thrown up to main(), which prints it and ends with 1 once
// the book, its connection, the databases and the application object are gone
// in order. (Ending the process from where the step failed would leave the
// book's connection to the end of the program, when Qt's SQL layer is gone.)
struct Failure {
    QString what;
};

[[noreturn]] void die(const QString& what)
{
    throw Failure{what};
}

// A failed step of the book: its message box, when it showed one, tells why.
[[noreturn]] void dieShown(const QString& what, const msgbox::Script& boxes)
{
    const QString shown = boxes.lastText();
    die(shown.isEmpty() ? what : what + QStringLiteral(": ") + QString(shown).replace(QLatin1Char('\r'), QLatin1Char(' ')));
}

// A fresh database of the engine with the busy time-out a clinic's data source
// has when its settings name none, not the tests' short one. On PostgreSQL it
// is every session's lock_timeout: one shorter than the server's
// deadlock_timeout (1 s) fails a statement that waits for an autovacuum worker
// on its table (ANALYZE, the closing's LOCK TABLE) before the server calls the
// worker off, and the workers are busy on the tables just filled.
class Database {
public:
    Database()
    {
        if (!m_tdb.ok())
            die(m_tdb.error());
        m_source = m_tdb.source();
        m_source.busyTimeoutMs = db::DataSource().busyTimeoutMs;
        QSettings ini(m_tdb.iniFile(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("KORVO/BusyTimeout"), m_source.busyTimeoutMs);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            die(QStringLiteral("cannot write ") + m_tdb.iniFile());
    }
    const db::DataSource& source() const { return m_source; }

private:
    testsupport::TestDatabase m_tdb;
    db::DataSource m_source;
};

testsupport::Clinic clinic()
{
    testsupport::Clinic c;
    c.frameCode(4)
        .horizon(180)
        .lastDay(kMonday.addDays(-1))
        .set(QStringLiteral("Lastym"), kMonday.toString(QStringLiteral("yyyy/MM")))
        .set(QStringLiteral("Ptgettype"), 2)
        .weekdays(QStringLiteral("09:00"), QStringLiteral("13:00"), QStringLiteral("14:30"), QStringLiteral("19:00"));
    for (int drid = 1; drid <= kDoctors; ++drid)
        c.doctor(drid, kPlaces, QStringLiteral("医師%1").arg(drid));
    return c;
}

// The book's connection (gadoCn) for a scope, to the database made last: gone
// when the scope ends, also when a step fails, so that it never outlives its
// database or the application object.
struct MainConnection {
    MainConnection()
    {
        if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
            die(QStringLiteral("cannot connect"));
    }
    ~MainConnection() { gadoCn.reset(); }
    MainConnection(const MainConnection&) = delete;
    MainConnection& operator=(const MainConnection&) = delete;
};

// ---------------------------------------------------------------------------
// Frames

struct FrameRows {
    QList<int> drid, ttno;
    QList<QByteArray> tymd, stime, etime;
    QByteArray ludate;
    QList<int> dayDrid, dayClosef, dayRsvmax;
    QList<QByteArray> dayTymd;
};

FrameRows readFrames(db::Connection& cn)
{
    FrameRows r;
    QSqlQuery q = cn.query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, ludate FROM RESERV"));
    while (q.next()) {
        r.drid.append(q.value(0).toInt());
        r.tymd.append(q.value(1).toString().toUtf8());
        r.stime.append(q.value(2).toString().toUtf8());
        r.etime.append(q.value(3).toString().toUtf8());
        r.ttno.append(q.value(4).toInt());
        r.ludate = q.value(5).toString().toUtf8();
    }
    q.finish();
    QSqlQuery d = cn.query(QStringLiteral("SELECT drid, tymd, closef, rsvmax FROM DR_SCH"));
    while (d.next()) {
        r.dayDrid.append(d.value(0).toInt());
        r.dayTymd.append(d.value(1).toString().toUtf8());
        r.dayClosef.append(d.value(2).toInt());
        r.dayRsvmax.append(d.value(3).toInt());
    }
    return r;
}

const char* kFrameInsert = "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, nexttmin, "
                           "nextcare, memo, ftelno, fname, fage, ludate, gid, rsvid) "
                           "VALUES (?, ?, ?, ?, ?, 0, ?, 0, 0, ?, ?, ?, ?, ?, ?, ?, 'G', ?)";

void sqliteFloorExec(sqlite3* h, const QByteArray& sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(h, sql.constData(), nullptr, nullptr, &msg) != SQLITE_OK)
        die(QString::fromUtf8(msg ? msg : "sqlite3_exec"));
}

// A raw sqlite3 handle of the floors' own on the file, in the book's journal
// and synchronous modes; the caller closes it.
sqlite3* openSqliteFloor(const QString& file, const QString& journal, const QString& synchronous, int busyMs = 0)
{
    sqlite3* h = nullptr;
    auto closeOnFailure = qScopeGuard([&] { sqlite3_close_v2(h); });
    if (sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die(QStringLiteral("sqlite3_open_v2"));
    if (busyMs > 0)
        sqlite3_busy_timeout(h, busyMs);
    sqliteFloorExec(h, "PRAGMA journal_mode=" + journal.toUtf8());
    sqliteFloorExec(h, "PRAGMA synchronous=" + synchronous.toUtf8());
    closeOnFailure.dismiss();
    return h;
}

// A libpq connection of the floors' own; the caller finishes it.
PGconn* connectPostgresFloor(const db::DataSource& source)
{
    const QByteArray info = QStringLiteral("host='%1' dbname='%2' user='%3'")
                                .arg(source.host, source.database, source.user)
                                .toUtf8();
    PGconn* c = PQconnectdb(info.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        die(why);
    }
    return c;
}

// The raw sqlite3 floor on the file of an empty database.
double sqliteFloor(const QString& file, const FrameRows& r, const QString& journal, const QString& synchronous)
{
    sqlite3* h = openSqliteFloor(file, journal, synchronous);
    const auto closeHandle = qScopeGuard([&] { sqlite3_close_v2(h); });
    auto exec = [&](const QByteArray& sql) { sqliteFloorExec(h, sql); };
    const double ms = timeMs([&] {
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, kFrameInsert, -1, &s, nullptr);
        for (qsizetype i = 0; i < r.drid.size(); ++i) {
            sqlite3_bind_int(s, 1, r.drid[i]);
            sqlite3_bind_text(s, 2, r.tymd[i].constData(), int(r.tymd[i].size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 3, r.stime[i].constData(), int(r.stime[i].size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 4, r.etime[i].constData(), int(r.etime[i].size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 5, r.ttno[i]);
            for (int k = 6; k <= 12; ++k)
                sqlite3_bind_null(s, k);
            sqlite3_bind_text(s, 13, r.ludate.constData(), int(r.ludate.size()), SQLITE_STATIC);
            sqlite3_bind_null(s, 14);
            if (sqlite3_step(s) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(h)));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_prepare_v2(h, "INSERT INTO DR_SCH (drid, tymd, closef, status, rsvmax) VALUES (?, ?, ?, 0, ?)", -1, &s,
                           nullptr);
        for (qsizetype i = 0; i < r.dayDrid.size(); ++i) {
            sqlite3_bind_int(s, 1, r.dayDrid[i]);
            sqlite3_bind_text(s, 2, r.dayTymd[i].constData(), int(r.dayTymd[i].size()), SQLITE_STATIC);
            sqlite3_bind_int(s, 3, r.dayClosef[i]);
            sqlite3_bind_int(s, 4, r.dayRsvmax[i]);
            if (sqlite3_step(s) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(h)));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec("COMMIT");
    });
    const int count = [&] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM RESERV", -1, &s, nullptr);
        sqlite3_step(s);
        const int n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        return n;
    }();
    if (count != r.drid.size())
        die(QStringLiteral("sqlite floor wrote %1 rows").arg(count));
    return ms;
}

// The COPY floor through a libpq connection of its own.
double postgresFloor(const db::DataSource& source, const FrameRows& r)
{
    PGconn* c = connectPostgresFloor(source);
    const auto finish = qScopeGuard([&] { PQfinish(c); });
    auto exec = [&](const char* sql, ExecStatusType want) {
        PGresult* res = PQexec(c, sql);
        if (PQresultStatus(res) != want)
            die(QString::fromUtf8(PQresultErrorMessage(res)));
        PQclear(res);
    };
    auto copy = [&](const char* sql, const QByteArray& data) {
        exec(sql, PGRES_COPY_IN);
        if (PQputCopyData(c, data.constData(), int(data.size())) != 1 || PQputCopyEnd(c, nullptr) != 1)
            die(QString::fromUtf8(PQerrorMessage(c)));
        while (PGresult* res = PQgetResult(c)) {
            if (PQresultStatus(res) != PGRES_COMMAND_OK)
                die(QString::fromUtf8(PQresultErrorMessage(res)));
            PQclear(res);
        }
    };
    const double ms = timeMs([&] {
        exec("BEGIN", PGRES_COMMAND_OK);
        QByteArray data;
        data.reserve(r.drid.size() * 90);
        for (qsizetype i = 0; i < r.drid.size(); ++i) {
            data.append(QByteArray::number(r.drid[i])).append('\t').append(r.tymd[i]).append('\t');
            data.append(r.stime[i]).append('\t').append(r.etime[i]).append('\t');
            data.append(QByteArray::number(r.ttno[i]));
            data.append("\t0\t\\N\t0\t0\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t").append(r.ludate).append("\tG\t\\N\n");
        }
        copy("COPY RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, nexttmin, nextcare, memo, "
             "ftelno, fname, fage, ludate, gid, rsvid) FROM STDIN",
             data);
        data.clear();
        for (qsizetype i = 0; i < r.dayDrid.size(); ++i) {
            data.append(QByteArray::number(r.dayDrid[i])).append('\t').append(r.dayTymd[i]).append('\t');
            data.append(QByteArray::number(r.dayClosef[i])).append("\t0\t");
            data.append(QByteArray::number(r.dayRsvmax[i])).append('\n');
        }
        copy("COPY DR_SCH (drid, tymd, closef, status, rsvmax) FROM STDIN", data);
        exec("COMMIT", PGRES_COMMAND_OK);
    });
    return ms;
}

QString pragma(db::Connection& cn, const char* name)
{
    return cn.scalar(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))).toString();
}

// The generator on a fresh clinic, then the floor on a fresh empty database.
void benchFrames(const QString& label, const std::function<void(db::Connection&)>& history)
{
    QList<double> generator, floor;
    qint64 frames = 0, days = 0;
    for (int i = 0; i < runs(3); ++i) {
        FrameRows rows;
        QString journal, synchronous;
        {
            Database tdb;
            MainConnection book;
            clinic().build();
            if (history)
                history(*gadoCn);
            if (testsupport::engine() == db::Engine::SQLite) {
                journal = pragma(*gadoCn, "journal_mode");
                synchronous = pragma(*gadoCn, "synchronous");
            }
            generator.append(timeMs([&] {
                if (GfncBiginTran(gadoCn) != -1 || GfncCrateReseave(kMonday) != -1 || GfncCommitTran(gadoCn, QString()) != -1)
                    die(QStringLiteral("the generator failed"));
            }));
            rows = readFrames(*gadoCn);
        }
        frames = rows.drid.size();
        days = rows.dayDrid.size();
        Database empty;
        if (testsupport::engine() == db::Engine::SQLite) {
            if (history) {
                db::Connection cn;
                cn.open(empty.source());
                history(cn);
            }
            floor.append(sqliteFloor(empty.source().database, rows, journal, synchronous));
        } else {
            if (history) {
                db::Connection cn;
                cn.open(empty.source());
                history(cn);
            }
            floor.append(postgresFloor(empty.source(), rows));
        }
    }
    err << testsupport::engineName() << ": " << frames << " frames, " << days << " doctor day rows\n";
    err.flush();
    const auto [figureMs, floorMs] = paired(generator, floor);
    row(label, figureMs, floorMs, 0, 0, 0.5);
}

// ---------------------------------------------------------------------------
// The clinic with patients and a half-booked week

const QString kUniqueKnj = QStringLiteral("東雲椿");
const QString kUniqueKna = QStringLiteral("ｼﾉﾉﾒﾂﾊﾞｷ");

void addPatients(db::Connection& cn)
{
    static const QStringList family = {"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤",
                                       "吉田", "山田", "佐々木", "山口", "松本", "井上", "木村", "林", "斎藤", "清水"};
    static const QStringList given = {"太郎", "花子", "一郎", "次郎", "美咲", "陽菜", "大翔", "結衣", "蓮", "葵",
                                      "健太", "由美", "翔太", "愛", "拓也", "恵", "直樹", "彩", "誠", "舞"};
    static const QStringList kFamily = {"ｻﾄｳ", "ｽｽﾞｷ", "ﾀｶﾊｼ", "ﾀﾅｶ", "ｲﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾔﾏﾓﾄ", "ﾅｶﾑﾗ", "ｺﾊﾞﾔｼ", "ｶﾄｳ",
                                        "ﾖｼﾀﾞ", "ﾔﾏﾀﾞ", "ｻｻｷ", "ﾔﾏｸﾞﾁ", "ﾏﾂﾓﾄ", "ｲﾉｳｴ", "ｷﾑﾗ", "ﾊﾔｼ", "ｻｲﾄｳ", "ｼﾐｽﾞ"};
    static const QStringList kGiven = {"ﾀﾛｳ", "ﾊﾅｺ", "ｲﾁﾛｳ", "ｼﾞﾛｳ", "ﾐｻｷ", "ﾋﾅ", "ﾋﾛﾄ", "ﾕｲ", "ﾚﾝ", "ｱｵｲ",
                                       "ｹﾝﾀ", "ﾕﾐ", "ｼｮｳﾀ", "ｱｲ", "ﾀｸﾔ", "ﾒｸﾞﾐ", "ﾅｵｷ", "ｱﾔ", "ﾏｺﾄ", "ﾏｲ"};
    cn.begin();
    db::BulkWriter w(cn, QStringLiteral("PATIENT"),
                     {QStringLiteral("ptid"), QStringLiteral("ChartNo"), QStringLiteral("KnjName"),
                      QStringLiteral("knaname"), QStringLiteral("DrId"), QStringLiteral("ptkey")});
    for (int i = 1; i <= kPatients; ++i) {
        const int f = i % 20, g = (i / 20) % 20;
        const bool unique = i == kPatients / 2;
        w.add(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')))
            .add(QString::number(i))
            .add(unique ? kUniqueKnj : family[f] + QStringLiteral(" ") + given[g] + QString::number(i % 97))
            .add(unique ? kUniqueKna : kFamily[f] + QStringLiteral(" ") + kGiven[g])
            .add(i % kDoctors + 1)
            .add(identity::newPatientKey())  // as this program writes every patient
            .endRow();
    }
    w.flush();
    testsupport::commit(cn);
}

QString ptid(int i)
{
    return QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
}

// Half the frames of the shown week booked: 30-minute bookings (three frames)
// on every other half hour, alternating by place and doctor.
void bookWeek(db::Connection& cn)
{
    cn.begin();
    QSqlQuery q = cn.prepare(QStringLiteral(
        "UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, nexttmin = 30, nextcare = ?, status = 0, gid = 'G' "
        "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"));
    int rsvid = 1000000;
    int patient = 1;
    for (int d = 0; d < 6; ++d) {
        const QString day = testsupport::Clinic::ymd(kMonday.addDays(d));
        for (int drid = 1; drid <= kDoctors; ++drid)
            for (int place = 1; place <= kPlaces; ++place)
                for (int start = 9 * 60; start + 30 <= 19 * 60; start += 30) {
                    if (start >= 13 * 60 && start < 14 * 60 + 30)
                        continue;
                    if ((start / 30 + place + drid) % 2)
                        continue;
                    ++rsvid;
                    patient = patient % kPatients + 1;
                    for (int k = 0; k < 3; ++k)
                        cn.run(q, {ptid(patient), rsvid, k ? 1 : 0, QStringLiteral("クリーニング"), drid, day,
                                   GfncMinutesToTime(start + 10 * k), place});
                }
    }
    cn.execute(QStringLiteral("UPDATE RSV_ID SET rsvid = ?"), {rsvid});
    testsupport::commit(cn);
}

// Five years of visit history before the shown week: 400 visits a working day.
// After a bulk load: statistics for the planner, and the load's log written
// into the database now, so that the measures after it do not pay for it.
void settle(db::Connection& cn)
{
    if (cn.engine() == db::Engine::PostgreSQL) {
        cn.execute(QStringLiteral("ANALYZE"));
        cn.execute(QStringLiteral("CHECKPOINT"));
    } else {
        cn.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
}

void addHistory(db::Connection& cn)
{
    cn.begin();
    db::BulkWriter w(cn, QStringLiteral("PT_RSV_HST"),
                     {QStringLiteral("ptid"), QStringLiteral("rsvdate"), QStringLiteral("rsvcare"),
                      QStringLiteral("Result")},
                     {{QStringLiteral("rsvkbn"), 0}});
    int patient = 1;
    for (QDate d = kMonday.addYears(-5); d < kMonday; d = d.addDays(1)) {
        if (d.dayOfWeek() == 7)
            continue;
        const QByteArray day = d.toString(QStringLiteral("yyyy/MM/dd")).toUtf8();
        for (int v = 0; v < 400; ++v) {
            patient = (patient * 7 + 13) % kPatients + 1;
            const int minutes = 9 * 60 + (v % 50) * 10;
            w.add(ptid(patient)).add(day + ' ' + GfncMinutesToTime(minutes).toUtf8()).add(QStringLiteral("クリーニング"))
                .add(v % 20 ? 1 : 2)
                .endRow();
        }
    }
    w.flush();
    testsupport::commit(cn);
    settle(cn);
}

// ---------------------------------------------------------------------------
// Keys given as rows are written

void select(db::Connection& cn, const QString& sql, const QVariantList& params = {});

// The 100,000 patients written again without keys, as another program writes
// its rows: the database keys each as it is written.
void writeKeyless(db::Connection& cn)
{
    cn.execute(QStringLiteral("UPDATE PATIENT SET ptkey = NULL"));
}

int keyless(db::Connection& cn)
{
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptkey IS NULL")).toInt();
}

// The floor: the engine's own client writes a new key (made by the
// database, as the book's own) to the same rows with one UPDATE in one
// transaction.
double keysFloor(db::Connection& cn, const db::DataSource& source)
{
    if (cn.engine() == db::Engine::SQLite) {
        sqlite3* h = openSqliteFloor(source.database, pragma(cn, "journal_mode"), pragma(cn, "synchronous"), 60000);
        const auto closeHandle = qScopeGuard([&] { sqlite3_close_v2(h); });
        return timeMs([&] {
            sqliteFloorExec(h, "BEGIN IMMEDIATE");
            sqliteFloorExec(h, "UPDATE PATIENT SET ptkey = lower(hex(randomblob(16)))");
            sqliteFloorExec(h, "COMMIT");
        });
    }
    PGconn* c = connectPostgresFloor(source);
    const auto finish = qScopeGuard([&] { PQfinish(c); });
    return timeMs([&] {
        PGresult* res = PQexec(c, "UPDATE PATIENT SET ptkey = CAST(gen_random_uuid() AS VARCHAR(40))");
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            die(QString::fromUtf8(PQresultErrorMessage(res)));
        PQclear(res);
    });
}

// 100,000 patients written without keys by another program after the desks
// started: keyed by the database as they are written, against the floor
// writing keys to the same rows. The last write is left as it is (the
// server's own worker has not cleared the old entries yet) for the lookups
// measured right after it (benchLookupsAfterKeys).
void benchKeys(const db::DataSource& source)
{
    db::Connection& cn = *gadoCn;
    const int n = runs(3);
    QList<double> figure, floor;
    for (int i = 0; i < n; ++i) {
        floor.append(keysFloor(cn, source));
        settle(cn);
        figure.append(timeMs([&] { writeKeyless(cn); }));
        if (keyless(cn) != 0)
            die(QStringLiteral("patients written without a key stayed keyless"));
        if (i + 1 < n)
            settle(cn);
    }
    const auto [keys, keysFloorMs] = paired(figure, floor);
    row(QStringLiteral("keys given to 100,000 patients written keyless"), keys, keysFloorMs, 3.0, 5000);
}

// ---------------------------------------------------------------------------
// The bare SELECTs of the week view

void walk(QSqlQuery& q)
{
    const int n = q.record().count();
    while (q.next())
        for (int i = 0; i < n; ++i)
            (void)q.value(i);
}

void select(db::Connection& cn, const QString& sql, const QVariantList& params)
{
    QSqlQuery q = cn.query(sql, params);
    walk(q);
}

// The rows a week of one doctor (or all, 9999) shows.
void weekSelects(db::Connection& cn, int drid)
{
    const QString first = testsupport::Clinic::ymd(kMonday);
    const QString next = testsupport::Clinic::ymd(kMonday.addDays(7));
    select(cn, QStringLiteral("SELECT * FROM SYS_OPE"));
    select(cn, QStringLiteral("SELECT * FROM WEEK"));
    select(cn, QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR"));
    if (drid == 9999)
        select(cn, QStringLiteral("SELECT drid, rsvmax FROM DR_SCH WHERE tymd >= ? AND tymd < ?"), {first, next});
    else
        select(cn,
               QStringLiteral("SELECT tymd, closef, status, rsvmax, startt1, endt1, startt2, endt2, startt3, endt3, "
                              "startt4, endt4, startt5, endt5, startt6, endt6, startt7, endt7, startt8, endt8 "
                              "FROM DR_SCH WHERE tymd >= ? AND tymd < ? AND drid = ?"),
               {first, next, drid});
    select(cn,
           QStringLiteral("SELECT hymd, 0 FROM OPENDAY WHERE hymd >= ? AND hymd < ? "
                          "UNION ALL SELECT hymd, 1 FROM HOLIDAY WHERE hymd >= ? AND hymd < ?"),
           {first, next, first, next});
    // The booked frames with their patients, in the order the week places them.
    QString sql = QStringLiteral(
        "SELECT r.tymd, r.drid, r.stime, r.etime, r.ttno, r.ptid, r.nexttmin, r.startf, r.memo, r.nextcare, "
        "r.rsvid, r.status, r.gid, r.ftelno, r.fname, r.fage, r.gikf, r.posdate, r.careid, p.ChartNo, p.KnjName "
        "FROM RESERV r LEFT OUTER JOIN PATIENT p ON r.ptid = p.ptid "
        "WHERE r.tymd >= ? AND r.tymd < ? AND r.ptid IS NOT NULL AND r.ptid <> '' "
        "AND r.ptid NOT IN (?, ?, ?, ?, ?)");
    QVariantList params{first, next, QStringLiteral("ATCALL"), QStringLiteral("CNFRM"), QStringLiteral("GIDNCE"),
                        QStringLiteral("RECALL"), QStringLiteral("CANCELL")};
    if (drid != 9999) {
        sql += QStringLiteral(" AND r.drid = ?");
        params << drid;
    }
    sql += QStringLiteral(" ORDER BY r.tymd, r.stime, r.drid, r.ttno");
    select(cn, sql, params);
}

// ---------------------------------------------------------------------------
// The reservation search

// The bare SELECT of the frames a search reads: the coming booked frames with
// their patients' names, of one doctor or of the patients whose kana name
// contains a text, or of a care type (careid, -1 none), in the order the
// search lists them. The rows a name matches are found from the patients
// (CROSS JOIN keeps SQLite from walking every coming frame instead). Returns
// the number of rows.
int searchFloor(db::Connection& cn, int drid, const QString& kana, int careid = -1)
{
    const QString columns = QStringLiteral(
        "r.tymd, r.stime, r.etime, r.ttno, r.drid, r.ptid, r.rsvid, r.startf, r.status, r.nexttmin, r.fname, "
        "r.ftelno, r.careid, p.knjname");
    QString sql;
    QVariantList params;
    if (!kana.isEmpty()) {
        sql = QStringLiteral("SELECT %1 FROM PATIENT p CROSS JOIN RESERV r "
                             "WHERE r.ptid = p.ptid AND p.knaname LIKE ? ESCAPE '\\'").arg(columns);
        params << QStringLiteral("%") + kana + QStringLiteral("%");
    } else {
        sql = QStringLiteral("SELECT %1 FROM RESERV r INNER JOIN PATIENT p ON r.ptid = p.ptid WHERE 1 = 1").arg(columns);
    }
    if (drid > 0) {
        sql += QStringLiteral(" AND r.drid = ?");
        params << drid;
    }
    if (careid != -1) {
        sql += QStringLiteral(" AND r.careid = ?");
        params << careid;
    }
    sql += QStringLiteral(" AND r.tymd >= ?");
    params << testsupport::Clinic::ymd(Clock::today());
    sql += QStringLiteral(" AND r.ptid IS NOT NULL AND r.ptid <> '' "
                          "ORDER BY r.tymd, r.stime, r.ptid, r.drid, r.ttno");
    QSqlQuery q = cn.query(sql, params);
    const int n = q.record().count();
    int rows = 0;
    while (q.next()) {
        ++rows;
        for (int i = 0; i < n; ++i)
            (void)q.value(i);
    }
    return rows;
}

// The care type searched, and the one the outside system books its callers
// under.
constexpr int kCareSearched = 5;
constexpr int kCareCallers = 8;

// The outside system's callers booked beside the clinic's bookings: two
// frames a day per doctor (place 3, 12:40 and 18:40, where free) of the
// coming days, as that system writes them (patient number "XXXXXXXX", no
// booking number, startf Null, a care type of its own); with history also
// four a day per doctor of the thirteen weeks before the shown one, which the
// book keeps until its monthly purge. And one doctor's 30-minute bookings of
// the care type searched (doctor 3, place 2, 09:00 and 15:00 of 114 working
// days after the shown week: 228). Taken away again by dropCareBookings.
void addCareBookings(db::Connection& cn, bool history)
{
    cn.begin();
    cn.execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX', rsvid = NULL, startf = NULL, status = 0, "
                              "nexttmin = 10, careid = ?, fname = ?, gid = 'C' "
                              "WHERE tymd >= ? AND ttno = 3 AND stime IN ('12:40', '18:40') AND ptid IS NULL"),
               {kCareCallers, QStringLiteral("ﾃﾞﾝﾜ ﾖﾔｸ"), testsupport::Clinic::ymd(kMonday)});
    if (history) {
        QSqlQuery past = cn.prepare(QStringLiteral(
            "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, nexttmin, careid, "
            "fname, gid) VALUES (?, ?, ?, ?, 3, 0, 'XXXXXXXX', NULL, 1, 10, ?, ?, 'C')"));
        for (QDate d = kMonday.addDays(-13 * 7); d < kMonday; d = d.addDays(1)) {
            if (d.dayOfWeek() == 7)
                continue;
            for (int drid = 1; drid <= kDoctors; ++drid)
                for (const int start : {10 * 60 + 40, 12 * 60 + 40, 16 * 60 + 40, 18 * 60 + 40})
                    cn.run(past, {drid, testsupport::Clinic::ymd(d), GfncMinutesToTime(start),
                                  GfncMinutesToTime(start + 10), kCareCallers, QStringLiteral("ﾃﾞﾝﾜ ﾖﾔｸ")});
        }
    }
    QSqlQuery q = cn.prepare(QStringLiteral(
        "UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, status = 0, nexttmin = 30, careid = ?, gid = 'G' "
        "WHERE drid = 3 AND tymd = ? AND stime = ? AND ttno = 2 AND ptid IS NULL"));
    int booked = 0;
    int rsvid = 7000000;
    for (QDate d = kMonday.addDays(7); booked < 228; d = d.addDays(1)) {
        if (d.dayOfWeek() == 7)
            continue;
        for (const int start : {9 * 60, 15 * 60}) {
            ++rsvid;
            for (int k = 0; k < 3; ++k)
                cn.run(q, {ptid(60000 + booked), rsvid, k ? 1 : 0, kCareSearched, testsupport::Clinic::ymd(d),
                           GfncMinutesToTime(start + 10 * k)});
            ++booked;
        }
    }
    testsupport::commit(cn);
    settle(cn);
}

void dropCareBookings(db::Connection& cn)
{
    cn.begin();
    cn.execute(QStringLiteral("DELETE FROM RESERV WHERE tymd < ? AND ptid = 'XXXXXXXX'"),
               {testsupport::Clinic::ymd(kMonday)});
    cn.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, status = 0, nexttmin = NULL, "
                              "careid = 0, fname = NULL, gid = 'G' WHERE ptid = 'XXXXXXXX' OR careid = ?"),
               {kCareSearched});
    testsupport::commit(cn);
    settle(cn);
}

// The search window filling its list: one doctor's coming bookings, and the
// bookings of the patients whose kana name holds a text a tenth of them hold
// ("ｲﾄｳ": ｲﾄｳ and ｻｲﾄｳ); then by care type, alone, with a doctor and with a
// kana name, the outside system's callers booked beside (addCareBookings).
void benchSearch(const QString& suffix, int n)
{
    db::Connection& cn = *gadoCn;
    msgbox::Script answers;
    cn.execute(QStringLiteral("DELETE FROM CARE_TYPE WHERE careid IN (?, ?)"), {kCareSearched, kCareCallers});
    cn.execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (?, ?, 30), (?, ?, 10)"),
               {kCareSearched, QStringLiteral("定期検診"), kCareCallers, QStringLiteral("電話予約")});
    frmRsvSrch window;
    window.Form_Load();
    window.show();
    QApplication::processEvents();
    auto measure = [&](int drid, const QString& kana, const QString& label, int careid = -1) {
        window.cmdAllClear_Click();
        window.cmbDr->setCurrentIndex(window.cmbDr->findData(drid));
        window.txtKnaName->setText(kana);
        window.cmbCareType->setCurrentIndex(window.cmbCareType->findData(careid));
        if (window.cmbCareType->currentData().toInt() != careid)
            die(QStringLiteral("no care type %1 to search").arg(careid));
        int frames = -1;
        const auto [figure, floor] = pairMs(
            n, [&] { window.cmdSrch_Click(); }, [&] { frames = searchFloor(cn, drid, kana, careid); });
        if (window.PVfound.isEmpty() || !window.PVrsResult || window.PVrsResult->recordCount() != frames)
            die(QStringLiteral("the search read %1 frames and listed %2 bookings, its floor %3 frames")
                    .arg(window.PVrsResult ? window.PVrsResult->recordCount() : -1)
                    .arg(window.PVfound.size())
                    .arg(frames));
        err << testsupport::engineName() << ": " << label << ": " << window.PVfound.size() << " listed\n";
        err.flush();
        row(label + suffix, figure, floor, 1.5, 0, 0, 10);
    };
    // Doctor 10: the closings' bookings stand with the others.
    measure(kDoctors, QString(), QStringLiteral("reservation search, one doctor"));
    measure(0, QStringLiteral("ｲﾄｳ"), QStringLiteral("reservation search, kana name of a tenth"));
    addCareBookings(cn, !suffix.isEmpty());
    measure(0, QString(), QStringLiteral("reservation search, care type, callers beside"), kCareSearched);
    measure(3, QString(), QStringLiteral("reservation search, care type and doctor"), kCareSearched);
    measure(0, QStringLiteral("ｲﾄｳ"), QStringLiteral("reservation search, care type and kana name"), kCareSearched);
    dropCareBookings(cn);
    if (!answers.shown().isEmpty())
        dieShown(QStringLiteral("the search showed a message"), answers);
}

// ---------------------------------------------------------------------------
// The book


// The book loaded and shown, its daily timer stopped.
std::unique_ptr<frmRsvRcpt> openBook(const msgbox::Script& answers)
{
    auto book = std::make_unique<frmRsvRcpt>(nullptr);
    book->Form_Load();
    if (book->isUnloaded())
        dieShown(QStringLiteral("the book did not load"), answers);
    book->show();
    QApplication::processEvents();
    book->tmrDaily->stop();
    return book;
}

// The book's lookups by name, contains, one hit among 100,000, against the
// bare scan of the same rows.
void benchNameLookups(frmRsvRcpt* book, const QString& suffix, int n)
{
    db::Connection& cn = *gadoCn;
    auto byName = [&](QLineEdit* box, const QString& typed, const QString& column, const QString& label) {
        const auto [figure, floor] = pairMs(
            n,
            [&] {
                bool cancel = false;
                if (box == book->txtKnjname)
                    book->txtKnjname_Validate(cancel);
                else
                    book->txtknaname_Validate(cancel);
            },
            [&] {
                select(cn,
                       QStringLiteral("SELECT * FROM PATIENT WHERE %1 LIKE ? ESCAPE '\\' ORDER BY ptid").arg(column),
                       {QStringLiteral("%") + typed + QStringLiteral("%")});
            },
            [&] {
                book->fncClrPtInf();
                box->setText(typed);
                book->PsubSetTag(box, QString());
            });
        if (book->txtPtid->text() != ptid(kPatients / 2))
            die(QStringLiteral("the name lookup found %1").arg(book->txtPtid->text()));
        row(label + suffix, figure, floor, 1.3, 30, 0, 5);
    };
    byName(book->txtKnjname, kUniqueKnj.left(2), QStringLiteral("knjname"), QStringLiteral("lookup by kanji name"));
    byName(book->txtknaname, kUniqueKna.left(4), QStringLiteral("knaname"), QStringLiteral("lookup by kana name"));
}

// The lookups by name right after 100,000 patients were written keyless and
// keyed (benchKeys): the old index entries still there.
void benchLookupsAfterKeys()
{
    const int n = runs(9);
    Clock::set(QDateTime(kMonday, QTime(8, 0)));
    msgbox::Script answers;
    auto book = openBook(answers);
    benchNameLookups(book.get(), QStringLiteral(" (right after 100,000 keyed)"), n);
}

// The book's measures; with weekOnly the two week views alone.
void benchBook(const QString& suffix, bool weekOnly = false)
{
    db::Connection& cn = *gadoCn;
    const int n = runs(9);
    Clock::set(QDateTime(kMonday, QTime(8, 0)));
    msgbox::Script answers;

    auto book = openBook(answers);

    // Week view of every doctor, database to painted grid.
    const int all = book->cboDoctor->findData(9999);
    if (all < 0)
        die(QStringLiteral("no all entry"));
    book->cboDoctor->setCurrentIndex(all);
    book->cboSymd->setDate(kMonday);
    const auto [week, weekFloor] = pairMs(
        n,
        [&] {
            if (!book->fncRedrawRsvStat(false))
                dieShown(QStringLiteral("week view failed"), answers);
        },
        [&] { weekSelects(cn, 9999); });
    row(QStringLiteral("week view, 10 doctors x 3 places") + suffix, week, weekFloor, 1.5, 50);

    // The same week as the outside telephone system writes its bookings: no
    // numbers and startf Null on every frame, so that the book reads each
    // booking from its frames. Each number is kept in fage meanwhile and put
    // back after the measure (first frames on the half hours).
    const QString weekFirst = testsupport::Clinic::ymd(kMonday);
    const QString weekNext = testsupport::Clinic::ymd(kMonday.addDays(7));
    cn.execute(QStringLiteral("UPDATE RESERV SET fage = rsvid, rsvid = NULL, startf = NULL, gid = 'C' "
                              "WHERE tymd >= ? AND tymd < ? AND ptid IS NOT NULL"),
               {weekFirst, weekNext});
    const auto [outside, outsideFloor] = pairMs(
        n,
        [&] {
            if (!book->fncRedrawRsvStat(false))
                dieShown(QStringLiteral("week view of outside rows failed"), answers);
        },
        [&] { weekSelects(cn, 9999); });
    {
        // Every booking still one booking of three frames.
        int first = 0, follow = 0;
        for (int c = 1; c <= 7; ++c)
            for (int r = 1; r < book->PVudtRsvWeek.maxRow(); ++r) {
                const int kind = book->PVudtRsvWeek.cell(c, r).Kind;
                first += kind == kCellFirst;
                follow += kind == kCellFollow;
            }
        if (first == 0 || follow != 2 * first)
            die(QStringLiteral("the outside week read %1 first and %2 following frames").arg(first).arg(follow));
    }
    cn.execute(QStringLiteral("UPDATE RESERV SET rsvid = fage, fage = NULL, gid = 'G', "
                              "startf = CASE WHEN SUBSTR(stime, 4, 2) IN ('00', '30') THEN 0 ELSE 1 END "
                              "WHERE tymd >= ? AND tymd < ? AND ptid IS NOT NULL"),
               {weekFirst, weekNext});
    row(QStringLiteral("week view of outside rows, 10 doctors x 3 places") + suffix, outside, outsideFloor, 1.5, 50);
    if (weekOnly)
        return;

    // Lookup by number: two patients of other doctors in turn.
    int turn = 0;
    const auto [byNumber, numberFloor] = pairMs(
        n,
        [&] {
            bool cancel = false;
            book->txtPtid_Validate(cancel);
        },
        [&] {
            select(cn, QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {ptid(1)});
            weekSelects(cn, 2);
        },
        [&] {
            const int p = 1 + (turn++ % 2) * 4;  // doctors 2 and 6
            book->txtPtid->setText(ptid(p));
            book->PsubSetTag(book->txtPtid, QString());
        });
    row(QStringLiteral("patient lookup by number") + suffix, byNumber, numberFloor, 0, 5);

    benchNameLookups(book.get(), suffix, n);
    book.reset();

    benchSearch(suffix, n);

    // Booking, move and deletion of a 30-minute booking of doctor 1 on
    // Saturday evening (free in the half-booked week).
    // Short writes: more runs, for a steadier median.
    QList<double> booking, move, deletion;
    for (int i = 0; i < qMax(3 * n, 9); ++i) {
        RsvBookingValues v;
        v.lngDrId = 1;
        v.strYmd = testsupport::Clinic::ymd(kMonday.addDays(5));
        v.strTime = QStringLiteral("18:00");
        v.lngRsvFrm = 3;
        v.strPtid = ptid(20000 + i);
        v.blnPtCompared = false;  // the bench shows no patient
        v.lngNextTmin = 30;
        v.strNextCare = QStringLiteral("検診");
        qint32 rsvid = 0;
        booking.append(timeMs([&] {
            if (RsvBooking::fncDBInsReserve(v, rsvid) != -1)
                dieShown(QStringLiteral("booking failed"), answers);
        }));
        auto ttnos = [&](qint32 id) {
            QList<RsvFrameKey> t;
            QSqlQuery q =
                cn.query(QStringLiteral("SELECT stime, ttno, etime FROM RESERV WHERE rsvid = ? ORDER BY stime"), {id});
            while (q.next())
                t.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toString()});
            return t;
        };
        const QList<RsvFrameKey> old = ttnos(rsvid);
        RsvBookingValues moved = v;
        moved.strTime = QStringLiteral("18:30");
        qint32 newId = 0;
        move.append(timeMs([&] {
            if (RsvBooking::fncDBMoveReserve(v.strYmd, old, rsvid, moved, newId) != -1)
                dieShown(QStringLiteral("move failed"), answers);
        }));
        const QList<RsvFrameKey> now = ttnos(newId);
        deletion.append(timeMs([&] {
            if (RsvBooking::fncDBDelReserve(1, moved.strYmd, moved.strPtid, newId, now) != -1)
                dieShown(QStringLiteral("deletion failed"), answers);
        }));
    }
    row(QStringLiteral("booking") + suffix, median(booking), 0, 0, 10);
    row(QStringLiteral("move") + suffix, median(move), 0, 0, 10);
    row(QStringLiteral("deletion") + suffix, median(deletion), 0, 0, 10);
}

// The floor of a daily closing: a hand-written closing of the same rows
// through the engine's own interface, in one transaction: the day's finished
// first frames copied into the visit history by one INSERT ... SELECT, its
// checked-in patients' last visit dates set by one UPDATE, and the closed day
// written. The horizon already reaches past every day measured (see
// benchClosing), so neither the closing nor its floor writes frames.
const char* kFloorHistory =
    "INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvcare, rsvkbn, Result) "
    "SELECT ptid, tymd || ' ' || stime, nextcare, 0, status FROM RESERV WHERE tymd = $1 AND status <> 0 "
    "AND startf = 0 AND ptid IS NOT NULL AND ptid NOT IN ('XXXXXXXX', 'ATCALL', 'CNFRM', 'GIDNCE', 'RECALL', 'CANCELL')";
const char* kFloorLastVisits =
    "UPDATE PATIENT SET lastdate = $1 WHERE ptid IN (SELECT ptid FROM RESERV WHERE tymd = $1 AND status = 1 "
    "AND startf = 0 AND ptid IS NOT NULL AND ptid NOT IN ('XXXXXXXX', 'ATCALL', 'CNFRM', 'GIDNCE', 'RECALL', 'CANCELL'))";
const char* kFloorLastday = "UPDATE SYS_OPE SET lastday = $1";

// The floor's own connection, opened once for the runs of a measure (as the
// book's connection is), so that each run finds the schema read already.
class ClosingFloor {
public:
    ClosingFloor(const db::DataSource& source, const QString& journal, const QString& synchronous)
    {
        if (testsupport::engine() == db::Engine::SQLite) {
            m_lite = openSqliteFloor(source.database, journal, synchronous, 10000);
        } else {
            m_pg = connectPostgresFloor(source);
        }
    }
    ~ClosingFloor()
    {
        if (m_lite)
            sqlite3_close_v2(m_lite);
        if (m_pg)
            PQfinish(m_pg);
    }
    ClosingFloor(const ClosingFloor&) = delete;
    ClosingFloor& operator=(const ClosingFloor&) = delete;

    // Closes day ("yyyy/mm/dd").
    double run(const QByteArray& day) { return m_lite ? runSqlite(day) : runPostgres(day); }

private:
    double runSqlite(const QByteArray& day)
    {
        sqlite3* h = m_lite;
        auto run = [&](const char* sql) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK)
                die(QString::fromUtf8(sqlite3_errmsg(h)));
            sqlite3_bind_text(s, 1, day.constData(), int(day.size()), SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(h)));
            sqlite3_finalize(s);
        };
        return timeMs([&] {
            sqliteFloorExec(h, "BEGIN IMMEDIATE");
            run(kFloorHistory);
            run(kFloorLastVisits);
            run(kFloorLastday);
            sqliteFloorExec(h, "COMMIT");
        });
    }

    double runPostgres(const QByteArray& day)
    {
        PGconn* c = m_pg;
        auto run = [&](const char* sql, int nValues) {
            const char* values[] = {day.constData()};
            PGresult* res = PQexecParams(c, sql, nValues, nullptr, values, nullptr, nullptr, 0);
            if (PQresultStatus(res) != PGRES_COMMAND_OK)
                die(QString::fromUtf8(PQresultErrorMessage(res)));
            PQclear(res);
        };
        return timeMs([&] {
            run("BEGIN", 0);
            run(kFloorHistory, 1);
            run(kFloorLastVisits, 1);
            run(kFloorLastday, 1);
            run("COMMIT", 0);
        });
    }

    sqlite3* m_lite = nullptr;
    PGconn* m_pg = nullptr;
};

// Daily closings of days with 400 checked-in bookings each, one day per run,
// in the weeks after the shown one, each beside its floor on the next working
// day: the closing of one day and the floor's of the next take turns, so that
// each closes the days after the other's. The frames are generated beforehand
// up to the horizon of the last day measured, so that the closings extend
// nothing and do the floor's work (the generator has measures of its own).
// The monthly purge is not measured (Lastym is the month of the last day).
void benchClosing(const QString& suffix, int offset, const db::DataSource& source)
{
    db::Connection& cn = *gadoCn;
    const int n = runs(11);
    QList<QDate> days;
    for (QDate d = kMonday.addDays(7 + offset); days.size() < 2 * n; d = d.addDays(1))
        if (d.dayOfWeek() != 7)
            days.append(d);
    cn.begin();
    QSqlQuery q = cn.prepare(QStringLiteral(
        "UPDATE RESERV SET ptid = ?, rsvid = ?, startf = 0, nexttmin = 10, nextcare = ?, status = 1, gid = 'G' "
        "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = 1"));
    int rsvid = 5000000 + offset * 1000;
    // The closings' 400 patients from number 30000 on, none of the families the
    // search's kana name matches (ｲﾄｳ, ｻｲﾄｳ), so that the search lists the same
    // bookings with history as without.
    QList<int> patients;
    for (int i = 30000; patients.size() < 400; ++i)
        if (i % 20 != 4 && i % 20 != 18)
            patients.append(i);
    for (const QDate& d : days) {
        const QString day = testsupport::Clinic::ymd(d);
        int made = 0;
        for (int drid = 1; drid <= kDoctors && made < 400; ++drid)
            for (int start = 9 * 60; start + 10 <= 19 * 60 && made < 400; start += 10) {
                if (start >= 13 * 60 && start < 14 * 60 + 30)
                    continue;
                ++rsvid;
                cn.run(q, {ptid(patients[made]), rsvid, QStringLiteral("検診"), drid, day, GfncMinutesToTime(start)});
                ++made;
            }
    }
    cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?, Lastym = ?"),
               {testsupport::Clinic::ymd(days.first().addDays(-1)), days.last().toString(QStringLiteral("yyyy/MM"))});
    if (GfncCrateReseave(days.last()) != -1)
        die(QStringLiteral("the generator failed"));
    testsupport::commit(cn);
    const QDate horizon = GfncStoredDate(cn.scalar(QStringLiteral("SELECT MAX(tymd) FROM DR_SCH")));
    settle(cn);
    QString journal, synchronous;
    if (testsupport::engine() == db::Engine::SQLite) {
        journal = pragma(cn, "journal_mode");
        synchronous = pragma(cn, "synchronous");
    }
    ClosingFloor floor(source, journal, synchronous);
    msgbox::Script answers;
    testsupport::QuietClosingHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    QList<double> times, floors;
    for (int i = 0; i < n; ++i) {
        const QDate day = days[2 * i];
        Clock::set(QDateTime(day, QTime(20, 0)));
        times.append(timeMs([&] {
            if (closing.fncDaily(day) != -1)
                dieShown(QStringLiteral("closing failed"), answers);
        }));
        // The floor closes the next working day.
        const QDate next = days[2 * i + 1];
        floors.append(floor.run(next.toString(QStringLiteral("yyyy/MM/dd")).toUtf8()));
        auto copiedOn = [&](const QDate& d) {
            return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST WHERE rsvdate >= ? AND rsvdate < ?"),
                             {testsupport::Clinic::ymd(d), testsupport::Clinic::ymd(d) + QLatin1Char('~')})
                .toInt();
        };
        if (const int copied = copiedOn(day); copied != 400)
            die(QStringLiteral("the closing copied %1 visits").arg(copied));
        if (const int copied = copiedOn(next); copied != 400)
            die(QStringLiteral("the closing floor copied %1 visits").arg(copied));
    }
    if (GfncStoredDate(cn.scalar(QStringLiteral("SELECT MAX(tymd) FROM DR_SCH"))) != horizon)
        die(QStringLiteral("the closings moved the horizon"));
    const auto [closingMs, closingFloorMs] = paired(times, floors);
    row(QStringLiteral("daily closing, 400 bookings") + suffix, closingMs, closingFloorMs, 2.5, 200);
    // The shown week open again for the book's measures.
    cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?, Lastym = ?"),
               {testsupport::Clinic::ymd(kMonday.addDays(-1)), kMonday.toString(QStringLiteral("yyyy/MM"))});
}

// ---------------------------------------------------------------------------
// CSV patient import

constexpr int kImportRows = 50000;

// The patient rows the import wrote, as their values' texts (Null as a null
// QByteArray), in the order of kPatientInsert's placeholders.
constexpr int kPatientValues = 11;
using PatientRows = QList<QList<QByteArray>>;

// The import's own INSERT: every column of PATIENT it writes, the fixed ones
// as constants.
const char* kPatientInsert =
    "INSERT INTO PATIENT (ptid, ChartNo, KnjName, knaname, Postno, address, htelno, Mtelno, Faxno, Gender, "
    "Bymd, Jobid, Jname, Jtelno, DrId, Hygienist, Nextrecall, hopef1, hopef2, hopef3, hopef4, hopef5, hopef6, "
    "hopef7, hzone1, hzone2, hzone3, hzone4, hzone5, hzone6, hzone7, htime1, htime2, htime3, htime4, htime5, "
    "htime6, htime7, hcond1, hcond2, hcond3, hcond4, hcond5, hcond6, hcond7, Outtype, attelno, atmlad, Conff, "
    "Timezone, Comef, recallf, Canf, lastdate, Nextdate, Nexttime, cwtelno, Psid, ptkey) VALUES (%1, %2, %3, %4, "
    "%5, %6, %7, %8, NULL, %9, %10, NULL, NULL, NULL, 0, NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, "
    "NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, 3, 0, 0, 0, NULL, NULL, NULL, NULL, "
    "NULL, %11)";

QByteArray patientInsert(bool dollars)
{
    QString sql = QString::fromLatin1(kPatientInsert);
    for (int i = 1; i <= kPatientValues; ++i)
        sql = sql.arg(dollars ? QStringLiteral("$%1").arg(i) : QStringLiteral("?"));
    return sql.toLatin1();
}

// The file: 50,000 code page 932 lines of the import's format, numbers 1 on.
QByteArray importFile()
{
    QByteArray all;
    all.reserve(kImportRows * 110);
    for (int i = 1; i <= kImportRows; ++i)
        all += text::toCp932(QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ,山田花子,%1,1980/01/02,2 女,123-4567,東京都港区芝公園%1丁目,"
                                            "03-1234-5678,090-1111-2222\r\n")
                                 .arg(i));
    return all;
}

PatientRows importedRows(db::Connection& cn)
{
    PatientRows rows;
    QSqlQuery q = cn.query(QStringLiteral("SELECT ptid, ChartNo, KnjName, knaname, Postno, address, htelno, Mtelno, "
                                          "Gender, Bymd, ptkey FROM PATIENT WHERE ChartNo IS NOT NULL ORDER BY ptid"));
    while (q.next()) {
        QList<QByteArray> values;
        for (int i = 0; i < kPatientValues; ++i)
            values << (q.value(i).isNull() ? QByteArray() : q.value(i).toString().toUtf8());
        rows << values;
    }
    return rows;
}

double sqliteImportFloor(const QString& file, const PatientRows& rows, const QString& journal, const QString& synchronous)
{
    sqlite3* h = openSqliteFloor(file, journal, synchronous);
    const auto closeHandle = qScopeGuard([&] { sqlite3_close_v2(h); });
    auto exec = [&](const QByteArray& sql) { sqliteFloorExec(h, sql); };
    const QByteArray sql = patientInsert(false);
    return timeMs([&] {
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(h)));
        for (const QList<QByteArray>& r : rows) {
            for (int k = 0; k < kPatientValues; ++k) {
                if (r[k].isNull())
                    sqlite3_bind_null(s, k + 1);
                else if (k == 8)
                    sqlite3_bind_int(s, k + 1, r[k].toInt());
                else
                    sqlite3_bind_text(s, k + 1, r[k].constData(), int(r[k].size()), SQLITE_STATIC);
            }
            if (sqlite3_step(s) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(h)));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec("COMMIT");
    });
}

double postgresImportFloor(const db::DataSource& source, const PatientRows& rows)
{
    PGconn* c = connectPostgresFloor(source);
    const auto finish = qScopeGuard([&] { PQfinish(c); });
    auto check = [&](PGresult* res, ExecStatusType want) {
        if (PQresultStatus(res) != want)
            die(QString::fromUtf8(PQresultErrorMessage(res)));
        PQclear(res);
    };
    return timeMs([&] {
        check(PQexec(c, "BEGIN"), PGRES_COMMAND_OK);
        check(PQprepare(c, "ins", patientInsert(true).constData(), 0, nullptr), PGRES_COMMAND_OK);
        const char* values[kPatientValues];
        for (const QList<QByteArray>& r : rows) {
            for (int k = 0; k < kPatientValues; ++k)
                values[k] = r[k].isNull() ? nullptr : r[k].constData();
            check(PQexecPrepared(c, "ins", kPatientValues, values, nullptr, nullptr, 0), PGRES_COMMAND_OK);
        }
        check(PQexec(c, "COMMIT"), PGRES_COMMAND_OK);
    });
}

// The import from the patient list's button on a fresh clinic, then its floor
// on a fresh empty database, in turns.
void benchImport(int ptgettype)
{
    const QByteArray bytes = importFile();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patients.csv"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            die(QStringLiteral("cannot write ") + path);
    }
    const int n = runs(3);
    QList<double> figures, floors;
    for (int i = 0; i < n; ++i) {
        PatientRows rows;
        QString journal, synchronous;
        {
            Database tdb;
            MainConnection book;
            testsupport::Clinic c;
            c.set(QStringLiteral("Ptgettype"), ptgettype).build();
            if (testsupport::engine() == db::Engine::SQLite) {
                journal = pragma(*gadoCn, "journal_mode");
                synchronous = pragma(*gadoCn, "synchronous");
            }
            settle(*gadoCn);
            msgbox::Script answers(ptgettype == 1 ? QList<int>{6} : QList<int>{});
            ptimport::Import::fileChooser() = [path](QWidget*) { return path; };
            const auto forget = qScopeGuard([] { ptimport::Import::fileChooser() = nullptr; });
            SysOpeRec sys;
            ptimport::Import import;
            figures.append(timeMs([&] { import.cmdPtGet_Click(sys); }));
            rows = importedRows(*gadoCn);
            if (rows.size() != kImportRows)
                dieShown(QStringLiteral("the import wrote %1 rows").arg(rows.size()), answers);
        }
        Database empty;
        if (testsupport::engine() == db::Engine::SQLite)
            floors.append(sqliteImportFloor(empty.source().database, rows, journal, synchronous));
        else
            floors.append(postgresImportFloor(empty.source(), rows));
    }
    const auto [figureMs, floorMs] = paired(figures, floors);
    // Within twice the floor, or 0.1 ms a row over it.
    row(QStringLiteral("patient import, 50,000 lines, ") +
            (ptgettype == 1 ? QStringLiteral("automatic numbers") : QStringLiteral("typed numbers")),
        figureMs, floorMs, 2.0, 0, 0, 0.1 * kImportRows);
}

// ---------------------------------------------------------------------------
// An earlier version's database brought up to date

// A database as an earlier version built it (no patient, doctor or history
// keys), holding the bench's 100,000 patients and its doctors, settled, with
// a clinic's busy time-out. Gone with the object.
class EarlierDatabase {
public:
    EarlierDatabase() : m_tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE))
    {
        if (!m_tdb.ok())
            die(m_tdb.error());
        m_source = m_tdb.source();
        m_source.busyTimeoutMs = db::DataSource().busyTimeoutMs;
        db::Connection cn;
        cn.open(m_source);
        cn.begin();
        {
            db::BulkWriter w(cn, QStringLiteral("PATIENT"),
                             {QStringLiteral("ptid"), QStringLiteral("ChartNo"), QStringLiteral("KnjName"),
                              QStringLiteral("knaname"), QStringLiteral("DrId")});
            for (int i = 1; i <= kPatients; ++i)
                w.add(ptid(i))
                    .add(QString::number(i))
                    .add(QStringLiteral("患者 %1").arg(i))
                    .add(QStringLiteral("ｶﾝｼﾞｬ %1").arg(i))
                    .add(i % kDoctors + 1)
                    .endRow();
            w.flush();
        }
        for (int drid = 1; drid <= kDoctors; ++drid)
            cn.execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (?, ?, 3, ?)"),
                       {drid, QStringLiteral("医師%1").arg(drid), drid});
        cn.commit();
        settle(cn);
    }
    const db::DataSource& source() const { return m_source; }

private:
    testsupport::TestDatabase m_tdb;
    db::DataSource m_source;
};

// Every patient has a key of its own.
void checkKeyed(const db::DataSource& source)
{
    db::Connection cn;
    cn.open(source);
    const int keyed = cn.scalar(QStringLiteral("SELECT COUNT(DISTINCT ptkey) FROM PATIENT")).toInt();
    const int rows = cn.scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt();
    if (keyed != kPatients || rows != kPatients)
        die(QStringLiteral("the upgrade keyed %1 of %2 patients").arg(keyed).arg(rows));
}

// The program's start (start) or the set-up tool's upgrade after a restore
// on the database, timed.
double upgradeMs(const db::DataSource& source, bool start)
{
    db::Connection cn;
    cn.open(source);
    const QString script = GfncSetupScript();
    return timeMs([&] {
        if (start) {
            QString told;
            if (GfncUpgradeDb(cn, &told) != -1)
                die(QStringLiteral("the start's upgrade failed: ") + told);
        } else {
            const db::UpgradeResult r = db::upgradeDatabase(cn, script);
            if (!r.ok)
                die(QStringLiteral("the upgrade failed: ") + r.error);
        }
    });
}

// The floor: the engine's own client adds the key column and gives every
// patient a key drawn by the database, one ALTER TABLE and one UPDATE in one
// transaction.
double upgradeFloor(const db::DataSource& source)
{
    if (source.engine == db::Engine::SQLite) {
        QString journal, synchronous;
        {
            db::Connection cn;
            cn.open(source);
            journal = pragma(cn, "journal_mode");
            synchronous = pragma(cn, "synchronous");
        }
        sqlite3* h = openSqliteFloor(source.database, journal, synchronous, 60000);
        const auto closeHandle = qScopeGuard([&] { sqlite3_close_v2(h); });
        return timeMs([&] {
            sqliteFloorExec(h, "BEGIN IMMEDIATE");
            sqliteFloorExec(h, "ALTER TABLE PATIENT ADD COLUMN ptkey VARCHAR(40)");
            sqliteFloorExec(h, "UPDATE PATIENT SET ptkey = lower(hex(randomblob(16)))");
            sqliteFloorExec(h, "COMMIT");
        });
    }
    PGconn* c = connectPostgresFloor(source);
    const auto finish = qScopeGuard([&] { PQfinish(c); });
    const auto exec = [&](const char* sql) {
        PGresult* res = PQexec(c, sql);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        const QString why = QString::fromUtf8(PQresultErrorMessage(res));
        PQclear(res);
        if (!ok)
            die(why);
    };
    return timeMs([&] {
        exec("BEGIN");
        exec("ALTER TABLE PATIENT ADD COLUMN ptkey VARCHAR(40)");
        exec("UPDATE PATIENT SET ptkey = CAST(gen_random_uuid() AS VARCHAR(40))");
        exec("COMMIT");
    });
}

// The upgrade of an earlier version's database of 100,000 patients, by the
// program's start and by the set-up tool after a restore, each beside the
// floor on a database of its own built alike, in turns.
void benchUpgrade()
{
    for (const bool start : {true, false}) {
        const int n = runs(5);
        QList<double> figure, floor;
        for (int i = 0; i < n; ++i) {
            {
                EarlierDatabase earlier;
                figure.append(upgradeMs(earlier.source(), start));
                checkKeyed(earlier.source());
            }
            EarlierDatabase earlier;
            floor.append(upgradeFloor(earlier.source()));
        }
        const auto [ms, floorMs] = paired(figure, floor);
        row(start ? QStringLiteral("upgrade of an earlier version's database, 100,000 patients (the start)")
                  : QStringLiteral("upgrade of an earlier version's database, 100,000 patients (after a restore)"),
            ms, floorMs, 2.0, 0);
    }
}

// Every measure, on a database of its own for the frames and one for the book.
void benchAll()
{
    if (!testsupport::engineAvailable())
        die(QStringLiteral("PostgreSQL needs KORVO_TEST_PGHOST"));
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    childWindows() = defaultChildWindows();
    glngRsvSpredSize = 100;
    Clock::set(QDateTime(kMonday, QTime(8, 0)));
    const bool frames = !qEnvironmentVariableIsSet("KORVO_BENCH_NO_FRAMES");
    // KORVO_BENCH_ONLY=import measures the patient import alone.
    if (qEnvironmentVariable("KORVO_BENCH_ONLY") == QLatin1String("import")) {
        benchImport(2);
        benchImport(1);
        return;
    }
    // KORVO_BENCH_ONLY=upgrade measures the upgrade of an earlier version's
    // database alone.
    if (qEnvironmentVariable("KORVO_BENCH_ONLY") == QLatin1String("upgrade")) {
        benchUpgrade();
        return;
    }
    // The book first: the frame measures write several large databases, and
    // the disk's writing them back would weigh on the book's later commits
    // (the closings with history) and not on the earlier ones.
    {
        Database tdb;
        MainConnection book;
        clinic().build();
        if (GfncBiginTran(gadoCn) != -1 || GfncCrateReseave(kMonday) != -1 || GfncCommitTran(gadoCn, QString()) != -1)
            die(QStringLiteral("the generator failed"));
        addPatients(*gadoCn);
        bookWeek(*gadoCn);
        settle(*gadoCn);
        // KORVO_BENCH_ONLY=closing measures the daily closings alone,
        // KORVO_BENCH_ONLY=week the two week views alone.
        const QString only = qEnvironmentVariable("KORVO_BENCH_ONLY");
        const bool weekOnly = only == QLatin1String("week");
        const bool withBook = only != QLatin1String("closing");
        const bool withClosing = !weekOnly;
        if (withBook) {
            if (!weekOnly) {
                benchKeys(tdb.source());
                benchLookupsAfterKeys();
                settle(*gadoCn);
            }
            benchBook({}, weekOnly);
        }
        if (withClosing)
            benchClosing({}, 0, tdb.source());
        addHistory(*gadoCn);
        if (withBook)
            benchBook(QStringLiteral(" (5 years of history)"), weekOnly);
        // The second closings after the days of the first (two working days a run).
        if (withClosing)
            benchClosing(QStringLiteral(" (5 years of history)"), (2 * runs(11) * 7 + 5) / 6 + 14, tdb.source());
        if (weekOnly || !withBook)
            return;
    }
    benchImport(2);
    benchImport(1);
    benchUpgrade();
    if (frames) {
        benchFrames(QStringLiteral("frame generation, whole horizon"), {});
        benchFrames(QStringLiteral("frame generation, whole horizon (5 years of history)"), addHistory);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString failure;
    try {
        benchAll();
    } catch (const Failure& f) {
        failure = f.what;
    } catch (const db::Error& e) {
        failure = e.text();
    }
    if (failure.isEmpty())
        return 0;
    err << "bench: " << failure << '\n';
    err.flush();
    return 1;
}
