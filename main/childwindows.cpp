#include "main/childwindows.h"

// One line per window as each becomes part of the program, for example
//     w.frmRsvRcpt = [](frmMain& main) { frmRsvRcpt book(&main); book.exec(); };
ChildWindows defaultChildWindows()
{
    ChildWindows w;
    return w;
}

ChildWindows& childWindows()
{
    static ChildWindows table = defaultChildWindows();
    return table;
}
