#pragma once
// The common body of the two mail text editors (recall kinds 1 to 6 and the
// reservation confirmation, kind 7): the clinic's own text of a kind in
// MAIL_MSG, edited in boxes where a line break is a real one and stored with
// "\n"; a byte counter of the body; clear, standard text, preview and save.

#include "mail/mdlMail.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class MailTextEditor : public QDialog {
    Q_OBJECT

public:
    // withTime: the confirmation editor (third body box and date placeholder).
    MailTextEditor(QWidget* parent, bool withTime, const QString& formName);

    QLineEdit* txtSubject;
    QPushButton* cmdNew;
    QPushButton* cmdDefault;
    QPlainTextEdit* txtText1;
    QCheckBox* chkName;
    QLabel* lblName;
    QPlainTextEdit* txtText2;
    QCheckBox* chkTime = nullptr;   // confirmation editor only
    QLabel* lblTime = nullptr;
    QPlainTextEdit* txtText3 = nullptr;
    QCheckBox* chkSign;
    QLabel* lblSign;
    QLabel* lblChrs;
    QLabel* lblUnsendable;  // the note of GfncMailTextNote; empty when none
    QPushButton* cmdPreview;
    QPushButton* cmdSave;
    QPushButton* cmdClose;

    void Form_Load();
    void cmdNew_Click();
    void cmdDefault_Click();
    void cmdPreview_Click();
    void cmdSave_Click();
    void cmdClose_Click();

    int fncSetMailMsg(const MailMsgRec& rec);
    int fncSetChrs();
    // The body as the preview shows it.
    QString previewBody() const;

protected:
    int m_msgid = 0;
    MailMsgRec m_rec;

private:
    // Logs under the procedure's code of this editor.
    void logError(const QString& proc, const QString& why);
    void recount();
    // Puts into lblUnsendable the note on the subject and body (the footer when
    // checked): that the mail goes out as UTF-8, and the characters refused.
    void PsubCheckUnsendable();

    bool m_withTime;
    QString m_formName;
};
