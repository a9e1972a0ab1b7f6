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

#include <QList>
#include <QString>

namespace msgbox {

enum Button { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

inline const QString kTitle = QStringLiteral("Morvel");

// Shows a modal box and returns the button pressed (1-7). Closing the box by its
// frame or Esc answers with the cancelling button of the set (Cancel, or No for
// Yes/No, OK for OK).
int show(const QString& text, int style = 0, const QString& title = kTitle);

// Shows the real modal QMessageBox, script or not: the drawing used by show().
int execBox(const QString& text, int style, const QString& title = kTitle);

// The buttons of a style's set, in order, and its default button.
QList<int> buttonsOf(int style);
int defaultButton(int style);

// What a box showed and how it was answered.
struct Shown {
    QString text;   // as passed (carriage returns kept)
    QString title;
    int style = 0;
    int answer = 0;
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
};

// Boxes recorded without a script (on a platform without a screen); tests may
// look at them and clear them.
QList<Shown>& unattended();

} // namespace msgbox
