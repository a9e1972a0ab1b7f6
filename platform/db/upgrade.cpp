#include "platform/db/upgrade.h"

#include "platform/db/script.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace db {

namespace {

bool isIdentifier(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Reads the literals of "(v1, v2, ...)" starting at s[pos] == '('; false on
// anything else or on text after the closing parenthesis.
bool parseValues(const QString& s, qsizetype pos, QVariantList* values)
{
    QVariantList out;
    qsizetype i = pos + 1;
    const auto skipBlanks = [&] {
        while (i < s.size() && s[i].isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= s.size())
            return false;
        if (s[i] == QLatin1Char('\'')) {
            QString text;
            ++i;
            for (;;) {
                if (i >= s.size())
                    return false;
                if (s[i] == QLatin1Char('\'')) {
                    if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            out << text;
        } else {
            const qsizetype start = i;
            while (i < s.size() && s[i] != QLatin1Char(',') && s[i] != QLatin1Char(')') && !s[i].isSpace())
                ++i;
            const QString word = s.mid(start, i - start);
            if (word.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
                out << QVariant();
            } else {
                bool ok = false;
                const qlonglong n = word.toLongLong(&ok);
                if (!ok)
                    return false;
                out << n;
            }
        }
        skipBlanks();
        if (i >= s.size())
            return false;
        if (s[i] == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (s[i] != QLatin1Char(')'))
            return false;
        ++i;
        break;
    }
    skipBlanks();
    if (i != s.size())
        return false;
    *values = out;
    return true;
}

// What a statement that creates the table, an index on it, or inserts into
// it matches (one pattern for the whole script).
QRegularExpression buildsTable(const QString& table)
{
    const QString name = QRegularExpression::escape(table);
    return QRegularExpression(
        QStringLiteral("^\\s*(CREATE\\s+TABLE\\s+%1\\s*\\(|CREATE\\s+(UNIQUE\\s+)?INDEX\\s+\\w+\\s+ON\\s+%1\\s*\\(|"
                       "INSERT\\s+INTO\\s+%1\\s*\\()")
            .arg(name),
        QRegularExpression::CaseInsensitiveOption);
}

using Step = UpgradeStep;

// Adds the key column keyColumn (VARCHAR(40)) to table and gives every row
// there a key of its own, drawn by the database (randomKeySql): one statement
// for the whole table, in the upgrade's one transaction, so a desk that starts
// meanwhile waits for the table and then finds every row keyed. Returns what
// addMissingColumn does.
int addKeyColumn(Connection& cn, const QString& table, const QString& keyColumn, bool dryRun)
{
    const int added = addMissingColumn(cn, table, keyColumn, QStringLiteral("VARCHAR(40)"), dryRun);
    if (added == 0 || dryRun)
        return added;
    cn.execute(QStringLiteral("UPDATE %1 SET %2 = %3").arg(table, keyColumn, randomKeySql(cn.engine())));
    return added;
}

// The steps, oldest first. Each is written so that it finds what is missing
// whatever version built the database; a schema change adds its step here.
const QList<Step>& steps()
{
    static const QList<Step> list{
        // The message catalogue: the rows added since the database was built.
        // A row the clinic changed keeps its text.
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingRows(cn, statements, QStringLiteral("ERR_MSG"), QStringLiteral("msgid"), dryRun);
        },
        // The lock row of the patient numbers.
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingTable(cn, statements, QStringLiteral("PT_ID"), dryRun);
        },
        // The entries of outgoing mail that a desk has taken to send.
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingTable(cn, statements, QStringLiteral("MAIL_CLAIM"), dryRun);
        },
        // Their mark of a mail handed to the server (a table built before it).
        [](Connection& cn, const QStringList&, bool dryRun) {
            return addMissingColumn(cn, QStringLiteral("MAIL_CLAIM"), QStringLiteral("clsend"),
                                    QStringLiteral("INTEGER"), dryRun);
        },
        // The entry a send-history row records, one row per entry.
        [](Connection& cn, const QStringList&, bool dryRun) {
            return addMissingColumn(cn, QStringLiteral("RC_LOG"), QStringLiteral("entkey"),
                                    QStringLiteral("VARCHAR(255)"), dryRun);
        },
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingIndex(cn, statements, QStringLiteral("RC_LOG"), QStringLiteral("ux_rc_log_entkey"),
                                   dryRun);
        },
        // The entries whose mail certainly did not go, apart from the history.
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingTable(cn, statements, QStringLiteral("MAIL_FAILED"), dryRun);
        },
        // The lookups of a number the mail entries and the send history
        // still name.
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingIndex(cn, statements, QStringLiteral("OT_LIST"), QStringLiteral("ix_ot_list_ptid"), dryRun);
        },
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingIndex(cn, statements, QStringLiteral("RC_LOG"), QStringLiteral("ix_rc_log_ptid"), dryRun);
        },
        // The key that tells a doctor or item from another one given its
        // number later: the rows there get a key each with the column.
        [](Connection& cn, const QStringList&, bool dryRun) {
            return addKeyColumn(cn, QStringLiteral("DOCTOR"), QStringLiteral("drkey"), dryRun);
        },
        // The key that tells a patient from another one given her number
        // later, and keeps her the same one through a corrected name.
        [](Connection& cn, const QStringList&, bool dryRun) {
            return addKeyColumn(cn, QStringLiteral("PATIENT"), QStringLiteral("ptkey"), dryRun);
        },
        // The lookup of the patients another program wrote without a key.
        [](Connection& cn, const QStringList& statements, bool dryRun) {
            return addMissingIndex(cn, statements, QStringLiteral("PATIENT"), QStringLiteral("ix_patient_ptkey"),
                                   dryRun);
        },
    };
    return list;
}

} // namespace

