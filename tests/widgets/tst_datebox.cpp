// The date box and its month calendar: value that may be empty, change signal
// on every change (also by the program), limits on the user's choice, refused
// keys, display text, holiday marks and named day styles.

#include "platform/text/era.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/today.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QtTest>

#include <memory>

using namespace widgets;

// Qt Test calls the private slots in turn, with init and cleanup around each function and each
// data row; a slot ending in _data fills the table that its namesake fetches from. Most tests
// build their own DateBox or MonthCalendar, act on it as the program (setters) or as the user
// (keys sent to the inner line edit, focus moves, calendar clicks), then compare value, text and
// signal counts. What they share is the fixed day m_today, which init puts in place of the real
// one.
class TestDateBox : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyValue();
    void changeSignalOnProgramSet();
    void displayText_data();
    void displayText();
    void limitsBindTheUserOnly();
    void typedKeyRefusedByHandler();
    void refusedTextKeptForCorrection_data();
    void refusedTextKeptForCorrection();
    void noKeyEntry();
    void typedDay_data();
    void typedDay();
    void eraTypedAsThePromptInvites_data();
    void eraTypedAsThePromptInvites();
    void focusSignals();
    void storedText_data();
    void storedText();
    void popupCalendar();
    void pickFromCalendar();
    void holidayListOfMonthDays();
    void calendarStylesAndPriority();
    void calendarWeekdayBinding();
    void calendarChangeSignal();

private:
    // The day the widgets take for today while a test runs, so that results don't depend on the
    // clock. focusSignals expects this very value back, and popupCalendar expects its month.
    QDate m_today{2024, 5, 3};
};

void TestDateBox::init()
{
    // The lambda holds this object and reads m_today at each call. It has to be in place before a
    // test body runs, since an empty box asks for today when its popup opens.
    setTodayFunction([this] { return m_today; });
}

void TestDateBox::cleanup()
{
    // Takes the lambda out again, so the test classes that main runs next don't go on with this
    // object's day.
    setTodayFunction({});
}

void TestDateBox::emptyValue()
{
    DateBox box;
    QVERIFY(box.isEmpty());
    QVERIFY(!box.date().isValid());
    QCOMPARE(box.text(), QString());
    QSignalSpy spy(&box, &DateBox::changed);
    // The box is empty from the start, so both an invalid date and clear() leave it as it is, and
    // neither may signal.
    box.setDate(QDate());
    box.clear();
    QCOMPARE(spy.count(), 0);
    box.setDate(QDate(2024, 2, 30));   // no such day: empty
    QVERIFY(box.isEmpty());
    QCOMPARE(spy.count(), 0);
}

void TestDateBox::changeSignalOnProgramSet()
{
    DateBox box;
    QList<QDate> seen;
    // The slot reads the value from the box rather than from an argument, so the list also proves
    // that the new value is already stored when the signal goes out. Of five calls three change
    // something: the repeated 3 May and the second clear() add no entry, and the closing QDate()
    // comes from the first clear().
    connect(&box, &DateBox::changed, &box, [&] { seen.append(box.date()); });
    box.setDate(QDate(2024, 5, 3));
    box.setDate(QDate(2024, 5, 3));   // same value: nothing
    box.setDate(QDate(2024, 5, 4));
    box.clear();
    box.clear();
    QCOMPARE(seen, (QList<QDate>{QDate(2024, 5, 3), QDate(2024, 5, 4), QDate()}));
}

void TestDateBox::displayText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown");
    // An empty format stands for the box's own default, which ends with the weekday in brackets; 3
    // May 2024 is a Friday.
    QTest::newRow("default") << QDate(2024, 5, 3) << QString() << QStringLiteral("2024年05月03日 (金)");
    QTest::newRow("sunday") << QDate(2024, 12, 29) << QString() << QStringLiteral("2024年12月29日 (日)");
    // Heisei 1 is 1989, so 1993 is year 1993 - 1988 = 5, padded by ee to 05. In these formats mm
    // is the month, unlike in Qt's own, where it means minutes.
    QTest::newRow("era") << QDate(1993, 3, 10) << QStringLiteral("ggg ee年mm月dd日")
                         << QStringLiteral("平成 05年03月10日");
    QTest::newRow("plain") << QDate(2024, 5, 3) << QStringLiteral("yyyy/mm/dd") << QStringLiteral("2024/05/03");
}

