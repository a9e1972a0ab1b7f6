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
#include <memory>

namespace {

// The program's timings: the window opens once the work has run for this
// long, and the event loop runs at most this often.
constexpr int kShowAfterMs = 700;
constexpr int kEveryMs = 40;
int g_showAfterMs = kShowAfterMs;
int g_everyMs = kEveryMs;

// The windows' loop runs, the work's own input excepted: nothing but the
// progress window takes a click or a key (it is application-modal).
void runLoop()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

namespace workprogress {

// The progress window: the work's title, what it does now, a bar, and the
// stop button. Esc and the window's × ask for a stop where the stage allows
// one, and are ignored where it does not.
class Window : public QDialog {
public:
    Window(QWidget* parent, const QString& title, bool* stop) : QDialog(parent), m_stop(stop)
    {
        setWindowTitle(msgbox::kTitle);
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        auto* head = new QLabel(title, this);
        head->setObjectName(QStringLiteral("lblTitle"));
        lblStage = new QLabel(this);
        lblStage->setObjectName(QStringLiteral("lblStage"));
        barWork = new QProgressBar(this);
        barWork->setObjectName(QStringLiteral("barWork"));
        barWork->setMinimumWidth(360);
        cmdStop = new QPushButton(QStringLiteral("中止(&S)"), this);
        cmdStop->setObjectName(QStringLiteral("cmdStop"));
        layout->addWidget(head);
        layout->addWidget(lblStage);
        layout->addWidget(barWork);
        layout->addWidget(cmdStop, 0, Qt::AlignRight);
        connect(cmdStop, &QPushButton::clicked, this, [this] { askStop(); });
    }

    void askStop()
    {
        if (cmdStop->isEnabled()) {
            *m_stop = true;
            cmdStop->setEnabled(false);
            lblStage->setText(QStringLiteral("中止しています…"));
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

WorkProgress::WorkProgress(QWidget* parent, const QString& name, const QString& title)
    : m_parent(parent), m_name(name), m_title(title)
{
    m_clock.start();
}

WorkProgress::~WorkProgress()
{
    delete m_window.data();
}

void WorkProgress::setTimings(int showAfterMs, int everyMs)
{
    g_showAfterMs = showAfterMs < 0 ? kShowAfterMs : showAfterMs;
    g_everyMs = everyMs < 0 ? kEveryMs : everyMs;
}

void WorkProgress::stage(const QString& text, qsizetype steps, bool stoppable)
{
    m_text = text;
    m_steps = steps;
    m_stoppable = stoppable;
    if (m_window) {
        m_window->lblStage->setText(m_stop ? QStringLiteral("中止しています…") : text);
        m_window->barWork->setRange(0, int(std::max<qsizetype>(steps, 0)));
        m_window->barWork->setValue(0);
        m_window->cmdStop->setEnabled(stoppable && !m_stop);
    }
    m_lastRun = -1;
    step(0);
}

bool WorkProgress::step(qsizetype done)
{
    const qint64 now = m_clock.elapsed();
    if (m_lastRun >= 0 && now - m_lastRun < g_everyMs)
        return !m_stop;
    if (!m_window && now < g_showAfterMs)
        return !m_stop;
    if (!m_window && !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return !m_stop;
    m_lastRun = now;
    if (!m_window)
        open();
    m_window->barWork->setValue(int(std::min(done, m_steps)));
    runLoop();
    return !m_stop;
}

void WorkProgress::open()
{
    m_window = new workprogress::Window(m_parent, m_title, &m_stop);
    m_window->setObjectName(m_name);
    m_window->lblStage->setText(m_text);
    m_window->barWork->setRange(0, int(std::max<qsizetype>(m_steps, 0)));
    m_window->cmdStop->setEnabled(m_stoppable);
    m_standsForBox = std::make_unique<msgbox::StandsForBox>();
    m_window->show();
}
