#pragma once
// A checked-in booking of the program rewritten as the outside telephone
// system may store it, for the tests that show the daily closing and its
// guards reading it alike:
//   "number, startf Null"   its frames keep their number, startf is Null
//   "no number"             no booking number (rsvid Null)
//   "day 2024/5/13"         its day without zero padding
// Each is a visit the daily closing copies into the history.

#include "common/mdlDB.h"
#include "common/mdlGlobal.h"

#include <QDate>
#include <QString>
#include <QTest>

namespace testsupport::visitkinds {

// The rows of a data table with the column "kind"; program: also the
// program's own booking, unchanged.
inline void addRows(bool program = false)
{
    QTest::addColumn<QString>("kind");
    if (program)
        QTest::newRow("program's booking") << QString();
    QTest::newRow("number, startf Null") << QStringLiteral("startf Null");
    QTest::newRow("no number") << QStringLiteral("no number");
    QTest::newRow("day without zero padding") << QStringLiteral("unpadded day");
}

// Rewrites the frames of booking rsvid on day as kind stores them.
inline void rewrite(const QString& kind, qint64 rsvid, const QDate& day)
{
    if (kind == QLatin1String("startf Null"))
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET startf = NULL, gid = 'C' WHERE rsvid = ?"), {rsvid});
    else if (kind == QLatin1String("no number"))
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, gid = 'C' WHERE rsvid = ?"), {rsvid});
    else if (kind == QLatin1String("unpadded day"))
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ?, gid = 'C' WHERE rsvid = ?"),
                        {QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day()), rsvid});
}

} // namespace testsupport::visitkinds
