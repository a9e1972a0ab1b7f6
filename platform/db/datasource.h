#pragma once
// Resolution of a data source name ("DSN=KORVO;") to the engine and the database
// it names, from datasources.ini.

#include <QString>

namespace db {

enum class Engine { SQLite, PostgreSQL };

struct DataSource {
    QString name;
    Engine engine = Engine::SQLite;
    QString database;      // SQLite: the file; PostgreSQL: the database name
    QString host;          // PostgreSQL: host name or socket folder
    int port = 0;          // PostgreSQL: 0 = libpq default
    QString user;          // PostgreSQL: empty = libpq default
    int busyTimeoutMs = 5000;
};

// The file that lists the data sources: $KORVO_DATASOURCES, else
// ~/.config/korvo/datasources.ini.
QString dataSourcesFile();

// The embedded default database: ~/.local/share/korvo/Korvo.db.
QString defaultSqliteFile();

// Resolves "DSN=NAME;" (the trailing semicolon is optional). Without a
// datasources.ini, every name resolves to the embedded SQLite default. A file
// that exists but cannot be read, has no section for the name, or names an
// unknown driver is an error (the text goes to *error).
bool resolveDataSource(const QString& connectionString, DataSource* out, QString* error);

} // namespace db
