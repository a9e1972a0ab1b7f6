// Boxes and windows on a reception desk's small screen: a stored value shows
// from its first character, a box of two lines shows two, a grid's clipped
// text can be read whole and its columns widened, and a window (the print
// preview among them) opens within the screen.

#include "platform/report/output.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/screenfit.h"
#include "platform/widgets/storedlist.h"
#include "platform/widgets/textarea.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"
#include "tests/support/labelcheck.h"
#include "tests/support/tipcheck.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

using namespace widgets;

namespace {

// The part of a 1024x768 screen under a panel of 24 pixels at the top.
const QRect kSmallScreen(0, 24, 1024, 744);

const QString kAddress = QStringLiteral("東京都千代田区千代田一丁目一番一号長い住所のビルの二十階");   // 28 characters

// Where a line box draws its caret (the caret at the start: its first
// character is in sight when this lies at the box's left edge).
int caretLeft(const QLineEdit* box)
{
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
}

} // namespace

class TestFit : public QObject {
    Q_OBJECT

private slots:
    void fittedSize_data();
    void fittedSize();
    void previewOpensWithinTheScreen_data();
    void previewOpensWithinTheScreen();
    void windowKeptWithinTheScreen_data();
    void windowKeptWithinTheScreen();
    void storedValuesShowFromTheirStart_data();
    void storedValuesShowFromTheirStart();
    void boxBeingTypedInKeepsItsCaret();
    void sameTextAgainMovesNothing_data();
    void sameTextAgainMovesNothing();
    void everyLineBoxShowsItsStart_data();
    void everyLineBoxShowsItsStart();
    void comboTypingKeepsItsCompletion();
    void longerStoredValueIsKeptWhole();
    void tipLiesWithinTheScreen_data();
    void tipLiesWithinTheScreen();
    void cellShowsLineBreaksAsBlanks();
    void textAreaShowsTwoLines();
    void textAreaTypingIsFilteredAndLimited();
    void clippedCellShowsWholeAsTip();
    void storedListEntriesAreOneLine();
    void storedListChoiceIsTheStoredText();
    void storedListOpensWideEnough();
    void columnsWidenWithTheGridAndByHand();
    void storedLabelShowsWholeOrTips_data();
    void storedLabelShowsWholeOrTips();
    void cutBoxTipsItsWholeText_data();
    void cutBoxTipsItsWholeText();
    void editableComboShowsChoiceFromItsStart_data();
    void editableComboShowsChoiceFromItsStart();
    void storedNameBoxGivesBackTheStoredText();
};

void TestFit::fittedSize_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("corner");
    QTest::newRow("fits as it is") << QSize(600, 400) << QSize(10, 30) << QSize(600, 400) << QPoint(207, 181);
    QTest::newRow("the preview's 1000x800") << QSize(1000, 800) << QSize(10, 30) << QSize(1000, 714)
                                            << QPoint(7, 24);
    QTest::newRow("wider and taller") << QSize(1182, 900) << QSize(16, 40) << QSize(1008, 704) << QPoint(0, 24);
    QTest::newRow("no frame") << QSize(1182, 500) << QSize(0, 0) << QSize(1024, 500) << QPoint(0, 146);
}

// A window never wider or taller than the screen's free part less its
// frame, and centred there with its title bar on the screen.
void TestFit::fittedSize()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, frame);
    QFETCH(QSize, size);
    QFETCH(QPoint, corner);
    QCOMPARE(widgets::fittedSize(wanted, frame, kSmallScreen), size);
    const QPoint at = centredFrameCorner(size, frame, kSmallScreen);
    QCOMPARE(at, corner);
    QVERIFY(kSmallScreen.contains(QRect(at, size + frame)));
}

void TestFit::previewOpensWithinTheScreen_data()
{
    QTest::addColumn<QSize>("previewSize");   // twips; empty: the default
    QTest::addColumn<QString>("opener");      // "": none; "framed"; "full screen": shown without its frame
    QTest::newRow("default size") << QSize() << "";
    QTest::newRow("larger than the screen") << QSize(30000, 24000) << "";
    QTest::newRow("a small one") << QSize(6000, 4500) << "";
    QTest::newRow("opened from a framed window") << QSize() << "framed";
    QTest::newRow("opened from a full-screen window") << QSize() << "full screen";
    QTest::newRow("larger, from a full-screen window") << QSize(30000, 24000) << "full screen";
}

