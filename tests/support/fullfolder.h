#pragma once
// A folder on a disk that is full, or that cannot be written, for the
// program's own files (the kept records of the mail and of cut bookings)
// while the database goes on as usual.
//
// Where the test may mount, the folder is a small file system of its own
// (tmpfs) in a mount namespace of the test's thread, so that nothing outside
// the test sees it and it goes with the test's process; fill() writes a file
// until the disk has no room left (ENOSPC), release() removes it. Elsewhere
// the process's file size limit stands in for the full disk from fill() to
// release(): every write to a file fails (EFBIG, SIGXFSZ ignored). That limit
// holds for every file of the process, the SQLite database included, so a
// test that writes to SQLite while the folder is full asks mounted() first.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

class FullFolder {
public:
    FullFolder()
    {
        if (!m_dir.isValid())
            return;
        m_path = QDir(m_dir.path()).filePath(QStringLiteral("full"));
        if (!QDir().mkpath(m_path))
            return;
        m_mounted = ownNamespace()
                    && ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                               "size=64k,mode=0700")
                           == 0;
        m_ok = true;
    }
    ~FullFolder()
    {
        release();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool ok() const { return m_ok; }
    // Whether the folder is a file system of its own (else the size limit).
    bool mounted() const { return m_mounted; }
    const QString& path() const { return m_path; }

    // From here on no write to the folder finds room.
    bool fill()
    {
        if (!m_ok || m_full)
            return m_full;
        if (m_mounted) {
            const QByteArray filler = QFile::encodeName(m_path + QStringLiteral("/filler"));
            const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            const QByteArray block(4096, 'x');
            ssize_t n = 0;
            while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
            }
            const bool noRoom = n < 0 && errno == ENOSPC;
            ::close(fd);
            m_full = noRoom;
            return m_full;
        }
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &m_oldLimit) != 0)
            return false;
        rlimit none = m_oldLimit;
        none.rlim_cur = 0;
        m_full = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
        return m_full;
    }

    // From here on nothing in the folder can be written: a read-only view of
    // it mounted over it (files the process holds open for writing keep the
    // file system itself from going read-only), or (elsewhere) the folder
    // without its write permission, which binds every user but root (false
    // for root there).
    bool makeReadOnly()
    {
        if (!m_ok || m_readOnly)
            return m_readOnly;
        if (m_mounted) {
            const QByteArray path = QFile::encodeName(m_path);
            m_readOnly = ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (m_readOnly
                && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                ::umount2(path.constData(), MNT_DETACH);
                m_readOnly = false;
            }
        } else
            m_readOnly = ::geteuid() != 0
                         && QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        return m_readOnly;
    }

    // The folder writable again.
    void makeWritable()
    {
        if (!m_readOnly)
            return;
        m_readOnly = false;
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);  // the view only
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The room back.
    void release()
    {
        makeWritable();
        if (!m_full)
            return;
        m_full = false;
        if (m_mounted) {
            ::unlink(QFile::encodeName(m_path + QStringLiteral("/filler")).constData());
            return;
        }
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // This thread in a mount namespace of its own whose mounts reach no other
    // (once per process): false where the test may not.
    static bool ownNamespace()
    {
        static const bool own = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return false;
            return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        return own;
    }

    QTemporaryDir m_dir;
    QString m_path;
    bool m_ok = false;
    bool m_mounted = false;
    bool m_full = false;
    bool m_readOnly = false;
    rlimit m_oldLimit{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace testsupport
