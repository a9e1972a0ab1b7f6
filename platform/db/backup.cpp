#include "platform/db/backup.h"

#include "platform/db/pglink.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QVersionNumber>
#include <QtEndian>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace db {

QString backupDigestFile(const QString& file)
{
    return file + QStringLiteral(".sha256");
}

namespace {

QString sqliteText(sqlite3* h)
{
    return h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("SQLite のメモリが不足しています");
}

sqlite3* sqliteHandle(Connection& cn)
{
    const QVariant v = cn.database().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

// A file opened (and closed again) with sqlite3_open_v2.
struct SqliteFile {
    sqlite3* h = nullptr;
    ~SqliteFile()
    {
        if (h)
            sqlite3_close_v2(h);
    }
    bool open(const QString& path, int flags, QString* error)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h, flags, nullptr);
        if (rc != SQLITE_OK) {
            *error = QStringLiteral("ファイルを開けません: %1 (%2)").arg(path, sqliteText(h));
            return false;
        }
        sqlite3_extended_result_codes(h, 1);
        return true;
    }
    bool close(QString* error)
    {
        const int rc = sqlite3_close(h);
        if (rc != SQLITE_OK) {
            *error = sqliteText(h);
            return false;
        }
        h = nullptr;
        return true;
    }
};

// Copies the whole database src into dest with the backup API. Busy or locked
// databases are retried until the deadline.
bool copyPages(sqlite3* dest, sqlite3* src, int waitMs, QString* error)
{
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
    if (!b) {
        *error = sqliteText(dest);
        return false;
    }
    const QDeadlineTimer deadline(qMax(waitMs, 100));
    int rc;
    for (;;) {
        rc = sqlite3_backup_step(b, -1);
        const int primary = rc & 0xff;
        if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && !deadline.hasExpired()) {
            QThread::msleep(50);
            continue;
        }
        break;
    }
    const int finish = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errstr(rc));
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
            *error = QStringLiteral("データベースが使用中です (%1)").arg(*error);
        return false;
    }
    if (finish != SQLITE_OK) {
        *error = sqliteText(dest);
        return false;
    }
    return true;
}

bool syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Whether stop asks the work to end now; then it is marked stopped and error
// says so.
bool stopNow(Stop* stop, QString* error)
{
    if (!stop || !stop->requested || !stop->requested())
        return false;
    stop->stopped = true;
    *error = QStringLiteral("終了の指示を受けたため中断しました");
    return true;
}

// The SHA-256 digest of a file's bytes, read in pieces (read(offset, buffer,
// size) gives size bytes from the offset on, false when they cannot be read).
bool digestOf(qint64 size, const std::function<bool(qint64, char*, int)>& read, QByteArray* digest, Stop* stop,
              QString* error)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 offset = 0; offset < size;) {
        if (stopNow(stop, error))
            return false;
        const int n = int(qMin<qint64>(buffer.size(), size - offset));
        if (!read(offset, buffer.data(), n)) {
            *error = QStringLiteral("ファイルを読めません");
            return false;
        }
        hash.addData(QByteArrayView(buffer.constData(), n));
        offset += n;
    }
    *digest = hash.result();
    return true;
}

// Reads bytes of the open file f, for digestOf.
std::function<bool(qint64, char*, int)> readerOf(QFile& f)
{
    return [&f](qint64 offset, char* buffer, int n) { return f.seek(offset) && f.read(buffer, n) == n; };
}

