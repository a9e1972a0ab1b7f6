#pragma once
// A connection to the data source, on Qt Sql. Every failure is thrown as
// db::Error, classified as "busy" (the database was busy or locked, a
// serialization failure or deadlock, or the connection was lost: the caller may
// say "try again"), as a database that takes no writes (read-only, or its
// storage is full: the text says so in the user's words and the driver's own
// text is kept apart), or as any other failure.
//
// A lost session (PostgreSQL: the server restarted, the network was cut, the
// session was ended by the server) is opened again by the connection itself: the
// statement that met the loss fails as "busy" and the next one runs on the new
// session. It is opened on the link the first one was (the same server, port
// and user, whatever the data source says by then) and waited on as long as the
// first one (pg::kConnectSeconds): a slow link is no lost server. A session
// its statement's watch gave up on a silent link (pgwatch.h) is opened again
// before the next statement rather than at once. Once an end from outside is
// asked for (process::endRequested()), a lost session is tried again once,
// shortly, and then left: the end waits on no link. A transaction open at the
// loss is gone with it (the server rolled it back): until the caller rolls it
// back, its statements and its commit fail as "busy", and the roll-back itself
// succeeds.
//
// A commit whose answer never came (the session lost after COMMIT was sent)
// may have been kept by the server or not. The connection opens the session
// again and reads back what became of the transaction (PostgreSQL keeps the
// fate of every transaction by its id, read before COMMIT is sent): kept, the
// commit returns Commit::Kept as any other; rolled back, it fails as "busy"
// as a lost transaction does (nothing was written: trying again is right). A
// transaction the server still shows open (it has not seen the old session
// gone) is ended by the connection before it reads again. Where nothing can
// be read (the server out of reach), the commit returns Commit::Unconfirmed:
// no error, so that no caller can take it for "busy" and have the desk save
// a second time. The caller says so to the desk, and keeps what it holds
// until the database can be read.
//
// On SQLite a commit is a call into the library in the desk's own process:
// it returns done or an error (after which the transaction is rolled back),
// and no answer can be lost on the way. Its commits are always Kept or fail.

#include "platform/db/datasource.h"
#include "platform/db/pgwatch.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace db {

class Error : public std::runtime_error {
public:
    // What kept a write from the database, beside "busy".
    enum class Storage { None, ReadOnly, Full };

    Error(const QString& text, bool busy = false, QString nativeCode = {});
    const QString& text() const { return m_text; }
    bool busy() const { return m_busy; }
    const QString& nativeCode() const { return m_code; }

    // A database that takes no writes: text() is the Japanese sentence for the
    // user, driverText() the driver's own words (for the error log only).
    static Error storage(Storage kind, const QString& driverText, QString nativeCode = {});
    Storage storageKind() const { return m_storage; }
    const QString& driverText() const { return m_driverText.isEmpty() ? m_text : m_driverText; }

    // A database that lacks tables the caller requires (see Connection::open):
    // another program's, most likely. missingTables() names them.
    static Error foreign(const QStringList& missing);
    const QStringList& missingTables() const { return m_missingTables; }

private:
    QString m_text;
    bool m_busy;
    QString m_code;
    Storage m_storage = Storage::None;
    QString m_driverText;
    QStringList m_missingTables;
};

// The user's sentences for a database that takes no writes.
QString storageText(Error::Storage kind);

// The value bound for Connection::textListSql(): the texts as one JSON array.
QString textList(const QStringList& texts);

// Isolation levels named as the system uses them; each engine maps them.
enum class Isolation { ReadUncommitted = 0, RepeatableRead = 2 };

