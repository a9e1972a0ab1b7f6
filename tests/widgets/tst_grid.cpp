// The grid: cells by column and row, blocks, sizes, look, rows, the active
// cell and its events, tips, frozen rows and columns, bulk set-up.

#include "platform/widgets/grid.h"
#include "platform/widgets/units.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace widgets;

namespace {

// Columns and rows count from 1, with 0 standing for the captions, so makeGrid(14, 10) has body
// cells (1,1) to (14,10). The size is fixed at 500 by 300 pixels. Tests that click or grab pixels
// pass show = true; tests that only read stored values can leave the grid unshown.
std::unique_ptr<Grid> makeGrid(int cols, int rows, bool show = false)
{
    auto g = std::make_unique<Grid>();
    g->setColCount(cols);
    g->setRowCount(rows);
    g->resize(500, 300);
    if (show) {
        g->show();
        // A window that is not exposed in time gives a warning, not a failure, so the test still
        // runs and its own checks decide the result.
        if (!QTest::qWaitForWindowExposed(g.get()))
            qWarning("grid not exposed");
    }
    return g;
}

// cellRect answers in the grid's coordinates, while mouse events sent straight to the viewport
// need viewport coordinates; the two differ by the space the headers take.
QPoint viewportCenter(Grid& g, int col, int row)
{
    return g.viewport()->mapFrom(&g, g.cellRect(col, row).center());
}

// Clicks the widget that shows the point (the grid's own viewport or a frozen
// part laid over it).
void clickAt(Grid& g, const QPoint& gridPos, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* w = g.childAt(gridPos);
    // QVERIFY returns from this helper alone. When no child widget lies at the point, the failure
    // is recorded and the calling test carries on with its next line.
    QVERIFY(w);
    QTest::mouseClick(w, button, {}, w->mapFrom(&g, gridPos));
}

// A grid that records drags instead of running the system's drag loop.
class RecordingGrid : public Grid {
public:
    // One entry per started drag, with the column in x and the row in y.
    QList<QPoint> drags;
    using Grid::cellMimeData;

protected:
    void startCellDrag(int col, int row) override { drags.append(QPoint(col, row)); }
};

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the table for
// the slot it is named after. The class has no data members and every test builds its own grid, so
// no test depends on what another left behind. Q_OBJECT in a .cpp file is why tst_grid.moc is
// included at the end.
class TestGrid : public QObject {
    Q_OBJECT

private slots:
    void textByColumnAndRow_data();
    void textByColumnAndRow();
    void blockColours_data();
    void blockColours();
    void columnSettingsReachLaterRows();
    void clearBlockKeepsColumnSettings();
    void hiddenColumns();
    void sizesInTwipsAndChars();
    void deleteRows();
    void insertRows();
    void bordersOnBlock();
    void cellKinds();
    void paintsColoursAndBorders();
    void paintGuardRestoredAfterException();
    void noCellSignalsWhilePaintingOff();
    void bulkFillOfDayGrid();
    void activeCellAndLeaveCell();
    void leaveCellRedirect();
    void keyDownSwallowsKey();
    void buttonCells();
    void checkBoxCells();
    void timeCellEditing_data();
    void timeCellEditing();
    void rightClickKeepsActiveCell();
    void doubleClick();
    void selectRow();
    void positions();
    void textTips();
    void tipWrapsBetweenFields();
    void tipAfterDelay();
    void frozenRowsAndColumns();
    void dragStart();
    void drop();
};

// The rows are written against a grid of 14 columns and 10 rows. An empty "read" marks a write
// that must be dropped without effect.
void TestGrid::textByColumnAndRow_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("cell") << 2 << 3 << QStringLiteral("山田 太郎") << QStringLiteral("山田 太郎");
    QTest::newRow("last cell") << 14 << 10 << QStringLiteral("9") << QStringLiteral("9");
    QTest::newRow("column caption") << 3 << 0 << QStringLiteral("氏名") << QStringLiteral("氏名");
    QTest::newRow("row caption") << 0 << 4 << QStringLiteral("A") << QStringLiteral("A");
    QTest::newRow("past last column") << 15 << 1 << QStringLiteral("x") << QString();
    QTest::newRow("past last row") << 1 << 11 << QStringLiteral("x") << QString();
    // In the block setters -1 means all columns or rows, but the text of a single cell has no such
    // meaning, so both the write and the read come to nothing.
    QTest::newRow("all is no single cell") << -1 << -1 << QStringLiteral("x") << QString();
}

void TestGrid::textByColumnAndRow()
{
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, written);
    QFETCH(QString, read);
    auto g = makeGrid(14, 10);
    g->setText(col, row, written);
    QCOMPARE(g->text(col, row), read);
    // The grid counts from 1 and its model from 0: the caption of grid column 3 is header section
    // 2, and body cell (2,3) is model row 2, column 1.
    if (row == 0 && col > 0)
        QCOMPARE(g->gridModel()->headerData(col - 1, Qt::Horizontal, Qt::DisplayRole).toString(), written);
    if (col > 0 && row > 0 && !read.isEmpty())
        QCOMPARE(g->gridModel()->index(row - 1, col - 1).data().toString(), written);
    // Nothing else changed.
    int filled = 0;
    // Counts the filled body cells, so a write that landed in a wrong or additional cell shows up.
    // A caption lies outside the loops: for (3,0) the expected count is 0 although the text can be
    // read back.
    for (int r = 1; r <= g->rowCount(); ++r)
        for (int c = 1; c <= g->colCount(); ++c)
            filled += g->text(c, r).isEmpty() ? 0 : 1;
    // Exactly one body cell is filled when the target was a body cell inside the grid, and none
    // for captions, for indexes past the end and for -1.
    QCOMPARE(filled, (col > 0 && row > 0 && !read.isEmpty()) ? 1 : 0);
}