// The print preview opens within the screen it is shown on, its scroll bars
// and the page's foot in reach (fittedSize above: within 1024x768), and no
// larger than 1000x800 when nothing asks for a size; opened from a window
// that shows less of its frame than the preview has (maximized or full
// screen), its own frame still within the screen.
void TestFit::previewOpensWithinTheScreen()
{
    QFETCH(QSize, previewSize);
    QFETCH(QString, opener);
    QWidget openerWindow;
    if (opener == QLatin1String("framed")) {
        openerWindow.resize(300, 200);
        openerWindow.show();
    } else if (opener == QLatin1String("full screen")) {
        openerWindow.showFullScreen();
    }
    if (!opener.isEmpty())
        QVERIFY(QTest::qWaitForWindowExposed(&openerWindow));
    report::ReportDocument doc;
    doc.title = QStringLiteral("予定表");
    doc.paperSize = QSize(16838, 11906);
    doc.pageLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF());
    doc.pages.append(report::Page());
    doc.previewSize = previewSize;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect seen;
    QSize seenSize;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()));
        QWidget* dialog = QApplication::activeModalWidget();
        seen = dialog->frameGeometry();
        if (const QString dir = qEnvironmentVariable("KORVO_SHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(500);
            const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/preview-") + name + ".png");
        }
        seenSize = dialog->size();
        dialog->close();
    });
    report::showPreview(doc, opener.isEmpty() ? nullptr : &openerWindow);
    QVERIFY(!seen.isEmpty());
    QVERIFY2(area.contains(seen), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(seen.x()).arg(seen.y())
                                                  .arg(seen.width()).arg(seen.height())));
    // Room for a window manager's frame too, where no opener tells it.
    QVERIFY(!opener.isEmpty() || seenSize.width() <= area.width() - kFrameAllowance.width());
    QVERIFY(!opener.isEmpty() || seenSize.height() <= area.height() - kFrameAllowance.height());
    QVERIFY(seenSize.width() <= 1000 || !previewSize.isEmpty());
    if (!previewSize.isEmpty() && previewSize.width() / 15 < area.width() - kFrameAllowance.width()
        && previewSize.height() / 15 < area.height() - kFrameAllowance.height())
        QCOMPARE(seenSize, previewSize / 15);   // a preview that fits keeps its size
}

void TestFit::windowKeptWithinTheScreen_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");   // the frame's corner, from the area's corner
    QTest::newRow("larger than the screen") << QSize(3000, 2000) << QPoint(0, 0);
    QTest::newRow("past the right and the bottom") << QSize(300, 200) << QPoint(2000, 2000);
    QTest::newRow("the whole area, the frame not counted") << QSize() << QPoint(0, 0);
}

// A window kept within the screen opens within its available area, frame
// and all, as small as it may be; where the person moves it afterwards it
// stays.
void TestFit::windowKeptWithinTheScreen()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog window;
    window.setMinimumSize(120, 80);
    window.resize(size.isValid() ? size : area.size());
    window.move(area.topLeft() + at);
    keepWithinScreen(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect frame = window.frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    window.move(area.right() - 50, area.top());
    QCOMPARE(window.pos(), QPoint(area.right() - 50, area.top()));
}

void TestFit::storedValuesShowFromTheirStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("telephone") << "telephone" << "03-1234-5678" << "03-1234-5678";
    QTest::newRow("mobile") << "telephone" << "090-1234-5678" << "090-1234-5678";
    QTest::newRow("extension") << "telephone" << "03-1234-5678 内線123" << "03-1234-5678 内線123";
    QTest::newRow("postal code") << "postal" << "160-0023" << "160-0023";
    QTest::newRow("half a postal code") << "postal" << "160-002" << "160-002_";
    QTest::newRow("long name") << "text" << "医療法人社団長い名前の会歯科クリニック東京駅前本院" << "";
    QTest::newRow("address") << "text" << kAddress << "";
}

// A box the program fills from stored data shows the value from its first
// character, after the window has opened; a telephone number that leaves
// places empty shows no prompt after it, a postal code's places still do.
void TestFit::storedValuesShowFromTheirStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QWidget window;
    auto* first = new QLineEdit(&window);   // takes the focus
    first->setGeometry(0, 0, 80, 22);
    QLineEdit* box = nullptr;
    if (kind == QLatin1String("telephone")) {
        auto* m = new MaskBox(QStringLiteral("#############;_"), &window);
        m->setTelephoneForm(40);
        box = m;
    } else if (kind == QLatin1String("postal")) {
        box = new MaskBox(QStringLiteral("999-9999;_"), &window);
    } else {
        box = new TextBox(&window);
    }
    box->setGeometry(0, 30, 97, 21);   // the clinic's telephone box
    const auto set = [&] {
        if (auto* m = qobject_cast<MaskBox*>(box))
            m->setText(stored);
        else
            static_cast<TextBox*>(box)->setText(stored);
    };
    set();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(box->cursorPosition(), 0);
    if (!shown.isEmpty())
        QCOMPARE(box->displayText(), shown);
    // The caret at the start, the first character at the box's left.
    QVERIFY2(caretLeft(box) <= 6, qPrintable(QString::number(caretLeft(box))));
    // Set again while shown: the same.
    box->end(false);
    set();
    QCOMPARE(box->cursorPosition(), 0);
    QVERIFY(caretLeft(box) <= 6);
}

// The box being typed in keeps the caret where QLineEdit leaves it.
void TestFit::boxBeingTypedInKeepsItsCaret()
{
    TextBox box;
    box.show();
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTRY_VERIFY(box.hasFocus());
    box.setText(QStringLiteral("あいう"));
    QCOMPARE(box.cursorPosition(), 3);
}

void TestFit::sameTextAgainMovesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("anchor");   // the selection's other end; the caret itself when nothing is selected
    QTest::addColumn<int>("caret");
    QTest::newRow("text box read from its start") << "text" << true << 0 << 0;
    QTest::newRow("text box, caret put inside") << "text" << true << 9 << 9;
    QTest::newRow("text box, part selected") << "text" << true << 12 << 3;
    QTest::newRow("text box without the focus") << "text" << false << 0 << 0;
    QTest::newRow("telephone box in its free form, caret put inside") << "telephone" << true << 5 << 5;
    QTest::newRow("text area, caret put near its end") << "area" << true << 26 << 26;
    QTest::newRow("date box, caret put inside") << "date" << true << 4 << 4;
}

