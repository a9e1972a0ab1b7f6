#pragma once
// Finds, in the program's C++ sources, the places that read a stored day,
// time or stamp by its text instead of through the readers of
// common/mdlFrame.h: in SQL (a column compared, ordered, grouped, wrapped in a
// function or joined as it is stored) and in C++ (a value read from such a
// column trimmed, parsed or cut in place).

#include <QList>
#include <QSet>
#include <QString>

namespace rawreads {

// The columns of a set-up script that hold a day, a time or a stamp, lower
// case: the text columns whose names say so (a day "ymd", "date", "day", a
// month "ym", a time "time", "hms", a period "start"/"end" with its number,
// the outside system's "dail" stamp), and the text columns a comment of their
// table gives a day, time or stamp format ('yyyy/mm/dd ...', 'hh:mm').
// Number columns ("caretime INTEGER") are counts, not stored texts.
QSet<QString> dayColumnsOf(const QString& schemaSql);

struct Hit {
    int line = 0;
    // The kind and the column: "tymd >=", "= tymd", "MIN(DISTINCT tymd)",
    // "SUBSTR(tymd)", "ORDER BY tymd", "ORDER BY 1 (tymd)",
    // "trimmed(tymd)", "QDate::fromString(tymd)".
    QString form;
};

// The raw readings in one C++ source: SQL literals (a statement is often
// several adjacent literals, or a literal whose %1 a .arg() fills with a
// column's name, or with a number that makes one: "start%1") and, with
// cppReads, C++ reads of values taken from such a column: cut or parsed
// where they are read, or kept in a variable or a member and cut or parsed
// later, by Qt, by the program's strict or typing parsers, by a regular
// expression or by a function of the file that does one of these. The texts
// of the error log and of messages are no SQL. storedNames are names that
// stand for stored values too (a parameter of a widget's stored-value
// setter: "stored").
QList<Hit> rawReadings(const QString& source, const QSet<QString>& columns, bool cppReads = true,
                       const QSet<QString>& storedNames = {});

// The places of one C++ source that spell by hand who holds a booking row
// instead of through common/bookingRow.h: the caller's mark or one of the
// outside system's marks in a literal ("XXXXXXXX", "ATCALL"), and in SQL a
// patient number tested for Null or the empty text ("ptid IS NOT NULL",
// "r.ptid <> ''", "COALESCE(ptid, '') <> ''", "ptid NOT IN ('ATCALL', ...)").
// The form names the column as written ("r.ptid IS NULL"), a mark as itself.
QList<Hit> holderReadings(const QString& source);

} // namespace rawreads
