/*
 * Stores the grid's cells in one row-major vector and presents them to Qt views as a table model.
 * The Qt overrides take 0-based indexes and turn them into the 1-based grid addresses used by the
 * rest. Column templates supply the cells of new rows, and the sheet template those of new
 * columns. Cell changes are reported through cellsChanged, which during suspension just marks the
 * table dirty; inserting or removing rows and columns is signalled at once even then.
 */
#include "platform/widgets/gridmodel.h"

#include <algorithm>

namespace widgets {

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

// The bounds check for the whole class: at() has none, so an address from outside must pass
// through here or be clipped first.
const Cell* GridModel::cell(int col, int row) const
{
    if (col < 1 || col > m_cols || row < 1 || row > m_rows)
        return nullptr;
    return &at(col, row);
}

const Cell* GridModel::cellAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    return cell(index.column() + 1, index.row() + 1);
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    const Cell* c = cellAt(index);
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return c->text;
    case Qt::BackgroundRole:
        return c->back.isValid() ? QVariant(c->back) : QVariant();
    case Qt::ForegroundRole:
        return c->fore.isValid() ? QVariant(c->fore) : QVariant();
    case Qt::DecorationRole:
        return c->picture.isNull() ? QVariant() : QVariant(c->picture);
    case Qt::TextAlignmentRole:
        return int(c->align);
    default:
        return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    if (!cell(col, row))
        return false;
    Cell& c = at(col, row);
    const QString text = value.toString();
    // An unchanged text counts as success but emits nothing, so cellEdited reports real changes.
    if (c.text == text)
        return true;
    c.text = text;
    cellsChanged(col, row, col, row);
    // Unlike dataChanged, this goes out even while signals are suspended. setText does not emit
    // it.
    emit cellEdited(col, row);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    if (o == Qt::Horizontal) {
        if (section < 0 || section >= m_cols)
            return {};
        return m_colCaptions[size_t(section)];
    }
    if (section < 0 || section >= m_rows)
        return {};
    const QString& caption = m_rowCaptions[size_t(section)];
    return caption.isEmpty() ? QString::number(section + 1) : caption;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    const Cell* c = cellAt(index);
    if (!c)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable && !c->locked && (c->type == CellType::Text || c->type == CellType::Time))
        f |= Qt::ItemIsEditable;
    return f;
}

void GridModel::setEditable(bool on)
{
    m_editable = on;
}

void GridModel::setRows(int rows)
{
    rows = std::max(rows, 0);
    // Going from 5 rows to 8 inserts 3 before row 6; going from 8 to 5 removes 3 from row 6 on.
    if (rows > m_rows)
        insertGridRows(m_rows + 1, rows - m_rows);
    else if (rows < m_rows)
        removeGridRows(rows + 1, m_rows - rows);
}

