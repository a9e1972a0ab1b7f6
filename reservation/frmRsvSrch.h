#pragma once
// The reservation search "予約検索": coming bookings (today on) that match a
// doctor or item, a patient number, part of the kanji or kana name and a care
// type. The reservation book opens it modally; it reads only.
//
// One query per search: the frames of the coming days of the registered
// patients that match (RESERV joined with PATIENT) first, then those of
// patients not yet registered ("XXXXXXXX", by the name typed at booking). The
// frames are read into bookings by the one reading of a booking's frames
// (bookingframes): a booking is one row, its first frame, and its length is
// the minutes its frames hold. The doctor limits only the registered part; a
// patient number or a care type leaves no unregistered booking. A caller is
// found by either name box in the forms the booking dialog stores her name
// (half-width: "ﾔﾏﾀﾞ ﾊﾅｺ") and as typed. Every value is bound; a typed name is
// matched as a contained text, its LIKE wildcards taken literally.

#include "common/mdlDB.h"
#include "common/sysope.h"

#include <QDialog>
#include <QVariantList>

namespace widgets {
class Grid;
class TextBox;
} // namespace widgets

class QComboBox;
class QLabel;
class QPushButton;

class frmRsvSrch : public QDialog {
    Q_OBJECT

public:
    explicit frmRsvSrch(QWidget* parent = nullptr);
    ~frmRsvSrch() override;

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void cmdSrch_Click();
    void cmdAllClear_Click();
    void cmdClose_Click();

    // Each -1 done, 0 after a logged failure; fncChkData 1 when refused.
    int fncSetCareType();
    int fncDspInit();
    int fncSetControl();
    int fncChkData();
    int fncSrchReserv();
    // The conditions of the registered and the unregistered part, with
    // their bound values appended to params. An empty condition means the
    // part lists nothing. The registered part is read from the patients
    // when a number or a name is given (PfncByPatient), else from the
    // frames of the coming days; by care type from the days that hold it
    // where PfncByCareDays (the care type and the doctor are then conditions
    // of those days, not of these).
    int fncMakeSqlRsvSrch(QString& strCond, QVariantList& params);
    int fncMakeSqlRsvSrchNewPt(QString& strCond, QVariantList& params);
    int fncDspRsvList();
    int fncDspRsvList2();

    // A LIKE pattern that matches text containing strTyped, with '\', '%' and
    // '_' escaped by '\'.
    static QString likeContains(const QString& strTyped);

    // One booking of the list.
    struct Found {
        QString tymd;     // as stored
        QString stime;    // the first frame's start, as stored
        QString minutes;  // the minutes its frames hold
        QString ptid;
        QString name;     // as the list shows it
    };
    // The bookings of the last search, in the order of the list.
    QList<Found> PVfound;

    SysOpeRec PVsysOpe;
    RecordsetPtr PVrsResult;

    QLabel* lblDrName = nullptr;
    QComboBox* cmbDr = nullptr;
    QLabel* Label1 = nullptr;
    widgets::TextBox* txtPtId = nullptr;
    QLabel* lblKnjName = nullptr;
    widgets::TextBox* txtKnjName = nullptr;
    QLabel* lblKnaName = nullptr;
    widgets::TextBox* txtKnaName = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* cmbCareType = nullptr;
    QPushButton* cmdSrch = nullptr;
    QPushButton* cmdAllClear = nullptr;
    widgets::Grid* grdRsvList = nullptr;
    QPushButton* cmdClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    // Whether a patient number or a name is a criterion.
    bool PfncByPatient() const;
    // Whether the care type chooses the days read: the registered part is
    // then read from PfncCareDays. Without a patient criterion always; with
    // one on PostgreSQL, whose planner joins from the patients or from the
    // days, whichever holds fewer (SQLite keeps the order written and reads
    // from the patients).
    bool PfncByCareDays() const;
    // The patients' (callers') days of a doctor that hold a booked frame of
    // the care type (and doctor) chosen, among the frames of alias ct that
    // strDays admits, as a derived table "cd" (drid, tymd, ptid); its bound
    // values appended to params after those of strDays.
    QString PfncCareDays(const QString& strDays, QVariantList& params) const;
    void PsubLogError(const char* code, const char* name, const std::exception& e);
    // Writes the result rows from list row intFrom on.
    void PsubFillRows(int intFrom);
    // Reads the result recordset's frames into PVfound: the first frame of
    // each booking, with the care type criterion on it.
    void PsubReadBookings();
    // Each column at its designed width, or wider where a value needs it.
    void PsubFitColumns();
    bool m_unloaded = false;
};
