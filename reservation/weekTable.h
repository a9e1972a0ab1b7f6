#pragma once
// The week cell table of the reservation book without its widgets: one record
// per cell of the week grid grdRsvWeek, built from the database for one start
// day and one doctor, item or all of them (9999). frmRsvRcpt owns one
// RsvWeekTable, rebuilds it (build) and paints the grid from it in one pass
// (look, slotLastRow); the booking operations read and change its cells.
//
// Shape. Table column 0 is the time column, columns 1 to 7 the seven days from
// the start day, column 8 is never filled nor shown. Row 0 is the day header;
// rows 1 to maxRow() - 1 are the frame rows, one per place of each slot (slot
// s = (row - 1) / places, place ttno = (row - 1) % places + 1); row maxRow() is
// the end row, the first place of one more slot starting at the end of the
// span, never shown. Table cell (c, r) is grid cell (c + 1, r + 1); the grid
// has 8 columns and maxRow() rows.
//
// A rebuild runs, each on the fresh table: the week frame reader and the
// initialiser, the clinic hours (open periods of WEEK, "AM"/"PM", today's past
// frames), the closures (weekly closed days unless an OPENDAY, the doctor's
// DR_SCH rows, HOLIDAY) and the bookings (RESERV joined with PATIENT). Each
// step reads with one query per table for the whole week, on gadoCn at READ
// UNCOMMITTED. Failures are logged under "frmRsvRcpt." and the step's name;
// a busy database shows message 34 instead. Every stored day and time is
// read by the readers of common/mdlFrame.h as its row is read, so that the
// week closes, places and covers by the days and times the booking's claim
// reads; a stored value they cannot read is logged once (no box).
//
// Closures on the doctor basis, in the view of one doctor: a day without a
// doctor day row read as that day is closed (no booking can take it); an
// absence range closes every slot whose time meets it.
//
// Bookings are placed by their frame key: in the view of one doctor or item
// the cell of the frame's day, start and place; in the all view (9999) the
// first place row of the frame's slot that holds no booking yet (stacked in the
// order day, start, doctor, place, as read). A booked frame is never written over
// another booking; a frame without a cell is kept in unplaced() and reported
// once per table object (code 3378), and the others are still placed. A
// booked frame holds its place for its whole time: in the view of one doctor
// or item the free cells of its place that its time meets beyond its own cell
// (a frame longer than a slot, a frame off the grid without a cell) are
// closed, so that the week never offers them; a frame of the week whose start
// is no time of day closes its place for the whole day. In the all view a
// slot closes one of its free cells for each place its rows hold there that
// no booked cell of the slot shows. What a row holds
// (place, minutes, holder) is read by common/bookingRow.h, as the claim reads
// it: the outside system's own rows (ATCALL, CNFRM, ...) are no booking, but
// close the cells they hold alike.

#include "common/bookingRow.h"
#include "common/sysope.h"

#include <QColor>
#include <array>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVector>
#include <QSqlQuery>

#include <memory>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

// The entry of the doctor list that stands for all doctors or items.
inline constexpr int kRsvAllDrId = 9999;
// The patient number of a patient not yet registered.
inline constexpr const char* kRsvUnregisteredPtid = kRsvCallerPtid;

// Cell kinds (RsvCellRec::Kind).
enum RsvCellKind : int {
    kCellFree = 0,       // free frame
    kCellClosed = 1,     // closed: outside the periods, closed day, absent, place not offered, holiday
    kCellDayHead = 2,    // day header (row 0 of columns 1-7)
    kCellTime = 3,       // time column (column 0, every row)
    kCellFirst = 4,      // first frame of a booking
    kCellFollow = 5,     // following frame of a booking
    kCellPreferred = 6,  // free frame inside the loaded patient's preferred times (set by the window)
    kCellPast = 7,       // free frame of today whose slot has begun
};

