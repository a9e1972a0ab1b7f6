#include "common/mdlMemo.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "platform/db/rowedit.h"

#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const QString kSelect = QStringLiteral("SELECT ymd, memo, fcolor, fname, fsize, fbold, fitalic, fstrikethru, "
                                       "funderline, bcolr FROM MEMO WHERE ymd = ? ORDER BY ymd LIMIT 1");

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

// For each line of a, the line of b it is kept as in a longest common
// subsequence of the two, or -1.
std::vector<int> commonLines(const QStringList& a, const QStringList& b)
{
    const int n = int(a.size()), m = int(b.size());
    std::vector<int> match(n, -1);
    std::vector<std::vector<int>> len(n + 1, std::vector<int>(m + 1, 0));
    for (int i = n - 1; i >= 0; --i) {
        for (int j = m - 1; j >= 0; --j)
            len[i][j] = a[i] == b[j] ? len[i + 1][j + 1] + 1 : std::max(len[i + 1][j], len[i][j + 1]);
    }
    for (int i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            match[i++] = j++;
        } else if (len[i + 1][j] >= len[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

QStringList slice(const QStringList& l, int from, int to)
{
    return l.mid(from, to - from);
}

QString describe(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const db::Error*>(&e))
        return d->text();
    return QString::fromUtf8(e.what());
}

} // namespace

QString GfncMemoKey(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

int GfncSetDatabaseToMemo(MemoRec& box, const QDate& day)
{
    try {
        const QString key = checkedKey(day);
        QSqlQuery q = mainConnection().query(kSelect, {key});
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
    // A memo holds at most kMemoMaxLength characters, so its lines are few;
    // an unusual memo of thousands of one-character lines is merged whole.
    std::vector<int> toStored, toMine;
    if (qint64(b.size()) * qMax(s.size(), m.size()) <= 4'000'000) {
        toStored = commonLines(b, s);
        toMine = commonLines(b, m);
    } else {
        toStored.assign(b.size(), -1);
        toMine.assign(b.size(), -1);
    }
    QStringList out;
    int i = 0, j = 0, k = 0;
    const int n = int(b.size());
    while (true) {
        // The next base line kept at both sides closes the chunk before it.
        int p = i;
        while (p < n && (toStored[p] < 0 || toMine[p] < 0))
            ++p;
        const int sj = p < n ? toStored[p] : int(s.size());
        const int mk = p < n ? toMine[p] : int(m.size());
        const QStringList cb = slice(b, i, p), cs = slice(s, j, sj), cm = slice(m, k, mk);
        if (cs == cb) {
            out << cm;
        } else if (cm == cb || cs == cm) {
            out << cs;
        } else {
            out << cs << cm;  // added at both sides, or changed at both: both kept
            if (!cb.isEmpty() && bothChanged)
                *bothChanged = true;
        }
        if (p >= n)
            break;
        out << b[p];
        i = p + 1;
        j = sj + 1;
        k = mk + 1;
    }
    return out.join(QLatin1Char('\n'));
}

int GfncSetMemoToDatabase(const MemoRec& box, const QDate& day, const MemoRec& base, MemoRec* saved,
                          bool* bothChanged)
{
    MemoRec result;
    bool both = false;
    try {
        const QString key = checkedKey(day);
        db::Connection& cn = mainConnection();
        {
            db::Transaction tx(cn);
            db::RowWriter writer(cn, QStringLiteral("MEMO"), {QStringLiteral("ymd")});
            const std::optional<db::Row> row = writer.read({key}, kColumns);
            const MemoRec stored = row ? fromRow(*row) : MemoRec{};
            result = mergeLook(base, stored, box);
            result.memo = GfncMergeMemoText(base.memo, stored.memo, box.memo, &both);
            if (result.memo.size() > kMemoMaxLength)
                result.memo.truncate(kMemoMaxLength);
            // Only what differs from the stored row is written.
            writer.apply({{{key}, row, toRow(result)}});
            tx.commit();
        }
    } catch (const std::exception& e) {
        // The transaction has been rolled back by now.
        GfncErrLog(QStringLiteral("5901"), QStringLiteral("GfncSetMemoToDatabase"), 1, {describe(e)});
        return 0;
    }
    if (saved)
        *saved = result;
    if (bothChanged)
        *bothChanged = both;
    // The row is committed: a failure from here on is logged, the save stands.
    try {
        gadoCn->setIsolation(db::Isolation::ReadUncommitted);
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5901"), QStringLiteral("GfncSetMemoToDatabase"), 1, {describe(e)});
    }
    return -1;
}
