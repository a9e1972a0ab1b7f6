#pragma once
// A small clinic for tests: the settings row, doctors or items, the weekly
// pattern, dated closed and open days, patients, and optionally the frames.
//
//   KORVO_FRESH_DB(tdb);
//   QCOMPARE(GfncDbConnect("DSN=KORVO;"), -1);
//   testsupport::Clinic()
//       .frameCode(4)                              // 10-minute frames
//       .horizon(13)                               // maxrsv
//       .doctor(1, 2).doctor(2, 1)                 // drid, places per slot
//       .week(2, "09:00", "12:00", "14:00", "18:00")   // Monday
//       .closedWeekday(1)                          // Sunday
//       .holiday(QDate(2024, 5, 3))                // national holiday
//       .build();                                  // on gadoCn; throws db::Error
//   testsupport::Clinic::generateFrames(QDate(2024, 5, 1));   // -1 ok
//
// The weekly pattern starts from the set-up script's rows (Sunday closed,
// Monday to Saturday 09:00-12:00 and 14:00-18:00); week(), closedWeekday(),
// closedOnWeeks() and noWeekRow() replace the row of one weekday. An empty time
// text is stored as Null. Dates are full dates and stored as "yyyy/mm/dd".

#include "platform/db/connection.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace testsupport {

class Clinic {
public:
    // Defaults: a set-up clinic (Initf 1) named "テスト歯科", 30-minute frames
    // (minitime 2), a 14-day horizon, reservations per doctor, lastday Null,
    // no doctor, the row 9999 (all) written with the doctors.
    Clinic();

    // Settings row.
    Clinic& name(const QString& dentname);
    Clinic& frameCode(int minitime);        // 1: 60, 2: 30, 3: 15, 4: 10 minutes
    Clinic& horizon(int maxrsv);
    Clinic& lastDay(const QDate& day);      // SYS_OPE.lastday
    Clinic& reservedIds(const QString& dronlyid, const QString& adminonlyid);
    // Any other column of SYS_OPE (a null QVariant stores Null).
    Clinic& set(const QString& column, const QVariant& value);

    // Reservations per doctor (the default): one DOCTOR row per call.
    Clinic& doctor(int drid, int rsvmax, const QString& drname = {});
    // Reservations per item: items 1 to count (rsvmax 1 each), chairnum = count.
    Clinic& items(int count, const QString& word = QStringLiteral("チェア"));
    // Leaves out the pseudo row 9999 (all), which a settings save always writes.
    Clinic& withoutAllRow();

    // Weekly pattern, day 1 Sunday to 7 Saturday.
    Clinic& week(int day, const QString& start1, const QString& end1, const QString& start2 = {},
                 const QString& end2 = {});
    // The same hours for Monday to Saturday; Sunday stays as it is.
    Clinic& weekdays(const QString& start1, const QString& end1, const QString& start2 = {},
                     const QString& end2 = {});
    Clinic& closedWeekday(int day);
    // CLOSEF 2: closed on the listed weeks of the month (1-5), open on the
    // others with the given hours.
    Clinic& closedOnWeeks(int day, const QList<int>& weeks, const QString& start1 = QStringLiteral("09:00"),
                          const QString& end1 = QStringLiteral("12:00"), const QString& start2 = {},
                          const QString& end2 = {});
    // A raw WEEK row, for rows the settings window would never write.
    Clinic& weekRow(int day, const QVariant& closef, const QList<QVariant>& weeks, const QString& start1 = {},
                    const QString& end1 = {}, const QString& start2 = {}, const QString& end2 = {});
    Clinic& noWeekRow(int day);

    // Calendar: htype 0 national holiday, 1 other closed day (null: Null).
    Clinic& holiday(const QDate& day, const QVariant& htype = 0, const QString& hname = {});
    Clinic& openDay(const QDate& day, int htype = 2, const QString& hname = {});

    // Patients with the given 8-digit numbers (KnjName optional).
    Clinic& patient(const QString& ptid, const QString& knjname = {});

    // Writes everything in one transaction on cn, or on gadoCn. Throws db::Error.
    void build(db::Connection& cn) const;
    void build() const;

    // Runs the frame generator for base inside its own transaction on gadoCn
    // and commits on success, rolls back otherwise. Returns its status.
    static int generateFrames(const QDate& base);

    // The patient's name as stored now (what a desk reading the list now is
    // shown); empty for no row. Throws db::Error.
    static QString patientName(const QString& ptid);

    // "yyyy/mm/dd", as every date is stored.
    static QString ymd(const QDate& day) { return day.toString(QStringLiteral("yyyy/MM/dd")); }

private:
    struct WeekRow {
        bool present = true;
        QVariant closef;
        QList<QVariant> weeks;
        QString start1, end1, start2, end2;
    };
    struct Doctor {
        int drid;
        int rsvmax;
        QString drname;
    };
    struct DatedDay {
        QDate day;
        QVariant htype;
        QString hname;
    };

    QMap<QString, QVariant> m_settings;  // column -> value
    QList<Doctor> m_doctors;
    bool m_allRow = true;
    QMap<int, WeekRow> m_week;  // day -> replacement row
    QList<DatedDay> m_holidays;
    QList<DatedDay> m_openDays;
    QList<QPair<QString, QString>> m_patients;
};

} // namespace testsupport
