/*
 * Works out how large a window may be and where it goes so that contents and frame lie within the
 * screen area open to windows, then applies this to real windows. fitOnScreen sizes and centres a
 * window with the frame known or estimated at that time, then calls keepWithinScreen. That
 * installs an event filter, which measures again at each showing and stops correcting once a drawn
 * frame can be measured. An empty area means that no screen is known, and the wanted size is then
 * kept.
 */
#include "platform/widgets/screenfit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace widgets {

namespace {

// An invalid size means "no frame to measure": the window is hidden, or frame and contents are
// still equal. A frame on one side only, such as 0x30, counts as drawn.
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
        // An opener's frame of 2x30 gives 16x40 here, as each dimension is raised on its own.
        if (const QSize theirs = drawnFrame(opener->window()); theirs.isValid())
            return theirs.expandedTo(kFrameAllowance);
    }
    return kFrameAllowance;
}

// Wanted 1200x900 with a 16x40 frame in a 1024x740 area gives 1008x700. The floor of 1 keeps the
// size usable when the frame alone fills the area.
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
        // A visible opener decides the screen, ahead of the one the widget itself reports.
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
    // QRect::right() is the last pixel inside, hence the + 1. In a 1024x740 area at 0,0, a 200x50
    // tip for a pointer at 900,720 starts at 902,740 and ends at 824,666.
    if (at.x() + size.width() > available.right() + 1)
        at.setX(available.right() + 1 - size.width());
    if (at.y() + size.height() > available.bottom() + 1)
        at.setY(pointer.y() - 4 - size.height());   // above the pointer, clear of it
    // These clamps come last, so a tip larger than the area keeps its left and top edges in view.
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
    keepWithinScreen(window);
}

namespace {

// Watches one top-level window as it opens (keepWithinScreen).
class ScreenKeeper : public QObject {
public:
    // The window is the parent and so deletes the keeper with itself.
    explicit ScreenKeeper(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_settled = false;
            keepWithin();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            // The window manager frames and places a new window after it is
            // shown.
            if (!m_settled && m_window->isVisible())
                keepWithin();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void keepWithin()
    {
        // The resize and move below can send events straight back into this filter; the flag stops
        // them from starting a nested pass.
        if (m_busy)
            return;
        const QScopedValueRollback busy(m_busy, true);
        // Once the frame is drawn, moves and sizes are the person's.
        const QSize drawn = drawnFrame(m_window);
        // Set before the early return, so that a window that already fits settles too. The pass
        // that first sees the frame still makes its correction.
        m_settled = drawn.isValid();
        const QRect area = availableArea(m_window);
        const QRect whole = m_window->frameGeometry();
        if (area.isEmpty() || area.contains(whole))
            return;
        const QSize frame = whole.size() - m_window->size();
        const QSize size = fittedSize(m_window->size(), frame, area).expandedTo(m_window->minimumSize());
        if (size != m_window->size())
            m_window->resize(size);
        const QSize outer = size + frame;
        // The left edge wins over the right: in an area 1024 wide from 0, an outer width of 800 at
        // 300 moves to 224, while one of 1040 goes to 0, not -16.
        const int x = std::max(area.left(), std::min(whole.left(), area.right() + 1 - outer.width()));
        const int y = std::max(area.top(), std::min(whole.top(), area.bottom() + 1 - outer.height()));
        if (QPoint(x, y) != whole.topLeft())
            m_window->move(x, y);
    }

    QWidget* m_window;
    bool m_settled = false;
    bool m_busy = false;
};

} // namespace

void keepWithinScreen(QWidget* w)
{
    QWidget* window = w->window();
    static const char* const kKept = "korvoKeptWithinScreen";
    if (window->property(kKept).toBool())
        return;
    // The mark on the window makes repeated calls harmless, as a second keeper would correct the
    // same events again.
    window->setProperty(kKept, true);
    new ScreenKeeper(window);
}

} // namespace widgets

namespace widgets {

int lineBoxWidthFor(const QLineEdit* box, const QString& text)
{
    // What QLineEdit keeps for its text: the style's contents rectangle, the
    // text margins and a margin of 2 pixels on either side, and the caret.
    QStyleOptionFrame panel;
    panel.initFrom(box);
    // The width of 1000 is only a measuring length, since its difference from the contents width
    // is what counts. The result thus does not depend on how wide the box is now.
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
