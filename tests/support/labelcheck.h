#pragma once
// Whether a label shows a text whole: the label holds the text itself, the
// text's box at the label's font fits inside the label's frame, and on a grab
// of the label no ink touches the inner edges of the frame while some lies
// between them (a text cut by the frame leaves ink at the edge).

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QString>

namespace testsupport {

// Empty when the label shows text whole; else what is wrong.
inline QString labelShowsWhole(QLabel& label, const QString& text)
{
    if (label.text() != text)
        return QStringLiteral("the label holds \"%1\"").arg(label.text());
    const QRect room = label.contentsRect();
    const int flags = int(label.alignment()) | (label.wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect need = QFontMetrics(label.font()).boundingRect(room, flags, text);
    if (!room.contains(need))
        return QStringLiteral("the text needs %1x%2 at %3 pt, the label has %4x%5")
            .arg(need.width())
            .arg(need.height())
            .arg(label.font().pointSizeF())
            .arg(room.width())
            .arg(room.height());
    const QImage shot = label.grab().toImage();
    auto inkInColumn = [&shot, &room](int x) {
        for (int y = room.top() + 1; y < room.bottom(); ++y)
            if (qGray(shot.pixel(x, y)) < 128)
                return true;
        return false;
    };
    for (int x : {room.left() + 1, room.right() - 1})
        if (inkInColumn(x))
            return QStringLiteral("ink at the frame's edge, column %1").arg(x);
    for (int x = room.left() + 2; x < room.right() - 1; ++x)
        if (inkInColumn(x))
            return {};
    return QStringLiteral("nothing drawn");
}

} // namespace testsupport
