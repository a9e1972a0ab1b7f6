#include "platform/widgets/maskbox.h"
#include "platform/widgets/startshown.h"
#include "platform/widgets/typedspan.h"

#include "platform/text/charclass.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QValidator>

#include <algorithm>

namespace widgets {

// The free form's filter. What is typed or pasted is the part between the
// common start and end of the text before and after the edit. A free form keeps
// of it the characters it takes, up to its length, and leaves the rest of the
// text as it stands. The telephone form takes it whole, half-width (and the
// rest of the text with it), or not at all: a character it cannot take, or a
// text grown past its length, puts back the text before the edit.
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
        QString head = input.left(prefix);
        QString tail = input.right(suffix);
        const QString typed = input.mid(prefix, input.size() - prefix - suffix);
        QString inserted;
        if (m_box->m_telephone) {
            // Taken whole, or refused: the text goes back to what it was before
            // the edit, and the refusal is told once the box shows it again.
            inserted = MaskBox::telephoneHalfWidth(typed);
            const QString refused = m_box->notTaken(inserted);
            const qsizetype length = head.size() + inserted.size() + tail.size();
            const bool tooLong = !inserted.isEmpty() && length > m_box->m_freeChars
                                 && length > m_box->m_accepted.size();
            if (!refused.isEmpty() || tooLong) {
                m_box->m_pending = refused.isEmpty()
                                       ? MaskBox::PendingRefusal{true, MaskBox::Refusal::TooLong,
                                                                 QString::number(m_box->m_freeChars)}
                                       : MaskBox::PendingRefusal{true, MaskBox::Refusal::NotTaken, refused};
                input = m_box->m_accepted;
                pos = int(m_box->m_accepted.size() - suffix);
                return Acceptable;
            }
            head = MaskBox::telephoneHalfWidth(head);
            tail = MaskBox::telephoneHalfWidth(tail);
        } else {
            inserted = m_box->freeFiltered(typed);
            const qsizetype room = m_box->m_freeChars - head.size() - tail.size();
            inserted = inserted.left(std::max<qsizetype>(room, 0));
        }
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
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_accepted = t;
        // The free form's validator refused an edit and the box shows the
        // text before it again: tell why.
        if (m_pending.due) {
            const PendingRefusal refusal = m_pending;
            m_pending = {};
            refuseTyping(refusal.why, refusal.detail);
        }
    });
    // First of the box's own handlers of an edit, before the window's.
    connect(this, &QLineEdit::textEdited, this, &MaskBox::halfWidthEdited);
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
    const ShownKept kept(this);
    m_refused = QString();
    const auto settled = qScopeGuard([this] {
        m_programValue = value();
        m_settled = QLineEdit::text();
    });
    restoreMask();
    setRawText(text);
    // What the mask would cut or leave out is shown whole. So is a value that
    // leaves places empty in a box whose places are only where typing starts
    // (typing may lift them): a whole number shows no prompt after it.
    const bool leavesPlaces = m_freeTyping && !text.isEmpty() && firstEmptyPlace() >= 0;
    if (m_freeTakes && !m_mask.isEmpty() && (value() != text || leavesPlaces)) {
        m_free = true;
        m_programSet = true;
        setInputMask(QString());
        m_programSet = false;
        setRawText(text);
    }
    // A value longer than the box shows its start; the box being typed in
    // keeps its caret where the mask puts it.
    if (m_free || !hasFocus())
        home(false);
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
    m_telephone = true;
    // "内線" comes through the input method; what it gives full-width is
    // taken half-width.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setInputMethodHints(Qt::ImhPreferNumbers);
}

QString MaskBox::telephoneHalfWidth(const QString& typed)
{
    QString s = text::toHalfWidth(typed, text::Convert::Ascii);
    for (QChar& c : s) {
        switch (c.unicode()) {
        case 0x2010: // ‐ hyphen
        case 0x2011: // non-breaking hyphen
        case 0x2012: // figure dash
        case 0x2013: // – en dash
        case 0x2014: // — em dash
        case 0x2015: // ― horizontal bar
        case 0x2212: // − minus sign
        case 0x30FC: // ー prolonged sound mark, as the input method gives "-"
        case 0xFF70: // ｰ its half-width form
        case 0xFE63: // small hyphen-minus
            c = QLatin1Char('-');
            break;
        default:
            break;
        }
    }
    return s;
}

void MaskBox::setTypingRefusal(std::function<QString(Refusal, const QString&)> text)
{
    m_refusalText = std::move(text);
}

QString MaskBox::notTaken(const QString& converted) const
{
    QString refused;
    for (QChar c : converted)
        if (!m_freeTakes(c) && !refused.contains(c))
            refused += c;
    return refused;
}

void MaskBox::refuseTyping(Refusal why, const QString& detail)
{
    QApplication::beep();
    const QString message = m_refusalText ? m_refusalText(why, detail) : QString();
    if (message.isEmpty())
        return;
    emit refused(message);
    tellEntryRefusal(this, message);
}

void MaskBox::halfWidthEdited()
{
    if (m_programSet)
        return;
    // In the places the prompts are kept, so every character stays where it
    // is; in the free form the text is the value.
    const QString shown = m_free ? QLineEdit::text() : displayText();
    const QString half = m_telephone ? telephoneHalfWidth(shown) : text::toHalfWidth(shown, text::Convert::Ascii);
    if (half == shown || half.size() != shown.size())
        return;
    const int at = cursorPosition();
    setRawText(half);
    setCursorPosition(at);
}

