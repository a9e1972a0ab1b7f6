#include "patient/ptDelete.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "reports/dtrDelRsv.h"
#include "settings/systemSave.h"

#include <QSqlQuery>

namespace ptdelete {

namespace {

const QString kCode = QStringLiteral("2608");
const QString kName = QStringLiteral("frmPtInfo.cmdDelPt_Click");
// The patient was deleted at another desk (the parameter is the number).
constexpr int kMsgGone = 4771;

// The patient's frames that start after the moment: later days, and today's
// frames that start after the present minute.
const QString kComing = QStringLiteral("(ptid = ? AND tymd > ?) OR (ptid = ? AND tymd = ? AND stime > ?)");

QVariantList comingParams(const QString& ptid, const QString& day, const QString& time)
{
    return {ptid, day, ptid, day, time};
}

} // namespace

QString fncTelNo(const QString& mtelno, const QString& htelno, const QString& jtelno)
{
    if (!mtelno.isEmpty())
        return mtelno;
    if (!htelno.isEmpty())
        return htelno;
    return jtelno;
}

report::ReportData fncCancelledList(db::Connection& cn, const QString& ptid, const QDateTime& now)
{
    const QString day = now.date().toString(QStringLiteral("yyyy/MM/dd"));
    const QString time = now.time().toString(QStringLiteral("hh:mm"));
    report::ReportData list = dtrDelRsv::newList();
    QSqlQuery q = cn.query(
        QStringLiteral("SELECT R.tymd, R.stime, P.ChartNo, P.KnjName, P.htelno, P.Mtelno, P.Jtelno "
                       "FROM RESERV R LEFT OUTER JOIN PATIENT P ON R.ptid = P.ptid "
                       "WHERE R.startf = 0 AND ((R.ptid = ? AND R.tymd > ?) OR (R.ptid = ? AND R.tymd = ? "
                       "AND R.stime > ?)) ORDER BY R.tymd, R.stime, R.drid, R.ttno"),
        comingParams(ptid, day, time));
    while (q.next()) {
        const QDate tymd = QDate::fromString(q.value(0).toString(), QStringLiteral("yyyy/MM/dd"));
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(tymd, q.value(1).toString()), q.value(2).toString(),
                          q.value(3).toString(),
                          fncTelNo(q.value(5).toString(), q.value(4).toString(), q.value(6).toString()));
    }
    return list;
}

Result PfncDeletePatient(const QString& ptid, int atrsvf, QWidget* parent)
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
        const QString day = now.date().toString(QStringLiteral("yyyy/MM/dd"));
        const QString time = now.time().toString(QStringLiteral("hh:mm"));

        // A patient another desk has deleted since the list was shown: nothing
        // more is asked.
        if (cn.scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid = ?"), {ptid}).toInt() == 0)
            return Result::Gone;

        // The questions come before the transaction: no lock is held while a
        // message or the preview is on screen, so other desks book meanwhile.
        const int coming =
            cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ") + kComing, comingParams(ptid, day, time))
                .toInt();
        if (coming > 0 && GfncDlg(QStringLiteral("削除確認"), 22) != 6)
            return Result::Declined;

        db::Transaction tx(cn);  // rolls back on any exit but the commit
        open = true;
        // The patient's row is taken first: a desk deleting the same patient
        // at the same moment waits here until the other has committed, and
        // then finds the patient gone and writes nothing.
        if (cn.execute(QStringLiteral("UPDATE PATIENT SET ptid = ptid WHERE ptid = ?"), {ptid}) < 1) {
            cn.rollback();
            open = false;
            return Result::Gone;
        }
        // The list is read inside the transaction, so it names exactly the
        // bookings released below, also one made by another desk after the
        // question.
        const report::ReportData list = fncCancelledList(cn, ptid, now);
        QVariantList params{Clock::now().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")), QStringLiteral("G")};
        params += comingParams(ptid, day, time);
        const int released = cn.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, firstf = 0, startf = 0, "
                                                       "nexttmin = 0, nextcare = NULL, memo = NULL, ftelno = NULL, "
                                                       "fname = NULL, fage = NULL, ludate = ?, gid = ?, rsvid = NULL "
                                                       "WHERE ")
                                            + kComing,
                                        params);
        cn.execute(QStringLiteral("DELETE FROM PT_RSV_HST WHERE ptid = ?"), {ptid});
        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {ptid});
        tx.commit();
        open = false;
        GfncIsoLation0(gadoCn);
        // The preview follows the commit, when this deletion released frames:
        // bookings another desk cancelled meanwhile make no empty list.
        if (released > 0)
            dtrDelRsv::show(list, true, parent);
        return Result::Deleted;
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
    return result;
}

} // namespace ptdelete
