#include "platform/widgets/screenfit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

#include <algorithm>

namespace widgets {

namespace {

QSize drawnFrame(const QWidget* window)
{
    if (!window || !window->isVisible())
        return {};
    const QSize extra = window->frameGeometry().size() - window->geometry().size();
    return extra.isValid() && !extra.isNull() ? extra : QSize();
}

} // namespace

QSize frameExtra(const QWidget* w)
{
    if (!w)
        return kFrameAllowance;
    const QWidget* window = w->window();
    if (const QSize own = drawnFrame(window); own.isValid())
        return own;
    if (window->isVisible())
        return QSize(0, 0);   // shown without a frame: no window manager
    if (const QWidget* opener = window->parentWidget()) {
        const QWidget* openerWindow = opener->window();
        if (const QSize theirs = drawnFrame(openerWindow); theirs.isValid())
            return theirs;
        if (openerWindow->isVisible())
            return QSize(0, 0);
    }
    return kFrameAllowance;
}

QSize fittedSize(QSize wanted, QSize frame, const QRect& available)
{
    if (available.isEmpty())
        return wanted;
    return QSize(std::max(1, std::min(wanted.width(), available.width() - frame.width())),
                 std::max(1, std::min(wanted.height(), available.height() - frame.height())));
}

QPoint centredFrameCorner(QSize size, QSize frame, const QRect& available)
{
    const QSize whole = size + frame;
    return QPoint(available.x() + std::max(0, (available.width() - whole.width()) / 2),
                  available.y() + std::max(0, (available.height() - whole.height()) / 2));
}

QRect availableArea(const QWidget* w)
{
    const QScreen* screen = nullptr;
    if (w) {
        screen = w->screen();
        if (const QWidget* opener = w->window()->parentWidget(); opener && opener->isVisible())
            screen = opener->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect availableAreaAt(const QPoint& global, const QWidget* w)
{
    if (const QScreen* screen = QGuiApplication::screenAt(global))
        return screen->availableGeometry();
    return availableArea(w);
}

QPoint tipCorner(QSize size, QPoint pointer, const QRect& available)
{
    QPoint at = pointer + QPoint(2, 20);
    if (available.isEmpty())
        return at;
    if (at.x() + size.width() > available.right() + 1)
        at.setX(available.right() + 1 - size.width());
    if (at.y() + size.height() > available.bottom() + 1)
        at.setY(pointer.y() - 4 - size.height());   // above the pointer, clear of it
    at.setX(std::max(at.x(), available.left()));
    at.setY(std::max(at.y(), available.top()));
    return at;
}

void fitOnScreen(QWidget* w, QSize wanted)
{
    QWidget* window = w->window();
    const QSize frame = frameExtra(window);
    const QRect area = availableArea(window);
    const QSize size = fittedSize(wanted, frame, area);
    window->resize(size);
    // A top-level window's position is that of its frame.
    if (!area.isEmpty())
        window->move(centredFrameCorner(size, frame, area));
}

} // namespace widgets

namespace widgets {

int lineBoxWidthFor(const QLineEdit* box, const QString& text)
{
    // What QLineEdit keeps for its text: the style's contents rectangle, the
    // text margins and a margin of 2 pixels on either side, and the caret.
    QStyleOptionFrame panel;
    panel.initFrom(box);
    panel.rect = QRect(0, 0, 1000, box->height());
    panel.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, box) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &panel, box);
    const QMargins margins = box->textMargins();
    const int around = panel.rect.width() - contents.width() + margins.left() + margins.right() + 2 * 2;
    const int caret = box->style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, box);
    return QFontMetrics(box->font()).horizontalAdvance(text) + around + std::max(caret, 1);
}

} // namespace widgets
