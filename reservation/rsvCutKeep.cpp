#include "reservation/rsvCutKeep.h"

#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/identity.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "common/programend.h"
#include "platform/process/keptfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <tuple>

namespace {

constexpr int kMsgNotPutBack = 5022;
constexpr int kMsgTakenIntoBuffer = 5023;
constexpr int kMsgCannotKeep = 5024;
constexpr int kMsgNotItself = 5025;
constexpr int kMsgStandsAlready = 5026;
constexpr int kMsgFileUnreadable = 5027;
constexpr int kMsgFileUnwritable = 5028;
constexpr int kMsgBusy = 34;
constexpr int kMsgDoctorGone = 4972;
const QString kTitleKept = QStringLiteral("切り取った予約");
const QString kDay = QStringLiteral("yyyy/MM/dd");
const QString kTime = QStringLiteral("HH:mm");

// ---- the records as JSON ----

QJsonValue jsonOf(const QVariant& v, bool number)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    if (number)
        return QJsonValue(double(v.toLongLong()));
    return QJsonValue(v.toString());
}

QVariant valueOf(const QJsonValue& v, bool number)
{
    if (v.isNull() || v.isUndefined())
        return number ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(QMetaType::fromType<QString>());
    if (number)
        return QVariant(qlonglong(v.toDouble()));
    return QVariant(v.toString());
}

QJsonObject frameToJson(const RsvFrameRow& f)
{
    QJsonObject o;
    o[QStringLiteral("drid")] = f.drid;
    o[QStringLiteral("tymd")] = f.tymd;
    o[QStringLiteral("stime")] = f.stime;
    o[QStringLiteral("etime")] = f.etime;
    o[QStringLiteral("ttno")] = f.ttno;
    QJsonObject values;
    const QStringList& columns = RsvBooking::clearedColumns();
    for (int i = 0; i < columns.size(); ++i)
        values[columns.at(i)] = jsonOf(f.values.value(i), RsvBooking::clearedColumnIsNumber(i));
    o[QStringLiteral("values")] = values;
    return o;
}

RsvFrameRow frameFromJson(const QJsonObject& o)
{
    RsvFrameRow f;
    f.drid = o.value(QStringLiteral("drid")).toInt();
    f.tymd = o.value(QStringLiteral("tymd")).toString();
    f.stime = o.value(QStringLiteral("stime")).toString();
    f.etime = o.value(QStringLiteral("etime")).toString();
    f.ttno = o.value(QStringLiteral("ttno")).toInt();
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    const QStringList& columns = RsvBooking::clearedColumns();
    for (int i = 0; i < columns.size(); ++i)
        f.values << valueOf(values.value(columns.at(i)), RsvBooking::clearedColumnIsNumber(i));
    return f;
}

QJsonObject cellToJson(const RsvCellRec& c)
{
    QJsonObject o;
    o[QStringLiteral("tymd")] = c.tymd.toString(kDay);
    o[QStringLiteral("stime")] = c.stime.toString(kTime);
    o[QStringLiteral("SlotMinutes")] = c.SlotMinutes;
    o[QStringLiteral("ttno")] = c.ttno;
    o[QStringLiteral("Kind")] = c.Kind;
    o[QStringLiteral("DispText")] = c.DispText;
    o[QStringLiteral("drid")] = c.drid;
    o[QStringLiteral("ptid")] = c.ptid;
    o[QStringLiteral("ChartNo")] = c.ChartNo;
    o[QStringLiteral("KnjName")] = c.KnjName;
    o[QStringLiteral("NextTmin")] = c.NextTmin;
    o[QStringLiteral("startf")] = c.startf;
    o[QStringLiteral("Memo")] = c.Memo;
    o[QStringLiteral("NextCare")] = c.NextCare;
    o[QStringLiteral("RsvId")] = c.RsvId;
    o[QStringLiteral("Status")] = c.Status;
    o[QStringLiteral("gid")] = c.gid;
    o[QStringLiteral("fTelNo")] = c.fTelNo;
    o[QStringLiteral("fName")] = c.fName;
    o[QStringLiteral("fAge")] = c.fAge;
    o[QStringLiteral("gikf")] = c.gikf;
    o[QStringLiteral("posdate")] = c.posdate.isValid() ? c.posdate.toString(kDay) : QString();
    o[QStringLiteral("careid")] = c.careid;
    o[QStringLiteral("frameTtno")] = c.frameTtno;
    o[QStringLiteral("etime")] = c.etime;
    return o;
}