// A block is given by two corners in the order column, row, column, row. The tables list points
// just inside its edges and just outside them, which catches limits that are off by one.
void TestGrid::blockColours_data()
{
    QTest::addColumn<QList<int>>("block");      // col1, row1, col2, row2
    QTest::addColumn<QList<QPoint>>("inside");
    QTest::addColumn<QList<QPoint>>("outside");
    QTest::newRow("block") << QList<int>{2, 3, 5, 4} << QList<QPoint>{{2, 3}, {5, 4}, {3, 4}}
                           << QList<QPoint>{{1, 3}, {6, 3}, {2, 2}, {2, 5}};
    // The corners may come in any order: (5,4) to (2,3) covers the same cells as (2,3) to (5,4).
    QTest::newRow("reversed block") << QList<int>{5, 4, 2, 3} << QList<QPoint>{{2, 3}, {5, 4}}
                                    << QList<QPoint>{{1, 3}, {6, 4}};
    // With -1 for both columns the block is a whole row; with -1 for both rows, as in the next
    // case, it is a whole column.
    QTest::newRow("row") << QList<int>{-1, 7, -1, 7} << QList<QPoint>{{1, 7}, {14, 7}}
                         << QList<QPoint>{{1, 6}, {14, 8}};
    QTest::newRow("column") << QList<int>{3, -1, 3, -1} << QList<QPoint>{{3, 1}, {3, 10}}
                            << QList<QPoint>{{2, 1}, {4, 10}};
    // A -1 in the second corner alone means "to the last": from (12,9) in a 14 by 10 grid the
    // block is columns 12 to 14 of rows 9 and 10.
    QTest::newRow("to the last") << QList<int>{12, 9, -1, -1} << QList<QPoint>{{12, 9}, {14, 10}}
                                 << QList<QPoint>{{11, 9}, {12, 8}};
    QTest::newRow("all") << QList<int>{-1, -1, -1, -1} << QList<QPoint>{{1, 1}, {14, 10}}
                         << QList<QPoint>{};
}

// Background and text colour go through the same block with different values, so a setter that
// wrote to the other's place would be noticed. Points outside must still have the defaults, white
// and black.
void TestGrid::blockColours()
{
    QFETCH(QList<int>, block);
    QFETCH(QList<QPoint>, inside);
    QFETCH(QList<QPoint>, outside);
    auto g = makeGrid(14, 10);
    const QColor back(0, 255, 255);
    const QColor fore(128, 128, 128);
    g->setBackColor(block[0], block[1], block[2], block[3], back);
    g->setForeColor(block[0], block[1], block[2], block[3], fore);
    for (const QPoint& p : inside) {
        QCOMPARE(g->backColor(p.x(), p.y()), back);
        QCOMPARE(g->foreColor(p.x(), p.y()), fore);
    }
    for (const QPoint& p : outside) {
        QCOMPARE(g->backColor(p.x(), p.y()), QColor(Qt::white));
        QCOMPARE(g->foreColor(p.x(), p.y()), QColor(Qt::black));
    }
}

// Settings made for a whole column are kept with the column, so they hold even when the grid has
// no rows yet and apply to rows added afterwards. Settings made for a row live with that row and
// need it to exist.
void TestGrid::columnSettingsReachLaterRows()
{
    auto g = makeGrid(5, 0);
    const QColor col1(241, 233, 228);
    g->setBackColor(1, -1, 1, -1, col1);
    g->setLocked(2, -1, 2, -1, true);
    g->setBackColor(-1, 2, -1, 2, Qt::red);   // a row that does not exist yet: nothing
    g->setRowCount(3);
    QCOMPARE(g->backColor(1, 3), col1);
    QVERIFY(g->isLocked(2, 1));
    QVERIFY(!g->isLocked(3, 1));
    QCOMPARE(g->backColor(2, 2), QColor(Qt::white));
}

// A cell's own settings lie over those of its column. Clearing a block removes the cell's text,
// colour and borders, so the column's yellow shows again where the cell was red.
void TestGrid::clearBlockKeepsColumnSettings()
{
    auto g = makeGrid(3, 3);
    g->setBackColor(1, -1, 1, -1, Qt::yellow);
    g->setBackColor(1, 2, Qt::red);
    g->setText(1, 2, QStringLiteral("x"));
    g->setBorder(1, 2, 1, 2, BorderSide::All);
    g->clearBlock(1, 2, 1, 2);
    QCOMPARE(g->text(1, 2), QString());
    QCOMPARE(g->backColor(1, 2), QColor(Qt::yellow));
    QCOMPARE(g->borders(1, 2), BorderSides());
    // Without limits the clearing also drops the column settings: existing cells turn white, and
    // row 4, added later, finds no yellow to take over.
    g->clearBlock();
    QCOMPARE(g->backColor(1, 1), QColor(Qt::white));
    g->setRowCount(4);
    QCOMPARE(g->backColor(1, 4), QColor(Qt::white));
}

// Width 0 and hidden are the same state seen from two sides: setting the width to 0 hides the
// column, a positive width shows it again, and a hidden column reports width 0 and an empty
// cellRect.
void TestGrid::hiddenColumns()
{
    auto g = makeGrid(14, 5, true);
    for (int c = 1; c <= 5; ++c)
        g->setColWidth(c, 40);
    for (int c = 6; c <= 14; ++c)
        g->setColWidth(c, 0);
    for (int c = 6; c <= 14; ++c) {
        QVERIFY(g->isColHidden(c));
        QCOMPARE(g->colWidth(c), 0);
        QVERIFY(g->cellRect(c, 1).isEmpty());
    }
    QCOMPARE(g->colWidth(5), 40);
    // Hidden cells still carry their data.
    g->setText(13, 2, QStringLiteral("1234"));
    QCOMPARE(g->text(13, 2), QStringLiteral("1234"));
    // No point of the grid lies on a hidden column.
    for (int x = 0; x < g->width(); x += 5) {
        int col = -1;
        int row = -1;
        g->cellAt(QPoint(x, g->cellRect(1, 2).center().y()), &col, &row);
        QVERIFY2(col <= 5, qPrintable(QString::number(col)));
    }
    g->setColWidth(7, 30);
    QVERIFY(!g->isColHidden(7));
    QCOMPARE(g->colWidth(7), 30);
    g->setColHidden(7, true);
    QCOMPARE(g->colWidth(7), 0);
}

// The conversion is 15 twips to a pixel: 1500 twips give 100 pixels, 300 give 20 and 14595 give
// 973.
void TestGrid::sizesInTwipsAndChars()
{
    auto g = makeGrid(3, 3);
    g->setColWidthTwips(1, 1500);
    QCOMPARE(g->colWidth(1), 100);
    g->setRowHeightTwips(2, 300);
    QCOMPARE(g->rowHeight(2), 20);
    // Row -1 sets the height of all rows at once.
    g->setRowHeight(-1, 18);
    QCOMPARE(g->rowHeight(1), 18);
    QCOMPARE(g->rowHeight(3), 18);
    // Widths in characters depend on the font in use, so the test compares the two columns with
    // each other and expects no pixel value.
    g->setColWidthChars(2, 10);
    g->setColWidthChars(3, 20);
    QVERIFY(g->colWidth(3) > g->colWidth(2));
    QCOMPARE(twipsToPixels(14595), 973);
    // Column 0 holds the row captions and row 0 the column captions, so a size of 0 there hides
    // the whole header.
    g->setColWidth(0, 0);
    QVERIFY(!g->rowHeadersVisible());
    g->setRowHeight(0, 0);
    QVERIFY(!g->colHeadersVisible());
}

