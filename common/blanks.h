#pragma once
// The one rule for a blank in a stored value: a day, a time, a key, a
// telephone or a postal code that the outside telephone system, an import or
// another program wrote may be padded with blanks before or after it, and
// every reader, in C++ and in SQL alike, drops the same ones:
//   the space, the tab, the carriage return, the line feed, the full-width
//   space (U+3000) and the no-break space (U+00A0).
// Nothing else is a blank: a value holding any other character around it is
// read as it stands (and so, for a day or a time, is no day or time). A value
// that is Null, empty or nothing but blanks holds nothing.
//
// C++ readers strip with GfncWithoutBlanks, never QString::trimmed() (which
// drops other characters too); SQL readers with GfncWithoutBlanksSql, never
// TRIM(x) or RTRIM(x) alone (the space only).

#include <QString>
#include <QStringView>
#include <QVariant>

// The blanks, in the order above.
inline constexpr char16_t kStoredBlanks[] = u" \t\r\n\u3000\u00A0";

bool GfncIsBlank(QChar c);
// The text without the blanks before and after it.
QStringView GfncWithoutBlanks(QStringView text);
QString GfncWithoutBlanks(const QString& text);
// The text without the blanks after it.
QStringView GfncWithoutTrailingBlanks(QStringView text);
// The text without the blanks before it.
QStringView GfncWithoutLeadingBlanks(QStringView text);
// True when the stored value holds nothing: Null, the empty text or blanks
// alone.
bool GfncHoldsNothing(const QVariant& value);

// SQL (program text, no values): column without the blanks before and after
// it; Null stays Null. The same answer on both engines.
QString GfncWithoutBlanksSql(const QString& column);
// The same without the blanks after it only.
QString GfncWithoutTrailingBlanksSql(const QString& column);
// SQL condition (program text, no values) true when column holds nothing, as
// GfncHoldsNothing reads it.
QString GfncHoldsNothingSql(const QString& column);