RsvCellRec cellFromJson(const QJsonObject& o)
{
    // Without a place in the week: the book's grid is another one by then.
    RsvCellRec c;
    c.tymd = QDate::fromString(o.value(QStringLiteral("tymd")).toString(), kDay);
    c.stime = QTime::fromString(o.value(QStringLiteral("stime")).toString(), kTime);
    c.SlotMinutes = o.value(QStringLiteral("SlotMinutes")).toInt();
    c.ttno = o.value(QStringLiteral("ttno")).toInt();
    c.Kind = o.value(QStringLiteral("Kind")).toInt();
    c.DispText = o.value(QStringLiteral("DispText")).toString();
    c.drid = o.value(QStringLiteral("drid")).toInt();
    c.ptid = o.value(QStringLiteral("ptid")).toString();
    c.ChartNo = o.value(QStringLiteral("ChartNo")).toString();
    c.KnjName = o.value(QStringLiteral("KnjName")).toString();
    c.NextTmin = qint16(o.value(QStringLiteral("NextTmin")).toInt());
    c.startf = o.value(QStringLiteral("startf")).toInt();
    c.Memo = o.value(QStringLiteral("Memo")).toString();
    c.NextCare = o.value(QStringLiteral("NextCare")).toString();
    c.RsvId = o.value(QStringLiteral("RsvId")).toInt();
    c.Status = o.value(QStringLiteral("Status")).toInt();
    c.gid = o.value(QStringLiteral("gid")).toString();
    c.fTelNo = o.value(QStringLiteral("fTelNo")).toString();
    c.fName = o.value(QStringLiteral("fName")).toString();
    c.fAge = o.value(QStringLiteral("fAge")).toInt();
    c.gikf = qint16(o.value(QStringLiteral("gikf")).toInt());
    c.posdate = QDate::fromString(o.value(QStringLiteral("posdate")).toString(), kDay);
    c.careid = o.value(QStringLiteral("careid")).toInt();
    c.frameTtno = o.value(QStringLiteral("frameTtno")).toInt();
    c.etime = o.value(QStringLiteral("etime")).toString();
    return c;
}

QJsonObject toJson(const RsvKeptCut& k)
{
    QJsonObject o;
    o[QStringLiteral("id")] = k.id;
    o[QStringLiteral("owner")] = k.owner;
    o[QStringLiteral("ptid")] = k.ptid;
    o[QStringLiteral("name")] = k.name;
    o[QStringLiteral("drName")] = k.drName;
    o[QStringLiteral("drKey")] = k.drKey;
    o[QStringLiteral("ymd")] = k.ymd;
    o[QStringLiteral("stime")] = k.stime;
    o[QStringLiteral("etime")] = k.etime;
    QJsonArray frames;
    for (const RsvFrameRow& f : k.frames)
        frames << frameToJson(f);
    o[QStringLiteral("frames")] = frames;
    QJsonArray cells;
    for (const RsvCellRec& c : k.cells)
        cells << cellToJson(c);
    o[QStringLiteral("cells")] = cells;
    o[QStringLiteral("marked")] = k.marked;
    o[QStringLiteral("pastedRsvId")] = k.pastedRsvId;
    o[QStringLiteral("pastedDrId")] = k.pastedDrId;
    o[QStringLiteral("pastedYmd")] = k.pastedYmd;
    return o;
}

RsvKeptCut fromJson(const QJsonObject& o)
{
    RsvKeptCut k;
    k.id = o.value(QStringLiteral("id")).toString();
    k.owner = o.value(QStringLiteral("owner")).toString();
    k.ptid = o.value(QStringLiteral("ptid")).toString();
    k.name = o.value(QStringLiteral("name")).toString();
    k.drName = o.value(QStringLiteral("drName")).toString();
    k.drKey = o.value(QStringLiteral("drKey")).toString();
    k.ymd = o.value(QStringLiteral("ymd")).toString();
    k.stime = o.value(QStringLiteral("stime")).toString();
    k.etime = o.value(QStringLiteral("etime")).toString();
    for (const QJsonValue& f : o.value(QStringLiteral("frames")).toArray())
        k.frames << frameFromJson(f.toObject());
    for (const QJsonValue& c : o.value(QStringLiteral("cells")).toArray())
        k.cells << cellFromJson(c.toObject());
    k.marked = o.value(QStringLiteral("marked")).toBool();
    k.pastedRsvId = o.value(QStringLiteral("pastedRsvId")).toInt();
    k.pastedDrId = o.value(QStringLiteral("pastedDrId")).toInt();
    k.pastedYmd = o.value(QStringLiteral("pastedYmd")).toString();
    return k;
}

// A record: an id, frames each with its key and every cleared column, and at
// least one buffer entry with a patient.
bool validRecord(const QJsonObject& o)
{
    if (o.value(QStringLiteral("id")).toString().isEmpty() || o.value(QStringLiteral("ptid")).toString().isEmpty())
        return false;
    const QJsonArray frames = o.value(QStringLiteral("frames")).toArray();
    const QJsonArray cells = o.value(QStringLiteral("cells")).toArray();
    if (frames.isEmpty() || cells.isEmpty())
        return false;
    for (const QJsonValue& v : frames) {
        const QJsonObject f = v.toObject();
        if (!f.value(QStringLiteral("drid")).isDouble() || !f.value(QStringLiteral("tymd")).isString()
            || !f.value(QStringLiteral("stime")).isString() || !f.value(QStringLiteral("etime")).isString()
            || !f.value(QStringLiteral("ttno")).isDouble())
            return false;
        const QJsonObject values = f.value(QStringLiteral("values")).toObject();
        for (const QString& c : RsvBooking::clearedColumns())
            if (!values.contains(c))
                return false;
    }
    return true;
}

