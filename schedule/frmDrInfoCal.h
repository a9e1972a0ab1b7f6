#pragma once
// The doctor schedule calendar "担当者スケジュール設定": one doctor's days from
// today on in a month calendar, coloured by their state, with the status
// (present, absent all day, in the morning, in the afternoon, partly absent
// with up to eight ranges) and the simultaneous count of the picked day, a
// weekly repeat and the save. Every edit lives in the day table until the save
// writes it in one transaction (schedule/scheduleSave.h).

#include "common/sysope.h"
#include "schedule/scheduleSave.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class frmMain;

namespace widgets {
class MonthCalendar;
}

class frmDrInfoCal : public QDialog {
    Q_OBJECT

public:
    // drid and drName: the shown doctor, drKey his key (DOCTOR.drkey) read
    // with the name (empty: none read); doctorListCount: the entries of the
    // main window's doctor list (all doctors included).
    frmDrInfoCal(qint32 drid, const QString& drName, int doctorListCount, QWidget* parent = nullptr,
                 const QString& drKey = QString());

    // Opens the calendar modally for the doctor of its opener: the main
    // window's doctor list while gblnDrInfoCalFromMain is on, else the open
    // reservation book's doctor box.
    static void openFor(frmMain& main);

    // Controls (design names).
    QLabel* Label1 = nullptr;
    QLabel* lblDrName = nullptr;
    // DOCTOR.drname's length in characters: the name's label is as wide as
    // it needs, as far as the window allows.
    static constexpr int kDrNameChars = 100;
    widgets::MonthCalendar* calDrSch = nullptr;
    QLabel* SSPanel7 = nullptr;
    QLabel* SSPanel6 = nullptr;
    QLabel* SSPanel8 = nullptr;
    QLabel* SSPanel5 = nullptr;
    QGroupBox* fraStatus = nullptr;
    QRadioButton* optStatus[5] = {};
    QPushButton* cmdTime = nullptr;
    QLabel* Label4 = nullptr;
    QCheckBox* chkWeekDay[8] = {};   // 1 Sunday .. 7 Saturday; [0] unused
    QPushButton* cmdSetWeekDay = nullptr;
    QLabel* Label19 = nullptr;
    QSpinBox* lstRsvMax = nullptr;
    QLabel* Label29 = nullptr;
    QCheckBox* chkDrAll = nullptr;
    QPushButton* cmdSet = nullptr;
    QPushButton* cmdClose = nullptr;

    // Window state.
    qint32 PVlngDrId = 0;
    schedule::DrSchTable PVvarDrSch;
    QVector<int> PVintDayStyle;
    QDate PVdteFirstDay;
    bool PVblnLoaded = false;
    QStringList PVvarHoliday;
    SysOpeRec PVsysOpe;
    QList<int> PVlngUpdNum;
    int PVintSelStatus = 0;
    int PVintSelIdx = 0;
    int PVintDoctorRsvMax = 1;   // DOCTOR.rsvmax of the shown doctor

    // Style keys by code 0-9.
    static QString styleKey(int code);

    int fncLngCheckHoliday(const QString& ymd) const;
    bool fncGetStEtFromPvDrSch(int k, int row, QString& start, QString& end) const;
    void subChangeBackColor(int row, int status);
    void subSetBackColor(int row, int code);
    void calDrSch_Change();
    void optStatus_Click(int index);
    void lstRsvMax_LostFocus();
    void cmdTime_Click();
    // False when the repeat was refused (partly absent without any range).
    bool cmdSetWeekDay_Click();
    void subSetEnable();
    int fncUpdDrSch(int status, const QDate& day, bool weekly);
    int fncChkTime(int row);
    int fncSetDrSchUpdNum(int row);
    bool Err_fncBlnCheckCloseDay();
    // The questions of the save, before anything is written: the weekly
    // repeat, the closed-day guard and the booked-frame checks of the shown
    // doctor (fncSetDrSch), and of one changed day for another doctor
    // (fncSetDrSch2). Each plans its writes: -1 planned, 0 stopped (the user
    // declined, or a failure was logged).
    int fncSetDrSch();
    int fncSetDrSch2(int row, qint32 drid);
    void cmdSet_Click();
    void cmdClose_Click() { close(); }

    // Row of a date in the day table (-1 outside it).
    int rowOf(const QDate& day) const;

private:
    // One doctor's part of a save: asked and planned before the transaction,
    // written inside it (another doctor's day inside a savepoint of its own),
    // its list of cancelled bookings shown after the commit.
    struct PlannedSave {
        int row = -1;   // the day applied to another doctor; -1 for the shown doctor
        schedule::ScheduleSave save;
        QSet<QString> confirmed;   // frames the questions covered (ScheduleSave::cancelledFrames())
        QList<schedule::CancelledRow> cancelled;
        // The doctor as the questions named him: his number's name and key
        // then (the shown doctor: as the window shows him).
        qint32 drid = 0;
        QString drName, drKey;
    };
    // Unconfirmed: the commit's answer was lost and could not be read back
    // (the desk told what to look at).
    enum class WriteResult { Committed, Failed, Busy, AskAgain, Refused, Collided, NotShown, Unconfirmed };
    // A number is not a person: whether the shown doctor's number still holds
    // him (common/identity.h), inside the save's transaction with lock.
    // Throws db::Error.
    bool shownStill(bool lock);
    // After a NotShown write or check: told by name, nothing written; the
    // window then shows who holds the number now (or closes when nobody does).
    void tellNotShown(const QString& title);
    QString m_drName;   // the shown doctor as the window was opened on him
    QString m_drKey;
    QDate m_refusedDay;   // the day of a Refused write: checked-in bookings not yet closed
    // A Collided write: the days changed here and at another desk meanwhile,
    // the shown doctor's and (applying to all doctors) the other doctors'.
    struct CollidedDay {
        qint32 drid = 0;
        QString tymd;
        bool deleted = false;   // the day row is gone
    };
    QList<CollidedDay> m_collided;
    void noteCollisions(const std::vector<db::Collision>& collisions);
    // After the roll-back of a Collided write: the stored days with every
    // edit kept (reloadDays), then the box naming each collided day with the
    // other desk's and this desk's value, which stay on the day as its tip
    // until a save goes through.
    void tellCollisions(const QString& title);
    // Shows the stored days again (after a save, or a refused one): with
    // keepEdits, the days this desk changed keep its changes over the stored
    // values, except a day whose stored status this window cannot write. The
    // stored days become the loaded ones, so a next save writes the kept
    // changes over what is stored now.
    void reloadDays(bool keepEdits);
    WriteResult writePlan();
    bool confirmLosses(schedule::ScheduleSave& save);
    // A change that would release a checked-in booking of a day the daily
    // closing has not yet taken in is refused (message 4942 names the day).
    bool refuseCheckedIn(schedule::ScheduleSave& save);
    void showRefusal(const QDate& day);
    bool checkRanges(int unit);

    std::vector<PlannedSave> m_plan;

    void buildControls();
    void Form_Load();
    void subSetRsvMax(int row);
    void setBox(int minimum, int value, bool enabled);
    void addEntry(int row, int code);
    void removeEntry(int row);
    int loadStyle(int row) const;

    QSet<int> m_toldUnknown;   // rows whose unknown stored status was told
    // The days as loaded (read and as stored): what this desk changed is the
    // difference of PVvarDrSch from them.
    schedule::DrSchTable m_loadedDays;
    schedule::RawDays m_loadedRaw;
    bool m_settingBox = false;
    bool m_hasDays = false;
};
