#pragma once
// A text box of one value over several lines, as the old windows' boxes made
// two or three lines tall: the text wraps at the box's width (between any two
// characters, as Japanese text has no blanks) and no line break can be typed
// into it. Typing is filtered and limited as in a TextBox (textbox.h): the
// same character classes and the same length limit in code page 932 bytes.
// setText() from the program is neither filtered nor cut, and shows the value
// from its first character; the text the box shows set again leaves the caret
// and the view of the box being typed in where they were (startshown.h).

#include "platform/text/charclass.h"

#include <QPlainTextEdit>

namespace widgets {

class TextArea : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextArea(QWidget* parent = nullptr);

    void setMaxBytes(int bytes);   // 0: no limit
    int maxBytes() const { return m_maxBytes; }
    void setCharClasses(text::CharClasses classes);   // text::CharClass::Any by default
    text::CharClasses charClasses() const { return m_classes; }

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    int cursorPosition() const;
    void setCursorPosition(int pos);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void takeEdit();

    int m_maxBytes = 0;
    text::CharClasses m_classes = text::CharClass::Any;
    QString m_accepted;   // the text before the edit
    bool m_programSet = false;
};

} // namespace widgets
