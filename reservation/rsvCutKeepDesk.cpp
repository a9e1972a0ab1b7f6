#include "reservation/rsvCutKeep.h"

#include "reservation/rsvCutKeepParts.h"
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

namespace rsvcut {

// ---- what this desk holds ----

Keeper& keeper()
{
    static auto* made = new Keeper;
    return *made;
}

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
    QTimer*& renewal = keeper().renewal;
    if (!renewal) {
        renewal = new QTimer(QCoreApplication::instance());
        QObject::connect(renewal, &QTimer::timeout, renewNow);
    }
    renewal->setInterval(std::max(1, kLeaseSeconds / 3) * 1000);
    if (renewal->isActive())
        return;
    renewal->start();
    renewNow();
}

void runEndStep()
{
    keeper().endStep = 0;
    RsvCutKeep::putBackMine();
}

void haveEndStep()
{
    if (keeper().endStep == 0)
        keeper().endStep = ProgramEnd::addBeforeClose(runEndStep);
    haveRenewal();
}

void dropEndStepIfNone()
{
    Keeper& desk = keeper();
    if (desk.held.isEmpty()) {
        if (desk.endStep != 0)
            ProgramEnd::removeBeforeClose(std::exchange(desk.endStep, 0));
        if (desk.renewal)
            desk.renewal->stop();
    }
}

// ---- who holds a record ----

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
            static_cast<void>(tx.commit({}));  // unconfirmed: a later start sweeps what is left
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
        static_cast<void>(tx.commit({}));  // unconfirmed: a later start sweeps what is left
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

// PostgreSQL: the session that holds the advisory lock key (this session
// only, when mine), as the server sees it: whether there is one, and whether
// the server has heard from its desk within the lease: it works on a
// statement now, or ended its last one within the lease. The server shows
// the state of a session of another role to no one but its own role and
// those allowed to read every session's: heard stays false for it. Throws
// db::Error.
LockHolder pgLockHolder(db::Connection& cn, qint64 key, bool mine)
{
    const QString whose = mine ? QStringLiteral("l.pid = pg_backend_pid()")
                               : QStringLiteral("l.database = (SELECT oid FROM pg_database WHERE datname = "
                                                "current_database())");
    QSqlQuery q = cn.query(
        QStringLiteral("SELECT CASE WHEN a.state = 'active' OR a.state_change > clock_timestamp() - "
                       "CAST(? AS INTEGER) * INTERVAL '1 second' THEN 1 ELSE 0 END "
                       "FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = l.pid "
                       "WHERE l.locktype = 'advisory' AND l.granted AND ")
            + whose
            + QStringLiteral(" AND l.objsubid = 1 AND CAST(l.classid AS BIGINT) = CAST(? AS BIGINT) "
                             "AND CAST(l.objid AS BIGINT) = CAST(? AS BIGINT)"),
        {kLeaseSeconds, qlonglong(key >> 32), qlonglong(key & 0xffffffffLL)});
    LockHolder holder;
    holder.held = q.next();
    holder.heard = holder.held && q.value(0).toInt() == 1;
    return holder;
}

// Whether key is this desk's (now, or one it held before).
bool isMine(qint64 key)
{
    return key == keeper().pgKey || keeper().formerKeys.contains(key);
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
    return ok && isMine(key);
}

// Throws db::Error. left: the lease's seconds left of one Away.
Holder holderOf(db::Connection& cn, const QString& owner, int* left)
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
        if (isMine(key))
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
        const LockHolder holder = pgLockHolder(cn, key, false);
        if (holder.held) {
            // Its lock held, and its mark renewed or its session heard from
            // within the lease: a desk at work on a long statement renews its
            // mark only after it.
            if (l > 0 || holder.heard)
                return Holder::Alive;
            // Its lock held, its desk not heard from within the lease: a
            // session whose link died without closing, which the server ends
            // within its keep-alive time (see platform/db/pglink.h).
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
    Keeper& desk = keeper();
    if (!desk.adoptPending)
        return;
    const auto move = [&] {
        for (qint64 key : std::as_const(desk.formerKeys))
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
    // Unconfirmed: moved again at the next call (the same update finds
    // nothing left to move when it was kept).
    if (tx.commit({}) == db::Commit::Kept)
        desk.adoptPending = false;
}

} // namespace rsvcut

using namespace rsvcut;

QString RsvCutKeep::owner(db::Connection& cn)
{
    if (cn.engine() != db::Engine::PostgreSQL) {
        const QString token = keptfile::fileOwnerToken(cn.source().database);
        if (token.isEmpty())
            throw NoOwnership(QStringLiteral("no lock of this desk can be taken on the database file"));
        return kDbFileOwner + token;
    }
    Keeper& desk = keeper();
    const auto mine = [&desk] { return kPgOwner + QString::number(desk.pgKey); };
    if (desk.pgKey != 0 && pgLockHolder(cn, desk.pgKey, true).held) {
        adoptFormer(cn, mine());
        return mine();
    }
    const auto tryLock = [&cn, &desk] {
        return cn.scalar(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS BIGINT))"), {qlonglong(desk.pgKey)})
            .toBool();
    };
    // The key this desk had before its connection was opened again, while it
    // is free (its mark kept other desks from counting it gone meanwhile).
    if (desk.pgKey != 0 && tryLock()) {
        renewMark(cn, mine());
        adoptFormer(cn, mine());
        return mine();
    }
    // Still held by the session this desk lost, which the server has not
    // seen gone yet: a new key, and the records follow it. Its mark is
    // renewed at once.
    if (desk.pgKey != 0) {
        if (!desk.formerKeys.contains(desk.pgKey))
            desk.formerKeys << desk.pgKey;
        desk.adoptPending = true;
    }
    for (int tries = 0; tries < 8; ++tries) {
        desk.pgKey = qint64(QRandomGenerator::system()->generate64() & ((quint64(1) << 62) - 1)) | 1;
        if (tryLock()) {
            noteLocalKey(desk.pgKey);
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
                // Unconfirmed: the next renewal writes the mark again.
                if (tx.commit({}) != db::Commit::Kept)
                    return cn.isOpen();
            }
            return true;
        } catch (const db::Error& e) {
            if (!e.busy() || cn.inTransaction())
                return cn.isOpen();  // told by the next action on the database
        }
    }
    return cn.isOpen();
}
