#include "reservation/rsvCutKeep.h"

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
    const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), day, params);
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

QTimer* g_renewal = nullptr;

void renewNow()
{
    if (!gadoCn || !gadoCn->isOpen() || gadoCn->inTransaction())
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

// PostgreSQL: whether the mark of owner was renewed within the lease, counted
// from the server's start when that came later (every lock went with it,
// and its desks take theirs again as they reach it). Throws db::Error.
bool markFresh(db::Connection& cn, const QString& owner)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT seen, ") + pgStamp(QStringLiteral("clock_timestamp()"))
                               + QStringLiteral(", ") + pgStamp(QStringLiteral("pg_postmaster_start_time()"))
                               + QStringLiteral(" FROM RSV_DESK WHERE owner = ?"),
                           {owner});
    if (!q.next())
        return false;
    const QDateTime seen = std::max(utcStamp(q.value(0)), utcStamp(q.value(2)));
    const QDateTime now = utcStamp(q.value(1));
    return seen.isValid() && now.isValid() && seen.secsTo(now) < kLeaseSeconds;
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
            const qint64 key = line.trimmed().toLongLong(&ok);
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

// The lock files of an earlier build's desks that ended are removed, and on
// PostgreSQL the marks of desks unseen for a day and this machine's notes of
// ended processes whose keys hold nothing any more. A file made in the last
// minute is left alone: its process may not hold its lock yet.
void sweepEndedDesks(db::Connection& cn)
{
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

// Whether k is this desk's (me) or its owner has ended, each owner asked
// once for the records of one reading (alive). Throws db::Error.
bool mineToTake(db::Connection& cn, const RsvKeptCut& k, const QString& me, QHash<QString, bool>& alive)
{
    if (k.owner == me)
        return true;
    auto known = alive.constFind(k.owner);
    if (known == alive.constEnd())
        known = alive.insert(k.owner, RsvCutKeep::ownerAlive(cn, k.owner));
    return !*known;
}

// The held records no living desk but this one holds, taken over by this
// desk. Throws db::Error.
QList<RsvKeptCut> takeLeft(db::Connection& cn, QList<RsvKeptCut>* unreadable = nullptr)
{
    const QString me = RsvCutKeep::owner(cn);
    QList<RsvKeptCut> ours;
    QHash<QString, bool> alive;
    for (RsvKeptCut& k : readHeld(cn, {}, {}, unreadable))
        if (mineToTake(cn, k, me, alive) && takeOver(cn, k, me))
            ours << k;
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
    if (g_pgKey != 0 && pgLockHeld(cn, g_pgKey, true))
        return kPgOwner + QString::number(g_pgKey);
    // The key this desk had before its connection was opened again, while it
    // is free (its mark kept other desks from counting it gone meanwhile);
    // else a new one. Its mark is renewed at once.
    for (int tries = 0; tries < 8; ++tries) {
        const bool drawn = g_pgKey == 0 || tries > 0;
        if (drawn)
            g_pgKey = qint64(QRandomGenerator::system()->generate64() & ((quint64(1) << 62) - 1)) | 1;
        if (cn.scalar(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS BIGINT))"), {qlonglong(g_pgKey)}).toBool()) {
            if (drawn)
                noteLocalKey(g_pgKey);
            const QString me = kPgOwner + QString::number(g_pgKey);
            renewMark(cn, me);
            return me;
        }
    }
    throw NoOwnership(QStringLiteral("no lock of this desk could be taken"));
}

bool RsvCutKeep::ownerAlive(db::Connection& cn, const QString& owner)
{
    if (owner.startsWith(kPgOwner)) {
        if (cn.engine() != db::Engine::PostgreSQL)
            return false;
        bool ok = false;
        const qint64 key = owner.mid(kPgOwner.size()).toLongLong(&ok);
        if (!ok)
            return false;
        if (key == g_pgKey && pgLockHeld(cn, key, true))
            return true;
        // Its lock, or a mark it renewed within the lease: a desk whose
        // session was lost runs on and takes its lock again. A process of
        // this machine that took the key and has ended is gone at once.
        if (pgLockHeld(cn, key, false))
            return true;
        return !endedHere(key) && markFresh(cn, owner);
    }
    if (cn.engine() == db::Engine::PostgreSQL)
        return false;
    if (owner.startsWith(kDbFileOwner))
        return keptfile::fileOwnerAlive(cn.source().database, owner.mid(kDbFileOwner.size()));
    if (owner.startsWith(kFileOwner))
        return keptfile::ownerAlive(desksFolder(cn), owner.mid(kFileOwner.size()));
    return false;
}

