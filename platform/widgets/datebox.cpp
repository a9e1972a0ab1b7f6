/*
 * Lets a person type or pick a day and keeps the value in m_date behind the shown text. Keys and
 * focus changes of the edit arrive in eventFilter; typed text goes through parseTyped and
 * commitTyped, while calendar clicks and arrow keys go straight to chooseByUser, which checks the
 * limits and ends in setDate. Text counts as typed only while it differs from shownValue, so a
 * change of value, format or stored text must be followed by updateText. A refused text stays in
 * the edit and is remembered in m_refused for the entry guard to find.
 */
#include "platform/widgets/datebox.h"

#include "platform/text/charclass.h"
#include "platform/text/era.h"
#include "platform/widgets/startshown.h"
#include "platform/widgets/today.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace {

// Tries the forms in turn, and the first that matches decides. An impossible day such as 2024/2/30
// still matches, but QDate makes it invalid, so callers test isValid().
QDate parseTyped(const QString& typed)
{
    QString t = text::toHalfWidth(typed, text::Convert::Ascii).trimmed();
    // The default format ends in a weekday, so a shown "2024年05月03日 (金)" edited by hand must lose
    // its "(金)" before the patterns, anchored at the end, can match. The weekday is not compared
    // with the day.
    static const QRegularExpression weekday(QStringLiteral("\\s*\\([^)]*\\)\\s*$"));
    t.remove(weekday);
    const QDate era = text::parseEraDate(t);
    if (era.isValid())
        return era;
    // What the era prompt "＿＿ __年__月__日" invites: the era (letter or
    // name) and two digits each of year, month and day, "H060304".
    static const QRegularExpression eraPacked(QStringLiteral("^([^\\d\\s]+)\\s*(\\d{2})(\\d{2})(\\d{2})$"));
    // "H060304" splits into "H", 06, 03 and 04, which is 平成6年, 1994/03/04. The era part admits no
    // digits, so "20240503" cannot match here and reaches the packed form below.
    auto e = eraPacked.match(t);
    if (e.hasMatch())
        return text::eraDate(e.captured(1), e.captured(2).toInt(), e.captured(3).toInt(), e.captured(4).toInt());
    // Each separator is matched on its own, so mixed forms such as "2024年5/3" are read too.
    static const QRegularExpression ymd(QStringLiteral(
        "^(\\d{4})\\s*[/.\\-年]\\s*(\\d{1,2})\\s*[/.\\-月]\\s*(\\d{1,2})\\s*日?$"));
    auto m = ymd.match(t);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    static const QRegularExpression packed(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    m = packed.match(t);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return {};
}

DateBox::RefusalNotice& refusalNotice()
{
    // One notice shared by all date boxes, empty until setRefusalNotice fills it.
    static DateBox::RefusalNotice notice;
    return notice;
}

// Whether a focus change is one within the window. The box's own calendar
// taking and giving back the focus is none, nor is the window being activated
// or deactivated (another window coming to the front, or the window closing):
// the box keeps the focus of its window then.
bool movesFocusInWindow(Qt::FocusReason reason)
{
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

// The popup is created before the calendar because it is the calendar's parent.
DateBox::DateBox(QWidget* parent)
    : QWidget(parent)
    , m_format(QStringLiteral("yyyy年mm月dd日 (aaa)"))
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
    , m_popup(new QFrame(this, Qt::Popup))
    , m_calendar(new MonthCalendar(m_popup))
{
    m_edit->setObjectName(QStringLiteral("edit"));
    m_button->setObjectName(QStringLiteral("dropDown"));
    m_popup->setObjectName(QStringLiteral("popup"));
    m_button->setArrowType(Qt::DownArrow);
    // The button takes no focus, so opening the calendar does not commit a half-typed text.
    m_button->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // Focus given to the box lands in the edit; the entry guard relies on this when it calls
    // setFocus on a box that refused.
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    m_edit->installEventFilter(this);
    installEntryGuard();

    m_popup->setFrameShape(QFrame::Box);
    // The press that closes the calendar must not open it again on the button.
    m_popup->setAttribute(Qt::WA_NoMouseReplay);
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(2, 2, 2, 2);
    popupLayout->addWidget(m_calendar);

    connect(m_button, &QToolButton::clicked, this, [this] {
        if (isEnabled())
            showPopup();
    });
    // A day outside the limits leaves the calendar open for another choice. The popup reason on
    // the way back keeps gotFocus() from being sent.
    connect(m_calendar, &MonthCalendar::clicked, this, [this](const QDate& day) {
        if (chooseByUser(day)) {
            hidePopup();
            m_edit->setFocus(Qt::PopupFocusReason);
        }
    });
    updateText();
}

QDate DateBox::readDay(const QString& typed)
{
    return parseTyped(typed);
}

// Replacing one unreadable text by another fires no changed(), since the value is empty before and
// after. A text of blanks only is not empty and is kept as unreadable.
bool DateBox::setStoredText(const QString& stored, const QDate& read)
{
    if (read.isValid() || stored.isEmpty()) {
        setDate(read);
        return true;
    }
    m_stored = stored;
    // A leftover refusal equal to the new stored text would make hasRefusedEntry report it and
    // stop the window's buttons.
    m_refused.clear();
    if (m_date.isValid()) {
        m_date = QDate();
        updateText();
        emit changed();
    } else {
        updateText();
    }
    return false;
}

void DateBox::setDate(const QDate& day)
{
    const QDate d = day.isValid() ? day : QDate();
    m_stored.clear();
    m_refused.clear();
    if (d == m_date) {
        updateText();   // a typed text that was not taken is put back
        return;
    }
    m_date = d;
    updateText();
    emit changed();
}

// Both limits are inclusive: with a minimum of 2024/05/03 that day passes and 05/02 does not. An
// invalid limit does not bind.
bool DateBox::isInLimits(const QDate& day) const
{
    if (!day.isValid())
        return false;
    if (m_min.isValid() && day < m_min)
        return false;
    if (m_max.isValid() && day > m_max)
        return false;
    return true;
}

// An invalid day passes and empties the box. A refusal puts the value's text back, so commitTyped
// checks the limits first to keep the typed text.
bool DateBox::chooseByUser(const QDate& day)
{
    if (day.isValid() && !isInLimits(day)) {
        updateText();
        return false;
    }
    setDate(day);
    return true;
}

void DateBox::setMinDate(const QDate& day)
{
    m_min = day.isValid() ? day : QDate();
    m_calendar->setMinDate(m_min);
}

void DateBox::setMaxDate(const QDate& day)
{
    m_max = day.isValid() ? day : QDate();
    m_calendar->setMaxDate(m_max);
}

void DateBox::setDisplayFormat(const QString& pattern)
{
    m_format = pattern;
    // The text must follow the format at once, or the old rendering would differ from shownValue
    // and be taken for typed text.
    updateText();
}

QString DateBox::text() const
{
    return m_edit->text();
}

void DateBox::setEmptyText(const QString& text)
{
    m_edit->setPlaceholderText(text);
}

void DateBox::setKeyEntry(bool on)
{
    m_keyEntry = on;
    // A read-only edit still receives keys, so stepping and opening the calendar go on working.
    m_edit->setReadOnly(!on);
}

void DateBox::updateText()
{
    const ShownKept kept(m_edit);
    m_edit->setText(m_date.isValid() ? text::formatDate(m_date, m_format) : m_stored);
}

void DateBox::setHolidays(const QList<QDate>& days) { m_calendar->setHolidays(days); }
void DateBox::addHoliday(const QDate& day) { m_calendar->addHoliday(day); }
void DateBox::clearHolidays() { m_calendar->clearHolidays(); }
QList<QDate> DateBox::holidays() const { return m_calendar->holidays(); }
void DateBox::setHolidayList(const QString& list) { m_calendar->setHolidayList(list); }

void DateBox::showPopup()
{
    // Only the calendar's starting day is chosen here; m_date stays. An empty box on 2024/05/03
    // with a minimum of 2024/06/01 opens at 06/01.
    QDate shown = m_date.isValid() ? m_date : widgets::today();
    if (m_min.isValid() && shown < m_min)
        shown = m_min;
    if (m_max.isValid() && shown > m_max)
        shown = m_max;
    if (!m_calendar->setSelectedDate(shown))
        m_calendar->showMonth(shown.year(), shown.month());
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_calendar->calendarWidget()->setFocus();
}

void DateBox::hidePopup()
{
    m_popup->hide();
}

bool DateBox::isPopupVisible() const
{
    return m_popup->isVisible();
}

void DateBox::step(int days, int months)
{
    const QDate from = m_date.isValid() ? m_date : widgets::today();
    // addMonths shortens to the month's end: 2024/01/31 plus one month is 02/29, and stepping back
    // then gives 01/29.
    const QDate to = from.addMonths(months).addDays(days);
    // The first step in an empty box takes today itself, not the day beside it.
    if (!m_date.isValid()) {
        chooseByUser(from);
        return;
    }
    chooseByUser(to);
}

QString DateBox::shownValue() const
{
    return m_date.isValid() ? text::formatDate(m_date, m_format) : m_stored.trimmed();
}

bool DateBox::commitTyped()
{
    const QString typed = m_edit->text().trimmed();
    const QString shown = shownValue();
    // Comparing before parsing lets an untouched text pass even when parseTyped cannot read it, as
    // with an unreadable stored text or a format without a year.
    if (typed == shown)
        return true;
    if (typed.isEmpty()) {
        setDate(QDate());
        return true;
    }
    const QDate d = parseTyped(typed);
    if (!d.isValid()) {
        // Set before refuse() so that a handler of refused() already finds hasRefusedEntry true.
        m_refused = typed;
        keepForCorrection();
        refuse(QStringLiteral("「%1」は日付として読めません。\n"
                              "例: 2024/05/03、20240503、令和6年5月3日、R6/5/3、H060304（元号の頭文字と年月日を2桁ずつ）")
                   .arg(typed));
        return false;
    }
    if (!isInLimits(d)) {
        m_refused = typed;
        keepForCorrection();
        const QString from = m_min.isValid() ? text::formatDate(m_min, m_format) : QString();
        const QString to = m_max.isValid() ? text::formatDate(m_max, m_format) : QString();
        refuse(QStringLiteral("「%1」は入力できる範囲の外です。（%2 ～ %3）").arg(typed, from, to));
        return false;
    }
    // Typing "2024/5/3" over that same day only restores the formatted text; changed() stays
    // silent.
    chooseByUser(d);
    return true;
}

void DateBox::keepForCorrection()
{
    // The typed text stays in the box; a focus that was leaving comes back
    // once its change is over (before the notice is shown).
    if (m_edit->hasFocus())
        return;
    // Deferred because the focus change is still under way; with this as context, the call is
    // dropped if the box is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Not when the window went on meanwhile (the box hidden, or its
        // value set by the program).
        if (isVisible() && isEnabled() && m_edit->text().trimmed() != shownValue())
            m_edit->setFocus(Qt::OtherFocusReason);
    });
}

