// The text box: character classes with width conversion and the code page 932
// byte limit.

#include "platform/widgets/textbox.h"
#include "tests/support/typing.h"

#include <QtTest>

#include <memory>

using namespace widgets;
using text::CharClass;

class TestTextBox : public QObject {
    Q_OBJECT

private slots:
    void typed_data();
    void typed();
    void insertInTheMiddleKeepsTheTail();
    void keyboardTyping();
    void markTypedAloneJoinsItsKana_data();
    void markTypedAloneJoinsItsKana();
    void programTextIsNotFiltered();
};

void TestTextBox::typed_data()
{
    QTest::addColumn<int>("classes");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    const int half = int(text::CharClasses(CharClass::HalfWidth));
    const int full = int(text::CharClasses(CharClass::FullWidth));
    const int digits = int(text::CharClasses(CharClass::HalfDigit));
    const int kana = int(text::CharClass::HalfKana | CharClass::HalfSpace);
    const int any = int(text::CharClasses(CharClass::Any));
    QTest::newRow("half-width box drops kanji") << half << 0 << true << QStringLiteral("ﾔﾏﾀﾞ山田") << QStringLiteral("ﾔﾏﾀﾞ");
    QTest::newRow("half-width box narrows") << half << 0 << true << QStringLiteral("ＡＢ１ヤマダ") << QStringLiteral("AB1ﾔﾏﾀﾞ");
    QTest::newRow("full-width box widens") << full << 0 << true << QStringLiteral("Abｶﾞ 1") << QStringLiteral("Ａｂガ　１");
    QTest::newRow("no conversion drops") << full << 0 << false << QStringLiteral("Abあ") << QStringLiteral("あ");
    QTest::newRow("digits") << digits << 0 << true << QStringLiteral("12a３-4") << QStringLiteral("1234");
    QTest::newRow("kana reading from hiragana") << kana << 0 << true << QStringLiteral("やまだ たろう")
                                                << QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
    QTest::newRow("byte limit") << any << 4 << true << QStringLiteral("あいう") << QStringLiteral("あい");
    QTest::newRow("limit inside a 2-byte char") << any << 5 << true << QStringLiteral("abあいう")
                                                << QStringLiteral("abあ");
    QTest::newRow("half kana count 1 byte") << any << 5 << true << QStringLiteral("ﾃﾞﾝﾀﾙｸﾘﾆｯｸ")
                                            << QStringLiteral("ﾃﾞﾝﾀﾙ");
    QTest::newRow("filter then limit") << half << 3 << true << QStringLiteral("ＡＢＣＤ") << QStringLiteral("ABC");
}

void TestTextBox::typed()
{
    QFETCH(int, classes);
    QFETCH(int, maxBytes);
    QFETCH(bool, convert);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    TextBox box;
    box.setCharClasses(text::CharClasses::fromInt(classes));
    box.setMaxBytes(maxBytes);
    box.setAutoConvert(convert);
    box.insert(typed);
    QCOMPARE(box.text(), kept);
    QCOMPARE(box.cursorPosition(), int(kept.size()));
}

void TestTextBox::insertInTheMiddleKeepsTheTail()
{
    TextBox box;
    box.setMaxBytes(6);
    box.insert(QStringLiteral("abcd"));
    box.setCursorPosition(2);
    box.insert(QStringLiteral("xyz"));
    QCOMPARE(box.text(), QStringLiteral("abxycd"));
    QCOMPARE(box.cursorPosition(), 4);
    box.insert(QStringLiteral("q"));
    QCOMPARE(box.text(), QStringLiteral("abxycd"));
}

void TestTextBox::keyboardTyping()
{
    TextBox box;
    box.setCharClasses(CharClass::HalfDigit);
    box.setMaxBytes(8);
    int swallowed = 0;
    connect(&box, &TextBox::keyDown, &box, [&](int* key, Qt::KeyboardModifiers) {
        if (*key == Qt::Key_Return) {
            *key = 0;
            ++swallowed;
        }
    });
    box.show();
    QTest::keyClicks(&box, QStringLiteral("12ab345678901"));
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.text(), QStringLiteral("12345678"));
    QCOMPARE(swallowed, 1);
}

void TestTextBox::markTypedAloneJoinsItsKana_data()
{
    QTest::addColumn<int>("classes");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("keys");     // typed key by key
    QTest::addColumn<int>("cursorAt");     // where the last key goes; -1 at the end
    QTest::addColumn<QString>("kept");
    const int full = int(text::CharClasses(CharClass::FullWidth));
    const int half = int(text::CharClasses(CharClass::HalfWidth));
    QTest::newRow("voiced") << full << 0 << QStringLiteral("ﾔﾏﾀﾞ") << -1 << QStringLiteral("ヤマダ");
    QTest::newRow("semi-voiced") << full << 0 << QStringLiteral("ﾊﾟﾝ") << -1 << QStringLiteral("パン");
    QTest::newRow("vu") << full << 0 << QStringLiteral("ｳﾞ") << -1 << QStringLiteral("ヴ");
    QTest::newRow("a name with a blank") << full << 0 << QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ") << -1
                                         << QStringLiteral("ヤマダ　ハナコ");
    QTest::newRow("no letter with the mark") << full << 0 << QStringLiteral("ｱﾞ") << -1 << QStringLiteral("ア゛");
    QTest::newRow("a second mark") << full << 0 << QStringLiteral("ﾀﾞﾞ") << -1 << QStringLiteral("ダ゛");
    QTest::newRow("mark first") << full << 0 << QStringLiteral("ﾞ") << -1 << QStringLiteral("゛");
    QTest::newRow("at the byte limit") << full << 4 << QStringLiteral("ﾀﾀﾞ") << -1 << QStringLiteral("タダ");
    QTest::newRow("in the middle") << full << 0 << QStringLiteral("ﾀｲﾞ") << 1 << QStringLiteral("ダイ");
    QTest::newRow("half-width box keeps the mark") << half << 0 << QStringLiteral("ﾀﾞ") << -1 << QStringLiteral("ﾀﾞ");
}

// A voiced or semi-voiced mark typed as its own key, as a kana keyboard
// sends it, joins the kana before it in a box that writes half-width kana
// full-width.
void TestTextBox::markTypedAloneJoinsItsKana()
{
    QFETCH(int, classes);
    QFETCH(int, maxBytes);
    QFETCH(QString, keys);
    QFETCH(int, cursorAt);
    QFETCH(QString, kept);
    TextBox box;
    box.setCharClasses(text::CharClasses::fromInt(classes));
    box.setMaxBytes(maxBytes);
    box.show();
    testsupport::typeKeys(&box, keys.chopped(1));
    if (cursorAt >= 0)
        box.setCursorPosition(cursorAt);
    testsupport::typeKeys(&box, keys.right(1));
    QCOMPARE(box.text(), kept);
    QCOMPARE(box.cursorPosition(), cursorAt >= 0 ? cursorAt : int(kept.size()));
}

void TestTextBox::programTextIsNotFiltered()
{
    TextBox box;
    box.setCharClasses(CharClass::HalfDigit);
    box.setMaxBytes(2);
    box.setText(QStringLiteral("abc"));
    QCOMPARE(box.text(), QStringLiteral("abc"));
    // Typing into an over-long text still adds nothing.
    box.end(false);
    box.insert(QStringLiteral("1"));
    QCOMPARE(box.text(), QStringLiteral("abc"));
}

std::unique_ptr<QObject> makeTextBoxTests()
{
    return std::make_unique<TestTextBox>();
}

#include "tst_textbox.moc"
