#include "common/mdlCounter.h"

#include "common/mdlCOM.h"

#include <optional>

namespace {

constexpr int kMaxRecId = 2147483647;
constexpr int kTopPtid = 99999999;

// Upper bound (exclusive) above every 8-character text up to "99999999": ':'
// follows '9' in byte order, and the database compares these texts byte-wise.
const QString kAboveTop = QStringLiteral("99999999:");

QString eight(int n)
{
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

bool isEightDigits(const QString& s)
{
    if (s.size() != 8)
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The first eight characters of a reserved id, compared as text.
bool matchesReserved(const QString& candidate, const QString& a1, const QString& a2)
{
    return candidate == a1.left(8) || candidate == a2.left(8);
}

// The tables whose rows keep a patient's number after the patient is deleted
// (past frames, visit history, the entries of outgoing mail and the send
// history): a number they carry is in use. Each has an index on ptid.
const QStringList& carryingTables()
{
    static const QStringList tables{QStringLiteral("RESERV"), QStringLiteral("PT_RSV_HST"), QStringLiteral("OT_LIST"),
                                    QStringLiteral("RC_LOG")};
    return tables;
}

// The highest 8-digit number that a row of table still carries, or 0. Pseudo
// numbers ("ATCALL", "XXXXXXXX", ...) are not numbers and never count.
int highestCarried(db::Connection& cn, const QString& table)
{
    // Table names are fixed texts of this file.
    const QString sql = QStringLiteral("SELECT MAX(ptid) FROM ") + table
                        + QStringLiteral(" WHERE LENGTH(ptid) = 8 AND ptid >= ? AND ptid < ?");
    QString below = kAboveTop;
    for (;;) {
        const QVariant v = cn.scalar(sql, {QStringLiteral("00000000"), below});
        if (v.isNull())
            return 0;
        const QString text = v.toString();
        if (isEightDigits(text))
            return text.toInt();
        below = text;  // not a number: look below it
    }
}

// The numbers in use, highest first, each once: patients' numbers and the
// 8-digit numbers that frames and visit history still carry. Read in pages.
class NumbersInUse {
public:
    explicit NumbersInUse(db::Connection& cn) : m_cn(cn) {}

    // The next lower number in use, or nullopt after the lowest. Throws for a
    // patient number that is not a number.
    std::optional<int> next()
    {
        for (;;) {
            if (m_pos >= m_page.size()) {
                if (m_done)
                    return std::nullopt;
                readPage();
                continue;
            }
            const int n = m_page.at(m_pos++);
            if (m_last && n >= *m_last)
                continue;
            m_last = n;
            return n;
        }
    }

private:
    void readPage()
    {
        static const QString sql = [] {
            QString s = QStringLiteral("SELECT ptid, 0 AS src FROM PATIENT WHERE LENGTH(ptid) = 8 AND ptid < ?");
            for (const QString& table : carryingTables())
                s += QStringLiteral(" UNION SELECT ptid, 1 AS src FROM ") + table
                     + QStringLiteral(" WHERE LENGTH(ptid) = 8 AND ptid >= ? AND ptid < ?");
            return s + QStringLiteral(" ORDER BY 1 DESC LIMIT ?");
        }();
        const QString zero = QStringLiteral("00000000");
        QVariantList values{m_below};
        for (qsizetype i = 0; i < carryingTables().size(); ++i)
            values << zero << m_below;
        values << kPage;
        QSqlQuery q = m_cn.query(sql, values);
        m_page.clear();
        m_pos = 0;
        int rows = 0;
        QString lowest;
        while (q.next()) {
            ++rows;
            const QString text = q.value(0).toString();
            lowest = text;
            if (isEightDigits(text))
                m_page.append(text.toInt());
            else if (q.value(1).toInt() == 0)
                throw db::Error(QStringLiteral("患者番号が数値ではありません: ") + text);
        }
        if (rows < kPage)
            m_done = true;
        else
            m_below = lowest;
    }

    static constexpr int kPage = 500;
    db::Connection& m_cn;
    QString m_below = kAboveTop;
    QList<int> m_page;
    int m_pos = 0;
    bool m_done = false;
    std::optional<int> m_last;
};

// A reserved id read as a number and written with eight digits.
QString reservedNumber(const QString& id)
{
    bool ok = false;
    const qlonglong n = id.trimmed().toLongLong(&ok);
    if (!ok || n < 0)
        throw db::Error(QStringLiteral("予約済みIDが数値ではありません: ") + id);
    return eight(int(qMin<qlonglong>(n, kTopPtid + 1LL)));
}

} // namespace

// How a number was drawn: above every number in use (the next one up is
// then free as well, but for the reserved ids), and the reserved ids read.
struct DrawnHow {
    bool above = false;
    QString drOnly, adminOnly;
};

static int drawPtid(QString& strPtid, ConnectionPtr& cn, bool lock, DrawnHow* how = nullptr);

QSet<QString> GfncPtidsCarried(db::Connection& cn, const QSet<QString>& strPtids)
{
    QSet<QString> carried;
    QString low, high;
    for (const QString& p : strPtids) {
        if (!isEightDigits(p))
            continue;
        if (low.isEmpty() || p < low)
            low = p;
        if (high.isEmpty() || p > high)
            high = p;
    }
    if (low.isEmpty())
        return carried;
    // One range read a table over its ptid index, whatever the count asked.
    for (const QString& table : carryingTables()) {
        QSqlQuery q = cn.query(QStringLiteral("SELECT DISTINCT ptid FROM ") + table +
                                   QStringLiteral(" WHERE ptid >= ? AND ptid <= ?"),
                               {low, high});
        while (q.next()) {
            const QString p = q.value(0).toString();
            if (strPtids.contains(p))
                carried.insert(p);
        }
    }
    return carried;
}

int GfncGetRecID()
{
    try {
        if (!gadoCn)
            throw db::Error(QStringLiteral("コネクション状態"));
        // One statement draws the number, so two desks never get the same one.
        const QVariant drawn = gadoCn->scalar(
            QStringLiteral("UPDATE OT_ID SET recid = CASE WHEN recid IS NULL OR recid < 1 OR recid >= ? THEN 1 "
                           "ELSE recid + 1 END RETURNING recid"),
            {kMaxRecId});
        if (!drawn.isNull())
            return drawn.toInt();
        gadoCn->execute(QStringLiteral("INSERT INTO OT_ID (recid) VALUES (?)"), {1});
        return 1;
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("506"), QStringLiteral("mdlUtility.GfncGetRecID"), 1, {e.text()});
        return -1;
    }
}

int GfncGetPtID(const QString& strDrOnlyId, const QString& strAdminOnlyId)
{
    try {
        if (!gadoCn)
            throw db::Error(QStringLiteral("コネクション状態"));
        NumbersInUse used(*gadoCn);
        const std::optional<int> top = used.next();
        if (!top)
            return 1;
        const QString r1 = reservedNumber(strDrOnlyId);
        const QString r2 = reservedNumber(strAdminOnlyId);

        // Above the top: only the reserved ids' first eight characters stand in the way.
        for (int c = *top + 1; c <= kTopPtid; ++c)
            if (!matchesReserved(eight(c), strDrOnlyId, strAdminOnlyId))
                return c;

        // Below the top: the gaps between the numbers in use, highest first.
        int previous = *top;
        for (;;) {
            const std::optional<int> held = used.next();
            const int floor = held ? *held : 0;
            for (int c = previous - 1; c > floor; --c) {
                const QString text = eight(c);
                if (text != r1 && text != r2 && !matchesReserved(text, strDrOnlyId, strAdminOnlyId))
                    return c;
            }
            if (!held)
                break;
            previous = *held;
        }
        GfncErrLog(QStringLiteral("509"), QStringLiteral("mdlUtility.GfncGetPtID"), 1,
                   {QStringLiteral("患者情報が多すぎます。")});
        return 0;
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("510"), QStringLiteral("mdlUtility.GfncGetPtID"), 1, {e.text()});
        return 0;
    }
}

