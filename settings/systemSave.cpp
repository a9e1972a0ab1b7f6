#include "settings/systemSave.h"

#include "common/atrsvInit.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "settings/frameRebuild.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace settingsave {

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");
const QString kUnusedLastDay = QStringLiteral("2001/01/01");
const QString kCareLastDate = QStringLiteral("2006/01/01 00:00:00");
constexpr int kAllDoctors = 9999;
constexpr int kYes = 6;
constexpr int kNo = 7;
// How often a save starts over when the stored settings or the bookings
// changed under it before it could write.
constexpr int kAttempts = 3;

QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }
QVariant nullInt() { return QVariant(QMetaType::fromType<int>()); }

// Minutes of a typed or stored time ("9:30", "0930", "09:30"); -1 when it is no time.
int typedMinutes(const QString& text)
{
    return GfncTimeToMinutes(GfncNormalTime(text));
}

// "hh:mm" of a valid time text, else the text as it is.
QString normalTime(const QString& text)
{
    const QString n = GfncNormalTime(text);
    return n.isEmpty() ? text : n;
}

QString storedTimeText(const QVariant& v)
{
    return v.isNull() ? QString() : normalTime(v.toString());
}

int intOr(const QVariant& v, int def)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isNull() || !ok ? def : n;
}

bool hasNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return false;
    bool ok = false;
    v.toString().trimmed().toInt(&ok);
    return ok;
}

QList<const ListRow*> namedRows(const SystemInput& in)
{
    QList<const ListRow*> out;
    for (const ListRow& r : in.list)
        if (!r.name.isEmpty())
            out << &r;
    return out;
}

// The checks of one weekday's hours; msgNo 0 when they pass.
Refusal checkDay(const WeekInput& w, int length)
{
    const QString t[4] = {w.start1.trimmed(), w.end1.trimmed(), w.start2.trimmed(), w.end2.trimmed()};
    if (t[0].isEmpty() && t[1].isEmpty() && t[2].isEmpty() && t[3].isEmpty())
        return {kMsgRequired, {QStringLiteral("時間")}};
    if (t[0].isEmpty() && !t[1].isEmpty())
        return {kMsgRequired, {QStringLiteral("午前開始時間")}};
    if (!t[0].isEmpty() && t[1].isEmpty())
        return {kMsgRequired, {QStringLiteral("午前終了時間")}};
    if (t[2].isEmpty() && !t[3].isEmpty())
        return {kMsgRequired, {QStringLiteral("午後開始時間")}};
    if (!t[2].isEmpty() && t[3].isEmpty())
        return {kMsgRequired, {QStringLiteral("午後終了時間")}};

    static const char* const kInputNames[4] = {"午前開始時間入力", "午前終了時間入力", "午後開始時間入力",
                                               "午後終了時間入力"};
    int m[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        if (t[i].isEmpty())
            continue;
        m[i] = typedMinutes(t[i]);
        if (m[i] < 0)
            return {kMsgInvalid, {QString::fromUtf8(kInputNames[i])}};
    }
    if (m[0] >= 0 && m[1] >= 0 && m[1] - m[0] < 1)
        return {kMsgInvalid, {QStringLiteral("午前時間設定")}};
    if (m[2] >= 0 && m[3] >= 0 && m[3] - m[2] < 1)
        return {kMsgInvalid, {QStringLiteral("午後時間設定")}};
    if (m[1] >= 0 && m[2] >= 0 && m[2] < m[1])
        return {kMsgInvalid, {QStringLiteral("時間経過")}};
    if (length > 0)
        for (int i = 0; i < 4; ++i)
            if (m[i] >= 0 && (m[i] % 60) % length != 0)
                return {kMsgInvalid, {QString::fromUtf8(kInputNames[i])}};
    return {};
}

} // namespace

// ---------------------------------------------------------------------------
// Checks

int frameMinutes(const SystemInput& in)
{
    static const int kMinutes[4] = {60, 30, 15, 10};
    return in.miniTimeIndex >= 0 && in.miniTimeIndex < 4 ? kMinutes[in.miniTimeIndex] : 0;
}

Refusal checkListLength(const SystemInput& in)
{
    int count = 0;
    for (const ListRow& r : in.list) {
        if (r.name.isEmpty())
            break;
        ++count;
    }
    if (count <= in.maxDrNum)
        return {};
    return {in.rsvBase == 1 ? kMsgTooManyItems : kMsgTooManyDoctors, {in.maxDrNum, in.maxDrNum}};
}

