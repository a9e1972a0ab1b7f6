/*
 * Shows one month of a Qt calendar under a title bar of its own and marks its days by holidays,
 * named styles, weekday bindings and tips. The methods that change this data store it and then
 * call refresh(), which asks dayForeColor(), dayBackColor() and styleOf() about each day it
 * formats and hands the calendar one text format per day. The formats are made for the shown month
 * only, so a page change runs refresh() again. While painting is off, refresh() just notes that
 * work is due, and setPainting(true) does it once.
 */
#include "platform/widgets/monthcalendar.h"

#include "platform/text/era.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace {

// Used twice: for the calendar's weekday formats and as the fallback in dayForeColor(), so both
// stay the same colour.
const QColor kSaturday(0, 0, 255);
const QColor kSunday(255, 0, 0);

} // namespace

MonthCalendar::MonthCalendar(QWidget* parent)
    : QWidget(parent)
    , m_cal(new QCalendarWidget(this))
    , m_prev(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_title(new QLabel(this))
    , m_titleFormat(QStringLiteral("yyyy年mm月"))
{
    m_cal->setObjectName(QStringLiteral("calendar"));
    m_prev->setObjectName(QStringLiteral("prevMonth"));
    m_next->setObjectName(QStringLiteral("nextMonth"));
    m_title->setObjectName(QStringLiteral("title"));
    m_prev->setArrowType(Qt::LeftArrow);
    m_next->setArrowType(Qt::RightArrow);
    m_prev->setAutoRaise(true);
    m_next->setAutoRaise(true);
    m_title->setAlignment(Qt::AlignCenter);

    m_cal->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    // refresh() counts its 42 days from a Sunday, so the two must be changed together.
    m_cal->setFirstDayOfWeek(Qt::Sunday);
    m_cal->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_cal->setNavigationBarVisible(false);
    m_cal->setGridVisible(true);
    // These colour the weekend columns as a whole. refresh() sets a foreground day by day as well,
    // where a style's or a holiday's colour can take their place.
    QTextCharFormat sat;
    sat.setForeground(kSaturday);
    m_cal->setWeekdayTextFormat(Qt::Saturday, sat);
    QTextCharFormat sun;
    sun.setForeground(kSunday);
    m_cal->setWeekdayTextFormat(Qt::Sunday, sun);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(m_prev);
    bar->addWidget(m_title, 1);
    bar->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bar);
    layout->addWidget(m_cal, 1);

    connect(m_prev, &QToolButton::clicked, m_cal, &QCalendarWidget::showPreviousMonth);
    connect(m_next, &QToolButton::clicked, m_cal, &QCalendarWidget::showNextMonth);
    // The title and the day formats belong to one month, so both are renewed before pageChanged()
    // is sent; a receiver already finds the new month in titleText().
    connect(m_cal, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) {
        updateTitle();
        refresh();
        emit pageChanged(y, m);
    });
    // changed() is sent only when the date differs from the last one seen, so a repeated signal
    // for the same date goes no further.
    connect(m_cal, &QCalendarWidget::selectionChanged, this, [this] {
        const QDate d = m_cal->selectedDate();
        if (d != m_lastSelected) {
            m_lastSelected = d;
            emit changed();
        }
    });
    // A plain click and an activation (Enter or a double click) both come out as clicked(), so one
    // double click can send it more than once.
    connect(m_cal, &QCalendarWidget::clicked, this, &MonthCalendar::clicked);
    connect(m_cal, &QCalendarWidget::activated, this, &MonthCalendar::clicked);

    // The starting selection is recorded so that it does not count as a change later. No page
    // change has announced the first month, so the title and formats are made here directly.
    m_lastSelected = m_cal->selectedDate();
    updateTitle();
    refresh();
}

QDate MonthCalendar::selectedDate() const { return m_cal->selectedDate(); }

// A day that is invalid or outside the range is refused with false and the selection stays. A new
// day reaches changed() through the calendar's selectionChanged.
bool MonthCalendar::setSelectedDate(const QDate& day)
{
    if (!day.isValid() || day < m_cal->minimumDate() || day > m_cal->maximumDate())
        return false;
    m_cal->setSelectedDate(day);
    // Brings the day into view even when it was already selected and the user had paged to another
    // month.
    m_cal->setCurrentPage(day.year(), day.month());
    return true;
}

QDate MonthCalendar::minDate() const { return m_cal->minimumDate(); }
QDate MonthCalendar::maxDate() const { return m_cal->maximumDate(); }

