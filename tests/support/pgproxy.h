#pragma once
// A TCP link between a desk and the test's PostgreSQL server, which the test
// can slow down and damage: the desk connects to 127.0.0.1 at port(); every
// connection is carried to the server's Unix socket in the folder given. The
// link can
// - be slow: each byte arrives a delay after it was sent (one way; a new
//   connection is made a round trip after it was asked for), and each
//   connection carries at most a rate of bytes a second each way, its own
//   bytes queued on the way (a link device's buffer) while its sender goes
//   on (up to a cap, after which the sender waits);
// - pause: nothing passes either way (a link gone silent; each side's own
//   system still takes what is sent, as a switch that drops everything would
//   not, so a desk waits on it without end), for ever or for a time;
// - lose what the server sends on the connections open now (answers that never
//   arrive), and close their desks' side after a time;
// - drop the desks' side of every open connection, leaving the server's side
//   open (a link that died without closing: the server still holds the
//   session);
// - drop a desk's side just after it sent its Nth COMMIT from now, the
//   COMMIT carried to the server (forward) or not, and the server's answer
//   never carried back;
// - refuse: a new connection is closed at once (the server out of reach),
//   from now or from such a drop on.
// It runs on a thread of its own, so that a desk of the test's own process
// may wait on it.

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

class PgProxy {
public:
    // socketFile: the server's socket ("<folder>/.s.PGSQL.<port>").
    explicit PgProxy(const QString& socketFile) : m_socketFile(socketFile.toStdString())
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~PgProxy()
    {
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
        for (Pair& p : m_pairs) {
            closeFd(p.desk);
            closeFd(p.server);
        }
        closeFd(m_listener);
        closeFd(m_wake[0]);
        closeFd(m_wake[1]);
    }
    PgProxy(const PgProxy&) = delete;
    PgProxy& operator=(const PgProxy&) = delete;

    bool ok() const { return m_port != 0; }
    int port() const { return m_port; }

    // One-way delay (ms) and bytes a second each way per connection (0: as
    // fast as the machine goes), for what is sent from now on.
    void slow(int delayMs, long long bytesPerSecond)
    {
        m_delayMs = delayMs;
        m_rate = bytesPerSecond;
        wake();
    }
    void pause(bool paused)
    {
        m_resumeAtMs = 0;
        m_paused = paused;
        wake();
    }
    // Paused for ms, then the link passes again of itself.
    void pauseFor(int ms)
    {
        m_resumeAtMs = nowMs() + ms;
        m_paused = true;
        wake();
    }
    // What the server sends on the connections open now never arrives; their
    // desks' side is closed after ms.
    void loseAnswers(int ms)
    {
        m_loseFor = ms;
        wake();
    }
    void refuse(bool refused) { m_refused = refused; }
    // Refuse from the drop of dropAtCommit() on.
    void refuseAfterDrop() { m_refuseAtDrop = true; }
    void dropDeskSide()
    {
        m_dropDesks = true;
        wake();
    }
    // After the nth COMMIT sent from now (1: the next one).
    void dropAtCommit(int n, bool forward)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commitsLeft = n;
        m_forwardCommit = forward;
    }
    // How many COMMITs desks have sent through the link.
    int commits() const { return m_commits; }
    // How many connections the link has carried.
    int connections() const { return m_connections; }

