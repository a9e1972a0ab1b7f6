/*
 * Shows a table whose cells are counted from 1, with index 0 meaning the headers, on top of Qt's
 * table view, which counts from 0. Cell content sits in GridModel and the colours and pressed
 * state in m_look; the delegate and up to three overlay views, which hold frozen rows and columns
 * in place, work from the same data. Size changes must therefore reach the overlays too. Mouse
 * events pass through eventFilter before a view sees them. A move by mouse, key or setActiveCell
 * first asks leaveCell, and typed text is checked in takeTyped before it is taken.
 */
#include "platform/widgets/grid.h"

#include "platform/widgets/screenfit.h"
#include "platform/widgets/units.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QHideEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QRegularExpression>
#include <QToolTip>

#include <algorithm>
#include <set>

namespace widgets {

namespace {

// Names the payload that cellMimeData writes and draggedCell reads back; both must keep to the
// same format.
const char* const kCellMime = "application/x-korvo-grid-cell";

// Applied to the grid and to each overlay alike, so that their headers keep the same sizes and
// answer clicks in the same way.
void setupHeaders(QTableView* v)
{
    for (QHeaderView* h : {v->horizontalHeader(), v->verticalHeader()}) {
        h->setSectionResizeMode(QHeaderView::Fixed);
        // The style's own minimum would widen narrow columns and rows; with 1 the pixel sizes
        // given to setColWidth and setRowHeight hold.
        h->setMinimumSectionSize(1);
        h->setHighlightSections(false);
        // Without this the headers send no sectionClicked, from which cellClicked is made for row
        // 0 and column 0.
        h->setSectionsClickable(true);
    }
    // A click on a header reports the header cell; it does not select the
    // column or row (that would move the active cell behind the window's back).
    QObject::disconnect(v->horizontalHeader(), &QHeaderView::sectionPressed, v, nullptr);
    // sectionEntered comes while the button is dragged across the headers and would extend a
    // column selection in the same way.
    QObject::disconnect(v->horizontalHeader(), &QHeaderView::sectionEntered, v, nullptr);
    QObject::disconnect(v->verticalHeader(), &QHeaderView::sectionPressed, v, nullptr);
    QObject::disconnect(v->verticalHeader(), &QHeaderView::sectionEntered, v, nullptr);
    // A click on the corner button would select the whole table.
    v->setCornerButtonEnabled(false);
}

} // namespace

// ---------------------------------------------------------------- set-up ----

Grid::Grid(QWidget* parent)
    : QTableView(parent)
    , m_model(new GridModel(this))
{
    // The delegate holds a pointer to m_look, so a setter changes the look by writing the field
    // and repainting the viewports; nothing has to be passed on.
    m_delegate = new GridDelegate(m_model, &m_look, this);
    m_delegate->setTake([this](const QModelIndex& index, QString* text) { return takeTyped(index, text); });
    // Must come before the connection to selectionModel() below, because setModel gives the view a
    // new selection model.
    setModel(m_model);
    setItemDelegate(m_delegate);
    setShowGrid(false);
    setWordWrap(false);
    // Scroll bar values are pixels in this mode. setLeftCol, setTopRow and scrollTo add and
    // subtract them with cell positions and would go wrong with per-item scrolling.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    // Editing starts switched off; setEditable puts the triggers in.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(false);
    setDragDropMode(NoDragDrop);   // the grid's own cell drags only (see dropEvent)
    // The view's own drag and drop is off, so the viewport has to accept drops itself for the drag
    // handlers below to be called.
    viewport()->setAcceptDrops(true);
    setupHeaders(this);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setDefaultSectionSize(64);
    viewport()->installEventFilter(this);
    // Moves without a held button are what start the tip timer, and Qt sends them only with
    // tracking on.
    viewport()->setMouseTracking(true);

    // Sections count from 0 and grid columns from 1: a click on section 2 is reported as cell (3,
    // 0).
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit cellClicked(section + 1, 0); });
    connect(verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit cellClicked(0, section + 1); });
    connect(m_model, &GridModel::cellEdited, this, &Grid::cellChanged);
    // The other half of updateSelectionLook's calls comes from currentChanged, as either the
    // selection or the current cell can change alone.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &Grid::updateSelectionLook);

    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(500);
    // The timer is started when the pointer enters a cell. The switch is read again when it fires,
    // and the tip opens at the last pointer position stored by the move handler.
    connect(&m_tipTimer, &QTimer::timeout, this, [this] {
        if (m_tipsEnabled)
            showTip(m_tipCell.col, m_tipCell.row, m_tipPos);
    });
    m_tipFont = QToolTip::font();

    // m_left follows the vertical bar and m_top the horizontal one; m_corner follows neither. An
    // open tip is hidden because the cell under the pointer changes.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_left)
            m_left->verticalScrollBar()->setValue(v);
        hideTip();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_top)
            m_top->horizontalScrollBar()->setValue(v);
        hideTip();
    });
}

Grid::~Grid()
{
    // The tip label is a window without a parent, so Qt's parent ownership does not delete it.
    delete m_tip;
}

// Turns grid numbers into a model index. Header cells (0) and numbers past the end give an invalid
// index, which callers test to leave such cells alone. Cell (3, 2) becomes model row 1, column 2.
QModelIndex Grid::modelIndex(int col, int row) const
{
    if (col < 1 || row < 1 || col > m_model->cols() || row > m_model->rows())
        return {};
    return m_model->index(row - 1, col - 1);
}

// The overlays made so far, including ones hidden because their frozen count went back to 0. They
// stay in the list so that size and look changes still reach them.
QList<QTableView*> Grid::overlays() const
{
    QList<QTableView*> list;
    for (QTableView* v : {m_top, m_left, m_corner})
        if (v)
            list.append(v);
    return list;
}

// The grid itself comes first, then its overlays. Settings that must look the same in frozen and
// scrolled cells are applied by looping over this list.
QList<QTableView*> Grid::allViews() const
{
    QList<QTableView*> list{const_cast<Grid*>(this)};
    list += overlays();
    return list;
}

// ------------------------------------------------------------------ size ----

int Grid::colCount() const { return m_model->cols(); }
int Grid::rowCount() const { return m_model->rows(); }

void Grid::setColCount(int cols)
{
    if (cols == colCount())
        return;
    // The frozen width counts at most colCount() columns, so the overlays are laid out again after
    // the count changes.
    m_model->setCols(cols);
    layoutOverlays();
}

void Grid::setRowCount(int rows)
{
    m_model->setRows(rows);
}

void Grid::insertRows(int beforeRow, int count)
{
    m_model->insertGridRows(beforeRow, count);
}

void Grid::deleteRows(int row, int count)
{
    m_model->removeGridRows(row, count);
}

// ------------------------------------------------------------------ text ----

QString Grid::text(int col, int row) const
{
    // Row 0 is tested first, so (0, 0) is answered by the column captions. A cell the model does
    // not hold reads as an empty string.
    if (row == 0)
        return m_model->columnCaption(col);
    if (col == 0)
        return m_model->rowCaption(row);
    const Cell* c = m_model->cell(col, row);
    return c ? c->text : QString();
}

void Grid::setText(int col, int row, const QString& text)
{
    if (row == 0)
        m_model->setColumnCaption(col, text);
    else if (col == 0)
        m_model->setRowCaption(row, text);
    else
        m_model->setText(col, row, text);
}

void Grid::setBlockText(int col1, int row1, int col2, int row2, const QString& text)
{
    m_model->changeCells({col1, row1, col2, row2}, [&text](Cell& c) { c.text = text; });
}

