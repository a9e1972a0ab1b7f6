#include "common/blanks.h"

namespace {

// The blanks as one SQL string literal. None of them is a quote, so the
// literal needs no escaping; both engines take control characters inside a
// literal as they stand.
QString blanksLiteral()
{
    return QLatin1Char('\'') + QString::fromUtf16(kStoredBlanks) + QLatin1Char('\'');
}

// The highest blank below U+0080: every text that begins with a low blank
// sorts before the character after it.
char16_t highestLowBlank()
{
    char16_t high = 0;
    for (const char16_t b : kStoredBlanks)
        if (b != 0 && b < 0x80 && b > high)
            high = b;
    return high;
}

// The lowest and the highest blank at or above U+0080: every text that
// begins with a wide blank lies from the one up to the character after the
// other (with the few other texts that begin with a character between them).
std::pair<char16_t, char16_t> wideBlanks()
{
    char16_t low = 0xFFFF, high = 0;
    for (const char16_t b : kStoredBlanks)
        if (b >= 0x80) {
            low = qMin(low, b);
            high = qMax(high, b);
        }
    return {low, char16_t(high + 1)};
}

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

bool GfncIsBlank(QChar c)
{
    for (const char16_t b : kStoredBlanks)
        if (b != 0 && c.unicode() == b)
            return true;
    return false;
}

QStringView GfncWithoutTrailingBlanks(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && GfncIsBlank(text.at(n - 1)))
        --n;
    return text.left(n);
}

QStringView GfncWithoutLeadingBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && GfncIsBlank(text.at(i)))
        ++i;
    return text.mid(i);
}

QStringView GfncWithoutBlanks(QStringView text)
{
    return GfncWithoutLeadingBlanks(GfncWithoutTrailingBlanks(text));
}

QString GfncWithoutBlanks(const QString& text)
{
    const QStringView v = GfncWithoutBlanks(QStringView(text));
    return v.size() == text.size() ? text : v.toString();
}

bool GfncHoldsNothing(const QVariant& value)
{
    return value.isNull() || GfncWithoutBlanks(QStringView(value.toString())).isEmpty();
}

QString GfncWithoutBlanksSql(const QString& column)
{
    // TRIM(x, characters) is the same function on SQLite and PostgreSQL.
    return QStringLiteral("TRIM(%1, %2)").arg(column, blanksLiteral());
}

QString GfncWithoutTrailingBlanksSql(const QString& column)
{
    return QStringLiteral("RTRIM(%1, %2)").arg(column, blanksLiteral());
}

QString GfncHoldsNothingSql(const QString& column)
{
    return QStringLiteral("(%1 IS NULL OR %2 = '')").arg(column, GfncWithoutBlanksSql(column));
}

QString GfncBeginsWithBlankSql(const QString& column, const QString& also, const QVariantList& alsoValues,
                               QVariantList& params)
{
    // The bounds hold no quote, so they are written as literals; the wide
    // blanks are printable, the low bound is "!".
    const QString and_ = also.isEmpty() ? QString() : QStringLiteral(" AND ") + also;
    const auto [low, high] = wideBlanks();
    QStringList ranges{QStringLiteral("(%1 < %2%3)")
                           .arg(column, quoted(QString(QChar(char16_t(highestLowBlank() + 1)))), and_),
                       QStringLiteral("(%1 >= %2 AND %1 < %3%4)")
                           .arg(column, quoted(QString(QChar(low))), quoted(QString(QChar(high))), and_)};
    params += alsoValues;
    params += alsoValues;
    return QStringLiteral("(") + ranges.join(QStringLiteral(" OR ")) + QStringLiteral(")");
}

QString GfncBeginsWithBlankSql(const QString& column, const QString& also)
{
    QVariantList none;
    return GfncBeginsWithBlankSql(column, also, {}, none);
}

QString GfncBeginsWithBlankValuesSql(const QString& table, const QString& column)
{
    const auto [low, high] = wideBlanks();
    const QString select = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE ").arg(column, table);
    return select + QStringLiteral("%1 < %2").arg(column, quoted(QString(QChar(char16_t(highestLowBlank() + 1)))))
           + QStringLiteral(" UNION ") + select
           + QStringLiteral("%1 >= %2 AND %1 < %3").arg(column, quoted(QString(QChar(low))), quoted(QString(QChar(high))));
}

QList<std::pair<QString, QString>> GfncBlankSuffixRanges(const QString& prefix)
{
    const auto [low, high] = wideBlanks();
    return {{prefix, prefix + QChar(char16_t(highestLowBlank() + 1))}, {prefix + QChar(low), prefix + QChar(high)}};
}

QString GfncPastBlanks(const QString& prefix)
{
    char16_t high = 0;
    for (const char16_t b : kStoredBlanks)
        high = qMax(high, b);
    return prefix + QChar(char16_t(high + 1));
}
