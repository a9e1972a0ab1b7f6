#pragma once
// Colours as the database and the windows store them: a 32-bit signed value,
// 0x00BBGGRR for a plain colour, or 0x80000000 plus an index for one of the
// system's colours (window background, window text, button face, ...), which
// follows the palette of the running program.

#include <QColor>
#include <QPalette>

namespace colorcode {

inline constexpr qint32 kSystemBit = qint32(0x80000000u);
inline constexpr qint32 kWindowText = qint32(0x80000008u); // -2147483640
inline constexpr qint32 kWindow = qint32(0x80000005u);     // -2147483643

inline bool isSystem(qint32 code) { return (code & kSystemBit) != 0; }
inline qint32 systemCode(int index) { return kSystemBit | (index & 0xFF); }

// The colour a code stands for. System colours come from the palette (the
// application's palette when none is given); an unknown index gives the window
// text colour. The top byte of a plain colour is ignored.
QColor toColor(qint32 code);
QColor toColor(qint32 code, const QPalette& palette);

// The plain code 0x00BBGGRR of a colour (alpha dropped).
qint32 fromColor(const QColor& color);

// A database value as a code: integers of either sign (a value stored as an
// unsigned 32-bit number too), Null or no number gives fallback.
qint32 fromVariant(const QVariant& value, qint32 fallback);

} // namespace colorcode
