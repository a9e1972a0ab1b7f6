#pragma once
// Bringing the database up to date at start: a database built by an earlier
// version gets the catalogue rows (and, with later versions, whatever else) of
// this version's set-up script that it lacks, the tables of the bookings desks
// hold cut (this program's own, which the set-up tool's restore leaves to the
// program's start), and its send-history rows
// written before the history named their entries get their entries' keys
// (GfncKeyOldHistoryRows), and the database keys every patient and doctor row
// as it is written (common/keyTriggers.h), the rows another program wrote
// without a key before that keyed once (identity::giveKeys). The script travels inside the
// program, so the program never depends on a file beside it.

#include "platform/db/connection.h"

#include <QString>

// The set-up script this program was built with (korvo.sql).
QString GfncSetupScript();

// Runs the upgrade steps on the connection (db::upgradeDatabase, with
// GfncKeyOldHistoryRows after the script's steps). -1 when the database is up
// to date (also when another desk starting at the same moment brought it up to
// date); 0 when it could not be brought up to date (its user may not change
// its tables, it takes no writes, it stayed busy, or the script is missing):
// the database is left as it was, the cause is written to the program's own
// output, and *told (when given) receives what the desk is told: plainly, who
// must start the program once to bring it up to date, never the engine's own
// words. The program's windows need what the upgrade adds (the keys of
// patients and doctors), so the start does not go on without it.
int GfncUpgradeDb(db::Connection& cn, QString* told = nullptr);
