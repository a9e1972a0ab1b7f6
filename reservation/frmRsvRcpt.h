#pragma once
// The reservation book: one week of frames for one doctor or item (or all of
// them) in the week grid, with the week's navigation, the doctor choice, the
// zoom, tool tips, and the timers that keep it current. The main window opens
// it modally and waits until it closes.
//
// The window is built in parts, one source file each:
//   frmRsvRcpt.cpp          layout, load, first activation, closing, clock, clinic name
//   frmRsvRcpt_nav.cpp      start date, navigation buttons, doctor list, zoom
//   frmRsvRcpt_paint.cpp    redraw pipeline, painting, cell lookup, tool tips
//   frmRsvRcpt_timers.cpp   automatic redraw, reload watcher, launchers, grid buttons,
//                           the book's own daily closing
//   frmRsvRcpt_patient.cpp  patient lookup area, the picker, preferred times
//   frmRsvRcpt_booking.cpp  popup menu, booking, deletion, check-in, drag and drop,
//                           copy and paste, the reservation slip (a cut booking is
//                           held in the database meanwhile: rsvCutKeep.h)
//   frmRsvRcpt_print.cpp    week book print, reservation search
//
// Flags keep the design's meaning but are plain bools (true for -1).

#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/sysope.h"
#include "common/dailyClosing.h"
#include "reservation/weekTable.h"

#include <QDate>
#include <QDialog>

#include <QSqlQuery>

#include <memory>
#include <optional>

namespace widgets {
class DateBox;
class Grid;
struct TextTip;
} // namespace widgets

class frmMain;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
struct RsvBookingValues;
struct RsvKeptCut;
struct RsvShown;

// The grid's metrics at one zoom, in twips and points.
struct GridMetricsRec {
    double dblRowHeight = 0;      // every frame row (grid rows 2 and below)
    double dblColWidth = 0;       // every day column (grid columns 2 to 8)
    double dblHeadRowHeight = 0;  // the day-header row (grid row 1)
    double dblTimeColWidth = 0;   // the time column (grid column 1)
    double dblFontSize = 0;       // the font of the whole sheet
    bool operator==(const GridMetricsRec&) const = default;
};

class frmRsvRcpt : public QDialog, public DailyClosingHost {
    Q_OBJECT

public:
    // main: the main window that opens the book (its height places the book,
    // its cmdDaily caption tells today's closing state); may be null in tests.
    explicit frmRsvRcpt(frmMain* main, QWidget* parent = nullptr);
    ~frmRsvRcpt() override;

    // Loads the window (if not yet loaded) and shows it modally; returns at
    // once when the load has already closed the window.
    int exec() override;

    // ---- load, activation and closing (frmRsvRcpt.cpp) ----
    void Form_Load();
    void Form_Activate();
    // Close box or system menu (mode 0): unloads; any other mode: nothing.
    void Form_QueryUnload(int UnloadMode);
    void Form_Unload();
    void cmdClose_Click();
    // Before the user closes the book (its button, Esc, the close box) and
    // before it closes itself for lack of frames: a cut booking not yet
    // pasted is named and the user asked (message 5021). True when the book
    // may close.
    bool PfncCloseAsked();
    // Whether the buffer holds a cut booking not yet pasted: its frames are
    // free, so the buffer is all that is left of it. No close of the book
    // lets it go unasked.
    bool PfncCutWaiting() const;
    // The deferred close: zero size now, unloaded on tmrUnloadTrigger's tick.
    // While a cut booking waits the desk is asked first (5021); No keeps the
    // book open holding it (0, nothing started).
    int fncFormUnload();
    void tmrUnloadTrigger_Timer();
    // The clock of the book: the current time, every 10 seconds while the
    // book is open.
    void tmrUpdateTime_Timer();
    void PsubSetDentName(const QVariant& name);
    void TxtPtidFocus();
    // Whether the window has been unloaded.
    bool isUnloaded() const { return m_unloaded; }
    // The book that is loaded now (the windows it opens read and write its
    // controls), or null.
    static frmRsvRcpt* current();

