#include "setuptool/builddb.h"

#include "platform/db/connection.h"
#include "platform/db/script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

QString defaultScriptFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/korvo.sql");
}

QString bundledScript()
{
    QFile file(QStringLiteral(":/korvo/korvo.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

static QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Creates the empty database file, readable and writable by its owner only
// whatever the umask: it holds the patients and the mail password. SQLite gives
// its -wal and -shm files the mode of the database file.
static void createPrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw db::Error(QStringLiteral("データベースを作成できません: %1 (%2)")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!ok)
        throw db::Error(QStringLiteral("データベースを作成できません: ") + path);
}

static db::DataSource adminSource(const db::DataSource& source)
{
    db::DataSource admin = source;
    admin.database = QStringLiteral("postgres");
    return admin;
}

static void createPostgresDatabase(const db::DataSource& source, bool replace)
{
    const db::DataSource admin = adminSource(source);
    db::Connection cn;
    cn.open(admin);
    const bool exists = !cn.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {source.database})
                             .isNull();
    // A database name cannot be bound; it is quoted as an identifier.
    const QString name = quoteIdentifier(source.database);
    if (exists) {
        if (!replace)
            throw db::Error(QStringLiteral("データベース %1 は既にあります").arg(source.database));
        cn.execute(QStringLiteral("DROP DATABASE ") + name);
    }
    cn.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
                   .arg(name));
}

bool buildDatabase(const db::DataSource& source, const QString& scriptFile, bool replace, QString* error)
{
    QFile file(scriptFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("セットアップスクリプトを開けません: ") + scriptFile;
        return false;
    }
    const QString script = QString::fromUtf8(file.readAll());
    bool created = false;
    try {
        if (source.engine == db::Engine::SQLite) {
            if (QFileInfo::exists(source.database)) {
                if (!replace)
                    throw db::Error(QStringLiteral("データベース %1 は既にあります").arg(source.database));
                for (const char* suffix : {"", "-wal", "-shm"})
                    QFile::remove(source.database + QString::fromLatin1(suffix));
            }
            QDir().mkpath(QFileInfo(source.database).absolutePath());
            createPrivateFile(source.database);
            created = true;
        } else {
            createPostgresDatabase(source, replace);
            created = true;
        }
        db::Connection cn;
        cn.open(source);
        db::runScript(cn, script);
        cn.close();
        return true;
    } catch (const db::Error& e) {
        // A database this build created is removed again, so that a failed build
        // can simply be repeated.
        if (created && source.engine == db::Engine::SQLite) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(source.database + QString::fromLatin1(suffix));
        } else if (created) {
            try {
                db::Connection admin;
                admin.open(adminSource(source));
                admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + quoteIdentifier(source.database));
            } catch (const db::Error&) {
            }
        }
        *error = e.text();
        return false;
    }
}

} // namespace setup
