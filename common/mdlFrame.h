#pragma once
// The frame generator: empty reservation frames (RESERV rows) and, under the
// doctor basis, doctor day rows (DR_SCH), day by day up to the frame horizon.
//
// Frame rows are identified by drid, tymd, stime, etime and ttno. A new frame is
// free: ptid, rsvid, nexttmin, nextcare, memo, ftelno, fname and fage Null,
// firstf, startf and status 0, gid "G", ludate the present time; careid, gikf
// and posdate keep the table's defaults. A new doctor day row has status 0, the
// sixteen absence columns Null, closef 1 on a closed day and 0 on an open one,
// and rsvmax the doctor's DOCTOR.rsvmax.

#include "common/mdlDB.h"
#include "platform/db/bulk.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <map>

// Minutes since midnight of an "hh:mm" (or "h:mm") text of a time of day
// 00:00-23:59; -1 when the text is no such time.
int GfncTimeToMinutes(const QString& text);
// "hh:mm" of minutes since midnight (0 to 1439).
QString GfncMinutesToTime(int minutes);

// ---- The one reading of a time of day ----
//
// Times are stored as "hh:mm", but rows the program did not write (the outside
// telephone system, an import, an earlier version) may hold "9:40", "09:40:00",
// "9:40:00", " 9:40 " or "9:40\r". Every reader of a stored or typed time, in
// C++ or in SQL, reads it through these, so that a frame the week shows is one
// every path finds, lists and acts on. Blanks before and after the value are
// those of common/blanks.h (the space, tab, CR, LF, the full-width and the
// no-break space), in C++ and in SQL alike; a text no reader reads is no time
// on any path.

// "9:30", "09:30", "09:30:00", "9:30:00", "930" and "0930" (blanks before and
// after ignored; seconds dropped) all give "09:30", as do "\t9:30" and
// "9:30\r"; the empty text when the text is no time of day 00:00-23:59 ("9: 30"
// is none). Every box that takes a time stores what this returns, so that
// times the program writes compare as "hh:mm" texts.
QString GfncNormalTime(const QString& text);
// Minutes since midnight of a stored time as GfncNormalTime reads it; -1 when
// it is no time of day.
int GfncStoredMinutes(const QString& stored);
// The same reading as "hh:mm" (GfncNormalTime).
QString GfncStoredTime(const QString& stored);
// The other spellings of an "hh:mm" time that read as it ("9:00", "09:00:00",
// "9:00:00", "0900", "900"), without blanks; empty for no time.
QStringList GfncTimeSpellings(const QString& normalTime);
// A condition true for the rows whose column reads as time (any spelling of
// it, GfncStoredMinutesSql), the value appended to params; meant beside a
// condition on the day, which the index serves. A time that is no time of day
// matches only its own text.
QString GfncStoredTimeSql(const QString& column, const QString& time, QVariantList& params);
// SQL expression (program text, no values): the minutes since midnight of
// column as GfncStoredMinutes reads it, Null when it is no time of day.
QString GfncStoredMinutesSql(const QString& column);
// SQL condition (program text, no values) true when column holds a time
// exactly as GfncNormalTime writes it ("hh:mm", 00:00-23:59); false for Null.
QString GfncCanonicalTimeSql(const QString& column);

// ---- The one reading of a stored day ----
//
// Days are stored as "yyyy/mm/dd" texts and compared as texts, but rows the
// program did not write may hold "2024/6/4", "2024/06/4", "2024/6/04", and any
// of them with blanks before or after it ("2024/06/04 ", " 2024/6/4",
// "2024/06/04\t"; the blanks of common/blanks.h). Such a text sorts as no day
// it means, so every reader that finds, compares or orders stored days, in C++
// or in SQL, reads them through these; a text no reader reads ("2024/ 6/4",
// "2024/06/0a") is no day on any path.

