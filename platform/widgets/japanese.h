#pragma once
// The Japanese user interface of a program: the locale and Qt's own texts
// (standard dialogs, print preview) in Japanese, the Windows font names of
// the windows and reports mapped to installed Japanese fonts, and the
// application font set to the windows' Gothic ("ＭＳ Ｐゴシック", 9 points).
// Call once, right after the QApplication is made.

namespace widgets {

constexpr double kDefaultPoints = 9;

void installJapaneseInterface();

} // namespace widgets
