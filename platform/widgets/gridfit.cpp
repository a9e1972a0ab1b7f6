/*
 * Finds cells whose text is cut off, offers that text as a tip, and shares a grid's spare width
 * among its stretch columns. GridColumns keeps the set widths in m_base and lays the columns out
 * again in fit() after a resize, a drag or a new base width. The m_fitting flag tells its own
 * width changes from the user's.
 */
#include "platform/widgets/gridfit.h"

#include "platform/widgets/grid.h"

#include "platform/text/characters.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>

namespace widgets {

bool isCellClipped(const Grid& grid, int col, int row)
{
    if (col < 1 || row < 1 || col > grid.colCount() || row > grid.rowCount())
        return false;
    if (grid.cellType(col, row) != CellType::Text)
        return false;
    // Measured in the same one-line form that the delegate draws, so line breaks do not distort
    // the width.
    const QString text = text::asOneLine(grid.text(col, row));
    if (text.isEmpty())
        return false;
    int width = 0;
    // A spanning cell has the width of its columns together, cut off at the last column; a span
    // below 1 counts as 1.
    for (int c = col; c < col + std::max(grid.cellColSpan(col, row), 1) && c <= grid.colCount(); ++c)
        width += grid.colWidth(c);
    // The cell draws its text 2 pixels in from either side.
    return QFontMetrics(grid.font()).horizontalAdvance(text) > width - 4;
}

QString clippedCellText(const Grid& grid, int col, int row)
{
    return isCellClipped(grid, col, row) ? text::asOneLine(grid.text(col, row)) : QString();
}

void tipClippedCells(Grid* grid)
{
    grid->setTipsEnabled(true);
    QObject::connect(grid, &Grid::textTipFetch, grid, [grid](int col, int row, TextTip* tip) {
        if (tip->show)
            return;
        tip->text = clippedCellText(*grid, col, row);
        tip->show = !tip->text.isEmpty();
    });
}

GridColumns::GridColumns(Grid* grid, const QList<int>& stretchCols)
    : QObject(grid)
    , m_grid(grid)
{
    // The set widths must be read before the first fit(), which widens these columns.
    for (int col : stretchCols)
        m_base.insert(col, grid->colWidth(col));
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (m_fitting)
            return;
        // Dragged by hand: that width stays.
        m_base.remove(section + 1);
        fit();
    });
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    fit();
}

void GridColumns::setBaseWidth(int col, int pixels)
{
    // Without the flag the sectionResized handler would take this change for a drag and drop the
    // column from m_base.
    m_fitting = true;
    m_grid->setColWidth(col, pixels);
    m_fitting = false;
    if (m_base.contains(col))
        m_base[col] = pixels;
    fit();
}

void GridColumns::fit()
{
    if (m_fitting || m_base.isEmpty())
        return;
    int used = 0;
    int shares = 0;
    for (int c = 1; c <= m_grid->colCount(); ++c) {
        if (m_grid->isColHidden(c))
            continue;
        const auto base = m_base.constFind(c);
        // Stretch columns count with their set width, not their present one, so repeated calls do
        // not add up. With a viewport of 500, a fixed column of 100 and stretch columns of 100 and
        // 200, spare is 100; the shares are 33 and 67, giving widths of 133 and 267.
        used += base != m_base.cend() ? *base : m_grid->colWidth(c);
        if (base != m_base.cend())
            shares += *base;
    }
    const int spare = std::max(0, m_grid->viewport()->width() - used);
    m_fitting = true;
    int given = 0;
    int left = int(m_base.size());
    for (auto it = m_base.cbegin(); it != m_base.cend(); ++it, --left) {
        if (m_grid->isColHidden(it.key()))
            continue;
        // The last one takes what rounding left over.
        const int share = left == 1 ? spare - given : (shares > 0 ? spare * it.value() / shares : 0);
        given += share;
        m_grid->setColWidth(it.key(), it.value() + share);
    }
    m_fitting = false;
}

bool GridColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_grid || watched == m_grid->viewport()))
        fit();
    return QObject::eventFilter(watched, event);
}

} // namespace widgets