// One cell of the week.
struct RsvCellRec {
    qint32 GridCol = 0;      // grid column (table column + 1)
    qint32 GridRow = 0;      // grid row (table row + 1)
    QDate tymd;              // the day of the column (columns 1-7)
    QTime stime;             // start of the cell's slot (frame rows, also in column 0)
    qint32 SlotMinutes = 0;  // slot length in minutes (frame rows)
    qint32 ttno = 0;         // place of the row within its slot, 1 to places
    QString AmPm;            // "AM" in the morning period, "PM" in the afternoon period, else empty
    qint32 Kind = kCellFree;
    QString DispText;        // day header text, slot time ("HH:mm" on place 1), booking name text
    // Booking fields (kinds 4 and 5); empty or 0 in a free cell.
    qint32 drid = 0;         // doctor or item of the booked frame
    QString ptid;            // "XXXXXXXX" for a patient not yet registered
    QString ChartNo;
    QString KnjName;         // for "XXXXXXXX" the name given at booking
    QString PtKey;           // the patient's key (PATIENT.ptkey) read with KnjName
    QString DrKey;           // the key (DOCTOR.drkey) of the doctor or item drid as
                             // the book's doctor list names it
    qint16 NextTmin = 0;     // length of the booking in minutes
    qint32 startf = 0;       // 0 first frame, 1 following frame (as read, see startfOpen)
    QString Memo;
    QString NextCare;
    qint32 RsvId = 0;
    qint32 Status = 0;       // 0 booked, 1 checked in, 2 cancelled
    QString gid;             // "G" booked here, "C" by the outside telephone system
    QString fTelNo;          // set only for "XXXXXXXX"
    QString fName;           // set only for "XXXXXXXX"
    qint32 fAge = 0;
    qint16 gikf = 0;         // -1 lab-work mark, else 0
    QDate posdate;           // lab-work date, only when gikf is -1
    qint32 careid = 0;
    // The key of the booked frame in RESERV (drid, tymd, stime, etime, ttno):
    // frameTtno is the frame's own place, which in the all view may differ
    // from the row's ttno; etime is the frame's end as read ("hh:mm"; empty
    // when the stored end is no time of day).
    qint32 frameTtno = 0;
    QString etime;
    // startf is stored Null (the outside telephone system's frames): whether
    // the frame begins a booking was read from the frames around it
    // (bookingframes), and startf holds that reading.
    bool startfOpen = false;

    bool booked() const { return Kind == kCellFirst || Kind == kCellFollow; }
    // Free for a booking: kinds 0 and 6.
    bool bookable() const { return Kind == kCellFree || Kind == kCellPreferred; }
    // "yyyy/MM/dd" and "HH:mm", as RESERV stores them.
    QString ymdText() const { return tymd.toString(QStringLiteral("yyyy/MM/dd")); }
    QString stimeText() const { return stime.toString(QStringLiteral("HH:mm")); }
};

// The week frame values handed from the reader to the builders.
struct RsvWeekInf {
    QDate dteDate;            // first day
    qint32 lngDrId = 0;       // doctor, item or 9999
    qint16 intRsvMax = 0;     // places per slot
    qint16 intMiniTime = 0;   // slot length in minutes
    QTime dteStime;           // start of the first slot
    QTime dteEtime;           // end of the span
    qint32 lngMaxRow = 0;     // last table row (= grid row count)

    // Whole slots in the span (the end row not counted).
    int slotCount() const { return intRsvMax > 0 ? (lngMaxRow - 1) / intRsvMax : 0; }
};

// A booked frame that has no cell in the week (start off the slots or outside
// the span, place above the week's places, more frames than rows in the all
// view, a second booking on an occupied cell, or a day or start that is no
// day or time of day as the readers read them).
struct RsvUnplacedFrame {
    qint32 drid = 0;
    // The frame's day, start and end as read (invalid, -1 when the stored
    // text is no day or time), and its stored texts, which name it.
    QDate day;
    int start = -1;
    int end = -1;
    QString tymd;
    QString stime;
    QString etime;
    qint32 ttno = 0;
    QString ptid;
    qint32 rsvid = 0;
    // What the reading of a booking's frames needs of it.
    QVariant startf;
    qint32 status = 0;
    qint32 nexttmin = 0;
    QString fname;
    QString ftelno;
};