void GfncLockPtid(db::Connection& cn)
{
    if (!cn.inTransaction())
        return;
    // An update takes the row's lock on both engines (SQLite holds the whole
    // database from the transaction's start anyway); the row count tells a
    // database whose lock row is missing.
    if (cn.execute(QStringLiteral("UPDATE PT_ID SET lockno = 0")) < 1)
        throw db::Error(QStringLiteral("PT_ID に行がありません"));
}

int GfncGetMaxPtid(QString& strPtid, ConnectionPtr& cn)
{
    return drawPtid(strPtid, cn, true);
}

int GfncGetNextPtid(QString& strPtid, ConnectionPtr& cn)
{
    return drawPtid(strPtid, cn, false);
}

static int drawPtid(QString& strPtid, ConnectionPtr& cn, bool lock, DrawnHow* how)
{
    strPtid.clear();
    try {
        if (!gadoCn || !cn)
            throw db::Error(QStringLiteral("コネクション状態"));
        // First the lock: the numbers read below are then all the numbers
        // stored, and the one drawn stays this transaction's until it ends.
        if (lock)
            GfncLockPtid(*cn);
        QString drOnly, adminOnly;
        {
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT dronlyid, adminonlyid FROM SYS_OPE"));
            if (!q.next())
                throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
            drOnly = q.value(0).toString();
            adminOnly = q.value(1).toString();
        }

        int n = 0;
        const QVariant highest = cn->scalar(QStringLiteral("SELECT MAX(ptid) FROM PATIENT"));
        if (!highest.isNull()) {
            bool ok = false;
            n = highest.toString().trimmed().toInt(&ok);
            if (!ok || n < 0)
                throw db::Error(QStringLiteral("患者番号が数値ではありません: ") + highest.toString());
        }
        // A number that the rows of carryingTables still carry stays taken
        // after its patient was deleted: a new patient must not inherit them.
        for (const QString& table : carryingTables())
            n = qMax(n, highestCarried(*cn, table));

        for (;;) {
            ++n;
            if (n > kTopPtid) {
                const int below = GfncGetPtID(drOnly, adminOnly);
                if (below == 0)
                    return 0;
                strPtid = eight(below);
                return -1;
            }
            const QString text = eight(n);
            if (!matchesReserved(text, drOnly, adminOnly)) {
                strPtid = text;
                if (how)
                    *how = DrawnHow{true, drOnly, adminOnly};
                return -1;
            }
        }
    } catch (const db::Error& e) {
        strPtid.clear();
        // A wait past the busy time-out is no failure: the caller says busy.
        if (e.busy())
            return kBusy;
        GfncErrLog(QStringLiteral("519"), QStringLiteral("GfncGetMaxPtid"), 1, {e.text()});
        return 0;
    }
}

int GclsPtidSequence::next(QString& strPtid, ConnectionPtr& cn)
{
    strPtid.clear();
    // Above every number in use nothing is taken but what this sequence drew
    // (the caller stores each before the next, under the lock): the next
    // number up is free unless reserved.
    if (m_above) {
        for (int c = m_last + 1; c <= kTopPtid; ++c)
            if (!matchesReserved(eight(c), m_drOnly, m_adminOnly)) {
                m_last = c;
                strPtid = eight(c);
                return -1;
            }
    }
    DrawnHow how;
    const int drawn = drawPtid(strPtid, cn, false, &how);
    m_above = drawn == -1 && how.above;
    if (m_above) {
        m_last = strPtid.toInt();
        m_drOnly = how.drOnly;
        m_adminOnly = how.adminOnly;
    }
    return drawn;
}

bool GclsPtidSequence::readsDatabase() const
{
    // Past the last numbers of the range (two may be reserved) the next is
    // drawn from the database.
    return !m_above || m_last >= kTopPtid - 2;
}
