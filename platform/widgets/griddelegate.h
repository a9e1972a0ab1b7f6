#pragma once
// Paints and edits the cells of a Grid: backgrounds, text, pictures, buttons,
// check boxes, grid lines and cell borders.

#include "platform/widgets/gridmodel.h"

#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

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
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // A time from 0:00 to 23:59 ("h:m", "hh:mm"), or empty.
    static bool isTimeText(const QString& text);
    // "9:5" -> "09:05"; empty stays empty; anything else gives a null string.
    static QString normaliseTime(const QString& text);

    // What the grid does with a typed text before it is written: may put it
    // into the form the cell keeps; false refuses it (nothing is written).
    using Take = std::function<bool(const QModelIndex& index, QString* text)>;
    void setTake(Take take) { m_take = std::move(take); }

    // The cell editor that is open (created and not yet closed), or nullptr.
    QWidget* openEditor() const { return m_editor; }
    // The cell of the open editor.
    QModelIndex openIndex() const { return m_editor ? QModelIndex(m_editorIndex) : QModelIndex(); }

private:
    const GridModel* m_model;
    const GridLook* m_look;
    Take m_take;
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_editorIndex;
};

} // namespace widgets
