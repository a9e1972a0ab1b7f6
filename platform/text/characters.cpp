#include "platform/text/characters.h"

#include <QTextBoundaryFinder>

namespace text {

QList<qsizetype> characterEnds(QStringView s)
{
    QList<qsizetype> ends;
    if (s.isEmpty())
        return ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), s.size());
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends.append(at);
    return ends;
}

qsizetype characterCount(QStringView s)
{
    return characterEnds(s).size();
}

QString leftCharacters(const QString& s, qsizetype n)
{
    if (n <= 0)
        return {};
    if (s.size() <= n) // never more characters than units
        return s;
    const QList<qsizetype> ends = characterEnds(s);
    return n < ends.size() ? s.left(ends.at(n - 1)) : s;
}

QString withoutEndBreaks(const QString& s)
{
    auto isBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    };
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isBreak(s.at(from)))
        ++from;
    while (to > from && isBreak(s.at(to - 1)))
        --to;
    return from == 0 && to == s.size() ? s : s.mid(from, to - from);
}

} // namespace text
