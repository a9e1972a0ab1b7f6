#include "platform/text/characters.h"

#include <algorithm>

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

QString asOneLine(const QString& s)
{
    auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == QChar::LineSeparator || u == QChar::ParagraphSeparator;
    };
    const QString line = withoutEndBreaks(s);
    if (std::none_of(line.begin(), line.end(), isControl))
        return line;
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\r') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('\n'))
            continue;   // the LF after it makes the one blank
        out += isControl(c) ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

QString oneLineLeft(const QString& s, qsizetype n)
{
    return leftCharacters(asOneLine(s), n);
}

} // namespace text
