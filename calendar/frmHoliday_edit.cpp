// The clinic calendar's editing: showing the picked date's name and type,
// checking an edit when the user leaves the name or type box, moving the date
// between the day lists and recording it in the pending-change table.

#include "calendar/frmHoliday.h"

#include "calendar/frmHoliday_p.h"
#include "common/blanks.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlUtility.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/wholetext.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>

using namespace holidayui;

namespace {

// The lists in the order a date's type is looked up.
const QStringList& lookupOrder()
{
    // The positions carry meaning: fncGetHolidayType reads indexes 0-2 as national holiday, 3-5 as
    // other closed day and 6-8 as working day. A list added or moved here needs those limits
    // changed with it.
    static const QStringList order = {
        QStringLiteral("Holiday"),      QStringLiteral("HolidaySunday"), QStringLiteral("HolidaySaturday"),
        QStringLiteral("Other"),        QStringLiteral("OtherSunday"),   QStringLiteral("OtherSaturday"),
        QStringLiteral("OpenSaturday"), QStringLiteral("OpenSunday"),    QStringLiteral("OpenDay")};
    return order;
}

bool listHolds(const widgets::MonthCalendar& cal, const QString& list, const QDate& day)
{
    return cal.styleDays(list).contains(day);
}

} // namespace

// ------------------------------------------------------------- showing ----

void frmHoliday::imCalendar_Change()
{
    const QDate day = imCalendar->selectedDate();
    // The name on one line as every window shows a stored name (a tab or a
    // line break a blank); the stored name goes back as it is unless edited.
    widgets::setStoredText(txtHname, GfncNzDef(fncGetHolidayName(day), QString()).toString());
    cboHtype->setCurrentIndex(fncGetHolidayType(day));
}

// The day lists win over the weekly closing days, and the first list holding the date decides. The
// result also serves as the row of cboHtype: imCalendar_Change selects that row, and the edit
// reads its type back from the row index.
short frmHoliday::fncGetHolidayType(const QDate& day)
{
    if (!PVobjHolidays)
        PVobjHolidays = std::make_unique<HolidaySet>();
    PVobjHolidays->setCurrentDate(day);
    const QStringList& order = lookupOrder();
    for (int i = 0; i < order.size(); ++i) {
        // A date in "OtherSunday" is found at i = 4, so it is not below 3 but is below 6 and comes
        // out as kOtherClosed.
        if (listHolds(*imCalendar, order[i], day))
            return i < 3 ? holiday::kNationalHoliday : i < 6 ? holiday::kOtherClosed : holiday::kWorkingDay;
    }
    // In no list, the date follows its week. This is why a working day on a weekly closing day
    // must stand in an "Open" list.
    return PVobjHolidays->isWeekClosed() ? holiday::kRegularClosed : holiday::kWorkingDay;
}

QVariant frmHoliday::fncGetHolidayName(const QDate& day) const
{
    const QString key = day.toString(kYmd);
    for (const QString& list : lookupOrder()) {
        if (!listHolds(*imCalendar, list, day))
            continue;
        // The entry's own name (the calendar keys entries by the date text).
        if (PVobjHolidays && PVobjHolidays->contains(list, key))
            return PVobjHolidays->name(list, key);
        // The date is listed but the set has no entry for it: an empty name, as opposed to the
        // Null below for a date in no list.
        return QString();
    }
    return GvarNull();
}

// ------------------------------------------------------------ edit flag ----

void frmHoliday::txtHname_Change() { PVblnHolidayChg = true; }
void frmHoliday::cboHtype_Click() { PVblnHolidayChg = true; }
// Clearing the flag on entry means only a change made while the box has the focus leads to a check
// when it is left.
void frmHoliday::txtHname_GotFocus() { PVblnHolidayChg = false; }
void frmHoliday::cboHtype_GotFocus() { PVblnHolidayChg = false; }

void frmHoliday::txtHname_LostFocus()
{
    if (PVblnHolidayChg)
        fncSetLostFocus();
}

void frmHoliday::cboHtype_LostFocus()
{
    if (PVblnHolidayChg)
        fncSetLostFocus();
}

bool frmHoliday::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == txtHname || watched == cboHtype)
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The type box's own drop-down and a switch to another window are no
        // move between the window's controls.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Without this test, opening the drop-down would run the check before a type is picked,
        // and the focus coming back would clear PVblnHolidayChg and lose track of the edit.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            const bool in = event->type() == QEvent::FocusIn;
            if (watched == txtHname)
                in ? txtHname_GotFocus() : txtHname_LostFocus();
            else
                in ? cboHtype_GotFocus() : cboHtype_LostFocus();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmHoliday::cmdClose_Click()
{
    close();
}

