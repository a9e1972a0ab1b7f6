#pragma once
// Building the database of a data source from the set-up script.

#include "platform/db/datasource.h"

#include <QString>

namespace setup {

// The set-up script installed beside the program.
QString defaultScriptFile();

// The set-up script built into the program (the one it was built with); empty
// when it is missing.
QString bundledScript();

// Creates the database that source names (a new SQLite file, or a PostgreSQL
// database with the C collation, made through the server's "postgres"
// database) and runs the script in it. An existing database is an error unless
// replace is set, which drops it first. Returns false with *error set.
bool buildDatabase(const db::DataSource& source, const QString& scriptFile, bool replace, QString* error);

} // namespace setup
