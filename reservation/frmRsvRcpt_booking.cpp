// The reservation book: the popup menu of the week grid and the rules of its
// active cell, booking through the confirmation dialog, deletion, the check-in
// toggle and the reservation slip. The database steps are in RsvBooking.

#include "reservation/frmRsvRcpt.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "common/mdlUtility.h"
#include "common/dailyClosing.h"
#include "common/errortext.h"
#include "platform/text/characters.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/storedlist.h"
#include "platform/widgets/textbox.h"
#include "reports/dtrReserv.h"
#include "reservation/booking.h"
#include "reservation/frmRsvSave.h"
#include "reservation/rsvCutKeep.h"
#include "reservation/rsvDb.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTimer>

#include <utility>

namespace {

const QString kNewPatient = QStringLiteral("新規患者");
// RESERV.status of a cancelled booking.
constexpr int kRsvStatusCancelled = 2;
// The day was closed by a daily closing: no check-in or its undo any more.
constexpr int kMsgDayClosed = 4202;
// The booking was deleted or changed at another desk.
constexpr int kMsgBookingChanged = 4974;

// An all-digit number as eight digits; anything else as it is.
QString eightDigits(const QString& typed)
{
    const QString t = typed.trimmed();
    bool numeric = false;
    const qlonglong n = t.toLongLong(&numeric);
    if (!numeric || n < 0)
        return t;
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

// The questions about a booking (delete, book, move): "ID <number>　<name>
// 様の予約を…" for a patient, and for a caller not yet registered his name as
// the grid shows it ("★ " and the name typed at booking, or "新規患者"),
// without the placeholder number.
constexpr int kMsgDelete = 11, kMsgDeleteCaller = 4961;
constexpr int kMsgBook = 8, kMsgBookCaller = 4962;
constexpr int kMsgMove = 10, kMsgMoveCaller = 4963;

int askAboutBooking(const QString& title, int msgNo, int callerMsgNo, const RsvCellRec& booking)
{
    // A catalogue of a database built before the caller's questions existed
    // asks the patient's question rather than failing.
    ErrMsgRec row;
    if (booking.ptid == QLatin1String(kRsvUnregisteredPtid) && GfncGetErrMsg(callerMsgNo, row, gadoCn) != 1)
        return GfncDlg(title, callerMsgNo, {RsvCutKeep::who(booking.ptid, booking.KnjName)});
    return GfncDlg(title, msgNo, {booking.ptid, booking.KnjName});
}

// A paste of a cut booking was refused: the booking is not lost, it waits in
// the copy buffer to be pasted elsewhere.
constexpr int kMsgCutKept = 5020;

void tellCutKept(const RsvCellRec& booking)
{
    GfncDlg(QStringLiteral("予約登録"), kMsgCutKept, {RsvCutKeep::who(booking.ptid, booking.KnjName)});
}

// Whether table cell (col, row) is the first frame of a booking.
bool isFirstFrame(const RsvWeekTable& table, int col, int row)
{
    return table.contains(col, row) && table.cell(col, row).Kind == kCellFirst;
}

// The keys of a booking's frames as the week showed them (start, the
// frame's own place and its end), for the database to compare with the
// booking's frames now.
QList<RsvFrameKey> frameKeys(const QList<RsvCellRec>& frames)
{
    QList<RsvFrameKey> keys;
    for (const RsvCellRec& f : frames)
        keys.append({f.stimeText(), f.frameTtno > 0 ? f.frameTtno : f.ttno, f.etime});
    return keys;
}

// The minutes a booking's frames hold, each frame its own length as stored
// (its start to its end, whatever the week's grid), a frame without a
// readable end its cell's slot: the length a move, paste or copy books again.
int frameMinutes(const QList<RsvCellRec>& frames)
{
    int minutes = 0;
    for (const RsvCellRec& f : frames) {
        const int start = f.stime.isValid() ? f.stime.msecsSinceStartOfDay() / 60000 : -1;
        const int end = GfncStoredMinutes(f.etime);
        minutes += start >= 0 && end > start ? end - start : qMax(0, f.SlotMinutes);
    }
    return minutes;
}

// The booking can be held by the cells found for it (lngCols, lngRows) only
// when they make its minutes exactly: a move, paste or copy never books
// another length. False after the box naming the minutes and the action
// (message 4978).
constexpr int kMsgLength = 4978;
bool spanHolds(const RsvWeekTable& table, const QList<int>& lngCols, const QList<int>& lngRows, int minutes,
               const QString& action)
{
    int found = 0;
    for (int k = 0; k < lngCols.size(); ++k)
        found += qMax(0, table.cell(lngCols.at(k), lngRows.at(k)).SlotMinutes);
    if (found == minutes)
        return true;
    GfncDlg(QStringLiteral("予約登録"), kMsgLength, {QString::number(minutes), action});
    return false;
}

} // namespace

void frmRsvRcpt::PsubWireBooking()
{
    auto item = [this](QAction*& action, const char* name, const QString& caption) {
        action = mnu_rsv->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
    };
    item(smn_save, "smn_save", QStringLiteral("予約登録(&S)..."));
    item(smn_del, "smn_del", QStringLiteral("予約削除(&D)..."));
    item(smn_Cut, "smn_Cut", QStringLiteral("切り取り(&T)..."));
    item(smn_Copy, "smn_Copy", QStringLiteral("コピー(&C)..."));
    item(smn_Paste, "smn_Paste", QStringLiteral("貼り付け(&P)..."));
    item(smn_uketuke, "smn_uketuke", QStringLiteral("受付/取消(&U)"));
    item(smn_print, "smn_print", QStringLiteral("予約票印刷(&P)"));
    for (QAction* a : mnu_rsv->actions())
        a->setEnabled(false);
    connect(smn_save, &QAction::triggered, this, &frmRsvRcpt::smn_save_Click);
    connect(smn_del, &QAction::triggered, this, &frmRsvRcpt::smn_del_Click);
    connect(smn_Cut, &QAction::triggered, this, &frmRsvRcpt::smn_Cut_Click);
    connect(smn_Copy, &QAction::triggered, this, &frmRsvRcpt::smn_Copy_Click);
    connect(smn_Paste, &QAction::triggered, this, &frmRsvRcpt::smn_Paste_Click);
    connect(smn_uketuke, &QAction::triggered, this, &frmRsvRcpt::smn_uketuke_Click);
    connect(smn_print, &QAction::triggered, this, &frmRsvRcpt::smn_print_Click);

    connect(grdRsvWeek, &widgets::Grid::cellReleased, this,
            [this](int, int, Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& pos) {
                grdRsvWeek_MouseUp(button, mods, pos);
            });
    grdRsvWeek->setCellDragEnabled(true);
    connect(grdRsvWeek, &widgets::Grid::dragStarting, this, [this](int col, int row, bool* allow) {
        if (allow)
            grdRsvWeek_DragStart(col, row, *allow);
    });
    connect(grdRsvWeek, &widgets::Grid::dropped, this,
            [this](int, int, int col, int row) { grdRsvWeek_DragDrop(col, row); });
    connect(grdRsvWeek, &widgets::Grid::leaveCell, this,
            [this](int col, int row, int newCol, int newRow, bool* cancel) {
                if (cancel)
                    grdRsvWeek_LeaveCell(col, row, newCol, newRow, *cancel);
            });
}

// ---------------------------------------------------------------------------
// Popup menu and cell rules
// ---------------------------------------------------------------------------

void frmRsvRcpt::grdRsvWeek_MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& pos)
{
    Q_UNUSED(Shift);
    try {
        if (PVblnAllDr || Button != Qt::RightButton)
            return;
        if (fncSetMenu(pos) == -1)
            fncSavePopupMenu(grdRsvWeek->mapToGlobal(pos));
    } catch (const std::exception& e) {
        PsubLogError("3359", "grdRsvWeek_MouseUp", e);
    }
}

