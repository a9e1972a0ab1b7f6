// Preloaded into the real program by the session-end tests: once the main
// window shows, types the text of KORVO_TYPIST_TEXT at the end of its memo box
// as an input method commits it (the box keeps the focus it has; nothing leaves
// the box, so nothing saves it), then writes "typist: typed" to standard error.

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void typeWhenTheMainWindowShows()
{
    const QString text = qEnvironmentVariable("KORVO_TYPIST_TEXT");
    if (text.isEmpty())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("frmMain") || !w->isVisible())
                continue;
            auto* memo = w->findChild<QPlainTextEdit*>(QStringLiteral("txtMemo"));
            if (!memo)
                continue;
            timer->stop();
            memo->moveCursor(QTextCursor::End);
            QInputMethodEvent typed;
            typed.setCommitString(text);
            QCoreApplication::sendEvent(memo, &typed);
            std::fputs("typist: typed\n", stderr);
            std::fflush(stderr);
            return;
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(typeWhenTheMainWindowShows)
