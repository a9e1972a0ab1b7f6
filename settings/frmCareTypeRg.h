#pragma once
// The dialog of one care type of the settings window's list: its name and its
// length, a multiple of the frame length selected in the settings window, up
// to 180 minutes. The settings window opens it for one row of its care-type
// list; OK writes the name and the length into that row and hands back 1
// (GfncLetCareRgRet), cancel hands back 2.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class frmSystem;

namespace widgets {
class TextBox;
}

class frmCareTypeRg : public QDialog {
    Q_OBJECT

public:
    // Loads the dialog for row `row` of owner's grdCareType (Form_Load runs).
    frmCareTypeRg(frmSystem& owner, int row);

    widgets::TextBox* txtCareName;
    QComboBox* cboCareTime;   // "f", "2f", ... up to 180 for the frame length f
    QLabel* lblCareName;
    QLabel* lblCareTime;
    QLabel* lblMinutes;
    QPushButton* cmdSet;
    QPushButton* cmdClose;

    void Form_Load();
    void cmdSet_Click();
    void cmdClose_Click();

private:
    frmSystem& m_owner;
    int m_row;
};