Refusal checkInput(const SystemInput& in)
{
    if (in.knjName.isEmpty())
        return {kMsgRequired, {QStringLiteral("名称（漢字）")}};
    if (in.knaName.isEmpty())
        return {kMsgRequired, {QStringLiteral("名称（ｶﾅ）")}};

    const QList<const ListRow*> named = namedRows(in);
    if (in.rsvBase == 1) {
        if (named.isEmpty())
            return {kMsgRequired, {in.rsvStandard}};
    } else {
        if (named.isEmpty())
            return {kMsgRequired, {QStringLiteral("担当")}};
        for (const ListRow* r : named)
            if (r->countIndex < 0)
                return {kMsgRequired, {QStringLiteral("同時予約可能数")}};
    }

    const int length = frameMinutes(in);
    bool anyOpen = false;
    for (const WeekInput& w : in.week) {
        bool allWeeks = true;
        for (bool b : w.weeks)
            allWeeks = allWeeks && b;
        if (allWeeks)
            continue;
        const Refusal r = checkDay(w, length);
        if (r)
            return r;
        anyOpen = true;
    }
    if (!anyOpen)
        return {kMsgRequired, {QStringLiteral("時間")}};
    return {};
}

std::array<WeekDay, 7> newWeek(const SystemInput& in)
{
    std::array<WeekDay, 7> out{};
    for (int i = 0; i < 7; ++i) {
        const WeekInput& w = in.week[size_t(i)];
        WeekDay& d = out[size_t(dayOfWeekIndex(i) - 1)];
        bool allWeeks = true;
        for (int k = 0; k < 5; ++k) {
            d.weeks[size_t(k)] = w.weeks[size_t(k)] ? 1 : 0;
            allWeeks = allWeeks && w.weeks[size_t(k)];
        }
        d.closef = !w.closed ? 0 : allWeeks ? 1 : 2;
        auto pair = [](const QString& a, const QString& b, QVariant& s, QVariant& e) {
            const int ma = typedMinutes(a);
            const int mb = typedMinutes(b);
            if (ma < 0 || mb < 0) {
                s = nullText();
                e = nullText();
            } else {
                s = GfncMinutesToTime(ma);
                e = GfncMinutesToTime(mb);
            }
        };
        pair(w.start1, w.end1, d.start1, d.end1);
        pair(w.start2, w.end2, d.start2, d.end2);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Outside telephone reservation system

bool atrsvLineBusy(db::Connection& cn, int atrsvf)
{
    if (atrsvf != 1)
        return false;
    {
        // No row: the outside reception is not used, nothing is busy.
        QSqlQuery q = cn.query(GfncAtrsvInitSql(QStringLiteral("linestat")));
        if (!q.next())
            return false;
        if (intOr(q.value(0), 0) == 2)
            return true;
    }
    return intOr(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE cstatus = ?"), {2}), 0) > 0;
}

bool settingsSaveLineBusy(db::Connection& cn)
{
    int initf = 0, atrsvf = 0;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT Initf, Atrsvf FROM SYS_OPE"));
        if (!q.next())
            throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
        initf = intOr(q.value(0), 0);
        atrsvf = intOr(q.value(1), 0);
    }
    if (initf != 1)
        return false;
    return atrsvLineBusy(cn, atrsvf);
}

bool atrsvReceptionActive(db::Connection& cn)
{
    QSqlQuery q = cn.query(GfncAtrsvInitSql(QStringLiteral("status")));
    return q.next() && intOr(q.value(0), 0) == 1;
}

// ---------------------------------------------------------------------------
// Stored settings and the changes that need a rebuild

StoredSettings readStored(db::Connection& cn)
{
    StoredSettings s;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT Initf, minitime, rsvbasef, chairnum, rsvstdstr FROM SYS_OPE"));
        if (!q.next())
            throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
        s.initf = intOr(q.value(0), 0);
        s.minitime = q.value(1);
        s.rsvbasef = intOr(q.value(2), 0);
        s.chairnum = intOr(q.value(3), 0);
        s.rsvstdstr = q.value(4).toString();
    }
    {
        QSqlQuery q = cn.query(
            QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR WHERE drid <> ? ORDER BY dispno, drid"),
            {kAllDoctors});
        while (q.next())
            s.doctors.append({q.value(0).toInt(), q.value(1).toString(), intOr(q.value(2), 0), intOr(q.value(3), 0)});
    }
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT day, CLOSEF, week1, week2, week3, week4, week5, "
                                              "start1, end1, start2, end2 FROM WEEK ORDER BY day"));
        while (q.next()) {
            const int day = q.value(0).toInt();
            if (day < 1 || day > 7)
                continue;
            WeekDay& d = s.week[size_t(day - 1)];
            s.weekPresent[size_t(day - 1)] = true;
            d.closef = intOr(q.value(1), 0);
            for (int k = 0; k < 5; ++k)
                d.weeks[size_t(k)] = intOr(q.value(2 + k), 0);
            d.start1 = q.value(7);
            d.end1 = q.value(8);
            d.start2 = q.value(9);
            d.end2 = q.value(10);
        }
    }
    return s;
}

