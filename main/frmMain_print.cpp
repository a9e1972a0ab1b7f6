// The schedule print of the main window (cmdPrt, guard code 20): the
// confirmation dialog frmConfPrn for the shown day and doctor or item.

#include "main/frmMain.h"

#include "common/clock.h"
#include "main/frmConfPrn.h"

#include <QPushButton>

#include <optional>

void frmMain::PsubWirePrint()
{
    connect(cmdPrt, &QPushButton::clicked, this, &frmMain::cmdPrt_Click);
}

void frmMain::cmdPrt_Click()
{
    try {
        PfncRunGuarded(kCmdPrt, [this] { fncCmdConfPrn(); });
    } catch (const std::exception& e) {
        PsubLogError("2241", "frmMain.cmdPrt_Click", e);
    }
}

int frmMain::fncCmdConfPrn()
{
    const int drid = PfncSelectedDrId();
    const QDate shown = PfncShownDay();
    return frmConfPrn::showModal(this, shown.isValid() ? shown : Clock::today(),
                                 drid >= 0 ? std::optional<int>(drid) : std::nullopt);
}