// Colours of the legend, by cell kind. The window fills them from its legend
// controls (lblStat1..5, lblUketuke, lblTitleYColor, lblOverTimeColor); the
// defaults are their design colours.
struct RsvLegend {
    QColor back[8];          // by kind; back[kCellDayHead] unused
    QColor fore[8];
    QColor checkedIn;        // background of a first frame with Status 1 (lblUketuke)
    QColor outside;          // text of a booking of the outside system ("C"): pure blue
    QColor outsideFollow;    // the same on following frames: light blue

    static RsvLegend defaults();
};

// How one cell is painted.
struct RsvCellLook {
    bool button = false;     // day header: a button cell whose caption is text
    bool writeText = true;   // false: leave the cell's text as it is (past frames)
    QString text;
    QColor back;             // invalid: leave the colour as it is
    QColor fore;             // invalid: leave the colour as it is
};

// The preferred times of the loaded patient on one weekday.
struct RsvWish {
    bool on = false;
    int zone = 0;      // 0 all day, 1 morning, 2 afternoon, else a time of day
    int minutes = -1;  // that time of day in minutes; -1 none
    int cond = 0;      // 0 at, 1 before, 2 from, 3 within an hour of the time
};
// By weekday, 1 Sunday to 7 Saturday (index 0 unused).
using RsvWishes = std::array<RsvWish, 8>;

class RsvWeekTable {
public:
    static constexpr int kColumns = 9;  // table columns 0-8

    // A full rebuild for the start day and id: reader, initialiser, clinic
    // hours, closures, bookings. sysOpe is the window's settings copy, read
    // again here. itemCount: under the item basis, the number of items in the
    // window's doctor list (its entries less the all entry); -1 counts the
    // DOCTOR rows instead. -1 built; 0 a step failed (reported): when the
    // reader failed the previous table stays as it was, else the table keeps
    // what the steps before the failing one built. A week whose bookings could
    // not be read (another desk holds RESERV, the connection is lost) is no
    // week: the bookings step fails the build like any other, so that the
    // book keeps the week it showed rather than one with every frame free.
    int build(const QDate& dteDate, int lngDrId, SysOpeRec& sysOpe, int itemCount = -1);
    // The step at which the last build stopped: 0 none (built), 1 the week
    // frame reader (the previous table is unchanged), 2 the initialiser, 3 the
    // clinic hours, 4 the closures, 5 the bookings.
    int lastFailedStep() const { return m_failedStep; }
    // The last build stopped at the reader because its doctor has no DOCTOR
    // row any more (removed at another desk): nothing was logged.
    bool doctorGone() const { return m_doctorGone; }

    // The steps of build. Each returns -1 done or 0 failed (reported).
    // Week frame: places, slot length, span and last row; rereads sysOpe.
    int fncGetRsvWeekInf(const QDate& dteDate, int lngDrId, SysOpeRec& sysOpe, RsvWeekInf& inf,
                         int itemCount = -1);
    // Doctor basis: the largest DR_SCH.rsvmax of the week for one doctor (from
    // the day rows, held for the closures), or the sum over every doctor for
    // 9999 (one query). places is set (one doctor) or added to (9999). In the
    // all view a doctor without day rows in the week adds no places, so the
    // others are shown; it is logged (code 3422) once per doctor and week for
    // this table and its copies. One doctor without day rows in the week is
    // logged (3318), unless the doctor's own row is gone (doctorGone()).
    int fncDBGetMaxRsvMax(const QDate& dteDate, int lngDrId, qint32& places);
    // A new table of the shape of inf: every cell empty, kinds 2 and 3.
    int fncInitRsvWeekInf(const RsvWeekInf& inf);
    int fncSetRsvWeekCareTime(const RsvWeekInf& inf);
    int fncSetRsvWeekClosure(const RsvWeekInf& inf);
    // Result 0 when READ UNCOMMITTED could not be set or the bookings could
    // not be read (busy: message 34; else logged 3325); -1 otherwise.
    int fncSetRsvWeek(const RsvWeekInf& inf);

    // The grid cell of a frame (day, start, place): in the all view the first
    // row of the slot without a booking. Only shown frame rows are searched
    // (the end row lngMaxRow is never a frame's cell). lngCol and lngRow get
    // grid coordinates (0 when not found). Logs nothing; false when not found.
    bool fncGetCellPos(const QDate& dteYmd, const QTime& dteHms, int intTtno, int lngMaxRow, qint32& lngCol,
                       qint32& lngRow) const;

