/*
 * Saves edited rows while detecting changes made to them elsewhere since they were loaded.
 * changesBetween() turns the loaded and the wanted rows into a list of changes; RowWriter::plan()
 * reads each row's stored state again and compares loaded, stored and wanted values, giving either
 * a planned statement or a collision. apply() writes when no change collides, and check() runs the
 * same comparison without writing. ColumnGroups names columns that form one value, so that they
 * are compared and written together. No transaction is opened here: the caller needs one around
 * apply() for the reads and the writes to belong together.
 */
#include "platform/db/rowedit.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

namespace db {

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The value of column in row, the name matched ignoring case; an invalid
// QVariant when the row has no such column.
QVariant valueOf(const Row& row, const QString& column, bool* present = nullptr)
{
    // The exact name is tried first, and the keys are scanned without regard to case when that
    // misses.
    auto it = row.constFind(column);
    if (it == row.constEnd()) {
        for (it = row.constBegin(); it != row.constEnd(); ++it) {
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                break;
        }
    }
    // The returned QVariant is null both for a missing column and for a stored null; present tells
    // the two apart.
    if (present)
        *present = it != row.constEnd();
    return it == row.constEnd() ? QVariant() : it.value();
}

bool containsColumn(const QStringList& columns, const QString& column)
{
    return columns.contains(column, Qt::CaseInsensitive);
}

// The first column of `columns` whose value differs between a and b; empty when none does.
QString firstDifference(const Row& a, const Row& b, const QStringList& columns)
{
    for (const QString& c : columns) {
        if (!sameValue(valueOf(a, c), valueOf(b, c)))
            return c;
    }
    return {};
}

// Makes one text of a key for hashing. The zero character between parts keeps "1","23" apart from
// "12","3", and a null part has a mark of its own, so it differs from the empty text. The number 7
// and the text "7" give the same key.
QString keyText(const QVariantList& key)
{
    QStringList parts;
    for (const QVariant& v : key)
        parts << (v.isNull() ? QStringLiteral("\x01") : v.toString());
    return parts.join(QChar(0));
}

} // namespace

// Null equals null and nothing else, so null against 0 is a difference. When either side has a
// number type, both are read as numbers if they can be: 5 equals "5.0" and " 5 ". Two texts are
// compared as written, so "5" and "5.0" differ.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool aNull = a.isNull() || !a.isValid();
    const bool bNull = b.isNull() || !b.isValid();
    if (aNull || bNull)
        return aNull == bNull;
    if (isNumber(a) || isNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toString().trimmed().toDouble(&okA);
        const double y = b.toString().trimmed().toDouble(&okB);
        if (okA && okB)
            return x == y;
    }
    return a.toString() == b.toString();
}

// A change with no loaded row is an addition, one with no wanted row a deletion, and one with both
// an edit. With keys 1 and 2 loaded, and 2 (edited) and 3 wanted, the result is an edit of 2, an
// addition of 3, then a deletion of 1. Additions and edits keep the order of wanted; deletions
// follow in the order of loaded.
std::vector<RowChange> changesBetween(const std::vector<std::pair<QVariantList, Row>>& loaded,
                                      const std::vector<std::pair<QVariantList, Row>>& wanted)
{
    // Holds pointers into loaded, which stays unchanged for the length of the call.
    QHash<QString, const Row*> before;
    for (const auto& [key, row] : loaded)
        before.insert(keyText(key), &row);
    QHash<QString, bool> seen;
    std::vector<RowChange> changes;
    for (const auto& [key, row] : wanted) {
        const QString k = keyText(key);
        seen.insert(k, true);
        const Row* old = before.value(k, nullptr);
        if (!old) {
            changes.push_back({key, std::nullopt, row});
            continue;
        }
        // Only the wanted row's columns are compared: a loaded column that the wanted row leaves
        // out is not a change.
        if (!firstDifference(*old, row, row.keys()).isEmpty())
            changes.push_back({key, *old, row});
    }
    for (const auto& [key, row] : loaded) {
        if (!seen.contains(keyText(key)))
            changes.push_back({key, row, std::nullopt});
    }
    return changes;
}

// The groups are looked up by m_table because the parameter has been moved from. Members are
// initialised in the order of their declaration, so m_table must stay declared before m_groups.
RowWriter::RowWriter(Connection& cn, QString table, QStringList keyColumns)
    : m_cn(cn), m_table(std::move(table)), m_keys(std::move(keyColumns)), m_groups(ColumnGroups::of(m_table))
{
}

