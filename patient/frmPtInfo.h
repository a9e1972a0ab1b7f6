#pragma once
// The patient register: a modal window that searches the patients by number or
// number range and by a part of the kanji or kana name, lists the hits, and
// opens the registration for a new patient or for the patient of the active
// row. The main window and the reservation book open it:
//
//   frmPtInfo dlg(parent);
//   dlg.exec();
//
// The list's statement is kept while the window is open, so the list can be
// read again after an edit or a deletion. The buttons down the right open the
// patient-number mode, the registration, the CSV import and the visit history,
// and delete the patient of the active row (patient/ptDelete.h).

#include "common/mdlDB.h"
#include "common/sysope.h"

#include <QDialog>
#include <QVariantList>

#include <functional>

namespace widgets {
class Grid;
class TextBox;
} // namespace widgets

class QLabel;
class QPushButton;

class frmPtInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmPtInfo(QWidget* parent = nullptr);
    ~frmPtInfo() override;

    // The search statement of the four boxes (ORDER BY ptid), every value
    // bound: numbers are padded to eight digits, name parts match anywhere in
    // the name and their LIKE wildcards count as plain characters. No
    // condition gives the statement of every patient.
    static QString fncSearchSql(const QString& ptid1, const QString& ptid2, const QString& knj,
                                const QString& kna, QVariantList* params);

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void cmdSrchPt_Click();
    void cmdDelPtSrch_Click();
    void cmdAddPt_Click();
    void cmdPtInf_Click();
    void cmdPtRsvHst_Click();
    void cmdPtIDSet_Click();
    void cmdDelPt_Click();
    void cmdPtGet_Click();
    void cmdClose_Click();
    int fncPtDisp();

    // Opens the registration window modally (replaced by tests).
    std::function<void(QWidget*)> openRegistration;
    // Opens the visit history of gstrCurPtid and the patient-number mode window
    // modally (replaced by tests).
    std::function<void(QWidget*)> openHistory;
    std::function<void(QWidget*)> openPtIDset;

    widgets::TextBox* txtPtId = nullptr;
    widgets::TextBox* txtPtId2 = nullptr;
    widgets::TextBox* txtKnjName = nullptr;
    widgets::TextBox* txtKnaName = nullptr;
    QPushButton* cmdSrchPt = nullptr;
    QPushButton* cmdDelPtSrch = nullptr;
    widgets::Grid* grdPtInfo = nullptr;
    QPushButton* cmdPtIDSet = nullptr;
    QPushButton* cmdAddPt = nullptr;
    QPushButton* cmdPtGet = nullptr;
    QPushButton* cmdPtInf = nullptr;
    QPushButton* cmdDelPt = nullptr;
    QPushButton* cmdPtRsvHst = nullptr;
    QPushButton* cmdClose = nullptr;

    // Window state.
    SysOpeRec PVsysOpe;
    RecordsetPtr PVadoPtInfo;     // the last search; null before the first and after a clear
    bool PVblnAtrsvActive = false; // the outside system's automatic reception was on at load

protected:
    bool event(QEvent* e) override;
    void done(int r) override;

private:
    void build();
    // Opens the search into PVadoPtInfo and keeps its statement: -1, or 0
    // (reported; the previous search stays).
    int openSearch(const QString& strSql, const QVariantList& params);

    QString PVstrSql;
    QVariantList PVvarParams;
    QStringList PVptKeys;   // the key of each row shown (PATIENT.ptkey), by row
};