bool weekChanged(const StoredSettings& stored, const SystemInput& in)
{
    const std::array<WeekDay, 7> now = newWeek(in);
    for (size_t i = 0; i < 7; ++i) {
        const WeekDay& a = stored.week[i];
        const WeekDay& b = now[i];
        if (!stored.weekPresent[i] || a.closef != b.closef || a.weeks != b.weeks)
            return true;
        if (storedTimeText(a.start1) != storedTimeText(b.start1) || storedTimeText(a.end1) != storedTimeText(b.end1)
            || storedTimeText(a.start2) != storedTimeText(b.start2) || storedTimeText(a.end2) != storedTimeText(b.end2))
            return true;
    }
    return false;
}

QString PfncRebuildReason(const StoredSettings& stored, const SystemInput& in)
{
    QStringList reasons;
    if (in.miniTimeIndex >= 0 && intOr(stored.minitime, 0) != in.miniTimeIndex + 1)
        reasons << QStringLiteral("予約単位");
    const bool basisChanged = in.rsvBase != stored.rsvbasef;
    if (basisChanged)
        reasons << QStringLiteral("予約基準");
    if (weekChanged(stored, in))
        reasons << QStringLiteral("休日・時間");
    if (!basisChanged) {
        bool addedOrRemoved = false, countChanged = false;
        QList<int> kept;
        for (const ListRow* r : namedRows(in)) {
            if (!hasNumber(r->drid)) {
                addedOrRemoved = true;
                continue;
            }
            const int id = r->drid.toString().trimmed().toInt();
            const StoredSettings::Doctor* found = nullptr;
            for (const StoredSettings::Doctor& d : stored.doctors)
                if (d.drid == id)
                    found = &d;
            if (!found || kept.contains(id)) {
                addedOrRemoved = true;
                continue;
            }
            kept << id;
            if (in.rsvBase == 0 && found->rsvmax != r->countIndex + 1)
                countChanged = true;
        }
        if (kept.size() != stored.doctors.size())
            addedOrRemoved = true;
        if (addedOrRemoved)
            reasons << (in.rsvBase == 1 ? in.rsvStandard : QStringLiteral("担当"));
        if (countChanged)
            reasons << QStringLiteral("同時人数");
    }
    return reasons.join(QStringLiteral("、"));
}

// ---------------------------------------------------------------------------
// Saving only what this desk changed

SystemInput readStoredInput(db::Connection& cn)
{
    SystemInput in;
    int base = 0;
    {
        QSqlQuery q = cn.query(QStringLiteral(
            "SELECT dentname, Dentkana, Dentpost, Dentadd, Denttel, Dentfax, minitime, rsvbasef, rsvstdstr, chairnum, "
            "maxdrnum, carelearn, initdispf, defprnf, prnsizef, autobkupf, BkupDir FROM SYS_OPE"));
        if (!q.next())
            throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
        auto text = [&q](int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); };
        in.knjName = text(0);
        in.knaName = text(1);
        in.post = text(2);
        in.address = text(3);
        in.tel = text(4);
        in.fax = text(5);
        in.miniTimeIndex = intOr(q.value(6), 0) - 1;
        base = intOr(q.value(7), 0);
        in.rsvBase = base == 1 ? 1 : 0;
        in.rsvStandard = base == 1 ? text(8) : QString();
        in.chairNum = base == 1 ? intOr(q.value(9), 0) : 1;
        in.maxDrNum = intOr(q.value(10), 0);
        in.learn = intOr(q.value(11), 0) != 0;
        in.initDisp = intOr(q.value(12), 0) != 0;
        in.appDataPrn = intOr(q.value(13), 0) != 0;
        in.prnSize = intOr(q.value(14), 0) == 1 ? 1 : 0;
        in.autoBkup = intOr(q.value(15), 0) != 0;
        in.bkupDir = text(16);
    }
    {
        QSqlQuery q = cn.query(
            QStringLiteral("SELECT drid, drname, rsvmax, dispno FROM DOCTOR WHERE drid <> ? ORDER BY dispno, drid"),
            {kAllDoctors});
        while (q.next())
            in.list << ListRow{q.value(0).toString(), q.value(1).toString(), base == 1 ? 0 : intOr(q.value(2), 0) - 1,
                               intOr(q.value(3), 0)};
    }
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT day, week1, week2, week3, week4, week5, start1, end1, start2, end2 "
                                              "FROM WEEK ORDER BY day"));
        while (q.next()) {
            const int day = q.value(0).toInt();
            if (day < 1 || day > 7)
                continue;
            WeekInput& w = in.week[size_t(weekIndexOfDay(day))];
            for (int k = 0; k < 5; ++k) {
                w.weeks[size_t(k)] = intOr(q.value(1 + k), 0) != 0;
                w.closed = w.closed || w.weeks[size_t(k)];
            }
            auto text = [&q](int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); };
            w.start1 = text(6);
            w.end1 = text(7);
            w.start2 = text(8);
            w.end2 = text(9);
        }
    }
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT careid, carename, caretime FROM CARE_TYPE ORDER BY careid"));
        while (q.next())
            in.care << CareRow{q.value(1).isNull() ? QString() : q.value(1).toString(),
                               q.value(2).isNull() ? QString() : q.value(2).toString(), q.value(0).toString()};
    }
    return in;
}

