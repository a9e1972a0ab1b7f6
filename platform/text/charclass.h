#pragma once
// Half-width and full-width character classes as Japanese input checks use
// them, and the conversions between the two widths.
//
// "Half-width" means a one-byte character of code page 932: ASCII and the
// half-width katakana U+FF61..U+FF9F. "Full-width" is every other character.

#include <QFlags>
#include <QString>
#include <QStringView>

namespace text {

// Classes a character can belong to; a filter is an OR of them.
enum class CharClass : unsigned {
    None = 0,
    HalfDigit = 0x01,   // 0-9
    HalfAlpha = 0x02,   // A-Z a-z
    HalfSymbol = 0x04,  // printable ASCII punctuation ! " # ... ~
    HalfSpace = 0x08,   // the ASCII blank
    HalfKana = 0x10,    // U+FF61..U+FF9F: ｡｢｣､･ ｦ..ﾝ ﾞﾟ
    FullWidth = 0x20,   // any two-byte character (kanji, kana, full-width forms, ...)
    Control = 0x40,     // ASCII control characters (tab, line breaks, ...)

    Ascii = HalfDigit | HalfAlpha | HalfSymbol | HalfSpace,
    HalfWidth = Ascii | HalfKana,
    Any = HalfWidth | FullWidth | Control,
};
Q_DECLARE_FLAGS(CharClasses, CharClass)
Q_DECLARE_OPERATORS_FOR_FLAGS(CharClasses)

// The class of one code point (exactly one bit).
CharClass charClass(char32_t c);
// True when c belongs to one of the classes.
bool isInClass(char32_t c, CharClasses classes);
// True when every character of s belongs to one of the classes (the empty text is).
bool allInClass(QStringView s, CharClasses classes);

bool isHalfWidth(char32_t c);        // one byte in code page 932
bool isFullWidth(char32_t c);        // two bytes in code page 932
bool isHalfKana(char32_t c);         // U+FF61..U+FF9F (code page 932 A1..DF)
bool isHalfKanaLetter(char32_t c);   // U+FF66..U+FF9F (code page 932 A6..DF: ｦ to ﾟ)
bool isHiragana(char32_t c);         // U+3041..U+309F
bool isKatakana(char32_t c);         // full-width katakana U+30A1..U+30FF

bool isAllHalfWidth(QStringView s);
bool isAllFullWidth(QStringView s);
bool isAllDigits(QStringView s);     // ASCII digits only; false for the empty text
bool isAllAscii(QStringView s);
bool isAllHalfKana(QStringView s);   // U+FF61..U+FF9F only; false for the empty text

// What a width conversion touches.
enum class Convert : unsigned {
    Ascii = 0x1,       // letters, digits, symbols and the blank
    Katakana = 0x2,    // katakana and the Japanese punctuation 。「」、・ー
    Hiragana = 0x4,    // toHalfWidth only: hiragana become half-width katakana
    All = Ascii | Katakana,
};
Q_DECLARE_FLAGS(Conversions, Convert)
Q_DECLARE_OPERATORS_FOR_FLAGS(Conversions)

// Full-width to half-width: "ＡＢ１" -> "AB1", "ガッコウ" -> "ｶﾞｯｺｳ", "　" -> " ".
// Characters without a half-width form (kanji, ヶ, ヰ, ...) stay as they are.
QString toHalfWidth(QStringView s, Conversions what = Convert::All);
// Half-width to full-width: "AB1" -> "ＡＢ１", "ｶﾞｯｺｳ" -> "ガッコウ" (a mark
// after its kana is joined with it), " " -> "　".
QString toFullWidth(QStringView s, Conversions what = Convert::All);

// Whether c is a half-width voiced or semi-voiced mark (ﾞ ﾟ).
bool isHalfKanaMark(char16_t c);
// The full-width letter that a half-width mark (ﾞ ﾟ) typed after the
// full-width kana fullKana makes ("タ" and "ﾞ" give "ダ", "ハ" and "ﾟ" "パ"),
// as toFullWidth joins a mark with the half-width kana before it; 0 when the
// two make no letter.
char16_t joinedWithMark(char16_t fullKana, char16_t halfMark);

QString hiraganaToKatakana(QStringView s);
QString katakanaToHiragana(QStringView s);

// The characters of s that belong to the classes, in order.
QString keepOnly(QStringView s, CharClasses classes);

} // namespace text
