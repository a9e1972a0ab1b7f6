/*
 * Turns a connection string into a filled DataSource in one pass: the name is cut out of the
 * string, the settings file is located, and the section of that name is read and checked against
 * its driver. The result is built in a local value and copied to the caller only on success, so a
 * failure leaves *out as it was and sets *error. Nothing is cached: each call reads the
 * environment and the file's settings anew.
 */
#include "platform/db/datasource.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace db {

QString dataSourcesFile()
{
    // A variable set to an empty text counts as not set.
    const QString env = qEnvironmentVariable("KORVO_DATASOURCES");
    if (!env.isEmpty())
        return env;
    return QDir::homePath() + QStringLiteral("/.config/korvo/datasources.ini");
}

QString defaultSqliteFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/korvo/Korvo.db");
}

static QString dsnName(const QString& connectionString)
{
    // DSN must start the string or follow a semicolon, so a longer key that ends in DSN does not
    // match. "uid=a; dsn = KORVO ;" gives "KORVO".
    static const QRegularExpression re(QStringLiteral("(?:^|;)\\s*DSN\\s*=\\s*([^;]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(connectionString);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

bool resolveDataSource(const QString& connectionString, DataSource* out, QString* error)
{
    const QString name = dsnName(connectionString);
    if (name.isEmpty()) {
        *error = QStringLiteral("データソース名がありません: ") + connectionString;
        return false;
    }
    DataSource ds;
    ds.name = name;
    const QString file = dataSourcesFile();
    const QFileInfo info(file);
    // This also holds for a path from the environment: if it names no file, the default under the
    // home folder is not tried.
    if (!info.exists()) {
        ds.engine = Engine::SQLite;
        ds.database = defaultSqliteFile();
        *out = ds;
        return true;
    }
    if (!info.isReadable()) {
        *error = QStringLiteral("データソースの設定を読めません: ") + file;
        return false;
    }
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("データソースの設定を読めません: ") + file;
        return false;
    }
    // Section names are matched ignoring case, as ODBC names are.
    QString section;
    // Of sections that differ only in case, the last one listed wins.
    for (const QString& group : ini.childGroups())
        if (group.compare(name, Qt::CaseInsensitive) == 0)
            section = group;
    if (section.isEmpty()) {
        *error = QStringLiteral("データソース %1 が %2 にありません").arg(name, file);
        return false;
    }
    ini.beginGroup(section);
    const QString driver = ini.value(QStringLiteral("Driver")).toString().trimmed();
    ds.database = ini.value(QStringLiteral("Database")).toString().trimmed();
    ds.host = ini.value(QStringLiteral("Host")).toString().trimmed();
    // Text that is no number reads as 0.
    ds.port = ini.value(QStringLiteral("Port"), 0).toInt();
    ds.user = ini.value(QStringLiteral("User")).toString().trimmed();
    ds.busyTimeoutMs = ini.value(QStringLiteral("BusyTimeout"), ds.busyTimeoutMs).toInt();
    ini.endGroup();
    if (driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        ds.engine = Engine::SQLite;
        // Only a leading "~/" is expanded; mid(1) keeps the slash, so "~/a.db" becomes the home
        // folder plus "/a.db".
        if (ds.database.isEmpty())
            ds.database = defaultSqliteFile();
        else if (ds.database.startsWith(QLatin1String("~/")))
            ds.database = QDir::homePath() + ds.database.mid(1);
    } else if (driver.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        ds.engine = Engine::PostgreSQL;
        if (ds.database.isEmpty()) {
            *error = QStringLiteral("データソース %1 にデータベース名がありません").arg(name);
            return false;
        }
    } else {
        *error = QStringLiteral("データソース %1 のドライバ \"%2\" は使えません").arg(name, driver);
        return false;
    }
    *out = ds;
    return true;
}

} // namespace db
