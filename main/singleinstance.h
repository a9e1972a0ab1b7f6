#pragma once
// Only one copy of the program per user and data source. The copy that starts
// first holds a lock file in the user's runtime folder, named after the data
// source it opens; a second copy on the same data source finds the lock taken.
// A lock left behind by a copy that crashed names a process that no longer
// runs and does not block the next start.

#include <QString>

#include <memory>

class QLockFile;

class SingleInstance {
public:
    enum Result {
        Acquired,        // this copy is the only one
        AlreadyRunning,  // another running copy holds the lock
        Unchecked,       // the lock file could not be made; the start goes on
    };

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock of the data source of strConnect ("DSN=KORVO;"), held until
    // release() or the end of the process.
    Result acquire(const QString& strConnect);
    void release();
    bool held() const;

    // The lock file of a data source: per user, one per database.
    static QString lockFileFor(const QString& strConnect);

    // The lock of this process.
    static SingleInstance& process();

private:
    std::unique_ptr<QLockFile> m_lock;
};