    // ---- start date, doctor and zoom (frmRsvRcpt_nav.cpp) ----
    void cboSymd_Change();
    void cboSymd_GotFocus();
    void cboSymd_KeyDown(int& KeyCode, int Shift);
    void cboSymd_LostFocus();
    void cmdNextWeek_Click();
    void cmdNextYmd_Click();
    void cmdPrivWeek_Click();
    void cmdPrivYmd_Click();
    void cmdToday_Click();
    void cmdNextWeek2_Click() { cmdNextWeek_Click(); }
    void cmdNextYmd2_Click() { cmdNextYmd_Click(); }
    void cmdPrivWeek2_Click() { cmdPrivWeek_Click(); }
    void cmdPrivYmd2_Click() { cmdPrivYmd_Click(); }
    void cboDoctor_Change();
    void cboDoctor_KeyDown(int& KeyCode, int Shift);
    void cboSpredSize_Click();
    void cboSpredSize_KeyDown(int& KeyCode, int Shift);
    void cboSpredSize_GotFocus();
    void cboSpredSize_Validate(bool& Cancel);
    // -1 bound, 0 failed (logged).
    int fncSetDrLst();
    // -1 with lngDrId = the chosen doctor or item, 0 when none is chosen.
    int fncGetDrId(qint32& lngDrId);
    // Binds the list anew and chooses the patient's doctor (doctor basis,
    // lngDrId > 0). -1 when the list was bound, else 0.
    int fncSetcboDoctor(qint32 lngDrId);
    // The chosen entry's bound value (drid as text), "" when none.
    QString PfncDrBoundValue() const;
    // The chosen entry's key (DOCTOR.drkey) read with the list, "" when none:
    // what tells the doctor or item the book shows from another given its
    // number meanwhile (a rename keeps the key).
    QString PfncDrShownKey() const;
    // The key of the patient the boxes show, read when she was loaded; empty
    // when the number box holds another number (none read).
    QString PfncPtShownKey() const;
    // What the book shows of the booking whose first cell is c besides its
    // frames: its state, its patient (or caller) as read with the week, and
    // the doctor or item chosen in the list. What every action on the
    // booking checks.
    RsvShown PfncShown(const RsvCellRec& c) const;
    // The key each doctor or item holds in the doctor list, by drid: what the
    // book shows under drid. Every build gives them to the booked cells it
    // reads (RsvCellRec::DrKey).
    QHash<qint32, QString> PfncDrKeys() const;
    static constexpr int kDrKeyRole = Qt::UserRole + 1;
    // The first day of the week in the grid (invalid before the first build).
    QDate PfncGridFirstDay() const;

    // ---- redraw, painting, tips (frmRsvRcpt_paint.cpp) ----
    // A doctor or item removed at another desk binds the list anew once and
    // shows the first entry's week (nothing logged).
    bool fncRedrawRsvStat(bool blnIsAutoRedraw);
    bool fncDispRsvWeek(qint32 lngMaxRow, bool blnIsAutoRedraw);
    bool fncGetCellPos(const QDate& dteYmd, const QTime& dteHms, int intTtno, qint32 lngMaxRow, qint32& lngCol,
                       qint32& lngRow);
    void grdRsvWeek_TextTipFetch(int Col, int Row, widgets::TextTip& tip);

    // ---- timers and launchers (frmRsvRcpt_timers.cpp) ----
    // tmrReserv stopped for a scope (a modal child window, the popup menu, a
    // move) and started again however the scope ends, a throw included;
    // unless it was off already (an outer scope holds it) or the book is
    // closing or unloaded by then.
    class ReservPause {
    public:
        explicit ReservPause(frmRsvRcpt& book);
        ~ReservPause();
        ReservPause(const ReservPause&) = delete;
        ReservPause& operator=(const ReservPause&) = delete;

    private:
        frmRsvRcpt& m_book;
        bool m_wasActive = false;
    };
    void tmrReserv_Timer();
    void tmrSystemDisp_Timer();
    // The settings read afresh, the doctor box's caption, the clinic name and
    // the week rebuilt: the reload's steps after the doctor list. True when
    // all succeeded.
    bool PfncReloadSettings(bool blnIsAutoRedraw);
    // The reload from the doctor list on (the list only while it is owed):
    // true when the week was rebuilt. A failed step owes the reload to the
    // next 20-second tick; a list that cannot be bound closes the book,
    // unless a cut booking waits in the buffer.
    bool PfncReload(bool blnIsAutoRedraw);
    void cmdPatient_Click();
    void cmdSetBasic_Click();
    void cmdReCall_Click();
    void cmdRsvSrch_Click();
    void grdRsvWeek_ButtonClicked(int Col, int Row);
    void grdMemo_ButtonClicked(int Col, int Row);
    void cmdDaily_Click();
    void tmrDaily_Timer();