// A refresh that sets the value a box already shows (the book's automatic
// lookup of the patient in front of the desk) moves nothing the person reads:
// the caret, the selection and the part of the text in view stay where they
// were, with the focus or without.
void TestFit::sameTextAgainMovesNothing()
{
    QFETCH(QString, kind);
    QFETCH(bool, focused);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QWidget window;
    auto* first = new QLineEdit(&window);
    first->setGeometry(0, 0, 80, 22);
    QLineEdit* line = nullptr;
    TextArea* area = nullptr;
    std::function<void()> setAgain;
    const QString telephone = QStringLiteral("03-1234-5678 内線1234 (受付直通)");
    if (kind == QLatin1String("text")) {
        auto* t = new TextBox(&window);
        setAgain = [t] { t->setText(kAddress); };
        line = t;
    } else if (kind == QLatin1String("telephone")) {
        auto* m = new MaskBox(QStringLiteral("#############;_"), &window);
        m->setTelephoneForm(40);
        setAgain = [m, telephone] { m->setText(telephone); };
        line = m;
    } else if (kind == QLatin1String("date")) {
        auto* d = new DateBox(&window);
        d->setGeometry(0, 30, 150, 22);
        setAgain = [d] { d->setDate(QDate(2024, 5, 3)); };
        line = d->findChild<QLineEdit*>(QStringLiteral("edit"));
    } else {
        area = new TextArea(&window);
        area->setGeometry(0, 30, 130, 35);
        setAgain = [area] { area->setText(kAddress); };
    }
    if (kind == QLatin1String("text") || kind == QLatin1String("telephone"))
        line->setGeometry(0, 30, 97, 22);
    window.resize(200, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    setAgain();
    QWidget* box = line ? static_cast<QWidget*>(line) : area;
    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    // Where the person put the caret, and what the box shows then.
    int across = 0;
    int down = 0;
    if (line) {
        if (anchor == caret)
            line->setCursorPosition(caret);
        else
            line->setSelection(anchor, caret - anchor);
        line->repaint();
        across = caretLeft(line);
    } else {
        QTextCursor c = area->textCursor();
        c.setPosition(caret);
        area->setTextCursor(c);
        area->ensureCursorVisible();
        down = area->verticalScrollBar()->value();
        QVERIFY(down > 0);
    }
    if (!focused) {
        first->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(first->hasFocus());
        line->repaint();
        across = caretLeft(line);
    }
    const QString selected = line ? line->selectedText() : area->textCursor().selectedText();
    setAgain();
    box->repaint();
    if (line) {
        QCOMPARE(line->cursorPosition(), caret);
        QCOMPARE(line->selectedText(), selected);
        QCOMPARE(caretLeft(line), across);
    } else {
        QCOMPARE(area->textCursor().anchor(), anchor);
        QCOMPARE(area->textCursor().position(), caret);
        QCOMPARE(area->verticalScrollBar()->value(), down);
    }
    QCOMPARE(box->hasFocus(), focused);
}

void TestFit::everyLineBoxShowsItsStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain box, not focused") << "plain";
    QTest::newRow("editable combo box") << "combo";
    QTest::newRow("combo box item chosen") << "comboItem";
    QTest::newRow("plain box set while it has the focus") << "focused";
    QTest::newRow("text box set while it has the focus") << "focusedTextBox";
    QTest::newRow("box Tab leaves") << "tabLeaves";
    QTest::newRow("box Tab arrives at") << "tabArrives";
}

