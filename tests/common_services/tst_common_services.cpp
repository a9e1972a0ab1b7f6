// Shared services: the message catalogue and its box, the error log, the
// settings record, the record readers, the small helpers.

#include "common/atrsvInit.h"
#include "common/clock.h"
#include "common/collision.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "common/msgbox.h"
#include "common/records.h"
#include "common/sysope.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

// Lets a list of collided items be a data column, which travels from the table to the test inside
// a QVariant.
Q_DECLARE_METATYPE(CollidedItem)

using testsupport::TestDatabase;

namespace {

// Line breaks of the catalogue become this single carriage return in the text handed to a box; the
// real box turns it into a line feed for display.
const QString kCR = QStringLiteral("\r");

// Asked by the tests that store text in a number column: PostgreSQL needs the column changed to a
// text type first, the other engine takes the value without that step.
bool isPostgres()
{
    return testsupport::engine() == db::Engine::PostgreSQL;
}

// Text and buttons are variants so that a test can store Null in either column. Without a style
// the message has 0, a box with just OK.
void addMessage(int id, const QVariant& text, const QVariant& buttons = 0)
{
    gadoCn->execute(QStringLiteral("INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (?, ?, ?)"),
                    {id, text, buttons});
}

struct LogRow {
    QString hdate, fname, errstr;
};

QList<LogRow> logRows()
{
    QList<LogRow> rows;
    // Under the fixed clock several rows can carry the same hdate, so the text is the second sort
    // key and keeps the order predictable.
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT hdate, fname, errstr FROM ERR_LOG_GUI ORDER BY hdate, errstr"));
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return rows;
}

// Reads the wording from the table, so the tests do not break when a message is reworded. The
// catalogue holds a line break as the two characters backslash and n, which are changed here as
// the dialog does it.
QString catalogueText(int id)
{
    return gadoCn->scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {id})
        .toString()
        .replace(QStringLiteral("\\n"), kCR);
}

// What message 1 shows for a failure description and an error code.
QString message1(const QString& description, const QString& code)
{
    // The code follows on a line of its own: for it's and 212 the text ends in it's, a carriage
    // return and (212). Tests that check only the end of a box's text look for this bracket.
    return catalogueText(1).replace(QStringLiteral("%s"), description) + kCR + QLatin1Char('(') + code
           + QLatin1Char(')');
}

// Stands for a database Null: a variant that has a type but no value. QVariant() without a type is
// the unassigned value, which the dialog and the helpers treat differently, so the two must not be
// swapped in a test.
QVariant typedNull()
{
    return QVariant(QMetaType::fromType<QString>());
}

} // namespace

// The cases run under a fixed clock, and those that touch data make a fresh database and connect
// to it themselves. A msgbox::Script in scope answers the boxes and records them; without one, as
// in the tests of execBox, a real window opens.
class TestCommonServices : public QObject {
    Q_OBJECT

    void connectDb()
    {
        // Success is -1 and failure 0 for the functions that answer with a status. The record
        // readers add 1 for a row that does not exist, which is no failure and shows no box.
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    }

private Q_SLOTS:
    void init()
    {
        // Hour, minute and second are picked to need a leading zero, so the expected log time
        // 2024/05/07 09:05:03 checks the padding too. Tests about ages set a time of their own.
        Clock::set(QDateTime(QDate(2024, 5, 7), QTime(9, 5, 3)));
    }

    void cleanup()
    {
        // Some tests close or drop the connection on purpose, so neither the handle nor an open
        // state can be taken for granted here.
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
        Clock::set(QDateTime());
    }

    // ---- the message box -------------------------------------------------

    void styleMapsToButtonsAndDefault_data()
    {
        // A style is a sum. 0 to 5 picks the button set, 16, 32, 48 or 64 the icon, and 256 or 512
        // makes the second or third button the default. So 3 + 48 + 256 is Yes/No/Cancel with a
        // warning icon and No as default.
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<int>("def");
        using namespace msgbox;
        QTest::newRow("OK") << 0 << QList<int>{OK} << int(OK);
        QTest::newRow("OK/Cancel, stop") << 1 + 16 << QList<int>{OK, Cancel} << int(OK);
        QTest::newRow("Abort/Retry/Ignore, third") << 2 + 512 << QList<int>{Abort, Retry, Ignore} << int(Ignore);
        QTest::newRow("Yes/No/Cancel, second") << 3 + 48 + 256 << QList<int>{Yes, No, Cancel} << int(No);
        QTest::newRow("Yes/No, question") << 4 + 32 << QList<int>{Yes, No} << int(Yes);
        QTest::newRow("Retry/Cancel, second, info") << 5 + 64 + 256 << QList<int>{Retry, Cancel} << int(Cancel);
        // A default beyond the last button falls back to the first one: 512 asks for a third
        // button, Yes/No has two, so Yes is the default.
        QTest::newRow("third of two buttons: the first") << 4 + 512 << QList<int>{Yes, No} << int(Yes);
    }
    void styleMapsToButtonsAndDefault()
    {
        QFETCH(int, style);
        QFETCH(QList<int>, buttons);
        QFETCH(int, def);
        QCOMPARE(msgbox::buttonsOf(style), buttons);
        QCOMPARE(msgbox::defaultButton(style), def);
    }

