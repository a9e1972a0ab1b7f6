#pragma once
// ---- The one row of a doctor's day ----
//
// DR_SCH holds one row per doctor and day, written "yyyy/mm/dd" by the frame
// generator, the settings and the calendar. Another program may have written a
// row of the same doctor and day spelt otherwise ("2024/5/15", "2024/05/15 ")
// beside it: the key (drid, tymd) is a text, and both rows stand. Every reader
// that reads a doctor's day by doctor and day (the week, the day grid, the
// booking's place count, the schedule calendar and its save, the settings
// rebuild, the clinic calendar) reads the rows of the day's every spelling
// through here and takes the same one of them, the day's row:
//   - the row spelt exactly as the program writes the day ("yyyy/mm/dd"),
//   - else the row whose stored text comes first in the byte order of both
//     databases (their C collation).
// The other rows of that doctor and day are no part of the day: nothing reads
// them, and they are kept as they are stored.

#include "platform/db/connection.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <utility>

// Whether stored day text a makes the day's row over b, both rows of one
// doctor that read as one day (GfncStoredDate).
bool GfncDoctorDayPrefers(const QString& a, const QString& b);

// A doctor's day: the day's row of one doctor and day.
struct DoctorDayRow {
    qint64 drid = 0;
    QString tymd;         // as stored: the row's key
    QDate day;            // the day it means
    QVariantList values;  // the columns asked for, in their order

    const QVariant& value(int i) const { return values.at(i); }
};

// drid for the rows of every doctor.
inline constexpr qint64 kEveryDoctor = -1;

// The statement that reads the DR_SCH rows of the days from `from` to `to`
// (both included), however each day is spelt, of doctor drid or of every
// doctor (kEveryDoctor): drid and tymd, then columns (program texts). Its
// rows go to GfncDoctorDayRows. Throws db::Error.
std::pair<QString, QVariantList> GfncDoctorDaysStatement(db::Connection& cn, const QStringList& columns,
                                                         const QDate& from, const QDate& to, qint64 drid);
// The day's row of each doctor and day that q (a GfncDoctorDaysStatement
// with `columns` columns, before its first row) read, by doctor and then day.
QList<DoctorDayRow> GfncDoctorDayRows(QSqlQuery& q, int columns);
// Both: the doctors' days from `from` to `to`. Throws db::Error.
QList<DoctorDayRow> GfncReadDoctorDays(db::Connection& cn, const QStringList& columns, const QDate& from,
                                       const QDate& to, qint64 drid = kEveryDoctor);
