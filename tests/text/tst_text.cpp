// Code page 932 counts and cuts, width classes and conversions, era dates and
// the mail encoding.

#include "platform/text/characters.h"
#include "platform/text/charclass.h"
#include "platform/text/codepage.h"
#include "platform/text/era.h"

#include <QStringDecoder>
#include <QtTest>

using namespace text;

namespace {

// ISO-2022-JP bytes must switch back to ASCII after the last double-byte run.
bool endsInAscii(const QByteArray& b)
{
    // The last escape alone decides, because the set it selects stays in force to the end of the
    // bytes. Bytes without an escape never left ASCII, so -1 passes.
    const qsizetype lastEscape = b.lastIndexOf('\x1b');
    return lastEscape < 0 || b.indexOf("\x1b(B", lastEscape) == lastEscape;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in order of declaration. A
// slot with a twin ending in _data runs once for each row the twin adds, so a new test needs both
// declared here under matching names.
class TestText : public QObject {
    Q_OBJECT

private slots:
    void byteCount_data();
    void byteCount();
    void byteCountAgreesWithEncoder();
    void left_data();
    void left();
    void leftCharacters_data();
    void leftCharacters();
    void withoutEndBreaks_data();
    void withoutEndBreaks();
    void asOneLine_data();
    void asOneLine();
    void oneLineLeft_data();
    void oneLineLeft();

    void classes_data();
    void classes();
    void toHalf_data();
    void toHalf();
    void toFull_data();
    void toFull();
    void widthRoundTrip();

    void era_data();
    void era();
    void eraDateBounds_data();
    void eraDateBounds();
    void parseEra_data();
    void parseEra();
    void format_data();
    void format();

    void cp932RoundTrip();
    void iso2022jp_data();
    void iso2022jp();
    void iso2022jpUnencodable();
    void iso2022jpCarries_data();
    void iso2022jpCarries();
    void jisX0208Forms_data();
    void jisX0208Forms();
    void keepOnlyClasses();
    void mailHeader_data();
    void mailHeader();
    void mailHeaderUtf8_data();
    void mailHeaderUtf8();
};

void TestText::byteCount_data()
{
    // Each row must stream its values in the order and with the types of the columns; QFETCH then
    // looks them up by column name.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ascii") << QStringLiteral("abc 123") << 7;
    // The voiced mark is a character of its own in half-width kana, so ﾃ, ﾞ, ﾝ, ﾀ and ﾙ make five
    // single bytes.
    QTest::newRow("half kana") << QStringLiteral("ﾃﾞﾝﾀﾙ") << 5;
    QTest::newRow("half kana punctuation") << QStringLiteral("｡｢｣､･") << 5;
    QTest::newRow("kanji") << QStringLiteral("歯科医院") << 8;
    QTest::newRow("ten full-width") << QStringLiteral("ａｂｃｄｅｆｇｈｉｊ") << 20;
    // 1 for A, 2 for あ, 1 for ｱ and 1 for the digit give 5.
    QTest::newRow("mixed") << QStringLiteral("Aあｱ1") << 5;
    QTest::newRow("full-width blank") << QStringLiteral("　") << 2;
    // The count is 2 even though toCp932 writes é as a single question mark (see cp932RoundTrip),
    // so count and encoded length can be compared only for text that code page 932 can hold.
    QTest::newRow("no cp932 code") << QStringLiteral("é") << 2;
    // The pair is two UTF-16 units but counts 2 in all, not 2 for each unit.
    QTest::newRow("surrogate pair is one char") << QString::fromUcs4(U"\U0001F600") << 2;
}

void TestText::byteCount()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QCOMPARE(sjisByteCount(text), bytes);
}

void TestText::byteCountAgreesWithEncoder()
{
    // The class rule must give exactly the length of the real code page 932 form.
    const QString sample = QStringLiteral("Ａ髙①～ｶﾞ漢字ﾃｽﾄ ABC　\\~ー－");
    // Every character of the sample has a code in code page 932, which the comparison depends on.
    // Nine double-byte characters and eleven single-byte ones, the mark of ｶﾞ among them, make 29
    // bytes.
    QCOMPARE(sjisByteCount(sample), int(toCp932(sample).size()));
}

void TestText::left_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString();
    // A negative limit acts like zero and gives an empty text.
    QTest::newRow("negative") << QStringLiteral("abc") << -3 << QString();
    QTest::newRow("shorter than limit") << QStringLiteral("abc") << 10 << QStringLiteral("abc");
    QTest::newRow("exact ascii") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc");
    QTest::newRow("full on boundary") << QStringLiteral("山田太郎") << 4 << QStringLiteral("山田");
    // 山田 takes 4 bytes and 太 would end at 6, so the cut stops at 4 and leaves the fifth byte
    // unused.
    QTest::newRow("cut inside 2-byte char") << QStringLiteral("山田太郎") << 5 << QStringLiteral("山田");
    // a and あ make 3 bytes; い would bring them to 5, past the limit of 4.
    QTest::newRow("mixed cut inside") << QStringLiteral("aあいう") << 4 << QStringLiteral("aあ");
    // ﾔﾏﾀﾞﾀﾛｳ is seven bytes with its mark, and three of them are 21, so a limit of 20 drops just
    // the last ｳ.
    QTest::newRow("half kana 20") << QStringLiteral("ﾔﾏﾀﾞﾀﾛｳﾔﾏﾀﾞﾀﾛｳﾔﾏﾀﾞﾀﾛｳ") << 20
                                  << QStringLiteral("ﾔﾏﾀﾞﾀﾛｳﾔﾏﾀﾞﾀﾛｳﾔﾏﾀﾞﾀﾛ");
    // The letter takes 1 byte and the pair 2, so the pair would end at 3. It is dropped whole;
    // keeping its first half would leave a broken string.
    QTest::newRow("surrogate pair not split") << (QStringLiteral("a") + QString::fromUcs4(U"\U0001F600"))
                                              << 2 << QStringLiteral("a");
}

