#include "platform/db/pgwatch.h"

#include "platform/db/pglink.h"

#include <QStringList>

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace db::pg {

namespace {

using Clock = std::chrono::steady_clock;

// The statement watched, and the thread that watches it. Never destroyed: a
// statement may be watched while the program's static objects end.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    unsigned long long generation = 0;
    int socket = -1;
    int pid = 0;
    QByteArray conninfo;
    Clock::time_point askAt;
    std::thread thread;
};

Watch& watch();

// Whether the server process pid is working on a statement, asked on a
// session of its own: false when the server cannot be reached within a few
// seconds, or the process is idle or gone.
bool serverWorking(const QByteArray& conninfo, int pid)
{
    PGconn* conn = PQconnectdb(conninfo.constData());
    bool working = false;
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray value = QByteArray::number(pid);
        const char* values[] = {value.constData()};
        PGresult* r = PQexecParams(conn, "SELECT state FROM pg_stat_activity WHERE pid = CAST($1 AS INTEGER)", 1,
                                   nullptr, values, nullptr, nullptr, 0);
        working = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                  && qstrcmp(PQgetvalue(r, 0, 0), "active") == 0;
        PQclear(r);
    }
    PQfinish(conn);
    return working;
}

void run(Watch& w)
{
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&w] { return w.armed; });
        const unsigned long long generation = w.generation;
        if (w.changed.wait_until(lock, w.askAt, [&w, generation] { return !w.armed || w.generation != generation; }))
            continue;
        const QByteArray conninfo = w.conninfo;
        const int pid = w.pid;
        lock.unlock();
        const bool working = serverWorking(conninfo, pid);
        lock.lock();
        if (!w.armed || w.generation != generation)
            continue;
        if (working) {
            w.askAt = Clock::now() + std::chrono::milliseconds(StatementWatch::kAskAfterMs);
            continue;
        }
        // libpq's wait ends at once; the session counts as lost.
        ::shutdown(w.socket, SHUT_RDWR);
        w.armed = false;
    }
}

Watch& watch()
{
    static Watch* w = [] {
        auto* made = new Watch;
        made->thread = std::thread([made] { run(*made); });
        made->thread.detach();
        return made;
    }();
    return *w;
}

// A value of a libpq connection string, quoted.
QByteArray quoted(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return "'" + v.toUtf8() + "'";
}

} // namespace

QByteArray conninfoOf(const DataSource& source)
{
    QByteArray out = "dbname=" + quoted(source.database) + " connect_timeout=2";
    if (!source.host.isEmpty())
        out += " host=" + quoted(source.host);
    if (source.port > 0)
        out += " port=" + QByteArray::number(source.port);
    if (!source.user.isEmpty())
        out += " user=" + quoted(source.user);
    return withLinkOptions(QString::fromUtf8(out)).toUtf8();
}

StatementWatch::StatementWatch(int socket, int pid, const QByteArray& conninfo)
{
    if (socket < 0 || pid <= 0 || conninfo.isEmpty())
        return;
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.armed)
        return;  // another statement's watch (none on the windows' thread)
    w.armed = m_armed = true;
    ++w.generation;
    w.socket = socket;
    w.pid = pid;
    w.conninfo = conninfo;
    w.askAt = Clock::now() + std::chrono::milliseconds(kAskAfterMs);
    w.changed.notify_all();
}

StatementWatch::~StatementWatch()
{
    if (!m_armed)
        return;
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.armed = false;
    ++w.generation;
    w.changed.notify_all();
}

} // namespace db::pg
