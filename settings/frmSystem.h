#pragma once
// The settings window "基本設定": the clinic's data, care types, weekly opening
// pattern, reservation basis with its doctor or item list, frame length, print
// and display options and the backup folder, in one window without tabs.
//
// It is opened modally from the main window and the reservation book, and
// modeless as the program's only window for the first set-up of a clinic
// (SYS_OPE.Initf 0); closing the first set-up opens the main window once the
// settings have been saved.
//
// The lists are working copies in the grids; nothing reaches the database
// before the save. The window is built in parts, one source file each:
//   frmSystem.cpp        layout, load and display, closing, read-only state,
//                        buttons to other windows
//   frmSystem_edit.cpp   editing rules: weekly grid, basis switch, frame
//                        length, postal code, kana reading
//   frmSystem_lists.cpp  the doctor or item list and the care-type list with
//                        their buttons and button states
//   frmSystem_save.cpp   the save: input checks, outside-system guard, save
//                        sequence and writers (see settings/systemSave.h)
//
// Grid layouts (cells are (column, row); rows and columns count from 1):
//
// grdWeek, 13 columns x 8 rows; row 1 is the heading row, rows 2-7 Monday to
// Saturday (WEEK.day 2-7), row 8 Sunday (WEEK.day 1):
//   1 weekday label (locked)     2 "休" check box: closed in at least one week
//   3-7 check boxes week1-week5  8 start1  9 "～"  10 end1
//   11 start2  12 "～"  13 end2  (time cells "hh:mm"; empty text = no time)
//   A check box cell reads "1" ticked and "0" not; any value but "0" counts as
//   ticked (an empty cell as not ticked).
//
// grdRsvBase, 6 columns x (maxdrnum + 1) rows; row 1 is the title row, rows
// 2.. one doctor or item each, filled rows first, then free rows (name empty):
//   1 drid (empty for an entry added since the list was filled)
//   2 name (drname)   3 count caption "1人".."9人" (PVstrDouji)
//   4 display number (hidden): row - 1
//   5 change mark (hidden): 1 for a kept entry whose name or place may have changed
//   6 count index (hidden): rsvmax - 1 (0 in item mode; may be empty = 0)
//
// grdCareType, 2 columns x one row per care type (row 0 headers shown):
//   1 care name   2 length in minutes as text
//   3 (hidden) the stored careid the row came from, empty for a new row; the
//     save moves the bookings of that care type to the row's new number

#include "platform/widgets/maskbox.h"   // the telephone boxes, whole to callers

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QButtonGroup;

// ==== save ====
namespace settingsave {
struct SystemInput;
struct CollidedSetting;
} // namespace settingsave
// ==== end of save ====

namespace widgets {
class Grid;
class MaskBox;
class TextArea;
class TextBox;
} // namespace widgets

class frmSystem : public QDialog {
    Q_OBJECT

public:
    explicit frmSystem(QWidget* parent = nullptr);
    ~frmSystem() override;

    // ---- grid layouts ----
    enum WeekCol : int {
        kWeekColLabel = 1, kWeekColClosed = 2, kWeekColWeek1 = 3, kWeekColWeek5 = 7,
        kWeekColStart1 = 8, kWeekColSep1 = 9, kWeekColEnd1 = 10,
        kWeekColStart2 = 11, kWeekColSep2 = 12, kWeekColEnd2 = 13, kWeekCols = 13,
    };
    enum WeekRow : int { kWeekRowTitle = 1, kWeekRowMonday = 2, kWeekRowSunday = 8, kWeekRows = 8 };
    // Grid row of WEEK.day (1 Sunday .. 7 Saturday) and back.
    static int weekRowOfDay(int day) { return day == 1 ? kWeekRowSunday : day; }
    static int dayOfWeekRow(int row) { return row == kWeekRowSunday ? 1 : row; }