void TestText::left()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(QString, expected);
    const QString cut = sjisLeft(text, bytes);
    QCOMPARE(cut, expected);
    // The result must fit the limit in bytes as well as match the expected text. qMax turns a
    // negative limit into 0, the count of an empty result.
    QVERIFY(sjisByteCount(cut) <= qMax(bytes, 0));
}

void TestText::leftCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");
    const QString yoshi = QStringLiteral("𠮷");
    // The rows below prove something only if this character really is a surrogate pair, so that
    // units and characters differ in number.
    QCOMPARE(yoshi.size(), 2);
    // 20 characters, 23 UTF-16 units: 𠮷 three times.
    const QString twenty = yoshi + QStringLiteral("野家寿限無寿限無") + yoshi + QStringLiteral("五劫の擦り切れ海") + yoshi
                           + QStringLiteral("砂");
    // The last column counts the characters of the whole input, not of the cut; the next row
    // therefore has 21 there while its cut holds 20.
    QTest::newRow("20 characters with 𠮷 kept whole") << twenty << 20 << twenty << 20;
    QTest::newRow("21 characters cut to 20")
        << twenty + QStringLiteral("利") << 20 << twenty << 21;
    // The 20th character is 𠮷: taken whole, never its first half.
    const QString nineteen = QString(19, QChar(0x5c71));
    // 19 single units and one pair are 20 characters in 21 units. A cut counted in units would
    // stop after 20 of them, between the halves of the pair.
    QTest::newRow("𠮷 as the 20th character")
        << nineteen + yoshi + QStringLiteral("田") << 20 << nineteen + yoshi << 21;
    // A half-width kana and its voiced mark count as one character here, so the text has 2
    // characters in 3 units. sjisByteCount differs: there the mark is a byte of its own.
    QTest::newRow("a mark stays with its letter")
        << QStringLiteral("ｶﾞｸ") << 1 << QStringLiteral("ｶﾞ") << 2;
    QTest::newRow("ascii") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc") << 6;
    QTest::newRow("none") << QStringLiteral("山田") << 0 << QString() << 2;
    QTest::newRow("empty") << QString() << 5 << QString() << 0;
}

void TestText::leftCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QFETCH(int, count);
    // The namespace must be written out: unqualified, the name would find the test slot of the
    // same name first.
    const QString cut = ::text::leftCharacters(text, n);
    QCOMPARE(cut, expected);
    QCOMPARE(::text::characterCount(text), qsizetype(count));
    // A high surrogate at the end would be the first half of a pair that was cut in two.
    QVERIFY(cut.isEmpty() || !cut.back().isHighSurrogate());
}

void TestText::withoutEndBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("break first") << QStringLiteral("\n山田太郎") << QStringLiteral("山田太郎");
    QTest::newRow("break last") << QStringLiteral("山田太郎\n") << QStringLiteral("山田太郎");
    // CR, LF and the Unicode line and paragraph separators all count as breaks, in any mixture and
    // at both ends.
    QTest::newRow("CR LF and separators")
        << QStringLiteral("\r\n\u2028山田太郎\u2029\r") << QStringLiteral("山田太郎");
    QTest::newRow("a break inside stays") << QStringLiteral("\n山田\n太郎\n") << QStringLiteral("山田\n太郎");
    // Only breaks are taken off. Ordinary and full-width blanks at the ends are part of the text
    // and remain.
    QTest::newRow("spaces stay") << QStringLiteral(" 山田　\n") << QStringLiteral(" 山田　");
    QTest::newRow("breaks only") << QStringLiteral("\r\n\n") << QString();
    QTest::newRow("𠮷 at the end") << QStringLiteral("𠮷田\n") << QStringLiteral("𠮷田");
}

void TestText::withoutEndBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::text::withoutEndBreaks(text), expected);
}

