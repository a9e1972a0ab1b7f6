/*
 * Holds a report's table and keeps one invariant: each stored row has exactly one value per
 * column. Both add methods resize to that width, so later access checks indexes only against the
 * row and column counts. Names resolve through columnIndex, whose -1 makes reads Null and leaves
 * writes and sorts without effect.
 */
#include "platform/report/data.h"

#include <algorithm>

namespace report {

ReportData::ReportData(QStringList columns) : m_columns(std::move(columns)) {}

int ReportData::columnIndex(const QString& column) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ReportData::addRow(QVariantList values)
{
    values.resize(m_columns.size());
    m_rows.append({std::move(values), true});
}

void ReportData::addGroupRow(QVariantList values)
{
    values.resize(m_columns.size());
    m_rows.append({std::move(values), false});
}

QVariant ReportData::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return {};
    return m_rows.at(row).values.at(column);
}

QVariant ReportData::value(int row, const QString& column) const
{
    return value(row, columnIndex(column));
}

void ReportData::setValue(int row, const QString& column, const QVariant& value)
{
    const int c = columnIndex(column);
    if (row >= 0 && row < m_rows.size() && c >= 0)
        m_rows[row].values[c] = value;
}

void ReportData::sortBy(const QString& column)
{
    const int c = columnIndex(column);
    if (c < 0)
        return;
    // Two Nulls count as equal, which the strict ordering needs. Equal rows keep their previous
    // order, so sorting by a minor column first and a major one second gives a two-level order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [c](const Row& a, const Row& b) {
        const QVariant& x = a.values.at(c);
        const QVariant& y = b.values.at(c);
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull();
        return QVariant::compare(x, y) == QPartialOrdering::Less;
    });
}

void ReportData::truncate(int rows)
{
    // A negative count is taken as 0 and empties the table.
    if (rows < m_rows.size())
        m_rows.resize(qMax(rows, 0));
}

} // namespace report
