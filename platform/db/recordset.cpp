/*
 * Copies a query's rows into memory and lets callers walk, read and edit them by position. open()
 * fills m_rows and takes the target table from the SQL text; m_pos and the m_deleted flags then
 * decide which row is current. setValue() and addNew() gather an edit in m_edit, and update()
 * sends it as one statement, with whereByKey() finding the stored row through a process-wide key
 * registry. The moves write a pending edit first, so a change of position can send SQL and throw.
 */
#include "platform/db/recordset.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

namespace db {

namespace {
QHash<QString, QStringList>& keyRegistry()
{
    static QHash<QString, QStringList> keys;
    return keys;
}
QMutex keyMutex;

// Takes the name after the first FROM that the pattern matches: for FROM a JOIN b it is a. Without
// a match the name is empty and open() makes the recordset read-only.
QString tableOf(const QString& sql)
{
    static const QRegularExpression re(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

void setTableKey(const QString& table, const QStringList& columns)
{
    QMutexLocker lock(&keyMutex);
    keyRegistry().insert(table.toLower(), columns);
}

// An unregistered table and one registered as a single row both give an empty list; whereByKey()
// reads the registry itself to tell them apart.
QStringList tableKey(const QString& table)
{
    QMutexLocker lock(&keyMutex);
    return keyRegistry().value(table.toLower());
}

void Recordset::open(Connection& cn, const QString& sql, const QVariantList& params, int cursorType, int lockType)
{
    Q_UNUSED(cursorType);
    // Cleared before the query runs, so that a throw leaves the recordset closed instead of
    // showing its former rows.
    m_open = false;
    QSqlQuery q = cn.query(sql, params);
    open(cn, q, sql, lockType);
}

void Recordset::open(Connection& cn, QSqlQuery& q, const QString& sql, int lockType)
{
    m_open = false;
    m_rows.clear();
    m_names.clear();
    m_index.clear();
    m_editMode = EditNone;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        m_names << rec.fieldName(i);
        // Of two columns with the same name the later wins: with id at 0 and 3, the name reads
        // column 3, and column 0 is reached by index.
        m_index.insert(rec.fieldName(i).toLower(), i);
    }
    const int n = rec.count();
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.isNull(i) ? QVariant() : q.value(i);
        m_rows.push_back(std::move(row));
    }
    // next() returns false both after the last row and on a failed fetch; lastError() tells them
    // apart.
    if (q.lastError().isValid())
        cn.raise(q.lastError(), sql);
    q.finish();
    m_cn = &cn;
    m_table = tableOf(sql);
    m_updatable = lockType != 1 && !m_table.isEmpty();
    m_deleted = QVector<bool>(m_rows.size(), false);
    m_deletedCount = 0;
    // With no rows, 0 equals m_rows.size(), so eof() holds, and bof() holds through the record
    // count.
    m_pos = 0;
    m_open = true;
}

void Recordset::close()
{
    if (!m_open)
        throw Error(QStringLiteral("レコードセットは開いていません"));
    // A pending edit is dropped here, not written.
    m_open = false;
    m_rows.clear();
    m_cn = nullptr;
    m_editMode = EditNone;
}

void Recordset::ensureOpen() const
{
    if (!m_open)
        throw Error(QStringLiteral("レコードセットは開いていません"));
}

void Recordset::ensureRow() const
{
    ensureOpen();
    // A row being added has no place in m_rows yet; value() takes its fields from m_edit, so m_pos
    // does not matter.
    if (m_editMode == EditAdd)
        return;
    if (m_pos < 0 || m_pos >= m_rows.size())
        throw Error(QStringLiteral("BOF または EOF のため、現在のレコードがありません"));
    if (m_deleted.at(m_pos))
        throw Error(QStringLiteral("現在のレコードは削除されています"));
}

void Recordset::ensureUpdatable() const
{
    ensureOpen();
    if (!m_updatable)
        throw Error(QStringLiteral("このレコードセットは更新できません"));
}

bool Recordset::bof() const
{
    ensureOpen();
    return m_pos < 0 || recordCount() == 0;
}

bool Recordset::eof() const
{
    ensureOpen();
    return m_pos >= m_rows.size();
}

void Recordset::flush()
{
    if (m_editMode != EditNone)
        update();
}

void Recordset::moveFirst()
{
    ensureOpen();
    flush();
    m_pos = 0;
    // Deleted rows stay in m_rows so that positions keep their meaning; the moves step over them.
    // With none left this ends at EOF.
    while (m_pos < m_rows.size() && m_deleted.at(m_pos))
        ++m_pos;
}

void Recordset::moveNext()
{
    ensureOpen();
    if (eof())
        throw Error(QStringLiteral("EOF を越えて移動できません"));
    // flush() may itself move: with 3 rows, a pending new row is stored at index 3 and becomes
    // current, and the step then reaches 4, EOF.
    flush();
    do
        ++m_pos;
    while (m_pos < m_rows.size() && m_deleted.at(m_pos));
}

void Recordset::movePrevious()
{
    ensureOpen();
    if (m_pos < 0)
        throw Error(QStringLiteral("BOF を越えて移動できません"));
    flush();
    do
        --m_pos;
    while (m_pos >= 0 && m_deleted.at(m_pos));
}

void Recordset::moveLast()
{
    ensureOpen();
    flush();
    m_pos = int(m_rows.size()) - 1;
    while (m_pos >= 0 && m_deleted.at(m_pos))
        --m_pos;
    if (m_pos < 0)
        m_pos = int(m_rows.size());  // nothing left: BOF and EOF
}

int Recordset::recordCount() const
{
    ensureOpen();
    return int(m_rows.size()) - m_deletedCount;
}

int Recordset::fieldCount() const
{
    ensureOpen();
    return int(m_names.size());
}

QString Recordset::fieldName(int index) const
{
    ensureOpen();
    return m_names.value(index);
}

bool Recordset::hasField(const QString& name) const
{
    return m_index.contains(name.toLower());
}

int Recordset::column(const QString& name) const
{
    ensureOpen();
    const auto it = m_index.constFind(name.toLower());
    if (it == m_index.constEnd())
        throw Error(QStringLiteral("項目 %1 はありません").arg(name));
    return *it;
}

QVariant Recordset::value(int index) const
{
    ensureRow();
    if (index < 0 || index >= m_names.size())
        throw Error(QStringLiteral("項目番号 %1 はありません").arg(index));
    return m_editMode != EditNone ? m_edit.at(index) : m_rows.at(m_pos).at(index);
}

QVariant Recordset::value(const QString& name) const
{
    return value(column(name));
}

QString Recordset::text(const QString& name) const
{
    const QVariant v = value(name);
    return v.isNull() ? QString() : v.toString();
}

qint64 Recordset::integer(const QString& name, qint64 def) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return def;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    // The text "12.9" fails as an integer but passes as a number, and the cast cuts it to 12.
    const double d = v.toDouble(&ok);
    if (ok)
        return qint64(d);
    throw Error(QStringLiteral("項目 %1 は数値ではありません").arg(name));
}

void Recordset::setValue(const QString& name, const QVariant& value)
{
    ensureUpdatable();
    const int c = column(name);
    // The first write copies the row to m_edit; m_rows keeps the old values, which whereByKey()
    // needs to find the stored row.
    if (m_editMode == EditNone) {
        ensureRow();
        m_edit = m_rows.at(m_pos);
        m_changed = QVector<bool>(m_names.size(), false);
        m_editMode = EditChange;
    }
    m_edit[c] = value;
    m_changed[c] = true;
}

void Recordset::addNew()
{
    ensureUpdatable();
    flush();
    m_edit = QVector<QVariant>(m_names.size());
    m_changed = QVector<bool>(m_names.size(), false);
    // m_pos is left alone, so cancelUpdate() makes the former row current again.
    m_editMode = EditAdd;
}

void Recordset::cancelUpdate()
{
    ensureOpen();
    m_editMode = EditNone;
}

QString Recordset::whereByKey(const QVector<QVariant>& row, QVariantList* params) const
{
    bool registered = false;
    QStringList key;
    {
        QMutexLocker lock(&keyMutex);
        const auto it = keyRegistry().constFind(m_table.toLower());
        registered = it != keyRegistry().constEnd();
        if (registered)
            key = *it;
    }
    // A table registered without key columns holds a single row.
    if (registered && key.isEmpty())
        return QStringLiteral("1 = 1");
    // A key column the query did not select cannot be compared, so one gap discards the key and
    // the row is matched by its selected columns.
    for (const QString& k : key)
        if (!m_index.contains(k.toLower())) {
            key.clear();
            break;
        }
    if (key.isEmpty())
        key = m_names;
    QStringList parts;
    for (const QString& k : key) {
        const QVariant v = row.at(m_index.value(k.toLower()));
        // In SQL, = against NULL is never true, so a null needs IS NULL and adds no parameter.
        if (v.isNull()) {
            parts << k + QStringLiteral(" IS NULL");
        } else {
            parts << k + QStringLiteral(" = ?");
            *params << v;
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

void Recordset::update()
{
    ensureUpdatable();
    if (m_editMode == EditNone)
        return;
    QVariantList params;
    QStringList columns;
    for (int i = 0; i < m_names.size(); ++i)
        if (m_changed.at(i)) {
            columns << m_names.at(i);
            params << m_edit.at(i);
        }
    if (m_editMode == EditAdd) {
        if (!columns.isEmpty()) {
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            m_cn->execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(m_table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                          params);
        }
        // The new row goes to the end of the snapshot whatever the query's order, and values the
        // database fills in are not read back.
        m_rows.push_back(m_edit);
        m_deleted.push_back(false);
        m_pos = int(m_rows.size()) - 1;
    } else if (!columns.isEmpty()) {
        QStringList sets;
        for (const QString& c : columns)
            sets << c + QStringLiteral(" = ?");
        // The old values are used, so a changed key column still finds its row. They follow the
        // SET values as the marks do: renaming id 5 binds the new name, then 5.
        const QString where = whereByKey(m_rows.at(m_pos), &params);
        const int rows = m_cn->execute(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_table, sets.join(QStringLiteral(", ")), where), params);
        if (rows == 0)
            throw Error(QStringLiteral("更新する行が見つかりません (%1)").arg(m_table));
        m_rows[m_pos] = m_edit;
    }
    // Reached after a successful write; a throw above leaves the edit pending, and the next move
    // tries it again unless cancelUpdate() drops it.
    m_editMode = EditNone;
}

void Recordset::deleteCurrent()
{
    ensureUpdatable();
    if (m_editMode == EditAdd) {
        m_editMode = EditNone;
        return;
    }
    ensureRow();
    // Unsaved changes are dropped and the row is matched by its stored values. It is flagged after
    // the statement, so a throw leaves it in the count.
    m_editMode = EditNone;
    QVariantList params;
    const QString where = whereByKey(m_rows.at(m_pos), &params);
    m_cn->execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, where), params);
    // As with the old client, the deleted row stays current until the next move.
    m_deleted[m_pos] = true;
    ++m_deletedCount;
}

} // namespace db