QString randomKeySql(Engine engine)
{
    return engine == Engine::PostgreSQL ? QStringLiteral("CAST(gen_random_uuid() AS VARCHAR(40))")
                                        : QStringLiteral("lower(hex(randomblob(16)))");
}

bool parseInsert(const QString& statement, ScriptInsert* out)
{
    static const QRegularExpression head(
        QStringLiteral("^\\s*INSERT\\s+INTO\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*\\(([^)]*)\\)\\s*VALUES\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(statement);
    if (!m.hasMatch())
        return false;
    QStringList columns;
    for (const QString& c : m.captured(2).split(QLatin1Char(','))) {
        const QString name = c.trimmed();
        if (!isIdentifier(name))
            return false;
        columns << name;
    }
    QVariantList values;
    if (!parseValues(statement, m.capturedEnd() - 1, &values) || values.size() != columns.size())
        return false;
    out->table = m.captured(1);
    out->columns = columns;
    out->values = values;
    return true;
}

int addMissingRows(Connection& cn, const QStringList& statements, const QString& table, const QString& keyColumn,
                   bool dryRun)
{
    if (!isIdentifier(table) || !isIdentifier(keyColumn))
        throw Error(QStringLiteral("invalid table or column name"));
    // Names come from this program's own script and are checked as plain
    // identifiers; every value is bound.
    QSet<qlonglong> present;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT %1 FROM %2").arg(keyColumn, table));
        while (q.next())
            if (!q.value(0).isNull())
                present.insert(q.value(0).toLongLong());
    }
    // The missing rows, each set of rows naming the same columns written by
    // one INSERT of many rows (a few statements for the whole catalogue).
    QList<ScriptInsert> missing;
    for (const QString& statement : statements) {
        ScriptInsert row;
        if (!parseInsert(statement, &row) || row.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype k = -1;
        for (qsizetype i = 0; i < row.columns.size(); ++i)
            if (row.columns[i].compare(keyColumn, Qt::CaseInsensitive) == 0)
                k = i;
        if (k < 0 || row.values[k].isNull())
            continue;
        const qlonglong key = row.values[k].toLongLong();
        if (present.contains(key))
            continue;
        present.insert(key);
        missing << row;
    }
    if (dryRun)
        return int(missing.size());
    // Well inside both engines' limits on the values of one statement.
    constexpr qsizetype kMaxValues = 5000;
    for (qsizetype first = 0; first < missing.size();) {
        const QStringList& columns = missing[first].columns;
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        QStringList rows;
        QVariantList values;
        qsizetype next = first;
        while (next < missing.size() && missing[next].columns == columns
               && values.size() + columns.size() <= qMax(kMaxValues, columns.size())) {
            rows << row;
            values << missing[next].values;
            ++next;
        }
        cn.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                       .arg(table, columns.join(QStringLiteral(", ")), rows.join(QStringLiteral(", "))),
                   values);
        first = next;
    }
    return int(missing.size());
}

bool tableExists(Connection& cn, const QString& table)
{
    if (!isIdentifier(table))
        throw Error(QStringLiteral("invalid table name"));
    if (cn.engine() == Engine::SQLite)
        return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ? "
                                        "COLLATE NOCASE"),
                         {table})
                   .toInt()
               > 0;
    // Unquoted names are folded to lower case; the tables live in the
    // session's own schema.
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                                    "AND tablename = ?"),
                     {table.toLower()})
               .toInt()
           > 0;
}