// What a damaged file still tells of a record: its patient or caller, day
// and time.
bool nameable(const QJsonObject& o)
{
    return !o.value(QStringLiteral("ymd")).toString().isEmpty() && !o.value(QStringLiteral("stime")).toString().isEmpty()
           && (!o.value(QStringLiteral("ptid")).toString().isEmpty() || !o.value(QStringLiteral("name")).toString().isEmpty());
}

keptfile::File keptFile()
{
    // A damaged file loses only the records its damage stands in.
    return keptfile::File(RsvCutKeep::file(), validRecord, true);
}

// The file's state as this process met it last (see RsvCutKeep::watch).
bool g_unwritten = false;        // a write of the records failed, none succeeded since
bool g_toldUnwritten = false;    // ... and the desk was told so
bool g_toldUnreadable = false;   // the file could not be read, and the desk was told so
QSet<QString> g_standing;        // records whose booking stands, not dropped from the disk
// The records this desk took or wrote, whatever their owner on the disk, as
// the desk holds them: the file is one copy of them, this is the other. A
// record the file lost (damaged, emptied, removed) while the desk holds it is
// written again from here at the next change or read of the file, and the
// end puts it back from here when the file cannot be read at all. By the
// file they belong to (the database and the folder), by id.
QHash<QString, QHash<QString, RsvKeptCut>> g_held;

QHash<QString, RsvKeptCut>& mine()
{
    return g_held[RsvCutKeep::file()];
}

QString myToken();

// Adds to records those this desk holds that the file lost. true when any.
bool restoreHeld(QList<RsvKeptCut>& records)
{
    const QHash<QString, RsvKeptCut>& held = mine();
    if (held.isEmpty())
        return false;
    QSet<QString> there;
    for (const RsvKeptCut& k : std::as_const(records))
        there << k.id;
    bool restored = false;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (there.contains(it.key()))
            continue;
        RsvKeptCut k = it.value();
        k.owner = myToken();
        records << k;
        restored = true;
    }
    return restored;
}

bool changeKept(const std::function<bool(QList<RsvKeptCut>&)>& change)
{
    keptfile::Outcome o = keptfile::Outcome::Done;
    bool changed = false;
    const bool done = keptfile::changeRecords<RsvKeptCut>(
        keptFile(), fromJson, toJson,
        [&](QList<RsvKeptCut>& records) {
            const bool restored = restoreHeld(records);
            changed = change(records) || restored;
            return changed;
        },
        &o);
    if (o == keptfile::Outcome::NotWritten) {
        g_unwritten = true;
    } else if (o == keptfile::Outcome::Done && changed) {
        g_unwritten = false;
        g_toldUnwritten = false;
    }
    return done;
}

// The records as the file holds them: false when it cannot be read.
bool readKept(QList<RsvKeptCut>& out)
{
    out.clear();
    return changeKept([&](QList<RsvKeptCut>& records) {
        out = records;
        return false;
    });
}

QString myToken()
{
    return keptfile::ownerToken(GfncKeptFolder());
}

// The end step, registered while this desk keeps a booking.
int g_endStep = 0;

void runEndStep()
{
    g_endStep = 0;
    RsvCutKeep::putBackMine();
}

// While the desk holds records, their file and its folder are watched: a
// record the file loses (another program cutting, emptying or removing it) is
// written again from the desk's copy as soon as the desk's event loop runs,
// not only at the book's next look; a desk killed a moment later loses
// nothing. The boxes about the file stay the book's look's (watch).
void lookAtHeld();

void watchHeld()
{
    static QPointer<QFileSystemWatcher> watcher;
    if (!QCoreApplication::instance())
        return;
    if (!watcher) {
        watcher = new QFileSystemWatcher(QCoreApplication::instance());
        QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, [] { lookAtHeld(); });
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [] { lookAtHeld(); });
    }
    const QString path = RsvCutKeep::file();
    const QString folder = QFileInfo(path).absolutePath();
    if (!watcher->directories().contains(folder))
        watcher->addPath(folder);
    // A file replaced by a rename is a new file: it is watched again.
    if (QFile::exists(path) && !watcher->files().contains(path))
        watcher->addPath(path);
}

void lookAtHeld()
{
    static bool owed = false;
    if (owed)
        return;
    owed = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        owed = false;
        if (mine().isEmpty())
            return;
        changeKept([](QList<RsvKeptCut>&) { return false; });
        watchHeld();
    });
}

void haveEndStep()
{
    if (g_endStep == 0)
        g_endStep = ProgramEnd::addBeforeClose(runEndStep);
}

