#pragma once
// The Japanese user interface of a program: the locale and Qt's own texts
// (standard dialogs, print preview) in Japanese, and the Windows font names
// of the windows and reports mapped to installed Japanese fonts. Call once,
// right after the QApplication is made.

namespace widgets {

void installJapaneseInterface();

} // namespace widgets
