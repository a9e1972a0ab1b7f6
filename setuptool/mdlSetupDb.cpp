/*
 * Keeps one shared connection, replaced on connect and emptied on disconnect, and turns database
 * errors into return codes.
 */
#include "setuptool/mdlSetupDb.h"

namespace setup {

std::unique_ptr<db::Connection> gadoCn;

int GfncDbConnect(const QString& strConnect)
{
    try {
        gadoCn.reset();
        gadoCn = std::make_unique<db::Connection>();
        gadoCn->open(strConnect);
        return -1;
    } catch (const db::Error&) {
        // The object exists before open() runs, so a failed open must drop it.
        gadoCn.reset();
        return 0;
    }
}

int GfncDbDisconnect()
{
    try {
        if (!gadoCn)
            return 0;
        gadoCn->close();
        gadoCn.reset();
        return -1;
    } catch (const db::Error&) {
        gadoCn.reset();
        return 0;
    }
}

} // namespace setup