// No booking of this desk is kept any more: the end has nothing to put back.
void dropEndStepIfNone()
{
    if (g_endStep == 0)
        return;
    const QString me = myToken();
    for (const RsvKeptCut& k : RsvCutKeep::all())
        if (k.owner == me)
            return;
    ProgramEnd::removeBeforeClose(std::exchange(g_endStep, 0));
}

QVariant typedNull(int column)
{
    return RsvBooking::clearedColumnIsNumber(column) ? QVariant(QMetaType::fromType<qlonglong>())
                                                     : QVariant(QMetaType::fromType<QString>());
}

QString textOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

int columnAt(const char* name)
{
    return int(RsvBooking::clearedColumns().indexOf(QLatin1String(name)));
}

// Whether a value read from RESERV is the one kept: Null only as Null,
// numbers by their value.
bool sameValue(const QVariant& stored, const QVariant& kept, bool number)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    const bool keptNull = !kept.isValid() || kept.isNull();
    if (storedNull || keptNull)
        return storedNull == keptNull;
    if (number) {
        bool a = false, b = false;
        const qlonglong x = stored.toLongLong(&a);
        const qlonglong y = kept.toLongLong(&b);
        if (a && b)
            return x == y;
    }
    return stored.toString() == kept.toString();
}

// Inside the put-back's transaction: the free frames of drid on the day of
// ymd, however the day is spelt, with their keys as stored. false when ymd
// is no day. Throws db::Error.
bool freeFramesNow(db::Connection& cn, qint32 drid, const QString& ymd, QList<RsvFrameRow>& out)
{
    out.clear();
    const QDate day = GfncStoredDate(ymd);
    if (!day.isValid())
        return false;
    QVariantList params{drid};
    const QString theDay = GfncWeekDaySql(QStringLiteral("tymd"), day, params);
    QSqlQuery q = cn.query(QStringLiteral("SELECT tymd, stime, etime, ttno FROM RESERV WHERE drid = ? AND ") + theDay
                               + QStringLiteral(" AND (ptid IS NULL OR ptid = '')"),
                           params);
    while (q.next()) {
        if (GfncStoredDate(q.value(0)) != day)
            continue;
        RsvFrameRow f;
        f.drid = drid;
        f.tymd = q.value(0).toString();
        f.stime = q.value(1).toString();
        f.etime = q.value(2).toString();
        f.ttno = q.value(3).toInt();
        out << f;
    }
    return true;
}

// Whether frame now is the kept frame f: its place, its start and its end as
// the week reads them.
bool sameFrame(const RsvFrameRow& f, const RsvFrameRow& now)
{
    const int start = GfncStoredMinutes(f.stime);
    return f.ttno == now.ttno && start >= 0 && start == GfncStoredMinutes(now.stime)
           && GfncStoredMinutes(f.etime) == GfncStoredMinutes(now.etime);
}

// Whether k's frames hold it whole: every column the cut cleared, on every
// frame, as the record holds it. Throws db::Error.
bool standsWhole(db::Connection& cn, const RsvKeptCut& k)
{
    const QStringList& columns = RsvBooking::clearedColumns();
    QSqlQuery q = cn.prepare(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
                             + QStringLiteral(" FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? "
                                              "AND ttno = ?"));
    for (const RsvFrameRow& f : k.frames) {
        cn.run(q, {f.drid, f.tymd, f.stime, f.etime, f.ttno});
        bool same = q.next();
        for (int i = 0; same && i < columns.size(); ++i)
            same = sameValue(q.value(i), f.values.value(i), RsvBooking::clearedColumnIsNumber(i));
        q.finish();
        if (!same)
            return false;
    }
    return true;
}

// Whether the patient (unless a caller not yet registered) and the doctor or
// item of k are still the ones it was cut from: there under its numbers, with
// the names kept with it. The patient's row is locked against a deletion at
// another desk, the doctor's read under a shared lock on PostgreSQL (SQLite's
// transaction holds the write lock already). Throws db::Error.
bool namesHold(db::Connection& cn, const RsvKeptCut& k, const QString& ptid)
{
    if (ptid != QLatin1String(kRsvUnregisteredPtid) && identity::patient(cn, ptid, k.name, QString(), true) != identity::Held::Same)
        return false;
    return identity::doctor(cn, k.frames.first().drid, k.drName, k.drKey, true) == identity::Held::Same;
}