// Every one-line box of a window (plain QLineEdit, the line of an editable
// combo box, TextBox) shows a stored value longer than itself from its first
// character: set while it is not typed in, set while it has the focus (the
// whole value selected from its end to its start, so that typing still
// replaces it), as Tab arrives at it, and once the focus leaves it.
void TestFit::everyLineBoxShowsItsStart()
{
    QFETCH(QString, kind);
    QWidget window;
    auto* first = new QLineEdit(&window);
    first->setGeometry(0, 0, 80, 22);
    QLineEdit* box = nullptr;
    QComboBox* combo = nullptr;
    if (kind.startsWith(QLatin1String("combo"))) {
        combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->setGeometry(0, 30, 120, 22);
        box = combo->lineEdit();
    } else if (kind == QLatin1String("focusedTextBox")) {
        box = new TextBox(&window);
        box->setGeometry(0, 30, 97, 22);
    } else {
        box = new QLineEdit(&window);
        box->setGeometry(0, 30, 97, 22);
    }
    auto* last = new QLineEdit(&window);
    last->setGeometry(0, 60, 80, 22);
    window.resize(200, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString value = kAddress;
    const int n = int(value.size());
    auto setValue = [&] {
        if (kind == QLatin1String("combo"))
            combo->setEditText(value);
        else if (kind == QLatin1String("comboItem")) {
            combo->addItem(QStringLiteral("短い"));
            combo->addItem(value);
            combo->setCurrentIndex(1);
        } else if (auto* t = qobject_cast<TextBox*>(box))
            t->setText(value);
        else
            box->setText(value);
    };
    if (kind.startsWith(QLatin1String("focused"))) {
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        setValue();
        QCOMPARE(box->text(), value);
        QCOMPARE(box->cursorPosition(), 0);
        QCOMPARE(box->selectedText(), value);   // typing replaces it, as after Tab
        QVERIFY(caretLeft(box) <= 6);
        return;
    }
    first->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(first->hasFocus());
    setValue();
    QCOMPARE(box->text(), value);
    QCOMPARE(box->cursorPosition(), 0);
    QVERIFY2(caretLeft(box) <= 6, qPrintable(QString::number(caretLeft(box))));
    if (kind == QLatin1String("tabLeaves")) {
        box->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(box->hasFocus());
        box->end(false);
        testsupport::typeKeys(box, QStringLiteral("様"));
        QCOMPARE(box->cursorPosition(), n + 1);
        QTest::keyClick(box, Qt::Key_Tab);
        QTRY_VERIFY(last->hasFocus());
        QCOMPARE(box->text(), value + QStringLiteral("様"));
        QCOMPARE(box->cursorPosition(), 0);
        QVERIFY(caretLeft(box) <= 6);
    } else if (kind == QLatin1String("tabArrives")) {
        QTest::keyClick(first, Qt::Key_Tab);
        QTRY_VERIFY(box->hasFocus());
        QTRY_COMPARE(box->cursorPosition(), 0);
        QCOMPARE(box->selectedText(), value);
        QVERIFY(caretLeft(box) <= 6);
    }
}

// Typing into an editable combo box with a long item: its inline completion
// works as before (what was typed stays, the completed part selected).
void TestFit::comboTypingKeepsItsCompletion()
{
    QComboBox combo;
    combo.setEditable(true);
    combo.setInsertPolicy(QComboBox::NoInsert);
    const QString care = QStringLiteral("定期検診と歯石除去と歯周病の検査と説明");
    combo.addItem(QStringLiteral("抜歯"));
    combo.addItem(care);
    combo.setCurrentIndex(-1);
    combo.setEditText(QString());
    combo.resize(120, 22);
    combo.show();
    QApplication::setActiveWindow(&combo);
    QVERIFY(QTest::qWaitForWindowActive(&combo));
    combo.lineEdit()->setFocus();
    QTRY_VERIFY(combo.lineEdit()->hasFocus());
    testsupport::typeKeys(combo.lineEdit(), QStringLiteral("定期"));
    QCOMPARE(combo.lineEdit()->text(), care);
    QCOMPARE(combo.lineEdit()->selectedText(), care.mid(2));
    testsupport::typeKeys(combo.lineEdit(), QStringLiteral("X"));
    QCOMPARE(combo.lineEdit()->text(), QStringLiteral("定期X"));
}

// A stored value longer than a box's limit opens whole and stays whole; only
// typing is held to the limit.
void TestFit::longerStoredValueIsKeptWhole()
{
    const QString subject = QString(55, QChar(u'件'));
    TextBox box;
    box.setMaxLength(40);
    box.setText(subject);
    QCOMPARE(box.text(), subject);
    box.show();
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTRY_VERIFY(box.hasFocus());
    box.end(false);
    testsupport::typeKeys(&box, QStringLiteral("追加"));
    QCOMPARE(box.text(), subject);   // nothing more fits
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), subject.left(54));
    box.setText(QString());
    testsupport::typeKeys(&box, QString(45, QChar(u'字')));
    QCOMPARE(box.text(), QString(40, QChar(u'字')));   // typing stops at the limit
}

void TestFit::tipLiesWithinTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("multiLine");
    QTest::newRow("a failed mail's note")
        << QStringLiteral("送信できませんでした：550 5.1.1 宛先のメールボックスが見つかりません (user unknown)") << 0;
    QTest::newRow("wider than the screen") << QString(150, QChar(u'長')) << 0;
    QTest::newRow("wrapped by the window")
        << QStringLiteral("ID：00000001  医師氏名：山田 太郎  電話番号：03-1234-5678  内容：定期検診と歯石除去") << 1;
}

// A tip at the screen's right or bottom edge lies within the screen's free
// area: moved left, above the pointer, and a text wider than the screen
// wraps at its width.
void TestFit::tipLiesWithinTheScreen()
{
    QFETCH(QString, text);
    QFETCH(int, multiLine);
    Grid g;
    g.setColCount(1);
    g.setRowCount(1);
    g.setText(1, 1, QStringLiteral("備考"));
    connect(&g, &Grid::textTipFetch, &g, [&](int, int, TextTip* tip) {
        tip->text = text;
        tip->show = true;
        tip->multiLine = multiLine;
        tip->width = 4000;
    });
    g.setTipsEnabled(true);
    g.resize(200, 100);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint pointers[] = {QPoint(area.right() - 1, area.center().y()), area.bottomRight() - QPoint(1, 1),
                               QPoint(area.left() + 1, area.bottom() - 1), area.center()};
    for (const QPoint& at : pointers) {
        QVERIFY(g.showTip(1, 1, at));
        const QRect tip = g.tipLabel()->frameGeometry();
        QVERIFY2(area.contains(tip), qPrintable(QStringLiteral("pointer %1,%2: tip %3,%4 %5x%6 in %7x%8")
                                                    .arg(at.x()).arg(at.y()).arg(tip.x()).arg(tip.y())
                                                    .arg(tip.width()).arg(tip.height())
                                                    .arg(area.width()).arg(area.height())));
        // Never under the pointer, where it would take the mouse from the grid.
        if (tip.height() < area.height() / 2)
            QVERIFY(!tip.contains(at));
    }
    g.hideTip();
}

