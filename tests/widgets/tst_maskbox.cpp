// The masked box: its prompt, its value and where the caret stands when the
// box takes the focus or is clicked.

#include "platform/widgets/maskbox.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace widgets;

class TestMaskBox : public QObject {
    Q_OBJECT

private slots:
    void typedAtOnce_data();
    void typedAtOnce();
    void caretOnFocus_data();
    void caretOnFocus();
    void clickBehindTheTypedPlaces();
    void typedAfterTheProgramEmptiedIt();
    void valueOfAnEmptyBox();
    void storedValueShownWhole_data();
    void storedValueShownWhole();
    void typedPastTheMask_data();
    void typedPastTheMask();
    void freeFormOnlyForStoredValues();
    void telephoneTakenHalfWidth_data();
    void telephoneTakenHalfWidth();
    void telephoneRefusedVisibly_data();
    void telephoneRefusedVisibly();
    void storedTelephoneShowsItsStart();
};

namespace {

// A window of two boxes shown and active, the first one holding `text`.
struct Window {
    QDialog dlg;
    MaskBox* first;
    MaskBox* second;
    Window(const QString& mask, const QString& text)
    {
        auto* layout = new QVBoxLayout(&dlg);
        first = new MaskBox(mask, &dlg);
        second = new MaskBox(mask, &dlg);
        layout->addWidget(first);
        layout->addWidget(second);
        first->setText(text);
        second->setText(text);
        first->setCursorPosition(first->displayText().size());   // as setText leaves it
    }
    bool open()
    {
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        return QTest::qWaitForWindowActive(&dlg);
    }
};

} // namespace

void TestMaskBox::typedAtOnce_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("value");
    QTest::newRow("time with its colon") << "99:99;_" << "14:00" << "14:00" << "14:00";
    QTest::newRow("time digits only") << "99:99;_" << "1400" << "14:00" << "14:00";
    QTest::newRow("time half typed") << "99:99;_" << "9" << "9_:__" << "9:";
    QTest::newRow("postal code digits") << "999-9999;_" << "1600023" << "160-0023" << "160-0023";
    QTest::newRow("postal code with hyphen") << "999-9999;_" << "160-0023" << "160-0023" << "160-0023";
    QTest::newRow("telephone with hyphens") << "#############;_" << "03-1234-5678" << "03-1234-5678_"
                                            << "03-1234-5678";
    QTest::newRow("telephone refuses letters") << "#############;_" << "090abc1234" << "0901234______"
                                               << "0901234";
}

// The window opens with the focus in an empty box: what is typed straight away
// lands in its places.
void TestMaskBox::typedAtOnce()
{
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, value);
    Window w(mask, QString());
    QVERIFY(w.open());
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    QCOMPARE(w.first->cursorPosition(), 0);
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(w.first->displayText(), shown);
    QCOMPARE(w.first->value(), value);
}

void TestMaskBox::caretOnFocus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("caret");
    QTest::newRow("empty, by Tab") << QString() << int(Qt::TabFocusReason) << 0;
    QTest::newRow("empty, by the program") << QString() << int(Qt::OtherFocusReason) << 0;
    QTest::newRow("hours typed") << "14:" << int(Qt::TabFocusReason) << 3;
    QTest::newRow("full: the start") << "14:30" << int(Qt::BacktabFocusReason) << 0;
}

void TestMaskBox::caretOnFocus()
{
    QFETCH(QString, text);
    QFETCH(int, reason);
    QFETCH(int, caret);
    Window w(QStringLiteral("99:99;_"), text);
    QVERIFY(w.open());
    w.second->setFocus(Qt::FocusReason(reason));
    QTRY_VERIFY(w.second->hasFocus());
    QCOMPARE(w.second->cursorPosition(), caret);
    QVERIFY(!w.second->hasSelectedText());
}