// Inside the put-back's transaction: whether k is to go back. -1 its booking
// is where the database holds it (its mark gone; a record of an earlier
// version: its frames hold it whole, or its noted paste stands); 1 not to be
// put back (see RsvCutKeep::putBack); 0 to be put back, its mark deleted
// with it. Throws db::Error.
int standing(db::Connection& cn, const RsvKeptCut& k)
{
    const RsvFrameRow& first = k.frames.first();
    const QString ptid = first.values.value(columnAt("ptid")).toString();
    if (k.marked) {
        if (cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ?"), {k.id}) < 1)
            return -1;
    } else {
        if (k.pastedRsvId > 0
            && !cn.scalar(QStringLiteral("SELECT 1 FROM RESERV WHERE drid = ? AND tymd = ? AND rsvid = ? AND ptid = ? "
                                         "LIMIT 1"),
                          {k.pastedDrId, k.pastedYmd, k.pastedRsvId, ptid})
                    .isNull())
            return -1;
        if (standsWhole(cn, k))
            return -1;
    }
    // A paste noted by an earlier version and not found under its number may
    // have committed and been moved since: the desk decides.
    if (k.pastedRsvId > 0)
        return 1;
    if (!namesHold(cn, k, ptid))
        return 1;
    // Under one booking a day no other booking of the patient on the day.
    if (ptid != QLatin1String(kRsvUnregisteredPtid)) {
        const QVariant recaref = cn.scalar(QStringLiteral("SELECT recaref FROM SYS_OPE"));
        if (!recaref.isNull() && recaref.toInt() == 0 && RsvBooking::lockPatientDay(cn, ptid, first.tymd) == -9)
            return 1;
    }
    return 0;
}

// A record of an earlier version that stays kept gets its mark, in the
// database first and then on the disk, and goes on as a record of this
// version (the book can take it). A failure leaves it as it was.
void markKept(RsvKeptCut& k)
{
    if (k.marked || !gadoCn || !gadoCn->isOpen())
        return;
    db::Connection& cn = *gadoCn;
    try {
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        if (cn.scalar(QStringLiteral("SELECT 1 FROM RSV_CUT WHERE keepid = ?"), {k.id}).isNull())
            cn.execute(QStringLiteral("INSERT INTO RSV_CUT (keepid, cutdate) VALUES (?, ?)"),
                       {k.id, Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))});
        tx.commit();
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return;
    }
    if (mine().contains(k.id))
        mine()[k.id].marked = true;
    changeKept([&](QList<RsvKeptCut>& records) {
        for (RsvKeptCut& r : records) {
            if (r.id == k.id) {
                r.marked = k.marked = true;
                return true;
            }
        }
        return false;
    });
}

// "・ID 00000001　鈴木 花子 様　2024/05/14 11:00～12:00　山田".
QString line(const RsvKeptCut& k)
{
    return QStringLiteral("・") + RsvCutKeep::who(k) + QStringLiteral(" 様　") + RsvCutKeep::when(k);
}

// The kept files set aside as damaged, by this process and (earlier) by
// any other that could not tell them (at an end nobody is asked anything):
// each named in a box with every record still readable in it, those still
// whole told as kept, the others to be booked again; then noted as told.
// The lines naming the bookings this desk holds cut, in the order of their
// day and time; with a heading that tells they are not lost, for a box that
// tells of a file that failed. Empty when it holds none.
QString heldText()
{
    QList<RsvKeptCut> held = mine().values();
    std::sort(held.begin(), held.end(), [](const RsvKeptCut& a, const RsvKeptCut& b) {
        return std::tie(a.ymd, a.stime, a.id) < std::tie(b.ymd, b.stime, b.id);
    });
    QStringList lines;
    for (const RsvKeptCut& k : std::as_const(held))
        lines << line(k);
    if (lines.isEmpty())
        return {};
    return QStringLiteral("\r次の予約はこの端末が切り取ったまま持っているため、消えていません（貼り付けるか、終了するときに元の枠に戻します）。\r")
           + lines.join(QLatin1Char('\r'));
}

void tellSetAside(bool earlier)
{
    QStringList asides = keptFile().takeSetAside();
    if (earlier)
        for (const QString& aside : keptfile::untoldSetAside(RsvCutKeep::file()))
            if (!asides.contains(aside))
                asides << aside;
    for (const QString& found : std::as_const(asides)) {
        if (!QFile::exists(found))
            continue;  // told meanwhile by another process
        const QString aside = keptfile::told(found);
        QStringList whole, partial;
        for (const QJsonObject& o : keptfile::readableObjects(aside, nameable))
            if (!mine().contains(o.value(QStringLiteral("id")).toString()))
                (validRecord(o) ? whole : partial) << line(fromJson(o));
        const QString held = heldText();
        QString text = QStringLiteral("この端末に保存していた切り取り中の予約のファイルが読み取れないため、次の名前で残しました。\r")
                       + aside + held;
        if (!whole.isEmpty())
            text += QStringLiteral("\r次の予約は読み取れたため、切り取ったまま残しています（元の枠に戻せない予約は、予約表で貼り付け待ちになります）。\r")
                    + whole.join(QLatin1Char('\r'));
        if (!partial.isEmpty())
            text += QStringLiteral("\r次の予約は一部しか読み取れなかったため、元の枠に戻せません。貼り付け待ちのまま残っていれば貼り付け、"
                                   "そうでなければ予約表で確認し、入っていなければ予約し直してください。\r")
                    + partial.join(QLatin1Char('\r'));
        if (whole.isEmpty() && partial.isEmpty() && held.isEmpty())
            text += QStringLiteral("\rこのファイルから読み取れた予約はありません。予約表で確認してください。");
        msgbox::show(text, 48, msgbox::kTitle);
    }
}