// Empties the text of the cells only; their colours, borders, type and lock are left as they are.
void Grid::clearText(int col1, int row1, int col2, int row2)
{
    m_model->changeCells({col1, row1, col2, row2}, [](Cell& c) { c.text.clear(); });
}

void Grid::clearBlock(int col1, int row1, int col2, int row2)
{
    m_model->resetBlock({col1, row1, col2, row2});
}

// ----------------------------------------------------------------- sizes ----

int Grid::colWidth(int col) const
{
    if (col == 0)
        return verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    if (col < 1 || col > colCount() || isColumnHidden(col - 1))
        return 0;
    return columnWidth(col - 1);
}

// Column 0 is the row header and a negative column means all columns; width 0 hides instead of
// shrinking. The change is made in each view, because overlay columns must line up with those of
// the grid.
void Grid::setColWidth(int col, int pixels)
{
    pixels = std::max(pixels, 0);
    for (QTableView* v : allViews()) {
        if (col == 0) {
            if (pixels == 0) {
                v->verticalHeader()->setFixedWidth(0);
            } else {
                v->verticalHeader()->setFixedWidth(pixels);
            }
            continue;
        }
        // With 5 columns, col -1 gives the indexes 0 to 4, and col 3 gives just index 2. A column
        // past the end is stopped by the loop's check against colCount().
        const int first = col < 0 ? 0 : col - 1;
        const int last = col < 0 ? colCount() - 1 : col - 1;
        // The default size is set as well, so that columns added later get the same width.
        if (col < 0 && pixels > 0)
            v->horizontalHeader()->setDefaultSectionSize(pixels);
        for (int i = first; i <= last && i < colCount(); ++i) {
            if (pixels == 0) {
                v->setColumnHidden(i, true);
            } else {
                v->setColumnHidden(i, false);
                v->setColumnWidth(i, pixels);
            }
        }
    }
    // Width 0 also hides the header, and a positive width brings it back.
    if (col == 0)
        setRowHeadersVisible(pixels > 0);
    layoutOverlays();
}

void Grid::setColWidthTwips(int col, double twips)
{
    setColWidth(col, twipsToPixels(twips));
}

// Takes the width of the digit 0 in the grid's font as one character and adds 4 pixels. With a
// digit of 7 pixels, 10 characters give 74 pixels and 2.5 give 18 + 4 = 22. Zero or less hides the
// column.
void Grid::setColWidthChars(int col, double chars)
{
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    setColWidth(col, chars <= 0 ? 0 : qRound(chars * charWidth) + 4);
}

int Grid::rowHeight(int row) const
{
    if (row == 0)
        return horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    // isRowHidden here is the grid's own method and counts from 1, unlike QTableView's; passing
    // row - 1 would test the row above.
    if (row < 1 || row > rowCount() || isRowHidden(row))
        return 0;
    // The class name is needed: the grid's own rowHeight hides the base method and counts from 1.
    return QTableView::rowHeight(row - 1);
}

// Follows the same scheme as setColWidth: row 0 is the column header, a negative row means all
// rows, and height 0 hides.
void Grid::setRowHeight(int row, int pixels)
{
    pixels = std::max(pixels, 0);
    if (row == 0) {
        for (QTableView* v : allViews())
            v->horizontalHeader()->setFixedHeight(pixels);
        setColHeadersVisible(pixels > 0);
        layoutOverlays();
        return;
    }
    for (QTableView* v : allViews()) {
        if (row < 0) {
            if (pixels > 0)
                v->verticalHeader()->setDefaultSectionSize(pixels);   // resizes every row
            else
                for (int i = 0; i < rowCount(); ++i)
                    v->setRowHidden(i, true);
            continue;
        }
        // Rows past the end are skipped, so a height cannot be set ahead for a row that does not
        // exist yet.
        if (row > rowCount())
            continue;
        if (pixels == 0) {
            v->setRowHidden(row - 1, true);
        } else {
            v->setRowHidden(row - 1, false);
            v->QTableView::setRowHeight(row - 1, pixels);
        }
    }
    layoutOverlays();
}

void Grid::setRowHeightTwips(int row, double twips)
{
    setRowHeight(row, twipsToPixels(twips));
}

bool Grid::isColHidden(int col) const
{
    return col >= 1 && col <= colCount() && isColumnHidden(col - 1);
}

// Spans are cut to what is left of the table: in a grid of 5 columns, a span of 3 from column 4
// becomes 5 - 4 + 1 = 2. Sizes below 1 count as 1, and a start cell outside the grid is ignored.
void Grid::setCellSpan(int col, int row, int cols, int rows)
{
    if (col < 1 || row < 1 || col > colCount() || row > rowCount())
        return;
    cols = qBound(1, cols, colCount() - col + 1);
    rows = qBound(1, rows, rowCount() - row + 1);
    for (QTableView* v : allViews())
        v->setSpan(row - 1, col - 1, rows, cols);
}

// Header cells are answered with 1 without asking the view. Qt takes the row before the column,
// the other way round from this class.
int Grid::cellColSpan(int col, int row) const
{
    return col >= 1 && row >= 1 ? columnSpan(row - 1, col - 1) : 1;
}

int Grid::cellRowSpan(int col, int row) const
{
    return col >= 1 && row >= 1 ? rowSpan(row - 1, col - 1) : 1;
}

// A negative column hides or shows all columns; column 0 and numbers past the end change nothing.
// The overlays are laid out again because the frozen width leaves out hidden columns.
void Grid::setColHidden(int col, bool hidden)
{
    for (QTableView* v : allViews()) {
        if (col < 0) {
            for (int i = 0; i < colCount(); ++i)
                v->setColumnHidden(i, hidden);
        } else if (col >= 1 && col <= colCount()) {
            v->setColumnHidden(col - 1, hidden);
        }
    }
    layoutOverlays();
}

// Hides QTableView's method of the same name and counts from 1. Code that holds a model row has to
// call QTableView::isRowHidden by its full name.
bool Grid::isRowHidden(int row) const
{
    return row >= 1 && row <= rowCount() && QTableView::isRowHidden(row - 1);
}

void Grid::setRowHidden(int row, bool hidden)
{
    for (QTableView* v : allViews()) {
        if (row < 0) {
            for (int i = 0; i < rowCount(); ++i)
                v->setRowHidden(i, hidden);
        } else if (row >= 1 && row <= rowCount()) {
            v->setRowHidden(row - 1, hidden);
        }
    }
    layoutOverlays();
}

void Grid::setColHeadersVisible(bool on)
{
    horizontalHeader()->setVisible(on);
    layoutOverlays();
}

bool Grid::colHeadersVisible() const
{
    // isHidden() tells the header's own setting. isVisible() would also be false while the window
    // is not shown yet, and layoutOverlays would then leave no room for the header.
    return !horizontalHeader()->isHidden();
}

void Grid::setRowHeadersVisible(bool on)
{
    verticalHeader()->setVisible(on);
    layoutOverlays();
}

bool Grid::rowHeadersVisible() const
{
    return !verticalHeader()->isHidden();
}

// ------------------------------------------------------------------ look ----

QColor Grid::backColor(int col, int row) const
{
    const Cell* c = m_model->cell(col, row);
    return c && c->back.isValid() ? c->back : m_look.back;
}

QColor Grid::foreColor(int col, int row) const
{
    const Cell* c = m_model->cell(col, row);
    return c && c->fore.isValid() ? c->fore : m_look.fore;
}

void Grid::setBackColor(int col, int row, const QColor& color)
{
    setBackColor(col, row, col, row, color);
}

void Grid::setBackColor(int col1, int row1, int col2, int row2, const QColor& color)
{
    m_model->change({col1, row1, col2, row2}, [&color](Cell& c) { c.back = color; });
}

