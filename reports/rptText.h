#pragma once
// Texts of the printed reports that must print whole, as the screen shows
// them (the clinic name on the slip and on the day schedule, the patient's
// name): smaller, or on two lines, rather than cut at the label's edge; a
// text that fits nowhere takes the lines it needs at the smallest size
// (report::fitText), and what stands under it moves down (makeRoom).

#include "platform/report/layout.h"

#include <QRect>
#include <QString>

namespace rptText {

// An item of one line, printed whole from its first character: smaller, on
// two lines where its room holds them, else on more lines with its section
// taller (report::Fit::whole).
report::Item& oneLine(report::Item& item);

// Sets the caption of label and fits it now (report::fitText with
// report::Fit::whole):
// the label takes the fitted text, size and, when it wraps, twoLines as its
// rectangle (taller when the text needs more lines than twoLines holds). True
// when the label wraps.
bool setWhole(report::Item& label, const QString& text, const QRect& twoLines = {});

// Moves the items of section that stand at or below from (twips) down by, and
// makes the section as much taller; nothing for by <= 0. The item except
// stays where it is.
void makeRoom(report::Section& section, int from, int by, const report::Item* except = nullptr);

} // namespace rptText
