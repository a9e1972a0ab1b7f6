#pragma once
// The patient registration: a modal window that registers a new patient or
// edits one, under the clinic's patient-number mode. Openers hand the patient
// over through the globals of common/mdlGlobal.h:
//
//   patient list:      gstrCurPtid = number or "" (new), gblnPtRgstFromRsv = false
//   reservation book:  gblnPtRgstFromRsv = true, gstrSelPtid = number or "" (new);
//                      for a new patient the book passes the text of its patient
//                      box, which becomes the new patient's number:
//                          frmPtRgst dlg(this, txtPtid->text());
//                          dlg.exec();
//                      afterwards gstrSelPtid holds the number of a patient just
//                      registered, or stays "" when none was.
//
// After saving an edited patient the window closes; after registering a new
// patient it closes for the book, and clears itself for the next new patient
// when the patient list opened it. Closing with unsaved changes of an edited
// patient asks first (message 38; No keeps the window open).
//
// The preferred days and times (patient/frmRsvHopeSet.h) are kept in PVudtHope
// while the window is open and stored with the next save.
//
// Leaving the postal-code box after typing in it fills the address from the
// postal-code data (platform/postal/postal.h), or clears it when the code is
// unknown; without the data file the address stays as typed. Only what a
// person typed counts: the window filling its boxes itself (the load, the
// stored patient shown again after a refused save) starts no lookup.
//
// A save refused because another desk changed the same fields meanwhile names
// each of them with both values (common/collision.h); the window shows the
// stored patient again with every value this desk typed kept, and marks each
// collided field (a colour, and the other desk's value as its tip) until the
// next save or reload. The next save compares with the row as read then.
//
// Esc, the title bar's close and 閉じる close alike: the box with the focus
// takes its typed text, message 38 asks when an edited patient differs from
// what is stored (a text a box refused counts), and a refused text never
// keeps the window open.

#include "common/collision.h"
#include "common/records.h"
#include "common/sysope.h"
#include "patient/ptSave.h"
#include "platform/widgets/maskbox.h"

#include <QDialog>
#include <QList>
#include <QPalette>
#include <QPointer>

#include <utility>

namespace widgets {
class DateBox;
class TextBox;
} // namespace widgets

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class frmPtRgst : public QDialog {
    Q_OBJECT
public:
    // strBookPtid: the reservation book's patient box, read for a new patient
    // opened by the book.
    explicit frmPtRgst(QWidget* parent = nullptr, const QString& strBookPtid = {});
    ~frmPtRgst() override;

    void Form_Load();
    // Cancel = 1 keeps the window open.
    void Form_Unload(int& Cancel);
    void cmdSave_Click();
    // A save refused for want of a numbering mode: says where the mode is
    // chosen and offers to choose it now (frmPtIDset over this window), keeping
    // everything typed. True when a mode was chosen.
    bool PfncChooseNumbering();
    void cmdClose_Click();
    void cmdHopeSet_Click();
    // -1 the boxes differ from the stored patient, 1 they do not, 0 after a
    // logged failure.
    int fncIsChangeValue();
    void txtBYmd_LostFocus();
    // The reading of a text just converted in the kanji box: its blanks and
    // half-width katakana are appended to the kana box, cut to 20 bytes.
    void txtKnjName_Furigana(const QString& reading);
    void txtPostNo_Change();
    void txtPostNo_LostFocus();
    void cboJob_KeyDown(int& KeyCode, int Shift);

    // The boxes as the save reads them.
    patient::PtInput fncInput() const;

    widgets::TextBox* txtPtId = nullptr;
    widgets::TextBox* txtKnjName = nullptr;
    widgets::TextBox* txtKnaName = nullptr;
    QGroupBox* fraSex = nullptr;
    QRadioButton* optMan = nullptr;
    QRadioButton* optWoman = nullptr;
    widgets::DateBox* txtBymd = nullptr;
    QLabel* txtAge = nullptr;
    widgets::MaskBox* txtPostNo = nullptr;
    QPlainTextEdit* imtAddress = nullptr;
    widgets::MaskBox* txtHtelno = nullptr;
    widgets::MaskBox* imMtelno = nullptr;
    widgets::MaskBox* txtFaxno = nullptr;
    QComboBox* cboJob = nullptr;
    widgets::TextBox* txtEmail = nullptr;
    widgets::TextBox* txtJname = nullptr;
    widgets::MaskBox* txtJtelNo = nullptr;
    QComboBox* cmbDr = nullptr;
    widgets::TextBox* imHygienist = nullptr;
    QPushButton* cmdHopeSet = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;
    QLabel* NewFlag = nullptr;   // hidden: the number being edited, "" for a new patient

    // Window state.
    SysOpeRec PVsysOpe;
    PatientRec PVudtPatient;     // the stored patient; empty for a new one
    patient::HopeRec PVudtHope;
    bool PVblnPostChg = false;
    bool PVblnFromRsv = false;

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void clearForNext();
    // The stored values of the columns the window writes, as stored (Null
    // apart); empty when there is no such patient.
    static QVariantMap fncReadStored(const QString& ptid);
    // Selects the entry whose item data is value; a value the list does not
    // hold gets an entry of its own, so that it is shown and kept. Null:
    // noneIndex.
    static void selectStored(QComboBox* box, const QVariant& value, int noneIndex);
    // Fills the boxes and PVudtHope from PVudtPatient and m_loaded.
    void fncShowPatient();
    // The stored patient shown again, as read now (empty: not read).
    QVariantMap fncShowStoredAgain();
    // After a save refused for what another desk did meanwhile: the box that
    // says so, with the stored patient shown again and this desk's typed
    // values kept in the boxes it changed.
    void fncTellCollisions(const std::vector<db::Collision>& collisions, const QVariantMap& changes,
                           const patient::PtInput& typed);
    // Puts the entry of one column back into its box (or into PVudtHope).
    void fncPutTyped(const patient::PtInput& in, const QString& column);
    // The collided items for the box, each named as the window names it, with
    // the value stored (as read again) and the value typed, as the window
    // shows them, in the order of the boxes; the preferred times one item per
    // weekday (its column "hopefN"). Each with its column.
    QList<std::pair<QString, CollidedItem>> fncCollidedItems(const std::vector<db::Collision>& collisions,
                                                             const QVariantMap& stored,
                                                             const QVariantMap& typed) const;
    // A column's value as the window shows it ("男", the occupation's name,
    // the birth date in its era form).
    QString fncShownValue(const QString& column, const QVariant& value) const;
    // The box of a column (the preferred times: their button).
    QWidget* fncBoxOf(const QString& column) const;
    // Marks a collided box (a colour and the tip) until fncClearMarks.
    void fncMarkCollided(QWidget* box, const QString& tip);
    void fncClearMarks();
    // The program's address text (never cut).
    void setAddress(const QString& address);

    patient::PtInput m_shown;    // the boxes as shown after the load or the last save
    QVariantMap m_loaded;        // the stored columns as the load read them
    QString m_addressBefore;     // the address before the edit under way
    QString m_bookPtid;
    QString m_curPtid;           // gstrCurPtid as the load found it
    QString m_preedit;           // the kana being converted in the kanji box
    bool m_postalReady = false;  // the postal-code data could be read
    // The marked boxes, with their look before.
    struct Mark {
        QPointer<QWidget> box;
        QPalette palette;
        QString tip;
        bool filled = false;
    };
    QList<Mark> m_marks;
};