void Grid::setForeColor(int col, int row, const QColor& color)
{
    setForeColor(col, row, col, row, color);
}

void Grid::setForeColor(int col1, int row1, int col2, int row2, const QColor& color)
{
    m_model->change({col1, row1, col2, row2}, [&color](Cell& c) { c.fore = color; });
}

// Cells with colours of their own keep them; the new pair shows where a cell has none. The
// overlays draw from the same m_look, so a repaint is enough.
void Grid::setGridColors(const QColor& back, const QColor& fore)
{
    m_look.back = back;
    m_look.fore = fore;
    for (QTableView* v : allViews())
        v->viewport()->update();
}

void Grid::setGridLineColor(const QColor& color)
{
    m_look.gridLine = color;
    for (QTableView* v : allViews())
        v->viewport()->update();
}

void Grid::setGridLinesVisible(bool on)
{
    m_look.gridLines = on;
    for (QTableView* v : allViews())
        v->viewport()->update();
}

void Grid::setSelectionColors(const QColor& back, const QColor& fore)
{
    m_look.selectionBack = back;
    m_look.selectionFore = fore;
    for (QTableView* v : allViews())
        v->viewport()->update();
}

void Grid::setFontSize(double points)
{
    // QFont does not accept a point size of zero or less, so such a size leaves the font as it is.
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
}

void Grid::setAlignment(int col1, int row1, int col2, int row2, Qt::Alignment align)
{
    // An alignment with no vertical part is centred vertically: AlignLeft alone is stored as
    // AlignLeft with AlignVCenter.
    if (!(align & Qt::AlignVertical_Mask))
        align |= Qt::AlignVCenter;
    m_model->change({col1, row1, col2, row2}, [align](Cell& c) { c.align = align; });
}

// Sides add up over several calls, but a cell keeps one colour and one style. A red top border
// followed by a blue left one leaves both sides blue. BorderSide::None takes the sides away and
// leaves colour and style stored.
void Grid::setBorder(int col1, int row1, int col2, int row2, BorderSides sides, const QColor& color,
                     Qt::PenStyle style)
{
    if (sides == BorderSides(BorderSide::None)) {
        m_model->change({col1, row1, col2, row2}, [](Cell& c) { c.borders = {}; });
        return;
    }
    m_model->change({col1, row1, col2, row2}, [&](Cell& c) {
        c.borders |= sides;
        c.borderColor = color;
        c.borderStyle = style;
    });
}

BorderSides Grid::borders(int col, int row) const
{
    const Cell* c = m_model->cell(col, row);
    return c ? c->borders : BorderSides();
}

// ------------------------------------------------------------ cell kinds ----

CellType Grid::cellType(int col, int row) const
{
    const Cell* c = m_model->cell(col, row);
    return c ? c->type : CellType::Text;
}

void Grid::setCellType(int col1, int row1, int col2, int row2, CellType type)
{
    m_model->change({col1, row1, col2, row2}, [type](Cell& c) { c.type = type; });
}

// Sets the type along with the picture, so the cell needs no separate setCellType call; setButton
// does the same with its caption, which is kept as the cell's text.
void Grid::setPicture(int col, int row, const QPixmap& picture)
{
    m_model->change(Block::cell(col, row), [&picture](Cell& c) {
        c.type = CellType::Picture;
        c.picture = picture;
    });
}

QPixmap Grid::picture(int col, int row) const
{
    const Cell* c = m_model->cell(col, row);
    return c ? c->picture : QPixmap();
}

void Grid::setButton(int col, int row, const QString& caption)
{
    m_model->change(Block::cell(col, row), [&caption](Cell& c) {
        c.type = CellType::Button;
        c.text = caption;
    });
}

// A cell that the model does not hold counts as not locked.
bool Grid::isLocked(int col, int row) const
{
    const Cell* c = m_model->cell(col, row);
    return c && c->locked;
}

void Grid::setLocked(int col1, int row1, int col2, int row2, bool locked)
{
    m_model->change({col1, row1, col2, row2}, [locked](Cell& c) { c.locked = locked; });
}

// The model's switch and the edit triggers of the views change together, since a frozen cell is
// edited in its overlay and not in the grid.
void Grid::setEditable(bool on)
{
    if (on)
        installEntryGuard();
    m_model->setEditable(on);
    const EditTriggers triggers = on ? EditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed)
                                     : EditTriggers(NoEditTriggers);
    for (QTableView* v : allViews())
        v->setEditTriggers(triggers);
}

bool Grid::isEditable() const
{
    return m_model->isEditable();
}

bool Grid::isEditing() const
{
    return m_delegate->openEditor() != nullptr;
}

// Decides whether typed text may be taken, and may rewrite it on the way. Unchanged text passes
// first, so an old value that would fail the check does not trap the user. An entry check, when
// set, decides alone; only without one is a Time cell normalised here, where a null result means
// refused.
bool Grid::checkTyped(const QModelIndex& index, QString* text) const
{
    const QString typed = *text;
    // An editor passed through without typing takes nothing.
    if (const Cell* c = m_model->cellAt(index); c && c->text == typed)
        return true;
    if (m_entryCheck)
        return m_entryCheck(index.column() + 1, index.row() + 1, text);
    if (const Cell* c = m_model->cellAt(index); c && c->type == CellType::Time) {
        *text = GridDelegate::normaliseTime(typed);
        return !text->isNull();
    }
    return true;
}

// The delegate calls this with the text of an editor before the text is written. The result is
// also kept in m_lastTakeRefused, because commitEntry reaches this method through a signal and
// gets no return value.
bool Grid::takeTyped(const QModelIndex& index, QString* text)
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    // A copy is needed because checkTyped may rewrite the text or leave it null, while
    // entryRefused reports what the user typed.
    const QString typed = *text;
    m_lastTakeRefused = false;
    const bool taken = checkTyped(index, text);
    m_lastTakeRefused = !taken;
    if (taken)
        return true;
    // Told once the editor has closed and the view has made its move (Tab,
    // a click elsewhere): the refused cell is the active cell again.
    m_refusalUntold = true;
    // A delay of 0 runs this on return to the event loop. With the grid as context object, the
    // call is dropped if the grid is destroyed first.
    QTimer::singleShot(0, this, [this, col, row, typed] {
        m_refusalUntold = false;
        setActiveCell(col, row);
        emit entryRefused(col, row, typed);
    });
    return false;
}

// Gives a null string when no line editor is open, which callers tell apart from an empty entry
// with isNull().
QString Grid::editorText() const
{
    const auto* edit = qobject_cast<const QLineEdit*>(m_delegate->openEditor());
    return edit ? edit->text() : QString();
}

// Ends an open entry at once instead of waiting for the focus to leave, and returns false if its
// text was refused. With no editor open there is nothing to refuse, so the answer is true.
bool Grid::commitEntry()
{
    QWidget* editor = m_delegate->openEditor();
    if (!editor)
        return true;
    m_quietRefused = QString();
    if (entryRefusalsQuiet()) {
        // The window is closing: a refused text stays in the editor, untold.
        QString text = editorText();
        const QModelIndex index = m_delegate->openIndex();
        // The check runs on a copy, so the editor keeps what was typed. The refused text is
        // remembered for hasRefusedEntry, and nothing is emitted.
        if (index.isValid() && !checkTyped(index, &text)) {
            m_quietRefused = editorText();
            return false;
        }
    }
    // Cleared first, because takeTyped sets it during the emit below; an old refusal would
    // otherwise be read as this one's result.
    m_lastTakeRefused = false;
    // The view that owns the editor writes it through the delegate (takeTyped).
    emit m_delegate->commitData(editor);
    if (!m_lastTakeRefused)
        return true;
    // The refused text is dropped with the editor; the cell keeps its earlier value, and
    // takeTyped's timer reports the refusal.
    emit m_delegate->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    return false;
}