void TestMaskBox::clickBehindTheTypedPlaces()
{
    Window w(QStringLiteral("99:99;_"), QStringLiteral("1"));
    QVERIFY(w.open());
    const int right = w.second->width() - 4;
    QTest::mouseClick(w.second, Qt::LeftButton, {}, QPoint(right, w.second->height() / 2));
    QTRY_VERIFY(w.second->hasFocus());
    QCOMPARE(w.second->cursorPosition(), 1);   // right after the "1"
    QTest::keyClicks(w.second, QStringLiteral("030"));
    QCOMPARE(w.second->value(), QStringLiteral("10:30"));
    // A click on a filled place stays there (to correct it).
    QTest::mouseClick(w.second, Qt::LeftButton, {}, QPoint(2, w.second->height() / 2));
    QCOMPARE(w.second->cursorPosition(), 0);
}

// The program empties the focused box (as a window clearing itself for the
// next entry): what is typed next still lands from the first place.
void TestMaskBox::typedAfterTheProgramEmptiedIt()
{
    Window w(QStringLiteral("#############;_"), QStringLiteral("03-1234-5678"));
    QVERIFY(w.open());
    w.first->setFocus();
    QTRY_VERIFY(w.first->hasFocus());
    w.first->setText(QString());
    w.first->end(false);
    QTest::keyClicks(w.first, QStringLiteral("045-111-2222"));
    QCOMPARE(w.first->value(), QStringLiteral("045-111-2222"));
}

void TestMaskBox::valueOfAnEmptyBox()
{
    MaskBox box(QStringLiteral("999-9999;_"));
    QCOMPARE(box.displayText(), QStringLiteral("___-____"));
    QCOMPARE(box.value(), QString());
    QVERIFY(!box.value().isNull());   // stored as an empty text, not Null
    QCOMPARE(box.firstEmptyPlace(), 0);
    box.setText(QStringLiteral("1600023"));
    QCOMPARE(box.displayText(), QStringLiteral("160-0023"));
    QCOMPARE(box.firstEmptyPlace(), -1);
    box.clear();
    QCOMPARE(box.value(), QString());
}

// A telephone box: 13 places of digits and signs, and the telephone form of 20
// characters for what they cannot hold.
void TestMaskBox::storedValueShownWhole_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("free");
    QTest::newRow("fills the places") << "0312-345-6789" << false;
    QTest::newRow("leaves places empty") << "03-1234-5678" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("longer than the places") << "+81-90-1234-5678" << true;
    QTest::newRow("extension in kanji") << "03-1234-5678 内線12" << true;
    QTest::newRow("extension after #") << "0312345678#12" << true;
    QTest::newRow("brackets") << "(03)1234-5678" << true;
    QTest::newRow("full-width digits and hyphens") << "０３－１２３４－５６７８" << true;
    QTest::newRow("longer than the free form") << "03-1234-5678 内線1234567" << true;
}

// What the program sets is shown and given back whole, never cut or filtered.
void TestMaskBox::storedValueShownWhole()
{
    QFETCH(QString, stored);
    QFETCH(bool, free);
    MaskBox box(QStringLiteral("#############;_"));
    box.setTelephoneForm(20);
    box.setText(stored);
    QCOMPARE(box.value(), stored);
    QCOMPARE(box.isFree(), free);
    if (!free)
        QCOMPARE(box.inputMask(), QStringLiteral("#############;_"));
    // A whole number shows no prompt after it, and from its start.
    if (!stored.isEmpty())
        QVERIFY(!box.displayText().contains(QLatin1Char('_')));
    QCOMPARE(box.cursorPosition(), 0);
    // Set again to a value that fills the places: the mask is back.
    box.setText(QStringLiteral("0451-111-2222"));
    QVERIFY(!box.isFree());
    QCOMPARE(box.displayText(), QStringLiteral("0451-111-2222"));
    QCOMPARE(box.cursorPosition(), 0);
    // Emptied by the program: the places for typing.
    box.setText(QString());
    QVERIFY(!box.isFree());
    QCOMPARE(box.displayText(), QStringLiteral("_____________"));
}

void TestMaskBox::typedPastTheMask_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");
    QTest::newRow("fits the places") << "03-1234-5678" << "03-1234-5678";
    QTest::newRow("country code") << "+81-90-1234-5678" << "+81-90-1234-5678";
    QTest::newRow("brackets") << "(03)1234-5678" << "(03)1234-5678";
    QTest::newRow("extension") << "0312345678#12" << "0312345678#12";
    QTest::newRow("extension, spelt") << "03-1234-5678 ext.12" << "03-1234-5678 ext.12";
    QTest::newRow("up to 20 characters") << "0312345678901234567890" << "03123456789012345678";
    QTest::newRow("letters refused") << "090abc1234" << "0901234";
}

