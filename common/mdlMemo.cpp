#include "common/mdlMemo.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "platform/db/rowedit.h"

#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const QString kSelect = QStringLiteral("SELECT ymd, memo, fcolor, fname, fsize, fbold, fitalic, fstrikethru, "
                                       "funderline, bcolr FROM MEMO WHERE ymd = ?");

const QStringList kColumns{QStringLiteral("memo"),  QStringLiteral("fcolor"),      QStringLiteral("fname"),
                           QStringLiteral("fsize"), QStringLiteral("fbold"),       QStringLiteral("fitalic"),
                           QStringLiteral("fstrikethru"), QStringLiteral("funderline"), QStringLiteral("bcolr")};

// Font sizes a memo box can take, in points.
constexpr double kMinSize = 1;
constexpr double kMaxSize = 1638;

db::Connection& mainConnection()
{
    if (!gadoCn || !gadoCn->isOpen())
        throw db::Error(QStringLiteral("データベースに接続されていません。"));
    return *gadoCn;
}

QString checkedKey(const QDate& day)
{
    if (!day.isValid())
        throw std::invalid_argument("日付が正しくありません。");
    return GfncMemoKey(day);
}

// The stored key of the day's memo row, however the row spells the day
// ("2024/5/4", "2024/05/04 "): the zero-padded key when that row is stored
// or none is, else the least of the other spellings stored. The read and the
// save both take this row, so that a day has one memo whatever its spelling.
QString storedKey(db::Connection& cn, const QDate& day)
{
    const QString padded = checkedKey(day);
    QVariantList params;
    QSqlQuery q = cn.query(QStringLiteral("SELECT ymd FROM MEMO WHERE ") + GfncStoredDaySql(QStringLiteral("ymd"), day, params),
                           params);
    QString least;
    while (q.next()) {
        const QString text = q.value(0).toString();
        if (text == padded)
            return padded;
        if (least.isNull() || text < least)
            least = text;
    }
    return least.isNull() ? padded : least;
}

bool flag(const QVariant& v)
{
    return !v.isNull() && v.toLongLong() != 0;
}

// An empty text is stored as the empty text, never as Null.
QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// A stored row as a box's properties; a Null or unusable column gives that
// property's default.
MemoRec fromRow(const QVariant& memo, const QVariant& fcolor, const QVariant& fname, const QVariant& fsize,
                const QVariant& fbold, const QVariant& fitalic, const QVariant& fstrikethru, const QVariant& funderline,
                const QVariant& bcolr)
{
    const MemoRec def;
    MemoRec rec;
    if (!memo.isNull())
        rec.memo = memo.toString();
    rec.fcolor = colorcode::fromVariant(fcolor, def.fcolor);
    const QString face = fname.toString().trimmed();
    if (!face.isEmpty())
        rec.fname = face;
    bool ok = false;
    const double size = fsize.toDouble(&ok);
    if (ok && size >= kMinSize && size <= kMaxSize)
        rec.fsize = size;
    rec.fbold = flag(fbold);
    rec.fitalic = flag(fitalic);
    rec.fstrikethru = flag(fstrikethru);
    rec.funderline = flag(funderline);
    rec.bcolr = colorcode::fromVariant(bcolr, def.bcolr);
    return rec;
}

MemoRec fromRow(const db::Row& row)
{
    return fromRow(row.value(kColumns[0]), row.value(kColumns[1]), row.value(kColumns[2]), row.value(kColumns[3]),
                   row.value(kColumns[4]), row.value(kColumns[5]), row.value(kColumns[6]), row.value(kColumns[7]),
                   row.value(kColumns[8]));
}

// A box's properties as the columns of its row.
db::Row toRow(const MemoRec& box)
{
    return {{kColumns[0], text(box.memo)},
            {kColumns[1], box.fcolor},
            {kColumns[2], text(box.fname)},
            {kColumns[3], std::round(box.fsize * 10000) / 10000},
            {kColumns[4], box.fbold ? 1 : 0},
            {kColumns[5], box.fitalic ? 1 : 0},
            {kColumns[6], box.fstrikethru ? 1 : 0},
            {kColumns[7], box.funderline ? 1 : 0},
            {kColumns[8], box.bcolr}};
}

