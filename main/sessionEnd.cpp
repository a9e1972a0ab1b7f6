#include "main/sessionEnd.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/programend.h"
#include "main/frmMain.h"
#include "main/runState.h"

#include <QApplication>
#include <QTimer>

namespace {

frmMain* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w))
            return m;
    return nullptr;
}

} // namespace

namespace SessionEnd {

void begin()
{
    msgbox::setNobodyThere(true);
    // Every window's timers, the hidden start-up window's and the main
    // window's included.
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QTimer* t : w->findChildren<QTimer*>())
            t->stop();
    // Long work that runs the loop with its transaction open (an import
    // writing its lines, common/workProgress.h) was confirmed: it finishes
    // first, and the end's steps, which write with transactions of their
    // own, run once its transaction has ended.
    GfncWhenTransactionEnds([] {
        if (gadoCn && gadoCn->isOpen())
            ProgramEnd::runBeforeClose();
        ProgramEnd::request(0);
    });
}

void finish()
{
    if (frmMain* main = mainWindow())
        main->Form_EndUnattended();
    // Before the main window took over, or after it closed without closing
    // the connection.
    GsubCloseWithoutMainWindow();
}

void displayGone()
{
    // Before anything can ask: no box may wait on a display that is gone.
    msgbox::setNobodyThere(true);
    if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction())
        GfncRollBackTran(gadoCn);
    begin();
    finish();
}

} // namespace SessionEnd
