#pragma once
// A file of records a program keeps on this machine's disk while what they
// stand for is out of the database's hands (a mail handed to the server, a
// booking cut from its frames): a JSON array of objects.
//
// Every process of the user changes the file under one lock (a side file
// "<file>.lock", flock, which the system lets go when its process ends):
// read, change, write whole (synced to the disk) and rename into place as one
// step, so that a kill or a power cut leaves the old file or the new one,
// never a part. A file that cannot be read as records is moved aside whole
// ("<file>.damaged-yyyyMMddHHmmss") and never overwritten; the names it was
// set aside as wait in takeSetAside() for the program to tell the user. A
// file that cannot be opened at all is not damaged: it stays where it is and
// the change is refused (NotRead). A folder that no process of the user may
// write (mounted read-only, or without the write permission) takes no lock:
// its file is read as it stands, since nobody can change it, and every
// change of it fails (NotWritten).
//
// Who owns a record is told by a lock its living owner holds
// (ownerToken / ownerAlive), never by a process id, which the system hands
// to another program once its owner has ended.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace keptfile {

// What became of a change.
enum class Outcome {
    Done,        // read, and written where it changed anything
    NotRead,     // the records could not be read: change was not called
    NotWritten,  // change ran on the records read, its write failed
};

class File {
public:
    // valid, when given, says whether one object is a record: a file holding
    // anything else is damaged and set aside as a whole. keepWhole: the
    // records of a damaged file that valid accepts whole (readableObjects)
    // are what change starts from, instead of none, so that a damaged
    // stretch loses only the records it stands in.
    explicit File(QString path, std::function<bool(const QJsonObject&)> valid = {}, bool keepWhole = false);

    const QString& path() const { return m_path; }

    // Reads, changes and writes the file as one step under the lock. change
    // returns whether it changed the records; unchanged records are not
    // written, and no records at all remove the file. A damaged file is set
    // aside before change starts from no records. false: the lock could not
    // be taken (ten seconds), the file could not be set aside, or a step of
    // the write failed (a write short of the whole, the sync of the file or
    // of its folder, the rename: a full disk among others). The old file then
    // stands as it was, but for a folder that failed its sync after the
    // rename, where the new one may stand. outcome, when given, tells which.
    bool change(const std::function<bool(QJsonArray&)>& change, Outcome* outcome = nullptr) const;

    // The records as they stand (a damaged file set aside reads as none, or
    // as its whole records with keepWhole). false as change() does.
    bool read(QJsonArray& out, Outcome* outcome = nullptr) const;

    // The files this file was set aside as since the last call, in order.
    QStringList takeSetAside() const;

private:
    QString m_path;
    std::function<bool(const QJsonObject&)> m_valid;
    bool m_keepWhole = false;
};

// file.change() over records of the program's own type T: each object read
// with fromJson, the list given to change, and written back with toJson when
// change says it changed it.
template <typename T, typename FromJson, typename ToJson>
bool changeRecords(const File& file, FromJson fromJson, ToJson toJson,
                   const std::function<bool(QList<T>&)>& change, Outcome* outcome = nullptr)
{
    return file.change([&](QJsonArray& a) {
        QList<T> records;
        for (const QJsonValue& v : std::as_const(a))
            records << fromJson(v.toObject());
        if (!change(records))
            return false;
        a = {};
        for (const T& k : std::as_const(records))
            a << toJson(k);
        return true;
    }, outcome);
}

// The files path was set aside as, by any process, that no process has told
// yet (see told()), oldest first.
QStringList untoldSetAside(const QString& path);
// Notes that the file aside, set aside before, has been told to the user: it
// is renamed to "<aside>.told", which untoldSetAside() passes over. The name
// it has afterwards (aside itself when it could not be renamed).
QString told(const QString& aside);

// The objects still readable in a file that cannot be read as records (one
// set aside): each whole JSON object in its text that wanted accepts, outside
// the objects accepted before it, in the order they stand, however the text
// around them is damaged. None when the file cannot be opened.
QList<QJsonObject> readableObjects(const QString& path, const std::function<bool(const QJsonObject&)>& wanted);

// This process's owner token: a lock held from the first call until the
// process ends, in the folder given (created when missing). Each folder has
// its own token; the same folder gives the same token for the process's life.
QString ownerToken(const QString& folder);
// Whether the owner of the token still runs: its lock is held. A token of
// this process is alive; a token whose lock file is gone or free is not (its
// lock file is then removed). A lock file this process may not open (another
// user's) cannot tell: its owner counts as alive.
bool ownerAlive(const QString& folder, const QString& token);

// This process's owner token on file itself: a lock on one byte of the file
// (an open-file-description lock on a byte far beyond anything the file's
// own users lock), held from the first call until the process ends. It
// needs nothing beside the file: every process that may read the file, of
// any user, sees it; it stays with the file when the file is moved or
// renamed and when the folders beside it are removed. The same file gives the
// same token for the process's life. Empty when no lock can be taken (the
// file cannot be opened, or its file system takes no locks). The process
// keeps one descriptor of the file open for good (closing one would let go
// the POSIX locks the process holds on the file, a database engine's too).
QString fileOwnerToken(const QString& file);
// Whether the owner of the token on file still runs: it holds its lock. A
// token of this process on the same file is alive; one that no process
// holds, or that names no lock, is not. A file that cannot be opened cannot
// tell: the owner counts as alive.
bool fileOwnerAlive(const QString& file, const QString& token);

} // namespace keptfile
