// The database backup button of the main window (cmdBkup, not guarded). Not
// yet part of the program: the button stays disabled.

#include "main/frmMain.h"

#include <QPushButton>

void frmMain::PsubWireBackup()
{
    connect(cmdBkup, &QPushButton::clicked, this, &frmMain::cmdBkup_Click);
    cmdBkup->setEnabled(false);
}

void frmMain::cmdBkup_Click()
{
}