// A refusal is pending in two cases: takeTyped's timer has not fired yet, or a quiet refusal left
// its text in the editor. The second holds as long as the text is unchanged; once the user types
// on, it no longer counts. A hidden or disabled grid reports none.
bool Grid::hasRefusedEntry() const
{
    if (!isVisible() || !isEnabled())
        return false;
    if (m_refusalUntold)
        return true;
    const QString shown = editorText();
    // The null tests matter: with no refusal and no editor both strings are null and would compare
    // equal.
    return !m_quietRefused.isNull() && !shown.isNull() && shown == m_quietRefused;
}

// True when the open editor shows something other than the stored text, that is, when closing it
// now would lose typing.
bool Grid::hasTypedEntry() const
{
    const QString shown = editorText();
    if (shown.isNull() || !isEnabled())
        return false;
    const Cell* c = m_model->cellAt(m_delegate->openIndex());
    return c && c->text != shown;
}

// An empty text and "0" count as not ticked, and other text counts as ticked. The new state is
// written as "0" or "1", so a cell holding "yes" goes to "0" first. Locked cells and cells of
// other types are left alone.
void Grid::toggleCheckBox(int col, int row)
{
    const Cell* c = m_model->cell(col, row);
    if (!c || c->type != CellType::CheckBox || c->locked)
        return;
    const bool ticked = !c->text.isEmpty() && c->text != QLatin1String("0");
    m_model->setData(modelIndex(col, row), ticked ? QStringLiteral("0") : QStringLiteral("1"), Qt::EditRole);
    emit buttonClicked(col, row);
}

// The cell may be on show in an overlay as well as in the grid underneath, so the update goes to
// each view.
void Grid::repaintCell(int col, int row)
{
    const QModelIndex idx = modelIndex(col, row);
    if (!idx.isValid())
        return;
    for (QTableView* v : allViews())
        v->update(idx);
}

// -------------------------------------------------------------- painting ----

void Grid::setPainting(bool on)
{
    if (on == m_painting)
        return;
    m_painting = on;
    if (!on) {
        m_model->suspendSignals(true);
        setUpdatesEnabled(false);
        return;
    }
    m_model->suspendSignals(false);
    setUpdatesEnabled(true);
    layoutOverlays();
    for (QTableView* v : allViews())
        v->viewport()->update();
}

// Switches painting off for a scope and puts back the state it found. With two guards nested, the
// inner one restores "off" and only the outer one's end repaints.
Grid::PaintGuard::PaintGuard(Grid& grid)
    : m_grid(&grid)
    , m_was(grid.painting())
{
    grid.setPainting(false);
}

Grid::PaintGuard::~PaintGuard()
{
    if (m_grid)
        m_grid->setPainting(m_was);
}

// ------------------------------------------------- active cell, selection ----

int Grid::activeCol() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() + 1 : 0;
}

int Grid::activeRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

// Asks the leaveCell handler whether the active cell may change; the handler refuses by setting
// the flag. It has to be connected directly, because the flag lives on this stack frame and is
// read right after the emit.
bool Grid::askLeave(int newCol, int newRow)
{
    if (m_inLeave)
        return true;   // a move made by the leaveCell handler itself
    bool cancel = false;
    // If the handler calls setActiveCell itself, that inner move is let through without a second
    // question, which would otherwise repeat without end.
    m_inLeave = true;
    emit leaveCell(activeCol(), activeRow(), newCol, newRow, &cancel);
    m_inLeave = false;
    return !cancel;
}

// Returns false for a cell outside the grid or a refused move. Asking for the cell that is already
// active succeeds without leaveCell, without a change to the selection and without scrolling.
bool Grid::setActiveCell(int col, int row)
{
    const QModelIndex idx = modelIndex(col, row);
    if (!idx.isValid())
        return false;
    if (idx == currentIndex())
        return true;
    if (!askLeave(col, row))
        return false;
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    // The flags given here decide the selection, so row mode has to add Rows itself; the view's
    // selection behaviour is not applied to a direct call on the selection model.
    if (m_selectMode == SelectMode::Row)
        flags |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(idx, flags);
    scrollTo(idx);
    return true;
}