// A line break or a control character in a cell's text is a blank: the
// cell is one line, measured and tipped as one.
void TestFit::cellShowsLineBreaksAsBlanks()
{
    Grid g;
    g.setColCount(2);
    g.setRowCount(2);
    g.setColWidth(-1, 60);
    g.resize(300, 100);
    g.setText(1, 1, QStringLiteral("山田\n太郎\u0007次郎三郎四郎"));
    g.setText(2, 1, QStringLiteral("山田\n太郎"));
    tipClippedCells(&g);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QVERIFY(isCellClipped(g, 1, 1));
    QVERIFY(g.showTip(1, 1, QPoint(10, 10)));
    QCOMPARE(g.tipText(), QStringLiteral("山田 太郎 次郎三郎四郎"));
    g.hideTip();
    g.setColWidth(2, QFontMetrics(g.font()).horizontalAdvance(QStringLiteral("山田 太郎")) + 6);
    QVERIFY(!isCellClipped(g, 2, 1));

    // Painted as the same text with blanks: one line in its row.
    g.setRowCount(3);
    g.setText(1, 3, QStringLiteral("山田\n太郎"));
    g.setText(2, 3, QStringLiteral("山田 太郎"));
    g.setColWidth(1, g.colWidth(2));
    QCoreApplication::processEvents();
    const QImage shot = g.viewport()->grab().toImage();
    const QRect broken = g.visualRect(g.model()->index(2, 0));
    const QRect blank = g.visualRect(g.model()->index(2, 1));
    QCOMPARE(broken.size(), blank.size());
    QCOMPARE(shot.copy(broken), shot.copy(blank));
}

// A box two lines tall shows a long address over two lines from its start;
// Enter types no line break.
void TestFit::textAreaShowsTwoLines()
{
    TextArea box;
    box.setGeometry(100, 100, 257, 35);   // the clinic's address box: 3855 x 525 twips
    box.setText(kAddress);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.text(), kAddress);
    QCOMPARE(box.cursorPosition(), 0);
    QCOMPARE(box.verticalScrollBar()->value(), 0);
    const QTextLayout* layout = box.document()->firstBlock().layout();
    QVERIFY(layout->lineCount() >= 2);
    // Both lines lie within the box.
    const qreal bottom = box.document()->documentMargin() + layout->lineAt(1).rect().bottom();
    QVERIFY2(bottom <= box.viewport()->height() + 1, qPrintable(QStringLiteral("%1 > %2").arg(bottom)
                                                                     .arg(box.viewport()->height())));
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTRY_VERIFY(box.hasFocus());
    box.setCursorPosition(3);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.text(), kAddress);
}

void TestFit::textAreaTypingIsFilteredAndLimited()
{
    TextArea box;
    box.setCharClasses(text::CharClasses(text::CharClass::FullWidth));
    box.setMaxBytes(8);
    box.show();
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTRY_VERIFY(box.hasFocus());
    testsupport::typeKeys(&box, QStringLiteral("ｱいA"));
    QCOMPARE(box.text(), QStringLiteral("アいＡ"));
    // Past the limit: cut at a character, the rest kept.
    box.setCursorPosition(1);
    testsupport::typeKeys(&box, QStringLiteral("かき"));
    QCOMPARE(box.text(), QStringLiteral("アかいＡ"));
    QCOMPARE(box.cursorPosition(), 2);
    // A pasted line break is left out.
    box.selectAll();
    box.insertPlainText(QStringLiteral("一\n二"));
    QCOMPARE(box.text(), QStringLiteral("一二"));
    // The program's value is neither filtered nor cut.
    box.setText(QStringLiteral("abcdefghijklmnop"));
    QCOMPARE(box.text(), QStringLiteral("abcdefghijklmnop"));
}

// A cell whose text its column cuts shows the whole text as a tip; a cell
// that shows it whole gives none, and the window's own tip comes first.
void TestFit::clippedCellShowsWholeAsTip()
{
    Grid g;
    g.setColCount(3);
    g.setRowCount(2);
    g.setColWidth(-1, 60);
    g.resize(300, 100);
    const QString name = QStringLiteral("長い名前の患者さん二十文字になるまで続く名");
    g.setText(1, 1, name);
    g.setText(2, 1, QStringLiteral("短い"));
    g.setText(3, 1, name);
    connect(&g, &Grid::textTipFetch, &g, [](int col, int, TextTip* tip) {
        if (col == 3) {
            tip->text = QStringLiteral("窓の案内");
            tip->show = true;
        }
    });
    tipClippedCells(&g);
    QVERIFY(g.tipsEnabled());
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QVERIFY(isCellClipped(g, 1, 1));
    QVERIFY(!isCellClipped(g, 2, 1));
    QVERIFY(!isCellClipped(g, 1, 2));   // empty
    QVERIFY(g.showTip(1, 1, QPoint(10, 10)));
    QCOMPARE(g.tipText(), name);
    QVERIFY(!g.showTip(2, 1, QPoint(10, 10)));
    QVERIFY(g.showTip(3, 1, QPoint(10, 10)));
    QCOMPARE(g.tipText(), QStringLiteral("窓の案内"));
    // Widened until it shows the text: no tip.
    g.setColWidth(1, QFontMetrics(g.font()).horizontalAdvance(name) + 6);
    QVERIFY(!isCellClipped(g, 1, 1));
    QVERIFY(!g.showTip(1, 1, QPoint(10, 10)));
    g.hideTip();
}

