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
#include <QList>
#include <QStringView>
#include <QVariant>

#include <utility>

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
// SQL condition (program text, no values) true for the values of column that
// begin with a blank and meet the condition also (when given), written as
// ranges of the column's index, each with also beside it, so that the
// planner of either engine reads each range on the index: with the byte-wise
// order of both databases every blank below U+0080 sorts before "!" (so does
// the empty text, and so one range takes them all), the wider blanks within a
// second range from the lowest of them to the highest. Besides them the
// ranges hold the empty text and values that begin with some other control
// character or a character between the wide blanks: also, or the reader of
// what they find, decides by the rule above.
QString GfncBeginsWithBlankSql(const QString& column, const QString& also = {});
// The same with values bound in also: alsoValues are appended to params once
// for each range.
QString GfncBeginsWithBlankSql(const QString& column, const QString& also, const QVariantList& alsoValues,
                               QVariantList& params);
// SQL query (program text, no values) of the distinct values of column in
// table that begin with a blank: the ranges of GfncBeginsWithBlankSql, each
// read on its own. (Distinct values over ranges joined by OR have SQLite walk
// the whole index.)
QString GfncBeginsWithBlankValuesSql(const QString& table, const QString& column);
// The index ranges [from, to) of the texts that begin with prefix followed by
// nothing or by blanks alone, in the order of the column's index: prefix up to
// the first text past prefix and its low blanks, and prefix followed by the
// wider blanks. Besides them the ranges hold prefix followed by some other
// control character or a character between the wide blanks, or by a blank
// and more: read what they find by the rule above.
QList<std::pair<QString, QString>> GfncBlankSuffixRanges(const QString& prefix);
// The first text after every text that begins with prefix followed by blanks
// (and every other text that begins with prefix and a character up to the
// widest blank): the upper bound of one range that holds them all.
QString GfncPastBlanks(const QString& prefix);
