#include "common/msgbox.h"

#include "common/mdlDB.h"
#include "platform/report/output.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace msgbox {

namespace {

struct ScriptState {
    QList<int> answers;
    QList<Shown> shown;
    int unanswered = 0;
    int wrong = 0;
    std::function<void(const Shown&)> onShown;
};

ScriptState* g_script = nullptr;
QList<Shown> g_unattended;
int g_open = 0;                  // boxes shown and not yet answered
bool g_nobodyThere = false;      // the session is ending the program
int g_onScreen = 0;              // tests: real boxes on any platform
Repeating* g_task = nullptr;     // the repeated task whose tick is running
QString g_details;               // the details of the boxes shown (Details)

// Counts a box as open while it lives.
struct OpenBox {
    OpenBox() { ++g_open; }
    ~OpenBox() { --g_open; }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
};

// A box that reports a failure: OK alone, without the information icon.
// Questions and notices are never held back by a repeated task (a question's
// default answer must never be taken for the user's).
bool reportsFailure(int style)
{
    return (style & 0xF) == 0 && (style & 0xF0) != 64;
}

// A box where nobody answers (a test): one shown inside a transaction of the
// main connection ends the run, naming the box.
void requireNoTransaction(const QString& text)
{
    if (!gadoCn || !gadoCn->isOpen() || !gadoCn->inTransaction())
        return;
    const QString shownText = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    qFatal("A message box was shown inside a transaction of the main connection:\n%s\n"
           "Commit or roll back before the box is shown: at a desk it would hold every other desk "
           "until it is answered.",
           qPrintable(shownText));
}

// Whether a person could answer a box here.
bool canShow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QMessageBox::StandardButton standardOf(int button)
{
    switch (button) {
    case OK: return QMessageBox::Ok;
    case Cancel: return QMessageBox::Cancel;
    case Abort: return QMessageBox::Abort;
    case Retry: return QMessageBox::Retry;
    case Ignore: return QMessageBox::Ignore;
    case Yes: return QMessageBox::Yes;
    case No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// Captions as the Japanese system draws them.
QString captionOf(int button)
{
    switch (button) {
    case OK: return QStringLiteral("OK");
    case Cancel: return QStringLiteral("キャンセル");
    case Abort: return QStringLiteral("中止(&A)");
    case Retry: return QStringLiteral("再試行(&R)");
    case Ignore: return QStringLiteral("無視(&I)");
    case Yes: return QStringLiteral("はい(&Y)");
    case No: return QStringLiteral("いいえ(&N)");
    default: return {};
    }
}

QMessageBox::Icon iconOf(int style)
{
    switch (style & 0xF0) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A box nobody answers: written to the program's log and answered with the
// given button.
void logUnanswered(const QString& text)
{
    qWarning().noquote() << "message box (unattended):" << QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

int unattendedAnswer(const QString& text, const QString& title, int style, int answer)
{
    logUnanswered(text);
    g_unattended << Shown{text, title, style, answer, g_details};
    return answer;
}

} // namespace

int execBox(const QString& text, int style, const QString& title, StopsWith stops)
{
    QString shownText = text;
    shownText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shownText.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(iconOf(style), title, shownText, QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    if (!g_details.isEmpty())
        box.setDetailedText(g_details);
    // Closing the box (Esc, its frame's ×, the desktop's close request)
    // answers as nobody's answer does: with the button that stops.
    const int escape = stoppingButton(style, stops);
    QHash<QAbstractButton*, int> numbers;
    for (int b : buttonsOf(style)) {
        QPushButton* button = box.addButton(standardOf(b));
        button->setText(captionOf(b));
        numbers.insert(button, b);
        if (b == defaultButton(style))
            box.setDefaultButton(button);
        if (b == escape)
            box.setEscapeButton(button);
    }
    const OpenBox open;
    box.exec();
    if (!box.clickedButton() && g_nobodyThere) {
        // The program is ending and ended the box's loop: nobody answered it.
        return unattendedAnswer(text, title, style, stoppingButton(style, stops));
    }
    return numbers.value(box.clickedButton(), escape);
}

int show(const QString& text, int style, const QString& title, StopsWith stops)
{
    if (g_task && reportsFailure(style)) {
        // A failure the repeated task has already shown stays unseen.
        if (repeated(text))
            return defaultButton(style);
        g_task->m_shown << text;
    }
    const bool shownOnScreen = canShow() || g_onScreen > 0;
    if (g_script || !canShow())
        requireNoTransaction(text);
    if (g_nobodyThere)
        return unattendedAnswer(text, title, style, stoppingButton(style, stops));
    if (!g_script && !shownOnScreen)
        return unattendedAnswer(text, title, style, defaultButton(style));
    if (g_script) {
        Shown s{text, title, style, 0, g_details};
        const QList<int> set = buttonsOf(style);
        if (g_script->onShown) {
            const OpenBox open;
            const std::function<void(const Shown&)> callback = g_script->onShown;
            callback(s);
        }
        if (g_nobodyThere) {
            // The end came while the box was open: nobody answered it, and no
            // queued answer is used up.
            logUnanswered(text);
            s.answer = stoppingButton(style, stops);
        } else if (g_script->answers.isEmpty()) {
            s.answer = defaultButton(style);
            ++g_script->unanswered;
        } else {
            const int answer = g_script->answers.takeFirst();
            if (set.contains(answer)) {
                s.answer = answer;
            } else {
                s.answer = defaultButton(style);
                ++g_script->wrong;
            }
        }
        g_script->shown << s;
        return s.answer;
    }
    return execBox(text, style, title, stops);
}

bool isOpen()
{
    return g_open > 0;
}

Details::Details(const QString& text)
{
    g_details = text;
}

Details::~Details()
{
    g_details.clear();
}

StandsForBox::StandsForBox()
{
    ++g_open;
}

StandsForBox::~StandsForBox()
{
    --g_open;
}

QList<int> buttonsOf(int style)
{
    switch (style & 0xF) {
    case 1: return {OK, Cancel};
    case 2: return {Abort, Retry, Ignore};
    case 3: return {Yes, No, Cancel};
    case 4: return {Yes, No};
    case 5: return {Retry, Cancel};
    default: return {OK};
    }
}

int defaultButton(int style)
{
    const QList<int> set = buttonsOf(style);
    const int index = (style >> 8) & 0xF;
    return index < set.size() ? set.at(index) : set.first();
}

int stoppingButton(int style, StopsWith stops)
{
    const QList<int> set = buttonsOf(style);
    if (set.contains(stops.button))
        return stops.button;
    for (int b : {int(Cancel), int(No), int(Abort)})
        if (set.contains(b))
            return b;
    return OK;
}

Script::Script(QList<int> answers)
{
    Q_ASSERT(!g_script);
    g_script = new ScriptState;
    g_script->answers = std::move(answers);
}

Script::~Script()
{
    delete g_script;
    g_script = nullptr;
}

void Script::queue(int answer)
{
    g_script->answers << answer;
}

const QList<Shown>& Script::shown() const
{
    return g_script->shown;
}

QString Script::lastText() const
{
    return g_script->shown.isEmpty() ? QString() : g_script->shown.constLast().text;
}

int Script::unanswered() const
{
    return g_script->unanswered;
}

int Script::wrongAnswers() const
{
    return g_script->wrong;
}

void Script::clear()
{
    g_script->shown.clear();
    g_script->answers.clear();
    g_script->unanswered = 0;
    g_script->wrong = 0;
}

void Script::onShown(std::function<void(const Shown&)> callback)
{
    g_script->onShown = std::move(callback);
}

OnScreen::OnScreen()
{
    ++g_onScreen;
}

OnScreen::~OnScreen()
{
    --g_onScreen;
}

QList<Shown>& unattended()
{
    return g_unattended;
}

void setNobodyThere(bool on)
{
    g_nobodyThere = on;
}

bool nobodyThere()
{
    return g_nobodyThere;
}

widgets::EntryRefusalNotice installEntryNotices()
{
    return widgets::setEntryRefusalNotice([](QWidget* box, const QString& message) {
        QPointer<QWidget> self(box);
        QTimer::singleShot(0, box, [self, message] {
            if (self)
                show(message, 48);
        });
    });
}

void installPrintNotices()
{
    report::setPrintFailureNotice([](QWidget*, const report::PrintToFileFailure& failure) {
        show(report::printFailureText(failure, QChar(13)), 48);
    });
}

Repeating::Tick::Tick(Repeating& task) : m_task(task), m_outer(g_task), m_runs(!isOpen())
{
    if (!m_runs)
        return;
    m_task.m_failedThisTick = false;
    g_task = &m_task;
}

Repeating::Tick::~Tick()
{
    if (!m_runs)
        return;
    g_task = m_outer;
    // A run without a box: the failures shown before have cleared.
    if (!m_task.m_failedThisTick)
        m_task.m_shown.clear();
}

bool repeated(const QString& text)
{
    if (!g_task)
        return false;
    g_task->m_failedThisTick = true;
    return g_task->m_shown.contains(text);
}

} // namespace msgbox
