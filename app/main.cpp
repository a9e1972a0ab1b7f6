// Korvo, the reservation book of the reception desk. The program begins with
// the start-up window; it ends when its last window has closed, or at once
// where the start-up cannot go on.

#include "calendar/frmHoliday.h"
#include "common/mdlDB.h"
#include "mail/frmMlSet.h"
#include "main/frmSplash.h"
#include "common/programend.h"
#include "patient/frmPtIDset.h"
#include "platform/postal/postal.h"
#include "platform/widgets/japanese.h"
#include "settings/frmSystem.h"

#include <QApplication>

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
    if (!splash->Form_Load()) {
        delete splash;
        return ProgramEnd::code();
    }
    splash->show();
    return app.exec();
}