// Typing starts in the 13 places; a character they refuse, or one more than
// they hold, goes on in the telephone form.
void TestMaskBox::typedPastTheMask()
{
    QFETCH(QString, typed);
    QFETCH(QString, value);
    Window w(QStringLiteral("#############;_"), QString());
    w.first->setTelephoneForm(20);
    QVERIFY(w.open());
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    QTest::keyClicks(w.first, typed);
    QCOMPARE(w.first->value(), value);
    // Emptied and left: the places are back for the next number.
    w.first->selectAll();
    QTest::keyClick(w.first, Qt::Key_Delete);
    QTest::keyClick(w.first, Qt::Key_Tab);
    QTRY_VERIFY(w.second->hasFocus());
    QCOMPARE(w.first->displayText(), QStringLiteral("_____________"));
}

// A postal-code box shows a stored code of another form whole, but typing
// stays in its places.
void TestMaskBox::freeFormOnlyForStoredValues()
{
    Window w(QStringLiteral("999-9999;_"), QString());
    w.first->setFreeForm([](QChar c) { return c.isDigit() || c == QLatin1Char('-'); }, 10, false);
    w.first->setText(QStringLiteral("1234-56789"));
    QCOMPARE(w.first->value(), QStringLiteral("1234-56789"));
    QVERIFY(w.first->isFree());
    w.first->setText(QString());
    QVERIFY(w.open());
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    QTest::keyClicks(w.first, QStringLiteral("160002399"));
    QCOMPARE(w.first->value(), QStringLiteral("160-0023"));
    QVERIFY(!w.first->isFree());
}

namespace {

// A window of two telephone boxes of 20 characters, the first one focused,
// whose refusals are told as "not <characters>" and "long <length>".
struct TelephoneWindow : Window {
    QStringList notices;   // what the entry refusal notice told
    EntryRefusalNotice before;
    TelephoneWindow() : Window(QStringLiteral("#############;_"), QString())
    {
        for (MaskBox* box : {first, second}) {
            box->setTelephoneForm(20);
            box->setTypingRefusal([](MaskBox::Refusal why, const QString& detail) {
                return (why == MaskBox::Refusal::TooLong ? QStringLiteral("long ") : QStringLiteral("not ")) + detail;
            });
        }
        before = setEntryRefusalNotice([this](QWidget*, const QString& message) { notices << message; });
    }
    ~TelephoneWindow() { setEntryRefusalNotice(before); }

    // Steps: "k:" keys, "i:" the input method's commit, "p:" pasted with Ctrl+V.
    bool type(const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QString text = step.mid(2);
            if (step.startsWith(QLatin1String("k:"))) {
                testsupport::typeKeys(first, text);
            } else if (step.startsWith(QLatin1String("i:"))) {
                if (!testsupport::commitText(first, text))
                    return false;
            } else {
                QGuiApplication::clipboard()->setText(text);
                QTest::keyClick(first, Qt::Key_V, Qt::ControlModifier);
            }
        }
        return true;
    }
};

} // namespace

void TestMaskBox::telephoneTakenHalfWidth_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("free");
    QTest::newRow("full-width digits by keys") << QStringList{"k:０３－１２３４－５６７８"} << "03-1234-5678" << false;
    QTest::newRow("full-width through the input method, ー as hyphen")
        << QStringList{"i:０３ー１２３４ー５６７８"} << "03-1234-5678" << false;
    QTest::newRow("hyphen, dash and minus variants") << QStringList{"k:03―1234−567‐8"} << "03-1234-567-8" << false;
    QTest::newRow("half typed, then full-width") << QStringList{"k:03-12", "i:３４－５６７８"} << "03-1234-5678"
                                                 << false;
    QTest::newRow("extension through the input method")
        << QStringList{"k:03-1234-5678 ", "i:内線", "k: 123"} << "03-1234-5678 内線 123" << true;
    QTest::newRow("full-width brackets") << QStringList{"k:（０３）１２３４－５６７８"} << "(03)1234-5678" << true;
    QTest::newRow("pasted full-width with an extension")
        << QStringList{"p:０３－１２３４－５６７８　内線１２"} << "03-1234-5678 内線12" << true;
    QTest::newRow("free form, then full-width digits") << QStringList{"k:+81 ", "k:９０－１２３４"} << "+81 90-1234"
                                                       << true;
}

