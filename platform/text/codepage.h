#pragma once
// Code page 932 (Shift-JIS as Windows has it, "windows-31j") and the Japanese
// mail encoding ISO-2022-JP.
//
// Byte counts follow the character class, which is exact for code page 932:
// ASCII (U+0000..U+007F) and half-width katakana with their marks
// (U+FF61..U+FF9F) take one byte, every other character two. A character that
// code page 932 cannot hold counts two bytes as well (the encoder writes a
// two-byte substitute for it). A surrogate pair is one character.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace text {

// Bytes of one character (a Unicode code point) in code page 932: 1 or 2.
int sjisCharBytes(char32_t codePoint);

// Bytes of the whole text in code page 932.
int sjisByteCount(QStringView s);

// The longest start of s that takes at most `bytes` bytes. A character is never
// split: a two-byte character that would straddle the limit is left out, so the
// result may be one byte short of the limit. bytes <= 0 gives the empty text.
QString sjisLeft(const QString& s, int bytes);

// Code page 932 bytes of s. A character without a code becomes '?'.
QByteArray toCp932(QStringView s);
// Text of code page 932 bytes (CSV files of the old system).
QString fromCp932(const QByteArray& bytes);
// True when every character of s has a code page 932 code.
bool isCp932Encodable(QStringView s);

// Whether ISO-2022-JP carries every character of s: ASCII and the characters of
// JIS X 0208, half-width katakana as their full-width forms. A character that
// the encoder writes only through a vendor extension (the NEC special characters
// such as ① and ㈱ in row 13, the IBM extension kanji such as 髙 and 﨑) or
// through JIS X 0201 Roman (¥) counts as not carried: not every reader takes it.
// 〜 − — ‖ ¢ £ ¬ and their Windows forms ～ － ― ∥ ￠ ￡ ￢ are carried (see
// toIso2022Jp).
bool iso2022JpCarries(QStringView s);

// ISO-2022-JP (RFC 1468) bytes of s, ending in ASCII. Half-width katakana are
// written as their full-width forms first, since ISO-2022-JP has none; this is
// what Japanese mail programs do. The JIS X 0208 characters 〜 − — ‖ ¢ £ ¬
// (U+301C, U+2212, U+2014, U+2016, U+00A2, U+00A3, U+00AC) and the forms a
// Windows code page gives them (～ － ― ∥ ￠ ￡ ￢) are written at their JIS X
// 0208 codes. *ok (when given) turns false when a character is not carried
// (see iso2022JpCarries; it is replaced by '?').
QByteArray toIso2022Jp(QStringView s, bool* ok = nullptr);
// Text of ISO-2022-JP bytes; the codes of the characters above read as the JIS
// characters (〜 − — ‖ ¢ £ ¬), as a mail reader shows them.
QString fromIso2022Jp(const QByteArray& bytes);

// The most characters a header line holding encoded words may take (RFC 2047).
inline constexpr int kMailHeaderLine = 76;

// A mail header value per RFC 2047: ASCII text that fits on its line comes
// back unchanged; other text becomes encoded words "=?ISO-2022-JP?B?...?=",
// each holding whole characters, joined by `fold` (a folding line break by
// default). `used` is what the first line holds before the value (9 for
// "Subject: "): every line, the first included, stays within kMailHeaderLine.
QByteArray encodeMailHeader(QStringView s, const QByteArray& fold = "\r\n ", int used = 0);
// The same in UTF-8: encoded words "=?UTF-8?B?...?=", split between whole
// characters (code points).
QByteArray encodeMailHeaderUtf8(QStringView s, const QByteArray& fold = "\r\n ", int used = 0);

// Decodes the encoded words of a header value (B and Q encodings, any charset
// that Qt knows); the white space between two encoded words is dropped.
QString decodeMailHeader(const QByteArray& value);

} // namespace text
