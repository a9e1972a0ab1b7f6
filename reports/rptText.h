#pragma once
// Texts of the printed reports that must print whole, as the screen shows
// them (the clinic name on the slip and on the day schedule): smaller, or on
// two lines, rather than cut at the label's edge.

#include "platform/report/layout.h"

#include <QRect>
#include <QString>

namespace rptText {

// The smallest size a whole text is printed at, and the size from which on it
// may also take two lines (as the clinic name on the screen).
inline constexpr qreal kSmallest = 6;
inline constexpr qreal kWrapFrom = 10;

// Whether a text prints whole in a label of that style and rectangle (twips):
// on one line when the style does not wrap, else every line within the
// rectangle.
bool printsWhole(const report::Style& style, const QString& text, const QRect& rect);

// Sets the caption of label and fits it: at the label's own size on one line
// when it fits; else at the largest smaller size, in half points down to
// kSmallest, at which it fits on one line in the label's rectangle or, from
// kWrapFrom down, wraps within twoLines (a rectangle of the section, the
// label's own one when empty), where the label then moves. A text that fits
// nowhere keeps the smallest size on one line. True when the label took
// twoLines.
bool setWhole(report::Item& label, const QString& text, const QRect& twoLines = {});

} // namespace rptText
