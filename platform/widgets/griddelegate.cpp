/*
 * Draws the cells of a grid and runs their in-place line editor. Painting goes in layers:
 * background, content by cell type, right and bottom lines, then the focus frame. An edit starts
 * in createEditor, passes the typed text through the optional take hook in setModelData and ends
 * in the model's setData; destroyEditor then clears the record of the open editor.
 */
#include "platform/widgets/griddelegate.h"

#include "platform/text/characters.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>

namespace widgets {

namespace {

// An invalid colour falls back to black and Qt::NoPen to a solid line, so a side flagged as a
// border shows even without a colour or style. Width 0 makes a cosmetic pen, one pixel wide at any
// painter scale.
void drawLine(QPainter* p, const QColor& color, Qt::PenStyle style, QPoint a, QPoint b)
{
    QPen pen(color.isValid() ? color : QColor(Qt::black));
    pen.setStyle(style == Qt::NoPen ? Qt::SolidLine : style);
    pen.setWidth(0);
    p->setPen(pen);
    p->drawLine(a, b);
}

} // namespace

// Null and empty results differ: blank input gives an empty, non-null string, while null means the
// text is no time, which is what isTimeText tests. 7:5 becomes 07:05; 24:00, 12:60 and 1205 give
// null.
QString GridDelegate::normaliseTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("");
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{1,2})$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return {};
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    if (h > 23 || min > 59)
        return {};
    return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(min, 2, 10, QLatin1Char('0'));
}

