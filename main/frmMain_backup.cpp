// The database backup button of the main window (cmdBkup, not guarded): asks
// message 15 and on Yes writes the backup (main/backup.h).

#include "main/frmMain.h"

#include "common/backup.h"

#include <QPushButton>

void frmMain::PsubWireBackup()
{
    connect(cmdBkup, &QPushButton::clicked, this, &frmMain::cmdBkup_Click);
}

void frmMain::cmdBkup_Click()
{
    GfncConfirmDbBackup(kMainBackupLogName);
}