// Each property from the side that changed it against base: mine when both did.
MemoRec mergeLook(const MemoRec& base, const MemoRec& stored, const MemoRec& mine)
{
    auto pick = [](const auto& b, const auto& s, const auto& m) { return m != b ? m : s; };
    MemoRec r;
    r.fcolor = pick(base.fcolor, stored.fcolor, mine.fcolor);
    r.fname = pick(base.fname, stored.fname, mine.fname);
    r.fsize = pick(base.fsize, stored.fsize, mine.fsize);
    r.fbold = pick(base.fbold, stored.fbold, mine.fbold);
    r.fitalic = pick(base.fitalic, stored.fitalic, mine.fitalic);
    r.fstrikethru = pick(base.fstrikethru, stored.fstrikethru, mine.fstrikethru);
    r.funderline = pick(base.funderline, stored.funderline, mine.funderline);
    r.bcolr = pick(base.bcolr, stored.bcolr, mine.bcolr);
    return r;
}

QStringList linesOf(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Directions of a longest common subsequence table, two bits a cell.
class Steps {
public:
    enum Step : quint8 { Match = 0, SkipA = 1, SkipB = 2 };
    Steps(qsizetype rows, qsizetype cols) : m_cols(cols), m_bits((rows * cols + 3) / 4, 0) {}
    void set(qsizetype i, qsizetype j, Step s)
    {
        const qsizetype k = i * m_cols + j;
        m_bits[k / 4] = quint8(m_bits[k / 4] | (s << ((k % 4) * 2)));
    }
    Step at(qsizetype i, qsizetype j) const
    {
        const qsizetype k = i * m_cols + j;
        return Step((m_bits[k / 4] >> ((k % 4) * 2)) & 3);
    }

private:
    qsizetype m_cols;
    std::vector<quint8> m_bits;
};

// Aligns the lines of side with the lines of base: for each base line, the
// side line it is kept as, or -1. The alignment keeps as many lines as any
// can (a longest common subsequence); among those, it keeps the base lines
// marked in prefer where it has a choice. That choice matters for twins,
// equal lines of which a desk kept only some: the other desk's choice is
// taken where it fits, so that the same twin counts as kept at both desks.
std::vector<int> alignLines(const QStringList& base, const QStringList& side, const std::vector<bool>& prefer)
{
    const qsizetype n = base.size(), m = side.size();
    std::vector<int> kept(size_t(n), -1);
    if (n == 0 || m == 0)
        return kept;
    // A kept line is worth more than every preference together.
    const qint64 keep = n + 1;
    std::vector<qint64> previous(size_t(m + 1), 0), current(size_t(m + 1), 0);
    Steps steps(n, m);
    for (qsizetype i = 0; i < n; ++i) {
        current[0] = 0;
        const qint64 worth = keep + (prefer[size_t(i)] ? 1 : 0);
        for (qsizetype j = 0; j < m; ++j) {
            qint64 best = previous[size_t(j + 1)];
            Steps::Step step = Steps::SkipA;
            if (current[size_t(j)] > best) {
                best = current[size_t(j)];
                step = Steps::SkipB;
            }
            if (base[i] == side[j] && previous[size_t(j)] + worth > best) {
                best = previous[size_t(j)] + worth;
                step = Steps::Match;
            }
            current[size_t(j + 1)] = best;
            steps.set(i, j, step);
        }
        std::swap(previous, current);
    }
    for (qsizetype i = n - 1, j = m - 1; i >= 0 && j >= 0;) {
        switch (steps.at(i, j)) {
        case Steps::Match:
            kept[size_t(i--)] = int(j--);
            break;
        case Steps::SkipA:
            --i;
            break;
        default:
            --j;
            break;
        }
    }
    return kept;
}

std::vector<bool> keptLines(const std::vector<int>& alignment)
{
    std::vector<bool> kept(alignment.size());
    for (size_t i = 0; i < alignment.size(); ++i)
        kept[i] = alignment[i] >= 0;
    return kept;
}

int keptAtBoth(const std::vector<int>& a, const std::vector<int>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] >= 0 && b[i] >= 0;
    return n;
}

