#include "platform/process/keptfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace keptfile {

namespace {

QList<QPair<QString, QString>> gSetAside;  // (file, its new name) set aside, not yet taken

// The lock every process of the user takes to change a file: an exclusive
// flock on a side file. Held for a read and a write only; a process frozen
// while it holds the lock is waited for ten seconds at most.
class ChangeLock {
public:
    explicit ChangeLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      0600);
        if (m_fd < 0)
            return;
        for (int waited = 0; waited < 10000; waited += 20) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            QThread::msleep(20);
        }
    }
    ~ChangeLock()
    {
        if (m_fd >= 0) {
            if (m_locked)
                ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    bool locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Reads the file (the caller holds the lock): false when it is there and is
// not an array of records.
bool readRecords(const QString& path, const std::function<bool(const QJsonObject&)>& valid, QJsonArray& out)
{
    out = {};
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    for (const QJsonValue& v : doc.array())
        if (!v.isObject() || (valid && !valid(v.toObject())))
            return false;
    out = doc.array();
    return true;
}

// Writes the file whole and renames it into place, synced to the disk; no
// records: the file goes.
bool writeRecords(const QString& path, const QJsonArray& records)
{
    if (records.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(records).toJson());
    if (!f.commit())  // written and synced, then renamed
        return false;
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Moves a damaged file aside under a name of its own: false when it could
// not be moved (it is then never overwritten).
bool setAside(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = base;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = base + QLatin1Char('~') + QString::number(n);
    if (!QFile::rename(path, aside))
        return false;
    gSetAside.append({path, aside});
    return true;
}

QString ownerLockPath(const QString& folder, const QString& token)
{
    return folder + QStringLiteral("/owner-") + token + QStringLiteral(".lock");
}

// A token names a lock file: nothing but what ownerToken() makes.
bool wellFormed(const QString& token)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(token).hasMatch();
}

struct Owner {
    QString token;
    int fd = -1;
};
QHash<QString, Owner> gOwners;  // by folder, held for the process's life

} // namespace

File::File(QString path, std::function<bool(const QJsonObject&)> valid)
    : m_path(std::move(path)), m_valid(std::move(valid))
{
}

bool File::change(const std::function<bool(QJsonArray&)>& change) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const ChangeLock lock(m_path);
    if (!lock.locked())
        return false;
    QJsonArray records;
    bool setAsideNow = false;
    if (!readRecords(m_path, m_valid, records)) {
        if (!setAside(m_path))
            return false;
        records = {};
        setAsideNow = true;
    }
    if (!change(records) && !setAsideNow)
        return true;
    return writeRecords(m_path, records);
}

bool File::read(QJsonArray& out) const
{
    return change([&](QJsonArray& records) {
        out = records;
        return false;
    });
}

QStringList File::takeSetAside() const
{
    QStringList taken;
    gSetAside.removeIf([&](const QPair<QString, QString>& a) {
        if (a.first != m_path)
            return false;
        taken << a.second;
        return true;
    });
    return taken;
}

QList<QJsonObject> readableObjects(const QString& path, const std::function<bool(const QJsonObject&)>& wanted)
{
    QList<QJsonObject> found;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return found;
    const QByteArray text = f.readAll();
    const qsizetype n = text.size();
    // From each opening brace, the text up to the brace that closes it (braces
    // inside strings aside) is tried as one object: a damaged stretch spoils
    // only the objects it stands in.
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) != '{')
            continue;
        int depth = 0;
        bool inString = false;
        qsizetype end = -1;
        for (qsizetype j = i; j < n && end < 0; ++j) {
            const char c = text.at(j);
            if (inString) {
                if (c == '\\')
                    ++j;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                end = j;
            }
        }
        if (end < 0)
            continue;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text.mid(i, end - i + 1), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject() || (wanted && !wanted(doc.object())))
            continue;
        found << doc.object();
        i = end;
    }
    return found;
}

QString ownerToken(const QString& folder)
{
    const QString key = QDir::cleanPath(QDir(folder).absolutePath());
    const auto found = gOwners.constFind(key);
    if (found != gOwners.cend())
        return found->token;
    QDir().mkpath(key);
    Owner o;
    o.token = QUuid::createUuid().toString(QUuid::Id128);
    o.fd = ::open(QFile::encodeName(ownerLockPath(key, o.token)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (o.fd >= 0 && ::flock(o.fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(o.fd);
        o.fd = -1;
    }
    // Without its lock the token still names this process while it runs;
    // other processes then take its records as left by an ended owner, which
    // never loses them.
    gOwners.insert(key, o);
    return o.token;
}

bool ownerAlive(const QString& folder, const QString& token)
{
    const QString key = QDir::cleanPath(QDir(folder).absolutePath());
    const auto found = gOwners.constFind(key);
    if (found != gOwners.cend() && found->token == token)
        return true;
    if (!wellFormed(token))
        return false;
    const QByteArray path = QFile::encodeName(ownerLockPath(key, token));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool alive = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        alive = false;
        ::unlink(path.constData());
    }
    ::close(fd);
    return alive;
}

} // namespace keptfile