ColumnGroups::ColumnGroups(std::initializer_list<QStringList> groups)
{
    for (const QStringList& g : groups)
        add(g);
}

void ColumnGroups::add(const QStringList& columns)
{
    // A group of one column adds nothing, as groupOf() already answers with the column itself when
    // it finds no group.
    if (columns.size() > 1)
        m_groups << columns;
}

QStringList ColumnGroups::groupOf(const QString& column) const
{
    for (const QStringList& g : m_groups) {
        if (containsColumn(g, column))
            return g;
    }
    return {column};
}

// Adds to each column the rest of its group, without repeats and ignoring case. For table dr_sch,
// Startt1 alone becomes Startt1, Endt1; a column without a group stays alone.
QStringList ColumnGroups::widened(const QStringList& columns) const
{
    QStringList out;
    for (const QString& c : columns) {
        if (containsColumn(out, c))
            continue;
        out << c;
        for (const QString& g : groupOf(c)) {
            if (!containsColumn(out, g))
                out << g;
        }
    }
    return out;
}

// A column present on one side and missing from the other counts as changed, even when its value
// is null. The result is widened, so one changed column brings its whole group.
QStringList ColumnGroups::changedItems(const Row& before, const Row& after) const
{
    QStringList changed;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        bool had = false;
        const QVariant b = valueOf(before, it.key(), &had);
        if (!had || !sameValue(b, it.value()))
            changed << it.key();
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        bool has = false;
        valueOf(after, it.key(), &has);
        if (!has)
            changed << it.key();
    }
    return widened(changed);
}

// The table is built once, on first use, and the returned reference stays valid until the program
// ends. Its keys must be written in lower case, because the lookup lowers the name it is given.
const ColumnGroups& ColumnGroups::of(const QString& table)
{
    // The program's tables whose windows show one value in several columns.
    static const QHash<QString, ColumnGroups> declared = [] {
        QHash<QString, ColumnGroups> d;
        // Appends the number to each name: "Startt" and "Endt" with 2 give Startt2 and Endt2.
        auto numbered = [](std::initializer_list<const char*> names, int n) {
            QStringList g;
            for (const char* name : names)
                g << QString::fromLatin1(name) + QString::number(n);
            return g;
        };
        // A patient's preferred time of a weekday: wanted or not, its zone,
        // its time and the condition on the time.
        ColumnGroups patient;
        for (int day = 1; day <= 7; ++day)
            patient.add(numbered({"hopef", "hzone", "htime", "hcond"}, day));
        d.insert(QStringLiteral("patient"), patient);
        // A doctor's absence range of a day: its start and its end.
        ColumnGroups schedule;
        for (int k = 1; k <= 8; ++k)
            schedule.add(numbered({"Startt", "Endt"}, k));
        d.insert(QStringLiteral("dr_sch"), schedule);
        // A weekday's hours: the morning and afternoon bands, read together
        // (one band ends before the other starts).
        d.insert(QStringLiteral("week"),
                 ColumnGroups{{QStringLiteral("start1"), QStringLiteral("end1"), QStringLiteral("start2"),
                               QStringLiteral("end2")}});
        // The mail login: whether the server wants one, the account and its
        // password; and the mail server with whether it is reached without
        // encryption (allowed only for a server of the clinic's own network).
        d.insert(QStringLiteral("sys_ope"),
                 ColumnGroups{{QStringLiteral("Pop"), QStringLiteral("mluser"), QStringLiteral("mlpwd")},
                              {QStringLiteral("Smtp"), QStringLiteral("mltls")}});
        // A date of the clinic calendar: its name and its kind (national
        // holiday, other closed day, working day) are one entry.
        const ColumnGroups calendarEntry{{QStringLiteral("hname"), QStringLiteral("htype")}};
        d.insert(QStringLiteral("holiday"), calendarEntry);
        d.insert(QStringLiteral("openday"), calendarEntry);
        return d;
    }();
    static const ColumnGroups none;
    const auto it = declared.constFind(table.toLower());
    return it == declared.constEnd() ? none : it.value();
}

