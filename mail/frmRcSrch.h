#pragma once
// The recipient search of the mail send-out window: sixteen criteria over the
// patients (and, with a reservation day, that day's bookings); the hits replace
// the send-out window's recipient list and the window closes. Typed texts are
// found as typed ("%", "_" and "\" match themselves) and ASCII letters whatever
// their case, the same on both engines. With a reservation day only the first
// frame of each booking of that day counts, cancelled ones (status 2) excepted.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class frmRcMain;

namespace widgets {
class DateBox;
class TextBox;
}

class frmRcSrch : public QDialog {
    Q_OBJECT

public:
    explicit frmRcSrch(frmRcMain& owner);

    widgets::TextBox* txtPtIDStart;
    widgets::TextBox* txtPtIDEnd;
    widgets::TextBox* txtKanaStart;
    widgets::TextBox* txtKanaEnd;
    widgets::TextBox* txtPtName;
    QRadioButton* optMan;
    QRadioButton* optWoman;
    QRadioButton* optNonSex;
    widgets::TextBox* txtPost;
    QPlainTextEdit* txtAddress;
    widgets::TextBox* txtTelNo;
    QComboBox* cmbJob;
    widgets::DateBox* txtBirth;
    widgets::TextBox* txtAgeStart;
    widgets::TextBox* txtAgeEnd;
    widgets::DateBox* txtBirthDay;
    QLabel* Label38;
    widgets::DateBox* txtLastDayFrom;
    widgets::DateBox* txtLastDayTo;
    QComboBox* cmbDr;
    widgets::TextBox* txtHygiene;
    QCheckBox* chkMail;
    widgets::TextBox* txtMailadd;
    widgets::DateBox* txtRsvDay;
    QPushButton* cmdSarch;
    QPushButton* cmdClose;

    void Form_Load();
    void cmdSarch_Click();
    void cmdClose_Click();

    // The text with its last character replaced by the next one in code page
    // 932 order: the exclusive upper bound of a kana range.
    static QString fncNextString(const QString& s);

private:
    frmRcMain& m_owner;
};
