#include "patient/ptDelete.h"

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "reports/dtrDelRsv.h"
#include "settings/systemSave.h"

#include <QSqlQuery>

#include <algorithm>
#include <tuple>

namespace ptdelete {

namespace {

const QString kCode = QStringLiteral("2608");
const QString kName = QStringLiteral("frmPtInfo.cmdDelPt_Click");
// The patient was deleted at another desk (the parameter is the number).
constexpr int kMsgGone = 4771;
// The number holds another name than the list showed (number, name, action).
constexpr int kMsgNotShown = 4975;

// The patient's frames that start after the moment: later days, and today's
// frames that start after the present minute. Days and starts are read as the
// day and time they mean ("2024/5/13", "9:00"): the patient's few stored
// values are read first and the condition names the coming ones.
QString coming(db::Connection& cn, const QString& ptid, const QDateTime& now, QVariantList& params)
{
    const QDate today = now.date();
    const QString minute = now.time().toString(QStringLiteral("hh:mm"));
    QStringList later;
    QList<QPair<QString, QString>> todays;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT DISTINCT tymd, stime FROM RESERV WHERE ptid = ? AND tymd IS NOT NULL"),
                               {ptid});
        while (q.next()) {
            const QDate day = GfncStoredDate(q.value(0));
            const QString tymd = q.value(0).toString();
            if (day > today && !later.contains(tymd))
                later << tymd;
            else if (day == today && !q.value(1).isNull() && GfncNormalTime(q.value(1).toString()) > minute)
                todays.append({tymd, q.value(1).toString()});
        }
    }
    QStringList any;
    QVariantList values{ptid};
    if (!later.isEmpty()) {
        any << QStringLiteral("tymd IN (") + QStringLiteral(", ?").repeated(int(later.size())).mid(2) + QStringLiteral(")");
        for (const QString& t : later)
            values << t;
    }
    for (const auto& t : todays) {
        any << QStringLiteral("(tymd = ? AND stime = ?)");
        values << t.first << t.second;
    }
    if (any.isEmpty())
        return QStringLiteral("1 = 0");
    params += values;
    return QStringLiteral("ptid = ? AND (") + any.join(QStringLiteral(" OR ")) + QStringLiteral(")");
}


// One of the patient's frames from today on, as read and as stored.
struct PatientFrame {
    bookingframes::Frame frame;     // day and start as they mean
    QVariant storedTymd, storedStime;
    bool coming = false;            // starts after the moment
};

// The patient's frames from today on, today's earlier ones too. With lock
// (inside the deletion's transaction) they are locked on PostgreSQL before
// they are listed, so that what is listed is what is released; SQLite's
// transaction holds the write lock already.
QList<PatientFrame> patientFrames(db::Connection& cn, const QString& ptid, const QDateTime& now, bool lock)
{
    const QDate today = now.date();
    const QString minute = now.time().toString(QStringLiteral("hh:mm"));
    QList<PatientFrame> frames;
    QSqlQuery q = cn.query(QStringLiteral("SELECT tymd, stime, etime, drid, ttno, rsvid, startf, status, nexttmin FROM RESERV "
                                          "WHERE ptid = ? AND tymd IS NOT NULL")
                               + (lock && cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR UPDATE")
                                                                                : QString()),
                           {ptid});
    while (q.next()) {
        const QDate day = GfncStoredDate(q.value(0));
        if (!day.isValid() || day < today)
            continue;
        PatientFrame r;
        r.storedTymd = q.value(0);
        r.storedStime = q.value(1);
        r.frame.ptid = ptid;
        r.frame.day = day;
        const QString normal = GfncNormalTime(q.value(1).toString());
        r.frame.stime = GfncNormalTimeOrText(q.value(1).toString());
        r.frame.etime = GfncNormalTime(q.value(2).toString());
        r.frame.drid = q.value(3).toInt();
        r.frame.ttno = q.value(4).toInt();
        r.frame.rsvid = q.value(5);
        r.frame.startf = q.value(6);
        r.frame.status = q.value(7).toInt();
        r.frame.nexttmin = q.value(8).toInt();
        r.coming = day > today || (!q.value(1).isNull() && !normal.isEmpty() && normal > minute);
        frames.append(r);
    }
    return frames;
}

// The list of the coming bookings among frames (see fncCancelledList).
report::ReportData listOf(db::Connection& cn, const QString& ptid, const QList<PatientFrame>& frames)
{
    report::ReportData list = dtrDelRsv::newList();
    // A frame that continues a booking begun before the present minute is no
    // booking of its own. Which frames begin a booking is read as the book
    // and the daily closing read it (common/bookingFrames.h), so the outside
    // system's bookings (no number, or startf Null) are listed as well, each
    // once.
    bookingframes::Reader reader;
    for (const PatientFrame& r : frames)
        reader.add(r.frame);
    QList<PatientFrame> rows;
    for (const PatientFrame& r : frames) {
        if (r.coming && reader.isFirst(r.frame))
            rows.append(r);
    }
    // In the order of the days and starts they mean.
    std::sort(rows.begin(), rows.end(), [](const PatientFrame& a, const PatientFrame& b) {
        return std::tie(a.frame.day, a.frame.stime, a.frame.drid, a.frame.ttno)
               < std::tie(b.frame.day, b.frame.stime, b.frame.drid, b.frame.ttno);
    });
    QString chartNo, name, telno;
    {
        QSqlQuery p = cn.query(QStringLiteral("SELECT ChartNo, KnjName, htelno, Mtelno, Jtelno FROM PATIENT WHERE ptid = ?"),
                               {ptid});
        if (p.next()) {
            chartNo = p.value(0).toString();
            name = p.value(1).toString();
            telno = dtrDelRsv::telephone(p.value(3).toString(), p.value(2).toString(), p.value(4).toString());
        }
    }
    for (const PatientFrame& r : rows)
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(r.frame.day, r.frame.stime), chartNo, name, telno);
    return list;
}

} // namespace

