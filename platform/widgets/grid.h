#pragma once
// The grid of every window: a sheet of cells addressed by column and row.
//
// Columns run 1..colCount() and rows 1..rowCount(); row 0 is the column header
// row and column 0 the row header column (captions, sizes). Wherever a block is
// taken, -1 as its first column or row means all columns or all rows, and -1
// as the second one means "to the last". Settings made on all rows of a column
// (row -1) also apply to rows added later.
//
// Bulk set-up: switch painting off (PaintGuard) around the many writes of a
// rebuild; the grid then repaints once, and the model sends no signal per cell.
//
// Events carry grid addressing. The window answers some of them through the
// pointers they carry: keyDown (set *key to 0 to swallow the key), leaveCell
// (set *cancel to keep the active cell), textTipFetch (fill in the TextTip),
// dragStarting (set *allow).
//
// Typing into cells (setEditable): what is typed into a cell's editor is taken
// when the editor closes (Enter, Tab, a move, the focus leaving it), and
// before any press of the window's buttons or shortcuts: the grid is an entry
// box (platform/widgets/entry.h) whose text is that of its open editor. A
// window that closes takes it first with commitEntry(). An entry check
// (setEntryCheck) decides on the text; a refused text is never written: the
// cell keeps the value it had, becomes the active cell again, the editor
// closes, the press stops, and entryRefused() follows once the editor has
// closed, for the window to tell. Enter in the editor takes the text and ends
// the edit; it presses no button. Esc ends the edit without taking the text.
// While a window's closing takes the text (entryRefusalsQuiet), a refused text
// stays in the open editor, untold, for the window to ask about before it
// closes; a window that stays open keeps it there for correction.

#include "platform/widgets/entry.h"
#include "platform/widgets/griddelegate.h"
#include "platform/widgets/gridmodel.h"

#include <QFont>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>

class QLabel;
class QMimeData;

namespace widgets {

// The answer to a tip request. By default no tip is shown: a tip appears only
// when the handler sets `show`.
struct TextTip {
    QString text;
    bool show = false;
    int multiLine = 0;   // 0: one line; any other value: the text wraps at `width`
    int width = 0;       // wrap width in twips; 0: as wide as the text
};

enum class SelectMode {
    Cell,    // one cell at a time (the active cell)
    Row,     // whole rows, one at a time
    Block,   // blocks of cells, extended with Shift and Ctrl
};

class Grid : public QTableView, public Entry {
    Q_OBJECT

public:
    explicit Grid(QWidget* parent = nullptr);
    ~Grid() override;

    GridModel* gridModel() const { return m_model; }

    // ---- size ----
    int colCount() const;
    void setColCount(int cols);
    int rowCount() const;
    void setRowCount(int rows);   // new rows start with the column settings (see top)
    void insertRows(int beforeRow, int count = 1);
    void deleteRows(int row, int count = 1);

    // ---- text ----
    // Row 0 reads and writes the column caption, column 0 the row caption.
    // Outside the sheet reads give "" and writes do nothing.
    QString text(int col, int row) const;
    void setText(int col, int row, const QString& text);
    void setBlockText(int col1, int row1, int col2, int row2, const QString& text);
    void clearText(int col1 = -1, int row1 = -1, int col2 = -1, int row2 = -1);
    // Text and every setting of the block back to the column's settings; for
    // the whole sheet (all -1) back to a plain sheet.
    void clearBlock(int col1 = -1, int row1 = -1, int col2 = -1, int row2 = -1);

    // ---- sizes (pixels; see units.h for twips) ----
    // Column 0 is the row header, row 0 the column header; -1 means all.
    // A width or height of 0 hides the column or row.
    int colWidth(int col) const;
    void setColWidth(int col, int pixels);
    void setColWidthTwips(int col, double twips);
    // Width in characters of the grid font, as the old grid measured columns.
    void setColWidthChars(int col, double chars);
    int rowHeight(int row) const;
    void setRowHeight(int row, int pixels);
    void setRowHeightTwips(int row, double twips);
    bool isColHidden(int col) const;
    void setColHidden(int col, bool hidden);
    bool isRowHidden(int row) const;
    void setRowHidden(int row, bool hidden);
    // One cell drawn across a block of cols x rows from (col, row), showing
    // the text and look of (col, row); 1 x 1 undoes it. Sheet cells only.
    void setCellSpan(int col, int row, int cols, int rows);
    int cellColSpan(int col, int row) const;
    int cellRowSpan(int col, int row) const;
    void setColHeadersVisible(bool on);
    bool colHeadersVisible() const;
    void setRowHeadersVisible(bool on);
    bool rowHeadersVisible() const;

