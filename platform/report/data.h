#pragma once
// The rows a report prints: column names and rows of values, as a caller builds them.

#include <QList>
#include <QStringList>
#include <QVariant>

namespace report {

class ReportData {
public:
    ReportData() = default;
    explicit ReportData(QStringList columns);

    const QStringList& columns() const { return m_columns; }
    // Index of a column, ignoring case; -1 when the column does not exist.
    int columnIndex(const QString& column) const;

    // Adds a row; missing values are Null, surplus values are dropped.
    void addRow(QVariantList values);
    // Adds a row that only opens its group: the group header and footer print from it,
    // no detail does (a group that has no rows of its own).
    void addGroupRow(QVariantList values);

    int rowCount() const { return int(m_rows.size()); }
    bool isDetail(int row) const { return m_rows.at(row).detail; }
    // Null for an unknown column or row.
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& column) const;
    void setValue(int row, const QString& column, const QVariant& value);

    // Stable sort by one column, ascending; Null sorts first.
    void sortBy(const QString& column);
    // Keeps the first rows (all of them when there are no more).
    void truncate(int rows);

private:
    struct Row {
        QVariantList values;
        bool detail = true;
    };
    QStringList m_columns;
    QList<Row> m_rows;
};

} // namespace report
