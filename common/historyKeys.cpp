#include "common/historyKeys.h"

#include "common/mdlFrame.h"
#include "platform/db/upgrade.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <vector>

QString GfncEntryKey(const QVariantList& keyValues)
{
    QString k;
    for (const QVariant& v : keyValues) {
        if (v.isNull()) {
            k += QLatin1Char('-');
        } else {
            const QString t = v.toString();
            k += QString::number(t.size()) + QLatin1Char(':') + t;
        }
    }
    return k;
}

namespace {

// A history row without key that may record an entry: the row as the
// update finds it (patient and moment), and the entry's name.
struct Candidate {
    QString ptid;
    QString hdate;
    QString entry;
};

// The rows without key of one patient and moment: how many, and whether one
// of them has ope 99 (only a lone row is ever given a key).
struct RowsAt {
    int rows = 0;
    bool notSent = false;
};

} // namespace

int GfncKeyOldHistoryRows(db::Connection& cn, bool dryRun)
{
    for (const char* table : {"SYS_OPE", "PATIENT", "RC_LOG", "OT_LIST"})
        if (!db::tableExists(cn, QLatin1String(table)))
            return 0;
    // Before the step that adds the key column the rows have nothing to get;
    // that step's own count brings the upgrade here again with the column.
    if (!db::columnExists(cn, QStringLiteral("RC_LOG"), QStringLiteral("entkey")))
        return 0;

    // The rows without key (found by the key's index; none on every start but
    // the first after the history got its key, or a few that no entry can be
    // told for), by patient and moment.
    QHash<QString, QHash<QString, RowsAt>> rowsOf;
    {
        QSqlQuery q = cn.query(
            QStringLiteral("SELECT ptid, hdate, ope FROM RC_LOG WHERE entkey IS NULL AND ptid IS NOT NULL"));
        while (q.next()) {
            RowsAt& at = rowsOf[q.value(0).toString()][q.value(1).toString()];
            ++at.rows;
            at.notSent = at.notSent || q.value(2).toInt() == 99;
        }
    }
    if (rowsOf.isEmpty())
        return 0;

    // The attempted entries of those patients (one pass over the entries),
    // each with the rows it may be recorded by: the row of its lastdail's
    // moment, or, without lastdail, a row with ope 99 on its day. An entry
    // that exactly one moment fits, its row alone there, is that row's.
    std::vector<Candidate> found;
    QHash<QString, int> entriesOfRow;
    {
        QSqlQuery q = cn.query(QStringLiteral(
            "SELECT l.lastdail, l.recid, l.rcid, l.type, l.ptid, l.oymd, l.tymd, l.Stime, l.Msgid FROM OT_LIST l "
            "WHERE l.Status = 3 AND (l.type = 1 OR l.type = 3) AND l.ptid IN "
            "(SELECT r.ptid FROM RC_LOG r WHERE r.entkey IS NULL)"));
        while (q.next()) {
            const QString ptid = q.value(4).toString();
            const QHash<QString, RowsAt>& rows = rowsOf[ptid];
            const QString lastdail = q.value(0).toString();
            QString fits;  // the moment of the one row that fits
            int fitting = 0;
            if (!lastdail.isEmpty()) {
                const auto at = rows.constFind(lastdail);
                if (at != rows.cend()) {
                    fits = lastdail;
                    fitting = at->rows;
                }
            } else {
                const QString day = GfncNormalDate(q.value(5).toString());
                for (auto at = rows.cbegin(); !day.isEmpty() && at != rows.cend(); ++at)
                    if (at->notSent && at.key().left(10) == day) {
                        fits = at.key();
                        fitting += at->rows;
                    }
            }
            if (fitting != 1)
                continue;
            const QString entry = GfncEntryKey(
                {q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6), q.value(7), q.value(8)});
            found.push_back({ptid, fits, entry});
            ++entriesOfRow[ptid + QLatin1Char('\n') + fits];
        }
    }

    // The rows to be given a key: a row that one entry alone fits, each entry
    // once (two entries alike name one entry; the first one found keeps it).
    QJsonArray given;
    QSet<QString> entries;
    for (const Candidate& c : found) {
        if (entriesOfRow.value(c.ptid + QLatin1Char('\n') + c.hdate) != 1 || entries.contains(c.entry))
            continue;
        entries.insert(c.entry);
        given.append(QJsonArray{c.ptid, c.hdate, c.entry});
    }
    if (given.isEmpty())
        return 0;
    // All of them in one statement, the list bound as one JSON value: each
    // row by its stored patient and moment while it has no key, and only
    // with a key no row holds yet.
    const QString list =
        cn.engine() == db::Engine::PostgreSQL
            ? QStringLiteral("(SELECT e->>0 AS ptid, e->>1 AS moment, e->>2 AS entkey "
                             "FROM json_array_elements(CAST(? AS json)) AS e)")
            : QStringLiteral("(SELECT json_extract(value, '$[0]') AS ptid, json_extract(value, '$[1]') AS moment, "
                             "json_extract(value, '$[2]') AS entkey FROM json_each(?))");
    const QString unheld = QStringLiteral("NOT EXISTS (SELECT 1 FROM RC_LOG r WHERE r.entkey = g.entkey)");
    const QVariantList json{QString::fromUtf8(QJsonDocument(given).toJson(QJsonDocument::Compact))};
    if (dryRun)
        return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 AS g WHERE %2").arg(list, unheld), json).toInt();
    return qMax(0, cn.execute(QStringLiteral("UPDATE RC_LOG SET entkey = g.entkey FROM %1 AS g "
                                             "WHERE RC_LOG.ptid = g.ptid AND RC_LOG.hdate = g.moment "
                                             "AND RC_LOG.entkey IS NULL AND %2")
                                  .arg(list, unheld),
                              json));
}
