#pragma once
// The common body of the two mail text editors (recall kinds 1 to 6 and the
// reservation confirmation, kind 7): the clinic's own text of a kind in
// MAIL_MSG, edited in boxes where a line break is a real one and stored with
// "\n"; a byte counter of the body; clear, standard text, preview and save.
//
// Desks share the texts: a save writes only the columns this desk changed since
// it loaded them and keeps another desk's changes to the others. A column
// changed here and at another desk to different values writes nothing: a box
// names it with both desks' values, the editor takes the stored text as loaded
// and keeps every change this desk typed (so a second save writes them), the
// other desk's value staying on the part as its tip until a save goes through.

#include "common/collision.h"
#include "mail/mdlMail.h"
#include "platform/widgets/textbox.h"

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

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

    widgets::TextBox* txtSubject;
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
    // The columns this editor writes, and their values as the boxes stand (the
    // texts in the stored form): false when a text could not be converted.
    QStringList columns() const;
    bool boxValues(QVariantMap& out) const;
    // Puts a column's value (as boxValues gives it) back into its box.
    void restore(const QString& column, const QVariant& value);
    // A column's name as columns() spells it, and the control that shows it.
    QString canonical(const QString& column) const;
    QWidget* boxOf(const QString& column) const;
    void clearCollisionTips();
    // Sets a body part's text from the program (a stored text, the default,
    // what the desk typed put back): taken whole, however long.
    void setBody(QPlainTextEdit* box, const QString& text);
    // After an edit of a body part: what was typed or pasted is cut to the
    // room the part has left (kMaxBody characters); the rest of the text
    // stays as it was.
    void takeBodyEdit(QPlainTextEdit* box);

    QVariantMap m_loaded;  // the columns as stored when loaded (Null kept); empty: no row
    QVariantMap m_shown;   // the boxes' values right after loading
    CollidedBoxMarks m_marks; // the boxes of a collided save, until the next save goes through

    bool m_withTime;
    QString m_formName;
    QHash<QPlainTextEdit*, QString> m_bodyAccepted;  // each body part before the edit
    bool m_bodySet = false;                          // setBody is at work
};