bool columnExists(Connection& cn, const QString& table, const QString& column)
{
    if (!isIdentifier(table) || !isIdentifier(column))
        throw Error(QStringLiteral("invalid table or column name"));
    if (!tableExists(cn, table))
        return false;
    QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
    const bool present = q.record().indexOf(column) >= 0;  // names compare without case
    q.finish();
    return present;
}

int addMissingColumn(Connection& cn, const QString& table, const QString& column, const QString& type, bool dryRun)
{
    if (!isIdentifier(table) || !isIdentifier(column))
        throw Error(QStringLiteral("invalid table or column name"));
    if (!tableExists(cn, table))
        return 0;  // the step that adds the table builds it whole
    if (columnExists(cn, table, column))
        return 0;
    if (!dryRun)
        cn.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
    return 1;
}

bool indexExists(Connection& cn, const QString& index)
{
    if (!isIdentifier(index))
        throw Error(QStringLiteral("invalid index name"));
    if (cn.engine() == Engine::SQLite)
        return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ? "
                                        "COLLATE NOCASE"),
                         {index})
                   .toInt()
               > 0;
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() "
                                    "AND indexname = ?"),
                     {index.toLower()})
               .toInt()
           > 0;
}

int addMissingIndex(Connection& cn, const QStringList& statements, const QString& table, const QString& index,
                    bool dryRun)
{
    if (!isIdentifier(table) || !isIdentifier(index))
        throw Error(QStringLiteral("invalid table or index name"));
    if (!tableExists(cn, table) || indexExists(cn, index))
        return 0;  // the step that adds the table builds its indexes too
    const QRegularExpression re(QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\s+%1\\s+ON\\s+%2\\s*\\(")
                                    .arg(QRegularExpression::escape(index), QRegularExpression::escape(table)),
                                QRegularExpression::CaseInsensitiveOption);
    for (const QString& statement : statements) {
        if (!re.match(statement).hasMatch())
            continue;
        if (!dryRun)
            cn.execute(statement);  // this program's own script, run as it stands
        return 1;
    }
    return 0;
}

int addMissingTable(Connection& cn, const QStringList& statements, const QString& table, bool dryRun)
{
    if (tableExists(cn, table))
        return 0;
    // Only a database of this system gets a table: one that holds its
    // settings and patients.
    if (!tableExists(cn, QStringLiteral("SYS_OPE")) || !tableExists(cn, QStringLiteral("PATIENT")))
        return 0;
    const QRegularExpression builds = buildsTable(table);
    QStringList build;
    for (const QString& statement : statements)
        if (builds.match(statement).hasMatch())
            build << statement;
    if (build.isEmpty())
        return 0;
    if (dryRun)
        return 1;
    // The statements are this program's own script, run as they stand.
    for (const QString& statement : build)
        cn.execute(statement);
    return 1;
}

UpgradeResult upgradeDatabase(Connection& cn, const QString& script, const QList<UpgradeStep>& more)
{
    UpgradeResult r;
    const QStringList statements = splitScript(script);
    const QList<Step> all = steps() + more;
    // A database held by another desk's upgrade of the same moment: this one
    // waits for it (up to the busy wait) and looks again; what the other
    // added is then found, and nothing is missing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        r = UpgradeResult();
        try {
            // Looked at first without a transaction: a database already up
            // to date (every start but the first after an update) is never
            // written.
            int missing = 0;
            for (const Step& step : all)
                missing += step(cn, statements, true);
            if (missing == 0) {
                r.ok = true;
                return r;
            }
            // Looked at again under the write lock, so that two desks starting
            // at once add each row once (on PostgreSQL the later one fails on
            // the key, or waits for the first and finds what it added).
            Transaction tx(cn);
            int added = 0;
            for (const Step& step : all)
                added += step(cn, statements, false);
            if (tx.commit({}) == Commit::Kept) {
                r.ok = true;
                r.added = added;
                return r;
            }
            // Looked at again below: what is there tells what became of it.
            r.unconfirmed = true;
            r.error = QStringLiteral("データベースとの接続が途中で切れたため、追加したかどうかを確かめられませんでした");
        } catch (const Error& e) {
            r.error = e.storageKind() == Error::Storage::None ? e.text() : e.driverText();
            r.busy = e.busy();
        }
        // Another desk starting at the same moment may have brought it up to
        // date first (on PostgreSQL this one then fails on what that one
        // added): nothing missing now is up to date.
        try {
            if (cn.inTransaction())
                cn.rollback();
            int missing = 0;
            for (const Step& step : all)
                missing += step(cn, statements, true);
            if (missing == 0) {
                r.ok = true;
                r.busy = false;
                r.unconfirmed = false;
                r.error.clear();
                return r;
            }
        } catch (const Error&) {
            // told as the failure above
        }
        if (!r.busy)
            break;
    }
    return r;
}

} // namespace db
