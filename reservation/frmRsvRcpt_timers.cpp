// The reservation book: the 20-second redraw, the reload after a settings or
// patient window, the buttons that open other windows, the day-header and
// memo-strip buttons, and the book's own daily closing.

#include "reservation/frmRsvRcpt.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlGlobal.h"
#include "windows/childwindows.h"
#include "common/errortext.h"
#include "main/frmMain.h"
#include "memo/frmMemo.h"
#include "platform/text/characters.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/wholetext.h"
#include "platform/widgets/storedlist.h"
#include "reservation/rsvCutKeep.h"
#include "reservation/rsvDb.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

void frmRsvRcpt::PsubWireTimers()
{
    connect(tmrReserv, &QTimer::timeout, this, &frmRsvRcpt::tmrReserv_Timer);
    connect(tmrSystemDisp, &QTimer::timeout, this, &frmRsvRcpt::tmrSystemDisp_Timer);
    connect(tmrDaily, &QTimer::timeout, this, &frmRsvRcpt::tmrDaily_Timer);
    connect(cmdDaily, &QPushButton::clicked, this, &frmRsvRcpt::cmdDaily_Click);
    connect(cmdPatient, &QPushButton::clicked, this, &frmRsvRcpt::cmdPatient_Click);
    connect(cmdSetBasic, &QPushButton::clicked, this, &frmRsvRcpt::cmdSetBasic_Click);
    connect(cmdReCall, &QPushButton::clicked, this, &frmRsvRcpt::cmdReCall_Click);
    connect(cmdRsvSrch, &QPushButton::clicked, this, &frmRsvRcpt::cmdRsvSrch_Click);
    connect(grdRsvWeek, &widgets::Grid::buttonClicked, this, &frmRsvRcpt::grdRsvWeek_ButtonClicked);
    connect(grdMemo, &widgets::Grid::buttonClicked, this, &frmRsvRcpt::grdMemo_ButtonClicked);

    // The windows the book opens through the program's table of windows;
    // those that are not part of the program yet keep their buttons off.
    const ChildWindows& w = childWindows();
    cmdPatient->setEnabled(m_main && bool(w.frmPtInfo));
    cmdSetBasic->setEnabled(m_main && bool(w.frmSystem));
    cmdReCall->setEnabled(m_main && bool(w.frmRcMain));
}

frmRsvRcpt::ReservPause::ReservPause(frmRsvRcpt& book) : m_book(book)
{
    m_wasActive = m_book.tmrReserv->isActive();
    m_book.tmrReserv->stop();
}

frmRsvRcpt::ReservPause::~ReservPause()
{
    if (m_wasActive && !m_book.m_unloaded && !m_book.PVblnClosing)
        m_book.tmrReserv->start();
}

// ---------------------------------------------------------------------------
// Automatic redraw and reload
// ---------------------------------------------------------------------------

void frmRsvRcpt::tmrReserv_Timer()
{
    // 1. Nothing once the book is closing, nor while a box is open.
    if (PVblnClosing || m_unloaded)
        return;
    const msgbox::Repeating::Tick tick(m_reservTask);
    if (!tick.runs())
        return;
    try {
        // 2. A background rebuild: the active cell, the scroll position and
        // the focus stay. A reload after a settings or patient window that
        // failed is tried again here, once per tick; its failures are the
        // reload's, so that a lasting one is shown once.
        if (m_blnReloadOwed) {
            bool reloaded = false;
            {
                const msgbox::Repeating::Tick reload(m_systemDispTask);
                reloaded = PfncReload(true);
            }
            if (!reloaded)
                return;
        } else if (!fncRedrawRsvStat(true)) {
            return;
        }
        // 3. The loaded patient's marks.
        PatientRefresh(false, -1);
        // 4. Following the calendar day.
        const QDate today = Clock::today();
        if (today != PVdteCurDay) {
            cboSymd->setDate(today);
            PVdteCurDay = cboSymd->date();
            PVdteSymd = PVdteCurDay;
        }
    } catch (const std::exception& e) {
        PsubLogError("3420", "tmrReserv_Timer", e);
    }
}

