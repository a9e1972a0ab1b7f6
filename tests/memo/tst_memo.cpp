// The memo of the day: colour codes, the paper of our print job and the folder
// chooser, the MEMO row, the main window's memo box and its commands, the memo
// dialog of the reservation book and the memo report.

#include "common/clock.h"
#include "common/colorcode.h"
#include "common/mdlDB.h"
#include "common/mdlMemo.h"
#include "common/mdlPrinter.h"
#include "common/msgbox.h"
#include "memo/fontchoice.h"
#include "memo/frmMemo.h"
#include "memo/memobox.h"
#include "platform/report/report.h"
#include "platform/widgets/entry.h"
#include "reports/dtrMemo.h"
#include "tests/support/reportcheck.h"
#include "tests/support/testdb.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <optional>
#include <random>

// Lets a MemoRec travel in a QVariant, which the test tables need for their MemoRec columns and
// QFETCH. It specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace below, and ahead of the test functions that use it.
Q_DECLARE_METATYPE(MemoRec)

namespace {

// Month and day are both single digits, so the day has shorter spellings such as 2024/3/5, which
// the tests on differently spelt days rely on. The weekday matters too: the memo dialog's label is
// expected to end in （火）.
const QDate kDay(2024, 3, 5);   // a Tuesday
const QDate kOther(2024, 3, 6);

// The stored row of a day, read raw; an empty list when there is none.
QVariantList storedRow(const QDate& day)
{
    // The tests pick values out of this list by position: 0 is the day, 1 the memo, 2 the text
    // colour, 3 the face, 4 the size, 5 bold and 9 the background. Reordering the columns here
    // would silently shift those checks.
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ymd, memo, fcolor, fname, fsize, fbold, fitalic, fstrikethru, "
                                               "funderline, bcolr FROM MEMO WHERE ymd = ?"),
                                {day.toString(QStringLiteral("yyyy/MM/dd"))});
    QVariantList row;
    // Takes the first row alone, so a second row for the same day would go unseen here. Tests that
    // care about duplicates also check memoRows().
    if (q.next())
        for (int i = 0; i < 10; ++i)
            row.append(q.value(i));
    return row;
}

// Counts over all days, so a row written under a wrong or differently spelt day shows up as one
// too many.
int memoRows()
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MEMO")).toInt();
}

// The pattern becomes, for code 502, "%(502)": it counts the log entries whose text ends with the
// code in brackets, the same ending the message boxes are checked for.
int logRows(const QString& code)
{
    return gadoCn
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE ?"),
                 {QStringLiteral("%(") + code + QStringLiteral(")")})
        .toInt();
}

// Differs from a default MemoRec in every field, so a column that is not written, not read or not
// reset shows up when whole records are compared. The half point in 10.5 also catches a size cut
// to a whole number.
MemoRec styled(const QString& text)
{
    MemoRec r;
    r.memo = text;
    r.fcolor = 0x000000FF; // red
    r.fname = QStringLiteral("ＭＳ 明朝");
    r.fsize = 10.5;
    r.fbold = true;
    r.fitalic = true;
    r.fstrikethru = true;
    r.funderline = true;
    // Colour codes keep red in the lowest byte: this one is red 0xEE, green 0xFF, blue 0xC0, which
    // is how the test of the stored look expects to see it on screen.
    r.bcolr = 0x00C0FFEE;
    return r;
}

// Types text as the keyboard (an input method for Japanese) would.
void type(QWidget* w, const QString& text)
{
    // The commit string goes straight to the widget as one event, so neither focus nor a shown
    // window is needed. sendEvent returns after the widget has handled it, so the text is in the
    // box when this function returns. It lands at the caret, so tests that append move the caret
    // to the end first.
    QInputMethodEvent e;
    e.setCommitString(text);
    QCoreApplication::sendEvent(w, &e);
}

void focusOut(QWidget* w)
{
    // Delivers the event without moving the real focus. That is enough to set off the save on
    // leaving the box, and it works for windows that were never shown.
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &e);
}

// Answers the font and colour choices while it lives.
class Choosers {
public:
    // Puts both hooks in place and keeps the ones they replace. The hooks hold this object's
    // address, so it must stay where it is and live as long as a command may open a choice.
    Choosers()
    {
        m_font = setFontChooser([this](QWidget*, FontChoice& c) {
            ++fontShown;
            // The starting value is noted before the answer is decided, so a test can check what a
            // choice was opened with even when it is cancelled.
            fontStart = c;
            if (!font)
                return false;
            c = *font;
            return true;
        });
        m_color = setColorChooser([this](QWidget*, qint32& code) {
            ++colorShown;
            colorStart = code;
            if (!color)
                return false;
            code = *color;
            return true;
        });
    }
    ~Choosers()
    {
        // Puts the earlier choosers back, also when a failed check leaves the test early. Nested
        // instances work as long as they end in the reverse order of their creation.
        setFontChooser(m_font);
        setColorChooser(m_color);
    }
    std::optional<FontChoice> font;   // empty: cancel
    std::optional<qint32> color;      // empty: cancel
    int fontShown = 0;
    int colorShown = 0;
    FontChoice fontStart;
    qint32 colorStart = 0;

private:
    FontChooser m_font;
    ColorChooser m_color;
};

// Catches report previews: while it lives, a document handed to the preview is copied into docs,
// where its pages can be checked after the print command has returned. The previous hook comes
// back at the end of the scope.
class Capture {
public:
    Capture() { m_old = report::setPreviewHook([this](const report::ReportDocument& d) { docs.append(d); }); }
    ~Capture() { report::setPreviewHook(m_old); }
    QList<report::ReportDocument> docs;

private:
    report::PreviewHook m_old;
};

// A main window stand-in holding a memo box.
struct Window {
    // Has to be the first member: members are initialised in the order they are declared, and the
    // two below use its address. The text box is its child and is deleted with it, so nothing here
    // frees it.
    QWidget window;
    QPlainTextEdit* txtMemo = new QPlainTextEdit(&window);
    MemoBox* memo = new MemoBox(txtMemo, MemoBox::Owner::MainWindow, &window);
    Window() { (new QVBoxLayout(&window))->addWidget(txtMemo); }
};

} // namespace

