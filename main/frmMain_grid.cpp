// The day status grid of the main window. Not yet part of the program: the
// grid stays empty.

#include "main/frmMain.h"

void frmMain::PsubWireGrid()
{
}

int frmMain::fncRedrawRsvStat()
{
    return -1;
}
