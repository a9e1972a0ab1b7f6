#pragma once
// Running a set-up script: statements end with ";" at the end of a line, and
// lines starting with "--" are comments.

#include "platform/db/connection.h"

#include <QStringList>

namespace db {

QStringList splitScript(const QString& script);

// Runs every statement of the script in one transaction; throws db::Error with
// the failing statement's text on the first failure (nothing is kept then).
void runScript(Connection& cn, const QString& script);

} // namespace db
