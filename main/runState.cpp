#include "main/runState.h"

#include "common/errortext.h"
#include "common/mdlCOM.h"
#include "common/programend.h"

namespace {
bool g_marked = false;
} // namespace

void GsubForgetRunning()
{
    g_marked = false;
}

int GfncMarkRunning()
{
    const int result = GfncExecute(QStringLiteral("UPDATE SYS_OPE SET exitf = 0"), gadoCn);
    if (result == -1)
        g_marked = true;
    return result;
}

bool GfncRunningMarked()
{
    return g_marked;
}

void GsubRecordExit(RecordsetPtr& rs)
{
    if (!rs->eof()) {
        rs->setValue(QStringLiteral("Exitf"), 1);
        rs->update();
        g_marked = false;
    }
    GfncCloseRecordset(rs);
}

int GfncRecordExit()
{
    RecordsetPtr rs;
    const int opened = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 1, 2, gadoCn);
    if (opened != -1)
        return opened;
    GsubRecordExit(rs);
    return -1;
}

void GsubCloseWithoutMainWindow()
{
    if (!gadoCn || !gadoCn->isOpen())
        return;
    ProgramEnd::runBeforeClose();
    if (GfncRunningMarked()) {
        try {
            GfncRecordExit();
        } catch (const std::exception& e) {
            GfncErrLog(QStringLiteral("3506"), QStringLiteral("GsubCloseWithoutMainWindow"), 1, {GfncErrText(e)});
        }
    }
    GfncDbDisconnect();
}
