#pragma once
// A one-line text box with a character-class filter and a length limit in code
// page 932 bytes, as the Japanese input boxes of the old windows had.
//
// What the user types or pastes is filtered: characters outside the allowed
// classes are converted to the other width when that makes them allowed
// ("Ａ" becomes "A" in a half-width box, "ｱ" becomes "ア" in a full-width box,
// hiragana become half-width katakana in a half-width kana box; auto-convert,
// on by default) and dropped otherwise. An insertion that would pass the byte
// limit is cut to what still fits, at a character boundary. setText() from
// the program is not filtered, nor cut to either limit: a stored value longer
// than the box allows is shown and kept whole (typing only never makes it
// longer).

#include "platform/text/charclass.h"

#include <QLineEdit>

namespace widgets {

class TextBox : public QLineEdit {
    Q_OBJECT

public:
    explicit TextBox(QWidget* parent = nullptr);

    void setMaxBytes(int bytes);   // 0: no limit
    int maxBytes() const { return m_maxBytes; }
    // A limit in characters as a reader counts them (text::characterCount),
    // for typing only. setMaxLength of a TextBox is this limit: QLineEdit's
    // own would cut a longer text the program sets.
    void setMaxChars(int chars);   // 0: no limit
    int maxChars() const { return m_maxChars; }
    void setMaxLength(int chars) { setMaxChars(chars); }
    void setCharClasses(text::CharClasses classes);   // text::CharClass::Any by default
    text::CharClasses charClasses() const { return m_classes; }
    void setAutoConvert(bool on);
    bool autoConvert() const { return m_autoConvert; }

    // The program's text is taken as it is, neither filtered nor cut (through
    // a QLineEdit pointer it would be filtered), and shown from its first
    // character; the text the box shows set again moves nothing in the box
    // being typed in (startshown.h).
    void setText(const QString& text);

    // What the class filter makes of a text (no byte limit).
    QString filtered(const QString& text) const;
    static QString filterText(const QString& text, text::CharClasses classes, bool autoConvert);
    // Whether the box writes half-width kana full-width (a full-width box
    // without half-width kana, converting): a voiced or semi-voiced mark
    // typed alone then joins the kana before it.
    bool joinsMarks() const;

signals:
    void keyDown(int* key, Qt::KeyboardModifiers mods);   // set *key = 0 to cancel the key
    void gotFocus();
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class TextBoxValidator;
    int m_maxBytes = 0;
    int m_maxChars = 0;
    text::CharClasses m_classes = text::CharClass::Any;
    bool m_autoConvert = true;
    QString m_accepted;   // the text before the edit under validation
    bool m_programSet = false;
};

} // namespace widgets
