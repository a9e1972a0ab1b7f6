#include "reservation/rsvCutKeep.h"

#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/programend.h"
#include "platform/process/keptfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace {

constexpr int kMsgNotPutBack = 5022;
constexpr int kMsgTakenIntoBuffer = 5023;
constexpr int kMsgCannotKeep = 5024;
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
    k.ymd = o.value(QStringLiteral("ymd")).toString();
    k.stime = o.value(QStringLiteral("stime")).toString();
    k.etime = o.value(QStringLiteral("etime")).toString();
    for (const QJsonValue& f : o.value(QStringLiteral("frames")).toArray())
        k.frames << frameFromJson(f.toObject());
    for (const QJsonValue& c : o.value(QStringLiteral("cells")).toArray())
        k.cells << cellFromJson(c.toObject());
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

keptfile::File keptFile()
{
    return keptfile::File(RsvCutKeep::file(), validRecord);
}

bool changeKept(const std::function<bool(QList<RsvKeptCut>&)>& change)
{
    return keptfile::changeRecords<RsvKeptCut>(keptFile(), fromJson, toJson, change);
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

// Inside the put-back's transaction: what stands in the frames now. -1 the
// booking stands already (its frames, or its noted paste); 1 not free
// (taken, another booking of the patient that day, the patient deleted);
// 0 free to put back. Throws db::Error.
int standing(db::Connection& cn, const RsvKeptCut& k)
{
    const RsvFrameRow& first = k.frames.first();
    const int ptidAt = int(RsvBooking::clearedColumns().indexOf(QStringLiteral("ptid")));
    const int rsvidAt = int(RsvBooking::clearedColumns().indexOf(QStringLiteral("rsvid")));
    const QString ptid = first.values.value(ptidAt).toString();
    const qint64 rsvid = first.values.value(rsvidAt).toLongLong();
    // Pasted under the number drawn for it (that paste committed).
    if (k.pastedRsvId > 0
        && !cn.scalar(QStringLiteral("SELECT 1 FROM RESERV WHERE drid = ? AND tymd = ? AND rsvid = ? AND ptid = ? "
                                     "LIMIT 1"),
                      {k.pastedDrId, k.pastedYmd, k.pastedRsvId, ptid})
                .isNull())
        return -1;
    // Still in its frames (the cut did not commit, or a put-back did).
    int inPlace = 0;
    for (const RsvFrameRow& f : k.frames)
        inPlace += cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? "
                                            "AND etime = ? AND ttno = ? AND ptid = ? AND COALESCE(rsvid, 0) = ?"),
                             {f.drid, f.tymd, f.stime, f.etime, f.ttno, ptid, rsvid})
                       .toInt();
    if (inPlace == k.frames.size())
        return -1;
    // The patient, locked against a deletion at another desk, and under one
    // booking a day no other booking of the patient on the day.
    if (ptid != QLatin1String(kRsvUnregisteredPtid)) {
        if (cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = DrId WHERE ptid = ?"), {ptid}) < 1)
            return 1;
        const QVariant recaref = cn.scalar(QStringLiteral("SELECT recaref FROM SYS_OPE"));
        if (!recaref.isNull() && recaref.toInt() == 0 && RsvBooking::lockPatientDay(cn, ptid, first.tymd) == -9)
            return 1;
    }
    return 0;
}

} // namespace

QString RsvCutKeep::file()
{
    return GfncKeptFilePath(QStringLiteral("cut-booking-"));
}

int RsvCutKeep::keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames)
{
    if (frames.isEmpty() || frames.first().values.size() != RsvBooking::clearedColumns().size())
        return kMsgCannotKeep;
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.owner = myToken();
    k.frames = frames;
    k.pastedRsvId = 0;
    if (!changeKept([&](QList<RsvKeptCut>& records) {
            records << k;
            return true;
        }))
        return kMsgCannotKeep;
    haveEndStep();
    return -1;
}

bool RsvCutKeep::drop(const QString& id)
{
    if (id.isEmpty())
        return true;
    const bool dropped = changeKept([&](QList<RsvKeptCut>& records) {
        return records.removeIf([&](const RsvKeptCut& k) { return k.id == id; }) > 0;
    });
    dropEndStepIfNone();
    return dropped;
}

