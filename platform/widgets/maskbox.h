#pragma once
// The masked box of the old windows: a fixed pattern of places in Qt's input
// mask syntax ("999-9999", "99:99", "#############"), each empty place shown by
// the prompt character given after ";" ("999-9999;_" shows "___-____").
//
// The caret: when the box takes the focus (by Tab, by the window opening with
// the box first, by the program) it goes to the first empty place, or to the
// start when every place is filled, so that what is typed at once is taken.
// A click behind the last filled place also puts it on the first empty place
// after the filled ones, and so does a character typed with the caret there;
// a click on a filled place leaves it where it landed. When the focus comes
// back from another window in front (a message box), the caret stays where
// it was.
//
// value() is what the places hold: the text with the prompts left out, and
// the empty (not null) text when no place is filled (a bare "-" or ":" is no
// value).
//
// A free form (setFreeForm) is the box's second shape for values the mask
// cannot hold: a telephone number longer than its places, with brackets or an
// extension. The mask stays what typing starts in. The box lifts it, keeping
// what was typed, when a character is typed that the mask refuses but the free
// form takes, or when one more is typed with every place filled; a value set
// by the program that the mask would change (cut, or leave characters out of)
// is shown whole in the free form, with its start in sight; so is, when typing
// may lift the mask, a value that leaves places empty ("03-1234-5678" in 13
// places shows no prompt after it). In the free form
// the box takes the free form's characters up to its length; like every limit
// of the boxes, that length binds typing only, never a value set by the
// program. A box left empty shows its mask again; a box left in the free form
// shows the start of its value.
//
// The telephone form (setTelephoneForm) is a free form that takes what is
// typed whole or not at all, in the places and in the free form alike, by
// key, input method, pasting or dropping:
//   - its digits and signs are taken half-width: full-width digits, letters,
//     signs and blanks, and the hyphen, minus and dash variants ("－", "ー",
//     "−", "‐", "―"), become "0"-"9", "-" and their half-width forms; a typed
//     edit also turns the rest of the value so (a stored value nobody edits
//     stays as it is);
//   - a character it cannot take, or more than its length, is refused
//     visibly: the box beeps and tells the refusal (refused(), and the entry
//     refusal notice of platform/widgets/entry.h) with the text that
//     setTypingRefusal gives; nothing of what was typed is taken then, so no
//     character is left out while the rest is joined.
//
// Every way into the box goes through its form: keys, the input method's
// commits, the keyboard's and the context menu's paste, drops and, where the
// platform has a selection (X11), the middle button's paste of it. Whatever
// way it came, what the box shows after an edit has its full-width letters,
// digits and signs in their half-width forms (the telephone form: as
// telephoneHalfWidth makes them), so that "１６０－００２３" typed into the
// postal code's places is "160-0023"; a value set by the program stays as it
// is until it is edited.
//
// A check (setEntryCheck) makes the box an entry box that refuses what it
// cannot take: leaving the box with such a value, or pressing a button of the
// window (platform/widgets/entry.h), tells the check's message (refused()),
// keeps the value for correction and brings the focus back; lostFocus() is
// sent only when the value was taken. A value the program set and nobody
// edited is taken unchecked.

#include "platform/widgets/entry.h"

#include <QClipboard>
#include <QLineEdit>
#include <QVector>

#include <functional>

namespace widgets {

class MaskBox : public QLineEdit, public Entry {
    Q_OBJECT

public:
    explicit MaskBox(QWidget* parent = nullptr);
    MaskBox(const QString& mask, QWidget* parent = nullptr);

    // Sets the mask (QLineEdit::setInputMask through here, so that the box
    // knows its places).
    void setMask(const QString& mask);
    QString value() const;
    // The position of the first empty place; -1 when every place is filled
    // (and in the free form).
    int firstEmptyPlace() const;