// The marks follow the order of m_keys, so a key's values must be given in that same order, and a
// table without key columns takes an empty key.
QString RowWriter::whereKey() const
{
    if (m_keys.isEmpty())
        return {};  // a table of one row
    QStringList terms;
    for (const QString& k : m_keys)
        terms << k + QStringLiteral(" = ?");
    return QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// Returns the stored row, or nullopt when no row has the key. The result is keyed by the names
// asked for, not by the database's own spelling, so later lookups find them.
std::optional<Row> RowWriter::read(const QVariantList& key, const QStringList& columns)
{
    QStringList cols = columns;
    if (cols.isEmpty())
        cols = m_keys;
    // With neither columns nor keys, a constant is selected: the query then shows just whether the
    // row exists.
    if (cols.isEmpty())
        cols << QStringLiteral("1");
    QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + m_table +
                  whereKey();
    // PostgreSQL locks the row until the transaction ends, so the values compared in plan() cannot
    // be changed by another session before apply() writes. Outside a transaction the lock ends
    // with the statement and this no longer holds.
    if (m_cn.engine() == Engine::PostgreSQL)
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = m_cn.query(sql, key);
    if (!q.next())
        return std::nullopt;
    Row row;
    for (int i = 0; i < cols.size(); ++i)
        row.insert(cols.at(i), q.value(i));
    return row;
}

// Decides what to do with each change without writing anything. It appends one Plan per change, in
// the same order, even when nothing is to be done, and goes on after a collision so that the
// caller gets the collisions of the other rows too.
std::vector<Collision> RowWriter::plan(const std::vector<RowChange>& changes, std::vector<Plan>* plans)
{
    std::vector<Collision> collisions;
    for (const RowChange& change : changes) {
        Plan p;
        // Kept by address: the plans are usable only while the caller's changes vector lives
        // unmodified.
        p.change = &change;
        if (!change.loaded && !change.wanted) {
            plans->push_back(p);
            continue;
        }
        // The read must cover what is compared below: the wanted columns with their groups, and
        // the loaded columns, which may include some that the wanted row lacks.
        QStringList columns = change.wanted ? change.wanted->keys() : change.loaded->keys();
        if (change.wanted)
            columns = m_groups.widened(columns);
        if (change.loaded) {
            for (const QString& c : change.loaded->keys()) {
                if (!containsColumn(columns, c))
                    columns << c;
            }
        }
        const std::optional<Row> stored = read(change.key, columns);

        if (change.loaded && change.wanted) {
            const Row& loaded = *change.loaded;
            const Row& wanted = *change.wanted;
            // Item by item: a column with the rest of its group. The desk's
            // value of a column of the group it left alone is the loaded one.
            QStringList seen;
            for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
                if (containsColumn(seen, it.key()))
                    continue;
                QStringList item;
                for (const QString& c : m_groups.groupOf(it.key())) {
                    bool inWanted = false, inLoaded = false;
                    valueOf(wanted, c, &inWanted);
                    valueOf(loaded, c, &inLoaded);
                    // The column met first in wanted leads the item, since a collision names
                    // item.first(). Group columns known to neither row are left out, as there is
                    // no value to write for them.
                    if (c.compare(it.key(), Qt::CaseInsensitive) == 0)
                        item.prepend(it.key());
                    else if (inWanted || inLoaded)
                        item << c;
                }
                seen << item;
                Row before, now, desk;
                bool changedHere = false;
                bool changedThere = false;
                bool asHere = true;
                for (const QString& c : item) {
                    bool inWanted = false, hadIt = false;
                    const QVariant w = valueOf(wanted, c, &inWanted);
                    const QVariant l = valueOf(loaded, c, &hadIt);
                    const QVariant mine = inWanted ? w : l;
                    desk.insert(c, mine);
                    if (hadIt)
                        before.insert(c, l);
                    // A column that was not loaded counts as changed here, because there is no
                    // earlier value to show that the desk left it alone.
                    if (!hadIt || !sameValue(l, mine))
                        changedHere = true;
                    if (stored) {
                        const QVariant s = valueOf(*stored, c);
                        now.insert(c, s);
                        if (!sameValue(s, mine))
                            asHere = false;
                        // Taken over the whole item: in table week, if this desk moves end1 from
                        // 12 to 13 while another has moved start1 from 9 to 10, the item collides
                        // although the two touched different columns.
                        if (hadIt && !sameValue(s, l))
                            changedThere = true;
                    }
                }
                if (!changedHere)
                    continue;  // not changed here: whatever is stored stays
                const QString first = item.first();
                // The row is gone, so one collision stands for it and its remaining items are not
                // looked at. A row the desk did not change does not get here and raises none.
                if (!stored) {
                    Collision c{Collision::Kind::Deleted, change.key, first, valueOf(before, first), {},
                                valueOf(desk, first)};
                    c.columns = item;
                    c.loadedRow = before;
                    c.wantedRow = desk;
                    collisions.push_back(c);
                    break;
                }
                if (asHere)
                    continue;  // the other desk made the same change
                if (changedThere) {
                    Collision c{Collision::Kind::Field, change.key, first, valueOf(before, first),
                                valueOf(now, first), valueOf(desk, first)};
                    c.columns = item;
                    c.loadedRow = before;
                    c.storedRow = now;
                    c.wantedRow = desk;
                    collisions.push_back(c);
                    continue;
                }
                // The item whole, as the desk has it.
                for (const QString& c : item) {
                    // Reached when the stored item still has its loaded values, so writing it
                    // undoes nobody's change. Columns of other items stay out of the UPDATE and
                    // keep what is stored.
                    if (!containsColumn(p.columns, c))
                        p.columns << c;
                }
            }
            if (!p.columns.isEmpty())
                p.op = Plan::Op::Update;
        } else if (change.wanted) {
            // An addition whose key is already stored is no collision if the stored row has the
            // same values in the wanted columns; it then needs no statement.
            if (!stored) {
                p.op = Plan::Op::Insert;
            } else {
                const QString diff = firstDifference(*change.wanted, *stored, change.wanted->keys());
                if (!diff.isEmpty())
                    collisions.push_back({Collision::Kind::Added, change.key, diff, {}, valueOf(*stored, diff),
                                          valueOf(*change.wanted, diff)});
            }
        } else if (stored) {
            // A deletion goes ahead only if the loaded columns still have their loaded values. A
            // row already gone needs no statement and is no collision.
            const QString diff = firstDifference(*change.loaded, *stored, change.loaded->keys());
            if (diff.isEmpty())
                p.op = Plan::Op::Delete;
            else
                collisions.push_back({Collision::Kind::ChangedDeleted, change.key, diff,
                                      valueOf(*change.loaded, diff), valueOf(*stored, diff), {}});
        }
        plans->push_back(p);
    }
    return collisions;
}

