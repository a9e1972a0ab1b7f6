#pragma once
// The items of the item basis (SYS_OPE.rsvbasef 1): the DOCTOR rows other than
// the pseudo row 9999 ("all"), in ascending drid. The settings window keeps one
// row per item; after an item was removed from the middle of the list the
// numbers have a gap (1, 2, 4), so the count SYS_OPE.chairnum does not name
// them. Only a database without item rows numbers its items 1 to chairnum.
//
// The frame generator makes the frames of these items, and every reader that
// lists the items (the main window's day grid under "all", the doctor lists)
// takes the same numbers, so that no column shows without frames and no item
// with frames is left out.

#include "platform/db/connection.h"

#include <QList>

// The item numbers; chairnum is used only when there are no item rows.
// Throws db::Error.
QList<int> GfncGetItemIds(db::Connection& cn, int chairnum);