void TestText::asOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a break inside") << QStringLiteral("山田\n太郎") << QStringLiteral("山田 太郎");
    // CR and LF together become one blank, not one for each.
    QTest::newRow("CR LF is one blank") << QStringLiteral("山田\r\n太郎") << QStringLiteral("山田 太郎");
    // Breaks at the ends are removed before or instead of becoming blanks; otherwise the result
    // would begin and end with a blank.
    QTest::newRow("end breaks go") << QStringLiteral("\r\n山田\n太郎\n") << QStringLiteral("山田 太郎");
    QTest::newRow("breaks only") << QStringLiteral("\n") << QString();
    // Control characters other than breaks also become a blank, so none of them reaches the single
    // line.
    QTest::newRow("bell and tab") << QStringLiteral("山田\u0007太郎\t様") << QStringLiteral("山田 太郎 様");
    QTest::newRow("DEL and C1") << QStringLiteral("A\u007fB\u0085C") << QStringLiteral("A B C");
    QTest::newRow("separators") << QStringLiteral("山田\u2028太郎\u2029次") << QStringLiteral("山田 太郎 次");
    // Blanks that were in the text already are neither trimmed nor merged, and the full-width
    // blank keeps its width.
    QTest::newRow("plain stays") << QStringLiteral(" 𠮷田　太郎 ") << QStringLiteral(" 𠮷田　太郎 ");
}

void TestText::asOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::text::asOneLine(text), expected);
}

// A cut after the name is on one line: a break that shows nothing takes none
// of the characters.
void TestText::oneLineLeft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    const QString twenty = QStringLiteral("勅使河原　左衛門三郎之助右衛門太夫兵衛守");
    // The limit of 20 in the rows below must fall exactly on the end of this name, or they would
    // not notice a character lost to a break.
    QCOMPARE(::text::characterCount(twenty), qsizetype(20));
    // With the break the text has 21 characters. Cutting first and removing the break afterwards
    // would lose the last character of the name, so the order of the two steps matters.
    QTest::newRow("break first, 20 kept") << QStringLiteral("\n") + twenty << 20 << twenty;
    QTest::newRow("CR LF first and last") << QStringLiteral("\r\n") + twenty + QStringLiteral("\r\n") << 20 << twenty;
    // The break inside becomes a blank that does use up one of the characters: 山, 田, the blank and
    // 太 make 4.
    QTest::newRow("break inside is a blank") << QStringLiteral("山田\n太郎") << 4 << QStringLiteral("山田 太");
    QTest::newRow("𠮷 whole") << QStringLiteral("\n𠮷田太郎") << 2 << QStringLiteral("𠮷田");
    QTest::newRow("none") << QStringLiteral("山田") << 0 << QString();
}

void TestText::oneLineLeft()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(::text::oneLineLeft(text, n), expected);
}

void TestText::classes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("halfWidth");
    QTest::addColumn<bool>("fullWidth");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<bool>("halfKana");
    QTest::newRow("digits") << QStringLiteral("0123") << true << false << true << true << false;
    // Full-width digits do not count as digits: isAllDigits accepts only the half-width ones.
    QTest::newRow("full digits") << QStringLiteral("０１２") << false << true << false << false << false;
    QTest::newRow("half kana") << QStringLiteral("ｱｲｳﾞ") << true << false << false << false << true;
    QTest::newRow("kanji") << QStringLiteral("山田") << false << true << false << false << false;
    QTest::newRow("ascii mix") << QStringLiteral("a-1 B") << true << false << false << true << false;
    // A mixed text belongs to neither width, so isAllHalfWidth and isAllFullWidth are not
    // opposites of each other.
    QTest::newRow("half and full") << QStringLiteral("aあ") << false << false << false << false << false;
    // The empty text passes the tests for half width, full width and ASCII but fails those for
    // digits and half-width kana. Callers that need some content can rely on that only for the
    // last two.
    QTest::newRow("empty") << QString() << true << true << false << true << false;
}

void TestText::classes()
{
    QFETCH(QString, text);
    QFETCH(bool, halfWidth);
    QFETCH(bool, fullWidth);
    QFETCH(bool, digits);
    QFETCH(bool, ascii);
    QFETCH(bool, halfKana);
    QCOMPARE(isAllHalfWidth(text), halfWidth);
    QCOMPARE(isAllFullWidth(text), fullWidth);
    QCOMPARE(isAllDigits(text), digits);
    QCOMPARE(isAllAscii(text), ascii);
    QCOMPARE(isAllHalfKana(text), halfKana);
}