    // ---- look ----
    QColor backColor(int col, int row) const;   // the colour painted (grid colour when unset)
    QColor foreColor(int col, int row) const;
    void setBackColor(int col, int row, const QColor& color);
    void setBackColor(int col1, int row1, int col2, int row2, const QColor& color);
    void setForeColor(int col, int row, const QColor& color);
    void setForeColor(int col1, int row1, int col2, int row2, const QColor& color);
    // The grid's own colours (cells without a colour of their own).
    void setGridColors(const QColor& back, const QColor& fore);
    void setGridLineColor(const QColor& color);
    void setGridLinesVisible(bool on);
    void setSelectionColors(const QColor& back, const QColor& fore);
    void setFontSize(double points);
    void setAlignment(int col1, int row1, int col2, int row2, Qt::Alignment align);

    // Borders: every cell of the block gets the sides (with this colour and
    // style); BorderSide::None removes every border of the block.
    void setBorder(int col1, int row1, int col2, int row2, BorderSides sides,
                   const QColor& color = Qt::black, Qt::PenStyle style = Qt::SolidLine);
    BorderSides borders(int col, int row) const;

    // ---- cell kinds ----
    CellType cellType(int col, int row) const;
    void setCellType(int col1, int row1, int col2, int row2, CellType type);
    // A picture cell with this picture (a null pixmap: no picture).
    void setPicture(int col, int row, const QPixmap& picture);
    QPixmap picture(int col, int row) const;
    // A button cell with this caption.
    void setButton(int col, int row, const QString& caption);
    bool isLocked(int col, int row) const;
    void setLocked(int col1, int row1, int col2, int row2, bool locked);
    void setLocked(int col, int row, bool locked) { setLocked(col, row, col, row, locked); }
    // Whether the user may type into unlocked text and time cells (double
    // click, F2 or any key; Delete empties the cell). Off by default. Unlocked
    // check box cells can always be ticked.
    void setEditable(bool on);
    bool isEditable() const;
    // The check of a typed text (see the top): it may put the text into the
    // form the cell keeps; false refuses it. Without a check a time cell takes
    // a time of day ("9:5" is written "09:05") or an empty text and refuses
    // anything else; other cells take any text.
    using EntryCheck = std::function<bool(int col, int row, QString* text)>;
    void setEntryCheck(EntryCheck check) { m_entryCheck = std::move(check); }
    // Whether a cell editor is open.
    bool isEditing() const;

    // Entry: takes the open editor's text into its cell; the editor stays
    // open when the text was taken and closes when it was refused. True when
    // no editor is open.
    bool commitEntry() override;
    // A refusal not yet told (until entryRefused() has been sent).
    bool hasRefusedEntry() const override;
    bool hasTypedEntry() const override;
    QWidget* entryWidget() override { return this; }

    // ---- painting ----
    bool painting() const { return m_painting; }
    // Off: nothing is painted and the model sends no per-cell signal; on: one
    // repaint of everything. Prefer PaintGuard, which always switches back.
    void setPainting(bool on);

    // ---- active cell and selection ----
    int activeCol() const;   // 0 when there is none
    int activeRow() const;
    // Moves the active cell (leaveCell may refuse it). Returns whether it moved
    // or already was there.
    bool setActiveCell(int col, int row);
    // Makes the row the active row (column kept, 1 when none) and selects it.
    bool selectRow(int row);
    void selectBlock(int col1, int row1, int col2, int row2);
    void clearSelection();
    QList<int> selectedRows() const;
    void setSelectMode(SelectMode mode);
    SelectMode selectMode() const { return m_selectMode; }

    // ---- positions ----
    // The cell under a point of the grid widget (pos in this widget's
    // coordinates); false with -1, -1 when there is none. Header cells give row
    // or column 0.
    bool cellAt(const QPoint& pos, int* col, int* row) const;
    // The rectangle of a cell in this widget's coordinates; empty when the cell
    // is not shown at all (hidden, or scrolled out of view) and for header cells.
    QRect cellRect(int col, int row) const;
    bool isCellFullyVisible(int col, int row) const;
    // The first column and row shown after the frozen ones.
    int leftCol() const;
    int topRow() const;
    void setLeftCol(int col);
    void setTopRow(int row);
    void showCell(int col, int row);
    // Rows and columns from 1 that stay in place while the rest scrolls.
    void setFrozenRows(int rows);
    void setFrozenCols(int cols);
    int frozenRows() const { return m_frozenRows; }
    int frozenCols() const { return m_frozenCols; }

    // ---- tips ----
    void setTipsEnabled(bool on);
    bool tipsEnabled() const { return m_tipsEnabled; }
    void setTipDelay(int ms);
    int tipDelay() const { return m_tipTimer.interval(); }
    void setTipFont(const QFont& font);
    void setTipColors(const QColor& back, const QColor& fore);
    // Asks the window for the tip of a cell and shows it (or hides any tip).
    // The delay timer calls it; returns whether a tip is shown.
    bool showTip(int col, int row, const QPoint& globalPos);
    void hideTip();
    bool isTipVisible() const;
    QString tipText() const;
    QLabel* tipLabel() const;

