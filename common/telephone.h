#pragma once
// The telephone boxes of every window (patients, the booking dialog, the
// clinic's telephone and fax): one form for all of them. Typing starts in 13
// places "#############" for an ordinary number; a number they cannot hold
// (longer, with brackets, "#" or an extension "内線", "ext", "x") goes on in
// the telephone form, up to the column's length in characters. Digits and
// signs are stored half-width however they were typed; a character the box
// cannot take, or typing past the length, is refused with a beep and a notice
// (catalogue messages kMsgTelNotTaken and kMsgTelTooLong). Any edit of a
// stored value stores its digits and signs half-width. A value that is no
// telephone number as a whole (letters that make no extension, "text", an
// extension alone, "内線") is refused on leaving the box and before any press
// of the window's buttons, with message 16 "電話番号が正しくありません。", in
// every window alike (GfncTelForm). A stored value is shown whole (at least
// its start) and given back unchanged unless edited. See
// platform/widgets/maskbox.h.

#include "platform/db/rowedit.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <optional>

namespace widgets {
class MaskBox;
}

// "電話番号に「%s」は入力できません。…": %s the characters refused.
constexpr int kMsgTelNotTaken = 4998;
// "電話番号は%s文字までです。…": %s the column's length.
constexpr int kMsgTelTooLong = 4999;

// "%sが正しくありません。" with "電話番号".
constexpr int kMsgTelInvalid = 16;

// ---------------------------------------------------------------------------
// The one reader of a telephone number and of a postal code, wherever one is
// typed, read from a file or stored: the registration, the settings and the
// patient import read them through here, so that a number means the same
// digits everywhere and no digit is dropped or kept by one path alone.
//
// A telephone number is read as its digits. Its digits and signs are taken
// half-width first (as a telephone box takes them: full-width digits and brackets, every
// hyphen, minus and dash). Then:
//   - an extension ("内線12", "ext.12", "x12": the word after a digit of the
//     number, an optional blank, and digits) is no part of the number: its
//     digits are the extension, and what follows it is words;
//   - the signs ("-", "(", ")", "+", "#", blanks) go, so "03(1234)5678",
//     "(03)1234-5678" and "03-1234-5678" are one number;
//   - every other character is a word beside the number ("(自宅)", "携帯:",
//     "TEL", "/") and goes, and so does an index written in front of the
//     number, before any digit of it, never joined to the number's digits:
//     one or two digits, not 0 first and not after "+", that the number's
//     own digits follow, marked as an index by a word against one digit
//     ("電話1:", "TEL2 "), by the word of a numbering before them ("No.1 ",
//     "#2 ") or by a list's mark after them ("1) ", "(1)", "1:", "1. "), or
//     unmarked ("自宅 1 ", "1 ") before own digits that start with 0.
//     "2) 234-5678" is 2345678, "(03)1234-5678" an area code, "12-3456" and
//     "81-3-…" one number each. Unmarked digits that a blank or a word parts
//     from own digits not starting with 0 ("1 1234-5678") may be either:
//     they are read as the number's (as before) and unsure is set, so that a
//     caller that must know which refuses the text rather than guess;
//   - the digits left are the number's, in their order. Two numbers in one
//     text ("03-1234-5678/090-1111-2222") give the digits of both: a caller
//     that stores a limited count of digits finds too many and refuses the
//     text rather than cut it. Digits that stand after a word beside the
//     number ("03-1234-5678 携帯090-1111-2222", "0422-12-3456内線5 携帯090…")
//     make second true: a caller that stores one number refuses the text
//     rather than keep the first and drop the rest ("." and "/" between
//     groups of digits are no such word).
struct TelReading {
    QString digits;       // the number's digits ("0312345678"); empty when none
    QString extension;    // the extension's digits ("12"); empty when none
    bool words = false;   // words stood beside the number (dropped)
    bool second = false;  // digits stood after a word beside the number or after its extension
    qsizetype first = 0;  // how many of digits are the first number's (all of them unless second)
    bool unsure = false;  // the first digits may be an index or the number's own ("1 1234-5678")
};
TelReading GfncReadTel(QStringView text);

// A postal code is read as its digits: half-width as a telephone's, every
// other character (the postal mark "〒", hyphens, dashes, blanks, words)
// dropped: "〒123ー4567", "123‐4567", "123 4567" and "１２３－４５６７" are
// "1234567".
QString GfncPostDigits(QStringView text);
// The one form in which a postal code is stored and shown, the form of the
// masked box "999-9999": "123-4567" for any text whose digits are the seven of
// a code; any other text (half typed, or no code) as it stands without the
// blanks around it (common/blanks.h).
QString GfncPostStoredForm(const QString& text);

// Whether two stored values are one telephone number: the same digits and
// extension as GfncReadTel reads them ("03-1234-5678" and "０３（１２３４）５６７８"),
// texts without a digit the same without their blanks. Null is apart from
// every text.
bool GfncSameTel(const QVariant& a, const QVariant& b);
// Whether two stored values are one postal code: the same stored form
// (GfncPostStoredForm: "〒160-0023" and "1600023"). Null is apart from every text.
bool GfncSamePost(const QVariant& a, const QVariant& b);
// A desk's change of a row that holds telephones and postal codes (the
// columns named), before a writer compares it with the row stored now: where
// the desk loaded a number that is stored now in another spelling of it (a
// program's "0312345678" for "03-1234-5678"), the value it loaded takes the
// stored spelling, and so does the value it wants when it did not change it.
// So a number spelt otherwise is no change at another desk, nor a collision
// with this desk's change of it, and a number nobody edited stays as stored.
void GsubNumbersAsStored(std::optional<db::Row>& loaded, std::optional<db::Row>& wanted, const db::Row& stored,
                         const QStringList& telColumns, const QStringList& postColumns);

// A telephone number as every telephone box takes it: half-width (as the box
// makes it), without the blanks around it (common/blanks.h), read by
// GfncReadTel as at least one digit with "-", "+", "(", ")", "#" and blanks
// and nothing else but an extension at its end ("内線12", "ext.12", "x12").
// The empty text for an empty one; a null text for a text that is no
// telephone number. No length is checked here.
QString GfncTelForm(const QString& typed);

// Makes box a telephone box of intMaxChars characters.
void GsubSetTelBox(widgets::MaskBox* box, int intMaxChars);
