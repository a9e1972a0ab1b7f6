#pragma once
// The clinic calendar "祝祭日・その他": national holidays, other closed days and
// extra open days over the weekly opening pattern, kept by hand one date at a
// time. Opened modally from the settings window only.
//
// The type of a date is which of nine dated day lists holds it, by kind and
// weekday: "Holiday", "HolidaySunday", "HolidaySaturday" (national holidays),
// "Other", "OtherSunday", "OtherSaturday" (other closed days), "OpenDay",
// "OpenSunday", "OpenSaturday" (extra open days on a regularly closed date).
// The lists live twice: in the calendar, where they colour the days, and in the
// holiday set PVobjHolidays, which also answers whether the weekly pattern
// closes a date. A date in no list is a regular closed day when the weekly
// pattern closes it, else a working day.
//
// Editing a date's name or type and leaving the box checks the edit, moves the
// date between the lists at once and records it in the pending-change table
// PVvarHoliday; nothing reaches the database before cmdRegist (see
// calendar/holidayApply.h). The apply writes only the pending dates, compared
// with the rows as the window last read them (PVloadedDays): a date another
// desk changed meanwhile writes nothing, a box names it with both desks'
// values, and every pending date stays typed over the stored rows, which the
// next apply compares with (the other desk's value stays on the date as its
// tip). Closing with pending changes asks (fncQueryClose):
// Yes applies them and closes once they are stored, No drops them and closes,
// Cancel or the question's close box keeps the window open with its edits.
//
// The window is built in parts:
//   frmHoliday.cpp        layout, load and unload, day lists
//   frmHoliday_edit.cpp   showing a date, checking and recording edits
//   frmHoliday_apply.cpp  the apply button and the cancelled-booking list

#include "calendar/holidayApply.h"
#include "calendar/holidaySet.h"
#include "platform/db/recordset.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace widgets {
class MonthCalendar;
} // namespace widgets

class frmHoliday : public QDialog {
    Q_OBJECT

public:
    explicit frmHoliday(QWidget* parent = nullptr);
    ~frmHoliday() override;

    // Loads the window and shows it modally over parent; returns when closed.
    static void openModal(QWidget* parent);

    // ---- controls (design names; objectName is the same) ----
    QFrame* SSPanel1;   // light blue background
    widgets::MonthCalendar* imCalendar;
    QLabel* pnlOpen;
    QLabel* pnlWeek;
    QLabel* pnlOther;
    QLabel* pnlHoliday;
    QLabel* Label1;   // "名称："
    QLineEdit* txtHname;
    QLabel* Label2;   // "種別："
    QComboBox* cboHtype;   // type index 0-3 (holiday::TypeIndex)
    QPushButton* cmdRegist;
    QPushButton* cmdClose;
    QLabel* LabelMsg;

    // ---- window state ----
    QDate PVdteLoadDay;           // today at load; earliest selectable date
    QDate PVdteFrameEnd;          // item basis only: last day an opened date gets frames
    db::RecordsetPtr PVadoWeek;   // WEEK rows in day order, open from load to unload
    std::unique_ptr<HolidaySet> PVobjHolidays;
    QList<holiday::PendingEntry> PVvarHoliday;   // pending changes, first recorded first
    holiday::LoadedDays PVloadedDays;            // HOLIDAY and OPENDAY rows as last read
    qint32 PVlngHolidayMax = -1;                 // last entry number; -1 empty
    bool PVblnHolidayChg = false;                // a box was changed since it gained the focus

    // The nine day lists, national holidays first.
    static const QStringList& dayLists();
    // The style priority list, lowest first.
    static const QString kStylePriority;

    // ---- load and unload (frmHoliday.cpp) ----
    void Form_Load();
    void Form_Unload();
    // Adds the OPENDAY rows from PVdteLoadDay on to the day lists: -1 done, 0 failed.
    short fncSetOpenDay();
    // Empties the nine day lists and fills them again from HOLIDAY and OPENDAY.
    void PsubReloadDayLists();
    // Drops the pending edits and shows the stored days again (and no other
    // desk's values of a collision); a read failure is reported under the
    // caller's code and name.
    void PsubDropEdits(const char* code, const char* name);
    // A date's type as the type box names it, with its name when it has one:
    // "祝祭日（振替休日）".
    QString PfncDayText(int type, const QString& name) const;
    // The calendar's style priority from a list written lowest first.
    void PsubSetStylePriority(const QString& lowestFirst);

    // ---- editing (frmHoliday_edit.cpp) ----
    void imCalendar_Change();
    void txtHname_Change();
    void cboHtype_Click();
    void txtHname_GotFocus();
    void cboHtype_GotFocus();
    void txtHname_LostFocus();
    void cboHtype_LostFocus();
    void cmdClose_Click();
    // Asked before the window closes: true when it may close. Without pending
    // changes it always may; with them see the top of this file.
    bool fncQueryClose();
    // Type index 0-3 of a date, and the name of its list entry (Null when it is
    // in no list).
    short fncGetHolidayType(const QDate& day);
    QVariant fncGetHolidayName(const QDate& day) const;
    // Records the picked date, the type and the name in PVvarHoliday.
    void subUpdateHoliday();
    // Checks and records the edit of the picked date: true when accepted.
    bool fncSetLostFocus();
    // Moves a date into the day list of its pending type.
    void PsubShowEntry(const holiday::PendingEntry& e);

    // ---- apply (frmHoliday_apply.cpp) ----
    void cmdRegist_Click();
    // Band (1, 2) start (kind 1) or end (kind 2) of the date's weekday from
    // PVadoWeek; empty for anything else.
    QString fncStrGetWeekTime(const QDate& day, int band, int kind);

    // Tests: while set, the cancelled bookings of a stored apply go here (rows
    // ordered and padded to full pages, see holiday::reportRows) instead of the
    // print preview of the report "予約破棄データ一覧" (reports/dtrDelRsv.h).
    using DelRsvViewer = std::function<void(QWidget* owner, const QList<holiday::CancelledRow>& rows,
                                            const QDate& printed)>;
    static DelRsvViewer& delRsvViewer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void PsubBuildLayout();
    void PsubAddListEntry(const QString& kind, const QDate& day, const QString& key, const QString& name);
    // Shows the bookings (in the order found) as the report's print preview.
    void PsubShowDelRsv(const QList<holiday::CancelledRow>& rows);
    bool m_unloaded = false;
    bool m_applyStored = false;   // the last cmdRegist_Click stored its changes
};