bool fileDigest(const QString& path, QByteArray* digest, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("ファイルを読めません: %1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    return digestOf(f.size(), readerOf(f), digest, nullptr, error);
}

// The files a backup's SQLite copy may leave beside its temporary file.
constexpr const char* kPartSuffixes[] = {"", "-journal", "-wal", "-shm"};
// The journal files SQLite keeps beside a database file of the same name.
constexpr const char* kSideSuffixes[] = {"-journal", "-wal", "-shm"};

// A file written under a temporary name beside its final name and renamed to
// it only by commit(); until then (and when commit is never reached) the final
// file is left as it was and the temporary file is removed. The file is
// readable and writable by its owner only, whatever the umask: a backup holds
// every patient of the clinic.
//
// While it is written the temporary file is locked (flock). A backup that was
// killed half-way leaves its temporary file unlocked: the next backup to the
// same file removes such leftovers before it starts, and never touches the
// temporary file of a backup still running elsewhere.
class PendingFile {
public:
    bool create(const QString& target, QString* error)
    {
        const QFileInfo info(target);
        m_target = info.absoluteFilePath();
        const QString dir = info.absolutePath();
        if (!QFileInfo(dir).isDir()) {
            *error = QStringLiteral("フォルダがありません: ") + QDir::toNativeSeparators(dir);
            return false;
        }
        if (info.isDir()) {
            *error = QStringLiteral("同じ名前のフォルダがあります: ") + QDir::toNativeSeparators(m_target);
            return false;
        }
        removeLeftovers();
        QTemporaryFile tmp(m_target + QStringLiteral(".XXXXXX.part"));
        tmp.setAutoRemove(false);
        if (!tmp.open()) {
            *error = QStringLiteral("ファイルを作成できません: %1 (%2)").arg(QDir::toNativeSeparators(dir), tmp.errorString());
            return false;
        }
        m_path = tmp.fileName();
        // The lock lives on a duplicate of the file's descriptor: it stays when
        // the temporary file object closes.
        m_lock = ::fcntl(tmp.handle(), F_DUPFD_CLOEXEC, 0);
        tmp.close();
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0 || ::fchmod(m_lock, S_IRUSR | S_IWUSR) != 0) {
            *error = QStringLiteral("ファイルを作成できません: %1 (%2)")
                         .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }

    ~PendingFile()
    {
        if (!m_path.isEmpty() && !m_done) {
            for (const char* suffix : kPartSuffixes)
                QFile::remove(m_path + QLatin1String(suffix));
        }
        if (m_lock >= 0)
            ::close(m_lock);  // releases the lock
    }

    const QString& path() const { return m_path; }

    // Puts the file in place with its digest beside it (backupDigestFile).
    // The digest is written whole before the old file goes; the old digest
    // is removed before the new file takes the name, and the new one takes
    // its own name last: a stop between them leaves a file without a digest
    // (restored as one made by other tools), never a file beside the digest
    // of another.
    bool commit(QString* error)
    {
        if (!syncPath(m_path, false)) {
            *error = QStringLiteral("ファイルを書き込めません: %1 (%2)").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        QByteArray digest;
        if (!fileDigest(m_path, &digest, error))
            return false;
        const QString digestPath = backupDigestFile(m_target);
        QSaveFile digestFile(digestPath);
        if (!digestFile.open(QIODevice::WriteOnly)
            || digestFile.write(digest.toHex() + "  " + QFile::encodeName(QFileInfo(m_target).fileName()) + '\n') < 0
            || !digestFile.flush()) {
            *error = QStringLiteral("ファイルを書き込めません: %1 (%2)")
                         .arg(QDir::toNativeSeparators(digestPath), digestFile.errorString());
            return false;
        }
        if (QFileInfo::exists(digestPath) && !QFile::remove(digestPath)) {
            *error = QStringLiteral("ファイルを置き換えられません: ") + QDir::toNativeSeparators(digestPath);
            return false;
        }
        // rename() replaces the old file in one step: a reader sees either the
        // old backup or the new one, never a part of it.
        if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0) {
            *error = QStringLiteral("ファイルを置き換えられません: %1 (%2)")
                         .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_done = true;
        // A digest that cannot take its name leaves the backup without one:
        // it is then restored as a file of other tools is.
        digestFile.commit();
        // The journal files of the name's earlier file, if any (a copy made by
        // hand of a database in WAL mode, another program's journal), belong to
        // a file that is gone: beside the new backup they would only mislead
        // whoever opens it.
        for (const char* suffix : kSideSuffixes)
            QFile::remove(m_target + QLatin1String(suffix));
        syncPath(QFileInfo(m_target).absolutePath(), true);
        return true;
    }

private:
    // Removes the temporary files of earlier backups to the same file that
    // ended without finishing (killed, or the machine stopped): those whose lock
    // can be taken.
    void removeLeftovers() const
    {
        const QFileInfo target(m_target);
        static const QRegularExpression part(QStringLiteral("^\\.[A-Za-z0-9]{6}\\.part$"));
        const QString prefix = target.fileName();
        const QDir dir = target.absoluteDir();
        for (const QString& name : dir.entryList({prefix + QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden)) {
            if (!part.match(name.mid(prefix.size())).hasMatch())
                continue;
            const QString path = dir.filePath(name);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                for (const char* suffix : kPartSuffixes)
                    QFile::remove(path + QLatin1String(suffix));
            }
            ::close(fd);
        }
    }

    QString m_target;
    QString m_path;
    int m_lock = -1;
    bool m_done = false;
};

bool readHeader(const QString& file, qint64 size, QByteArray* header, QString* error)
{
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile()) {
        *error = QStringLiteral("ファイルがありません: ") + QDir::toNativeSeparators(file);
        return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("ファイルを開けません: %1 (%2)").arg(QDir::toNativeSeparators(file), f.errorString());
        return false;
    }
    *header = f.read(size);
    return true;
}

// --- SQLite -----------------------------------------------------------------

// Whether the file is as long as its header says: page size (bytes 16-17, 1
// standing for 65536) times page count (bytes 28-31). SQLite reads a missing
// end of the file as zeros, so a backup cut short by a few bytes or pages
// would otherwise open and be copied as a damaged database. The count is the
// one SQLite itself trusts: not zero, and written by the same change as the
// change counter (bytes 24-27 equal to bytes 92-95); every backup the program
// makes has it.
bool sqliteLengthAgrees(const QString& file, const QByteArray& header, qint64 actual, QString* error)
{
    const QString name = QDir::toNativeSeparators(file);
    if (header.size() < 100) {
        *error = QStringLiteral("バックアップファイルが途中で切れています: ") + name;
        return false;
    }
    quint32 pageSize = qFromBigEndian<quint16>(header.constData() + 16);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = qFromBigEndian<quint32>(header.constData() + 28);
    const bool sizeKnown = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0 && pages != 0
        && qFromBigEndian<quint32>(header.constData() + 24) == qFromBigEndian<quint32>(header.constData() + 92);
    if (!sizeKnown) {
        *error = QStringLiteral("バックアップファイルのヘッダーに大きさがありません: ") + name;
        return false;
    }
    const qint64 expected = qint64(pageSize) * pages;
    if (actual != expected) {
        *error = QStringLiteral("バックアップファイルが途中で切れているか、壊れています: %1（%2 バイトのはずが %3 バイト）")
                     .arg(name)
                     .arg(expected)
                     .arg(actual);
        return false;
    }
    return true;
}

// A backup file opened for reading as it stands on the disk, and nothing
// beside it. A file that SQLite would read together with a journal of its own
// (sqliteBackupSideFile) is refused before it is opened. Beside any other
// file, a "-journal" or "-wal" of the name holds nothing SQLite would read
// (an empty journal, one whose header is cleared or that has none, a
// write-ahead file without a valid header or without a valid commit frame). Opened immutable, SQLite reads the one file, takes no lock and
// leaves no file of its own beside it. The header and
// the length are read through the same open file, so that the bytes that are
// checked are the bytes that are copied, even when the file's name is given to
// a newer backup meanwhile.
struct BackupFile : SqliteFile {
    QByteArray header;  // the first 100 bytes (fewer for a shorter file)
    qint64 size = 0;

    bool open(const QString& file, QString* error)
    {
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile()) {
            *error = QStringLiteral("ファイルがありません: ") + QDir::toNativeSeparators(file);
            return false;
        }
        QString reason;
        if (const QString side = sqliteBackupSideFile(file, &reason); !side.isEmpty()) {
            *error = QStringLiteral("バックアップファイルの横に、書きかけの内容を持つファイルがあります: %1\n%2"
                                    "データベースの使用中にコピーされたファイルです。")
                         .arg(QDir::toNativeSeparators(side), reason);
            return false;
        }
        const QByteArray uri = "file://" + QFile::encodeName(info.absoluteFilePath()).toPercentEncoding("/")
            + "?immutable=1";
        if (sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            *error = QStringLiteral("ファイルを開けません: %1 (%2)").arg(QDir::toNativeSeparators(file), sqliteText(h));
            return false;
        }
        sqlite3_extended_result_codes(h, 1);
        sqlite3_file* fp = nullptr;
        sqlite3_int64 bytes = 0;
        char head[100] = {};
        if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &fp) != SQLITE_OK || !fp || !fp->pMethods
            || fp->pMethods->xFileSize(fp, &bytes) != SQLITE_OK) {
            *error = QStringLiteral("ファイルを読めません: ") + QDir::toNativeSeparators(file);
            return false;
        }
        const int wanted = int(qMin<sqlite3_int64>(bytes, sizeof head));
        if (wanted > 0 && fp->pMethods->xRead(fp, head, wanted, 0) != SQLITE_OK) {
            *error = QStringLiteral("ファイルを読めません: ") + QDir::toNativeSeparators(file);
            return false;
        }
        header = QByteArray(head, wanted);
        size = bytes;
        m_fp = fp;
        return true;
    }

    // Reads bytes of the open file, as SQLite reads them.
    bool read(qint64 offset, char* buffer, int n) const
    {
        return m_fp && m_fp->pMethods->xRead(m_fp, buffer, n, offset) == SQLITE_OK;
    }

