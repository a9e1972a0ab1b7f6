#include "reservation/rsvCutKeep.h"

#include "common/blanks.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/identity.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "common/programend.h"
#include "platform/process/keptfile.h"
#include "platform/text/characters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <tuple>

namespace {

constexpr int kMsgNotPutBack = 5022;
constexpr int kMsgTakenIntoBuffer = 5023;
constexpr int kMsgCannotKeep = 5024;
constexpr int kMsgNotItself = 5025;
constexpr int kMsgStandsAlready = 5026;
constexpr int kMsgFileUnreadable = 5027;
constexpr int kMsgNowAnother = 5029;
constexpr int kMsgWaitsElsewhere = 5034;
constexpr int kMsgPastedElsewhere = 5040;
constexpr int kMsgLetGoElsewhere = 5041;
constexpr int kMsgAway = 5042;
constexpr int kMsgAwayAtStart = 5043;
constexpr int kMsgAwayAtClose = 5044;
constexpr int kMsgGoneUntold = 5045;
constexpr int kMsgBusy = 34;
constexpr int kMsgDoctorGone = 4972;
const QString kTitleKept = QStringLiteral("切り取った予約");
const QString kDay = QStringLiteral("yyyy/MM/dd");
const QString kTime = QStringLiteral("HH:mm");

// ---- the records as JSON ----

QJsonValue jsonOf(const QVariant& v, bool number)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    if (number)
        return QJsonValue(double(v.toLongLong()));
    return QJsonValue(v.toString());
}

QVariant valueOf(const QJsonValue& v, bool number)
{
    if (v.isNull() || v.isUndefined())
        return number ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(QMetaType::fromType<QString>());
    if (number)
        return QVariant(qlonglong(v.toDouble()));
    return QVariant(v.toString());
}

QJsonObject frameToJson(const RsvFrameRow& f)
{
    QJsonObject o;
    o[QStringLiteral("drid")] = f.drid;
    o[QStringLiteral("tymd")] = f.tymd;
    o[QStringLiteral("stime")] = f.stime;
    o[QStringLiteral("etime")] = f.etime;
    o[QStringLiteral("ttno")] = f.ttno;
    QJsonObject values;
    const QStringList& columns = RsvBooking::clearedColumns();
    for (int i = 0; i < columns.size(); ++i)
        values[columns.at(i)] = jsonOf(f.values.value(i), RsvBooking::clearedColumnIsNumber(i));
    o[QStringLiteral("values")] = values;
    return o;
}

RsvFrameRow frameFromJson(const QJsonObject& o)
{
    RsvFrameRow f;
    f.drid = o.value(QStringLiteral("drid")).toInt();
    f.tymd = o.value(QStringLiteral("tymd")).toString();
    f.stime = o.value(QStringLiteral("stime")).toString();
    f.etime = o.value(QStringLiteral("etime")).toString();
    f.ttno = o.value(QStringLiteral("ttno")).toInt();
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    const QStringList& columns = RsvBooking::clearedColumns();
    for (int i = 0; i < columns.size(); ++i)
        f.values << valueOf(values.value(columns.at(i)), RsvBooking::clearedColumnIsNumber(i));
    return f;
}

QJsonObject cellToJson(const RsvCellRec& c)
{
    QJsonObject o;
    o[QStringLiteral("tymd")] = c.tymd.toString(kDay);
    o[QStringLiteral("stime")] = c.stime.toString(kTime);
    o[QStringLiteral("SlotMinutes")] = c.SlotMinutes;
    o[QStringLiteral("ttno")] = c.ttno;
    o[QStringLiteral("Kind")] = c.Kind;
    o[QStringLiteral("DispText")] = c.DispText;
    o[QStringLiteral("drid")] = c.drid;
    o[QStringLiteral("ptid")] = c.ptid;
    o[QStringLiteral("ChartNo")] = c.ChartNo;
    o[QStringLiteral("KnjName")] = c.KnjName;
    o[QStringLiteral("PtKey")] = c.PtKey;
    o[QStringLiteral("NextTmin")] = c.NextTmin;
    o[QStringLiteral("startf")] = c.startf;
    o[QStringLiteral("Memo")] = c.Memo;
    o[QStringLiteral("NextCare")] = c.NextCare;
    o[QStringLiteral("RsvId")] = c.RsvId;
    o[QStringLiteral("Status")] = c.Status;
    o[QStringLiteral("gid")] = c.gid;
    o[QStringLiteral("fTelNo")] = c.fTelNo;
    o[QStringLiteral("fName")] = c.fName;
    o[QStringLiteral("fAge")] = c.fAge;
    o[QStringLiteral("gikf")] = c.gikf;
    o[QStringLiteral("posdate")] = c.posdate.isValid() ? c.posdate.toString(kDay) : QString();
    o[QStringLiteral("careid")] = c.careid;
    o[QStringLiteral("frameTtno")] = c.frameTtno;
    o[QStringLiteral("etime")] = c.etime;
    return o;
}

RsvCellRec cellFromJson(const QJsonObject& o)
{
    // Without a place in the week: the book's grid is another one by then.
    RsvCellRec c;
    c.tymd = QDate::fromString(o.value(QStringLiteral("tymd")).toString(), kDay);
    c.stime = QTime::fromString(o.value(QStringLiteral("stime")).toString(), kTime);
    c.SlotMinutes = o.value(QStringLiteral("SlotMinutes")).toInt();
    c.ttno = o.value(QStringLiteral("ttno")).toInt();
    c.Kind = o.value(QStringLiteral("Kind")).toInt();
    c.DispText = o.value(QStringLiteral("DispText")).toString();
    c.drid = o.value(QStringLiteral("drid")).toInt();
    c.ptid = o.value(QStringLiteral("ptid")).toString();
    c.ChartNo = o.value(QStringLiteral("ChartNo")).toString();
    c.KnjName = o.value(QStringLiteral("KnjName")).toString();
    c.PtKey = o.value(QStringLiteral("PtKey")).toString();
    c.NextTmin = qint16(o.value(QStringLiteral("NextTmin")).toInt());
    c.startf = o.value(QStringLiteral("startf")).toInt();
    c.Memo = o.value(QStringLiteral("Memo")).toString();
    c.NextCare = o.value(QStringLiteral("NextCare")).toString();
    c.RsvId = o.value(QStringLiteral("RsvId")).toInt();
    c.Status = o.value(QStringLiteral("Status")).toInt();
    c.gid = o.value(QStringLiteral("gid")).toString();
    c.fTelNo = o.value(QStringLiteral("fTelNo")).toString();
    c.fName = o.value(QStringLiteral("fName")).toString();
    c.fAge = o.value(QStringLiteral("fAge")).toInt();
    c.gikf = qint16(o.value(QStringLiteral("gikf")).toInt());
    c.posdate = QDate::fromString(o.value(QStringLiteral("posdate")).toString(), kDay);
    c.careid = o.value(QStringLiteral("careid")).toInt();
    c.frameTtno = o.value(QStringLiteral("frameTtno")).toInt();
    c.etime = o.value(QStringLiteral("etime")).toString();
    return c;
}

QJsonObject toJson(const RsvKeptCut& k)
{
    QJsonObject o;
    o[QStringLiteral("id")] = k.id;
    o[QStringLiteral("owner")] = k.owner;
    o[QStringLiteral("ptid")] = k.ptid;
    o[QStringLiteral("name")] = k.name;
    o[QStringLiteral("drName")] = k.drName;
    o[QStringLiteral("ptKey")] = k.ptKey;
    o[QStringLiteral("drKey")] = k.drKey;
    o[QStringLiteral("ymd")] = k.ymd;
    o[QStringLiteral("stime")] = k.stime;
    o[QStringLiteral("etime")] = k.etime;
    QJsonArray frames;
    for (const RsvFrameRow& f : k.frames)
        frames << frameToJson(f);
    o[QStringLiteral("frames")] = frames;
    QJsonArray cells;
    for (const RsvCellRec& c : k.cells)
        cells << cellToJson(c);
    o[QStringLiteral("cells")] = cells;
    o[QStringLiteral("marked")] = k.marked;
    o[QStringLiteral("pastedRsvId")] = k.pastedRsvId;
    o[QStringLiteral("pastedDrId")] = k.pastedDrId;
    o[QStringLiteral("pastedYmd")] = k.pastedYmd;
    return o;
}

RsvKeptCut fromJson(const QJsonObject& o)
{
    RsvKeptCut k;
    k.id = o.value(QStringLiteral("id")).toString();
    k.owner = o.value(QStringLiteral("owner")).toString();
    k.ptid = o.value(QStringLiteral("ptid")).toString();
    k.name = o.value(QStringLiteral("name")).toString();
    k.drName = o.value(QStringLiteral("drName")).toString();
    k.ptKey = o.value(QStringLiteral("ptKey")).toString();
    k.drKey = o.value(QStringLiteral("drKey")).toString();
    k.ymd = o.value(QStringLiteral("ymd")).toString();
    k.stime = o.value(QStringLiteral("stime")).toString();
    k.etime = o.value(QStringLiteral("etime")).toString();
    for (const QJsonValue& f : o.value(QStringLiteral("frames")).toArray())
        k.frames << frameFromJson(f.toObject());
    for (const QJsonValue& c : o.value(QStringLiteral("cells")).toArray())
        k.cells << cellFromJson(c.toObject());
    k.marked = o.value(QStringLiteral("marked")).toBool();
    k.pastedRsvId = o.value(QStringLiteral("pastedRsvId")).toInt();
    k.pastedDrId = o.value(QStringLiteral("pastedDrId")).toInt();
    k.pastedYmd = o.value(QStringLiteral("pastedYmd")).toString();
    return k;
}

