#include "common/bookingFrames.h"

#include "common/mdlFrame.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace bookingframes {

namespace {

bool hasNumber(const QVariant& rsvid)
{
    return !rsvid.isNull() && rsvid.toLongLong() != 0;
}

bool isCaller(const Frame& f)
{
    return f.ptid == QLatin1String(kCallerPtid);
}

// The caller of a frame of "XXXXXXXX" (name and telephone); empty for a
// patient, whose number says who he is.
QString callerOf(const Frame& f)
{
    return isCaller(f) ? f.fname + QChar(0x1f) + f.ftelno : QString();
}

// The patient, and for "XXXXXXXX" the caller, as one text.
QString whoOf(const Frame& f)
{
    return isCaller(f) ? f.ptid + QChar(0x1f) + callerOf(f) : f.ptid;
}

// Minutes since midnight of "hh:mm"; -1 when it is no time.
int minutesOf(const QString& hhmm)
{
    if (hhmm.size() != 5 || hhmm.at(2) != QLatin1Char(':'))
        return -1;
    int digits[4];
    const int at[4] = {0, 1, 3, 4};
    for (int k = 0; k < 4; ++k) {
        const char16_t c = hhmm.at(at[k]).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        digits[k] = c - u'0';
    }
    return (digits[0] * 10 + digits[1]) * 60 + digits[2] * 10 + digits[3];
}

}  // namespace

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

Reader::Key Reader::keyAt(const Frame& f, int time) const
{
    return keyWith(m_who.value(whoOf(f), -1), f, time);
}

Reader::Key Reader::keyWith(int who, const Frame& f, int time)
{
    Key k;
    k.who = who;
    k.drid = f.drid;
    k.day = f.day.toJulianDay();
    k.number = hasNumber(f.rsvid) ? f.rsvid.toLongLong() : 0;
    if (k.number == 0) {
        k.ttno = f.ttno;
        k.status = f.status;
    }
    k.time = time;
    return k;
}

void Reader::reserve(int n)
{
    m_frames.reserve(n);
    m_whoOf.reserve(n);
    m_start.reserve(n);
    m_key.reserve(n);
    m_mark.reserve(n);
    m_group.reserve(n);
    m_byEnd.head.reserve(n);
    m_byEnd.next.reserve(n);
}

Reader::Key Reader::numberKey(const Frame& f) const
{
    return keyAt(f, -1);
}

void Reader::Chain::add(const Key& k, int i)
{
    while (next.size() <= i)
        next.append(-1);
    auto it = head.find(k);
    if (it == head.end()) {
        head.insert(k, i);
        return;
    }
    // Kept in the order added: i goes to the end of the key's chain.
    int at = it.value();
    while (next[at] >= 0)
        at = next[at];
    next[at] = i;
}

void Reader::add(Frame&& f)
{
    const int i = int(m_frames.size());
    m_frames.append(std::move(f));
    index(i);
}

void Reader::add(const Frame& f)
{
    const int i = int(m_frames.size());
    m_frames.append(f);
    index(i);
}

void Reader::index(int i)
{
    const Frame& f = m_frames[i];
    const QString whoText = whoOf(f);
    auto found = m_who.constFind(whoText);
    if (found == m_who.constEnd())
        found = m_who.insert(whoText, int(m_who.size()));
    const int who = found.value();
    m_whoOf.append(who);
    const int start = minutesOf(f.stime);
    m_start.append(start);
    const Key k = keyWith(who, f, -1);
    m_key.append(k);
    m_mark.append(markOf(f.startf));
    m_resolved = false;
    if (k.number != 0) {
        auto it = m_groupOf.find(k);
        if (it == m_groupOf.end())
            it = m_groupOf.insert(k, int(m_groupOf.size()));
        m_group.append(it.value());
        m_byNumber.add(k, i);
        return;
    }
    m_group.append(-1);
    const int end = minutesOf(f.etime);
    if (end >= 0)
        m_byEnd.add(keyAtTime(i, end), i);
}

Reader::Key Reader::keyAtTime(int i, int time) const
{
    Key k = m_key[i];
    k.time = time;
    return k;
}

