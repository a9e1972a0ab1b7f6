#pragma once
// A statement whose answer cannot come is not waited on without end; one the
// server works on, or whose answer is on its way, is never given up.
//
// libpq waits for a statement's answer as long as the link lets it. A link
// that dies without a word is noticed by TCP itself (keep-alives and a user
// time-out, see pglink.h); one that goes silent while the other end's system
// still acknowledges what is sent (a link device or a server machine that
// hangs) is not, and the program's window would wait for ever. Every
// statement of a PostgreSQL session over TCP is therefore watched from a
// thread of its own, and judged by progress over time, never by one look:
// - its answer arriving, or what the desk sends being taken (the socket's own
//   counts of bytes received and acknowledged), is progress;
// - once nothing has moved for kAskAfterMs, a second, short session asks the
//   server about the statement's server process, and asks again every
//   kAskEveryMs while nothing moves. The server's words to it are progress
//   (it is there and answering, however slow the link: the question's
//   session opening, the answer that it works on the statement, or a refusal
//   of the question, too many sessions or a role's connection limit), until
//   it says it is done with the statement: its answer has left the server,
//   and from then on only that answer arriving is progress;
// - nothing moved for kSilentMs: the session's socket is shut, so that libpq
//   gives up at once and the connection meets a lost session, which it opens
//   again (see connection.h).
// A session over a Unix socket has no link to lose: it is not watched.

#include "platform/db/datasource.h"

#include <QByteArray>

namespace db::pg {

// The libpq connection string of source, with the link options, that a
// watch opens its question with.
QByteArray conninfoOf(const DataSource& source);

// Watches the statement sent on the session of socket (its server process
// pid) while it lives. One at a time per program: the windows' thread.
class StatementWatch {
public:
    StatementWatch(int socket, int pid, const QByteArray& conninfo);
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Whether this watch gave the session up (its socket shut).
    bool gaveUp() const;

    // How long nothing moves before the server is first asked, and then
    // between its answers (ms).
    static constexpr int kAskAfterMs = 2000;
    static constexpr int kAskEveryMs = 2000;
    // How long nothing moves, with no word from the server, before the
    // session is given up (ms).
    static constexpr int kSilentMs = 8000;

private:
    bool m_armed = false;
    unsigned long long m_generation = 0;
};

} // namespace db::pg