// A record: an id, frames each with its key and every cleared column, and at
// least one buffer entry with a patient.
bool validRecord(const QJsonObject& o)
{
    if (o.value(QStringLiteral("id")).toString().isEmpty() || o.value(QStringLiteral("ptid")).toString().isEmpty())
        return false;
    const QJsonArray frames = o.value(QStringLiteral("frames")).toArray();
    const QJsonArray cells = o.value(QStringLiteral("cells")).toArray();
    if (frames.isEmpty() || cells.isEmpty())
        return false;
    for (const QJsonValue& v : frames) {
        const QJsonObject f = v.toObject();
        if (!f.value(QStringLiteral("drid")).isDouble() || !f.value(QStringLiteral("tymd")).isString()
            || !f.value(QStringLiteral("stime")).isString() || !f.value(QStringLiteral("etime")).isString()
            || !f.value(QStringLiteral("ttno")).isDouble())
            return false;
        const QJsonObject values = f.value(QStringLiteral("values")).toObject();
        for (const QString& c : RsvBooking::clearedColumns())
            if (!values.contains(c))
                return false;
    }
    return true;
}

// What a damaged file still tells of a record: its patient or caller, day
// and time.
bool nameable(const QJsonObject& o)
{
    return !o.value(QStringLiteral("ymd")).toString().isEmpty() && !o.value(QStringLiteral("stime")).toString().isEmpty()
           && (!o.value(QStringLiteral("ptid")).toString().isEmpty() || !o.value(QStringLiteral("name")).toString().isEmpty());
}

QVariant typedNull(int column)
{
    return RsvBooking::clearedColumnIsNumber(column) ? QVariant(QMetaType::fromType<qlonglong>())
                                                     : QVariant(QMetaType::fromType<QString>());
}

QString textOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

int columnAt(const char* name)
{
    return int(RsvBooking::clearedColumns().indexOf(QLatin1String(name)));
}

// Whether a value read from RESERV is the one kept: Null only as Null,
// numbers by their value.
bool sameValue(const QVariant& stored, const QVariant& kept, bool number)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    const bool keptNull = !kept.isValid() || kept.isNull();
    if (storedNull || keptNull)
        return storedNull == keptNull;
    if (number) {
        bool a = false, b = false;
        const qlonglong x = stored.toLongLong(&a);
        const qlonglong y = kept.toLongLong(&b);
        if (a && b)
            return x == y;
    }
    return stored.toString() == kept.toString();
}

// Inside the put-back's transaction: the free frames of drid on the day of
// ymd, however the day is spelt, with their keys as stored. false when ymd
// is no day. Throws db::Error.
bool freeFramesNow(db::Connection& cn, qint32 drid, const QString& ymd, QList<RsvFrameRow>& out)
{
    out.clear();
    const QDate day = GfncStoredDate(ymd);
    if (!day.isValid())
        return false;
    QVariantList params{drid};
    const QString theDay = GfncStoredDayBesideSql(cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), day, params);
    QSqlQuery q = cn.query(QStringLiteral("SELECT tymd, stime, etime, ttno FROM RESERV WHERE drid = ? AND ") + theDay
                               + QStringLiteral(" AND (ptid IS NULL OR ptid = '')"),
                           params);
    while (q.next()) {
        if (GfncStoredDate(q.value(0)) != day)
            continue;
        RsvFrameRow f;
        f.drid = drid;
        f.tymd = q.value(0).toString();
        f.stime = q.value(1).toString();
        f.etime = q.value(2).toString();
        f.ttno = q.value(3).toInt();
        out << f;
    }
    return true;
}

// Whether frame now is the kept frame f: its place, its start and its end as
// the week reads them.
bool sameFrame(const RsvFrameRow& f, const RsvFrameRow& now)
{
    const int start = GfncStoredMinutes(f.stime);
    return f.ttno == now.ttno && start >= 0 && start == GfncStoredMinutes(now.stime)
           && GfncStoredMinutes(f.etime) == GfncStoredMinutes(now.etime);
}

// Whether k's frames hold it whole: every column the cut cleared, on every
// frame, as the record holds it. Throws db::Error.
bool standsWhole(db::Connection& cn, const RsvKeptCut& k)
{
    const QStringList& columns = RsvBooking::clearedColumns();
    QSqlQuery q = cn.prepare(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
                             + QStringLiteral(" FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? "
                                              "AND ttno = ?"));
    for (const RsvFrameRow& f : k.frames) {
        cn.run(q, {f.drid, f.tymd, f.stime, f.etime, f.ttno});
        bool same = q.next();
        for (int i = 0; same && i < columns.size(); ++i)
            same = sameValue(q.value(i), f.values.value(i), RsvBooking::clearedColumnIsNumber(i));
        q.finish();
        if (!same)
            return false;
    }
    return true;
}


// ---- an earlier version's kept file ----

keptfile::File keptFile()
{
    // A damaged file loses only the records its damage stands in.
    return keptfile::File(RsvCutKeep::file(), validRecord, true);
}

// ---- what this desk holds ----

// The records this desk holds (cut or taken over), by id: what the end puts
// back besides the rows the database names as this desk's.
QHash<QString, RsvKeptCut> g_held;

// While this desk holds a booking: its lock checked (taken again after a
// lost session) and its mark renewed, well within the lease (see RsvCutKeep::ownerAlive).
// How long a desk whose lock is free counts as running after its mark
// (seconds; PostgreSQL).
constexpr int kLeaseSeconds = 60;
// How long the server keeps a session whose link died without closing, at
// most, once its desk's mark has lapsed (seconds; PostgreSQL).
constexpr int kDeadSessionSeconds = 60;

QTimer* g_renewal = nullptr;

// Whether gadoCn can be used, its session opened again where an outage lost
// it (the server back by now).
bool usable()
{
    return gadoCn && gadoCn->reconnect();
}

void renewNow()
{
    // A connection lost in an outage is opened again here too: a desk that
    // waited for its next action would find its bookings taken as an ended
    // desk's once the lease passed.
    if (!gadoCn || gadoCn->inTransaction())
        return;
    RsvCutKeep::renew();
}

void haveRenewal()
{
    if (!QCoreApplication::instance() || !gadoCn || gadoCn->engine() != db::Engine::PostgreSQL)
        return;
    if (!g_renewal) {
        g_renewal = new QTimer(QCoreApplication::instance());
        QObject::connect(g_renewal, &QTimer::timeout, renewNow);
    }
    g_renewal->setInterval(std::max(1, kLeaseSeconds / 3) * 1000);
    if (g_renewal->isActive())
        return;
    g_renewal->start();
    renewNow();
}

// The end step, registered while this desk holds a booking.
int g_endStep = 0;

void runEndStep()
{
    g_endStep = 0;
    RsvCutKeep::putBackMine();
}

void haveEndStep()
{
    if (g_endStep == 0)
        g_endStep = ProgramEnd::addBeforeClose(runEndStep);
    haveRenewal();
}

void dropEndStepIfNone()
{
    if (g_held.isEmpty()) {
        if (g_endStep != 0)
            ProgramEnd::removeBeforeClose(std::exchange(g_endStep, 0));
        if (g_renewal)
            g_renewal->stop();
    }
}

// ---- who holds a record ----

const QString kPgOwner = QStringLiteral("pg:");
const QString kDbFileOwner = QStringLiteral("db:");
const QString kFileOwner = QStringLiteral("fs:");  // a desk of an earlier build: a lock file in a folder
const QString kNamedMark = QStringLiteral("named");  // an earlier version's mark, named by a start
qint64 g_pgKey = 0;  // this desk's advisory lock, once drawn
// The keys this desk drew before g_pgKey, each given up while the server still
// held the session that took it (a connection lost half-open): records held
// under them are this desk's, and move to g_pgKey (adoptFormer).
QList<qint64> g_formerKeys;
bool g_adoptPending = false;  // such records may still be under a former key

// No lock of this desk can be taken: nothing can be held.
class NoOwnership : public db::Error {
public:
    using db::Error::Error;
};

// SQLite: the folder of the lock files of an earlier build's desks, beside
// the database file.
QString desksFolder(db::Connection& cn)
{
    const QFileInfo file(cn.source().database);
    const QString real = file.canonicalFilePath();
    return (real.isEmpty() ? file.absoluteFilePath() : real) + QStringLiteral(".desks");
}

// The server's clock as a stamp (UTC), on PostgreSQL.
QString pgStamp(const QString& of)
{
    return QStringLiteral("to_char((") + of + QStringLiteral(") AT TIME ZONE 'UTC', 'YYYY/MM/DD HH24:MI:SS')");
}

