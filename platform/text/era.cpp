#include "platform/text/era.h"

#include "platform/text/charclass.h"

#include <QList>
#include <QRegularExpression>

namespace text {

namespace {

const QList<Era>& eras()
{
    // Newest first.
    static const QList<Era> list = {
        {QStringLiteral("令和"), QStringLiteral("R"), QDate(2019, 5, 1)},
        {QStringLiteral("平成"), QStringLiteral("H"), QDate(1989, 1, 8)},
        {QStringLiteral("昭和"), QStringLiteral("S"), QDate(1926, 12, 25)},
        {QStringLiteral("大正"), QStringLiteral("T"), QDate(1912, 7, 30)},
        {QStringLiteral("明治"), QStringLiteral("M"), QDate(1868, 9, 8)},
    };
    return list;
}

const Era* findEra(QStringView key)
{
    const QString k = key.trimmed().toString();
    if (k.isEmpty())
        return nullptr;
    for (const Era& e : eras()) {
        if (k == e.name || k == e.name.left(1) || k.compare(e.letter, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

// The day after the last day of era e (invalid for the current era).
QDate eraEnd(const Era& e)
{
    const QList<Era>& list = eras();
    for (int i = 1; i < list.size(); ++i) {
        if (&list[i] == &e)
            return list[i - 1].first;
    }
    return {};
}

QString pad2(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

Era eraOf(const QDate& d)
{
    if (!d.isValid())
        return {};
    for (const Era& e : eras()) {
        if (d >= e.first)
            return e;
    }
    return {};
}

QString eraName(const QDate& d) { return eraOf(d).name; }
QString eraLetter(const QDate& d) { return eraOf(d).letter; }

int eraYear(const QDate& d)
{
    const Era e = eraOf(d);
    if (!e.first.isValid())
        return 0;
    return d.year() - e.first.year() + 1;
}

QDate eraDate(QStringView era, int year, int month, int day)
{
    const Era* e = findEra(era);
    if (!e || year < 1)
        return {};
    const QDate d(e->first.year() + year - 1, month, day);
    if (!d.isValid() || d < e->first)
        return {};
    const QDate end = eraEnd(*e);
    if (end.isValid() && d >= end)
        return {};
    return d;
}

QDate parseEraDate(QStringView text)
{
    // Full-width digits and letters are read like half-width ones.
    const QString t = toHalfWidth(text, Convert::Ascii).trimmed();
    static const QRegularExpression re(QStringLiteral(
        "^(明治|大正|昭和|平成|令和|[明大昭平令]|[MTSHRmtshr])\\s*"
        "(\\d{1,2})\\s*[年./\\-]\\s*(\\d{1,2})\\s*[月./\\-]\\s*(\\d{1,2})\\s*日?$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return {};
    return eraDate(m.capturedView(1), m.captured(2).toInt(), m.captured(3).toInt(),
                   m.captured(4).toInt());
}

QString weekdayShortName(const QDate& d)
{
    static const char16_t names[] = u"月火水木金土日";
    if (!d.isValid())
        return {};
    return QString(QChar(names[d.dayOfWeek() - 1]));
}

QString weekdayLongName(const QDate& d)
{
    if (!d.isValid())
        return {};
    return weekdayShortName(d) + QStringLiteral("曜日");
}

QString formatDate(const QDate& d, QStringView pattern)
{
    if (!d.isValid())
        return {};
    const Era era = eraOf(d);
    const bool hasEra = era.first.isValid();
    const int ey = hasEra ? eraYear(d) : d.year();

    QString out;
    qsizetype i = 0;
    auto run = [&](QChar c) {
        qsizetype n = 0;
        while (i + n < pattern.size() && pattern[i + n].toLower() == c)
            ++n;
        return n;
    };
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"')) {
            const qsizetype close = pattern.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? pattern.size() : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        const QChar lc = c.toLower();
        if (lc == QLatin1Char('y')) {
            const qsizetype n = run(lc);
            out += n >= 3 ? QString::number(d.year()).rightJustified(4, QLatin1Char('0'))
                          : pad2(d.year() % 100);
            i += n;
        } else if (lc == QLatin1Char('m')) {
            const qsizetype n = run(lc);
            out += n >= 2 ? pad2(d.month()) : QString::number(d.month());
            i += n;
        } else if (lc == QLatin1Char('d')) {
            const qsizetype n = run(lc);
            out += n >= 2 ? pad2(d.day()) : QString::number(d.day());
            i += n;
        } else if (lc == QLatin1Char('a')) {
            const qsizetype n = run(lc);
            out += n >= 4 ? weekdayLongName(d) : weekdayShortName(d);
            i += n;
        } else if (lc == QLatin1Char('g')) {
            const qsizetype n = run(lc);
            if (hasEra)
                out += n >= 3 ? era.name : n == 2 ? era.name.left(1) : era.letter;
            i += n;
        } else if (lc == QLatin1Char('e')) {
            const qsizetype n = run(lc);
            out += n >= 2 ? pad2(ey) : QString::number(ey);
            i += n;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace text