void TestText::toHalf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("expected");
    // The flags travel through the table as a plain int, and toHalf builds them again with
    // fromInt. Convert::All leaves hiragana alone, as the last row shows, so that conversion must
    // be asked for by itself.
    const int all = int(Conversions(Convert::All));
    QTest::newRow("ascii") << QStringLiteral("ＡＢｃ１２３　－") << all << QStringLiteral("ABc123 -");
    // One full-width voiced kana becomes two characters, the plain kana and its mark, so the
    // result can be longer than the input.
    QTest::newRow("voiced") << QStringLiteral("ガッコウ") << all << QStringLiteral("ｶﾞｯｺｳ");
    QTest::newRow("semi-voiced and long") << QStringLiteral("パーティー") << all << QStringLiteral("ﾊﾟｰﾃｨｰ");
    QTest::newRow("vu") << QStringLiteral("ヴ") << all << QStringLiteral("ｳﾞ");
    QTest::newRow("punctuation") << QStringLiteral("「ア」。、・") << all << QStringLiteral("｢ｱ｣｡､･");
    // Characters without a half-width form pass through unchanged, even when all conversions are
    // on.
    QTest::newRow("kanji and ke stay") << QStringLiteral("山ヶ") << all << QStringLiteral("山ヶ");
    QTest::newRow("ascii only keeps kana") << QStringLiteral("ＡカナＢ") << int(Conversions(Convert::Ascii))
                                           << QStringLiteral("AカナB");
    QTest::newRow("kana only keeps ascii") << QStringLiteral("Ａカナ") << int(Conversions(Convert::Katakana))
                                           << QStringLiteral("Ａｶﾅ");
    // Hiragana has no half-width form of its own and turns into half-width katakana, with だ again
    // split into ﾀ and its mark.
    QTest::newRow("hiragana") << QStringLiteral("やまだ") << int(Conversions(Convert::Hiragana))
                              << QStringLiteral("ﾔﾏﾀﾞ");
    QTest::newRow("hiragana off by default") << QStringLiteral("やま") << all << QStringLiteral("やま");
}

void TestText::toHalf()
{
    QFETCH(QString, text);
    QFETCH(int, what);
    QFETCH(QString, expected);
    QCOMPARE(toHalfWidth(text, Conversions::fromInt(what)), expected);
}

void TestText::toFull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QStringLiteral("AB c1") << QStringLiteral("ＡＢ　ｃ１");
    // The mark is joined to the kana before it, so five characters become four. This undoes the
    // split that toHalfWidth makes.
    QTest::newRow("join voiced") << QStringLiteral("ｶﾞｯｺｳ") << QStringLiteral("ガッコウ");
    QTest::newRow("join semi-voiced") << QStringLiteral("ﾊﾟｰﾃｨｰ") << QStringLiteral("パーティー");
    QTest::newRow("vu") << QStringLiteral("ｳﾞ") << QStringLiteral("ヴ");
    // ア has no voiced form, so the mark stays behind it as a full-width character of its own and
    // nothing is lost.
    QTest::newRow("mark that cannot join") << QStringLiteral("ｱﾞ") << QStringLiteral("ア゛");
    QTest::newRow("lone mark") << QStringLiteral("ﾟ") << QStringLiteral("゜");
    // The two quotes go to the closing curly forms, not to the code points at the usual fixed
    // distance from ASCII.
    QTest::newRow("quote") << QStringLiteral("'\"") << QStringLiteral("’”");
}

void TestText::toFull()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(toFullWidth(text), expected);
}

void TestText::widthRoundTrip()
{
    // Every half-width katakana and printable ASCII character survives the trip.
    QString half;
    // The blank at 0x20 is left out here; the toHalf and toFull tables cover it.
    for (char16_t c = 0x21; c < 0x7F; ++c)
        half += QChar(c);
    // The range ends at ﾝ. The two sound marks that follow it are left out, since a mark may join
    // the kana before it; the toFull rows test them.
    for (char16_t c = 0xFF61; c <= 0xFF9D; ++c)
        half += QChar(c);
    const QString full = toFullWidth(half);
    QVERIFY(isAllFullWidth(full));
    QVERIFY(isCp932Encodable(full));
    // Equality after the way back also shows that no two half-width characters share a full-width
    // form, for one of them would then return as the other.
    QCOMPARE(toHalfWidth(full), half);
}

void TestText::era_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("year");
    // Each change of era is tested on both sides, last day and first day, so a bound that is off
    // by one day fails at least one row.
    QTest::newRow("reiwa first day") << QDate(2019, 5, 1) << QStringLiteral("令和") << QStringLiteral("R") << 1;
    QTest::newRow("heisei last day") << QDate(2019, 4, 30) << QStringLiteral("平成") << QStringLiteral("H") << 31;
    QTest::newRow("heisei first day") << QDate(1989, 1, 8) << QStringLiteral("平成") << QStringLiteral("H") << 1;
    // The year counts calendar years, not twelve-month spans: 1989 minus 1925 is 64, although that
    // last year ran for only seven days.
    QTest::newRow("showa last day") << QDate(1989, 1, 7) << QStringLiteral("昭和") << QStringLiteral("S") << 64;
    QTest::newRow("showa first day") << QDate(1926, 12, 25) << QStringLiteral("昭和") << QStringLiteral("S") << 1;
    QTest::newRow("taisho last day") << QDate(1926, 12, 24) << QStringLiteral("大正") << QStringLiteral("T") << 15;
    QTest::newRow("taisho first day") << QDate(1912, 7, 30) << QStringLiteral("大正") << QStringLiteral("T") << 1;
    QTest::newRow("meiji last day") << QDate(1912, 7, 29) << QStringLiteral("明治") << QStringLiteral("M") << 45;
    QTest::newRow("meiji first day") << QDate(1868, 9, 8) << QStringLiteral("明治") << QStringLiteral("M") << 1;
    // A date before the first known era gives empty names and year 0, the same result as an
    // invalid date.
    QTest::newRow("before meiji") << QDate(1868, 9, 7) << QString() << QString() << 0;
    QTest::newRow("invalid") << QDate() << QString() << QString() << 0;
    // The era year changes on 1 January, not on the day the era began: 2024 minus 2018 is 6
    // already on the first day.
    QTest::newRow("reiwa 6") << QDate(2024, 1, 1) << QStringLiteral("令和") << QStringLiteral("R") << 6;
}