    // The shape of the current table (PVlngMaxRow, PVintMiniTime, PVintRsvMax)
    // and its id, as the initialiser took them from the reader.
    const RsvWeekInf& inf() const { return m_inf; }
    qint32 maxRow() const { return m_inf.lngMaxRow; }
    qint16 miniTime() const { return m_inf.intMiniTime; }
    qint16 rsvMax() const { return m_inf.intRsvMax; }
    bool allView() const { return m_inf.lngDrId == kRsvAllDrId; }
    // Whether a table exists (the initialiser has run).
    bool isEmpty() const { return m_cells.isEmpty(); }

    // Table cells by table index (column 0-8, row 0-maxRow()).
    bool contains(int col, int row) const;
    RsvCellRec& cell(int col, int row);
    const RsvCellRec& cell(int col, int row) const;
    // By grid coordinates (column 1-9, row 1-maxRow()+1); nullptr outside.
    RsvCellRec* gridCell(int gridCol, int gridRow);
    const RsvCellRec* gridCell(int gridCol, int gridRow) const;

    // The cells (table indexes as x = column, y = row) of the booking rsvid, in
    // column and row order.
    QList<QPoint> cellsOfBooking(qint32 rsvid) const;
    // The frames of the booking whose first frame is table cell (col, row),
    // in time order, read from the booked cells of that day column and the
    // day's booked frames without a cell as the one reading of a booking's
    // frames does (bookingframes::Reader): a numbered booking is its first
    // frame and the other frames of its number, patient and caller, whatever
    // their places; a booking without a number whose frames have startf Null
    // is the chain of frames of the same booking (doctor or item, patient and
    // caller, place, status) each starting where the one before ends, up to
    // its first frame's nexttmin. Read from the cells, so that cells written
    // since the last build (a paste) are read as they show. Empty when
    // (col, row) is no first frame.
    //
    // framesOfBooking gives the cells; bookingCells the frames themselves,
    // each as a cell record: a copy of its cell, or for a frame without a
    // cell (after the end of the day's span) a record of the booking with the
    // frame's day, start, end, length and place and GridCol 0.
    QList<QPoint> framesOfBooking(int col, int row) const;
    QList<RsvCellRec> bookingCells(int col, int row) const;

    // Painting. The look of table cell (col, row) by its kind, rsvbasef
    // deciding whether a day header button is locked (see headerLocked).
    RsvCellLook look(int col, int row, const RsvLegend& legend) const;
    // Day header buttons are locked under the item basis.
    static bool headerLocked(const SysOpeRec& sysOpe) { return sysOpe.rsvbasef == 1; }
    // Whether table row row is the last place row of a slot (a line under it).
    bool slotLastRow(int row) const;

    // The tool tip of table cell (col, row); empty for no tip (not booked, or
    // outside). allEntry: the all entry is chosen in the doctor list. The
    // doctor or item name comes from the DOCTOR rows, read at the first tip
    // after the last build.
    QString tipText(int col, int row, bool allEntry, const SysOpeRec& sysOpe) const;
    QString doctorName(qint32 drid) const;

    // Marks the free frames inside the wishes as kCellPreferred.
    void markWishes(const RsvWishes& wishes);
    // Wishes carried into the next builds (copies of the table carry them
    // too): while armed, a build that succeeds marks them on its fresh cells
    // before the week is painted. disarmWishes ends that and tells whether a
    // build has marked them since they were armed.
    void armWishes(const RsvWishes& wishes)
    {
        m_wishes = wishes;
        m_wishesArmed = true;
        m_wishesBuilt = false;
    }
    bool wishesBuilt() const { return m_wishesArmed && m_wishesBuilt; }
    bool disarmWishes()
    {
        const bool built = wishesBuilt();
        m_wishesArmed = false;
        m_wishesBuilt = false;
        return built;
    }
    // The keys (DOCTOR.drkey) the book's doctor list holds, by drid: each
    // booked cell a build reads carries its doctor's or item's key from them
    // (RsvCellRec::DrKey; empty for one the list does not hold). Copies of the
    // table carry them too.
    void setDoctorKeys(QHash<qint32, QString> keys) { m_doctorKeys = std::move(keys); }

