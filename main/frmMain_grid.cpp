// The day status grid of the main window. For now the grid's place on the
// window is kept free; the grid itself comes with the grid component.

#include "main/frmMain.h"

void frmMain::PsubWireGrid()
{
}

int frmMain::fncRedrawRsvStat()
{
    return -1;
}

void frmMain::PsubSetGridTips()
{
}
