#include "common/colorcode.h"

#include <QGuiApplication>

namespace colorcode {

namespace {

struct SystemColor {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colour indexes and the palette colour that plays the same part.
SystemColor systemColor(int index)
{
    constexpr auto A = QPalette::Active;
    constexpr auto I = QPalette::Inactive;
    constexpr auto D = QPalette::Disabled;
    switch (index) {
    case 0: return {A, QPalette::Button};           // scroll bar
    case 1: return {A, QPalette::Dark};             // desktop
    case 2: return {A, QPalette::Highlight};        // active title bar
    case 3: return {I, QPalette::Highlight};        // inactive title bar
    case 4: return {A, QPalette::Window};           // menu
    case 5: return {A, QPalette::Base};             // window background
    case 6: return {A, QPalette::Shadow};           // window frame
    case 7: return {A, QPalette::WindowText};       // menu text
    case 8: return {A, QPalette::Text};             // window text
    case 9: return {A, QPalette::HighlightedText};  // title bar text
    case 10: return {A, QPalette::Window};          // active border
    case 11: return {I, QPalette::Window};          // inactive border
    case 12: return {A, QPalette::Dark};            // application work space
    case 13: return {A, QPalette::Highlight};       // selection
    case 14: return {A, QPalette::HighlightedText}; // selected text
    case 15: return {A, QPalette::Button};          // button face
    case 16: return {A, QPalette::Dark};            // button shadow
    case 17: return {D, QPalette::Text};            // grey text
    case 18: return {A, QPalette::ButtonText};      // button text
    case 19: return {I, QPalette::HighlightedText}; // inactive title bar text
    case 20: return {A, QPalette::Light};           // button highlight
    case 21: return {A, QPalette::Shadow};          // 3D dark shadow
    case 22: return {A, QPalette::Midlight};        // 3D light
    case 23: return {A, QPalette::ToolTipText};     // tool tip text
    case 24: return {A, QPalette::ToolTipBase};     // tool tip background
    case 26: return {A, QPalette::Link};            // hot-tracked item
    case 27: return {A, QPalette::Highlight};       // active title gradient
    case 28: return {I, QPalette::Highlight};       // inactive title gradient
    case 29: return {A, QPalette::Highlight};       // menu highlight
    case 30: return {A, QPalette::Window};          // menu bar
    default: return {A, QPalette::Text};
    }
}

} // namespace

QColor toColor(qint32 code)
{
    return toColor(code, QGuiApplication::palette());
}

QColor toColor(qint32 code, const QPalette& palette)
{
    const quint32 bits = quint32(code);
    if (isSystem(code)) {
        const SystemColor c = systemColor(int(bits & 0xFFu));
        return palette.color(c.group, c.role);
    }
    return QColor(int(bits & 0xFFu), int((bits >> 8) & 0xFFu), int((bits >> 16) & 0xFFu));
}

qint32 fromColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return qint32(quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16));
}

qint32 fromVariant(const QVariant& value, qint32 fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (!ok || n < qlonglong(INT32_MIN) || n > qlonglong(UINT32_MAX))
        return fallback;
    return qint32(quint32(quint64(n) & 0xFFFFFFFFu));
}

} // namespace colorcode
