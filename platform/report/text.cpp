#include "platform/report/text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace report {

QFont twipFont(const QFont& font)
{
    QFont result(font);
    qreal points = font.pointSizeF();
    if (points <= 0)
        points = font.pixelSize() * 0.75; // pixels at 96 dpi
    result.setPixelSize(qMax(1, qRound(points * 20)));
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

qreal layoutText(QTextLayout& layout, const Style& style, const QString& text, qreal width)
{
    QString prepared = text;
    prepared.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    prepared.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextOption option(style.align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    const QFont font = twipFont(style.font);
    layout.setText(prepared);
    layout.setFont(font);
    layout.setTextOption(option);

    // Every line as high as the style's own font, its baseline where that
    // font puts it: a character drawn by a font that stands in (𠮷, taller
    // in its metrics) neither makes its line taller nor moves its text.
    const QFontMetricsF metrics(font);
    const qreal pitch = metrics.height();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + metrics.ascent() - line.ascent()));
        y += pitch;
    }
    layout.endLayout();
    return y;
}

qreal linePitch(const Style& style)
{
    return QFontMetricsF(twipFont(style.font)).height();
}

qreal textHeight(const Style& style, const QString& text, qreal width)
{
    QTextLayout layout;
    return layoutText(layout, style, text, width);
}

void drawText(QPainter& painter, const PageItem& item)
{
    const QRectF rect(item.rect);
    QTextLayout layout;
    layoutText(layout, item, item.text, rect.width());
    if (layout.lineCount() == 0)
        return;
    // A line wider than its rectangle starts at the left, so that what the
    // clip leaves is its beginning, never its end alone.
    for (int i = 0; i < layout.lineCount(); ++i) {
        if (layout.lineAt(i).naturalTextWidth() > rect.width() && !(item.align & Qt::AlignLeft)) {
            Style left = item;
            left.align = (item.align & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
            layoutText(layout, left, item.text, rect.width());
            break;
        }
    }

    const qreal pitch = linePitch(item);
    int shown = 1;
    while (shown < layout.lineCount() && (shown + 1) * pitch <= rect.height())
        ++shown;
    const qreal used = shown * pitch;

    qreal top = rect.top();
    if (used < rect.height()) {
        if (item.align & Qt::AlignVCenter)
            top += (rect.height() - used) / 2;
        else if (item.align & Qt::AlignBottom)
            top += rect.height() - used;
    }

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(item.textColor.isValid() ? item.textColor : QColor(Qt::black));
    for (int i = 0; i < shown; ++i)
        layout.lineAt(i).draw(&painter, QPointF(rect.left(), top));
    painter.restore();
}

} // namespace report
