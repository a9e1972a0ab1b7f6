#include "common/workProgress.h"

#include "common/msgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The program's timings: the window shows once the work has run for this
// long, and is painted again at most this often.
constexpr int kShowAfterMs = 1000;
constexpr int kPaintEveryMs = 50;
int g_showAfterMs = kShowAfterMs;
int g_paintEveryMs = kPaintEveryMs;
std::function<void(int)> g_watcher;
WorkProgress* g_current = nullptr;  // the innermost work running

const QString kStopping = QStringLiteral("中止しています…");

} // namespace

namespace workprogress {

// The progress window: the work's title where it has one, what it does now,
// a bar, and for work that may be stopped the stop button. Esc and the
// window's × ask for a stop where the stage allows one and are ignored
// elsewhere; the window goes when the work ends.
class Window : public QDialog {
public:
    Window(QWidget* parent, const QString& title, bool stoppable, bool* stop)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_stop(stop)
    {
        setWindowTitle(msgbox::kTitle);
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        if (!title.isEmpty()) {
            auto* head = new QLabel(title, this);
            head->setObjectName(QStringLiteral("lblTitle"));
            layout->addWidget(head);
        }
        lblStage = new QLabel(this);
        lblStage->setObjectName(QStringLiteral("lblStage"));
        barWork = new QProgressBar(this);
        barWork->setObjectName(QStringLiteral("barWork"));
        barWork->setMinimumWidth(360);
        layout->addWidget(lblStage);
        layout->addWidget(barWork);
        if (stoppable) {
            cmdStop = new QPushButton(QStringLiteral("中止(&S)"), this);
            cmdStop->setObjectName(QStringLiteral("cmdStop"));
            layout->addWidget(cmdStop, 0, Qt::AlignRight);
            connect(cmdStop, &QPushButton::clicked, this, [this] { askStop(); });
        }
    }

    void askStop()
    {
        if (cmdStop && cmdStop->isEnabled()) {
            *m_stop = true;
            cmdStop->setEnabled(false);
            lblStage->setText(kStopping);
        }
    }

    QLabel* lblStage = nullptr;
    QProgressBar* barWork = nullptr;
    QPushButton* cmdStop = nullptr;

protected:
    void reject() override { askStop(); }
    void closeEvent(QCloseEvent* event) override
    {
        askStop();
        event->ignore();
    }

private:
    bool* m_stop;
};

} // namespace workprogress

WorkProgress::WorkProgress(const QString& text, int steps)
    : m_text(text), m_steps(std::max(steps, 1)), m_outer(g_current)
{
    g_current = this;
    if (!m_outer)
        m_running.start();
}

WorkProgress::WorkProgress(QWidget* parent, const QString& name, const QString& title)
    : m_parent(parent), m_name(name), m_title(title), m_staged(true), m_outer(g_current)
{
    g_current = this;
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
    root->show(permille());
}

void WorkProgress::stage(const QString& text, qsizetype steps, bool stoppable)
{
    m_text = text;
    m_steps = std::max<qsizetype>(steps, 1);
    m_done = 0;
    m_stoppable = stoppable;
    if (m_window) {
        m_window->lblStage->setText(m_stop ? kStopping : text);
        m_window->barWork->setRange(0, int(m_steps));
        m_window->cmdStop->setEnabled(stoppable && !m_stop);
    }
    m_painted = -1;  // a new stage is shown at once
    step(0);
}

bool WorkProgress::step(qsizetype done)
{
    m_done = std::clamp<qsizetype>(done, 0, m_steps);
    show(permille());
    return !m_stop;
}

int WorkProgress::permille()
{
    double done = 0;
    for (const WorkProgress* w = g_current; w; w = w->m_outer)
        done = std::min((double(w->m_done) + done) / double(w->m_steps), 1.0);
    return int(std::lround(done * 1000));
}

void WorkProgress::setTiming(int showAfterMs, int paintEveryMs)
{
    g_showAfterMs = showAfterMs < 0 ? kShowAfterMs : showAfterMs;
    g_paintEveryMs = paintEveryMs < 0 ? kPaintEveryMs : paintEveryMs;
}

void WorkProgress::setWatcher(std::function<void(int)> watcher)
{
    g_watcher = std::move(watcher);
}

void WorkProgress::show(int value)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const qint64 now = m_running.elapsed();
    if (!m_window && now < g_showAfterMs)
        return;
    // The end of work with no stop is always shown.
    if (m_window && m_painted >= 0 && now - m_painted < g_paintEveryMs && (m_staged || value < 1000))
        return;
    if (!m_window) {
        // Work with no stop shows over the window it was started from.
        m_window = new workprogress::Window(m_staged ? m_parent : QApplication::activeWindow(), m_title,
                                            m_staged, &m_stop);
        m_window->setObjectName(m_staged ? m_name : QStringLiteral("WorkProgress"));
        if (m_staged) {
            m_window->lblStage->setText(m_text);
            m_window->barWork->setRange(0, int(m_steps));
            m_window->cmdStop->setEnabled(m_stoppable);
            m_standsForBox = std::make_unique<msgbox::StandsForBox>();
        } else {
            m_window->lblStage->setText((m_text.isEmpty() ? QStringLiteral("処理しています。") : m_text)
                                        + QStringLiteral("\nしばらくお待ちください。"));
            m_window->barWork->setRange(0, 1000);
            m_window->barWork->setFormat(QStringLiteral("%p%"));
        }
        m_window->show();
    }
    m_window->barWork->setValue(m_staged ? int(m_done) : value);
    m_painted = now;
    if (m_staged)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        // What the window system asks to paint, and what the user presses
        // (which the modal window takes): no timer, no socket (the signal of
        // the session's end among them) is served.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    if (g_watcher)
        g_watcher(value);
}