private:
    sqlite3_file* m_fp = nullptr;
};

} // namespace

namespace {

// What SQLite reads of the files beside a database file when it opens it, by
// the rules of its file format: a rollback journal is played back only when it
// is hot, a write-ahead file only up to its last valid commit frame. Each
// function gives the reason SQLite would read the file with the database, or
// nothing when SQLite would pass it by (and remove it).

constexpr char kJournalMagic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};
constexpr quint32 kWalMagic = 0x377f0682;  // the last bit: checksums of big-endian words
constexpr quint32 kWalVersion = 3007000;
constexpr int kWalHeader = 32;
constexpr int kWalFrameHeader = 24;

const QString& unreadableSide()
{
    static const QString text = QStringLiteral("読めないため、書きかけの内容を持つかどうか確かめられません。");
    return text;
}

// A journal is hot when it is there and not empty, its first byte is not zero
// (a journal whose header is cleared is one of a finished transaction) and it
// starts with the journal header's magic number: without it, SQLite finds no
// header and rolls nothing back. (A journal of a database file of no bytes is
// discarded too.) The header alone makes it hot, without any page in it: it
// gives the size the file is cut back to.
QString hotJournal(const QString& journal)
{
    QFile f(journal);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        return unreadableSide();
    const QByteArray head = f.read(8);
    if (head.isEmpty() || head[0] == '\0')
        return {};
    if (head != QByteArray::fromRawData(kJournalMagic, 8))
        return {};
    return QStringLiteral("書きかけの書き込みを取り消すためのロールバックジャーナルです。"
                          "ファイルにはその書き込みの一部が入っています。");
}