// An invalid date stands for "no limit" and puts back the default bound. If the new bound leaves
// the selected day outside the range, Qt moves the selection, and changed() follows.
void MonthCalendar::setMinDate(const QDate& day)
{
    m_cal->setMinimumDate(day.isValid() ? day : QDate(1753, 1, 1));
    refresh();
}

void MonthCalendar::setMaxDate(const QDate& day)
{
    m_cal->setMaximumDate(day.isValid() ? day : QDate(9999, 12, 31));
    refresh();
}

// Title and formats are not touched here; they follow from the calendar's currentPageChanged.
void MonthCalendar::showMonth(int year, int month)
{
    m_cal->setCurrentPage(year, month);
}

int MonthCalendar::shownYear() const { return m_cal->yearShown(); }
int MonthCalendar::shownMonth() const { return m_cal->monthShown(); }
QString MonthCalendar::titleText() const { return m_title->text(); }

void MonthCalendar::setTitleFormat(const QString& pattern)
{
    m_titleFormat = pattern;
    updateTitle();
}

void MonthCalendar::updateTitle()
{
    m_title->setText(text::formatDate(QDate(shownYear(), shownMonth(), 1), m_titleFormat));
}

// ---------------------------------------------------------------- holidays ----

void MonthCalendar::setHolidays(const QList<QDate>& days)
{
    // Replaces the single dates only; the yearly days of setHolidayList() stay.
    m_holidays = QSet<QDate>(days.begin(), days.end());
    refresh();
}

void MonthCalendar::addHoliday(const QDate& day)
{
    if (day.isValid())
        m_holidays.insert(day);
    refresh();
}

void MonthCalendar::clearHolidays()
{
    // Both kinds go: the single dates and the yearly days.
    m_holidays.clear();
    m_yearlyHolidays.clear();
    refresh();
}

