#include "platform/report/fit.h"

#include "platform/report/text.h"
#include "platform/text/characters.h"

#include <QTextLayout>
#include <QtMath>

namespace report {

bool printsWhole(const Style& style, const QString& text, const QRect& rect)
{
    if (text.isEmpty())
        return true;
    QTextLayout layout;
    const qreal width = style.wordWrap ? rect.width() : 1e7;
    const qreal height = layoutText(layout, style, text, width);
    if (height > rect.height() || layout.lineCount() < 1)
        return false;
    if (!style.wordWrap && layout.lineCount() != 1)
        return false;
    for (int i = 0; i < layout.lineCount(); ++i)
        if (layout.lineAt(i).naturalTextWidth() > rect.width())
            return false;
    return true;
}

Fitted fitText(const Style& style, const QRect& rect, const QString& given, const Fit& fit)
{
    // What the text shows: a line break at its start or end is no line of its
    // own, and one inside it or a control character is a blank, so that the
    // whole value stays readable on its line.
    const QString text = text::asOneLine(given);
    Fitted out;
    out.font = style.font;
    out.wordWrap = false;
    out.rect = rect;
    out.align = style.align;
    if (text.isEmpty())
        return out;
    out.text = text + fit.tail;
    const Qt::Alignment middle = (style.align & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter;

    const QRect room = fit.room.isEmpty() ? rect : fit.room;
    Style one = style;
    one.wordWrap = false;
    Style wrapping = style;
    wrapping.wordWrap = true;
    qreal size = style.font.pointSizeF();
    if (size <= 0)
        size = fit.wrapFrom;
    for (; size >= fit.smallest; size -= 0.5) {
        one.font.setPointSizeF(size);
        if (printsWhole(one, out.text, rect)) {
            out.font = one.font;
            if (size < style.font.pointSizeF())
                out.align = middle;
            return out;
        }
        wrapping.font.setPointSizeF(size);
        if (size <= fit.wrapFrom && printsWhole(wrapping, out.text, room)) {
            out.font = wrapping.font;
            out.wordWrap = true;
            out.rect = room;
            out.align = middle;
            out.wrapped = true;
            return out;
        }
    }

    // At the smallest size over the room's width, on the lines it takes: the
    // room grows to hold them. A text of one character wider than its
    // rectangle stays on its one line (the clip shows its start).
    const QList<qsizetype> ends = text::characterEnds(text);
    out.align = middle;
    if (ends.size() <= 1) {
        one.font.setPointSizeF(fit.smallest);
        out.font = one.font;
        return out;
    }
    wrapping.font.setPointSizeF(fit.smallest);
    out.font = wrapping.font;
    out.wordWrap = true;
    out.wrapped = true;
    const int need = qCeil(textHeight(wrapping, out.text, room.width()));
    out.grown = need > room.height();
    out.rect = QRect(room.topLeft(), QSize(room.width(), qMax(room.height(), need)));
    return out;
}

} // namespace report
