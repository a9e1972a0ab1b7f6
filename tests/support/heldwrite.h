#pragma once
// Another desk's write made while this desk's save runs: the other desk, a
// connection of its own in a thread, makes its write in a transaction and
// holds it open until this desk's transaction waits for it (PostgreSQL, where
// the waiter is the backend of this desk's connection), or for a moment
// (SQLite, whose one writer this desk then waits for), and then commits. The
// constructor returns once the write is made; join() after this desk's step.

#include "platform/db/connection.h"
#include "platform/db/datasource.h"
#include "tests/support/testdb.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

class HeldWrite {
public:
    // waiterPid: pg_backend_pid() of this desk's connection on PostgreSQL, 0
    // on SQLite. write: the other desk's statements; returns the rows its
    // last statement took (stored() is whether that was exactly one).
    HeldWrite(const db::DataSource& source, qint64 waiterPid, std::function<int(db::Connection&)> write)
    {
        m_thread = std::thread([this, source, waiterPid, write] { run(source, waiterPid, write); });
        while (!m_holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HeldWrite() { join(); }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The write committed one row.
    bool stored() const { return m_stored; }
    // How many times this desk's transaction was seen waiting for it (1 when
    // the commit came while it ran; PostgreSQL only).
    int waits() const { return m_waits; }

private:
    void run(const db::DataSource& source, qint64 waiterPid, const std::function<int(db::Connection&)>& write)
    {
        try {
            db::Connection desk;
            desk.open(source);
            desk.begin();
            const int n = write(desk);
            m_holding = true;
            if (waiterPid > 0) {
                for (int i = 0; i < 400; ++i) {
                    if (desk.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT unnest(pg_blocking_pids(?)) AS p) b "
                                                   "WHERE p = pg_backend_pid()"),
                                    {waiterPid})
                            .toInt()
                        > 0) {
                        ++m_waits;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            testsupport::commit(desk);
            m_stored = n == 1;
            desk.close();
        } catch (const db::Error& e) {
            qWarning() << e.text();
            m_holding = true;
        }
    }

    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_stored{false};
    std::atomic<int> m_waits{0};
    std::thread m_thread;
};

}  // namespace testsupport
