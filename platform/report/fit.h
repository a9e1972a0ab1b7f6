#pragma once
// Texts that print from their first character (names): whole always, at
// their own size where they can be, else smaller or on more lines, else on as
// many lines as they need at the smallest size, their section growing to hold
// them. Nothing of a stored value is left off a print.

#include "platform/report/document.h"

#include <QRect>
#include <QString>

namespace report {

// How an item fits its text; off unless enabled.
struct Fit {
    bool enabled = false;
    // The smallest size a text is printed at, and the size from which on it
    // may also wrap (points).
    qreal smallest = 6;
    qreal wrapFrom = 10;
    // Where wrapped lines may go, in the coordinates of the item's rectangle
    // (twips of its section); empty: the item's own rectangle.
    QRect room;
    // Printed after a text that is not empty, never cut ("　様" after a name).
    QString tail;

    // The fit of a name: on, with the sizes above.
    static Fit whole(const QRect& room = {}, const QString& tail = {})
    {
        Fit fit;
        fit.enabled = true;
        fit.room = room;
        fit.tail = tail;
        return fit;
    }
};

// A text laid out by fitText.
struct Fitted {
    QString text;         // with the tail
    QFont font;
    bool wordWrap = false;
    QRect rect;           // the item's rectangle, or the room where the text wraps
    // The style's alignment; a text made smaller or wrapped stands in the
    // middle of its rectangle from top to bottom.
    Qt::Alignment align;
    bool wrapped = false; // took the room
    // Fitted nowhere in the room: wrapped at the smallest size over the room's
    // width, rect the room made as tall as the lines need. The caller makes
    // that room under it (its section grows).
    bool grown = false;
};

// Whether a text prints whole in an item of that style and rectangle (twips):
// on one line when the style does not wrap, else every line within the
// rectangle.
bool printsWhole(const Style& style, const QString& text, const QRect& rect);

// The text and fit.tail of an item of that style and rectangle: at the
// style's own size on one line when they fit; else at the largest smaller
// size, in half points down to fit.smallest, at which they fit on one line in
// rect or, from fit.wrapFrom down, wrap within fit.room. A text that fits
// nowhere prints whole at the smallest size, wrapped over the room's width on
// as many lines as it takes, the room made taller to hold them (grown); a
// text of one character wider than its rectangle prints on its one line.
// Line breaks at the text's start and end are left out: they show nothing; a
// line break inside the text and any other control character print as a
// blank (text::asOneLine). An empty text prints empty, without the tail.
Fitted fitText(const Style& style, const QRect& rect, const QString& text, const Fit& fit);

} // namespace report
