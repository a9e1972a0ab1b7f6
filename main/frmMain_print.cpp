// The schedule print of the main window (cmdPrt, guard code 20). Not yet part
// of the program: the button stays disabled.

#include "main/frmMain.h"

#include <QPushButton>

void frmMain::PsubWirePrint()
{
    connect(cmdPrt, &QPushButton::clicked, this, &frmMain::cmdPrt_Click);
    cmdPrt->setEnabled(false);
}

void frmMain::cmdPrt_Click()
{
}