// Each row gets its own text, and rows 3 and 4 a colour and a border, so the test can tell whether
// everything belonging to a row moves up together when a row above it goes.
void TestGrid::deleteRows()
{
    auto g = makeGrid(2, 5);
    for (int r = 1; r <= 5; ++r)
        g->setText(1, r, QStringLiteral("r%1").arg(r));
    g->setBackColor(-1, 3, -1, 3, Qt::red);
    g->setBorder(-1, 4, -1, 4, BorderSide::Bottom);
    QVERIFY(g->setActiveCell(1, 5));

    // Rows r1 to r5 become r1, r3, r4, r5. The red of old row 3 is now in row 2, the bottom border
    // of old row 4 in row 3, and the active cell follows r5 from row 5 to row 4.
    g->deleteRows(2);
    QCOMPARE(g->rowCount(), 4);
    QCOMPARE(g->text(1, 2), QStringLiteral("r3"));
    QCOMPARE(g->backColor(1, 2), QColor(Qt::red));
    QVERIFY(g->borders(2, 3).testFlag(BorderSide::Bottom));
    QCOMPARE(g->activeRow(), 4);   // the active row moves up with its cells
    QCOMPARE(g->text(1, 4), QStringLiteral("r5"));

    // Removes the active row itself, which is also the last one; r1, r3 and r4 remain.
    g->deleteRows(4);
    QCOMPARE(g->rowCount(), 3);
    QCOMPARE(g->text(1, 3), QStringLiteral("r4"));
    // Rows outside the grid are ignored. That includes the caption row 0 and also -1, which does
    // not mean "all rows" here as it does in the block setters.
    g->deleteRows(9);
    g->deleteRows(0);
    g->deleteRows(-1);
    QCOMPARE(g->rowCount(), 3);
    // Three rows are left and the deletion starts at row 2, so rows 2 and 3 go and one stays.
    g->deleteRows(2, 10);   // more than there are: to the end
    QCOMPARE(g->rowCount(), 1);
}

// A new row comes in front of the given one: "b" moves from row 2 to row 3. The new row 2 has no
// text but already shows the green of column 2, since that belongs to the column.
void TestGrid::insertRows()
{
    auto g = makeGrid(2, 3);
    g->setBackColor(2, -1, 2, -1, Qt::green);
    g->setText(1, 2, QStringLiteral("b"));
    g->insertRows(2);
    QCOMPARE(g->rowCount(), 4);
    QCOMPARE(g->text(1, 2), QString());
    QCOMPARE(g->text(1, 3), QStringLiteral("b"));
    QCOMPARE(g->backColor(2, 2), QColor(Qt::green));
    // The two rows go behind row 4, which makes six; the large index does not create rows up to
    // 99.
    g->insertRows(99, 2);   // past the end: appended
    QCOMPARE(g->rowCount(), 6);
}

// Borders are compared as flag values: Left and Right together are 3, and Bottom adds 8, which
// gives 11. Setting borders replaces the sides a cell had instead of adding to them.
void TestGrid::bordersOnBlock()
{
    auto g = makeGrid(14, 12);
    const QColor grey(96, 96, 96);
    g->setBorder(-1, -1, -1, -1, BorderSide::None);
    g->setBorder(-1, -1, -1, -1, BorderSide::Left | BorderSide::Right, grey);
    // Rows 3, 6, 9 and 12 close a group with a line below. Left and Right are named again because
    // this call replaces what the call for all cells set.
    for (int r = 3; r <= 12; r += 3)
        g->setBorder(-1, r, -1, r, BorderSide::Left | BorderSide::Right | BorderSide::Bottom, grey);
    QCOMPARE(int(g->borders(1, 1)), 3);
    QCOMPARE(int(g->borders(14, 3)), 11);
    QCOMPARE(int(g->borders(5, 12)), 11);
    QCOMPARE(int(g->borders(5, 11)), 3);
    // BorderSide::None on one cell takes all its sides away, while the neighbour (3,3) keeps its
    // own value of 11.
    g->setBorder(2, 3, 2, 3, BorderSide::None);
    QCOMPARE(int(g->borders(2, 3)), 0);
    QCOMPARE(int(g->borders(3, 3)), 11);
}

// A picture and a text can live in the same cell, and setting either leaves the other alone.
// setPicture also makes the cell a picture cell, and it stays one when a null pixmap takes the
// picture away.
void TestGrid::cellKinds()
{
    auto g = makeGrid(5, 3);
    QPixmap pm(16, 16);
    pm.fill(Qt::blue);
    g->setPicture(5, 2, pm);
    g->setText(5, 2, QStringLiteral("受付済"));
    QCOMPARE(g->cellType(5, 2), CellType::Picture);
    QVERIFY(!g->picture(5, 2).isNull());
    QCOMPARE(g->text(5, 2), QStringLiteral("受付済"));
    g->setPicture(5, 2, QPixmap());
    QVERIFY(g->picture(5, 2).isNull());
    QCOMPARE(g->cellType(5, 2), CellType::Picture);

    g->setButton(2, 1, QStringLiteral("5/3(金)"));
    QCOMPARE(g->cellType(2, 1), CellType::Button);
    QCOMPARE(g->text(2, 1), QStringLiteral("5/3(金)"));
    // A cell type can be set for a whole column like a colour, so it is read back from row 3,
    // which was never named.
    g->setCellType(1, -1, 1, -1, CellType::Time);
    QCOMPARE(g->cellType(1, 3), CellType::Time);
}

