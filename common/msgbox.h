#pragma once
// The one place where the program's message boxes are shown. A box is described
// by its text, its caption and its style, a Windows message-box style value: the
// sum of a button set (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel,
// 4 Yes/No, 5 Retry/Cancel), an icon (16 stop, 32 question, 48 exclamation,
// 64 information) and a default button (0 first, 256 second, 512 third). The
// answer is the pressed button numbered 1 OK, 2 Cancel, 3 Abort, 4 Retry,
// 5 Ignore, 6 Yes, 7 No.
//
// Line breaks in the text are carriage returns (code 13), as the catalogue
// stores them; they are turned into line breaks of the box only when it is drawn.
//
// Tests install a msgbox::Script: boxes are then recorded instead of shown and
// answered from its queue of answers. Without a script, a box that nobody could
// answer (no QApplication, or the offscreen/minimal platform) is recorded too
// and answered with its default button, so it never blocks.
//
// An end from outside answers no question, and neither does a box closed
// without a button. A box that the program's end cuts off, one that is asked
// once the end has begun (setNobodyThere), and one closed by Esc, by its
// frame's × or by the desktop's close request, is answered with the button
// that stops: the one that carries nothing out, whatever the default. For a
// set that is its declining button (Cancel of OK/Cancel, Yes/No/Cancel and
// Retry/Cancel, No of Yes/No, Abort of Abort/Retry/Ignore); a question whose
// declining button goes ahead ("No: go on without this line") names its
// stopping button at the call (StopsWith).
//
// A box never waits inside a transaction: in tests (a Script installed, or a
// platform without a screen), a box shown while the main connection (gadoCn)
// is inside a transaction ends the test run with the box's text, because at
// a desk that box would hold every other desk until somebody answered it.
//
// Timers never stack boxes: a task that a timer repeats runs each time under a
// Repeating::Tick, which does nothing while a box is open and shows a failure
// once until the task has run without one.

#include "platform/widgets/entry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace msgbox {

enum Button { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

inline const QString kTitle = QStringLiteral("Morvel");

// The button that stops a question whose set's declining button goes ahead:
// what the caller does on it carries nothing out (an import stopped, a save
// left). A button outside the box's set is taken as not given.
struct StopsWith {
    int button = 0;
};

// Shows a modal box and returns the button pressed (1-7). Closing the box
// without a button (Esc, its frame, the desktop's close request), and any box
// once the program's end has begun, answers with the stopping button
// (stoppingButton).
int show(const QString& text, int style = 0, const QString& title = kTitle, StopsWith stops = {});

// Shows the real modal QMessageBox, script or not: the drawing used by show().
int execBox(const QString& text, int style, const QString& title = kTitle, StopsWith stops = {});

// Whether a box is open: shown and not yet answered. A scripted box counts as
// open while the script's shown-callback runs.
bool isOpen();

// The buttons of a style's set, in order, and its default button.
QList<int> buttonsOf(int style);
int defaultButton(int style);
// The button that answers a box nobody answers because the program is ending:
// stops.button when it is one of the set, else the set's declining button
// (OK for OK alone).
int stoppingButton(int style, StopsWith stops = {});

// What a box showed and how it was answered.
struct Shown {
    QString text;   // as passed (carriage returns kept)
    QString title;
    int style = 0;
    int answer = 0;
    QString details;  // the list behind its details button (Details), empty when none
};

// While a Details lives, every box shown carries its text behind the box's
// details button: a list the desk opens from the box and reads whole, however
// long, and can select and copy (every line an import left out, say), where
// the box's own text names the first few. Details do not nest.
class Details {
public:
    explicit Details(const QString& text);
    ~Details();
    Details(const Details&) = delete;
    Details& operator=(const Details&) = delete;
};

// A window that stands for a box while it is open (a progress window of
// long work, say): isOpen() is true meanwhile, so that the tasks timers
// repeat wait for it as they wait for a box.
class StandsForBox {
public:
    StandsForBox();
    ~StandsForBox();
    StandsForBox(const StandsForBox&) = delete;
    StandsForBox& operator=(const StandsForBox&) = delete;
};

// While a Script lives, boxes are recorded and answered from its queue (first
// queued, first used); a box with no answer left gets its default button. An
// answer that is not a button of the box's set is a programming error of the
// test: the box then answers with its default and the case is kept in
// wrongAnswers(). Scripts do not nest.
class Script {
public:
    explicit Script(QList<int> answers = {});
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    void queue(int answer);
    // Boxes shown so far, oldest first.
    const QList<Shown>& shown() const;
    // The text of the last box shown, or the empty text.
    QString lastText() const;
    int unanswered() const;  // boxes answered by their default for lack of a queued answer
    int wrongAnswers() const;
    void clear();
    // Called with each box as it is shown, before its answer is taken (what a
    // person could do while the box is open); isOpen() is true meanwhile.
    void onShown(std::function<void(const Shown&)> callback);
};

// A task that a timer repeats (a redraw, a clock, the daily check). Each run
// is made under a Tick:
//   - while a box is open the tick does nothing (runs() is false) and the
//     timer tries again at its next interval, so no timer opens a second box;
//   - a failure the task has shown (an OK box of the same text, other than a
//     notice with the information icon) is not shown again, and the error log
//     writes no second row for it, until one tick of the task has shown no
//     failure: a lasting failure is one box, not one a tick. Questions and
//     notices are always shown.
class Repeating {
public:
    class Tick {
    public:
        explicit Tick(Repeating& task);
        ~Tick();
        Tick(const Tick&) = delete;
        Tick& operator=(const Tick&) = delete;
        bool runs() const { return m_runs; }

