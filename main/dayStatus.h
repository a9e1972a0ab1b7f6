#pragma once
// The day status of the main window without its widgets: which rows the day
// grid shows for one day and one doctor or item (or all of them), which
// booking each row holds, the tool tips of the rows, and the check-in toggle's
// write. frmMain owns one DayStatus and paints what it computes into
// grdRsvStat (frmMain_grid.cpp, frmMain_raiin.cpp).
//
// Rows. A row is one place of one frame slot. The slots are enumerated as the
// frame generator makes the frames: from the start of each opening period,
// every frame length, as long as the whole frame fits before the period's end
// (a shorter rest makes no slot). The first period's slots come first, then
// the second's. Each slot has one row per place: for one doctor places 1 to
// its DR_SCH.rsvmax; for all doctors the doctors of the day's DR_SCH rows in
// ascending drid, each with its places; for one item a single row; for all
// items one row per item, the items the frame generator makes frames for
// (GfncGetItemIds: the item rows in ascending number). Every row keeps its frame key (doctor or item,
// start, place), and a booked frame goes into the row of its key, never into
// another one: a booked frame whose key names no row is kept aside
// (DayView::unplaced) for the window to report.
//
// Held time. A booked row holds its place for its whole time, whatever the
// grid (common/bookingRow.h reads what a row holds): after the bookings are
// placed, the free rows of its place that its time meets are removed (a frame
// longer than a slot, one off the grid, one whose start is no time of day:
// the whole day, and the outside system's own rows, which are no booking of
// the day), as the week closes those cells.
//
// Absence (doctor basis). After the bookings are placed, the free rows of an
// absent doctor are removed: all day (DR_SCH.status 1), in the first period
// (2), in the second period (3), or inside any of up to eight ranges (4). A
// booked row always stays. The first remaining row of a slot carries the
// slot's time label, the last one the line under the slot.
//
// Every read runs on the main connection gadoCn, without a transaction: one
// query each for the settings, the weekly row, the calendar rows, the doctor
// days and the day's booked frames. Failures are logged under the main
// window's procedure names; a busy database shows message 34 instead.

#include "common/sysope.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// The entry of the doctor list that stands for all doctors or items.
inline constexpr int kAllDrId = 9999;

// Status of a booked frame (RESERV.status).
enum : int { kRsvBooked = 0, kRsvCheckedIn = 1, kRsvCancelled = 2 };

inline const QString kStatusCheckedIn = QStringLiteral("受付済");
inline const QString kStatusCancelled = QStringLiteral("ｷｬﾝｾﾙ");
inline const QString kNewPatientName = QStringLiteral("★ 新規患者");