void TestText::era()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QFETCH(int, year);
    QCOMPARE(eraName(date), name);
    QCOMPARE(eraLetter(date), letter);
    QCOMPARE(eraYear(date), year);
}

void TestText::eraDateBounds_data()
{
    QTest::addColumn<QString>("era");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("H31/4/30") << "H" << 31 << 4 << 30 << QDate(2019, 4, 30);
    // Year 31 of this era is 2019, but 1 May lies past the era's last day. The date is refused,
    // not moved into the next era.
    QTest::newRow("H31/5/1 is reiwa") << "H" << 31 << 5 << 1 << QDate();
    // The era may be given by its letter in either case, its full name or, as two rows further
    // down, its first kanji.
    QTest::newRow("R1/5/1") << "令和" << 1 << 5 << 1 << QDate(2019, 5, 1);
    QTest::newRow("R1/4/30 before era") << "R" << 1 << 4 << 30 << QDate();
    QTest::newRow("S64/1/7") << "昭" << 64 << 1 << 7 << QDate(1989, 1, 7);
    QTest::newRow("S64/1/8 is heisei") << "S" << 64 << 1 << 8 << QDate();
    QTest::newRow("lower-case letter") << "h" << 1 << 1 << 8 << QDate(1989, 1, 8);
    QTest::newRow("unknown era") << "X" << 1 << 1 << 1 << QDate();
    // The era fits, but year 5 is 2023 and February has no 30th day, so the result is an invalid
    // date.
    QTest::newRow("no such day") << "R" << 5 << 2 << 30 << QDate();
}

void TestText::eraDateBounds()
{
    QFETCH(QString, era);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QDate, expected);
    QCOMPARE(eraDate(era, year, month, day), expected);
}

void TestText::parseEra_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("kanji form") << QStringLiteral("平成5年3月10日") << QDate(1993, 3, 10);
    QTest::newRow("letter dots") << QStringLiteral("H5.3.10") << QDate(1993, 3, 10);
    // Year 60 of this era is 1925 plus 60, 1985. The letter may be lower-case and the numbers may
    // be padded with zeros.
    QTest::newRow("padded slash") << QStringLiteral("s60/01/02") << QDate(1985, 1, 2);
    QTest::newRow("blank after era") << QStringLiteral("令和 01年05月01日") << QDate(2019, 5, 1);
    // Letter, digits and dots may all be full-width; year 12 gives 1988 plus 12, 2000.
    QTest::newRow("full-width digits") << QStringLiteral("Ｈ１２．１．１") << QDate(2000, 1, 1);
    // A well-formed date without an era is refused, so a caller that accepts both kinds must parse
    // this one by other means.
    QTest::newRow("gregorian refused") << QStringLiteral("2019/05/01") << QDate();
    QTest::newRow("garbage") << QStringLiteral("平成") << QDate();
}

void TestText::parseEra()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QCOMPARE(parseEraDate(text), expected);
}

void TestText::format_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    const QDate d(2024, 5, 3);
    // In these patterns mm is the month, unlike in Qt's own formats, where it means minutes; aaa
    // is the short weekday and aaaa the long one.
    QTest::newRow("date box") << d << QStringLiteral("yyyy年mm月dd日 (aaa)") << QStringLiteral("2024年05月03日 (金)");
    QTest::newRow("stored") << d << QStringLiteral("yyyy/mm/dd") << QStringLiteral("2024/05/03");
    // ggg takes the era's full name and the e after it the year without padding; ee pads it to two
    // digits, and a single g gives the letter.
    QTest::newRow("era short") << d << QStringLiteral("ggge年m月d日") << QStringLiteral("令和6年5月3日");
    QTest::newRow("era padded") << QDate(1993, 3, 10) << QStringLiteral("ggg ee年mm月dd日")
                                << QStringLiteral("平成 05年03月10日");
    QTest::newRow("era letter") << QDate(1989, 1, 7) << QStringLiteral("ge.m.d") << QStringLiteral("S64.1.7");
    QTest::newRow("long weekday") << d << QStringLiteral("aaaa") << QStringLiteral("金曜日");
    // Quoted text and a character after a backslash are copied as they stand. Only the last d is a
    // field, and it gives 3.
    QTest::newRow("quoted and escaped") << d << QStringLiteral("\"day\" \\d=d") << QStringLiteral("day d=3");
    QTest::newRow("month title") << d << QStringLiteral("yyyy年mm月") << QStringLiteral("2024年05月");
    QTest::newRow("invalid date") << QDate() << QStringLiteral("yyyy") << QString();
}

