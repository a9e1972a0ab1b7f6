#pragma once
// "Today" as the widgets see it (the day a date box's calendar opens on when
// the box is empty). The program points it at its own clock at start-up, so
// that tests that set the clock see the same day here; until then it is the
// system date.

#include <QDate>

#include <functional>

namespace widgets {

void setTodayFunction(std::function<QDate()> today);
QDate today();

} // namespace widgets