QDateTime utcStamp(const QVariant& v)
{
    QDateTime t = QDateTime::fromString(textOf(v), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

// PostgreSQL: the mark of this desk (me) renewed: the server's time now.
// A desk whose session was lost has its lock let go by the server; until it
// takes it again, the mark tells other desks it runs (see ownerAlive).
// Throws db::Error.
void renewMark(db::Connection& cn, const QString& me)
{
    const QString now = pgStamp(QStringLiteral("clock_timestamp()"));
    if (cn.execute(QStringLiteral("UPDATE RSV_DESK SET seen = ") + now + QStringLiteral(" WHERE owner = ?"), {me}) < 1)
        cn.execute(QStringLiteral("INSERT INTO RSV_DESK (owner, seen) VALUES (?, ") + now + QStringLiteral(")"), {me});
}

// PostgreSQL: the seconds left of the lease of owner's mark, counted from the
// mark's renewal or from the server's start when that came later (every lock
// went with it, and its desks take theirs again as they reach it): 0 when it
// has passed or there is no mark. Throws db::Error.
int markLeft(db::Connection& cn, const QString& owner)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT seen, ") + pgStamp(QStringLiteral("clock_timestamp()"))
                               + QStringLiteral(", ") + pgStamp(QStringLiteral("pg_postmaster_start_time()"))
                               + QStringLiteral(" FROM RSV_DESK WHERE owner = ?"),
                           {owner});
    if (!q.next())
        return 0;
    const QDateTime seen = std::max(utcStamp(q.value(0)), utcStamp(q.value(2)));
    const QDateTime now = utcStamp(q.value(1));
    if (!seen.isValid() || !now.isValid())
        return 0;
    return int(std::max<qint64>(0, kLeaseSeconds - seen.secsTo(now)));
}

// The time on this desk's clock at which a lease with left seconds ends.
QString leaseEnd(int left)
{
    return Clock::now().addSecs(left).toString(QStringLiteral("HH:mm:ss"));
}

// PostgreSQL: this machine's note of the keys each process took, beside the
// process's own lock in the kept folder (keptfile::ownerToken), one key a
// line: a start on this machine (a desk killed and started again) tells by it
// at once that such a key's desk has ended, without waiting out the lease.
// Only a hint: a line cut short by a kill is passed over, and a key without
// one waits out its lease.
const QString kKeysPrefix = QStringLiteral("desk-"), kKeysSuffix = QStringLiteral(".pgkeys");

void noteLocalKey(qint64 key)
{
    const QString folder = GfncKeptFolder();
    const QString token = keptfile::ownerToken(folder);
    QFile f(folder + QLatin1Char('/') + kKeysPrefix + token + kKeysSuffix);
    if (f.open(QIODevice::Append))
        f.write(QByteArray::number(key) + '\n');
}

// The notes of this machine's processes that ended, with the keys each
// took.
QHash<QString, QList<qint64>> endedLocalKeys()
{
    QHash<QString, QList<qint64>> out;
    const QString folder = GfncKeptFolder();
    const QStringList files =
        QDir(folder).entryList({kKeysPrefix + QLatin1Char('*') + kKeysSuffix}, QDir::Files);
    for (const QString& name : files) {
        const QString token = name.mid(kKeysPrefix.size(), name.size() - kKeysPrefix.size() - kKeysSuffix.size());
        if (keptfile::ownerAlive(folder, token))
            continue;
        QFile f(folder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QList<qint64>& keys = out[f.fileName()];
        for (const QByteArray& line : f.readAll().split('\n')) {
            bool ok = false;
            const qint64 key = line.toLongLong(&ok);  // as noteLocalKey wrote it
            if (ok)
                keys << key;
        }
    }
    return out;
}

bool endedHere(qint64 key)
{
    const QHash<QString, QList<qint64>> ended = endedLocalKeys();
    for (const QList<qint64>& keys : ended)
        if (keys.contains(key))
            return true;
    return false;
}

// The notes of records gone a month ago and the lock files of an earlier
// build's desks that ended are removed, and on PostgreSQL the marks of desks
// unseen for a day and this machine's notes of ended processes whose keys
// hold nothing any more. A file made in the last
// minute is left alone: its process may not hold its lock yet.
void sweepEndedDesks(db::Connection& cn)
{
    // The notes of where records went, after a month: no desk shows a cut
    // booking that long. Written only when there is one; a busy database
    // leaves them to a later start.
    const QString monthAgo = Clock::now().addDays(-30).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (!cn.scalar(QStringLiteral("SELECT 1 FROM RSV_CUT_GONE WHERE gonedate < ? LIMIT 1"), {monthAgo}).isNull()) {
        try {
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            cn.execute(QStringLiteral("DELETE FROM RSV_CUT_GONE WHERE gonedate < ?"), {monthAgo});
            tx.commit();
        } catch (const db::Error& e) {
            if (!e.busy())
                throw;
        }
    }
    if (cn.engine() == db::Engine::PostgreSQL) {
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        cn.execute(QStringLiteral("DELETE FROM RSV_DESK WHERE seen < ")
                   + pgStamp(QStringLiteral("clock_timestamp() - INTERVAL '1 day'")));
        tx.commit();
        const QHash<QString, QList<qint64>> ended = endedLocalKeys();
        for (auto it = ended.cbegin(); it != ended.cend(); ++it) {
            bool holds = false;
            for (qint64 key : it.value())
                holds = holds
                        || !cn.scalar(QStringLiteral("SELECT 1 FROM RSV_CUT WHERE owner = ? LIMIT 1"),
                                      {kPgOwner + QString::number(key)})
                                .isNull();
            if (!holds)
                QFile::remove(it.key());
        }
        return;
    }
    const QString folder = desksFolder(cn);
    if (!QFileInfo(folder).isDir())
        return;
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QString prefix = QStringLiteral("owner-"), suffix = QStringLiteral(".lock");
    const QFileInfoList files = QDir(folder).entryInfoList({prefix + QLatin1Char('*') + suffix}, QDir::Files);
    for (const QFileInfo& f : files)
        if (f.lastModified().toUTC() < settled)
            keptfile::ownerAlive(folder, f.fileName().mid(prefix.size(), f.fileName().size() - prefix.size() - suffix.size()));
}

// PostgreSQL: whether a session holds the advisory lock key (this session
// only, when mine). Throws db::Error.
bool pgLockHeld(db::Connection& cn, qint64 key, bool mine)
{
    const QString whose = mine ? QStringLiteral("pid = pg_backend_pid()")
                               : QStringLiteral("database = (SELECT oid FROM pg_database WHERE datname = "
                                                "current_database())");
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND ")
                         + whose
                         + QStringLiteral(" AND objsubid = 1 AND CAST(classid AS BIGINT) = CAST(? AS BIGINT) "
                                          "AND CAST(objid AS BIGINT) = CAST(? AS BIGINT)"),
                     {qlonglong(key >> 32), qlonglong(key & 0xffffffffLL)})
               .toInt()
           > 0;
}

// Whether owner names this desk (me, or a key it held before).
bool isMine(const QString& owner, const QString& me)
{
    if (owner == me)
        return true;
    if (!owner.startsWith(kPgOwner))
        return false;
    bool ok = false;
    const qint64 key = owner.mid(kPgOwner.size()).toLongLong(&ok);
    return ok && (key == g_pgKey || g_formerKeys.contains(key));
}

// Where the desk that holds a record stands.
enum class Holder {
    Alive,  // it holds its lock (this desk among them)
    Away,   // PostgreSQL: its lock is free, its mark within the lease
    Gone,   // it has ended
};

// Throws db::Error. left: the lease's seconds left of one Away.
Holder holderOf(db::Connection& cn, const QString& owner, int* left = nullptr)
{
    if (left)
        *left = 0;
    if (owner.startsWith(kPgOwner)) {
        if (cn.engine() != db::Engine::PostgreSQL)
            return Holder::Gone;
        bool ok = false;
        const qint64 key = owner.mid(kPgOwner.size()).toLongLong(&ok);
        if (!ok)
            return Holder::Gone;
        if (key == g_pgKey || g_formerKeys.contains(key))
            return Holder::Alive;  // this desk, whatever became of its session
        // A process of this machine that took the key and has ended is gone
        // at once, whatever the server still holds of its session (a link
        // that died without closing leaves it there until the server sees it
        // gone).
        if (endedHere(key))
            return Holder::Gone;
        // Its lock, or a mark it renewed within the lease: a desk whose
        // session was lost runs on and takes its lock again.
        const int l = markLeft(cn, owner);
        if (pgLockHeld(cn, key, false)) {
            if (l > 0)
                return Holder::Alive;
            // Its lock held, its mark not renewed within the lease: a session
            // whose link died without closing, which the server ends within
            // its keep-alive time (see platform/db/pglink.h).
            if (left)
                *left = kDeadSessionSeconds;
            return Holder::Away;
        }
        if (left)
            *left = l;
        return l > 0 ? Holder::Away : Holder::Gone;
    }
    if (cn.engine() == db::Engine::PostgreSQL)
        return Holder::Gone;
    if (owner.startsWith(kDbFileOwner))
        return keptfile::fileOwnerAlive(cn.source().database, owner.mid(kDbFileOwner.size())) ? Holder::Alive
                                                                                            : Holder::Gone;
    if (owner.startsWith(kFileOwner))
        return keptfile::ownerAlive(desksFolder(cn), owner.mid(kFileOwner.size())) ? Holder::Alive : Holder::Gone;
    return Holder::Gone;
}

