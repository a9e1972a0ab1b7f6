#pragma once
// A TCP link between a desk and the test's PostgreSQL server, which the test
// can damage: the desk connects to 127.0.0.1 at port(); every connection is
// carried to the server's Unix socket in the folder given. The link can
// - pause: nothing passes either way (a link gone silent; each side's own
//   system still takes what is sent, as a switch that drops everything would
//   not, so a desk waits on it without end);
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

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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

    void pause(bool paused)
    {
        m_paused = paused;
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

private:
    struct Pair {
        int desk = -1;
        int server = -1;  // -1 once the server's side is closed too
    };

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
    static bool writeAll(int fd, const char* data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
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
        const int desk = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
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
        m_pairs.push_back({desk, server});
    }
    void run()
    {
        char buffer[65536];
        while (!m_stop) {
            if (m_dropDesks.exchange(false))
                for (Pair& p : m_pairs)
                    closeFd(p.desk);
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            const bool paused = m_paused;
            if (!paused)
                for (const Pair& p : m_pairs) {
                    fds.push_back({p.desk, short(p.desk >= 0 ? POLLIN : 0), 0});
                    fds.push_back({p.server, short(p.server >= 0 ? POLLIN : 0), 0});
                }
            if (::poll(fds.data(), fds.size(), 200) < 0)
                continue;
            if (fds[0].revents & POLLIN)
                while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
                }
            if (fds[1].revents & POLLIN)
                accept();
            if (paused)
                continue;
            for (size_t i = 0; i + 2 < fds.size(); i += 2) {
                Pair& p = m_pairs[i / 2];
                if (p.desk >= 0 && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.desk, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        closeFd(p.desk);
                        closeFd(p.server);
                        continue;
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
                        writeAll(p.server, buffer, n);
                    if (drop) {
                        if (m_refuseAtDrop.exchange(false))
                            m_refused = true;
                        closeFd(p.desk);  // the server's answer goes nowhere
                        continue;
                    }
                }
                if (p.server >= 0 && (fds[i + 3].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        closeFd(p.server);
                        closeFd(p.desk);
                        continue;
                    }
                    if (p.desk >= 0)
                        writeAll(p.desk, buffer, n);
                }
            }
        }
    }

    std::string m_socketFile;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::vector<Pair> m_pairs;  // the proxy's thread only
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_refuseAtDrop{false};
    std::atomic<bool> m_dropDesks{false};
    std::atomic<int> m_commits{0};
    std::mutex m_mutex;
    int m_commitsLeft = 0;
    bool m_forwardCommit = true;
};

} // namespace testsupport
