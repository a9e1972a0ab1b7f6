#pragma once
// The send history: every RC_LOG row, oldest first, with the patient's name;
// failed attempts in red, with why the mail was not sent. The history can be
// emptied.

#include <QDialog>

class QPushButton;

namespace widgets {
class Grid;
}

class frmRcLog : public QDialog {
    Q_OBJECT

public:
    explicit frmRcLog(QWidget* parent = nullptr);

    enum { kColIcon = 1, kColDate, kColMail, kColPtid, kColName, kColSubject, kColResult, kColNote,
           kCols = kColNote };

    widgets::Grid* grdMailLog;
    QPushButton* cmdClear;
    QPushButton* cmdClose;

    void Form_Load();
    void cmdClear_Click();
    void cmdClose_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_topRow = 1;
};