// PostgreSQL: the records still held under a key this desk gave up (its
// session then still held by the server) moved to its key now (me): in a
// transaction of its own, or, called inside one, with it (and again at the
// next call outside one). Throws db::Error.
void adoptFormer(db::Connection& cn, const QString& me)
{
    if (!g_adoptPending)
        return;
    const auto move = [&] {
        for (qint64 key : std::as_const(g_formerKeys))
            cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ? WHERE owner = ?"),
                       {me, kPgOwner + QString::number(key)});
    };
    if (cn.inTransaction()) {
        move();
        return;
    }
    cn.setIsolation(db::Isolation::ReadUncommitted);
    db::Transaction tx(cn);
    move();
    tx.commit();
    g_adoptPending = false;
}

// ---- where a record went ----

// How a record left RSV_CUT (RSV_CUT_GONE.how).
constexpr int kGoneBack = 1, kGonePasted = 2, kGoneLetGo = 3;

// "HH:mm" of minutes after midnight, empty for none (below 0).
QString hhmm(int minutes)
{
    return minutes < 0 ? QString() : QTime(0, 0).addSecs(minutes * 60).toString(kTime);
}

// Inside the transaction that removes the record id: how it went, and where
// it stands (the doctor or item, day, start and end), for a desk that still
// shows it cut. Throws db::Error.
void noteGone(db::Connection& cn, const QString& id, int how, const QVariant& drid = {},
              const QString& drName = {}, const QString& ymd = {}, const QString& stime = {},
              const QString& etime = {})
{
    cn.execute(QStringLiteral("DELETE FROM RSV_CUT_GONE WHERE keepid = ?"), {id});
    cn.execute(QStringLiteral("INSERT INTO RSV_CUT_GONE (keepid, gonedate, how, desk, drid, drname, tymd, stime, etime) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {id, Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), how,
                QSysInfo::machineHostName().left(100),
                drid.isValid() ? drid : QVariant(QMetaType::fromType<int>()), drName.left(100), ymd.left(10),
                stime.left(5), etime.left(5)});
}

// The places this desk pasted held records on (by id), as their notes name
// them: a paste whose commit's answer was lost is this desk's own.
QHash<QString, QString> g_pastedHere;

// "2024/05/14 14:00～15:00　山田", the doctor's name on one line.
QString placeOf(const QString& ymd, const QString& stime, const QString& etime, const QString& drName)
{
    QString text = ymd + QLatin1Char(' ') + stime + QStringLiteral("～") + etime;
    const QString name = text::asOneLine(drName);
    if (!name.isEmpty())
        text += QStringLiteral("　") + name;
    return text;
}

bool standsWhole(db::Connection& cn, const RsvKeptCut& k);

// Where the record id went, its row gone from RSV_CUT. A record removed
// without a note (by an older build, or its note cleared) stands in the
// book where its frames hold it whole. Throws db::Error.
RsvKeptWhere goneWhere(db::Connection& cn, const QString& id, const RsvKeptCut* held)
{
    RsvKeptWhere w;
    QSqlQuery q = cn.query(QStringLiteral("SELECT how, gonedate, desk, drname, tymd, stime, etime "
                                          "FROM RSV_CUT_GONE WHERE keepid = ?"),
                           {id});
    if (!q.next()) {
        q.finish();
        if (held && !held->frames.isEmpty() && standsWhole(cn, *held)) {
            w.kind = RsvKeptWhere::InBook;
            w.place = RsvCutKeep::when(*held);
        }
        return w;
    }
    const int how = q.value(0).toInt();
    w.kind = how == kGoneBack ? RsvKeptWhere::InBook : how == kGonePasted ? RsvKeptWhere::Pasted
             : how == kGoneLetGo ? RsvKeptWhere::LetGo : RsvKeptWhere::Gone;
    w.at = textOf(q.value(1));
    w.desk = text::asOneLine(textOf(q.value(2)));
    w.place = placeOf(textOf(q.value(4)), textOf(q.value(5)), textOf(q.value(6)), textOf(q.value(3)));
    // This desk's own paste, whose commit's answer was lost: it stands in
    // the book where this desk pasted it.
    const auto mine = g_pastedHere.constFind(id);
    if (w.kind == RsvKeptWhere::Pasted && mine != g_pastedHere.constEnd() && *mine == w.place
        && w.desk == text::asOneLine(QSysInfo::machineHostName().left(100)))
        w.kind = RsvKeptWhere::InBook;
    return w;
}

// The where of the record id (its row as owner now, the desk being me).
// Throws db::Error.
RsvKeptWhere whereIn(db::Connection& cn, const QString& id, const QString& me)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT owner FROM RSV_CUT WHERE keepid = ?"), {id});
    if (!q.next()) {
        q.finish();
        const auto held = g_held.constFind(id);
        return goneWhere(cn, id, held == g_held.constEnd() ? nullptr : &*held);
    }
    const QString holder = textOf(q.value(0));
    q.finish();
    RsvKeptWhere w;
    w.kind = RsvKeptWhere::Held;
    if (isMine(holder, me))
        return w;
    int left = 0;
    const Holder h = holderOf(cn, holder, &left);
    if (h == Holder::Alive)
        w.kind = RsvKeptWhere::Elsewhere;
    if (h == Holder::Away) {
        w.kind = RsvKeptWhere::Away;
        w.at = leaseEnd(left);
    }
    return w;
}

// The where of the last paste refused by pasteAsItself, for its box.
struct Refused {
    QString id;
    RsvKeptWhere where;
};
Refused g_refused;

int refusalOf(RsvKeptWhere::Kind kind)
{
    switch (kind) {
    case RsvKeptWhere::InBook:
        return kRsvKeptStands;
    case RsvKeptWhere::Pasted:
        return kRsvKeptPasted;
    case RsvKeptWhere::LetGo:
        return kRsvKeptLetGo;
    case RsvKeptWhere::Elsewhere:
        return kRsvKeptElsewhere;
    case RsvKeptWhere::Away:
        return kRsvKeptAway;
    default:
        return kRsvKeptGone;
    }
}

// ---- the records in the database ----

const QString kColumns = QStringLiteral("keepid, cutdate, owner, ptid, ptname, ptkey, drid, drname, drkey, tymd, "
                                        "stime, etime, ttno, rec");

QVariantList rowOf(const RsvKeptCut& k)
{
    const RsvFrameRow& first = k.frames.first();
    return {k.id,
            Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
            k.owner,
            k.ptid,
            k.name,
            k.ptKey,
            first.drid,
            k.drName,
            k.drKey,
            k.ymd,
            k.stime,
            k.etime,
            first.ttno,
            QString::fromUtf8(QJsonDocument(toJson(k)).toJson(QJsonDocument::Compact))};
}

// Inside a transaction: k held as a row of RSV_CUT, cut now. Throws db::Error.
void insertHeld(db::Connection& cn, const RsvKeptCut& k)
{
    cn.execute(QStringLiteral("INSERT INTO RSV_CUT (") + kColumns
                   + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               rowOf(k));
}

// The held records (rows with their record) that where (SQL after WHERE, on
// RSV_CUT's columns) selects, in the order of day and time. A record whose
// text cannot be read is named by its columns and never put back. Throws
// db::Error.
QList<RsvKeptCut> readHeld(db::Connection& cn, const QString& where = {}, const QVariantList& params = {},
                           QList<RsvKeptCut>* unreadable = nullptr)
{
    QList<RsvKeptCut> out;
    QSqlQuery q = cn.query(QStringLiteral("SELECT keepid, owner, ptid, ptname, ptkey, drname, tymd, stime, etime, rec "
                                          "FROM RSV_CUT WHERE rec IS NOT NULL")
                               + (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where)
                               + QStringLiteral(" ORDER BY tymd, stime, keepid"),
                           params);
    while (q.next()) {
        const QJsonObject o = QJsonDocument::fromJson(textOf(q.value(9)).toUtf8()).object();
        RsvKeptCut k;
        const bool whole = validRecord(o);
        if (whole)
            k = fromJson(o);
        k.id = textOf(q.value(0));
        k.owner = textOf(q.value(1));
        k.ptid = textOf(q.value(2));
        // The name and key as the desk last took them (a corrected name
        // taken after a refusal).
        k.name = textOf(q.value(3));
        k.ptKey = textOf(q.value(4));
        if (!whole) {
            k.drName = textOf(q.value(5));
            k.ymd = textOf(q.value(6));
            k.stime = textOf(q.value(7));
            k.etime = textOf(q.value(8));
            if (unreadable)
                *unreadable << k;
            continue;
        }
        if (k.ptid != QLatin1String(kRsvUnregisteredPtid))
            for (RsvCellRec& c : k.cells)
                if (c.ptid == k.ptid) {
                    c.KnjName = k.name;
                    c.PtKey = k.ptKey;
                }
        out << k;
    }
    return out;
}

