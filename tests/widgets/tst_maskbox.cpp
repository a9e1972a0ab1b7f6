// The masked box: its prompt, its value and where the caret stands when the
// box takes the focus or is clicked.

#include "platform/widgets/maskbox.h"

#include <QApplication>
#include <QDialog>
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
    QTest::newRow("fits the places") << "03-1234-5678" << false;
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
    // Set again to a value that fits: the mask is back.
    box.setText(QStringLiteral("045-111-2222"));
    QVERIFY(!box.isFree());
    QCOMPARE(box.displayText(), QStringLiteral("045-111-2222_"));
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

std::unique_ptr<QObject> makeMaskBoxTests()
{
    return std::make_unique<TestMaskBox>();
}

#include "tst_maskbox.moc"
