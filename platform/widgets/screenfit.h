#pragma once
// Windows on the small screens of reception desks (1024x768 among them): a
// window opens within the part of its screen that windows may take (without
// the panels), with room for the frame a window manager draws around it, so
// that its title bar, its buttons and its scroll bars can all be reached.

#include <QRect>
#include <QSize>

class QLineEdit;
class QString;
class QWidget;

namespace widgets {

// The room a window manager's frame takes around a window's contents when it
// is not known yet (the window not shown, and no shown window to learn from).
inline constexpr QSize kFrameAllowance{16, 40};

// The frame of w's top-level window (frame size less contents size): as the
// window manager drew it around w's window; before it is shown, as drawn
// around the window it was opened from but never less than kFrameAllowance
// (an opener maximized or full screen shows less of its frame, or none);
// else kFrameAllowance.
QSize frameExtra(const QWidget* w);

// The size of the contents of a window that wants `wanted` and has a frame
// of `frame`, fitted into `available` (the screen's available geometry): never
// wider or taller than the area less the frame.
QSize fittedSize(QSize wanted, QSize frame, const QRect& available);
// Where the frame's corner goes for contents of `size` centred in `available`
// (never above or left of it).
QPoint centredFrameCorner(QSize size, QSize frame, const QRect& available);

// The available geometry of the screen w is (or will be) shown on.
QRect availableArea(const QWidget* w);

// The available geometry of the screen that shows the point (global
// coordinates), else of w's screen.
QRect availableAreaAt(const QPoint& global, const QWidget* w);

// Where a tip of `size` goes for the pointer at `pointer`: below and right of
// it, moved left as far as the area's right edge needs and above the pointer
// when there is no room below, never left of or above the area.
QPoint tipCorner(QSize size, QPoint pointer, const QRect& available);

// The least width at which the line box shows text whole in its font and
// style (its frame, text margins and caret included).
int lineBoxWidthFor(const QLineEdit* box, const QString& text);

// Sizes the top-level window w to `wanted`, as far as its screen allows, and
// centres it there; kept within the screen as it opens (keepWithinScreen).
void fitOnScreen(QWidget* w, QSize wanted);

// Keeps w's top-level window within the available area of its screen as it
// opens: when it is shown, and again once the window manager has drawn its
// frame (which may be taller or wider than the frame it was sized for), a
// window whose frame reaches past the area is made smaller (never below its
// minimum size) and moved into it. What the person does with the window
// afterwards is left alone. Once for a window; every showing is watched.
void keepWithinScreen(QWidget* w);

} // namespace widgets
