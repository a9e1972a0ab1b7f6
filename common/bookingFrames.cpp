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
    if (hasNumber(f.rsvid))
        m_byNumber[numberKey(f)].append(i);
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

QString Reader::numberKey(const Frame& f)
{
    return QString::number(f.drid) + QLatin1Char('|') + f.day.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char('|')
           + f.ptid + QLatin1Char('|') + numberText(f.rsvid);
}

QList<int> Reader::followingOf(const Frame& first) const
{
    QList<int> out;
    if (hasNumber(first.rsvid) && markOf(first.startf) == Mark::First) {
        for (int i : m_byNumber.value(numberKey(first))) {
            // startf 1, or Null continuing a frame of this booking.
            const Mark mark = markOf(m_frames[i].startf);
            if (mark == Mark::Following || (mark == Mark::Open && !isFirst(m_frames[i])))
                out.append(i);
        }
        std::stable_sort(out.begin(), out.end(),
                         [this](int a, int b) { return m_frames[a].stime < m_frames[b].stime; });
        return out;
    }
    // The chain of frames whose start is where the previous one ends.
    const Frame* at = &first;
    for (int guard = 0; guard < 24 * 60 && !at->etime.isEmpty(); ++guard) {
        const auto it = m_byStart.constFind(keyAt(*at, at->etime));
        if (it == m_byStart.constEnd())
            break;
        int next = -1;
        for (int i : it.value()) {
            if (markOf(m_frames[i].startf) != Mark::First) {
                next = i;
                break;
            }
        }
        if (next < 0 || m_frames[next].etime.isEmpty() || m_frames[next].etime <= m_frames[next].stime)
            break;
        out.append(next);
        at = &m_frames[next];
    }
    return out;
}

QList<Frame> Reader::following(const Frame& first) const
{
    QList<Frame> out;
    for (int i : followingOf(first))
        out.append(m_frames[i]);
    return out;
}

QList<int> Reader::followingAt(int index) const
{
    return followingOf(m_frames[index]);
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