DateBox::RefusalNotice DateBox::setRefusalNotice(RefusalNotice notice)
{
    std::swap(refusalNotice(), notice);
    return notice;
}

void DateBox::refuse(const QString& message)
{
    // The signal goes out even while refusals are quiet; only the notices are held back.
    emit refused(message);
    if (entryRefusalsQuiet())
        return;   // the window is closing
    if (const RefusalNotice& notice = refusalNotice()) {
        notice(this, message);
        return;
    }
    tellEntryRefusal(this, message);
}

bool DateBox::commitEntry()
{
    return !m_keyEntry || !isEnabled() || commitTyped();
}

bool DateBox::hasRefusedEntry() const
{
    return m_keyEntry && isVisible() && isEnabled() && !m_refused.isEmpty()
           && m_edit->text().trimmed() == m_refused;
}

bool DateBox::hasTypedEntry() const
{
    return m_keyEntry && isEnabled() && m_edit->text().trimmed() != shownValue();
}

bool DateBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The switch below acts on the handler's key, so a handler may also replace it; an event
        // passed on to the edit keeps its original key.
        int key = ke->key();
        emit keyDown(&key, ke->modifiers());
        if (key == 0)
            return true;
        // Tested before the switch, where Alt+Down would otherwise step back a day.
        if (key == Qt::Key_F4 || (key == Qt::Key_Down && ke->modifiers().testFlag(Qt::AltModifier))) {
            showPopup();
            return true;
        }
        switch (key) {
        case Qt::Key_Up:
            step(1, 0);
            return true;
        case Qt::Key_Down:
            step(-1, 0);
            return true;
        case Qt::Key_PageUp:
            step(0, 1);
            return true;
        case Qt::Key_PageDown:
            step(0, -1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A refused text keeps the key: neither the window's default
            // button nor its move to the next box acts on a day not taken.
            if (m_keyEntry && !commitTyped())
                return true;
            return false;   // the window may still move the focus on Enter
        case Qt::Key_Escape:
            if (m_keyEntry)
                updateText();
            return false;
        default:
            break;
        }
        // With typing off the remaining keys are swallowed, except Tab and Backtab, which must
        // still move the focus.
        if (!m_keyEntry)
            return !(key == Qt::Key_Tab || key == Qt::Key_Backtab);
        return false;
    }
    case QEvent::FocusIn:
        if (movesFocusInWindow(static_cast<QFocusEvent*>(event)->reason()))
            emit gotFocus();
        return false;
    case QEvent::FocusOut:
        if (movesFocusInWindow(static_cast<QFocusEvent*>(event)->reason())) {
            // Committed before lostFocus() so that its handlers read the new value.
            if (m_keyEntry)
                commitTyped();
            emit lostFocus();
        }
        return false;
    default:
        return false;
    }
}

void DateBox::changeEvent(QEvent* event)
{
    // Disabling a parent sends this event too, so an open calendar closes then as well.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        hidePopup();
    QWidget::changeEvent(event);
}

} // namespace widgets
