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

// What the server says of its process pid, asked on a session of its own.
enum class Asked { Working, Idle, Unreachable };

Asked askServer(const QByteArray& conninfo, int pid)
{
    PGconn* conn = PQconnectdb(conninfo.constData());
    Asked asked = Asked::Unreachable;
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray value = QByteArray::number(pid);
        const char* values[] = {value.constData()};
        PGresult* r = PQexecParams(conn, "SELECT state FROM pg_stat_activity WHERE pid = CAST($1 AS INTEGER)", 1,
                                   nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            asked = PQntuples(r) == 1 && qstrcmp(PQgetvalue(r, 0, 0), "active") == 0 ? Asked::Working : Asked::Idle;
        PQclear(r);
    }
    PQfinish(conn);
    return asked;
}

// Whether the answer has reached this machine and waits to be read: a busy
// program may read it later than the server went idle.
bool answerWaiting(int socket)
{
    char byte;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void run(Watch& w)
{
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&w] { return w.armed; });
        const unsigned long long generation = w.generation;
        int unreachable = 0;
        for (;;) {
            if (w.changed.wait_until(lock, w.askAt,
                                     [&w, generation] { return !w.armed || w.generation != generation; }))
                break;
            const QByteArray conninfo = w.conninfo;
            const int pid = w.pid;
            lock.unlock();
            const Asked asked = askServer(conninfo, pid);
            lock.lock();
            if (!w.armed || w.generation != generation)
                break;
            unreachable = asked == Asked::Unreachable ? unreachable + 1 : 0;
            // Working, its answer already here, or out of reach only once (a
            // server slow to take a new session is no dead link): asked again.
            if (asked == Asked::Working || answerWaiting(w.socket) || unreachable == 1) {
                w.askAt = Clock::now() + std::chrono::milliseconds(StatementWatch::kAskAfterMs);
                continue;
            }
            // libpq's wait ends at once; the session counts as lost.
            ::shutdown(w.socket, SHUT_RDWR);
            w.armed = false;
            break;
        }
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
