#pragma once
// A recordset: a static snapshot of a query's rows with a current position
// (BOF/EOF, MoveFirst/Next/Previous/Last), its record count always known, fields
// by name ignoring case and Null kept apart from the empty text. Rows can be
// added, changed and deleted through the recordset; each change becomes one
// bound INSERT, UPDATE or DELETE on the table the query reads, found by the
// table's key (see setTableKey) or, without one, by all of the row's values.

#include "platform/db/connection.h"

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

namespace db {

// Registers the key columns of a table, used to write back changed rows. A table
// registered with no columns holds a single row.
void setTableKey(const QString& table, const QStringList& columns);
QStringList tableKey(const QString& table);

class Recordset {
public:
    Recordset() = default;

    // Opens the query on cn with bound values; the cursor and lock codes of the
    // old client are kept for the callers (lock 1 read-only; 2 and 3 allow
    // changes). Throws db::Error.
    void open(Connection& cn, const QString& sql, const QVariantList& params = {}, int cursorType = 3,
              int lockType = 1);
    // Opens the rows of q, a query of sql already run on cn.
    void open(Connection& cn, QSqlQuery& q, const QString& sql, int lockType = 1);
    // Closes the recordset; throws when it is not open.
    void close();
    bool isOpen() const { return m_open; }

    bool bof() const;
    bool eof() const;
    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();
    int recordCount() const;
    int absolutePosition() const { return m_pos + 1; }  // 1-based; 0 at BOF

    int fieldCount() const;
    QString fieldName(int index) const;
    bool hasField(const QString& name) const;

    // The current row's value of a field (null QVariant for Null); throws for
    // an unknown field or when there is no current row.
    QVariant value(const QString& name) const;
    QVariant value(int index) const;
    bool isNull(const QString& name) const { return value(name).isNull(); }
    // Text of a field; Null gives the empty text.
    QString text(const QString& name) const;
    // Integer of a field; Null gives def.
    qint64 integer(const QString& name, qint64 def = 0) const;

    // Writes a field of the current row (or of the row being added).
    void setValue(const QString& name, const QVariant& value);
    // Starts a new row; its fields are Null until set. update() inserts it.
    void addNew();
    // Writes the changes of the current row (or the new row) to the table.
    void update();
    // Drops the pending changes of the current row.
    void cancelUpdate();
    // Deletes the current row from the table.
    void deleteCurrent();
    bool editing() const { return m_editMode != EditNone; }

private:
    enum EditMode { EditNone, EditChange, EditAdd };
    int column(const QString& name) const;
    void ensureOpen() const;
    void ensureRow() const;
    void ensureUpdatable() const;
    void flush();
    QString whereByKey(const QVector<QVariant>& row, QVariantList* params) const;

    Connection* m_cn = nullptr;
    bool m_open = false;
    bool m_updatable = false;
    QString m_table;
    QStringList m_names;
    QHash<QString, int> m_index;  // lower-case name -> column
    QVector<QVector<QVariant>> m_rows;
    QVector<bool> m_deleted;
    int m_deletedCount = 0;
    int m_pos = -1;  // -1 BOF, m_rows.size() EOF
    EditMode m_editMode = EditNone;
    QVector<QVariant> m_edit;
    QVector<bool> m_changed;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

} // namespace db
