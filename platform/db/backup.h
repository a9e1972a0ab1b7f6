#pragma once
// Full backups of a database and their restore, per engine.
//
// SQLite: the online backup API copies the live database page by page in one
// read transaction, so the copy is consistent while other desks keep working;
// the restore copies a backup file into the live database under its write lock.
// PostgreSQL: pg_dump in its custom format, pg_restore and psql, started with an
// argument list; the connection comes from the data source (host, port, user,
// database) and the password, if any, from the user's password file as libpq
// reads it. No file name or database name ever passes through a shell or SQL.

#include "platform/db/connection.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace db {

// A check or a restore that may be stopped from outside (the program is asked
// to end while it runs). requested is asked now and then; when it says yes the
// work ends early. stopped is set when the work ended early for that reason,
// or because one of its client programs was ended by a signal (the session
// ending sends it to the whole process group): such a file was not found
// wanting, and the caller says the work was stopped, not that the file is not
// a backup. A stopped check or restore leaves the database as it was; a
// restore is stopped only before its copy (SQLite) or its commit (PostgreSQL)
// begins.
struct Stop {
    std::function<bool()> requested;
    bool stopped = false;
};

// Writes a full copy of the database that cn is connected to into file. The
// copy is written under a temporary name in the same folder and renamed to file
// only when it is complete, so that an earlier file is replaced only then and is
// kept when the backup fails. Once the new file is in place, the "-wal",
// "-shm" and "-journal" files of its name (left beside the earlier file) are
// removed. cn must not be inside a transaction. Returns false with *error set.
bool backupDatabase(Connection& cn, const QString& file, QString* error);

// The same for the database that source names, on a connection of its own
// opened (and closed again) in the calling thread, so that a backup can run on
// a thread other than the one that holds the program's connections. Returns
// false with *error set.
bool backupDatabase(const DataSource& source, const QString& file, QString* error);

// The file beside a backup that tells the backup is the one the program
// wrote: the backup's name with ".sha256", one line "<SHA-256 of the
// backup's bytes, in hex>  <the backup's name>" (as sha256sum writes it).
// backupDatabase writes it with every backup; inspectBackup and
// restoreDatabase refuse a backup whose bytes do not give it. A backup
// without one (copied without it, or made by other tools) cannot be told
// unchanged: inspectBackup checks it as far as it can, and restoreDatabase
// restores it only when the caller says the user confirmed that (Unchecked).
QString backupDigestFile(const QString& file);

// Whether the backup has its digest beside it (backupDigestFile).
bool backupHasDigest(const QString& file);

// What restoreDatabase does with a backup that has no digest beside it:
// refuse it, or restore it because the user was told it is unchecked and
// confirmed it.
enum class Unchecked { Refuse, Confirmed };

// Checks that file is a backup of the engine's own kind before anything is
// restored from it. SQLite: the file starts with the header "SQLite format 3",
// is exactly as long as the page size and page count of its header say (a file
// cut short is refused, by a single byte too), its bytes give the digest beside
// it (backupDigestFile) when there is one, opens read-only and passes the full
// integrity check. A file with a journal of its own beside it
// (sqliteBackupSideFile) is refused, naming that journal; otherwise the file is
// read alone, as it stands, and nothing is read, touched or written beside it.
// PostgreSQL: the file starts with the custom-format mark
// "PGDMP", its bytes give the digest beside it when there is one (one without
// a digest passes: the caller asks, backupHasDigest), and pg_restore can read its table of contents (a file cut short
// further on is found by the restore, which then commits nothing).
// *tables (when given) gets the names of the tables the backup holds, in lower
// case. Returns false with *error set.
// The file beside the SQLite backup file that SQLite itself would read with
// it, so that the file alone is not the database it holds, and in *reason
// (when given) why, in a sentence for the user: a hot rollback journal
// ("-journal" that starts with a journal header: a write was half-way when
// the file was copied, and the file holds part of it), or a write-ahead file
// with a valid header and a valid commit frame ("-wal": committed changes that
// are not in the file yet); also one that cannot be read, and a write-ahead
// file of a format version SQLite does not open. Empty when there is none: a
// side file SQLite passes by (an empty journal, one whose header is cleared,
// text without a journal header; a write-ahead file without a valid header,
// or whose frames hold no valid commit) leaves the file whole as it stands.
// Such a backup is never restored: the file alone would be half a transaction
// or lack committed rows, and whether that journal belongs to this file (and
// not to an earlier file of the name) cannot be told.
QString sqliteBackupSideFile(const QString& file, QString* reason = nullptr);

bool inspectBackup(Engine engine, const QString& file, QStringList* tables, QString* error, Stop* stop = nullptr);

// Replaces the content of the database that cn is connected to with the backup
// in file: afterwards the database holds the backup's tables with their rows,
// and no other table (a table the backup lacks is not kept with today's rows).
// The file is checked with inspectBackup first; a file that is not a backup of
// this engine leaves the database untouched, and so does one without its
// digest unless unchecked is Unchecked::Confirmed. SQLite: the backup API from the
// file into the live database; the file is read alone, as inspectBackup reads
// it (a file with a journal of its own beside it is refused), and the bytes
// checked are the bytes copied. PostgreSQL: pg_restore turns the backup into
// statements that stream through this process into psql, never into a file
// (a backup holds every patient); psql in one transaction locks every table,
// drops the tables of the database's schema that the backup lacks and drops
// and recreates the backup's objects, and commits only after pg_restore has
// read the whole backup: a failure at any step, a backup cut short, or this
// process killed half-way undoes it all. cn must not be inside a transaction.
// SQLite: a disk without room for the backup's pages twice over (once in the
// write-ahead log, once merged into the database file, less what the file
// already holds) is refused before anything is written; after the copy the log
// is merged into the file at once, and a merge that fails (the disk filled
// meanwhile) is a failure: the database then holds the backup in its log, and
// *changed (when given) is set. Returns false with *error set.
bool restoreDatabase(Connection& cn, const QString& file, Unchecked unchecked, QString* error, Stop* stop = nullptr,
                     bool* changed = nullptr);

// The PostgreSQL client program name ("pg_dump", "pg_restore", "psql"): found on
// PATH, else in the newest /usr/lib/postgresql/<version>/bin. Empty when none.
QString postgresTool(const QString& name);

// Longest wait for a PostgreSQL client program (milliseconds); longer runs are
// stopped and reported as failures.
inline constexpr int kToolTimeoutMs = 30 * 60 * 1000;

} // namespace db
