/*
 * Allows one running copy per database by holding a QLockFile named after it. acquire() resolves
 * the connection string to a database identity, hashes that into a file name and tries the lock
 * once, without waiting. The lock stays in m_lock until release(), another acquire() or
 * destruction.
 */
#include "main/singleinstance.h"

#include "platform/db/datasource.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// What makes two data sources the same database.
QString identityOf(const QString& strConnect)
{
    db::DataSource ds;
    QString error;
    // An unresolved string still yields an identity, so equal strings, apart from case and outer
    // blanks, share a lock.
    if (!db::resolveDataSource(strConnect, &ds, &error))
        return QStringLiteral("unresolved:") + strConnect.trimmed().toUpper();
    if (ds.engine == db::Engine::SQLite) {
        const QFileInfo file(ds.database);
        const QString canonical = file.canonicalFilePath();
        // canonicalFilePath() is empty for a file that does not exist; otherwise it makes links to
        // one file count as one database.
        return QStringLiteral("sqlite:") + (canonical.isEmpty() ? file.absoluteFilePath() : canonical);
    }
    return QStringLiteral("postgresql:%1:%2/%3").arg(ds.host).arg(ds.port).arg(ds.database);
}

QString lockFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

// Defined here because unique_ptr needs the complete QLockFile type to delete it.
SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFileFor(const QString& strConnect)
{
    const QByteArray hash =
        QCryptographicHash::hash(identityOf(strConnect).toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return QDir(lockFolder()).filePath(QStringLiteral("korvo-%1.lock").arg(QString::fromLatin1(hash)));
}

SingleInstance::Result SingleInstance::acquire(const QString& strConnect)
{
    // A lock still held here would make a second attempt on the same file fail.
    release();
    QDir().mkpath(lockFolder());
    auto lock = std::make_unique<QLockFile>(lockFileFor(strConnect));
    // A running copy holds its lock for hours: the lock is stale only when the
    // process it names is gone, never because of its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return Acquired;
    }
    return lock->error() == QLockFile::LockFailedError ? AlreadyRunning : Unchecked;
}

void SingleInstance::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool SingleInstance::held() const
{
    return m_lock && m_lock->isLocked();
}

SingleInstance& SingleInstance::process()
{
    static SingleInstance instance;
    return instance;
}