// Takes the same row locks as apply() on PostgreSQL, since both read through plan().
std::vector<Collision> RowWriter::check(const std::vector<RowChange>& changes)
{
    std::vector<Plan> plans;
    return plan(changes, &plans);
}

// All changes are planned before the first write, so one collision anywhere means that nothing is
// written and m_written stays 0. An empty result means that the planned statements were run.
std::vector<Collision> RowWriter::apply(const std::vector<RowChange>& changes)
{
    m_written = 0;
    std::vector<Plan> plans;
    std::vector<Collision> collisions = plan(changes, &plans);
    if (!collisions.empty())
        return collisions;

    QHash<QString, QSqlQuery> prepared;  // one statement per shape, reused
    // The SQL text is the key: three edits that set the same columns share one prepared statement,
    // and an edit with other columns prepares its own.
    auto runSql = [&](const QString& sql, const QVariantList& params) {
        auto it = prepared.find(sql);
        if (it == prepared.end())
            it = prepared.insert(sql, m_cn.prepare(sql));
        m_cn.run(*it, params);
    };
    for (const Plan& p : plans) {
        const RowChange& c = *p.change;
        switch (p.op) {
        case Plan::Op::None:
            // This continues the outer loop, so a change without a statement is not counted in
            // m_written.
            continue;
        case Plan::Op::Update: {
            QStringList sets;
            QVariantList params;
            for (const QString& col : p.columns) {
                sets << col + QStringLiteral(" = ?");
                bool inWanted = false;
                const QVariant w = valueOf(*c.wanted, col, &inWanted);
                // A group column missing from the wanted row is written with its loaded value, the
                // same value that plan() compared for it.
                params << (inWanted ? w : valueOf(*c.loaded, col));
            }
            params << c.key;
            runSql(QStringLiteral("UPDATE ") + m_table + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                       whereKey(),
                   params);
            break;
        }
        case Plan::Op::Insert: {
            QStringList cols = m_keys;
            QVariantList params = c.key;
            for (auto it = c.wanted->constBegin(); it != c.wanted->constEnd(); ++it) {
                // Key columns already come from c.key; taking them from the wanted row as well
                // would name a column twice in the INSERT.
                if (containsColumn(m_keys, it.key()))
                    continue;
                cols << it.key();
                params << it.value();
            }
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            runSql(QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                       QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                   params);
            break;
        }
        case Plan::Op::Delete:
            runSql(QStringLiteral("DELETE FROM ") + m_table + whereKey(), c.key);
            break;
        }
        ++m_written;
    }
    return {};
}

} // namespace db
