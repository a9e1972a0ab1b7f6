// Preloaded into the real program by the session-end tests (the start-up
// window handing over at once: handover.h): the desk that cuts a booking in
// the reservation book, as a receptionist does it. Once the
// main window shows it opens the book, right-clicks the first frame whose text
// holds KORVO_DESK_NAME, chooses 切り取り in the menu and answers the question
// Yes, then writes "desk: cut" to standard error. With KORVO_DESK_ASK set it
// then presses the book's close button and leaves the question that names the
// cut booking open ("desk: asking"). Every box it answers is written as
// "desk: box <text>". The program runs on a platform that shows its boxes
// (not offscreen, where nobody could answer them).

#include "tests/sessionend/handover.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("desk: ") + text + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

QWidget* shown(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

// The index of the first cell (column by column, top down) whose text holds name.
QModelIndex cellOf(QAbstractItemView* grid, const QString& name)
{
    const QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c)
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, c);
            if (m->data(i).toString().contains(name))
                return i;
        }
    return {};
}

void rightClick(QAbstractItemView* grid, const QModelIndex& index)
{
    grid->scrollTo(index);
    QWidget* port = grid->viewport();
    const QPointF at = grid->visualRect(index).center();
    const QPointF global = port->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &release);
}

void deskWhenTheMainWindowShows()
{
    handOverAtOnce();
    const QString name = qEnvironmentVariable("KORVO_DESK_NAME");
    if (name.isEmpty())
        return;
    const bool ask = qEnvironmentVariableIsSet("KORVO_DESK_ASK");
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(150);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, name, ask] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (qEnvironmentVariableIsSet("KORVO_DESK_TRACE")) {
            QStringList tops;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    tops << w->objectName() + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className());
            QWidget* modal = QApplication::activeModalWidget();
            QFile trace(qEnvironmentVariable("KORVO_DESK_TRACE"));
            if (trace.open(QIODevice::Append))
                trace.write(QStringLiteral("step %1 %2 modal %3\n")
                                .arg(*step)
                                .arg(tops.join(QLatin1Char(' ')), modal ? QString::fromLatin1(modal->metaObject()->className()) : QString())
                                .toUtf8());
        }
        switch (*step) {
        case 0:
            if (QWidget* main = shown("frmMain")) {
                if (auto* open = main->findChild<QPushButton*>(QStringLiteral("cmdF3"))) {
                    *step = 1;
                    QTimer::singleShot(0, open, &QPushButton::click);
                }
            }
            return;
        case 1: {
            QWidget* book = shown("frmRsvRcpt");
            auto* grid = book ? book->findChild<QAbstractItemView*>(QStringLiteral("grdRsvWeek")) : nullptr;
            if (!grid)
                return;
            const QModelIndex cell = cellOf(grid, name);
            if (!cell.isValid())
                return;
            *step = 2;
            QTimer::singleShot(0, grid, [grid, cell] { rightClick(grid, cell); });
            return;
        }
        case 2:
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) {
                    if (a->objectName() == QLatin1String("smn_Cut") && a->isEnabled()) {
                        *step = 3;
                        // Posted: the command's question opens its own loop,
                        // in which this timer has to run again.
                        menu->setActiveAction(a);
                        QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                        return;
                    }
                }
            }
            return;
        case 3:
            if (box && box->button(QMessageBox::Yes)) {
                say(QStringLiteral("box ") + box->text());
                *step = 4;
                QTimer::singleShot(0, box->button(QMessageBox::Yes), &QAbstractButton::click);
            }
            return;
        case 4: {
            QWidget* book = shown("frmRsvRcpt");
            auto* grid = book ? book->findChild<QAbstractItemView*>(QStringLiteral("grdRsvWeek")) : nullptr;
            if (box || !grid || cellOf(grid, name).isValid())
                return;
            say(QStringLiteral("cut"));
            if (!ask) {
                timer->stop();
                return;
            }
            *step = 5;
            if (auto* close = book->findChild<QPushButton*>(QStringLiteral("cmdClose")))
                QTimer::singleShot(0, close, &QPushButton::click);
            return;
        }
        case 5:
            if (box) {
                say(QStringLiteral("asking ") + box->text());
                timer->stop();
            }
            return;
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(deskWhenTheMainWindowShows)
