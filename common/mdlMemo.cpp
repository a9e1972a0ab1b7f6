#include "common/mdlMemo.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"

#include <QSqlQuery>
#include <cmath>
#include <stdexcept>

namespace {

const QString kSelect = QStringLiteral("SELECT ymd, memo, fcolor, fname, fsize, fbold, fitalic, fstrikethru, "
                                       "funderline, bcolr FROM MEMO WHERE ymd = ? ORDER BY ymd LIMIT 1");

// One statement, so that two desks creating the same day's row at the same
// moment both succeed and the later one wins.
const QString kUpsert = QStringLiteral(
    "INSERT INTO MEMO (ymd, memo, fcolor, fname, fsize, fbold, fitalic, fstrikethru, funderline, bcolr) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (ymd) DO UPDATE SET memo = excluded.memo, fcolor = excluded.fcolor, fname = excluded.fname, "
    "fsize = excluded.fsize, fbold = excluded.fbold, fitalic = excluded.fitalic, "
    "fstrikethru = excluded.fstrikethru, funderline = excluded.funderline, bcolr = excluded.bcolr");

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
        if (q.next()) {
            const MemoRec def;
            if (!q.isNull(1))
                rec.memo = q.value(1).toString();
            rec.fcolor = colorcode::fromVariant(q.value(2), def.fcolor);
            const QString face = q.value(3).toString().trimmed();
            if (!face.isEmpty())
                rec.fname = face;
            bool ok = false;
            const double size = q.value(4).toDouble(&ok);
            if (ok && size >= kMinSize && size <= kMaxSize)
                rec.fsize = size;
            rec.fbold = flag(q.value(5));
            rec.fitalic = flag(q.value(6));
            rec.fstrikethru = flag(q.value(7));
            rec.funderline = flag(q.value(8));
            rec.bcolr = colorcode::fromVariant(q.value(9), def.bcolr);
        }
        box = rec;
        return -1;
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5900"), QStringLiteral("GfncSetDatabaseToMemo"), 1, {describe(e)});
        return 0;
    }
}

int GfncSetMemoToDatabase(const MemoRec& box, const QDate& day)
{
    try {
        const QString key = checkedKey(day);
        db::Connection& cn = mainConnection();
        {
            db::Transaction tx(cn);
            cn.execute(kUpsert, {key, text(box.memo), box.fcolor, text(box.fname), std::round(box.fsize * 10000) / 10000,
                                 box.fbold ? 1 : 0, box.fitalic ? 1 : 0, box.fstrikethru ? 1 : 0,
                                 box.funderline ? 1 : 0, box.bcolr});
            tx.commit();
        }
    } catch (const std::exception& e) {
        // The transaction has been rolled back by now.
        GfncErrLog(QStringLiteral("5901"), QStringLiteral("GfncSetMemoToDatabase"), 1, {describe(e)});
        return 0;
    }
    // The row is committed: a failure from here on is logged, the save stands.
    try {
        gadoCn->setIsolation(db::Isolation::ReadUncommitted);
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5901"), QStringLiteral("GfncSetMemoToDatabase"), 1, {describe(e)});
    }
    return -1;
}