// SQLite's checksum of a write-ahead file: over pairs of 32-bit words, read in
// the byte order the header's magic number names, added up from (s0, s1).
void walChecksum(const char* data, qsizetype size, bool bigEndian, quint32& s0, quint32& s1)
{
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

// A write-ahead file is read only when it is longer than its header, the
// header has the magic number, a page size of a power of two from 512 to 65536
// and its checksum; then SQLite takes its frames one after the other while each
// is valid (a page number, the header's salts, the running checksum) and uses
// them up to the last valid commit frame (one that gives the database's size).
// A file without a valid commit frame adds nothing to the database. A valid
// header of another version of the format is not opened at all.
QString liveWal(const QString& wal)
{
    QFile f(wal);
    if (!f.exists() || f.size() <= kWalHeader)
        return {};
    if (!f.open(QIODevice::ReadOnly))
        return unreadableSide();
    const QByteArray header = f.read(kWalHeader);
    if (header.size() < kWalHeader)
        return unreadableSide();
    const char* h = header.constData();
    const quint32 magic = qFromBigEndian<quint32>(h);
    const quint32 pageSize = qFromBigEndian<quint32>(h + 8);
    if ((magic & ~1u) != kWalMagic || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return {};
    const bool bigEndian = (magic & 1u) != 0;
    quint32 s0 = 0, s1 = 0;
    walChecksum(h, 24, bigEndian, s0, s1);
    if (s0 != qFromBigEndian<quint32>(h + 24) || s1 != qFromBigEndian<quint32>(h + 28))
        return {};
    if (qFromBigEndian<quint32>(h + 4) != kWalVersion)
        return QStringLiteral("この SQLite が読めない版の先行書き込みログ（WAL）です。");
    const QByteArray salts = header.mid(16, 8);
    for (;;) {
        const QByteArray frame = f.read(kWalFrameHeader + pageSize);
        if (frame.size() < qsizetype(kWalFrameHeader + pageSize))
            return {};
        const char* fr = frame.constData();
        if (qFromBigEndian<quint32>(fr) == 0 || frame.mid(8, 8) != salts)
            return {};
        walChecksum(fr, 8, bigEndian, s0, s1);
        walChecksum(fr + kWalFrameHeader, pageSize, bigEndian, s0, s1);
        if (s0 != qFromBigEndian<quint32>(fr + 16) || s1 != qFromBigEndian<quint32>(fr + 20))
            return {};
        if (qFromBigEndian<quint32>(fr + 4) != 0)
            return QStringLiteral("ファイルにまだ書き戻されていない、確定した変更を持つ先行書き込みログ（WAL）です。"
                                  "ファイルだけではその変更が欠けています。");
    }
}

} // namespace

QString sqliteBackupSideFile(const QString& file, QString* reason)
{
    // SQLite throws away what lies beside a database file of no bytes.
    if (QFileInfo(file).size() == 0)
        return {};
    for (const auto& [suffix, why] : {std::pair{"-journal", &hotJournal}, std::pair{"-wal", &liveWal}}) {
        const QString side = file + QLatin1String(suffix);
        if (const QString text = why(side); !text.isEmpty()) {
            if (reason)
                *reason = text;
            return side;
        }
    }
    return {};
}

namespace {

// Whether the backup is the one the program wrote: with a digest beside it
// (backupDigestFile), its bytes (size of them, read by read) must give that
// digest; a backup without one has nothing to check by and passes only when
// unchecked says the user confirmed it. A digest that cannot be read refuses
// the file.
bool digestAgrees(const QString& file, qint64 size, const std::function<bool(qint64, char*, int)>& read,
                  Unchecked unchecked, Stop* stop, QString* error)
{
    const QString digestPath = backupDigestFile(file);
    const QFileInfo info(digestPath);
    if (!info.exists()) {
        if (unchecked == Unchecked::Confirmed)
            return true;
        *error = QStringLiteral("バックアップファイルにチェック用ファイルがないため、作成後に変更されていないか確認できません: "
                                "%1\n（チェック用ファイル: %2）")
                     .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(digestPath));
        return false;
    }
    QFile f(digestPath);
    QByteArray wanted;
    if (f.open(QIODevice::ReadOnly))
        wanted = QByteArray::fromHex(f.read(64));
    if (wanted.size() != 32) {
        *error = QStringLiteral("バックアップファイルのチェック用ファイルを読めません: ")
                 + QDir::toNativeSeparators(digestPath);
        return false;
    }
    QByteArray digest;
    if (!digestOf(size, read, &digest, stop, error)) {
        if (!stop || !stop->stopped)
            *error = QStringLiteral("ファイルを読めません: ") + QDir::toNativeSeparators(file);
        return false;
    }
    if (digest != wanted) {
        *error = QStringLiteral("バックアップファイルの内容が、バックアップを作成したときと違います"
                                "（変更されたか、壊れています）: %1\n（チェック用ファイル: %2）")
                     .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(digestPath));
        return false;
    }
    return true;
}

