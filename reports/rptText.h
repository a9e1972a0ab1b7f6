#pragma once
// Texts of the printed reports that must print whole, as the screen shows
// them (the clinic name on the slip and on the day schedule, the patient's
// name): smaller, or on two lines, rather than cut at the label's edge; a
// text that fits nowhere is cut at its end with "…" (report::fitText).

#include "platform/report/layout.h"

#include <QRect>
#include <QString>

namespace rptText {

// Sets the caption of label and fits it now (report::fitText with
// report::Fit::whole):
// the label takes the fitted text, size and, when it wraps, twoLines as its
// rectangle. True when the label took twoLines.
bool setWhole(report::Item& label, const QString& text, const QRect& twoLines = {});

} // namespace rptText