// Paints the shown grid into an image and checks single pixels. A cell's lines lie on its own
// right and bottom edge pixels, so these are sampled for borders and the centre for backgrounds
// and pictures.
void TestGrid::paintsColoursAndBorders()
{
    auto g = makeGrid(6, 4, true);
    g->setGridLineColor(QColor(192, 192, 192));
    const QColor cyan(0, 255, 255);
    g->setBackColor(2, 2, cyan);
    g->setBorder(2, 2, 2, 2, BorderSide::Right, Qt::red);
    g->setBorder(4, 2, 4, 2, BorderSide::Left, Qt::blue);   // drawn on (3,2)'s right edge
    g->setBorder(3, 3, 3, 3, BorderSide::Bottom, Qt::green);
    QPixmap pic(8, 8);
    pic.fill(Qt::magenta);
    g->setPicture(5, 2, pic);
    g->setButton(6, 1, QStringLiteral("btn"));
    // cellRect values are used directly as image positions, which holds while one image pixel
    // stands for one widget pixel.
    const QImage img = g->grab().toImage();
    const QRect c22 = g->cellRect(2, 2);
    QCOMPARE(QColor(img.pixel(c22.center())), cyan);
    QCOMPARE(QColor(img.pixel(c22.right(), c22.center().y())), QColor(Qt::red));
    const QRect c32 = g->cellRect(3, 2);
    QCOMPARE(QColor(img.pixel(c32.right(), c32.center().y())), QColor(Qt::blue));
    const QRect c33 = g->cellRect(3, 3);
    QCOMPARE(QColor(img.pixel(c33.center().x(), c33.bottom())), QColor(Qt::green));
    // Cell (3,3) has only a bottom border of its own, so its right edge shows the ordinary grid
    // line colour.
    QCOMPARE(QColor(img.pixel(c33.right(), c33.center().y())), QColor(192, 192, 192));
    // The picture is only 8 by 8 pixels, so magenta at the centre of the cell also shows that it
    // is drawn in the middle.
    QCOMPARE(QColor(img.pixel(g->cellRect(5, 2).center())), QColor(Qt::magenta));

    // The active cell keeps its colours (it shows a frame); a selected row
    // shows the selection colours.
    g->setSelectionColors(QColor(10, 20, 30), Qt::white);
    QVERIFY(g->setActiveCell(2, 2));
    QCOMPARE(QColor(g->grab().toImage().pixel(c22.center())), cyan);
    g->setSelectMode(SelectMode::Row);
    // Cell (4,3) was never made active by itself; it takes the selection colour because its whole
    // row is selected. Cell (2,2) in the row above must be back to its plain cyan.
    QVERIFY(g->selectRow(3));
    const QImage selected = g->grab().toImage();
    QCOMPARE(QColor(selected.pixel(g->cellRect(4, 3).center())), QColor(10, 20, 30));
    QCOMPARE(QColor(selected.pixel(c22.center())), cyan);
}

// A guard switches painting off and on leaving its scope puts back the state it found, which need
// not be "on". That is what lets guards be nested and used in a grid whose painting is already
// off.
void TestGrid::paintGuardRestoredAfterException()
{
    auto g = makeGrid(3, 3);
    try {
        Grid::PaintGuard guard(*g);
        QVERIFY(!g->painting());
        {
            Grid::PaintGuard inner(*g);
            QVERIFY(!g->painting());
        }
        QVERIFY(!g->painting());   // the inner guard restores "off"
        // The exception leaves the block without passing any line that switches painting on, so
        // the state checked below can only come from the guard's destructor.
        throw std::runtime_error("rebuild failed");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(g->painting());
    QVERIFY(g->updatesEnabled());

    g->setPainting(false);
    {
        Grid::PaintGuard guard(*g);
    }
    QVERIFY(!g->painting());   // it was off before the guard
    g->setPainting(true);
    QVERIFY(g->updatesEnabled());
}

// While painting is off the model holds back dataChanged and sends a single one when the guard
// ends. Here 16 texts and a colour for all cells arrive as one signal, so views do not have to
// react to every cell.
void TestGrid::noCellSignalsWhilePaintingOff()
{
    auto g = makeGrid(4, 4);
    QSignalSpy spy(g->gridModel(), &QAbstractItemModel::dataChanged);
    {
        Grid::PaintGuard guard(*g);
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 4; ++c)
                g->setText(c, r, QStringLiteral("x"));
        g->setBackColor(-1, -1, -1, -1, Qt::yellow);
        QCOMPARE(spy.count(), 0);
    }
    QCOMPARE(spy.count(), 1);
    // With painting on, each real change is reported at once.
    g->setText(1, 1, QStringLiteral("y"));
    QCOMPARE(spy.count(), 2);
    g->setText(1, 1, QStringLiteral("y"));   // same text: no signal
    QCOMPARE(spy.count(), 2);
}

// Fills a grid the size of a full day under one guard. The elapsed times are only printed; no
// limit is checked, so a slow machine cannot fail the test.
void TestGrid::bulkFillOfDayGrid()
{
    // All doctors of a large clinic: ten doctors with three places each give
    // 30 rows per slot, and twenty slots give 600 rows.
    auto g = makeGrid(14, 0, true);
    for (int c = 6; c <= 14; ++c)
        g->setColWidth(c, 0);
    QElapsedTimer t;
    t.start();
    {
        Grid::PaintGuard guard(*g);
        const int rows = 600;
        g->setRowCount(rows);
        g->setBorder(-1, -1, -1, -1, BorderSide::None);
        g->setBorder(-1, -1, -1, -1, BorderSide::Left | BorderSide::Right, QColor(96, 96, 96));
        g->setBackColor(1, -1, 1, -1, QColor(241, 233, 228));
        g->setBackColor(2, -1, 5, -1, QColor(253, 254, 233));
        g->clearText();
        for (int r = 1; r <= rows; ++r) {
            // Rows 30, 60 and so on to 600 end a slot and get a line below.
            if (r % 30 == 0)
                g->setBorder(-1, r, -1, r, BorderSide::Left | BorderSide::Right | BorderSide::Bottom,
                             QColor(96, 96, 96));
            // The integer division gives the number of the slot, and each slot is 20 minutes long:
            // rows 1 to 30 are 09:00, row 31 is slot 1 and gives 09:20, and row 600 is slot 19,
            // which gives 15:20.
            const QString time = QTime(9, 0).addSecs((r - 1) / 30 * 20 * 60).toString(QStringLiteral("hh:mm"));
            if ((r - 1) % 30 == 0)
                g->setText(1, r, time);
            // The number tells which cell it was written to: row 600, column 14 holds 60014. It is
            // unique as long as there are fewer than 100 columns.
            for (int c = 2; c <= 14; ++c)
                g->setText(c, r, QString::number(r * 100 + c));
            g->setCellType(5, r, 5, r, CellType::Picture);
        }
    }
    const qint64 filled = t.elapsed();
    g->repaint();   // the one paint the rebuild ends with
    const qint64 ms = t.elapsed();
    qInfo("600 x 14 day grid filled in %lld ms, painted after %lld ms", filled, ms);
    QCOMPARE(g->rowCount(), 600);
    QCOMPARE(g->text(14, 600), QStringLiteral("60014"));
    QCOMPARE(int(g->borders(3, 600)), 11);
    QVERIFY(g->painting());
}