void MaskBox::halfWidthShown()
{
    // The places' prompts are kept, so every character stays in its place.
    const QString shown = displayText();
    const QString half = telephoneHalfWidth(shown);
    if (half == shown)
        return;
    const int at = cursorPosition();
    setRawText(half);
    setCursorPosition(at);
}

void MaskBox::typeText(const QString& typed)
{
    const QString converted = telephoneHalfWidth(typed);
    const QString refused = notTaken(converted);
    if (!refused.isEmpty()) {
        refuseTyping(Refusal::NotTaken, refused);
        return;
    }
    if (converted.isEmpty())
        return;
    if (m_free) {
        insert(converted);   // the validator takes it whole or refuses it
        return;
    }
    settleCaret();
    const QString shown = displayText();
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    const int to = hasSelectedText() ? selectionEnd() : from;
    insert(converted);
    if (displayText() != shown && value().contains(converted)) {
        halfWidthShown();
        return;
    }
    // The places cannot hold it (a sign they refuse, or no place left): it
    // is typed on in the free form, where the caret (or the selection) stood.
    setRawText(shown);
    const auto filledBefore = [&](int end) {
        int n = 0;
        for (int i = 0; i < end && i < shown.size() && i < m_places.size(); ++i)
            if (m_places.at(i) && shown.at(i) != m_blank)
                ++n;
        return n;
    };
    const int start = filledBefore(from);
    const int length = filledBefore(to) - start;
    liftMask();
    setSelection(start, length);
    if (length == 0)
        setCursorPosition(start);
    insert(converted);   // taken whole by the free form, or refused
}

void MaskBox::pasteText(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    if (m_telephone)
        typeText(pasted);
    else if (typingMayLift())
        pasteLifting(pasted);
    else
        insert(pasted);   // through the mask; the edit is then made half-width
}

bool MaskBox::typingMayLift() const
{
    return !m_free && m_freeTakes && m_freeTyping && !m_mask.isEmpty();
}

void MaskBox::pasteLifting(const QString& text)
{
    const QString pasted = freeFiltered(text);
    const QString before = value();
    insert(text);
    if (!pasted.isEmpty() && !value().contains(pasted)) {
        setRawText(before);
        liftMask();
        end(false);
        insert(pasted);
    }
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
    // What the program set and nobody edited is no typing to check.
    const QString message = value() == m_programValue ? QString() : m_check(value());
    if (message.isEmpty()) {
        m_refused = QString();
        m_settled = QLineEdit::text();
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

bool MaskBox::hasTypedEntry() const
{
    return m_check && isEnabled() && QLineEdit::text() != m_settled;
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
    // Back from another window in front (a refusal's box among them): the
    // caret stays where it was.
    const bool back = m_keepCaret && e->reason() == Qt::ActiveWindowFocusReason;
    m_keepCaret = false;
    // A click places the caret itself (mousePressEvent follows).
    if (back || e->reason() == Qt::MouseFocusReason) {
        // as it stands
    } else if (m_free) {
        deselect();
        end(false);
    } else if (!m_places.isEmpty()) {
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
    m_keepCaret = e->reason() == Qt::ActiveWindowFocusReason;
    if (m_free && text().isEmpty())
        restoreMask();
    else if (m_free && !m_keepCaret)
        home(false);   // left: the start of a long value in sight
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

void MaskBox::mouseReleaseEvent(QMouseEvent* e)
{
    // The middle button pastes the selection (X11) where the press put the
    // caret: through the box's form, as the keyboard's paste.
    const bool ownForm = m_telephone || typingMayLift();
    if (e->button() == Qt::MiddleButton && ownForm && !isReadOnly()
        && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteText(QClipboard::Selection);
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void MaskBox::keyPressEvent(QKeyEvent* e)
{
    const bool typed = !e->text().isEmpty() && e->text().at(0).isPrint()
                       && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (m_telephone && !isReadOnly() && (typed || e->matches(QKeySequence::Paste))) {
        if (typed)
            typeText(e->text());
        else
            pasteText();
        e->accept();
        return;
    }
    const bool mayLift = typingMayLift();
    if (mayLift && e->matches(QKeySequence::Paste)) {
        // A pasted number the mask would cut is pasted whole in the free form.
        if (!isReadOnly())
            pasteLifting(QGuiApplication::clipboard()->text());
        e->accept();
        return;
    }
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

void MaskBox::inputMethodEvent(QInputMethodEvent* e)
{
    const QString commit = e->commitString();
    if (!m_telephone || commit.isEmpty() || isReadOnly()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // The composition as the input method gives it; what it commits is typed
    // as keys are.
    QInputMethodEvent rest(e->preeditString(), e->attributes());
    rest.setCommitString(QString(), e->replacementStart(), e->replacementLength());
    QLineEdit::inputMethodEvent(&rest);
    typeText(commit);
    e->accept();
}

void MaskBox::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_telephone && !typingMayLift()) {
        QLineEdit::contextMenuEvent(e);
        return;
    }
    // The menu's paste pastes as the keys do.
    QMenu* menu = createStandardContextMenu();
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, [this] { pasteText(); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void MaskBox::dropEvent(QDropEvent* e)
{
    if (!m_telephone || isReadOnly() || !e->mimeData()->hasText() || e->source() == this) {
        QLineEdit::dropEvent(e);
        return;
    }
    e->acceptProposedAction();
    setFocus(Qt::OtherFocusReason);
    setCursorPosition(cursorPositionAt(e->position().toPoint()));
    typeText(e->mimeData()->text());
}

} // namespace widgets
