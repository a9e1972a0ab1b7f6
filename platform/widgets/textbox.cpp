#include "platform/widgets/textbox.h"
#include "platform/widgets/startshown.h"
#include "platform/widgets/typedspan.h"

#include "platform/text/characters.h"
#include "platform/text/codepage.h"

#include <QKeyEvent>
#include <QValidator>

namespace widgets {

using text::CharClass;

class TextBoxValidator : public QValidator {
public:
    explicit TextBoxValidator(TextBox* box)
        : QValidator(box)
        , m_box(box)
    {
    }

    State validate(QString& input, int& pos) const override
    {
        if (m_box->m_programSet)
            return Acceptable;
        // What lies between the common start and the common end of the text
        // before the edit and the edited text is what was typed or pasted.
        const TypedSpan span = typedSpan(m_box->m_accepted, input, pos);
        const qsizetype prefix = span.prefix;
        const qsizetype suffix = span.suffix;
        QString head = input.left(prefix);
        const QString tail = input.right(suffix);
        QString typed = input.mid(prefix, input.size() - prefix - suffix);
        // A box that writes half-width kana full-width joins a mark typed
        // as its own key with the kana before it, as it does within one
        // inserted text: "ﾀ" then "ﾞ" is "ダ", not "タ゛".
        if (m_box->joinsMarks() && !typed.isEmpty() && !head.isEmpty()
            && text::isHalfKanaMark(typed.front().unicode())) {
            if (const char16_t joined = text::joinedWithMark(head.back().unicode(), typed.front().unicode())) {
                head.back() = QChar(joined);
                typed.remove(0, 1);
            }
        }
        QString inserted = m_box->filtered(typed);
        if (m_box->maxBytes() > 0) {
            const int room = m_box->maxBytes() - text::sjisByteCount(head) - text::sjisByteCount(tail);
            inserted = text::sjisLeft(inserted, room);
        }
        if (m_box->maxChars() > 0) {
            const qsizetype room = m_box->maxChars() - text::characterCount(head) - text::characterCount(tail);
            inserted = text::leftCharacters(inserted, room);
        }
        const QString result = head + inserted + tail;
        if (result != input) {
            input = result;
            pos = int(head.size() + inserted.size());
        }
        return Acceptable;
    }

private:
    TextBox* m_box;
};

TextBox::TextBox(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new TextBoxValidator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { m_accepted = t; });
}

void TextBox::setText(const QString& text)
{
    const ShownKept kept(this);
    m_programSet = true;
    QLineEdit::setText(text);
    m_programSet = false;
    // A value longer than the box shows its start (the caret at its end
    // would scroll the start out of sight); the box being typed in keeps the
    // caret after the text.
    if (!hasFocus())
        home(false);
}

void TextBox::setMaxBytes(int bytes)
{
    m_maxBytes = std::max(bytes, 0);
}

void TextBox::setMaxChars(int chars)
{
    m_maxChars = std::max(chars, 0);
}

void TextBox::setCharClasses(text::CharClasses classes)
{
    m_classes = classes;
    const bool halfOnly = !classes.testFlag(CharClass::FullWidth);
    setInputMethodHints(halfOnly ? Qt::ImhPreferLatin : Qt::ImhNone);
}

void TextBox::setAutoConvert(bool on)
{
    m_autoConvert = on;
}

bool TextBox::joinsMarks() const
{
    return m_autoConvert && m_classes.testFlag(CharClass::FullWidth) && !m_classes.testFlag(CharClass::HalfKana);
}

QString TextBox::filtered(const QString& input) const
{
    return filterText(input, m_classes, m_autoConvert);
}

QString TextBox::filterText(const QString& input, text::CharClasses classes, bool autoConvert)
{
    if (classes == text::CharClasses(CharClass::Any))
        return input;
    QString s = input;
    if (autoConvert) {
        const bool halfKana = classes.testFlag(CharClass::HalfKana);
        const bool full = classes.testFlag(CharClass::FullWidth);
        if (full && !halfKana)
            s = text::toFullWidth(s, text::Convert::Katakana);   // joins ｶﾞ into ガ
        else if (halfKana && !full)
            s = text::toHalfWidth(s, text::Convert::Katakana | text::Convert::Hiragana);
    }
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        QString one = s.mid(i, 1);
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            one = s.mid(i, 2);
            ++i;
        }
        if (text::allInClass(one, classes)) {
            out += one;
            continue;
        }
        if (!autoConvert)
            continue;
        const QString half = text::toHalfWidth(one, text::Convert::Ascii);
        const QString wide = text::toFullWidth(one, text::Convert::All);
        if (text::allInClass(half, classes))
            out += half;
        else if (text::allInClass(wide, classes))
            out += wide;
    }
    return out;
}

void TextBox::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    emit keyDown(&key, e->modifiers());
    if (key == 0) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TextBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (e->reason() != Qt::PopupFocusReason)
        emit gotFocus();
}

void TextBox::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason)
        emit lostFocus();
}

} // namespace widgets
