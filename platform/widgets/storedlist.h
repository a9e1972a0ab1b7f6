#pragma once
// Drop-down lists of stored texts (names read from the database). An entry
// shows its text on one line (text::asOneLine), so a line break or a tab in a
// stored name never makes two entries or half lines; the stored text itself
// stays with the entry (kStoredTextRole), and whatever acts on a choice (a
// save, the check that a row is still the one the desk was shown) reads it
// there (storedText, currentStoredText), never the shown line.
//
// fitPopup widens the open list to its longest entry (up to the screen), so
// no entry is cut; an entry wider than the screen gives its whole line as its
// tip, and so does the closed box while it cuts its text (unless the window
// gives the box a tip of its own).

#include <QString>
#include <QVariant>

class QComboBox;

namespace widgets {

inline constexpr int kStoredTextRole = Qt::UserRole + 40;
// Set (true) on a box once fitPopup has given it its tips.
inline constexpr char kStoredListTips[] = "korvoStoredListTips";

// Adds an entry that shows stored on one line, with data under Qt::UserRole.
void addStoredItem(QComboBox* box, const QString& stored, const QVariant& data = {});

// The stored text of entry index: what addStoredItem was given; for an entry
// added otherwise, its shown text. Empty for an index out of range.
QString storedText(const QComboBox* box, int index);

// The stored text of the current choice. In an editable box, the choice is
// the entry whose line the box shows (also when typed so); any other typed
// text is taken as typed.
QString currentStoredText(const QComboBox* box);

// The index of the entry chosen: in an editable box the entry whose line the
// box shows (the current one when its line is shown, else the first entry of
// the typed line), -1 for a typed text that is no entry. What acts on the
// choice reads the entry by this index (its data: an id), never looks it up
// by its text, which two entries may share.
int currentChoice(const QComboBox* box);

// The open list as wide as its longest entry (at least the box, at most the
// screen), and tips where a line cannot show whole. Call after filling.
void fitPopup(QComboBox* box);

} // namespace widgets
