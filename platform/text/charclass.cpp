#include "platform/text/charclass.h"

#include "platform/text/codepage.h"

namespace text {

namespace {

// Half-width katakana U+FF61..U+FF9F and their full-width forms, in order.
constexpr char16_t kFullOfHalf[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB,                  // ｡｢｣､･
    0x30F2,                                                  // ｦ
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,                  // ｧｨｩｪｫ
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,                  // ｬｭｮｯｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                  // ｱｲｳｴｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                  // ｶｷｸｹｺ
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                  // ｻｼｽｾｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                  // ﾀﾁﾂﾃﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                  // ﾅﾆﾇﾈﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                  // ﾊﾋﾌﾍﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                  // ﾏﾐﾑﾒﾓ
    0x30E4, 0x30E6, 0x30E8,                                  // ﾔﾕﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                  // ﾗﾘﾙﾚﾛ
    0x30EF, 0x30F3, 0x309B, 0x309C,                          // ﾜﾝﾞﾟ
};
static_assert(sizeof(kFullOfHalf) / sizeof(kFullOfHalf[0]) == 0xFF9F - 0xFF61 + 1);

constexpr char16_t kVoicedMark = 0xFF9E;      // ﾞ
constexpr char16_t kSemiVoicedMark = 0xFF9F;  // ﾟ

// The half-width form of a full-width kana: base letter and mark (0 for none).
// Returns false when the character has none.
bool halfOfFullKana(char16_t c, char16_t* base, char16_t* mark)
{
    *mark = 0;
    for (int i = 0; i < int(std::size(kFullOfHalf)); ++i) {
        if (kFullOfHalf[i] == c) {
            *base = char16_t(0xFF61 + i);
            return true;
        }
    }
    // Voiced and semi-voiced letters: the plain letter one or two code points below.
    auto plain = [&](char16_t p, char16_t m) {
        for (int i = 0; i < int(std::size(kFullOfHalf)); ++i) {
            if (kFullOfHalf[i] == p) {
                *base = char16_t(0xFF61 + i);
                *mark = m;
                return true;
            }
        }
        return false;
    };
    const bool kaToTo = c >= 0x30AC && c <= 0x30C9;   // ガ..ド
    const bool haRow = c >= 0x30D0 && c <= 0x30DD;    // バ..ポ
    if (kaToTo) {
        // In カ..ト every voiced letter follows its plain one (ッ at 30C3 is plain).
        if (c != 0x30C3 && plain(char16_t(c - 1), kVoicedMark))
            return true;
    }
    if (haRow) {
        const int offset = (c - 0x30CF) % 3;   // ハ=0, バ=1, パ=2
        if (offset == 1)
            return plain(char16_t(c - 1), kVoicedMark);
        if (offset == 2)
            return plain(char16_t(c - 2), kSemiVoicedMark);
    }
    switch (c) {
    case 0x30F4: return plain(0x30A6, kVoicedMark);   // ヴ
    case 0x30F7: return plain(0x30EF, kVoicedMark);   // ヷ
    case 0x30FA: return plain(0x30F2, kVoicedMark);   // ヺ
    default: return false;
    }
}

// The full-width letter of a half-width kana followed by a mark, or 0.
char16_t joinMark(char16_t halfBase, char16_t mark)
{
    const char16_t full = kFullOfHalf[halfBase - 0xFF61];
    if (mark == kVoicedMark) {
        if ((full >= 0x30AB && full <= 0x30C8 && full != 0x30C3)   // カ..ト
            || (full >= 0x30CF && full <= 0x30DB && (full - 0x30CF) % 3 == 0))  // ハ行
            return char16_t(full + 1);
        if (full == 0x30A6)
            return 0x30F4;   // ヴ
        return 0;
    }
    if (mark == kSemiVoicedMark) {
        if (full >= 0x30CF && full <= 0x30DB && (full - 0x30CF) % 3 == 0)
            return char16_t(full + 2);
        return 0;
    }
    return 0;
}

// Full-width ASCII forms that code page 932 spells with other code points.
char16_t halfOfFullAscii(char16_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return char16_t(c - 0xFF01 + 0x21);
    switch (c) {
    case 0x3000: return u' ';
    case 0x2019: return u'\'';   // ’
    case 0x2018: return u'`';    // ‘
    case 0x201D: return u'"';    // ”
    case 0x201C: return u'"';    // “
    case 0xFFE5: return u'\\';   // ￥: byte 5C is the yen sign in code page 932
    default: return 0;
    }
}

char16_t fullOfHalfAscii(char16_t c)
{
    switch (c) {
    case u' ': return 0x3000;
    case u'\'': return 0x2019;   // code page 932 has ’ (8166), not ＇
    case u'"': return 0x201D;    // ” (8168)
    case u'`': return 0x2018;    // ‘ (8165)
    default: break;
    }
    if (c > 0x20 && c < 0x7F)
        return char16_t(c - 0x21 + 0xFF01);
    return 0;
}

template <typename Pred>
bool allOf(QStringView s, Pred pred)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        if (!pred(cp))
            return false;
    }
    return true;
}

} // namespace

