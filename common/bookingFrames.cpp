#include "common/bookingFrames.h"
#include "common/bookingRow.h"

#include "common/mdlFrame.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace bookingframes {

namespace {

bool hasNumber(const QVariant& rsvid)
{
    return !rsvid.isNull() && rsvid.toLongLong() != 0;
}

// The patient, and for "XXXXXXXX" the caller (name and telephone), as one
// text; a patient's number says who he is.
QString whoText(const QString& ptid, const QString& fname, const QString& ftelno)
{
    const bool caller = ptid.size() == 8 && ptid.front() == u'X' && ptid == QLatin1String(kCallerPtid);
    return caller ? ptid + QChar(0x1f) + fname + QChar(0x1f) + ftelno : ptid;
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

int Reader::who(const QString& ptid, const QString& fname, const QString& ftelno)
{
    // Stored one up, so that 0 is a patient met now.
    int& number = m_who[whoText(ptid, fname, ftelno)];
    if (number == 0)
        number = int(m_who.size());
    return number - 1;
}

Entry Reader::entryOf(const Frame& f)
{
    Entry e;
    e.who = who(f.ptid, f.fname, f.ftelno);
    e.drid = f.drid;
    e.day = f.day.toJulianDay();
    e.start = minutesOf(f.stime);
    e.end = minutesOf(f.etime);
    e.ttno = f.ttno;
    e.number = hasNumber(f.rsvid) ? f.rsvid.toLongLong() : 0;
    e.mark = markOf(f.startf);
    e.status = f.status;
    e.nexttmin = f.nexttmin;
    return e;
}

Reader::Key Reader::keyAt(int i, int time) const
{
    const Entry& e = m_entries[i];
    Key k;
    k.who = e.who;
    k.drid = e.drid;
    k.day = e.day;
    k.number = e.number;
    if (e.number == 0) {
        k.ttno = e.ttno;
        k.status = e.status;
    }
    k.time = time;
    return k;
}

void Reader::reserve(int n)
{
    m_entries.reserve(n);
    m_who.reserve(qMin(n, 4096));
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
    m_entries.append(entryOf(f));
    m_frames.append(std::move(f));
    m_resolved = false;
}

void Reader::add(const Frame& f)
{
    m_entries.append(entryOf(f));
    m_frames.append(f);
    m_resolved = false;
}

void Reader::add(const Entry& e)
{
    m_entries.append(e);
    m_resolved = false;
}

namespace {

// The booking an entry may belong to: doctor or item, day, patient and
// caller, and its number; without a number also its place and status.
bool sameGroup(const Entry& x, const Entry& y)
{
    if (x.number != y.number || x.day != y.day || x.drid != y.drid || x.who != y.who)
        return false;
    return x.number != 0 || (x.ttno == y.ttno && x.status == y.status);
}

// Entries by that booking, and within it in time order: start, then place,
// then the order added.
bool groupLess(const Entry& x, const Entry& y, int a, int b)
{
    const auto key = [](const Entry& e, int i) {
        const bool chain = e.number == 0;
        return std::tuple(e.number, e.day, e.drid, e.who, chain ? e.ttno : 0, chain ? e.status : 0, e.start, e.ttno, i);
    };
    return key(x, a) < key(y, b);
}

// A digest of that booking: the entries of one group share it, those of two
// groups seldom do.
quint64 groupDigest(const Entry& e)
{
    quint64 h = 0x9e3779b97f4a7c15ULL;
    const auto mix = [&h](quint64 v) {
        h = (h ^ v) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    };
    mix(quint64(e.number));
    mix(quint64(e.day));
    mix(quint64(quint32(e.drid)) << 32 | quint32(e.who));
    if (e.number == 0)
        mix(quint64(quint32(e.ttno)) << 32 | quint32(e.status));
    return h;
}

}  // namespace

void Reader::resolve() const
{
    if (m_resolved)
        return;
    m_resolved = true;
    const int n = int(m_entries.size());
    const Entry* entries = m_entries.constData();
    m_firstOf = QList<int>(n, -1);
    int* firstOf = m_firstOf.data();

    // Every frame by the booking it may belong to, each such group in time
    // order: one sort by the groups' digests, then each group on its own.
    std::vector<int> order(static_cast<size_t>(n));
    {
        struct Slot {
            quint64 digest;
            int start;
            int ttno;
            int index;
        };
        std::vector<Slot> sorted(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            sorted[size_t(i)] = Slot{groupDigest(entries[i]), entries[i].start, entries[i].ttno, i};
        std::sort(sorted.begin(), sorted.end(), [](const Slot& x, const Slot& y) {
            return std::tie(x.digest, x.start, x.ttno, x.index) < std::tie(y.digest, y.start, y.ttno, y.index);
        });
        for (int i = 0; i < n; ++i)
            order[size_t(i)] = sorted[size_t(i)].index;
        // Two groups that share a digest are sorted apart by their fields.
        for (int from = 0; from < n;) {
            int to = from + 1;
            bool mixed = false;
            while (to < n && sorted[size_t(to)].digest == sorted[size_t(from)].digest) {
                mixed = mixed || !sameGroup(entries[order[size_t(from)]], entries[order[size_t(to)]]);
                ++to;
            }
            if (mixed)
                std::sort(order.begin() + from, order.begin() + to,
                          [entries](int a, int b) { return groupLess(entries[a], entries[b], a, b); });
            from = to;
        }
    }

    for (int from = 0; from < n;) {
        const Entry& head = entries[order[size_t(from)]];
        int to = from + 1;
        while (to < n && sameGroup(head, entries[order[size_t(to)]]))
            ++to;
        const int* group = order.data() + from;
        const int size = to - from;
        from = to;
        if (head.number != 0) {
            // A number's frames: its first frame is the one marked startf 0
            // (the earliest such), else the earliest one left open.
            int marked = -1, open = -1;
            for (int k = 0; k < size; ++k) {
                const int i = group[k];
                const Mark mark = entries[i].mark;
                if (mark == Mark::First && marked < 0)
                    marked = i;
                else if (mark == Mark::Open && open < 0)
                    open = i;
            }
            for (int k = 0; k < size; ++k) {
                const int i = group[k];
                firstOf[i] = entries[i].mark == Mark::First ? i : (marked >= 0 ? marked : open);
            }
            continue;
        }
        for (int k = 0; k < size; ++k) {
            const int i = group[k];
            const Entry& e = entries[i];
            if (e.mark == Mark::First) {
                firstOf[i] = i;
                continue;
            }
            // The booking of the frame that ends where this one starts (the
            // first added of such frames that is in a booking), up to that
            // booking's length. Those frames start earlier: they stand
            // before it in the group.
            int before = -1;
            for (int j = 0; j < k; ++j) {
                const int p = group[j];
                const Entry& f = entries[p];
                if (f.end >= 0 && f.end == e.start && f.start < e.start && firstOf[p] >= 0
                    && (before < 0 || p < before))
                    before = p;
            }
            const int booking = before >= 0 ? firstOf[before] : -1;
            if (e.mark == Mark::Following) {
                firstOf[i] = booking;
                continue;
            }
            if (booking >= 0) {
                const int start = entries[booking].start;
                const int length = entries[booking].nexttmin;
                const bool bounded = length > 0 && start >= 0 && e.start >= 0;
                if (!bounded || e.start < start + length) {
                    firstOf[i] = booking;
                    continue;
                }
            }
            firstOf[i] = i;
        }
    }

    // The members of each booking, in time order, in one flat list (a
    // booking's frames are all in its group, in the group's order).
    m_memberAt = QList<int>(n + 1, 0);
    int* memberAt = m_memberAt.data();
    for (int i = 0; i < n; ++i)
        if (firstOf[i] >= 0 && firstOf[i] != i)
            ++memberAt[firstOf[i] + 1];
    for (int i = 0; i < n; ++i)
        memberAt[i + 1] += memberAt[i];
    m_members = QList<int>(memberAt[n], -1);
    int* members = m_members.data();
    std::vector<int> fill(memberAt, memberAt + n);
    for (const int i : order) {
        const int first = firstOf[i];
        if (first >= 0 && first != i)
            members[fill[size_t(first)]++] = i;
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
    // Frames given as entries are found by index only.
    if (m_frames.size() != m_entries.size())
        return -1;
    // The frame's key as the frames added have it; a patient the reader
    // never met is in none of them.
    const int who = m_who.value(whoText(f.ptid, f.fname, f.ftelno)) - 1;
    if (who < 0)
        return -1;
    for (; m_byStartBuilt < m_entries.size(); ++m_byStartBuilt)
        m_byStart.add(keyAt(m_byStartBuilt, m_entries[m_byStartBuilt].start), m_byStartBuilt);
    Key k;
    k.who = who;
    k.drid = f.drid;
    k.day = f.day.toJulianDay();
    k.number = hasNumber(f.rsvid) ? f.rsvid.toLongLong() : 0;
    if (k.number == 0) {
        k.ttno = f.ttno;
        k.status = f.status;
    }
    k.time = minutesOf(f.stime);
    for (int i = m_byStart.first(k); i >= 0; i = m_byStart.next[i])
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

// The end of the booking that frame x begins, in minutes; Null when its
// nexttmin is not set (no bound).
QString boundSql(const QString& x)
{
    return QStringLiteral("(CASE WHEN COALESCE(%1.nexttmin, 0) > 0 THEN %2 + %1.nexttmin END)")
        .arg(x, GfncStoredMinutesSql(x + QStringLiteral(".stime")));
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
        + QStringLiteral(" FROM RESERV bf_a WHERE ") + GfncRowHeldSql(QStringLiteral("bf_a.ptid"))
        + QStringLiteral(" AND COALESCE(bf_a.rsvid, 0) = 0")
        + anchorScope
        + QStringLiteral(" AND (bf_a.startf = 0 OR NOT EXISTS (SELECT 1 FROM RESERV bf_p WHERE ")
        + sameChainSql(QStringLiteral("bf_a"), QStringLiteral("bf_p"))
        + QStringLiteral(" AND bf_p.etime = bf_a.stime AND bf_p.stime < bf_a.stime))"
                         " UNION ALL SELECT ")
        + cols.arg(QStringLiteral("bf_c"))
        // Open and past the booking's end (or after no booking): a booking
        // of its own.
        + QStringLiteral(", CASE WHEN bf_c.startf IS NULL AND (bf_chain.alive = 0 OR (bf_chain.bound IS NOT NULL AND ")
        + GfncStoredMinutesSql(QStringLiteral("bf_c.stime"))
        + QStringLiteral(" >= bf_chain.bound)) THEN 1 ELSE 0 END, "
                         "CASE WHEN bf_c.startf IS NULL THEN 1 ELSE bf_chain.alive END, "
                         "CASE WHEN bf_c.startf IS NULL AND (bf_chain.alive = 0 OR (bf_chain.bound IS NOT NULL AND ")
        + GfncStoredMinutesSql(QStringLiteral("bf_c.stime"))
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
