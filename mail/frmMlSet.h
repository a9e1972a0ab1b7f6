#pragma once
// The mail server settings window: the mail columns of the settings row
// (server, authentication, account and password, sender, time-out, signature)
// and whether the mail may go unencrypted to a local server.
//
// Desks share the row: a save writes only the columns whose boxes this desk
// changed since it loaded them, and keeps what another desk saved meanwhile in
// the others. A column changed here and at another desk to different values
// writes nothing: a box names it with both desks' values, the window takes
// the stored settings as loaded and keeps every change this desk typed (so a
// second save writes them), the other desk's value staying on the field as
// its tip until a save goes through.

#include "common/collision.h"

#include <QDialog>
#include <QStringList>
#include <QVariantMap>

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

    // The mail columns of SYS_OPE this window edits.
    static const QStringList& columns();

private:
    // The columns as the boxes stand: what a save would store.
    QVariantMap boxValues() const;
    // The boxes' contents, to put back those of given columns after a reload.
    struct Boxes {
        QString smtp, user, password, myadd, footer;
        bool auth = false, noTls = false;
        int timeout = 0;
    };
    Boxes boxes() const;
    void restore(const Boxes& typed, const QString& column);
    // The control that shows a column.
    QWidget* boxOf(const QString& column) const;

    QVariantMap m_loaded;  // the columns as stored when the window loaded them (Null kept)
    QVariantMap m_shown;   // the boxes' values right after loading
    CollidedBoxMarks m_marks; // the boxes of a collided save, until the next save goes through
};
