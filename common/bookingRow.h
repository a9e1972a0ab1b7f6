#pragma once
// What a stored booking row (RESERV) holds, decided once for every path that
// shows, claims, lists or prints it: the week, the claim of a frame, the day
// view, the all-doctors view and the prints.
//
// A row holds its place (ttno) for the minutes from its start to its end as
// the time reader reads them (common/mdlFrame.h). A row whose end is not
// after its start (the same time, an earlier one, or no time of day) holds at
// least the frame its start stands in: the minute of its start. A row whose
// start is no time of day may be anywhere on its day and holds the place the
// whole day.
//
// Who holds it is told by its patient number as stored: nothing (Null or the
// empty text) leaves the row free; "XXXXXXXX" (exactly, as every path
// compares it) is a caller not registered yet;
// the outside telephone system's own marks (ATCALL, CNFRM, GIDNCE, RECALL,
// CANCELL, blanks around them or not) are no patient's booking but hold the
// frames all the same; any other number is a patient.

#include <QString>
#include <QStringList>
#include <QVariant>

enum class RsvHolder { Free, Patient, Caller, Pseudo };

// The patient number of a caller not registered yet, as every path writes
// and compares it (the one spelling of it).
inline constexpr const char kRsvCallerPtid[] = "XXXXXXXX";

struct RsvRowHold {
    qint32 place = 0;
    int from = 0;  // minutes since midnight
    int to = 0;    // exclusive; from < to always
    bool wholeDay = false;
    RsvHolder holder = RsvHolder::Free;

    bool held() const { return holder != RsvHolder::Free; }
    // Whether the row holds any minute of [start, end) of its place (an end
    // not after start asks for start's minute).
    bool meets(int start, int end) const { return held() && from < qMax(end, start + 1) && to > start; }
};

// The one reading of a row: start and end as stored, its place and patient
// number.
RsvRowHold GfncRowHold(const QString& stime, const QString& etime, qint32 ttno, const QVariant& ptid);
// The same from the minutes the time reader gave (-1: no time of day).
RsvRowHold GfncRowHoldOf(int start, int end, qint32 ttno, const QVariant& ptid);
// Who a stored patient number names.
RsvHolder GfncRowHolder(const QVariant& ptid);

// The outside system's marks, as it writes them.
const QStringList& GfncPseudoPtids();
bool GfncIsPseudoPtid(const QString& ptid);

// SQL condition (program text; the span's values appended to params) true
// for the rows of stimeColumn/etimeColumn whose minutes meet [start, end) as
// RsvRowHold::meets reads them, whoever holds them. Written from the same
// definition as GfncRowHoldOf, for a statement that must find (and lock) the
// rows the C++ reading then decides on.
QString GfncRowMeetsSql(const QString& stimeColumn, const QString& etimeColumn, int start, int end,
                        QVariantList& params);
// SQL condition (program text, no values) true when ptidColumn leaves its row
// free as GfncRowHolder reads it (Null or the empty text).
QString GfncRowFreeSql(const QString& ptidColumn);
// Its negation: true when ptidColumn holds its row (a patient, the caller's
// mark or one of the outside system's marks). indexed false writes it so that
// no index of the column can serve it (a reader that finds its rows by
// another index and must not walk every held row of the number's index).
QString GfncRowHeldSql(const QString& ptidColumn, bool indexed = true);
// SQL condition (program text, no values) true when ptidColumn holds the
// caller's mark as GfncRowHolder reads it.
QString GfncRowCallerSql(const QString& ptidColumn);
// SQL condition (program text, no values) true when ptidColumn holds one of
// the outside system's marks as GfncRowHolder reads them (blanks around them
// or not).
QString GfncRowPseudoSql(const QString& ptidColumn);
// SQL condition (program text, no values) true when ptidColumn names a
// patient as GfncRowHolder reads it: neither free, nor the caller's mark, nor
// one of the outside system's marks (blanks around them or not).
QString GfncRowPatientSql(const QString& ptidColumn);
