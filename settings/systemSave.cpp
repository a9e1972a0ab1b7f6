#include "settings/systemSave.h"

#include "common/blanks.h"
#include "common/atrsvInit.h"
#include "common/dailyClosing.h"
#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "common/telephone.h"
#include "common/workProgress.h"
#include "settings/frameRebuild.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace settingsave {

QString dayName(int day)
{
    static const char* const names[7] = {"日", "月", "火", "水", "木", "金", "土"};
    return QString::fromUtf8(names[std::clamp(day, 1, 7) - 1]) + QStringLiteral("曜日");
}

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

QString storedTimeText(const QVariant& v)
{
    return v.isNull() ? QString() : GfncNormalTimeOrText(v.toString());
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

// The checks of one weekday's hours; msgNo 0 when they pass. Each refusal
// names the weekday ("月曜日の午前開始時間入力").
Refusal checkDay(const WeekInput& w, int length, int day)
{
    const QString of = dayName(day) + QStringLiteral("の");
    auto refuse = [&of](int msgNo, const char* what) { return Refusal{msgNo, {of + QString::fromUtf8(what)}}; };
    const QString t[4] = {w.start1.trimmed(), w.end1.trimmed(), w.start2.trimmed(), w.end2.trimmed()};
    if (t[0].isEmpty() && t[1].isEmpty() && t[2].isEmpty() && t[3].isEmpty())
        return refuse(kMsgRequired, "時間");
    if (t[0].isEmpty() && !t[1].isEmpty())
        return refuse(kMsgRequired, "午前開始時間");
    if (!t[0].isEmpty() && t[1].isEmpty())
        return refuse(kMsgRequired, "午前終了時間");
    if (t[2].isEmpty() && !t[3].isEmpty())
        return refuse(kMsgRequired, "午後開始時間");
    if (!t[2].isEmpty() && t[3].isEmpty())
        return refuse(kMsgRequired, "午後終了時間");

    int m[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        if (t[i].isEmpty())
            continue;
        m[i] = typedMinutes(t[i]);
        if (m[i] < 0)
            return refuse(kMsgInvalid, kWeekTimeInputs[i]);
    }
    if (m[0] >= 0 && m[1] >= 0 && m[1] - m[0] < 1)
        return refuse(kMsgInvalid, "午前時間設定");
    if (m[2] >= 0 && m[3] >= 0 && m[3] - m[2] < 1)
        return refuse(kMsgInvalid, "午後時間設定");
    if (m[1] >= 0 && m[2] >= 0 && m[2] < m[1])
        return refuse(kMsgInvalid, "時間経過");
    if (length > 0)
        for (int i = 0; i < 4; ++i)
            if (m[i] >= 0 && (m[i] % 60) % length != 0)
                return refuse(kMsgInvalid, kWeekTimeInputs[i]);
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
    for (int i = 0; i < 7; ++i) {
        const WeekInput& w = in.week[size_t(i)];
        bool allWeeks = true;
        for (bool b : w.weeks)
            allWeeks = allWeeks && b;
        if (allWeeks)
            continue;
        const Refusal r = checkDay(w, length, dayOfWeekIndex(i));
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
        // Every column: the key goes with each name (common/identity.h).
        QSqlQuery q =
            cn.query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid <> ? ORDER BY dispno, drid"), {kAllDoctors});
        while (q.next()) {
            const QSqlRecord r = q.record();
            in.list << ListRow{r.value(QStringLiteral("drid")).toString(), r.value(QStringLiteral("drname")).toString(),
                               base == 1 ? 0 : intOr(r.value(QStringLiteral("rsvmax")), 0) - 1,
                               intOr(r.value(QStringLiteral("dispno")), 0),
                               identity::storedName(r.value(QStringLiteral("drkey")))};
        }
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

// SYS_OPE columns the window edits, with the names a collision box gives them.
struct SystemField {
    const char* column;
    const char* caption;
};
const SystemField kSystemFields[] = {
    {"dentname", "名称（漢字）"},   {"Dentkana", "名称（ｶﾅ）"},          {"Dentpost", "郵便番号"},
    {"Dentadd", "住所"},            {"Denttel", "電話番号"},             {"Dentfax", "ＦＡＸ番号"},
    {"minitime", "予約単位"},       {"rsvbasef", "予約基準"},            {"rsvstdstr", "任意設定文字列"},
    {"carelearn", "学習機能"},      {"initdispf", "初期表示"},           {"defprnf", "予約票印刷"},
    {"prnsizef", "予約票用紙サイズ"}, {"autobkupf", "DBﾊﾞｯｸｱｯﾌﾟ"}, {"BkupDir", "DBﾊﾞｯｸｱｯﾌ保存先"},
};
// The flags written by the toggle rule, not as plain values.
const QStringList kToggled{QStringLiteral("carelearn"), QStringLiteral("initdispf"), QStringLiteral("defprnf"),
                           QStringLiteral("autobkupf")};
const QStringList kWeekClosing{QStringLiteral("CLOSEF"), QStringLiteral("week1"), QStringLiteral("week2"),
                               QStringLiteral("week3"), QStringLiteral("week4"), QStringLiteral("week5")};
QString keyText(const QVariantList& key)
{
    QStringList parts;
    for (const QVariant& v : key)
        parts << v.toString();
    return parts.join(QLatin1Char('|'));
}

QVariant minutesValue(const QString& text)
{
    bool ok = false;
    const int minutes = text.trimmed().toInt(&ok);
    return ok ? QVariant(minutes) : nullInt();
}

// CLOSEF of a weekday closed in the weeks flagged: the window ticks "休"
// exactly while some week is.
int closefOf(const std::array<bool, 5>& weeks)
{
    int n = 0;
    for (bool b : weeks)
        n += b ? 1 : 0;
    return n == 0 ? 0 : n == 5 ? 1 : 2;
}

void setSystemColumn(SystemInput& in, const QString& column, const QVariant& v)
{
    auto is = [&column](const char* name) { return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    const QString text = v.isNull() ? QString() : v.toString();
    if (is("dentname"))
        in.knjName = text;
    else if (is("Dentkana"))
        in.knaName = text;
    else if (is("Dentpost"))
        in.post = text;
    else if (is("Dentadd"))
        in.address = text;
    else if (is("Denttel"))
        in.tel = text;
    else if (is("Dentfax"))
        in.fax = text;
    else if (is("minitime"))
        in.miniTimeIndex = intOr(v, 0) - 1;
    else if (is("rsvbasef"))
        in.rsvBase = intOr(v, 0) == 1 ? 1 : 0;
    else if (is("rsvstdstr"))
        in.rsvStandard = text;
    else if (is("carelearn"))
        in.learn = intOr(v, 0) != 0;
    else if (is("initdispf"))
        in.initDisp = intOr(v, 0) != 0;
    else if (is("defprnf"))
        in.appDataPrn = intOr(v, 0) != 0;
    else if (is("prnsizef"))
        in.prnSize = intOr(v, 0) == 1 ? 1 : 0;
    else if (is("autobkupf"))
        in.autoBkup = intOr(v, 0) != 0;
    else if (is("BkupDir"))
        in.bkupDir = text;
}

void setWeekColumn(WeekInput& w, const QString& column, const QVariant& v)
{
    const QString text = v.isNull() ? QString() : v.toString();
    const QString c = column.toLower();
    if (c.startsWith(QStringLiteral("week")))
        w.weeks[size_t(c.mid(4).toInt() - 1)] = intOr(v, 0) != 0;
    else if (c == QStringLiteral("start1"))
        w.start1 = text;
    else if (c == QStringLiteral("end1"))
        w.end1 = text;
    else if (c == QStringLiteral("start2"))
        w.start2 = text;
    else if (c == QStringLiteral("end2"))
        w.end2 = text;
    // CLOSEF follows from the weeks (closefOf).
}

// The care-type list as the window holds it, one row per named entry in list
// order: a change of name, length, number or order is a change of the list.
RowSet careList(const SystemInput& in)
{
    RowSet out;
    for (const CareRow& r : in.care) {
        if (r.name.trimmed().isEmpty())
            continue;
        out.push_back({{int(out.size()) + 1},
                       {{QStringLiteral("carename"), r.name},
                        {QStringLiteral("caretime"), minutesValue(r.minutes)},
                        {QStringLiteral("careid"), r.careid.isNull() ? QVariant() : r.careid}}});
    }
    return out;
}

const db::Row* findRow(const RowSet& rows, const QVariantList& key)
{
    const QString k = keyText(key);
    for (const auto& [rk, row] : rows)
        if (keyText(rk) == k)
            return &row;
    return nullptr;
}

// A stored value in another spelling of what the window shows (a time
// "9:00" shown as 09:00, Null shown as an empty text) is the value shown: where
// the loaded or wanted value means what the stored one does, it takes the
// stored spelling, so that the writer sees only real changes.
void alignToStored(std::optional<db::Row>& row, const db::Row& stored, const db::Row& shown)
{
    if (!row)
        return;
    for (auto it = row->begin(); it != row->end(); ++it) {
        if (!stored.contains(it.key()) || !shown.contains(it.key()))
            continue;
        if (db::sameValue(it.value(), shown.value(it.key())))
            it.value() = stored.value(it.key());
    }
}

QStringList columnsOf(const db::RowChange& c)
{
    QStringList cols;
    for (const std::optional<db::Row>* r : {&c.loaded, &c.wanted})
        if (*r)
            for (const QString& k : (*r)->keys())
                if (!cols.contains(k, Qt::CaseInsensitive))
                    cols << k;
    return cols;
}

// Whether the change writes column: changed here (loaded and wanted differ),
// or the row is added or deleted.
bool changedHere(const db::RowChange& c, const QString& column)
{
    if (!c.loaded || !c.wanted)
        return true;
    return !db::sameValue(c.loaded->value(column), c.wanted->value(column));
}

} // namespace

SettingsRows settingsRows(const SystemInput& in, bool careByPlace)
{
    SettingsRows rows;
    db::Row& s = rows.system;
    s.insert(QStringLiteral("dentname"), in.knjName);
    s.insert(QStringLiteral("Dentkana"), in.knaName);
    s.insert(QStringLiteral("Dentpost"), in.post);
    s.insert(QStringLiteral("Dentadd"), in.address);
    s.insert(QStringLiteral("Denttel"), in.tel);
    s.insert(QStringLiteral("Dentfax"), in.fax);
    if (in.miniTimeIndex >= 0 && in.miniTimeIndex < 4)
        s.insert(QStringLiteral("minitime"), in.miniTimeIndex + 1);  // none selected: the stored one stays
    s.insert(QStringLiteral("rsvbasef"), in.rsvBase == 1 ? 1 : 0);
    if (in.rsvBase == 1)
        s.insert(QStringLiteral("rsvstdstr"), in.rsvStandard);  // the word is kept under the doctor basis
    s.insert(QStringLiteral("carelearn"), in.learn ? 1 : 0);
    s.insert(QStringLiteral("initdispf"), in.initDisp ? 1 : 0);
    s.insert(QStringLiteral("defprnf"), in.appDataPrn ? 1 : 0);
    s.insert(QStringLiteral("prnsizef"), in.prnSize == 1 ? 1 : 0);
    s.insert(QStringLiteral("autobkupf"), in.autoBkup ? 1 : 0);
    s.insert(QStringLiteral("BkupDir"), in.bkupDir);

    const std::array<WeekDay, 7> week = newWeek(in);
    for (int day = 1; day <= 7; ++day) {
        const WeekDay& d = week[size_t(day - 1)];
        db::Row r{{QStringLiteral("CLOSEF"), d.closef},
                  {QStringLiteral("start1"), d.start1},
                  {QStringLiteral("end1"), d.end1},
                  {QStringLiteral("start2"), d.start2},
                  {QStringLiteral("end2"), d.end2}};
        for (int k = 0; k < 5; ++k)
            r.insert(QStringLiteral("week%1").arg(k + 1), d.weeks[size_t(k)]);
        rows.week.push_back({{day}, r});
    }

    int place = 0;
    for (const ListRow* r : namedRows(in)) {
        ++place;
        if (!hasNumber(r->drid))
            continue;  // added in the window: the rebuild numbers and writes it
        rows.doctors.push_back({{r->drid.toString().trimmed().toInt()},
                                {{QStringLiteral("drname"), r->name},
                                 {QStringLiteral("rsvmax"), in.rsvBase == 1 ? 1 : r->countIndex + 1},
                                 {QStringLiteral("dispno"), place}}});
    }

    for (const CareRow& r : in.care) {
        if (r.name.trimmed().isEmpty())
            continue;
        bool known = false;
        const int id = r.careid.isNull() ? 0 : r.careid.toString().trimmed().toInt(&known);
        if (!careByPlace && !known)
            continue;
        const int key = careByPlace ? int(rows.care.size()) + 1 : id;
        rows.care.push_back({{key},
                             {{QStringLiteral("carename"), r.name},
                              {QStringLiteral("caretime"), minutesValue(r.minutes)}}});
    }
    return rows;
}

// ---------------------------------------------------------------------------
// The desk's changes

namespace {

// One table's share of the desk's changes.
struct TableEdits {
    QString table;
    QStringList keys;
    std::vector<db::RowChange> changes;  // loaded -> typed, as the window holds them
    RowSet shown;                        // the stored rows as the window would show them
    std::vector<db::RowChange> aligned;  // the changes in the stored spelling, after check()
};

// ---- what a collision box shows of a value ----

bool isColumn(const QString& column, const char* name)
{
    return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A settings field as the window shows it.
QString systemText(const SystemInput& in, const QString& column)
{
    static const char* const kMinutes[4] = {"60分", "30分", "15分", "10分"};
    auto flag = [](bool on) { return on ? QStringLiteral("する") : QStringLiteral("しない"); };
    if (isColumn(column, "dentname"))
        return in.knjName;
    if (isColumn(column, "Dentkana"))
        return in.knaName;
    if (isColumn(column, "Dentpost"))
        return in.post;
    if (isColumn(column, "Dentadd"))
        return in.address;
    if (isColumn(column, "Denttel"))
        return in.tel;
    if (isColumn(column, "Dentfax"))
        return in.fax;
    if (isColumn(column, "minitime"))
        return in.miniTimeIndex >= 0 && in.miniTimeIndex < 4 ? QString::fromUtf8(kMinutes[in.miniTimeIndex]) : QString();
    if (isColumn(column, "rsvbasef"))
        return in.rsvBase == 1 ? QStringLiteral("任意設定") : QStringLiteral("担当");
    if (isColumn(column, "rsvstdstr"))
        return in.rsvStandard;
    if (isColumn(column, "carelearn"))
        return flag(in.learn);
    if (isColumn(column, "initdispf"))
        return flag(in.initDisp);
    if (isColumn(column, "defprnf"))
        return flag(in.appDataPrn);
    if (isColumn(column, "prnsizef"))
        return in.prnSize == 1 ? QStringLiteral("A5") : QStringLiteral("A4");
    if (isColumn(column, "autobkupf"))
        return flag(in.autoBkup);
    if (isColumn(column, "BkupDir"))
        return in.bkupDir;
    return {};
}

// The weekday's closing: "なし", "毎週" or the weeks ("第1・3週").
QString closingText(const WeekInput& w)
{
    QStringList weeks;
    for (int k = 0; k < 5; ++k)
        if (w.weeks[size_t(k)])
            weeks << QString::number(k + 1);
    if (weeks.isEmpty())
        return QStringLiteral("なし");
    if (weeks.size() == 5)
        return QStringLiteral("毎週");
    return QStringLiteral("第%1週").arg(weeks.join(QStringLiteral("・")));
}

// The index (0..3) of a time column of WEEK, -1 for the closing columns.
int weekTimeIndex(const QString& column)
{
    static const char* const kColumns[4] = {"start1", "end1", "start2", "end2"};
    for (int i = 0; i < 4; ++i)
        if (isColumn(column, kColumns[i]))
            return i;
    return -1;
}

QString weekTimeText(const WeekInput& w, int index)
{
    const QString* t[4] = {&w.start1, &w.end1, &w.start2, &w.end2};
    return t[index]->trimmed();
}

// Names of a list, the first `shown` of them and the rest counted.
QString shortList(const QStringList& names, int shown = 3)
{
    if (names.size() <= shown)
        return names.join(QStringLiteral("、"));
    return QStringLiteral("%1 ほか%2件").arg(names.mid(0, shown).join(QStringLiteral("、"))).arg(names.size() - shown);
}

// A doctor or item as the list shows it: its name, and a doctor's count.
QString entryText(const ListRow& r, bool items)
{
    if (items || r.countIndex < 0)
        return r.name;
    return QStringLiteral("%1（%2人）").arg(r.name).arg(r.countIndex + 1);
}

const ListRow* entryOf(const SystemInput& in, const QVariant& drid)
{
    for (const ListRow* r : namedRows(in))
        if (hasNumber(r->drid) && r->drid.toString().trimmed().toInt() == drid.toInt())
            return r;
    return nullptr;
}

QString listText(const SystemInput& in)
{
    QStringList names;
    for (const ListRow* r : namedRows(in))
        names << entryText(*r, in.rsvBase == 1);
    return shortList(names);
}

QString careText(const SystemInput& in)
{
    QStringList names;
    for (const CareRow& r : in.care)
        if (!r.name.trimmed().isEmpty())
            names << QStringLiteral("%1（%2分）").arg(r.name, r.minutes.trimmed());
    return shortList(names);
}

// Whether a doctor's change here is only its place in the list (what the
// desk's moves and deletions of other entries do to it).
bool onlyPlaceChanged(const db::RowChange& c)
{
    if (!c.loaded || !c.wanted)
        return false;
    for (auto it = c.wanted->constBegin(); it != c.wanted->constEnd(); ++it)
        if (!isColumn(it.key(), "dispno") && !db::sameValue(c.loaded->value(it.key()), it.value()))
            return false;
    return true;
}

bool differsOnlyInPlace(const db::Row& a, const db::Row& b)
{
    for (auto it = a.constBegin(); it != a.constEnd(); ++it)
        if (!isColumn(it.key(), "dispno") && b.contains(it.key()) && !db::sameValue(it.value(), b.value(it.key())))
            return false;
    return true;
}

} // namespace

struct SystemSave::Edits {
    TableEdits system{QStringLiteral("SYS_OPE"), {}, {}, {}, {}};
    TableEdits week{QStringLiteral("WEEK"), {QStringLiteral("day")}, {}, {}, {}};
    TableEdits doctors{QStringLiteral("DOCTOR"), {QStringLiteral("drid")}, {}, {}, {}};
    TableEdits care{QStringLiteral("CARE_TYPE"), {QStringLiteral("careid")}, {}, {}, {}};
    bool listReplaced = false;  // a new basis: the desk's list replaces the stored one
    bool careEdited = false;    // the desk changed the care-type list
    QString listName;           // "担当" or the item word
    SystemInput typedIn;        // what the desk typed
    SystemInput storedIn;       // what is stored now
    QList<CollidedSetting> collided;  // the fields changed at both desks, one item each
    bool careCollided = false;  // the care-type list changed at both desks
    bool listCollided = false;  // a new basis here, the doctor list changed at another desk

    Edits(const SystemInput& loaded, const SystemInput& typed, const SystemInput& stored)
        : typedIn(typed)
        , storedIn(stored)
    {
        const SettingsRows l = settingsRows(loaded, false);
        const SettingsRows t = settingsRows(typed, true);
        const SettingsRows s = settingsRows(stored, false);
        listName = typed.rsvBase == 1 ? typed.rsvStandard : QStringLiteral("担当");
        system.changes = db::changesBetween({{{}, l.system}}, {{{}, t.system}});
        system.shown = {{{}, s.system}};
        week.changes = db::changesBetween(l.week, t.week);
        week.shown = s.week;
        // A new basis numbers the list anew: every loaded entry goes.
        listReplaced = typed.rsvBase != loaded.rsvBase;
        doctors.changes = db::changesBetween(l.doctors, listReplaced ? RowSet{} : t.doctors);
        doctors.shown = s.doctors;
        // The care types are numbered anew by every save, so the list is one
        // field: a list changed here and at another desk collides.
        careEdited = !db::changesBetween(careList(loaded), careList(typed)).empty();
        if (careEdited)
            care.changes = db::changesBetween(l.care, t.care);
        care.shown = s.care;
        careCollided = careEdited && !db::changesBetween(careList(loaded), careList(stored)).empty();
        listCollided = listReplaced && !db::changesBetween(l.doctors, s.doctors).empty();
    }

    // Notes a collision of a field (column), a whole row ("*") or, with an
    // empty key, a whole list, with both desks' values as the window shows
    // them. kind: what the writer found for a row of the list.
    void collide(const QString& table, const QVariantList& key, const QString& column,
                 db::Collision::Kind kind = db::Collision::Kind::Field)
    {
        CollidedSetting c{{}, table, key, column};
        CollidedItem& item = c.item;
        if (table == system.table) {
            for (const SystemField& f : kSystemFields)
                if (isColumn(column, f.column))
                    item.name = QString::fromUtf8(f.caption);
            if (item.name.isEmpty())
                item.name = column;
            item.stored = systemText(storedIn, column);
            item.typed = systemText(typedIn, column);
        } else if (table == week.table) {
            const int day = key.value(0).toInt();
            const int index = weekIndexOfDay(std::clamp(day, 1, 7));
            const WeekInput& s = storedIn.week[size_t(index)];
            const WeekInput& t = typedIn.week[size_t(index)];
            const int time = weekTimeIndex(column);
            if (time >= 0) {
                // "月曜日の午前開始時間"
                QString what = QString::fromUtf8(kWeekTimeInputs[time]);
                what.chop(2);
                item.name = dayName(day) + QStringLiteral("の") + what;
                item.stored = weekTimeText(s, time);
                item.typed = weekTimeText(t, time);
            } else {
                c.column = QStringLiteral("*");   // the closing is one field of the day
                item.name = dayName(day) + QStringLiteral("の休日");
                item.stored = closingText(s);
                item.typed = closingText(t);
            }
        } else if (table == doctors.table && key.isEmpty()) {
            item.name = listName;
            item.stored = listText(storedIn);
            item.typed = listText(typedIn);
        } else if (table == doctors.table) {
            const QString entry = QStringLiteral("%1（ID %2）").arg(listName, key.value(0).toString());
            const ListRow* s = entryOf(storedIn, key.value(0));
            const ListRow* t = entryOf(typedIn, key.value(0));
            const bool items = typedIn.rsvBase == 1;
            switch (kind) {
            case db::Collision::Kind::Deleted:   // changed here, deleted there
                c.column = QStringLiteral("*");
                item.name = entry;
                item.deleted = true;
                item.typed = t ? entryText(*t, items) : QString();
                break;
            case db::Collision::Kind::ChangedDeleted:   // deleted here, changed there
                c.column = QStringLiteral("*");
                item.name = entry;
                item.stored = s ? entryText(*s, items) : QString();
                item.typed = QStringLiteral("削除");
                break;
            default:
                if (isColumn(column, "drname")) {
                    item.name = entry + QStringLiteral("の名前");
                    item.stored = s ? s->name : QString();
                    item.typed = t ? t->name : QString();
                } else if (isColumn(column, "rsvmax")) {
                    item.name = entry + QStringLiteral("の同時人数");
                    item.stored = s ? QStringLiteral("%1人").arg(s->countIndex + 1) : QString();
                    item.typed = t ? QStringLiteral("%1人").arg(t->countIndex + 1) : QString();
                } else if (isColumn(column, "dispno")) {
                    item.name = entry + QStringLiteral("の順番");
                    auto place = [](const SystemInput& in, const ListRow* r) {
                        return r ? QStringLiteral("%1番目").arg(namedRows(in).indexOf(r) + 1) : QString();
                    };
                    item.stored = place(storedIn, s);
                    item.typed = place(typedIn, t);
                } else {
                    c.column = QStringLiteral("*");
                    item.name = entry;
                    item.stored = s ? entryText(*s, items) : QString();
                    item.typed = t ? entryText(*t, items) : QString();
                }
            }
        } else {
            c.key.clear();
            c.column = QStringLiteral("*");   // the care types are one list
            item.name = QStringLiteral("診療内容");
            item.stored = careText(storedIn);
            item.typed = careText(typedIn);
        }
        for (const CollidedSetting& known : collided)
            if (known.item.name == item.name)
                return;
        collided << c;
    }

    // Inside (or, to refuse early, before) the save's transaction: reads the
    // stored rows of every change again (locking them on PostgreSQL), puts
    // the changes into their stored spelling and collects what another desk
    // changed in the same fields. A WEEK row to be written that is missing
    // fails the save. Throws db::Error.
    void check(db::Connection& cn)
    {
        for (TableEdits* te : {&system, &week, &doctors, &care}) {
            db::RowWriter writer(cn, te->table, te->keys);
            te->aligned.clear();
            for (db::RowChange c : te->changes) {
                const std::optional<db::Row> stored = writer.read(c.key, columnsOf(c));
                if (!stored && te == &week)
                    throw db::Error(QStringLiteral("WEEK day=%1 がありません").arg(c.key.value(0).toInt()));
                if (te == &doctors) {
                    // An entry that only moved up or down here, because of
                    // the desk's changes to other entries, is no edit of it:
                    // deleted at another desk it stays deleted, and its new
                    // place at another desk does not stop its deletion here.
                    if (!stored && onlyPlaceChanged(c))
                        continue;
                    if (stored && c.loaded && !c.wanted && differsOnlyInPlace(*c.loaded, *stored))
                        c.loaded->insert(QStringLiteral("dispno"), stored->value(QStringLiteral("dispno")));
                }
                const db::Row* shown = findRow(te->shown, c.key);
                if (stored && shown) {
                    alignToStored(c.loaded, *stored, *shown);
                    alignToStored(c.wanted, *stored, *shown);
                }
                // The clinic's telephone, fax and postal code are read as
                // their digits: another spelling stored meanwhile is the same
                // number (common/telephone.h).
                if (stored && te == &system)
                    GsubNumbersAsStored(c.loaded, c.wanted, *stored,
                                        {QStringLiteral("Denttel"), QStringLiteral("Dentfax")},
                                        {QStringLiteral("Dentpost")});
                te->aligned.push_back(std::move(c));
            }
            for (const db::Collision& c : writer.check(te->aligned))
                collide(te->table, te == &care ? QVariantList{} : c.key, c.column, c.kind);
        }
        // The lists as a whole, after their fields (the order of the window).
        if (listCollided)
            collide(doctors.table, {}, QStringLiteral("*"));
        if (careCollided)
            collide(care.table, {}, QStringLiteral("*"));
    }

    // The stored settings with every change of this desk, those that
    // collided too: what the window shows after a collision (the desk's
    // values, and what other desks changed elsewhere), and what a save
    // without collisions writes. A weekday whose closing columns would mix
    // both desks' changes into a state the window cannot show collides, and
    // keeps this desk's closing whole.
    SystemInput applyTo(const SystemInput& stored, const SystemInput& typed)
    {
        SystemInput out = stored;
        out.chairNum = typed.chairNum;
        for (const db::RowChange& c : system.changes)
            for (auto it = c.wanted->constBegin(); it != c.wanted->constEnd(); ++it)
                if (changedHere(c, it.key()))
                    setSystemColumn(out, it.key(), it.value());

        for (const db::RowChange& c : week.changes) {
            const int day = c.key.value(0).toInt();
            if (day < 1 || day > 7 || !c.wanted)
                continue;
            WeekInput& w = out.week[size_t(weekIndexOfDay(day))];
            for (auto it = c.wanted->constBegin(); it != c.wanted->constEnd(); ++it)
                if (changedHere(c, it.key()))
                    setWeekColumn(w, it.key(), it.value());
            w.closed = closefOf(w.weeks) != 0;
            const db::Row* shown = findRow(week.shown, c.key);
            const QVariant closef = changedHere(c, QStringLiteral("CLOSEF"))
                                        ? c.wanted->value(QStringLiteral("CLOSEF"))
                                        : (shown ? shown->value(QStringLiteral("CLOSEF")) : QVariant(0));
            if (!db::sameValue(closef, closefOf(w.weeks))) {
                collide(week.table, c.key, QStringLiteral("CLOSEF"));
                const WeekInput& t = typed.week[size_t(weekIndexOfDay(day))];
                w.weeks = t.weeks;
                w.closed = t.closed;
            }
        }

        if (listReplaced) {
            out.list = typed.list;
        } else {
            // The stored entries with this desk's changes, then the entries
            // added here, in the order of their places.
            struct Entry {
                ListRow row;
                int order = 0;
                int seq = 0;
            };
            QList<Entry> entries;
            for (const ListRow* r : namedRows(stored))
                entries.append({*r, r->dispNo, int(entries.size())});
            auto indexOf = [&entries](const QVariantList& key) {
                for (int i = 0; i < entries.size(); ++i)
                    if (hasNumber(entries[i].row.drid)
                        && entries[i].row.drid.toString().trimmed().toInt() == key.value(0).toInt())
                        return i;
                return -1;
            };
            for (const db::RowChange& c : doctors.changes) {
                const int i = indexOf(c.key);
                if (!c.wanted) {
                    if (i >= 0)
                        entries.removeAt(i);
                    continue;
                }
                const int order = c.wanted->value(QStringLiteral("dispno")).toInt();
                if (!c.loaded || (i < 0 && !onlyPlaceChanged(c))) {
                    // A number the window holds that it did not load, or an
                    // entry edited here and deleted at another desk: as
                    // typed, the latter as a new entry.
                    if (const ListRow* r = entryOf(typed, c.key.value(0))) {
                        ListRow row = *r;
                        if (c.loaded)
                            row.drid = QVariant();
                        entries.append({row, order, int(entries.size())});
                    }
                    continue;
                }
                if (i < 0)
                    continue;  // deleted at another desk, only moved here
                Entry& e = entries[i];
                for (auto it = c.wanted->constBegin(); it != c.wanted->constEnd(); ++it) {
                    if (!changedHere(c, it.key()))
                        continue;
                    const QString col = it.key().toLower();
                    if (col == QStringLiteral("drname"))
                        e.row.name = it.value().toString();
                    else if (col == QStringLiteral("rsvmax"))
                        e.row.countIndex = out.rsvBase == 1 ? 0 : it.value().toInt() - 1;
                    else if (col == QStringLiteral("dispno"))
                        e.order = it.value().toInt();
                }
            }
            int place = 0;
            for (const ListRow* r : namedRows(typed)) {
                ++place;
                if (!hasNumber(r->drid))
                    entries.append({*r, place, int(entries.size())});
            }
            std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                return a.order != b.order ? a.order < b.order : a.seq < b.seq;
            });
            out.list.clear();
            for (Entry& e : entries) {
                e.row.dispNo = int(out.list.size()) + 1;
                out.list << e.row;
            }
        }
        // The list keeps its length check: free rows up to maxdrnum.
        while (out.list.size() < out.maxDrNum)
            out.list << ListRow{};

        if (careEdited)
            out.care = typed.care;
        return out;
    }

    // Writes the checked changes of one table, only the given columns (all
    // when empty) and none of `except`; whole rows are added or deleted only
    // with `rows`. Throws db::Error when the rows changed since check().
    static void write(db::Connection& cn, const TableEdits& te, const QStringList& only, const QStringList& except,
                      bool rows)
    {
        std::vector<db::RowChange> part;
        for (const db::RowChange& c : te.aligned) {
            if ((!c.loaded || !c.wanted) && !rows)
                continue;
            db::RowChange p = c;
            for (std::optional<db::Row>* r : {&p.loaded, &p.wanted}) {
                if (!*r || (!c.loaded || !c.wanted))
                    continue;
                for (const QString& k : (*r)->keys())
                    if ((!only.isEmpty() && !only.contains(k, Qt::CaseInsensitive))
                        || except.contains(k, Qt::CaseInsensitive))
                        (*r)->remove(k);
            }
            if (p.wanted && p.wanted->isEmpty())
                continue;
            part.push_back(std::move(p));
        }
        db::RowWriter writer(cn, te.table, te.keys);
        if (!writer.apply(part).empty())
            throw db::Error(te.table + QStringLiteral(" が保存中に変更されました"));
    }
};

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

void SystemSave::PfncSetCare(const SystemInput& in, Edits& edits)
{
    if (edits.careEdited) {
        // The stored care types and their learned order.
        QHash<int, QVariant> lastdates;
        {
            QSqlQuery q = m_cn->query(QStringLiteral("SELECT careid, lastdate FROM CARE_TYPE"));
            while (q.next())
                lastdates.insert(q.value(0).toInt(), q.value(1));
        }
        // The list numbered 1, 2, 3 in list order (blank names skipped). A
        // row that came from a stored care type keeps its learned order
        // (lastdate); new care types start at "2006/01/01 00:00:00".
        QHash<int, int> newIds;  // stored careid -> its number now
        QHash<int, QVariant> lastdateOf;  // number now -> lastdate
        QHash<int, db::Row> rowOf;
        int careid = 0;
        for (const CareRow& r : in.care) {
            if (r.name.trimmed().isEmpty())
                continue;
            ++careid;
            QVariant lastdate = kCareLastDate;
            bool known = false;
            const int oldId = r.careid.isNull() ? 0 : r.careid.toString().trimmed().toInt(&known);
            if (known && lastdates.contains(oldId) && !newIds.contains(oldId)) {
                newIds.insert(oldId, careid);
                if (!lastdates.value(oldId).isNull())
                    lastdate = lastdates.value(oldId);
            }
            lastdateOf.insert(careid, lastdate);
            rowOf.insert(careid, {{QStringLiteral("carename"), r.name},
                                  {QStringLiteral("caretime"), minutesValue(r.minutes)}});
        }
        // Every row of the new list carries the learned order of the care
        // type it came from, also where its name and length stay.
        QSet<int> changed;
        for (db::RowChange& c : edits.care.aligned) {
            const int id = c.key.value(0).toInt();
            changed.insert(id);
            if (c.wanted)
                c.wanted->insert(QStringLiteral("lastdate"), lastdateOf.value(id));
        }
        for (auto it = rowOf.cbegin(); it != rowOf.cend(); ++it) {
            if (changed.contains(it.key()))
                continue;
            db::Row wanted = it.value();
            wanted.insert(QStringLiteral("lastdate"), lastdateOf.value(it.key()));
            edits.care.aligned.push_back({{it.key()}, it.value(), wanted});
        }
        Edits::write(*m_cn, edits.care, {}, {}, true);

        // The bookings follow their care type to its new number in one
        // statement, so that exchanged numbers never meet; bookings of a care
        // type no longer listed name none (0).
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
    }
    toggle("carelearn", in.learn);
}

void SystemSave::PfncSetOther(const SystemInput& in, Edits& edits)
{
    toggle("initdispf", in.initDisp);
    toggle("defprnf", in.appDataPrn);
    Edits::write(*m_cn, edits.system, {QStringLiteral("prnsizef"), QStringLiteral("BkupDir")}, {}, false);
    toggle("autobkupf", in.autoBkup);
}

void SystemSave::PfncSetSystem(const SystemInput& in, const QDate& procDate, Edits& edits)
{
    // The clinic data, frame length, basis and item word this desk changed.
    Edits::write(*m_cn, edits.system, {},
                 kToggled + QStringList{QStringLiteral("prnsizef"), QStringLiteral("BkupDir")}, false);
    // Under the item basis the items are numbered 1 to the count of the list,
    // and the frames are made for exactly those numbers.
    const qint32 chairnum = in.rsvBase == 1 ? qint32(namedRows(in).size()) : in.chairNum;
    if (m_cn->execute(QStringLiteral("UPDATE SYS_OPE SET chairnum = ?, Initf = ?"), {chairnum, 1}) == 0)
        throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
    // The unused day however it is spelt ("2001/1/1").
    QVariantList params{procDate.addDays(-1).toString(kYmd)};
    const QString unused = GfncStoredDaySql(QStringLiteral("lastday"), QDate::fromString(kUnusedLastDay, kYmd), params);
    m_cn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ? WHERE ") + unused, params);
    // The weekdays this desk changed, each time and week on its own.
    Edits::write(*m_cn, edits.week, {}, {}, false);
}

void SystemSave::PfncAddDrAll(const SystemInput& in)
{
    const bool items = in.rsvBase == 1;
    if (intOr(m_cn->scalar(QStringLiteral("SELECT COUNT(*) FROM DOCTOR")), 0) == 0) {
        QSqlQuery ins = m_cn->prepare(QStringLiteral(
            "INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        int number = 0;
        for (const ListRow* r : namedRows(in)) {
            ++number;
            const int rsvmax = items ? 1 : r->countIndex + 1;
            // Each row keeps its own place in the list as display order.
            m_cn->run(ins, {number, r->name, identity::newDoctorKey(), rsvmax, number, 1, number});
        }
    }
    // The all row is written anew with every save and stays the same one:
    // it keeps its key (a row without one gets one).
    QString allKey = identity::storedName(
        m_cn->scalar(QStringLiteral("SELECT drkey FROM DOCTOR WHERE drid = ?"), {kAllDoctors}));
    if (GfncHoldsNothing(allKey))
        allKey = identity::newDoctorKey();
    m_cn->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = ?"), {kAllDoctors});
    m_cn->execute(
        QStringLiteral(
            "INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {kAllDoctors, items ? QStringLiteral("全") + in.rsvStandard : QStringLiteral("全担当"), allKey, 1, kAllDoctors,
         1, kAllDoctors});
}

void SystemSave::PfncSetNames(const SystemInput& in, const StoredSettings& stored, Edits& edits)
{
    // The names and places this desk changed; added and removed entries and
    // counts go with their frames (the rebuild).
    if (!edits.listReplaced)
        Edits::write(*m_cn, edits.doctors, {QStringLiteral("drname"), QStringLiteral("dispno")}, {}, false);
    if (in.rsvBase == 1 && stored.rsvbasef == 1 && in.rsvStandard != stored.rsvstdstr)
        m_cn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = ?"),
                      {QStringLiteral("全") + in.rsvStandard, kAllDoctors});
}

bool SystemSave::loadedStillShown(db::Connection& cn, const SystemInput& typed, bool lock)
{
    if (!m_hasLoaded)
        return true;
    for (const ListRow& loaded : m_loaded.list) {
        if (loaded.name.isEmpty() || !hasNumber(loaded.drid))
            continue;
        const int drid = loaded.drid.toString().trimmed().toInt();
        const ListRow* now = entryOf(typed, drid);
        // An entry this desk left as it was is not acted on by number.
        if (now && now->name == loaded.name && now->countIndex == loaded.countIndex && now->dispNo == loaded.dispNo)
            continue;
        if (identity::doctor(cn, drid, loaded.name, loaded.key, lock) != identity::Held::Other)
            continue;
        m_notShown.drid = drid;
        m_notShown.shownName = loaded.name;
        m_notShown.nowName = identity::storedName(
            cn.scalar(QStringLiteral("SELECT drname FROM DOCTOR WHERE drid = ?"), {drid}));
        return false;
    }
    return true;
}

const QList<RemovedReservation>& SystemSave::removed() const
{
    static const QList<RemovedReservation> none;
    return m_removed ? *m_removed : none;
}

const QList<UnreadReservation>& SystemSave::unread() const
{
    static const QList<UnreadReservation> none;
    return m_unread ? *m_unread : none;
}

QString PfncUnreadReservationsText(const QList<UnreadReservation>& kept)
{
    if (kept.isEmpty())
        return {};
    QString text = QStringLiteral("次の予約は日付が読み取れないため、取り消さずに登録されているまま残しました。"
                                  "予約表には表示されません。内容を確かめて、必要なら予約を取り直してください。");
    for (const UnreadReservation& r : kept) {
        text += QStringLiteral("\r「%1」 %2 %3 (%4) %5 %6")
                    .arg(r.tymd, r.stime, r.drname.isEmpty() ? QString::number(r.drid) : r.drname)
                    .arg(r.ttno)
                    .arg(r.ptid, r.knjname);
        if (r.rsvid > 0)
            text += QStringLiteral(" 予約番号 %1").arg(r.rsvid);
    }
    return text;
}

SaveResult SystemSave::save(const SystemInput& typed, const QDate& procDate)
{
    m_rebuildReason.clear();
    m_refusedDay = QDate();
    m_notShown = NotShownEntry();
    m_removed.reset();
    m_unread.reset();
    m_collided.clear();
    m_kept = SystemInput();
    m_storedNow = SystemInput();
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
        // What this desk changed since the window loaded (without a loaded
        // copy: what differs from the stored settings), over what is stored
        // now. A change another desk made meanwhile to the same field is told
        // before any question.
        const SystemInput storedIn = readStoredInput(cn);
        // A number that holds another doctor or item than the window loaded
        // is told by name before any question about its bookings.
        if (!first && !loadedStillShown(cn, typed, false))
            return SaveResult::NotShown;
        std::optional<Edits> edits(std::in_place, m_hasLoaded && !first ? m_loaded : storedIn, typed, storedIn);
        edits->check(cn);
        SystemInput in = first ? typed : edits->applyTo(storedIn, typed);
        if (!edits->collided.isEmpty()) {
            m_collided = edits->collided;
            m_kept = in;
            m_storedNow = storedIn;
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
        // A save that runs long (the rebuild, the frames of the horizon)
        // shows how far it has come; the window goes with this attempt.
        WorkProgress work(QStringLiteral("設定を保存しています。"), rebuild ? 3 : 1);
        // The visits not yet taken in as they stand before the rebuild.
        QList<UnclosedVisit> standing;
        // Before anything is read: a check-in or a closing at another desk
        // has either committed and is seen below, or waits for this save.
        if (rebuild)
            FrameRebuild::lockAgainstClosing(cn, procDate);
        // Settings saved at another desk since the questions: start over
        // from what is stored now.
        if (!(readStored(cn) == stored) || !(readStoredInput(cn) == storedIn)) {
            rollback();
            continue;
        }
        // And again under the lock: what the save changes, renames, reorders,
        // removes or releases belongs to the ones the window loaded.
        if (!first && !loadedStillShown(cn, typed, true)) {
            rollback();
            return SaveResult::NotShown;
        }
        // The rows to write, read again and locked until the commit; the
        // settings are as compared above, so this finds what that found.
        edits.emplace(m_hasLoaded && !first ? m_loaded : storedIn, typed, storedIn);
        edits->check(cn);
        if (!edits->collided.isEmpty()) {
            rollback();
            m_collided = edits->collided;
            m_kept = edits->applyTo(storedIn, typed);
            m_storedNow = storedIn;
            return SaveResult::Collided;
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
            standing = GfncUnclosedVisits(cn, procDate);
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
        PfncSetCare(in, *edits);
        step(QStringLiteral("3663"), QStringLiteral("frmSystem.PfncSetOther"), QStringLiteral("care"));
        PfncSetOther(in, *edits);
        step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("other"));

        if (first) {
            step(QStringLiteral("3637"), QStringLiteral("frmSystem.PfncSetSystem"), {});
            PfncSetSystem(in, procDate, *edits);
            step(QStringLiteral("3634"), QStringLiteral("frmSystem.PfncAddDrAll"), QStringLiteral("system"));
            PfncAddDrAll(in);
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("doctors"));
            cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET priority = ?"), {1});
            step(QStringLiteral("3629"), QStringLiteral("frmSystem.PfncCrateReseave"), QStringLiteral("atrsv"));
        } else {
            step(QStringLiteral("3650"), QStringLiteral("frmSystem.PfncDrCheck"), {});
            PfncSetNames(in, stored, *edits);
            step(QStringLiteral("3629"), QStringLiteral("frmSystem.PfncCrateReseave"), QStringLiteral("names"));
        }

        if (rebuild) {
            // Removal, then the settings, then the frames by the new settings.
            step(QStringLiteral("3624"), QStringLiteral("frmSystem.PfncBlnDelRsv"), {});
            rebuild->PfncBlnDelRsv();
            work.step();
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("delrsv"));
            if (rebuild->basisChanged()) {
                step(QStringLiteral("3634"), QStringLiteral("frmSystem.PfncAddDrAll"), {});
                PfncAddDrAll(in);
                cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET priority = ?"), {1});
                step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("doctors"));
            }
            step(QStringLiteral("3637"), QStringLiteral("frmSystem.PfncSetSystem"), {});
            PfncSetSystem(in, procDate, *edits);
            step(QStringLiteral("3628"), QStringLiteral("frmSystem.PfncBlnCrtRsv"), QStringLiteral("system"));
            rebuild->PfncBlnCrtRsv();
            work.step();
            step(QStringLiteral("3629"), QStringLiteral("frmSystem.PfncCrateReseave"), QStringLiteral("crtrsv"));
            rebuild->PfncCrateReseave();
            work.step();
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("frames"));
            // No visit the closing has not taken in is gone with the frames,
            // whichever way the rebuild reached it.
            m_refusedDay = GfncFirstLostVisitDay(cn, procDate, standing);
            if (m_refusedDay.isValid()) {
                rollback();
                return SaveResult::Refused;
            }
        } else {
            // The frames up to the horizon, inside this transaction; the generator
            // reads the settings, the weekly pattern and the doctors just written.
            const short rc = GfncCrateReseave(procDate);
            if (rc != -1) {
                rollback();
                return rc == kBusy ? SaveResult::Busy : SaveResult::Failed;
            }
            work.step();
            step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("frames"));

            if (!first) {
                step(QStringLiteral("3637"), QStringLiteral("frmSystem.PfncSetSystem"), {});
                PfncSetSystem(in, procDate, *edits);
                step(QStringLiteral("3620"), QStringLiteral("frmSystem.cmdSave_Click"), QStringLiteral("system"));
            }
        }
        const QString check = rebuild ? QStringLiteral("この画面を開き直して設定が保存されたかどうかを、予約表で予約枠が"
                                                       "作り直されたかどうかを、それぞれ確かめてください。")
                                      : QStringLiteral("この画面を開き直し、設定が保存されたかどうかを確かめてください。");
        if (tx.commit(GfncTellUnconfirmed(check)) != db::Commit::Kept) {
            GfncIsoLation0(m_cn);
            return SaveResult::Unconfirmed;
        }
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
    if (rebuild) {
        m_removed = std::make_shared<QList<RemovedReservation>>(rebuild->removed());
        m_unread = std::make_shared<QList<UnreadReservation>>(rebuild->unread());
    }
    // Committed: a failure to set the isolation level is logged by the wrapper
    // and does not undo the save.
    GfncIsoLation0(m_cn);
    return first ? SaveResult::FirstSetup : SaveResult::Saved;
}

} // namespace settingsave
