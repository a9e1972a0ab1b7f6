#pragma once
// Calendar rules of the clinic: the type of a day (working day or which kind of
// closed day), the week of the month, the weekly pattern row of a weekday, the
// national holidays marked on date boxes, the month-end cut-off of the monthly
// purge and the frame length of a frame length code.
//
// The rules read WEEK (weekly pattern), HOLIDAY (dated closed days) and OPENDAY
// (dated extra open days) on the main connection gadoCn and write nothing.

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <concepts>
#include <functional>

// Day types.
enum : short {
    kDayWorking = 0,          // also every day with an OPENDAY row
    kDayNationalHoliday = 1,  // HOLIDAY row with htype 0
    kDayOtherClosed = 2,      // HOLIDAY row with any other htype, Null included
    kDayRegularClosed = 3,    // closed by the weekly pattern
    // Not a day type: the rules could not be read. -1 when the failure has been
    // logged; kBusy (103, not logged) when the database was busy.
    kDayTypeFailed = -1,
};

inline bool GfncIsDayTypeOk(short dayType)
{
    return dayType >= kDayWorking && dayType <= kDayRegularClosed;
}

// One WEEK row. Its times are read as every path reads a stored time: "hh:mm"
// for each spelling the reader of common/mdlFrame.h takes ("9:00", "0900",
// "09:00 "), the empty text for Null or blanks alone, and a text that is no
// time of day as it stands.
struct WeekRec {
    int DAY = 0;     // weekday number: 1 Sunday ... 7 Saturday
    int CLOSEF = 0;  // 0 open, 1 closed every week, 2 closed on the flagged weeks
    int WEEK1 = 0;
    int WEEK2 = 0;
    int WEEK3 = 0;
    int WEEK4 = 0;
    int WEEK5 = 0;
    QString START1;  // "hh:mm", morning period
    QString END1;
    QString START2;  // afternoon period
    QString END2;
};

// Weekday number of a date: 1 Sunday, 2 Monday, ... 7 Saturday.
int GfncWeekdayNumber(const QDate& date);

// The type of a date: one of the kDay values, or kDayTypeFailed (logged) or
// kBusy (not logged) when it could not be read. A failure is never a working
// day: callers that only test for 0 treat it as closed.
short GfncIsDayType(const QDate& date);

// The types of every day from first to last (both included), read with one
// query per table for the whole range; out[i] is the type of first + i days.
// Returns -1, 0 (logged) or kBusy (not logged); out is cleared on failure.
int GfncDayTypes(const QDate& first, const QDate& last, QList<short>& out);

// Copies the WEEK row of weekday into rec: -1 found; 0 no row, a failure to
// read it (logged) or a Null in one of its integer columns (logged); kBusy when
// the database was busy. rec is left as it was unless the result is -1.
short GfncGetWeek(int& weekday, WeekRec& rec);
// The same, telling a missing row apart: -1 found, 1 no row, 0 logged failure,
// kBusy not logged.
short GfncGetWeekRow(int weekday, WeekRec& rec);

// The week of the month, 1 to 5: days 1-7 give 1, 8-14 give 2, ... 29-31 give 5.
short GfncWeekOfMonth(const QDate& date);

// The last day of the month that lies months calendar months before the month
// of date (0: the last day of date's own month).
QDate GfncMonthEndBefore(const QDate& date, short months);

// Frame length in minutes of a frame length code: 1 60, 2 30, 3 15, 4 10.
// Any other code (Null included) is logged with message 3 and gives 0.
int GfncGetMiniTime(const QVariant& code);

// National holidays to mark on a date box's calendar: the HOLIDAY rows with
// htype 0 from the first to the last day that has frames (today when there are
// none), in date order, Sundays left out. Full dates, so a mark never shows on
// the same day of another year. Returns -1, 0 (logged) or kBusy.
int GfncHolidayList(QList<QDate>& days);

// Marks the national holidays on a date box: apply receives the list of
// GfncHolidayList. The date argument is accepted and not used. Returns -1 done,
// 0 failed (logged; apply is not called, so the box keeps its previous marks).
short GfncSetHoliday(const std::function<void(const QList<QDate>&)>& apply, const QDate& date = {});

// Any date box whose calendar takes its holiday marks as setHolidays(QList<QDate>),
// such as widgets::DateBox: GfncSetHoliday(*cboDispYmd).
template <typename Box>
    requires requires(Box& box, const QList<QDate>& days) { box.setHolidays(days); }
short GfncSetHoliday(Box& box, const QDate& date = {})
{
    return GfncSetHoliday([&box](const QList<QDate>& days) { box.setHolidays(days); }, date);
}
