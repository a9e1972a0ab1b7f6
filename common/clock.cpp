#include "common/clock.h"

#include "platform/widgets/today.h"

namespace {
QDateTime g_fixed;

// The input boxes take "today" from the program's clock too.
const bool g_widgetsToday = (widgets::setTodayFunction(&Clock::today), true);
}

namespace Clock {

QDateTime now()
{
    return g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void set(const QDateTime& t)
{
    g_fixed = t;
}

void advance(qint64 seconds)
{
    if (g_fixed.isValid())
        g_fixed = g_fixed.addSecs(seconds);
}

} // namespace Clock