void frmRsvRcpt::tmrSystemDisp_Timer()
{
    if (!PVblnReload || m_unloaded)
        return;
    const msgbox::Repeating::Tick tick(m_systemDispTask);
    if (!tick.runs())
        return;
    // One try for each closing of a settings or patient window: a failure is
    // shown (or logged) once by the step that failed, the grid stays as it
    // was, and the next 20-second tick or the user's next action tries again.
    PVblnReload = false;
    try {
        // 1. The copy buffer, unless it holds a cut booking (nothing else is
        // left of it).
        if (!PVblnClipCut)
            PVudtRsvClip = QList<RsvCellRec>(2);
        // 2.-7., and the loaded patient's marks in the new week.
        m_blnDrListOwed = true;
        if (PfncReload(false))
            PatientRefresh(true);
    } catch (const std::exception& e) {
        m_blnReloadOwed = true;
        PsubLogError("3434", "tmrSystemDisp_Timer", e);
    }
}

bool frmRsvRcpt::PfncReload(bool blnIsAutoRedraw)
{
    m_blnReloadOwed = false;
    if (m_blnDrListOwed) {
        // 2. The doctor list anew (the first entry chosen). The week of the
        // chosen entry is built below, once.
        int bound = 0;
        {
            m_blnReloading = true;
            const auto done = qScopeGuard([this] { m_blnReloading = false; });
            bound = fncSetDrLst();
        }
        if (bound != -1) {
            // Without it the book closes; but a cut booking waiting in the
            // buffer is nowhere else, so the book stays open holding it, with
            // the list it shows, and the next 20-second tick tries again. The
            // desk pastes the booking or closes the book by hand (5021).
            if (PfncCutWaiting())
                m_blnReloadOwed = true;
            else
                cmdClose_Click();
            return false;
        }
        m_blnDrListOwed = false;
        // 4.
        cboDoctor->setToolTip(QString());
    }
    // 3., 5.-7.
    if (!PfncReloadSettings(blnIsAutoRedraw)) {
        m_blnReloadOwed = true;
        return false;
    }
    return true;
}

bool frmRsvRcpt::PfncReloadSettings(bool blnIsAutoRedraw)
{
    // 5. The settings (a failed read has been shown or logged by the reader).
    SysOpeRec ope;
    if (RsvDb::fncDBGetSysOpe(ope) != -1)
        return false;
    PVsysOpe = ope;
    // 3. The caption of the doctor box by the basis just read, so that a
    // change of the basis in the settings shows at once.
    widgets::setStoredText(lblDrName, PVsysOpe.rsvbasef == 1 ? PVsysOpe.rsvstdstr : QStringLiteral("       担当"));
    // 6.
    PsubSetDentName(PVsysOpe.dentname);
    // 7.
    return fncRedrawRsvStat(blnIsAutoRedraw);
}

// ---------------------------------------------------------------------------
// Buttons to other windows
// ---------------------------------------------------------------------------

void frmRsvRcpt::cmdPatient_Click()
{
    try {
        const auto& open = childWindows().frmPtInfo;
        if (!open || !m_main)
            return;
        fncClrPtInf();
        {
            ReservPause pause(*this);
            open(*m_main);
        }
        PVblnReload = true;
    } catch (const std::exception& e) {
        PsubLogError("3431", "cmdPatient_Click", e);
    }
}

void frmRsvRcpt::cmdSetBasic_Click()
{
    try {
        const auto& open = childWindows().frmSystem;
        if (!open || !m_main)
            return;
        {
            ReservPause pause(*this);
            open(*m_main);
        }
        PVblnReload = true;
    } catch (const std::exception& e) {
        PsubLogError("3432", "cmdSetBasic_Click", e);
    }
}

