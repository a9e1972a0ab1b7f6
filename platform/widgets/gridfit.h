#pragma once
// Grids whose texts can be read whole on a small screen: columns the desk can
// widen by dragging their header borders, columns that widen with the grid,
// and the whole text of a clipped cell as a tip.

#include <QList>
#include <QMap>
#include <QObject>

namespace widgets {

class Grid;

// Whether the cell's text is wider than its column shows (text cells only).
bool isCellClipped(const Grid& grid, int col, int row);

// The whole text of a cell that cannot show it, on one line
// (text::asOneLine); empty for a cell that shows its text whole. A window
// with tips of its own puts it first in the cell's tip.
QString clippedCellText(const Grid& grid, int col, int row);

// From now on a cell that cannot show its text whole shows it as a tip when
// the mouse rests on it (unless the window's textTipFetch gives a tip of its
// own). Switches the grid's tips on.
void tipClippedCells(Grid* grid);

// The columns of a grid sized by the desk. The user may drag every column's
// header border. The stretch columns widen with the grid: the room the grid
// has beyond its columns' widths is shared among them in the proportion of
// their set widths, which they never go below. A column the user has dragged
// keeps the width it was dragged to. Lives as long as the grid.
class GridColumns : public QObject {
    Q_OBJECT

public:
    GridColumns(Grid* grid, const QList<int>& stretchCols);

    // The column's width as the window sets it (the least of a stretch
    // column); use this instead of Grid::setColWidth for a stretch column.
    void setBaseWidth(int col, int pixels);
    // Shares the grid's spare room out again (done on every resize).
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Grid* m_grid;
    QMap<int, int> m_base;   // stretch column -> its set width
    bool m_fitting = false;
};

} // namespace widgets