    private:
        Repeating& m_task;
        Repeating* m_outer = nullptr;
        bool m_runs = false;
    };

    // The failures shown since the task last ran without one.
    const QStringList& shown() const { return m_shown; }

private:
    friend bool repeated(const QString& text);
    friend int show(const QString& text, int style, const QString& title, StopsWith stops);
    QStringList m_shown;
    bool m_failedThisTick = false;
};

// Inside a Tick: marks the tick as failed and tells whether its task has shown
// this text already (the box and the log row are then left out). Outside a
// tick: false. show() asks it itself; GfncErrLog asks before writing its row.
bool repeated(const QString& text);

// Tests: while an OnScreen lives (and no Script), every box is drawn and
// waited on as a real modal box, also on a platform without a screen, so that
// the test meets it as a person does (a button, Esc, its frame, the desktop's
// close request). The test answers each box from a timer; a box shown inside
// a transaction of the main connection still ends the run.
class OnScreen {
public:
    OnScreen();
    ~OnScreen();
    OnScreen(const OnScreen&) = delete;
    OnScreen& operator=(const OnScreen&) = delete;
};

// Boxes recorded without a script (on a platform without a screen, or while
// nobody is there); tests may look at them and clear them.
QList<Shown>& unattended();

// Nobody is there to answer (the session is ending the program): from now on
// every box is written to the program's log (standard error) and answered at
// once with its stopping button (stoppingButton), script or not. A box on the
// screen whose loop the end closes without a button pressed, and a scripted
// box whose shown-callback begins the end, are answered and logged so too,
// and the caller goes on from there doing what that answer does.
void setNobodyThere(bool on);
bool nobodyThere();

// Entry boxes (a day, a telephone number, the memo) tell a text they refused
// with a notice box captioned as every box (kTitle), shown once the key or the
// focus change that committed the text is over. The program installs it at
// its start; returns the notice before.
widgets::EntryRefusalNotice installEntryNotices();

// A print to a file that could not be written (report::showPreview) is told
// with a box of the exclamation icon, captioned as every box: the file, why,
// and that an earlier file of that name stays as it was. The program installs
// it at its start (report::setPrintFailureNotice gives the notice before).
void installPrintNotices();

} // namespace msgbox