    // ---- patient lookup (frmRsvRcpt_patient.cpp) ----
    // Loads the patients of "SELECT * FROM PATIENT WHERE " + strCond (in
    // number order), every value bound from params (one query). 1 one patient loaded (boxes, doctor
    // number, preferred-time marks, repaint); 0 nobody matched; -1 several
    // matched (the picker was shown) or failure (logged, 3368). intQuiet 0: an
    // interactive lookup (hourglass, active cell to the first frame); -1: a
    // background refresh.
    int fncGetPt(const QString& strCond, int intQuiet, const QVariantList& params = {});
    // The patient whose number is in txtPtid, loaded again (the refresh the
    // booking commands run after writing: intQuiet -1).
    int PfncReloadPt(int intQuiet);
    // Empties the area and removes the marks; -1, or 0 after its log (3370).
    int fncClrPtInf();
    // After a rebuild: txtPtid padded to eight digits and the patient loaded
    // again. blnRepaint: repaint the grid afterwards (date and doctor change);
    // intQuiet -1 for the background redraw (the Tag is left alone then).
    void PatientRefresh(bool blnRepaint, int intQuiet = 0);
    // Whether box has the focus and holds text that differs from its Tag
    // (typed, not yet looked up).
    bool PfncTyping(const QLineEdit* box) const;
    void txtPtid_Validate(bool& Cancel);
    void PfnctxtPtidSelected(bool& Cancel);
    void txtKnjname_Validate(bool& Cancel);
    void txtknaname_Validate(bool& Cancel);
    void PfncTxtKnjnameSelected(bool& Cancel);
    void PfncTxtknanameSelected(bool& Cancel);
    // Enter acts as Tab in the three boxes.
    void txtPtid_KeyDown(int& KeyCode, int Shift);
    void txtKnjname_KeyDown(int& KeyCode, int Shift);
    void txtknaname_KeyDown(int& KeyCode, int Shift);
    void cmdPtClr_Click();
    void cmdPtInfo_Click();
    void PfncPtInfoSelected();
    // Kind 6 back to kind 0 over the week (no repaint).
    void PreferredTimeReset();
    // Marks the free frames that fit the wishes of the patient row rs is on.
    // Throws std::runtime_error for a wish that cannot be read, before any
    // cell is marked.
    void PreferredTimeMark(const db::Recordset& rs);
    // The bound LIKE pattern of a contains-match on typed text: the wildcards
    // and the escape character are escaped with '\'.
    static QString PfncLikeContains(const QString& strTyped);
    // The lookup in progress (opened and closed inside fncGetPt).
    RecordsetPtr GVobjRSPtSel;
    // The Tag of a patient box: the value last looked up or loaded.
    static QString PfncTag(const QWidget* w);
    static void PsubSetTag(QWidget* w, const QString& tag);

