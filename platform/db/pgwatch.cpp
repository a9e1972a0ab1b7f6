#include "platform/db/pgwatch.h"

#include "platform/db/pglink.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace db::pg {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// How often a watched statement is looked at (ms).
constexpr int kLookMs = 100;

// What a TCP socket has moved: the bytes it received, and those it sent that
// the other end acknowledged, as its system counts them.
struct Moved {
    bool tcp = false;
    unsigned long long received = 0;
    unsigned long long acked = 0;
};

Moved movedOn(int socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (socket < 0 || ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return {};
    return {true, info.tcpi_bytes_received, info.tcpi_bytes_acked};
}

// Whether socket is ready for events, without waiting.
bool ready(int socket, short events)
{
    pollfd p{socket, events, 0};
    return socket >= 0 && ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

// What the server said of the watched statement's server process.
enum class Said {
    Nothing,  // no answer (yet)
    Done,     // it is idle, or gone: the statement's answer has left the server
    NotDone,  // it works on a statement, or the server cannot say
};

// One question about a server process, on a session of its own, moved on
// without waiting: opened, asked, read, and asked again on the same session.
class Question {
public:
    Question(const QByteArray& conninfo, int pid) : m_pid(QByteArray::number(pid))
    {
        m_conn = PQconnectStart(conninfo.constData());
        m_over = !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
    }
    ~Question()
    {
        if (m_conn)
            PQfinish(m_conn);
    }
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;

    // Failed or ended: a new one is to be opened.
    bool over() const { return m_over; }
    // Answered, its session open for the next time.
    bool answered() const { return m_stage == Stage::Answered; }
    // When the server's bytes last came to it (the clock's epoch: never).
    Clock::time_point heard() const { return m_heard; }

    void ask()
    {
        if (!m_over && m_stage == Stage::Answered)
            send();
    }

    Said step(Clock::time_point now)
    {
        if (m_over)
            return Said::Nothing;
        const int socket = PQsocket(m_conn);
        switch (m_stage) {
        case Stage::Opening: {
            const bool reading = m_poll == PGRES_POLLING_READING;
            if (!ready(socket, reading ? POLLIN : POLLOUT))
                return Said::Nothing;
            if (reading)
                noteBytes(socket, now);
            m_poll = PQconnectPoll(m_conn);
            // Refused by the server itself (too many sessions, a role's
            // limit), its bytes have come all the same.
            if (m_poll == PGRES_POLLING_FAILED)
                m_over = true;
            if (m_poll == PGRES_POLLING_OK) {
                PQsetnonblocking(m_conn, 1);
                send();
            }
            return Said::Nothing;
        }
        case Stage::Sending: {
            const int flushed = PQflush(m_conn);
            if (flushed < 0)
                m_over = true;
            else if (flushed == 0)
                m_stage = Stage::Reading;
            return Said::Nothing;
        }
        case Stage::Reading:
            if (!ready(socket, POLLIN))
                return Said::Nothing;
            noteBytes(socket, now);
            if (PQconsumeInput(m_conn) != 1) {
                m_over = true;
                return Said::Nothing;
            }
            for (;;) {
                if (PQisBusy(m_conn))
                    return Said::Nothing;
                PGresult* r = PQgetResult(m_conn);
                if (!r) {
                    m_stage = Stage::Answered;
                    return std::exchange(m_said, Said::Nothing);
                }
                m_said = saidBy(r);
                PQclear(r);
            }
        case Stage::Answered:
            break;
        }
        return Said::Nothing;
    }

private:
    enum class Stage { Opening, Sending, Reading, Answered };

    void send()
    {
        const char* values[] = {m_pid.constData()};
        if (PQsendQueryParams(m_conn, "SELECT state FROM pg_stat_activity WHERE pid = CAST($1 AS INTEGER)", 1,
                              nullptr, values, nullptr, nullptr, 0)
            != 1) {
            m_over = true;
            return;
        }
        m_stage = Stage::Sending;
    }

    // Bytes from the server waiting on socket: it has spoken (an end of the
    // connection is no word of it).
    void noteBytes(int socket, Clock::time_point now)
    {
        char byte;
        if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
            m_heard = now;
    }

    static Said saidBy(const PGresult* r)
    {
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            return Said::NotDone;
        if (PQntuples(r) == 0)
            return Said::Done;  // the session is gone
        // A state hidden from this role, or kept by no one ("disabled"),
        // says nothing of it.
        const QByteArray state = PQgetisnull(r, 0, 0) ? QByteArray() : QByteArray(PQgetvalue(r, 0, 0));
        return state.startsWith("idle") ? Said::Done : Said::NotDone;
    }

    PGconn* m_conn = nullptr;
    QByteArray m_pid;
    Stage m_stage = Stage::Opening;
    PostgresPollingStatusType m_poll = PGRES_POLLING_WRITING;
    Said m_said = Said::Nothing;
    bool m_over = false;
    Clock::time_point m_heard{};
};

// The watch of one statement: when anything last moved, and the question
// about it.
class Look {
public:
    Look(int socket, int pid, QByteArray conninfo, Clock::time_point sent)
        : m_socket(socket), m_pid(pid), m_conninfo(std::move(conninfo)), m_last(movedOn(socket)), m_moved(sent),
          m_askAt(sent + Ms(StatementWatch::kAskAfterMs))
    {
    }

    // Whether the session is to be given up now.
    bool silent(Clock::time_point now)
    {
        const Moved moved = movedOn(m_socket);
        if (moved.received != m_last.received || moved.acked != m_last.acked) {
            m_last = moved;
            m_moved = now;
            m_done = false;
        }
        if (m_question) {
            const Said said = m_question->step(now);
            // The server's words to the question (its answers, a refusal)
            // show it there and at work, until it says the statement is done
            // (that answer the last of them): from then on only the
            // statement's own answer moves it.
            if (!m_done)
                m_moved = std::max(m_moved, m_question->heard());
            if (said != Said::Nothing)
                m_done = said == Said::Done;
            if (said != Said::Nothing || m_question->over())
                m_askAt = now + Ms(StatementWatch::kAskEveryMs);
            if (m_question->over())
                m_question.reset();
        }
        if (now >= m_askAt && now - m_moved >= Ms(StatementWatch::kAskAfterMs)) {
            if (!m_question)
                m_question = std::make_unique<Question>(m_conninfo, m_pid);
            else if (m_question->answered())
                m_question->ask();
        }
        return now - m_moved >= Ms(StatementWatch::kSilentMs);
    }

private:
    int m_socket;
    int m_pid;
    QByteArray m_conninfo;
    Moved m_last;
    Clock::time_point m_moved;  // when anything last moved
    Clock::time_point m_askAt;
    bool m_done = false;  // the server said it is done, and nothing moved since
    std::unique_ptr<Question> m_question;
};

// The statement watched, and the thread that watches it. Never destroyed: a
// statement may be watched while the program's static objects end.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    unsigned long long generation = 0;
    unsigned long long gaveUp = 0;  // the generation whose session was given up last
    int socket = -1;
    int pid = 0;
    QByteArray conninfo;
    Clock::time_point sent;
    std::thread thread;
};

void run(Watch& w)
{
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&w] { return w.armed; });
        const unsigned long long generation = w.generation;
        const auto ended = [&w, generation] { return !w.armed || w.generation != generation; };
        std::optional<Look> look(std::in_place, w.socket, w.pid, w.conninfo, w.sent);
        while (!w.changed.wait_for(lock, Ms(kLookMs), ended)) {
            lock.unlock();
            const bool silent = look->silent(Clock::now());
            lock.lock();
            if (ended())
                break;
            if (silent) {
                // libpq's wait ends at once; the session counts as lost.
                ::shutdown(w.socket, SHUT_RDWR);
                w.gaveUp = generation;
                w.armed = false;
                break;
            }
        }
        // Its question's session closed without holding the next statement.
        lock.unlock();
        look.reset();
        lock.lock();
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
    QByteArray out = "dbname=" + quoted(source.database);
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
    if (socket < 0 || pid <= 0 || conninfo.isEmpty() || !movedOn(socket).tcp)
        return;
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.armed)
        return;  // another statement's watch (none on the windows' thread)
    w.armed = m_armed = true;
    m_generation = ++w.generation;
    w.socket = socket;
    w.pid = pid;
    w.conninfo = conninfo;
    w.sent = Clock::now();
    w.changed.notify_all();
}

StatementWatch::~StatementWatch()
{
    if (!m_armed)
        return;
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.generation != m_generation)
        return;  // given up, and the next armed already
    w.armed = false;
    ++w.generation;
    w.changed.notify_all();
}

bool StatementWatch::gaveUp() const
{
    if (!m_armed)
        return false;
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.gaveUp == m_generation;
}

} // namespace db::pg
