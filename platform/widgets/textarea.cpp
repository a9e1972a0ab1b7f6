#include "platform/widgets/textarea.h"

#include "platform/text/codepage.h"
#include "platform/widgets/startshown.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/typedspan.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>

namespace widgets {

TextArea::TextArea(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The lines as close to the frame as a one-line box has them, so that a
    // box of two lines' height shows two lines, over its whole width: a
    // scroll bar would take a third of the height it is drawn in. A longer
    // text scrolls with the caret and the wheel.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
    connect(this, &QPlainTextEdit::textChanged, this, &TextArea::takeEdit);
}

void TextArea::setMaxBytes(int bytes)
{
    m_maxBytes = std::max(bytes, 0);
}

void TextArea::setCharClasses(text::CharClasses classes)
{
    m_classes = classes;
    setInputMethodHints(classes.testFlag(text::CharClass::FullWidth) ? Qt::ImhNone : Qt::ImhPreferLatin);
}

void TextArea::setText(const QString& text)
{
    const ShownKept kept(this);
    m_programSet = true;
    setPlainText(text);
    m_programSet = false;
    m_accepted = toPlainText();
    // setPlainText leaves the caret and the view at the start.
    moveCursor(QTextCursor::Start);
}

int TextArea::cursorPosition() const
{
    return textCursor().position();
}

void TextArea::setCursorPosition(int pos)
{
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(pos, 0, int(toPlainText().size())));
    setTextCursor(c);
}

void TextArea::keyPressEvent(QKeyEvent* e)
{
    // One value: Enter types no line break.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextArea::takeEdit()
{
    if (m_programSet)
        return;
    const QString input = toPlainText();
    const TypedSpan span = typedSpan(m_accepted, input, cursorPosition());
    const QString head = input.left(span.prefix);
    const QString tail = input.right(span.suffix);
    QString typed = input.mid(span.prefix, input.size() - span.prefix - span.suffix);
    typed.remove(QLatin1Char('\n')).remove(QChar::ParagraphSeparator).remove(QChar::LineSeparator);
    QString inserted = TextBox::filterText(typed, m_classes, true);
    if (m_maxBytes > 0)
        inserted = text::sjisLeft(inserted, m_maxBytes - text::sjisByteCount(head) - text::sjisByteCount(tail));
    const QString result = head + inserted + tail;
    if (result != input) {
        const QSignalBlocker block(this);
        const int scroll = verticalScrollBar()->value();
        setPlainText(result);
        setCursorPosition(int(head.size() + inserted.size()));
        verticalScrollBar()->setValue(scroll);
        ensureCursorVisible();
    }
    m_accepted = result;
}

} // namespace widgets
