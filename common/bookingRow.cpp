/*
 * Turns a stored booking row's times and patient number into the minutes and the holder it stands
 * for, and writes the same tests as SQL conditions. The holder test and the span rule each exist
 * in a C++ and an SQL form, so a change to one must be made in the other. The patient condition is
 * composed from the held, caller and mark conditions, which keeps the kinds of holder apart.
 */
#include "common/bookingRow.h"

#include "common/blanks.h"
#include "common/mdlFrame.h"

namespace {

constexpr int kDayMinutes = 24 * 60;
const QString kCaller = QString::fromLatin1(kRsvCallerPtid);

} // namespace

const QStringList& GfncPseudoPtids()
{
    static const QStringList pseudo{QStringLiteral("ATCALL"), QStringLiteral("CNFRM"), QStringLiteral("GIDNCE"),
                                    QStringLiteral("RECALL"), QStringLiteral("CANCELL")};
    return pseudo;
}

bool GfncIsPseudoPtid(const QString& ptid)
{
    const QStringView key = GfncWithoutBlanks(QStringView(ptid));
    for (const QString& p : GfncPseudoPtids())
        if (key == p)
            return true;
    return false;
}

RsvHolder GfncRowHolder(const QVariant& ptid)
{
    if (ptid.isNull())
        return RsvHolder::Free;
    const QString text = ptid.toString();
    // A number of blanks alone is not empty, so it passes this test and ends as Patient.
    if (text.isEmpty())
        return RsvHolder::Free;
    if (GfncIsPseudoPtid(text))
        return RsvHolder::Pseudo;
    // The caller's mark as every path compares it, exactly.
    return text == kCaller ? RsvHolder::Caller : RsvHolder::Patient;
}

RsvRowHold GfncRowHoldOf(int start, int end, qint32 ttno, const QVariant& ptid)
{
    RsvRowHold h;
    h.place = ttno;
    h.holder = GfncRowHolder(ptid);
    if (start < 0) {
        h.wholeDay = true;
        h.from = 0;
        h.to = kDayMinutes;
    } else {
        h.from = start;
        // Minutes 540 to 570 stay as they are; 540 to 540, or an end of -1, becomes 540 to 541, so
        // from < to holds.
        h.to = end > start ? end : start + 1;
    }
    return h;
}

RsvRowHold GfncRowHold(const QString& stime, const QString& etime, qint32 ttno, const QVariant& ptid)
{
    return GfncRowHoldOf(GfncStoredMinutes(stime), GfncStoredMinutes(etime), ttno, ptid);
}

QString GfncRowMeetsSql(const QString& stimeColumn, const QString& etimeColumn, int start, int end,
                        QVariantList& params)
{
    // from < max(end, start + 1) AND to > start, with from and to as
    // GfncRowHoldOf reads them: no start, the whole day; an end not after
    // the start, the start's minute.
    const QString s = GfncStoredMinutesSql(stimeColumn);
    const QString e = GfncStoredMinutesSql(etimeColumn);
    // The values follow the order of the placeholders. A NULL end makes the CASE comparison
    // unknown, which falls to ELSE and so to start + 1.
    params << qMax(end, start + 1) << start;
    return QStringLiteral("(%1 IS NULL OR (%1 < ? AND (CASE WHEN %2 > %1 THEN %2 ELSE %1 + 1 END) > ?))").arg(s, e);
}

QString GfncRowFreeSql(const QString& ptidColumn)
{
    return QStringLiteral("(%1 IS NULL OR %1 = '')").arg(ptidColumn);
}

QString GfncRowHeldSql(const QString& ptidColumn, bool indexed)
{
    if (!indexed)
        return QStringLiteral("(COALESCE(%1, '') <> '')").arg(ptidColumn);
    // NOT GfncRowFreeSql, written out as the planners best read it.
    return QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(ptidColumn);
}

QString GfncRowCallerSql(const QString& ptidColumn)
{
    return QStringLiteral("(%1 = '%2')").arg(ptidColumn, kCaller);
}

QString GfncRowPseudoSql(const QString& ptidColumn)
{
    QStringList marks;
    for (const QString& p : GfncPseudoPtids())
        marks << QLatin1Char('\'') + p + QLatin1Char('\'');
    return QStringLiteral("(%1 IN (%2))").arg(GfncWithoutBlanksSql(ptidColumn), marks.join(QStringLiteral(", ")));
}

QString GfncRowPatientSql(const QString& ptidColumn)
{
    // For a Null number the held part is already false, so the whole is false, not unknown.
    return QStringLiteral("(%1 AND NOT %2 AND NOT %3)")
        .arg(GfncRowHeldSql(ptidColumn), GfncRowCallerSql(ptidColumn), GfncRowPseudoSql(ptidColumn));
}
