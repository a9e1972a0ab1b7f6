#pragma once
// The telephone boxes of every window (patients, the booking dialog, the
// clinic's telephone and fax): one form for all of them. Typing starts in 13
// places "#############" for an ordinary number; a number they cannot hold
// (longer, with brackets, "#" or an extension "内線", "ext", "x") goes on in
// the telephone form, up to the column's length in characters. Digits and
// signs are stored half-width however they were typed; a character the box
// cannot take, or typing past the length, is refused with a beep and a notice
// (catalogue messages kMsgTelNotTaken and kMsgTelTooLong). A stored value is
// shown whole (at least its start) and given back unchanged unless edited.
// See platform/widgets/maskbox.h.

#include <QString>

namespace widgets {
class MaskBox;
}

// "電話番号に「%s」は入力できません。…": %s the characters refused.
constexpr int kMsgTelNotTaken = 4998;
// "電話番号は%s文字までです。…": %s the column's length.
constexpr int kMsgTelTooLong = 4999;

// Makes box a telephone box of intMaxChars characters.
void GsubSetTelBox(widgets::MaskBox* box, int intMaxChars);

// What a telephone box stores of a number that was not typed into one (a file
// read in, say): digits and signs half-width, as the box takes them
// ("０３－１２３４ー５６７８" -> "03-1234-5678"); other characters unchanged.
QString GfncTelHalfWidth(const QString& strTel);