// The box of a kept file that cannot be read (5027), once until it can.
void tellUnreadable()
{
    if (std::exchange(g_toldUnreadable, true))
        return;
    GfncDlg(kTitleKept, kMsgFileUnreadable, {QDir::toNativeSeparators(RsvCutKeep::file()) + heldText()});
}

// The box of a kept file that cannot be written while it holds the bookings
// named (5028), once until a write succeeds. Nothing when it holds none.
void tellUnwritten(const QStringList& named)
{
    if (named.isEmpty() || g_toldUnwritten)
        return;
    g_toldUnwritten = true;
    GfncDlg(kTitleKept, kMsgFileUnwritable, {named.join(QLatin1Char('\r'))});
}

// Whether the mark of record id is in the database: 1 there, 0 gone, -1 not
// known (the database could not be asked).
int markThere(const QString& id)
{
    if (!gadoCn || !gadoCn->isOpen())
        return -1;
    try {
        return gadoCn->scalar(QStringLiteral("SELECT 1 FROM RSV_CUT WHERE keepid = ?"), {id}).isNull() ? 0 : 1;
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return -1;
    }
}

} // namespace

QString RsvCutKeep::file()
{
    return GfncKeptFilePath(QStringLiteral("cut-booking-"));
}

int RsvCutKeep::keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames)
{
    if (frames.isEmpty() || frames.first().values.size() != RsvBooking::clearedColumns().size() || !gadoCn
        || !gadoCn->isOpen())
        return kMsgCannotKeep;
    db::Connection& cn = *gadoCn;
    // What the put-back tells the patient and the doctor or item by: their
    // names as stored now, inside the cut's transaction.
    if (k.ptid != QLatin1String(kRsvUnregisteredPtid)) {
        QSqlQuery q = cn.query(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {k.ptid});
        if (q.next())
            k.name = textOf(q.value(0));
    }
    {
        // Every column: a database without the keys (see identity::doctor).
        QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?"), {frames.first().drid});
        if (q.next()) {
            k.drName = textOf(q.record().value(QStringLiteral("drname")));
            k.drKey = textOf(q.record().value(QStringLiteral("drkey")));
        }
    }
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.owner = myToken();
    k.frames = frames;
    k.marked = true;
    k.pastedRsvId = 0;
    // The mark goes with the cut's commit; the record is on the disk before.
    cn.execute(QStringLiteral("INSERT INTO RSV_CUT (keepid, cutdate) VALUES (?, ?)"),
               {k.id, Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))});
    if (!changeKept([&](QList<RsvKeptCut>& records) {
            records << k;
            return true;
        }))
        return kMsgCannotKeep;
    mine().insert(k.id, k);
    haveEndStep();
    watchHeld();
    return -1;
}

bool RsvCutKeep::drop(const QString& id)
{
    if (id.isEmpty())
        return true;
    const bool dropped = changeKept([&](QList<RsvKeptCut>& records) {
        return records.removeIf([&](const RsvKeptCut& k) { return k.id == id; }) > 0;
    });
    // Not dropped: its booking stands all the same (its mark is gone), and
    // the next start drops it.
    if (dropped)
        g_standing.remove(id);
    else
        g_standing << id;
    mine().remove(id);
    dropEndStepIfNone();
    return dropped;
}

bool RsvCutKeep::unmark(db::Connection& cn, const QString& id)
{
    return !id.isEmpty() && cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ?"), {id}) > 0;
}

int RsvCutKeep::pasteAsItself(db::Connection& cn, const QString& id, const RsvCellRec& clip, qint32 drid,
                              const QString& drName, const QString& drKey)
{
    // The booking's patient and doctor or item rows are locked by the
    // booking's transaction already (a deletion at another desk waits).
    if (clip.ptid != QLatin1String(kRsvUnregisteredPtid)
        && identity::patient(cn, clip.ptid, clip.KnjName, QString(), false) != identity::Held::Same)
        return kRsvKeptOtherPatient;
    if (identity::doctor(cn, drid, drName, drKey, false) != identity::Held::Same)
        return kRsvKeptOtherDoctor;
    if (!unmark(cn, id))
        return kRsvKeptStands;
    return -1;
}

void RsvCutKeep::tellPasteRefused(int refusal, const RsvCellRec& clip, const QString& drWord, const QString& drName)
{
    RsvKeptCut k;
    k.ptid = clip.ptid;
    k.name = clip.KnjName;
    if (refusal == kRsvKeptStands) {
        GfncDlg(QStringLiteral("予約登録"), kMsgStandsAlready, {who(k)});
        return;
    }
    if (refusal == kRsvKeptOtherDoctor) {
        // As for a doctor or item removed: the one the book shows is gone.
        GfncDlg(QStringLiteral("予約登録"), kMsgDoctorGone, {drWord.trimmed(), drName.trimmed()});
        return;
    }
    GfncDlg(QStringLiteral("予約登録"), kMsgNotItself, {who(k), clip.ptid});
}

