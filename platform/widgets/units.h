#pragma once
// Design units of the old windows: 15 twips are one pixel at 96 dpi.

#include <QtMath>

namespace widgets {

constexpr double kTwipsPerPixel = 15.0;

inline int twipsToPixels(double twips)
{
    return qRound(twips / kTwipsPerPixel);
}

inline double pixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

} // namespace widgets
