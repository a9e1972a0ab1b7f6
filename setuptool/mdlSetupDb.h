#pragma once
// Prepdesk's own connection to the data source: opened at start to read the
// backup folder of the settings and closed again. Nothing is shown or logged:
// the results alone tell what happened.

#include "platform/db/connection.h"

#include <QString>

#include <memory>

namespace setup {

// The tool's connection (empty when none).
extern std::unique_ptr<db::Connection> gadoCn;

// Drops any earlier connection and opens a new one to the data source named by
// the connection text ("DSN=KORVO"). -1 when open, 0 on any failure.
int GfncDbConnect(const QString& strConnect);
// Closes and drops the connection. -1, or 0 when there was none or it failed.
int GfncDbDisconnect();

} // namespace setup
