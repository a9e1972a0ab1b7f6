#pragma once
// Saving what a window loaded without undoing what another desk saved meanwhile.
//
// A window keeps the rows as it loaded them. At save it hands, for each row it
// changed, the values it loaded and the values it wants. Inside the save's
// transaction RowWriter reads each such row again (locking it on PostgreSQL, so
// that a desk saving the same row at the same moment waits and then compares
// against what this desk wrote) and compares three ways, field by field:
//   - a field this desk did not change is never written, whatever it holds now:
//     another desk's change to it is kept;
//   - a field changed only here is written;
//   - a field changed here and at another desk to the same value is left alone;
//   - a field changed here and at another desk to different values collides.
// A row deleted at another desk is never written back (a collision), nor is a
// row the desk adds under a key another desk filled meanwhile with other
// values; a row the desk deletes is deleted only as it was loaded.
//
// Collisions write nothing: apply() returns them before its first write. The
// caller rolls back, and after the transaction tells the desk what changed
// meanwhile and shows the stored values again, keeping what was typed.

#include "platform/db/connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace db {

// Column name -> value. Names are matched ignoring case.
using Row = QVariantMap;

struct RowChange {
    QVariantList key;           // values of the key columns, in the writer's order
    std::optional<Row> loaded;  // the row as the window loaded it; none: the desk adds it
    std::optional<Row> wanted;  // what the desk wants; none: the desk deletes the row
};

struct Collision {
    enum class Kind {
        Field,          // the same column changed here and at another desk, differently
        Deleted,        // the row the desk changed was deleted at another desk
        Added,          // the key the desk adds was filled meanwhile, with other values
        ChangedDeleted  // the row the desk deletes was changed meanwhile
    };
    Kind kind = Kind::Field;
    QVariantList key;
    QString column;  // Field: the column; ChangedDeleted/Added: the first column that differs
    QVariant loaded, stored, wanted;
    // Field and Deleted: every column of the item that collided, `column`
    // first: the column alone, or its whole group (see ColumnGroups), whose
    // loaded, stored and wanted values are in the rows below. A window puts
    // all of them back as typed, so that its next save stores the item whole.
    QStringList columns;
    Row loadedRow, storedRow, wantedRow;
};

// Columns that a window shows as one value: a weekday's preferred time (its
// flag, zone, time and condition), an absence range (its start and end), a
// day's times, the mail login (its switch, user and password). Such a group
// is one item for the writer and for the window: changed here when any of its
// columns is, written whole (every column as the desk has it), and colliding
// whole when another desk changed any of its columns to another value, so that
// no save stores a value that is half one desk's and half the other's.
class ColumnGroups {
public:
    ColumnGroups() = default;
    ColumnGroups(std::initializer_list<QStringList> groups);
    void add(const QStringList& columns);
    bool isEmpty() const { return m_groups.isEmpty(); }

    // The group that holds column (names matched ignoring case); a column in
    // no group is a group of its own.
    QStringList groupOf(const QString& column) const;
    // The columns with the rest of each one's group after it, once each.
    QStringList widened(const QStringList& columns) const;
    // The columns that differ between two rows, widened to whole groups: what
    // a window puts back as typed after a collision.
    QStringList changedItems(const Row& before, const Row& after) const;

    // The groups of a table of the program: one declaration for every window
    // that writes the table. None: every column is a value of its own.
    static const ColumnGroups& of(const QString& table);

private:
    QList<QStringList> m_groups;
};

// Whether two stored values are one value: Null is apart from every text, the
// empty text included; numbers compare by value ("1" and 1.0 are one), texts as
// they stand.
bool sameValue(const QVariant& a, const QVariant& b);

// The changes between two sets of rows of one table, each row under its key:
// rows only in `loaded` are deleted, rows only in `wanted` added, rows in both
// that differ in a column of `wanted` changed; equal rows give no change.
std::vector<RowChange> changesBetween(const std::vector<std::pair<QVariantList, Row>>& loaded,
                                      const std::vector<std::pair<QVariantList, Row>>& wanted);

class RowWriter {
public:
    // Rows of `table` known by `keyColumns`; no key columns: a table of one row
    // (every key is the empty list). Table and column names are the program's
    // own, never a user's text. The table's column groups
    // (ColumnGroups::of) hold for every change.
    RowWriter(Connection& cn, QString table, QStringList keyColumns);

    // Reads each changed row again, inside the caller's transaction, and
    // returns the collisions; writes nothing.
    std::vector<Collision> check(const std::vector<RowChange>& changes);

    // check(), and when nothing collides writes only the fields this desk
    // changed (and that another desk has not set to the same value), the rows it
    // adds and the rows it deletes. Returns the collisions: empty means written.
    std::vector<Collision> apply(const std::vector<RowChange>& changes);

    // Rows written by the last apply().
    int written() const { return m_written; }

    // The stored row under key, its given columns read (with the lock on
    // PostgreSQL); none when there is no such row.
    std::optional<Row> read(const QVariantList& key, const QStringList& columns);

private:
    struct Plan {
        const RowChange* change = nullptr;
        enum class Op { None, Update, Insert, Delete } op = Op::None;
        QStringList columns;  // Update: the columns to write
    };
    std::vector<Collision> plan(const std::vector<RowChange>& changes, std::vector<Plan>* plans);
    QString whereKey() const;

    Connection& m_cn;
    QString m_table;
    QStringList m_keys;
    const ColumnGroups& m_groups;
    int m_written = 0;
};

} // namespace db
