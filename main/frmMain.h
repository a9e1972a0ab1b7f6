#pragma once
// The main window: the reception desk's home screen. It shows the reservation
// status of one day for one doctor or item (or all of them), the time, the
// clinic name and the memo of the day, and carries the buttons that open every
// other part of the program. It is modeless and lives as long as the program
// runs; every window it opens is modal, and after each it brings itself up to
// date.
//
// The window is built in parts, one source file each:
//   frmMain.cpp         layout, load, command guard, launchers, keys, unload
//   frmMain_day.cpp     shown day, date box, doctor choice, clock, clinic name
//   frmMain_grid.cpp    the day grid
//   frmMain_raiin.cpp   the check-in toggle
//   frmMain_daily.cpp   the daily closing and its undo, tmrDaily
//   frmMain_backup.cpp  the database backup button
//   frmMain_memo.cpp    the memo box and its buttons
//   frmMain_print.cpp   the schedule print
// Each part connects its own controls in its PsubWire...() function, which the
// constructor calls.

#include "common/msgbox.h"
#include "common/sysope.h"
#include "common/dailyClosing.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <memory>

namespace widgets {
class DateBox;
class Grid;
struct TextTip;
} // namespace widgets

class DayStatus;
struct DayView;

class MemoBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class frmMain : public QWidget, public DailyClosingHost {
    Q_OBJECT

public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Command codes of the guard.
    enum CmdCode : qint16 {
        kCmdPtInfo = 2,
        kCmdRsvRcpt = 3,
        kCmdSystem = 11,
        kCmdEnd = 12,
        kCmdDrInfoCal = 13,
        kCmdMemoColor = 14,
        kCmdMemoFont = 15,
        kCmdMemoPrt = 16,
        kCmdMemoClr = 17,
        kCmdDaily = 18,
        kCmdRaiin = 19,
        kCmdPrt = 20,
    };

    // ---- start and end (frmMain.cpp) ----
    // The load, run by the opener before it makes the window visible. A step
    // that fails reports its own failure and the load stops there; the window
    // is then shown as far as it got.
    void Form_Load();
    // The key filter: sees every key pressed in the window first. Sets KeyCode
    // to 0 for F8 and F10, which nothing in the window then sees.
    void Form_KeyDown(int& KeyCode, int Shift);
    // Every way of closing the window comes here: asks message 5; Cancel = 1
    // keeps the window open.
    void Form_Unload(int& Cancel);
    // The session ends the program from outside (SIGTERM at a shutdown or
    // log-out, SIGHUP, SIGINT): it ends as a confirmed 終了 does, without the
    // question, since nobody is there to answer it; from here on every box is
    // logged and answered with the button that stops (msgbox::setNobodyThere). The exit
    // is recorded, the memo box saved for its day (a memo that cannot be
    // stored, too long once merged with another desk's, is written whole to
    // the program's log instead) and the connection closed. Run by
    // SessionEnd::finish() once no event loop runs any more (main/sessionEnd.h);
    // nothing of the window runs after it. Does nothing once the window has
    // closed.
    void Form_EndUnattended();

    // Whether the program is ending (the window has closed, or an end was
    // requested while a window it opened was up): what follows a window or
    // box that returned does nothing more.
    bool PfncEnding() const;

    // ---- command guard ----
    // Registers a command code; false while another code is held.
    bool fncCmdFlgUp(qint16 intCmd);
    // Removes every entry of the code, keeping the others in their order.
    bool fncCmdFlgDown(qint16 intCmd);
    // Whether the guard is held by this code (the entry at index 1).
    bool PfncCmdFlgIs(qint16 intCmd) const;
    // A guarded command: registers the code, runs body only when the guard
    // takes it, and releases the code afterwards, also after a failure. Returns
    // whether body ran.
    template <typename Body>
    bool PfncRunGuarded(qint16 intCmd, Body&& body);

    // ---- commands ----
    void smnPtInfo_Click();   // 2: patient register
    void smnRsvRcpt_Click();  // 3: reservation book
    void smnSystem_Click();   // 11: settings
    void smnEnd_Click();      // 12: end
    void cmdDrSch_Click();    // 13: doctor schedule calendar
    void cmdReCall_Click();   // patient mail, not guarded
    void cmdF2_Click();
    void cmdF3_Click();
    void cmdF11_Click();
    void cmdF12_Click();

    // ---- launchers: true when the window was opened and its follow-up went through ----
    bool fncCmdRsvRcpt();
    bool fncCmdSystem();
    bool fncCmdDrInfoCal();

