#include "platform/widgets/maskbox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace widgets {

namespace {

// The characters of Qt's mask syntax that stand for a place to type into.
bool isPlaceChar(QChar c)
{
    return QStringLiteral("AaNnXx90Dd#HhBb").contains(c);
}

} // namespace

MaskBox::MaskBox(QWidget* parent) : QLineEdit(parent) {}

MaskBox::MaskBox(const QString& mask, QWidget* parent) : QLineEdit(parent)
{
    setMask(mask);
}

void MaskBox::setMask(const QString& mask)
{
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
    const QString shown = displayText();
    QString filled;
    for (int i = 0; i < shown.size() && i < m_places.size(); ++i)
        if (m_places.at(i) && shown.at(i) != m_blank)
            filled += shown.at(i);
    return filled.isEmpty() ? QStringLiteral("") : text();
}

int MaskBox::firstEmptyPlace() const
{
    const QString shown = displayText();
    for (int i = 0; i < m_places.size(); ++i)
        if (isEmptyPlace(shown, i))
            return i;
    return -1;
}

void MaskBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    // A click places the caret itself (mousePressEvent follows).
    if (e->reason() != Qt::MouseFocusReason && !m_places.isEmpty()) {
        const int first = firstEmptyPlace();
        deselect();
        setCursorPosition(first < 0 ? 0 : first);
    }
    emit gotFocus();
}

void MaskBox::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason)
        emit lostFocus();
}

void MaskBox::settleCaret()
{
    if (m_places.isEmpty() || hasSelectedText())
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
    // A character typed with the caret behind the filled places (the program
    // set the text while the box had the focus) goes to the first empty place.
    if (!e->text().isEmpty() && e->text().at(0).isPrint())
        settleCaret();
    QLineEdit::keyPressEvent(e);
}

} // namespace widgets
