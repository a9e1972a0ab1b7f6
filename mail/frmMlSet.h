#pragma once
// The mail server settings window: the mail columns of the settings row
// (server, authentication, account and password, sender, time-out, signature)
// and whether the mail may go unencrypted to a local server.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace widgets {
class TextBox;
}

class frmMlSet : public QDialog {
    Q_OBJECT

public:
    explicit frmMlSet(QWidget* parent = nullptr);

    widgets::TextBox* txtSmtp;
    QCheckBox* chkAuth;
    QLabel* Label7;
    widgets::TextBox* txtUserName;
    QLabel* Label8;
    widgets::TextBox* txtPassword;
    widgets::TextBox* txtMyAdd;
    QSlider* sldSvrTimeOut;
    QLabel* lblSvrTimeOut;
    QPlainTextEdit* txtMailFooter;
    // Unticked by default: the mail goes encrypted (SMTPS or STARTTLS).
    QCheckBox* chkNoTls;
    QPushButton* cmdSave;
    QPushButton* cmdClose;

    void Form_Load();
    void chkAuth_Click();
    void sldSvrTimeOut_Change();
    void cmdSave_Click();
    void cmdClose_Click();

    // Opens the window modally over parent and returns when it has closed.
    static void openModal(QWidget* parent);

    // The time-out label of a slider position: "30秒", "1分", "1分30秒" ... "5分".
    static QString timeOutText(int position);
};
