#pragma once
// "ＩＤ設定方法": how new patient numbers come about, SYS_OPE.Ptgettype
// (0 not chosen, 1 automatic numbering "自動採番", 2 typed numbers "手入力").
// A save writes the mode at once; the window stays open until closed. Opened
// modally by the patient list and the settings window:
//
//   frmPtIDset dlg(parent);
//   dlg.exec();

#include "common/sysope.h"

#include <QDialog>

class QButtonGroup;
class QFrame;
class QGroupBox;
class QPushButton;

class frmPtIDset : public QDialog {
    Q_OBJECT
public:
    explicit frmPtIDset(QWidget* parent = nullptr);
    ~frmPtIDset() override;

    // Opens the window modally over parent and returns when it is closed.
    static void openModal(QWidget* parent);

    void Form_Load();
    // Shows the copy's mode: -1, or 0 for a stored value other than 0-2
    // (logged; the options stay as they were).
    int fncSetForm();
    void cmdSave_Click();
    void cmdClose_Click();

    QFrame* pnlPtGetPell = nullptr;
    QGroupBox* fraSetIdType = nullptr;
    QPushButton* optChartNo = nullptr;  // 2: typed numbers
    QPushButton* optAutoNo = nullptr;   // 1: automatic numbering
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;

    // The settings copy; its Ptgettype is the mode read at load, then the mode
    // of the last successful save.
    SysOpeRec PVsysOpe;

private:
    void build();
    QButtonGroup* m_group = nullptr;
};