void TestDateBox::displayText()
{
    QFETCH(QDate, date);
    QFETCH(QString, format);
    QFETCH(QString, shown);
    DateBox box;
    // Rows without a format must leave the default untouched, so the setter is skipped instead of
    // being given an empty string.
    if (!format.isEmpty())
        box.setDisplayFormat(format);
    box.setDate(date);
    QCOMPARE(box.text(), shown);
}

void TestDateBox::limitsBindTheUserOnly()
{
    DateBox box;
    box.setMinDate(QDate(2024, 5, 1));
    box.setMaxDate(QDate(2024, 5, 10));
    QSignalSpy spy(&box, &DateBox::changed);

    // The program may set any day; setting a limit never moves the value.
    box.setDate(QDate(2024, 6, 1));
    QCOMPARE(box.date(), QDate(2024, 6, 1));
    box.setMaxDate(QDate(2024, 5, 9));
    QCOMPARE(box.date(), QDate(2024, 6, 1));
    // The one signal comes from setDate(1 June). The tighter maximum set after it leaves the value
    // outside the limits and is silent.
    QCOMPARE(spy.count(), 1);

    // The user's arrow keys stop at the limits.
    box.setDate(QDate(2024, 5, 9));
    box.lineEdit()->setFocus();
    // The value sits on the maximum, 9 May, so Up has no room, while Down goes back one day to the
    // 8th. The same is then tried at the minimum, where Down has no room.
    QTest::keyClick(box.lineEdit(), Qt::Key_Up);
    QCOMPARE(box.date(), QDate(2024, 5, 9));
    QTest::keyClick(box.lineEdit(), Qt::Key_Down);
    QCOMPARE(box.date(), QDate(2024, 5, 8));
    box.setDate(QDate(2024, 5, 1));
    QTest::keyClick(box.lineEdit(), Qt::Key_Down);
    QCOMPARE(box.date(), QDate(2024, 5, 1));

    // The calendar offers only the days inside.
    QCOMPARE(box.calendar()->minDate(), QDate(2024, 5, 1));
    QCOMPARE(box.calendar()->maxDate(), QDate(2024, 5, 9));
    // Both ends count as inside. The 10th was allowed by the first setMaxDate, but the later call
    // replaced it with the 9th. An invalid date is outside, although an empty box is a legal
    // state.
    QVERIFY(box.isInLimits(QDate(2024, 5, 9)));
    QVERIFY(!box.isInLimits(QDate(2024, 5, 10)));
    QVERIFY(!box.isInLimits(QDate()));
}

void TestDateBox::typedKeyRefusedByHandler()
{
    DateBox box;
    box.setDate(QDate(2024, 5, 3));
    QList<int> keys;
    // The handler gets the key by pointer and may change it; zero means the key is dropped. It is
    // recorded before it is zeroed, or the list would hold only zeros.
    connect(&box, &DateBox::keyDown, &box, [&](int* key, Qt::KeyboardModifiers) {
        keys.append(*key);
        *key = 0;   // every key is cancelled: the day is picked with the mouse
    });
    QSignalSpy spy(&box, &DateBox::changed);
    box.show();
    box.lineEdit()->setFocus();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("20"));
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(box.lineEdit(), Qt::Key_Up);
    QTest::keyClick(box.lineEdit(), Qt::Key_Delete);
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    // Each key reaches the handler once and in order, editing keys and Return as well as digits.
    // Since all were cancelled, the text, the value and the popup must be as before.
    QCOMPARE(keys, (QList<int>{Qt::Key_2, Qt::Key_0, Qt::Key_Backspace, Qt::Key_Up, Qt::Key_Delete, Qt::Key_Return}));
    QCOMPARE(box.text(), QStringLiteral("2024年05月03日 (金)"));
    QCOMPARE(box.date(), QDate(2024, 5, 3));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!box.isPopupVisible());
}

