#pragma once
// A month calendar with a Japanese title ("2024年05月"), weekday heads "日" to
// "土" (Sunday first), holiday marks and named day styles.
//
// Day styles: a style is a key with a caption and colours; days are put into a
// style as dated entries (each with its own key, unique within the style), and
// a weekday can be bound to a style for every week or for the weeks of the
// month given as flags (1 = days 1-7, 2 = days 8-14, 4, 8, 16; -1 = every
// week). When several styles apply to one day, the style priority decides:
// the first key of the list wins; styles not in the list come after it, in
// the order they were added.
//
// Day numbers are red on Sundays and holidays and blue on Saturdays unless the
// day's style gives a text colour.

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QToolButton;

namespace widgets {

struct DayStyle {
    QString key;
    QString caption;
    QColor back;   // invalid: the plain background
    QColor fore;   // invalid: the plain day-number colour
    bool bold = false;
};

class MonthCalendar : public QWidget {
    Q_OBJECT

public:
    explicit MonthCalendar(QWidget* parent = nullptr);

    QDate selectedDate() const;
    // Selects the day and shows its month; emits changed() when the selection
    // changes. A day outside the limits is refused (false).
    bool setSelectedDate(const QDate& day);
    QDate minDate() const;
    QDate maxDate() const;
    void setMinDate(const QDate& day);   // invalid: no limit
    void setMaxDate(const QDate& day);
    void showMonth(int year, int month);
    int shownYear() const;
    int shownMonth() const;
    QString titleText() const;
    // Pattern of the title (text::formatDate tokens); "yyyy年mm月" by default.
    void setTitleFormat(const QString& pattern);

    // ---- holidays (marked red) ----
    void setHolidays(const QList<QDate>& days);
    void addHoliday(const QDate& day);
    void clearHolidays();   // both kinds
    QList<QDate> holidays() const;
    // Month and day pairs "m/d" joined by ",", marked in every year shown
    // ("5/3,5/5"); entries that do not read as a month and day are skipped.
    void setHolidayList(const QString& list);
    bool isHoliday(const QDate& day) const;
    void setHolidayColor(const QColor& color);

    // ---- named day styles ----
    bool addStyle(const QString& key, const QString& caption = {}, const QColor& back = {},
                  const QColor& fore = {});   // false when the key exists
    void setStyle(const DayStyle& style);     // adds or replaces
    bool hasStyle(const QString& key) const;
    DayStyle style(const QString& key) const;
    void removeStyle(const QString& key);     // with its days and bindings
    QStringList styleKeys() const;
    // false when the style is unknown or the entry key is taken in it.
    bool addStyleDay(const QString& styleKey, const QString& entryKey, const QDate& day,
                     const QString& name = {});
    bool removeStyleDay(const QString& styleKey, const QString& entryKey);
    void clearStyleDays(const QString& styleKey);
    QList<QDate> styleDays(const QString& styleKey) const;
    // weekday: Qt::Monday (1) .. Qt::Sunday (7).
    void setWeekdayStyle(int weekday, const QString& styleKey, int weekFlags = -1);
    void clearWeekdayStyle(int weekday);
    // Whether the weekday binding of the day's weekday covers the day.
    bool isWeekdayStyled(const QDate& day) const;
    void setStylePriority(const QStringList& keys);
    void setStylePriority(const QString& commaSeparatedKeys);

    // The style that decides the look of a day ("" for none), the name of its
    // dated entry, and the colours painted.
    QString styleOf(const QDate& day) const;
    QString dayName(const QDate& day) const;
    QColor dayBackColor(const QDate& day) const;   // invalid: plain
    QColor dayForeColor(const QDate& day) const;

    // ---- day tips ----
    // A tool tip shown when the pointer rests on the day; a day with a tip
    // is drawn underlined, so that it can be found. An empty text removes it.
    void setDayTip(const QDate& day, const QString& text);
    QString dayTip(const QDate& day) const;
    void clearDayTips();

    // Drawing switch: while off, style and holiday changes are not shown.
    void setPainting(bool on);
    bool painting() const { return m_painting; }

    QCalendarWidget* calendarWidget() const { return m_cal; }

signals:
    void changed();                     // the selected day changed
    void clicked(const QDate& day);     // the user picked a day (click or Enter)
    void pageChanged(int year, int month);

private:
    struct Entry {
        QString key;
        QDate day;
        QString name;
    };
    struct Binding {
        QString styleKey;
        int weekFlags = -1;
    };
    int rank(const QString& styleKey) const;
    bool bindingCovers(const Binding& b, const QDate& day) const;
    void refresh();
    void updateTitle();

    QCalendarWidget* m_cal;
    QToolButton* m_prev;
    QToolButton* m_next;
    QLabel* m_title;
    QString m_titleFormat;
    QDate m_lastSelected;

    QSet<QDate> m_holidays;
    QSet<int> m_yearlyHolidays;   // month * 100 + day
    QColor m_holidayColor = Qt::red;

    QList<DayStyle> m_styles;                  // in the order added
    QHash<QString, QList<Entry>> m_entries;    // by style key
    QMap<int, Binding> m_bindings;             // by weekday
    QStringList m_priority;
    QHash<QDate, QString> m_tips;
    bool m_painting = true;
    bool m_dirty = false;
};

} // namespace widgets
