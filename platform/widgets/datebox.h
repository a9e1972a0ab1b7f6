#pragma once
// The date box: a day that may be empty, shown as "2024年05月03日 (金)", with a
// drop-down month calendar (holidays marked red) and lower and upper limits.
//
// Rules:
// - changed() fires every time the value changes, whether the user chose a
//   day or the program called setDate()/clear(). Setting the value it already
//   has fires nothing.
// - The limits bound what the USER can choose (calendar, arrow keys, typing):
//   a choice outside them is refused and the value stays. The program's
//   setDate() is not bound by them, and setting a limit never moves the
//   value; a window that must keep the value inside checks it itself.
// - keyDown(&key, mods) is emitted for every key pressed in the box before the
//   box handles it; a handler that sets key to 0 cancels the key. With key
//   entry off (setKeyEntry(false)) nothing can be typed: Up/Down step one day,
//   PageUp/PageDown one month, F4 or Alt+Down open the calendar. With key
//   entry on (the default) a typed day ("2024/5/3", "20240503", "2024年5月3日",
//   "R6/5/3", "令和6年5月3日", and the era letter with the six digits of year,
//   month and day that the era prompt "＿＿ __年__月__日" asks for, "H060304")
//   is taken when Enter is pressed or the box loses the focus; an empty text
//   empties the box. A text that is no day, or a day outside the limits, is
//   refused: the box keeps its value and says why (refused(), and a message
//   box on a screen; see setRefusalNotice). The refused text stays in the box
//   for correction, and a focus that was leaving comes back to the box; Esc
//   shows the value again. Enter on a refused text goes no further (no
//   default button of the window).
// - The box is an entry box (platform/widgets/entry.h): a save or OK pressed
//   in any way (click, Enter, Alt+ shortcut, a tool button) first takes the
//   typed text with the same check, and a refused text stops the press.
// - A stored value (setStoredText) is never read by the box: the program
//   reads it with its own reader of stored days and gives the box the day it
//   read, so that the box shows what every other path of the program takes
//   the value for. A value from which no day was read is shown as it is, for
//   correction, and kept: date() stays invalid, storedText() keeps it, and
//   leaving the box with that text unchanged is no refusal. Only an edit
//   replaces it. Typing is read by the box's own rule (above), typed text
//   only.

#include "platform/widgets/entry.h"
#include "platform/widgets/monthcalendar.h"

#include <QDate>
#include <QWidget>

#include <functional>

class QFrame;
class QLineEdit;
class QToolButton;

namespace widgets {

class DateBox : public QWidget, public Entry {
    Q_OBJECT

public:
    explicit DateBox(QWidget* parent = nullptr);

    QDate date() const { return m_date; }   // invalid when empty
    bool isEmpty() const { return !m_date.isValid(); }
    void setDate(const QDate& day);          // an invalid day empties the box
    void clear() { setDate(QDate()); }

    // A stored value and the day the program's reader read from it (invalid
    // when it read none): that day is set as the value (true); else an empty
    // stored text empties the box (true), and any other is shown and kept as
    // it is with the value empty (false).
    bool setStoredText(const QString& stored, const QDate& read);
    // The unreadable stored text the box still shows untouched; empty when the
    // box holds a day, is empty, or the text was edited.
    QString storedText() const { return m_date.isValid() ? QString() : m_stored; }
    // What a person may type as a day, read (invalid when it is none).
    static QDate readDay(const QString& typed);

    QDate minDate() const { return m_min; }  // invalid: no limit
    QDate maxDate() const { return m_max; }
    void setMinDate(const QDate& day);
    void setMaxDate(const QDate& day);
    bool isInLimits(const QDate& day) const;

    // text::formatDate pattern; "yyyy年mm月dd日 (aaa)" by default.
    void setDisplayFormat(const QString& pattern);
    QString displayFormat() const { return m_format; }
    QString text() const;                    // what the box shows
    void setEmptyText(const QString& text);  // shown while empty

    void setKeyEntry(bool on);
    bool keyEntry() const { return m_keyEntry; }

    // Holiday marks of the calendar (see MonthCalendar).
    void setHolidays(const QList<QDate>& days);
    void addHoliday(const QDate& day);
    void clearHolidays();
    QList<QDate> holidays() const;
    void setHolidayList(const QString& list);   // "m/d" entries joined by ","

    MonthCalendar* calendar() const { return m_calendar; }
    QLineEdit* lineEdit() const { return m_edit; }
    void showPopup();
    void hidePopup();
    bool isPopupVisible() const;

    // How a refusal of typed text is told to the user. The default shows a
    // warning box over the window (after the key or focus change has ended);
    // on a platform without a screen (offscreen, minimal) it shows nothing.
    // Returns the notice before.
    using RefusalNotice = std::function<void(DateBox* box, const QString& message)>;
    static RefusalNotice setRefusalNotice(RefusalNotice notice);

    // Entry.
    bool commitEntry() override;
    bool hasRefusedEntry() const override;
    bool hasTypedEntry() const override;
    QWidget* entryWidget() override { return this; }

signals:
    void changed();
    // Typed text was refused; message says why and what the box takes.
    void refused(const QString& message);
    void keyDown(int* key, Qt::KeyboardModifiers mods);
    // The focus moving into or out of the box within its window; not sent
    // while the box's calendar is open, nor when the window itself is
    // activated, deactivated or closed.
    void gotFocus();
    void lostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool chooseByUser(const QDate& day);   // refused outside the limits
    void step(int days, int months);
    bool commitTyped();   // false: the typed text was refused
    void refuse(const QString& message);
    void keepForCorrection();
    void updateText();
    QString shownValue() const;   // the value as the box shows it when nothing is typed

    QDate m_date;
    QDate m_min;
    QDate m_max;
    QString m_stored;    // an unreadable stored text, shown until edited
    QString m_refused;   // the text last refused
    QString m_format;
    bool m_keyEntry = true;
    QLineEdit* m_edit;
    QToolButton* m_button;
    QFrame* m_popup;
    MonthCalendar* m_calendar;
};

} // namespace widgets
