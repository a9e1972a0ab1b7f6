#pragma once
// Helpers shared by the source files of the settings window and its dialogs.

#include "common/mdlDB.h"
#include "platform/widgets/layout.h"
#include "settings/frmSystem.h"

#include <QFont>
#include <QHash>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>

#include <stdexcept>

class QPushButton;
class QWidget;

namespace systemui {

// A failure that has already been told (logged by the database wrapper, or
// message 34 shown for a busy database): the catcher adds nothing.
struct Reported : std::runtime_error {
    Reported() : std::runtime_error("already reported") {}
};

// Opens a static read-only snapshot on the main connection. Throws Reported
// when it cannot be opened.
RecordsetPtr openRead(const QString& sql, const QVariantList& params = {});

// Logs a caught failure with the procedure's code and name (message 1 with
// the error text); an already told failure is not logged again.
void logError(const char* code, const char* name, const std::exception& e);

// An integer column that must not be Null; throws otherwise.
qint64 needInt(const RecordsetPtr& rs, const char* column);

using widgets::gothic;
using widgets::twips;
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& rect);

// Centres a top-level window on its screen.
void centreOnScreen(QWidget* w);

} // namespace systemui

// The marks of a collided save: each box or cell that shows a value another
// desk saved differently keeps that desk's value as a tip and a marked look
// until the window is filled again.
struct frmSystem::CollidedMarks {
    QHash<QWidget*, QString> tips;         // marked boxes
    QHash<QWidget*, QString> oldTips;      // their tips before
    QHash<QWidget*, QPalette> oldLooks;    // their look before
    QHash<const widgets::Grid*, QHash<QPoint, QString>> cells;  // (col, row) -> tip
    QHash<const widgets::Grid*, QString> lists;  // a tip for every cell of a list
    QList<QPair<widgets::Grid*, QPoint>> coloured;  // the cells marked
    bool wired = false;                    // the grids ask for their tips here
};