// Takes the record k over for this desk (its owner gone, or this desk's own)
// in a transaction of its own: true when it is now this desk's. Throws
// db::Error.
bool takeOver(db::Connection& cn, RsvKeptCut& k, const QString& me)
{
    if (k.owner == me)
        return true;
    cn.setIsolation(db::Isolation::ReadUncommitted);
    db::Transaction tx(cn);
    const int n = cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ? WHERE keepid = ? AND COALESCE(owner, '') = ?"),
                             {me, k.id, k.owner});
    if (n == 1 && cn.engine() == db::Engine::PostgreSQL)
        renewMark(cn, me);
    tx.commit();
    if (n != 1)
        return false;
    k.owner = me;
    return true;
}

// Where the holder of k stands, each owner asked once for the records of one
// reading (known), this desk counted alive. Throws db::Error.
Holder holderOnce(db::Connection& cn, const RsvKeptCut& k, const QString& me,
                  QHash<QString, std::pair<Holder, int>>& known, int* left = nullptr)
{
    if (isMine(k.owner, me))
        return Holder::Alive;
    auto it = known.constFind(k.owner);
    if (it == known.constEnd()) {
        int l = 0;
        const Holder h = holderOf(cn, k.owner, &l);
        it = known.insert(k.owner, {h, l});
    }
    if (left)
        *left = it->second;
    return it->first;
}

// Whether k is this desk's (me) or its owner has ended. Throws db::Error.
bool mineToTake(db::Connection& cn, const RsvKeptCut& k, const QString& me,
                QHash<QString, std::pair<Holder, int>>& known)
{
    return isMine(k.owner, me) || holderOnce(cn, k, me, known) == Holder::Gone;
}

// A held record whose desk is not connected now, and the seconds left of its
// lease.
using AwayCut = std::pair<RsvKeptCut, int>;

// The held records no living desk but this one holds, taken over by this
// desk; those of desks away within their lease in away. Throws db::Error.
QList<RsvKeptCut> takeLeft(db::Connection& cn, QList<RsvKeptCut>* unreadable = nullptr,
                           QList<AwayCut>* away = nullptr)
{
    const QString me = RsvCutKeep::owner(cn);
    QList<RsvKeptCut> ours;
    QHash<QString, std::pair<Holder, int>> known;
    for (RsvKeptCut& k : readHeld(cn, {}, {}, unreadable)) {
        int left = 0;
        const Holder h = holderOnce(cn, k, me, known, &left);
        if (h == Holder::Away && away)
            *away << AwayCut{k, left};
        if ((isMine(k.owner, me) || h == Holder::Gone) && takeOver(cn, k, me))
            ours << k;
    }
    return ours;
}

// Whether the patient (unless a caller not yet registered) and the doctor or
// item of k are still the ones it was cut from: there under their numbers,
// the same by their keys where both have one, else by the names kept with
// it. The patient's row is locked against a deletion at another desk, the
// doctor's read under a shared lock on PostgreSQL (SQLite's transaction
// holds the write lock already). Throws db::Error.
bool namesHold(db::Connection& cn, const RsvKeptCut& k, const QString& ptid)
{
    if (ptid != QLatin1String(kRsvUnregisteredPtid)
        && identity::patient(cn, ptid, k.name, k.ptKey, true) != identity::Held::Same)
        return false;
    return identity::doctor(cn, k.frames.first().drid, k.drName, k.drKey, true) == identity::Held::Same;
}

// Inside the put-back's transaction, its record deleted: whether k is to go
// back. -1 its booking is where the database holds it (a record of an
// earlier version: its frames hold it whole, or its noted paste stands): the
// record goes, nothing else changes; 1 not to be put back (see
// RsvCutKeep::putBack); 0 to be put back. Throws db::Error.
int standing(db::Connection& cn, const RsvKeptCut& k)
{
    const RsvFrameRow& first = k.frames.first();
    const QString ptid = first.values.value(columnAt("ptid")).toString();
    if (!k.marked) {
        if (k.pastedRsvId > 0
            && !cn.scalar(QStringLiteral("SELECT 1 FROM RESERV WHERE drid = ? AND tymd = ? AND rsvid = ? AND ptid = ? "
                                         "LIMIT 1"),
                          {k.pastedDrId, k.pastedYmd, k.pastedRsvId, ptid})
                    .isNull())
            return -1;
        if (standsWhole(cn, k))
            return -1;
    }
    // A paste noted by an earlier version and not found under its number may
    // have committed and been moved since: the desk decides.
    if (k.pastedRsvId > 0)
        return 1;
    if (!namesHold(cn, k, ptid))
        return 1;
    // Under one booking a day no other booking of the patient on the day.
    if (ptid != QLatin1String(kRsvUnregisteredPtid)) {
        const QVariant recaref = cn.scalar(QStringLiteral("SELECT recaref FROM SYS_OPE"));
        if (!recaref.isNull() && recaref.toInt() == 0 && RsvBooking::lockPatientDay(cn, ptid, first.tymd) == -9)
            return 1;
    }
    return 0;
}

// "・ID 00000001　鈴木 花子 様　2024/05/14 11:00～12:00　山田".
QString line(const RsvKeptCut& k)
{
    return QStringLiteral("・") + RsvCutKeep::who(k) + QStringLiteral(" 様　") + RsvCutKeep::when(k);
}

// ---- bookings held by desks away, put back once their lease passes ----

QTimer* g_return = nullptr;
QString g_returnDb;  // the database they are held in

QString databaseTag(db::Connection& cn)
{
    const db::DataSource& s = cn.source();
    return s.host + QLatin1Char('|') + QString::number(s.port) + QLatin1Char('|') + s.database;
}

void returnLeft();

// returnLeft() in seconds, on the database of gadoCn.
void scheduleReturn(int seconds)
{
    if (!QCoreApplication::instance() || !gadoCn)
        return;
    if (!g_return) {
        g_return = new QTimer(QCoreApplication::instance());
        g_return->setSingleShot(true);
        QObject::connect(g_return, &QTimer::timeout, returnLeft);
    }
    g_returnDb = databaseTag(*gadoCn);
    g_return->start(std::max(1, seconds) * 1000);
}

// What a start named as held by desks away: those whose lease has passed put
// back as a start puts them back (one that cannot go back stays held by this
// desk, for its book); the next round set for those still away.
void returnLeft()
{
    if (!gadoCn || databaseTag(*gadoCn) != g_returnDb)
        return;  // another database by now
    if (gadoCn->inTransaction()) {
        scheduleReturn(5);
        return;
    }
    if (!usable()) {
        scheduleReturn(kLeaseSeconds / 3);
        return;
    }
    int next = 0;
    try {
        QList<AwayCut> away;
        const QList<RsvKeptCut> taken = takeLeft(*gadoCn, nullptr, &away);
        for (const RsvKeptCut& k : taken) {
            if (g_held.contains(k.id))
                continue;  // this desk's own, in its book's buffer or left for it
            if (RsvCutKeep::putBack(k) != -1) {
                g_held.insert(k.id, k);
                haveEndStep();
            }
        }
        for (const AwayCut& a : std::as_const(away))
            next = next == 0 ? a.second : std::min(next, a.second);
    } catch (const db::Error& e) {
        if (e.busy())
            next = 5;
        else
            GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"), e.text());
    }
    if (next > 0)
        scheduleReturn(next + 1);
}

// The files an earlier version's kept file was set aside as (damaged), by
// this process and by any other that could not tell them: each named in a
// box with every record still readable in it, those still whole told as
// held, the others to be booked again; then noted as told.
void tellSetAside()
{
    QStringList asides = keptFile().takeSetAside();
    for (const QString& aside : keptfile::untoldSetAside(RsvCutKeep::file()))
        if (!asides.contains(aside))
            asides << aside;
    for (const QString& found : std::as_const(asides)) {
        if (!QFile::exists(found))
            continue;  // told meanwhile by another process
        const QString aside = keptfile::told(found);
        QStringList whole, partial;
        for (const QJsonObject& o : keptfile::readableObjects(aside, nameable))
            (validRecord(o) ? whole : partial) << line(fromJson(o));
        QString text = QStringLiteral("この端末に保存していた切り取り中の予約のファイルが読み取れないため、次の名前で残しました。\r")
                       + aside;
        if (!whole.isEmpty())
            text += QStringLiteral("\r次の予約は読み取れたため、切り取ったまま残しています（元の枠に戻せない予約は、予約表で貼り付け待ちになります）。\r")
                    + whole.join(QLatin1Char('\r'));
        if (!partial.isEmpty())
            text += QStringLiteral("\r次の予約は一部しか読み取れなかったため、元の枠に戻せません。貼り付け待ちのまま残っていれば貼り付け、"
                                   "そうでなければ予約表で確認し、入っていなければ予約し直してください。\r")
                    + partial.join(QLatin1Char('\r'));
        if (whole.isEmpty() && partial.isEmpty())
            text += QStringLiteral("\rこのファイルから読み取れた予約はありません。予約表で確認してください。");
        msgbox::show(text, 48, msgbox::kTitle);
    }
}

