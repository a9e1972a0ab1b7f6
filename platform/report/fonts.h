#pragma once

namespace report {

// Maps the Windows font names of the layouts and windows ("ＭＳ Ｐゴシック", "MS Mincho",
// "HG丸ｺﾞｼｯｸM-PRO", ...) to the installed Japanese fonts: the fixed-pitch names to
// IPAGothic / IPAMincho, the proportional ones to IPAPGothic / IPAPMincho. A character
// the IPA fonts lack (𠮷) is drawn, on screen and in print, by the Noto CJK JP face of
// the same kind (Sans for the Gothics, Serif for the Minchos). Safe to call any number
// of times.
void installFontSubstitutions();

} // namespace report