// ------------------------------------------------------ check and record ----

void frmHoliday::subUpdateHoliday()
{
    const QDate day = imCalendar->selectedDate();
    const int type = cboHtype->currentIndex();
    const QString name = widgets::storedText(txtHname);
    // A date has one pending entry: editing it again overwrites the entry in place, so the last
    // edit counts and the table keeps its size.
    for (holiday::PendingEntry& e : PVvarHoliday) {
        if (e.day == day) {
            e.type = type;
            e.name = name;
            return;
        }
    }
    PVvarHoliday.append({day, type, name});
    // The index of the last entry, not a count: 2 after the third date, -1 when the table is
    // empty.
    PVlngHolidayMax = qint32(PVvarHoliday.size()) - 1;
}

// Checks the selected date's edit and only then records and shows it. True means recorded; on
// false the pending table and the day lists are unchanged.
bool frmHoliday::fncSetLostFocus()
{
    const QDate day = imCalendar->selectedDate();
    const int type = cboHtype->currentIndex();
    if (!day.isValid() || type < 0)
        return false;
    if (!PVobjHolidays)
        PVobjHolidays = std::make_unique<HolidaySet>();
    // isWeekClosed answers for the set's current date, so this has to come before the checks.
    PVobjHolidays->setCurrentDate(day);

    // The day lists have not been touched yet, so refilling the boxes from them brings back the
    // values last accepted for the date.
    auto undo = [this] {
        imCalendar_Change();
        imCalendar->setFocus();
        return false;
    };

    if (type == holiday::kRegularClosed && !PVobjHolidays->isWeekClosed()) {
        GfncDlg(kTitle, 16, {QStringLiteral("設定")});
        return undo();
    }
    if (type == holiday::kWorkingDay) {
        db::RecordsetPtr rs;
        const int rc = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM WEEK WHERE day = ?"), 3, 1, gadoCn,
                                         {GfncWeekdayNumber(day)});
        // Any result but -1 ends the check without undo: the boxes keep what was typed, but
        // nothing is recorded.
        if (rc != -1) {
            GfncCloseRecordset(rs);
            if (rc == kBusy)
                GfncDlg(kTitle, 34);
            return false;
        }
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            return false;
        }
        // Refused only when all four columns are empty; a weekday with just start1 filled passes.
        bool noHours = true;
        for (const char* column : {"start1", "end1", "start2", "end2"})
            noHours = noHours && GfncHoldsNothing(rs->value(QLatin1String(column)));
        GfncCloseRecordset(rs);
        if (noHours) {
            GfncDlg(kTitle, 4, {QStringLiteral("時間")});
            return undo();
        }
    }

    subUpdateHoliday();
    PsubShowEntry({day, type, widgets::storedText(txtHname)});
    PsubSetStylePriority(kStylePriority);
    return true;
}

// Leaves the date in one day list at most, by removing it from each list before adding it. The
// calendar and PVobjHolidays change together, because the type is looked up in the first and the
// name in the second. The apply also calls this to put pending dates back after a collision.
void frmHoliday::PsubShowEntry(const holiday::PendingEntry& e)
{
    if (!PVobjHolidays)
        PVobjHolidays = std::make_unique<HolidaySet>();
    PVobjHolidays->setCurrentDate(e.day);
    const QString key = e.day.toString(kYmd);
    for (const QString& list : frmHoliday::dayLists()) {
        imCalendar->removeStyleDay(list, key);
        PVobjHolidays->remove(list, key);
    }
    // The kind stays empty for a regular closed day and for a working day the week already keeps
    // open; no list is needed, as the weekly rule gives the same type. A Sunday closed by the week
    // but set to working gets "Open", goes into "OpenSunday" and is read back as kWorkingDay.
    QString kind;
    if (e.type == holiday::kNationalHoliday)
        kind = QStringLiteral("Holiday");
    else if (e.type == holiday::kOtherClosed)
        kind = QStringLiteral("Other");
    else if (e.type == holiday::kWorkingDay && PVobjHolidays->isWeekClosed())
        kind = QStringLiteral("Open");
    if (!kind.isEmpty()) {
        const QString list = listOf(kind, e.day);
        imCalendar->addStyleDay(list, key, e.day, e.name);
        PVobjHolidays->add(list, key, e.day, e.name);
    }
}
