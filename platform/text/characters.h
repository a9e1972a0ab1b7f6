#pragma once
// Characters as a reader counts them: a letter with its marks, a character
// outside the basic plane (𠮷, two UTF-16 units) is one. Every cut of a text
// to a number of characters goes through here, so that no cut splits a
// character or leaves half of a surrogate pair.

#include <QList>
#include <QString>
#include <QStringView>

namespace text {

// The ends (UTF-16 offsets) of the characters of s, first to last; the last
// is s.size(). Empty for the empty text.
QList<qsizetype> characterEnds(QStringView s);

// The number of characters of s.
qsizetype characterCount(QStringView s);

// The first n characters of s (all of s when it has no more; none for n <= 0).
QString leftCharacters(const QString& s, qsizetype n);

// s without the line breaks (CR, LF, line and paragraph separators) at its
// start and end: on one line they show nothing.
QString withoutEndBreaks(const QString& s);

// s as one line shows and prints it whole: without its end breaks, and every
// line break inside it (CR LF counted once) and every other control character
// (a tab, U+0007, DEL, C1) a blank. This is the one way a stored name (a
// patient, a doctor or item, a care, the clinic) is put on a line: in a
// message, a list entry, a tip or a print.
QString asOneLine(const QString& s);

// The first n characters of s as one line (asOneLine, then leftCharacters):
// a break that shows nothing is never counted among the n.
QString oneLineLeft(const QString& s, qsizetype n);

} // namespace text
