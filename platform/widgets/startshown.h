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
//   - a box that Tab selects whole shows its start.
// Spin boxes, date-time boxes and the cell editors of grids and lists keep
// their own caret. Installed once on the
// application when it starts (and by every entry box, see entry.h).

class QLineEdit;

namespace widgets {

void installStartShown();

// Whether the box shows its whole text at its width.
bool showsWhole(const QLineEdit* box);

} // namespace widgets
