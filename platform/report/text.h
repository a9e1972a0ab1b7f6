#pragma once
// Text layout shared by pagination (measuring) and painting, all in twips, so that a
// page breaks the same way whatever device it is painted on.

#include "platform/report/document.h"

class QPainter;
class QTextLayout;

namespace report {

// The font with its point size turned into a pixel size in twips.
QFont twipFont(const QFont& font);
// Lays the text out in lines of the given width, each as high as the style's own
// font (linePitch); returns the height of all lines.
qreal layoutText(QTextLayout& layout, const Style& style, const QString& text, qreal width);
// The height of one line: the ascent and descent of the style's own font.
qreal linePitch(const Style& style);
// Height that all lines of the text need in the given width.
qreal textHeight(const Style& style, const QString& text, qreal width);
// Paints the text inside the item's rectangle: whole lines that fit (the first always),
// clipped to the rectangle.
void drawText(QPainter& painter, const PageItem& item);

} // namespace report
