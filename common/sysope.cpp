#include "common/sysope.h"

int GfncGetSysOpe(SysOpeRec& rec, ConnectionPtr&)
{
    rec = SysOpeRec();
    return 0;
}

int GfncUpdtPtgettype(const SysOpeRec&, ConnectionPtr&)
{
    return 0;
}