GridDelegate::GridDelegate(const GridModel* model, const GridLook* look, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_look(look)
{
}

bool GridDelegate::isTimeText(const QString& text)
{
    return !normaliseTime(text).isNull();
}

void GridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Cell* cell = m_model->cellAt(index);
    if (!cell)
        return;
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    const QRect r = option.rect;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    QColor back = cell->back.isValid() ? cell->back : m_look->back;
    QColor fore = cell->fore.isValid() ? cell->fore : m_look->fore;
    const bool selected = option.state.testFlag(QStyle::State_Selected) && !m_look->selectionIsActiveCell;
    if (selected && cell->type != CellType::Button) {
        back = m_look->selectionBack.isValid() ? m_look->selectionBack
                                               : option.palette.color(QPalette::Highlight);
        fore = m_look->selectionFore.isValid() ? m_look->selectionFore
                                               : option.palette.color(QPalette::HighlightedText);
    }

    // The clip, font and pen set below last until restore(), so they do not carry over into the
    // next cell painted.
    p->save();
    p->setClipRect(r);
    p->fillRect(r, back);
    p->setFont(option.font);

    auto drawText = [&](const QRect& area) {
        if (cell->text.isEmpty())
            return;
        p->setPen(fore);
        // A cell is one line: a line break or a control character inside its
        // text shows as a blank, never as a second line over the row below.
        p->drawText(area.adjusted(2, 0, -2, 0), int(cell->align), text::asOneLine(cell->text));
    };

    switch (cell->type) {
    case CellType::Button: {
        QStyleOptionButton b;
        b.rect = r.adjusted(0, 0, -1, -1);
        b.text = cell->text;
        b.palette = option.palette;
        b.fontMetrics = option.fontMetrics;
        b.state = QStyle::State_Enabled;
        if (m_look->pressedCol == col && m_look->pressedRow == row)
            b.state |= QStyle::State_Sunken;
        else
            b.state |= QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &b, p, widget);
        break;
    }
    case CellType::CheckBox: {
        QStyleOptionButton b;
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
        b.rect = QRect(r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2, w, h);
        b.palette = option.palette;
        b.state = QStyle::State_Enabled;
        // Exactly 0 or an empty text leaves the box unticked; 00 or a single space ticks it.
        const bool ticked = !cell->text.isEmpty() && cell->text != QLatin1String("0");
        b.state |= ticked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &b, p, widget);
        break;
    }
    case CellType::Picture:
        if (!cell->picture.isNull()) {
            // Dividing by the pixel ratio gives logical pixels, the unit of the cell rectangle. A
            // 200 by 100 pixmap at ratio 2 counts as 100 by 50; in a 50 by 50 cell it shrinks to
            // 50 by 25, placed 12 pixels down. One that fits is not enlarged.
            QSize size = cell->picture.size() / cell->picture.devicePixelRatio();
            if (size.width() > r.width() || size.height() > r.height())
                size.scale(r.size(), Qt::KeepAspectRatio);
            const QRect target(r.x() + (r.width() - size.width()) / 2,
                               r.y() + (r.height() - size.height()) / 2, size.width(), size.height());
            p->drawPixmap(target, cell->picture);
        } else {
            drawText(r);
        }
        break;
    case CellType::Text:
    case CellType::Time:
        drawText(r);
        break;
    }

    // Each cell owns the line on its right and the one at its bottom: there it
    // draws its own border, else its neighbour's border on that side, else the
    // grid line.
    const Cell* right = m_model->cell(col + 1, row);
    const Cell* below = m_model->cell(col, row + 1);
    if (cell->borders.testFlag(BorderSide::Right))
        drawLine(p, cell->borderColor, cell->borderStyle, r.topRight(), r.bottomRight());
    else if (right && right->borders.testFlag(BorderSide::Left))
        drawLine(p, right->borderColor, right->borderStyle, r.topRight(), r.bottomRight());
    else if (m_look->gridLines)
        drawLine(p, m_look->gridLine, Qt::SolidLine, r.topRight(), r.bottomRight());
    if (cell->borders.testFlag(BorderSide::Bottom))
        drawLine(p, cell->borderColor, cell->borderStyle, r.bottomLeft(), r.bottomRight());
    else if (below && below->borders.testFlag(BorderSide::Top))
        drawLine(p, below->borderColor, below->borderStyle, r.bottomLeft(), r.bottomRight());
    else if (m_look->gridLines)
        drawLine(p, m_look->gridLine, Qt::SolidLine, r.bottomLeft(), r.bottomRight());
    // Elsewhere a left border is drawn by the cell to the left, as its right line. Column 1 has no
    // such neighbour and draws its own; the top border of row 1 follows the same rule.
    if (col == 1 && cell->borders.testFlag(BorderSide::Left))
        drawLine(p, cell->borderColor, cell->borderStyle, r.topLeft(), r.bottomLeft());
    if (row == 1 && cell->borders.testFlag(BorderSide::Top))
        drawLine(p, cell->borderColor, cell->borderStyle, r.topLeft(), r.topRight());

    // Drawn last, over the cell lines. The inset of 1 keeps the 2-pixel pen inside the clip
    // rectangle.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QPen pen(option.palette.color(QPalette::WindowText));
        pen.setWidth(2);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRect(r.adjusted(1, 1, -1, -1));
    }
    p->restore();
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const Cell* cell = m_model->cellAt(index);
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    if (cell && cell->type == CellType::Time) {
        // Half-typed stages such as 9 or 9: match too, so typing is not blocked. The range is not
        // checked here: 99:99 passes and reaches setModelData.
        static const QRegularExpression partial(QStringLiteral("^\\d{0,2}(:\\d{0,2})?$"));
        edit->setValidator(new QRegularExpressionValidator(partial, edit));
        edit->setMaxLength(5);
    }
    Q_UNUSED(option)
    m_editor = edit;
    // A persistent index follows its cell when rows are inserted or removed, so openIndex stays
    // right while the editor is open.
    m_editorIndex = index;
    return edit;
}

void GridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Closing an older editor must not wipe the record of a newer one. The record is cleared by
    // hand because the base class deletes the widget later, and until then the QPointer would
    // still report it.
    if (editor == m_editor)
        m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    const Cell* cell = m_model->cellAt(index);
    if (!edit || !cell)
        return;
    QString text = edit->text();
    // The hook may rewrite the text through the pointer, so what is stored can differ from what
    // was typed. Without a hook the text is written as it stands.
    if (m_take && !m_take(index, &text))
        return;   // refused: the cell keeps what it had
    model->setData(index, text, Qt::EditRole);
}

} // namespace widgets