// Moves by code, by key and by mouse all ask leaveCell first. The handler gets the old and the new
// cell and can set cancel, after which the active cell stays where it was.
void TestGrid::activeCellAndLeaveCell()
{
    auto g = makeGrid(5, 6, true);
    QList<QList<int>> leaves;
    connect(g.get(), &Grid::leaveCell, g.get(), [&](int c, int r, int nc, int nr, bool* cancel) {
        leaves.append({c, r, nc, nr});
        if (nc == 1)
            *cancel = true;   // the time column is never entered
    });
    QSignalSpy changed(g.get(), &Grid::activeCellChanged);

    QVERIFY(g->setActiveCell(2, 3));
    QCOMPARE(g->activeCol(), 2);
    QCOMPARE(g->activeRow(), 3);
    QCOMPARE(changed.count(), 1);
    // Column 1 is refused by the handler, so the call returns false and the active cell does not
    // move.
    QVERIFY(!g->setActiveCell(1, 3));
    QCOMPARE(g->activeCol(), 2);
    QVERIFY(!g->setActiveCell(9, 9));   // no such cell

    g->setFocus();
    QTest::keyClick(g.get(), Qt::Key_Down);
    QCOMPARE(g->activeRow(), 4);
    QCOMPARE(leaves.last(), (QList<int>{2, 3, 2, 4}));
    QTest::keyClick(g.get(), Qt::Key_Left);
    QCOMPARE(g->activeCol(), 2);   // refused

    // A refused click is refused as a whole: it does not even take over the new row, although only
    // the column was the reason.
    clickAt(*g, g->cellRect(1, 5).center());
    QCOMPARE(g->activeCol(), 2);
    QCOMPARE(g->activeRow(), 4);
    clickAt(*g, g->cellRect(3, 5).center());
    QCOMPARE(g->activeCol(), 3);
    QCOMPARE(g->activeRow(), 5);
}

// A handler may send the cursor elsewhere by moving it itself and cancelling the original move.
// The call for (3,5) then returns false although the active cell has changed, to (4,5); a false
// result does not mean that nothing moved.
void TestGrid::leaveCellRedirect()
{
    auto g = makeGrid(5, 6);
    connect(g.get(), &Grid::leaveCell, g.get(), [&](int, int, int nc, int nr, bool* cancel) {
        if (nc == 3) {
            g->setActiveCell(4, nr);   // a move made inside the handler is not asked again
            *cancel = true;
        }
    });
    QVERIFY(g->setActiveCell(2, 2));
    QVERIFY(!g->setActiveCell(3, 5));
    QCOMPARE(g->activeCol(), 4);
    QCOMPARE(g->activeRow(), 5);
}

// keyDown runs before the grid acts on a key and gets a pointer to it, so the handler can set the
// key to 0 and the grid does nothing with it. A key left as it is takes its normal effect.
void TestGrid::keyDownSwallowsKey()
{
    auto g = makeGrid(3, 5, true);
    QList<int> keys;
    connect(g.get(), &Grid::keyDown, g.get(), [&](int* key, Qt::KeyboardModifiers) {
        // Recorded before the key may be set to 0, so the list also contains the consumed one.
        keys.append(*key);
        if (*key == Qt::Key_Up && g->activeRow() == 1)
            *key = 0;   // row 1: the key is consumed
    });
    g->setActiveCell(2, 2);
    g->setFocus();
    // The handler sees row 2 on this first press and lets it through, which brings the cursor to
    // row 1. The second press finds row 1 and is consumed.
    QTest::keyClick(g.get(), Qt::Key_Up);
    QCOMPARE(g->activeRow(), 1);
    QTest::keyClick(g.get(), Qt::Key_Up);
    QCOMPARE(g->activeRow(), 1);
    QCOMPARE(keys, (QList<int>{Qt::Key_Up, Qt::Key_Up}));
    QTest::keyClick(g.get(), Qt::Key_Down);
    QCOMPARE(g->activeRow(), 2);
}

// A click on a button cell raises both cellClicked and buttonClicked. Locking stops buttonClicked
// but not cellClicked, so after the second click the counts are 1 and 2.
void TestGrid::buttonCells()
{
    auto g = makeGrid(8, 5, true);
    for (int c = 2; c <= 8; ++c)
        g->setButton(c, 1, QStringLiteral("%1日").arg(c));
    QSignalSpy buttons(g.get(), &Grid::buttonClicked);
    QSignalSpy clicks(g.get(), &Grid::cellClicked);
    clickAt(*g, g->cellRect(3, 1).center());
    QCOMPARE(buttons.count(), 1);
    QCOMPARE(buttons.at(0).at(0).toInt(), 3);
    QCOMPARE(buttons.at(0).at(1).toInt(), 1);
    QCOMPARE(clicks.count(), 1);

    g->setLocked(2, 1, 8, 1, true);
    clickAt(*g, g->cellRect(3, 1).center());
    QCOMPARE(buttons.count(), 1);   // a locked button does nothing
    QCOMPARE(clicks.count(), 2);

    // A press on one button released over another is no click.
    g->setLocked(2, 1, 8, 1, false);
    QWidget* vp = g->viewport();
    // Press and release are sent separately because a click helper would do both at the same
    // place.
    QTest::mousePress(vp, Qt::LeftButton, {}, viewportCenter(*g, 4, 1));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, viewportCenter(*g, 5, 1));
    QCOMPARE(buttons.count(), 1);
}

