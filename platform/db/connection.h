#pragma once
// A connection to the data source, on Qt Sql. Every failure is thrown as
// db::Error, classified as "busy" (the database was busy or locked, a
// serialization failure or deadlock, or the connection was lost: the caller may
// say "try again") or as any other failure.

#include "platform/db/datasource.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace db {

class Error : public std::runtime_error {
public:
    Error(const QString& text, bool busy = false, QString nativeCode = {});
    const QString& text() const { return m_text; }
    bool busy() const { return m_busy; }
    const QString& nativeCode() const { return m_code; }

private:
    QString m_text;
    bool m_busy;
    QString m_code;
};

// Isolation levels named as the system uses them; each engine maps them.
enum class Isolation { ReadUncommitted = 0, RepeatableRead = 2 };

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens "DSN=NAME;" as resolved from datasources.ini. Throws on failure.
    void open(const QString& connectionString);
    void open(const DataSource& source);
    // Closes the connection; throws when it is not open.
    void close();
    bool isOpen() const;

    Engine engine() const { return m_source.engine; }
    const DataSource& source() const { return m_source; }
    QSqlDatabase database() const;

    // Transactions. On SQLite a transaction takes the write lock at its start
    // (BEGIN IMMEDIATE); on PostgreSQL it starts at the isolation level last set.
    void begin();
    void commit();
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
    // Binds params in order and runs a prepared query; throws on failure.
    void run(QSqlQuery& query, const QVariantList& params = {});

    // Runs sql with params and returns the query, positioned
    // before its first row.
    QSqlQuery query(const QString& sql, const QVariantList& params = {});

    // Runs sql with params and returns the first column of the first row, or a
    // null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // Called with this connection after every commit or roll-back.
    void setTransactionEndHook(std::function<void(Connection&)> hook) { m_endHook = std::move(hook); }

    // Throws the classified error of a failed query.
    [[noreturn]] void raise(const QSqlError& error, const QString& sql = {}) const;

private:
    void ensureOpen() const;
    bool forwardOnly() const;
    void startStatement();
    void endTransaction(const char* sql);

    QString m_name;
    DataSource m_source;
    bool m_open = false;
    bool m_inTransaction = false;
    bool m_transactionUsed = false;
    Isolation m_isolation = Isolation::ReadUncommitted;
    std::function<void(Connection&)> m_endHook;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Rolls back on scope exit unless committed: for writers that must never leave
// a transaction open.
class Transaction {
public:
    explicit Transaction(Connection& cn) : m_cn(cn) { m_cn.begin(); }
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& m_cn;
    bool m_done = false;
};

} // namespace db
