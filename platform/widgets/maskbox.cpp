#include "platform/widgets/maskbox.h"
#include "platform/widgets/typedspan.h"

#include "platform/text/charclass.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QValidator>

#include <algorithm>

namespace widgets {

// The free form's filter: what is typed or pasted (the part between the common
// start and end of the text before and after the edit) keeps the characters the
// free form takes, up to its length; the rest of the text is left as it stands.
class FreeFormValidator : public QValidator {
public:
    explicit FreeFormValidator(MaskBox* box)
        : QValidator(box)
        , m_box(box)
    {
    }

    State validate(QString& input, int& pos) const override
    {
        if (m_box->m_programSet || !m_box->m_free)
            return Acceptable;
        const TypedSpan span = typedSpan(m_box->m_accepted, input, pos);
        const qsizetype prefix = span.prefix;
        const qsizetype suffix = span.suffix;
        const QString head = input.left(prefix);
        const QString tail = input.right(suffix);
        QString inserted = m_box->freeFiltered(input.mid(prefix, input.size() - prefix - suffix));
        const qsizetype room = m_box->m_freeChars - head.size() - tail.size();
        inserted = inserted.left(std::max<qsizetype>(room, 0));
        const QString result = head + inserted + tail;
        if (result != input) {
            input = result;
            pos = int(head.size() + inserted.size());
        }
        return Acceptable;
    }

private:
    MaskBox* m_box;
};

namespace {

// The characters of Qt's mask syntax that stand for a place to type into.
bool isPlaceChar(QChar c)
{
    return QStringLiteral("AaNnXx90Dd#HhBb").contains(c);
}

} // namespace

MaskBox::MaskBox(QWidget* parent) : QLineEdit(parent)
{
    installEntryGuard();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { m_accepted = t; });
}

MaskBox::MaskBox(const QString& mask, QWidget* parent) : MaskBox(parent)
{
    setMask(mask);
}

void MaskBox::setMask(const QString& mask)
{
    m_mask = mask;
    m_free = false;
    // "pattern;c": c is the prompt of an empty place (a blank without it).
    QString pattern = mask;
    m_blank = QLatin1Char(' ');
    const int semi = mask.lastIndexOf(QLatin1Char(';'));
    if (semi >= 0 && semi == mask.size() - 2) {
        m_blank = mask.at(semi + 1);
        pattern = mask.left(semi);
    }
    m_places.clear();
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            m_places.append(false);   // an escaped literal
            ++i;
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!')) {
            continue;                 // case switches take no position
        } else {
            m_places.append(isPlaceChar(c));
        }
    }
    setInputMask(mask);
}

bool MaskBox::isEmptyPlace(const QString& shown, int pos) const
{
    return pos >= 0 && pos < m_places.size() && m_places.at(pos) && pos < shown.size() && shown.at(pos) == m_blank;
}

QString MaskBox::value() const
{
    if (m_free)
        return text();
    const QString shown = displayText();
    QString filled;
    for (int i = 0; i < shown.size() && i < m_places.size(); ++i)
        if (m_places.at(i) && shown.at(i) != m_blank)
            filled += shown.at(i);
    return filled.isEmpty() ? QStringLiteral("") : text();
}

int MaskBox::firstEmptyPlace() const
{
    if (m_free)
        return -1;
    const QString shown = displayText();
    for (int i = 0; i < m_places.size(); ++i)
        if (isEmptyPlace(shown, i))
            return i;
    return -1;
}

void MaskBox::setRawText(const QString& text)
{
    m_programSet = true;
    QLineEdit::setText(text);
    m_programSet = false;
}

void MaskBox::liftMask()
{
    if (m_free || m_mask.isEmpty())
        return;
    const QString kept = value();
    m_free = true;
    m_programSet = true;
    setInputMask(QString());   // empties the text
    m_programSet = false;
    setRawText(kept);
}

void MaskBox::restoreMask()
{
    if (!m_free)
        return;
    m_free = false;
    m_programSet = true;
    setInputMask(m_mask);
    m_programSet = false;
}

void MaskBox::setText(const QString& text)
{
    m_refused = QString();
    restoreMask();
    setRawText(text);
    // What the mask would cut or leave out is shown whole.
    if (m_freeTakes && !m_mask.isEmpty() && value() != text) {
        m_free = true;
        m_programSet = true;
        setInputMask(QString());
        m_programSet = false;
        setRawText(text);
    }
}