// Inside a transaction: the record k of an earlier version's file moved
// into the database, held by this desk (me). Throws db::Error.
void moveIntoDatabase(db::Connection& cn, RsvKeptCut k, const QString& me)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT rec FROM RSV_CUT WHERE keepid = ?"), {k.id});
    const bool marked = q.next();
    const bool whole = marked && !q.value(0).isNull();
    q.finish();
    if (whole)
        return;  // there already: the file's was a copy
    if (!marked && k.marked)
        return;  // its mark is gone: the change it was written for committed
    if (k.frames.isEmpty())
        return;
    k.owner = me;
    if (marked) {
        QVariantList row = rowOf(k);
        row.removeFirst();
        row.removeAt(0);  // cutdate: as the mark has it
        row << k.id;
        cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ?, ptid = ?, ptname = ?, ptkey = ?, drid = ?, drname = ?, "
                                  "drkey = ?, tymd = ?, stime = ?, etime = ?, ttno = ?, rec = ? WHERE keepid = ?"),
                   row);
        return;
    }
    // A record of a version before the marks: held as such (see standing).
    insertHeld(cn, k);
}

// The start: the records of an earlier version's kept file that no living
// desk of that version holds, moved into the database and then dropped from
// the file; its damage and trouble told. Throws db::Error.
void moveKeptFile(db::Connection& cn)
{
    const QString path = RsvCutKeep::file();
    if (!QFile::exists(path) && keptfile::untoldSetAside(path).isEmpty())
        return;
    const QString folder = GfncKeptFolder();
    const QString me = keptfile::ownerToken(folder);
    QList<RsvKeptCut> left;
    QJsonArray read;
    const bool opened = keptFile().read(read);
    for (const QJsonValue& v : std::as_const(read)) {
        const RsvKeptCut k = fromJson(v.toObject());
        if (k.owner == me || !keptfile::ownerAlive(folder, k.owner))
            left << k;
    }
    tellSetAside();
    if (!opened) {
        if (QFile::exists(path))
            GfncDlg(kTitleKept, kMsgFileUnreadable, {QDir::toNativeSeparators(path)});
        return;
    }
    if (left.isEmpty())
        return;
    const QString owner = RsvCutKeep::owner(cn);
    {
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        for (const RsvKeptCut& k : std::as_const(left))
            moveIntoDatabase(cn, k, owner);
        tx.commit();
    }
    // Moved: the file drops them (a file that cannot be written keeps them,
    // and the next start finds them in the database already).
    QSet<QString> moved;
    for (const RsvKeptCut& k : std::as_const(left))
        moved << k.id;
    keptFile().change([&](QJsonArray& records) {
        QJsonArray rest;
        for (const QJsonValue& v : std::as_const(records))
            if (!moved.contains(v.toObject().value(QStringLiteral("id")).toString()))
                rest << v;
        const bool changed = rest.size() != records.size();
        records = rest;
        return changed;
    });
}

// The start: marks an earlier version wrote whose record no file on this
// machine gave, named by the time they were cut, once. They stay: the mark
// is what tells the desk with the file that its booking is still held (a
// paste or put-back of that version deleted it), and that desk's next start
// moves the record in and puts the booking back or names it. Throws
// db::Error.
void tellBareMarks(db::Connection& cn)
{
    QStringList named;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT cutdate FROM RSV_CUT WHERE rec IS NULL AND owner IS NULL "
                                              "ORDER BY cutdate"));
        while (q.next())
            named << QStringLiteral("・") + textOf(q.value(0));
    }
    if (named.isEmpty())
        return;
    {
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ? WHERE rec IS NULL AND owner IS NULL"), {kNamedMark});
        tx.commit();
    }
    msgbox::show(QStringLiteral("以前の版で切り取った予約のうち、次の時刻に切り取った予約は、切り取った端末にだけ記録があります。\r")
                     + named.join(QLatin1Char('\r'))
                     + QStringLiteral("\r切り取った端末で起動すると、元の枠に戻すか、戻せない予約をお知らせします。"
                                      "その端末が使えない場合は、予約表で確認し、入っていなければ予約し直してください。"),
                 48, msgbox::kTitle);
}

} // namespace

QString RsvCutKeep::file()
{
    return GfncKeptFilePath(QStringLiteral("cut-booking-"));
}

QString RsvCutKeep::owner(db::Connection& cn)
{
    if (cn.engine() != db::Engine::PostgreSQL) {
        const QString token = keptfile::fileOwnerToken(cn.source().database);
        if (token.isEmpty())
            throw NoOwnership(QStringLiteral("no lock of this desk can be taken on the database file"));
        return kDbFileOwner + token;
    }
    const auto mine = [] { return kPgOwner + QString::number(g_pgKey); };
    if (g_pgKey != 0 && pgLockHeld(cn, g_pgKey, true)) {
        adoptFormer(cn, mine());
        return mine();
    }
    const auto tryLock = [&cn] {
        return cn.scalar(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS BIGINT))"), {qlonglong(g_pgKey)})
            .toBool();
    };
    // The key this desk had before its connection was opened again, while it
    // is free (its mark kept other desks from counting it gone meanwhile).
    if (g_pgKey != 0 && tryLock()) {
        renewMark(cn, mine());
        adoptFormer(cn, mine());
        return mine();
    }
    // Still held by the session this desk lost, which the server has not
    // seen gone yet: a new key, and the records follow it. Its mark is
    // renewed at once.
    if (g_pgKey != 0) {
        if (!g_formerKeys.contains(g_pgKey))
            g_formerKeys << g_pgKey;
        g_adoptPending = true;
    }
    for (int tries = 0; tries < 8; ++tries) {
        g_pgKey = qint64(QRandomGenerator::system()->generate64() & ((quint64(1) << 62) - 1)) | 1;
        if (tryLock()) {
            noteLocalKey(g_pgKey);
            renewMark(cn, mine());
            adoptFormer(cn, mine());
            return mine();
        }
    }
    throw NoOwnership(QStringLiteral("no lock of this desk could be taken"));
}

bool RsvCutKeep::ownerAlive(db::Connection& cn, const QString& owner)
{
    return holderOf(cn, owner) != Holder::Gone;
}

bool RsvCutKeep::renew()
{
    if (!usable())
        return false;
    if (gadoCn->engine() != db::Engine::PostgreSQL)
        return true;
    db::Connection& cn = *gadoCn;
    // A session lost since the last statement fails the first one and is
    // opened again: the second takes the lock again.
    for (int tries = 0; tries < 2; ++tries) {
        try {
            const QString me = owner(cn);
            if (!cn.inTransaction()) {
                cn.setIsolation(db::Isolation::ReadUncommitted);
                db::Transaction tx(cn);
                renewMark(cn, me);
                tx.commit();
            }
            return true;
        } catch (const db::Error& e) {
            if (!e.busy() || cn.inTransaction())
                return cn.isOpen();  // told by the next action on the database
        }
    }
    return cn.isOpen();
}

int RsvCutKeep::keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames)
{
    if (frames.isEmpty() || frames.first().values.size() != RsvBooking::clearedColumns().size() || !gadoCn
        || !gadoCn->isOpen())
        return kMsgCannotKeep;
    db::Connection& cn = *gadoCn;
    // What the put-back tells the patient and the doctor or item by: their
    // names and keys as stored now, inside the cut's transaction. Every
    // column: a database without the keys (see identity.h).
    if (k.ptid != QLatin1String(kRsvUnregisteredPtid)) {
        QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {k.ptid});
        if (q.next()) {
            k.name = textOf(q.record().value(QStringLiteral("knjname")));
            k.ptKey = textOf(q.record().value(QStringLiteral("ptkey")));
        }
    }
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?"), {frames.first().drid});
        if (q.next()) {
            k.drName = textOf(q.record().value(QStringLiteral("drname")));
            k.drKey = textOf(q.record().value(QStringLiteral("drkey")));
        }
    }
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        k.owner = owner(cn);
    } catch (const NoOwnership& e) {
        // Held without a lock, any other desk would take it as left by an
        // ended one: the cut does not go ahead.
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return kMsgCannotKeep;
    }
    if (cn.engine() == db::Engine::PostgreSQL)
        renewMark(cn, k.owner);
    k.frames = frames;
    k.marked = true;
    k.pastedRsvId = 0;
    // The booking's whole record goes with the cut's commit.
    insertHeld(cn, k);
    g_held.insert(k.id, k);
    haveEndStep();
    return -1;
}

void RsvCutKeep::drop(const QString& id)
{
    g_held.remove(id);
    dropEndStepIfNone();
}

bool RsvCutKeep::unmark(db::Connection& cn, const QString& id)
{
    return !id.isEmpty() && cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ?"), {id}) > 0;
}

