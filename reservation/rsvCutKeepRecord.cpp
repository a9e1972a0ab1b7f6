#include "reservation/rsvCutKeep.h"

#include "reservation/rsvCutKeepParts.h"
#include "common/blanks.h"
#include "common/bookingRow.h"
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
#include "platform/text/characters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <tuple>

namespace rsvcut {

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
    o[QStringLiteral("PtKey")] = c.PtKey;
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
    c.PtKey = o.value(QStringLiteral("PtKey")).toString();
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
    o[QStringLiteral("ptKey")] = k.ptKey;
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
    k.ptKey = o.value(QStringLiteral("ptKey")).toString();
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
    const QString theDay = GfncStoredDayBesideSql(cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), day, params);
    QSqlQuery q = cn.query(QStringLiteral("SELECT tymd, stime, etime, ttno FROM RESERV WHERE drid = ? AND ") + theDay
                               + QStringLiteral(" AND ") + GfncRowFreeSql(QStringLiteral("ptid")),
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

// ---- an earlier version's kept file ----

keptfile::File keptFile()
{
    // A damaged file loses only the records its damage stands in.
    return keptfile::File(RsvCutKeep::file(), validRecord, true);
}

// The files an earlier version's kept file was set aside as (damaged), by
// this process and by any other that could not tell them: each named in a
// box with every record still readable in it, those still whole told as
// held, the others to be booked again; then noted as told.
void tellSetAside()
{
    QStringList asides = keptFile().takeSetAside();
    for (const QString& aside : keptfile::untoldSetAside(RsvCutKeep::file()))
        if (!asides.contains(aside))
            asides << aside;
    for (const QString& found : std::as_const(asides)) {
        if (!QFile::exists(found))
            continue;  // told meanwhile by another process
        const QString aside = keptfile::told(found);
        QStringList whole, partial;
        for (const QJsonObject& o : keptfile::readableObjects(aside, nameable))
            (validRecord(o) ? whole : partial) << line(fromJson(o));
        QString text = QStringLiteral("この端末に保存していた切り取り中の予約のファイルが読み取れないため、次の名前で残しました。\r")
                       + aside;
        if (!whole.isEmpty())
            text += QStringLiteral("\r次の予約は読み取れたため、切り取ったまま残しています（元の枠に戻せない予約は、予約表で貼り付け待ちになります）。\r")
                    + whole.join(QLatin1Char('\r'));
        if (!partial.isEmpty())
            text += QStringLiteral("\r次の予約は一部しか読み取れなかったため、元の枠に戻せません。貼り付け待ちのまま残っていれば貼り付け、"
                                   "そうでなければ予約表で確認し、入っていなければ予約し直してください。\r")
                    + partial.join(QLatin1Char('\r'));
        if (whole.isEmpty() && partial.isEmpty())
            text += QStringLiteral("\rこのファイルから読み取れた予約はありません。予約表で確認してください。");
        msgbox::show(text, 48, msgbox::kTitle);
    }
}

// Inside a transaction: the record k of an earlier version's file moved
// into the database, held by this desk (me). Throws db::Error.
void moveIntoDatabase(db::Connection& cn, RsvKeptCut k, const QString& me)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT rec FROM RSV_CUT WHERE keepid = ?"), {k.id});
    const bool marked = q.next();
    const bool whole = marked && !q.value(0).isNull();
    q.finish();
    if (whole)
        return;  // there already: the file's was a copy
    if (!marked && k.marked)
        return;  // its mark is gone: the change it was written for committed
    if (k.frames.isEmpty())
        return;
    k.owner = me;
    if (marked) {
        QVariantList row = rowOf(k);
        row.removeFirst();
        row.removeAt(0);  // cutdate: as the mark has it
        row << k.id;
        cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ?, ptid = ?, ptname = ?, ptkey = ?, drid = ?, drname = ?, "
                                  "drkey = ?, tymd = ?, stime = ?, etime = ?, ttno = ?, rec = ? WHERE keepid = ?"),
                   row);
        return;
    }
    // A record of a version before the marks: held as such (see standing).
    insertHeld(cn, k);
}

// The start: the records of an earlier version's kept file that no living
// desk of that version holds, moved into the database and then dropped from
// the file; its damage and trouble told. Throws db::Error.
void moveKeptFile(db::Connection& cn)
{
    const QString path = RsvCutKeep::file();
    if (!QFile::exists(path) && keptfile::untoldSetAside(path).isEmpty())
        return;
    const QString folder = GfncKeptFolder();
    const QString me = keptfile::ownerToken(folder);
    QList<RsvKeptCut> left;
    QJsonArray read;
    const bool opened = keptFile().read(read);
    for (const QJsonValue& v : std::as_const(read)) {
        const RsvKeptCut k = fromJson(v.toObject());
        if (k.owner == me || !keptfile::ownerAlive(folder, k.owner))
            left << k;
    }
    tellSetAside();
    if (!opened) {
        if (QFile::exists(path))
            GfncDlg(kTitleKept, kMsgFileUnreadable, {QDir::toNativeSeparators(path)});
        return;
    }
    if (left.isEmpty())
        return;
    const QString owner = RsvCutKeep::owner(cn);
    {
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        for (const RsvKeptCut& k : std::as_const(left))
            moveIntoDatabase(cn, k, owner);
        // Unconfirmed: the file keeps them, and the next start finds them
        // in the database already or moves them.
        if (tx.commit({}) != db::Commit::Kept)
            return;
    }
    // Moved: the file drops them (a file that cannot be written keeps them,
    // and the next start finds them in the database already).
    QSet<QString> moved;
    for (const RsvKeptCut& k : std::as_const(left))
        moved << k.id;
    keptFile().change([&](QJsonArray& records) {
        QJsonArray rest;
        for (const QJsonValue& v : std::as_const(records))
            if (!moved.contains(v.toObject().value(QStringLiteral("id")).toString()))
                rest << v;
        const bool changed = rest.size() != records.size();
        records = rest;
        return changed;
    });
}

// The start: marks an earlier version wrote whose record no file on this
// machine gave, named by the time they were cut, once. They stay: the mark
// is what tells the desk with the file that its booking is still held (a
// paste or put-back of that version deleted it), and that desk's next start
// moves the record in and puts the booking back or names it. Throws
// db::Error.
void tellBareMarks(db::Connection& cn)
{
    QStringList named;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT cutdate FROM RSV_CUT WHERE rec IS NULL AND owner IS NULL "
                                              "ORDER BY cutdate"));
        while (q.next())
            named << QStringLiteral("・") + textOf(q.value(0));
    }
    if (named.isEmpty())
        return;
    {
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ? WHERE rec IS NULL AND owner IS NULL"), {kNamedMark});
        // Unconfirmed: named now all the same; marks not marked are named
        // again at the next start.
        static_cast<void>(tx.commit({}));
    }
    msgbox::show(QStringLiteral("以前の版で切り取った予約のうち、次の時刻に切り取った予約は、切り取った端末にだけ記録があります。\r")
                     + named.join(QLatin1Char('\r'))
                     + QStringLiteral("\r切り取った端末で起動すると、元の枠に戻すか、戻せない予約をお知らせします。"
                                      "その端末が使えない場合は、予約表で確認し、入っていなければ予約し直してください。"),
                 48, msgbox::kTitle);
}

} // namespace rsvcut

using namespace rsvcut;