// Checks the open backup f (named file): header, length, the digest beside
// it, the whole integrity check, and (when tables is given) the names of its
// tables.
bool checkSqlite(BackupFile& f, const QString& file, QStringList* tables, Unchecked unchecked, Stop* stop,
                 QString* error)
{
    if (!f.header.startsWith(QByteArray("SQLite format 3\0", 16))) {
        *error = QStringLiteral("SQLite のバックアップファイルではありません: ") + QDir::toNativeSeparators(file);
        return false;
    }
    if (!sqliteLengthAgrees(file, f.header, f.size, error))
        return false;
    if (stopNow(stop, error))
        return false;
    // The bytes that are checked are the bytes that are copied: read through
    // the same open file.
    if (!digestAgrees(file, f.size, [&f](qint64 offset, char* buffer, int n) { return f.read(offset, buffer, n); },
                      unchecked, stop, error))
        return false;
    // The check of a large backup takes a while: a request to stop ends it.
    if (stop && stop->requested)
        sqlite3_progress_handler(
            f.h, 1000, [](void* p) { return static_cast<Stop*>(p)->requested() ? 1 : 0; }, stop);
    // The whole check, every index against its table: the quick check passes
    // files whose indexes lack entries, which the live database would then
    // carry as "database disk image is malformed".
    sqlite3_stmt* st = nullptr;
    QString check;
    int rc = sqlite3_prepare_v2(f.h, "PRAGMA integrity_check(1)", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        check = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else
        check = sqliteText(f.h);
    sqlite3_finalize(st);
    sqlite3_progress_handler(f.h, 0, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_INTERRUPT && stopNow(stop, error))
        return false;
    if (check != QLatin1String("ok")) {
        *error = QStringLiteral("バックアップファイルが壊れています: %1 (%2)").arg(QDir::toNativeSeparators(file), check);
        return false;
    }
    if (tables) {
        tables->clear();
        if (sqlite3_prepare_v2(f.h, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) != SQLITE_OK) {
            *error = sqliteText(f.h);
            return false;
        }
        while (sqlite3_step(st) == SQLITE_ROW)
            *tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
        sqlite3_finalize(st);
    }
    return true;
}

bool inspectSqlite(const QString& file, QStringList* tables, Unchecked unchecked, Stop* stop, QString* error)
{
    BackupFile f;
    return f.open(file, error) && checkSqlite(f, file, tables, unchecked, stop, error);
}

bool backupSqlite(Connection& cn, const QString& file, QString* error)
{
    sqlite3* src = sqliteHandle(cn);
    if (!src) {
        *error = QStringLiteral("SQLite の接続を取得できません");
        return false;
    }
    PendingFile out;
    if (!out.create(file, error))
        return false;
    {
        SqliteFile dest;
        if (!dest.open(out.path(), SQLITE_OPEN_READWRITE, error))
            return false;
        if (!copyPages(dest.h, src, cn.source().busyTimeoutMs, error))
            return false;
        // The copy is a single self-contained file, whatever the journal mode of
        // the live database.
        char* msg = nullptr;
        if (sqlite3_exec(dest.h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &msg) != SQLITE_OK) {
            *error = QString::fromUtf8(msg);
            sqlite3_free(msg);
            return false;
        }
        if (!dest.close(error))
            return false;
    }
    if (!inspectSqlite(out.path(), nullptr, Unchecked::Confirmed, nullptr, error))
        return false;
    return out.commit(error);
}

// The room the restore of a backup of backupBytes needs on the disk of the
// live database (file): every page once in the write-ahead log (a frame
// header each), and what the database file grows by when they are merged.
bool roomForRestore(const QString& file, qint64 backupBytes, qint64 pageSize, QString* error)
{
    const QFileInfo live(file);
    struct statvfs fs {};
    if (file.isEmpty() || ::statvfs(QFile::encodeName(live.absolutePath()).constData(), &fs) != 0)
        return true;  // nothing known: the copy and its merge say it
    const qint64 pages = pageSize > 0 ? backupBytes / pageSize : 0;
    // Without a log the rollback journal keeps the pages the copy replaces.
    const qint64 log = live.dir().exists(live.fileName() + QStringLiteral("-wal")) ? 32 + pages * (24 + pageSize)
                                                                                   : qMin(live.size(), backupBytes);
    const qint64 needed = log + qMax<qint64>(0, backupBytes - live.size());
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (free >= needed)
        return true;
    *error = QStringLiteral("データベースのディスクに空きが足りません（必要 %1 MB、空き %2 MB）: %3")
                 .arg((needed + (1 << 20) - 1) >> 20)
                 .arg(free >> 20)
                 .arg(QDir::toNativeSeparators(live.absolutePath()));
    return false;
}

// The backup is checked and copied through one open file: the bytes copied
// are the bytes checked.
bool restoreSqlite(Connection& cn, const QString& file, Unchecked unchecked, Stop* stop, QString* error,
                   bool* changed)
{
    sqlite3* dest = sqliteHandle(cn);
    if (!dest) {
        *error = QStringLiteral("SQLite の接続を取得できません");
        return false;
    }
    BackupFile src;
    if (!src.open(file, error) || !checkSqlite(src, file, nullptr, unchecked, stop, error))
        return false;
    // The copy itself is one step under the database's write lock: it is not
    // stopped half-way.
    if (stopNow(stop, error))
        return false;
    const char* live = sqlite3_db_filename(dest, "main");
    quint32 pageSize = qFromBigEndian<quint16>(src.header.constData() + 16);
    if (pageSize == 1)
        pageSize = 65536;
    if (!roomForRestore(live ? QFile::decodeName(live) : QString(), src.size, pageSize, error))
        return false;
    if (!copyPages(dest, src.h, cn.source().busyTimeoutMs, error))
        return false;
    // In WAL mode the copy is committed to the log: merged into the database
    // file now, so that a disk too full for it says so here, not at every
    // later write. A merge held off by a reader (SQLITE_BUSY) loses nothing:
    // it is finished by a later one.
    int logFrames = 0, merged = 0;
    const int rc = sqlite3_wal_checkpoint_v2(dest, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &merged);
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
        if (changed)
            *changed = true;
        *error = QStringLiteral("リストアした内容をデータベースのファイルに書き込めませんでした (%1)")
                     .arg(QString::fromUtf8(sqlite3_errstr(rc)));
        return false;
    }
    return true;
}

