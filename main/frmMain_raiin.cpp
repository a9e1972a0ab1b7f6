// The check-in toggle of the main window (cmdRaiin, guard code 19). Not yet
// part of the program: the button stays disabled.

#include "main/frmMain.h"

#include <QPushButton>

void frmMain::PsubWireRaiin()
{
    connect(cmdRaiin, &QPushButton::clicked, this, &frmMain::cmdRaiin_Click);
    cmdRaiin->setEnabled(false);
}

int frmMain::fncEnabledRaiin()
{
    cmdRaiin->setEnabled(false);
    return -1;
}

void frmMain::cmdRaiin_Click()
{
}