void TestDateBox::noKeyEntry()
{
    DateBox box;
    // Shuts out typing but not the keys that choose a day: digits, Backspace and Return leave 3
    // May alone, whereas Page Up moves it a month on to 3 June and F4 opens the calendar.
    box.setKeyEntry(false);
    box.setDate(QDate(2024, 5, 3));
    box.show();
    box.lineEdit()->setFocus();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("1999"));
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    QCOMPARE(box.date(), QDate(2024, 5, 3));
    QCOMPARE(box.text(), QStringLiteral("2024年05月03日 (金)"));
    QTest::keyClick(box.lineEdit(), Qt::Key_PageUp);
    QCOMPARE(box.date(), QDate(2024, 6, 3));
    QTest::keyClick(box.lineEdit(), Qt::Key_F4);
    QVERIFY(box.isPopupVisible());
    box.hidePopup();
}

void TestDateBox::typedDay_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("slashes") << QStringLiteral("2024/5/7") << QDate(2024, 5, 7);
    QTest::newRow("packed") << QStringLiteral("20240507") << QDate(2024, 5, 7);
    QTest::newRow("kanji") << QStringLiteral("2024年5月7日") << QDate(2024, 5, 7);
    QTest::newRow("full-width") << QStringLiteral("２０２４／０５／０７") << QDate(2024, 5, 7);
    // Reiwa 1 is 2019, so R6 is 2018 + 6 = 2024.
    QTest::newRow("era") << QStringLiteral("R6/5/7") << QDate(2024, 5, 7);
    // The word "kept" at the end of a row's name is more than a label: typedDay reads it from the
    // current data tag and then expects one refusal. A new row for a refused text has to end the
    // same way, and no other row may.
    QTest::newRow("no date: kept") << QStringLiteral("abc") << QDate(2024, 5, 3);
    QTest::newRow("outside the limits: kept") << QStringLiteral("2024/6/30") << QDate(2024, 5, 3);
    QTest::newRow("emptied") << QString() << QDate();
}

void TestDateBox::typedDay()
{
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    DateBox box;
    box.setMinDate(QDate(2024, 5, 1));
    box.setMaxDate(QDate(2024, 5, 31));
    box.setDate(QDate(2024, 5, 3));
    box.show();
    box.lineEdit()->setFocus();
    box.lineEdit()->selectAll();
    // insert() replaces the selection without key events, so full-width characters go in as easily
    // as plain ones. In the "emptied" row it inserts nothing and just deletes the selected text,
    // which Return then takes as an empty value.
    box.lineEdit()->insert(typed);
    QSignalSpy refused(&box, &DateBox::refused);
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    QCOMPARE(box.date(), expected);
    // What is kept is kept with a word.
    QCOMPARE(refused.count(), QByteArray(QTest::currentDataTag()).endsWith("kept") ? 1 : 0);
    // A refused text stays for correction; a taken one shows as the box's day.
    if (refused.count() > 0)
        QCOMPARE(box.text(), typed);
    else
        QCOMPARE(box.text(), expected.isValid() ? text::formatDate(expected, box.displayFormat()) : QString());
}

// Leaving the box with a text it cannot read (or a day outside its limits):
// the text stays and the focus comes back for correction; Esc shows the value
// again, and then the box can be left.
void TestDateBox::refusedTextKeptForCorrection_data()
{
    QTest::addColumn<QDate>("before");
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty box, unreadable") << QDate() << QStringLiteral("S50/13/45");
    // The third character after the S is the letter O, not a zero, a slip that a reader could miss
    // on the screen. The row below is a readable day, but past the maximum of 2100/12/31 that the
    // test sets.
    QTest::newRow("a day, unreadable") << QDate(1980, 1, 2) << QStringLiteral("S5O0101");
    QTest::newRow("a day outside the limits") << QDate(1980, 1, 2) << QStringLiteral("2200/1/1");
}