// --- PostgreSQL ---------------------------------------------------------------

// A libpq connection string naming the database, with the options every
// session notices a dead link by (pglink.h): the name is quoted as libpq
// expects, so that a name holding "=" or spaces stays a name.
QString conninfoDatabase(const QString& name)
{
    QString v = name;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return pg::withLinkOptions(QStringLiteral("dbname='%1'").arg(v));
}

QProcessEnvironment toolEnvironment(const DataSource& source)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!source.host.isEmpty())
        env.insert(QStringLiteral("PGHOST"), source.host);
    if (source.port > 0)
        env.insert(QStringLiteral("PGPORT"), QString::number(source.port));
    if (!source.user.isEmpty())
        env.insert(QStringLiteral("PGUSER"), source.user);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    return env;
}

// How long a client program waits for a table lock held by another desk: the
// data source's busy time-out, as for every statement of the program.
int lockWaitMs(const DataSource& source)
{
    return source.busyTimeoutMs > 0 ? source.busyTimeoutMs : 5000;
}

// What a client program that failed said, for the error text. A program that
// was ended by a signal (the session ending sends it to the whole process
// group) did not find the backup wanting: the work counts as stopped.
QString toolFailure(const QString& name, QProcess& p, Stop* stop = nullptr)
{
    if (stop && p.exitStatus() != QProcess::NormalExit)
        stop->stopped = true;
    QString text = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (text.size() > 2000)
        text = text.right(2000);
    QString error = p.exitStatus() == QProcess::NormalExit
        ? QStringLiteral("%1 が失敗しました (終了コード %2)").arg(name).arg(p.exitCode())
        : QStringLiteral("%1 が異常終了しました").arg(name);
    if (!text.isEmpty())
        error += QStringLiteral("\n") + text;
    return error;
}

bool startTool(QProcess& p, const QString& name, const QStringList& args, const QProcessEnvironment& env,
               QString* error)
{
    const QString program = postgresTool(name);
    if (program.isEmpty()) {
        *error = QStringLiteral("%1 が見つかりません").arg(name);
        return false;
    }
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted()) {
        *error = QStringLiteral("%1 を起動できません: %2").arg(name, p.errorString());
        return false;
    }
    return true;
}

// Ends a client program that is still running, at once.
void stopTool(QProcess& p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
}

// Runs a PostgreSQL client program with an argument list and waits for it;
// stop (when given) can end it early.
bool runTool(const QString& name, const QStringList& args, const QProcessEnvironment& env, QByteArray* out,
             QString* error, Stop* stop = nullptr)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (!startTool(p, name, args, env, error))
        return false;
    const QDeadlineTimer deadline(kToolTimeoutMs);
    QByteArray output;
    while (p.state() != QProcess::NotRunning) {
        if (stopNow(stop, error)) {
            stopTool(p);
            return false;
        }
        if (deadline.hasExpired()) {
            stopTool(p);
            *error = QStringLiteral("%1 が時間内に終わりませんでした").arg(name);
            return false;
        }
        p.waitForFinished(200);
        output += p.readAllStandardOutput();
    }
    output += p.readAllStandardOutput();
    if (out)
        *out = output;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = toolFailure(name, p, stop);
        return false;
    }
    return true;
}

bool inspectPostgres(const QString& file, QStringList* tables, Unchecked unchecked, Stop* stop, QString* error)
{
    QByteArray header;
    if (!readHeader(file, 5, &header, error))
        return false;
    if (header != "PGDMP") {
        *error = QStringLiteral("PostgreSQL のバックアップファイルではありません: ") + QDir::toNativeSeparators(file);
        return false;
    }
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("ファイルを開けません: %1 (%2)").arg(QDir::toNativeSeparators(file), f.errorString());
            return false;
        }
        if (!digestAgrees(file, f.size(), readerOf(f), unchecked, stop, error))
            return false;
    }
    QByteArray list;
    if (!runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()},
                 QProcessEnvironment::systemEnvironment(), &list, error, stop))
        return false;
    if (tables) {
        // Table of contents lines: "id; catalog oid TABLE schema name owner".
        static const QRegularExpression re(QStringLiteral("^\\d+;\\s+\\d+\\s+\\d+\\s+TABLE\\s+(?!DATA\\s)(\\S+)\\s+(\\S+)"),
                                           QRegularExpression::MultilineOption);
        tables->clear();
        auto it = re.globalMatch(QString::fromUtf8(list));
        while (it.hasNext())
            *tables << it.next().captured(2).toLower();
    }
    return true;
}

bool backupPostgres(Connection& cn, const QString& file, QString* error)
{
    PendingFile out;
    if (!out.create(file, error))
        return false;
    const QStringList args = {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                              QStringLiteral("--lock-wait-timeout=%1").arg(lockWaitMs(cn.source())),
                              QStringLiteral("--file=") + out.path(),
                              QStringLiteral("--dbname=") + conninfoDatabase(cn.source().database)};
    if (!runTool(QStringLiteral("pg_dump"), args, toolEnvironment(cn.source()), nullptr, error))
        return false;
    if (!inspectPostgres(out.path(), nullptr, Unchecked::Confirmed, nullptr, error))
        return false;
    return out.commit(error);
}

