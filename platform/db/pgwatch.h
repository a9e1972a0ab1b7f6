#pragma once
// A statement whose answer does not come is not waited on without end.
//
// libpq waits for a statement's answer as long as the link lets it: where
// the link goes silent while the other end's system still takes what is sent
// (a server machine or a link device that hangs), that is for ever, and the
// program's window with it. Every statement of a PostgreSQL session is
// therefore watched from a thread of its own: once it has waited a few
// seconds, a second, short session asks the server whether it is working on
// it (its server process active). Asked and working (a long statement, or one
// waiting on a lock, which the lock time-out bounds), it is waited on and
// asked again later; otherwise (the server out of reach twice running, or
// idle with no answer come: the statement or its answer lost on the way) the
// session's socket is shut, so that libpq gives up at once and the connection meets a lost
// session, which it opens again (see connection.h).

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

    // How long a statement is waited on before the server is asked (ms).
    static constexpr int kAskAfterMs = 2000;

private:
    bool m_armed = false;
};

} // namespace db::pg
