#pragma once
// The run state of the settings row (SYS_OPE.exitf): the start of a set-up
// clinic marks the program as running (0), and an orderly end records the
// exit (1). Once this run has marked itself as running, every end that closes
// the database in order records the exit, whatever window is up: the main
// window's confirmed close, an end from outside, and an end of the start
// itself.

#include "common/mdlDB.h"

// A new start: this run has marked nothing yet.
void GsubForgetRunning();

// Marks the program as running ("UPDATE SYS_OPE SET exitf = 0"): -1, or what
// GfncExecute returned (0 logged, kBusy).
int GfncMarkRunning();

// Whether this run has marked itself as running and not recorded its exit
// since.
bool GfncRunningMarked();

// Records the exit in the settings row read for it (rs: "SELECT * FROM
// SYS_OPE" with a keyset cursor, pessimistic), and closes it. Throws
// db::Error.
void GsubRecordExit(RecordsetPtr& rs);

// Reads the settings row and records the exit: -1, or what the open returned
// (0 logged, kBusy). Throws db::Error when the row cannot be written.
int GfncRecordExit();

// An end that the main window does not close (one before the main window
// has taken over: the start, the first set-up, an end from outside meanwhile;
// or the connection still open once its close has decided) closes the main
// connection here: the steps every end runs while the database is open
// (ProgramEnd), the exit recorded when this run marked itself as running and
// has not recorded it since, then the disconnect. Nothing is done when the
// connection is not open.
void GsubCloseWithoutMainWindow();