void TestDateBox::refusedTextKeptForCorrection()
{
    QFETCH(QDate, before);
    QFETCH(QString, typed);
    QWidget window;
    auto* box = new DateBox(&window);
    box->setDisplayFormat(QStringLiteral("ggg ee年mm月dd日"));
    box->setEmptyText(QStringLiteral("＿＿ __年__月__日"));
    box->setMaxDate(QDate(2100, 12, 31));
    box->setDate(before);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget has the focus only while its window is active, so the focus checks below would fail
    // if they ran before the window system has activated this one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), typed);
    // Both spies start after the typing, so they count what leaving the box does and not what the
    // keystrokes did.
    QSignalSpy refused(box, &DateBox::refused);
    QSignalSpy changed(box, &DateBox::changed);
    QTest::keyClick(box->lineEdit(), Qt::Key_Tab);   // on to the next box
    QCOMPARE(refused.count(), 1);
    // The refusal is already counted right after the Tab, but the focus may come back later
    // through the event loop, hence the waiting check.
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    QCOMPARE(box->text(), typed);
    QCOMPARE(box->date(), before);
    QCOMPARE(changed.count(), 0);
    // Corrected by hand: taken.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("S500101"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
    QTRY_VERIFY(other->hasFocus());
    // Showa 1 is 1926, so S50 is 1925 + 50 = 1975. The count of refusals stays at one because this
    // text was taken.
    QCOMPARE(box->date(), QDate(1975, 1, 1));
    QCOMPARE(refused.count(), 1);
    // Refused again, then Esc: the value shows and the box can be left.
    box->setFocus();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), typed);
    // This time the focus is moved by the program instead of the Tab key, and the box must refuse
    // in the same way.
    other->setFocus();
    QCOMPARE(refused.count(), 2);
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
    // Esc brings back the value taken last, 1 January 1975, in the display format, not the day the
    // test began with.
    QCOMPARE(box->text(), QStringLiteral("昭和 50年01月01日"));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    // Gives a delayed return of the focus time to happen; without the wait the next check would
    // pass even if the box were about to pull the focus back.
    QTest::qWait(20);
    QVERIFY(other->hasFocus());
    QCOMPARE(refused.count(), 2);
}

void TestDateBox::eraTypedAsThePromptInvites_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected"); // invalid: refused
    // Heisei 6 is 1988 + 6 = 1994. The rows down to "mask filled in" are further spellings of an
    // era date, with separators or blanks optional.
    QTest::newRow("letter and six digits") << QStringLiteral("H060304") << QDate(1994, 3, 4);
    QTest::newRow("small letter") << QStringLiteral("h060304") << QDate(1994, 3, 4);
    QTest::newRow("full-width") << QStringLiteral("Ｈ０６０３０４") << QDate(1994, 3, 4);
    QTest::newRow("era name") << QStringLiteral("平成060304") << QDate(1994, 3, 4);
    // The last day of Showa: year 64 is 1925 + 64 = 1989, and the era ended on 7 January.
    // "S640108" below is one day later and is refused, not carried over into Heisei.
    QTest::newRow("letter, blank, digits") << QStringLiteral("S 640107") << QDate(1989, 1, 7);
    QTest::newRow("as the box shows it") << QStringLiteral("平成 06年03月04日") << QDate(1994, 3, 4);
    QTest::newRow("mask filled in") << QStringLiteral("H 06年03月04日") << QDate(1994, 3, 4);
    QTest::newRow("western") << QStringLiteral("1994/3/4") << QDate(1994, 3, 4);
    QTest::newRow("no such day") << QStringLiteral("H060230") << QDate();
    QTest::newRow("after the era ended") << QStringLiteral("S640108") << QDate();
    QTest::newRow("unknown era") << QStringLiteral("X060304") << QDate();
    // Six digits alone could be read in several ways, so they are refused rather than given a
    // guessed era.
    QTest::newRow("no era") << QStringLiteral("060304") << QDate();
    QTest::newRow("too short") << QStringLiteral("H0603") << QDate();
}

