#pragma once
// "予約登録": the modal confirmation of a booking. Shows the day and the start
// of the clicked frame (read-only: the booking is made on that frame), the
// patient's number and name; lets the user choose the next care (a care
// type as the settings stored it, or free text as long as a care type's name,
// common/fieldLimits.h), the length in minutes
// and whether the reservation slip is printed. The booking fills it, shows it
// with exec(), reads txtIdbtn (6 yes, 7 no, 0 closed otherwise) and the
// controls, and destroys it. Reads SYS_OPE and CARE_TYPE on gadoCn; writes
// nothing.

#include "common/fieldLimits.h"
#include "platform/widgets/maskbox.h"   // the telephone boxes, whole to callers

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace widgets {
class DateBox;
class MaskBox;
class TextBox;
}

class frmRsvSave : public QDialog {
    Q_OBJECT

public:
    explicit frmRsvSave(QWidget* parent = nullptr);

    // Presets chkRsvPrn from SYS_OPE.defprnf (unchecked without a row).
    void Form_Load();
    // The care list in the order of SYS_OPE.carelearn (1: latest booked
    // first), the first care type preset with its length. -1, or 0 (logged
    // 3452; the list stays empty).
    int fncSetNextCareLst();
    // SYS_OPE.carelearn through cn into lCarelearn (0 when missing or Null).
    // -1, or 0 (row missing or read failed; logged 3456 on failure).
    int PfncGetSysOpeCarelearn(qint32& lCarelearn);
    void cboNextcare_Change();
    // Selects the length of the care type named by the care text (right-
    // trimmed); no such care type leaves the length as it is.
    void PsubSetNexttmin();
    void cmdYes_Click();
    void cmdNo_Click();

    // The care type id of the care text when it is one of the list's entries,
    // else 0.
    qint32 PfncCareId() const;

    // A patient not yet registered: the dialog grows by three rows for the
    // name (kana), the telephone and the age, checked as the patient
    // registration checks its fields of that kind (the kana name half-width,
    // at most 30 bytes and required, message 37; the telephone typed as in
    // every telephone box, common/telephone.h, and taken as PfncTelNo takes
    // it, else message 16; the age digits, at most 3).
    void PsubSetNewPatient();
    bool PfncNewPatient() const { return m_newPatient; }
    // A telephone as the telephone boxes take it: at most kFTelChars
    // characters of digits, "-", "+", "(", ")", blanks and "#", with at least
    // one digit, and an extension at the end after "内線", "ext", "ext." or
    // "x" ("03-1234-5678 内線12", "0312345678#12", "+81-90-1234-5678").
    // Full-width digits, symbols and blanks count as half-width ones. The
    // text as stored (half-width, trimmed; empty for none), or a null
    // string when refused.
    static QString PfncTelNo(const QString& typed);
    // The typed telephone as PfncTelNo stores it.
    QString PfncFTelNo() const;
    // The typed age, 0 when empty.
    qint32 PfncFAge() const;

    // The answer: 6 yes, 7 no, 0 closed by its frame.
    int txtIdbtn = 0;

    QFrame* SSPanel1 = nullptr;
    widgets::DateBox* imNowDate = nullptr;
    QTimeEdit* imNowTime = nullptr;
    QLabel* lblMsg = nullptr;
    QLabel* lblPtid1 = nullptr;
    QLabel* lblPtid = nullptr;
    QLabel* lblKnjName1 = nullptr;
    QLabel* lblKnjName = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* cboNextcare = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* cboNexttmin = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* chkRsvPrn = nullptr;
    QPushButton* cmdYes = nullptr;
    QPushButton* cmdNo = nullptr;
    // Shown for a patient not yet registered only.
    QLabel* lblFName1 = nullptr;
    widgets::TextBox* txtFName = nullptr;
    QLabel* lblFTelNo1 = nullptr;
    widgets::MaskBox* txtFTelNo = nullptr;
    QLabel* lblFAge1 = nullptr;
    widgets::TextBox* txtFAge = nullptr;
    QLabel* lblFAge2 = nullptr;

    // The patient's number and name, as the booking shows them: whole on one
    // line, or their start with the whole line as the tip.
    void PsubSetPatient(const QString& ptid, const QString& knjName);

    // Design size 4545 x 3180 twips.
    static constexpr int kWidth = 303;
    static constexpr int kHeight = 212;
    // The longest patient's name the registration takes, in characters.
    static constexpr int kKnjNameChars = fieldlimits::kKanjiNameBytes / 2;
    static constexpr int kPtidDigits = 8;
    // The fields of a patient not yet registered, as in the registration; the
    // telephone up to RESERV.ftelno's length.
    static constexpr int kFNameBytes = fieldlimits::kKanaNameBytes;
    static constexpr int kFTelChars = 40;
    static constexpr int kFAgeDigits = 3;

private:
    bool m_newPatient = false;
};
