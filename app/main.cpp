// Korvo, the reservation book of the reception desk. The program begins with
// the start-up window; it ends when its last window has closed, or at once
// where the start-up cannot go on.

#include "calendar/frmHoliday.h"
#include "common/mdlDB.h"
#include "mail/frmMlSet.h"
#include "main/frmSplash.h"
#include "main/sessionEnd.h"
#include "common/msgbox.h"
#include "common/programend.h"
#include "patient/frmPtIDset.h"
#include "platform/postal/postal.h"
#include "platform/process/displayloss.h"
#include "platform/process/endsignals.h"
#include "platform/widgets/japanese.h"
#include "settings/frmSystem.h"

#include <QApplication>

#include <csignal>

namespace {

// The program's connections end before the application object: a connection
// kept in a global (an unopened one after a failed start included) must not
// reach Qt's SQL layer once it is gone.
struct ConnectionsEnd {
    ~ConnectionsEnd()
    {
        gadoCliCn.reset();
        gadoMDSCn.reset();
        gadoCn.reset();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ConnectionsEnd connectionsEnd;
    QApplication::setApplicationName(QStringLiteral("korvo"));
    widgets::installJapaneseInterface();
    msgbox::installEntryNotices();
    // The session ends the program (SIGTERM at a shutdown or log-out, SIGHUP
    // when its terminal or session closes, SIGINT for Ctrl+C) as 終了 does,
    // whatever window is up; the end finishes once every loop has returned.
    process::onEndSignals({SIGTERM, SIGHUP, SIGINT}, [](int) { SessionEnd::begin(); });
    // The display gone (the X server ended, a remote desktop cut) carries no
    // signal: the same end runs when Qt tells the loss, and the program ends
    // as after a signal.
    process::onDisplayLoss([] {
        SessionEnd::displayGone();
        return 0;
    });
    // The windows the settings window opens.
    frmSystem::children().frmHoliday = [](frmSystem& owner) { frmHoliday::openModal(&owner); };
    frmSystem::children().frmPtIDset = [](frmSystem& owner) { frmPtIDset::openModal(&owner); };
    frmSystem::children().frmMlSet = [](frmSystem& owner) { frmMlSet::openModal(&owner); };
    // The settings window fills the clinic's address from its postal code.
    frmSystem::setPostalLookup([](const QString& postCode, QString* address) {
        if (!postal::available())
            return false;
        *address = postal::search(postCode).value(0);
        return true;
    });

    auto* splash = new frmSplash();
    // A start that cannot go on, or one ended from outside while it showed a box.
    if (!splash->Form_Load() || ProgramEnd::requested()) {
        SessionEnd::finish();
        delete splash;
        return ProgramEnd::code();
    }
    splash->show();
    const int code = app.exec();
    // Every end comes here with no loop left to run: what is still open closes.
    SessionEnd::finish();
    return code;
}