// The lines of side from..to that are no base line: what the desk added.
QStringList addedLines(const QStringList& side, const std::vector<bool>& isBaseLine, int from, int to)
{
    QStringList added;
    for (int j = from; j < to; ++j)
        if (!isBaseLine[size_t(j)])
            added << side[j];
    return added;
}

std::vector<bool> targets(const std::vector<int>& alignment, qsizetype size)
{
    std::vector<bool> hit(size_t(size), false);
    for (int j : alignment)
        if (j >= 0)
            hit[size_t(j)] = true;
    return hit;
}

// The lines of a and b in their order, a line of both once: a's lines first
// where the two differ.
QStringList unionOfLines(const QStringList& a, const QStringList& b)
{
    if (a == b)
        return a;
    const std::vector<int> common = alignLines(a, b, std::vector<bool>(size_t(a.size()), false));
    QStringList out;
    int j = 0;
    for (int i = 0; i < int(a.size()); ++i) {
        if (common[size_t(i)] >= 0) {
            // b's own lines before the line both hold come after a's own.
            for (; j < common[size_t(i)]; ++j)
                out << b[j];
            ++j;
        }
        out << a[i];
    }
    for (; j < int(b.size()); ++j)
        out << b[j];
    return out;
}

QString describe(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const db::Error*>(&e))
        return d->text();
    return QString::fromUtf8(e.what());
}

} // namespace

qsizetype GfncMemoLength(QStringView text)
{
    qsizetype n = text.size();
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --n;
    return n;
}

QString GfncMemoKey(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

int GfncSetDatabaseToMemo(MemoRec& box, const QDate& day)
{
    try {
        db::Connection& cn = mainConnection();
        QSqlQuery q = cn.query(kSelect, {storedKey(cn, day)});
        MemoRec rec; // the defaults of a day without a row
        if (q.next())
            rec = fromRow(q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6), q.value(7),
                          q.value(8), q.value(9));
        box = rec;
        return -1;
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5900"), QStringLiteral("GfncSetDatabaseToMemo"), 1, {describe(e)});
        return 0;
    }
}

QString GfncMergeMemoText(const QString& base, const QString& stored, const QString& mine, bool* bothChanged)
{
    if (bothChanged)
        *bothChanged = false;
    if (mine == base || stored == mine)
        return stored;
    if (stored == base)
        return mine;
    const QStringList b = linesOf(base), s = linesOf(stored), m = linesOf(mine);
    // Lines at the start and at the end that no desk changed stay as they are.
    qsizetype head = 0;
    while (head < b.size() && head < s.size() && head < m.size() && b[head] == s[head] && b[head] == m[head])
        ++head;
    qsizetype tail = 0;
    while (tail < b.size() - head && tail < s.size() - head && tail < m.size() - head
           && b[b.size() - 1 - tail] == s[s.size() - 1 - tail] && b[b.size() - 1 - tail] == m[m.size() - 1 - tail])
        ++tail;
    const QStringList cb = b.mid(head, b.size() - head - tail);
    const QStringList cs = s.mid(head, s.size() - head - tail);
    const QStringList cm = m.mid(head, m.size() - head - tail);

    // Each desk's lines aligned with the base. Among twins, each desk's choice
    // follows the other's; each round keeps at least as many lines at both
    // desks as the one before.
    std::vector<int> toStored = alignLines(cb, cs, std::vector<bool>(size_t(cb.size()), false));
    std::vector<int> toMine = alignLines(cb, cm, keptLines(toStored));
    for (int round = 0; round < 2; ++round) {
        std::vector<int> next = alignLines(cb, cs, keptLines(toMine));
        if (keptAtBoth(next, toMine) <= keptAtBoth(toStored, toMine))
            break;
        toStored = std::move(next);
        next = alignLines(cb, cm, keptLines(toStored));
        if (keptAtBoth(toStored, next) <= keptAtBoth(toStored, toMine))
            break;
        toMine = std::move(next);
    }
    const std::vector<bool> baseInStored = targets(toStored, cs.size());
    const std::vector<bool> baseInMine = targets(toMine, cm.size());

    QStringList out = b.mid(0, head);
    int i = 0, j = 0, k = 0;
    const int n = int(cb.size());
    while (true) {
        // The next base line kept at both desks closes the chunk before it.
        int p = i;
        while (p < n && (toStored[size_t(p)] < 0 || toMine[size_t(p)] < 0))
            ++p;
        const int sj = p < n ? toStored[size_t(p)] : int(cs.size());
        const int mk = p < n ? toMine[size_t(p)] : int(cm.size());
        const QStringList chunkBase = cb.mid(i, p - i), chunkStored = cs.mid(j, sj - j), chunkMine = cm.mid(k, mk - k);
        if (chunkStored == chunkBase) {
            out << chunkMine;
        } else if (chunkMine == chunkBase || chunkStored == chunkMine) {
            out << chunkStored;
        } else {
            // Changed at both desks: a base line deleted at either desk is
            // gone, every line added at either is kept (a line both added,
            // once), the stored desk's first.
            const QStringList addedStored = addedLines(cs, baseInStored, j, sj);
            const QStringList addedMine = addedLines(cm, baseInMine, k, mk);
            out << unionOfLines(addedStored, addedMine);
            if (bothChanged && !addedStored.isEmpty() && !addedMine.isEmpty() && addedStored != addedMine) {
                for (int q = i; q < p; ++q)
                    if (toStored[size_t(q)] < 0 && toMine[size_t(q)] < 0)
                        *bothChanged = true;  // a line both desks replaced, each by its own
            }
        }
        if (p >= n)
            break;
        out << cb[p];
        i = p + 1;
        j = sj + 1;
        k = mk + 1;
    }
    out << b.mid(b.size() - tail);
    return out.join(QLatin1Char('\n'));
}