    // ---- shown day, doctor choice and clock (frmMain_day.cpp) ----
    // The clock panel, and the change of day while day-follow is on.
    void tmrUpdateTime_Timer();
    // The earliest day that may be shown: the earlier of today and the first
    // frame day (today after a logged failure).
    QDate fncGetRsvMinDay();
    // Computes the last selectable day and applies it to cboDispYmd (moving a
    // later shown day back to it) and PVdteMaxDay: -1 done, 0 logged failure.
    int PfncSetMaxDay();
    // The last selectable day by the settings' reservation basis, never before
    // today; shared with the reservation book's date box. Throws db::Error.
    static QDate PfncLastSelectableDay();
    // The clinic name panel, its font size by the name's code page 932 bytes.
    void PsubSetDentName(const QVariant& name);
    static int PfncDentNameFontSize(const QString& name);
    // Shows the clinic name whole in a name panel (this window's and the
    // book's): at the size of PfncDentNameFontSize when it fits the panel's
    // width there, else a point smaller at a time down to 6, on one line or,
    // from 10 points down, on lines broken to the panel's width. A name that
    // fits at none of them is cut at its end ("…") and shown whole in the
    // panel's tip. A line break or a control character in the
    // name shows as a blank.
    static void PsubFitDentName(QLabel* panel, const QString& name);
    int fncEnabledDrSch();
    void cmdToday_Click();
    void cboDispDoctor_Click();
    void cboDispDoctor_KeyDown(int& KeyCode, int Shift);
    void cboDispYmd_Change();
    void cboDispYmd_GotFocus();
    void cboDispYmd_LostFocus();
    void cboDispYmd_KeyDown(int& KeyCode, int Shift);
    // The value of cboDispYmd: the shown day, or an invalid date when the box
    // is empty.
    QDate PfncShownDay() const;
    // Sets cboDispYmd; its change steps run.
    void PsubSetShownDay(const QDate& day);
    // The earliest day cboDispYmd offers.
    void PsubSetMinDay(const QDate& day);
    // Marks the national holidays in the calendar of cboDispYmd
    // (GfncSetHoliday): -1 done, 0 failed and reported.
    int PfncSetHolidayMarks();
    // The doctor or item selected in cboDispDoctor (9999: all), or -1 when
    // nothing is selected.
    int PfncSelectedDrId() const;

    // ---- day grid (frmMain_grid.cpp) ----
    // -1 when the grid was rebuilt for the shown day and doctor.
    int fncRedrawRsvStat();
    // The grid's cell tips (load step 17).
    void PsubSetGridTips();

    // Writes one cell of grdRsvStat; Null and unassigned as the empty text.
    // -1, or 0 (logged) for a cell outside the grid.
    int fncSetRsvData(int lngCol, int lngRow, const QVariant& varData);
    void grdRsvStat_Click(int Col, int Row);
    // Up and Down move the active row within the grid (KeyCode 0: consumed).
    void grdRsvStat_KeyDown(int& KeyCode, int Shift);
    void grdRsvStat_TextTipFetch(int Col, int Row, widgets::TextTip& tip);
    // Columns of grdRsvStat; 6 to 14 are hidden and name the row's frame.
    enum RsvStatCol : int {
        kColTime = 1, kColPtid, kColName, kColCare, kColStatus, kColYmd, kColTtno, kColMiniTime, kColDrId,
        kColTmin, kColStartf, kColStime, kColRsvId, kColBand, kRsvStatCols = kColBand
    };

    // ---- check-in toggle (frmMain_raiin.cpp) ----
    // cmdRaiin enabled: the shown day is today, today is not closed, and the
    // active row holds a booking. -1, or 0 when the settings could not be read.
    int fncEnabledRaiin();
    void cmdRaiin_Click();
    // Toggles the booking of the active row between booked and checked in:
    // -1 committed, 0 nothing changed.
    int fncCmdRaiin();
    // The grid rows of the booking that holds lngRow, its first frame first;
    // empty when the row holds no booking or its first frame is not shown.
    QVector<int> PfncBookingRows(int lngRow) const;

    // ---- daily closing and its undo (frmMain_daily.cpp) ----
    int fncEnabledDaily();
    void cmdDaily_Click();
    void tmrDaily_Timer();
    // The closing shared with the reservation book, and what this window gives it.
    DailyClosing& dailyClosing() { return *m_daily; }
    SysOpeRec& dailySettings() override { return PVsysOpe; }
    QString dailyCaption() const override;
    void setDailyCaption(const QString& caption) override;
    void setDailyEnabled(bool enabled) override;
    void todayClosingChanged(bool closed) override;
    void setDailyTimerEnabled(bool enabled) override;
    bool dayFollow() const override { return PVblnDayFollow; }
    void setDayFollow(bool on) override { PVblnDayFollow = on; }
    int setMaxDay() override { return PfncSetMaxDay(); }
    void redrawAfterClosing() override { fncRedrawRsvStat(); }
    void repaintWindow() override { repaint(); }

    // ---- backup (frmMain_backup.cpp) ----
    void cmdBkup_Click();

    // ---- memo of the day (frmMain_memo.cpp) ----
    // Fills txtMemo with the memo of the shown day (a changed memo is saved
    // for its own day first): -1 done, 0 failed and reported.
    int loadMemoOfShownDay();
    // Saves txtMemo as the memo of the day it shows, whether changed or not:
    // -1 saved, 0 failed and reported, kMemoTooLong refused as longer than a
    // memo holds once merged with another desk's (reported; the text stays).
    int saveMemoOfShownDay();
    void cmdMemoColor_Click();
    void cmdMemoFont_Click();
    void cmdMemoPrt_Click();
    void cmdMemoClr_Click();

