#pragma once
// The database keys every PATIENT and DOCTOR row as it is written: whoever
// writes a row without a key (Null, empty, or blanks alone by the one rule of
// common/blanks.h) - an import, an older version of this program, the outside
// telephone system - the row holds a key of its own when the statement ends,
// before any desk can read it. So no reader ever looks for keyless rows.
//
// The database's own triggers do it, the same rule on each engine:
// - SQLite: after an insert, or an update that writes the key column, a
//   keyless row is given lower(hex(randomblob(16))).
// - PostgreSQL: before such an insert or update, a keyless row takes
//   gen_random_uuid() (a function of this program's in the tables' schema
//   sets it).
// A key written with the row (this program's own, or any other text that is
// not blanks alone) is kept as written. An update that leaves the key column
// out never touches it.
//
// The start's upgrade adds them (GfncUpgradeDb), with the rows already
// keyless then keyed once in bulk (identity::giveKeys).

#include "platform/db/connection.h"

namespace identity {

// Adds whichever of the key triggers (and, on PostgreSQL, their functions) the
// database lacks, known by name; a database without the key columns gets none.
// Returns how many were (with dryRun: would be) added. Throws db::Error.
int addKeyTriggers(db::Connection& cn, bool dryRun = false);

} // namespace identity
