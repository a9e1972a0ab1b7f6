#pragma once
// The data of the day schedule print: every frame row of one day with the patient's
// number and name, the care text and the check-in or cancel state, for one doctor or
// item or for all of them, flat in time order or grouped per doctor or item.
//
// The grouped schedule is two plain queries (the doctors, the day's frames) grouped
// here; the flat one is the frame query alone. Every value is bound.

#include "platform/db/connection.h"

#include <QDate>
#include <QList>
#include <QString>

namespace report {
class ReportData;
}

// One printed row: one RESERV row of the day (one frame and place).
struct ScheduleRow {
    int drid = 0;
    QString stime;      // "hh:mm"
    QString ptid;       // the registered patient's number; empty for any other frame
    QString knjname;    // the patient's name, "★" + the stored name of a new patient, or empty
    QString nextcare;   // the frame's care text
    QString statusname; // "来院済", "ｷｬﾝｾﾙ" or empty

    bool operator==(const ScheduleRow&) const = default;
};

// One doctor or item with its rows of the day (none when it has no frames).
struct ScheduleGroup {
    int drid = 0;
    QString drname;
    QList<ScheduleRow> rows;
};

// What the print reads of the settings row.
struct SchedulePrintSettings {
    int rsvbasef = 0;  // 0 doctors, 1 items
    QString rsvstdstr; // the clinic's word for an item
    QString dentname;  // the clinic's name
};

class SchedulePrint {
public:
    static constexpr int kAllDoctors = 9999;

    explicit SchedulePrint(db::Connection& cn) : m_cn(cn) {}

    // The settings row; throws db::Error when it cannot be read or is missing.
    SchedulePrintSettings settings() const;
    // The name of one doctor or item (empty when Null); throws db::Error when the
    // row is missing or cannot be read.
    QString doctorName(int drid) const;

    // Every frame row of the day, by start time, doctor or item and place. drid 9999
    // gives the rows of every doctor or item, any other number that one's rows only.
    // Frames of a number that has no DOCTOR row are left out, and so are free rows
    // whose place and time another row holds (common/bookingRow.h), which no desk
    // can book. Throws db::Error.
    QList<ScheduleRow> rows(const QDate& day, int drid = kAllDoctors) const;
    // Every doctor or item but the pseudo row 9999, by number, each with its rows of
    // the day in time and place order; also those without a frame that day.
    QList<ScheduleGroup> groups(const QDate& day) const;

    // The texts of the name and state columns.
    static QString nameText(const QString& rsvPtid, const QString& fname, const QString& knjname);
    static QString statusText(const QVariant& status);
    static bool isPseudoPatient(const QString& ptid);

    // Report data: columns stime, ptid, knjname, nextcare, statusname (and drid,
    // drname for the grouped data, one group per doctor or item).
    static report::ReportData flatData(const QList<ScheduleRow>& rows);
    static report::ReportData groupedData(const QList<ScheduleGroup>& groups);

    // "yyyy年MM月dd日(曜)", the shown day of the headings.
    static QString dayCaption(const QDate& day);
    // "発行年月日  yyyy年MM月dd日", the issue line.
    static QString issueCaption(const QDate& today);

private:
    db::Connection& m_cn;
};
