#pragma once
// The week book's contents taken from the reservation book's week table as
// the last rebuild left it: one data row per frame row (the slot's start on
// its first place row, five blanks on the others; the booked patient's name
// per day; the slot's start on every row, which keeps a slot on one page) and the captions of the page header. Nothing is read from the
// database here: the table already holds the whole week.

#include "common/sysope.h"
#include "reports/dtrRsvWeekGrp.h"
#include "reservation/weekTable.h"

#include <QDate>
#include <QString>

namespace weekPrint {

// The printed text of a frame: the name of the booked patient, "★ " and the
// name typed at booking (or "新規患者") for a patient not yet registered, empty
// for a frame without a booking.
QString cellText(const RsvCellRec& cell);
// "mm/dd(曜)".
QString dayHeading(const QDate& day);
// "yyyy年mm月dd日".
QString longDate(const QDate& day);
// The doctor label: the item word and the entry under the item basis
// (rsvbasef 1), else "担当" and the entry, joined by a full-width blank.
QString drLabel(const SysOpeRec& ope, const QString& doctorText);

// The data rows of the table's frame rows 1 to maxRow() - 1.
report::ReportData rows(const RsvWeekTable& week);

// The report with its data and captions. doctorText: the text of the book's
// doctor box; today: the issue date.
dtrRsvWeekGrp build(const RsvWeekTable& week, const SysOpeRec& ope, const QString& doctorText,
                    const QDate& today);

} // namespace weekPrint
