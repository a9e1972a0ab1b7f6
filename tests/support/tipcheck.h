#pragma once
// The tip a widget gives where the pointer rests on it: the tip event sent as
// the pointer would send it, near the widget's left edge and halfway down.

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>

namespace testsupport {

// The text of the tip shown, or the empty text when none is shown.
inline QString tipAt(QWidget* w)
{
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
    const QPoint at(5, w->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &help);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return tip;
}

} // namespace testsupport