// The tables of the database's own schema, each as "schema"."name" quoted by
// the server: all of them, and those the backup lacks.
bool liveTables(Connection& cn, const QStringList& backupTables, QStringList* all, QStringList* outside,
                QString* error)
{
    try {
        QSqlQuery q = cn.query(QStringLiteral("SELECT tablename, format('%I.%I', schemaname, tablename) "
                                              "FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                                              "ORDER BY tablename"));
        while (q.next()) {
            *all << q.value(1).toString();
            if (!backupTables.contains(q.value(0).toString().toLower()))
                *outside << q.value(1).toString();
        }
    } catch (const Error& e) {
        *error = e.text();
        return false;
    }
    return true;
}

// Streams the statements of pg_restore into psql through this process, after
// head, and sends tail only once pg_restore has ended well and psql has run
// every statement before it. No file holds the statements at any time. psql
// commits only on tail: when pg_restore fails half-way (a backup cut short),
// this process dies, or stop asks for an end before tail is sent, psql's input
// ends without it and the server rolls the transaction back. (A pipe straight
// from pg_restore to psql would not do: psql commits whatever reached it when
// its input ends.)
bool pipeTools(const QStringList& restoreArgs, const QStringList& psqlArgs, const QProcessEnvironment& psqlEnv,
               const QByteArray& head, const QByteArray& tail, Stop* stop, QString* error)
{
    // Bytes waiting for psql, at most; the rest waits in pg_restore's pipe.
    constexpr qint64 kChunk = 1 << 20;
    const QDeadlineTimer deadline(kToolTimeoutMs);
    QProcess psql;
    if (!startTool(psql, QStringLiteral("psql"), psqlArgs, psqlEnv, error))
        return false;
    QProcess restore;
    restore.setStandardInputFile(QProcess::nullDevice());
    if (!startTool(restore, QStringLiteral("pg_restore"), restoreArgs, QProcessEnvironment::systemEnvironment(),
                   error)) {
        stopTool(psql);
        return false;
    }
    // Stopped from outside before the commit was sent: both programs end at
    // once; psql's session ends without the commit and the server rolls the
    // transaction back.
    auto stopped = [&] {
        if (!stopNow(stop, error))
            return false;
        stopTool(restore);
        stopTool(psql);
        return true;
    };
    // Writes to psql and waits until psql has taken it; false when psql ended,
    // the time ran out or a stop was asked for.
    bool asked = false;
    auto send = [&](const QByteArray& bytes) {
        psql.write(bytes);
        while (psql.bytesToWrite() > 0) {
            if (psql.state() == QProcess::NotRunning || deadline.hasExpired() || (asked = stopped()))
                return false;
            psql.waitForBytesWritten(200);
        }
        return psql.state() != QProcess::NotRunning;
    };
    bool flowing = send(head);
    while (flowing) {
        if ((asked = stopped()))
            return false;
        const QByteArray chunk = restore.read(kChunk);
        if (!chunk.isEmpty()) {
            flowing = send(chunk);
            continue;
        }
        if (restore.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            flowing = false;
            break;
        }
        restore.waitForReadyRead(200);
    }
    if (asked)
        return false;
    if (!flowing) {
        // psql stopped (a statement failed, a table stayed locked past the
        // time-out) or the time ran out: nothing was committed.
        stopTool(restore);
        if (psql.state() != QProcess::NotRunning && deadline.hasExpired()) {
            stopTool(psql);
            *error = QStringLiteral("psql が時間内に終わりませんでした");
            return false;
        }
        psql.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1000)));
        stopTool(psql);
        *error = toolFailure(QStringLiteral("psql"), psql, stop);
        return false;
    }
    restore.waitForFinished();
    if (restore.exitStatus() != QProcess::NormalExit || restore.exitCode() != 0) {
        stopTool(psql);
        *error = toolFailure(QStringLiteral("pg_restore"), restore, stop);
        return false;
    }
    // psql runs the statements some way behind what it was sent (a pipe's worth,
    // or all of them while it waits for a table another desk holds). The commit
    // is sent only once psql says that it has run every statement before it:
    // until then a stop undoes it all, and after that the restore runs to its
    // end.
    const QByteArray ran = "korvo-restore-ran-" + QByteArray::number(QCoreApplication::applicationPid());
    if (!send("\\echo " + ran + "\n")) {
        if (asked)
            return false;
        psql.waitForFinished(1000);
        stopTool(psql);
        *error = toolFailure(QStringLiteral("psql"), psql, stop);
        return false;
    }
    QByteArray said;
    while (!said.contains(ran)) {
        if (stopped())
            return false;
        if (psql.state() == QProcess::NotRunning) {
            *error = toolFailure(QStringLiteral("psql"), psql, stop);
            return false;
        }
        if (deadline.hasExpired()) {
            stopTool(psql);
            *error = QStringLiteral("psql が時間内に終わりませんでした");
            return false;
        }
        psql.waitForReadyRead(200);
        said += psql.readAllStandardOutput();
    }
    if (stopped())
        return false;
    if (!send(tail)) {
        if (asked)
            return false;
        psql.waitForFinished(1000);
        stopTool(psql);
        *error = toolFailure(QStringLiteral("psql"), psql, stop);
        return false;
    }
    psql.closeWriteChannel();
    if (!psql.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1000)))) {
        stopTool(psql);
        *error = QStringLiteral("psql が時間内に終わりませんでした");
        return false;
    }
    // The commit was sent: psql ended by a signal now is no stop that undid
    // the restore.
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        *error = toolFailure(QStringLiteral("psql"), psql);
        return false;
    }
    return true;
}