// Keeps the active column, or takes column 1 when no cell is active. The move can be refused by
// leaveCell, and then nothing is selected.
bool Grid::selectRow(int row)
{
    const int col = activeCol() > 0 ? activeCol() : 1;
    if (!setActiveCell(col, row))
        return false;
    // Selects the full row in whatever mode the grid is in, and also when the row was active
    // already and setActiveCell changed nothing.
    selectionModel()->select(modelIndex(col, row),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

// A negative start means the full range and a negative end means up to the last one. With 5
// columns, columns (2, -1) give 2 to 5 and (-1, 3) give 1 to 5. Corners may come in either order.
// The active cell does not move and leaveCell is not asked.
void Grid::selectBlock(int col1, int row1, int col2, int row2)
{
    const int c1 = col1 < 0 ? 1 : col1;
    const int c2 = col1 < 0 || col2 < 0 ? colCount() : col2;
    const int r1 = row1 < 0 ? 1 : row1;
    const int r2 = row1 < 0 || row2 < 0 ? rowCount() : row2;
    const QModelIndex a = modelIndex(std::min(c1, c2), std::min(r1, r2));
    const QModelIndex b = modelIndex(std::max(c1, c2), std::max(r1, r2));
    if (!a.isValid() || !b.isValid())
        return;
    selectionModel()->select(QItemSelection(a, b), QItemSelectionModel::ClearAndSelect);
}

void Grid::clearSelection()
{
    selectionModel()->clearSelection();
}

// A row with several selected cells gives several indexes; the set reduces them to one number per
// row, in rising order.
QList<int> Grid::selectedRows() const
{
    std::set<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        rows.insert(i.row() + 1);
    return QList<int>(rows.begin(), rows.end());
}

// The overlays get the same mode as the grid, since a press on a frozen cell is handled by the
// overlay's own selection code.
void Grid::setSelectMode(SelectMode mode)
{
    m_selectMode = mode;
    for (QTableView* v : allViews()) {
        v->setSelectionMode(mode == SelectMode::Block ? ExtendedSelection : SingleSelection);
        v->setSelectionBehavior(mode == SelectMode::Row ? SelectRows : SelectItems);
    }
}

// Tells the delegate whether the selection is nothing more than the active cell. The views are
// repainted only when that answer changes, as this runs on each change of the selection and of the
// current cell.
void Grid::updateSelectionLook()
{
    const QItemSelection sel = selectionModel()->selection();
    const bool single = sel.size() == 1 && sel.first().width() == 1 && sel.first().height() == 1
                        && sel.first().topLeft() == currentIndex();
    if (single != m_look.selectionIsActiveCell) {
        m_look.selectionIsActiveCell = single;
        for (QTableView* v : allViews())
            v->viewport()->update();
    }
}

void Grid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // selectionChanged can arrive before the current index has moved, and the comparison made then
    // is out of date; it is made again here.
    updateSelectionLook();
    for (QTableView* v : overlays()) {
        v->update(previous);
        v->update(current);
    }
    // When the current index becomes invalid, activeCellChanged is not sent.
    if (current.isValid())
        emit activeCellChanged(current.column() + 1, current.row() + 1);
}

// Qt asks here where a key would take the active cell. Returning the current index after a refusal
// keeps the cell where it is, and a key that leads nowhere new does not ask leaveCell.
QModelIndex Grid::moveCursor(CursorAction action, Qt::KeyboardModifiers mods)
{
    const QModelIndex target = QTableView::moveCursor(action, mods);
    if (target.isValid() && target != currentIndex()
        && !askLeave(target.column() + 1, target.row() + 1))
        return currentIndex();
    return target;
}

// ------------------------------------------------------------- positions ----

Grid::Hit Grid::hitIn(QTableView* view, const QPoint& viewportPos) const
{
    const QModelIndex idx = view->indexAt(viewportPos);
    if (!idx.isValid())
        return {};
    return {idx.column() + 1, idx.row() + 1};
}

// Finds the cell at a position in the grid's own coordinates. Column headers answer with row 0 and
// row headers with column 0, both as a success; places without a cell or header section give
// false.
bool Grid::cellAt(const QPoint& pos, int* col, int* row) const
{
    *col = -1;
    *row = -1;
    QList<QTableView*> order;
    // The order follows the stacking on screen: the corner lies over the left and top overlays,
    // and those lie over the grid. Asking the grid first would name the scrolled cell beneath a
    // frozen one.
    for (QTableView* v : {m_corner, m_left, m_top})
        if (v && v->isVisible())
            order.append(v);
    order.append(const_cast<Grid*>(this));
    for (QTableView* v : order) {
        const QRect area = QRect(v->mapTo(this, QPoint(0, 0)), v->size());
        if (v != this && !area.contains(pos))
            continue;
        const QPoint vp = v->viewport()->mapFrom(this, pos);
        if (v->viewport()->rect().contains(vp)) {
            const Hit h = hitIn(v, vp);
            *col = h.col;
            *row = h.row;
            return h.col > 0;
        }
        QHeaderView* hh = v->horizontalHeader();
        if (hh->isVisible()) {
            const QPoint hp = hh->mapFrom(this, pos);
            if (hh->rect().contains(hp)) {
                const int s = hh->logicalIndexAt(hp.x());
                // A negative section means the position is past the last column.
                if (s < 0)
                    return false;
                *col = s + 1;
                *row = 0;
                return true;
            }
        }
        QHeaderView* vh = v->verticalHeader();
        if (vh->isVisible()) {
            const QPoint hp = vh->mapFrom(this, pos);
            if (vh->rect().contains(hp)) {
                const int s = vh->logicalIndexAt(hp.y());
                if (s < 0)
                    return false;
                *col = 0;
                *row = s + 1;
                return true;
            }
        }
        // An overlay that contains the position has the last word; going on would find the covered
        // cell of the grid.
        if (v != this)
            return false;
    }
    return false;
}

// Adds up the frozen rows from the top. Hidden rows add 0, and a frozen count larger than the
// table stops at the last row.
int Grid::frozenHeight() const
{
    int h = 0;
    for (int i = 0; i < std::min(m_frozenRows, rowCount()); ++i)
        h += QTableView::rowHeight(i);
    return h;
}

int Grid::frozenWidth() const
{
    int w = 0;
    for (int i = 0; i < std::min(m_frozenCols, colCount()); ++i)
        w += columnWidth(i);
    return w;
}

// The cell's rectangle in the grid's coordinates, empty when the cell is hidden or scrolled out of
// sight. A cell that is partly in sight gives its full rectangle, not the visible part.
QRect Grid::cellRect(int col, int row) const
{
    const QModelIndex idx = modelIndex(col, row);
    if (!idx.isValid() || isColumnHidden(col - 1) || QTableView::isRowHidden(row - 1))
        return {};
    const bool fr = row <= m_frozenRows;
    const bool fc = col <= m_frozenCols;
    const QTableView* v = this;
    QRect visible = viewport()->rect();
    // A frozen cell is measured in the overlay that shows it, because the grid's own copy may have
    // scrolled away.
    if (fr && fc && m_corner)
        v = m_corner;
    else if (fr && m_top)
        v = m_top;
    else if (fc && m_left)
        v = m_left;
    else
        visible.adjust(frozenWidth(), frozenHeight(), 0, 0);
    if (v != this)
        visible = v->viewport()->rect();
    const QRect r = v->visualRect(idx);
    if (!r.intersects(visible))
        return {};
    return QRect(v->viewport()->mapTo(this, r.topLeft()), r.size());
}

bool Grid::isCellFullyVisible(int col, int row) const
{
    const QRect r = cellRect(col, row);
    if (r.isEmpty())
        return false;
    const bool fr = row <= m_frozenRows;
    const bool fc = col <= m_frozenCols;
    // The frozen strips are taken off only for directions in which the cell itself is not frozen;
    // a frozen cell lies inside them.
    QRect visible = QRect(viewport()->mapTo(this, QPoint(0, 0)), viewport()->size());
    if (!fc)
        visible.setLeft(visible.left() + frozenWidth());
    if (!fr)
        visible.setTop(visible.top() + frozenHeight());
    return visible.contains(r);
}

// The grid's first pixel to the right of the frozen columns decides. With two frozen columns of 64
// pixels, columnAt(128) is asked. 0 means that no column is there.
int Grid::leftCol() const
{
    const int c = columnAt(frozenWidth());
    return c < 0 ? 0 : c + 1;
}

int Grid::topRow() const
{
    const int r = rowAt(frozenHeight());
    return r < 0 ? 0 : r + 1;
}

// Scrolls so that the column starts right after the frozen ones. With columns of 64 pixels, two of
// them frozen and no scrolling yet, column 5 lies at 256; the bar is set to 256 - 128 = 128. The
// scroll bar itself limits values near the end.
void Grid::setLeftCol(int col)
{
    if (col < 1 || col > colCount())
        return;
    const int contentX = columnViewportPosition(col - 1) + horizontalScrollBar()->value();
    horizontalScrollBar()->setValue(contentX - frozenWidth());
}

void Grid::setTopRow(int row)
{
    if (row < 1 || row > rowCount())
        return;
    // The viewport position moves with scrolling; adding the bar's value gives the row's fixed
    // place in the content.
    const int contentY = rowViewportPosition(row - 1) + verticalScrollBar()->value();
    verticalScrollBar()->setValue(contentY - frozenHeight());
}

void Grid::showCell(int col, int row)
{
    scrollTo(modelIndex(col, row));
}

void Grid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    // Without frozen cells Qt's own scrolling serves. With them the hint is not used: a cell is
    // brought into sight by the shortest way.
    if (m_frozenRows == 0 && m_frozenCols == 0) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // Scrolled cells must end up beside the frozen ones, not under them.
    if (index.row() >= m_frozenRows && !QTableView::isRowHidden(index.row())) {
        const int y = rowViewportPosition(index.row());
        const int h = QTableView::rowHeight(index.row());
        const int top = frozenHeight();
        const int bottom = viewport()->height();
        QScrollBar* sb = verticalScrollBar();
        // A row at y = 5 under a frozen strip of 20 pixels moves the bar back by 15, which puts
        // the row at 20.
        if (y < top)
            sb->setValue(sb->value() - (top - y));
        else if (y + h > bottom)
            sb->setValue(sb->value() + std::min(y + h - bottom, y - top));
    }
    if (index.column() >= m_frozenCols && !isColumnHidden(index.column())) {
        const int x = columnViewportPosition(index.column());
        const int w = columnWidth(index.column());
        const int left = frozenWidth();
        const int right = viewport()->width();
        QScrollBar* sb = horizontalScrollBar();
        if (x < left)
            sb->setValue(sb->value() - (left - x));
        else if (x + w > right)
            sb->setValue(sb->value() + std::min(x + w - right, x - left));
    }
}

// ---------------------------------------------------------------- frozen ----

