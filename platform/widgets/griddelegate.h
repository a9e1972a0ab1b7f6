#pragma once
// Paints and edits the cells of a Grid: backgrounds, text, pictures, buttons,
// check boxes, grid lines and cell borders.

#include "platform/widgets/gridmodel.h"

#include <QColor>
#include <QStyledItemDelegate>

namespace widgets {

// How the grid as a whole looks; owned by the Grid, read by its delegate.
struct GridLook {
    QColor back = Qt::white;
    QColor fore = Qt::black;
    QColor gridLine = QColor(192, 192, 192);
    bool gridLines = true;
    QColor selectionBack;   // invalid: the palette's highlight
    QColor selectionFore;   // invalid: the palette's highlighted text
    int pressedCol = -1;    // the button cell held down, grid addressing
    int pressedRow = -1;
    // True while the selection is the active cell alone, which then shows
    // only its focus frame (not the selection colours).
    bool selectionIsActiveCell = false;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    GridDelegate(const GridModel* model, const GridLook* look, QObject* parent = nullptr);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // A time from 0:00 to 23:59 ("h:m", "hh:mm"), or empty.
    static bool isTimeText(const QString& text);

private:
    const GridModel* m_model;
    const GridLook* m_look;
};

} // namespace widgets
