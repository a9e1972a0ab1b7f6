/*
 * Fits a caption into its label at once and shifts the items below, so that a label grown by
 * setWhole need not overlap them.
 */
#include "reports/rptText.h"

#include "platform/report/fit.h"

namespace rptText {

report::Item& oneLine(report::Item& item)
{
    item.wordWrap = false;
    return item;
}

bool setWhole(report::Item& label, const QString& text, const QRect& twoLines)
{
    const report::Fitted fitted = report::fitText(label, label.rect, text, report::Fit::whole(twoLines));
    label.caption = fitted.text;
    label.font = fitted.font;
    label.wordWrap = fitted.wordWrap;
    label.rect = fitted.rect;
    return fitted.wrapped;
}

void makeRoom(report::Section& section, int from, int by, const report::Item* except)
{
    if (by <= 0)
        return;
    // The item except is recognised by its address, so it must point into section.items; a copy
    // would not match.
    for (report::Item& item : section.items)
        if (&item != except && item.rect.top() >= from)
            item.rect.translate(0, by);
    section.height += by;
}

} // namespace rptText