QList<QDate> MonthCalendar::holidays() const
{
    // The set has no order, hence the sort. Yearly days are not in the result, as they have no
    // year.
    QList<QDate> list(m_holidays.begin(), m_holidays.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Takes month/day pairs parted by commas and replaces the earlier yearly days. Each is kept as
// month * 100 + day: "1/1, 12/31" gives 101 and 1231. A part that is no such pair, or no real day
// ("13/1"), is skipped and the rest still counts.
void MonthCalendar::setHolidayList(const QString& list)
{
    m_yearlyHolidays.clear();
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList md = part.trimmed().split(QLatin1Char('/'));
        if (md.size() != 2)
            continue;
        bool okM = false;
        bool okD = false;
        const int m = md[0].toInt(&okM);
        const int d = md[1].toInt(&okD);
        // Checked against a leap year so that 2/29 is kept.
        if (okM && okD && QDate(2000, m, d).isValid())
            m_yearlyHolidays.insert(m * 100 + d);
    }
    refresh();
}

bool MonthCalendar::isHoliday(const QDate& day) const
{
    return day.isValid()
           && (m_holidays.contains(day) || m_yearlyHolidays.contains(day.month() * 100 + day.day()));
}

void MonthCalendar::setHolidayColor(const QColor& color)
{
    m_holidayColor = color;
    refresh();
}

// ------------------------------------------------------------------ styles ----

bool MonthCalendar::addStyle(const QString& key, const QString& caption, const QColor& back,
                             const QColor& fore)
{
    if (hasStyle(key))
        return false;
    m_styles.append({key, caption, back, fore, false});
    refresh();
    return true;
}

// A known key is replaced in its place in the list, so its rank() stays; a new one goes to the end
// and ranks behind the others that have no priority.
void MonthCalendar::setStyle(const DayStyle& style)
{
    for (DayStyle& s : m_styles) {
        if (s.key == style.key) {
            s = style;
            refresh();
            return;
        }
    }
    m_styles.append(style);
    refresh();
}

bool MonthCalendar::hasStyle(const QString& key) const
{
    for (const DayStyle& s : m_styles)
        if (s.key == key)
            return true;
    return false;
}

// Returns a copy, so a change takes effect only through setStyle(). An unknown key gives a default
// DayStyle.
DayStyle MonthCalendar::style(const QString& key) const
{
    for (const DayStyle& s : m_styles)
        if (s.key == key)
            return s;
    return {};
}

// The style's days and weekday bindings go with it, so none is left pointing at a missing style.
// Its key stays in m_priority, so a style added again under that key gets its place back.
void MonthCalendar::removeStyle(const QString& key)
{
    m_styles.erase(std::remove_if(m_styles.begin(), m_styles.end(),
                                  [&key](const DayStyle& s) { return s.key == key; }),
                   m_styles.end());
    m_entries.remove(key);
    for (auto it = m_bindings.begin(); it != m_bindings.end();) {
        if (it->styleKey == key)
            it = m_bindings.erase(it);
        else
            ++it;
    }
    refresh();
}

QStringList MonthCalendar::styleKeys() const
{
    QStringList keys;
    for (const DayStyle& s : m_styles)
        keys.append(s.key);
    return keys;
}

bool MonthCalendar::addStyleDay(const QString& styleKey, const QString& entryKey, const QDate& day,
                                const QString& name)
{
    if (!hasStyle(styleKey) || !day.isValid())
        return false;
    QList<Entry>& list = m_entries[styleKey];
    // The entry key must be unique within its style, since removeStyleDay() stops at the first
    // match. The same day may appear under several entry keys.
    for (const Entry& e : list)
        if (e.key == entryKey)
            return false;
    list.append({entryKey, day, name});
    refresh();
    return true;
}

bool MonthCalendar::removeStyleDay(const QString& styleKey, const QString& entryKey)
{
    auto it = m_entries.find(styleKey);
    if (it == m_entries.end())
        return false;
    for (qsizetype i = 0; i < it->size(); ++i) {
        if (it->at(i).key == entryKey) {
            it->removeAt(i);
            refresh();
            return true;
        }
    }
    return false;
}

void MonthCalendar::clearStyleDays(const QString& styleKey)
{
    m_entries.remove(styleKey);
    refresh();
}

QList<QDate> MonthCalendar::styleDays(const QString& styleKey) const
{
    // In the order they were added; a day entered under two keys comes twice.
    QList<QDate> days;
    for (const Entry& e : m_entries.value(styleKey))
        days.append(e.day);
    return days;
}

// Weekdays are numbered as in QDate::dayOfWeek(), 1 for Monday to 7 for Sunday; others are
// ignored. The style need not exist yet, because isWeekdayStyled() checks for it on each query.
void MonthCalendar::setWeekdayStyle(int weekday, const QString& styleKey, int weekFlags)
{
    if (weekday < 1 || weekday > 7)
        return;
    m_bindings.insert(weekday, {styleKey, weekFlags});
    refresh();
}

void MonthCalendar::clearWeekdayStyle(int weekday)
{
    m_bindings.remove(weekday);
    refresh();
}

// Bit 0 of the flags is the month's first week, bit 1 the second, and so on; -1 covers them all.
// The 9th gives (9 + 6) / 7 = 2 and tests bit 1, so flags of 10 (2 + 8) cover a weekday's second
// and fourth occurrence in the month.
bool MonthCalendar::bindingCovers(const Binding& b, const QDate& day) const
{
    if (b.weekFlags == -1)
        return true;
    const int week = (day.day() + 6) / 7;   // days 1-7 are week 1
    return (b.weekFlags & (1 << (week - 1))) != 0;
}

bool MonthCalendar::isWeekdayStyled(const QDate& day) const
{
    if (!day.isValid())
        return false;
    const auto it = m_bindings.constFind(day.dayOfWeek());
    return it != m_bindings.constEnd() && hasStyle(it->styleKey) && bindingCovers(*it, day);
}

void MonthCalendar::setStylePriority(const QStringList& keys)
{
    m_priority.clear();
    for (const QString& k : keys)
        m_priority.append(k.trimmed());
    refresh();
}

void MonthCalendar::setStylePriority(const QString& commaSeparatedKeys)
{
    setStylePriority(commaSeparatedKeys.split(QLatin1Char(','), Qt::SkipEmptyParts));
}

// The lower number wins. Keys in the priority list come first, then the other styles in the order
// they were added: with priority "B" and styles A, B, C, B gets 0, A gets 1 + 0 = 1 and C gets 1 +
// 2 = 3. An unknown key gets INT_MAX, which never wins in styleOf().
int MonthCalendar::rank(const QString& styleKey) const
{
    const qsizetype p = m_priority.indexOf(styleKey);
    if (p >= 0)
        return int(p);
    for (qsizetype i = 0; i < m_styles.size(); ++i)
        if (m_styles[i].key == styleKey)
            return int(m_priority.size() + i);
    return INT_MAX;
}

QString MonthCalendar::styleOf(const QDate& day) const
{
    if (!day.isValid())
        return {};
    QString best;
    int bestRank = INT_MAX;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        for (const Entry& e : it.value()) {
            if (e.day == day) {
                const int r = rank(it.key());
                if (r < bestRank) {
                    bestRank = r;
                    best = it.key();
                }
                // One matching entry is enough, as all entries in this list share the same style
                // and rank.
                break;
            }
        }
    }
    if (isWeekdayStyled(day)) {
        // The reference to a member of the returned temporary keeps that temporary alive to the
        // end of the block.
        const QString& key = m_bindings.value(day.dayOfWeek()).styleKey;
        if (rank(key) < bestRank)
            best = key;
    }
    return best;
}

