#pragma once
// Bulk rows into one table through the engine's own interface, taken from the
// connection's driver handle: on SQLite one sqlite3 prepared INSERT reused for
// every row (values that never change are bound once), on PostgreSQL COPY FROM
// STDIN through libpq in text format. Both run on the connection itself, so the
// rows belong to its open transaction; the writer never begins, commits or rolls
// back.
//
//   db::BulkWriter w(cn, "T", {"a", "b"}, {{"c", 0}, {"d", QVariant()}});
//   w.add(1).add(QByteArrayLiteral("x")).endRow();
//   w.flush();
//
// Rows reach the database in the order added, at the latest on flush(): on
// PostgreSQL they are collected and sent as one COPY per flush (or when the
// collected text grows large), so a statement that must see them has to come
// after flush(), and no other statement runs on the connection while a COPY
// runs. A row's values come in the order of the column list; fixed columns take
// the same value in every row. Failures throw db::Error, classified as busy as
// the connection classifies them; after a failure on PostgreSQL the transaction
// is aborted and the caller rolls back.

#include "platform/db/connection.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace db {

class BulkWriter {
public:
    using Fixed = QList<QPair<QString, QVariant>>;

    BulkWriter(Connection& cn, const QString& table, const QStringList& columns, const Fixed& fixed = {});
    ~BulkWriter();
    BulkWriter(const BulkWriter&) = delete;
    BulkWriter& operator=(const BulkWriter&) = delete;

    // The next value of the current row.
    BulkWriter& add(qint64 value);
    BulkWriter& add(int value) { return add(qint64(value)); }
    BulkWriter& add(const QByteArray& utf8);  // text, as UTF-8 bytes
    BulkWriter& add(const QString& text) { return add(text.toUtf8()); }
    BulkWriter& addNull();
    // A QVariant: Null, an integer type, or anything else as its text.
    BulkWriter& add(const QVariant& value);
    // Ends the current row; every column must have had its value.
    void endRow();
    // Writes the rows collected so far.
    void flush();
    qint64 rowsWritten() const { return m_written; }

    struct Engine;

private:
    std::unique_ptr<Engine> m_engine;
    int m_columns = 0;
    int m_next = 0;
    qint64 m_written = 0;
};

} // namespace db