void RsvCutKeep::letGo(const QString& id)
{
    if (id.isEmpty())
        return;
    if (gadoCn && gadoCn->isOpen()) {
        db::Connection& cn = *gadoCn;
        try {
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            unmark(cn, id);
            tx.commit();
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        }
    }
    drop(id);
}

int RsvCutKeep::putBack(const RsvKeptCut& k)
{
    if (k.frames.isEmpty())
        return 1;
    if (!gadoCn || !gadoCn->isOpen())
        return 0;
    db::Connection& cn = *gadoCn;
    try {
        // Read committed: the closing's guard below reads lastday after its
        // lock (dailyClosing.h).
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        const int now = standing(cn, k);
        if (now != 0)
            return now;  // rolled back: nothing written
        // Its frames however the day and the times are spelt now (the
        // outside system writes them anew), read once as the week reads them,
        // each then claimed by its key as stored while it is still free.
        const RsvFrameRow& day = k.frames.first();
        QList<RsvFrameRow> free;
        if (!freeFramesNow(cn, day.drid, day.tymd, free))
            return 1;
        const QStringList& columns = RsvBooking::clearedColumns();
        QSqlQuery put = cn.prepare(QStringLiteral("UPDATE RESERV SET ") + columns.join(QStringLiteral(" = ?, "))
                                   + QStringLiteral(" = ? WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? "
                                                    "AND ttno = ? AND (ptid IS NULL OR ptid = '')"));
        for (const RsvFrameRow& f : k.frames) {
            const RsvFrameRow* at = nullptr;
            for (const RsvFrameRow& n : std::as_const(free))
                if (sameFrame(f, n))
                    at = &n;
            if (!at)
                return 1;  // taken meanwhile: rolled back, all or nothing
            QVariantList params;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = f.values.value(i);
                params << (v.isValid() && !v.isNull() ? v : typedNull(i));
            }
            params << at->drid << at->tymd << at->stime << at->etime << at->ttno;
            cn.run(put, params);
            if (put.numRowsAffected() != 1)
                return 1;
        }
        // A finished booking on a day the closing has taken in meanwhile:
        // the history as the closing leaves it with the booking in place.
        const int locked = GfncLockAgainstClosing(gadoCn);
        if (locked != -1)
            return locked == kBusy ? kBusy : 0;
        const RsvFrameRow& first = k.frames.first();
        const QVariant status = first.values.value(columnAt("status"));
        GfncRecordVisitOfClosedDay(cn, first.values.value(columnAt("ptid")).toString(), GfncStoredDate(first.tymd),
                                   first.stime, first.values.value(columnAt("nextcare")),
                                   status.isNull() ? 0 : status.toInt());
        tx.commit();
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return 0;
    }
}

int RsvCutKeep::putBackMine()
{
    const QString me = myToken();
    int left = 0;
    // The file's records of this desk, and those it holds that the file
    // cannot give (it cannot be read).
    QList<RsvKeptCut> ours;
    QSet<QString> seen;
    for (const RsvKeptCut& k : all()) {
        seen << k.id;
        if (k.owner == me || mine().contains(k.id))
            ours << k;
    }
    for (const RsvKeptCut& k : std::as_const(mine()))
        if (!seen.contains(k.id))
            ours << k;
    for (const RsvKeptCut& k : std::as_const(ours)) {
        if (putBack(k) == -1)
            drop(k.id);
        else
            ++left;
    }
    return left;
}

bool RsvCutKeep::takeWaiting(RsvKeptCut& out)
{
    const QString folder = GfncKeptFolder();
    const QString me = myToken();
    const auto free = [&](const RsvKeptCut& k) {
        return k.marked && (k.owner == me || mine().contains(k.id) || !keptfile::ownerAlive(folder, k.owner));
    };
    // The records as they stand, each one's mark asked of the database
    // outside the file's lock: a record whose mark is gone stands there
    // already and is dropped.
    QList<RsvKeptCut> records;
    if (!readKept(records))
        return false;
    QSet<QString> standing;
    QString chosen;
    for (const RsvKeptCut& k : std::as_const(records)) {
        if (!free(k))
            continue;
        if (markThere(k.id) == 0) {
            standing << k.id;
            continue;
        }
        chosen = k.id;
        break;
    }
    if (chosen.isEmpty() && standing.isEmpty())
        return false;
    // A booking that stands is not held any more, nor written again.
    for (const QString& id : std::as_const(standing))
        mine().remove(id);
    bool found = false;
    const bool read = changeKept([&](QList<RsvKeptCut>& now) {
        bool changed = now.removeIf([&](const RsvKeptCut& k) { return standing.contains(k.id); }) > 0;
        for (RsvKeptCut& k : now) {
            // Taken by another desk meanwhile: not this one's.
            if (k.id != chosen || !free(k))
                continue;
            changed = changed || k.owner != me;
            k.owner = me;
            out = k;
            found = true;
            break;
        }
        return changed;
    });
    // Not written: the records stay as they were; the one taken is this
    // desk's all the same (its mark decides its paste), and those standing
    // are dropped at the next start.
    if (!read)
        for (const QString& id : std::as_const(standing))
            g_standing << id;
    if (!found)
        return false;
    mine().insert(out.id, out);
    haveEndStep();
    watchHeld();
    return true;
}

