#pragma once
// Layout helpers of the windows: positions and sizes in the designed twips
// (15 twips are one pixel at 96 dpi) and the windows' Gothic font.

#include "platform/widgets/units.h"

#include <QFont>
#include <QRect>
#include <QString>

namespace widgets {

inline QRect twips(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// The proportional Gothic of the designed windows; the font set-up maps it to
// the installed Japanese Gothic.
inline QFont gothic(double points = 9.75, bool bold = false)
{
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace widgets