    // ---- booking (frmRsvRcpt_booking.cpp) ----
    // The popup menu mnu_rsv and its items, the cell rules of the active
    // cell, booking through frmRsvSave, deletion, the check-in toggle and the
    // reservation slip. The database steps are RsvBooking (booking.h).
    void grdRsvWeek_MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& pos);
    // Enables the items for the cell under pos (grid coordinates) and makes
    // it the active cell. -1 show the menu; 0 no menu for this cell.
    int fncSetMenu(const QPoint& pos);
    // Shows mnu_rsv at the global position with tmrReserv stopped. -1.
    int fncSavePopupMenu(const QPoint& globalPos);
    void grdRsvWeek_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel);
    // Whether the kanji name box holds the mark of a patient not yet
    // registered: the booking is then made for "XXXXXXXX" with the name,
    // telephone and age typed into the booking dialog.
    bool PfncNewPatient() const;
    void smn_save_Click();
    void smn_del_Click();
    void smn_uketuke_Click();
    void smn_print_Click();
    // The dialog's answer (6 yes, 7 no, 0 none shown, -1 failure) and values;
    // for a patient not yet registered also the name (kana), telephone and
    // age typed into it.
    int fncRsvSaveYn(const QDate& dteYmd, const QTime& dteHms, qint16& intNextTmin, QString& strNextCare,
                     bool& blnPrint, qint32& lngCareId, QString& strFName, QString& strFTelNo, qint32& lngFAge);
    // Free span in the cell table (message 14 when short). -1 free, else 0.
    int fncChkFreeTime(const QDate& dteYmd, const QTime& dteHms, int intNextTmin);
    int fncGetFreeTime(const QDate& dteYmd, const QTime& dteHms, int intNextTmin, QList<int>& lngCols,
                       QList<int>& lngRows);
    // Books the frames found (table cells) for the patient of txtPtid, or for
    // "XXXXXXXX" with the given name, telephone and age when the area holds
    // the mark of a patient not yet registered. -1 booked (lngRsvID set),
    // else 0.
    int fncSaveRsv(const QList<int>& lngCols, const QList<int>& lngRows, qint16 intNextTmin,
                   const QString& strNextCare, qint32 lngCareId, qint32& lngRsvID, const QString& strFName = {},
                   const QString& strFTelNo = {}, qint32 lngFAge = 0);
    // Frees the booking whose first frame is the table cell (col, row) and
    // brings its cells in line. -1, else 0. freed (when given) tells whether
    // the frames were freed in the database, also when a cell's repaint
    // failed afterwards.
    // keep (a cut): the booking is held in the database by the transaction
    // that frees its frames (its id set then); a booking that cannot be held
    // is not freed.
    int fncDelRsv(int col, int row, bool* freed = nullptr, RsvKeptCut* keep = nullptr);
    // After a deletion or a cut: the week rebuilt and the patient reloaded.
    void PsubAfterDeletion();
    // After a booking step refused because of another desk's change (the
    // results kRsvChanged, kRsvPatientGone, kRsvDoctorGone of RsvBooking;
    // the box has been shown): the week as the database holds it now, a
    // deleted patient (ptid) out of the patient area and the copy buffer, the
    // doctor list anew after a removed doctor or item. Other results change
    // nothing.
    void PsubAfterRefusal(int result, const QString& ptid);
    // Shows the slip of the booking whose first frame is the table cell
    // (col, row). Returns 0.
    int fncRsvPrint(int col, int row, const QString& strPtid, const QString& strKnjName,
                    const QString& strKnaName, qint16 intNextTmin, const QString& strNextCare);
    // Copy, cut and paste through the copy buffer PVudtRsvClip.
    void smn_Copy_Click();
    void smn_Cut_Click();
    void smn_Paste_Click();
    // Books the buffered booking on the table cells found for it and writes
    // it into them. -1 booked, else 0; a cut booking refused stays in the
    // buffer, and a box says so.
    int fncPasteRsv(const QList<int>& lngCols, const QList<int>& lngRows);
    // Moving a booking by drag and drop. The drag starts on the first frame
    // of a booking not checked in (allow false otherwise) and fills
    // PVudtRsvDrag; the drop on a free cell or on the booking's own frames
    // asks (message 10) and moves it.
    void grdRsvWeek_DragStart(int Col, int Row, bool& allow);
    void grdRsvWeek_DragDrop(int Col, int Row);
    // The move of PVudtRsvDrag to the table cells found. -1 moved, else 0.
    int fncMoveRsv(const QList<int>& lngCols, const QList<int>& lngRows);
    QList<RsvCellRec> PVudtRsvDrag;
    QAction* smn_save = nullptr;
    QAction* smn_del = nullptr;
    QAction* smn_Cut = nullptr;
    QAction* smn_Copy = nullptr;
    QAction* smn_Paste = nullptr;
    QAction* smn_uketuke = nullptr;
    QAction* smn_print = nullptr;
    void PsubWireBooking();

private:
    // The booking values for putting the booking of src on the table cells
    // found (lngCols, lngRows) for doctor drid. Asks first (message 85) when
    // src has lab work due after the first cell's day: false when the answer
    // is not yes. minutes: the booking's own length, booked again exactly.
    bool PfncBookingValues(const RsvCellRec& src, const QList<int>& lngCols, const QList<int>& lngRows,
                           qint32 drid, int minutes, RsvBookingValues& v);