namespace {

// Three ways: the desk's value where it changed the field, else the stored one;
// a field changed here and meanwhile elsewhere to another value collides.
template <typename T, typename Same>
T pick(const T& loaded, const T& stored, const T& typed, const QString& name, QStringList* collisions, Same same)
{
    if (same(typed, loaded))
        return stored;
    if (!same(stored, loaded) && !same(stored, typed) && !collisions->contains(name))
        *collisions << name;
    return typed;
}

template <typename T>
T pick(const T& loaded, const T& stored, const T& typed, const QString& name, QStringList* collisions)
{
    return pick(loaded, stored, typed, name, collisions, [](const T& a, const T& b) { return a == b; });
}

// Times compare as the times they are ("9:00" is 09:00).
bool sameTime(const QString& a, const QString& b)
{
    return normalTime(a.trimmed()) == normalTime(b.trimmed());
}

QString drKey(const ListRow& r)
{
    return r.drid.isNull() ? QString() : r.drid.toString().trimmed();
}

} // namespace

SystemInput mergeSettings(const SystemInput& loaded, const SystemInput& stored, const SystemInput& typed,
                          QStringList* collisions)
{
    SystemInput out = typed;
    out.knjName = pick(loaded.knjName, stored.knjName, typed.knjName, QStringLiteral("名称（漢字）"), collisions);
    out.knaName = pick(loaded.knaName, stored.knaName, typed.knaName, QStringLiteral("名称（ｶﾅ）"), collisions);
    out.post = pick(loaded.post, stored.post, typed.post, QStringLiteral("郵便番号"), collisions);
    out.address = pick(loaded.address, stored.address, typed.address, QStringLiteral("住所"), collisions);
    out.tel = pick(loaded.tel, stored.tel, typed.tel, QStringLiteral("電話番号"), collisions);
    out.fax = pick(loaded.fax, stored.fax, typed.fax, QStringLiteral("ＦＡＸ番号"), collisions);
    out.miniTimeIndex =
        pick(loaded.miniTimeIndex, stored.miniTimeIndex, typed.miniTimeIndex, QStringLiteral("予約単位"), collisions);
    out.rsvBase = pick(loaded.rsvBase, stored.rsvBase, typed.rsvBase, QStringLiteral("予約基準"), collisions);
    out.rsvStandard =
        pick(loaded.rsvStandard, stored.rsvStandard, typed.rsvStandard, QStringLiteral("任意設定文字列"), collisions);
    out.learn = pick(loaded.learn, stored.learn, typed.learn, QStringLiteral("学習機能"), collisions);
    out.initDisp = pick(loaded.initDisp, stored.initDisp, typed.initDisp, QStringLiteral("初期表示"), collisions);
    out.appDataPrn = pick(loaded.appDataPrn, stored.appDataPrn, typed.appDataPrn, QStringLiteral("予約票印刷"),
                          collisions);
    out.prnSize = pick(loaded.prnSize, stored.prnSize, typed.prnSize, QStringLiteral("予約票用紙サイズ"), collisions);
    out.autoBkup = pick(loaded.autoBkup, stored.autoBkup, typed.autoBkup, QStringLiteral("DBﾊﾞｯｸｱｯﾌﾟ"), collisions);
    out.bkupDir = pick(loaded.bkupDir, stored.bkupDir, typed.bkupDir, QStringLiteral("DBﾊﾞｯｸｱｯﾌ保存先"), collisions);
    out.maxDrNum = stored.maxDrNum;

    // The weekly pattern, weekday by weekday.
    static const char* const kDays[7] = {"月", "火", "水", "木", "金", "土", "日"};
    for (size_t i = 0; i < 7; ++i) {
        const WeekInput &l = loaded.week[i], &s = stored.week[i], &t = typed.week[i];
        WeekInput& o = out.week[i];
        const QString day = QString::fromUtf8(kDays[i]) + QStringLiteral("曜日");
        using Flags = std::pair<bool, std::array<bool, 5>>;
        const Flags flags = pick(Flags{l.closed, l.weeks}, Flags{s.closed, s.weeks}, Flags{t.closed, t.weeks},
                                 day + QStringLiteral("の休日"), collisions);
        o.closed = flags.first;
        o.weeks = flags.second;
        const QString hours = day + QStringLiteral("の時間");
        o.start1 = pick(l.start1, s.start1, t.start1, hours, collisions, sameTime);
        o.end1 = pick(l.end1, s.end1, t.end1, hours, collisions, sameTime);
        o.start2 = pick(l.start2, s.start2, t.start2, hours, collisions, sameTime);
        o.end2 = pick(l.end2, s.end2, t.end2, hours, collisions, sameTime);
    }

    // The doctors or items, entry by entry (by number); under a changed basis
    // the list is the desk's own.
    const QString listName = typed.rsvBase == 1 ? typed.rsvStandard : QStringLiteral("担当");
    if (typed.rsvBase == loaded.rsvBase) {
        QHash<QString, ListRow> before, now;
        for (const ListRow* r : namedRows(loaded))
            before.insert(drKey(*r), *r);
        for (const ListRow* r : namedRows(stored))
            now.insert(drKey(*r), *r);
        QSet<QString> typedIds;
        QList<ListRow> list;
        auto same = [](const ListRow& a, const ListRow& b) { return a.name == b.name && a.countIndex == b.countIndex; };
        for (const ListRow* r : namedRows(typed)) {
            const QString id = drKey(*r);
            typedIds.insert(id);
            if (id.isEmpty() || !before.contains(id)) {
                list << *r;  // added here
                continue;
            }
            const ListRow& l = before.value(id);
            if (!now.contains(id)) {
                // Removed at another desk: gone, unless this desk edited it.
                if (!same(*r, l) && !collisions->contains(listName))
                    *collisions << listName;
                continue;
            }
            const ListRow& st = now.value(id);
            ListRow m = *r;
            m.name = pick(l.name, st.name, r->name, listName, collisions);
            m.countIndex = pick(l.countIndex, st.countIndex, r->countIndex, QStringLiteral("同時人数"), collisions);
            list << m;
        }
        // Removed here: gone, unless another desk edited it meanwhile.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (typedIds.contains(it.key()) || !now.contains(it.key()))
                continue;
            if (!same(now.value(it.key()), it.value()) && !collisions->contains(listName))
                *collisions << listName;
        }
        // Added at another desk: kept, after the desk's own entries.
        for (const ListRow* r : namedRows(stored))
            if (!before.contains(drKey(*r)))
                list << *r;
        for (int i = 0; i < list.size(); ++i)
            list[i].dispNo = i + 1;
        out.list = list;
    } else if (namedRows(stored).size() != namedRows(loaded).size()
               || !std::equal(namedRows(stored).cbegin(), namedRows(stored).cend(), namedRows(loaded).cbegin(),
                              [](const ListRow* a, const ListRow* b) { return *a == *b; })) {
        if (!collisions->contains(listName))
            *collisions << listName;
    }
    // The list must stay within its length check: free rows up to maxdrnum.
    while (out.list.size() < out.maxDrNum)
        out.list << ListRow{};

    // The care types, as one list.
    out.care = pick(loaded.care, stored.care, typed.care, QStringLiteral("診療内容"), collisions);
    return out;
}