private:
    using Clock = std::chrono::steady_clock;
    // Bytes on their way, due at the far end at a time.
    struct Chunk {
        Clock::time_point due;
        std::string data;
        size_t sent = 0;
    };
    // One way of a connection.
    struct Way {
        std::deque<Chunk> queue;
        size_t queued = 0;
        Clock::time_point nextFree{};  // when the rate lets the next bytes go
        Clock::time_point openAt{};    // when the connection is made (its handshake's round trip)
        bool ended = false;            // its sender closed: its far end is closed once the queue is out
        void clear()
        {
            queue.clear();
            queued = 0;
        }
    };
    struct Pair {
        int desk = -1;
        int server = -1;  // -1 once the server's side is closed too
        Way up, down;     // desk to server, server to desk
        bool losing = false;
        Clock::time_point closeDeskAt{};
    };
    static constexpr size_t kCap = 64u << 20;

    static long long nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void wake()
    {
        if (m_wake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        }
    }
    // Whether data (from a desk) holds a simple-protocol COMMIT.
    static bool holdsCommit(const char* data, ssize_t size)
    {
        static const char text[] = "COMMIT";
        for (ssize_t i = 0; i + 5 + ssize_t(sizeof text) <= size; ++i)
            if (data[i] == 'Q' && std::memcmp(data + i + 5, text, sizeof text) == 0)
                return true;
        return false;
    }
    void accept()
    {
        const int desk = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (desk < 0)
            return;
        if (m_refused) {
            ::close(desk);
            return;
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        std::strncpy(u.sun_path, m_socketFile.c_str(), sizeof u.sun_path - 1);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
            ::close(desk);
            if (server >= 0)
                ::close(server);
            return;
        }
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
        Pair p;
        p.desk = desk;
        p.server = server;
        // The desk's first bytes leave once its connection is made, a round
        // trip after it asked for it.
        p.up.openAt = Clock::now() + std::chrono::milliseconds(2 * m_delayMs.load());
        m_pairs.push_back(std::move(p));
        ++m_connections;
    }
    void enqueue(Way& way, const char* data, ssize_t n, Clock::time_point now)
    {
        way.queue.push_back(
            {std::max(now, way.openAt) + std::chrono::milliseconds(m_delayMs.load()), std::string(data, size_t(n))});
        way.queued += size_t(n);
    }
    // Sends what is due on way to fd, as the rate lets it; the time it wants
    // to be looked at again (or none).
    Clock::time_point deliver(Way& way, int fd, Clock::time_point now)
    {
        const long long rate = m_rate;
        while (fd >= 0 && !way.queue.empty()) {
            Chunk& c = way.queue.front();
            if (c.due > now)
                return c.due;
            if (rate > 0 && way.nextFree > now)
                return way.nextFree;
            size_t n = c.data.size() - c.sent;
            if (rate > 0)
                n = std::min(n, size_t(std::max<long long>(1024, rate / 100)));
            const ssize_t sent = ::send(fd, c.data.data() + c.sent, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent <= 0)
                return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? now + std::chrono::milliseconds(5)
                                                                                 : Clock::time_point{};
            if (rate > 0)
                way.nextFree = std::max(way.nextFree, now) + std::chrono::microseconds(sent * 1000000LL / rate);
            c.sent += size_t(sent);
            way.queued -= size_t(sent);
            if (c.sent == c.data.size())
                way.queue.pop_front();
        }
        return {};
    }
    void run()
    {
        char* const buffer = m_buffer.data();
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            if (m_resumeAtMs != 0 && nowMs() >= m_resumeAtMs) {
                m_resumeAtMs = 0;
                m_paused = false;
            }
            if (m_dropDesks.exchange(false))
                for (Pair& p : m_pairs) {
                    closeFd(p.desk);
                    p.up.clear();
                    p.down.clear();
                }
            if (const int ms = m_loseFor.exchange(0); ms > 0)
                for (Pair& p : m_pairs)
                    if (p.desk >= 0) {
                        p.losing = true;
                        p.down.clear();
                        p.closeDeskAt = now + std::chrono::milliseconds(ms);
                    }
            const bool paused = m_paused;
            Clock::time_point next = now + std::chrono::milliseconds(200);
            for (Pair& p : m_pairs) {
                if (p.losing && p.desk >= 0 && now >= p.closeDeskAt)
                    closeFd(p.desk);
                if (p.losing && p.desk >= 0)
                    next = std::min(next, p.closeDeskAt);
                if (paused)
                    continue;
                for (auto [way, to] : {std::pair{&p.up, &p.server}, std::pair{&p.down, &p.desk}}) {
                    const Clock::time_point again = deliver(*way, *to, now);
                    if (again != Clock::time_point{})
                        next = std::min(next, again);
                    // Its sender gone and all it sent delivered: the far end is closed too.
                    if (way->ended && way->queue.empty())
                        closeFd(*to);
                }
            }
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                const bool readDesk = !paused && p.desk >= 0 && !p.up.ended && p.up.queued < kCap;
                const bool readServer = !paused && p.server >= 0 && !p.down.ended && p.down.queued < kCap;
                fds.push_back({readDesk ? p.desk : -1, POLLIN, 0});
                fds.push_back({readServer ? p.server : -1, POLLIN, 0});
            }
            const int timeout = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
            if (::poll(fds.data(), fds.size(), timeout) < 0)
                continue;
            if (fds[0].revents & POLLIN)
                while (::read(m_wake[0], buffer, m_buffer.size()) > 0) {
                }
            if (fds[1].revents & POLLIN)
                accept();
            const Clock::time_point read = Clock::now();
            for (size_t i = 0; i + 2 < fds.size() && i / 2 < m_pairs.size(); i += 2) {
                Pair& p = m_pairs[i / 2];
                if (fds[i + 2].fd >= 0 && p.desk >= 0 && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                    fromDesk(p, read);
                if (fds[i + 3].fd >= 0 && p.server >= 0 && (fds[i + 3].revents & (POLLIN | POLLHUP | POLLERR)))
                    fromServer(p, read);
            }
        }
    }
    void fromDesk(Pair& p, Clock::time_point now)
    {
        char* const buffer = m_buffer.data();
        const ssize_t n = ::recv(p.desk, buffer, m_buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            closeFd(p.desk);
            p.down.clear();
            p.up.ended = true;
            return;
        }
        bool drop = false, forward = true;
        if (holdsCommit(buffer, n)) {
            ++m_commits;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_commitsLeft > 0 && --m_commitsLeft == 0) {
                drop = true;
                forward = m_forwardCommit;
            }
        }
        if (forward && p.server >= 0)
            enqueue(p.up, buffer, n, now);
        if (drop) {
            if (m_refuseAtDrop.exchange(false))
                m_refused = true;
            closeFd(p.desk);  // the server's answer goes nowhere
            p.down.clear();
        }
    }
    void fromServer(Pair& p, Clock::time_point now)
    {
        char* const buffer = m_buffer.data();
        const ssize_t n = ::recv(p.server, buffer, m_buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            closeFd(p.server);
            p.up.clear();
            p.down.ended = true;
            return;
        }
        if (p.desk >= 0 && !p.losing)
            enqueue(p.down, buffer, n, now);
    }

    std::string m_socketFile;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::vector<Pair> m_pairs;  // the proxy's thread only
    std::vector<char> m_buffer = std::vector<char>(65536);
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<long long> m_resumeAtMs{0};
    std::atomic<int> m_loseFor{0};
    std::atomic<int> m_delayMs{0};
    std::atomic<long long> m_rate{0};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_refuseAtDrop{false};
    std::atomic<bool> m_dropDesks{false};
    std::atomic<int> m_commits{0};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    int m_commitsLeft = 0;
    bool m_forwardCommit = true;
};

} // namespace testsupport
