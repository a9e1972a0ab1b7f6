// The settings window's save: the window's controls are read into a
// settingsave::SystemInput, checked, and written in one transaction by
// settingsave::SystemSave (settings/systemSave.h), which asks before a change
// that touches bookings; afterwards the bookings it took away are shown in the
// list of cancelled reservations, the window is filled again from the
// database and message 52 confirms.

#include "settings/frmSystem.h"

#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "reports/dtrDelRsv.h"
#include "settings/systemSave.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace settingsave;

namespace {

// The hourglass while the save works; the normal pointer again on every way out.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on = true;
};

// A check box cell: any text but "0" counts as ticked, an empty cell as not.
bool ticked(const widgets::Grid* grid, int col, int row)
{
    const QString t = grid->text(col, row).trimmed();
    return !t.isEmpty() && t != QStringLiteral("0");
}

void logFailure(const char* code, const char* name, const QString& text)
{
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {text});
}

// The list of removed reservations of a committed save ("予約破棄データ一覧"):
// sorted by day and time, filled to whole pages and shown as a modal preview
// (nothing for an empty list). A printer that cannot be set is logged by the
// report.
void PfncShowRemovedReservations(const QList<RemovedReservation>& removed, QWidget* parent)
{
    if (removed.isEmpty())
        return;
    report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithRsvId | dtrDelRsv::kWithTymd);
    for (const RemovedReservation& r : removed)
        dtrDelRsv::addRow(list, r.rsvdate, r.ptid, r.knjname, r.telno, r.rsvid, r.tymd);
    dtrDelRsv::show(list, /*showEmpty=*/false, parent);
}

} // namespace

SystemInput frmSystem::PfncReadInput() const
{
    SystemInput in;
    in.knjName = txtKnjName->text();
    in.knaName = txtKnaName->text();
    in.post = PfncPostCode();
    in.address = txtDentAdd->text();
    in.tel = txtDentTel->text();
    in.fax = txtDentFax->text();
    in.miniTimeIndex = selectedMiniTime();
    in.rsvBase = selectedRsvBase() == 0 ? 0 : 1;
    in.rsvStandard = txtRsvStandard->text();
    in.chairNum = PVlngChairNum;
    in.maxDrNum = PVlngMaxDrNum;

    for (int row = kRbRowFirst; row <= grdRsvBase->rowCount(); ++row) {
        ListRow r;
        const QString id = grdRsvBase->text(kRbColId, row).trimmed();
        if (!id.isEmpty())
            r.drid = id;
        r.name = grdRsvBase->text(kRbColName, row);
        bool ok = false;
        const int index = grdRsvBase->text(kRbColCount, row).trimmed().toInt(&ok);
        r.countIndex = ok ? index : -1;
        r.dispNo = grdRsvBase->text(kRbColDispNo, row).trimmed().toInt();
        in.list << r;
    }

    for (int row = kWeekRowMonday; row <= kWeekRowSunday; ++row) {
        WeekInput& w = in.week[size_t(row - kWeekRowMonday)];
        w.closed = ticked(grdWeek, kWeekColClosed, row);
        for (int k = 0; k < 5; ++k)
            w.weeks[size_t(k)] = ticked(grdWeek, kWeekColWeek1 + k, row);
        w.start1 = grdWeek->text(kWeekColStart1, row);
        w.end1 = grdWeek->text(kWeekColEnd1, row);
        w.start2 = grdWeek->text(kWeekColStart2, row);
        w.end2 = grdWeek->text(kWeekColEnd2, row);
    }

    for (int row = 1; row <= grdCareType->rowCount(); ++row)
        in.care << CareRow{grdCareType->text(kCareColName, row), grdCareType->text(kCareColTime, row),
                           grdCareType->text(kCareColId, row)};

    in.learn = chkLearn->isChecked();
    in.initDisp = chkInitDisp->isChecked();
    in.appDataPrn = chkAppDataPrn->isChecked();
    in.autoBkup = chkAutoBkup->isChecked();
    in.prnSize = OptPrnSizef[1]->isChecked() ? 1 : 0;
    in.bkupDir = txtBkup->text();
    return in;
}

bool frmSystem::PfncBlnCheckInput()
{
    try {
        if (!PfncBlnCheckPost())
            return false;
        const Refusal r = checkInput(PfncReadInput());
        if (!r)
            return true;
        GfncDlg(kTitle, r.msgNo, r.params);
        return false;
    } catch (const std::exception& e) {
        logFailure("3621", "frmSystem.PfncBlnCheckInput", QString::fromUtf8(e.what()));
        return false;
    }
}

void frmSystem::cmdSave_Click()
{
    // While the outside system's automatic reception is active nothing in the
    // window can be saved.
    if (readOnly() || !cmdSave->isEnabled())
        return;
    try {
        // 1. The list length.
        const SystemInput in = PfncReadInput();
        if (const Refusal r = checkListLength(in)) {
            GfncDlg(kTitle, r.msgNo, r.params);
            return;
        }

        // 2. The outside system's line.
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        try {
            if (settingsSaveLineBusy(*gadoCn)) {
                GfncDlg(kTitle, kMsgLineBusy, {QStringLiteral("設定")});
                return;
            }
        } catch (const db::Error& e) {
            if (!e.busy())
                throw;
            GfncDlg(kTitle, kMsgBusy);
            return;
        }

        // 3, 4. Hourglass, input checks.
        WaitCursor wait;
        repaint();
        if (!PfncBlnCheckInput())
            return;

        // 5-21. The save in one transaction.
        SystemSave save;
        if (m_loadedInput)
            save.setLoaded(*m_loadedInput);
        switch (save.save(in, Clock::today())) {
        case SaveResult::Collided:
            // Nothing written. The window shows what is stored now, so that
            // the desk sees the other desk's settings before changing again.
            wait.restore();
            msgbox::show(QStringLiteral("他の端末で同じ設定が変更されたため、登録できませんでした。\n"
                                        "変更された項目：%1\n"
                                        "現在の設定を表示しますので、もう一度変更してから登録してください。")
                             .arg(save.collisions().join(QStringLiteral("、"))),
                         48, kTitle);
            fncBlnSetDate();
            return;
        case SaveResult::Declined:
            return;  // a question answered with No: nothing written
        case SaveResult::Refused:
            // Nothing written; the edits stay for after the daily closing.
            wait.restore();
            GfncDlg(kTitle, kMsgVisitsNotClosed, {save.refusedDay().toString(QStringLiteral("yyyy年MM月dd日"))});
            return;
        case SaveResult::Busy:
            wait.restore();
            GfncDlg(kTitle, kMsgBusy);
            return;
        case SaveResult::Failed:
            return;  // rolled back and logged
        case SaveResult::Saved:
            gblnSettingChanged = true;
            DailyClosing::forgetFailures();
            break;
        case SaveResult::FirstSetup:
            break;
        }

        // The bookings the rebuild took away, for printing.
        wait.restore();
        PfncShowRemovedReservations(save.removed(), this);

        // E1, E2. The window shows what is stored; confirm.
        if (fncBlnSetDate() == -1)
            GfncDlg(kTitle, kMsgSaved);
    } catch (const db::Error& e) {
        logFailure("3620", "frmSystem.cmdSave_Click", e.text());
    } catch (const std::exception& e) {
        logFailure("3620", "frmSystem.cmdSave_Click", QString::fromUtf8(e.what()));
    }
}
