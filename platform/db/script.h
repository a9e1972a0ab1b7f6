#pragma once
// Running a set-up script: statements end with ";" at the end of a line, and
// lines starting with "--" are comments.

#include "platform/db/connection.h"

#include <QStringList>

#include <functional>

namespace db {

QStringList splitScript(const QString& script);

// Runs every statement of the script in one transaction; throws db::Error with
// the failing statement's text on the first failure (nothing is kept then).
// stop, when given, is asked before each statement: when it says yes, the
// script ends there with db::Error and nothing is kept either. Returns what
// the commit did (Commit::Unconfirmed: it may have been kept or not).
Commit runScript(Connection& cn, const QString& script, const std::function<bool()>& stop = {});

} // namespace db
