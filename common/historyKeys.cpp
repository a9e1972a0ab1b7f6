#include "common/historyKeys.h"

#include "common/mdlFrame.h"
#include "platform/db/upgrade.h"

#include <QHash>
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

    // Every pairing of a row without key with an attempted entry of its
    // patient that it may record; rows of one patient and moment come back
    // once each, so that they are counted apart.
    struct Pairing {
        QString ptid;
        QString hdate;
        bool fits = false;  // the row records the entry by the rules above
    };
    QHash<QString, std::vector<Pairing>> byEntry;
    {
        QSqlQuery q = cn.query(QStringLiteral(
            "SELECT r.ptid, r.hdate, r.ope, l.lastdail, l.recid, l.rcid, l.type, l.ptid, l.oymd, l.tymd, l.Stime, "
            "l.Msgid FROM OT_LIST l INNER JOIN RC_LOG r ON r.ptid = l.ptid "
            "WHERE r.entkey IS NULL AND l.Status = 3 AND (l.type = 1 OR l.type = 3) "
            "AND (r.hdate = l.lastdail OR l.lastdail IS NULL OR l.lastdail = '')"));
        while (q.next()) {
            Pairing p;
            p.ptid = q.value(0).toString();
            p.hdate = q.value(1).toString();
            const QString lastdail = q.value(3).toString();
            if (!lastdail.isEmpty()) {
                p.fits = lastdail == p.hdate;
            } else {
                const QString day = GfncNormalDate(q.value(8).toString());
                p.fits = q.value(2).toInt() == 99 && !day.isEmpty() && p.hdate.left(10) == day;
            }
            const QString entry = GfncEntryKey(
                {q.value(4), q.value(5), q.value(6), q.value(7), q.value(8), q.value(9), q.value(10), q.value(11)});
            byEntry[entry].push_back(p);
        }
    }

    // An entry that exactly one row fits, that row alone at its patient and
    // moment (the update finds it by them).
    std::vector<Candidate> found;
    QHash<QString, int> entriesOfRow;
    for (auto it = byEntry.cbegin(); it != byEntry.cend(); ++it) {
        const Pairing* only = nullptr;
        int fitting = 0;
        for (const Pairing& p : it.value())
            if (p.fits) {
                only = &p;
                ++fitting;
            }
        if (fitting != 1)
            continue;
        int alike = 0;
        for (const Pairing& p : it.value())
            alike += p.ptid == only->ptid && p.hdate == only->hdate;
        if (alike != 1)
            continue;
        found.push_back({only->ptid, only->hdate, it.key()});
        ++entriesOfRow[only->ptid + QLatin1Char('\n') + only->hdate];
    }

    QSqlQuery taken = cn.prepare(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE entkey = ?"));
    QSqlQuery give = cn.prepare(
        QStringLiteral("UPDATE RC_LOG SET entkey = ? WHERE ptid = ? AND hdate = ? AND entkey IS NULL"));
    int given = 0;
    for (const Candidate& c : found) {
        // A row that another entry fits too stays without key.
        if (entriesOfRow.value(c.ptid + QLatin1Char('\n') + c.hdate) != 1)
            continue;
        cn.run(taken, {c.entry});
        const bool held = taken.next() && taken.value(0).toInt() > 0;
        taken.finish();
        if (held)
            continue;
        if (dryRun) {
            ++given;
            continue;
        }
        cn.run(give, {c.entry, c.ptid, c.hdate});
        given += give.numRowsAffected() > 0 ? 1 : 0;
        give.finish();
    }
    return given;
}
