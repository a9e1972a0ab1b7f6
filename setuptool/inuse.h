#pragma once
// Whether other programs are connected to the database of a data source, so
// that Prepdesk never builds or restores under a Korvo desk that has it open.

#include "platform/db/datasource.h"

namespace setup {

// The number of other connections to the database that source names:
// PostgreSQL: the other client sessions on that database; SQLite: 1 when
// another connection (of any process) holds the file, else 0. A database that
// does not exist has none. -1 when it cannot be told (the database cannot be
// reached); the work that follows then meets the failure itself.
//
// The probe leaves nothing behind: on SQLite it takes the file's exclusive lock
// without waiting and gives it back at once.
int otherConnections(const db::DataSource& source);

} // namespace setup
