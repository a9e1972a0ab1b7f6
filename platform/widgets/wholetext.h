#pragma once
// Stored values a desk reads or confirms by (a patient's, doctor's or care's
// name, a patient number, the word the clinic calls its items) in labels and
// boxes: shown on one line (text::asOneLine: a line break, a tab or another
// control character is one blank) and from their first character; what does
// not fit gives its whole line as its tip.
//
// A label given its value through setStoredText shows the line as it is when
// it fits; else its start, cut with "…", with the whole line as its tip. It
// keeps to this when it is resized or its font changes. The line is plain
// text: a name is never read as markup.
//
// A one-line box (startshown.h) that cannot show its text whole gives the
// whole text as its tip by itself, unless the window gave it a tip of its own.
// A box that shows a stored name the desk may edit takes it through
// setStoredText: the box shows the name on one line, and storedText gives the
// stored text back, byte for byte, while the desk has not changed what the box
// shows; once edited, the box's text is what was typed.

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace widgets {

void setStoredText(QLabel* label, const QString& stored);
// The whole line the label shows or tips: what setStoredText was given, on one
// line; for a label filled otherwise, its text.
QString storedLine(const QLabel* label);
// Whether the label shows its whole line at its width.
bool showsWhole(const QLabel* label);
// The least width at which the label shows text whole on one line in its font
// (its frame, margin and indent included).
int labelWidthFor(const QLabel* label, const QString& text);

void setStoredText(QLineEdit* box, const QString& stored);
// The stored text while the box shows it as setStoredText put it, else the
// box's text.
QString storedText(const QLineEdit* box);

// The widest text of `count` characters that fill a name column: full-width
// characters (a kanji), for the width a box or label needs to show a name of
// that length whole.
QString widestName(int count);
// The widest run of `count` digits, for the width of a number's box.
QString widestDigits(const QWidget* w, int count);

// Widens w to `width`, its left edge kept, but never past `right` (the
// x of its parent's last pixel it may take) and never narrower than it is.
void widenTo(QWidget* w, int width, int right);

} // namespace widgets