int GfncSetMemoToDatabase(const MemoRec& box, const QDate& day, const MemoRec& base, MemoRec* saved,
                          bool* bothChanged, MemoRec* stored)
{
    MemoRec result;
    MemoRec found;
    bool both = false;
    bool tooLong = false;
    bool unconfirmed = false;  // told as the commit returned
    try {
        checkedKey(day);
        db::Connection& cn = mainConnection();
        {
            db::Transaction tx(cn);
            const QString key = storedKey(cn, day);
            db::RowWriter writer(cn, QStringLiteral("MEMO"), {QStringLiteral("ymd")});
            const std::optional<db::Row> row = writer.read({key}, kColumns);
            found = row ? fromRow(*row) : MemoRec{};
            result = mergeLook(base, found, box);
            result.memo = GfncMergeMemoText(base.memo, found.memo, box.memo, &both);
            // A memo is never cut: longer than the table holds, nothing is
            // written (the transaction ends without a commit).
            tooLong = GfncMemoLength(result.memo) > kMemoMaxLength;
            if (!tooLong) {
                // Only what differs from the stored row is written.
                writer.apply({{{key}, row, toRow(result)}});
                const QString check = QStringLiteral("%1 のメモを開き直し、保存されたかどうかを確かめてください。")
                                          .arg(day.toString(QStringLiteral("yyyy/MM/dd")));
                unconfirmed = tx.commit(GfncTellUnconfirmed(check)) != db::Commit::Kept;
            }
        }
    } catch (const std::exception& e) {
        // The transaction has been rolled back by now.
        GfncErrLog(QStringLiteral("5901"), QStringLiteral("GfncSetMemoToDatabase"), 1, {describe(e)});
        return 0;
    }
    // The transaction has ended: from here on a failure is logged, what was
    // committed stands.
    try {
        gadoCn->setIsolation(db::Isolation::ReadUncommitted);
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5901"), QStringLiteral("GfncSetMemoToDatabase"), 1, {describe(e)});
    }
    if (unconfirmed)
        return 0;  // the box keeps what was typed
    if (saved)
        *saved = result;
    if (stored)
        *stored = found;
    if (tooLong) {
        const qsizetype length = GfncMemoLength(result.memo);
        GfncDlg(kMsgMemoMergeTooLong, {QString::number(length), QString::number(kMemoMaxLength),
                                       QString::number(length - kMemoMaxLength)});
        return kMemoTooLong;
    }
    if (bothChanged)
        *bothChanged = both;
    return -1;
}
