#include "common/bookingFrames.h"

#include <algorithm>

namespace bookingframes {

namespace {

bool hasNumber(const QVariant& rsvid)
{
    return !rsvid.isNull() && rsvid.toLongLong() != 0;
}

QString numberText(const QVariant& rsvid)
{
    return hasNumber(rsvid) ? QString::number(rsvid.toLongLong()) : QStringLiteral("-");
}

}  // namespace

bool sameBooking(const Frame& a, const Frame& b)
{
    return a.ptid == b.ptid && a.drid == b.drid && a.day == b.day && a.ttno == b.ttno && a.status == b.status
           && hasNumber(a.rsvid) == hasNumber(b.rsvid)
           && (!hasNumber(a.rsvid) || a.rsvid.toLongLong() == b.rsvid.toLongLong());
}

bool continues(const Frame& prev, const Frame& f)
{
    return !prev.etime.isEmpty() && prev.etime == f.stime && sameBooking(prev, f);
}

Mark markOf(const QVariant& startf)
{
    if (startf.isNull())
        return Mark::Open;
    bool numeric = false;
    const int v = startf.toInt(&numeric);
    if (!numeric)
        return Mark::Open;
    return v == 0 ? Mark::First : Mark::Following;
}

Reader::Reader(const QList<Frame>& frames)
{
    for (const Frame& f : frames)
        add(f);
}

QString Reader::keyAt(const Frame& f, const QString& time)
{
    return f.ptid + QLatin1Char('|') + QString::number(f.drid) + QLatin1Char('|')
           + f.day.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char('|') + QString::number(f.ttno)
           + QLatin1Char('|') + QString::number(f.status) + QLatin1Char('|') + numberText(f.rsvid)
           + QLatin1Char('|') + time;
}

void Reader::add(const Frame& f)
{
    const int i = int(m_frames.size());
    m_frames.append(f);
    m_byStart[keyAt(f, f.stime)].append(i);
    if (!f.etime.isEmpty())
        m_byEnd[keyAt(f, f.etime)].append(i);
}

bool Reader::isFirst(const Frame& f) const
{
    switch (markOf(f.startf)) {
    case Mark::First:
        return true;
    case Mark::Following:
        return false;
    case Mark::Open:
        break;
    }
    return !m_byEnd.contains(keyAt(f, f.stime));
}

QList<Frame> Reader::following(const Frame& first) const
{
    QList<Frame> out;
    if (hasNumber(first.rsvid) && markOf(first.startf) == Mark::First) {
        for (const Frame& g : m_frames) {
            if (g.drid != first.drid || g.day != first.day || g.ptid != first.ptid || !hasNumber(g.rsvid)
                || g.rsvid.toLongLong() != first.rsvid.toLongLong())
                continue;
            // startf 1, or Null continuing a frame of this booking.
            const Mark mark = markOf(g.startf);
            if (mark == Mark::Following || (mark == Mark::Open && !isFirst(g)))
                out.append(g);
        }
        std::sort(out.begin(), out.end(), [](const Frame& a, const Frame& b) { return a.stime < b.stime; });
        return out;
    }
    // The chain of frames whose start is where the previous one ends.
    Frame at = first;
    for (int guard = 0; guard < 24 * 60 && !at.etime.isEmpty(); ++guard) {
        const auto it = m_byStart.constFind(keyAt(at, at.etime));
        if (it == m_byStart.constEnd())
            break;
        const Frame* next = nullptr;
        for (int i : it.value()) {
            if (markOf(m_frames[i].startf) != Mark::First) {
                next = &m_frames[i];
                break;
            }
        }
        if (!next || next->etime.isEmpty() || next->etime <= next->stime)
            break;
        out.append(*next);
        at = *next;
    }
    return out;
}

QString firstFrameSql(const QString& r, const QString& p)
{
    return QStringLiteral(
               "(%1.startf = 0 OR (%1.startf IS NULL AND NOT EXISTS (SELECT 1 FROM RESERV %2 "
               "WHERE %2.drid = %1.drid AND %2.tymd = %1.tymd AND %2.ttno = %1.ttno AND %2.etime = %1.stime "
               "AND %2.ptid = %1.ptid AND %2.status = %1.status "
               "AND (%2.rsvid = %1.rsvid OR (COALESCE(%2.rsvid, 0) = 0 AND COALESCE(%1.rsvid, 0) = 0)))))")
        .arg(r, p);
}

}  // namespace bookingframes
