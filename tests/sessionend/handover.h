#pragma once
// For the real program the session-end tests start, preloaded with it: the
// start-up window hands over to the main window as soon as its hand-over
// timer is running, through the timer's own time-out, instead of seven
// seconds later; those seconds stand for nothing these tests look at. With
// KORVO_START_AS_IS set the start keeps its seconds (a test of the start-up
// window itself).

#include <QApplication>
#include <QTimer>
#include <QWidget>

inline void handOverAtOnce()
{
    if (qEnvironmentVariableIsSet("KORVO_START_AS_IS"))
        return;
    auto* look = new QTimer(QCoreApplication::instance());
    look->setInterval(10);
    QObject::connect(look, &QTimer::timeout, look, [look] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("frmSplash"))
                continue;
            auto* handOver = w->findChild<QTimer*>(QStringLiteral("tmrSplash"));
            if (!handOver || !handOver->isActive())
                continue;
            handOver->start(0);
            look->stop();
            look->deleteLater();
            return;
        }
    });
    look->start();
}
