#pragma once
// The program's clock: every "now" and "today" comes from here, so that tests
// can set the time.

#include <QDateTime>

namespace Clock {

QDateTime now();
QDate today();
// Freezes the clock at t (tests). An invalid t returns to the system clock.
void set(const QDateTime& t);
// Moves a frozen clock forward.
void advance(qint64 seconds);

} // namespace Clock
