// The entry records of the patient mail: OT_SET and OT_LIST rows read into
// their records, an entry found by its key and written back.

#include "mail/recall.h"

#include "common/historyKeys.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QHash>

using namespace recall;

OtListRec gudtOtList;
OtListKey gudtOtListKey;
PatientRec gudtPatient;
OtSetRec gudtOtSet;

namespace recall {

qint32 int32Of(const db::Recordset& rs, const char* name)
{
    const QVariant v = rs.value(QLatin1String(name));
    return v.isNull() ? 0 : qint32(v.toLongLong());
}

QString textOf(const db::Recordset& rs, const char* name)
{
    const QVariant v = rs.value(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

int PfncRstToOtSet(const db::Recordset& rs, OtSetRec& rec)
{
    rec = OtSetRec{};
    try {
        if (rs.eof())
            return 1;
        rec.type = int32Of(rs, "type");
        rec.uflag = int32Of(rs, "Uflag");
        rec.odate = int32Of(rs, "Odate");
        rec.spday = textOf(rs, "Spday");
        rec.rcmsgid = int32Of(rs, "RcMsgid");
        rec.iymd = textOf(rs, "Iymd");
        rec.start1 = textOf(rs, "Start1");
        rec.end1 = textOf(rs, "End1");
        rec.start2 = textOf(rs, "Start2");
        rec.end2 = textOf(rs, "End2");
        rec.start3 = textOf(rs, "Start3");
        rec.end3 = textOf(rs, "End3");
        rec.calltime = int32Of(rs, "Calltime");
        rec.maxdailnum = int32Of(rs, "MaxDailnum");
        rec.dialint = int32Of(rs, "Dialint");
        rec.cstatus = int32Of(rs, "CStatus");
        rec.rcid = int32Of(rs, "Rcid");
        rec.rccom = textOf(rs, "Rccom");
        rec.Rcatrsv = int32Of(rs, "RcAtRsv");
        return -1;
    } catch (const db::Error&) {
        return 0;
    }
}

int PfncRstToOtList(const db::Recordset& rs, OtListRec& rec)
{
    rec = OtListRec{};
    try {
        if (rs.eof())
            return 1;
        rec.type = int32Of(rs, "type");
        rec.ptid = textOf(rs, "ptid");
        rec.oymd = textOf(rs, "oymd");
        rec.tymd = textOf(rs, "tymd");
        rec.msgid = int32Of(rs, "msgid");
        rec.dailnum = int32Of(rs, "dailnum");
        rec.lastdail = textOf(rs, "lastdail");
        rec.status = int32Of(rs, "status");
        rec.Stime = textOf(rs, "Stime");
        rec.recid = int32Of(rs, "Recid");
        rec.rcid = int32Of(rs, "Rcid");
        return -1;
    } catch (const db::Error&) {
        return 0;
    }
}

// The condition that finds a stored entry by its key: every column equal to
// what was read. A column read as Null is Null, or what an attempt's
// write-back (PfncUpdOtList) stores for it: the empty text (oymd, tymd,
// Stime; a recall's start) or 0 (rcid, Msgid); so the entry is found before
// and after a desk recorded it. The column names are the program's own.
QString keyCondition(const OtListKey& key, QVariantList& params)
{
    const std::pair<const char*, const QVariant*> columns[] = {
        {"recid", &key.recid}, {"rcid", &key.rcid},   {"type", &key.type},   {"ptid", &key.ptid},
        {"oymd", &key.oymd},   {"tymd", &key.tymd},   {"Stime", &key.Stime}, {"Msgid", &key.Msgid}};
    // What the write-back stores for a Null, by column.
    static const QHash<QString, QString> writtenBack{{QStringLiteral("rcid"), QStringLiteral("0")},
                                                     {QStringLiteral("oymd"), QStringLiteral("''")},
                                                     {QStringLiteral("tymd"), QStringLiteral("''")},
                                                     {QStringLiteral("Stime"), QStringLiteral("''")},
                                                     {QStringLiteral("Msgid"), QStringLiteral("0")}};
    QStringList where;
    for (const auto& [name, value] : columns) {
        const QString column = QLatin1String(name);
        if (value->isNull()) {
            const auto back = writtenBack.constFind(column);
            where << (back == writtenBack.constEnd()
                          ? column + QStringLiteral(" IS NULL")
                          : QStringLiteral("(") + column + QStringLiteral(" IS NULL OR ") + column +
                                QStringLiteral(" = ") + *back + QStringLiteral(")"));
        } else {
            where << QLatin1String(name) + QStringLiteral(" = ?");
            params << *value;
        }
    }
    return where.join(QStringLiteral(" AND "));
}

// A text written back: a field read from Null goes back as the empty text.
QVariant txt(const QString& s)
{
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

} // namespace recall

int PfncUpdOtList(const OtListRec& rec)
{
    if (rec.type != 1 && rec.type != 3)
        return 0;
    QVariantList params{txt(rec.oymd), txt(rec.tymd), rec.msgid, rec.dailnum, txt(rec.lastdail), rec.status,
                        txt(rec.Stime), rec.rcid};
    QString where;
    if (gudtOtListKey.type.isValid()) {
        // The entry this desk took, wherever it is stored.
        where = keyCondition(gudtOtListKey, params);
    } else {
        where = QStringLiteral("recid = ? AND type = ?");
        params << rec.recid << rec.type;
    }
    const int n = gadoCn->execute(
        QStringLiteral("UPDATE OT_LIST SET oymd = ?, tymd = ?, Msgid = ?, dailnum = ?, lastdail = ?, Status = ?, "
                       "Stime = ?, rcid = ? WHERE (Status = 0 OR Status = 1) AND ") +
            where,
        params);
    return n > 0 ? -1 : 0;
}

QString GfncClaimKey(const OtListKey& key)
{
    return GfncEntryKey({key.recid, key.rcid, key.type, key.ptid, key.oymd, key.tymd, key.Stime, key.Msgid});
}

namespace recall {

// Marks the entry attempted, lastdail when, only while it is still pending:
// of desks recording it at once, the first finds it and the others do not.
// Whether this call marked it.
bool markAttempted(const OtListKey& key, const QString& when)
{
    QVariantList params{when};
    const QString where = keyCondition(key, params);
    return gadoCn->execute(
               QStringLiteral("UPDATE OT_LIST SET Status = 3, lastdail = ? WHERE (Status = 0 OR Status = 1) AND ") + where,
               params) > 0;
}

} // namespace recall

int PfncGetOtSet(OtSetRec& rec, qint32 lngType, qint32 lngRcid)
{
    rec = OtSetRec{};
    if (lngType != 1 && lngType != 3)
        return -1;
    RecordsetPtr rs;
    if (GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM OT_SET WHERE type = ? AND rcid = ? LIMIT 1"), 3, 1, gadoCn,
                          {lngType, lngRcid}) != -1)
        return 0;
    int result = rs->eof() ? 1 : (PfncRstToOtSet(*rs, rec) == -1 ? -1 : 0);
    if (GfncCloseRecordset(rs) != -1)
        result = 0;
    return result;
}

int PfncSetOtSetStatus(qint32 lngType)
{
    if (lngType != 1 && lngType != 3)
        return 0;
    try {
        const int changed = gadoCn->execute(QStringLiteral("UPDATE OT_SET SET cstatus = 1 WHERE type = ? AND rcid = 0 "
                                                           "AND (cstatus IS NULL OR cstatus <> 2)"),
                                            {lngType});
        if (changed > 0) {
            gudtOtSet.cstatus = 1;
            return -1;
        }
        // No row changed: either the outside system holds it at 2, or it is gone.
        const QVariant v = gadoCn->scalar(QStringLiteral("SELECT cstatus FROM OT_SET WHERE type = ? AND rcid = 0 LIMIT 1"),
                                          {lngType});
        if (!v.isValid())
            return 0;
        gudtOtSet.cstatus = v.isNull() ? 0 : v.toInt();
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            GsubMailBusyBox();
        return 0;
    }
}