void TestDateBox::eraTypedAsThePromptInvites()
{
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    // The birth-date box of the patient window: era form, empty prompt, no limits.
    for (const QDate& before : {QDate(), QDate(1980, 1, 2)}) {
        DateBox box;
        box.setDisplayFormat(QStringLiteral("ggg ee年mm月dd日"));
        box.setEmptyText(QStringLiteral("＿＿ __年__月__日"));
        box.setDate(before);
        box.show();
        box.lineEdit()->setFocus();
        box.lineEdit()->selectAll();
        QSignalSpy refused(&box, &DateBox::refused);
        box.lineEdit()->insert(typed); // as typed over the prompt (key clicks carry no kana)
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        if (expected.isValid()) {
            QCOMPARE(box.date(), expected);
            QCOMPARE(box.text(), text::formatDate(expected, box.displayFormat()));
            QCOMPARE(refused.count(), 0);
        } else {
            // Refused with a word, never emptied: the value before stays.
            QCOMPARE(box.date(), before);
            QCOMPARE(refused.count(), 1);
            // The signal's first argument is the message, and it must quote the text as it was
            // typed.
            QVERIFY(refused.first().first().toString().contains(typed));
        }
    }
}

void TestDateBox::focusSignals()
{
    QWidget window;
    auto* box = new DateBox(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    QSignalSpy got(box, &DateBox::gotFocus);
    QSignalSpy lost(box, &DateBox::lostFocus);
    // Gives the other field the focus before the window shows, so the box doesn't get it on
    // opening and the single gotFocus below comes from the explicit setFocus.
    other->setFocus();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The main window's rule: leaving the box empty sets today.
    connect(box, &DateBox::lostFocus, box, [box] {
        if (box->isEmpty())
            box->setDate(widgets::today());
    });
    box->setFocus();
    QTRY_COMPARE(got.count(), 1);
    other->setFocus();
    QTRY_COMPARE(lost.count(), 1);
    // The box was empty when left, so the slot above filled it with today, which init has tied to
    // m_today.
    QCOMPARE(box->date(), m_today);
}

void TestDateBox::storedText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("day");   // what the program's reader read; invalid: none
    QTest::newRow("the stored form") << "1975/01/02" << QDate(1975, 1, 2);
    QTest::newRow("not zero-padded") << "1975/1/2" << QDate(1975, 1, 2);
    // The box's typing rule would read these: a stored value is not typed.
    QTest::newRow("hyphens") << "1975-01-02" << QDate();
    QTest::newRow("digits") << "19750102" << QDate();
    QTest::newRow("era") << "S50/1/2" << QDate();
    QTest::newRow("no such day") << "1975/02/30" << QDate();
    QTest::newRow("no date at all") << "不明" << QDate();
}