// A stored name with line breaks, a tab or a bell is one entry, shown on one
// line; the stored text stays with it.
void TestFit::storedListEntriesAreOneLine()
{
    QComboBox box;
    const QStringList stored{QStringLiteral("義歯\n調整"), QStringLiteral("\r\n山田\t先生\u0007"), QStringLiteral("検診")};
    for (int i = 0; i < stored.size(); ++i)
        addStoredItem(&box, stored.at(i), i + 1);
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.itemText(0), QStringLiteral("義歯 調整"));
    QCOMPARE(box.itemText(1), QStringLiteral("山田 先生 "));
    QCOMPARE(box.itemText(2), QStringLiteral("検診"));
    for (int i = 0; i < stored.size(); ++i) {
        QCOMPARE(storedText(&box, i), stored.at(i));
        QCOMPARE(box.itemData(i).toInt(), i + 1);
    }
    QCOMPARE(storedText(&box, 3), QString());
    QCOMPARE(storedText(&box, -1), QString());
    // An entry added otherwise gives its shown text.
    box.addItem(QStringLiteral("指定なし"), 0);
    QCOMPARE(storedText(&box, 3), QStringLiteral("指定なし"));
}

// What acts on a choice reads the stored text: chosen from the list, or its
// line typed into an editable box; other typed text is taken as typed.
void TestFit::storedListChoiceIsTheStoredText()
{
    for (const bool editable : {false, true}) {
        QComboBox box;
        box.setEditable(editable);
        addStoredItem(&box, QStringLiteral("義歯\n調整"), 1);
        addStoredItem(&box, QStringLiteral("抜歯"), 2);
        box.setCurrentIndex(0);
        QCOMPARE(box.currentText(), QStringLiteral("義歯 調整"));
        QCOMPARE(currentStoredText(&box), QStringLiteral("義歯\n調整"));
        box.setCurrentIndex(1);
        QCOMPARE(currentStoredText(&box), QStringLiteral("抜歯"));
        box.setCurrentIndex(-1);
        QCOMPARE(currentStoredText(&box), QString());
        if (!editable)
            continue;
        box.setEditText(QStringLiteral("義歯 調整"));
        QCOMPARE(currentStoredText(&box), QStringLiteral("義歯\n調整"));
        box.setCurrentIndex(1);
        box.setEditText(QStringLiteral("抜歯と清掃"));
        QCOMPARE(currentStoredText(&box), QStringLiteral("抜歯と清掃"));
    }
}