// ---------------------------------------------------------------------------
// The save

std::function<void(const QString&)>& SystemSave::stepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void SystemSave::step(const QString& code, const QString& name, const QString& hookName)
{
    if (!hookName.isEmpty() && stepHook())
        stepHook()(hookName);
    m_code = code;
    m_name = name;
}

void SystemSave::toggle(const char* column, bool ticked)
{
    // The column is one of the fixed names of the callers; the values are bound.
    // A ticked box writes 1 only over a stored 0, a clear one 0 only over a 1:
    // any other stored value, Null included, stays.
    const QString col = QString::fromLatin1(column);
    m_cn->execute(QStringLiteral("UPDATE SYS_OPE SET ") + col + QStringLiteral(" = ? WHERE ") + col
                      + QStringLiteral(" = ?"),
                  {ticked ? 1 : 0, ticked ? 0 : 1});
}

void SystemSave::PfncSetCare(const SystemInput& in)
{
    // The stored care types and their learned order, before they are rewritten.
    QHash<int, QVariant> lastdates;
    {
        QSqlQuery q = m_cn->query(QStringLiteral("SELECT careid, lastdate FROM CARE_TYPE"));
        while (q.next())
            lastdates.insert(q.value(0).toInt(), q.value(1));
    }
    m_cn->execute(QStringLiteral("DELETE FROM CARE_TYPE"));
    QSqlQuery ins = m_cn->prepare(
        QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime, lastdate) VALUES (?, ?, ?, ?)"));
    QHash<int, int> newIds;  // stored careid -> its number now
    int careid = 0;
    for (const CareRow& r : in.care) {
        if (r.name.trimmed().isEmpty())
            continue;
        bool ok = false;
        const int minutes = r.minutes.trimmed().toInt(&ok);
        ++careid;
        QVariant lastdate = kCareLastDate;
        bool known = false;
        const int oldId = r.careid.isNull() ? 0 : r.careid.toInt(&known);
        if (known && lastdates.contains(oldId) && !newIds.contains(oldId)) {
            newIds.insert(oldId, careid);
            if (!lastdates.value(oldId).isNull())
                lastdate = lastdates.value(oldId);
        }
        m_cn->run(ins, {careid, r.name, ok ? QVariant(minutes) : nullInt(), lastdate});
    }

    // The bookings follow their care type to its new number in one statement,
    // so that exchanged numbers never meet.
    QString cases;
    QVariantList params;
    QVariantList moved;
    for (auto it = lastdates.cbegin(); it != lastdates.cend(); ++it) {
        const int to = newIds.value(it.key(), 0);
        if (it.key() == 0 || to == it.key())  // 0 is no care type
            continue;
        cases += QStringLiteral(" WHEN ? THEN ?");
        params << it.key() << to;
        moved << it.key();
    }
    if (!moved.isEmpty()) {
        QString marks = QStringLiteral("?");
        for (int i = 1; i < moved.size(); ++i)
            marks += QStringLiteral(", ?");
        m_cn->execute(QStringLiteral("UPDATE RESERV SET careid = CASE careid") + cases
                          + QStringLiteral(" ELSE careid END WHERE careid IN (") + marks + QStringLiteral(")"),
                      params + moved);
    }
    toggle("carelearn", in.learn);
}