// Tests named with _data fill the table for the test of the same name, which then runs once per
// row, with init() before and cleanup() after each row. The database tests open a fresh database
// and work through the shared connection gadoCn. The Gfnc and memo box calls checked here answer
// -1 for success and 0 for failure, with kMemoTooLong as a further refusal of a save.
class TestMemo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set up once, ahead of all tests: several of them ask for Japanese Windows faces by name
        // and compare what comes back.
        report::installFontSubstitutions();
        // Today is fixed at 1 July 2024, on purpose a different day from kDay, so the report tests
        // can tell today's date in the title from the day of the memo shown.
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 0)));
    }

    // The paper pair is global state that outlives a test, so each test and each row starts again
    // from A4 portrait. printerRefusesUnknownPairs depends on it: the pair saved by its first call
    // is this one.
    void init() { GfncSetPrinter(kPaperA4, kPortrait); }

    void cleanup()
    {
        // Runs after failed tests as well, where a check may have returned with the connection
        // still open. Tests without a database leave gadoCn empty, hence the null check first. The
        // final reset drops the connection object so that the next test cannot pick it up.
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    // ---- colour codes ----

    void colorCodes_data()
    {
        // A code with its top bit set names a system colour, the rest being its index: -2147483640
        // is 0x80000008 and -2147483643 is 0x80000005. These are looked up in the application's
        // palette, so the expected values are read from there instead of being written as fixed
        // colours.
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QColor>("color");
        QPalette pal = QApplication::palette();
        QTest::newRow("window text") << qint32(-2147483640) << pal.color(QPalette::Active, QPalette::Text);
        QTest::newRow("window background") << qint32(-2147483643) << pal.color(QPalette::Active, QPalette::Base);
        QTest::newRow("button face") << colorcode::systemCode(15) << pal.color(QPalette::Active, QPalette::Button);
        // Grey text is the text colour of the disabled group; the other system rows use the active
        // group.
        QTest::newRow("grey text") << colorcode::systemCode(17) << pal.color(QPalette::Disabled, QPalette::Text);
        QTest::newRow("red") << qint32(0x000000FF) << QColor(255, 0, 0);
        QTest::newRow("blue") << qint32(0x00FF0000) << QColor(0, 0, 255);
        // Three different bytes show the order: 0x11, the lowest, is red, 0x22 green and 0x33
        // blue. The red and blue rows alone would not place green.
        QTest::newRow("BGR order") << qint32(0x00332211) << QColor(0x11, 0x22, 0x33);
    }
    void colorCodes()
    {
        QFETCH(qint32, code);
        QFETCH(QColor, color);
        QCOMPARE(colorcode::toColor(code), color);
        // System codes are not turned back: their colour comes out of the palette as plain red,
        // green and blue, which no longer says which system entry it came from.
        if (!colorcode::isSystem(code))
            QCOMPARE(colorcode::fromColor(color), code);
    }

    void colorCodesFromDatabaseValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint32>("code");
        QTest::newRow("signed system") << QVariant(-2147483643) << qint32(0x80000005u);
        // 2147483656 is 0x80000008 read as unsigned. It is too large for a signed 32-bit number
        // and has to come out as the same code as -2147483640.
        QTest::newRow("unsigned system") << QVariant(qlonglong(2147483656LL)) << qint32(0x80000008u);
        QTest::newRow("plain") << QVariant(255) << qint32(255);
        QTest::newRow("text") << QVariant(QStringLiteral("-2147483640")) << qint32(0x80000008u);
        // A null of integer type converts to 0 in Qt, which would be black. The fallback has to
        // win instead.
        QTest::newRow("null") << QVariant(QMetaType::fromType<int>()) << qint32(7);
        QTest::newRow("no number") << QVariant(QStringLiteral("red")) << qint32(7);
    }
    void colorCodesFromDatabaseValues()
    {
        QFETCH(QVariant, value);
        QFETCH(qint32, code);
        // The fallback 7 is not the code of any other row, so a result of 7 can come from the
        // fallback alone.
        QCOMPARE(colorcode::fromVariant(value, 7), code);
    }

    // ---- paper of our print job ----

    void printerPairIsSavedAndRestored()
    {
        // The job stands at A4 landscape when a report asks for A4 portrait.
        QCOMPARE(GfncSetPrinter(kPaperA4, kLandscape), -1);
        // The call first saves the pair in force and then sets the new one: paper 9 (A4) and
        // orientation 2 (landscape) go into the globals while the job turns to portrait.
        QCOMPARE(GfncSetPrinter(kPaperA4, kPortrait), -1);
        QCOMPARE(gintOldPaperSize, qint16(9));
        QCOMPARE(gintOldOrientation, qint16(2));
        QCOMPARE(GfncPrinterOrientation(), QPageLayout::Portrait);
        // Restore: back at A4 landscape, the globals hold the report's pair.
        QCOMPARE(GfncSetPrinter(gintOldPaperSize, gintOldOrientation), -1);
        // The restoring call was given the very globals it overwrites, so it has to take the new
        // pair from its arguments before saving the old one. Afterwards the two have changed
        // places: the job is at landscape (2) and the globals hold portrait (1).
        QCOMPARE(GfncPrinterOrientation(), QPageLayout::Landscape);
        QCOMPARE(gintOldPaperSize, qint16(9));
        QCOMPARE(gintOldOrientation, qint16(1));
        // A second report saves the current (restored) pair again.
        QCOMPARE(GfncSetPrinter(kPaperA5, kPortrait), -1);
        // There is room for one saved pair. This call has replaced the 1 left by the restore with
        // the 2 now in force, so a caller must restore before another one saves.
        QCOMPARE(gintOldOrientation, qint16(2));
        QCOMPARE(GfncPrinterPageSize().id(), QPageSize::A5);
    }

    void printerPageKeepsReportMargins()
    {
        QCOMPARE(GfncSetPrinter(kPaperA4, kLandscape), -1);
        // The layout starts with another size and another orientation than the job, so both have
        // to be taken over. The side margins of 28.35 points (about 10 mm) belong to the report
        // and must come through the change as they are.
        QPageLayout layout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(28.35, 10, 28.35, 10),
                           QPageLayout::Point);
        GfncApplyPrinterPage(layout);
        QCOMPARE(layout.pageSize().id(), QPageSize::A4);
        QCOMPARE(layout.orientation(), QPageLayout::Landscape);
        QCOMPARE(layout.margins(), QMarginsF(28.35, 10, 28.35, 10));
    }

    void printerRefusesUnknownPairs_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<int>("orientation");
        // The accepted orientations are 1 and 2, so the rows try the values just outside that
        // range, and on the paper side both zero and a number no paper has.
        QTest::newRow("paper 0") << 0 << 1;
        QTest::newRow("unknown paper") << 9999 << 1;
        QTest::newRow("orientation 0") << 9 << 0;
        QTest::newRow("orientation 3") << 9 << 3;
    }
    void printerRefusesUnknownPairs()
    {
        QFETCH(int, paper);
        QFETCH(int, orientation);
        KORVO_FRESH_DB(tdb);
        // The refusal is written to the error log table, so this printer test needs a connection,
        // unlike the two before it.
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Sets up a state in which a half-done refusal would show: the job is now landscape (2),
        // and the saved pair is the portrait (1) it had from init().
        QCOMPARE(GfncSetPrinter(kPaperA4, kLandscape), -1);
        msgbox::Script script;
        QCOMPARE(GfncSetPrinter(qint16(paper), qint16(orientation)), 0);
        QVERIFY(script.lastText().endsWith(QStringLiteral("(502)")));
        QCOMPARE(logRows(QStringLiteral("502")), 1);
        // Nothing changed: neither the job nor the saved pair.
        QCOMPARE(GfncPrinterOrientation(), QPageLayout::Landscape);
        // Had the refused call saved the current pair before checking its arguments, this would be
        // 2.
        QCOMPARE(gintOldOrientation, qint16(1));
    }

    // ---- folder chooser ----

    void browseFolder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result");
        QTest::newRow("chosen") << "/srv/backup" << "/mnt/usb" << "/mnt/usb";
        // An empty answer from the chooser means cancel, and the function then gives back the
        // start folder, so a caller can assign the result without a check of its own. With an
        // empty start the result is empty as well.
        QTest::newRow("cancel") << "/srv/backup" << "" << "/srv/backup";
        QTest::newRow("cancel, empty start") << "" << "" << "";
    }
    void browseFolder()
    {
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QWidget owner;
        QString title, given;
        QWidget* givenOwner = nullptr;
        // The chooser refers to the locals of this test, so it must be taken out again before they
        // go out of scope.
        const FolderChooser old = GfncSetFolderChooser([&](QWidget* w, const QString& t, const QString& s) {
            givenOwner = w;
            title = t;
            given = s;
            return answer;
        });
        const QString chosen = GfncBrowseFolder(&owner, QStringLiteral("フォルダを指定してください"), start);
        // Restored ahead of the comparisons: a failing QCOMPARE returns at once and would leave a
        // chooser behind that refers to dead variables.
        GfncSetFolderChooser(old);
        QCOMPARE(chosen, result);
        QCOMPARE(givenOwner, &owner);
        QCOMPARE(title, QStringLiteral("フォルダを指定してください"));
        QCOMPARE(given, start);
    }

    void browseFolderDialogPreselectsAndCancels()
    {
        QTemporaryDir dir;
        QString shownDir, shownTitle;
        // The call below blocks in the dialog's own event loop, so the timer is started first; it
        // fires inside that loop, reads the dialog's state and closes it. The same pattern serves
        // the other modal dialogs in these tests.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            shownDir = dlg->directory().absolutePath();
            shownTitle = dlg->windowTitle();
            dlg->reject();
        });
        // Rejecting the dialog counts as a cancel, so the folder passed in comes back unchanged.
        QCOMPARE(GfncBrowseFolder(nullptr, QStringLiteral("フォルダを指定してください"), dir.path()), dir.path());
        QCOMPARE(shownDir, QDir(dir.path()).absolutePath());
        QCOMPARE(shownTitle, QStringLiteral("フォルダを指定してください"));
    }

    // ---- the MEMO row ----

    void dayWithoutRowGivesDefaults()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // The record is filled with another day's text and look beforehand, because loading a day
        // without a row must reset every field and not just the text.
        MemoRec box = styled(QStringLiteral("前の日"));
        QCOMPARE(GfncSetDatabaseToMemo(box, kDay), -1);
        QCOMPARE(box.memo, QString());
        QCOMPARE(box.fcolor, qint32(-2147483640));
        QCOMPARE(box.fname, QStringLiteral("ＭＳ Ｐゴシック"));
        QCOMPARE(box.fsize, 11.0);
        QVERIFY(!box.fbold && !box.fitalic && !box.fstrikethru && !box.funderline);
        QCOMPARE(box.bcolr, qint32(-2147483643));
        // Reading a day does not create its row.
        QCOMPARE(memoRows(), 0);
    }

    void saveAndReloadKeepEverything_data()
    {
        QTest::addColumn<MemoRec>("rec");
        QTest::newRow("styled, two lines") << styled(QStringLiteral("10時 山田様 来院\n器具の点検"));
        MemoRec plain;
        // Quotes, semicolons and comment marks have to arrive as plain text, which they do when
        // the memo is passed as a value and not pasted into the statement.
        plain.memo = QStringLiteral("O'Brien; DROP TABLE MEMO; -- \"引用\"");
        QTest::newRow("defaults, quotes") << plain;
        // The counterpart to the first row: no text, a quarter-point size, a single style switched
        // off, and system colours, whose codes are negative as signed numbers.
        MemoRec empty = styled(QString());
        empty.fsize = 9.75;
        empty.fbold = false;
        empty.fcolor = colorcode::systemCode(18);
        empty.bcolr = colorcode::systemCode(24);
        QTest::newRow("empty text, system colours") << empty;
    }
    void saveAndReloadKeepEverything()
    {
        QFETCH(MemoRec, rec);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(rec, kDay), -1);
        // A save runs in a transaction of its own and must have ended it by the time it returns;
        // one left open would hold up the other desks and swallow later writes.
        QVERIFY(!gadoCn->inTransaction());
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, rec);
        // The raw row is checked as well as the round trip, since a writer and a reader that share
        // the same mistake would agree with each other.
        const QVariantList row = storedRow(kDay);
        QCOMPARE(row.value(0).toString(), QStringLiteral("2024/03/05"));
        QVERIFY(!row.value(1).isNull()); // an empty memo is the empty text
        // The colour is stored as a signed number, so a system code appears in the column as a
        // negative value.
        QCOMPARE(row.value(2).toLongLong(), qlonglong(rec.fcolor));
        QCOMPARE(row.value(4).toDouble(), rec.fsize);
        QCOMPARE(row.value(5).toInt(), rec.fbold ? 1 : 0);
        QCOMPARE(memoRows(), 1);
    }

    void secondSaveOfTheSameDeskWritesWhatItChanged()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        const MemoRec first = styled(QStringLiteral("一回目"));
        QCOMPARE(GfncSetMemoToDatabase(first, kDay), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("別の日")), kOther), -1);
        MemoRec second;
        second.memo = QStringLiteral("二回目");
        // The four-argument save takes the memo as this desk last read it, here first, and reports
        // in saved what was really stored. A field counts as changed by this desk when it differs
        // from that earlier record; here they all do.
        MemoRec saved;
        QCOMPARE(GfncSetMemoToDatabase(second, kDay, first, &saved), -1);
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, second); // style columns changed too
        QCOMPARE(saved, second);
        // One row for each of the two days: the second save updated its row instead of adding one.
        QCOMPARE(memoRows(), 2);
        QCOMPARE(GfncSetDatabaseToMemo(back, kOther), -1);
        QCOMPARE(back.memo, QStringLiteral("別の日"));
    }

    // A day's memo row as the outside system spells the day: read, and saved
    // back into that row, so that the day keeps one memo; a row of another
    // day spelt alike is left alone.
    void memoOfADaySpeltOtherwise_data()
    {
        // The rows drop a leading zero from month and day, from the day alone, or add a trailing
        // blank. In each case the text differs from the 2024/03/05 that the program writes itself.
        QTest::addColumn<QString>("stored");
        QTest::newRow("2024/3/5") << "2024/3/5";
        QTest::newRow("2024/03/5") << "2024/03/5";
        QTest::newRow("a blank after the day") << "2024/03/05 ";
    }

    void memoOfADaySpeltOtherwise()
    {
        QFETCH(QString, stored);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // The two short spellings have at most ten characters; the one with the blank has eleven
        // and is the only row this skips.
        if (stored.size() > 10 && gadoCn->engine() == db::Engine::PostgreSQL)
            QSKIP("PostgreSQL's day column holds no blank after the day");
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("外部の予定")), kDay), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("別の日")), kOther), -1);
        // The row is first saved in the normal way and then respelt, so that the spelling of its
        // day is the one thing that differs from a row of our own.
        gadoCn->execute(QStringLiteral("UPDATE MEMO SET ymd = ? WHERE ymd = '2024/03/05'"), {stored});
        // The neighbouring day is given a short spelling too. A lookup that is too generous would
        // mix the two days up.
        gadoCn->execute(QStringLiteral("UPDATE MEMO SET ymd = '2024/3/6' WHERE ymd = '2024/03/06'"));
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back.memo, QStringLiteral("外部の予定"));
        MemoRec mine = back;
        mine.memo = QStringLiteral("外部の予定\n午後休診");
        QCOMPARE(GfncSetMemoToDatabase(mine, kDay, back), -1);
        // Still two rows. Had the save looked for 2024/03/05 alone, it would have found nothing
        // and inserted a third.
        QCOMPARE(memoRows(), 2);
        // The row is found under its foreign spelling, so the save has left the day as the other
        // system wrote it.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {stored}).toString(), mine.memo);
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back.memo, mine.memo);
        QCOMPARE(GfncSetDatabaseToMemo(back, kOther), -1);
        QCOMPARE(back.memo, QStringLiteral("別の日"));
    }

    // ---- two desks on one day's memo ----

    void mergeByLines_data()
    {
        // base is the text both desks started from, stored is what the other desk has saved since,
        // and mine is what stands in this desk's box. both tells whether a line was changed at the
        // two desks in different ways, which is what the user is told about.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<bool>("both");
        QTest::newRow("added at both ends") << "朝礼" << "朝礼\n14時 田中様キャンセル（電話）" << "朝礼\n器具の点検"
                                            << "朝礼\n14時 田中様キャンセル（電話）\n器具の点検" << false;
        // An empty text counts as no lines at all. Taken as one empty line it would leave a blank
        // line in the result.
        QTest::newRow("added at both, empty day") << "" << "他" << "自" << "他\n自" << false;
        // A change and an addition in different places do not disturb each other: b becomes B from
        // the other desk, d is added from this one.
        QTest::newRow("changed there, added here") << "a\nb\nc" << "a\nB\nc" << "a\nb\nc\nd" << "a\nB\nc\nd"
                                                   << false;
        QTest::newRow("removed there, changed elsewhere here") << "a\nb\nc\nd" << "a\nb\nd" << "A\nb\nc\nd"
                                                               << "A\nb\nd" << false;
        // b became B1 there and B2 here. Neither version is dropped: both are kept, the stored one
        // first, and the flag is raised.
        QTest::newRow("same line changed at both") << "a\nb\nc" << "a\nB1\nc" << "a\nB2\nc" << "a\nB1\nB2\nc"
                                                   << true;
        // The same change made twice is no conflict; the line is taken once and the flag stays
        // down.
        QTest::newRow("same change at both") << "a\nb" << "a\nB" << "a\nB" << "a\nB" << false;
        QTest::newRow("changed here only") << "a" << "a" << "x" << "x" << false;
        // Clearing deletes the line the other desk kept unchanged; the line it added stays.
        QTest::newRow("cleared here, added there") << "a" << "a\nb" << "" << "b" << false;
        // One of two equal lines deleted at both desks, a line added at one: one twin stays.
        QTest::newRow("twin deleted at both, added before") << "a\na" << "a" << "c\na" << "c\na" << false;
        QTest::newRow("twin deleted at both, added after") << "a\na" << "a" << "a\nc" << "a\nc" << false;
        QTest::newRow("empty twin deleted at both") << "朝礼\n\n\n点検" << "朝礼\n\n点検" << "朝礼\n\n点検\n昼"
                                                    << "朝礼\n\n点検\n昼" << false;
        // Twins told apart by the lines between them: each deleted at one desk, both gone.
        QTest::newRow("each twin deleted at one desk") << "x\na\ny\na" << "x\ny\na" << "x\na\ny\nz"
                                                       << "x\ny\nz" << false;
        // X was added at both desks and is kept once; Y, added here alone, follows it.
        QTest::newRow("same line added at both, one more here") << "a" << "a\nX" << "a\nX\nY" << "a\nX\nY"
                                                                << false;
    }
    void mergeByLines()
    {
        QFETCH(QString, base);
        QFETCH(QString, stored);
        QFETCH(QString, mine);
        QFETCH(QString, merged);
        QFETCH(bool, both);
        // The flag starts as the opposite of the expected value, so a merge that leaves it
        // untouched fails the check below.
        bool bothChanged = !both;
        QCOMPARE(GfncMergeMemoText(base, stored, mine, &bothChanged), merged);
        QCOMPARE(bothChanged, both);
    }

    // Random edits at two desks from one base. Base lines are drawn from a few
    // texts, so that equal lines (twins) are common; lines added are unique.
    // Lines added at either desk are all kept, once, in each desk's order; a
    // base line deleted at both desks, or at one and kept unchanged at the
    // other, is gone; a line kept at both is kept. Twins count one by one, but
    // the texts alone cannot always tell which twin a desk kept: a repeated
    // line comes out no more often than either desk kept it (what a desk
    // deleted stays deleted) and no less often than the desks must have kept
    // it in common (kept at one desk plus kept at the other, less the copies).
    void mergeRandomEdits()
    {
        // What one desk has made of the base: its full text as lines, and apart from that the
        // lines it added, in order, to look for in the merge.
        struct Edit {
            QStringList lines;
            QStringList added;
        };
        // A fixed seed gives the same rounds on every run, so a failing round can be met again.
        // The numbers are taken with a plain remainder because the results of the standard
        // distributions may differ between libraries.
        std::mt19937 rng(20240305);
        auto chance = [&](int percent) { return int(rng() % 100) < percent; };
        const QStringList pool{QStringLiteral("朝礼"), QStringLiteral(""), QStringLiteral("9時 田中様"),
                               QStringLiteral("器具点検")};
        int rounds = 0, withTwins = 0, changedAtBoth = 0;
        // Two counters: round goes up with each try and makes the line names unique, rounds counts
        // the tries that were really checked. The loop goes on until 4000 have been checked,
        // however many were skipped.
        for (int round = 0; rounds < 4000; ++round) {
            // From 0 to 8 lines, so an empty base is tried too.
            const int n = int(rng() % 9);
            QStringList base;
            // About six lines in ten come from the four shared texts, which is what makes twins
            // frequent; the rest carry round and position, such as b7-2, and are unique. Their
            // small b keeps them apart from the added lines.
            for (int i = 0; i < n; ++i)
                base << (chance(60) ? pool[rng() % pool.size()] : QStringLiteral("b%1-%2").arg(round).arg(i));
            // Records for each desk and base position whether the line was kept. Positions are
            // needed because the text alone does not tell twins apart.
            std::vector<bool> keptAt[2];
            Edit edits[2];
            for (int d = 0; d < 2; ++d) {
                int serial = 0;
                auto addSome = [&] {
                    while (chance(25)) {
                        // Desk 0 writes lines starting with A and desk 1 with B, followed by round
                        // and serial number. No base text starts with a capital A or B, so the
                        // checks can recognise an added line by its first letter.
                        const QString line = QStringLiteral("%1%2-%3").arg(d ? 'B' : 'A').arg(round).arg(serial++);
                        edits[d].lines << line;
                        edits[d].added << line;
                    }
                };
                for (int i = 0; i < n; ++i) {
                    addSome();
                    // Each desk drops a base line with a chance of 35 in 100, independently of the
                    // other, so lines deleted at one desk and at both turn up regularly.
                    keptAt[d].push_back(!chance(35));
                    if (keptAt[d].back())
                        edits[d].lines << base[i];
                }
                addSome();
            }
            // A text of one empty line is an empty memo: no line to count.
            if (base == QStringList{QString()} || edits[0].lines == QStringList{QString()}
                || edits[1].lines == QStringList{QString()})
                continue;
            ++rounds;
            const QString stored = edits[0].lines.join(QLatin1Char('\n'));
            const QString mine = edits[1].lines.join(QLatin1Char('\n'));
            bool both = false;
            const QString mergedText = GfncMergeMemoText(base.join(QLatin1Char('\n')), stored, mine, &both);
            // split() turns an empty string into a list of one empty line, so the empty memo has
            // to be mapped to no lines by hand.
            const QStringList merged = mergedText.isEmpty() ? QStringList() : mergedText.split(QLatin1Char('\n'));
            // Carries the whole input and result of the round, so that a failure can be understood
            // from the message without running it again.
            const QString what = QStringLiteral("round %1: base [%2] stored [%3] mine [%4] merged [%5]")
                                     .arg(round)
                                     .arg(base.join(QLatin1Char('|')), edits[0].lines.join(QLatin1Char('|')),
                                          edits[1].lines.join(QLatin1Char('|')), merged.join(QLatin1Char('|')));

            QStringList mergedAdded;
            for (const QString& line : merged)
                if (line.startsWith(QLatin1Char('A')) || line.startsWith(QLatin1Char('B')))
                    mergedAdded << line;
            // Picks one desk's additions out of the merge and compares them with its own list: a
            // line that is missing, doubled or out of order makes the two differ. How the two
            // desks' lines are interleaved is left open.
            for (int d = 0; d < 2; ++d) {
                QStringList inOrder;
                for (const QString& line : mergedAdded)
                    if (edits[d].added.contains(line))
                        inOrder << line;
                QVERIFY2(inOrder == edits[d].added, qPrintable(what));
            }
            QVERIFY2(mergedAdded.size() == edits[0].added.size() + edits[1].added.size(), qPrintable(what));

            bool twins = false, deletedAtBoth = false;
            for (int i = 0; i < n; ++i) {
                const QString& line = base[i];
                // copies is how often the text occurs in the base, keptA and keptB how many of
                // those each desk kept, and keptBoth how many were kept at the same position by
                // both.
                int copies = 0, keptA = 0, keptB = 0, keptBoth = 0;
                for (int k = 0; k < n; ++k) {
                    if (base[k] != line)
                        continue;
                    ++copies;
                    keptA += keptAt[0][size_t(k)];
                    keptB += keptAt[1][size_t(k)];
                    keptBoth += keptAt[0][size_t(k)] && keptAt[1][size_t(k)];
                }
                deletedAtBoth = deletedAtBoth || (!keptAt[0][size_t(i)] && !keptAt[1][size_t(i)]);
                const int count = int(merged.count(line));
                // For a unique line the two bounds are the same, 1 if both desks kept it and 0
                // otherwise. For twins they can part: of two copies with one kept at each desk,
                // the desks may have kept the same one or not, so least is max(0, 1+1-2) = 0 and
                // most is 1. Of three copies with two kept at each, least is 1 and most is 2.
                const int least = copies == 1 ? keptBoth : qMax(0, keptA + keptB - copies);
                const int most = copies == 1 ? keptBoth : qMin(keptA, keptB);
                twins = twins || copies > 1;
                // An empty memo is also a memo of one empty line.
                const bool fits = (count >= least && count <= most)
                                  || (mergedText.isEmpty() && line.isEmpty() && least <= 1 && most >= 1);
                QVERIFY2(fits, qPrintable(what));
            }
            // Only a line both desks replaced is named as changed at both.
            if (!twins)
                QVERIFY2(!both || deletedAtBoth, qPrintable(what));
            // Adds one for each such round. The totals guard the generator: if its odds were
            // changed so that twins or conflicts hardly occurred, the checks above would pass
            // without testing much.
            withTwins += twins;
            changedAtBoth += both;
        }
        // The rounds reached what they test.
        QVERIFY(withTwins > 1000);
        QVERIFY(changedAtBoth > 100);
    }

    // A memo of thousands of lines changed at both desks merges whole.
    void mergeOfALongMemo()
    {
        QStringList base, stored, mine;
        for (int i = 0; i < 3000; ++i)
            base << QString::number(i);
        stored = base;
        mine = base;
        for (int i = 0; i < 3000; i += 3)
            stored[i] = QStringLiteral("s");
        for (int i = 1; i < 3000; i += 3)
            mine[i] = QStringLiteral("m");
        QStringList expected = base;
        for (int i = 0; i < 3000; i += 3)
            expected[i] = QStringLiteral("s");
        for (int i = 1; i < 3000; i += 3)
            expected[i] = QStringLiteral("m");
        QCOMPARE(GfncMergeMemoText(base.join(QLatin1Char('\n')), stored.join(QLatin1Char('\n')),
                                   mine.join(QLatin1Char('\n'))),
                 expected.join(QLatin1Char('\n')));
    }

    // Desk B saves while desk A's box holds the memo as it was: A's save, by
    // typing or by a colour alone, keeps B's line; a line changed at both desks
    // is kept in both versions and A is told.
    void anotherDesksLinesAreKept()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        MemoRec start;
        start.memo = QStringLiteral("朝礼");
        QCOMPARE(GfncSetMemoToDatabase(start, kDay), -1);
        // Keeps the first connection alive while the global points at the other desk's.
        ConnectionPtr deskA = gadoCn;
        ConnectionPtr deskB = std::make_shared<db::Connection>();
        deskB->open(tdb.source());
        // Desk B saves on its own connection, through the same code.
        auto saveAtB = [&](const MemoRec& base, const QString& text) {
            // The save works on whatever gadoCn points at, so switching the global makes this call
            // act as desk B. It has to be switched back before the check, because a failing
            // QCOMPARE leaves the lambda at once and the rest of the test would go on as the wrong
            // desk.
            MemoRec b = base;
            b.memo = text;
            gadoCn = deskB;
            const int r = GfncSetMemoToDatabase(b, kDay, base);
            gadoCn = deskA;
            QCOMPARE(r, -1);
        };

        QPlainTextEdit edit;
        MemoBox box(&edit, MemoBox::Owner::MainWindow);
        QCOMPARE(box.load(kDay), -1);
        saveAtB(start, QStringLiteral("朝礼\n14時 田中様キャンセル（電話）"));

        // A colour alone: B's text stays, A's colour is stored, A's box shows B's line.
        {
            // The scope is kept short so that the test's choosers are gone before the later saves.
            Choosers choose;
            choose.color = 0x00112233;
            QCOMPARE(box.fncCmdShowColor(), -1);
        }
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back.memo, QStringLiteral("朝礼\n14時 田中様キャンセル（電話）"));
        // Text and look are merged separately: B changed the text and A the colour, and the row
        // ends up with both.
        QCOMPARE(back.bcolr, qint32(0x00112233));
        // After a save the box shows what was stored, not just what it held. That text is also the
        // starting point for the next comparison, so B's line is not taken for a deletion by A.
        QCOMPARE(edit.toPlainText(), back.memo);

        // Lines typed at both desks: all kept.
        saveAtB(back, back.memo + QStringLiteral("\n15時 業者来訪"));
        // Loading leaves the caret elsewhere, so it is moved to the end for the new line to become
        // the last one.
        edit.moveCursor(QTextCursor::End);
        type(&edit, QStringLiteral("\n16時 点検"));
        QCOMPARE(box.save(), -1);
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back.memo, QStringLiteral("朝礼\n14時 田中様キャンセル（電話）\n15時 業者来訪\n16時 点検"));
        QCOMPARE(back.bcolr, qint32(0x00112233)); // B's save kept A's colour

        // The same line changed at both desks: both versions, and a box at A.
        saveAtB(back, QString(back.memo).replace(QStringLiteral("朝礼"), QStringLiteral("朝礼 9時")));
        // Both desks changed the first line of the same text, one to 9時 and the other to 8時半,
        // which gives the conflict checked below. Setting the text from code counts as a change
        // just as typing does.
        edit.setPlainText(edit.toPlainText().replace(QStringLiteral("朝礼"), QStringLiteral("朝礼 8時半")));
        msgbox::Script script;
        QCOMPARE(box.save(), -1);
        // The save succeeds in spite of the conflict; the one box is there to inform.
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains(QStringLiteral("他の端末")));
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QVERIFY(back.memo.startsWith(QStringLiteral("朝礼 9時\n朝礼 8時半\n14時")));
        QCOMPARE(edit.toPlainText(), back.memo);
        QVERIFY(!deskA->inTransaction() && !deskB->inTransaction());
    }

    // Both desks add lines near the limit: the merge would be longer than a
    // memo holds. Nothing is stored, a box says how long it came out and how
    // much to cut, and A's box (the main window's, or the book's memo dialog)
    // shows the lines of both desks, unsaved and changed; once A cuts what the
    // box named, the save stores it as shown.
    void mergeOverTheLimitIsRefused_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("main window") << false;
        QTest::newRow("memo dialog") << true;
    }
    void mergeOverTheLimitIsRefused()
    {
        QFETCH(bool, dialog);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        MemoRec start;
        start.memo = QStringLiteral("朝礼");
        QCOMPARE(GfncSetMemoToDatabase(start, kDay), -1);
        // One of the two is built, depending on the row. Optionals let both outlive the branch
        // that creates them, since edit and box point into them for the rest of the test.
        std::optional<Window> w;
        std::optional<frmMemo> d;
        QPlainTextEdit* edit = nullptr;
        MemoBox* box = nullptr;
        if (dialog) {
            d.emplace(kDay);
            edit = d->txtMemo;
            // The dialog loads its day when it is constructed, so the explicit load is needed in
            // the main window branch alone.
            box = d->findChild<MemoBox*>();
            d->show();
        } else {
            w.emplace();
            edit = w->txtMemo;
            box = w->memo;
            QCOMPARE(box->load(kDay), -1);
        }
        QVERIFY(box);
        // Gives both forms one answer. The dialog's save button returns nothing, so its outcome is
        // read from the window: still open stands for the refusal, closed for a stored memo.
        auto save = [&] {
            if (!dialog)
                return box->save();
            QTest::mouseClick(d->cmdSave, Qt::LeftButton);
            return d->isVisible() ? kMemoTooLong : -1;
        };

        // Desk B adds 6,000 characters on its own connection.
        ConnectionPtr deskA = gadoCn;
        ConnectionPtr deskB = std::make_shared<db::Connection>();
        deskB->open(tdb.source());
        MemoRec atB = start;
        // A line feed and 99 letters make 100 characters, so 60 such lines add the 6,000; the 30
        // lines typed at desk A below add 3,000 in the same way.
        for (int i = 0; i < 60; ++i)
            atB.memo += QLatin1Char('\n') + QString(99, QChar(u'B'));
        gadoCn = deskB;
        const int savedAtB = GfncSetMemoToDatabase(atB, kDay, start);
        gadoCn = deskA;
        QCOMPARE(savedAtB, -1);

        // Desk A has typed 3,000.
        QString typed = start.memo;
        for (int i = 0; i < 30; ++i)
            typed += QLatin1Char('\n') + QString(99, QChar(u'A'));
        edit->setPlainText(typed);
        // The expected text comes from the merge function itself, so the two counts after it make
        // sure that no line of either desk was lost in it.
        const QString merged = GfncMergeMemoText(start.memo, atB.memo, typed);
        QCOMPARE(merged.count(QString(99, QChar(u'B'))), 60);
        QCOMPARE(merged.count(QString(99, QChar(u'A'))), 30);
        // With the limit of 8,000 the numbers are: 2 characters for 朝礼, 6,000 from B and 3,000
        // from A make 9,002, so 1,002 have to go.
        const int excess = int(merged.size()) - kMemoMaxLength;
        QVERIFY(excess > 0);
        {
            msgbox::Script script;
            QCOMPARE(save(), kMemoTooLong);
            QCOMPARE(script.shown().size(), 1);
            QCOMPARE(script.lastText(),
                     QStringLiteral("他の端末で登録されたメモと合わせると%1文字になり、メモに登録できる%2文字を超えるため、"
                                    "登録していません。\rメモ欄には両方の端末の内容を合わせて表示しています。"
                                    "%3文字以上短くしてから、もう一度登録してください。")
                         .arg(merged.size())
                         .arg(kMemoMaxLength)
                         .arg(excess));
            if (!dialog) {
                // Showing another day does not drop it either.
                script.clear();
                // Changing the day saves first; as that save is refused again, load() gives 0, the
                // box stays on its day and the user is told once more.
                QCOMPARE(box->load(kOther), 0);
                QCOMPARE(script.shown().size(), 1);
            }
        }
        // The box shows both desks' lines, not saved.
        QCOMPARE(edit->toPlainText(), merged);
        QVERIFY(box->isChanged());
        QCOMPARE(box->day(), kDay);
        // The row still holds exactly what desk B saved.
        QCOMPARE(storedRow(kDay).value(1).toString(), atB.memo);
        QCOMPARE(memoRows(), 1);
        // The refusal is a normal answer to the user and not an error, so nothing goes into the
        // error log.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
        QVERIFY(!deskA->inTransaction());

        // The desk cuts as many characters as the box named, from its own
        // last line and the one before: the save stores what the box shows.
        QTextCursor cursor(edit->document());
        cursor.movePosition(QTextCursor::End);
        // Selects the excess backwards from the end. A's lines stand last in the merge, so the
        // 1,002 characters take ten whole lines with their line feeds and two letters of the line
        // before, and none of B's lines is touched.
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, excess);
        edit->setTextCursor(cursor);
        edit->setFocus();
        // Deletes by key, so the cut goes through the box's own editing like a user's.
        QTest::keyClick(edit, Qt::Key_Delete);
        const QString shortened = edit->toPlainText();
        QCOMPARE(shortened.size(), kMemoMaxLength);
        QCOMPARE(shortened.count(QString(99, QChar(u'B'))), 60);
        msgbox::Script script;
        QCOMPARE(save(), -1);
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(storedRow(kDay).value(1).toString(), shortened);
        // The dialog has closed by now, so its text is of no further interest; the main window's
        // box stays and must show what was stored.
        if (!dialog)
            QCOMPARE(edit->toPlainText(), shortened);
        QVERIFY(!box->isChanged());
    }

    // A box nobody edits shows what another desk saved; a box being edited keeps
    // its text.
    void refreshShowsAnotherDesksMemo()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        db::Connection deskB;
        deskB.open(tdb.source());
        QPlainTextEdit edit;
        MemoBox box(&edit, MemoBox::Owner::MainWindow);
        QCOMPARE(box.load(kDay), -1);
        // Written with plain SQL on a second connection, so that the box under test can learn of
        // it from the database alone.
        deskB.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo, fcolor, fname, fsize, fbold, fitalic, fstrikethru, "
                                     "funderline, bcolr) VALUES (?, ?, 0, 'ＭＳ 明朝', 12, 0, 0, 0, 0, 255)"),
                      {QStringLiteral("2024/03/05"), QStringLiteral("B の行")});
        QCOMPARE(box.refresh(), -1);
        QCOMPARE(edit.toPlainText(), QStringLiteral("B の行"));
        QCOMPARE(box.content().bcolr, qint32(255));
        QVERIFY(!box.isChanged());

        // After the refresh the caret is at the start, so the letter goes in front of the text,
        // which explains the AB below.
        type(&edit, QStringLiteral("A"));
        deskB.execute(QStringLiteral("UPDATE MEMO SET memo = ? WHERE ymd = ?"),
                      {QStringLiteral("B の二行目"), QStringLiteral("2024/03/05")});
        // The refresh still reports success: with unsaved typing in the box it leaves text and row
        // alone, and the difference is settled later by the merge on saving.
        QCOMPARE(box.refresh(), -1);
        QCOMPARE(edit.toPlainText(), QStringLiteral("AB の行"));
    }

    void storedValuesOtherProgramsWrite_data()
    {
        QTest::addColumn<QVariantList>("values"); // memo, fcolor, fname, fsize, fbold, bcolr
        QTest::addColumn<MemoRec>("expected");
        // A QVariant built from a type alone is a null of that type, which is bound as NULL and
        // not as 0 or an empty text.
        const QVariant nullInt(QMetaType::fromType<int>());
        const QVariant nullText(QMetaType::fromType<QString>());
        MemoRec defaults;
        defaults.memo = QStringLiteral("文");
        QTest::newRow("nulls give defaults")
            << QVariantList{QStringLiteral("文"), nullInt, nullText, nullInt, nullInt, nullInt} << defaults;
        // An empty face or a size of 0 cannot be shown, so both are read as if they were null and
        // give the default face and 11 points.
        QTest::newRow("empty face, size 0")
            << QVariantList{QStringLiteral("文"), nullInt, QStringLiteral(""), 0, 0, nullInt} << defaults;
        MemoRec vb = defaults;
        vb.fbold = true;
        vb.fcolor = 0xFF;
        // Other programs write true as -1, so a flag has to be tested for being non-zero and not
        // for being 1.
        QTest::newRow("true as -1") << QVariantList{QStringLiteral("文"), 255, nullText, 11, -1, nullInt} << vb;
    }
    void storedValuesOtherProgramsWrite()
    {
        QFETCH(QVariantList, values);
        QFETCH(MemoRec, expected);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Leaves out italic, strike-through and underline, so the test also covers rows where
        // another program never set them; they have to read as off.
        gadoCn->execute(QStringLiteral("INSERT INTO MEMO (ymd, memo, fcolor, fname, fsize, fbold, bcolr) "
                                       "VALUES ('2024/03/05', ?, ?, ?, ?, ?, ?)"),
                        values);
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, expected);
    }

    void failuresAreLoggedAndRolledBack()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        msgbox::Script script;
        MemoRec box = styled(QStringLiteral("残す"));
        // An invalid day is refused, and the record passed in stays as it was, so a box keeps its
        // content when a read fails.
        QCOMPARE(GfncSetDatabaseToMemo(box, QDate()), 0);
        QCOMPARE(box, styled(QStringLiteral("残す")));
        QCOMPARE(GfncSetMemoToDatabase(box, QDate()), 0);
        // The two codes tell the direction: 5900 is logged for a failed read and 5901 for a failed
        // save.
        QCOMPARE(logRows(QStringLiteral("5900")), 1);
        QCOMPARE(logRows(QStringLiteral("5901")), 1);

        // A failing write inside the transaction: rolled back, the log row kept.
        gadoCn->execute(QStringLiteral("DROP TABLE MEMO"));
        QCOMPARE(GfncSetMemoToDatabase(box, kDay), 0);
        QVERIFY(!gadoCn->inTransaction());
        // The count has gone from 1 to 2, so the log entry was not lost with the rollback. An
        // entry written inside the failing transaction would have vanished with it.
        QCOMPARE(logRows(QStringLiteral("5901")), 2);
        QCOMPARE(GfncSetDatabaseToMemo(box, kDay), 0);
        QCOMPARE(box, styled(QStringLiteral("残す")));
        // One box for each of the four failures: read and save with an invalid day, then save and
        // read without the table.
        QCOMPARE(script.shown().size(), 4);
    }

    // ---- the main window's memo box ----

    void boxShowsTheDefaultsOfAnEmptyDay()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Window w;
        // Text already in the box must be cleared by the load and must not be taken for something
        // the user typed.
        w.txtMemo->setPlainText(QStringLiteral("設計時の文"));
        QCOMPARE(w.memo->load(kDay), -1);
        QCOMPARE(w.txtMemo->toPlainText(), QString());
        QCOMPARE(w.txtMemo->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        QCOMPARE(w.txtMemo->font().pointSizeF(), 11.0);
        const QPalette app = QApplication::palette();
        QCOMPARE(w.txtMemo->palette().color(QPalette::Base), app.color(QPalette::Active, QPalette::Base));
        QCOMPARE(w.txtMemo->palette().color(QPalette::Text), app.color(QPalette::Active, QPalette::Text));
        // Leaving the box without typing writes nothing.
        focusOut(w.txtMemo);
        QCOMPARE(memoRows(), 0);
        QVERIFY(!w.memo->isChanged());
    }

    void boxShowsAStoredLook()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("見た目")), kDay), -1);
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        // The look is applied to the whole widget through its font and palette, so that is where
        // it is checked.
        const QFont f = w.txtMemo->font();
        QCOMPARE(f.family(), QStringLiteral("ＭＳ 明朝"));
        QCOMPARE(f.pointSizeF(), 10.5);
        QVERIFY(f.bold() && f.italic() && f.strikeOut() && f.underline());
        QCOMPARE(w.txtMemo->palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(w.txtMemo->palette().color(QPalette::Base), QColor(0xEE, 0xFF, 0xC0));
        QCOMPARE(w.memo->content(), styled(QStringLiteral("見た目")));
        QVERIFY(!w.memo->isChanged());
    }

    void typingIsSavedOnLeavingTheBox()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        type(w.txtMemo, QStringLiteral("abc"));
        QVERIFY(w.memo->isChanged());
        focusOut(w.txtMemo);
        const QVariantList row = storedRow(kDay);
        QCOMPARE(row.size(), 10);
        QCOMPARE(row.value(1).toString(), QStringLiteral("abc"));
        QCOMPARE(row.value(3).toString(), QStringLiteral("ＭＳ Ｐゴシック"));
        // The background is stored as the system code and not as the colour it has on this desk,
        // so the memo follows the colours of the desk that shows it.
        QCOMPARE(row.value(9).toLongLong(), qlonglong(-2147483643));
        // A successful save clears the changed mark, so leaving the box again has nothing to
        // write.
        QVERIFY(!w.memo->isChanged());
    }

    void richTextBoxWorksTheSame()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("元")), kDay), -1);
        QWidget window;
        auto* box = new QTextEdit(&window);
        // Without a third argument the memo box becomes a child of the text box and is deleted
        // with it, so the test frees neither.
        MemoBox* memo = new MemoBox(box, MemoBox::Owner::MainWindow); // a child of the box
        QCOMPARE(memo->parent(), box);
        QCOMPARE(memo->load(kDay), -1);
        QCOMPARE(memo->content(), styled(QStringLiteral("元")));
        // The table keeps one look for the whole memo, so formatted text from the clipboard could
        // not be stored; the memo box switches the text box to plain text.
        QVERIFY(!box->acceptRichText());
        box->moveCursor(QTextCursor::End);
        type(box, QStringLiteral("と追記"));
        focusOut(box);
        QCOMPARE(storedRow(kDay).value(1).toString(), QStringLiteral("元と追記"));
    }

    void typedTextIsSavedBeforeAnotherDayIsShown()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("翌日のメモ")), kOther), -1);
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        // No focus-out follows: the load for the other day has to save the typed text itself, and
        // under the old day, before it replaces the content.
        type(w.txtMemo, QStringLiteral("typed"));
        // The shown day changes while the focus is still in the box.
        QCOMPARE(w.memo->load(kOther), -1);
        QCOMPARE(storedRow(kDay).value(1).toString(), QStringLiteral("typed"));
        QCOMPARE(w.txtMemo->toPlainText(), QStringLiteral("翌日のメモ"));
        QCOMPARE(w.memo->day(), kOther);
        // Leaving the box now writes nothing into the new day.
        focusOut(w.txtMemo);
        // The changed mark was cleared by the switch. Had it stayed, this focus-out could have
        // written into the row of the new day.
        QCOMPARE(storedRow(kOther).value(1).toString(), QStringLiteral("翌日のメモ"));
    }

    void typedTextIsSavedWhenTheWindowCloses()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Window w;
        w.window.show();
        QCOMPARE(w.memo->load(kDay), -1);
        type(w.txtMemo, QStringLiteral("閉じる前"));
        // The test sends no focus-out of its own: closing the window has to be enough for the
        // typed text to be stored.
        w.window.close();
        QCOMPARE(storedRow(kDay).value(1).toString(), QStringLiteral("閉じる前"));
    }

    void aFailedSaveKeepsTheTypedText()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        type(w.txtMemo, QStringLiteral("大事なこと"));
        // Renamed and not dropped, because the table has to come back later in the test.
        gadoCn->execute(QStringLiteral("ALTER TABLE MEMO RENAME TO MEMO_AWAY"));
        msgbox::Script script;
        // When the save of the old day fails, the new day is not loaded. Otherwise the typed text,
        // which exists nowhere else, would be overwritten.
        QCOMPARE(w.memo->load(kOther), 0);
        QCOMPARE(w.txtMemo->toPlainText(), QStringLiteral("大事なこと"));
        QCOMPARE(w.memo->day(), kDay);
        QVERIFY(w.memo->isChanged());
        QVERIFY(script.lastText().endsWith(QStringLiteral("(5901)")));
        // Once the table is back, the next save point stores it for its own day.
        gadoCn->execute(QStringLiteral("ALTER TABLE MEMO_AWAY RENAME TO MEMO"));
        QCOMPARE(w.memo->load(kOther), -1);
        QCOMPARE(storedRow(kDay).value(1).toString(), QStringLiteral("大事なこと"));
    }

    // Typing, an input method's text or a paste past the memo's length: what
    // does not fit is refused, with a notice naming the limit; what fits is
    // taken and stored.
    void boxTakesNoMoreThanTheTableHolds_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("keys") << "keys";
        QTest::newRow("input method") << "input method";
        QTest::newRow("paste") << "paste";
    }
    void boxTakesNoMoreThanTheTableHolds()
    {
        QFETCH(QString, way);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QStringList told;
        // The notice is taken over by a list. It refers to told, which is declared before the
        // guard and is therefore destroyed after the guard has put the old notice back.
        const widgets::EntryRefusalNotice before =
            widgets::setEntryRefusalNotice([&](QWidget*, const QString& m) { told << m; });
        const auto restore = qScopeGuard([&] { widgets::setEntryRefusalNotice(before); });
        Window w;
        w.window.show();
        QCOMPARE(w.memo->load(kDay), -1);
        // Leaves room for exactly two characters. Filling the box from code must not bring up a
        // notice.
        w.txtMemo->setPlainText(QString(kMemoMaxLength - 2, QChar(u'あ')));
        QCOMPARE(told, QStringList());
        w.txtMemo->moveCursor(QTextCursor::End);
        w.txtMemo->setFocus();
        if (way == QLatin1String("keys")) {
            QTest::keyClicks(w.txtMemo, QStringLiteral("xyzw"));
        } else if (way == QLatin1String("input method")) {
            type(w.txtMemo, QStringLiteral("xyzw"));
        } else {
            // Goes through the clipboard and the key shortcut, so the paste takes the same path as
            // a user's.
            QApplication::clipboard()->setText(QStringLiteral("xyzw"));
            QTest::keyClick(w.txtMemo, Qt::Key_V, Qt::ControlModifier);
        }
        // Four characters were offered for two free places: x and y are taken, z and w refused.
        QCOMPARE(w.txtMemo->toPlainText().size(), kMemoMaxLength);
        QVERIFY(w.txtMemo->toPlainText().endsWith(QStringLiteral("あxy")));
        QVERIFY(!told.isEmpty());
        // The number in the text has to agree with kMemoMaxLength; whoever changes the limit has
        // to change this sentence as well.
        QCOMPARE(told.first(), QStringLiteral("メモに入力できるのは8000文字までです。これより長くは入力できません。"));
        // With single keys z and w are refused one after the other and may each give a notice, so
        // the exact count is checked for the other two ways alone.
        if (way != QLatin1String("keys"))
            QCOMPARE(told.size(), 1);  // one text, one notice
        QCOMPARE(w.memo->save(), -1);
        QCOMPARE(storedRow(kDay).value(1).toString().size(), kMemoMaxLength);
    }

    // The limit counts characters, one outside the basic plane (a pair of
    // UTF-16 units) as one, as the table's column does; a refusal cuts whole
    // characters as the reader sees them. "x" is typed, then a text pasted:
    // what is stored is the start of what was entered, never half a
    // character, and the notice is captioned as every box.
    void boxCutsWholeCharacters_data()
    {
        QTest::addColumn<QString>("filler");  // the memo before, one character repeated
        QTest::addColumn<int>("before");      // its length in characters
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("taken");   // what stays of "x" and the paste
        const QString smile = QStringLiteral("\U0001F600");
        const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // with a skin tone: two characters
        // Traced for this row: 7,998 and the x make 7,999, and the emoji, two UTF-16 units but one
        // character, is the 8,000th. With 7,999 before it, as in the next row, the x fills the
        // memo and the emoji is refused.
        QTest::newRow("emoji fits") << "あ" << 7998 << smile << (QStringLiteral("x") + smile);
        QTest::newRow("emoji one past") << "あ" << 7999 << smile << "x";
        QTest::newRow("second emoji past") << "あ" << 7998 << (smile + smile) << (QStringLiteral("x") + smile);
        // After the x one place is free. The hand would fit without its skin tone, but the reader
        // sees the two as one sign, so both are refused. The letter with its accent in the next
        // row behaves in the same way.
        QTest::newRow("emoji sequence past") << "あ" << 7998 << thumb << "x";
        QTest::newRow("letter with its mark past") << "あ" << 7998 << QStringLiteral("e\u0301") << "x";
        // 7,998 emoji are 15,996 UTF-16 units. A limit counted in units would have been passed
        // long before; counted in characters there is room for the x and one more emoji.
        QTest::newRow("memo of emoji") << smile << 7998 << (smile + smile) << (QStringLiteral("x") + smile);
    }
    void boxCutsWholeCharacters()
    {
        QFETCH(QString, filler);
        QFETCH(int, before);
        QFETCH(QString, pasted);
        QFETCH(QString, taken);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        msgbox::Script script;
        // Sends the refusal notices to the program's message boxes, where the script records them.
        // The previous notice is handed back and restored by the guard.
        const widgets::EntryRefusalNotice notices = msgbox::installEntryNotices();
        const auto restore = qScopeGuard([&] { widgets::setEntryRefusalNotice(notices); });
        Window w;
        // The window's title has a version in it, so the check on the box's caption can tell the
        // plain program name from a copy of the window title.
        w.window.setWindowTitle(QStringLiteral("Morvel M  Ver.1.10"));
        w.window.show();
        QCOMPARE(w.memo->load(kDay), -1);
        const QString start = filler.repeated(before);
        w.txtMemo->setPlainText(start);
        w.txtMemo->moveCursor(QTextCursor::End);
        w.txtMemo->setFocus();
        QTest::keyClicks(w.txtMemo, QStringLiteral("x"));
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(w.txtMemo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.txtMemo->toPlainText(), start + taken);
        QCOMPARE(w.memo->save(), -1);
        QCOMPARE(storedRow(kDay).value(1).toString(), start + taken);
        QVERIFY(GfncMemoLength(start + taken) <= kMemoMaxLength);
        // Gives the event loop a moment, so that a notice shown from there is counted too; without
        // it, the rows that expect no notice could pass too early.
        QTest::qWait(10);
        // Something was refused when less was taken than the x and the whole paste. One paste
        // gives one notice, however much of it was cut.
        const bool refused = taken != QStringLiteral("x") + pasted;
        QCOMPARE(script.shown().size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(script.lastText(), QStringLiteral("メモに入力できるのは8000文字までです。これより長くは入力できません。"));
            QCOMPARE(script.shown().first().title, QStringLiteral("Morvel"));
        }
    }

    void colourAndFontCommandsSaveEvenWhenCancelled_data()
    {
        QTest::addColumn<bool>("font");
        QTest::newRow("colour") << false;
        QTest::newRow("font") << true;
    }
    void colourAndFontCommandsSaveEvenWhenCancelled()
    {
        QFETCH(bool, font);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Choosers choosers; // both cancel
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        // A cancelled choice still ends in a save. The day had no row before, so the command
        // creates one that holds the defaults.
        QCOMPARE(font ? w.memo->fncCmdShowFont() : w.memo->fncCmdShowColor(), -1);
        QCOMPARE(choosers.fontShown + choosers.colorShown, 1);
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, MemoRec{});
        QCOMPARE(memoRows(), 1);
        if (font) {
            // The font choice carries the text colour along with face, size and styles; the
            // background is left to the colour command, which starts on it.
            const FontChoice start{QStringLiteral("ＭＳ Ｐゴシック"), 11, false, false, false, false, -2147483640};
            QCOMPARE(choosers.fontStart, start);
        } else {
            QCOMPARE(choosers.colorStart, qint32(-2147483643));
        }
    }

    void chosenFontAndColourAreShownAndSaved()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Choosers choosers;
        // Bold and underline are the flags set here. The text colour 0x00008000 has its value in
        // the middle byte and is green; the background 0x0080FFFF is full red and green with blue
        // at 0x80, a light yellow.
        choosers.font = FontChoice{QStringLiteral("ＭＳ ゴシック"), 14, true, false, false, true, 0x00008000};
        choosers.color = 0x0080FFFF;
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        // Typed but not yet saved: the command that follows has to store this text together with
        // the new look.
        type(w.txtMemo, QStringLiteral("色"));
        QCOMPARE(w.memo->fncCmdShowFont(), -1);
        QCOMPARE(w.memo->fncCmdShowColor(), -1);
        QCOMPARE(w.txtMemo->font().family(), QStringLiteral("ＭＳ ゴシック"));
        QCOMPARE(w.txtMemo->font().pointSizeF(), 14.0);
        QVERIFY(w.txtMemo->font().bold() && w.txtMemo->font().underline());
        QCOMPARE(w.txtMemo->palette().color(QPalette::Text), QColor(0, 0x80, 0));
        QCOMPARE(w.txtMemo->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0x80));
        MemoRec expected;
        expected.memo = QStringLiteral("色");
        expected.fname = QStringLiteral("ＭＳ ゴシック");
        expected.fsize = 14;
        expected.fbold = true;
        expected.funderline = true;
        expected.fcolor = 0x00008000;
        expected.bcolr = 0x0080FFFF;
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, expected);
    }

    void clearKeepsTheStyle()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("消す文")), kDay), -1);
        Window w;
        QCOMPARE(w.memo->load(kDay), -1);
        // Clearing saves at once, without waiting for the focus to leave. Colours, face and styles
        // stay, both in the box and in the row.
        QCOMPARE(w.memo->fncCmdMemoClr(), -1);
        QCOMPARE(w.txtMemo->toPlainText(), QString());
        QVERIFY(w.txtMemo->font().bold());
        const QVariantList row = storedRow(kDay);
        QVERIFY(!row.value(1).isNull());
        QCOMPARE(row.value(1).toString(), QString());
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, styled(QString()));
    }

    // ---- the memo report ----

    void reportCarriesTodayTheMemoAndItsFont()
    {
        MemoRec memo = styled(QStringLiteral("一行目\n二行目"));
        // One style is switched off so that a report which turned them all on together would be
        // noticed.
        memo.fitalic = false;
        const report::ReportDocument doc = dtrMemo::build(memo, QDate(2024, 7, 1)).paginate();
        QCOMPARE(doc.title, QStringLiteral("メモ"));
        QCOMPARE(doc.pageCount(), 1);
        QCOMPARE(doc.paperSize, QSize(11906, 16838)); // A4 portrait in twips
        const report::Page& page = doc.pages.first();
        // The title carries the date given to build(), not a day taken from the memo record.
        QCOMPARE(page.texts(QStringLiteral("lblMemoTitle")), QStringList{QStringLiteral("メモ（2024年07月01日）")});
        const auto items = page.find(QStringLiteral("lblMemo"));
        QCOMPARE(items.size(), 1);
        const report::PageItem* lbl = items.first();
        QCOMPARE(lbl->text, QStringLiteral("一行目\n二行目"));
        QCOMPARE(lbl->font.family(), QStringLiteral("ＭＳ 明朝"));
        QCOMPARE(lbl->font.pointSizeF(), 10.5);
        QVERIFY(lbl->font.bold() && !lbl->font.italic() && lbl->font.strikeOut() && lbl->font.underline());
        QCOMPARE(lbl->textColor, QColor(255, 0, 0));
        QVERIFY(!lbl->backColor.isValid()); // the background is not printed
        // In twips, 1,440 to the inch: 567 is about 1 cm, the margin at the left and the top, and
        // 870 is the offset of the memo area below that margin, which puts its top at 1,437.
        QCOMPARE(lbl->rect, QRect(567, 567 + 870, 10635, 7455));
    }

    // A memo longer than its area goes on in areas of the same size on the
    // pages after it: every line printed, none twice.
    void longMemoPrintsWhole()
    {
        MemoRec memo;
        // 200 short lines overflow one area of 7,455 twips, which forces further pages. Each ends
        // in a line feed, so the long line after them is a line of its own.
        for (int i = 0; i < 200; ++i)
            memo.memo += QStringLiteral("行 %1\n").arg(i);
        memo.memo += QString(300, QChar(0x3042));   // a line longer than the width
        const report::ReportDocument doc = dtrMemo::build(memo, QDate(2024, 7, 1)).paginate();
        QVERIFY(doc.pageCount() > 1);
        QStringList printed;
        for (const report::Page& page : doc.pages) {
            const auto items = page.find(QStringLiteral("lblMemo"));
            QVERIFY(!items.isEmpty());
            for (const report::PageItem* item : items) {
                QCOMPARE(item->rect.height(), 7455);
                // The helper gives back an empty text when the item's area shows its text in full,
                // otherwise a description, which then serves as the failure message.
                const QString whole = testsupport::pageItemPrintsWhole(*item, item->text);
                QVERIFY2(whole.isEmpty(), qPrintable(whole));
                printed << item->text;
            }
        }
        // Joining the pieces with one line feed has to give the memo back exactly. The text is
        // therefore divided at line ends: the line feed there is dropped, and none may be added
        // inside the long line.
        QCOMPARE(printed.join(QLatin1Char('\n')), memo.memo);
    }

    void printCommandShowsThePreviewOnA4PortraitAndRestores()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("印刷する")), kDay), -1);
        // The job starts with another paper and another orientation than the report needs, so both
        // the switch to A4 portrait and the way back can be seen.
        QCOMPARE(GfncSetPrinter(kPaperA5, kLandscape), -1);
        Capture capture;
        Window w;
        QCOMPARE(w.memo->load(kDay), -1); // the shown day is not today
        QCOMPARE(w.memo->fncCmdMemoPrn(), -1);
        QCOMPARE(capture.docs.size(), 1);
        const report::ReportDocument& doc = capture.docs.first();
        QCOMPARE(doc.title, QStringLiteral("メモ"));
        QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::A4);
        QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Portrait);
        QCOMPARE(doc.pages.first().texts(QStringLiteral("lblMemoTitle")),
                 QStringList{QStringLiteral("メモ（2024年07月01日）")});
        QCOMPARE(doc.pages.first().texts(QStringLiteral("lblMemo")), QStringList{QStringLiteral("印刷する")});
        // The job is back at what it was; the globals hold the report's pair.
        QCOMPARE(GfncPrinterPageSize().id(), QPageSize::A5);
        QCOMPARE(GfncPrinterOrientation(), QPageLayout::Landscape);
        // The restore saves the pair it replaces, so the report's own A4 portrait is left in the
        // globals.
        QCOMPARE(gintOldPaperSize, kPaperA4);
        QCOMPARE(gintOldOrientation, kPortrait);
    }

    // ---- the memo dialog of the reservation book ----

    void dialogReadsTheBooksDayAndSavesOnRegister()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("前から")), kDay), -1);
        // Stands in for the reservation book. The dialog is given the address of the book's date;
        // book is declared before the dialog and so outlives it.
        struct {
            QDate PVdateMemo;
        } book;
        book.PVdateMemo = kDay;
        Choosers choosers;
        choosers.color = 0x00FF0000;
        frmMemo dlg(&book.PVdateMemo);
        QCOMPARE(dlg.lblDay->text(), QStringLiteral("2024年03月05日（火）"));
        QCOMPARE(dlg.txtMemo->toPlainText(), QStringLiteral("前から"));
        QVERIFY(dlg.txtMemo->font().bold());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Memo"));

        int result = -1;
        // Runs inside exec(): types, changes the colour and presses the save button, which closes
        // the dialog and lets exec() return.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<frmMemo*>(QApplication::activeModalWidget());
            if (!d)
                return;
            d->txtMemo->moveCursor(QTextCursor::End);
            type(d->txtMemo, QStringLiteral("、追記"));
            d->findChild<QPushButton*>(QStringLiteral("cmdMemoColor"))->click();
            d->findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
        });
        result = dlg.exec();
        QCOMPARE(result, int(QDialog::Accepted));
        // Both edits have to arrive in the one save, and the styles that were not touched must
        // stay as stored.
        MemoRec expected = styled(QStringLiteral("前から、追記"));
        expected.bcolr = 0x00FF0000;
        MemoRec back;
        QCOMPARE(GfncSetDatabaseToMemo(back, kDay), -1);
        QCOMPARE(back, expected);
    }

    void dialogCloseDiscards_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("rowBefore");
        QTest::newRow("閉じる, stored day") << false << true;
        QTest::newRow("Esc, stored day") << true << true;
        QTest::newRow("閉じる, day without a row") << false << false;
    }
    void dialogCloseDiscards()
    {
        QFETCH(bool, escape);
        QFETCH(bool, rowBefore);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Covers both starting points: a stored day must keep its row, and a day without one must
        // not gain one.
        if (rowBefore)
            QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("そのまま")), kDay), -1);
        const QVariantList before = storedRow(kDay);
        Choosers choosers;
        choosers.color = 0x00FF0000;
        choosers.font = FontChoice{QStringLiteral("ＭＳ ゴシック"), 20, false, true, false, false, 0xFF};
        frmMemo dlg(kDay);
        dlg.show();
        type(dlg.txtMemo, QStringLiteral("捨てる"));
        // In the dialog the colour, font and clear commands change the display alone; unlike the
        // main window's box, which saves after each of them, it writes nothing until the save
        // button is pressed.
        dlg.cmdMemoColor->click();
        dlg.cmdMemoFont->click();
        dlg.cmdMemoClr->click();
        // Shows that the commands did take effect on screen, since otherwise the unchanged row
        // below would prove nothing. 0x00FF0000 has its value in the highest colour byte, which is
        // blue.
        QCOMPARE(dlg.txtMemo->palette().color(QPalette::Base), QColor(0, 0, 255));
        QCOMPARE(dlg.txtMemo->toPlainText(), QString());
        if (escape)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.cmdClose->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        // For a day without a row both lists are empty, so the same comparison covers that case.
        QCOMPARE(storedRow(kDay), before);
        QCOMPARE(memoRows(), rowBefore ? 1 : 0);
    }

    void dialogTabLeavesTheMemoCtrlTabTypesATab()
    {
        // The book's memo: Tab moves on to the buttons and types nothing; a
        // tab is typed with Ctrl+Tab, where the caret is.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncSetMemoToDatabase(styled(QStringLiteral("午後から停電点検")), kDay), -1);
        frmMemo dlg(kDay);
        dlg.show();
        dlg.activateWindow();
        // Keyboard focus moves in an active window alone, so the Tab checks have to wait for the
        // window system.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.txtMemo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dlg.txtMemo, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != dlg.txtMemo);
        QCOMPARE(dlg.txtMemo->toPlainText(), QStringLiteral("午後から停電点検"));
        // Goes back from whichever control got the focus, so the test does not depend on which
        // button comes first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), dlg.txtMemo);
        QCOMPARE(dlg.txtMemo->toPlainText(), QStringLiteral("午後から停電点検"));

        QTextCursor at = dlg.txtMemo->textCursor();
        // Puts the caret behind the second character, so the tab has to appear between 午後 and から
        // and the caret moves from 2 to 3. A tab added at the end of the text would be noticed.
        at.setPosition(2);
        dlg.txtMemo->setTextCursor(at);
        QTest::keyClick(dlg.txtMemo, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), dlg.txtMemo);
        QCOMPARE(dlg.txtMemo->toPlainText(), QStringLiteral("午後\tから停電点検"));
        QCOMPARE(dlg.txtMemo->textCursor().position(), 3);
    }

    void dialogStaysOpenWhenTheSaveFails()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        frmMemo dlg(kDay);
        dlg.show();
        type(dlg.txtMemo, QStringLiteral("残る"));
        // With the table gone, the save fails after the text was typed. The dialog must then stay
        // open, as closing it would throw the text away.
        gadoCn->execute(QStringLiteral("DROP TABLE MEMO"));
        msgbox::Script script;
        dlg.cmdSave->click();
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.txtMemo->toPlainText(), QStringLiteral("残る"));
        QVERIFY(script.lastText().endsWith(QStringLiteral("(5901)")));
    }

    void fontDialogStartsOnTheBoxAndReturnsTheChoice()
    {
        const FontChoice start{QStringLiteral("ＭＳ Ｐゴシック"), 10.5, true, false, false, false, -2147483640};
        FontChoice c = start;
        // Accepted untouched: the Windows face name, the half size and bold survive
        // (the Japanese fonts have no bold style of their own).
        QString shownFamily;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<FontChoiceDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            // The dialog can list installed faces alone, so it shows the substitute for the
            // Windows face. The record must still get the Windows name back when the user leaves
            // the face as it is, or the memo would change on other desks.
            shownFamily = d->fontDialog()->currentFont().family();
            d->accept();
        });
        QVERIFY(chooseFont(nullptr, c));
        QCOMPARE(c, start);
        QCOMPARE(shownFamily, QFontInfo(start.font()).family()); // the installed face it stands for

        // Styles and colour changed, then accepted.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<FontChoiceDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            // Strike-through and underline are set through the font part, while bold and italic
            // have check boxes of their own and the colour its own setter; the result has to bring
            // these sources together.
            QFont f = d->fontDialog()->currentFont();
            f.setStrikeOut(true);
            f.setUnderline(true);
            d->fontDialog()->setCurrentFont(f);
            d->setColorCode(0x000000FF);
            d->findChild<QCheckBox*>(QStringLiteral("chkBold"))->setChecked(false);
            d->findChild<QCheckBox*>(QStringLiteral("chkItalic"))->setChecked(true);
            d->accept();
        });
        QVERIFY(chooseFont(nullptr, c));
        QVERIFY(c.strikeout && c.underline);
        QVERIFY(!c.bold && c.italic);
        // The size was not touched in this round, so the half point must come through here as
        // well.
        QCOMPARE(c.size, 10.5);
        QCOMPARE(c.color, qint32(0xFF));
        QCOMPARE(c.family, start.family);

        // Cancelled: nothing changes.
        const FontChoice before = c;
        // The choice handed in here is the result of the last round, so a cancel that fell back to
        // defaults would show.
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<FontChoiceDialog*>(QApplication::activeModalWidget()))
                d->reject();
        });
        QVERIFY(!chooseFont(nullptr, c));
        QCOMPARE(c, before);
    }

    void fontDialogClosesOnEnterAndEsc_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }

    void fontDialogClosesOnEnterAndEsc()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        const FontChoice start{QStringLiteral("ＭＳ Ｐゴシック"), 11, false, false, false, false, -2147483640};
        // Wherever the focus is: the font part's lists and boxes, and our own controls.
        QList<QWidget*> places;
        {
            // A trial dialog to count the lists and entry fields of the font part. Its widgets are
            // gone when the block ends, so the number alone is used afterwards and not the
            // pointers.
            FontChoiceDialog probe(start);
            for (QWidget* w : probe.fontDialog()->findChildren<QWidget*>())
                if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w))
                    places << w;
            QVERIFY(places.size() >= 4);
        }
        const int count = int(places.size());
        // One round for each place found and one more, in which the focus stays on the bold check
        // box as one of our own controls. A new dialog is needed each time because the key closes
        // it.
        for (int i = 0; i < count + 1; ++i) {
            FontChoiceDialog d(start);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QWidget* target = d.findChild<QCheckBox*>(QStringLiteral("chkBold"));
            if (i < count) {
                int n = 0;
                // Finds the i-th place again in the new dialog. n goes up for matching widgets
                // alone, as the test of the type comes first, and the count relies on two dialogs
                // listing their children in the same order.
                for (QWidget* w : d.fontDialog()->findChildren<QWidget*>())
                    if ((qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w)) && n++ == i)
                        target = w;
            }
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            // Names the class and number of the focused widget, so a failure tells where the key
            // was swallowed.
            const QString where = QString::fromLatin1(target->metaObject()->className()) + QString::number(i);
            QVERIFY2(!d.isVisible(), qPrintable(where));
            QVERIFY2(d.result() == result, qPrintable(where));
            // The font part is not left hidden for the next showing.
            QVERIFY2(d.fontDialog()->isVisibleTo(&d), qPrintable(where));
        }

        // Enter takes the choice: a size picked in the list comes back.
        FontChoice c = start;
        // The key is captured by value because the function runs later, inside the dialog's event
        // loop.
        QTimer::singleShot(0, [key] {
            auto* d = qobject_cast<FontChoiceDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            QFont f = d->fontDialog()->currentFont();
            f.setPointSize(16);
            d->fontDialog()->setCurrentFont(f);
            // value(0) gives a null pointer for an empty list, and the key then goes to the dialog
            // itself.
            QWidget* list = d->fontDialog()->findChildren<QAbstractItemView*>().value(0);
            QTest::keyClick(list ? list : static_cast<QWidget*>(d), Qt::Key(key));
            if (d->isVisible())
                d->reject(); // fails below rather than hanging
        });
        const bool accepted = chooseFont(nullptr, c);
        QCOMPARE(accepted, result == QDialog::Accepted);
        // With Enter the 16 points picked come back; with Esc the record keeps its 11 although the
        // dialog already showed 16.
        QCOMPARE(c.size, accepted ? 16.0 : 11.0);
    }

    void colourDialogStartsOnTheColour()
    {
        qint32 code = 0x00336699;
        QColor shown;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            shown = d->currentColor();
            // Read in the order red, green, blue as 1, 2, 3, this has to come back as 0x00030201,
            // while the starting code 0x00336699 has to open the dialog at red 0x99, green 0x66,
            // blue 0x33. The three different parts show a swap in either direction.
            d->setCurrentColor(QColor(1, 2, 3));
            d->accept();
        });
        QVERIFY(chooseColor(nullptr, code));
        QCOMPARE(shown, QColor(0x99, 0x66, 0x33));
        QCOMPARE(code, qint32(0x00030201));
    }
};

// The include after this line brings in the code that Qt's moc generates for the test class; it is
// needed here because the class is declared in a source file and not in a header.
KORVO_TEST_MAIN(TestMemo)
#include "tst_memo.moc"
