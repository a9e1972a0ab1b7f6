/*
 * Keeps one replaceable date function in a local static; while it is empty, today() gives the
 * system date.
 */
#include "platform/widgets/today.h"

namespace widgets {

namespace {

std::function<QDate()>& todayFunction()
{
    static std::function<QDate()> f;
    return f;
}

} // namespace

void setTodayFunction(std::function<QDate()> today)
{
    todayFunction() = std::move(today);
}

QDate today()
{
    const auto& f = todayFunction();
    return f ? f() : QDate::currentDate();
}

} // namespace widgets