    // The program's value: through the mask when the mask holds it as it is,
    // else whole in the free form (with the mask when the box has none); from
    // its first character unless the box has the focus. The value the box
    // shows set again leaves the caret of the box being typed in where it was
    // (startshown.h).
    void setText(const QString& text);

    // The free form: the characters it takes (full-width letters, digits and
    // signs are taken as their half-width forms) and its length in characters.
    // typingLifts false: only the program's values are shown in it, typing
    // stays in the mask.
    void setFreeForm(std::function<bool(QChar)> takes, int maxChars, bool typingLifts = true);
    // The telephone form of maxChars characters (above): digits, "-", "+",
    // "(", ")", blanks, "#" and an extension ("内線12", "ext.12", "x12"). The
    // input method stays on for the extension.
    void setTelephoneForm(int maxChars);
    static bool isTelephoneChar(QChar c);
    // What the telephone form makes of typed text, character for character:
    // "０３－１２３４ー５６７８" -> "03-1234-5678".
    static QString telephoneHalfWidth(const QString& typed);

    // Why the telephone form refused what was typed.
    enum class Refusal {
        NotTaken,   // detail: the characters it cannot take
        TooLong,    // detail: the form's length in characters
    };
    // The text that tells a refusal of typing; empty: the box only beeps.
    void setTypingRefusal(std::function<QString(Refusal why, const QString& detail)> text);
    // Whether the mask is lifted (the box shows the free form).
    bool isFree() const { return m_free; }

    // The check: the message that refuses a value, empty when it is taken.
    void setEntryCheck(std::function<QString(const QString& value)> check);

    // Entry.
    bool commitEntry() override;
    bool hasRefusedEntry() const override;
    bool hasTypedEntry() const override;
    QWidget* entryWidget() override { return this; }

signals:
    // A value refused by the check, or typing refused by the telephone form;
    // message says why.
    void refused(const QString& message);
    // The focus moving into or out of the box (not for the box's own pop-up
    // menu).
    void gotFocus();
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class FreeFormValidator;
    void settleCaret();
    bool isEmptyPlace(const QString& shown, int pos) const;
    void liftMask();
    void restoreMask();
    void setRawText(const QString& text);
    QString freeFiltered(const QString& typed) const;
    bool checkValue(bool leaving);
    // The telephone form: what is typed, pasted or dropped, taken whole or
    // refused.
    void typeText(const QString& typed);
    void pasteText(QClipboard::Mode mode = QClipboard::Clipboard);
    // A paste into a box whose typing may lift the mask: a number the mask
    // would cut is pasted whole in the free form.
    void pasteLifting(const QString& pasted);
    bool typingMayLift() const;
    // After an edit: the shown text's full-width forms half-width.
    void halfWidthEdited();
    QString notTaken(const QString& converted) const;
    void refuseTyping(Refusal why, const QString& detail);
    void halfWidthShown();

    QString m_mask;           // as given, with its prompt
    QVector<bool> m_places;   // per position of the shown text: a place (not a separator)
    QChar m_blank = QLatin1Char(' ');
    std::function<bool(QChar)> m_freeTakes;
    int m_freeChars = 0;
    bool m_freeTyping = true; // typing may lift the mask
    bool m_free = false;      // the mask is lifted
    bool m_programSet = false;
    bool m_telephone = false; // the telephone form: typing taken whole or refused
    std::function<QString(Refusal, const QString&)> m_refusalText;
    // A refusal found by the free form's validator, told once the box shows
    // the text before the edit again.
    struct PendingRefusal {
        bool due = false;
        Refusal why = Refusal::NotTaken;
        QString detail;
    };
    mutable PendingRefusal m_pending;
    bool m_keepCaret = false; // the window lost the focus: the caret stays where it was
    QString m_accepted;       // the free form's text before the edit under validation
    std::function<QString(const QString&)> m_check;
    QString m_refused;        // the value last refused by the check
    QString m_programValue;   // value() as the program last set it
    QString m_settled;        // the text last set by the program or taken by the check
};

} // namespace widgets
