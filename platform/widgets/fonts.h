#pragma once
// The Windows font names of the old windows ("ＭＳ Ｐゴシック", "ＭＳ ゴシック",
// "ＭＳ 明朝", ...) mapped to the IPA fonts, so that a QFont made with a design
// name finds a Japanese font. Call once after the QApplication is made.

namespace widgets {

void installFontSubstitutions();

} // namespace widgets