void Reader::resolve() const
{
    if (m_resolved)
        return;
    m_resolved = true;
    const int n = int(m_frames.size());
    m_firstOf = QList<int>(n, -1);
    // Every frame in time order (start, then place).
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        if (m_start[a] != m_start[b])
            return m_start[a] < m_start[b];
        return m_frames[a].ttno < m_frames[b].ttno;
    });

    // A number's frames: its first frame is the one marked startf 0 (the
    // earliest such), else the earliest one left open.
    const int groups = int(m_groupOf.size());
    QList<int> marked(groups, -1), open(groups, -1);
    for (int i : order) {
        const int g = m_group[i];
        if (g < 0)
            continue;
        const Mark mark = m_mark[i];
        if (mark == Mark::First && marked[g] < 0)
            marked[g] = i;
        else if (mark == Mark::Open && open[g] < 0)
            open[g] = i;
    }

    for (int i : order) {
        const Mark mark = m_mark[i];
        if (mark == Mark::First) {
            m_firstOf[i] = i;
            continue;
        }
        const int g = m_group[i];
        if (g >= 0) {
            m_firstOf[i] = marked[g] >= 0 ? marked[g] : open[g];
            continue;
        }
        // Without a number: the booking of the frame that ends where f
        // starts, up to that booking's length.
        int booking = -1;
        for (int p = m_byEnd.first(keyAtTime(i, m_start[i])); p >= 0; p = m_byEnd.next[p]) {
            if (p == i || !(m_start[p] < m_start[i]))
                continue;
            if (m_firstOf[p] >= 0) {
                booking = m_firstOf[p];
                break;
            }
        }
        if (mark == Mark::Following) {
            m_firstOf[i] = booking;
            continue;
        }
        if (booking >= 0) {
            const int start = m_start[booking];
            const int at = m_start[i];
            const int length = m_frames[booking].nexttmin;
            const bool bounded = length > 0 && start >= 0 && at >= 0;
            if (!bounded || at < start + length) {
                m_firstOf[i] = booking;
                continue;
            }
        }
        m_firstOf[i] = i;
    }

    // The members of each booking, in time order, in one flat list.
    m_memberAt = QList<int>(n + 1, 0);
    for (int i = 0; i < n; ++i)
        if (m_firstOf[i] >= 0 && m_firstOf[i] != i)
            ++m_memberAt[m_firstOf[i] + 1];
    for (int i = 0; i < n; ++i)
        m_memberAt[i + 1] += m_memberAt[i];
    m_members = QList<int>(m_memberAt[n], -1);
    QList<int> fill(m_memberAt.cbegin(), m_memberAt.cend() - 1);
    for (int i : order) {
        const int first = m_firstOf[i];
        if (first >= 0 && first != i)
            m_members[fill[first]++] = i;
    }
}

int Reader::indexOf(const Frame& f) const
{
    int found = -1;
    auto consider = [&](int i) {
        const Frame& g = m_frames[i];
        if (g.stime != f.stime || g.ttno != f.ttno)
            return false;
        if (g.etime == f.etime) {
            found = i;
            return true;
        }
        if (found < 0)
            found = i;
        return false;
    };
    if (hasNumber(f.rsvid)) {
        for (int i = m_byNumber.first(numberKey(f)); i >= 0; i = m_byNumber.next[i])
            if (consider(i))
                break;
        return found;
    }
    for (; m_byStartBuilt < m_frames.size(); ++m_byStartBuilt) {
        const int j = m_byStartBuilt;
        if (m_group[j] < 0)
            m_byStart.add(keyAtTime(j, m_start[j]), j);
    }
    for (int i = m_byStart.first(keyAt(f, minutesOf(f.stime))); i >= 0; i = m_byStart.next[i])
        if (consider(i))
            break;
    return found;
}

bool Reader::isFirst(const Frame& f) const
{
    const int i = indexOf(f);
    if (i < 0)
        return markOf(f.startf) != Mark::Following;
    return isFirstAt(i);
}

bool Reader::isFirstAt(int index) const
{
    resolve();
    return m_firstOf[index] == index;
}

QList<int> Reader::followingAt(int index) const
{
    resolve();
    if (m_firstOf[index] != index)
        return {};
    return m_members.mid(m_memberAt[index], m_memberAt[index + 1] - m_memberAt[index]);
}

QList<Frame> Reader::following(const Frame& first) const
{
    QList<Frame> out;
    const int i = indexOf(first);
    if (i < 0)
        return out;
    for (int j : followingAt(i))
        out.append(m_frames[j]);
    return out;
}

namespace {

// Minutes since midnight of a stored "hh:mm" column; Null for another spelling.
QString minutesSql(const QString& column)
{
    return QStringLiteral("(CASE WHEN %2 THEN CAST(SUBSTR(%1, 1, 2) AS INTEGER) * 60 "
                          "+ CAST(SUBSTR(%1, 4, 2) AS INTEGER) END)")
        .arg(column, GfncCanonicalTimeSql(column));
}

// The end of the booking that frame x begins, in minutes; Null when its
// nexttmin is not set (no bound).
QString boundSql(const QString& x)
{
    return QStringLiteral("(CASE WHEN COALESCE(%1.nexttmin, 0) > 0 THEN %2 + %1.nexttmin END)")
        .arg(x, minutesSql(x + QStringLiteral(".stime")));
}

// Same patient and, for "XXXXXXXX", the same caller.
QString sameCallerSql(const QString& a, const QString& b)
{
    return QStringLiteral("%2.ptid = %1.ptid AND (%1.ptid <> '%3' OR (COALESCE(%2.fname, '') = COALESCE(%1.fname, '') "
                          "AND COALESCE(%2.ftelno, '') = COALESCE(%1.ftelno, '')))")
        .arg(a, b, QLatin1String(kCallerPtid));
}

// b may continue a without a number: same doctor or item, day, place,
// patient and caller, status, and neither has a number.
QString sameChainSql(const QString& a, const QString& b)
{
    return QStringLiteral("%2.drid = %1.drid AND %2.tymd = %1.tymd AND %2.ttno = %1.ttno AND ").arg(a, b)
           + sameCallerSql(a, b)
           + QStringLiteral(" AND COALESCE(%2.status, 0) = COALESCE(%1.status, 0) AND COALESCE(%2.rsvid, 0) = 0")
                 .arg(a, b);
}

}  // namespace