// A check box keeps its state as the cell's text, "1" or "0". A click or the space key turns it
// over and raises both cellChanged and buttonClicked; a locked box does neither.
void TestGrid::checkBoxCells()
{
    auto g = makeGrid(4, 3, true);
    g->setCellType(2, -1, 2, -1, CellType::CheckBox);
    g->setText(2, 1, QStringLiteral("0"));
    QSignalSpy changed(g.get(), &Grid::cellChanged);
    QSignalSpy buttons(g.get(), &Grid::buttonClicked);

    clickAt(*g, g->cellRect(2, 1).center());
    QCOMPARE(g->text(2, 1), QStringLiteral("1"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(buttons.count(), 1);
    // The space key works on the active cell, which the click before it has made (2,1).
    QTest::keyClick(g.get(), Qt::Key_Space);
    QCOMPARE(g->text(2, 1), QStringLiteral("0"));
    QCOMPARE(buttons.count(), 2);
    g->setLocked(2, 2, true);
    clickAt(*g, g->cellRect(2, 2).center());
    QCOMPARE(g->text(2, 2), QString());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(buttons.count(), 2);

    // Delete empties a text cell only when the grid is editable.
    g->setText(3, 3, QStringLiteral("09:00"));
    g->setActiveCell(3, 3);
    QTest::keyClick(g.get(), Qt::Key_Delete);
    QCOMPARE(g->text(3, 3), QStringLiteral("09:00"));
    g->setEditable(true);
    QTest::keyClick(g.get(), Qt::Key_Delete);
    QCOMPARE(g->text(3, 3), QString());
    // Only the Delete that emptied the cell added to the count. Neither the setText call from code
    // nor the Delete in the grid that was not editable raises cellChanged.
    QCOMPARE(changed.count(), 3);
}

// A time typed into a time cell is written in its "hh:mm" form when the
// editor closes; anything else is refused (entryRefused): the cell keeps its
// value. With a check of its own the grid takes what the check takes, in the
// form the check gives it.
void TestGrid::timeCellEditing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("checked");   // the grid has an entry check: four digits are a time
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused");
    QTest::newRow("short form") << QStringLiteral("9:5") << false << QStringLiteral("09:05") << false;
    QTest::newRow("full form") << QStringLiteral("23:59") << false << QStringLiteral("23:59") << false;
    // Hours end at 23, so 24:00 is no time although it has the right form; the cell keeps the
    // 12:00 it started with.
    QTest::newRow("no such hour: kept") << QStringLiteral("24:00") << false << QStringLiteral("12:00") << true;
    QTest::newRow("no time: kept") << QStringLiteral("12") << false << QStringLiteral("12:00") << true;
    QTest::newRow("check: taken in its form") << QStringLiteral("0930") << true << QStringLiteral("09:30") << false;
    QTest::newRow("check: refused") << QStringLiteral("930") << true << QStringLiteral("12:00") << true;
}

// Runs one entry through the whole path: F2 opens the editor, the text is typed, Tab closes it,
// and the grid then either stores the value and moves on or refuses it and comes back.
void TestGrid::timeCellEditing()
{
    QFETCH(QString, typed);
    QFETCH(bool, checked);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    auto g = makeGrid(13, 8, true);
    // With a check of its own the column is plain text, so the check alone decides and the rules
    // of a time cell do not interfere.
    g->setCellType(8, -1, 8, -1, checked ? CellType::Text : CellType::Time);
    g->setText(8, 2, QStringLiteral("12:00"));
    g->setEditable(true);
    // The check returns whether the entry is taken and may rewrite the text in place: "0930" gets
    // a colon at position 2 and is stored as "09:30". "930" has three characters and is refused.
    if (checked)
        g->setEntryCheck([](int col, int row, QString* text) {
            if (col != 8 || row != 2 || text->size() != 4)
                return false;
            text->insert(2, QLatin1Char(':'));
            return true;
        });
    QSignalSpy told(g.get(), &Grid::entryRefused);
    QVERIFY(g->setActiveCell(8, 2));
    g->setFocus();
    QTest::keyClick(g.get(), Qt::Key_F2);
    // The view may delete the editor when it closes. QPointer turns null in that case, so the wait
    // below can test for a deleted and for a merely hidden editor.
    QPointer<QLineEdit> editor = g->findChild<QLineEdit*>();
    QVERIFY(editor);
    QVERIFY(g->isEditing());
    // The editor opens with the old 12:00 in it; with everything selected, typing replaces it
    // instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // The editor closes and the cursor moves on, into the next cell's editor.
    QTest::keyClick(editor, Qt::Key_Tab);
    QTRY_VERIFY(!editor || !editor->isVisible());
    QCOMPARE(g->text(8, 2), stored);
    // The refusal may arrive only after the editor has closed, so the count is waited for.
    QTRY_COMPARE(told.count(), refused ? 1 : 0);
    if (refused) {
        // The signal carries the column, the row and the text as it was typed.
        QCOMPARE(told.first(), (QVariantList{8, 2, typed}));
        QCOMPARE(g->activeCol(), 8);   // back on the refused cell
        QCOMPARE(g->activeRow(), 2);
        QVERIFY(!g->isEditing());
    } else {
        QCOMPARE(g->activeCol(), 9);
        QVERIFY(g->isEditing());
    }
    // Passing through a cell without typing takes nothing (and refuses nothing).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // That no further refusal comes cannot be waited for, so a late one is given 50 ms to turn up
    // before counting.
    QTest::qWait(50);
    QCOMPARE(told.count(), refused ? 1 : 0);

    // A locked cell opens no editor.
    g->setLocked(8, 3, true);
    QVERIFY(g->setActiveCell(8, 3));
    QTest::keyClick(g.get(), Qt::Key_F2);
    // Editors closed earlier may still exist as children, so the test looks at whether one is
    // visible, not at whether one exists.
    for (QLineEdit* e : g->findChildren<QLineEdit*>())
        QVERIFY(!e->isVisible());
}

// A right click reports the cell under the mouse through cellPressed, with the button as third
// argument, and through cellRightClicked, but leaves the active cell at (2,2).
void TestGrid::rightClickKeepsActiveCell()
{
    auto g = makeGrid(4, 4, true);
    g->setActiveCell(2, 2);
    QSignalSpy right(g.get(), &Grid::cellRightClicked);
    QSignalSpy pressed(g.get(), &Grid::cellPressed);
    clickAt(*g, g->cellRect(3, 4).center(), Qt::RightButton);
    QCOMPARE(right.count(), 1);
    QCOMPARE(right.at(0).at(0).toInt(), 3);
    QCOMPARE(right.at(0).at(1).toInt(), 4);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(2).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(g->activeCol(), 2);
    QCOMPARE(g->activeRow(), 2);
}

void TestGrid::doubleClick()
{
    auto g = makeGrid(4, 4, true);
    QSignalSpy clicks(g.get(), &Grid::cellClicked);
    QSignalSpy doubles(g.get(), &Grid::cellDoubleClicked);
    // What the system sends for a double click: press, release, double
    // click (in place of the second press), release.
    QWidget* vp = g->viewport();
    const QPoint at = viewportCenter(*g, 3, 2);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    // Built by hand to carry both the position in the viewport and the global one, and sent
    // directly so that it is handled before the final release.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(vp, &dbl);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(doubles.at(0).at(0).toInt(), 3);
    QCOMPARE(doubles.at(0).at(1).toInt(), 2);
    QCOMPARE(clicks.count(), 1);   // the first press only
    QCOMPARE(g->activeCol(), 3);
}

// Selecting a row makes it active and replaces the earlier selection. A row that does not exist
// gives false and leaves the active row alone.
void TestGrid::selectRow()
{
    auto g = makeGrid(4, 8);
    g->setSelectMode(SelectMode::Row);
    QVERIFY(g->selectRow(5));
    QCOMPARE(g->activeRow(), 5);
    QCOMPARE(g->selectedRows(), QList<int>{5});
    QVERIFY(g->selectRow(2));
    QCOMPARE(g->selectedRows(), QList<int>{2});
    QVERIFY(!g->selectRow(9));
    QCOMPARE(g->activeRow(), 2);
}

// cellAt is the reverse of cellRect: the centre of a cell's rectangle must lead back to that cell.
// With 30 rows in 300 pixels of height the last rows start out of view.
void TestGrid::positions()
{
    auto g = makeGrid(6, 30, true);
    g->setText(1, 0, QStringLiteral("時間"));
    for (const QPoint cell : {QPoint(1, 1), QPoint(3, 4), QPoint(6, 2)}) {
        int col = 0;
        int row = 0;
        QVERIFY(g->cellAt(g->cellRect(cell.x(), cell.y()).center(), &col, &row));
        QCOMPARE(QPoint(col, row), cell);
    }
    int col = 0;
    int row = 0;
    const QRect header = QRect(g->horizontalHeader()->mapTo(g.get(), QPoint(0, 0)), g->horizontalHeader()->size());
    // Takes its x from a body cell and its y from the header, so the point lies on the caption of
    // column 2, which cellAt reports as row 0.
    QVERIFY(g->cellAt(QPoint(g->cellRect(2, 1).center().x(), header.center().y()), &col, &row));
    QCOMPARE(QPoint(col, row), QPoint(2, 0));
    QVERIFY(!g->cellAt(QPoint(-5, -5), &col, &row));
    // Both values were 2 and 0 from the call before, so a miss actively sets them to -1.
    QCOMPARE(QPoint(col, row), QPoint(-1, -1));
    QVERIFY(g->isCellFullyVisible(1, 1));
    QVERIFY(!g->isCellFullyVisible(1, 30));
    // A cell scrolled out of view has an empty rectangle, just like a hidden one, so a rectangle
    // must not be used for placing things before showCell has brought the cell in.
    QVERIFY(g->cellRect(1, 30).isEmpty());
    g->showCell(1, 30);
    QVERIFY(g->isCellFullyVisible(1, 30));
}

void TestGrid::textTips()
{
    auto g = makeGrid(5, 5, true);
    g->setTipsEnabled(true);
    g->setTipDelay(1000);
    QFont f(QStringLiteral("IPAGothic"), 11);
    f.setBold(true);
    f.setItalic(true);
    g->setTipFont(f);
    g->setTipColors(QColor(0, 0, 255), QColor(255, 255, 255));
    const QString longText = QStringLiteral("医師氏名：山田太郎  電話番号：03-1234-5678");
    // The handler is asked for each tip and fills it in only for row 2; other rows stay as they
    // came, which means no tip. The width is in twips: 2000 is about 133 pixels.
    connect(g.get(), &Grid::textTipFetch, g.get(), [&](int col, int row, TextTip* tip) {
        if (row == 2) {
            tip->text = col == 3 ? longText : QStringLiteral("ID：1");
            tip->multiLine = 5;
            tip->width = 2000;
            tip->show = true;
        }
    });
    QCOMPARE(g->tipDelay(), 1000);
    // showTip asks the handler and shows the result at once, without waiting for the delay set
    // above.
    QVERIFY(g->showTip(3, 2, g->mapToGlobal(QPoint(10, 10))));
    QVERIFY(g->isTipVisible());
    QCOMPARE(g->tipText(), longText);
    QLabel* tip = g->tipLabel();
    QVERIFY(tip->font().bold() && tip->font().italic());
    QCOMPARE(tip->palette().color(QPalette::Window), QColor(0, 0, 255));
    QCOMPARE(tip->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // Wrapped between the fields only: the doctor's name is wider than the
    // tip width at this font, so the tip widens to hold it whole.
    QCOMPARE(tip->text(), QStringLiteral("医師氏名：山田太郎\n電話番号：03-1234-5678"));
    // The line breaks are part of the label's text, so the label must not wrap on its own, which
    // could split a field.
    QVERIFY(!tip->wordWrap());
    const QFontMetrics fm(tip->font());
    // Checks the ground for the next line: unless the name is wider than the room in the tip, the
    // widening would not be tested at all.
    QVERIFY(fm.horizontalAdvance(QStringLiteral("医師氏名：山田太郎")) > twipsToPixels(2000) - 10);
    QVERIFY(tip->width() >= fm.horizontalAdvance(QStringLiteral("医師氏名：山田太郎")) + 2 * tip->margin());
    QVERIFY(tip->width() >= twipsToPixels(2000));
    // Still narrower than the text on one line, so the tip really was wrapped and not just
    // stretched.
    QVERIFY(tip->width() < fm.horizontalAdvance(longText));
    QVERIFY(g->showTip(2, 2, g->mapToGlobal(QPoint(10, 10))));
    QVERIFY(tip->width() < twipsToPixels(2000));   // a short tip is as wide as its text
    // A request the handler leaves as it came shows nothing.
    QVERIFY(!g->showTip(3, 1, g->mapToGlobal(QPoint(10, 10))));
    QVERIFY(!g->isTipVisible());
    QVERIFY(!g->showTip(9, 9, QPoint()));
}

// Fields are separated by two spaces, and only there may a line break fall. tipText still returns
// the text as the handler gave it; the breaks appear only in the label.
void TestGrid::tipWrapsBetweenFields()
{
    auto g = makeGrid(5, 5, true);
    g->setTipsEnabled(true);
    g->setTipFont(QFont(QStringLiteral("IPAGothic"), 11));
    const QStringList fields{QStringLiteral("ID：00000001"), QStringLiteral("内容：定期検診とクリーニング"),
                             QStringLiteral("医師氏名：山田")};
    connect(g.get(), &Grid::textTipFetch, g.get(), [&](int, int, TextTip* tip) {
        tip->text = fields.join(QStringLiteral("  "));
        tip->multiLine = 1;
        tip->width = 4000;
        tip->show = true;
    });
    QVERIFY(g->showTip(1, 1, g->mapToGlobal(QPoint(10, 10))));
    QCOMPARE(g->tipText(), fields.join(QStringLiteral("  ")));
    // Wrapped between its fields, never inside one.
    const QStringList lines = g->tipLabel()->text().split(QLatin1Char('\n'));
    QVERIFY2(lines.size() > 1, qPrintable(g->tipLabel()->text()));
    // A line is either one whole field or several fields still joined by their two spaces.
    for (const QString& line : lines)
        QVERIFY2(fields.contains(line) || line.split(QStringLiteral("  ")).size() > 1, qPrintable(line));
    // Every field must be found whole within a single line, which rules out a break inside one.
    for (const QString& field : fields)
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(field); }),
                 qPrintable(field));
}