int RsvCutKeep::pasteAsItself(db::Connection& cn, const QString& id, const RsvCellRec& clip, qint32 drid,
                              const QString& drName, const QString& drKey, const QString& ymd,
                              const QString& stime)
{
    // Held by this desk still, or left by a desk that has ended. Taken over
    // by another (this desk's lock and mark lapsed with its connection), it
    // is that desk's to put back; gone, it went where its note says.
    QString key, holder;
    const QString me = owner(cn);
    const auto refuse = [&id](const RsvKeptWhere& where) {
        g_refused = {id, where};
        return refusalOf(where.kind);
    };
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT owner, ptkey FROM RSV_CUT WHERE keepid = ?"), {id});
        if (!q.next()) {
            q.finish();
            return refuse(whereIn(cn, id, me));
        }
        holder = textOf(q.value(0));
        key = textOf(q.value(1));
    }
    if (!isMine(holder, me)) {
        const RsvKeptWhere where = whereIn(cn, id, me);
        if (where.kind != RsvKeptWhere::Held)
            return refuse(where);
    }
    // The booking's patient and doctor or item rows are locked by the
    // booking's transaction already (a deletion at another desk waits).
    if (clip.ptid != QLatin1String(kRsvUnregisteredPtid)
        && identity::patient(cn, clip.ptid, clip.KnjName, key, false) != identity::Held::Same)
        return kRsvKeptOtherPatient;
    if (identity::doctor(cn, drid, drName, drKey, false) != identity::Held::Same)
        return kRsvKeptOtherDoctor;
    if (cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {id, holder}) < 1)
        return refuse(whereIn(cn, id, me));
    // Where it stands now, for a desk that still shows it cut: as long as
    // the frames it was cut from.
    const int start = GfncStoredMinutes(stime);
    int end = -1;
    if (start >= 0 && g_held.contains(id)) {
        const RsvKeptCut& k = g_held[id];
        const int from = GfncStoredMinutes(k.stime), to = GfncStoredMinutes(k.etime);
        if (from >= 0 && to > from)
            end = start + (to - from);
    }
    noteGone(cn, id, kGonePasted, drid, drName, ymd, hhmm(start), hhmm(end));
    g_pastedHere.insert(id, placeOf(ymd, hhmm(start), hhmm(end), drName.left(100)));
    return -1;
}

bool RsvCutKeep::tellPasteRefused(int refusal, RsvCellRec& clip, const QString& drWord, const QString& drName,
                                  const QString& id)
{
    RsvKeptCut k;
    k.ptid = clip.ptid;
    k.name = clip.KnjName;
    if (refusal == kRsvKeptStands || refusal == kRsvKeptElsewhere || refusal == kRsvKeptPasted
        || refusal == kRsvKeptLetGo || refusal == kRsvKeptAway || refusal == kRsvKeptGone) {
        // Where the paste found it, as its transaction read it.
        RsvKeptWhere w;
        if (!id.isEmpty() && g_refused.id == id)
            w = g_refused.where;
        else if (!id.isEmpty())
            w = where(id);
        const QString title = QStringLiteral("予約登録");
        if (refusal == kRsvKeptStands)
            GfncDlg(title, kMsgStandsAlready, {who(k)});
        else if (refusal == kRsvKeptElsewhere)
            GfncDlg(title, kMsgWaitsElsewhere, {who(k)});
        else if (refusal == kRsvKeptPasted)
            GfncDlg(title, kMsgPastedElsewhere, {who(k), w.place});
        else if (refusal == kRsvKeptLetGo)
            GfncDlg(title, kMsgLetGoElsewhere, {who(k), w.desk, w.at});
        else if (refusal == kRsvKeptAway)
            GfncDlg(title, kMsgAway, {who(k), w.at});
        else
            GfncDlg(title, kMsgGoneUntold, {who(k)});
        g_refused = {};
        return false;
    }
    if (refusal == kRsvKeptOtherDoctor) {
        // As for a doctor or item removed: the one the book shows is gone.
        GfncDlg(QStringLiteral("予約登録"), kMsgDoctorGone, {GfncWithoutBlanks(drWord), GfncWithoutBlanks(drName)});
        return false;
    }
    // Who holds the number now. Where nothing tells her from the one cut (the
    // patient had no key at the cut) and she has a name, she may be the same
    // person under a corrected name: the box names her and the held record
    // takes her name and key, so that the next paste, asked with her name,
    // books her. A patient cut with her key is another one under any other
    // key or none (her row replaced).
    QString nowName, nowKey;
    bool there = false;
    if (!id.isEmpty() && gadoCn && gadoCn->isOpen() && clip.ptid != QLatin1String(kRsvUnregisteredPtid)) {
        db::Connection& cn = *gadoCn;
        try {
            bool heldKeyless = true;
            {
                QSqlQuery q = cn.query(QStringLiteral("SELECT ptkey FROM RSV_CUT WHERE keepid = ?"), {id});
                if (q.next())
                    heldKeyless = GfncHoldsNothing(q.value(0));
            }
            QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {clip.ptid});
            if (q.next()) {
                // As stored: the held record takes her name and key as her row holds them.
                const QVariant name = q.record().value(QStringLiteral("knjname"));
                nowName = identity::storedName(name);
                nowKey = identity::storedName(q.record().value(QStringLiteral("ptkey")));
                there = !GfncHoldsNothing(name) && heldKeyless;
            }
            q.finish();
            if (there) {
                cn.setIsolation(db::Isolation::ReadUncommitted);
                db::Transaction tx(cn);
                there = cn.execute(QStringLiteral("UPDATE RSV_CUT SET ptname = ?, ptkey = ? WHERE keepid = ? AND owner = ?"),
                                   {nowName, nowKey, id, owner(cn)})
                        == 1;
                tx.commit();
            }
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
            there = false;
        }
    }
    if (!there) {
        GfncDlg(QStringLiteral("予約登録"), kMsgNotItself, {who(k), clip.ptid});
        return false;
    }
    GfncDlg(QStringLiteral("予約登録"), kMsgNowAnother, {who(k), clip.ptid, nowName});
    clip.KnjName = nowName;
    clip.PtKey = nowKey;
    if (g_held.contains(id)) {
        g_held[id].name = nowName;
        g_held[id].ptKey = nowKey;
    }
    return true;
}

RsvKeptCopy RsvCutKeep::copyAfter(int refusal)
{
    if (refusal == kRsvKeptStands || refusal == kRsvKeptPasted || refusal == kRsvKeptElsewhere)
        return RsvKeptCopy::Drop;
    if (refusal == kRsvKeptLetGo || refusal == kRsvKeptGone)
        return RsvKeptCopy::AsCopy;
    return RsvKeptCopy::Keep;
}

int RsvCutKeep::refusalIfMoved(const QString& id)
{
    if (id.isEmpty())
        return -1;
    const RsvKeptWhere w = where(id);
    if (w.kind == RsvKeptWhere::Held || w.kind == RsvKeptWhere::Unreachable)
        return -1;
    g_refused = {id, w};
    return refusalOf(w.kind);
}

RsvKeptWhere RsvCutKeep::where(const QString& id)
{
    RsvKeptWhere w;
    if (!usable()) {
        w.kind = RsvKeptWhere::Unreachable;
        return w;
    }
    db::Connection& cn = *gadoCn;
    // Read twice at most: a session lost since the last statement is opened
    // again by the first.
    for (int tries = 0; tries < 2; ++tries) {
        try {
            const QString me = owner(cn);
            if (!cn.inTransaction())
                cn.setIsolation(db::Isolation::ReadUncommitted);
            return whereIn(cn, id, me);
        } catch (const db::Error& e) {
            if (!e.busy()) {
                GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
                break;
            }
        }
    }
    w = RsvKeptWhere();
    w.kind = cn.isOpen() ? RsvKeptWhere::Held : RsvKeptWhere::Unreachable;
    return w;
}

bool RsvCutKeep::askLetGo(const QString& id, const RsvCellRec& clip)
{
    if (id.isEmpty())
        return true;
    const RsvKeptWhere w = where(id);
    const QString title = QStringLiteral("予約表を閉じる");
    switch (w.kind) {
    case RsvKeptWhere::Held:
    case RsvKeptWhere::LetGo:
    case RsvKeptWhere::Gone:
        return true;  // not pasted anywhere: 5021 says so
    case RsvKeptWhere::InBook:
    case RsvKeptWhere::Pasted:
    case RsvKeptWhere::Elsewhere:
        drop(id);  // it stands elsewhere: the buffer has nothing to give up
        return false;
    case RsvKeptWhere::Away:
        GfncDlg(title, kMsgAwayAtClose, {who(clip.ptid, clip.KnjName), w.at});
        drop(id);
        return false;
    case RsvKeptWhere::Unreachable:
        // Held by this desk still: its end puts it back, or its book takes
        // it again at the next opening.
        msgbox::show(QStringLiteral("データベースにつながらないため、切り取った %1 様の予約は、貼り付け待ちのまま予約表を閉じます。\r"
                                    "この予約は消えていません。この端末を終了するときに元の枠に戻し、戻せない場合は次に予約表を開いたときに"
                                    "貼り付け待ちになります（終了するときもつながらない場合は、しばらくして他の端末が起動したときに戻します）。")
                         .arg(who(clip.ptid, clip.KnjName)),
                     48, msgbox::kTitle);
        return false;
    }
    return true;
}

void RsvCutKeep::tellUnreachable(const RsvCellRec& clip)
{
    // A fixed text: the catalogue is in the database out of reach.
    msgbox::show(QStringLiteral("データベースにつながらないため、切り取った %1 様の予約を貼り付けませんでした。\r"
                                "この予約は消えていません。貼り付け待ちのまま残してありますので、データベースにつながってから、"
                                "もう一度貼り付けてください。")
                     .arg(who(clip.ptid, clip.KnjName)),
                 48, msgbox::kTitle);
}