    // Booked frames of the last bookings step that have no cell.
    const QVector<RsvUnplacedFrame>& unplaced() const { return m_unplaced; }

    // The cells of a week no longer shown, handed to the next build of this
    // table, which reuses their memory (megabytes in the all view) instead of
    // taking it anew. releaseCells empties this table.
    void giveSpareCells(QVector<RsvCellRec>&& cells) { m_spareCells = std::move(cells); }
    QVector<RsvCellRec> takeSpareCells() { return std::exchange(m_spareCells, {}); }
    QVector<RsvCellRec> releaseCells() { return std::exchange(m_cells, {}); }

private:
    int index(int col, int row) const { return col * (m_rows + 1) + row; }
    // Table row of a frame in table column col (1-7) starting at minutes
    // since midnight on place ttno, as fncGetCellPos finds it; -1 for none.
    int cellRow(int col, int minutes, int ttno, int lngMaxRow) const;
    // Closes the free cells of a row's place in table column col (1-7)
    // whose slot meets the minutes the row holds.
    void coverOverlap(int col, const RsvRowHold& hold);
    // The same in the all view, where a slot's rows are no places: for each
    // (column, doctor or item, what its row holds), every slot the row meets
    // closes one of its free cells for each place held there that no booked
    // cell of the slot shows.
    void coverOverlapAll(const QList<std::tuple<int, qint32, RsvRowHold>>& holds);
    void closeColumn(int col);
    // One doctor's DR_SCH rows of the week (kDoctorDaySql), held for the
    // closures; places gets their largest rsvmax. -1 read; 0 failed (logged
    // as the places step logs it).
    int readDoctorDays(const QDate& dteDate, int lngDrId, qint32& places);

    RsvWeekInf m_inf;
    int m_rows = -1;  // last row of the table (lngMaxRow of the initialiser)
    int m_basis = 0;  // SYS_OPE.rsvbasef of the last reader run
    int m_failedStep = 0;
    bool m_doctorGone = false;
    QVector<RsvCellRec> m_cells;
    QVector<RsvCellRec> m_spareCells;  // see giveSpareCells
    QVector<RsvUnplacedFrame> m_unplaced;
    QSet<QString> m_reported;  // keys of unplaced frames already reported
    QSet<QString> m_reportedNoDays;  // "drid first-day": doctors of the all view told to have no day rows
    // The all view on the doctor basis: each doctor's places in the week.
    QHash<qint32, qint32> m_allPlaces;
    // DOCTOR's names, read for the tips of the table at the first tip.
    mutable QHash<qint32, QString> m_doctorNames;
    QHash<qint32, QString> m_doctorKeys;  // see setDoctorKeys
    mutable bool m_doctorNamesRead = false;
    // The booked rows the last build read: room for as many is made before
    // the next one reads.
    qsizetype m_bookedRowsRead = 0;
    // The WEEK rows (day, start1, end1, start2, end2, closef, week1-week5)
    // read once by the reader of a build for the steps after it; a step run
    // on its own reads them itself.
    QVector<QVariantList> m_weekRows;
    bool m_weekHeld = false;
    // The statements of a build, run together as the reader starts (one round
    // trip to a server); each step takes its own query, or runs it itself
    // when there is none.
    struct Prefetched {
        std::optional<QSqlQuery> sysope, week, days, marks, bookings, doctors;
    };
    void prefetch(const QDate& dteDate, int lngDrId);
    QSqlQuery takeOrRun(std::optional<QSqlQuery> Prefetched::*slot, const QString& sql,
                        const QVariantList& params = {});
    // The same, the statement made only when nothing was read ahead.
    QSqlQuery takeOrRun(std::optional<QSqlQuery> Prefetched::*slot,
                        const std::function<std::pair<QString, QVariantList>()>& statement);
    std::shared_ptr<Prefetched> m_prefetched;
    bool m_prefetchWanted = false;
    // One doctor's DR_SCH rows of the week, read once by the reader likewise.
    QVector<QVariantList> m_schRows;
    bool m_schHeld = false;
    RsvWishes m_wishes{};
    bool m_wishesArmed = false;
    bool m_wishesBuilt = false;
};
