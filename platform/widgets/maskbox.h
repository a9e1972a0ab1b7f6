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
// a click on a filled place leaves it where it landed.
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
// is shown whole in the free form. In the free form the box takes the free
// form's characters up to its length; like every limit of the boxes, that
// length binds typing only, never a value set by the program. A box left empty
// shows its mask again.
//
// A check (setEntryCheck) makes the box an entry box that refuses what it
// cannot take: leaving the box with such a value, or pressing a button of the
// window (platform/widgets/entry.h), tells the check's message (refused()),
// keeps the value for correction and brings the focus back; lostFocus() is
// sent only when the value was taken.

#include "platform/widgets/entry.h"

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
    // else whole in the free form (with the mask when the box has none).
    void setText(const QString& text);

    // The free form: the characters it takes (full-width letters, digits and
    // signs are taken as their half-width forms) and its length in characters.
    // typingLifts false: only the program's values are shown in it, typing
    // stays in the mask.
    void setFreeForm(std::function<bool(QChar)> takes, int maxChars, bool typingLifts = true);
    // The free form of a telephone number of maxChars characters: digits,
    // "-", "+", "(", ")", blanks, "#" and an extension ("内線12", "ext.12",
    // "x12").
    void setTelephoneForm(int maxChars);
    static bool isTelephoneChar(QChar c);
    // Whether the mask is lifted (the box shows the free form).
    bool isFree() const { return m_free; }

    // The check: the message that refuses a value, empty when it is taken.
    void setEntryCheck(std::function<QString(const QString& value)> check);

    // Entry.
    bool commitEntry() override;
    bool hasRefusedEntry() const override;
    QWidget* entryWidget() override { return this; }

signals:
    // A value refused by the check; message says why.
    void refused(const QString& message);
    // The focus moving into or out of the box (not for the box's own pop-up
    // menu).
    void gotFocus();
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class FreeFormValidator;
    void settleCaret();
    bool isEmptyPlace(const QString& shown, int pos) const;
    void liftMask();
    void restoreMask();
    void setRawText(const QString& text);
    QString freeFiltered(const QString& typed) const;
    bool checkValue(bool leaving);

    QString m_mask;           // as given, with its prompt
    QVector<bool> m_places;   // per position of the shown text: a place (not a separator)
    QChar m_blank = QLatin1Char(' ');
    std::function<bool(QChar)> m_freeTakes;
    int m_freeChars = 0;
    bool m_freeTyping = true; // typing may lift the mask
    bool m_free = false;      // the mask is lifted
    bool m_programSet = false;
    QString m_accepted;       // the free form's text before the edit under validation
    std::function<QString(const QString&)> m_check;
    QString m_refused;        // the value last refused by the check
};

} // namespace widgets