    enum RsvBaseCol : int {
        kRbColId = 1, kRbColName = 2, kRbColDouji = 3, kRbColDispNo = 4, kRbColChg = 5, kRbColCount = 6,
        kRbCols = 6,
    };
    enum RsvBaseRow : int { kRbRowTitle = 1, kRbRowFirst = 2 };

    enum CareCol : int { kCareColName = 1, kCareColTime = 2, kCareColId = 3, kCareCols = 3 };

    // ---- controls (design names; objectName is the same) ----
    QFrame* SSPanel4;   // background panel

    // clinic
    QLabel* Label3;
    widgets::TextBox* txtKnjName;
    QLabel* Label5;
    widgets::TextBox* txtKnaName;
    QLabel* Label8;
    widgets::MaskBox* txtDentPost;   // "999-9999", stored only whole
    QLabel* Label9;
    widgets::TextArea* txtDentAdd;   // two lines tall: the address wraps
    QLabel* Label12;
    widgets::MaskBox* txtDentTel;   // the telephone boxes of common/telephone.h
    QLabel* Label13;
    widgets::MaskBox* txtDentFax;

    // care types
    QCheckBox* chkLearn;
    widgets::Grid* grdCareType;
    QPushButton* cmdCareTypeADD;
    QPushButton* cmdCareTypeMOD;
    QPushButton* cmdCareTypeDEL;
    QPushButton* cmdCareTypeUP;
    QPushButton* cmdCareTypeDOWN;

    // weekly pattern
    QLabel* SSPanel10;
    QPushButton* cmdWeek;
    widgets::Grid* grdWeek;

    // reservation basis; option buttons are checkable push buttons, one of each
    // group selected
    QGroupBox* fraRsvBase;
    QPushButton* optRsvBaseF[2];   // 0 doctors ("担当"), 1 items ("任意設定")
    QLabel* lblRsvStandard;
    widgets::TextBox* txtRsvStandard;
    QPushButton* cmdDetermine;
    widgets::Grid* grdRsvBase;
    QPushButton* cmdRsvBaseADD;
    QPushButton* cmdRsvBaseMOD;
    QPushButton* cmdRsvBaseDEL;
    QPushButton* cmdRsvBaseUP;
    QPushButton* cmdRsvBaseDOWN;

    // frame length: optMiniTime(i) stands for minitime i + 1 (60, 30, 15, 10 minutes)
    QGroupBox* fraSex;
    QPushButton* optMiniTime[4];

    // other windows
    QPushButton* cmdPtIDSet;
    QPushButton* cmdSetMail;

    // options
    QCheckBox* chkInitDisp;
    QCheckBox* chkAppDataPrn;
    QGroupBox* fraPrnSize;
    QPushButton* OptPrnSizef[2];   // 0 A4, 1 A5

    // backup
    QCheckBox* chkAutoBkup;
    QLabel* Label1;
    QLineEdit* txtBkup;
    QPushButton* cmdBkupSet;

    // window buttons
    QPushButton* cmdSave;    // default button
    QPushButton* cmdClose;   // cancel button (Esc)

    // ---- window variables ----
    qint32 PVlngInitfAtLoad = 0;   // SYS_OPE.Initf at load; 0 = first set-up
    QString PVstrDouji[10];        // "1人".."9人" at 0..8; index 9 empty
    qint32 PVlngChairNum = 1;      // item count (SYS_OPE.chairnum)
    qint32 PVlngMaxDrNum = 0;      // SYS_OPE.maxdrnum at load
    qint16 PVintWeekRow = -1;
    qint16 PVintWeekCol = -1;
    qint16 PVintCareRow = -1;
    qint16 PVintCareCol = -1;
    qint16 PVintRsvBaseRow = 2;
    qint16 PVintRsvBaseCol = 1;
    bool PVblnPostChg = false;

    // Whether the window is the first-set-up window (modeless; opens the main
    // window when closed after the set-up was saved).
    bool firstSetup() const { return m_firstSetup; }
    void setFirstSetup(bool on) { m_firstSetup = on; }

