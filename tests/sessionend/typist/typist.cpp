// Preloaded into the real program by the session-end tests. The start-up
// window hands over at once (handover.h). It tells each window as it first
// shows ("typist: shown <objectName>" on standard error), and once the first
// of the timers it runs has ticked and the window has done what that tick
// does ("typist: ticked <objectName>"; at once for a window that runs none).
// Once the main window shows, it types the text of KORVO_TYPIST_TEXT at the
// end of its memo box as an input method commits it (the box keeps the focus
// it has; nothing leaves the box, so nothing saves it) and writes
// "typist: typed"; then it presses the main window's button named by
// KORVO_TYPIST_PRESS, as a click would. KORVO_TYPIST_THEN ("window/button")
// presses a button of the window opened so, once it shows; a file dialog is
// answered with the file KORVO_TYPIST_FILE. A message box on the screen is
// told with its text ("typist: box <text>") and left for nobody to answer.

#include "tests/sessionend/handover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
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

// Presses the button of KORVO_TYPIST_THEN in window w once; true when done.
bool pressIn(QWidget* w)
{
    const QStringList then = qEnvironmentVariable("KORVO_TYPIST_THEN").split(QLatin1Char('/'));
    if (then.size() != 2 || w->objectName() != then.first())
        return false;
    QPointer<QAbstractButton> button = w->findChild<QAbstractButton*>(then.last());
    if (!button)
        return false;
    QTimer::singleShot(0, QCoreApplication::instance(), [button] {
        if (button)
            button->click();
    });
    return true;
}

// The open modal box, told once; the open file dialog, answered.
// Tells "ticked <objectName>" after the first tick of the window's running
// timers, or at once when it runs none.
void tellWhenTicked(QWidget* w)
{
    const QString name = w->objectName();
    auto ticked = std::make_shared<bool>(false);
    bool running = false;
    for (QTimer* t : w->findChildren<QTimer*>()) {
        if (!t->isActive())
            continue;
        running = true;
        // Connected after the window's own handler: told once that has run.
        QObject::connect(t, &QTimer::timeout, w, [name, ticked] {
            if (*ticked)
                return;
            *ticked = true;
            tell(QStringLiteral("ticked ") + name);
        });
    }
    if (!running)
        tell(QStringLiteral("ticked ") + name);
}

void lookAtTheModal(QPointer<QWidget>& told)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == told)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        told = modal;
        tell(QStringLiteral("box ") + box->text());
    } else if (auto* files = qobject_cast<QFileDialog*>(modal); files && qEnvironmentVariableIsSet("KORVO_TYPIST_FILE")) {
        // Typed into its name box (a box with the focus keeps its text from
        // selectFile), again at every look until the dialog has taken it.
        const QString path = qEnvironmentVariable("KORVO_TYPIST_FILE");
        files->selectFile(path);
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        QTimer::singleShot(0, files, &QDialog::accept);
    }
}

void watchTheWindows()
{
    handOverAtOnce();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    auto seen = std::make_shared<QSet<QString>>();
    auto worked = std::make_shared<bool>(false);
    auto pressed = std::make_shared<bool>(false);
    auto told = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, timer, [seen, worked, pressed, told] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->objectName().isEmpty())
                continue;
            if (!seen->contains(w->objectName())) {
                seen->insert(w->objectName());
                tell(QStringLiteral("shown ") + w->objectName());
                tellWhenTicked(w);
            }
            if (!*worked && w->objectName() == QLatin1String("frmMain"))
                *worked = workOn(w);
            else if (*worked && !*pressed)
                *pressed = pressIn(w);
        }
        lookAtTheModal(*told);
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchTheWindows)