void frmRsvRcpt::cmdReCall_Click()
{
    if (const auto& open = childWindows().frmRcMain; open && m_main)
        open(*m_main);
}

void frmRsvRcpt::cmdRsvSrch_Click()
{
    try {
        PfncRsvSrchOpen();
        TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3926", "cmdRsvSrch_Click", e);
    }
}

void frmRsvRcpt::grdRsvWeek_ButtonClicked(int Col, int Row)
{
    try {
        // Only the day headers are buttons.
        if (Row != 1 || PVudtRsvWeek.isEmpty() || !PVudtRsvWeek.contains(Col - 1, 0))
            return;
        // 1. Nothing for the all entry.
        if (PfncDrBoundValue() == QString::number(kRsvAllDrId))
            return;
        const auto& open = childWindows().frmDrInfoCal;
        if (!open || !m_main)
            return;
        // 2.-4. The calendar opens on that day, for the book's doctor.
        gdteDrInfoCalDate = PVudtRsvWeek.cell(Col - 1, 0).tymd;
        {
            ReservPause pause(*this);
            open(*m_main);
            // 5. One redraw at once, then the timer again.
            tmrReserv_Timer();
        }
        // 6.
        if (PVblnLoaded)
            TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3317", "grdRsvWeek_ButtonClicked", e);
    }
}

void frmRsvRcpt::grdMemo_ButtonClicked(int Col, int Row)
{
    Q_UNUSED(Row);
    if (PVudtRsvWeek.isEmpty() || Col < 2 || Col > 8)
        return;
    PVdateMemo = PVudtRsvWeek.cell(Col - 1, 0).tymd;
    frmMemo dlg(&PVdateMemo, this);
    dlg.exec();
}

// ---------------------------------------------------------------------------
// The book's daily closing
// ---------------------------------------------------------------------------

void frmRsvRcpt::cmdDaily_Click()
{
    m_daily->cmdDaily_Click();
    PsubForgetDailySecrets();
}

void frmRsvRcpt::tmrDaily_Timer()
{
    const msgbox::Repeating::Tick tick(m_dailyTask);
    if (!tick.runs())
        return;
    if (!m_unloaded)
        m_daily->tmrDaily_Timer();
    PsubForgetDailySecrets();
}

void frmRsvRcpt::PsubForgetDailySecrets()
{
    m_dailyOpe.mlpwd.clear();
    m_dailyOpe.dronlypwd.clear();
    m_dailyOpe.adminonlypwd.clear();
}

QString frmRsvRcpt::dailyCaption() const
{
    return cmdDaily->text();
}

void frmRsvRcpt::setDailyCaption(const QString& caption)
{
    cmdDaily->setText(caption);
}

void frmRsvRcpt::setDailyEnabled(bool enabled)
{
    cmdDaily->setEnabled(enabled);
}

void frmRsvRcpt::todayClosingChanged(bool closed)
{
    // The main window's button tells the same state; its enabled state is
    // its own.
    if (m_main)
        m_main->cmdDaily->setText(closed ? kCaptionDailyCancel : kCaptionDaily);
}

void frmRsvRcpt::setDailyTimerEnabled(bool enabled)
{
    if (m_unloaded)
        return;
    if (enabled)
        tmrDaily->start();
    else
        tmrDaily->stop();
}

void frmRsvRcpt::tickEnded()
{
    // The book is repainted when the calendar day has moved past the day it
    // last put into its date box.
    if (Clock::today() != PVdteSymd)
        repaint();
}

int frmRsvRcpt::PfncSetMaxDay()
{
    try {
        const QDate last = frmMain::PfncLastSelectableDay();
        cboSymd->setMaxDate(last);
        if (!cboSymd->isEmpty() && cboSymd->date() > last)
            cboSymd->setDate(last);
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3438", "PfncSetMaxDay", e);
        return 0;
    }
}
