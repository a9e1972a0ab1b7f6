#pragma once
// Building the database of a data source from the set-up script.

#include "platform/db/connection.h"
#include "platform/db/datasource.h"

#include <QString>

#include <functional>

namespace setup {

// The set-up script installed beside the program.
QString defaultScriptFile();

// The set-up script built into the program (the one it was built with); empty
// when it is missing.
QString bundledScript();

enum class Build {
    Built,    // the database holds the script's tables and rows
    Exists,   // a database holding tables (or anything else) is there; nothing was done
    Stopped,  // stop said yes before the build was done: nothing of it is left
    Failed,   // the reason is in *error; nothing of it is left
    // The link to the server was lost as the build committed and the server
    // could not be asked again: built or not, *error says so. A build run
    // again then finds it (Exists) or builds it.
    Unconfirmed,
};

// Builds the database that source names from the script in scriptFile: a new
// SQLite file, or a PostgreSQL database with the C collation made through the
// server's "postgres" database, and the script run in it in one transaction.
//
// A database that is there but holds nothing (a SQLite file of no bytes or
// without any table, index or view; a PostgreSQL database of the C collation
// and UTF-8 without any relation of its own) is built in as it stands: that is
// what a build killed half-way leaves, and the next build takes it as empty.
// A database holding anything is never written (Exists). A SQLite file that is
// no database, or cannot be read, is a failure.
//
// Builds of one database take their turns, on every desk: a build waits while
// another build of the same database is judging, making, building or removing
// it (a SQLite file's folder locked with flock; on PostgreSQL an advisory lock
// of the server held on a session), and then judges what that build left: its
// database (Exists), or nothing or an empty database to build. The locks end
// with the process that holds them, so a build killed outright holds up no one.
//
// stop, when given, is asked between the build's steps and while it waits for
// another build (an end signal has come). Stopped or failed, the build removes what it created (the SQLite file
// with its "-journal", "-wal" and "-shm" files; the PostgreSQL database) and
// leaves a database it found empty as empty as it was. A PostgreSQL database
// it created that another build (of a desk that may not enter "postgres")
// has come to meanwhile is left standing, empty, for the next build.
Build buildDatabase(const db::DataSource& source, const QString& scriptFile, QString* error,
                    const std::function<bool()>& stop = {});

// Whether the database cn is connected to holds nothing of its own: no table,
// index, view or sequence (on PostgreSQL in no schema but the system's).
// Throws db::Error.
bool holdsNothing(db::Connection& cn);

} // namespace setup
