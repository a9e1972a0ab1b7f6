#include "platform/process/keptfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QRandomGenerator>
#include <QUuid>

#include <cerrno>
#include <cstdlib>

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
        if (m_fd < 0) {
            // A folder nobody of the user may write: nothing to guard.
            m_readOnly = errno == EROFS || errno == EACCES || errno == EPERM;
            return;
        }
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
    bool readOnly() const { return m_readOnly; }

private:
    int m_fd = -1;
    bool m_locked = false;
    bool m_readOnly = false;
};

enum class Read { Records, Damaged, NotOpened };

// Reads the file (the caller holds the lock): Damaged when it is there and
// is not an array of records; NotOpened when it is there and cannot be read
// (no permission, a read error, no file).
Read readRecords(const QString& path, const std::function<bool(const QJsonObject&)>& valid, QJsonArray& out)
{
    out = {};
    QFile f(path);
    if (!f.exists())
        return Read::Records;
    if (!f.open(QIODevice::ReadOnly))
        return Read::NotOpened;
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return Read::NotOpened;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return Read::Damaged;
    for (const QJsonValue& v : doc.array())
        if (!v.isObject() || (valid && !valid(v.toObject())))
            return Read::Damaged;
    out = doc.array();
    return Read::Records;
}

// Writes all of data to fd: false when any write fails or writes less.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Syncs the folder at path to the disk (a rename or a removal in it): false
// when it cannot be opened or synced.
bool syncFolder(const QString& path)
{
    const int dir = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = ::fsync(dir) == 0;
    return ::close(dir) == 0 && synced;
}

// Writes the file whole beside it, synced to the disk, and renames it into
// place, the folder synced after it; no records: the file goes. Every step
// is checked: a disk that is full or fails leaves the old file as it was and
// gives false, never a file that says less than it was given.
bool writeRecords(const QString& path, const QJsonArray& records)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (records.isEmpty()) {
        if (!QFile::exists(path))
            return true;
        return ::unlink(QFile::encodeName(path).constData()) == 0 && syncFolder(folder);
    }
    const QByteArray data = QJsonDocument(records).toJson();
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".new-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600: the user's own
    if (fd < 0)
        return false;
    bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    written = written && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!written) {
        ::unlink(temp.constData());
        return false;
    }
    // The rename reaches the disk with the folder.
    return syncFolder(folder);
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

File::File(QString path, std::function<bool(const QJsonObject&)> valid, bool keepWhole)
    : m_path(std::move(path)), m_valid(std::move(valid)), m_keepWhole(keepWhole)
{
}

bool File::change(const std::function<bool(QJsonArray&)>& change, Outcome* outcome) const
{
    Outcome ignored = Outcome::Done;
    Outcome& out = outcome ? *outcome : ignored;
    out = Outcome::NotRead;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const ChangeLock lock(m_path);
    if (!lock.locked() && !lock.readOnly())
        return false;
    QJsonArray records;
    bool setAsideNow = false;
    switch (readRecords(m_path, m_valid, records)) {
    case Read::Records:
        break;
    case Read::NotOpened:
        return false;
    case Read::Damaged: {
        // A folder nobody may write cannot take it aside.
        if (!lock.locked() || !setAside(m_path))
            return false;
        records = {};
        if (m_keepWhole)
            for (const QJsonObject& o : readableObjects(gSetAside.last().second, m_valid))
                records << o;
        setAsideNow = true;
        break;
    }
    }
    out = Outcome::Done;
    if (!change(records) && !setAsideNow)
        return true;
    if (lock.locked() && writeRecords(m_path, records))
        return true;
    out = Outcome::NotWritten;
    return false;
}

