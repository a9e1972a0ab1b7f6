#pragma once
// What the settings save tests share: the clinic's Monday and clock time,
// query shortcuts on gadoCn and the weekday rows of a settings input.

#include "common/dailyClosing.h"
#include "tests/support/closinghost.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "settings/systemSave.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace testsupport::settingsfixture {

// Monday 3 June 2024; a 6-day horizon reaches Sunday 9 June.
inline const QDate kMon(2024, 6, 3);
inline const QDateTime kNow(kMon, QTime(9, 15, 0));

inline int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

// Rows of a query as "a|b|c" texts (Null as "<null>").
inline QStringList rows(const QString& sql)
{
    QStringList out;
    QSqlQuery q = gadoCn->query(sql);
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// An open weekday with one or two sessions.
inline settingsave::WeekInput day(const QString& s1, const QString& e1, const QString& s2 = {},
                                  const QString& e2 = {})
{
    settingsave::WeekInput w;
    w.start1 = s1;
    w.end1 = e1;
    w.start2 = s2;
    w.end2 = e2;
    return w;
}

// A weekday closed every week.
inline settingsave::WeekInput closedDay()
{
    settingsave::WeekInput w;
    w.closed = true;
    w.weeks = {true, true, true, true, true};
    return w;
}

// Runs the daily closing of day d as the main window's button does (its
// messages answered, none kept): the checked-in bookings up to d go into the
// visit history and d becomes the last closed day. True when it committed.
inline bool closeDay(const QDate& d)
{
    QuietClosingHost host;
    if (GfncGetSysOpe(host.settings, gadoCn) != -1)
        return false;
    msgbox::Script answers({6, 6, 6});
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    return closing.fncDaily(d) == -1;
}

} // namespace testsupport::settingsfixture
