#pragma once
// Long work on the windows' thread (an import of thousands of lines, the
// daily closing, the frames' rebuild) that shows it is working: once it has
// run for a while, a modal window with what it does now and a bar of how far
// it has come, painted again at each step, and every other window kept
// painted behind it.
//
// Work comes in two kinds:
//   - Work of a number of steps with no stop (one transaction that ends
//     whole, committed or rolled back): WorkProgress(text, steps), step().
//     Between the steps only what paints windows is served: no timer fires,
//     no signal from outside is taken up (the session's end waits for the
//     work's end), and no key or click reaches a window (the progress window
//     is application-modal and has nothing to press). Such work may hold parts
//     that are long work of their own (the frame generator inside the
//     closing): a part's steps fill the step of the work around it in which
//     it runs, and only the outermost work has a window.
//   - Work in stages the desk may stop (the import): WorkProgress(parent,
//     name, title), stage(), step(done). Between the steps the windows' event
//     loop runs: the stop button, Esc and the window's × only note a stop
//     (step() returns false from then on, and the work ends as it would
//     before anything was written, a transaction rolled back); no click or
//     key reaches another window, another window's close request is refused,
//     and the window stands for a box (msgbox::StandsForBox), so the tasks
//     timers repeat (a book's refresh, the daily check) wait for it as for a
//     box. The program's end from outside waits for the work's transaction.
// Either kind shows no box while its window is up: a question comes before
// the work, a box after it.
//
//   WorkProgress work(QStringLiteral("日次処理を行っています。"), 3);
//   copyVisits(...);  work.step();
//   generateFrames(...);   // WorkProgress part({}, days); part.step(); ...
//   work.step();

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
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
    // Work of steps steps (at least one) with no stop. text: what the window
    // says; a part inside other work may leave it empty.
    WorkProgress(const QString& text, int steps);
    // Work in stages the desk may stop. parent: the window the work runs
    // from; name: the progress window's objectName; title: what the work is,
    // shown at the top of the window.
    WorkProgress(QWidget* parent, const QString& name, const QString& title);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // One more step done (work with no stop).
    void step();

    // A stage of work that may be stopped: what it does now, how many steps
    // it has, and whether the desk may stop it here.
    void stage(const QString& text, qsizetype steps, bool stoppable);
    // done steps of the stage are done. False once a stop has been asked for.
    bool step(qsizetype done);
    bool stopAsked() const { return m_stop; }

    // The whole work's progress in thousandths, parts included.
    static int permille();

    // Tests: how long the work runs before its window shows and how often at
    // most a shown window is painted again, in milliseconds (negative: the
    // program's own), and a call at every paint of a shown window with the
    // work's progress in thousandths.
    static void setTiming(int showAfterMs, int paintEveryMs);
    static void setWatcher(std::function<void(int permille)> watcher);

private:
    void show(int value);

    QWidget* m_parent = nullptr;
    QString m_name, m_title, m_text;
    qsizetype m_steps = 1;
    qsizetype m_done = 0;
    bool m_staged = false;     // work in stages, which runs the windows' loop
    bool m_stoppable = false;
    bool m_stop = false;
    WorkProgress* m_outer = nullptr;
    // The outermost work's window, its clock and the time of its last paint.
    QPointer<workprogress::Window> m_window;
    QElapsedTimer m_running;
    qint64 m_painted = -1;
    std::unique_ptr<msgbox::StandsForBox> m_standsForBox;  // while a staged work's window is open
};
