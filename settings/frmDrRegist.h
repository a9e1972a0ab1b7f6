#pragma once
// The dialog of one doctor or item of the settings window's list: its name and,
// for a doctor, the simultaneous count. The settings window opens it for one
// row of its list, sets the name and the count, and shows it modally; OK writes
// the name (column 2) and the count index (column 6) into that row, cancel
// writes nothing.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class frmSystem;

namespace widgets {
class TextBox;
}

class frmDrRegist : public QDialog {
    Q_OBJECT

public:
    // Loads the dialog for row `row` of owner's grdRsvBase (Form_Load runs).
    frmDrRegist(frmSystem& owner, int row);

    widgets::TextBox* txtDrName;
    QComboBox* cboDouji;   // "1人".."9人": index = count - 1
    QLabel* lblKnjDr;
    QLabel* lblKnjDouji;
    QPushButton* cmdSet;
    QPushButton* cmdClose;

    void Form_Load();
    void cmdSet_Click();
    void cmdClose_Click();

private:
    bool itemMode() const;

    frmSystem& m_owner;
    int m_row;
};