void RsvCutKeep::letGo(const QString& id)
{
    if (id.isEmpty())
        return;
    // The connection and the desk's lock taken again first, where they were
    // lost.
    if (renew()) {
        db::Connection& cn = *gadoCn;
        try {
            const QString me = owner(cn);
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            // This desk's, or left by one that has ended (nobody else would
            // put it back but a start after it): noted as let go here.
            const QString holder = textOf(cn.scalar(QStringLiteral("SELECT owner FROM RSV_CUT WHERE keepid = ?"), {id}));
            if ((isMine(holder, me) || holderOf(cn, holder) == Holder::Gone)
                && cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {id, holder}) == 1)
                noteGone(cn, id, kGoneLetGo);
            tx.commit();
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        }
    }
    drop(id);
}

int RsvCutKeep::putBack(const RsvKeptCut& k)
{
    if (k.frames.isEmpty())
        return 1;
    if (!usable())
        return 0;
    db::Connection& cn = *gadoCn;
    // Noted with it, for a desk that still shows it cut.
    const auto noteBack = [&] {
        noteGone(cn, k.id, kGoneBack, k.frames.first().drid, k.drName, k.ymd, k.stime, k.etime);
    };
    try {
        const QString me = owner(cn);
        // Read committed: the closing's guard below reads lastday after its
        // lock (dailyClosing.h).
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        // Its record goes with it; one gone, or held by another desk, is
        // not this desk's to put back.
        if (cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {k.id, me}) < 1)
            return -1;
        const int now = standing(cn, k);
        if (now == -1) {
            noteBack();
            tx.commit();
            return -1;
        }
        if (now != 0)
            return now;  // rolled back: nothing written
        // Its frames however the day and the times are spelt now (the
        // outside system writes them anew), read once as the week reads them,
        // each then claimed by its key as stored while it is still free.
        const RsvFrameRow& day = k.frames.first();
        QList<RsvFrameRow> free;
        if (!freeFramesNow(cn, day.drid, day.tymd, free))
            return 1;
        // Each frame claimed as a booking claims it: still free, and nothing
        // booked over its time since (the outside system's own rows).
        const QStringList& columns = RsvBooking::clearedColumns();
        RsvFrameClaim put(cn, columns.join(QStringLiteral(" = ?, ")) + QStringLiteral(" = ?"), day.drid,
                          GfncStoredDate(day.tymd));
        for (const RsvFrameRow& f : k.frames) {
            const RsvFrameRow* at = nullptr;
            for (const RsvFrameRow& n : std::as_const(free))
                if (sameFrame(f, n))
                    at = &n;
            if (!at)
                return 1;  // taken meanwhile: rolled back, all or nothing
            QVariantList params;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = f.values.value(i);
                params << (v.isValid() && !v.isNull() ? v : typedNull(i));
            }
            if (!put.claim(params, at->tymd, at->stime, at->etime, at->ttno, GfncStoredMinutes(at->stime),
                           GfncStoredMinutes(at->etime)))
                return 1;  // taken meanwhile: rolled back, all or nothing
        }
        // A finished booking on a day the closing has taken in meanwhile:
        // the history as the closing leaves it with the booking in place.
        const int locked = GfncLockAgainstClosing(gadoCn);
        if (locked != -1)
            return locked == kBusy ? kBusy : 0;
        const RsvFrameRow& first = k.frames.first();
        const QVariant status = first.values.value(columnAt("status"));
        GfncRecordVisitOfClosedDay(cn, first.values.value(columnAt("ptid")).toString(), GfncStoredDate(first.tymd),
                                   first.stime, first.values.value(columnAt("nextcare")),
                                   status.isNull() ? 0 : status.toInt());
        noteBack();
        tx.commit();
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return 0;
    }
}

int RsvCutKeep::putBackMine()
{
    // A connection an outage lost is opened again first, and the desk's lock
    // taken again: given up at once, the bookings would wait for a start
    // after the lease.
    if (!renew())
        return int(g_held.size());
    // The rows the database names as this desk's, and those it holds that
    // the database does not name so (its lock lost and taken again).
    QList<RsvKeptCut> ours;
    QSet<QString> seen;
    try {
        const QString me = owner(*gadoCn);
        for (const RsvKeptCut& k : readHeld(*gadoCn, QStringLiteral("owner = ?"), {me})) {
            seen << k.id;
            ours << k;
        }
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
    }
    for (const RsvKeptCut& k : std::as_const(g_held))
        if (!seen.contains(k.id))
            ours << k;
    int left = 0;
    for (const RsvKeptCut& k : std::as_const(ours)) {
        if (putBack(k) == -1)
            drop(k.id);
        else
            ++left;
    }
    // The desk ends: its mark goes, so that what it could not put back is
    // free once its session ends with the program, not a lease later; no
    // renewal writes it again.
    if (g_renewal)
        g_renewal->stop();
    if (gadoCn->engine() == db::Engine::PostgreSQL && g_pgKey != 0) {
        try {
            db::Connection& cn = *gadoCn;
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            cn.execute(QStringLiteral("DELETE FROM RSV_DESK WHERE owner = ?"), {kPgOwner + QString::number(g_pgKey)});
            tx.commit();
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        }
    }
    return left;
}

bool RsvCutKeep::takeWaiting(RsvKeptCut& out)
{
    if (!usable())
        return false;
    db::Connection& cn = *gadoCn;
    try {
        const QString me = owner(cn);
        QHash<QString, std::pair<Holder, int>> known;
        for (RsvKeptCut& k : readHeld(cn)) {
            if (!mineToTake(cn, k, me, known))
                continue;
            if (!takeOver(cn, k, me))
                continue;  // taken by another desk meanwhile
            out = k;
            g_held.insert(out.id, out);
            haveEndStep();
            return true;
        }
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
    }
    return false;
}

QList<RsvKeptCut> RsvCutKeep::all()
{
    if (!usable())
        return {};
    try {
        return readHeld(*gadoCn);
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return {};
    }
}

QString RsvCutKeep::who(const RsvKeptCut& k)
{
    return who(k.ptid, k.name);
}

QString RsvCutKeep::who(const QString& ptid, const QString& stored)
{
    const QString name = text::asOneLine(stored);
    if (ptid == QLatin1String(kRsvUnregisteredPtid))
        return QStringLiteral("★ ") + (name.isEmpty() ? QStringLiteral("新規患者") : name);
    if (ptid.isEmpty())
        return name;  // read from a damaged file
    return QStringLiteral("ID ") + ptid + QStringLiteral("　") + name;
}

QString RsvCutKeep::when(const RsvKeptCut& k)
{
    QString text = k.ymd + QLatin1Char(' ') + k.stime + QStringLiteral("～") + k.etime;
    const QString drName = text::asOneLine(k.drName);
    if (!drName.isEmpty())
        text += QStringLiteral("　") + drName;
    return text;
}

int GfncPutBackKeptCuts()
{
    if (!gadoCn || !gadoCn->isOpen())
        return 0;
    db::Connection& cn = *gadoCn;
    // The start: this program holds nothing cut yet.
    g_held.clear();
    if (g_return)
        g_return->stop();
    QList<RsvKeptCut> ours, unreadable;
    QList<AwayCut> away;
    try {
        moveKeptFile(cn);
        tellBareMarks(cn);
        ours = takeLeft(cn, &unreadable, &away);
        sweepEndedDesks(cn);
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(kTitleKept, kMsgBusy);
            return 0;
        }
        GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"), e.text());
    } catch (const std::exception& e) {
        GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"),
                        QString::fromLocal8Bit(e.what()));
    }
    // Once the database is busy the rest are not tried: each would wait as
    // long again.
    QStringList named;
    int kept = 0;
    bool busy = false;
    for (const RsvKeptCut& k : std::as_const(ours)) {
        const int r = busy ? kBusy : RsvCutKeep::putBack(k);
        if (r == -1)
            continue;
        ++kept;
        g_held.insert(k.id, k);
        if (r == kBusy) {
            busy = true;
            continue;
        }
        named << line(k);
    }
    // A record whose text cannot be read (written by another program) is
    // named; it stays held, and nothing is put back from it.
    for (const RsvKeptCut& k : std::as_const(unreadable))
        named << line(k);
    if (kept > 0)
        haveEndStep();
    if (busy)
        GfncDlg(kTitleKept, kMsgBusy);
    if (!named.isEmpty())
        GfncDlg(kTitleKept, kMsgNotPutBack, {named});  // a line each
    // Held by desks not connected now: each named with the time its lease
    // ends, after which this program puts it back while it runs.
    if (!away.isEmpty()) {
        QStringList lines;
        int next = 0;
        for (const AwayCut& a : std::as_const(away)) {
            lines << line(a.first) + QStringLiteral("（") + leaseEnd(a.second) + QStringLiteral(" 以降）");
            next = next == 0 ? a.second : std::min(next, a.second);
        }
        GfncDlg(kTitleKept, kMsgAwayAtStart, {lines});
        scheduleReturn(next + 1);
    }
    return kept;
}

void RsvCutKeep::tellTaken(const RsvKeptCut& k)
{
    GfncDlg(kTitleKept, kMsgTakenIntoBuffer, {RsvCutKeep::who(k), RsvCutKeep::when(k)});
}