    // ---- schedule print (frmMain_print.cpp) ----
    void cmdPrt_Click();
    int fncCmdConfPrn();

    // ---- window state shared by the parts ----
    bool PVblnLoaded = false;     // the doctor list has been filled
    bool PVblnDayFollow = false;  // a change of the calendar day moves the shown day
    QDate PVdteToday;             // the calendar day the clock last accepted
    QDate PVdteMaxDay;            // the last selectable day
    QList<qint16> mCmdFlg;        // the command guard: entries from index 1 on
    SysOpeRec PVsysOpe;           // the window's copy of the settings

    // ---- controls ----
    QFrame* SSPanel1 = nullptr;  // background panel filling the window
    QFrame* SSPanel2 = nullptr;
    QLabel* Image2 = nullptr;    // logo
    QFrame* SSPanel16 = nullptr;
    widgets::DateBox* cboDispYmd = nullptr;
    QPushButton* cmdToday = nullptr;
    QLabel* lblCover = nullptr;
    QComboBox* cboDispDoctor = nullptr;
    QPushButton* cmdDrSch = nullptr;
    QLabel* sspDentname = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* pnlTime = nullptr;
    widgets::Grid* grdRsvStat = nullptr;
    QPushButton* cmdRaiin = nullptr;
    QPushButton* cmdDaily = nullptr;
    QPushButton* cmdReCall = nullptr;
    QPushButton* cmdBkup = nullptr;
    QPushButton* cmdPrt = nullptr;
    QPushButton* cmdF11 = nullptr;
    QPushButton* cmdF2 = nullptr;
    QPushButton* cmdF3 = nullptr;
    QPlainTextEdit* txtMemo = nullptr;
    QPushButton* cmdMemoColor = nullptr;
    QPushButton* cmdMemoFont = nullptr;
    QPushButton* cmdMemoPrt = nullptr;
    QPushButton* cmdMemoClr = nullptr;
    QPushButton* cmdF12 = nullptr;
    QLabel* lblStatColor1 = nullptr;
    QLabel* lblStatColor2 = nullptr;
    QTimer* tmrClock = nullptr;
    QTimer* tmrDaily = nullptr;
    // The memo behaviour of txtMemo (load, save, colour, font, print, clear).
    MemoBox* memoBox = nullptr;

    // The designed caption, and the caption of mode 2.
    static inline const QString kCaption = QStringLiteral("Morvel M  Ver.1.10");
    static inline const QString kCaptionMode2 = QStringLiteral("Morvel S Ver.1.10");

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PsubCreateControls();
    // cmdDrSch and lblCover by the reservation basis (rsvbasef).
    void PsubSetRsvBase();
    // Enables the launcher buttons of the windows that are part of the program.
    void PsubSetLauncherButtons();
    // Closes the start-up window when it is still there.
    void PsubUnloadSplash();
    // A memo the end from outside could not store, written whole to the
    // program's log (standard error), with a row in the error log naming it.
    void PsubLogUnstoredMemo();
    // Logs a caught failure under a procedure's code and name (message 1).
    void PsubLogError(const char* code, const char* name, const std::exception& e);

    // Each part connects its controls (see the top of this file).
    void PsubWireDay();
    void PsubWireGrid();
    void PsubWireRaiin();
    void PsubWireDaily();
    void PsubWireBackup();
    void PsubWireMemo();
    void PsubWirePrint();

    bool m_closed = false;
    std::unique_ptr<DailyClosing> m_daily;
    // The failures of the timers' tasks, each shown once while it lasts.
    msgbox::Repeating m_clockTask;
    msgbox::Repeating m_dailyTask;

    // ---- day grid and check-in (frmMain_grid.cpp, frmMain_raiin.cpp) ----
    int fncInitRsvStat(const DayView& view);
    int fncSetRsvStat(const DayView& view);
    // The status cell of a grid row: text, and the checked-in picture for it.
    int PfncSetStatusCell(int lngRow, const QString& strStatus);
    // cmdRaiin by the settings copy and the active row, without reading.
    void PsubSetRaiinEnabled();
    std::shared_ptr<DayStatus> m_dayStatus;
    bool m_inRedraw = false;
    QDate m_gridDay;       // the day and entry the grid was last built for
    int m_gridDrId = -1;
};

template <typename Body>
bool frmMain::PfncRunGuarded(qint16 intCmd, Body&& body)
{
    // Refused while any command holds the guard, this one included: a command
    // never runs inside itself, and the holder's code stays in place.
    if (!fncCmdFlgUp(intCmd))
        return false;
    struct Release {
        frmMain* self;
        qint16 code;
        ~Release() { self->fncCmdFlgDown(code); }
    } release{this, intCmd};
    body();
    return true;
}