void GridModel::insertGridRows(int beforeRow, int count)
{
    if (count <= 0)
        return;
    // A position outside the table is pulled in, and m_rows + 1 appends. Inserting 2 rows before
    // row 3 announces model rows 2 to 3 and, with 4 columns, puts the new cells at offset 8.
    beforeRow = std::clamp(beforeRow, 1, m_rows + 1);
    beginInsertRows({}, beforeRow - 1, beforeRow - 1 + count - 1);
    std::vector<Cell> fresh;
    fresh.reserve(size_t(count) * size_t(m_cols));
    for (int r = 0; r < count; ++r)
        fresh.insert(fresh.end(), m_colTemplates.begin(), m_colTemplates.end());
    m_cells.insert(m_cells.begin() + std::ptrdiff_t(beforeRow - 1) * m_cols,
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    m_rowCaptions.insert(m_rowCaptions.begin() + (beforeRow - 1), size_t(count), QString());
    m_rows += count;
    endInsertRows();
}

void GridModel::removeGridRows(int row, int count)
{
    if (row < 1 || row > m_rows || count <= 0)
        return;
    // A count past the end is cut: 10 rows from row 4 of 5 removes 2.
    count = std::min(count, m_rows - row + 1);
    beginRemoveRows({}, row - 1, row - 1 + count - 1);
    const auto first = m_cells.begin() + std::ptrdiff_t(row - 1) * m_cols;
    m_cells.erase(first, first + std::ptrdiff_t(count) * m_cols);
    m_rowCaptions.erase(m_rowCaptions.begin() + (row - 1), m_rowCaptions.begin() + (row - 1 + count));
    m_rows -= count;
    endRemoveRows();
}

void GridModel::setCols(int cols)
{
    cols = std::max(cols, 0);
    if (cols == m_cols)
        return;
    if (cols > m_cols)
        beginInsertColumns({}, m_cols, cols - 1);
    else
        beginRemoveColumns({}, cols, m_cols - 1);
    // The row-major layout depends on the column count, so the cells are moved to a new vector:
    // going from 3 columns to 4, the first cell of row 2 moves from offset 3 to 4. at() still
    // needs the old m_cols here, which is why that is updated after the move.
    std::vector<Cell> cells;
    cells.reserve(size_t(m_rows) * size_t(cols));
    for (int r = 1; r <= m_rows; ++r) {
        for (int c = 1; c <= cols; ++c)
            cells.push_back(c <= m_cols ? std::move(at(c, r)) : m_sheetTemplate);
    }
    m_cells = std::move(cells);
    // Dropped columns lose their template and caption; growing again starts them from the sheet
    // template.
    m_colTemplates.resize(size_t(cols), m_sheetTemplate);
    m_colCaptions.resize(size_t(cols));
    const bool grew = cols > m_cols;
    m_cols = cols;
    if (grew)
        endInsertColumns();
    else
        endRemoveColumns();
}

QString GridModel::columnCaption(int col) const
{
    if (col < 1 || col > m_cols)
        return {};
    return m_colCaptions[size_t(col - 1)];
}

void GridModel::setColumnCaption(int col, const QString& text)
{
    if (col < 1 || col > m_cols)
        return;
    m_colCaptions[size_t(col - 1)] = text;
    if (m_suspended)
        m_headersDirty = true;
    else
        emit headerDataChanged(Qt::Horizontal, col - 1, col - 1);
}

QString GridModel::rowCaption(int row) const
{
    if (row < 1 || row > m_rows)
        return {};
    return m_rowCaptions[size_t(row - 1)];
}

void GridModel::setRowCaption(int row, const QString& text)
{
    if (row < 1 || row > m_rows)
        return;
    m_rowCaptions[size_t(row - 1)] = text;
    if (m_suspended)
        m_headersDirty = true;
    else
        emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
}

void GridModel::setText(int col, int row, const QString& text)
{
    if (!cell(col, row))
        return;
    Cell& c = at(col, row);
    if (c.text == text)
        return;
    c.text = text;
    cellsChanged(col, row, col, row);
}

void GridModel::resetBlock(const Block& b)
{
    const Range r = normalise(b);
    // The templates are cleared before the cells are copied from them, and before the empty test,
    // so a sheet without rows is reset too. For a smaller block they stay as they are.
    if (r.allRows && r.allCols) {
        m_sheetTemplate = Cell();
        std::fill(m_colTemplates.begin(), m_colTemplates.end(), Cell());
    }
    if (r.empty())
        return;
    for (int row = r.r1; row <= r.r2; ++row)
        for (int c = r.c1; c <= r.c2; ++c)
            at(c, row) = m_colTemplates[size_t(c - 1)];
    cellsChanged(r.c1, r.r1, r.c2, r.r2);
}

// Turns a block into ordered bounds clipped to the table. In a table of 10 rows and 5 columns,
// columns 0 to 2 from row 2 to -1 become columns 1 to 2, rows 2 to 10. Columns 7 to 9 become 7 to
// 5, which empty() reports. Rows 1 to 10 given by number do not set allRows, so apply() leaves the
// templates alone.
GridModel::Range GridModel::normalise(const Block& b) const
{
    Range r{};
    r.allCols = b.col1 < 0;
    r.allRows = b.row1 < 0;
    if (r.allCols) {
        r.c1 = 1;
        r.c2 = m_cols;
    } else {
        r.c1 = b.col1;
        r.c2 = b.col2 < 0 ? m_cols : b.col2;
        if (r.c2 < r.c1)
            std::swap(r.c1, r.c2);
        // A block that starts in the header column starts at column 1.
        r.c1 = std::max(r.c1, 1);
        r.c2 = std::min(r.c2, m_cols);
    }
    if (r.allRows) {
        r.r1 = 1;
        r.r2 = m_rows;
    } else {
        r.r1 = b.row1;
        r.r2 = b.row2 < 0 ? m_rows : b.row2;
        if (r.r2 < r.r1)
            std::swap(r.r1, r.r2);
        r.r1 = std::max(r.r1, 1);
        r.r2 = std::min(r.r2, m_rows);
    }
    // Column templates are kept only for whole columns that exist.
    if (r.allRows && !r.allCols && (r.c1 < 1 || r.c2 > m_cols || r.c1 > r.c2))
        r.allRows = false;
    return r;
}

void GridModel::cellsChanged(int c1, int r1, int c2, int r2)
{
    // Only the fact of a change is kept, not its area, so resuming has to report the whole table.
    if (m_suspended) {
        m_dirty = true;
        return;
    }
    emit dataChanged(index(r1 - 1, c1 - 1), index(r2 - 1, c2 - 1));
}

// Calls do not nest: one resume ends any number of suspends. The flag is switched off before the
// signals go out, so a change made by a receiver is reported at once.
void GridModel::suspendSignals(bool on)
{
    if (on == m_suspended)
        return;
    m_suspended = on;
    if (on)
        return;
    if (m_dirty && m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
    if (m_headersDirty) {
        if (m_cols > 0)
            emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
        if (m_rows > 0)
            emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    }
    m_dirty = false;
    m_headersDirty = false;
}

} // namespace widgets