void TestText::format()
{
    QFETCH(QDate, date);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(formatDate(date, pattern), expected);
}

void TestText::cp932RoundTrip()
{
    const QString s = QStringLiteral("予約ｶﾞ①髙～ABC");
    const QByteArray b = toCp932(s);
    // Six double-byte characters and five single bytes make 15, counted and encoded alike.
    QCOMPARE(b.size(), qsizetype(sjisByteCount(s)));
    QCOMPARE(fromCp932(b), s);
    // A character without a code becomes one question mark, so the output alone does not show the
    // loss. isCp932Encodable is the way to ask beforehand.
    QCOMPARE(toCp932(QStringLiteral("é")), QByteArray("?"));
    QVERIFY(!isCp932Encodable(QStringLiteral("aéb")));
    QVERIFY(isCp932Encodable(QStringLiteral("予約")));
}

void TestText::iso2022jp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("ascii") << QStringLiteral("Hello") << QStringLiteral("Hello");
    QTest::newRow("japanese") << QStringLiteral("ご予約の確認") << QStringLiteral("ご予約の確認");
    QTest::newRow("mixed") << QStringLiteral("明日 10:00 に歯科") << QStringLiteral("明日 10:00 に歯科");
    // Half-width kana is widened on encoding and its marks are joined, so this text does not read
    // back as it was written. The blank stays half-width.
    QTest::newRow("half kana widened") << QStringLiteral("ﾃﾞﾝﾀﾙ ｸﾘﾆｯｸ") << QStringLiteral("デンタル クリニック");
}

void TestText::iso2022jp()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    // The flag starts with the wrong answer, so the test passes only if the encoder really sets
    // it. The tests below do the same.
    bool ok = false;
    const QByteArray b = toIso2022Jp(text, &ok);
    QVERIFY(ok);
    for (char c : b)
        QVERIFY2(uchar(c) < 0x80, "ISO-2022-JP is 7-bit");
    QVERIFY(endsInAscii(b));
    QCOMPARE(fromIso2022Jp(b), readBack);
}

void TestText::iso2022jpUnencodable()
{
    bool ok = true;
    const QByteArray b = toIso2022Jp(QStringLiteral("caf\u00e9 予約"), &ok);
    QVERIFY(!ok);
    // Only the character that cannot be encoded is replaced; the text around it survives, and the
    // flag reports the loss.
    QCOMPARE(fromIso2022Jp(b), QStringLiteral("caf? 予約"));
}

void TestText::iso2022jpCarries_data()
{
    // What ISO-2022-JP carries is ASCII and JIS X 0208; what the encoder writes
    // only through a vendor's extension (or JIS X 0201 Roman) is not carried.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("carried");
    QTest::newRow("ascii") << QStringLiteral("Hello ~\\") << true;
    QTest::newRow("kanji level 1 and 2") << QStringLiteral("高橋崎子") << true;
    // In JIS X 0208 a row and a cell are each stored as their number plus 0x20, so 0x7426 is row
    // 84, cell 6.
    QTest::newRow("last kanji of row 84") << QStringLiteral("\u7199") << true;  // 熙, 0x7426
    QTest::newRow("row 2 symbols") << QStringLiteral("≒∵※〒") << true;
    QTest::newRow("greek and box drawing") << QStringLiteral("Ω─") << true;
    // Half-width kana counts as carried although it is not kept as written: the encoder widens it,
    // and the test expects the wide form back.
    QTest::newRow("half-width kana") << QStringLiteral("ﾃﾞﾝﾀﾙ") << true;
    QTest::newRow("IBM extension 髙") << QStringLiteral("髙") << false;
    QTest::newRow("IBM extension 﨑") << QStringLiteral("﨑") << false;
    QTest::newRow("IBM extension 德") << QStringLiteral("德") << false;
    QTest::newRow("NEC row 13 ①") << QStringLiteral("①") << false;
    QTest::newRow("NEC row 13 Ⅰ") << QStringLiteral("Ⅰ") << false;
    QTest::newRow("NEC row 13 ㈱") << QStringLiteral("㈱") << false;
    QTest::newRow("JIS X 0201 yen") << QStringLiteral("¥") << false;
    // The wave dash and the minus sign here are the JIS code points, not the Windows ones.
    // jisX0208Forms shows that both kinds are accepted.
    QTest::newRow("a clinic's hours") << QStringLiteral("9:00〜18:00（土曜−祝日）") << true;
    QTest::newRow("beyond the BMP") << QStringLiteral("𠮷") << false;
    QTest::newRow("emoji") << QStringLiteral("🦷") << false;
    QTest::newRow("latin accent") << QStringLiteral("é") << false;
    // One character that is not carried is enough to refuse the whole text.
    QTest::newRow("one of many") << QStringLiteral("山田①太郎") << false;
}