// A stored birth date of another program: the day the program's reader read
// from it; else shown as it is, kept, and passed over unchanged.
void TestDateBox::storedText()
{
    QFETCH(QString, stored);
    QFETCH(QDate, day);
    QWidget window;
    auto* box = new DateBox(&window);
    box->setDisplayFormat(QStringLiteral("yyyy/mm/dd"));
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    QSignalSpy refused(box, &DateBox::refused);
    // The result tells whether a day was taken. The day passed in decides, not the text:
    // "19750102" comes with an invalid day and is therefore kept as text, though the same digits
    // typed by a user would be read.
    QCOMPARE(box->setStoredText(stored, day), day.isValid());
    QCOMPARE(box->date(), day);
    if (day.isValid()) {
        // A text that was read as a day isn't kept beside it, so there is nothing to pass over and
        // the row ends here.
        QCOMPARE(box->storedText(), QString());
        return;
    }
    QCOMPARE(box->text(), stored);
    QCOMPARE(box->storedText(), stored);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Through the box and out again without an edit: no refusal, still kept.
    box->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    // The kept text is no readable date, yet committing succeeds because nobody has edited it.
    QVERIFY(box->commitEntry());
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(refused.count(), 0);
    QCOMPARE(box->storedText(), stored);
    // An edit refused, then Esc: the stored text again.
    box->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    // One typed character turns the stored text into an ordinary entry, which Return then has to
    // read and refuses.
    QTest::keyClicks(box->lineEdit(), QStringLiteral("x"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(refused.count(), 1);
    QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
    QCOMPARE(box->text(), stored);
    QCOMPARE(box->storedText(), stored);
    // Emptied by hand: gone.
    box->lineEdit()->clear();
    // An emptied box is a valid entry, so the commit succeeds and drops the stored text for good;
    // Esc would no longer have it to show.
    QVERIFY(box->commitEntry());
    QCOMPARE(box->storedText(), QString());
    QCOMPARE(box->text(), QString());
}

void TestDateBox::popupCalendar()
{
    DateBox box;
    box.setDate(QDate(2024, 5, 3));
    box.setHolidays({QDate(2024, 5, 6)});
    box.addHoliday(QDate(2024, 5, 3));
    box.show();
    box.showPopup();
    QVERIFY(box.isPopupVisible());
    MonthCalendar* cal = box.calendar();
    QCOMPARE(cal->titleText(), QStringLiteral("2024年05月"));
    QCOMPARE(cal->selectedDate(), QDate(2024, 5, 3));
    QCOMPARE(cal->calendarWidget()->firstDayOfWeek(), Qt::Sunday);
    QStringList heads;
    // Qt numbers the days from Monday = 1 to Sunday = 7, so 7 comes first for a week that starts
    // on Sunday.
    for (int d : {7, 1, 2, 3, 4, 5, 6})
        heads.append(cal->calendarWidget()->locale().standaloneDayName(d, QLocale::ShortFormat));
    QCOMPARE(heads.join(QLatin1Char(',')), QStringLiteral("日,月,火,水,木,金,土"));
    // Holidays red, in the calendar's own formats too.
    QCOMPARE(cal->dayForeColor(QDate(2024, 5, 6)), QColor(Qt::red));
    QCOMPARE(cal->calendarWidget()->dateTextFormat(QDate(2024, 5, 6)).foreground().color(), QColor(Qt::red));
    QCOMPARE(cal->dayForeColor(QDate(2024, 5, 4)), QColor(0, 0, 255));   // Saturday
    QCOMPARE(cal->dayForeColor(QDate(2024, 5, 7)), cal->palette().color(QPalette::Text));
    // The list comes back in date order: the 6th was set first and the 3rd added after it.
    QCOMPARE(box.holidays(), (QList<QDate>{QDate(2024, 5, 3), QDate(2024, 5, 6)}));
    box.clearHolidays();
    QVERIFY(!cal->isHoliday(QDate(2024, 5, 6)));
    box.hidePopup();

    // An empty box opens on today's month.
    box.clear();
    box.showPopup();
    QCOMPARE(box.calendar()->titleText(), QStringLiteral("2024年05月"));
    box.hidePopup();
}

void TestDateBox::pickFromCalendar()
{
    DateBox box;
    box.setMinDate(QDate(2024, 5, 1));
    box.setMaxDate(QDate(2024, 5, 20));
    box.show();
    QSignalSpy spy(&box, &DateBox::changed);
    box.showPopup();
    // Sends the calendar's own signal in place of a mouse click, so the test needn't know where a
    // day is drawn. The 21st is one day past the maximum; the 20th, the maximum itself, is taken,
    // signals once and closes the popup.
    emit box.calendar()->clicked(QDate(2024, 5, 21));   // outside: refused, stays open
    QVERIFY(box.isEmpty());
    QVERIFY(box.isPopupVisible());
    emit box.calendar()->clicked(QDate(2024, 5, 20));
    QCOMPARE(box.date(), QDate(2024, 5, 20));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!box.isPopupVisible());
}

void TestDateBox::holidayListOfMonthDays()
{
    DateBox box;
    // Entries are month/day without a year, so they hold in any year, as the checks in 2024, 2025
    // and 2030 show. A blank after a comma does no harm, and the two unreadable entries don't
    // spoil the rest.
    box.setHolidayList(QStringLiteral("5/3,5/5, 1/1,bad,13/1"));
    MonthCalendar* cal = box.calendar();
    QVERIFY(cal->isHoliday(QDate(2024, 5, 3)));
    QVERIFY(cal->isHoliday(QDate(2030, 5, 5)));
    QVERIFY(cal->isHoliday(QDate(2025, 1, 1)));
    QVERIFY(!cal->isHoliday(QDate(2024, 5, 4)));
    box.setHolidayList(QString());
    QVERIFY(!cal->isHoliday(QDate(2024, 5, 3)));
}

void TestDateBox::calendarStylesAndPriority()
{
    MonthCalendar cal;
    cal.showMonth(2024, 5);
    QVERIFY(cal.addStyle(QStringLiteral("CloseDay"), QStringLiteral("休診日"), QColor(224, 224, 224)));
    QVERIFY(cal.addStyle(QStringLiteral("AllDayOut"), QStringLiteral("終日不在"), QColor(255, 192, 192)));
    QVERIFY(cal.addStyle(QStringLiteral("CloseDaySun"), QStringLiteral("休診日日曜"), QColor(224, 224, 224), Qt::red));
    QVERIFY(!cal.addStyle(QStringLiteral("CloseDay")));
    const QDate day(2024, 5, 8);
    // A marked day has a key of its own within the style. The next call is refused because that
    // key is in use, even though its day is different, and the one after it because no such style
    // exists.
    QVERIFY(cal.addStyleDay(QStringLiteral("CloseDay"), QStringLiteral("5CloseDay"), day));
    QVERIFY(!cal.addStyleDay(QStringLiteral("CloseDay"), QStringLiteral("5CloseDay"), day.addDays(1)));
    QVERIFY(!cal.addStyleDay(QStringLiteral("Nope"), QStringLiteral("x"), day));
    QCOMPARE(cal.styleOf(day), QStringLiteral("CloseDay"));
    QCOMPARE(cal.dayBackColor(day), QColor(224, 224, 224));
    QCOMPARE(cal.calendarWidget()->dateTextFormat(day).background().color(), QColor(224, 224, 224));

    // Two styles on one day: without a priority the first added wins, with
    // one the first key of the list.
    QVERIFY(cal.addStyleDay(QStringLiteral("AllDayOut"), QStringLiteral("5AllDayOut"), day, QStringLiteral("学会")));
    QCOMPARE(cal.styleOf(day), QStringLiteral("CloseDay"));
    // The list may name keys that have no style, such as PartOut here.
    cal.setStylePriority(QStringLiteral("AllDayOut,PartOut,CloseDay"));
    QCOMPARE(cal.styleOf(day), QStringLiteral("AllDayOut"));
    QCOMPARE(cal.dayName(day), QStringLiteral("学会"));
    QCOMPARE(cal.dayBackColor(day), QColor(255, 192, 192));

    // The mark is removed by its key, not by its day. A second removal finds nothing and returns
    // false, and the day falls back to the other style still on it.
    QVERIFY(cal.removeStyleDay(QStringLiteral("AllDayOut"), QStringLiteral("5AllDayOut")));
    QVERIFY(!cal.removeStyleDay(QStringLiteral("AllDayOut"), QStringLiteral("5AllDayOut")));
    QCOMPARE(cal.styleOf(day), QStringLiteral("CloseDay"));

    // A style's text colour wins over the Sunday red only when it has one.
    const QDate sunday(2024, 5, 12);
    cal.addStyleDay(QStringLiteral("CloseDay"), QStringLiteral("9CloseDay"), sunday);
    QCOMPARE(cal.dayForeColor(sunday), QColor(Qt::red));
    // Replaces the whole style under an existing key, which addStyle would refuse. Days already
    // marked with it follow at once: the Sunday turns from red to dark green.
    cal.setStyle({QStringLiteral("CloseDay"), QString(), QColor(224, 224, 224), QColor(Qt::darkGreen)});
    QCOMPARE(cal.dayForeColor(sunday), QColor(Qt::darkGreen));

    // Drawing off: changes wait for it to come back on.
    cal.setPainting(false);
    cal.clearStyleDays(QStringLiteral("CloseDay"));
    QCOMPARE(cal.styleOf(day), QString());
    // styleOf answers from the calendar's data and is already empty, while the inner Qt calendar
    // still has the old grey until painting is switched on again.
    QCOMPARE(cal.calendarWidget()->dateTextFormat(day).background().color(), QColor(224, 224, 224));
    cal.setPainting(true);
    // Checks for no brush instead of comparing a colour, since an empty brush still reports one.
    QVERIFY(cal.calendarWidget()->dateTextFormat(day).background().style() == Qt::NoBrush);
    cal.removeStyle(QStringLiteral("CloseDay"));
    QVERIFY(!cal.hasStyle(QStringLiteral("CloseDay")));
}

void TestDateBox::calendarWeekdayBinding()
{
    MonthCalendar cal;
    cal.addStyle(QStringLiteral("Week"), QString(), QColor(200, 200, 200));
    // Wednesdays of the second and fourth week of each month.
    cal.setWeekdayStyle(Qt::Wednesday, QStringLiteral("Week"), 2 | 8);
    QVERIFY(!cal.isWeekdayStyled(QDate(2024, 5, 1)));
    QVERIFY(cal.isWeekdayStyled(QDate(2024, 5, 8)));
    QVERIFY(!cal.isWeekdayStyled(QDate(2024, 5, 15)));
    QVERIFY(cal.isWeekdayStyled(QDate(2024, 5, 22)));
    QVERIFY(!cal.isWeekdayStyled(QDate(2024, 5, 9)));
    QCOMPARE(cal.styleOf(QDate(2024, 5, 22)), QStringLiteral("Week"));
    // Without a week mask the binding also covers the 26th, the fourth Sunday. Clearing it below
    // names the weekday alone.
    cal.setWeekdayStyle(Qt::Sunday, QStringLiteral("Week"));
    QVERIFY(cal.isWeekdayStyled(QDate(2024, 5, 26)));
    cal.clearWeekdayStyle(Qt::Sunday);
    QVERIFY(!cal.isWeekdayStyled(QDate(2024, 5, 26)));
}

void TestDateBox::calendarChangeSignal()
{
    MonthCalendar cal;
    cal.setMinDate(QDate(2024, 1, 1));
    QSignalSpy spy(&cal, &MonthCalendar::changed);
    QVERIFY(cal.setSelectedDate(QDate(2024, 3, 1)));
    QCOMPARE(spy.count(), 1);
    // True means the day is accepted, not that it changed: choosing the same day again succeeds
    // without a signal. A day before the minimum returns false and leaves the selection alone.
    QVERIFY(cal.setSelectedDate(QDate(2024, 3, 1)));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!cal.setSelectedDate(QDate(2023, 12, 31)));
    QCOMPARE(cal.selectedDate(), QDate(2024, 3, 1));
    // The shown month follows the selection, without a call to showMonth.
    QCOMPARE(cal.titleText(), QStringLiteral("2024年03月"));
}

// Lets main own and run the tests as a plain QObject, so the class can stay private to this
// source. Deleting through that base is fine because QObject's destructor is virtual.
std::unique_ptr<QObject> makeDateBoxTests()
{
    return std::make_unique<TestDateBox>();
}

#include "tst_datebox.moc"