void SystemSave::PfncSetOther(const SystemInput& in)
{
    toggle("initdispf", in.initDisp);
    toggle("defprnf", in.appDataPrn);
    m_cn->execute(QStringLiteral("UPDATE SYS_OPE SET prnsizef = ?, BkupDir = ?"),
                  {in.prnSize == 1 ? 1 : 0, in.bkupDir});
    toggle("autobkupf", in.autoBkup);
}

void SystemSave::PfncSetSystem(const SystemInput& in, const StoredSettings& stored, const QDate& procDate)
{
    QString sql = QStringLiteral("UPDATE SYS_OPE SET dentname = ?, Dentkana = ?, Dentpost = ?, Dentadd = ?, "
                                 "Denttel = ?, Dentfax = ?");
    QVariantList params{in.knjName, in.knaName, in.post, in.address, in.tel, in.fax};
    if (in.miniTimeIndex >= 0 && in.miniTimeIndex < 4) {
        sql += QStringLiteral(", minitime = ?");
        params << in.miniTimeIndex + 1;
    }
    sql += QStringLiteral(", rsvbasef = ?");
    params << (in.rsvBase == 1 ? 1 : 0);
    if (in.rsvBase == 1) {
        sql += QStringLiteral(", rsvstdstr = ?");
        params << in.rsvStandard;
    }
    // Under the item basis the items are numbered 1 to the count of the list,
    // and the frames are made for exactly those numbers.
    const qint32 chairnum = in.rsvBase == 1 ? qint32(namedRows(in).size()) : in.chairNum;
    sql += QStringLiteral(", chairnum = ?, Initf = ?");
    params << chairnum << 1;
    if (m_cn->execute(sql, params) == 0)
        throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
    m_cn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ? WHERE lastday = ?"),
                  {procDate.addDays(-1).toString(kYmd), kUnusedLastDay});

    if (!weekChanged(stored, in))
        return;
    const std::array<WeekDay, 7> week = newWeek(in);
    QSqlQuery upd = m_cn->prepare(QStringLiteral("UPDATE WEEK SET CLOSEF = ?, week1 = ?, week2 = ?, week3 = ?, "
                                                 "week4 = ?, week5 = ?, start1 = ?, end1 = ?, start2 = ?, end2 = ? "
                                                 "WHERE day = ?"));
    for (int day = 1; day <= 7; ++day) {
        const WeekDay& d = week[size_t(day - 1)];
        m_cn->run(upd, {d.closef, d.weeks[0], d.weeks[1], d.weeks[2], d.weeks[3], d.weeks[4], d.start1, d.end1,
                        d.start2, d.end2, day});
        if (upd.numRowsAffected() == 0)
            throw db::Error(QStringLiteral("WEEK day=%1 がありません").arg(day));
    }
}

void SystemSave::PfncAddDrAll(const SystemInput& in)
{
    const bool items = in.rsvBase == 1;
    if (intOr(m_cn->scalar(QStringLiteral("SELECT COUNT(*) FROM DOCTOR")), 0) == 0) {
        QSqlQuery ins = m_cn->prepare(QStringLiteral(
            "INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) VALUES (?, ?, ?, ?, ?, ?)"));
        int number = 0;
        for (const ListRow* r : namedRows(in)) {
            ++number;
            const int rsvmax = items ? 1 : r->countIndex + 1;
            // Each row keeps its own place in the list as display order.
            m_cn->run(ins, {number, r->name, rsvmax, number, 1, number});
        }
    }
    m_cn->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = ?"), {kAllDoctors});
    m_cn->execute(
        QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) VALUES (?, ?, ?, ?, ?, ?)"),
        {kAllDoctors, items ? QStringLiteral("全") + in.rsvStandard : QStringLiteral("全担当"), 1, kAllDoctors, 1,
         kAllDoctors});
}