    // ---- load and display (frmSystem.cpp) ----
    void Form_Load();
    // Fills the whole window from the database: -1 done, 0 failure (logged).
    int fncBlnSetDate();
    // The closing check; Cancel = true keeps the window open.
    void Form_Unload(bool& Cancel);
    void cmdClose_Click();
    void cmdWeek_Click();
    void cmdSetMail_Click();
    void cmdPtIDSet_Click();
    void cmdBkupSet_Click();
    // Whether the outside reception made the window read-only at the last fill.
    bool readOnly() const { return m_readOnly; }

    // Opens the window modally over parent (the main window, the reservation
    // book) and returns when it has closed.
    static void openModal(QWidget* parent);
    // Opens the window for the first set-up: loaded, shown modeless, deleted
    // when closed.
    static void openFirstSetup();

    // The windows this window opens that other parts of the program provide,
    // each shown modally over this window. An empty entry keeps its button
    // disabled. Filled by the program at start (and by tests).
    struct Children {
        std::function<void(frmSystem&)> frmHoliday;   // clinic calendar (cmdWeek)
        std::function<void(frmSystem&)> frmMlSet;     // mail server settings (cmdSetMail)
        std::function<void(frmSystem&)> frmPtIDset;   // patient-number mode (cmdPtIDSet)
    };
    static Children& children();