bool File::read(QJsonArray& out, Outcome* outcome) const
{
    return change(
        [&](QJsonArray& records) {
            out = records;
            return false;
        },
        outcome);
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

QStringList untoldSetAside(const QString& path)
{
    const QFileInfo file(path);
    QStringList found;
    const QStringList names = QDir(file.absolutePath())
                                  .entryList({file.fileName() + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (!name.endsWith(QLatin1String(".told")))
            found << file.absoluteDir().filePath(name);
    return found;
}

QString told(const QString& aside)
{
    const QString name = aside + QStringLiteral(".told");
    return !QFile::exists(name) && QFile::rename(aside, name) ? name : aside;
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
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT && errno != ENOTDIR;  // another user's file: it cannot tell
    bool alive = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        alive = false;
        ::unlink(path.constData());
    }
    ::close(fd);
    return alive;
}

namespace {

// The bytes the owner locks lie in [2^52, 2^62): far beyond the bytes a
// database engine locks in its own file (SQLite's sit at 1 GiB).
constexpr qint64 kFirstOwnerByte = qint64(1) << 52;
constexpr qint64 kOwnerBytes = (qint64(1) << 62) - kFirstOwnerByte;

struct FileOwner {
    QString token;
    int fd = -1;
};
QHash<QString, FileOwner> gFileOwners;  // by the file's real path, held for the process's life

QString realPath(const QString& file)
{
    const QFileInfo info(file);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

// The byte a token names; -1 when it names none.
qint64 ownerByte(const QString& token)
{
    bool ok = false;
    const qint64 byte = token.toLongLong(&ok);
    return ok && byte >= kFirstOwnerByte && byte - kFirstOwnerByte < kOwnerBytes ? byte : -1;
}

struct flock byteLock(short type, qint64 byte)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(byte);
    l.l_len = 1;
    return l;
}

// A descriptor of file for the owner locks, opened once and never closed:
// closing any descriptor of a file lets go every POSIX lock the process
// holds on it, among them a database engine's own (SQLite's on its
// database file). -1 when the file cannot be opened (tried again next time).
QHash<QString, int> gLockFds;  // by the file's real path

int openForLocks(const QString& real)
{
    const auto found = gLockFds.constFind(real);
    if (found != gLockFds.cend())
        return *found;
    const int fd = ::open(QFile::encodeName(real).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        gLockFds.insert(real, fd);
    return fd;
}

} // namespace

// The lock this process holds on file, looked up by the name given or by
// its real path; end() when none.
QHash<QString, FileOwner>::const_iterator heldOn(const QString& file)
{
    const auto given = gFileOwners.constFind(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    return given != gFileOwners.cend() ? given : gFileOwners.constFind(realPath(file));
}

QString fileOwnerToken(const QString& file)
{
    const QString key = realPath(file);
    const auto found = heldOn(file);
    if (found != gFileOwners.cend())
        return found->token;
    const int fd = openForLocks(key);
    if (fd < 0)
        return {};
    // A read lock: a descriptor open for reading takes it, and any other
    // process's test for a write lock meets it.
    for (int tries = 0; tries < 8; ++tries) {
        const qint64 byte = kFirstOwnerByte + qint64(QRandomGenerator::system()->bounded(quint64(kOwnerBytes)));
        struct flock test = byteLock(F_WRLCK, byte);
        if (::fcntl(fd, F_OFD_GETLK, &test) != 0)
            break;
        if (test.l_type != F_UNLCK)
            continue;  // another process's byte
        struct flock hold = byteLock(F_RDLCK, byte);
        if (::fcntl(fd, F_OFD_SETLK, &hold) != 0)
            break;
        FileOwner o;
        o.token = QString::number(byte);
        o.fd = fd;
        // Under the name given too: the file may be moved or its links
        // changed while the process holds it.
        gFileOwners.insert(key, o);
        gFileOwners.insert(QDir::cleanPath(QFileInfo(file).absoluteFilePath()), o);
        return o.token;
    }
    return {};
}

bool fileOwnerAlive(const QString& file, const QString& token)
{
    const QString key = realPath(file);
    const auto found = heldOn(file);
    if (found != gFileOwners.cend() && found->token == token)
        return true;
    const qint64 byte = ownerByte(token);
    if (byte < 0)
        return false;
    const int fd = found != gFileOwners.cend() ? found->fd : openForLocks(key);
    if (fd < 0)
        return true;
    // This process's own descriptor does not meet its own lock, which is
    // another byte; every other process's lock on the byte it does.
    struct flock test = byteLock(F_WRLCK, byte);
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &test) == 0;
    return !asked || test.l_type != F_UNLCK;
}

} // namespace keptfile