// One absence of a doctor on the day: a DR_SCH row.
struct DoctorDay {
    int drid = 0;
    int rsvmax = 0;
    int status = 0;
    // The absence ranges as read (minutes since midnight; -1 when the stored
    // value is empty or no time of day).
    int startt[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int endt[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The figures of one day that decide the rows.
struct DayFigures {
    int intRsvMax = 0;     // places (rows) per slot
    int intMiniTime = 0;   // frame length in minutes
    QString dteStime[2];   // start of each period as "hh:mm"; empty when closed
    QString dteEtime[2];   // end of each period as "hh:mm"
    int lngMaxRow = 0;     // rows before the absence pass
    QVector<int> places;   // the doctor or item of each place of a slot, in row order
    QVector<DoctorDay> doctorDays;  // the day's DR_SCH rows in drid order (doctor basis)

    bool bandOpen(int band) const { return !dteStime[band].isEmpty(); }
};

// One booked frame of the day, as the grid shows it.
struct BookedFrame {
    int drid = 0;
    QString stime;       // as stored
    QString etime;       // as stored
    int ttno = 0;
    QString ptid;
    QString name;        // the text of the name column
    // Who the desk is shown under the numbers, as read with the frame: what
    // the check-in compares (reservation/booking.h RsvShown).
    QString ptName;      // PATIENT.KnjName as stored; a caller's fname
    QString ptKey;       // PATIENT.ptkey; empty with ptName: no patient row
    QString drName;      // DOCTOR.drname of the frame's doctor or item
    QString drKey;       // DOCTOR.drkey
    QString nextCare;
    QString nextTmin;    // texts of the hidden cells; empty for Null
    int startf = 0;
    QString startfText;
    int rsvid = 0;
    QString rsvidText;
    int status = 0;
    QString gid;
    // Its place in its booking, by the one reading of a booking's frames
    // (common/bookingFrames.h): the first frame of its booking, and the
    // index into DayView::groups of the booking it belongs to (-1 when the
    // booking's first frame is not among the frames read).
    bool first = true;
    int group = -1;

    // The text of the status column: "受付済", "ｷｬﾝｾﾙ" or empty.
    QString statusText() const;
};

// One row of the grid.
struct DayRow {
    int band = 0;          // 0 first period, 1 second
    int startMinutes = 0;  // slot start, minutes since midnight
    QString stime;         // slot start as "hh:mm"
    int drid = 0;          // doctor or item of the row
    int ttno = 0;          // place number of the row within its doctor or item
    int booking = -1;      // index into DayView::bookings, -1 when free
};

// What the grid shows for one day.
struct DayView {
    QDate day;
    int drid = 0;          // the chosen entry; kAllDrId for all
    int basis = 0;         // SYS_OPE.rsvbasef: 0 doctors, 1 items
    DayFigures figures;
    QVector<DayRow> rows;
    QVector<BookedFrame> bookings;  // every booked frame read, in read order
    QVector<int> unplaced;          // indexes into bookings of frames with no row
    // The bookings: for each, the indexes into bookings of its frames, the
    // first frame first, then the following ones in time order.
    QVector<QVector<int>> groups;

    bool allView() const { return drid == kAllDrId; }
    QString ymd() const { return day.toString(QStringLiteral("yyyy/MM/dd")); }
    // The row's slot label is shown: it is the first row of its slot.
    bool timeLabel(int index) const;
    // The row is the last of its slot (the line under the slot).
    bool slotEnd(int index) const;
    const BookedFrame* bookingOf(int index) const;
    // The frames (indexes into bookings) of the booking that the frame
    // bookings[frame] belongs to; empty when its first frame was not read.
    QVector<int> framesOf(int frame) const;
};

// A tip for a row of the grid.
struct DayTip {
    bool show = false;
    QString text;
};

class DayStatus {
public:
    // The whole day: figures by the basis of sysOpe, rows, bookings and the
    // absence pass. maxDay is the last selectable day (item basis: no rows
    // after it; invalid: no limit). -1 built, 0 failed (reported).
    int build(const QDate& day, int drid, const SysOpeRec& sysOpe, const QDate& maxDay, DayView& view);
    // The view of the last successful build.
    const DayView& shown() const { return m_shown; }

    // The steps of build, each -1 done or 0 failed (reported).
    // Day figures under the doctor basis.
    int fncGetRsvStatInf(const QDate& day, int drid, DayFigures& figures);
    // Day figures under the item basis.
    int fncGetRsvChairStatInf(const QDate& day, int drid, const QDate& maxDay, DayFigures& figures);
    // The rows of the figures, slot by slot, all free.
    static void layoutRows(const DayFigures& figures, int drid, QVector<DayRow>& rows);
    // Reads the day's booked frames (one query) into view.bookings, tells
    // their bookings apart (view.groups) and places each frame into the row
    // of its frame key; then, under the doctor basis, the
    // absence pass.
    int fncSetRsvStat(DayView& view);
    // One removal pass for a doctor day: with status 4, only the free rows
    // whose time meets the range from-to (minutes since midnight; a range
    // without a time at either end, or without time between them, removes
    // nothing), as the week closes them. Returns the number of rows removed.
    static int fncSetRsvStatNonDsp(DayView& view, const DoctorDay& doctorDay, int from = -1, int to = -1);

    // The frames of view.unplaced not reported before by this object, as
    // lines of text for the log; they are then taken as reported.
    QStringList takeNewlyUnplaced(const DayView& view);

    // The tip of a row: its doctor or item in the all views, and for a patient
    // not yet registered also the telephone number kept with the booking.
    // rowDrid and rowRsvid are the row's cells (empty: no tip).
    static DayTip tipFor(const SysOpeRec& sysOpe, bool allView, const QString& rowDrid, const QString& rowRsvid);

    // Whether the check-in may change bookings of the shown day: it is today
    // and today is not yet closed (SYS_OPE.lastday before today).
    static bool checkInAllowed(const QDate& shownDay, const SysOpeRec& sysOpe);

private:
    // Periods, frame length, closed days and the row count of the figures.
    // -1, or 0 when the frame length code is wrong (reported); throws db::Error.
    static int readDayRules(const QDate& day, const QVariant& minitimeCode, DayFigures& figures);

    QSet<QString> m_reported;
    DayView m_shown;
};