// A typed or stored day as "yyyy/mm/dd": "2024/5/2", "2024/05/02" and
// "2024/5/02" (blanks before and after it ignored, as GfncStoredDate reads it)
// all give "2024/05/02"; the empty text when the text is no date.
QString GfncNormalDate(const QString& text);
// The day of a stored value: one of the spellings above, with blanks before
// or after it or not; invalid for Null, the empty text and no date.
QDate GfncStoredDate(const QVariant& value);
// A stored or typed day or time as the program shows, compares and writes
// it: its normal form when the reader reads it ("2024/05/02", "09:30"), else
// the text as it stands (Null stays Null), so that a value no reader reads is
// kept and shown, never lost.
QString GfncNormalDateOrText(const QString& text);
QString GfncNormalTimeOrText(const QString& text);
// The other spellings a stored day may have besides "yyyy/mm/dd" ("2024/5/2",
// "2024/05/2", "2024/5/02").
QStringList GfncDateSpellings(const QDate& day);
// SQL condition (program text, no values) true when column holds a
// zero-padded "yyyy/mm/dd" (ten characters, digits where the digits go),
// alone or followed by a blank and more (a stamp): such values order and
// compare as days by their text. A value that begins with a blank is not one,
// nor is "2024/03/8" or "2024/03/8 10:00".
QString GfncPaddedDateSql(const QString& column);
// SQL condition (program text, no values) true when column holds a
// zero-padded "yyyy/mm/dd" that is a day of the calendar, alone or followed by
// blanks: exactly the zero-padded values GfncStoredDate reads as a day, which
// order and compare as days by their text (a value that begins with a blank
// is not one). Text only, no cast.
QString GfncPaddedDaySql(const QString& column);
// A condition on column true exactly for the zero-padded values, blanks after
// them or not, of a day from `from` to `to` (both included): the values that
// GfncPaddedDaySql takes in that range, told by a look-up of the text in the
// range's days rather than by the calendar's rules, so cheap on every row a
// query reads. A range longer than some years falls back to GfncPaddedDaySql
// and the text range. The values are appended to params.
QString GfncPaddedDayRangeSql(const QString& column, const QDate& from, const QDate& to, QVariantList& params);
// A condition on column true exactly for the rows whose GfncStoredDate is day,
// however spelt, blanks before and after it and all; each spelling index
// ranges, and the values that begin with a blank ranges of their own; false
// for every row when day is invalid. The values are appended to params.
QString GfncStoredDaySql(const QString& column, const QDate& day, QVariantList& params);
// The same for a list of days: true for the rows whose GfncStoredDate is one
// of days (invalid days are left out); false for every row when none is left.
// Where a query would match `column IN (...)` with days, this is the form.
QString GfncStoredDaysSql(const QString& column, const QList<QDate>& days, QVariantList& params);
// A condition on column (program text) true for the rows whose day lies from
// `from` to `to` (both included; an invalid `from` is no lower bound), however
// the day is spelt, on the range's last day too ("2024/06/04 "): zero-padded
// values by their text, the other spellings (and the values that begin with
// a blank) looked up in table as they are stored (on the index month by month
// when the range is short, else a read of the values that are not
// zero-padded) and listed. column may carry a table alias ("r.tymd"). A value
// that GfncStoredDate does not read as a day ("2024/02/30", "2024/0a/04",
// "0000/06/30", "2024/ 6/04") never matches.
// The values are appended to params. Throws db::Error.
QString GfncStoredDayRangeSql(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                              const QDate& to, QVariantList& params);
// The values of column in table that are not zero-padded and read as a day
// from `from` to `to` (both included), exactly as they are stored, blanks and
// all ("2024/5/14   ", " 2024/05/14"): the second part of
// GfncStoredDayRangeSql, for a
// query that reads the zero-padded days by a plan of their own and these by
// `column IN (...)`, one index lookup each. Throws db::Error.
QStringList GfncStoredDaySpellings(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                                   const QDate& to);
// Every value of column in table whose GfncStoredDate is day, exactly as it
// is stored, blanks and all: each spelling of the day looked up on the
// column's index on its own ranges, with the values that begin with a blank.
// For a query that would read a day's spellings beside another indexed
// column (a doctor's number), where the planner reads that column's rows
// instead of the ranges: `column IN (...)` with these reads the day alone.
// Throws db::Error.
QStringList GfncStoredDayTexts(db::Connection& cn, const QString& table, const QString& column, const QDate& day);
// A condition on column (of table, maybe with an alias: "r.tymd") true for
// the rows whose GfncStoredDate is day, for a query that also names another
// indexed column (a doctor's number). Inside a transaction that reads one
// state of the database throughout (SQLite's write transaction, or
// PostgreSQL's at REPEATABLE READ), the day's values are looked up first
// (GfncStoredDayTexts) and named: the ranges of every spelling beside the
// other column have SQLite read every row of that column's value, and cost
// PostgreSQL more to plan than to run. Elsewhere the one statement reads
// them: on SQLite from the day's index in a subquery, on PostgreSQL by
// GfncStoredDaySql. The values are appended to params. Throws db::Error.
QString GfncStoredDayBesideSql(db::Connection& cn, const QString& table, const QString& column, const QDate& day,
                               QVariantList& params);