int frmRsvRcpt::fncSetMenu(const QPoint& pos)
{
    try {
        int col = -1, row = -1;
        if (!grdRsvWeek->cellAt(pos, &col, &row) || col < 1 || row < 1)
            return 0;
        const RsvCellRec* cell = PVudtRsvWeek.gridCell(col, row);
        if (!cell || (cell->Kind != kCellFree && cell->Kind != kCellFirst && cell->Kind != kCellPreferred))
            return 0;
        grdRsvWeek->setActiveCell(col, row);

        for (QAction* a : mnu_rsv->actions())
            a->setEnabled(false);
        if (cell->Kind == kCellFirst) {
            const bool checkedIn = cell->Status == 1;
            smn_del->setEnabled(!checkedIn);
            smn_Cut->setEnabled(!checkedIn);
            smn_Copy->setEnabled(true);
            smn_uketuke->setEnabled(cell->Status != kRsvStatusCancelled
                                    && cell->ymdText() == Clock::today().toString(QStringLiteral("yyyy/MM/dd"))
                                    && cmdDaily->text() != kCaptionDailyCancel);
            smn_print->setEnabled(true);
        } else {
            // A patient in the area, or the mark of a patient not yet
            // registered ("新規患者"), whose name, telephone and age the
            // booking dialog asks for.
            smn_save->setEnabled(!GfncNz(txtPtid->text()).toString().trimmed().isEmpty() || PfncNewPatient());
            smn_Paste->setEnabled(!PVudtRsvClip.isEmpty() && !PVudtRsvClip.first().ptid.isEmpty());
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3328", "fncSetMenu", e);
        return 0;
    }
}

int frmRsvRcpt::fncSavePopupMenu(const QPoint& globalPos)
{
    try {
        ReservPause pause(*this);
        mnu_rsv->exec(globalPos);
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3900", "fncSavePopupMenu", e);
        return 0;
    }
}

bool frmRsvRcpt::PfncNewPatient() const
{
    return txtKnjname->text() == kNewPatient;
}

void frmRsvRcpt::grdRsvWeek_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel)
{
    Q_UNUSED(Col);
    Q_UNUSED(Row);
    try {
        if (NewCol < 1 || NewRow < 1 || PVudtRsvWeek.isEmpty())
            return;
        const RsvCellRec* cell = PVudtRsvWeek.gridCell(NewCol, NewRow);
        if (!cell)
            return;
        if (cell->Kind == kCellClosed || cell->Kind == kCellTime || cell->Kind == kCellFollow)
            Cancel = true;
    } catch (const std::exception& e) {
        Cancel = true;
        PsubLogError("3372", "grdRsvWeek_LeaveCell", e);
    }
}

// ---------------------------------------------------------------------------
// Booking
// ---------------------------------------------------------------------------