report::ReportData fncCancelledList(db::Connection& cn, const QString& ptid, const QDateTime& now)
{
    return listOf(cn, ptid, patientFrames(cn, ptid, now, false));
}

Result PfncDeletePatient(const QString& ptid, const QString& shownName, const QString& shownKey, int atrsvf,
                         QWidget* parent)
{
    if (ptid.isEmpty())
        return Result::Nothing;
    if (!gadoCn)
        return Result::Failed;
    db::Connection& cn = *gadoCn;
    bool open = false;  // our transaction is begun and not committed
    Result result = Result::Failed;
    auto run = [&]() -> Result {
        if (settingsave::atrsvLineBusy(cn, atrsvf)) {
            GfncDlg(QStringLiteral("予約システム"), 56, {QStringLiteral("削除")});
            return Result::LineBusy;
        }
        if (GfncDlg(QStringLiteral("削除確認"), 15, {QStringLiteral("ID:%sの削除"), ptid}) != 6)
            return Result::Declined;

        const QDateTime now = Clock::now();

        // A patient another desk has deleted since the list was shown, or
        // whose number now holds another name: nothing more is asked.
        auto held = [&](bool lock) {
            const identity::Held h = identity::patient(cn, ptid, shownName, shownKey, lock);
            return h == identity::Held::Gone ? Result::Gone
                                             : h == identity::Held::Other ? Result::NotShown : Result::Deleted;
        };
        if (const Result now = held(false); now != Result::Deleted)
            return now;

        // The questions come before the transaction: no lock is held while a
        // message or the preview is on screen, so other desks book meanwhile.
        QVariantList comingParams;
        const QString comingWhere = coming(cn, ptid, now, comingParams);
        const int comingFrames =
            cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ") + comingWhere, comingParams).toInt();
        if (comingFrames > 0 && GfncDlg(QStringLiteral("削除確認"), 22) != 6)
            return Result::Declined;

        db::Transaction tx(cn);  // rolls back on any exit but the commit
        open = true;
        // The patient's row is taken first: a desk deleting the same patient
        // at the same moment waits here until the other has committed, and
        // then finds the patient gone and writes nothing; a number given to
        // another patient since the question is left to her.
        if (const Result now = held(true); now != Result::Deleted) {
            cn.rollback();
            open = false;
            return now;
        }
        // The list is read inside the transaction from the patient's frames,
        // locked first, and exactly those frames are released: a booking made
        // by another desk after the question is on the list, and a frame that
        // another program gives the patient while this runs is kept, never
        // released unlisted.
        const QList<PatientFrame> frames = patientFrames(cn, ptid, now, true);
        const report::ReportData list = listOf(cn, ptid, frames);
        QSqlQuery release = cn.prepare(QStringLiteral("UPDATE RESERV SET ptid = NULL, firstf = 0, startf = 0, "
                                                      "nexttmin = 0, nextcare = NULL, memo = NULL, ftelno = NULL, "
                                                      "fname = NULL, fage = NULL, ludate = ?, gid = ?, rsvid = NULL "
                                                      "WHERE ptid = ? AND drid = ? AND tymd = ? AND stime = ? "
                                                      "AND ttno = ?"));
        const QString stamp = Clock::now().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        int released = 0;
        for (const PatientFrame& f : frames) {
            if (!f.coming)
                continue;
            cn.run(release, {stamp, QStringLiteral("G"), ptid, f.frame.drid, f.storedTymd, f.storedStime,
                             f.frame.ttno});
            released += release.numRowsAffected() > 0 ? release.numRowsAffected() : 0;
        }
        cn.execute(QStringLiteral("DELETE FROM PT_RSV_HST WHERE ptid = ?"), {ptid});
        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {ptid});
        const QString check = QStringLiteral("患者情報の一覧で、患者 ID %1 が削除されたかどうかを確かめてください。").arg(ptid);
        const bool kept = tx.commit(GfncTellUnconfirmed(check)) == db::Commit::Kept;
        open = false;
        GfncIsoLation0(gadoCn);
        // The preview follows the commit, when this deletion released frames:
        // bookings another desk cancelled meanwhile make no empty list.
        if (released > 0)
            dtrDelRsv::show(list, true, parent);
        return kept ? Result::Deleted : Result::Unconfirmed;
    };
    try {
        result = run();
    } catch (const db::Error& e) {
        if (e.busy()) {
            result = Result::Busy;
        } else {
            GfncErrLog(kCode, kName, 1, {e.text()});
            result = Result::Failed;
        }
    }
    if (open && cn.inTransaction()) {
        try {
            cn.rollback();
        } catch (const db::Error& e) {
            GfncErrLog(kCode, kName, 1, {e.text()});
        }
    }
    GfncIsoLation0(gadoCn);
    if (result == Result::Busy)
        GfncDlg(34);
    else if (result == Result::Gone)
        GfncDlg(QStringLiteral("削除確認"), kMsgGone, {ptid});
    else if (result == Result::NotShown)
        GfncDlg(QStringLiteral("削除確認"), kMsgNotShown, {ptid, shownName.trimmed(), QStringLiteral("削除")});
    return result;
}

} // namespace ptdelete
