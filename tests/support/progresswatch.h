#pragma once
// Watches long work as the desk sees it: its progress window shown from the
// first step on (not after a second) and painted at every step, the paints of
// its bar, the bar's value at each step, and whether the window was still up
// when a box came.

#include "common/msgbox.h"
#include "common/workProgress.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace testsupport {

class ProgressWatch : public QObject {
public:
    ProgressWatch()
    {
        WorkProgress::setTiming(0, 0);
        WorkProgress::setWatcher([this](int permille) {
            values << permille;
            QWidget* modal = QApplication::activeModalWidget();
            const auto* bar = modal ? modal->findChild<QProgressBar*>(QStringLiteral("barWork")) : nullptr;
            if (!modal || modal->objectName() != QLatin1String("WorkProgress") || !modal->isVisible() || !bar
                || bar->value() != permille)
                notShown << permille;
            // To look at: the window half way, as a picture.
            if (modal && permille >= 500 && !m_pictured && qEnvironmentVariableIsSet("KORVO_PROGRESS_PNG")) {
                m_pictured = true;
                modal->grab().save(qEnvironmentVariable("KORVO_PROGRESS_PNG"));
            }
        });
        qApp->installEventFilter(this);
    }
    ~ProgressWatch() override
    {
        qApp->removeEventFilter(this);
        WorkProgress::setWatcher({});
        WorkProgress::setTiming(1000, 50);
    }

    // Call from a box's shown-callback: a progress window still up then is
    // a box asked in the middle of the work.
    void boxShown()
    {
        if (windowUp())
            boxDuringWork = true;
    }

    static bool windowUp()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WorkProgress") && w->isVisible())
                return true;
        return false;
    }

    // Empty when the work showed its progress as it should; else what was wrong.
    QString problems() const
    {
        if (values.size() < 3)
            return QStringLiteral("%1 steps shown").arg(values.size());
        for (int i = 1; i < values.size(); ++i)
            if (values.at(i) < values.at(i - 1))
                return QStringLiteral("the bar went back from %1 to %2").arg(values.at(i - 1)).arg(values.at(i));
        if (values.last() != 1000)
            return QStringLiteral("the bar ended at %1").arg(values.last());
        if (!notShown.isEmpty())
            return QStringLiteral("no modal progress window showing %1").arg(notShown.first());
        if (paints < 2)
            return QStringLiteral("the bar was painted %1 times").arg(paints);
        if (boxDuringWork)
            return QStringLiteral("a box came while the progress window was up");
        if (windowUp())
            return QStringLiteral("the progress window stayed after the work");
        return {};
    }

    QList<int> values;     // the bar at each paint, in thousandths
    QList<int> notShown;   // values painted without the window up, modal
    int paints = 0;        // paint events of the bar
    bool boxDuringWork = false;

private:
    bool m_pictured = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("barWork"))
            ++paints;
        return false;
    }
};

} // namespace testsupport