// What a commit did, when it did not fail: Kept, or Unconfirmed (its answer
// lost with the session and its fate not to be read back; it may have been
// kept or not). A commit that kept nothing throws Error as any failed
// statement. The result cannot be dropped: every caller says what an
// unconfirmed commit means for its work.
enum class [[nodiscard]] Commit { Kept, Unconfirmed };

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens "DSN=NAME;" as resolved from datasources.ini. Throws on failure.
    // With requiredTables, the database must hold every one of them (names
    // compared ignoring case): they are looked up before anything is sent that
    // could change the database or its file (the SQLite journal mode), and a
    // database that lacks one is closed untouched and Error::foreign thrown.
    void open(const QString& connectionString, const QStringList& requiredTables = {});
    void open(const DataSource& source, const QStringList& requiredTables = {});
    // Closes the connection; throws when it is not open.
    void close();
    bool isOpen() const;

    Engine engine() const { return m_source.engine; }
    const DataSource& source() const { return m_source; }
    QSqlDatabase database() const;

    // Transactions. On SQLite a transaction takes the write lock at its start
    // (BEGIN IMMEDIATE); on PostgreSQL it starts at the isolation level last set.
    // commit(): see Commit above.
    void begin();
    Commit commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    // The isolation statements of the old engine, mapped per engine.
    void setIsolation(Isolation level);
    Isolation isolation() const { return m_isolation; }

    // Runs a statement with bound values; returns the number of rows affected
    // (-1 when unknown). Rows the statement returns are dropped.
    int execute(const QString& sql, const QVariantList& params = {});

    // Prepares a statement for repeated use with bound values. Another statement
    // may run on the connection while the rows of this one are walked.
    QSqlQuery prepare(const QString& sql);
    // The statement prepared once for the session and kept, by its text: a
    // statement run at every booking is parsed by the server once, and its
    // plan can be kept, instead of at every use. Dropped whenever the session
    // ends or is opened again. Its rows are not to be walked while another
    // caller may run the same text.
    QSqlQuery kept(const QString& sql);
    // Binds params in order and runs a prepared query; throws on failure.
    void run(QSqlQuery& query, const QVariantList& params = {});

    // Runs sql with params and returns the query, positioned
    // before its first row.
    QSqlQuery query(const QString& sql, const QVariantList& params = {});

    // A subquery of the texts of one bound value (textList()), to write
    // `column IN (<textListSql()>)` for any number of texts with one statement
    // text: a list of that many placeholders costs SQLite more to parse than
    // to run.
    QString textListSql() const;

    // Runs the statements (text and values) in turn and returns their queries,
    // each positioned before its first row. On PostgreSQL they travel to the
    // server together, in one round trip; a failure of any fails them all.
    std::vector<QSqlQuery> queries(const std::vector<std::pair<QString, QVariantList>>& statements);

    // Runs sql with params and returns the first column of the first row, or a
    // null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // Called with this connection after every commit or roll-back, the
    // transaction ended (also when its session was lost: see lost()).
    void setTransactionEndHook(std::function<void(Connection&)> hook) { m_endHook = std::move(hook); }

    // Throws the classified error of a failed query. A failure that lost the
    // session opens it again first (see above).
    [[noreturn]] void raise(const QSqlError& error, const QString& sql = {});

    // Whether the transaction open on the connection was lost with its session.
    bool transactionLost() const { return m_transactionLost; }
    // Whether the session is gone and could not be opened again yet.
    bool lost() const { return m_lost; }
    // A session lost earlier, and not opened again since (the server was
    // away at the loss), opened again now rather than at the next
    // statement: for a caller that asks isOpen() before it sends anything.
    // Whether the connection can be used now (open, its session there).
    bool reconnect();

    // Closes every connection's Qt Sql database while Qt's SQL layer is still
    // there: called as the application object ends, so that a connection kept in
    // a global (an unopened one included) never reaches Qt Sql after it is gone.
    // A process that ends through exit() without the application object ending
    // (Qt does so when the display goes away) destroys its static objects with
    // that object still there: a connection destroyed then touches nothing of
    // Qt Sql, and what it still holds open is left to the operating system.
    static void releaseAll();

    // The watch of a statement about to be sent on the session (pgwatch.h),
    // for one sent through the engine's own interface; held while it runs.
    pg::StatementWatch watch() const;

private:
    // Writes through the engine's own interface, outside Qt Sql, in the open
    // transaction: startStatement() marks it as one whose fate is to be read
    // back should its COMMIT's answer be lost.
    friend class BulkWriter;

    void ensureOpen() const;
    void ensureUsable();
    bool forwardOnly() const;
    void startStatement();
    Commit endTransaction(const char* sql);
    void configureSession();
    bool sessionLost(const QSqlError& error);
    void loseSession();
    bool reopen();
    void release();
    enum class Fate { Committed, RolledBack, Unknown };
    Fate fateOf(qint64 txid, int oldPid);
    // send() run under its watch, which ends before its failure is handled.
    template <typename Send>
    bool watched(Send send) const
    {
        const pg::StatementWatch w = watch();
        const bool ok = send();
        m_linkSilent = !ok && w.gaveUp();
        return ok;
    }
    // A statement run by our own reading of its rows (pgquery.h), run(error)
    // under its watch as every statement is: its rows; nothing where the
    // driver is to run it instead; a failure raised.
    template <typename Run>
    std::optional<QSqlQuery> ownRows(const QString& sql, Run run)
    {
        QSqlError error;
        std::optional<QSqlQuery> q;
        watched([&] {
            q = run(error);
            return q.has_value();
        });
        if (!q && error.isValid())
            raise(error, sql);
        return q;
    }

    QString m_name;
    DataSource m_source;
    QHash<QString, QSqlQuery> m_kept;  // kept(): the session's statements by text
    bool m_open = false;
    bool m_released = false;
    bool m_lost = false;             // the session is gone and could not be opened again yet
    bool m_reopening = false;
    bool m_endGaveUp = false;  // opened again in vain during an end from outside
    mutable bool m_linkSilent = false;  // the last statement's watch gave its session up
    bool m_inTransaction = false;
    bool m_transactionLost = false;  // the open transaction went with a lost session
    bool m_transactionUsed = false;
    int m_backendPid = 0;  // PostgreSQL: the server process of the session
    QByteArray m_probe;    // PostgreSQL: how a statement's watch reaches the server
    Isolation m_isolation = Isolation::ReadUncommitted;
    Isolation m_sessionIsolation = Isolation::ReadUncommitted;  // the level the session was set to
    std::function<void(Connection&)> m_endHook;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// How a writer tells the desk of a commit that came back Unconfirmed, in its
// own words (what to look at, and where): called once, the transaction ended.
// Empty only for work that needs no word, because it reads its own outcome
// back the next time it runs (a keyed record looked up before it is written
// again, a sweep that finds what is left); the caller still decides from the
// result what it does now.
using TellUnconfirmed = std::function<void()>;

// Rolls back on scope exit unless committed: for writers that must never leave
// a transaction open, whatever is thrown. A transaction begun by a helper that
// reports its own failures is held with the tag begun; ended by such a helper
// (commit or roll-back), it is left alone.
class Transaction {
public:
    struct Begun {};
    static constexpr Begun begun{};
    explicit Transaction(Connection& cn) : m_cn(cn) { m_cn.begin(); }
    Transaction(Connection& cn, Begun) : m_cn(cn) {}
    ~Transaction();
    // Commits: Kept, or Unconfirmed after tell has told the desk. Throws
    // Error when the commit kept nothing.
    Commit commit(const TellUnconfirmed& tell);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& m_cn;
    bool m_done = false;
};

} // namespace db