void RsvCutKeep::watch()
{
    const QString path = file();
    // A file gone while the desk holds records is written again below.
    if (!QFile::exists(path) && mine().isEmpty()) {
        g_toldUnreadable = false;
        tellSetAside(false);
        return;
    }
    QList<RsvKeptCut> records;
    bool read = false;
    changeKept([&](QList<RsvKeptCut>& now) {
        read = true;
        records = now;
        return false;
    });
    tellSetAside(false);
    if (!read) {
        tellUnreadable();
        return;
    }
    g_toldUnreadable = false;
    if (!g_unwritten)
        return;
    QStringList named;
    for (const RsvKeptCut& k : std::as_const(records))
        if (!g_standing.contains(k.id))
            named << line(k);
    tellUnwritten(named);
}

QList<RsvKeptCut> RsvCutKeep::all()
{
    QList<RsvKeptCut> out;
    readKept(out);
    return out;
}

QString RsvCutKeep::who(const RsvKeptCut& k)
{
    if (k.ptid == QLatin1String(kRsvUnregisteredPtid))
        return QStringLiteral("★ ") + (k.name.isEmpty() ? QStringLiteral("新規患者") : k.name);
    if (k.ptid.isEmpty())
        return k.name;  // read from a damaged file
    return QStringLiteral("ID ") + k.ptid + QStringLiteral("　") + k.name;
}

QString RsvCutKeep::when(const RsvKeptCut& k)
{
    QString text = k.ymd + QLatin1Char(' ') + k.stime + QStringLiteral("～") + k.etime;
    if (!k.drName.isEmpty())
        text += QStringLiteral("　") + k.drName;
    return text;
}

int GfncPutBackKeptCuts()
{
    try {
        // Nothing was ever kept for this database on this machine, nor set
        // aside untold.
        const QString path = RsvCutKeep::file();
        // The start: this program holds nothing cut yet; what an earlier run
        // held is what the file says.
        mine().clear();
        if (!QFile::exists(path) && keptfile::untoldSetAside(path).isEmpty())
            return 0;
        const QString folder = GfncKeptFolder();
        const QString me = keptfile::ownerToken(folder);
        // The records of desks that ended, taken over by this one under the
        // file's lock: no other desk puts them back meanwhile. Not written
        // (a full disk, a folder that cannot be written), they are put back
        // all the same: the mark of each decides, in its own transaction,
        // whether it goes back, and a record left on the disk after it
        // went back is never offered again.
        QList<RsvKeptCut> ours;
        bool read = false;
        changeKept([&](QList<RsvKeptCut>& records) {
            read = true;
            bool changed = false;
            for (RsvKeptCut& k : records) {
                if (k.owner == me || !keptfile::ownerAlive(folder, k.owner)) {
                    changed = changed || k.owner != me;
                    k.owner = me;
                    ours << k;
                }
            }
            return changed;
        });
        tellSetAside(true);
        if (!read) {
            if (QFile::exists(path))
                tellUnreadable();
            return 0;
        }
        g_toldUnreadable = false;
        for (const RsvKeptCut& k : std::as_const(ours))
            mine().insert(k.id, k);
        if (!ours.isEmpty())
            watchHeld();
        // Once the database is busy the rest are not tried: each would wait
        // as long again.
        QStringList named, stay;
        int kept = 0;
        bool busy = false;
        for (RsvKeptCut& k : ours) {
            const int r = busy ? kBusy : RsvCutKeep::putBack(k);
            if (r == -1) {
                RsvCutKeep::drop(k.id);
                continue;
            }
            ++kept;
            stay << line(k);
            if (r == kBusy) {
                busy = true;
                continue;
            }
            markKept(k);
            named << line(k);
        }
        if (kept > 0)
            haveEndStep();
        if (busy)
            GfncDlg(kTitleKept, kMsgBusy);
        if (!named.isEmpty())
            GfncDlg(kTitleKept, kMsgNotPutBack, {named.join(QLatin1Char('\r'))});
        if (g_unwritten)
            tellUnwritten(stay);
        return kept;
    } catch (const std::exception& e) {
        GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"),
                        QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

void RsvCutKeep::tellTaken(const RsvKeptCut& k)
{
    GfncDlg(kTitleKept, kMsgTakenIntoBuffer, {RsvCutKeep::who(k), RsvCutKeep::when(k)});
}