// The latest day held in column of table (program texts, never input),
// however spelt, blanks and all; before, when valid, bounds it from above
// (exclusive; each distinct value is read then). A value
// that is no date is skipped and logged once (no box). Invalid when there is
// none. Throws db::Error.
QDate GfncLatestStoredDay(db::Connection& cn, const QString& table, const QString& column, const QDate& before = {});
// The earliest such day (reads each distinct value).
QDate GfncEarliestStoredDay(db::Connection& cn, const QString& table, const QString& column);
// The earliest day from `from` to `to` (both included) held in column of
// table, however spelt (GfncStoredDate), blanks and all; invalid when
// there is none or a bound is invalid. Never a day outside the range, so that
// a walk over the days that steps from one answer to the next always ends.
// Throws db::Error.
QDate GfncEarliestStoredDay(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                            const QDate& to);
// Logs, once for the life of the program and without a box, a stored value
// that a reader skipped because it is no date or time.
void GfncLogSkippedValue(const QString& where, const QVariant& value);

// Adds rows to one table through multi-row INSERT statements prepared once and
// reused, so that thousands of rows cost a few hundred statements. Rows go to the
// database in the order added, at the latest on flush(); a query that must see
// the rows added so far has to call flush() first. Throws db::Error.
class BulkInsert {
public:
    BulkInsert(db::Connection& cn, const QString& table, const QStringList& columns, int rowsPerStatement = 64);
    void add(const QVariantList& row);
    void flush();
    qint64 rowsWritten() const { return m_written; }

private:
    QSqlQuery& statementFor(int rows);

    db::Connection& m_cn;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement;
    QVariantList m_pending;
    std::map<int, QSqlQuery> m_statements;  // by row count
    qint64 m_written = 0;
};

// Writes free frames with the generator's row values (see above) through the
// database layer's bulk writer: rows go to the database in the order added, at
// the latest on flush(). Throws db::Error.
class FrameWriter {
public:
    explicit FrameWriter(db::Connection& cn, const QDateTime& stamp);
    // One free frame per place from 1 to places (none when places < 1).
    void addSlot(int drid, const QString& ymd, int startMinutes, int lengthMinutes, int places);
    void flush() { m_rows.flush(); }
    qint64 rowsWritten() const { return m_rows.rowsWritten(); }

    // The column list of a free frame in the order of row().
    static QStringList columns();
    static QVariantList row(int drid, const QString& ymd, const QString& stime, const QString& etime, int ttno,
                            const QString& ludate);

private:
    db::BulkWriter m_rows;
    QString m_ymd;         // the day of the last slot
    QByteArray m_ymdUtf8;  // and its bytes
};

// Frames of one period: from start to end, slots of length minutes, places
// places each; a slot ending exactly at end is made, a shorter remainder is not.
// start and end are stored times, read as GfncStoredMinutes reads them ("hh:mm",
// "9:00", "0900"). A period whose end equals its start has no
// frames. Returns -1 done; 1 when the end is earlier than the start (a period
// across midnight, which the settings never store): no frames, not logged, the
// caller decides; 0 a logged failure (code "505") for a time that is no time of
// day, a length below 1 or a failed write; kBusy when the database was busy.
short PfncCrtRsv(FrameWriter& writer, const QDate& day, int drid, const QString& start, const QString& end,
                 int length, int places);

// Extends the frames up to base + SYS_OPE.maxrsv days, from the day after the
// last generated day (at the earliest base). Runs inside the caller's open
// transaction on gadoCn and never commits or rolls back it: on anything but -1
// the caller rolls back. Called without an open transaction it runs in one of
// its own, committed on -1 and rolled back otherwise. The day types of the whole
// range are read up front, the rows are written through the bulk writer. A
// weekday period whose end is earlier than its start gives no frames on that
// weekday's days and is logged once per generation (code "505"); the rest is
// generated. Returns -1 done, 0 failure (logged: code "503", or the
// message of GfncGetMiniTime for a frame length code outside 1-4, or message 3
// "WEEK day=" + weekday for an open day whose weekday has no WEEK row), or kBusy
// (not logged) when the database was busy, so that the caller can try again.
short GfncCrateReseave(const QDate& base);

// The checks of GfncCrateReseave(base) that need no write, made before a
// closing asks its questions, so that nothing is announced for a generation
// that cannot run: the settings row and its frame length code, the last
// generated day, the day types of the range and a WEEK row for every open
// weekday in it. Failures are logged as the generator logs them. -1 the
// generation can run as the database stands; 0 it cannot (logged); kBusy the
// database was busy (not logged).
short GfncCheckCrateReseave(const QDate& base);

// ---- The month and day of a stored day ----
//
// A yearly day (a birthday) asks for the stored days that fall on one month
// and day of any year, however they are spelt.

// A condition on column of table true exactly for the rows whose
// GfncStoredDate falls on month/day (of any year: 2/29 only in leap years),
// however spelt, blanks and all: the stored values that may be such a day are
// read from table once and read through GfncStoredDate, and those that are
// matched as stored (`column IN (...)`); false for every row when none is.
// The values are appended to params. Throws db::Error.
QString GfncStoredMonthDaySql(db::Connection& cn, const QString& table, const QString& column, int month, int day,
                              QVariantList& params);