void SystemSave::PfncSetNames(const SystemInput& in, const StoredSettings& stored)
{
    QSqlQuery upd = m_cn->prepare(QStringLiteral("UPDATE DOCTOR SET drname = ?, dispno = ? WHERE drid = ?"));
    int place = 0;
    for (const ListRow* r : namedRows(in)) {
        ++place;
        if (!hasNumber(r->drid))
            continue;
        const int id = r->drid.toString().trimmed().toInt();
        for (const StoredSettings::Doctor& d : stored.doctors) {
            if (d.drid != id)
                continue;
            if (d.drname != r->name || d.dispno != place)
                m_cn->run(upd, {r->name, place, id});
            break;
        }
    }
    if (in.rsvBase == 1 && stored.rsvbasef == 1 && in.rsvStandard != stored.rsvstdstr)
        m_cn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = ?"),
                      {QStringLiteral("全") + in.rsvStandard, kAllDoctors});
}

const QList<RemovedReservation>& SystemSave::removed() const
{
    static const QList<RemovedReservation> none;
    return m_removed ? *m_removed : none;
}

SaveResult SystemSave::save(const SystemInput& typed, const QDate& procDate)
{
    m_rebuildReason.clear();
    m_refusedDay = QDate();
    m_removed.reset();
    m_code = QStringLiteral("3620");
    m_name = QStringLiteral("frmSystem.cmdSave_Click");
    m_cn = gadoCn;
    if (!m_cn || !m_cn->isOpen()) {
        GfncErrLog(m_code, m_name, 1, {QStringLiteral("コネクション状態")});
        return SaveResult::Failed;
    }
    db::Connection& cn = *m_cn;
    auto rollback = [&cn] {
        if (!cn.inTransaction())
            return;
        try {
            cn.rollback();
        } catch (const db::Error&) {
        }
    };

    bool first = false;
    std::unique_ptr<FrameRebuild> rebuild;
    const Ask userAsk = m_ask ? m_ask : Ask([](int msgNo, const QVariantList& params) {
        return GfncDlg(kTitle, msgNo, params);
    });
    // A question answered Yes is not asked again when the save starts over.
    QSet<QString> confirmed;
    auto keyOf = [](int msgNo, const QVariantList& params) {
        QStringList t{QString::number(msgNo)};
        for (const QVariant& p : params)
            t << p.toString();
        return t.join(QLatin1Char('|'));
    };
    const FrameRebuild::Ask ask = [&](int msgNo, const QVariantList& params) {
        const QString key = keyOf(msgNo, params);
        if (confirmed.contains(key))
            return kYes;
        const int answer = userAsk(msgNo, params);
        if (answer == kYes)
            confirmed.insert(key);
        return answer;
    };
    // Inside the transaction the questions are looked at again, as the
    // bookings stand now: one not yet answered stops the attempt (nobody is
    // asked inside a transaction) and the save starts over to ask it.
    bool unasked = false;
    const FrameRebuild::Ask recheck = [&](int msgNo, const QVariantList& params) {
        if (confirmed.contains(keyOf(msgNo, params)))
            return kYes;
        unasked = true;
        return kNo;
    };
    try {
      for (int attempt = 0;; ++attempt) {
        if (attempt == kAttempts)
            return SaveResult::Busy;  // the stored settings kept changing under this desk
        m_rebuildReason.clear();
        // The comparison and the questions come before the transaction: no
        // desk waits on the write lock while a question is open.
        StoredSettings stored = readStored(cn);
        first = stored.initf != 1;
        // A clinic in use: only what this desk changed since the window
        // loaded, over what is stored now.
        SystemInput storedIn;
        SystemInput in = typed;
        if (m_hasLoaded && !first) {
            storedIn = readStoredInput(cn);
            m_collisions.clear();
            in = mergeSettings(m_loaded, storedIn, typed, &m_collisions);
            if (!m_collisions.isEmpty())
                return SaveResult::Collided;
        }
        rebuild.reset();
        if (!first) {
            step(QStringLiteral("3622"), QStringLiteral("frmSystem.PfncGetInitializeInfo"), {});
            rebuild = std::make_unique<FrameRebuild>(cn, stored, in, procDate);
            if (rebuild->needed()) {
                m_rebuildReason = PfncRebuildReason(stored, in);
                m_refusedDay = rebuild->firstUnclosedVisitDay(false);
                if (m_refusedDay.isValid())
                    return SaveResult::Refused;
                step(QStringLiteral("3623"), QStringLiteral("frmSystem.PfncBlnCheckSet"), {});
                if (!rebuild->PfncBlnCheckSet(ask))
                    return SaveResult::Declined;
            } else {
                rebuild.reset();
            }
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), {});
        }

        // Held by the guard: any exit but the commit below rolls back.
        db::Transaction tx(cn);
        // Before anything is read: a check-in or a closing at another desk
        // has either committed and is seen below, or waits for this save.
        if (rebuild)
            FrameRebuild::lockAgainstClosing(cn, procDate);
        // Settings saved at another desk since the questions: start over
        // from what is stored now.
        if (!(readStored(cn) == stored) || (m_hasLoaded && !first && !(readStoredInput(cn) == storedIn))) {
            rollback();
            continue;
        }
        if (rebuild) {
            // Read again inside the transaction: the last generated day (a
            // closing meanwhile adds one), the calendar, the bookings.
            step(QStringLiteral("3622"), QStringLiteral("frmSystem.PfncGetInitializeInfo"), {});
            rebuild = std::make_unique<FrameRebuild>(cn, stored, in, procDate);
            // A check-in made at another desk since the questions.
            m_refusedDay = rebuild->firstUnclosedVisitDay(false);
            if (m_refusedDay.isValid()) {
                rollback();
                return SaveResult::Refused;
            }
            // A booking made meanwhile that raises a question not yet asked.
            step(QStringLiteral("3623"), QStringLiteral("frmSystem.PfncBlnCheckSet"), {});
            unasked = false;
            if (!rebuild->PfncBlnCheckSet(recheck)) {
                rollback();
                if (unasked)
                    continue;
                return SaveResult::Declined;
            }
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), {});
        }
        step(QStringLiteral("3636"), QStringLiteral("frmSystem.PfncSetCare"), {});
        PfncSetCare(in);
        step(QStringLiteral("3663"), QStringLiteral("frmSystem.PfncSetOther"), QStringLiteral("care"));
        PfncSetOther(in);
        step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("other"));

        if (first) {
            step(QStringLiteral("3637"), QStringLiteral("frmSystem.PfncSetSystem"), {});
            PfncSetSystem(in, stored, procDate);
            step(QStringLiteral("3634"), QStringLiteral("frmSystem.PfncAddDrAll"), QStringLiteral("system"));
            PfncAddDrAll(in);
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("doctors"));
            cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET priority = ?"), {1});
            step(QStringLiteral("3629"), QStringLiteral("frmSystem.PfncCrateReseave"), QStringLiteral("atrsv"));
        } else {
            step(QStringLiteral("3650"), QStringLiteral("frmSystem.PfncDrCheck"), {});
            PfncSetNames(in, stored);
            step(QStringLiteral("3629"), QStringLiteral("frmSystem.PfncCrateReseave"), QStringLiteral("names"));
        }

        if (rebuild) {
            // Removal, then the settings, then the frames by the new settings.
            step(QStringLiteral("3624"), QStringLiteral("frmSystem.PfncBlnDelRsv"), {});
            rebuild->PfncBlnDelRsv();
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("delrsv"));
            if (rebuild->basisChanged()) {
                step(QStringLiteral("3634"), QStringLiteral("frmSystem.PfncAddDrAll"), {});
                PfncAddDrAll(in);
                cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET priority = ?"), {1});
                step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("doctors"));
            }
            step(QStringLiteral("3637"), QStringLiteral("frmSystem.PfncSetSystem"), {});
            PfncSetSystem(in, stored, procDate);
            step(QStringLiteral("3628"), QStringLiteral("frmSystem.PfncBlnCrtRsv"), QStringLiteral("system"));
            rebuild->PfncBlnCrtRsv();
            step(QStringLiteral("3629"), QStringLiteral("frmSystem.PfncCrateReseave"), QStringLiteral("crtrsv"));
            rebuild->PfncCrateReseave();
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("frames"));
        } else {
            // The frames up to the horizon, inside this transaction; the generator
            // reads the settings, the weekly pattern and the doctors just written.
            const short rc = GfncCrateReseave(procDate);
            if (rc != -1) {
                rollback();
                return rc == kBusy ? SaveResult::Busy : SaveResult::Failed;
            }
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("frames"));

            if (!first) {
                step(QStringLiteral("3637"), QStringLiteral("frmSystem.PfncSetSystem"), {});
                PfncSetSystem(in, stored, procDate);
                step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("system"));
            }
        }
        tx.commit();
        break;
      }
    } catch (const db::Error& e) {
        rollback();
        if (e.busy())
            return SaveResult::Busy;
        GfncErrLog(m_code, m_name, 1, {e.text()});
        return SaveResult::Failed;
    } catch (const std::exception& e) {
        // Rolled back by the guard as the exception left the transaction.
        GfncErrLog(m_code, m_name, 1, {QString::fromLocal8Bit(e.what())});
        return SaveResult::Failed;
    }
    if (rebuild)
        m_removed = std::make_shared<QList<RemovedReservation>>(rebuild->removed());
    // Committed: a failure to set the isolation level is logged by the wrapper
    // and does not undo the save.
    GfncIsoLation0(m_cn);
    return first ? SaveResult::FirstSetup : SaveResult::Saved;
}

} // namespace settingsave
