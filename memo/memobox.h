#pragma once
// The memo box of a window: a text box showing one day's memo in the memo's own
// font, styles, text colour and background, with the commands of the buttons
// beneath it (background colour, font, print, clear).
//
// The window owns the text box and its buttons; MemoBox is handed the text box
// and adds the memo's behaviour to it:
//
//   frmMain:  m_memo = new MemoBox(txtMemo, MemoBox::Owner::MainWindow, this);
//             m_memo->load(shownDay);                      // at load and at every change of the shown day
//             cmdMemoColor -> m_memo->fncCmdShowColor();   // under the command guard, code 14
//             cmdMemoFont  -> m_memo->fncCmdShowFont();    // 15
//             cmdMemoPrt   -> m_memo->fncCmdMemoPrn();     // 16
//             cmdMemoClr   -> m_memo->fncCmdMemoClr();     // 17
//             confirmed exit, before the database closes: m_memo->save();
//
// With Owner::MainWindow a changed memo is saved for its own day when the focus
// leaves the box, before the box is filled again (for any day), and when the
// window closes or hides or the program quits; the colour, font and clear
// commands save at once. Typed text is never dropped: when that save fails the
// box keeps its text and day, and load() refuses to refill it; a close whose
// save is refused as too long is refused too, the window staying open (the
// window gives back whatever its close held).
//
// With Owner::Dialog (the memo dialog) nothing is saved by the box: the window
// saves with save() and discards by closing.
//
// Desks share the memo of a day: a save merges with what another desk saved
// since the box was filled (GfncSetMemoToDatabase against the row as loaded),
// the box then shows the merged memo, and a line changed at both desks is kept
// in both versions and named in a box. A merge longer than the memo holds is
// never cut: nothing is saved, a box says how much to cut, and the box shows
// the merged memo of both desks, unsaved and changed, so that the desk sees
// what to cut and the next save, once it is short enough, stores it. Typing or
// a paste past the memo's length is refused with a beep and a notice: the
// length counts characters (GfncMemoLength), and the refusal cuts the end of
// what was entered by whole characters as the reader sees them, so that what
// stays is the start of what was typed, never half a character.

#include "common/mdlMemo.h"

#include <QDate>
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QPlainTextEdit;
class QTextDocument;
class QTextEdit;
class QWidget;

class MemoBox : public QObject {
    Q_OBJECT
public:
    enum class Owner { MainWindow, Dialog };

    MemoBox(QTextEdit* box, Owner owner, QObject* parent = nullptr);
    MemoBox(QPlainTextEdit* box, Owner owner, QObject* parent = nullptr);
    ~MemoBox() override;

    QWidget* widget() const;
    Owner owner() const { return m_owner; }

    // The box's nine properties. setContent fills the box without marking it
    // changed; the text colour and background are codes (common/colorcode.h).
    MemoRec content() const;
    void setContent(const MemoRec& rec);

    // The day whose memo the box holds (invalid before the first load).
    QDate day() const { return m_day; }
    // The box differs from its stored row: text typed, or a colour, font or
    // clear whose save has not succeeded yet.
    bool isChanged() const { return m_changed; }
    // What the box holds has been dealt with elsewhere (written to the log at
    // an end from outside): nothing is left to save.
    void setUnchanged() { m_changed = false; }

    // Fills the box with the memo of day. A main window's changed box is saved
    // for its own day first; when that save fails nothing is refilled.
    // -1 filled; 0 after a logged failure (the box keeps its content and day).
    int load(const QDate& day);
    // Saves the box for its day: -1 saved, 0 after a logged failure,
    // kMemoTooLong when merged with another desk's lines the memo would be
    // longer than the table holds (the desk told; the box shows the merged
    // memo, unsaved and changed).
    int save();
    // Saves only when changed: -1 nothing to do or saved, else as save().
    int saveIfChanged();
    // Shows what another desk saved for the box's day, when the box is not being
    // edited (unchanged and without the focus). -1 shown or nothing to do; 0
    // after a logged failure.
    int refresh();

    // The commands of the buttons. -1 done, else 0. Colour and font start on the
    // box's values; a cancelled choice leaves the box as it was and still saves
    // (main window). Clear empties the text, keeping font and colours. Print
    // shows the memo report of the box in a modal preview.
    int fncCmdShowColor();
    int fncCmdShowFont();
    int fncCmdMemoPrn();
    int fncCmdMemoClr();

    // The box's handlers, as the window's events call them.
    void txtMemo_Change();
    void txtMemo_LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MemoBox(QAbstractScrollArea* box, QTextDocument* doc, Owner owner, QObject* parent);
    void applyLook();
    void watchWindow();
    void limitLength(int position, int added);
    QString text() const;
    void setText(const QString& text);
    int saveFor(const QDate& day);
    bool mainWindow() const { return m_owner == Owner::MainWindow; }

    QPointer<QAbstractScrollArea> m_box;
    QTextEdit* m_edit = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QTextDocument* m_doc = nullptr;
    QPointer<QWidget> m_window; // the window whose close saves the box
    Owner m_owner;
    MemoRec m_look; // every property but the text
    MemoRec m_base; // the row as the box last loaded or saved it
    QDate m_day;
    bool m_changed = false;
    bool m_filling = false;
    bool m_saving = false;
};