void RsvCutKeep::renew()
{
    if (!gadoCn || !gadoCn->isOpen() || gadoCn->engine() != db::Engine::PostgreSQL)
        return;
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
            return;
        } catch (const db::Error& e) {
            if (!e.busy() || cn.inTransaction())
                return;  // told by the next action on the database
        }
    }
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
                              const QString& drName, const QString& drKey)
{
    // Held by this desk still: taken over by another (this desk's lock lost
    // with its connection) it is that desk's to put back.
    QString key;
    const QString me = owner(cn);
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT owner, ptkey FROM RSV_CUT WHERE keepid = ?"), {id});
        if (!q.next())
            return kRsvKeptStands;
        if (textOf(q.value(0)) != me)
            return kRsvKeptElsewhere;
        key = textOf(q.value(1));
    }
    // The booking's patient and doctor or item rows are locked by the
    // booking's transaction already (a deletion at another desk waits).
    if (clip.ptid != QLatin1String(kRsvUnregisteredPtid)
        && identity::patient(cn, clip.ptid, clip.KnjName, key, false) != identity::Held::Same)
        return kRsvKeptOtherPatient;
    if (identity::doctor(cn, drid, drName, drKey, false) != identity::Held::Same)
        return kRsvKeptOtherDoctor;
    if (cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {id, me}) < 1)
        return cn.scalar(QStringLiteral("SELECT 1 FROM RSV_CUT WHERE keepid = ?"), {id}).isNull() ? kRsvKeptStands
                                                                                               : kRsvKeptElsewhere;
    return -1;
}

bool RsvCutKeep::tellPasteRefused(int refusal, RsvCellRec& clip, const QString& drWord, const QString& drName,
                                  const QString& id)
{
    RsvKeptCut k;
    k.ptid = clip.ptid;
    k.name = clip.KnjName;
    if (refusal == kRsvKeptStands) {
        GfncDlg(QStringLiteral("予約登録"), kMsgStandsAlready, {who(k)});
        return false;
    }
    if (refusal == kRsvKeptElsewhere) {
        GfncDlg(QStringLiteral("予約登録"), kMsgWaitsElsewhere, {who(k)});
        return false;
    }
    if (refusal == kRsvKeptOtherDoctor) {
        // As for a doctor or item removed: the one the book shows is gone.
        GfncDlg(QStringLiteral("予約登録"), kMsgDoctorGone, {drWord.trimmed(), drName.trimmed()});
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
            QString heldKey;
            {
                QSqlQuery q = cn.query(QStringLiteral("SELECT ptkey FROM RSV_CUT WHERE keepid = ?"), {id});
                if (q.next())
                    heldKey = textOf(q.value(0)).trimmed();
            }
            QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {clip.ptid});
            if (q.next()) {
                nowName = textOf(q.record().value(QStringLiteral("knjname"))).trimmed();
                nowKey = textOf(q.record().value(QStringLiteral("ptkey"))).trimmed();
                there = !nowName.isEmpty() && heldKey.isEmpty();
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

void RsvCutKeep::letGo(const QString& id)
{
    if (id.isEmpty())
        return;
    if (gadoCn && gadoCn->isOpen()) {
        db::Connection& cn = *gadoCn;
        try {
            const QString me = owner(cn);
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {id, me});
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
    if (!gadoCn || !gadoCn->isOpen())
        return 0;
    db::Connection& cn = *gadoCn;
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
    if (!gadoCn || !gadoCn->isOpen())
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
    return left;
}

bool RsvCutKeep::takeWaiting(RsvKeptCut& out)
{
    if (!gadoCn || !gadoCn->isOpen())
        return false;
    db::Connection& cn = *gadoCn;
    try {
        const QString me = owner(cn);
        QHash<QString, bool> alive;
        for (RsvKeptCut& k : readHeld(cn)) {
            if (!mineToTake(cn, k, me, alive))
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
    if (!gadoCn || !gadoCn->isOpen())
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
    QList<RsvKeptCut> ours, unreadable;
    try {
        moveKeptFile(cn);
        tellBareMarks(cn);
        ours = takeLeft(cn, &unreadable);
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
    return kept;
}

void RsvCutKeep::tellTaken(const RsvKeptCut& k)
{
    GfncDlg(kTitleKept, kMsgTakenIntoBuffer, {RsvCutKeep::who(k), RsvCutKeep::when(k)});
}