    // ---- editing rules (frmSystem_edit.cpp) ----
    void grdWeek_ButtonClicked(int Col, int Row, int ButtonDown);
    void grdWeek_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel);
    void grdWeek_KeyDown(int& KeyCode, int Shift);
    // The entry check of the week grid's time cells: a time typed as a time
    // of day ("9:30", "930") is written "hh:mm" and an emptied cell stays
    // empty; anything else ("24:00", "9", "9:") is refused: the cell keeps
    // its value (grdWeek_EntryRefused tells it). Other cells take the text.
    bool PfncTakeWeekTime(int Col, int Row, QString& Text);
    // A refused time: message 16 names the weekday and the cell
    // ("月曜日の午前終了時間入力"); the cell is the active cell again.
    void grdWeek_EntryRefused(int Col, int Row);
    void grdRsvBase_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel);
    void grdCareType_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel);
    void optRsvBaseF_Click(int Index);
    void cmdDetermine_Click();
    void optMiniTime_Click(int Index);
    void txtDentPost_Change();
    void txtDentPost_LostFocus();
    // The postal code as the save writes it: the stored value when the box
    // still shows what the load put there, else the typed code in its stored
    // form "999-9999" (empty when nothing is typed).
    QString PfncPostCode() const;
    // Whether the postal code can be stored (the patient's rule,
    // patient::postalTaken): empty, whole, or as the load showed it. A code
    // typed in part is refused on leaving the box, and by the save.
    bool PfncPostTaken() const;
    // False (after message 16 for "郵便番号") when a postal code was typed only in part.
    bool PfncBlnCheckPost();
    void txtKnjName_Furigana(const QString& reading);
    // The frame length selected in optMiniTime in minutes (60, 30, 15, 10), 0
    // when none is selected.
    qint16 PfncGetMiniTime();
    // The selected option of a group, -1 when none.
    int selectedRsvBase() const;
    int selectedMiniTime() const;

    // Postal-code lookup: the address of a postal code, or an empty text when
    // the code is unknown; false when no lookup could be made. Installed by the
    // program (and by tests); without one the postal code is not looked up.
    using PostalLookup = std::function<bool(const QString& postCode, QString* address)>;
    static void setPostalLookup(PostalLookup lookup);

    // ---- lists (frmSystem_lists.cpp) ----
    void PfncChkDrEdBtn(int row);
    void cmdRsvBaseActiveCel(int col, int row);
    void PfncChkCareTypeBtn(int row);
    void cmdCareTypeActiveCel(int col, int row);
    void cmdRsvBaseADD_Click();
    void cmdRsvBaseMOD_Click();
    void cmdRsvBaseDEL_Click();
    void cmdRsvBaseUP_Click();
    void cmdRsvBaseDOWN_Click();
    void PfncRawSwap(int rowA, int rowB);
    void cmdCareTypeADD_Click();
    void cmdCareTypeMOD_Click();
    void cmdCareTypeDEL_Click();
    void cmdCareTypeUP_Click();
    void cmdCareTypeDOWN_Click();
    void PfncCareTypeRawSwap(int rowA, int rowB);
    // Whether a row of grdRsvBase is free (its name cell is empty).
    bool rsvBaseRowEmpty(int row) const;

    // Tests: a hook that is called with each dialog of the lists (frmDrRegist,
    // frmCareTypeRg) instead of exec(); it plays the user and closes the
    // dialog. Empty: the dialog is shown with exec().
    static std::function<void(QDialog&)>& dialogHook();

    // ==== save (frmSystem_save.cpp; settings/systemSave.h) ====
    // The save button's handler: checks, saves in one transaction, refills the
    // window and confirms with message 52.
    void cmdSave_Click();
    // Input checks before the save: true when every check passes; false after
    // the message of the first failed check has been shown.
    bool PfncBlnCheckInput();
    // Everything the save reads of the window's controls.
    settingsave::SystemInput PfncReadInput() const;
    // Shows the given settings in the controls, as a fill from the database
    // would, without running the rules of the options (the list is not
    // refilled by a change of basis); the window's loaded copy stays.
    void PsubShowInput(const settingsave::SystemInput& in);
    // After a save refused by another desk's change: the window shows the
    // stored settings with every value this desk typed, the collided ones
    // included, and compares its next save with the settings as stored now;
    // each collided box or cell shows the other desk's value (a tip and a
    // marked look) until the window is filled again.
    void PsubShowCollided(const settingsave::SystemInput& kept, const settingsave::SystemInput& storedNow,
                          const QList<settingsave::CollidedSetting>& items);
    // The tip of a marked box or cell ("" when it is not marked).
    QString collidedTip(QWidget* box) const;
    QString collidedTip(const widgets::Grid* grid, int col, int row) const;
    // ==== end of save ====

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void PsubBuildLayout();
    void PsubBuildWeekGrid();
    void PsubBuildRsvBaseGrid();
    void PsubBuildCareTypeGrid();
    void PsubWireEdit();
    void PsubWireLists();
    void PsubSetReadOnly(bool readOnly);
    void PsubSetOtherWindows();
    int showListDialog(QDialog& dlg);
    // Fills the doctor or item list from DOCTOR (rows other than 9999, in
    // dispno order); items show "1人" and keep column 6 empty when
    // keepCountEmpty.
    void PsubFillRsvBase(bool itemMode, bool keepCountEmpty);
    // The postal code as stored (loaded) and the box's text and value for it.
    void PsubSetLoadedPost(const QString& stored);
    // Marks of a collided save (frmSystem_save.cpp).
    void PsubMarkCollided(const QList<settingsave::CollidedSetting>& items);
    void PsubClearCollided();

    QButtonGroup* m_grpRsvBase = nullptr;
    QButtonGroup* m_grpMiniTime = nullptr;
    QButtonGroup* m_grpPrnSize = nullptr;
    bool m_firstSetup = false;
    bool m_readOnly = false;
    qint32 m_weekGuard = 0;   // re-entry guard of the closed-column rule
    bool m_programMove = false;   // the program moves a grid's active cell: no cursor rule
    // The settings as the last completed fill showed them: a save writes only
    // what the desk changed since (see settingsave::SystemSave::setLoaded).
    std::shared_ptr<settingsave::SystemInput> m_loadedInput;
    QHash<QString, QString> m_shownKeys;  // drid -> DOCTOR.drkey, read with the list
    QString m_loadedPost;   // SYS_OPE.Dentpost as the last fill read it
    QString m_shownPost;    // what txtDentPost showed after that fill
    QString m_shownPostValue;   // its value() then
    struct CollidedMarks;
    std::unique_ptr<CollidedMarks> m_collidedMarks;
};
