#pragma once
// One-line boxes show a value from its first character. A QLineEdit puts its
// caret after a text the program sets and scrolls the caret into view, so a
// stored value longer than its box would show only its end (a name without
// its surname, a path without its drive). Every one-line box of the
// application (plain boxes, TextBox, the line of an editable combo box) is
// watched instead:
//   - a text the program sets (not typed) shows from its start: the caret
//     goes before it when the box is not being typed in; a box that has the
//     focus and cannot show the value whole selects it from its end to its
//     start, so that its start shows and typing still replaces it (not a box
//     with a completer, whose inline completion selects what it added);
//   - a box the focus leaves shows its start again;
//   - a box that Tab selects whole shows its start;
//   - a box that cannot show its text whole gives it whole, on one line, as
//     its tip (not a password, nor a box the window gave a tip of its own).
// The line of an editable combo box is the combo box's: the combo box takes
// the focus for it, so Tab arriving and the focus leaving are seen on the
// combo box; a choice (from its list, by key or by the program) shows from its
// start, selected from its end while the combo box has the focus, and the
// combo box tips its whole line unless its list does (storedlist.h).
// Spin boxes, date-time boxes and the cell editors of grids and lists keep
// their own caret. Installed once on the
// application when it starts (and by every entry box, see entry.h).

#include <QPointer>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace widgets {

void installStartShown();

// Whether the box shows its whole text at its width.
bool showsWhole(const QLineEdit* box);

// Kept around the program's setting of a box's text (TextBox, MaskBox,
// TextArea and the date box set theirs within one): when the box shows the
// same text afterwards (a refresh setting a stored value again), the box
// being typed in keeps its caret, its selection and the part of the text in
// view as the person left them, and any other box shows the text from its
// start. Qt would put the caret after the text and so scroll a long value to
// its end. A new text shows as the rules above have it.
class ShownKept {
public:
    explicit ShownKept(QLineEdit* box);
    explicit ShownKept(QPlainTextEdit* box);
    ~ShownKept();
    ShownKept(const ShownKept&) = delete;
    ShownKept& operator=(const ShownKept&) = delete;

private:
    QPointer<QLineEdit> m_line;
    QPointer<QPlainTextEdit> m_area;
    QString m_text;
    int m_anchor = 0;
    int m_cursor = 0;
    int m_across = 0;   // the scroll bars' values (a text area)
    int m_down = 0;
};

} // namespace widgets
