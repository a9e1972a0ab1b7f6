#pragma once
// Files that earlier versions of Prepdesk left behind.

#include <QString>

namespace setup {

// Removes from folder (the temporary folder by default) the statement files
// "korvo-restore-XXXXXX.sql" that a PostgreSQL restore of an earlier version
// wrote and left when it was killed: each holds every patient of the clinic.
// Only regular files of that exact name that belong to this user go; a
// restore no longer writes such a file. Returns how many were removed.
int removeRestoreLeftovers(const QString& folder = QString());

} // namespace setup
