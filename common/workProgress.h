#pragma once
// Long work on the windows' thread (an import of thousands of lines, say)
// shows how far it has come and keeps the program's windows painted.
//
// The work calls step() between its pieces (a line read, a row written). Once
// it has run for a while a progress window opens over the window it runs from:
// what the work does now, how far it has come, and a stop button in a stage
// the work lets the desk stop. From then on step() lets the event loop run
// (at most every few hundredths of a second), so every window repaints and
// the clocks go on. Nothing can start work again from under it:
//   - before the window is open the event loop does not run at all;
//   - the window is application-modal: no click or key reaches another
//     window, and another window's close request is refused;
//   - it stands for a box (msgbox::StandsForBox): the tasks timers repeat
//     (a book's refresh, the daily check) wait for it as for a box.
// The work may hold a transaction of the main connection while the loop runs
// (its rows written one by one): no box is shown in it (a question comes
// before, a box after it has ended), and the program's end from outside waits
// for the transaction to end (main/sessionEnd.h).
//
// A stop asked for (the stop button, Esc or the window's ×, in a stage that
// may be stopped) is only noted: step() returns false from then on, and the
// work ends as it would before anything was written (a transaction rolled
// back), then tells the desk.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace msgbox {
class StandsForBox;
}
namespace workprogress {
class Window;
}

class WorkProgress {
public:
    // parent: the window the work runs from; name: the progress window's
    // objectName; title: what the work is, shown at the top of the window.
    WorkProgress(QWidget* parent, const QString& name, const QString& title);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // A stage of the work: what it does now, how many steps it has, and
    // whether the desk may stop it here.
    void stage(const QString& text, qsizetype steps, bool stoppable);
    // done steps of the stage are done: see above. False once a stop has been
    // asked for.
    bool step(qsizetype done);
    bool stopAsked() const { return m_stop; }

    // Tests: how long work runs before the window opens and how often the
    // event loop runs after that, in milliseconds (negative: the program's own).
    static void setTimings(int showAfterMs, int everyMs);

private:
    void open();

    QPointer<QWidget> m_parent;
    QString m_name, m_title, m_text;
    qsizetype m_steps = 0;
    bool m_stoppable = false;
    bool m_stop = false;
    QElapsedTimer m_clock;
    qint64 m_lastRun = -1;
    QPointer<workprogress::Window> m_window;
    std::unique_ptr<msgbox::StandsForBox> m_standsForBox;  // while the window is open
};