// Moving the mouse onto a cell starts the delay, and the handler is asked only when it has run
// out. The waits allow 3000 ms for a delay of 300 so that a busy machine does not fail the test.
void TestGrid::tipAfterDelay()
{
    auto g = makeGrid(5, 5, true);
    g->setTipsEnabled(true);
    g->setTipDelay(300);
    int asked = 0;
    connect(g.get(), &Grid::textTipFetch, g.get(), [&](int, int row, TextTip* tip) {
        ++asked;
        tip->text = QStringLiteral("row %1").arg(row);
        tip->show = true;
    });
    QTest::mouseMove(g->viewport(), viewportCenter(*g, 2, 3));
    QVERIFY(!g->isTipVisible());
    QTRY_VERIFY_WITH_TIMEOUT(g->isTipVisible(), 3000);
    QCOMPARE(g->tipText(), QStringLiteral("row 3"));
    QCOMPARE(asked, 1);
    QTest::mouseMove(g->viewport(), viewportCenter(*g, 2, 4));
    QVERIFY(!g->isTipVisible());   // another cell: the old tip goes at once
    QTRY_COMPARE_WITH_TIMEOUT(g->tipText(), QStringLiteral("row 4"), 3000);
    // Switching tips off also hides the one that is showing.
    g->setTipsEnabled(false);
    QVERIFY(!g->isTipVisible());
}

