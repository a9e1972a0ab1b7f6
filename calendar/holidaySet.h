#pragma once
// The calendar window's holiday set: the same nine dated day lists as the
// calendar's, without drawing, and the weekly pattern's closed weeks, so that
// the window can ask whether the weekly pattern closes a date.
//
// The answer follows the weekly pattern alone, also for a date that stands in
// a dated list (a national holiday on a regularly closed Sunday is still a
// regularly closed day for it).

#include <QDate>
#include <QHash>
#include <QMap>
#include <QString>

class HolidaySet {
public:
    struct Entry {
        QDate day;
        QString name;
    };

    // Dated lists.
    void clearLists() { m_lists.clear(); }
    void addList(const QString& list) { m_lists.insert(list, {}); }
    bool hasList(const QString& list) const { return m_lists.contains(list); }
    // false when the list is unknown (an existing key is replaced).
    bool add(const QString& list, const QString& key, const QDate& day, const QString& name)
    {
        auto it = m_lists.find(list);
        if (it == m_lists.end())
            return false;
        it->insert(key, {day, name});
        return true;
    }
    // false when the list is unknown or does not hold the key.
    bool remove(const QString& list, const QString& key)
    {
        auto it = m_lists.find(list);
        return it != m_lists.end() && it->remove(key) > 0;
    }
    bool contains(const QString& list, const QString& key) const
    {
        auto it = m_lists.constFind(list);
        return it != m_lists.constEnd() && it->contains(key);
    }
    QString name(const QString& list, const QString& key) const
    {
        return m_lists.value(list).value(key).name;
    }
    void clearList(const QString& list)
    {
        auto it = m_lists.find(list);
        if (it != m_lists.end())
            it->clear();
    }
    int count(const QString& list) const { return int(m_lists.value(list).size()); }

    // Weekly pattern: weekday 1 Sunday .. 7 Saturday; flags -1 every week, else
    // bits 1, 2, 4, 8, 16 for the weeks of the month 1-5.
    void setWeekFlags(int weekday, int flags) { m_weekFlags.insert(weekday, flags); }
    void clearWeekFlags() { m_weekFlags.clear(); }

    void setCurrentDate(const QDate& day) { m_current = day; }
    QDate currentDate() const { return m_current; }
    // Whether the weekly pattern closes the current date.
    bool isWeekClosed() const
    {
        if (!m_current.isValid())
            return false;
        const int weekday = m_current.dayOfWeek() % 7 + 1;   // Qt: Monday 1 .. Sunday 7
        auto it = m_weekFlags.constFind(weekday);
        if (it == m_weekFlags.constEnd())
            return false;
        if (it.value() == -1)
            return true;
        const int week = (m_current.day() + 6) / 7;
        return (it.value() & (1 << (week - 1))) != 0;
    }

private:
    QHash<QString, QMap<QString, Entry>> m_lists;
    QHash<int, int> m_weekFlags;
    QDate m_current;
};