    void realBoxShowsStyleAndReturnsPressedButton_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("press");  // caption, or "" for Esc
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("defaultCaption");
        QTest::addColumn<int>("answer");
        // The default is No but Yes is pressed, so the answer 6 shows that the pressed button
        // counts. In the other rows 2 is Cancel, 4 is Retry and 1 is OK.
        QTest::newRow("Yes/No question, default No, press Yes")
            << 4 + 32 + 256 << "はい(&Y)" << int(QMessageBox::Question) << "いいえ(&N)" << 6;
        QTest::newRow("Yes/No/Cancel warning, Esc is Cancel")
            << 3 + 48 << "" << int(QMessageBox::Warning) << "はい(&Y)" << 2;
        QTest::newRow("Abort/Retry/Ignore stop, press Retry")
            << 2 + 16 + 512 << "再試行(&R)" << int(QMessageBox::Critical) << "無視(&I)" << 4;
        QTest::newRow("OK information, Esc is OK") << 64 << "" << int(QMessageBox::Information) << "OK" << 1;
    }
    void realBoxShowsStyleAndReturnsPressedButton()
    {
        QFETCH(int, style);
        QFETCH(QString, press);
        QFETCH(int, icon);
        QFETCH(QString, defaultCaption);
        QFETCH(int, answer);
        QString seenText, seenTitle, seenDefault;
        int seenIcon = -1;
        // execBox blocks until its box closes, so the look at the box and the key press are queued
        // beforehand and run inside its event loop. The captured locals live long enough, as the
        // call returns before they go out of scope.
        QTimer::singleShot(0, [&] {
            auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            seenTitle = box->windowTitle();
            seenIcon = int(box->icon());
            // What was seen is copied out and compared after the box has closed. A check that
            // failed in here would leave just the lambda, with the box still open.
            seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (press.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            // Buttons are found by their caption, which must match to the letter, including the
            // ampersand that marks the shortcut key.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == press)
                    b->click();
        });
        QCOMPARE(msgbox::execBox(QStringLiteral("一行目\r二行目"), style), answer);
        // The carriage return passed in has become a line feed in the text of the QMessageBox.
        QCOMPARE(seenText, QStringLiteral("一行目\n二行目"));
        QCOMPARE(seenTitle, QStringLiteral("Morvel"));
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenDefault, defaultCaption);
    }

    // A real box closed without a button (Esc, or the window's close request
    // that the title bar's × and the desktop send) answers with its stopping
    // button: the one its caller named, else the set's declining one, never
    // its default.
    void realBoxClosedWithoutAButtonAnswersTheStoppingButton_data()
    {
        QTest::addColumn<int>("style");
        // A 0 here means that the caller names no stopping button, so the button set decides: No
        // for Yes/No, Cancel for Yes/No/Cancel, Abort for Abort/Retry/Ignore.
        QTest::addColumn<int>("stops");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("answer");
        const struct {
            const char* name;
            int style;
            int stops;
            int answer;
        } rows[] = {
            {"Yes/No, Yes by default", 4 + 32, 0, msgbox::No},
            {"Yes/No, Yes stops", 4 + 32 + 256, msgbox::Yes, msgbox::Yes},
            {"OK/Cancel, OK stops", 1 + 48 + 256, msgbox::OK, msgbox::OK},
            {"Yes/No/Cancel", 3 + 32, 0, msgbox::Cancel},
            {"Abort/Retry/Ignore, Ignore by default", 2 + 48 + 512, 0, msgbox::Abort},
        };
        // Each case is run twice, once with Esc and once with a close request, and both ways must
        // give the same answer. In the second case the default is No, but the caller names Yes, so
        // Yes comes back.
        for (const auto& r : rows) {
            QTest::addRow("%s, Esc", r.name) << r.style << r.stops << true << r.answer;
            QTest::addRow("%s, close request", r.name) << r.style << r.stops << false << r.answer;
        }
    }
    void realBoxClosedWithoutAButtonAnswersTheStoppingButton()
    {
        QFETCH(int, style);
        QFETCH(int, stops);
        QFETCH(bool, escape);
        QFETCH(int, answer);
        QTimer::singleShot(0, [escape] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            if (escape) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                // The event goes to the native window's QWindow, the way a request from the
                // desktop arrives, and not to the widget, which would skip part of that path.
                QCloseEvent request;
                QCoreApplication::sendEvent(box->windowHandle(), &request);
            }
        });
        QCOMPARE(msgbox::execBox(QStringLiteral("取込を中止しますか？"), style, msgbox::kTitle, msgbox::StopsWith{stops}),
                 answer);
    }

    // The program ends while a box is on the screen: the end closes the box's
    // loop with no button pressed, and nobody is there any more. The box is
    // answered with the button that stops, whatever its default (here Yes),
    // and logged as every box nobody answers; a question whose declining
    // button goes ahead is answered with the stopping button its caller names.
    void realBoxClosedByTheEndAnswersTheStoppingButton_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes/No, Yes by default") << 4 + 32 << 0 << int(msgbox::No);
        QTest::newRow("Yes/No, Yes stops") << 4 + 32 + 256 << int(msgbox::Yes) << int(msgbox::Yes);
        QTest::newRow("Yes/No/Cancel") << 3 + 32 << 0 << int(msgbox::Cancel);
        QTest::newRow("OK/Cancel, OK stops") << 1 + 48 + 256 << int(msgbox::OK) << int(msgbox::OK);
    }
    void realBoxClosedByTheEndAnswersTheStoppingButton()
    {
        QFETCH(int, style);
        QFETCH(int, stops);
        QFETCH(int, answer);
        // The list of unattended boxes is shared by the whole program, so it is emptied before the
        // test, to make the count below exact, and again after it.
        msgbox::unattended().clear();
        // The flag is set before the box is hidden. Hiding ends the dialog's loop, and by then
        // execBox must already find that nobody is there.
        QTimer::singleShot(0, [] {
            msgbox::setNobodyThere(true);
            if (QWidget* box = QApplication::activeModalWidget())
                box->hide();
        });
        const int answered = msgbox::execBox(QStringLiteral("保存しますか"), style, msgbox::kTitle, msgbox::StopsWith{stops});
        // Put back before the checks, because a failed QCOMPARE leaves the function at once and
        // later tests would then run with nobody there.
        msgbox::setNobodyThere(false);
        QCOMPARE(answered, answer);
        QCOMPARE(msgbox::unattended().size(), 1);
        QCOMPARE(msgbox::unattended().first().text, QStringLiteral("保存しますか"));
        QCOMPARE(msgbox::unattended().first().answer, answer);
        msgbox::unattended().clear();
    }

    // Every button set, asked once the end has begun or cut off while a
    // script has it open: the button that carries nothing out, never the
    // default and never a queued answer; a named stopping button outside
    // the set is not taken.
    void endAnswersEveryButtonSetWithItsStoppingButton_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << 0 + 64 << 0 << int(msgbox::OK);
        QTest::newRow("OK/Cancel") << 1 + 32 << 0 << int(msgbox::Cancel);
        QTest::newRow("Abort/Retry/Ignore, Ignore by default") << 2 + 48 + 512 << 0 << int(msgbox::Abort);
        QTest::newRow("Yes/No/Cancel, Yes by default") << 3 + 32 << 0 << int(msgbox::Cancel);
        QTest::newRow("Yes/No, Yes by default") << 4 + 32 << 0 << int(msgbox::No);
        QTest::newRow("Retry/Cancel") << 5 + 48 << 0 << int(msgbox::Cancel);
        QTest::newRow("Yes/No, Yes stops") << 4 + 32 + 256 << int(msgbox::Yes) << int(msgbox::Yes);
        // OK is no button of a Yes/No box, so the name is ignored and the set's own declining
        // button, No, answers.
        QTest::newRow("Yes/No, OK named") << 4 + 32 << int(msgbox::OK) << int(msgbox::No);
    }
    void endAnswersEveryButtonSetWithItsStoppingButton()
    {
        QFETCH(int, style);
        QFETCH(int, stops);
        QFETCH(int, answer);
        QCOMPARE(msgbox::stoppingButton(style, msgbox::StopsWith{stops}), answer);
        {
            // Cut off while it is open: the queued answer is left.
            msgbox::Script script({msgbox::defaultButton(style)});
            // The hook runs while the box counts as open, so the end begins between showing and
            // answering. The script has the default button queued, and for a Yes/No box that would
            // be Yes, yet No must come back.
            script.onShown([](const msgbox::Shown&) { msgbox::setNobodyThere(true); });
            QCOMPARE(msgbox::show(QStringLiteral("途中"), style, msgbox::kTitle, msgbox::StopsWith{stops}), answer);
            QCOMPARE(script.shown().size(), 1);
            QCOMPARE(script.shown().first().answer, answer);
            // This counts boxes that came when no answer was queued, and one was queued here, so
            // it stays 0 although that answer was not used.
            QCOMPARE(script.unanswered(), 0);
            // Asked after the end began.
            msgbox::unattended().clear();
            QCOMPARE(msgbox::show(QStringLiteral("後"), style, msgbox::kTitle, msgbox::StopsWith{stops}), answer);
            // The second box no longer reaches the script, which still has one entry; it goes to
            // the list of unattended boxes with its stopping button as the answer.
            QCOMPARE(script.shown().size(), 1);
            QCOMPARE(msgbox::unattended().size(), 1);
            QCOMPARE(msgbox::unattended().first().answer, answer);
        }
        msgbox::setNobodyThere(false);
        msgbox::unattended().clear();
    }

    void scriptAnswersInOrderAndDefaultsWhenEmpty()
    {
        // Two answers for three boxes. The first fits, the second is no button of its box, and the
        // third box finds the queue empty.
        msgbox::Script script({msgbox::No, msgbox::OK});
        QCOMPARE(msgbox::show(QStringLiteral("a"), 4), int(msgbox::No));
        // OK is no button of Yes/No: the default answers and the test can see it.
        QCOMPARE(msgbox::show(QStringLiteral("b"), 4 + 256), int(msgbox::No));
        QCOMPARE(script.wrongAnswers(), 1);
        // The style 3 + 512 makes the third button, Cancel, the default, and that is the answer
        // once the queue is used up. It is counted as unanswered, so a test can notice a box it
        // did not expect.
        QCOMPARE(msgbox::show(QStringLiteral("c"), 3 + 512), int(msgbox::Cancel));
        QCOMPARE(script.unanswered(), 1);
        QCOMPARE(script.shown().size(), 3);
        QCOMPARE(script.shown().at(2).style, 3 + 512);
        QCOMPARE(script.shown().at(2).title, QStringLiteral("Morvel"));
    }

    // ---- the catalogue dialog ---------------------------------------------

    void dlgFillsLineBreaksAndParameters_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("shown");
        // The catalogue text holds a backslash and an n, not a real line break; it is shown as a
        // carriage return.
        QTest::newRow("line break, two places")
            << "A\\nB %s C %s" << QVariantList{"x", "y"} << QStringLiteral("A\rB x C y");
        // Parameters are put in one after another, each at the first %s then in the text. After
        // the first step the text is still [%s][%s], so z lands in the first bracket and the
        // second stays open.
        QTest::newRow("parameter holding %s is filled by the next")
            << "[%s][%s]" << QVariantList{"%s", "z"} << "[z][%s]";
        // A parameter without a place is dropped, and in the next row a place without a parameter
        // keeps its %s. Neither is a failure.
        QTest::newRow("more parameters than places") << "<%s>" << QVariantList{"a", "b"} << "<a>";
        QTest::newRow("fewer parameters than places") << "%s-%s" << QVariantList{"a"} << "a-%s";
        QTest::newRow("numbers and dates as text")
            << "%s %s %s" << QVariantList{12, 2.5, QDate(2024, 3, 9)} << "12 2.5 2024/03/09";
        // An unassigned value is allowed and leaves nothing in its place, whereas a Null parameter
        // makes the dialog fail, as dlgFailureIsLoggedWithCode1 checks.
        QTest::newRow("unassigned is the empty text") << "[%s]" << QVariantList{QVariant()} << "[]";
        // Line breaks are changed in the catalogue text but not in what a parameter brings, so a
        // user's backslash and n are shown as typed.
        QTest::newRow("\\n in a parameter stays as it is")
            << "%s" << QVariantList{"a\\nb"} << "a\\nb";
        // A stored name shows on one line wherever a box names it.
        QTest::newRow("a name with breaks and a tab on one line")
            << "ID %s　%s 様\\n次" << QVariantList{"00000002", "\n山田\r\n太郎\t\u0007"}
            << QStringLiteral("ID 00000002　山田 太郎   様\r次");
        // The entries of a list parameter are separated by line feeds, while the breaks of the
        // message itself are carriage returns. A break inside an entry becomes a blank, so an
        // entry cannot look like two.
        QTest::newRow("a list is lines, each on one line")
            << "戻せません。\\n%s\\n消えていません。"
            << QVariantList{QStringList{"・ID 00000002　山田\n太郎 様　山田\r先生", "・★ \n田中"}}
            << QStringLiteral("戻せません。\r・ID 00000002　山田 太郎 様　山田 先生\n・★  田中\r消えていません。");
    }
    void dlgFillsLineBreaksAndParameters()
    {
        QFETCH(QString, catalogue);
        QFETCH(QVariantList, params);
        QFETCH(QString, shown);
        KORVO_FRESH_DB(tdb);
        connectDb();
        addMessage(9001, catalogue, 4 + 32 + 256);
        // The style has No as default while the script presses Yes, so the returned value must
        // come from the answer given and not from the default.
        msgbox::Script script({msgbox::Yes});
        // The title is never shown.
        QCOMPARE(GfncDlg(QStringLiteral("日次処理"), 9001, params), int(msgbox::Yes));
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(script.shown().at(0).text, shown);
        QCOMPARE(script.shown().at(0).title, QStringLiteral("Morvel"));
        QCOMPARE(script.shown().at(0).style, 4 + 32 + 256);
        QVERIFY(logRows().isEmpty());
    }

    void collidedListShowsBothValuesAndCountsTheRest_data()
    {
        QTest::addColumn<QList<CollidedItem>>("items");
        // The largest number of lines the list may take, with the line that counts the rest
        // included.
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("list");
        QTest::newRow("both values, empty as blank")
            << QList<CollidedItem>{{"電話番号1", "03-1111-2222", "03-3333-4444"}, {"住所", "", "東京都"}} << 8
            << "・電話番号1：他の端末「03-1111-2222」／この端末「03-3333-4444」\n"
               "・住所：他の端末（空欄）／この端末「東京都」";
        // The fourth member marks a value deleted at the other desk. The text then says so and
        // does not show the other value as blank.
        QTest::newRow("deleted at the other desk")
            << QList<CollidedItem>{{"2024年05月13日", "", "休診", true}} << 8
            << "・2024年05月13日：他の端末で削除／この端末「休診」";
        // Four items with room for three lines: two are listed and the third line counts the other
        // two. Listing three and adding a count would need a fourth line.
        QTest::newRow("long list shortened with a count")
            << QList<CollidedItem>{{"a", "1", "2"}, {"b", "1", "2"}, {"c", "1", "2"}, {"d", "1", "2"}} << 3
            << "・a：他の端末「1」／この端末「2」\n・b：他の端末「1」／この端末「2」\nほか2件";
        QTest::newRow("exactly as many as shown: no count")
            << QList<CollidedItem>{{"a", "1", "2"}, {"b", "1", "2"}} << 2
            << "・a：他の端末「1」／この端末「2」\n・b：他の端末「1」／この端末「2」";
        // Fifty equal characters, more than the 40 that are shown of a long value, so cutting at
        // the end would make both values look the same. The cut text starts 10 characters before
        // the first difference instead.
        const QString alike(50, QLatin1Char('a'));
        QTest::newRow("long values apart after 40 characters")
            << QList<CollidedItem>{{"本文", alike + "XYZ", alike + "QRS"}} << 8
            << "・本文：他の端末「…aaaaaaaaaaXYZ」／この端末「…aaaaaaaaaaQRS」";
        // The difference is in the first character, so both values are shown from their start: one
        // letter and 39 times a make the 40 characters, then the ellipsis.
        QTest::newRow("long values apart at the start")
            << QList<CollidedItem>{{"本文", "X" + alike, "Y" + alike}} << 8
            << "・本文：他の端末「X" + QString(39, QLatin1Char('a')) + "…」／この端末「Y" + QString(39, QLatin1Char('a'))
                   + "…」";
        // The short value differs from the long one at once, so the long one is shown from its
        // start and the X in its middle does not matter.
        QTest::newRow("one long value apart in the middle")
            << QList<CollidedItem>{{"本文", alike + "X" + alike, "短い"}} << 8
            << "・本文：他の端末「" + QString(40, QLatin1Char('a')) + "…」／この端末「短い」";
        // Characters as a reader counts them: 𠮷 is one, never cut in half.
        const QString yoshi = QStringLiteral("𠮷");
        // This character takes two UTF-16 units, so 50 of them are 100 units of a QString.
        // Counting units would put the cut in another place and could split a pair.
        QTest::newRow("long values of 𠮷 apart after 40 characters")
            << QList<CollidedItem>{{"氏名", yoshi.repeated(50) + "X", yoshi.repeated(50) + "Y"}} << 8
            << "・氏名：他の端末「…" + yoshi.repeated(10) + "X」／この端末「…" + yoshi.repeated(10) + "Y」";
        // 40 characters are 80 units here; a limit counted in units would shorten the text though
        // it just fits.
        QTest::newRow("40 characters of 𠮷 shown whole")
            << QList<CollidedItem>{{"氏名", yoshi.repeated(40), yoshi.repeated(39) + "Y"}} << 8
            << "・氏名：他の端末「" + yoshi.repeated(40) + "」／この端末「" + yoshi.repeated(39) + "Y」";
        // A break inside a value is shown as a sign, so that an entry stays on one line and the
        // difference after the break can still be seen.
        QTest::newRow("line breaks shown")
            << QList<CollidedItem>{{"署名", "a\nb", "a\nc"}} << 8 << "・署名：他の端末「a↵b」／この端末「a↵c」";
    }
    void collidedListShowsBothValuesAndCountsTheRest()
    {
        QFETCH(QList<CollidedItem>, items);
        QFETCH(int, shown);
        QFETCH(QString, list);
        QCOMPARE(GfncCollidedList(items, shown), list);
    }

    void dlgWithMissingNumberLogsMessage2()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        // The number is not in the catalogue. The result 0 is no button's number, so a caller can
        // tell it from an answer; message 2 is shown instead, with the number filled in and the
        // code 0 below it.
        QCOMPARE(GfncDlg(4711), 0);
        const QString expected = catalogueText(2).replace(QStringLiteral("%s"), QStringLiteral("4711"))
                                 + QStringLiteral("\r(0)");
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(script.shown().at(0).text, expected);
        QCOMPARE(script.shown().at(0).style, 0);
        const QList<LogRow> rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).fname, QStringLiteral("GfncDlg"));
        // The row in the log holds the very text that the box showed, bracket included.
        QCOMPARE(rows.at(0).errstr, expected);
        QCOMPARE(rows.at(0).hdate, QStringLiteral("2024/05/07 09:05:03"));
    }

    void dlgWithMessage2MissingToo()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid = 2"));
        msgbox::Script script;
        QCOMPARE(GfncDlg(4711), 0);
        QCOMPARE(script.shown().size(), 1);
        // The fixed text names 2, the message that could not be found last, and not the 4711 that
        // was asked for. Nothing is logged on this path.
        QCOMPARE(script.shown().at(0).text, QStringLiteral("ダイアログが登録されていません。(ID:2)"));
        QVERIFY(logRows().isEmpty());
    }

    void dlgFailureIsLoggedWithCode1_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("buttons");
        QTest::addColumn<QVariantList>("params");
        // A Null in the text, in the buttons or in a parameter is a failure, not an empty text or
        // a 0. All three rows end the same way: result 0, one box whose text ends in code 1 and
        // one row in the log.
        QTest::newRow("Null text") << typedNull() << QVariant(0) << QVariantList{};
        QTest::newRow("Null buttons") << QVariant(QStringLiteral("x")) << QVariant(QMetaType::fromType<int>())
                                      << QVariantList{};
        QTest::newRow("Null parameter") << QVariant(QStringLiteral("%s")) << QVariant(0) << QVariantList{typedNull()};
    }
    void dlgFailureIsLoggedWithCode1()
    {
        QFETCH(QVariant, text);
        QFETCH(QVariant, buttons);
        QFETCH(QVariantList, params);
        KORVO_FRESH_DB(tdb);
        connectDb();
        addMessage(9002, text, buttons);
        msgbox::Script script;
        QCOMPARE(GfncDlg(9002, params), 0);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().endsWith(QStringLiteral("\r(1)")));
        const QList<LogRow> rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).fname, QStringLiteral("GfncDlg"));
    }

    // ---- the error log ------------------------------------------------------

    void errLogRowHoldsQuoteLineBreakAndCode()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        // The arguments are the error code, the name that goes into fname, the message number and
        // the texts for its places. The apostrophe must reach both the box and the log row
        // unharmed.
        QCOMPARE(GfncErrLog(QStringLiteral("212"), QStringLiteral("GfncExecute"), 1, {QStringLiteral("it's")}), -1);
        const QString expected = message1(QStringLiteral("it's"), QStringLiteral("212"));
        // Checks the expected text itself: if message 1 had no place for the description, the
        // comparisons below could pass without showing it.
        QVERIFY(expected.contains(QStringLiteral("it's\r(212)")));
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(script.shown().at(0).text, expected);
        QCOMPARE(script.shown().at(0).style, 0);  // OK only, whatever the catalogue row says
        const QList<LogRow> rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).hdate, QStringLiteral("2024/05/07 09:05:03"));
        QCOMPARE(rows.at(0).fname, QStringLiteral("GfncExecute"));
        QCOMPARE(rows.at(0).errstr, expected);
    }

    void errLogWithMissingNumberShowsFixedText()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        // An unknown number here goes straight to the fixed text with that number. Message 2 is
        // not used, unlike in GfncDlg, and the log stays empty.
        QCOMPARE(GfncErrLog(QStringLiteral("5"), QStringLiteral("x"), 4712, {QStringLiteral("p")}), 0);
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(script.shown().at(0).text, QStringLiteral("ダイアログが登録されていません。(ID:4712)"));
        QVERIFY(logRows().isEmpty());
    }

    void loggerFailureIsShownWithoutRow()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        {
            // The catalogue cannot be read: one box, the failure, and the cause.
            gadoCn->close();
            msgbox::Script script;
            // The description and the code must still be visible when the catalogue cannot be
            // read, as the box is then the one place where the cause appears.
            QCOMPARE(GfncErrLog(QStringLiteral("212"), QStringLiteral("GfncExecute"), 1, {QStringLiteral("cause")}), 0);
            QCOMPARE(script.shown().size(), 1);
            QVERIFY(script.lastText().contains(QStringLiteral("cause")));
            QVERIFY(script.lastText().endsWith(QStringLiteral("(212)")));
            // The log can be read only over an open connection, so the test connects again before
            // it looks for rows.
            connectDb();
            QVERIFY(logRows().isEmpty());
        }
        {
            // The insert is refused: the message box, then the failure's box.
            gadoCn->execute(QStringLiteral("DROP TABLE ERR_LOG_GUI"));
            msgbox::Script script;
            QCOMPARE(GfncErrLog(QStringLiteral("212"), QStringLiteral("GfncExecute"), 1, {QStringLiteral("cause")}), 0);
            // The original message is shown first and the failure to store it second, so the user
            // sees the cause even though no row could be written.
            QCOMPARE(script.shown().size(), 2);
            QCOMPARE(script.shown().at(0).text, message1(QStringLiteral("cause"), QStringLiteral("212")));
            QVERIFY(script.shown().at(1).text != script.shown().at(0).text);
            QCOMPARE(script.shown().at(1).style, 0);
        }
    }

    void errLogRowSurvivesRolledBackWriter()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        // A change inside the transaction that has to disappear with the rollback, in contrast to
        // the log row, which has to stay.
        QCOMPARE(GfncExecute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), gadoCn, {QStringLiteral("変更")}), -1);
        // A failed statement (on PostgreSQL it aborts the transaction), logged by the layer.
        // Its box waits for the end of the transaction, as its row does.
        bool shownInTransaction = false;
        script.onShown([&](const msgbox::Shown&) { shownInTransaction = gadoCn->inTransaction(); });
        // The table does not exist, so the statement fails and GfncExecute logs it by itself. A
        // row written at this point would be lost in the rollback, so box and row are both held
        // back until the transaction has ended.
        QCOMPARE(GfncExecute(QStringLiteral("UPDATE NO_SUCH_TABLE SET a = 1"), gadoCn), 0);
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(GfncRollBackTran(gadoCn), -1);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(!shownInTransaction);
        QVERIFY(script.lastText().endsWith(QStringLiteral("(212)")));
        const QList<LogRow> rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).fname, QStringLiteral("GfncExecute"));
        QCOMPARE(rows.at(0).errstr, script.shown().at(0).text);
        // No row carries the new name, so the rollback really undid the update while the log row
        // remained.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_OPE WHERE dentname = ?"),
                                {QStringLiteral("変更")}).toInt(),
                 0);

        // A committed writer's log rows come after its commit.
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncErrLog(QStringLiteral("9"), QStringLiteral("writer"), 1, {QStringLiteral("a")}), -1);
        QCOMPARE(GfncErrLog(QStringLiteral("9"), QStringLiteral("writer"), 1, {QStringLiteral("b")}), -1);
        // Both entries are still waiting: no row is stored and the count of boxes is still the one
        // from the first half. The commit then brings two rows and two boxes, which makes three
        // boxes.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'writer'")).toInt(), 0);
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(GfncCommitTran(gadoCn, QString()), -1);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'writer'")).toInt(), 2);
        QCOMPARE(script.shown().size(), 3);
        QVERIFY(!shownInTransaction);
    }

    // In tests a box shown inside a transaction of the main connection ends
    // the run, so that every test checks that no box holds the database. Seen
    // here once on purpose: this executable is run again on this function
    // alone, with KORVO_TEST_BOX_IN_TRANSACTION set, and must die with the
    // box's text.
    void boxInsideTransactionEndsTheRun()
    {
        if (qEnvironmentVariableIsSet("KORVO_TEST_BOX_IN_TRANSACTION")) {
            // The run started below: the database of the parent run.
            connectDb();
            msgbox::Script script;
            QCOMPARE(GfncBiginTran(gadoCn), -1);
            QCOMPARE(GfncExecute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), gadoCn, {QStringLiteral("x")}),
                     -1);
            // Must not return. The child is expected to die inside this call, and the QFAIL after
            // it leaves a text that the parent looks for.
            GfncDlg(34);
            QFAIL("the box inside the transaction was let through");
        }
        KORVO_FRESH_DB(tdb);
        QProcess run;
        // Read after the fresh database has been set up, so the child takes over the settings of
        // this process and connects to the same database.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVO_TEST_BOX_IN_TRANSACTION"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        // Standard output and error are read as one stream, so it does not matter to which of them
        // the dying run writes its message.
        run.setProcessChannelMode(QProcess::MergedChannels);
        // Qt Test runs just the functions named as arguments, so the child does not go through the
        // other tests.
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("boxInsideTransactionEndsTheRun")});
        QVERIFY(run.waitForFinished(120000));
        const QString out = QString::fromUtf8(run.readAll());
        // How a fatal end shows depends on the platform, as a crash or as an exit code other than
        // 0; either one will do.
        QVERIFY2(run.exitStatus() == QProcess::CrashExit || run.exitCode() != 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("A message box was shown inside a transaction")), qPrintable(out));
        // These words come from message 34 itself, so finding them shows that the report names the
        // box at fault and not just the rule.
        QVERIFY2(out.contains(QStringLiteral("他の端末")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("was let through")), qPrintable(out));
        // Outside a transaction the same box is shown as always.
        connectDb();
        msgbox::Script script;
        GfncDlg(34);
        QCOMPARE(script.shown().size(), 1);
    }

    // A task a timer repeats shows a lasting failure once, logs it once, and
    // shows it again only after a run without it; while a box is open no tick
    // runs.
    void repeatedTaskShowsALastingFailureOnce()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        msgbox::Repeating task;
        int runs = 0;
        // One run of the task, as a timer would start it. The Tick object marks the run for as
        // long as it lives, and its runs() is false while a box is open, in which case the body is
        // skipped before it counts.
        auto tick = [&](const QString& failure) {
            const msgbox::Repeating::Tick t(task);
            if (!t.runs())
                return;
            ++runs;
            if (!failure.isEmpty())
                GfncErrLog(QStringLiteral("9"), QStringLiteral("tick"), 1, {failure});
        };
        auto rows = [] {
            return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'tick'")).toInt();
        };
        for (int i = 0; i < 3; ++i)
            tick(QStringLiteral("lasting"));
        // The work is done three times, but the box and the log row come once: a repeated failure
        // is held back while the task itself goes on.
        QCOMPARE(runs, 3);
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(rows(), 1);
        tick(QStringLiteral("another"));  // a new failure is shown
        QCOMPARE(script.shown().size(), 2);
        // A run without a failure makes the task forget what it has shown, so the same text counts
        // as new on the next line and is shown and logged again.
        tick({});                          // cleared
        tick(QStringLiteral("lasting"));
        QCOMPARE(script.shown().size(), 3);
        QCOMPARE(rows(), 3);
        // The task remembers the texts of its last run, which is what the next run is compared
        // with.
        QCOMPARE(task.shown(), QStringList{script.lastText()});

        // Under an open box the ticks do nothing at all.
        tick({});
        // The hook runs while the box is open and tries three ticks there. None may get as far as
        // the counter, otherwise a second failure box could open on top of the first.
        script.onShown([&](const msgbox::Shown&) {
            QVERIFY(msgbox::isOpen());
            for (int i = 0; i < 3; ++i)
                tick(QStringLiteral("under the box"));
        });
        // Reset after the ticks above, so the 0 checked below belongs to the ticks under the box
        // alone.
        runs = 0;
        msgbox::show(QStringLiteral("open"));
        QVERIFY(!msgbox::isOpen());
        QCOMPARE(runs, 0);
        QCOMPARE(script.shown().size(), 4);
        QCOMPARE(script.lastText(), QStringLiteral("open"));
        // A box outside any tick is never held back.
        msgbox::show(QStringLiteral("open"));
        QCOMPARE(script.shown().size(), 5);
        // Nor are a task's questions and notices: a question's default is no
        // answer of the user's.
        script.onShown({});
        for (int i = 0; i < 2; ++i) {
            const msgbox::Repeating::Tick t(task);
            QVERIFY(t.runs());
            msgbox::show(QStringLiteral("question"), 4 + 32);
            msgbox::show(QStringLiteral("notice"), 64);
        }
        // Two runs with a question and a notice each add 4 boxes to the 5 shown so far. Repeating
        // them hides nothing, unlike a repeated failure.
        QCOMPARE(script.shown().size(), 9);
    }

    // ---- text replacement ---------------------------------------------------

    void replace_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("expected");
        // The search text is taken literally, so the full stop matches a full stop, and without
        // the all flag the first match alone is replaced.
        QTest::newRow("first only") << false << "a.b.c" << "." << "/" << -1 << "a/b.c";
        QTest::newRow("empty search puts replacement in front") << false << "abc" << "" << "X" << -1 << "Xabc";
        // Finding nothing is a success with the text unchanged, so -1 does not tell a caller that
        // something was replaced.
        QTest::newRow("not found: unchanged") << false << "abc" << "z" << "X" << -1 << "abc";
        QTest::newRow("case matters") << false << "ABC" << "b" << "X" << -1 << "ABC";
        QTest::newRow("all line breaks") << true << "a\\nb\\nc" << "\\n" << "\r" << -1 << "a\rb\rc";
        QTest::newRow("all: CR LF to \\n") << true << "a\r\nb\r\n" << "\r\n" << "\\n" << -1 << "a\\nb\\n";
        // GfncReplaceAll refuses a search text that occurs in its own replacement, and an empty
        // one, with 0 and code 3. GfncReplaceStr takes such a pair and works in one pass, as
        // textHelpers checks.
        QTest::newRow("all: search inside its replacement fails") << true << "aa" << "a" << "ba" << 0 << "";
        QTest::newRow("all: empty search fails") << true << "aa" << "" << "b" << 0 << "";
    }
    void replace()
    {
        QFETCH(bool, all);
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QString, replacement);
        QFETCH(int, result);
        QFETCH(QString, expected);
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        QString out;
        QCOMPARE(all ? GfncReplaceAll(text, find, replacement, out) : GfncReplace(text, find, replacement, out), result);
        if (result == -1) {
            QCOMPARE(out, expected);
            QVERIFY(script.shown().isEmpty());
        } else {
            QVERIFY(script.lastText().endsWith(QStringLiteral("(3)")));
        }
        // The result may be the input variable itself.
        QString same = QStringLiteral("x-y");
        // Source and target are one variable, so the function must not clear or overwrite its
        // result before it has finished reading the text.
        QCOMPARE(GfncReplace(same, QStringLiteral("-"), QStringLiteral("+"), same), -1);
        QCOMPARE(same, QStringLiteral("x+y"));
    }

    void getErrMsg()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        addMessage(9003, typedNull(), 4);
        msgbox::Script script;
        // Filled with old values to tell the outcomes apart: a missing message leaves them alone,
        // a found one replaces all three.
        ErrMsgRec rec{5, QStringLiteral("old"), 7};
        QCOMPARE(GfncGetErrMsg(4713, rec, gadoCn), 1);
        // The inner parentheses are needed because QCOMPARE is a macro, and the commas between the
        // braces would otherwise split the record into several arguments.
        QCOMPARE(rec, (ErrMsgRec{5, QStringLiteral("old"), 7}));
        // A Null text is read as an empty one and the old text does not remain. GfncDlg, in
        // contrast, fails on such a message.
        QCOMPARE(GfncGetErrMsg(9003, rec, gadoCn), -1);
        QCOMPARE(rec, (ErrMsgRec{9003, QString(), 4}));
        QCOMPARE(GfncGetErrMsg(1, rec, gadoCn), -1);
        QCOMPARE(rec.Msgid, qint16(1));
        QCOMPARE(rec.msgstr, gadoCn->scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = 1")).toString());
        // The catalogue gives message 1 the style 16, a stop icon, while GfncErrLog shows it with
        // style 0.
        QCOMPARE(rec.Buttons, qint16(16));
        QVERIFY(script.shown().isEmpty());
    }

    // ---- the settings record ------------------------------------------------

    void getSysOpeReadsNullsAsEmpty()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET dentname = NULL, minitime = NULL, rsvstdstr = ?, maxrsv = ?, "
                                       "modef = ?"),
                        {QStringLiteral("チェア"), 180, 2});
        SysOpeRec rec;
        // Old contents of the record must not survive a Null column: the text becomes empty and
        // the number 0. The readers for patients, doctors and reservations do the opposite and
        // keep the caller's value.
        rec.dentname = QStringLiteral("stale");
        rec.minitime = 99;
        msgbox::Script script;
        QCOMPARE(GfncGetSysOpe(rec, gadoCn), -1);
        QCOMPARE(rec.dentname, QString());
        QCOMPARE(rec.minitime, 0);
        QCOMPARE(rec.rsvstdstr, QStringLiteral("チェア"));
        QCOMPARE(rec.maxrsv, 180);
        QCOMPARE(rec.modef, 2);
        QVERIFY(script.shown().isEmpty());
    }

    void getSysOpeConversionFailure()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        // PostgreSQL would refuse the text abc in a number column, so the column is changed to
        // text before the update.
        if (isPostgres())
            gadoCn->execute(QStringLiteral("ALTER TABLE SYS_OPE ALTER COLUMN minitime TYPE VARCHAR(10)"));
        // Every column set here has a value other than its default, so a field that is still empty
        // afterwards was not read at all.
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Initf = 1, minitime = ?, recaref = 5, Lastym = ?, "
                                       "maxrsv = 90, mlpwd = ?"),
                        {QStringLiteral("abc"), QStringLiteral("2024/04"), QStringLiteral("secret-pw")});
        SysOpeRec rec;
        msgbox::Script script;
        QCOMPARE(GfncGetSysOpe(rec, gadoCn), 0);
        QCOMPARE(rec.Initf, 1);
        QCOMPARE(rec.mlpwd, QStringLiteral("secret-pw"));  // read before the failing column
        // Reading stops at minitime. The fields after it keep their defaults although the row
        // holds 5, 2024/04 and 90, so after a 0 the record is only partly filled.
        QCOMPARE(rec.minitime, 0);
        QCOMPARE(rec.recaref, 0);
        QCOMPARE(rec.Lastym, QString());
        QCOMPARE(rec.maxrsv, 0);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().endsWith(QStringLiteral("(514)")));
        // The message names the column so that the fault can be found. The log must hold neither
        // the bad value nor the password, which had already been read.
        QVERIFY(script.lastText().contains(QStringLiteral("minitime")));
        const QList<LogRow> rows = logRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).fname, QStringLiteral("GfncGetSysOpe"));
        QVERIFY(!rows.at(0).errstr.contains(QStringLiteral("abc")));
        QVERIFY(!rows.at(0).errstr.contains(QStringLiteral("secret-pw")));
    }

    void getSysOpeConvertsNumbersHeldAsText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "3" << 3;
        QTest::newRow("negative") << "-1" << -1;
        // Halves go to the even neighbour, so 2.5 becomes 2 and not 3, while 3.6 goes to the
        // nearer whole number, 4.
        QTest::newRow("fraction rounds half to even") << "2.5" << 2;
        QTest::newRow("fraction rounds up") << "3.6" << 4;
    }
    void getSysOpeConvertsNumbersHeldAsText()
    {
        QFETCH(QString, stored);
        QFETCH(int, value);
        KORVO_FRESH_DB(tdb);
        connectDb();
        if (isPostgres())
            gadoCn->execute(QStringLiteral("ALTER TABLE SYS_OPE ALTER COLUMN Initf TYPE VARCHAR(10)"));
        // The value is bound as a text, so the reader and not the database has to turn it into a
        // number.
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Initf = ?"), {stored});
        SysOpeRec rec;
        msgbox::Script script;
        QCOMPARE(GfncGetSysOpe(rec, gadoCn), -1);
        QCOMPARE(rec.Initf, value);
    }

    void getSysOpeWithoutRow()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("DELETE FROM SYS_OPE"));
        SysOpeRec rec;
        rec.dentname = QStringLiteral("stale");
        msgbox::Script script;
        // The settings row must exist, so its absence is a failure with a box and code 513, where
        // other readers answer 1 without a word. The stale name is gone as well: the record equals
        // a new one.
        QCOMPARE(GfncGetSysOpe(rec, gadoCn), 0);
        QCOMPARE(rec, SysOpeRec());
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(script.lastText(), message1(QStringLiteral("運用情報なし"), QStringLiteral("513")));

        // The writer finds no row either: 0 and nothing shown.
        script.clear();
        QCOMPARE(GfncUpdtPtgettype(0, 1, gadoCn), 0);
        QVERIFY(script.shown().isEmpty());
        // The early return for a missing row must still end the transaction, or later boxes and
        // log rows would wait for its end.
        QVERIFY(!gadoCn->inTransaction());
    }

    void updtPtgettypeWritesOnlyTheMode()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        SysOpeRec before;
        QCOMPARE(GfncGetSysOpe(before, gadoCn), -1);
        // The first number is the mode the window showed when the user chose, the second the mode
        // chosen. The function needs both to notice a change made by another desk.
        QCOMPARE(GfncUpdtPtgettype(before.Ptgettype, 2, gadoCn), -1);
        QVERIFY(!gadoCn->inTransaction());
        // The writer must leave the connection at the isolation level that the rest of the program
        // reads with.
        QCOMPARE(int(gadoCn->isolation()), int(db::Isolation::ReadUncommitted));
        SysOpeRec after;
        QCOMPARE(GfncGetSysOpe(after, gadoCn), -1);
        // The old record gets the new mode and is then compared as a whole, so a change to any
        // other field of it would be noticed.
        before.Ptgettype = 2;
        QCOMPARE(after, before);
        QVERIFY(script.shown().isEmpty());
    }

    // Two desks showed mode 1; desk B stored 2. Desk A's choice of 2 stands, its
    // choice of 1 (the mode it showed) is not written back over B's.
    void updtPtgettypeKeepsAnotherDesksMode()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 1"));
        ConnectionPtr deskA = gadoCn;
        // The second desk opens a connection of its own directly, since GfncDbConnect would work
        // on gadoCn, which plays the first desk.
        ConnectionPtr deskB = std::make_shared<db::Connection>();
        deskB->open(tdb.source());
        QCOMPARE(GfncUpdtPtgettype(1, 2, deskB), -1);

        msgbox::Script script;
        QCOMPARE(GfncUpdtPtgettype(1, 2, deskA), -1);
        // Desk A showed 1 and chose 1, so it has nothing of its own to store. The row holds 2 by
        // now, and the result says that the mode has changed in the meantime.
        QCOMPARE(GfncUpdtPtgettype(1, 1, deskA), kPtgettypeChanged);
        QVERIFY(!deskA->inTransaction());
        QVERIFY(script.shown().isEmpty());  // the window tells, after the transaction
        QCOMPARE(deskB->scalar(QStringLiteral("SELECT Ptgettype FROM SYS_OPE")).toInt(), 2);
    }

    void updtPtgettypeReportsTheCommitWhenIsolationResetFails()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        // The connection is lost right after the commit: setting READ UNCOMMITTED
        // afterwards fails, but the mode is stored and the result says so.
        gadoCn->setTransactionEndHook([](db::Connection& cn) { cn.close(); });
        msgbox::Script script;
        // The commit has gone through, so the answer is -1 in spite of the error that follows. A 0
        // would make the caller believe that the mode was not stored.
        QCOMPARE(GfncUpdtPtgettype(0, 1, gadoCn), -1);
        QVERIFY(!script.shown().isEmpty());  // the failed reset is reported
        QVERIFY(script.lastText().endsWith(QStringLiteral("(208)")));
        // The handle still refers to the connection that the hook has closed, so it is dropped
        // before a new one is opened to look at the stored mode.
        gadoCn.reset();
        connectDb();
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT Ptgettype FROM SYS_OPE")).toInt(), 1);
    }

    // ---- record readers -----------------------------------------------------

    void getReservRsvIdOverSeveralFrames()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        // Three frames with rsvid 77 form one reservation, and the frame at 11:00 belongs to
        // another. It would be the last in start order, so its values would show up if the number
        // were not respected.
        const QString sql = QStringLiteral(
            "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, memo, rsvid, posdate) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const QVariant nullText = typedNull();
        // Inserted out of order: the frames are read in start order.
        gadoCn->execute(sql, {3, "2024/05/08", "10:00", "10:30", 2, 0, "P001", 1, 1, nullText, 77, "2024/05/01"});
        gadoCn->execute(sql, {3, "2024/05/08", "09:00", "09:30", 2, 1, "P001", 0, 1, "初診", 77, "2024/05/01"});
        gadoCn->execute(sql, {3, "2024/05/08", "09:30", "10:00", 2, 0, "P001", 1, 1, "二枠目", 77, "2024/05/01"});
        gadoCn->execute(sql, {3, "2024/05/08", "11:00", "11:30", 2, 0, "P002", 0, 0, "other", 78, nullText});
        ReservRec rec;
        msgbox::Script script;
        QCOMPARE(GfncGetReservRsvId(rec, 77, gadoCn), -1);
        // The frames are read into the same record one after another, so the last one, at 10:00,
        // decides the times and flags. Etime is its end as well, and Stime is not the start of the
        // whole reservation.
        QCOMPARE(rec.Stime, QStringLiteral("10:00"));
        QCOMPARE(rec.etime, QStringLiteral("10:30"));
        QCOMPARE(rec.startf, 1);
        QCOMPARE(rec.firstf, 0);
        QCOMPARE(rec.DrId, 3);
        QCOMPARE(rec.Ttno, 2);
        QCOMPARE(rec.ptid, QStringLiteral("P001"));
        QCOMPARE(rec.RsvId, 77);
        QCOMPARE(rec.posdate, QStringLiteral("2024/05/01"));
        // Null in the last frame: the earlier frame's value stays.
        QCOMPARE(rec.Memo, QStringLiteral("二枠目"));

        ReservRec untouched;
        untouched.Memo = QStringLiteral("as it was");
        // No frame with this number: the answer is 1 and the record stays as the caller passed it.
        QCOMPARE(GfncGetReservRsvId(untouched, 999, gadoCn), 1);
        QCOMPARE(untouched.Memo, QStringLiteral("as it was"));
        QVERIFY(script.shown().isEmpty());
    }

    void getPatientKeepsFieldForNullColumn()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, Bymd, Gender, htime3, Nexttime) "
                                       "VALUES (?, ?, NULL, 2, ?, NULL)"),
                        {QStringLiteral("00000042"), QStringLiteral("山田 太郎"), QStringLiteral("14:00")});
        PatientRec rec;
        // Preset because the row has Null for the birth date and the next time: this reader skips
        // a Null and leaves the caller's value. A record used for a second patient must therefore
        // be new, or it mixes the two.
        rec.Bymd = QStringLiteral("caller's");
        rec.Nexttime = 5;
        msgbox::Script script;
        QCOMPARE(GfncGetPatient(QStringLiteral("00000042"), rec, gadoCn), -1);
        QCOMPARE(rec.KnjName, QStringLiteral("山田 太郎"));
        QCOMPARE(rec.Gender, 2);
        QCOMPARE(rec.htime3, QStringLiteral("14:00"));
        QCOMPARE(rec.Timezone, 3);  // the column's default
        QCOMPARE(rec.Bymd, QStringLiteral("caller's"));
        QCOMPARE(rec.Nexttime, 5);

        PatientRec none;
        // The apostrophe must not disturb the statement. The call finds no patient, which is 1
        // with no box, and not a failure.
        QCOMPARE(GfncGetPatient(QStringLiteral("it's"), none, gadoCn), 1);
        QCOMPARE(none, PatientRec());
        QVERIFY(script.shown().isEmpty());
    }

    void getDoctor()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (4, ?, NULL, 2)"),
                        {QStringLiteral("佐藤")});
        DoctorRec rec;
        // Stays 3, since the column is Null in the row and the reader passes over it; the other
        // fields come from the table.
        rec.rsvmax = 3;
        msgbox::Script script;
        QCOMPARE(GfncGetDoctor(4, rec, gadoCn), -1);
        QCOMPARE(rec, (DoctorRec{4, QStringLiteral("佐藤"), 3, 2}));
        QCOMPARE(GfncGetDoctor(5, rec, gadoCn), 1);
        QVERIFY(script.shown().isEmpty());
    }

    void readerLogsValueThatDoesNotConvert()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        if (isPostgres())
            gadoCn->execute(QStringLiteral("ALTER TABLE DOCTOR ALTER COLUMN dispno TYPE VARCHAR(10)"));
        gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (4, ?, 2, ?)"),
                        {QStringLiteral("佐藤"), QStringLiteral("x")});
        DoctorRec rec;
        msgbox::Script script;
        QCOMPARE(GfncGetDoctor(4, rec, gadoCn), 0);
        // The columns before dispno are filled, and dispno keeps its 0. After a result of 0 the
        // record can hold part of the row, so it should not be used.
        QCOMPARE(rec, (DoctorRec{4, QStringLiteral("佐藤"), 2, 0}));
        QVERIFY(script.lastText().endsWith(QStringLiteral("(530)")));
    }

    void reservTests()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        const QString sql =
            QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (1, ?, '09:00', '09:30', 1)");
        gadoCn->execute(sql, {QStringLiteral("2024/05/08")});
        gadoCn->execute(sql, {QStringLiteral("2024/05/10")});
        msgbox::Script script;
        // Free frames count as rows.
        QCOMPARE(GfncIsReserv(QDate(2024, 5, 8), gadoCn), -1);
        QCOMPARE(GfncIsReserv(QDate(2024, 5, 9), gadoCn), 1);
        // The answers are the reverse of GfncIsReserv: a day with frames gives 1 here and -1
        // there, a day without gives -1 here and 1 there. Swapping the two functions turns a
        // caller's condition round.
        QCOMPARE(GfncIsReserv2(QDate(2024, 5, 8), gadoCn), 1);
        QCOMPARE(GfncIsReserv2(QDate(2024, 5, 9), gadoCn), -1);

        // 0 means that the frame exists and -1 that there is none, so the success value of other
        // functions is here the answer for not found.
        QCOMPARE(GfncIsRservRecEOF(1, "2024/05/08", "09:00", "09:30", 1), 0);
        // The frame is found however its day and times are spelt.
        QCOMPARE(GfncIsRservRecEOF(1, "2024/05/08", "9:00", "09:30", 1), 0);
        QCOMPARE(GfncIsRservRecEOF(1, "2024/5/8", "09:00", "9:30", 1), 0);
        // Now the stored day is the one without leading zeros, while the call passes the padded
        // form; the match has to work in both directions.
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/5/10' WHERE tymd = '2024/05/10'"));
        QCOMPARE(GfncIsRservRecEOF(1, "2024/05/10", "09:00", "09:30", 1), 0);
        // These calls differ from the stored frame in the times, the ttno or the day, and any such
        // difference is enough for no match.
        QCOMPARE(GfncIsRservRecEOF(1, "2024/05/08", "09:30", "10:00", 1), -1);
        QCOMPARE(GfncIsRservRecEOF(1, "2024/05/08", "09:00", "09:30", 2), -1);
        QCOMPARE(GfncIsRservRecEOF(1, "2024/05/09", "09:00", "09:30", 1), -1);
        QVERIFY(script.shown().isEmpty());
    }

    void absenceRangeOfDrSch_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The index counts from 0 and the columns from 1: index 0 reads Startt1 and Endt1, index 7
        // reads Startt8 and Endt8.
        QTest::newRow("first") << 0 << -1 << "12:00" << "13:00";
        // A range that is Null is a success with two empty texts. An index outside 0 to 7 answers
        // 0 and leaves both texts alone, so a caller has to look at the result first.
        QTest::newRow("Null range") << 2 << -1 << "" << "";
        QTest::newRow("last") << 7 << -1 << "17:00" << "17:30";
        QTest::newRow("below range") << -1 << 0 << "untouched" << "untouched";
        QTest::newRow("above range") << 8 << 0 << "untouched" << "untouched";
    }
    void absenceRangeOfDrSch()
    {
        QFETCH(int, index);
        QFETCH(int, result);
        QFETCH(QString, start);
        QFETCH(QString, end);
        KORVO_FRESH_DB(tdb);
        connectDb();
        gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, Startt1, Endt1, Startt8, Endt8) "
                                       "VALUES (1, '2024/05/08', '12:00', '13:00', '17:00', '17:30')"));
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM DR_SCH"), 3, 1, gadoCn), -1);
        QString st = QStringLiteral("untouched"), et = QStringLiteral("untouched");
        QCOMPARE(GfncGetStEtFromDrSch(index, rs, st, et), result);
        QCOMPARE(st, start);
        QCOMPARE(et, end);
        // The reader takes its fields from the current row and must not move the recordset, as a
        // caller may be in the middle of a loop over it.
        QCOMPARE(rs->absolutePosition(), 1);
        GfncCloseRecordset(rs);
        QCOMPARE(GfncGetStEtFromDrSch(0, nullptr, st, et), 0);
    }

    // ---- helpers ------------------------------------------------------------

    void nullEmptyAndDefaults_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("expected");
        // Three kinds of nothing are kept apart in this table: Null from the database, unassigned,
        // and the empty text.
        const QVariant null = typedNull();
        const QVariant unassigned;
        const QVariant empty = QString(QLatin1String(""));
        const QVariant today = QDate(2024, 5, 7);
        // GfncNz turns Null and unassigned into the empty text, GfncNzDef turns both into the
        // default. Neither touches a 0 or an empty text.
        QTest::newRow("Nz Null") << "Nz" << null << unassigned << empty;
        QTest::newRow("Nz unassigned") << "Nz" << unassigned << unassigned << empty;
        QTest::newRow("Nz 0") << "Nz" << QVariant(0) << unassigned << QVariant(0);
        QTest::newRow("Nz empty") << "Nz" << empty << unassigned << empty;
        QTest::newRow("NzDef Null") << "NzDef" << null << today << today;
        QTest::newRow("NzDef unassigned") << "NzDef" << unassigned << today << today;
        QTest::newRow("NzDef empty stays") << "NzDef" << empty << today << empty;
        QTest::newRow("EmptyDef empty to Null") << "EmptyDef" << empty << null << null;
        QTest::newRow("EmptyDef unassigned to default") << "EmptyDef" << unassigned << QVariant(7) << QVariant(7);
        // GfncEmptyDef replaces the empty text and the unassigned value but lets Null through, the
        // reverse of what GfncNzDef does with Null and the empty text.
        QTest::newRow("EmptyDef Null stays Null") << "EmptyDef" << null << QVariant(7) << null;
        QTest::newRow("EmptyDef text stays") << "EmptyDef" << QVariant(QStringLiteral("abc")) << null
                                             << QVariant(QStringLiteral("abc"));
        QTest::newRow("EmptyDef 0 stays") << "EmptyDef" << QVariant(0) << null << QVariant(0);
    }
    void nullEmptyAndDefaults()
    {
        QFETCH(QString, helper);
        QFETCH(QVariant, value);
        QFETCH(QVariant, def);
        QFETCH(QVariant, expected);
        QVariant got;
        if (helper == QLatin1String("Nz"))
            got = GfncNz(value);
        else if (helper == QLatin1String("NzDef"))
            got = GfncNzDef(value, def);
        else
            got = GfncEmptyDef(value, def);
        // Null and unassigned are compared first, because the value comparison below is made only
        // when there is a value.
        QCOMPARE(GfncIsNull(got), GfncIsNull(expected));
        QCOMPARE(GfncIsUnassigned(got), GfncIsUnassigned(expected));
        if (!GfncIsNull(expected)) {
            // The type is checked separately, since QVariant compares numbers of different types
            // by value and would let a changed type pass.
            QCOMPARE(got.typeId(), expected.typeId());
            QCOMPARE(got, expected);
        }
    }

    void textHelpers_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QVariant>("expected");
        // The first condition gets the word WHERE and a further one And, so a caller can add
        // conditions in a row without knowing which comes first.
        QTest::newRow("AddWhere first") << "AddWhere" << QVariant("") << "a = 1" << "" << QVariant(" WHERE a = 1");
        QTest::newRow("AddWhere next") << "AddWhere" << QVariant(" WHERE a = 1") << "b = 2" << ""
                                       << QVariant(" WHERE a = 1 And b = 2");
        QTest::newRow("ReplaceStr date") << "ReplaceStr" << QVariant("2008.03.27") << "." << "/"
                                         << QVariant("2008/03/27");
        QTest::newRow("ReplaceStr drop") << "ReplaceStr" << QVariant("a-b-c") << "-" << "" << QVariant("abc");
        // Replaced text is not searched again: three times a becomes six times a, where a repeated
        // search would find new matches for ever.
        QTest::newRow("ReplaceStr one pass") << "ReplaceStr" << QVariant("aaa") << "a" << "aa" << QVariant("aaaaaa");
        QTest::newRow("ReplaceStr Null") << "ReplaceStr" << typedNull() << "." << "/" << typedNull();
        QTest::newRow("HalfKana whole") << "HalfKana" << QVariant("ﾔﾏﾀﾞ ﾀﾛｳ") << "" << "" << QVariant("ﾔﾏﾀﾞ ﾀﾛｳ");
        QTest::newRow("HalfKana middle dot dropped") << "HalfKana" << QVariant("ﾔﾏﾀﾞ･ﾀﾛｳ") << "" << ""
                                                     << QVariant("ﾔﾏﾀﾞﾀﾛｳ");
        QTest::newRow("HalfKana kanji dropped") << "HalfKana" << QVariant("山田ﾀﾛｳ") << "" << "" << QVariant("ﾀﾛｳ");
        // Kept are the half-width characters from ｦ to ﾟ and blanks, the full-width one included.
        // Latin letters, digits, full-width kana and the half-width punctuation marks are dropped.
        QTest::newRow("HalfKana full-width blank kept, others dropped")
            << "HalfKana" << QVariant("ｱ　ｲA1ア｡｢｣､ｦﾟ") << "" << "" << QVariant("ｱ　ｲｦﾟ");
    }
    void textHelpers()
    {
        QFETCH(QString, helper);
        QFETCH(QVariant, value);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QVariant, expected);
        QVariant got;
        if (helper == QLatin1String("AddWhere"))
            got = GfncAddWhere(value.toString(), a);
        else if (helper == QLatin1String("ReplaceStr"))
            got = GfncReplaceStr(value, a, b);
        else
            got = GfncHalfKanaOnly(value.toString());
        QCOMPARE(GfncIsNull(got), GfncIsNull(expected));
        // A Null result has been compared above, and as a text it could not be told from an empty
        // one.
        if (!GfncIsNull(expected))
            QCOMPARE(got.toString(), expected.toString());
    }

    void calcAge_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QVariant>("birth");
        QTest::addColumn<int>("age");
        QTest::newRow("birthday today") << QDate(2024, 5, 7) << QVariant(QDate(1990, 5, 7)) << 34;
        QTest::newRow("birthday tomorrow") << QDate(2024, 5, 7) << QVariant(QDate(1990, 5, 8)) << 33;
        QTest::newRow("as text") << QDate(2024, 5, 7) << QVariant("1990/05/06") << 34;
        // In a year without 29 February the birthday counts from 1 March: on 28 February 2023 the
        // age is still 22, a day later 23.
        QTest::newRow("29 Feb, common year, 28 Feb") << QDate(2023, 2, 28) << QVariant(QDate(2000, 2, 29)) << 22;
        QTest::newRow("29 Feb, common year, 1 Mar") << QDate(2023, 3, 1) << QVariant(QDate(2000, 2, 29)) << 23;
        QTest::newRow("29 Feb, leap year") << QDate(2024, 2, 29) << QVariant(QDate(2000, 2, 29)) << 24;
        QTest::newRow("29 Feb, leap year, day before") << QDate(2024, 2, 28) << QVariant(QDate(2000, 2, 29)) << 23;
        QTest::newRow("Null") << QDate(2024, 5, 7) << typedNull() << 0;
    }
    void calcAge()
    {
        QFETCH(QDate, today);
        QFETCH(QVariant, birth);
        QFETCH(int, age);
        // The age is reckoned against this clock and not the computer's date, so the expected
        // numbers do not change as time passes.
        Clock::set(QDateTime(today, QTime(12, 0)));
        QCOMPARE(GfncCalcAge(birth), age);
    }

    // A text is a stored birth date, read as every path reads one: what the
    // reader takes for no day ("1990-05-06") has no age.
    void calcAgeOfNoDateThrows()
    {
        for (const QString& text : {QStringLiteral("not a date"), QStringLiteral("1990-05-06")})
            QVERIFY_THROWS_EXCEPTION(std::exception, GfncCalcAge(QVariant(text)));
        // Blanks and a tab around the date and single digits for month and day are accepted, so
        // this text has the same age as the date itself.
        QCOMPARE(GfncCalcAge(QVariant(QStringLiteral(" 1990/5/6\t"))), GfncCalcAge(QDate(1990, 5, 6)));
    }

    void doctorCombo()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        QComboBox cbo;
        // An old entry that must be gone even though there are no doctors: the box is emptied
        // first and then has no selection.
        cbo.addItem(QStringLiteral("old"), 1);
        GfncSetDrCombo(&cbo);
        QCOMPARE(cbo.count(), 0);
        QCOMPARE(cbo.currentIndex(), -1);

        const QString sql = QStringLiteral("INSERT INTO DOCTOR (drid, drname, dispno) VALUES (?, ?, ?)");
        // The entry for everybody is an ordinary row with the number 9999. Its dispno of 0 puts it
        // first, as the box is sorted by dispno and not by doctor number; so 5 comes before 2.
        gadoCn->execute(sql, {9999, QStringLiteral("全て"), 0});
        gadoCn->execute(sql, {2, QStringLiteral("佐藤"), 2});
        gadoCn->execute(sql, {5, QStringLiteral("鈴木"), 1});
        QList<int> countsAtChange;
        // Notes how many entries the box held at each selection; the -1 sent when it is emptied is
        // left out. Code connected to this signal therefore runs while the remaining doctors are
        // not yet in the box.
        connect(&cbo, &QComboBox::currentIndexChanged, &cbo, [&](int i) {
            if (i >= 0)
                countsAtChange << cbo.count();
        });
        GfncSetDrCombo(&cbo);
        QCOMPARE(cbo.count(), 3);
        QCOMPARE(cbo.itemText(0), QStringLiteral("全て"));
        QCOMPARE(cbo.itemData(0).toInt(), 9999);
        QCOMPARE(cbo.itemText(1), QStringLiteral("鈴木"));
        QCOMPARE(cbo.itemData(2).toInt(), 2);
        QCOMPARE(cbo.currentIndex(), 0);
        QCOMPARE(countsAtChange, QList<int>{1});  // selected right after the first entry

        // Selects by the number stored with the entry and not by position; doctor 2 happens to be
        // at index 2. An unknown number leaves the selection as it was, even when nothing is
        // selected.
        GfncSetCboItemData(&cbo, 2);
        QCOMPARE(cbo.currentIndex(), 2);
        GfncSetCboItemData(&cbo, 77);
        QCOMPARE(cbo.currentIndex(), 2);
        QComboBox none;
        none.addItem(QStringLiteral("a"), 1);
        none.setCurrentIndex(-1);
        GfncSetCboItemData(&none, 77);
        QCOMPARE(none.currentIndex(), -1);
    }

    void rstCount()
    {
        KORVO_FRESH_DB(tdb);
        connectDb();
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM JOB"), 3, 1, gadoCn), -1);
        qint32 count = 99;
        QCOMPARE(GfncGetRstCount(rs, count), -1);
        QCOMPARE(count, 0);
        QVERIFY(rs->recordCount() > 0);
        GfncCloseRecordset(rs);
        msgbox::Script script;
        // A missing recordset is a failure that is answered with 0 and shown with code 507, not a
        // crash.
        QCOMPARE(GfncGetRstCount(nullptr, count), 0);
        QVERIFY(script.lastText().endsWith(QStringLiteral("(507)")));
    }

    // Every reader of the outside system's state takes the same row: the first
    // by rsvtel (Null first), whatever order the rows were stored in.
    void atrsvInitRowChosenByOneRule_data()
    {
        QTest::addColumn<QVariantList>("telephones");
        QTest::addColumn<QList<int>>("statuses");
        // The status value expected from the chosen row, not the row's position in the lists.
        QTest::addColumn<int>("chosen");
        QTest::newRow("by rsvtel, not storage order")
            << QVariantList{QStringLiteral("0312345678"), QStringLiteral("0300000000")} << QList<int>{0, 1} << 1;
        QTest::newRow("a Null telephone first")
            << QVariantList{QStringLiteral("0300000000"), typedNull()} << QList<int>{0, 1} << 1;
        QTest::newRow("an empty telephone before a number")
            << QVariantList{QStringLiteral("03"), QString()} << QList<int>{0, 1} << 1;
        // With equal telephones the lower status comes first, so the choice does not depend on how
        // the rows happen to be stored.
        QTest::newRow("same telephone: by status, either order")
            << QVariantList{QStringLiteral("03"), QStringLiteral("03")} << QList<int>{1, 0} << 0;
    }
    void atrsvInitRowChosenByOneRule()
    {
        QFETCH(QVariantList, telephones);
        QFETCH(QList<int>, statuses);
        QFETCH(int, chosen);
        KORVO_FRESH_DB(tdb);
        connectDb();
        // The rows are stored in both orders, so a query that simply returned the first stored row
        // would fail in one of them.
        for (bool reversed : {false, true}) {
            gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
            for (int k = 0; k < telephones.size(); ++k) {
                // Counts backwards in the second round: with two rows k = 0 stores row 1 and k = 1
                // stores row 0.
                const int i = reversed ? int(telephones.size()) - 1 - k : k;
                gadoCn->execute(QStringLiteral("INSERT INTO ATRSV_INIT (rsvtel, status, linestat) VALUES (?, ?, 0)"),
                                {telephones[i], statuses[i]});
            }
            QSqlQuery q = gadoCn->query(GfncAtrsvInitSql(QStringLiteral("status, linestat")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), chosen);
            // The statement must itself limit the result to one row, so that a reader cannot go on
            // to a second one.
            QVERIFY(!q.next());
        }
        gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
        QVERIFY(!gadoCn->query(GfncAtrsvInitSql(QStringLiteral("*"))).next());
    }

    void sendKeysMovesFocus()
    {
        QWidget window;
        auto first = new QLineEdit(&window);
        auto skipped = new QLineEdit(&window);
        auto second = new QLineEdit(&window);
        auto layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(skipped);
        layout->addWidget(second);
        // A disabled field between the other two, which the focus has to jump over in both
        // directions.
        skipped->setEnabled(false);
        window.show();
        window.activateWindow();
        // Focus is given only to a widget of the active window, so the test waits for that before
        // it sets and checks any focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QCOMPARE(QApplication::focusWidget(), first);
        // The list holds key codes: 9 is Tab, 16 with 9 is Shift and Tab and goes back, and 13 is
        // Enter, which leaves the focus where it is.
        QCOMPARE(GfncSendKeys({9}), -1);
        QCOMPARE(QApplication::focusWidget(), second);
        QCOMPARE(GfncSendKeys({16, 9}), -1);
        QCOMPARE(QApplication::focusWidget(), first);
        QCOMPARE(GfncSendKeys({13}), -1);
        QCOMPARE(QApplication::focusWidget(), first);

        // The database is needed only from here on, since the failing call below reads the
        // catalogue and writes to the log.
        KORVO_FRESH_DB(tdb);
        connectDb();
        msgbox::Script script;
        // 256 is no valid key code. The list is refused as a whole: the Tab in front of it is not
        // sent either, as the focus is still on the first field.
        QCOMPARE(GfncSendKeys({9, 256}), 0);
        QVERIFY(script.lastText().endsWith(QStringLiteral("(7)")));
        QCOMPARE(QApplication::focusWidget(), first);
    }
};

// As the test class stands in a source file, its moc output has to be included after it.
KORVO_TEST_MAIN(TestCommonServices)
#include "tst_common_services.moc"
