#pragma once
// Long work of the one user-interface thread (the settings rebuild, the daily
// closing) that shows it is working: once it has run for about a second, a
// modal window "Morvel" with what it does and a bar of how far it has come,
// painted again at each step, and every other window kept painted behind it.
//
// Between the steps only what paints windows is served: no timer fires, no key
// or click is taken (none reaches a window behind the modal one, nor the
// progress window, which has nothing to press), and no signal from outside is
// taken up (the session's end waits for the work's end): nothing can start
// inside the work or its transaction. The work has no stop: it is one
// transaction and ends whole, committed or rolled back.
//
// Work may hold parts that are long work of their own (the frame generator
// inside the closing): a part's steps fill the step of the work around it in
// which it runs, and only the outermost work has a window.
//
//   WorkProgress work(QStringLiteral("日次処理を行っています。"), 3);
//   copyVisits(...);  work.step();
//   generateFrames(...);   // WorkProgress part({}, days); part.step(); ...
//   work.step();

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QDialog;

class WorkProgress {
public:
    // Work of steps steps (at least one). text: what the window says; a part
    // inside other work may leave it empty.
    WorkProgress(const QString& text, int steps);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // One more step done.
    void step();

    // The whole work's progress in thousandths, parts included.
    static int permille();

    // Tests: how long the work runs before its window shows (1000 ms by
    // default) and how often at most a shown window is painted again (every
    // 50 ms), and a call at every paint of a shown window with the bar's
    // value in thousandths.
    static void setTiming(int showAfterMs, int paintEveryMs);
    static void setWatcher(std::function<void(int permille)> watcher);

private:
    void repaint();

    QString m_text;
    int m_steps;
    int m_done = 0;
    WorkProgress* m_outer = nullptr;
    // The outermost work's window, its timer and the time of its last paint.
    QPointer<QDialog> m_window;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QElapsedTimer m_running;
    qint64 m_painted = -1;
};
