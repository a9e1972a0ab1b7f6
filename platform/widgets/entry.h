#pragma once
// Entry boxes: boxes whose typed text is taken only when the person is done
// with it (Enter, or leaving the box), such as the date box, or that check
// what was typed before it counts (a masked box given a check).
//
// A window's save or OK can be pressed in many ways: a click, Enter on the
// default button, the button's Alt+ shortcut, a tool button or a shortcut that
// takes no focus. Only a click moves the focus out of the box first. The entry
// guard makes every way alike. It watches the whole application (the first
// entry box installs it) and, before a button, an action or a shortcut of a
// window acts:
//   - the entry box that holds the focus in that window takes its text, with
//     the same check as leaving it, and so does every other box of the window
//     that shows typed text not yet taken: a box whose window lost the focus
//     (a message box shown and gone, no window active) took nothing when it
//     lost it, and a click on a button of a window that is not active moves
//     no focus;
//   - a refused text stops the press: the button does not act, the refusal is
//     told by the box, and the text stays in the box for correction;
//   - a press while a box of the window shows a text it refused and that was
//     not corrected since (the click that moved the focus out of the box and
//     so had it refused) is stopped the same way.
// The box's own parts (the date box's calendar button) are not guarded, nor
// is a window's closing button (setClosingButton).
// Enter in an entry box takes its text the same way before the window sees
// the key (its default button, its move to the next box).
//
// Closing a window (its closing button, Esc, the title bar's close) takes the
// typed text too, but a refused text never keeps a window from closing: the
// window's closing step calls takeEntriesBeforeClose and decides itself what
// to ask before the text is discarded.

#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;

namespace widgets {

class Entry {
public:
    virtual ~Entry();

    // Takes the text typed into the box with the same check as leaving it.
    // False: refused (told, and the text kept for correction).
    virtual bool commitEntry() = 0;
    // The box shows a text it refused, not changed since.
    virtual bool hasRefusedEntry() const = 0;
    // The box shows typed text that it has neither taken nor refused yet.
    virtual bool hasTypedEntry() const { return false; }
    // The widget that is the box.
    virtual QWidget* entryWidget() = 0;
};

// The entry box that w is or lies in (within w's window), or nullptr.
Entry* entryOf(QWidget* w);

// Installs the guard described above on the application; once, later calls do
// nothing. Every entry box calls it when it is made.
void installEntryGuard();

// What a press in window does first: takes the text of the box that has the
// focus in window (whether or not window is active) and of every box that
// shows typed text not yet taken, and looks for a refused text (see above).
// A box other than the focused one that refuses its text gets the focus for
// correction. pressed: the button pressed, or nullptr. False: the press must
// not act.
bool takeEntriesBeforePress(QWidget* window, QWidget* pressed = nullptr);

// A button that closes its window without saving ("閉じる"): the guard lets it
// act whatever the boxes hold, and a click on it takes no focus from the box
// (Tab still reaches it), so that the click that closes is no refusal.
void setClosingButton(QAbstractButton* button);

// What a window's closing does first: the box that has the focus in window,
// and every box that shows typed text not yet taken, take their typed text,
// with no refusal told. A refused text stays in its box (a grid's cell editor
// stays open with it) until the window is gone, so that a window that asks
// before it closes and stays open keeps it for correction. False: a box of
// the window still shows a text it refused (closing discards it).
bool takeEntriesBeforeClose(QWidget* window);

// Whether a window's closing is taking the typed text (refusals are not told,
// and a refused text is left where it is).
bool entryRefusalsQuiet();

// How an entry box tells a refusal of what was typed. The default shows a
// warning box over the window once the key or focus change is over; on a
// platform without a screen (offscreen, minimal) it shows nothing (the boxes'
// refused() signals still tell). Returns the notice before.
using EntryRefusalNotice = std::function<void(QWidget* box, const QString& message)>;
EntryRefusalNotice setEntryRefusalNotice(EntryRefusalNotice notice);
void tellEntryRefusal(QWidget* box, const QString& message);

} // namespace widgets