// The open list is as wide as its longest entry, so a name of 20 characters
// reads whole; the closed box too narrow for it gives it as its tip.
void TestFit::storedListOpensWideEnough()
{
    QWidget window;
    window.resize(400, 300);
    auto* box = new QComboBox(&window);
    box->setGeometry(10, 10, 120, 24);
    const QString longName = QStringLiteral("勅使河原　左衛門三郎之助右衛門太夫兵衛守");
    addStoredItem(box, QStringLiteral("検診"), 1);
    addStoredItem(box, longName, 2);
    fitPopup(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int need = QFontMetrics(box->view()->font()).horizontalAdvance(longName);
    QVERIFY2(box->view()->minimumWidth() > need, qPrintable(QString::number(box->view()->minimumWidth())));
    QCOMPARE(box->itemData(1, Qt::ToolTipRole), QVariant());
    // The closed box cutting the name gives it whole as its tip.
    auto tipOf = [box] {
        QToolTip::hideText();
        QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipOf(), QString());
    box->setCurrentIndex(1);
    QCOMPARE(tipOf(), longName);
    box->setCurrentIndex(0);
    QCOMPARE(tipOf(), QString());
    QToolTip::hideText();
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(box->view()->width() > need);
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        box->view()->window()->grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/stored-list.png"));
    box->hidePopup();
}

// The stretch columns share the room the grid has beyond its columns, in
// the proportion of their widths, and never go below them; every column can
// be dragged, and a dragged one keeps its width.
void TestFit::columnsWidenWithTheGridAndByHand()
{
    Grid g;
    g.setColCount(4);
    g.setRowCount(3);
    g.setRowHeadersVisible(false);
    g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int widths[] = {50, 100, 60, 200};
    for (int c = 1; c <= 4; ++c)
        g.setColWidth(c, widths[c - 1]);
    auto* columns = new GridColumns(&g, {2, 4});
    QCOMPARE(g.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    g.resize(410 + 2 * g.frameWidth(), 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCOMPARE(g.viewport()->width(), 410);
    QCOMPARE(g.colWidth(1), 50);
    QCOMPARE(g.colWidth(2), 100);
    QCOMPARE(g.colWidth(3), 60);
    QCOMPARE(g.colWidth(4), 200);

    g.resize(710 + 2 * g.frameWidth(), 200);
    QTRY_COMPARE(g.viewport()->width(), 710);
    QCOMPARE(g.colWidth(1), 50);
    QCOMPARE(g.colWidth(2), 200);   // 300 more: a third
    QCOMPARE(g.colWidth(3), 60);
    QCOMPARE(g.colWidth(4), 400);   // and two thirds
    QCOMPARE(g.horizontalScrollBar()->maximum(), 0);

    // Narrower than the columns: back to their widths, the grid scrolls.
    g.resize(300 + 2 * g.frameWidth(), 200);
    QTRY_COMPARE(g.colWidth(2), 100);
    QCOMPARE(g.colWidth(4), 200);

    // Dragged by hand (the header's border moved): that width stays.
    g.resize(710 + 2 * g.frameWidth(), 200);
    QTRY_COMPARE(g.colWidth(2), 200);
    g.horizontalHeader()->resizeSection(1, 150);
    QCOMPARE(g.colWidth(2), 150);
    QCOMPARE(g.colWidth(4), 450);   // the rest of the room
    g.horizontalHeader()->resizeSection(0, 80);
    QCOMPARE(g.colWidth(1), 80);
    QCOMPARE(g.colWidth(4), 420);
    // The window's width of a stretch column is its least.
    columns->setBaseWidth(4, 500);
    QCOMPARE(g.colWidth(4), 500);
}

namespace {

const QString kLongPatient = QStringLiteral("東海林左衛門之丞右京太夫兵衛守長谷川一二三四五六七八九十百千");   // 30

} // namespace

void TestFit::storedLabelShowsWholeOrTips_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("whole");
    QTest::newRow("short name") << QStringLiteral("山田 太郎") << QStringLiteral("山田 太郎") << true;
    QTest::newRow("30 characters") << kLongPatient << kLongPatient << false;
    QTest::newRow("line break and tab") << QStringLiteral("\r\n山田\r\n\t花子\n") << QStringLiteral("山田  花子") << true;
    QTest::newRow("markup is a name") << QStringLiteral("<b>山田</b>") << QStringLiteral("<b>山田</b>") << true;
    QTest::newRow("number") << QStringLiteral("00001234") << QStringLiteral("00001234") << true;
}

// A label filled with a stored value shows it on one line as it is when it
// fits, else its start cut with "…" and the whole line as its tip; it fits
// again when it is widened or narrowed.
void TestFit::storedLabelShowsWholeOrTips()
{
    QFETCH(QString, stored);
    QFETCH(QString, line);
    QFETCH(bool, whole);
    QWidget window;
    auto* label = new QLabel(&window);
    label->setFrameShape(QFrame::Box);
    label->setGeometry(10, 10, 120, 21);   // the booking dialog's name, as designed
    setStoredText(label, stored);
    window.resize(500, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(storedLine(label), line);
    QCOMPARE(showsWhole(label), whole);
    if (whole) {
        QCOMPARE(testsupport::labelShowsWhole(*label, line), QString());
        QCOMPARE(label->toolTip(), QString());
        QCOMPARE(testsupport::tipAt(label), QString());
    } else {
        // Its start, as much as fits, then "…".
        const QString shown = label->text();
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 4, qPrintable(shown));
        QVERIFY(line.startsWith(shown.chopped(1)));
        QCOMPARE(testsupport::labelShowsWhole(*label, shown), QString());
        QCOMPARE(label->toolTip(), line);
        QCOMPARE(testsupport::tipAt(label), line);
    }
    // Wide enough: whole, no tip; narrow again: cut again.
    label->resize(labelWidthFor(label, line), label->height());
    QVERIFY(showsWhole(label));
    QCOMPARE(testsupport::labelShowsWhole(*label, line), QString());
    QCOMPARE(label->toolTip(), QString());
    label->resize(40, label->height());
    QVERIFY(!showsWhole(label));
    QCOMPARE(label->toolTip(), line);
    // A larger font is fitted too.
    label->resize(labelWidthFor(label, line), label->height());
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    label->setFont(big);
    QVERIFY(!showsWhole(label));
    QCOMPARE(label->toolTip(), line);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Filled again, selectable (the label then has a child of its own): the
    // same, once.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(window.font());
    setStoredText(label, stored);
    setStoredText(label, stored);
    QCOMPARE(storedLine(label), line);
    QCOMPARE(showsWhole(label), label->toolTip().isEmpty());
}

void TestFit::cutBoxTipsItsWholeText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    const QString tel = QStringLiteral("03-1234-5678 内線 1234 (受付直通)");
    QTest::newRow("long name") << "plain" << kLongPatient << kLongPatient;
    QTest::newRow("short name") << "plain" << QStringLiteral("山田") << QString();
    QTest::newRow("text box") << "textbox" << kLongPatient << kLongPatient;
    QTest::newRow("telephone with extension") << "telephone" << tel << tel;
    QTest::newRow("password") << "password" << kLongPatient << QString();
    QTest::newRow("the window's own tip") << "owntip" << kLongPatient << QStringLiteral("窓の案内");
    QTest::newRow("editable combo box") << "combo" << kLongPatient << kLongPatient;
    QTest::newRow("editable combo box, short") << "combo" << QStringLiteral("検診") << QString();
}

// A one-line box that cannot show its text whole gives it whole as its tip;
// a box that shows it whole, a password and a box with a tip of its own give
// no other.
void TestFit::cutBoxTipsItsWholeText()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QWidget window;
    window.resize(300, 60);
    QLineEdit* box = nullptr;
    QWidget* pointed = nullptr;
    if (kind == QLatin1String("combo")) {
        auto* combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->setGeometry(10, 10, 120, 22);
        combo->setEditText(text);
        box = combo->lineEdit();
        pointed = box;
    } else if (kind == QLatin1String("textbox")) {
        auto* t = new TextBox(&window);
        t->setText(text);
        box = t;
    } else if (kind == QLatin1String("telephone")) {
        auto* m = new MaskBox(QStringLiteral("#############;_"), &window);
        m->setTelephoneForm(40);
        m->setText(text);
        box = m;
    } else {
        box = new QLineEdit(text, &window);
        if (kind == QLatin1String("password"))
            box->setEchoMode(QLineEdit::Password);
        if (kind == QLatin1String("owntip"))
            box->setToolTip(QStringLiteral("窓の案内"));
    }
    if (!pointed) {
        box->setGeometry(10, 10, 97, 21);
        pointed = box;
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(testsupport::tipAt(pointed), tip);
}

void TestFit::editableComboShowsChoiceFromItsStart_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("chosen while it has the focus") << "chosen";
    QTest::newRow("chosen by key") << "key";
    QTest::newRow("Tab arrives") << "tabArrives";
    QTest::newRow("Tab leaves") << "tabLeaves";
    QTest::newRow("the window opens with it") << "opens";
}

