// The daily closing and its undo on the main window (cmdDaily, guard code 18,
// and the automatic closing of tmrDaily). Not yet part of the program: the
// button stays disabled and the timer's tick does nothing.

#include "main/frmMain.h"

#include <QPushButton>
#include <QTimer>

void frmMain::PsubWireDaily()
{
    connect(cmdDaily, &QPushButton::clicked, this, &frmMain::cmdDaily_Click);
    connect(tmrDaily, &QTimer::timeout, this, &frmMain::tmrDaily_Timer);
    cmdDaily->setEnabled(false);
}

int frmMain::fncEnabledDaily()
{
    cmdDaily->setEnabled(false);
    return -1;
}

void frmMain::cmdDaily_Click()
{
}

void frmMain::tmrDaily_Timer()
{
}