void TestText::iso2022jpCarries()
{
    QFETCH(QString, text);
    QFETCH(bool, carried);
    QCOMPARE(iso2022JpCarries(text), carried);
    bool ok = !carried;
    const QByteArray b = toIso2022Jp(text, &ok);
    QCOMPARE(ok, carried);
    if (carried) {
        // Only ASCII and the JIS X 0208 set are ever switched to.
        QByteArray rest = b;
        // Double-byte codes use only bytes from 0x21 to 0x7E, so an escape byte can never be part
        // of a character. Whatever escape is left after these two are removed would select some
        // other set.
        rest.replace("\x1b$B", "").replace("\x1b(B", "");
        QVERIFY2(!rest.contains('\x1b'), b.toHex(' ').constData());
        QString wide = text;
        // Only the row of half-width kana is changed by this; the other texts do not contain the
        // string and must come back as they are.
        wide.replace(QStringLiteral("ﾃﾞﾝﾀﾙ"), QStringLiteral("デンタル"));
        QCOMPARE(fromIso2022Jp(b), wide);
    }
}

void TestText::jisX0208Forms_data()
{
    // Characters of JIS X 0208 that Windows code pages give another code point:
    // either form goes to the one JIS code and reads back as the JIS character.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("readBack");
    // The code is the pair of JIS bytes written as ASCII characters: !A is 0x21 0x41, which is row
    // 1, cell 33.
    const struct {
        const char* name;
        char16_t jis;
        char16_t windows;
        const char* code;
    } forms[] = {
        {"wave dash", 0x301C, 0xFF5E, "!A"},     {"double vertical line", 0x2016, 0x2225, "!B"},
        {"em dash", 0x2014, 0x2015, "!="},       {"minus sign", 0x2212, 0xFF0D, "!]"},
        {"cent sign", 0x00A2, 0xFFE0, "!q"},     {"pound sign", 0x00A3, 0xFFE1, "!r"},
        {"not sign", 0x00AC, 0xFFE2, "\"L"},
    };
    for (const auto& f : forms) {
        QTest::addRow("%s", f.name) << QString(QChar(f.jis)) << QByteArray(f.code) << QString(QChar(f.jis));
        // The Windows form shares both the code and the text read back with the JIS form, so it
        // does not return as itself: U+FF5E goes out as !A and comes back as U+301C.
        QTest::addRow("%s, Windows form", f.name) << QString(QChar(f.windows)) << QByteArray(f.code)
                                                  << QString(QChar(f.jis));
    }
}

void TestText::jisX0208Forms()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, code);
    QFETCH(QString, readBack);
    QVERIFY(iso2022JpCarries(text));
    bool ok = false;
    // The exact bytes are compared: one switch into the double-byte set, the code, and one switch
    // back.
    QCOMPARE(toIso2022Jp(text, &ok), "\x1b$B" + code + "\x1b(B");
    QVERIFY(ok);
    // The decoder is given bytes built by hand, so an error that encoder and decoder had in common
    // could not hide here.
    QCOMPARE(fromIso2022Jp("\x1b$B" + code + "\x1b(B"), readBack);
    // In a line and in a subject alike.
    const QString line = QStringLiteral("9:00") + text + QStringLiteral("18:00");
    // With ASCII on both sides the encoder has to switch in and out in the middle of the text.
    QCOMPARE(fromIso2022Jp(toIso2022Jp(line)), QStringLiteral("9:00") + readBack + QStringLiteral("18:00"));
    QCOMPARE(decodeMailHeader(encodeMailHeader(line)), QStringLiteral("9:00") + readBack + QStringLiteral("18:00"));
}

void TestText::keepOnlyClasses()
{
    const QString reading = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ山田ヤマダyamada｡");
    // The half-width full stop at the end is kept, since HalfKana covers the half-width
    // punctuation as well as the letters. Kanji, full-width kana and ASCII letters drop out, and
    // what remains keeps its order.
    QCOMPARE(keepOnly(reading, CharClass::HalfKana | CharClass::HalfSpace), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ｡"));
    QCOMPARE(keepOnly(reading, CharClass::FullWidth), QStringLiteral("山田ヤマダ"));
    QVERIFY(allInClass(QStringLiteral("03-1234"), CharClass::HalfDigit | CharClass::HalfSymbol));
    // The blank is neither a digit nor a symbol but has a class of its own, HalfSpace, so it has
    // to be allowed by name.
    QVERIFY(!allInClass(QStringLiteral("03 1234"), CharClass::HalfDigit | CharClass::HalfSymbol));
}

// Every line of a header field holding encoded words, its name included,
// within the 76 characters of RFC 2047; the first line begins with `used`
// characters of the field's name.
void checkHeaderLines(const QByteArray& header, int used, const QByteArray& charsetHead)
{
    // Splitting at LF leaves the CR at the end of a line, where it must go before the length is
    // measured.
    const QList<QByteArray> lines = header.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // Only the first line shares its space with the field's name. On later lines the leading
        // blank is part of the line and counts towards the 76.
        const int length = int(line.size()) + (i == 0 ? used : 0);
        QVERIFY2(length <= 76, line.constData());
        if (i > 0)
            QVERIFY2(line.startsWith(' '), line.constData());
        // Each line must be one encoded word and nothing else, the first included, so plain ASCII
        // never stands beside a word.
        const QByteArray w = line.trimmed();
        QVERIFY2(w.startsWith(charsetHead) && w.endsWith("?="), w.constData());
    }
}