// Only the winning style is searched, so a name under a style that lost is not returned. A day
// styled by its weekday alone has no entry and gives an empty name; with several entries, the
// first added counts.
QString MonthCalendar::dayName(const QDate& day) const
{
    const QString key = styleOf(day);
    for (const Entry& e : m_entries.value(key))
        if (e.day == day)
            return e.name;
    return {};
}

QColor MonthCalendar::dayBackColor(const QDate& day) const
{
    const QString key = styleOf(day);
    // An invalid colour means no background, and refresh() then sets none.
    return key.isEmpty() ? QColor() : style(key).back;
}

QColor MonthCalendar::dayForeColor(const QDate& day) const
{
    const QString key = styleOf(day);
    if (!key.isEmpty()) {
        const QColor fore = style(key).fore;
        // A style without a valid text colour falls through, so it can set a background and still
        // leave a holiday or weekend its own colour.
        if (fore.isValid())
            return fore;
    }
    // Tested before the weekdays, so a holiday on a Sunday takes the holiday colour.
    if (isHoliday(day))
        return m_holidayColor;
    if (day.dayOfWeek() == Qt::Sunday)
        return kSunday;
    if (day.dayOfWeek() == Qt::Saturday)
        return kSaturday;
    return palette().color(QPalette::Text);
}

// ---------------------------------------------------------------- day tips ----

void MonthCalendar::setDayTip(const QDate& day, const QString& text)
{
    if (!day.isValid())
        return;
    // An empty text removes the tip, and with it the underline that refresh() gives a day with a
    // tip.
    if (text.isEmpty())
        m_tips.remove(day);
    else
        m_tips.insert(day, text);
    refresh();
}

QString MonthCalendar::dayTip(const QDate& day) const
{
    return m_tips.value(day);
}

void MonthCalendar::clearDayTips()
{
    m_tips.clear();
    refresh();
}

// ----------------------------------------------------------------- drawing ----

void MonthCalendar::setPainting(bool on)
{
    // Set before the call below, since refresh() would otherwise only mark itself due again. Calls
    // are not counted: one setPainting(true) ends any number of setPainting(false).
    m_painting = on;
    m_cal->setUpdatesEnabled(on);
    if (on && m_dirty)
        refresh();
}

// The calendar's old day formats are all cleared first; otherwise days of an earlier page, or days
// whose style or tip was removed, would keep theirs.
void MonthCalendar::refresh()
{
    if (!m_painting) {
        m_dirty = true;
        return;
    }
    m_dirty = false;
    // Only the six weeks on the page need a format.
    m_cal->setDateTextFormat(QDate(), QTextCharFormat());
    const QDate first(shownYear(), shownMonth(), 1);
    // Goes back to the Sunday on or before the 1st. dayOfWeek() is 7 for Sunday, so % 7 makes that
    // 0 days back; a 1st on a Wednesday goes back 3.
    const QDate start = first.addDays(-(first.dayOfWeek() % 7));
    for (int i = 0; i < 42; ++i) {
        const QDate d = start.addDays(i);
        QTextCharFormat f;
        f.setForeground(dayForeColor(d));
        const QColor back = dayBackColor(d);
        if (back.isValid())
            f.setBackground(back);
        const QString key = styleOf(d);
        if (!key.isEmpty() && style(key).bold)
            f.setFontWeight(QFont::Bold);
        if (const auto tip = m_tips.constFind(d); tip != m_tips.constEnd()) {
            f.setToolTip(tip.value());
            f.setFontUnderline(true);
        }
        m_cal->setDateTextFormat(d, f);
    }
}

} // namespace widgets
