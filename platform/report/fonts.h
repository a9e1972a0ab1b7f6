#pragma once

namespace report {

// Maps the Windows font names of the layouts and windows ("ＭＳ Ｐゴシック", "MS Mincho",
// "HG丸ｺﾞｼｯｸM-PRO", ...) to the installed Japanese fonts: the fixed-pitch names to
// IPAGothic / IPAMincho, the proportional ones to IPAPGothic / IPAPMincho. Safe to call
// any number of times.
void installFontSubstitutions();

} // namespace report