// The line of an editable combo box shows a long choice from its first
// character however the desk comes to it: chosen while the box has the
// focus (the whole text selected from its end, so typing replaces it), as Tab
// arrives, once Tab leaves, and when a dialog opens with the box first.
void TestFit::editableComboShowsChoiceFromItsStart()
{
    QFETCH(QString, way);
    const QString care = QStringLiteral("歯周病定期検診及び歯石除去並びに歯面清掃");
    QDialog window;
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(10, 10, 207, 22);   // the booking dialog's 次回内容
    combo->addItem(QStringLiteral("検診"));
    combo->addItem(care);
    auto* last = new QLineEdit(&window);
    last->setGeometry(10, 40, 80, 22);
    window.resize(300, 80);
    QLineEdit* line = combo->lineEdit();
    auto fromStart = [&] {
        return line->cursorPosition() == 0 && caretLeft(line) <= 6;
    };
    if (way == QLatin1String("opens"))
        combo->setCurrentIndex(1);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(combo->hasFocus());
    if (way == QLatin1String("opens")) {
        QTRY_VERIFY(fromStart());
        QCOMPARE(line->text(), care);
        return;
    }
    if (way == QLatin1String("chosen")) {
        combo->setCurrentIndex(1);
    } else if (way == QLatin1String("key")) {
        combo->setCurrentIndex(0);
        QTest::keyClick(combo, Qt::Key_Down);
    } else {
        combo->setCurrentIndex(1);
        QTest::keyClick(combo, Qt::Key_Tab);
        QTRY_VERIFY(last->hasFocus());
        if (way == QLatin1String("tabArrives"))
            QTest::keyClick(last, Qt::Key_Backtab);
    }
    if (way == QLatin1String("tabLeaves")) {
        QTRY_VERIFY(fromStart());
        QCOMPARE(line->text(), care);
        return;
    }
    QTRY_VERIFY(combo->hasFocus());
    QCOMPARE(line->text(), care);
    QTRY_VERIFY2(fromStart(), qPrintable(QString::number(line->cursorPosition())));
    QCOMPARE(line->selectedText(), care);
    // Typing replaces the choice.
    testsupport::typeKeys(line, QStringLiteral("X"));
    QCOMPARE(line->text(), QStringLiteral("X"));
}

// A box showing a stored name shows it on one line (a leading tab a blank, no
// wide gap) and gives back the stored text byte for byte until the desk edits
// it; then what was typed.
void TestFit::storedNameBoxGivesBackTheStoredText()
{
    QLineEdit box;
    box.resize(129, 21);
    const QString stored = QStringLiteral("\t創立記念日\r\n");
    setStoredText(&box, stored);
    QCOMPARE(box.text(), QStringLiteral(" 創立記念日"));
    QCOMPARE(storedText(&box), stored);
    // The name's first character lies one blank from the box's start.
    const QFontMetrics fm(box.font());
    QVERIFY(fm.horizontalAdvance(box.displayText()) < fm.horizontalAdvance(QStringLiteral("創立記念日")) * 3 / 2);
    box.show();
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTRY_VERIFY(box.hasFocus());
    box.end(false);
    testsupport::typeKeys(&box, QStringLiteral("祭"));
    QCOMPARE(storedText(&box), QStringLiteral(" 創立記念日祭"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(storedText(&box), stored);   // shown as the program put it again
    // Another stored value replaces the first; a plain box gives its text.
    setStoredText(&box, QStringLiteral("休診"));
    QCOMPARE(storedText(&box), QStringLiteral("休診"));
    QLineEdit plain(QStringLiteral("a\tb"));
    QCOMPARE(storedText(&plain), QStringLiteral("a\tb"));
}

std::unique_ptr<QObject> makeFitTests()
{
    return std::make_unique<TestFit>();
}

#include "tst_fit.moc"