// Whichever way a number is typed, its digits and signs are taken half-width,
// in the places and in the free form, and nothing is refused.
void TestMaskBox::telephoneTakenHalfWidth()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, value);
    QFETCH(bool, free);
    TelephoneWindow w;
    QSignalSpy refused(w.first, &MaskBox::refused);
    QVERIFY(w.open());
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    QVERIFY(w.type(steps));
    QCOMPARE(w.first->value(), value);
    QCOMPARE(w.first->isFree(), free);
    QCOMPARE(refused.count(), 0);
    QCOMPARE(w.notices, QStringList());
}

void TestMaskBox::telephoneRefusedVisibly_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("a letter typed") << QStringList{"k:03a12"} << "0312" << QStringList{"not a"};
    QTest::newRow("a conversion it cannot take") << QStringList{"k:03", "i:電話"} << "03" << QStringList{"not 電話"};
    QTest::newRow("a paste with characters it cannot take: nothing of it")
        << QStringList{"k:03", "p:-1234-5678（代表）"} << "03" << QStringList{"not 代表"};
    QTest::newRow("the same in the free form") << QStringList{"k:(03)", "p:1234/5678"} << "(03)" << QStringList{"not /"};
    QTest::newRow("keys past the length") << QStringList{"k:0312345678901234567890"} << "03123456789012345678"
                                          << QStringList{"long 20", "long 20"};
    QTest::newRow("a paste past the length: nothing of it")
        << QStringList{"k:03-1234-5678 ", "p:内線12345678"} << "03-1234-5678 " << QStringList{"long 20"};
    QTest::newRow("a conversion past the length") << QStringList{"k:03-1234-5678 123456", "i:内線"}
                                                  << "03-1234-5678 123456" << QStringList{"long 20"};
}

// What the box cannot take is refused as a whole and told: never left out
// while the rest is joined.
void TestMaskBox::telephoneRefusedVisibly()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, value);
    QFETCH(QStringList, told);
    TelephoneWindow w;
    QSignalSpy refused(w.first, &MaskBox::refused);
    QVERIFY(w.open());
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    QVERIFY(w.type(steps));
    QCOMPARE(w.first->value(), value);
    QCOMPARE(w.notices, told);
    QCOMPARE(refused.count(), told.size());
}

// A stored number longer than the box shows its start, when set and after
// the box is left; a stored full-width number stays as it is until edited,
// and an edit takes the whole of it half-width.
void TestMaskBox::storedTelephoneShowsItsStart()
{
    TelephoneWindow w;
    w.first->setFixedWidth(60);
    QVERIFY(w.open());
    const QString stored = QStringLiteral("+81 (90) 1234-5678 1");
    w.second->setText(stored);
    QVERIFY(w.second->isFree());
    QCOMPARE(w.second->cursorPosition(), 0);
    w.first->setText(stored);
    QCOMPARE(w.first->cursorPosition(), 0);
    QVERIFY(w.first->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <= w.first->contentsRect().left() + 8);
    w.second->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.second->hasFocus());
    QCOMPARE(w.second->cursorPosition(), int(stored.size()));   // typing goes on at its end
    w.first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.first->hasFocus());
    QCOMPARE(w.second->cursorPosition(), 0);
    QCOMPARE(w.second->value(), stored);

    const QString wide = QStringLiteral("０３－１２３４－５６７８");
    w.second->setText(wide);
    QCOMPARE(w.second->value(), wide);
    w.second->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.second->hasFocus());
    testsupport::typeKeys(w.second, QStringLiteral("9"));
    QCOMPARE(w.second->value(), QStringLiteral("03-1234-56789"));
}

std::unique_ptr<QObject> makeMaskBoxTests()
{
    return std::make_unique<TestMaskBox>();
}

#include "tst_maskbox.moc"