QTableView* Grid::makeOverlay()
{
    auto* v = new QTableView(this);
    v->setModel(m_model);
    v->setItemDelegate(m_delegate);
    // Must come after setModel, which would replace it with a new selection model; Qt also
    // requires both to belong to the same model.
    v->setSelectionModel(selectionModel());
    // Keys go to the grid alone; handleViewportEvent gives it the focus after a press on an
    // overlay.
    v->setFocusPolicy(Qt::NoFocus);
    v->setAutoScroll(false);   // it scrolls only with the grid
    v->setFrameShape(QFrame::NoFrame);
    v->setShowGrid(false);
    v->setWordWrap(false);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setVerticalScrollMode(ScrollPerPixel);
    v->setHorizontalScrollMode(ScrollPerPixel);
    v->setEditTriggers(editTriggers());
    v->setSelectionMode(selectionMode());
    v->setSelectionBehavior(selectionBehavior());
    v->setTabKeyNavigation(false);
    setupHeaders(v);
    // Presses and moves over frozen cells go through the same handler as those over the grid.
    v->viewport()->installEventFilter(this);
    v->viewport()->setMouseTracking(true);
    connect(v->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit cellClicked(section + 1, 0); });
    connect(v->verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit cellClicked(0, section + 1); });
    return v;
}

// Copies hidden states and sizes from the grid to the overlays. Needed after an overlay is made,
// since the setters reached only the views that existed when they were called.
void Grid::syncOverlaySizes()
{
    for (QTableView* v : overlays()) {
        // The defaults go first because setting them resizes the sections; the single widths and
        // heights are then put on top.
        v->horizontalHeader()->setDefaultSectionSize(horizontalHeader()->defaultSectionSize());
        v->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        for (int i = 0; i < colCount(); ++i) {
            v->setColumnHidden(i, isColumnHidden(i));
            if (!isColumnHidden(i))
                v->setColumnWidth(i, columnWidth(i));
        }
        for (int i = 0; i < rowCount(); ++i) {
            v->setRowHidden(i, QTableView::isRowHidden(i));
            if (!QTableView::isRowHidden(i))
                v->QTableView::setRowHeight(i, QTableView::rowHeight(i));
        }
        // Equal minimum and maximum mean that the header was given a fixed width, which is passed
        // on; otherwise the overlay's header keeps finding its own.
        if (verticalHeader()->minimumWidth() == verticalHeader()->maximumWidth())
            v->verticalHeader()->setFixedWidth(verticalHeader()->width());
        if (horizontalHeader()->minimumHeight() == horizontalHeader()->maximumHeight())
            v->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    }
}

// Overlays are made on first need and kept afterwards. The corner is needed only when rows and
// columns are both frozen, so setFrozenCols makes the same test and the two can be called in
// either order.
void Grid::setFrozenRows(int rows)
{
    m_frozenRows = std::max(rows, 0);
    if (m_frozenRows > 0 && !m_top)
        m_top = makeOverlay();
    if (m_frozenRows > 0 && m_frozenCols > 0 && !m_corner)
        m_corner = makeOverlay();
    syncOverlaySizes();
    layoutOverlays();
}

void Grid::setFrozenCols(int cols)
{
    m_frozenCols = std::max(cols, 0);
    if (m_frozenCols > 0 && !m_left)
        m_left = makeOverlay();
    if (m_frozenRows > 0 && m_frozenCols > 0 && !m_corner)
        m_corner = makeOverlay();
    syncOverlaySizes();
    layoutOverlays();
}

// Places the overlays over the grid's headers and viewport. For a viewport at (40, 20) of 400 by
// 300, a header width of 40 and height of 20, one frozen row of 20 and frozen columns of 128, top
// lies at (0, 20) with 440 by 20, left at (40, 0) with 128 by 320 and corner at (0, 0) with 168 by
// 40.
void Grid::layoutOverlays()
{
    if (!m_top && !m_left && !m_corner)
        return;
    const QRect vp = viewport()->geometry();
    const int hh = colHeadersVisible() ? horizontalHeader()->height() : 0;
    const int vw = rowHeadersVisible() ? verticalHeader()->width() : 0;
    const int h = frozenHeight();
    const int w = frozenWidth();
    if (m_top) {
        m_top->setVisible(m_frozenRows > 0);
        m_top->horizontalHeader()->setVisible(false);
        // The top overlay starts at the grid's row header and shows its own for the frozen rows,
        // because the grid's header scrolls with the rows.
        m_top->verticalHeader()->setVisible(vw > 0);
        m_top->setGeometry(vp.x() - vw, vp.y(), vw + vp.width(), h);
        // Across, the frozen rows scroll with the grid; downwards they stay at 0. The left overlay
        // has it the other way round.
        m_top->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
        m_top->verticalScrollBar()->setValue(0);
        m_top->raise();
    }
    if (m_left) {
        m_left->setVisible(m_frozenCols > 0);
        m_left->horizontalHeader()->setVisible(hh > 0);
        m_left->verticalHeader()->setVisible(false);
        m_left->setGeometry(vp.x(), vp.y() - hh, w, hh + vp.height());
        m_left->verticalScrollBar()->setValue(verticalScrollBar()->value());
        m_left->horizontalScrollBar()->setValue(0);
        m_left->raise();
    }
    if (m_corner) {
        m_corner->setVisible(m_frozenRows > 0 && m_frozenCols > 0);
        m_corner->horizontalHeader()->setVisible(hh > 0);
        m_corner->verticalHeader()->setVisible(vw > 0);
        m_corner->setGeometry(vp.x() - vw, vp.y() - hh, vw + w, hh + h);
        m_corner->horizontalScrollBar()->setValue(0);
        m_corner->verticalScrollBar()->setValue(0);
        // Raised last, so that it covers the area where the top and left overlays cross.
        m_corner->raise();
    }
}

void Grid::hideEvent(QHideEvent* e)
{
    // The tip is a window of its own and would stay on the screen after the grid is hidden.
    m_tipTimer.stop();
    hideTip();
    QTableView::hideEvent(e);
}

void Grid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    layoutOverlays();
}

// Qt calls this when header sizes or the content change, and the viewport may move with them; the
// overlays have to follow.
void Grid::updateGeometries()
{
    QTableView::updateGeometries();
    layoutOverlays();
}

// ---------------------------------------------------------------- events ----

void Grid::keyPressEvent(QKeyEvent* e)
{
    hideTip();
    m_tipTimer.stop();
    int key = e->key();
    emit keyDown(&key, e->modifiers());
    if (key == 0) {
        e->accept();
        return;
    }
    // While an editor is open, Delete and Space belong to its text.
    if (state() != EditingState) {
        const int col = activeCol();
        const int row = activeRow();
        const Cell* c = m_model->cell(col, row);
        if (c && !c->locked) {
            // Delete empties the active cell without opening an editor, in an editable grid and
            // for text and time cells only. Space on a check box does not depend on isEditable()
            // here.
            if (isEditable() && e->key() == Qt::Key_Delete
                && (c->type == CellType::Text || c->type == CellType::Time)) {
                m_model->setData(modelIndex(col, row), QString(), Qt::EditRole);
                e->accept();
                return;
            }
            if (e->key() == Qt::Key_Space && c->type == CellType::CheckBox) {
                toggleCheckBox(col, row);
                e->accept();
                return;
            }
        }
    }
    QTableView::keyPressEvent(e);
}

// Runs before the view handles an event of its viewport. If handleViewportEvent returns true, the
// view does not see the event at all, which is how unwanted selection moves are stopped.
bool Grid::eventFilter(QObject* watched, QEvent* event)
{
    for (QTableView* v : allViews()) {
        if (watched == v->viewport())
            return handleViewportEvent(v, event) || QTableView::eventFilter(watched, event);
    }
    return QTableView::eventFilter(watched, event);
}