public:
    // ---- end of booking ----

    // ---- print and search (frmRsvRcpt_print.cpp) ----
    // The week book of the shown week (report dtrRsvWeekGrp, A4 landscape)
    // and the reservation search window frmRsvSrch.
    void cmdRsvWeekPrt_Click();
    void PfncRsvWeekPrtClicked();
    // Opens frmRsvSrch modally (cmdRsvSrch_Click, then TxtPtidFocus).
    void PfncRsvSrchOpen();
    void PsubWirePrint();
    // ---- end of print and search ----

    // ---- the book's daily closing (DailyClosingHost) ----
    DailyClosing& dailyClosing() { return *m_daily; }
    // The closing works on a settings record of its own (the shared reader
    // fills every column): the book's copy PVsysOpe never holds the passwords,
    // and the closing's record is emptied of them after every closing step.
    SysOpeRec& dailySettings() override { return m_dailyOpe; }
    QString dailyCaption() const override;
    void setDailyCaption(const QString& caption) override;
    void setDailyEnabled(bool enabled) override;
    void todayClosingChanged(bool closed) override;
    void setDailyTimerEnabled(bool enabled) override;
    int setMaxDay() override { return PfncSetMaxDay(); }
    void repaintWindow() override { repaint(); }
    void tickEnded() override;
    // The book's copy of the date limit: the upper bound of cboSymd, and a
    // later start date moved back to it. -1, or 0 after its log (3438).
    int PfncSetMaxDay();

    // ---- window state ----
    SysOpeRec PVsysOpe;
    bool PVblnLoaded = false;
    bool PVblnFirstActivate = false;
    bool PVblnClosing = false;
    bool PVblnReload = false;
    // A reload failed: the next tick of tmrReserv runs it again, from the
    // doctor list on while m_blnDrListOwed.
    bool m_blnReloadOwed = false;
    bool m_blnDrListOwed = false;
    // The reload is rebinding the doctor list (the doctor change builds no
    // week then).
    bool m_blnReloading = false;
    // The redraw is binding the list anew after a removed doctor or item.
    bool m_blnDrListRenewing = false;
    // The rebuild and painting of fncRedrawRsvStat; doctorGone: the build
    // failed because the chosen doctor's row is gone.
    bool PfncRedrawWeek(bool blnIsAutoRedraw, bool& doctorGone);
    bool PVblnAllDr = false;
    QDate PVdteCurDay;       // the calendar day the book last saw
    QDate PVdteSymd;         // the day the book last put into cboSymd
    qint32 PVlngMaxRsv = 0;
    qint32 PVlngRsvSpredSize = 100;
    GridMetricsRec PVudtGridBase;
    GridMetricsRec PVudtGridZoom;
    // The zoomed sizes last given to the grid: a rebuild at the same zoom
    // keeps the grid's sizes as they are.
    GridMetricsRec m_shapedZoom;
    bool m_shaped = false;
    RecordsetPtr PVadoDrList;
    // The doctor list read with a lookup's patient query (the two in one
    // round trip), for the list's rebinding that follows the lookup.
    std::optional<QSqlQuery> m_heldDrList;
    static const QString& PfncDrListSql();
    QDate PVdateMemo;
    // The week's cell table and its shape (rebuilt by fncRedrawRsvStat).
    RsvWeekTable PVudtRsvWeek;
    // The cells of the week shown before PVudtRsvWeek, for the next build.
    QVector<RsvCellRec> m_spareCells;
    // The copy buffer of the booking operations; emptied at load and, when
    // it holds a copy, at every reload after a settings or patient window.
    QList<RsvCellRec> PVudtRsvClip;
    // The buffer holds a booking that was cut: its frames are freed, so the
    // buffer is all that is left of it. It stays through every reload of the
    // book and every refused paste (the box says so) until it is pasted,
    // replaced by another copy or cut, or its patient is deleted.
    bool PVblnClipCut = false;
    // The held record in the database of the cut booking in the buffer
    // (reservation/rsvCutKeep.h); empty when the buffer holds none. Dropped
    // when the booking is pasted or let go (5021 answered Yes); a cut
    // booking replaced in the buffer by another copy or cut stays kept.
    QString m_clipKeptId;
    // The patient's name the booking dialog was shown (its booking books
    // only the patient still under the number with that name).
    QString m_rsvShownName;
    QString m_rsvShownKey;       // and her key, read with the patient loaded
    // The patient loaded into the boxes: her number and key (PATIENT.ptkey).
    QString m_ptLoadedPtid;
    QString m_ptLoadedKey;
    // The first activation: a booking kept cut and not put back (a desk
    // ended while it held it) is taken into the empty buffer, and named.
    void PsubTakeKeptCut();
    // A paste of a kept cut booking refused as not itself, or as no longer
    // this desk's (rsvCutKeep.h), also where another refusal met a booking
    // that went elsewhere meanwhile: told where it is, and the buffer kept,
    // dropped or made a copy accordingly. true: done with, the book as it is
    // now; false: refusal is the booking's own, or a doctor or item no longer
    // the one shown, made kRsvDoctorGone for the ordinary refusal's steps.
    bool PfncKeptPasteRefused(int& refusal, const RsvCellRec& clip, const QString& drName);

    // Colours of the legend controls read by the painter.
    QColor PfncBackColor(const QWidget* w) const;
    QColor PfncForeColor(const QWidget* w) const;

    // ---- controls ----
    QFrame* SSPanel2 = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* Picture1 = nullptr;
    QLabel* lblPtid = nullptr;
    QLabel* lblKnjname = nullptr;
    QLabel* lblknaname = nullptr;
    QLineEdit* txtPtid = nullptr;
    QLineEdit* txtKnjname = nullptr;
    QLineEdit* txtknaname = nullptr;
    QPushButton* cmdPtClr = nullptr;
    QPushButton* cmdPtInfo = nullptr;
    QLineEdit* txtPatientDrId = nullptr;
    QLabel* lblStat2 = nullptr;
    QLabel* lblStat3 = nullptr;
    QLabel* lblUketuke = nullptr;
    QLabel* lblStat1 = nullptr;
    QLabel* lblStat4 = nullptr;
    QLabel* lblStat5 = nullptr;
    QLabel* sspDentname = nullptr;
    QPushButton* cmdPrivWeek = nullptr;
    QPushButton* cmdPrivYmd = nullptr;
    widgets::DateBox* cboSymd = nullptr;
    QPushButton* cmdToday = nullptr;
    QLabel* lblDrName = nullptr;
    QComboBox* cboDoctor = nullptr;
    QLabel* lblSpredSize = nullptr;
    QComboBox* cboSpredSize = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* pnlTime = nullptr;
    QPushButton* cmdRsvSrch = nullptr;
    QPushButton* cmdNextYmd = nullptr;
    QPushButton* cmdNextWeek = nullptr;
    QLabel* lblRsvStat = nullptr;
    QLabel* Label1 = nullptr;
    widgets::Grid* grdRsvWeek = nullptr;
    widgets::Grid* grdMemo = nullptr;
    QPushButton* cmdPrivWeek2 = nullptr;
    QPushButton* cmdPrivYmd2 = nullptr;
    QPushButton* cmdDaily = nullptr;
    QPushButton* cmdReCall = nullptr;
    QPushButton* cmdSetBasic = nullptr;
    QPushButton* cmdPatient = nullptr;
    QPushButton* cmdRsvWeekPrt = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdNextYmd2 = nullptr;
    QPushButton* cmdNextWeek2 = nullptr;
    QLineEdit* TxtDragDrop = nullptr;
    QLabel* lblTitleYColor = nullptr;
    QLabel* lblOverTimeColor = nullptr;
    QMenu* mnu_rsv = nullptr;

    QTimer* tmrReserv = nullptr;
    QTimer* tmrSystemDisp = nullptr;
    QTimer* tmrUnloadTrigger = nullptr;
    QTimer* tmrUpdateTime = nullptr;
    QTimer* tmrDaily = nullptr;

    // The design size, 15270 x 10665 twips.
    static constexpr int kWidth = 1018;
    static constexpr int kHeight = 711;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PsubCreateControls();
    void PsubWireNav();
    void PsubWirePaint();
    void PsubWireTimers();
    void PsubWirePatient();  // patient lookup
    void PsubLogError(const char* code, const char* name, const std::exception& e);
    // The grid's shape for the table just built: size, zoom, borders, button
    // cells of the day headers and the memo strip.
    void PsubShapeGrid(qint32 lngMaxRow, int intRsvMax);
    bool fncDispRsvCell(int Col, int Row);
    // Paints one cell with the legend read once for a whole paint.
    bool PfncDispRsvCell(int Col, int Row, const RsvLegend& legend);
    RsvLegend PfncLegend() const;
    // The unload itself: Form_Unload once, timers off, the modal loop ended.
    void PsubUnload();

    frmMain* m_main = nullptr;
    std::unique_ptr<DailyClosing> m_daily;
    SysOpeRec m_dailyOpe;
    // The failures of the timers' tasks, each shown once while it lasts.
    msgbox::Repeating m_reservTask;
    msgbox::Repeating m_systemDispTask;
    msgbox::Repeating m_dailyTask;
    void PsubForgetDailySecrets();
    bool m_unloaded = false;
    bool m_loadRun = false;
    bool m_inExec = false;
};
