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

} // namespace text