void frmRsvRcpt::smn_save_Click()
{
    try {
        // 1. The free cell the menu was opened on.
        const int col = grdRsvWeek->activeCol() - 1;
        const int row = grdRsvWeek->activeRow() - 1;
        if (!PVudtRsvWeek.contains(col, row) || !PVudtRsvWeek.cell(col, row).bookable())
            return;
        const QDate day = PVudtRsvWeek.cell(col, row).tymd;
        const QTime start = PVudtRsvWeek.cell(col, row).stime;
        // 2. The dialog.
        qint16 minutes = 0;
        QString care;
        bool print = false;
        qint32 careId = 0;
        // A patient not yet registered: name, telephone and age from the dialog.
        const bool newPatient = PfncNewPatient();
        QString fName, fTelNo;
        qint32 fAge = 0;
        if (fncRsvSaveYn(day, start, minutes, care, print, careId, fName, fTelNo, fAge) != 6)
            return;
        // 3-5. The span in the cell table.
        if (PVudtRsvWeek.miniTime() <= 0 || minutes <= 0)
            return;
        if (fncChkFreeTime(day, start, minutes) != -1)
            return;
        QList<int> cols, rows;
        if (fncGetFreeTime(day, start, minutes, cols, rows) != -1)
            return;
        // 6. The transaction.
        qint32 rsvId = 0;
        if (fncSaveRsv(cols, rows, minutes, care, careId, rsvId, fName, fTelNo, fAge) != -1)
            return;
        // 7. The week from the database, the active cell kept.
        if (!fncRedrawRsvStat(true))
            return;
        if (newPatient) {
            // Nobody to reload; the slip names the caller by the kana name.
            if (print)
                fncRsvPrint(grdRsvWeek->activeCol() - 1, grdRsvWeek->activeRow() - 1,
                            QString::fromLatin1(kRsvUnregisteredPtid), QString(), fName, minutes, care);
            return;
        }
        // 8. The patient again, quietly (his preferred times marked anew).
        txtPtid->setText(eightDigits(txtPtid->text()));
        PsubSetTag(txtPtid, txtPtid->text());
        PfncReloadPt(-1);
        // 9. The care type's last use.
        if (PVsysOpe.carelearn == 1 && RsvBooking::fncDBUpdateCateTimeLastDate(careId) != -1)
            return;
        // 10. The slip.
        if (print)
            fncRsvPrint(grdRsvWeek->activeCol() - 1, grdRsvWeek->activeRow() - 1, txtPtid->text(),
                        txtKnjname->text(), txtknaname->text(), minutes, care);
    } catch (const std::exception& e) {
        PsubLogError("3376", "smn_save_Click", e);
    }
}

int frmRsvRcpt::fncRsvSaveYn(const QDate& dteYmd, const QTime& dteHms, qint16& intNextTmin, QString& strNextCare,
                             bool& blnPrint, qint32& lngCareId, QString& strFName, QString& strFTelNo,
                             qint32& lngFAge)
{
    try {
        const int mini = PVudtRsvWeek.miniTime();
        if (mini <= 0)
            return 0;
        const bool newPatient = PfncNewPatient();
        if (!newPatient && GfncNz(txtPtid->text()).toString().trimmed().isEmpty())
            return 0;
        frmRsvSave dlg(this);
        dlg.Form_Load();
        dlg.imNowDate->setDate(dteYmd);
        dlg.imNowTime->setTime(dteHms);
        dlg.PsubSetPatient(newPatient ? QString() : txtPtid->text(), txtKnjname->text());
        m_rsvShownName = newPatient ? QString() : txtKnjname->text();
        m_rsvShownKey = newPatient ? QString() : PfncPtShownKey();
        if (newPatient)
            dlg.PsubSetNewPatient();
        const int n = qRound(180.0 / mini);
        for (int k = 1; k <= n; ++k)
            dlg.cboNexttmin->addItem(QString::number(k * mini));
        dlg.cboNexttmin->setCurrentIndex(-1);
        dlg.fncSetNextCareLst();
        dlg.exec();
        const int answer = dlg.txtIdbtn;
        if (answer == 6) {
            bool ok = false;
            const int minutes = dlg.cboNexttmin->currentText().toInt(&ok);
            if (!ok)
                throw std::runtime_error("次回時間が選択されていません。");
            intNextTmin = qint16(minutes);
            strNextCare = widgets::currentStoredText(dlg.cboNextcare);
            blnPrint = dlg.chkRsvPrn->isChecked();
            lngCareId = dlg.PfncCareId();
            if (newPatient) {
                strFName = dlg.txtFName->text().trimmed();
                strFTelNo = dlg.PfncFTelNo();
                lngFAge = dlg.PfncFAge();
            }
        }
        return answer;
    } catch (const std::exception& e) {
        PsubLogError("3365", "fncRsvSaveYn", e);
        return -1;
    }
}

int frmRsvRcpt::fncChkFreeTime(const QDate& dteYmd, const QTime& dteHms, int intNextTmin)
{
    try {
        if (RsvBooking::freeSpan(PVudtRsvWeek, dteYmd, dteHms, intNextTmin))
            return -1;
        GfncDlg(QStringLiteral("予約登録"), 14);
        return 0;
    } catch (const std::exception& e) {
        PsubLogError("3380", "fncChkFreeTime", e);
        return 0;
    }
}

int frmRsvRcpt::fncGetFreeTime(const QDate& dteYmd, const QTime& dteHms, int intNextTmin, QList<int>& lngCols,
                               QList<int>& lngRows)
{
    try {
        return RsvBooking::freeSpan(PVudtRsvWeek, dteYmd, dteHms, intNextTmin, &lngCols, &lngRows) ? -1 : 0;
    } catch (const std::exception& e) {
        PsubLogError("3349", "fncGetFreeTime", e);
        return 0;
    }
}