    // ---- drag and drop ----
    // On: pressing the left button on a cell and moving away starts a drag
    // (dragStarting asks first); dropping it on a cell of this grid emits
    // dropped.
    void setCellDragEnabled(bool on) { m_dragEnabled = on; }
    bool cellDragEnabled() const { return m_dragEnabled; }

    // RAII: painting off while it lives, back to the former state afterwards,
    // also when an exception leaves the scope.
    class PaintGuard {
    public:
        explicit PaintGuard(Grid& grid);
        ~PaintGuard();
        PaintGuard(const PaintGuard&) = delete;
        PaintGuard& operator=(const PaintGuard&) = delete;

    private:
        QPointer<Grid> m_grid;
        bool m_was;
    };

signals:
    void cellClicked(int col, int row);        // left click released on the cell; headers give 0
    void cellDoubleClicked(int col, int row);  // left button; its second press gives no cellClicked
    void cellRightClicked(int col, int row, const QPoint& globalPos);
    void cellPressed(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& pos);
    void cellReleased(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& pos);
    // An unlocked button cell was clicked, or the user ticked or unticked an
    // unlocked check box cell (click or space; its text is then "1" or "0").
    void buttonClicked(int col, int row);
    void keyDown(int* key, Qt::KeyboardModifiers mods);
    void leaveCell(int col, int row, int newCol, int newRow, bool* cancel);
    void activeCellChanged(int col, int row);
    void cellChanged(int col, int row);        // the user changed a cell (typing, check box)
    // A text typed into the cell was refused (see the top); typed is the text
    // as typed. The cell is the active cell again and shows its former value.
    void entryRefused(int col, int row, const QString& typed);
    void textTipFetch(int col, int row, widgets::TextTip* tip);
    void dragStarting(int col, int row, bool* allow);
    void dropped(int fromCol, int fromRow, int col, int row);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers mods) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyboardSearch(const QString&) override {}
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // Starts the drag of a cell (a QDrag carrying cellMimeData); the week grid
    // may give it its own look.
    virtual void startCellDrag(int col, int row);
    QMimeData* cellMimeData(int col, int row) const;
    // The cell a drag of this grid carries; false for any other drag.
    bool draggedCell(const QMimeData* mime, int* col, int* row) const;

private:
    struct Hit {
        int col = -1;
        int row = -1;
    };
    QList<QTableView*> overlays() const;
    QList<QTableView*> allViews() const;
    QTableView* makeOverlay();
    void layoutOverlays();
    void syncOverlaySizes();
    int frozenHeight() const;
    int frozenWidth() const;
    Hit hitIn(QTableView* view, const QPoint& viewportPos) const;
    bool handleViewportEvent(QTableView* view, QEvent* event);
    bool askLeave(int newCol, int newRow);
    // The grid's part of writing a typed text (GridDelegate::Take).
    bool takeTyped(const QModelIndex& index, QString* text);
    // Whether the cell takes the typed text (put into the cell's form);
    // nothing else happens.
    bool checkTyped(const QModelIndex& index, QString* text) const;
    QString editorText() const;   // the open editor's text; null when none is open
    void toggleCheckBox(int col, int row);
    void repaintCell(int col, int row);
    void updateSelectionLook();
    QModelIndex modelIndex(int col, int row) const;

    GridModel* m_model;
    GridDelegate* m_delegate;
    GridLook m_look;
    bool m_painting = true;
    SelectMode m_selectMode = SelectMode::Cell;

    QTableView* m_top = nullptr;      // frozen rows
    QTableView* m_left = nullptr;     // frozen columns
    QTableView* m_corner = nullptr;   // both
    int m_frozenRows = 0;
    int m_frozenCols = 0;

    bool m_inLeave = false;
    EntryCheck m_entryCheck;
    bool m_lastTakeRefused = false;  // the last text taken was refused
    bool m_refusalUntold = false;    // a refusal whose entryRefused() is still to come
    QString m_quietRefused;          // the editor's text refused while the window was closing
    Hit m_press;
    QPoint m_pressPos;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    bool m_dragEnabled = false;

    bool m_tipsEnabled = false;
    QTimer m_tipTimer;
    Hit m_tipCell;
    QPoint m_tipPos;
    QLabel* m_tip = nullptr;
    QString m_tipText;  // the tip as asked for, before any line breaks
    QFont m_tipFont;
    QColor m_tipBack = QColor(255, 255, 225);
    QColor m_tipFore = Qt::black;
};

} // namespace widgets
