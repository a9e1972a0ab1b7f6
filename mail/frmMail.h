#pragma once
// The mail preview: the subject and the body of a mail as it will read.

#include <QDialog>

class QLabel;
class QPushButton;

class frmMail : public QDialog {
    Q_OBJECT

public:
    explicit frmMail(QWidget* parent = nullptr);

    QLabel* lblSubject;
    QLabel* lblText;
    QLabel* lblUnsendable;  // the note of GfncMailTextNote (UTF-8, characters refused); hidden when none
    QPushButton* cmdClose;

    void cmdClose_Click();
};

// Fills the preview's labels, and the note on subject and body
// (GfncMailTextNote: the mail goes out as UTF-8, characters that are refused): -1, or 0 after a logged error (551).
int GfncSetMail(frmMail& dlg, const QString& strSubject, const QString& strText);