// Frozen rows and columns stay in place while the rest scrolls beneath them. The grid is made
// small, 300 by 220 with 40 rows, so that there is something to scroll.
void TestGrid::frozenRowsAndColumns()
{
    auto g = makeGrid(8, 40, true);
    g->resize(300, 220);
    g->setColHeadersVisible(false);
    g->setRowHeadersVisible(false);
    g->setRowHeight(1, 30);
    g->setColWidth(1, 50);
    for (int c = 2; c <= 8; ++c)
        g->setButton(c, 1, QStringLiteral("%1").arg(c));
    g->setFrozenRows(1);
    g->setFrozenCols(1);
    // Lets pending layout work finish before positions are read.
    QCoreApplication::processEvents();
    // topRow and leftCol name the first cell of the scrolling part, so with one frozen row and
    // column both start at 2.
    QCOMPARE(g->topRow(), 2);
    QCOMPARE(g->leftCol(), 2);

    const QRect corner = g->cellRect(1, 1);
    const QRect head = g->cellRect(3, 1);
    g->setTopRow(20);
    QCOMPARE(g->topRow(), 20);
    QCOMPARE(g->cellRect(1, 1), corner);
    QCOMPARE(g->cellRect(3, 1), head);
    // Row 20 begins directly below the frozen row. QRect::bottom() is the last pixel inside the
    // rectangle, hence the + 1.
    QCOMPARE(g->cellRect(2, 20).top(), corner.bottom() + 1);
    int col = 0;
    int row = 0;
    QVERIFY(g->cellAt(g->cellRect(2, 20).center(), &col, &row));
    QCOMPARE(QPoint(col, row), QPoint(2, 20));
    QVERIFY(g->cellAt(head.center(), &col, &row));
    QCOMPARE(QPoint(col, row), QPoint(3, 1));
    QVERIFY(g->cellRect(2, 5).isEmpty());   // scrolled away under the frozen row

    // The frozen header buttons work while the rest is scrolled.
    QSignalSpy buttons(g.get(), &Grid::buttonClicked);
    clickAt(*g, head.center());
    QCOMPARE(buttons.count(), 1);
    QCOMPARE(buttons.at(0).at(0).toInt(), 3);

    // Making a cell active scrolls it out from under the frozen rows.
    QVERIFY(g->setActiveCell(2, 5));
    QVERIFY(g->isCellFullyVisible(2, 5));
    // Row 5 lies above the visible part, so the grid scrolls back just far enough to make it the
    // first row below the frozen one.
    QCOMPARE(g->topRow(), 5);
    g->setLeftCol(4);
    QCOMPARE(g->leftCol(), 4);
    // Scrolling sideways leaves the frozen column where it was, also in a row of the scrolling
    // part.
    QCOMPARE(g->cellRect(1, 5).left(), corner.left());
}

// A drag has to pass two gates: dragging must be enabled, and the dragStarting handler must agree.
// Only then does the grid call startCellDrag, which RecordingGrid writes down.
void TestGrid::dragStart()
{
    RecordingGrid g;
    g.setColCount(4);
    g.setRowCount(4);
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // The handler reads this by reference, so the test can change the answer between two drags.
    bool allow = true;
    QList<QPoint> asked;
    connect(&g, &Grid::dragStarting, &g, [&](int c, int r, bool* ok) {
        asked.append(QPoint(c, r));
        *ok = allow;
    });
    QWidget* vp = g.viewport();
    const QPoint from = vp->mapFrom(&g, g.cellRect(2, 3).center());
    // Press, a move of 30 pixels with the button held, release. The distance is meant to exceed
    // the one from which Qt treats a movement as a drag. In the move event the left button is in
    // the state of held buttons, since a move has no button of its own.
    auto drag = [&] {
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, from + QPoint(30, 0), vp->mapToGlobal(from + QPoint(30, 0)),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, from + QPoint(30, 0));
    };
    drag();
    QCOMPARE(asked, QList<QPoint>{});   // dragging is off by default
    g.setCellDragEnabled(true);
    drag();
    QCOMPARE(asked, QList<QPoint>{QPoint(2, 3)});
    QCOMPARE(g.drags, QList<QPoint>{QPoint(2, 3)});
    allow = false;
    drag();
    // The handler refused this one, so the list still holds just the earlier drag.
    QCOMPARE(g.drags.size(), 1);
    QCOMPARE(g.activeCol(), 2);   // the held button did not move the active cell
    QCOMPARE(g.activeRow(), 3);
}

void TestGrid::drop()
{
    RecordingGrid g;
    g.setColCount(4);
    g.setRowCount(4);
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QSignalSpy dropped(&g, &Grid::dropped);
    QWidget* vp = g.viewport();
    const QPoint target = vp->mapFrom(&g, g.cellRect(3, 4).center());
    // As the system delivers a drop: enter, then drop on the widget that took the enter.
    auto dropAt = [&](QMimeData* mime, const QPoint& at) {
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(vp, &enter);
        bool taken = false;
        if (enter.isAccepted()) {
            QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(vp, &drop);
            taken = drop.isAccepted();
        }
        delete mime;
        return taken;
    };
    QVERIFY(dropAt(g.cellMimeData(2, 3), target));
    QCOMPARE(dropped.count(), 1);
    // The signal gives the source cell first and then the target: from (2,3) to (3,4).
    QCOMPARE(dropped.at(0), (QList<QVariant>{2, 3, 3, 4}));

    // A cell of another grid, or anything else, is not taken.
    RecordingGrid other;
    other.setColCount(4);
    other.setRowCount(4);
    // The data carries more than a column and a row: it must also tell which grid it came from, or
    // this cell could not be told from one of the grid's own.
    QVERIFY(!dropAt(other.cellMimeData(1, 1), target));
    auto* text = new QMimeData;
    // Plain text that merely looks like a cell position must not pass for a dragged cell.
    text->setText(QStringLiteral("2,3"));
    QVERIFY(!dropAt(text, target));
    QCOMPARE(dropped.count(), 1);
}

// Hands the tests out as a QObject, which is enough for running them with QTest::qExec, so the
// caller does not need the definition of TestGrid.
std::unique_ptr<QObject> makeGridTests()
{
    return std::make_unique<TestGrid>();
}

#include "tst_grid.moc"
