// Preloaded into the real program by the session-end tests. It tells each
// window as it first shows ("typist: shown <objectName>" on standard error).
// Once the main window shows, it types the text of KORVO_TYPIST_TEXT at the
// end of its memo box as an input method commits it (the box keeps the focus
// it has; nothing leaves the box, so nothing saves it) and writes
// "typist: typed"; then it presses the main window's button named by
// KORVO_TYPIST_PRESS, as a click would.

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

void tell(const QString& line)
{
    std::fputs(qPrintable(QStringLiteral("typist: ") + line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

// Types and presses in the main window once; true when done.
bool workOn(QWidget* main)
{
    auto* memo = main->findChild<QPlainTextEdit*>(QStringLiteral("txtMemo"));
    if (!memo)
        return false;
    const QString text = qEnvironmentVariable("KORVO_TYPIST_TEXT");
    if (!text.isEmpty()) {
        memo->moveCursor(QTextCursor::End);
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(memo, &typed);
        tell(QStringLiteral("typed"));
    }
    const QString press = qEnvironmentVariable("KORVO_TYPIST_PRESS");
    if (!press.isEmpty()) {
        // After this tick: the window the button opens runs its own loop.
        QPointer<QAbstractButton> button = main->findChild<QAbstractButton*>(press);
        QTimer::singleShot(0, QCoreApplication::instance(), [button] {
            if (button)
                button->click();
        });
    }
    return true;
}

void watchTheWindows()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    auto seen = std::make_shared<QSet<QString>>();
    auto worked = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [seen, worked] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->objectName().isEmpty())
                continue;
            if (!seen->contains(w->objectName())) {
                seen->insert(w->objectName());
                tell(QStringLiteral("shown ") + w->objectName());
            }
            if (!*worked && w->objectName() == QLatin1String("frmMain"))
                *worked = workOn(w);
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchTheWindows)
