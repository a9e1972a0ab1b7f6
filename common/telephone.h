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

#include <QString>

#include <QString>

namespace widgets {
class MaskBox;
}

// "電話番号に「%s」は入力できません。…": %s the characters refused.
constexpr int kMsgTelNotTaken = 4998;
// "電話番号は%s文字までです。…": %s the column's length.
constexpr int kMsgTelTooLong = 4999;

// "%sが正しくありません。" with "電話番号".
constexpr int kMsgTelInvalid = 16;

// A telephone number as every telephone box takes it: half-width (as the box
// makes it), trimmed, digits with "-", "+", "(", ")", "#" and blanks, at least
// one digit, and at most an extension after them ("内線12", "ext.12", "x12").
// The empty text for an empty one; a null text for a text that is no
// telephone number. No length is checked here.
QString GfncTelForm(const QString& typed);

// Makes box a telephone box of intMaxChars characters.
void GsubSetTelBox(widgets::MaskBox* box, int intMaxChars);

// What a telephone box stores of a number that was not typed into one (a file
// read in, say): digits and signs half-width, as the box takes them
// ("０３－１２３４ー５６７８" -> "03-1234-5678"); other characters unchanged.
QString GfncTelHalfWidth(const QString& strTel);
