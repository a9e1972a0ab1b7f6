#pragma once
// Picking a day of a month calendar as a desk does: a mouse click on the day's
// cell, and the tip the cell shows when the pointer rests on it.

#include "platform/widgets/monthcalendar.h"

#include <QCalendarWidget>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

namespace testsupport {

// The cell of a day of the shown month. Days 8 to 22 stand once on a page,
// so the day number finds them; other days are not looked for.
inline QModelIndex dayCell(widgets::MonthCalendar& cal, const QDate& day)
{
    auto* view = cal.calendarWidget()->findChild<QTableView*>();
    if (!view || day.day() < 8 || day.day() > 22 || day.month() != cal.shownMonth())
        return {};
    QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            if (m->data(i, Qt::DisplayRole).toString() == QString::number(day.day()))
                return i;
        }
    return {};
}

// Clicks the day (shown month, days 8 to 22); false when it is not on the page.
inline bool clickDay(widgets::MonthCalendar& cal, const QDate& day)
{
    const QModelIndex i = dayCell(cal, day);
    if (!i.isValid())
        return false;
    auto* view = cal.calendarWidget()->findChild<QTableView*>();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(i).center());
    return cal.selectedDate() == day;
}

// The tip shown when the pointer rests on the day's cell ("" for none).
inline QString dayTipShown(widgets::MonthCalendar& cal, const QDate& day)
{
    const QModelIndex i = dayCell(cal, day);
    // A cell without a tip shows none (a tip still fading out aside).
    if (!i.isValid() || i.data(Qt::ToolTipRole).toString().isEmpty())
        return {};
    auto* view = cal.calendarWidget()->findChild<QTableView*>();
    QToolTip::hideText();
    const QPoint at = view->visualRect(i).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace testsupport