bool restorePostgres(Connection& cn, const QString& file, Unchecked unchecked, Stop* stop, QString* error)
{
    QStringList backupTables;
    if (!inspectPostgres(file, &backupTables, unchecked, stop, error))
        return false;
    QStringList all, drop;
    if (!liveTables(cn, backupTables, &all, &drop, error))
        return false;
    QProcessEnvironment env = toolEnvironment(cn.source());
    // A table held by an open transaction of another desk fails the restore
    // after a while instead of stopping it for good. The notices of the
    // backup's "DROP ... IF EXISTS" are not wanted.
    const QString options = env.value(QStringLiteral("PGOPTIONS"));
    env.insert(QStringLiteral("PGOPTIONS"),
               (options.isEmpty() ? QString() : options + QLatin1Char(' '))
                   + QStringLiteral("-c lock_timeout=%1 -c client_min_messages=warning").arg(lockWaitMs(cn.source())));
    // One transaction: every table of the database is locked first (the
    // statements of the backup set no time limit of their own), the tables the
    // backup lacks are dropped, so that none keeps today's rows beside the
    // backup's (the database afterwards is the backup's, as a restore of an
    // embedded database is), then the backup's tables are replaced, and the
    // commit comes only after the whole backup was read. A failure at any step
    // undoes all of it. The table names are quoted by the server.
    QByteArray head = "BEGIN;\n";
    if (!all.isEmpty())
        head += "LOCK TABLE " + all.join(QStringLiteral(", ")).toUtf8() + " IN ACCESS EXCLUSIVE MODE;\n";
    if (!drop.isEmpty())
        head += "DROP TABLE IF EXISTS " + drop.join(QStringLiteral(", ")).toUtf8() + ";\n";
    const QStringList restoreArgs = {QStringLiteral("--clean"), QStringLiteral("--if-exists"),
                                     QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                                     QStringLiteral("--file=-"), QFileInfo(file).absoluteFilePath()};
    // Query results go nowhere; standard output carries only what the restore
    // has psql say (that it ran every statement).
    const QStringList psqlArgs = {QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"), QStringLiteral("--no-password"),
                                  QStringLiteral("--set=ON_ERROR_STOP=1"), QStringLiteral("--file=-"),
                                  QStringLiteral("--output=") + QProcess::nullDevice(),
                                  QStringLiteral("--dbname=") + conninfoDatabase(cn.source().database)};
    return pipeTools(restoreArgs, psqlArgs, env, head, QByteArrayLiteral("COMMIT;\n"), stop, error);
}

bool usable(Connection& cn, QString* error)
{
    if (!cn.isOpen()) {
        *error = QStringLiteral("接続は開いていません");
        return false;
    }
    if (cn.inTransaction()) {
        *error = QStringLiteral("トランザクションの途中ではバックアップもリストアもできません");
        return false;
    }
    return true;
}

} // namespace

QString postgresTool(const QString& name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString& v : versions) {
        const QFileInfo tool(root.filePath(v + QStringLiteral("/bin/") + name));
        if (tool.isFile() && tool.isExecutable())
            return tool.absoluteFilePath();
    }
    return {};
}

bool backupDatabase(Connection& cn, const QString& file, QString* error)
{
    if (!usable(cn, error))
        return false;
    return cn.engine() == Engine::SQLite ? backupSqlite(cn, file, error) : backupPostgres(cn, file, error);
}

bool backupDatabase(const DataSource& source, const QString& file, QString* error)
{
    try {
        Connection cn;
        cn.open(source);
        return backupDatabase(cn, file, error);
    } catch (const Error& e) {
        *error = e.text();
        return false;
    }
}

bool inspectBackup(Engine engine, const QString& file, QStringList* tables, QString* error, Stop* stop)
{
    // A backup without its digest is checked as far as it can be; whether it
    // is restored is the user's to say.
    return engine == Engine::SQLite ? inspectSqlite(file, tables, Unchecked::Confirmed, stop, error)
                                    : inspectPostgres(file, tables, Unchecked::Confirmed, stop, error);
}

bool backupHasDigest(const QString& file)
{
    return QFileInfo::exists(backupDigestFile(file));
}

bool restoreDatabase(Connection& cn, const QString& file, Unchecked unchecked, QString* error, Stop* stop,
                     bool* changed)
{
    if (changed)
        *changed = false;
    if (!usable(cn, error))
        return false;
    return cn.engine() == Engine::SQLite ? restoreSqlite(cn, file, unchecked, stop, error, changed)
                                         : restorePostgres(cn, file, unchecked, stop, error);
}

} // namespace db
