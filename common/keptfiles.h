#pragma once
// Where the program keeps, on this machine's disk, what waits for the database
// of gadoCn (platform/process/keptfile.h): one file per kind, user and
// database, under the user's data folder (tests may set the folder). The name
// says where the database is (engine, host, port, database: no login in it).

#include <QString>

// "<folder>/<prefix><tag of the database>.json".
QString GfncKeptFilePath(const QString& prefix);
// The folder of the kept files ("<user data>/korvo" unless set).
QString GfncKeptFolder();
// Tests: another folder; empty restores the user's data folder.
void GsubSetKeptFolder(const QString& folder);