QString firstFrameSql(const QString& r, QVariantList& params, const Scope& scope)
{
    // A numbered frame left open: no frame of its number marked first, and
    // none left open before it.
    const QString numbered =
        QStringLiteral("(COALESCE(%1.rsvid, 0) <> 0 AND NOT EXISTS (SELECT 1 FROM RESERV bf_g WHERE bf_g.drid = %1.drid "
                       "AND bf_g.tymd = %1.tymd AND bf_g.rsvid = %1.rsvid AND ")
            .arg(r)
        + sameCallerSql(r, QStringLiteral("bf_g"))
        + QStringLiteral(" AND (bf_g.startf = 0 OR (bf_g.startf IS NULL AND (bf_g.stime < %1.stime "
                         "OR (bf_g.stime = %1.stime AND bf_g.ttno < %1.ttno))))))")
              .arg(r);
    // A frame without a number: the chains of such frames, walked from the
    // frames nothing continues, each frame beginning a booking when it lies
    // past the length of the booking it would continue. Columns: the frame,
    // whether it begins a booking (head), whether it is in one (alive) and
    // where that booking ends (bound, Null for no end).
    QString anchorScope;
    if (scope)
        anchorScope = QStringLiteral(" AND (") + scope(QStringLiteral("bf_a"), params) + QStringLiteral(")");
    const QString cols = QStringLiteral("%1.drid, %1.tymd, %1.stime, %1.etime, %1.ttno, %1.ptid, %1.fname, "
                                        "%1.ftelno, %1.status");
    const QString chain =
        QStringLiteral("WITH RECURSIVE bf_chain(drid, tymd, stime, etime, ttno, ptid, fname, ftelno, status, head, "
                       "alive, bound) AS (SELECT ")
        + cols.arg(QStringLiteral("bf_a"))
        + QStringLiteral(", CASE WHEN bf_a.startf IS NULL OR bf_a.startf = 0 THEN 1 ELSE 0 END, "
                         "CASE WHEN bf_a.startf IS NULL OR bf_a.startf = 0 THEN 1 ELSE 0 END, ")
        + boundSql(QStringLiteral("bf_a"))
        + QStringLiteral(" FROM RESERV bf_a WHERE bf_a.ptid IS NOT NULL AND bf_a.ptid <> '' "
                         "AND COALESCE(bf_a.rsvid, 0) = 0")
        + anchorScope
        + QStringLiteral(" AND (bf_a.startf = 0 OR NOT EXISTS (SELECT 1 FROM RESERV bf_p WHERE ")
        + sameChainSql(QStringLiteral("bf_a"), QStringLiteral("bf_p"))
        + QStringLiteral(" AND bf_p.etime = bf_a.stime AND bf_p.stime < bf_a.stime))"
                         " UNION ALL SELECT ")
        + cols.arg(QStringLiteral("bf_c"))
        // Open and past the booking's end (or after no booking): a booking
        // of its own.
        + QStringLiteral(", CASE WHEN bf_c.startf IS NULL AND (bf_chain.alive = 0 OR (bf_chain.bound IS NOT NULL AND ")
        + minutesSql(QStringLiteral("bf_c.stime"))
        + QStringLiteral(" >= bf_chain.bound)) THEN 1 ELSE 0 END, "
                         "CASE WHEN bf_c.startf IS NULL THEN 1 ELSE bf_chain.alive END, "
                         "CASE WHEN bf_c.startf IS NULL AND (bf_chain.alive = 0 OR (bf_chain.bound IS NOT NULL AND ")
        + minutesSql(QStringLiteral("bf_c.stime"))
        + QStringLiteral(" >= bf_chain.bound)) THEN ")
        + boundSql(QStringLiteral("bf_c"))
        + QStringLiteral(" ELSE bf_chain.bound END FROM bf_chain JOIN RESERV bf_c ON ")
        + sameChainSql(QStringLiteral("bf_chain"), QStringLiteral("bf_c"))
        + QStringLiteral(" AND bf_c.stime = bf_chain.etime AND bf_c.stime < bf_c.etime "
                         "AND (bf_c.startf IS NULL OR bf_c.startf <> 0)) "
                         "SELECT drid, tymd, stime, etime, ttno FROM bf_chain WHERE head = 1");
    const QString numberless = QStringLiteral("(COALESCE(%1.rsvid, 0) = 0 AND (%1.drid, %1.tymd, %1.stime, %1.etime, "
                                              "%1.ttno) IN (")
                                   .arg(r)
                               + chain + QStringLiteral("))");
    return QStringLiteral("(%1.startf = 0 OR (%1.startf IS NULL AND (").arg(r) + numbered + QStringLiteral(" OR ")
           + numberless + QStringLiteral(")))");
}

}  // namespace bookingframes
