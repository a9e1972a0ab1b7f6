#include "reports/rptText.h"

#include "platform/report/fit.h"

namespace rptText {

bool setWhole(report::Item& label, const QString& text, const QRect& twoLines)
{
    const report::Fitted fitted = report::fitText(label, label.rect, text, report::Fit::whole(twoLines));
    label.caption = fitted.text;
    label.font = fitted.font;
    label.wordWrap = fitted.wordWrap;
    label.rect = fitted.rect;
    return fitted.wrapped;
}

} // namespace rptText
