#include "reports/rptText.h"

#include "platform/report/text.h"

#include <QTextLayout>

namespace rptText {

bool printsWhole(const report::Style& style, const QString& text, const QRect& rect)
{
    if (text.isEmpty())
        return true;
    QTextLayout layout;
    const qreal width = style.wordWrap ? rect.width() : 1e7;
    const qreal height = report::layoutText(layout, style, text, width);
    if (height > rect.height() || layout.lineCount() < 1)
        return false;
    if (!style.wordWrap && layout.lineCount() != 1)
        return false;
    for (int i = 0; i < layout.lineCount(); ++i)
        if (layout.lineAt(i).naturalTextWidth() > rect.width())
            return false;
    return true;
}

bool setWhole(report::Item& label, const QString& text, const QRect& twoLines)
{
    label.caption = text;
    const QRect room = twoLines.isEmpty() ? label.rect : twoLines;
    report::Style one = label;
    one.wordWrap = false;
    report::Style two = label;
    two.wordWrap = true;
    qreal size = label.font.pointSizeF();
    if (size <= 0)
        size = kWrapFrom;
    for (; size >= kSmallest; size -= 0.5) {
        one.font.setPointSizeF(size);
        if (printsWhole(one, text, label.rect)) {
            label.font = one.font;
            label.wordWrap = false;
            return false;
        }
        two.font.setPointSizeF(size);
        if (size <= kWrapFrom && printsWhole(two, text, room)) {
            label.font = two.font;
            label.wordWrap = true;
            label.rect = room;
            return true;
        }
    }
    label.font.setPointSizeF(kSmallest);
    label.wordWrap = false;
    return false;
}

} // namespace rptText