// Shared by the grid and its overlays. Hits are found in the view that got the event, while
// positions sent with signals are in the grid's coordinates, so listeners need not know about
// overlays.
bool Grid::handleViewportEvent(QTableView* view, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint vp = me->position().toPoint();
        const Hit hit = hitIn(view, vp);
        const QPoint pos = view->viewport()->mapTo(this, vp);
        hideTip();
        m_tipTimer.stop();
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The second press of a double click is no click of its own.
            m_press = {};
            if (hit.col > 0 && me->button() == Qt::LeftButton)
                emit cellDoubleClicked(hit.col, hit.row);
            return false;
        }
        // Sent before leaveCell is asked and also for presses beside the cells, where the column
        // is below 1.
        emit cellPressed(hit.col, hit.row, me->button(), me->modifiers(), pos);
        // Remembered for the release, which counts as a click only on the same cell, and for the
        // start of a drag.
        m_press = hit;
        m_pressPos = pos;
        m_pressButton = me->button();
        if (view != this)
            setFocus(Qt::MouseFocusReason);
        if (hit.col < 1)
            return false;
        if (me->button() != Qt::LeftButton) {
            // Only the left button moves the active cell.
            setFocus(Qt::MouseFocusReason);
            return true;
        }
        // The view will move the active cell itself, without going through setActiveCell, so the
        // question is asked here. On a refusal the event is kept from the view and the press is
        // forgotten, so the release makes no click.
        if ((hit.col != activeCol() || hit.row != activeRow()) && !askLeave(hit.col, hit.row)) {
            m_press = {};
            setFocus(Qt::MouseFocusReason);
            return true;
        }
        const Cell* c = m_model->cell(hit.col, hit.row);
        if (c && c->type == CellType::Button) {
            // The delegate reads the pressed cell from m_look to draw the button; the release or
            // the start of a drag clears it.
            m_look.pressedCol = hit.col;
            m_look.pressedRow = hit.row;
            repaintCell(hit.col, hit.row);
        }
        return false;   // the view makes the cell active
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint vp = me->position().toPoint();
        const Hit hit = hitIn(view, vp);
        const QPoint pos = view->viewport()->mapTo(this, vp);
        // The press is taken and cleared before signals go out, so a handler that runs an event
        // loop of its own does not meet the old press.
        const Hit press = m_press;
        m_press = {};
        const bool wasPressed = m_look.pressedCol > 0;
        const Hit pressedButton{m_look.pressedCol, m_look.pressedRow};
        m_look.pressedCol = m_look.pressedRow = -1;
        if (wasPressed)
            repaintCell(pressedButton.col, pressedButton.row);
        emit cellReleased(hit.col, hit.row, me->button(), me->modifiers(), pos);
        if (me->button() == Qt::RightButton)
            emit cellRightClicked(hit.col, hit.row, me->globalPosition().toPoint());
        // A button that is dragged off and released over another cell gives cellReleased but no
        // click. For a check box, toggleCheckBox sends buttonClicked before cellClicked follows.
        if (me->button() == Qt::LeftButton && hit.col > 0 && hit.col == press.col && hit.row == press.row) {
            const Cell* c = m_model->cell(hit.col, hit.row);
            if (c && c->type == CellType::Button && !c->locked && wasPressed)
                emit buttonClicked(hit.col, hit.row);
            if (c && c->type == CellType::CheckBox)
                toggleCheckBox(hit.col, hit.row);
            emit cellClicked(hit.col, hit.row);
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint vp = me->position().toPoint();
        const Hit hit = hitIn(view, vp);
        const QPoint pos = view->viewport()->mapTo(this, vp);
        if (m_tipsEnabled && me->buttons() == Qt::NoButton) {
            // The delay starts anew when the pointer enters another cell; moving within one cell
            // only updates the place where the tip will open.
            if (hit.col != m_tipCell.col || hit.row != m_tipCell.row) {
                hideTip();
                m_tipCell = hit;
                if (hit.col > 0)
                    m_tipTimer.start();
                else
                    m_tipTimer.stop();
            }
            m_tipPos = me->globalPosition().toPoint();
        }
        if (me->buttons() & Qt::LeftButton) {
            // A drag starts once the pointer is far enough from the press, counted as horizontal
            // plus vertical distance: with a limit of 10, a move from (100, 50) to (106, 54) is
            // just enough.
            if (m_dragEnabled && m_press.col > 0 && m_pressButton == Qt::LeftButton
                && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
                const Hit from = m_press;
                // Clearing the press keeps further moves from starting a second drag and keeps the
                // release from counting as a click.
                m_press = {};
                if (m_look.pressedCol > 0) {
                    const Hit b{m_look.pressedCol, m_look.pressedRow};
                    m_look.pressedCol = m_look.pressedRow = -1;
                    repaintCell(b.col, b.row);
                }
                // The handler can forbid the drag for this cell by setting the flag to false.
                bool allow = true;
                emit dragStarting(from.col, from.row, &allow);
                if (allow)
                    startCellDrag(from.col, from.row);
            }
            // The active cell does not follow a held button, but in block mode
            // the button spans the block.
            return m_selectMode != SelectMode::Block;
        }
        return false;
    }
    case QEvent::Leave:
        hideTip();
        m_tipTimer.stop();
        // Forgets the cell, so that coming back to the same one starts the timer again.
        m_tipCell = {};
        return false;
    case QEvent::Wheel:
        hideTip();
        // An overlay scrolls only with the grid, so the wheel is passed to the grid's viewport,
        // whose scroll bars then move the overlays.
        if (view != this) {
            QCoreApplication::sendEvent(viewport(), event);
            return true;
        }
        return false;
    case QEvent::ToolTip:
        return true;   // the grid's tips come from textTipFetch only
    default:
        return false;
    }
}

// ------------------------------------------------------------------ tips ----

void Grid::setTipsEnabled(bool on)
{
    m_tipsEnabled = on;
    if (!on) {
        m_tipTimer.stop();
        hideTip();
    }
}

void Grid::setTipDelay(int ms)
{
    m_tipTimer.setInterval(std::max(ms, 0));
}

void Grid::setTipFont(const QFont& font)
{
    m_tipFont = font;
}

void Grid::setTipColors(const QColor& back, const QColor& fore)
{
    m_tipBack = back;
    m_tipFore = fore;
}

