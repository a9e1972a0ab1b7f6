#pragma once
// The outside telephone system's two bookings of one patient, one right after
// the other, both without a number and with startf Null: the first (one
// frame) cancelled, the second (two frames) checked in. The checked-in one is
// a visit of its own, whatever the day's spelling and whether it is on the
// same place or another. Shared by the tests of the daily closing and of the
// writes its guard protects.
//   column "unpadded"    the frames' day stored without zero padding
//   column "otherPlace"  the checked-in booking on place 2, the cancelled on 1

#include "common/mdlDB.h"
#include "common/mdlGlobal.h"

#include <QDate>
#include <QString>
#include <QTest>

namespace testsupport::cancelledbefore {

inline void addRows()
{
    QTest::addColumn<bool>("unpadded");
    QTest::addColumn<bool>("otherPlace");
    QTest::newRow("same place") << false << false;
    QTest::newRow("same place, day not zero-padded") << true << false;
    QTest::newRow("other place") << false << true;
    QTest::newRow("other place, day not zero-padded") << true << true;
}

// The end of the frame of drid, day, place ttno that starts at stime.
inline QString endOf(int drid, const QDate& day, int ttno, const QString& stime)
{
    return gadoCn
        ->scalar(QStringLiteral("SELECT etime FROM RESERV WHERE drid = ? AND tymd = ? AND ttno = ? AND stime = ?"),
                 {drid, day.toString(QStringLiteral("yyyy/MM/dd")), ttno, stime})
        .toString();
}

// Lays the two bookings of ptid on the frames of drid on day, the cancelled
// one starting at `at` on place 1; returns the checked-in booking's start.
// The frames must be free and zero-padded before.
inline QString lay(int drid, const QDate& day, const QString& at, const QString& ptid, bool unpadded,
                   bool otherPlace)
{
    const QString ymd = day.toString(QStringLiteral("yyyy/MM/dd"));
    const int place = otherPlace ? 2 : 1;
    const QString second = endOf(drid, day, 1, at);
    const QString third = endOf(drid, day, place, second);
    QTest::qVerify(!second.isEmpty() && !third.isEmpty(), "frames", "", __FILE__, __LINE__);
    const QString sql = QStringLiteral("UPDATE RESERV SET ptid = ?, status = ?, startf = NULL, rsvid = NULL, gid = 'C' "
                                       "WHERE drid = ? AND tymd = ? AND ttno = ? AND stime = ?");
    gadoCn->execute(sql, {ptid, 2, drid, ymd, 1, at});
    gadoCn->execute(sql, {ptid, 1, drid, ymd, place, second});
    gadoCn->execute(sql, {ptid, 1, drid, ymd, place, third});
    if (unpadded)
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE tymd = ? AND ptid = ?"),
                        {QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day()), ymd, ptid});
    return second;
}

} // namespace testsupport::cancelledbefore