int frmRsvRcpt::fncSaveRsv(const QList<int>& lngCols, const QList<int>& lngRows, qint16 intNextTmin,
                           const QString& strNextCare, qint32 lngCareId, qint32& lngRsvID, const QString& strFName,
                           const QString& strFTelNo, qint32 lngFAge)
{
    try {
        qint32 drid = 0;
        if (lngCols.isEmpty() || fncGetDrId(drid) != -1 || drid == kRsvAllDrId)
            return 0;
        const RsvCellRec& first = PVudtRsvWeek.cell(lngCols.first(), lngRows.first());
        RsvBookingValues v;
        v.lngDrId = drid;
        v.strDrName = widgets::currentStoredText(cboDoctor);
        v.strDrShown = v.strDrName;
        v.strDrKey = PfncDrShownKey();
        v.strYmd = first.ymdText();
        v.strTime = first.stimeText();
        v.lngRsvFrm = int(lngCols.size());
        if (PfncNewPatient()) {
            v.strPtid = QString::fromLatin1(kRsvUnregisteredPtid);
            v.strFName = strFName;
            v.strFTelNo = strFTelNo;
            v.lngFAge = lngFAge;
        } else {
            v.strPtid = eightDigits(txtPtid->text());
            v.strPtShown = m_rsvShownName;
            v.strPtKey = m_rsvShownKey;
        }
        v.lngNextTmin = intNextTmin;
        v.strNextCare = strNextCare;
        v.lngCareId = lngCareId;
        const int r = RsvBooking::fncDBInsReserve(v, lngRsvID);
        if (r == -1)
            return -1;
        PsubAfterRefusal(r, v.strPtid);
        return 0;
    } catch (const std::exception& e) {
        PsubLogError("3341", "fncSaveRsv", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Deletion and check-in
// ---------------------------------------------------------------------------

void frmRsvRcpt::smn_del_Click()
{
    try {
        const int col = grdRsvWeek->activeCol() - 1;
        const int row = grdRsvWeek->activeRow() - 1;
        if (!isFirstFrame(PVudtRsvWeek, col, row))
            return;
        const RsvCellRec& cell = PVudtRsvWeek.cell(col, row);
        if (askAboutBooking(QStringLiteral("予約削除の確認"), kMsgDelete, kMsgDeleteCaller, cell) != 6)
            return;
        if (fncDelRsv(col, row) != -1)
            return;
        PsubAfterDeletion();
    } catch (const std::exception& e) {
        PsubLogError("3375", "smn_del_Click", e);
    }
}

void frmRsvRcpt::PsubAfterRefusal(int result, const QString& ptid)
{
    if (result == kRsvDoctorGone || result == kRsvDoctorOther) {
        // The doctor list and the week anew, as after the settings window.
        PVblnReload = true;
        tmrSystemDisp_Timer();
        return;
    }
    if (result == kRsvPatientGone) {
        // The deleted patient leaves the area and a copy of her booking the
        // copy buffer. A cut booking of hers stays held, waiting and named
        // (5020 after a paste, 5021 at the closing, 5022 at a start): it is
        // let go only by a question that names it.
        if (!ptid.isEmpty() && eightDigits(txtPtid->text()) == ptid)
            fncClrPtInf();
        if (!PVblnClipCut && !PVudtRsvClip.isEmpty() && PVudtRsvClip.first().ptid == ptid)
            PVudtRsvClip = QList<RsvCellRec>(2);
    }
    if (result == kRsvPatientOther) {
        // The number names another patient, or her name was corrected: the
        // patient area shows who holds it now, and a copy taken under the
        // old name is not pasted again.
        if (!ptid.isEmpty() && eightDigits(txtPtid->text()) == ptid)
            PfncReloadPt(-1);
        if (!PVblnClipCut && !PVudtRsvClip.isEmpty() && PVudtRsvClip.first().ptid == ptid)
            PVudtRsvClip = QList<RsvCellRec>(2);
    }
    if (result == kRsvChanged || result == kRsvPatientGone || result == kRsvPatientOther)
        tmrReserv_Timer();
}

void frmRsvRcpt::PsubAfterDeletion()
{
    // The week from the database, as after a booking: freed frames inside a
    // closed period or an absence show closed, not free. The active cell
    // stays on the freed frame.
    fncRedrawRsvStat(true);
    txtPtid->setText(eightDigits(txtPtid->text()));
    PsubSetTag(txtPtid, txtPtid->text());
    if (PfncReloadPt(-1) != 1)
        fncDispRsvWeek(PVudtRsvWeek.maxRow(), false);
}

int frmRsvRcpt::fncDelRsv(int col, int row, bool* freed, RsvKeptCut* keep)
{
    if (freed)
        *freed = false;
    try {
        if (!PVudtRsvWeek.contains(col, row))
            return 0;
        const RsvCellRec first = PVudtRsvWeek.cell(col, row);
        qint32 drid = first.drid;
        if (drid == 0 && fncGetDrId(drid) != -1)
            return 0;
        // The booking's frames of that day, in time order, by their frame
        // keys, those after the end of the day's span too (a length that
        // does not match the frames, written by another system, is taken
        // from the frames themselves).
        const QList<RsvCellRec> frames = PVudtRsvWeek.bookingCells(col, row);
        if (frames.isEmpty())
            return 0;
        RsvBooking::KeepRows keepRows;
        if (keep)
            keepRows = [keep](const QList<RsvFrameRow>& rows) { return RsvCutKeep::keep(*keep, rows); };
        const int r = RsvBooking::fncDBDelReserve(drid, first.ymdText(), first.ptid, first.RsvId, frameKeys(frames),
                                                  keepRows, PfncShown(first));
        if (r != -1) {
            // Written down, but the frames were not freed: the booking stands.
            // A cut whose commit's answer was lost may have freed them: its
            // record stays held for this desk (the end, a paste or the next
            // opening tells where it is).
            if (keep && !keep->id.isEmpty() && r != kRsvOutcomeUnknown)
                RsvCutKeep::drop(std::exchange(keep->id, QString()));
            PsubAfterRefusal(r, first.ptid);
            return 0;
        }
        if (freed)
            *freed = true;
        const QDateTime now = Clock::now();
        for (const RsvCellRec& f : frames) {
            if (f.GridCol <= 0)
                continue;  // a frame without a cell
            RsvCellRec& c = PVudtRsvWeek.cell(f.GridCol - 1, f.GridRow - 1);
            c.Kind = (c.tymd == now.date() && c.stime < now.time()) ? kCellPast : kCellFree;
            c.DispText.clear();
            c.drid = 0;
            c.ptid.clear();
            c.ChartNo.clear();
            c.KnjName.clear();
            c.startf = 0;
            c.startfOpen = false;
            c.gid.clear();
            if (!fncDispRsvCell(c.GridCol, c.GridRow))
                return 0;
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3340", "fncDelRsv", e);
        return 0;
    }
}

void frmRsvRcpt::smn_uketuke_Click()
{
    try {
        const int col = grdRsvWeek->activeCol() - 1;
        const int row = grdRsvWeek->activeRow() - 1;
        if (!isFirstFrame(PVudtRsvWeek, col, row))
            return;
        RsvCellRec& cell = PVudtRsvWeek.cell(col, row);
        // A cancelled booking is not checked in, nor brought back as booked.
        if (cell.Status == kRsvStatusCancelled)
            return;
        const bool checkedIn = cell.Status != 0;
        if (GfncDlg(QStringLiteral("確認"), 15, {checkedIn ? QStringLiteral("受付取消") : QStringLiteral("受付")}) != 6)
            return;
        const int newStatus = checkedIn ? 0 : 1;
        // The booking's frames by their keys, those after the end of the
        // day's span too; the number is only a further condition (an
        // outside booking may have none).
        const QList<RsvCellRec> frames = PVudtRsvWeek.bookingCells(col, row);
        const QList<RsvFrameKey> keys = frameKeys(frames);
        // The status shown is compared too: a booking checked in or
        // cancelled at another desk meanwhile is refused by name.
        int refusal = kMsgBookingChanged;
        RsvCheckInCaller caller;
        caller.shownStatus = cell.Status;
        caller.message = &refusal;
        const int toggled = RsvBooking::toggleCheckIn(cell.drid, cell.ymdText(), cell.ptid, cell.RsvId, keys,
                                                      newStatus, PfncShown(cell), caller);
        if (toggled == kRsvPatientOther || toggled == kRsvDoctorOther) {
            // Refused by name (its box shown): the book as it is now.
            PsubAfterRefusal(toggled, cell.ptid);
            return;
        }
        if (toggled == 1) {
            // The day was closed meanwhile: the week as it is now.
            GfncDlg(QStringLiteral("確認"), kMsgDayClosed);
            fncRedrawRsvStat(false);
            return;
        }
        if (toggled == kRsvChanged) {
            // Another desk deleted, moved or cancelled the booking meanwhile.
            GfncDlg(QStringLiteral("確認"), refusal, {QStringLiteral("受付／取消")});
            PsubAfterRefusal(toggled, cell.ptid);
            return;
        }
        if (toggled != -1)
            return;
        // Every frame of the booking as the database holds it now.
        for (const RsvCellRec& f : frames)
            if (f.GridCol > 0)
                PVudtRsvWeek.cell(f.GridCol - 1, f.GridRow - 1).Status = newStatus;
        cell.Status = newStatus;
        fncDispRsvWeek(PVudtRsvWeek.maxRow(), false);
    } catch (const std::exception& e) {
        PsubLogError("3434", "smn_Uketuke_Click", e);
    }
}

// ---------------------------------------------------------------------------
// Copy, cut and paste
// ---------------------------------------------------------------------------

namespace {

} // namespace

void frmRsvRcpt::smn_Copy_Click()
{
    try {
        const QList<RsvCellRec> frames =
            PVudtRsvWeek.bookingCells(grdRsvWeek->activeCol() - 1, grdRsvWeek->activeRow() - 1);
        if (frames.isEmpty())
            return;
        // A cut booking it replaces stays held in the database (put back at the
        // end, offered again at the book's next opening).
        PVudtRsvClip = frames;
        PVblnClipCut = false;
        m_clipKeptId.clear();
        TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3373", "smn_Copy_Click", e);
    }
}

void frmRsvRcpt::smn_Cut_Click()
{
    try {
        const int col = grdRsvWeek->activeCol() - 1;
        const int row = grdRsvWeek->activeRow() - 1;
        const QList<RsvCellRec> frames = PVudtRsvWeek.bookingCells(col, row);
        if (frames.isEmpty())
            return;
        if (askAboutBooking(QStringLiteral("予約削除の確認"), kMsgDelete, kMsgDeleteCaller, frames.first()) != 6)
            return;
        // The buffer's old content is gone; it holds the booking only once
        // its frames are freed, from then on all that is left of it: a cut
        // refused or failed leaves nothing to paste.
        PVudtRsvClip = QList<RsvCellRec>(2);
        PVblnClipCut = false;
        m_clipKeptId.clear();
        // Held in the database by the transaction that frees its frames,
        // with what names it.
        RsvKeptCut kept;
        const RsvCellRec& first = frames.first();
        kept.ptid = first.ptid;
        kept.name = first.KnjName;
        kept.drName = widgets::currentStoredText(cboDoctor);
        kept.ymd = first.ymdText();
        kept.stime = first.stimeText();
        const RsvCellRec& last = frames.last();
        kept.etime = last.etime.isEmpty() ? last.stime.addSecs(qMax(0, last.SlotMinutes) * 60).toString(QStringLiteral("HH:mm"))
                                          : last.etime;
        kept.cells = frames;
        bool freed = false;
        const int deleted = fncDelRsv(col, row, &freed, &kept);
        // Cut, or cut perhaps (its commit's answer lost): the buffer keeps it.
        if (freed || !kept.id.isEmpty()) {
            PVudtRsvClip = frames;
            PVblnClipCut = true;
            m_clipKeptId = kept.id;
        }
        if (deleted != -1)
            return;
        PsubAfterDeletion();
    } catch (const std::exception& e) {
        PsubLogError("3374", "smn_Cut_Click", e);
    }
}

void frmRsvRcpt::smn_Paste_Click()
{
    try {
        const int col = grdRsvWeek->activeCol() - 1;
        const int row = grdRsvWeek->activeRow() - 1;
        if (PVudtRsvClip.isEmpty() || PVudtRsvClip.first().ptid.isEmpty() || !PVudtRsvWeek.contains(col, row)
            || !PVudtRsvWeek.cell(col, row).bookable())
            return;
        const RsvCellRec& cell = PVudtRsvWeek.cell(col, row);
        const RsvCellRec clip = PVudtRsvClip.first();
        // A held cut booking: the connection opened again where an outage
        // lost it, before anything is asked; out of reach, the box names it.
        if (PVblnClipCut && !RsvCutKeep::renew()) {
            RsvCutKeep::tellUnreachable(clip);
            return;
        }
        // The buffered booking is as long as the frames it was taken from.
        const int minutes = frameMinutes(PVudtRsvClip);
        if (fncChkFreeTime(cell.tymd, cell.stime, minutes) != -1) {
            if (PVblnClipCut)
                tellCutKept(clip);
            return;
        }
        QList<int> cols, rows;
        if (fncGetFreeTime(cell.tymd, cell.stime, minutes, cols, rows) != -1)
            return;
        if (!spanHolds(PVudtRsvWeek, cols, rows, minutes, QStringLiteral("貼り付け"))) {
            if (PVblnClipCut)
                tellCutKept(clip);
            return;
        }
        if (askAboutBooking(QStringLiteral("予約登録の確認"), kMsgBook, kMsgBookCaller, clip) != 6)
            return;
        if (fncPasteRsv(cols, rows) == -1)
            TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3377", "smn_Paste_Click", e);
    }
}

bool frmRsvRcpt::PfncBookingValues(const RsvCellRec& src, const QList<int>& lngCols, const QList<int>& lngRows,
                                   qint32 drid, int minutes, RsvBookingValues& v)
{
    const RsvCellRec& target = PVudtRsvWeek.cell(lngCols.first(), lngRows.first());
    // Lab work dated after the day the booking goes to.
    if (src.gikf != 0 && src.posdate.isValid() && target.tymd.daysTo(src.posdate) > 0
        && GfncDlg(QStringLiteral("予約登録"), 85) != 6)
        return false;
    v.lngDrId = drid;
    v.strDrName = widgets::currentStoredText(cboDoctor);
    v.strDrShown = v.strDrName;
    v.strDrKey = PfncDrShownKey();
    v.strYmd = target.ymdText();
    v.strTime = target.stimeText();
    v.lngRsvFrm = int(lngCols.size());
    v.strPtid = src.ptid;
    if (src.ptid != QLatin1String(kRsvUnregisteredPtid)) {
        v.strPtShown = src.KnjName;
        v.strPtKey = src.PtKey;
    }
    // The booking keeps its length: the minutes its own frames hold.
    v.lngNextTmin = minutes;
    v.strNextCare = src.NextCare;
    v.strMemo = src.Memo;
    v.strFTelNo = src.fTelNo;
    v.strFName = src.fName;
    v.lngFAge = src.fAge;
    v.blnGikobutu = src.gikf != 0;
    v.dteGikobutu = src.posdate;
    v.lngCareId = src.careid;
    return true;
}

int frmRsvRcpt::fncPasteRsv(const QList<int>& lngCols, const QList<int>& lngRows)
{
    try {
        qint32 drid = 0;
        if (lngCols.isEmpty() || PVudtRsvClip.isEmpty() || fncGetDrId(drid) != -1 || drid == kRsvAllDrId)
            return 0;
        const RsvCellRec clip = PVudtRsvClip.first();
        RsvBookingValues v;
        if (!PfncBookingValues(clip, lngCols, lngRows, drid, frameMinutes(PVudtRsvClip), v))
            return 0;
        const QString bookedDrKey = v.strDrKey;
        qint32 rsvid = 0;
        // A held cut booking: its record goes in the booking's transaction,
        // so that it is in the book or held, never both: a kill after the
        // commit never puts it back a second time.
        const QString keptId = PVblnClipCut ? m_clipKeptId : QString();
        std::function<int(db::Connection&)> unmark;
        if (!keptId.isEmpty()) {
            // The connection and this desk's lock, taken again where they
            // were lost.
            if (!RsvCutKeep::renew()) {
                RsvCutKeep::tellUnreachable(clip);
                return 0;
            }
            // Its own names are compared there, refused as a kept booking.
            v.blnPtCompared = false;
            v.strDrShown.clear();
            const QString drKey = std::exchange(v.strDrKey, QString());
            unmark = [&, drKey](db::Connection& cn) {
                return RsvCutKeep::pasteAsItself(cn, keptId, clip, drid, v.strDrName, drKey, v.strYmd, v.strTime);
            };
        }
        QList<RsvFrameKey> claimed;
        if (int r = RsvBooking::fncDBInsReserve(v, rsvid, unmark, &claimed); r != -1) {
            if (PfncKeptPasteRefused(r, clip, v.strDrName))
                return 0;
            // The week as it is now (the buffer stays through the reload
            // when it holds a cut booking), then what became of the booking.
            PsubAfterRefusal(r, v.strPtid);
            if (PVblnClipCut && !PVudtRsvClip.isEmpty() && PVudtRsvClip.first().ptid == clip.ptid)
                tellCutKept(clip);
            return 0;
        }
        // Pasted: the buffer holds the booking as a copy from now on, and
        // its held record went with the paste.
        PVblnClipCut = false;
        if (!keptId.isEmpty() && keptId == m_clipKeptId)
            RsvCutKeep::drop(std::exchange(m_clipKeptId, QString()));
        // The cells of the frames booked show the new booking until the next
        // rebuild: the database chose their places, which may not be the
        // cells found (a place taken meanwhile, a day spelt otherwise); a
        // frame the table does not show has the week rebuilt instead.
        const QDate day = PVudtRsvWeek.cell(lngCols.first(), lngRows.first()).tymd;
        QList<QPoint> cells;
        for (const RsvFrameKey& f : std::as_const(claimed)) {
            qint32 gridCol = 0, gridRow = 0;
            const int start = GfncStoredMinutes(f.stime);
            if (start < 0
                || !PVudtRsvWeek.fncGetCellPos(day, QTime(start / 60, start % 60), f.ttno, PVudtRsvWeek.maxRow(),
                                               gridCol, gridRow)
                || !PVudtRsvWeek.gridCell(gridCol, gridRow)
                || !PVudtRsvWeek.gridCell(gridCol, gridRow)->bookable()) {
                fncRedrawRsvStat(true);
                return -1;
            }
            cells << QPoint(gridCol - 1, gridRow - 1);
        }
        for (int k = 0; k < cells.size(); ++k) {
            const RsvCellRec& from = PVudtRsvClip.at(qMin<qsizetype>(k, PVudtRsvClip.size() - 1));
            RsvCellRec& c = PVudtRsvWeek.cell(cells.at(k).x(), cells.at(k).y());
            c.Kind = k == 0 ? kCellFirst : kCellFollow;
            c.DispText = k == 0 ? clip.DispText : from.DispText;
            c.drid = drid;
            c.ptid = clip.ptid;
            c.ChartNo = clip.ChartNo;
            c.KnjName = clip.KnjName;
            // Whom the booking was made for, by the keys it was booked
            // under: an action on these cells compares them, never names.
            c.PtKey = v.strPtKey;
            c.DrKey = bookedDrKey;
            c.NextTmin = qint16(v.lngNextTmin);
            c.startf = k == 0 ? 0 : 1;
            c.Memo = clip.Memo;
            c.NextCare = clip.NextCare;
            c.RsvId = rsvid;
            c.Status = 0;
            c.gid = QStringLiteral("G");
            c.fTelNo = clip.fTelNo;
            c.fName = clip.fName;
            c.fAge = clip.fAge;
            c.gikf = clip.gikf;
            c.posdate = clip.posdate;
            c.careid = clip.careid;
            c.frameTtno = c.ttno;
            c.startfOpen = false;
            c.etime = claimed.at(k).etime;
            if (!fncDispRsvCell(c.GridCol, c.GridRow))
                return 0;
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3342", "fncPasteRsv", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Moving by drag and drop
// ---------------------------------------------------------------------------

void frmRsvRcpt::grdRsvWeek_DragStart(int Col, int Row, bool& allow)
{
    allow = false;
    try {
        if (PVblnAllDr)
            return;
        const RsvCellRec* cell = PVudtRsvWeek.gridCell(Col, Row);
        if (!cell || cell->Kind != kCellFirst || cell->Status == 1)
            return;
        const QList<RsvCellRec> frames = PVudtRsvWeek.bookingCells(Col - 1, Row - 1);
        if (frames.isEmpty())
            return;
        PVudtRsvDrag = frames;
        allow = true;
    } catch (const std::exception& e) {
        PsubLogError("3360", "grdRsvWeek_MouseDown", e);
    }
}

void frmRsvRcpt::grdRsvWeek_DragDrop(int Col, int Row)
{
    try {
        const RsvCellRec* cell = PVudtRsvWeek.gridCell(Col, Row);
        if (!cell || PVudtRsvDrag.isEmpty())
            return;
        const RsvCellRec& grabbed = PVudtRsvDrag.first();
        if (Col == grabbed.GridCol && Row == grabbed.GridRow) {
            grdRsvWeek->setFocus();
            return;
        }
        // Free cells and the frames of the dragged booking itself take the
        // drop; another booking refuses it, whatever its number (the outside
        // system's bookings have none).
        if (!cell->bookable() && !RsvBooking::isOwnFrame(*cell, PVudtRsvDrag)) {
            grdRsvWeek->setFocus();
            return;
        }
        // The booking is moved as the frames it has, whatever its stored
        // length says; those frames, which the move frees, count as free.
        QList<int> cols, rows;
        const int minutes = frameMinutes(PVudtRsvDrag);
        if (!RsvBooking::freeSpan(PVudtRsvWeek, cell->tymd, cell->stime, minutes, &cols, &rows, PVudtRsvDrag)) {
            GfncDlg(QStringLiteral("予約登録"), 14);
            grdRsvWeek->setFocus();
            return;
        }
        if (!spanHolds(PVudtRsvWeek, cols, rows, minutes, QStringLiteral("移動"))) {
            grdRsvWeek->setFocus();
            return;
        }
        ReservPause pause(*this);
        if (askAboutBooking(QStringLiteral("予約移動の確認"), kMsgMove, kMsgMoveCaller, grabbed) == 6
            && fncMoveRsv(cols, rows) == -1) {
            tmrReserv_Timer();
            grdRsvWeek->setActiveCell(Col, Row);
            TxtPtidFocus();
        } else {
            grdRsvWeek->setFocus();
        }
    } catch (const std::exception& e) {
        PsubLogError("3362", "grdRsvWeek_DragDrop", e);
    }
}

int frmRsvRcpt::fncMoveRsv(const QList<int>& lngCols, const QList<int>& lngRows)
{
    try {
        qint32 drid = 0;
        if (lngCols.isEmpty() || PVudtRsvDrag.isEmpty() || fncGetDrId(drid) != -1 || drid == kRsvAllDrId)
            return 0;
        const RsvCellRec grabbed = PVudtRsvDrag.first();
        // To another day: one booking a day (message 33) is asked before the
        // lab work's date (message 85).
        const RsvCellRec& target = PVudtRsvWeek.cell(lngCols.first(), lngRows.first());
        if (target.tymd != grabbed.tymd && RsvBooking::fncChkOneADay(grabbed.ptid, target.ymdText()) != -1)
            return 0;
        RsvBookingValues v;
        if (!PfncBookingValues(grabbed, lngCols, lngRows, drid, frameMinutes(PVudtRsvDrag), v))
            return 0;
        qint32 rsvid = 0;
        if (const int r = RsvBooking::fncDBMoveReserve(grabbed.ymdText(), frameKeys(PVudtRsvDrag), grabbed.RsvId, v,
                                                       rsvid, PfncShown(grabbed));
            r != -1) {
            PsubAfterRefusal(r, v.strPtid);
            return 0;
        }
        PVudtRsvDrag.first().RsvId = rsvid;
        grdRsvWeek->setActiveCell(lngCols.first() + 1, lngRows.first() + 1);
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3330", "fncMoveRsv", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Reservation slip
// ---------------------------------------------------------------------------

void frmRsvRcpt::smn_print_Click()
{
    try {
        const int col = grdRsvWeek->activeCol() - 1;
        const int row = grdRsvWeek->activeRow() - 1;
        if (!isFirstFrame(PVudtRsvWeek, col, row))
            return;
        const RsvCellRec cell = PVudtRsvWeek.cell(col, row);
        // The length as the book shows the booking: the minutes of its
        // frames (the outside system writes no nexttmin).
        const QList<RsvCellRec> frames = PVudtRsvWeek.bookingCells(col, row);
        const int framed = frameMinutes(frames);
        const qint16 minutes = qint16(framed > 0 ? framed : cell.NextTmin);
        // The booking as the database holds it now, and the patient (or the
        // caller not yet registered, named by the kana name stored with the
        // booking) and doctor under its numbers the ones the book shows: a
        // slip never names one person with another one's booking.
        qint32 drid = cell.drid;
        if (drid == 0 && fncGetDrId(drid) != -1)
            return;
        QString kana;
        const int now =
            RsvBooking::slipNow(drid, cell.ymdText(), cell.ptid, cell.RsvId, frameKeys(frames), PfncShown(cell), kana);
        if (now == kRsvChanged || now == kRsvPatientOther || now == kRsvDoctorOther) {
            PsubAfterRefusal(now, cell.ptid);
            return;
        }
        if (now != -1)
            return;
        if (cell.ptid == QLatin1String(kRsvUnregisteredPtid)) {
            fncRsvPrint(col, row, cell.ptid, QString(), kana, minutes, cell.NextCare);
            return;
        }
        fncRsvPrint(col, row, cell.ptid, cell.KnjName, kana, minutes, cell.NextCare);
    } catch (const std::exception& e) {
        PsubLogError("4026", "smn_print_Click", e);
    }
}

int frmRsvRcpt::fncRsvPrint(int col, int row, const QString& strPtid, const QString& strKnjName,
                            const QString& strKnaName, qint16 intNextTmin, const QString& strNextCare)
{
    try {
        SysOpeRec ope;
        if (RsvDb::fncDBGetSysOpe(ope) != -1)
            return 0;
        PVsysOpe = ope;
        if (!PVudtRsvWeek.contains(col, row))
            return 0;
        const RsvCellRec& cell = PVudtRsvWeek.cell(col, row);
        dtrReserv::Slip slip;
        slip.ptid = strPtid;
        slip.knjName = strKnjName;
        slip.knaName = strKnaName;
        slip.day = cell.tymd;
        slip.start = cell.stime;
        slip.drName = widgets::currentStoredText(cboDoctor);
        slip.showDrName = ope.rsvbasef != 1;
        slip.minutes = intNextTmin;
        slip.nextCare = strNextCare;
        slip.issued = Clock::today();
        slip.dentPost = ope.Dentpost;
        slip.dentAdd = ope.Dentadd;
        slip.dentName = ope.dentname;
        slip.dentTel = ope.Denttel;
        slip.dentFax = ope.Dentfax;
        dtrReserv::show(slip, ope.prnsizef == 1, this);
    } catch (const std::exception& e) {
        PsubLogError("3434", "fncRsvPrint", e);
    }
    return 0;
}