void TestText::mailHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("used");
    const QString text[] = {
        QStringLiteral("Reservation"),
        QStringLiteral("予約のお知らせ"),
        QStringLiteral("【デンタルクリニック】ご予約の日時が近づいてまいりましたのでお知らせいたします。ご来院をお待ちしております。"),
        QStringLiteral("Re: 予約 2024/05/03 10:00"),
        QStringLiteral("定期検診のご案内（歯と歯ぐきの健康のために）"),
        QStringLiteral("Reminder: your dental check-up at the clinic is coming up next Monday morning"),
    };
    // The names pair with the texts by index and the loop below has a fixed bound, so a new text
    // needs a name and a higher bound too.
    const char* names[] = {"ascii stays", "short", "long", "mixed", "twenty kanji", "long ascii"};
    for (int i = 0; i < 6; ++i) {
        QTest::addRow("%s", names[i]) << text[i] << 0;
        // 9 is the length of the field's name with its colon and the blank after it, the part of
        // the first line that is already taken.
        QTest::addRow("%s, after Subject:", names[i]) << text[i] << 9;
    }
}

void TestText::mailHeader()
{
    QFETCH(QString, text);
    QFETCH(int, used);
    const QByteArray header = encodeMailHeader(text, "\r\n ", used);
    // ASCII is sent as it is only while it fits on one line with the name. The long reminder has
    // 77 characters, so it is encoded even with nothing before it.
    if (isAllAscii(text) && used + text.size() <= 76) {
        QCOMPARE(header, text.toLatin1());
        return;
    }
    // A folded line loses 1 character to the blank and 18 to the word's frame. Of the remaining
    // 57, base64 can use 56, which is 42 bytes: two escapes of 3 bytes and at most 18 kanji.
    checkHeaderLines(header, used, "=?ISO-2022-JP?B?");
    for (QByteArray w : header.split('\n')) {
        w = w.trimmed();
        // Each word decodes alone into whole characters and ends in ASCII.
        const QByteArray raw = QByteArray::fromBase64(w.mid(16, w.size() - 18));
        QVERIFY(endsInAscii(raw));
    }
    // The decoder has to join the words without the line breaks and blanks between them, or the
    // text would gain blanks at each fold.
    QCOMPARE(decodeMailHeader(header), text);
}

void TestText::mailHeaderUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("used");
    const QString text[] = {
        QStringLiteral("Reservation"),
        QStringLiteral("髙橋様 ご予約①"),
        QString(QStringLiteral("予約𠮷髙")).repeated(10),
        QString(40, QChar(0x9AD9)),
    };
    const char* names[] = {"ascii stays", "short", "long, four-byte characters", "forty at the limit"};
    for (int i = 0; i < 4; ++i) {
        QTest::addRow("%s", names[i]) << text[i] << 0;
        QTest::addRow("%s, after Subject:", names[i]) << text[i] << 9;
    }
}

void TestText::mailHeaderUtf8()
{
    QFETCH(QString, text);
    QFETCH(int, used);
    const QByteArray header = encodeMailHeaderUtf8(text, "\r\n ", used);
    // Unlike the test above, this one sets no length limit for plain ASCII; the only such text in
    // the table is short.
    if (isAllAscii(text)) {
        QCOMPARE(header, text.toLatin1());
        return;
    }
    checkHeaderLines(header, used, "=?UTF-8?B?");
    for (QByteArray w : header.split('\n')) {
        w = w.trimmed();
        // Each word holds whole characters: it decodes alone without a fault.
        QStringDecoder dec(QStringDecoder::Utf8);
        // The head is 10 characters and the end 2. Storing the result in a QString makes the
        // decoding happen here, which it must before hasError is asked.
        const QString part = dec.decode(QByteArray::fromBase64(w.mid(10, w.size() - 12)));
        QVERIFY(!dec.hasError());
        QVERIFY(!part.contains(QChar::ReplacementCharacter));
    }
    QCOMPARE(decodeMailHeader(header), text);
}

// The tests run without an application object, so nothing in them may need an event loop. The
// include below brings in the meta-object code, needed because the class is defined in a source
// file and not in a header.
QTEST_APPLESS_MAIN(TestText)
#include "tst_text.moc"
