#pragma once
// "予約希望日時": a patient's preferred weekdays and, for each, any time, the
// morning, the afternoon or a given time before, after or around which the
// patient would come. The registration window fills the dialog, shows it and
// takes the rows back when it answers 6:
//
//   frmRsvHopeSet dlg(this);        // load: reads the settings, disables the rows
//   dlg.fncDataSet(PVudtHope);
//   frmRsvHopeSet::showModal(dlg);
//   if (dlg.txtIdbtn == 6)
//       dlg.fncDataGet(PVudtHope);
//
// Row index 0-6 is weekday 1 (Sunday) to 7 (Saturday), as in WEEK; the rows
// are shown from Monday to Sunday. OK checks every ticked weekday against the
// weekly opening pattern and the frame length; the dialog writes nothing.

#include "common/sysope.h"
#include "patient/ptSave.h"

#include <QDialog>
#include <QTime>
#include <QVariant>

#include <array>
#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmRsvHopeSet : public QDialog {
    Q_OBJECT
public:
    explicit frmRsvHopeSet(QWidget* parent = nullptr);
    ~frmRsvHopeSet() override;

    // Shows the dialog modally; tests install a hook that works it instead.
    static void showModal(frmRsvHopeSet& dlg);
    static std::function<void(frmRsvHopeSet&)>& showHook();

    void Form_Load();
    void cmdSave_Click();
    void cmdClose_Click();

    // Enabling rules of row i (0 Sunday .. 6 Saturday): the row rule (a ticked
    // row's options, then the time rule) and the time rule (time box and
    // condition list only with "指定時間（条件）").
    bool PfncSetEnDsDay(int i);
    bool PfncSetEnDsHopeTime(int i);
    bool PfncSetEnDsAllDay();

    // Filling from and taking back into the registration window's preferences.
    int fncDataSet(const patient::HopeRec& hope);
    int fncDataGet(patient::HopeRec& hope) const;

    // The check of one ticked weekday (1 Sunday .. 7 Saturday) against its WEEK
    // row: true when the preference can be met; else its message was shown.
    bool PfncHopeTimeCheck(int day);

    // A WEEK row as the check reads it.
    struct WeekRow {
        int closef = 0;
        std::array<int, 5> weeks{};
        QVariant start1, end1, start2, end2;  // "hh:mm" or Null
    };
    // The rule behind the check: 0 when the preference fits, else the message
    // (25 closed every week, 26 fits no period). zone: 0 none, 1 morning,
    // 2 afternoon, 3 a given time t with cond (1 before, 2 after, 3 around).
    // unit: frame length in minutes. Throws std::invalid_argument for a
    // stored period time that is not a time.
    static int fncHopeRule(const WeekRow& week, int zone, const QString& t, int cond, int unit);

    // The time box's value as "hh:mm"; empty for an empty or unfinished box.
    QString hopeTime(int i) const;
    // Item data of the condition list's entry; 0 when none is chosen.
    int hopeCond(int i) const;

    std::array<QPushButton*, 7> chkWeekDay{};
    std::array<QPushButton*, 7> optHopeAmPm{};
    std::array<QPushButton*, 7> optHopeAm{};
    std::array<QPushButton*, 7> optHopePm{};
    std::array<QPushButton*, 7> optHopeTime{};
    std::array<QLineEdit*, 7> txtHTime{};
    std::array<QComboBox*, 7> cmbHZone{};
    QLabel* Label1 = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;
    // The answer: 6 saved, 7 closed; 0 when closed from the title bar.
    int txtIdbtn = 0;

    SysOpeRec PVsysOpe;

protected:
    // Esc answers as "閉じる(ESC)" does; the title bar's close box leaves the answer alone.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void build();
    std::array<QButtonGroup*, 7> m_zone{};
    std::array<QString, 7> m_storedTime;   // htime as fncDataSet was given it
    std::array<QString, 7> m_shownTime;    // and as its box showed it
};
