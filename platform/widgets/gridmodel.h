#pragma once
// The data of a Grid: a table of cells, each with its text and its look.
//
// Addressing is the grid's: columns 1..colCount(), rows 1..rowCount(); row 0 is
// the column header row and column 0 the row header column. In a block, -1 for
// the first column or row means all of them. Model indexes are 0-based
// (model row r is grid row r + 1).
//
// Bulk work: while signals are suspended (the grid's painting is off) cell
// changes emit nothing; resuming emits one dataChanged for the whole table.

#include <QAbstractTableModel>
#include <QColor>
#include <QFlags>
#include <QPixmap>
#include <QString>

#include <vector>

namespace widgets {

enum class CellType : quint8 {
    Text,       // plain text
    Picture,    // a picture; shows its text while it has no picture
    Button,     // a push button showing the text as its caption
    CheckBox,   // ticked when the text is neither empty nor "0"
    Time,       // "hh:mm", edited with a time check
};

// Border sides; the values are the old grid's border types (3 = left and right,
// 11 = left, right and bottom).
enum class BorderSide : quint8 {
    None = 0,
    Left = 1,
    Right = 2,
    Top = 4,
    Bottom = 8,
    All = 15,
};
Q_DECLARE_FLAGS(BorderSides, BorderSide)
Q_DECLARE_OPERATORS_FOR_FLAGS(BorderSides)

struct Cell {
    QString text;
    QPixmap picture;
    QColor back;          // invalid: the grid's background
    QColor fore;          // invalid: the grid's text colour
    QColor borderColor;   // of every side the cell has
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    BorderSides borders;
    Qt::PenStyle borderStyle = Qt::SolidLine;
    CellType type = CellType::Text;
    bool locked = false;
};

// A block of cells in grid addressing; -1 as first column or row means all.
struct Block {
    int col1 = -1;
    int row1 = -1;
    int col2 = -1;
    int row2 = -1;
    static Block all() { return {}; }
    static Block cell(int col, int row) { return {col, row, col, row}; }
    static Block row(int row) { return {-1, row, -1, row}; }
    static Block col(int col) { return {col, -1, col, -1}; }
};

class GridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit GridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void setRows(int rows);
    void setCols(int cols);
    void insertGridRows(int beforeRow, int count);
    void removeGridRows(int row, int count);

    // Cells in grid addressing; nullptr outside the table (and for headers).
    const Cell* cell(int col, int row) const;
    // The cell of a model index.
    const Cell* cellAt(const QModelIndex& index) const;

    // Header captions: columnCaption(c) is row 0 of column c, rowCaption(r)
    // column 0 of row r (empty: the row number is shown).
    QString columnCaption(int col) const;
    void setColumnCaption(int col, const QString& text);
    QString rowCaption(int row) const;
    void setRowCaption(int row, const QString& text);

    // Changes every cell of the block (headers are skipped). When the block
    // takes all rows of a column, rows added later get the change too.
    template <typename F>
    void change(const Block& b, F&& f) { apply(b, f, true); }
    // The same for the cells that exist now only (texts).
    template <typename F>
    void changeCells(const Block& b, F&& f) { apply(b, f, false); }
    void setText(int col, int row, const QString& text);
    // Cells of the block back to their column's settings; the whole sheet
    // (all -1) back to plain cells, column settings included.
    void resetBlock(const Block& b);

    void setEditable(bool on);
    bool isEditable() const { return m_editable; }

    // Bulk mode; see the top of this file.
    void suspendSignals(bool on);
    bool signalsSuspended() const { return m_suspended; }

signals:
    // A cell typed into by the user (grid addressing).
    void cellEdited(int col, int row);

private:
    template <typename F>
    void apply(const Block& b, F& f, bool templates);
    struct Range {
        int c1, r1, c2, r2;
        bool allRows, allCols;
        bool empty() const { return c1 > c2 || r1 > r2; }
    };
    Range normalise(const Block& b) const;
    Cell& at(int col, int row) { return m_cells[size_t(row - 1) * size_t(m_cols) + size_t(col - 1)]; }
    const Cell& at(int col, int row) const { return m_cells[size_t(row - 1) * size_t(m_cols) + size_t(col - 1)]; }
    void cellsChanged(int c1, int r1, int c2, int r2);

    int m_rows = 0;
    int m_cols = 0;
    std::vector<Cell> m_cells;          // row-major
    std::vector<Cell> m_colTemplates;   // the cell a new row starts with, per column
    Cell m_sheetTemplate;               // the cell a new column starts with
    std::vector<QString> m_colCaptions;
    std::vector<QString> m_rowCaptions;
    bool m_editable = false;
    bool m_suspended = false;
    bool m_dirty = false;
    bool m_headersDirty = false;
};

template <typename F>
void GridModel::apply(const Block& b, F& f, bool templates)
{
    const Range r = normalise(b);
    if (templates && r.allRows) {
        for (int c = r.c1; c <= r.c2; ++c)
            f(m_colTemplates[size_t(c - 1)]);
        if (r.allCols)
            f(m_sheetTemplate);
    }
    if (r.empty())
        return;
    for (int row = r.r1; row <= r.r2; ++row)
        for (int c = r.c1; c <= r.c2; ++c)
            f(at(c, row));
    cellsChanged(r.c1, r.r1, r.c2, r.r2);
}

} // namespace widgets