namespace {

// The text broken into lines no wider than width between its fields: at runs
// of two or more blanks when it has any ("ID：1  医師氏名：山田 太郎"), else at
// its blanks; never inside a field or a word. A field wider than the width on
// its own takes a line of its own and is left whole.
QString breakAtBlanks(const QString& text, const QFontMetrics& fm, int width)
{
    static const QRegularExpression fieldGap(QStringLiteral("\\s{2,}"));
    static const QRegularExpression fieldPiece(QStringLiteral("(.+?)(\\s{2,}|\\s*$)"));
    static const QRegularExpression wordPiece(QStringLiteral("(\\S+)(\\s*)"));
    // One double blank anywhere inside the text is enough to choose fields over words. Blanks at
    // the ends are trimmed first and do not count.
    const QRegularExpression& piece = text.trimmed().contains(fieldGap) ? fieldPiece : wordPiece;
    QStringList lines;
    QString line;
    for (auto it = piece.globalMatch(text.trimmed()); it.hasNext();) {
        const auto m = it.next();
        const QString word = m.captured(1);
        if (word.isEmpty())
            continue;
        // An empty line takes the next piece whatever its width, so an overlong field stays whole
        // and no empty line is made.
        if (!line.isEmpty() && fm.horizontalAdvance(line + word) > width) {
            lines << line.trimmed();
            line.clear();
        }
        line += word + m.captured(2);
    }
    if (!line.trimmed().isEmpty())
        lines << line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Asks textTipFetch for the text and shows it near the given screen position. Returns false, with
// any earlier tip hidden, when there is no such cell or the handler gives nothing to show.
bool Grid::showTip(int col, int row, const QPoint& globalPos)
{
    hideTip();
    if (!m_model->cell(col, row))
        return false;
    TextTip tip;
    emit textTipFetch(col, row, &tip);
    if (!tip.show || tip.text.isEmpty())
        return false;
    if (!m_tip) {
        // Made on first use and then reused, so the settings that vary from tip to tip are made
        // again below.
        m_tip = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_tip->setObjectName(QStringLiteral("gridTip"));
        m_tip->setTextFormat(Qt::PlainText);
        m_tip->setMargin(3);
        m_tip->setFrameShape(QFrame::Box);
        m_tip->setAutoFillBackground(true);
    }
    QPalette pal = m_tip->palette();
    pal.setColor(QPalette::Window, m_tipBack);
    pal.setColor(QPalette::WindowText, m_tipFore);
    m_tip->setPalette(pal);
    m_tip->setFont(m_tipFont);
    m_tip->setText(tip.text);
    // Keeps the text as the handler gave it; the label may hold a version with line breaks added,
    // and tipText returns this one.
    m_tipText = tip.text;
    // Undoes the fixed width of an earlier tip, which would otherwise hold for this one.
    m_tip->setMinimumWidth(0);
    m_tip->setMaximumWidth(QWIDGETSIZE_MAX);
    const int wrapWidth = twipsToPixels(tip.width);
    // The width the text needs on one line: with a margin of 3, its own width plus 10 pixels. If
    // that fits the wrap width, the text is not broken.
    const int natural = QFontMetrics(m_tipFont).horizontalAdvance(tip.text) + 2 * m_tip->margin() + 4;
    if (tip.multiLine != 0 && wrapWidth > 0 && natural > wrapWidth && tip.text.contains(QLatin1Char('\n'))) {
        // Lines of the caller's own: wrapped at the width as the label wraps.
        m_tip->setWordWrap(true);
        m_tip->setFixedWidth(wrapWidth);
    } else if (tip.multiLine != 0 && wrapWidth > 0 && natural > wrapWidth) {
        // Broken between fields only; a field wider than the width widens the
        // tip rather than being broken.
        const QFontMetrics fm(m_tipFont);
        const int frame = 2 * m_tip->margin() + 4;
        const QString lines = breakAtBlanks(tip.text, fm, wrapWidth - frame);
        int widest = 0;
        for (const QString& l : lines.split(QLatin1Char('\n')))
            widest = qMax(widest, fm.horizontalAdvance(l));
        m_tip->setText(lines);
        m_tip->setWordWrap(false);
        // With a wrap width of 200 and a field of 250 pixels, the tip becomes 250 + 10 = 260 wide.
        m_tip->setFixedWidth(qMax(wrapWidth, widest + frame));
    } else {
        m_tip->setWordWrap(false);
    }
    // The tip lies within the screen's available area: no wider than it (a
    // wider text wraps), moved left or above the pointer where it would run
    // off the area's edge.
    const QRect area = availableAreaAt(globalPos, this);
    // The label must take its size before its width can be compared with the screen and its corner
    // worked out.
    m_tip->adjustSize();
    if (!area.isEmpty() && m_tip->width() > area.width()) {
        m_tip->setWordWrap(true);
        m_tip->setFixedWidth(area.width());
        m_tip->adjustSize();
    }
    m_tip->move(tipCorner(m_tip->size(), globalPos, area));
    m_tip->show();
    return true;
}

void Grid::hideTip()
{
    if (m_tip)
        m_tip->hide();
}

bool Grid::isTipVisible() const
{
    return m_tip && m_tip->isVisible();
}

// The text of the latest tip, also after it was hidden; isTipVisible tells whether it is on show.
QString Grid::tipText() const
{
    return m_tip ? m_tipText : QString();
}

QLabel* Grid::tipLabel() const
{
    return m_tip;
}

// --------------------------------------------------------- drag and drop ----

QMimeData* Grid::cellMimeData(int col, int row) const
{
    // The grid's own address goes with the cell, so that a drop is taken only
    // from the grid it started in.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kCellMime), QByteArray::number(quintptr(this)) + ','
                                                      + QByteArray::number(col) + ',' + QByteArray::number(row));
    return mime;
}

// Reads back what cellMimeData wrote. On false, col and row are left untouched.
bool Grid::draggedCell(const QMimeData* mime, int* col, int* row) const
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kCellMime)))
        return false;
    const QList<QByteArray> parts = mime->data(QString::fromLatin1(kCellMime)).split(',');
    // A cell dragged from another grid carries another address and is turned down here.
    if (parts.size() != 3 || parts[0].toULongLong() != quintptr(this))
        return false;
    *col = parts[1].toInt();
    *row = parts[2].toInt();
    return true;
}

// Runs the drag until the button is let go; exec returns only then. Nothing is moved here: the
// receiver of dropped decides what happens to the cell.
void Grid::startCellDrag(int col, int row)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(cellMimeData(col, row));
    const QRect r = cellRect(col, row);
    if (!r.isEmpty()) {
        drag->setPixmap(grab(r));
        // Press position and rectangle are both in the grid's coordinates, so their difference
        // holds the picture at the point where the cell was grabbed.
        drag->setHotSpot(m_pressPos - r.topLeft());
    }
    drag->exec(Qt::MoveAction);
}

void Grid::dragEnterEvent(QDragEnterEvent* e)
{
    int col = 0;
    int row = 0;
    if (draggedCell(e->mimeData(), &col, &row))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The enter event alone is not enough: each move has to be accepted or refused again while the
// drag goes on.
void Grid::dragMoveEvent(QDragMoveEvent* e)
{
    int col = 0;
    int row = 0;
    if (!draggedCell(e->mimeData(), &col, &row)) {
        e->ignore();
        return;
    }
    // Held near an edge, the grid scrolls one step towards it.
    const QPoint p = e->position().toPoint();
    const int margin = 12;
    // The edges are those of the scrolled part, so the band for scrolling up lies just below the
    // frozen rows and not at the top of the viewport.
    const QRect area = viewport()->rect().adjusted(frozenWidth(), frozenHeight(), 0, 0);
    // With 2 frozen rows the first scrolled row is 3, so scrolling up stops once topRow() is 3.
    // Downwards the scroll bar's own maximum is the stop.
    if (p.y() < area.top() + margin && topRow() > m_frozenRows + 1)
        setTopRow(topRow() - 1);
    else if (p.y() > area.bottom() - margin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + verticalHeader()->defaultSectionSize());
    if (p.x() < area.left() + margin && leftCol() > m_frozenCols + 1)
        setLeftCol(leftCol() - 1);
    else if (p.x() > area.right() - margin)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + horizontalHeader()->defaultSectionSize());
    e->acceptProposedAction();
}

void Grid::dropEvent(QDropEvent* e)
{
    int fromCol = 0;
    int fromRow = 0;
    if (!draggedCell(e->mimeData(), &fromCol, &fromRow)) {
        e->ignore();
        return;
    }
    int col = -1;
    int row = -1;
    // The event's position is in the viewport, while cellAt expects the grid's coordinates.
    cellAt(viewport()->mapTo(this, e->position().toPoint()), &col, &row);
    e->acceptProposedAction();
    // Headers give 0 and places without a cell give less, so a drop there is accepted but not
    // reported.
    if (col > 0 && row > 0)
        emit dropped(fromCol, fromRow, col, row);
}

} // namespace widgets
