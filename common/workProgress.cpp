#include "common/workProgress.h"

#include "common/msgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

WorkProgress* g_current = nullptr;   // the innermost work running
int g_showAfter = 1000;
int g_paintEvery = 50;               // at most this often a shown window is painted again
std::function<void(int)> g_watcher;

// The progress window: nothing in it to press, and neither Esc nor its frame
// closes it; it goes when the work ends.
class ProgressWindow : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// What the window system asks to paint, and what the user presses (which the
// modal window takes): no timer, no socket (the signal of the session's end
// among them) is served.
void paintWindows()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
}

} // namespace

WorkProgress::WorkProgress(const QString& text, int steps)
    : m_text(text), m_steps(std::max(steps, 1)), m_outer(g_current)
{
    g_current = this;
    if (!m_outer)
        m_running.start();
}

WorkProgress::~WorkProgress()
{
    g_current = m_outer;
    delete m_window.data();
}

void WorkProgress::step()
{
    m_done = std::min(m_done + 1, m_steps);
    WorkProgress* root = this;
    while (root->m_outer)
        root = root->m_outer;
    root->repaint();
}

int WorkProgress::permille()
{
    double done = 0;
    for (const WorkProgress* w = g_current; w; w = w->m_outer)
        done = std::min((w->m_done + done) / w->m_steps, 1.0);
    return int(std::lround(done * 1000));
}

void WorkProgress::setTiming(int showAfterMs, int paintEveryMs)
{
    g_showAfter = showAfterMs;
    g_paintEvery = paintEveryMs;
}

void WorkProgress::setWatcher(std::function<void(int)> watcher)
{
    g_watcher = std::move(watcher);
}

void WorkProgress::repaint()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const qint64 now = m_running.elapsed();
    if (!m_window && now < g_showAfter)
        return;
    // The end of the work is always shown.
    const int value = permille();
    if (m_window && m_painted >= 0 && now - m_painted < g_paintEvery && value < 1000)
        return;
    if (!m_window) {
        auto* w = new ProgressWindow(QApplication::activeWindow(),
                                     Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        w->setObjectName(QStringLiteral("WorkProgress"));
        w->setWindowTitle(msgbox::kTitle);
        w->setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(w);
        m_label = new QLabel((m_text.isEmpty() ? QStringLiteral("処理しています。") : m_text)
                                 + QStringLiteral("\nしばらくお待ちください。"),
                             w);
        m_label->setObjectName(QStringLiteral("lblWork"));
        m_bar = new QProgressBar(w);
        m_bar->setObjectName(QStringLiteral("barWork"));
        m_bar->setRange(0, 1000);
        m_bar->setFormat(QStringLiteral("%p%"));
        m_bar->setMinimumWidth(320);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        m_window = w;
        w->show();
    }
    m_bar->setValue(value);
    m_painted = now;
    paintWindows();
    if (g_watcher)
        g_watcher(value);
}