CharClass charClass(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        return CharClass::Control;
    if (c < 0x7F) {
        if (c >= '0' && c <= '9')
            return CharClass::HalfDigit;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return CharClass::HalfAlpha;
        if (c == ' ')
            return CharClass::HalfSpace;
        return CharClass::HalfSymbol;
    }
    if (isHalfKana(c))
        return CharClass::HalfKana;
    return CharClass::FullWidth;
}

bool isInClass(char32_t c, CharClasses classes)
{
    return classes.testFlag(charClass(c));
}

bool allInClass(QStringView s, CharClasses classes)
{
    return allOf(s, [classes](char32_t c) { return isInClass(c, classes); });
}

bool isHalfWidth(char32_t c) { return sjisCharBytes(c) == 1; }
bool isFullWidth(char32_t c) { return sjisCharBytes(c) == 2; }
bool isHalfKana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }
bool isHalfKanaLetter(char32_t c) { return c >= 0xFF66 && c <= 0xFF9F; }
bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }
bool isKatakana(char32_t c) { return c >= 0x30A1 && c <= 0x30FF; }

bool isAllHalfWidth(QStringView s) { return allOf(s, isHalfWidth); }
bool isAllFullWidth(QStringView s) { return allOf(s, isFullWidth); }
bool isAllAscii(QStringView s) { return allOf(s, [](char32_t c) { return c < 0x80; }); }

bool isAllDigits(QStringView s)
{
    return !s.isEmpty() && allOf(s, [](char32_t c) { return c >= '0' && c <= '9'; });
}

bool isAllHalfKana(QStringView s)
{
    return !s.isEmpty() && allOf(s, isHalfKana);
}

QString toHalfWidth(QStringView s, Conversions what)
{
    QString out;
    out.reserve(s.size() + s.size() / 4);
    for (QChar qc : s) {
        char16_t c = qc.unicode();
        if (what.testFlag(Convert::Ascii)) {
            if (const char16_t h = halfOfFullAscii(c)) {
                out += QChar(h);
                continue;
            }
        }
        if (what.testFlag(Convert::Hiragana) && ((c >= 0x3041 && c <= 0x3094) || c == 0x309D || c == 0x309E))
            c = char16_t(c + 0x60);   // to katakana, then to half width below
        if (what.testFlag(Convert::Katakana) || what.testFlag(Convert::Hiragana)) {
            char16_t base = 0, mark = 0;
            if (halfOfFullKana(c, &base, &mark)) {
                out += QChar(base);
                if (mark)
                    out += QChar(mark);
                continue;
            }
        }
        out += QChar(c);
    }
    return out;
}

QString toFullWidth(QStringView s, Conversions what)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (what.testFlag(Convert::Ascii)) {
            if (const char16_t f = fullOfHalfAscii(c)) {
                out += QChar(f);
                continue;
            }
        }
        if (what.testFlag(Convert::Katakana) && isHalfKana(c)) {
            if (i + 1 < s.size()) {
                const char16_t next = s[i + 1].unicode();
                if (next == kVoicedMark || next == kSemiVoicedMark) {
                    if (const char16_t joined = joinMark(c, next)) {
                        out += QChar(joined);
                        ++i;
                        continue;
                    }
                }
            }
            out += QChar(kFullOfHalf[c - 0xFF61]);
            continue;
        }
        out += QChar(c);
    }
    return out;
}

bool isHalfKanaMark(char16_t c)
{
    return c == kVoicedMark || c == kSemiVoicedMark;
}

char16_t joinedWithMark(char16_t fullKana, char16_t halfMark)
{
    if (!isHalfKanaMark(halfMark))
        return 0;
    char16_t base = 0, mark = 0;
    // Only a plain letter takes a mark ("ダ" and "ﾞ" make nothing).
    if (!halfOfFullKana(fullKana, &base, &mark) || mark != 0 || !isHalfKanaLetter(base))
        return 0;
    return joinMark(base, halfMark);
}

QString hiraganaToKatakana(QStringView s)
{
    QString out = s.toString();
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if ((u >= 0x3041 && u <= 0x3096) || u == 0x309D || u == 0x309E)
            c = QChar(char16_t(u + 0x60));
    }
    return out;
}

QString katakanaToHiragana(QStringView s)
{
    QString out = s.toString();
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE)
            c = QChar(char16_t(u - 0x60));
    }
    return out;
}

QString keepOnly(QStringView s, CharClasses classes)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        int units = 1;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            units = 2;
        }
        if (isInClass(cp, classes))
            out += s.mid(i, units);
        i += units - 1;
    }
    return out;
}

} // namespace text