void MaskBox::setFreeForm(std::function<bool(QChar)> takes, int maxChars, bool typingLifts)
{
    m_freeTakes = std::move(takes);
    m_freeChars = maxChars;
    m_freeTyping = typingLifts;
    if (!validator())
        setValidator(new FreeFormValidator(this));
}

bool MaskBox::isTelephoneChar(QChar c)
{
    static const QString signs = QStringLiteral("-+()# .extEXT内線");
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || signs.contains(c);
}

void MaskBox::setTelephoneForm(int maxChars)
{
    setFreeForm(&MaskBox::isTelephoneChar, maxChars);
}

QString MaskBox::freeFiltered(const QString& typed) const
{
    if (!m_freeTakes)
        return typed;
    const QString half = text::toHalfWidth(typed, text::Convert::Ascii);
    QString out;
    for (QChar c : half)
        if (m_freeTakes(c))
            out += c;
    return out;
}

void MaskBox::setEntryCheck(std::function<QString(const QString&)> check)
{
    m_check = std::move(check);
}

bool MaskBox::checkValue(bool leaving)
{
    if (!m_check)
        return true;
    const QString message = m_check(value());
    if (message.isEmpty()) {
        m_refused = QString();
        return true;
    }
    m_refused = text();
    emit refused(message);
    tellEntryRefusal(this, message);
    if (leaving) {
        // Back for correction once the focus change is over, unless the
        // window went on meanwhile (the box hidden, or its value set anew).
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && isEnabled() && hasRefusedEntry())
                setFocus(Qt::OtherFocusReason);
        });
    }
    return false;
}

bool MaskBox::commitEntry()
{
    return !isEnabled() || checkValue(false);
}

bool MaskBox::hasRefusedEntry() const
{
    return !m_refused.isNull() && isVisible() && isEnabled() && text() == m_refused;
}

void MaskBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    // A click places the caret itself (mousePressEvent follows).
    if (m_free) {
        if (e->reason() != Qt::MouseFocusReason) {
            deselect();
            end(false);
        }
    } else if (e->reason() != Qt::MouseFocusReason && !m_places.isEmpty()) {
        const int first = firstEmptyPlace();
        deselect();
        setCursorPosition(first < 0 ? 0 : first);
    }
    emit gotFocus();
}

void MaskBox::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    if (m_free && text().isEmpty())
        restoreMask();
    // The check runs when the focus moves on within the window, not when the
    // window itself loses the focus (another window in front, or closing).
    if (e->reason() != Qt::ActiveWindowFocusReason && !checkValue(true))
        return;
    emit lostFocus();
}

void MaskBox::settleCaret()
{
    if (m_free || m_places.isEmpty() || hasSelectedText())
        return;
    // Behind the filled places: back to the first empty place after them.
    const QString shown = displayText();
    const int at = cursorPosition();
    int i = at - 1;
    while (i >= 0 && (i >= m_places.size() || !m_places.at(i) || isEmptyPlace(shown, i)))
        --i;
    int place = i + 1;
    while (place < at && !isEmptyPlace(shown, place))
        ++place;
    if (place < at)
        setCursorPosition(place);
}

void MaskBox::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    if (e->button() == Qt::LeftButton)
        settleCaret();
}

void MaskBox::keyPressEvent(QKeyEvent* e)
{
    const bool mayLift = !m_free && m_freeTakes && m_freeTyping && !m_mask.isEmpty();
    if (mayLift && e->matches(QKeySequence::Paste)) {
        // A pasted number the mask would cut is pasted whole in the free form.
        const QString pasted = freeFiltered(QGuiApplication::clipboard()->text());
        const QString before = value();
        QLineEdit::keyPressEvent(e);
        if (!pasted.isEmpty() && !value().contains(pasted)) {
            setRawText(before);
            liftMask();
            end(false);
            insert(pasted);
        }
        return;
    }
    const bool typed = !e->text().isEmpty() && e->text().at(0).isPrint()
                       && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // A character typed with the caret behind the filled places (the program
    // set the text while the box had the focus) goes to the first empty place.
    if (typed)
        settleCaret();
    const QString before = displayText();
    QLineEdit::keyPressEvent(e);
    // A character the mask refused, or one more with every place filled:
    // typed on in the free form.
    if (mayLift && typed && displayText() == before) {
        const QString more = freeFiltered(e->text());
        if (!more.isEmpty()) {
            liftMask();
            end(false);
            insert(more);
        }
    }
}

} // namespace widgets
