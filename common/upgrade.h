#pragma once
// Bringing the database up to date at start: a database built by an earlier
// version gets the catalogue rows (and, with later versions, whatever else) of
// this version's set-up script that it lacks, and its send-history rows
// written before the history named their entries get their entries' keys
// (GfncKeyOldHistoryRows). The script travels inside the
// program, so the program never depends on a file beside it.

#include "platform/db/connection.h"

#include <QString>

// The set-up script this program was built with (korvo.sql).
QString GfncSetupScript();

// Runs the upgrade steps on the connection (db::upgradeDatabase, with
// GfncKeyOldHistoryRows after the script's steps). -1 when the
// database is up to date; 0 when it could not be brought up to date (it takes
// no writes, it is busy, or the script is missing): the database is left as it
// was and the start goes on; the cause is written to the program's own output,
// never shown, since a database that takes no writes would fail again at once.
int GfncUpgradeDb(db::Connection& cn);
