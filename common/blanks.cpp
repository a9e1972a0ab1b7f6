#include "common/blanks.h"

namespace {

// The blanks as one SQL string literal. None of them is a quote, so the
// literal needs no escaping; both engines take control characters inside a
// literal as they stand.
QString blanksLiteral()
{
    return QLatin1Char('\'') + QString::fromUtf16(kStoredBlanks) + QLatin1Char('\'');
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