bool RsvCutKeep::notePaste(const QString& id, qint32 rsvid, qint32 drid, const QString& ymd)
{
    bool found = false;
    const bool written = changeKept([&](QList<RsvKeptCut>& records) {
        for (RsvKeptCut& k : records) {
            if (k.id == id) {
                k.pastedRsvId = rsvid;
                k.pastedDrId = drid;
                k.pastedYmd = ymd;
                found = true;
                return true;
            }
        }
        return false;
    });
    return written && found;
}

int RsvCutKeep::putBack(const RsvKeptCut& k)
{
    if (k.frames.isEmpty())
        return 1;
    if (!gadoCn || !gadoCn->isOpen())
        return 0;
    db::Connection& cn = *gadoCn;
    try {
        db::Transaction tx(cn);
        const int now = standing(cn, k);
        if (now != 0)
            return now;  // rolled back: nothing written
        const QStringList& columns = RsvBooking::clearedColumns();
        QSqlQuery put = cn.prepare(QStringLiteral("UPDATE RESERV SET ") + columns.join(QStringLiteral(" = ?, "))
                                   + QStringLiteral(" = ? WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? "
                                                    "AND ttno = ? AND (ptid IS NULL OR ptid = '')"));
        for (const RsvFrameRow& f : k.frames) {
            QVariantList params;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = f.values.value(i);
                params << (v.isValid() && !v.isNull() ? v : typedNull(i));
            }
            params << f.drid << f.tymd << f.stime << f.etime << f.ttno;
            cn.run(put, params);
            if (put.numRowsAffected() != 1)
                return 1;  // taken meanwhile: rolled back, all or nothing
        }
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
    for (const RsvKeptCut& k : all()) {
        if (k.owner != me)
            continue;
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
    bool found = false;
    changeKept([&](QList<RsvKeptCut>& records) {
        for (RsvKeptCut& k : records) {
            if (k.owner != me && keptfile::ownerAlive(folder, k.owner))
                continue;
            const bool taken = k.owner != me;
            k.owner = me;
            out = k;
            found = true;
            return taken;
        }
        return false;
    });
    if (found)
        haveEndStep();
    return found;
}

QList<RsvKeptCut> RsvCutKeep::all()
{
    QList<RsvKeptCut> out;
    QJsonArray a;
    if (keptFile().read(a))
        for (const QJsonValue& v : std::as_const(a))
            out << fromJson(v.toObject());
    return out;
}

QString RsvCutKeep::who(const RsvKeptCut& k)
{
    if (k.ptid == QLatin1String(kRsvUnregisteredPtid))
        return QStringLiteral("★ ") + (k.name.isEmpty() ? QStringLiteral("新規患者") : k.name);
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
        // Nothing was ever kept for this database on this machine.
        if (!QFile::exists(RsvCutKeep::file()))
            return 0;
        const QString folder = GfncKeptFolder();
        const QString me = keptfile::ownerToken(folder);
        // The records of desks that ended, taken over by this one under the
        // file's lock: no other desk puts them back meanwhile.
        QList<RsvKeptCut> ours;
        changeKept([&](QList<RsvKeptCut>& records) {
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
        for (const QString& aside : keptFile().takeSetAside())
            msgbox::show(QStringLiteral("この端末に保存していた切り取り中の予約のファイルが読み取れないため、次の名前で残しました。\r")
                             + aside
                             + QStringLiteral("\rこのファイルにあった切り取り中の予約は予約表に戻っていません。"
                                              "予約表で確認してください。"),
                         48, msgbox::kTitle);
        QStringList named;
        for (const RsvKeptCut& k : std::as_const(ours)) {
            if (RsvCutKeep::putBack(k) == -1)
                RsvCutKeep::drop(k.id);
            else
                named << QStringLiteral("・") + RsvCutKeep::who(k) + QStringLiteral(" 様　") + RsvCutKeep::when(k);
        }
        if (!named.isEmpty()) {
            haveEndStep();
            GfncDlg(QStringLiteral("切り取った予約"), kMsgNotPutBack, {named.join(QLatin1Char('\r'))});
        }
        return int(named.size());
    } catch (const std::exception& e) {
        GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"),
                        QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

void RsvCutKeep::tellTaken(const RsvKeptCut& k)
{
    GfncDlg(QStringLiteral("切り取った予約"), kMsgTakenIntoBuffer, {RsvCutKeep::who(k), RsvCutKeep::when(k)});
}
