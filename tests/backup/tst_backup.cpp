// Database backup and restore: the engine-level copy and its restore, and the
// main window's backup to "Korvo.bak" in the settings' backup folder, on the
// engine of this run.

#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/backup.h"
#include "common/upgrade.h"
#include "platform/db/backup.h"
#include "platform/db/upgrade.h"
#include "tests/support/faketool.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TestDatabase;

namespace {

// The rows a restore must bring back, one text per row.
QStringList snapshot(db::Connection& cn)
{
    QStringList rows;
    const QStringList queries = {
        QStringLiteral("SELECT ptid, KnjName FROM PATIENT ORDER BY ptid"),
        QStringLiteral("SELECT drid, drname, rsvmax FROM DOCTOR ORDER BY drid"),
        QStringLiteral("SELECT dentname, BkupDir, autobkupf FROM SYS_OPE"),
        QStringLiteral("SELECT COUNT(*) FROM ERR_MSG"),
    };
    for (const QString& sql : queries) {
        QSqlQuery q = cn.query(sql);
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

void addRows(db::Connection& cn, int from, int count)
{
    db::Transaction tx(cn);
    QSqlQuery pt = cn.prepare(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES (?, ?)"));
    for (int i = from; i < from + count; ++i)
        cn.run(pt, {QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("患者 %1 'x'").arg(i)});
    cn.execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax) VALUES (?, ?, ?)"),
               {from, QStringLiteral("歯科医 %1").arg(from), 2});
    testsupport::commit(tx);
}

void setSettings(db::Connection& cn, const QVariant& folder, int autobkupf)
{
    cn.execute(QStringLiteral("UPDATE SYS_OPE SET BkupDir = ?, autobkupf = ?"), {folder, autobkupf});
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Makes every backup fail while it lives, as a full disk or a busy database
// would: on SQLite the process may not write files past 96 KB (a fresh database
// is larger; the few pages the test itself writes stay below), on PostgreSQL
// another desk holds an exclusive lock on a table.
class BackupFailure {
public:
    explicit BackupFailure(const db::DataSource& source)
    {
        if (source.engine == db::Engine::SQLite) {
            m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &m_oldLimit);
            rlimit limit = m_oldLimit;
            limit.rlim_cur = 96 * 1024;
            m_limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
            m_ok = m_limited;
        } else {
            m_pg = std::make_unique<db::Connection>();
            m_pg->open(source);
            m_pg->begin();
            m_pg->execute(QStringLiteral("LOCK TABLE PATIENT IN ACCESS EXCLUSIVE MODE"));
            m_ok = true;
        }
    }
    ~BackupFailure()
    {
        if (m_limited) {
            setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            std::signal(SIGXFSZ, m_oldSignal);
        }
        if (m_pg)
            m_pg->rollback();
    }
    bool ok() const { return m_ok; }

private:
    bool m_limited = false;
    rlimit m_oldLimit{};
    void (*m_oldSignal)(int) = SIG_DFL;
    std::unique_ptr<db::Connection> m_pg;
    bool m_ok = false;
};

// A SQLite file system whose writes to database files (not to their
// write-ahead logs or journals) fail as a full disk's do while full is set: a
// disk with room for the pages a restore writes to the log but not for
// merging them into the database file. Registered as the default for the
// connections opened while it lives.
class FullDisk {
public:
    static inline bool full = false;

    FullDisk()
    {
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.zName = "korvo_full_disk";
        m_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        m_vfs.xOpen = &FullDisk::open;
        m_vfs.pAppData = nullptr;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FullDisk()
    {
        full = false;
        sqlite3_vfs_unregister(&m_vfs);
    }

private:
    struct File {
        sqlite3_file base;
        const sqlite3_io_methods* m;  // the real file's own
        bool database;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        File* file = of(f);
        file->base.pMethods = nullptr;
        file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        const int rc = s_real->xOpen(s_real, name, file->real(), flags, outFlags);
        if (rc == SQLITE_OK && file->real()->pMethods) {
            file->m = file->real()->pMethods;
            static const sqlite3_io_methods methods = makeMethods();
            file->base.pMethods = &methods;
        }
        return rc;
    }
    static sqlite3_io_methods makeMethods()
    {
        sqlite3_io_methods m{};
        m.xClose = [](sqlite3_file* f) { return of(f)->m->xClose(of(f)->real()); };
        m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return of(f)->m->xRead(of(f)->real(), b, n, o); };
        m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            if (full && of(f)->database)
                return SQLITE_FULL;
            return of(f)->m->xWrite(of(f)->real(), b, n, o);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return of(f)->m->xTruncate(of(f)->real(), size); };
        m.xSync = [](sqlite3_file* f, int flags) { return of(f)->m->xSync(of(f)->real(), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return of(f)->m->xFileSize(of(f)->real(), size); };
        m.xLock = [](sqlite3_file* f, int l) { return of(f)->m->xLock(of(f)->real(), l); };
        m.xUnlock = [](sqlite3_file* f, int l) { return of(f)->m->xUnlock(of(f)->real(), l); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* r) { return of(f)->m->xCheckReservedLock(of(f)->real(), r); };
        m.xFileControl = [](sqlite3_file* f, int op, void* a) {
            // The file pointer asked for is ours: its reads go through us.
            if (op == SQLITE_FCNTL_FILE_POINTER) {
                *static_cast<sqlite3_file**>(a) = f;
                return SQLITE_OK;
            }
            return of(f)->m->xFileControl(of(f)->real(), op, a);
        };
        m.xSectorSize = [](sqlite3_file* f) { return of(f)->m->xSectorSize(of(f)->real()); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return of(f)->m->xDeviceCharacteristics(of(f)->real()); };
        m.xShmMap = [](sqlite3_file* f, int r, int sz, int e, void volatile** p) {
            return of(f)->m->xShmMap ? of(f)->m->xShmMap(of(f)->real(), r, sz, e, p) : SQLITE_IOERR;
        };
        m.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
            return of(f)->m->xShmLock ? of(f)->m->xShmLock(of(f)->real(), o, n, fl) : SQLITE_IOERR;
        };
        m.xShmBarrier = [](sqlite3_file* f) {
            if (of(f)->m->xShmBarrier)
                of(f)->m->xShmBarrier(of(f)->real());
        };
        m.xShmUnmap = [](sqlite3_file* f, int d) {
            return of(f)->m->xShmUnmap ? of(f)->m->xShmUnmap(of(f)->real(), d) : SQLITE_OK;
        };
        // No memory-mapped reads: every read goes through xRead.
        m.iVersion = 2;
        m.xFetch = nullptr;
        m.xUnfetch = nullptr;
        return m;
    }

    static inline sqlite3_vfs* s_real = nullptr;
    sqlite3_vfs m_vfs{};
};

// Files left in a folder besides the expected ones (temporary files of a backup).
QStringList strayFiles(const QString& folder, const QStringList& expected)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : expected)
        files.removeAll(e);
    return files;
}

// The permission bits of a file.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the umask while it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// A backup of the data source in a process of its own, which this test
// executable becomes when KORVO_BACKUP_CHILD names the backup file. It says
// "ready" once connected. On SQLite the process may not write files past 64 KB,
// so the kernel kills it half-way through the copy; on PostgreSQL its pg_dump
// waits for a table another desk holds until the test kills the process group.
int backupChild()
{
    ::setpgid(0, 0);
    db::Connection cn;
    if (!testsupport::openChildConnection(cn))
        return 2;
    if (cn.engine() == db::Engine::SQLite) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QString error;
    db::backupDatabase(cn, qEnvironmentVariable("KORVO_BACKUP_CHILD"), &error);
    return 3;
}

// Runs a backup to file in another process and kills it half-way; the
// temporary files it leaves are returned.
QStringList killBackupHalfWay(const TestDatabase& tdb, const QString& file)
{
    std::unique_ptr<db::Connection> holder;
    if (tdb.source().engine == db::Engine::PostgreSQL) {
        holder = std::make_unique<db::Connection>();
        holder->open(tdb.source());
        holder->begin();
        holder->execute(QStringLiteral("LOCK TABLE PATIENT IN ACCESS EXCLUSIVE MODE"));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVO_BACKUP_CHILD"), file);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted())
        return {QStringLiteral("<child did not start>")};
    while (!child.canReadLine() && child.waitForReadyRead(30000)) {
    }
    if (child.readLine().trimmed() != "ready")
        return {QStringLiteral("<child not ready>")};
    if (holder) {
        // pg_dump waits for the held table: the process group goes then. The
        // activity is read afresh each time (a transaction keeps one picture).
        for (int i = 0; i < 1500; ++i) {
            holder->execute(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
            if (holder->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                              "AND datname = current_database()"))
                    .toInt()
                > 0)
                break;
            QTest::qWait(20);
        }
        ::kill(-pid_t(child.processId()), SIGKILL);
    }
    child.waitForFinished(60000);
    if (holder)
        holder->rollback();
    if (child.exitStatus() != QProcess::CrashExit)
        return {QStringLiteral("<child was not killed>")};
    return strayFiles(QFileInfo(file).absolutePath(),
                      {QFileInfo(file).fileName(), QFileInfo(db::backupDigestFile(file)).fileName()});
}

// A file that is a backup of the other engine.
QByteArray otherEngineBackup(const QString& tmpFolder)
{
    if (testsupport::engine() == db::Engine::PostgreSQL) {
        const QString path = QDir(tmpFolder).filePath(QStringLiteral("other.db"));
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &h);
        sqlite3_exec(h, "CREATE TABLE SYS_OPE (BkupDir TEXT); INSERT INTO SYS_OPE VALUES ('x')", nullptr, nullptr,
                     nullptr);
        sqlite3_close(h);
        return readFile(path);
    }
    return QByteArray("PGDMP\x01\x0f\x00\x04\x08\x01\x01", 12) + QByteArray(200, 'x');
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    // --- the engine-level copy and restore ----------------------------------

    // A backup restores the rows it was taken with, both over the changed
    // database while another desk stays connected and into another database.
    // The folder's name carries quotes, spaces and a leading dash: it never
    // becomes part of a command line.
    void backupRestoresSameRows()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("-x it's a \"backup\" folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("Korvo.bak"));

        db::Connection desk;
        desk.open(tdb.source());
        addRows(desk, 1, 50);
        const QStringList before = snapshot(desk);

        QString error;
        QVERIFY2(db::backupDatabase(desk, file, &error), qPrintable(error));
        QCOMPARE(strayFiles(folder, {QStringLiteral("Korvo.bak"), QStringLiteral("Korvo.bak.sha256")}), QStringList());
        QStringList tables;
        QVERIFY2(db::inspectBackup(testsupport::engine(), file, &tables, &error), qPrintable(error));
        QVERIFY(tables.contains(QStringLiteral("sys_ope")));
        QVERIFY(tables.contains(QStringLiteral("patient")));

        // The database changes after the backup.
        desk.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid < ?"), {QStringLiteral("00000030")});
        addRows(desk, 900, 5);
        setSettings(desk, QStringLiteral("/changed"), 1);
        QVERIFY(snapshot(desk) != before);

        {
            db::Connection restorer;
            restorer.open(tdb.source());
            QVERIFY2(db::restoreDatabase(restorer, file, db::Unchecked::Refuse, &error), qPrintable(error));
        }
        // The desk that stayed connected reads the restored rows.
        QCOMPARE(snapshot(desk), before);
        desk.close();

        // Into another, fresh database.
        KORVO_FRESH_DB(other);
        db::Connection cn;
        cn.open(other.source());
        QVERIFY(snapshot(cn) != before);
        QVERIFY2(db::restoreDatabase(cn, file, db::Unchecked::Refuse, &error), qPrintable(error));
        QCOMPARE(snapshot(cn), before);
    }

    // A PostgreSQL database whose name holds a quote, a space, "=" and a
    // backslash is backed up and restored as itself: the name reaches pg_dump
    // and pg_restore as a quoted value, never as options or connection settings.
    void databaseNameStaysAName()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        KORVO_FRESH_DB(tdb);
        db::DataSource odd = tdb.source();
        odd.database = tdb.source().database + QStringLiteral(" x='1' \\ host=nowhere");
        db::DataSource admin = tdb.source();
        admin.database = QStringLiteral("postgres");
        // A database name cannot be bound; the test quotes it as an identifier.
        auto quoted = [](QString name) {
            return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        };
        {
            db::Connection a;
            a.open(admin);
            a.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                          .arg(quoted(odd.database), quoted(tdb.source().database)));
        }
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QString error;
        bool ok = false;
        QStringList before, after;
        {
            db::Connection cn;
            cn.open(odd);
            addRows(cn, 1, 3);
            before = snapshot(cn);
            ok = db::backupDatabase(cn, file, &error);
            if (ok) {
                cn.execute(QStringLiteral("DELETE FROM PATIENT"));
                ok = db::restoreDatabase(cn, file, db::Unchecked::Refuse, &error);
                after = snapshot(cn);
            }
        }
        {
            db::Connection a;
            a.open(admin);
            a.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quoted(odd.database)));
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(after, before);
    }

    // Without the client programs on PATH, those of the newest installed
    // PostgreSQL are used.
    void postgresToolsOffPath()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        KORVO_FRESH_DB(tdb);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        const QString tool = db::postgresTool(QStringLiteral("pg_dump"));
        QTemporaryDir tmp;
        QString error;
        db::Connection cn;
        cn.open(tdb.source());
        const bool ok = db::backupDatabase(cn, tmp.filePath(QStringLiteral("Korvo.bak")), &error);
        qputenv("PATH", path);
        QVERIFY2(tool.startsWith(QStringLiteral("/usr/lib/postgresql/")), qPrintable(tool));
        QVERIFY2(ok, qPrintable(error));
    }

    // A backup that fails keeps the previous file as it was, leaves no partial
    // file behind and says why; the next backup replaces the file.
    void failedBackupKeepsPreviousFile()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        writeFile(file, "the previous backup");

        db::Connection cn;
        cn.open(tdb.source());
        addRows(cn, 1, 5);
        QString error;
        {
            BackupFailure failure(tdb.source());
            QVERIFY(failure.ok());
            QVERIFY(!db::backupDatabase(cn, file, &error));
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(file), QByteArray("the previous backup"));
        QCOMPARE(strayFiles(tmp.path(), {QStringLiteral("Korvo.bak")}), QStringList());

        // Inside a transaction nothing is copied either.
        cn.begin();
        QVERIFY(!db::backupDatabase(cn, file, &error));
        cn.rollback();
        QCOMPARE(readFile(file), QByteArray("the previous backup"));

        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        QVERIFY2(db::inspectBackup(testsupport::engine(), file, nullptr, &error), qPrintable(error));
    }

    // Backups hold every patient: readable and writable by their owner only,
    // whatever the umask.
    void backupFileIsPrivate()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        db::Connection cn;
        cn.open(tdb.source());
        Umask mask(022);
        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        QCOMPARE(modeOf(file), 0600);
        // A backup over an earlier, readable file leaves the new one private too.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        QCOMPARE(modeOf(file), 0600);
    }

    // A backup process killed half-way leaves its temporary file; the next
    // backup, and a failed one too, removes it, so the folder keeps one file.
    void killedBackupLeavesNothing()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        db::Connection cn;
        cn.open(tdb.source());
        addRows(cn, 1, 200);

        QStringList left = killBackupHalfWay(tdb, file);
        QVERIFY2(!left.isEmpty() && left.first().endsWith(QLatin1String(".part")), qPrintable(left.join(' ')));
        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("Korvo.bak"), QStringLiteral("Korvo.bak.sha256")}));
        const QByteArray backup = readFile(file);

        left = killBackupHalfWay(tdb, file);
        QVERIFY2(!left.isEmpty() && left.first().endsWith(QLatin1String(".part")), qPrintable(left.join(' ')));
        {
            BackupFailure failure(tdb.source());
            QVERIFY(failure.ok());
            QVERIFY(!db::backupDatabase(cn, file, &error));
        }
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("Korvo.bak"), QStringLiteral("Korvo.bak.sha256")}));
        QCOMPARE(readFile(file), backup);
    }

    // A file that is not a complete backup of this engine restores nothing:
    // every table keeps every row, and the live database stays sound. A backup
    // cut short by a single byte is refused too (SQLite would read the missing
    // end as zeros), and by a whole page, where the pages left are sound.
    void restoreRefusesForeignFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("cut");  // bytes cut off a whole backup; -1 its last page, -3 a third of it
        QTest::newRow("missing") << "missing" << 0;
        QTest::newRow("empty") << "empty" << 0;
        QTest::newRow("text") << "text" << 0;
        QTest::newRow("other engine's backup") << "other" << 0;
        QTest::newRow("cut by 1 byte") << "truncated" << 1;
        QTest::newRow("cut by 2 bytes") << "truncated" << 2;
        QTest::newRow("cut by 17 bytes") << "truncated" << 17;
        QTest::newRow("cut by a page") << "truncated" << -1;
        QTest::newRow("cut by a third") << "truncated" << -3;
    }
    void restoreRefusesForeignFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, cut);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        db::Connection cn;
        cn.open(tdb.source());
        addRows(cn, 1, 200);
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QString error;
        if (kind == QLatin1String("empty")) {
            writeFile(file, {});
        } else if (kind == QLatin1String("text")) {
            writeFile(file, "SQLite format 2\nDROP TABLE PATIENT;\n");
        } else if (kind == QLatin1String("other")) {
            writeFile(file, otherEngineBackup(tmp.path()));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
            const QByteArray whole = readFile(file);
            // A page of SQLite as its header gives it; PostgreSQL's blocks.
            int page = 8192;
            if (testsupport::engine() == db::Engine::SQLite)
                page = (quint8(whole.at(16)) << 8) | quint8(whole.at(17));
            const qsizetype bytes = cut == -1 ? page : cut == -3 ? whole.size() / 3 : cut;
            writeFile(file, whole.left(whole.size() - bytes));
            // The engine's own checks, without the digest that would refuse
            // the file first (restoreChecksTheDigest).
            QVERIFY(QFile::remove(db::backupDigestFile(file)));
        }
        // The live database differs from the backup in rows of a patient it
        // holds too, so that a part of the backup copied over it would show.
        addRows(cn, 500, 3);
        cn.execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = ?"),
                   {QStringLiteral("変更後"), QStringLiteral("00000003")});
        const QMap<QString, QStringList> before = testsupport::tableRows(cn);

        QVERIFY(!db::restoreDatabase(cn, file, db::Unchecked::Confirmed, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(testsupport::tableRows(cn), before);
        if (testsupport::engine() == db::Engine::SQLite)
            QCOMPARE(cn.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Still writable: a patient is deleted as usual.
        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {QStringLiteral("00000003")});
    }

    // A backup the program wrote has its digest beside it: changed by a
    // single byte of a stored name, or by four bytes of an address zeroed, it
    // is refused by the check and the restore, naming the file, and the
    // database stays as it was; as written it is restored exactly. A backup
    // without its digest (copied without it, made by other tools) cannot be
    // told unchanged: the check passes it as far as it reads, and the restore
    // refuses it unless the caller says the user confirmed it, changed or not.
    void restoreChecksTheDigest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("digest");
        QTest::addColumn<bool>("confirmed");  // a backup without its digest
        QTest::addColumn<bool>("restored");
        QTest::newRow("as written") << "none" << true << false << true;
        QTest::newRow("one byte of a stored name") << "name" << true << false << false;
        QTest::newRow("one byte of a stored name, confirmed") << "name" << true << true << false;
        QTest::newRow("four bytes of an address zeroed") << "address" << true << false << false;
        QTest::newRow("the digest changed") << "digest" << true << false << false;
        QTest::newRow("no digest beside it, unconfirmed") << "none" << false << false << false;
        QTest::newRow("a stored name changed, no digest, unconfirmed") << "name" << false << false << false;
        QTest::newRow("no digest beside it, confirmed") << "none" << false << true << true;
    }
    void restoreChecksTheDigest()
    {
        QFETCH(QString, change);
        QFETCH(bool, digest);
        QFETCH(bool, confirmed);
        QFETCH(bool, restored);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        db::Connection cn;
        cn.open(tdb.source());
        addRows(cn, 1, 200);
        cn.execute(QStringLiteral("UPDATE PATIENT SET address = ? WHERE ptid = ?"),
                   {QStringLiteral("東京都港区芝公園4-2-8"), QStringLiteral("00000007")});
        const QMap<QString, QStringList> backedUp = testsupport::tableRows(cn);
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        const QString digestFile = db::backupDigestFile(file);
        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        QCOMPARE(strayFiles(tmp.path(), {QStringLiteral("Korvo.bak"), QStringLiteral("Korvo.bak.sha256")}), QStringList());
        const QByteArray line = readFile(digestFile);
        QVERIFY2(line.endsWith("  Korvo.bak\n") && line.indexOf(' ') == 64, line.constData());

        QByteArray bytes = readFile(file);
        if (change == QLatin1String("name") || change == QLatin1String("address")) {
            // SQLite stores the texts as they are; PostgreSQL's archive holds
            // them compressed: a byte in its middle is changed there.
            const QByteArray text = change == QLatin1String("name") ? QStringLiteral("患者 123 'x'").toUtf8()
                                                                    : QStringLiteral("芝公園").toUtf8();
            qsizetype at = bytes.indexOf(text);
            if (testsupport::engine() == db::Engine::SQLite) {
                QVERIFY(at > 0);
            } else {
                // From the middle on, where the change does change a byte
                // (zeroes zeroed would leave the archive as written).
                at = bytes.size() / 2;
                while (at + 8 < bytes.size()
                       && (change == QLatin1String("name") ? bytes.at(at + text.indexOf('2')) == '4'
                                                           : bytes.mid(at, 4) == QByteArray(4, '\0')))
                    ++at;
            }
            if (change == QLatin1String("name"))
                bytes[at + text.indexOf('2')] = '4';  // another patient's name
            else
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = 0;
            writeFile(file, bytes);
        } else if (change == QLatin1String("digest")) {
            QByteArray changed = line;
            changed[0] = changed.at(0) == '0' ? '1' : '0';
            writeFile(digestFile, changed);
        }
        if (!digest)
            QVERIFY(QFile::remove(digestFile));

        addRows(cn, 500, 3);
        cn.execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = ?"),
                   {QStringLiteral("変更後"), QStringLiteral("00000003")});
        const QMap<QString, QStringList> before = testsupport::tableRows(cn);
        QStringList tables;
        QCOMPARE(db::backupHasDigest(file), digest);
        // Without a digest the check reads what it can: a file as written passes.
        if (digest || change == QLatin1String("none"))
            QCOMPARE(db::inspectBackup(testsupport::engine(), file, &tables, &error), restored || !digest);
        bool changed = true;
        const db::Unchecked unchecked = confirmed ? db::Unchecked::Confirmed : db::Unchecked::Refuse;
        QCOMPARE(db::restoreDatabase(cn, file, unchecked, &error, nullptr, &changed), restored);
        QVERIFY(!changed);
        if (restored) {
            QCOMPARE(testsupport::tableRows(cn), backedUp);
            return;
        }
        QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
        QVERIFY2(error.contains(digest ? QStringLiteral("バックアップを作成したときと違います")
                                       : QStringLiteral("チェック用ファイルがないため、作成後に変更されていないか確認できません")),
                 qPrintable(error));
        QCOMPARE(testsupport::tableRows(cn), before);
    }

    // A restore whose copy reached the disk but whose merge into the
    // database file did not (the disk filled) says so; it never ends as done.
    void restoreThatCannotFinishSaysSo()
    {
        if (testsupport::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QString error;
        {
            db::Connection cn;
            cn.open(tdb.source());
            addRows(cn, 1, 200);
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
            cn.execute(QStringLiteral("DELETE FROM PATIENT"));
        }
        FullDisk disk;
        db::Connection cn;
        cn.open(tdb.source());
        QCOMPARE(cn.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        FullDisk::full = true;
        bool changed = false;
        const bool ok = db::restoreDatabase(cn, file, db::Unchecked::Refuse, &error, nullptr, &changed);
        FullDisk::full = false;
        QVERIFY(!ok);
        QVERIFY(changed);
        QVERIFY2(error.contains(QStringLiteral("書き込めませんでした")), qPrintable(error));
        // The log holds the restored rows; with room again they are merged.
        QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt(), 200);
        QCOMPARE(cn.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).toInt(), 0);
    }

    // A SQLite file copied with its hot journal while another connection's
    // write was half-way (a rollback journal, and so small a cache that pages
    // of the write are in the file already): the file alone holds half a
    // transaction. The check and the restore refuse it, naming the journal,
    // and the database stays as it was.
    void restoreRefusesCopyWithHotJournal()
    {
        if (testsupport::engine() != db::Engine::SQLite)
            QSKIP("journal files beside a database file are SQLite's");
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        db::Connection cn;
        cn.open(tdb.source());
        addRows(cn, 1, 300);
        const QString source = tmp.filePath(QStringLiteral("source.db"));
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QString error;
        QVERIFY2(db::backupDatabase(cn, source, &error), qPrintable(error));
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(source).constData(), &writer), SQLITE_OK);
        for (const char* sql : {"PRAGMA journal_mode=DELETE", "PRAGMA cache_size=10", "BEGIN",
                                "UPDATE PATIENT SET KnjName = '書きかけ' || hex(zeroblob(400))"})
            QCOMPARE(sqlite3_exec(writer, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(QFile::copy(source, file));
        QVERIFY(QFile::copy(source + QStringLiteral("-journal"), file + QStringLiteral("-journal")));
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        QVERIFY(readFile(file).contains(QStringLiteral("書きかけ").toUtf8()));
        QString why;
        QCOMPARE(db::sqliteBackupSideFile(file, &why), file + QStringLiteral("-journal"));
        QVERIFY2(why.contains(QStringLiteral("ロールバックジャーナル")), qPrintable(why));

        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {QStringLiteral("00000003")});
        const QMap<QString, QStringList> before = testsupport::tableRows(cn);
        QVERIFY(!db::inspectBackup(db::Engine::SQLite, file, nullptr, &error));
        QVERIFY2(error.contains(file + QStringLiteral("-journal")) && error.contains(why), qPrintable(error));
        error.clear();
        QVERIFY(!db::restoreDatabase(cn, file, db::Unchecked::Confirmed, &error));
        QVERIFY2(error.contains(file + QStringLiteral("-journal")), qPrintable(error));
        QCOMPARE(testsupport::tableRows(cn), before);
        QVERIFY(QFileInfo::exists(file + QStringLiteral("-journal")));
    }

    // A restore gives back the backup's tables and nothing else. A backup of
    // an earlier version lacks the tables added since: none of them keeps
    // today's rows beside the backup's, and Korvo's start-up upgrade then adds
    // them empty. A restore that fails (another desk holds a table) keeps every
    // table as it was, those too.
    void restoreOfEarlierBackupKeepsNoLiveRows()
    {
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QStringList backedUp;
        QString error;
        {
            TestDatabase earlier(QStringLiteral(KORVO_EARLIER_SQL_FILE));
            QVERIFY2(earlier.ok(), qPrintable(earlier.error()));
            db::Connection cn;
            cn.open(earlier.source());
            addRows(cn, 1, 5);
            backedUp = snapshot(cn);
            QVERIFY(!db::tableExists(cn, QStringLiteral("MAIL_CLAIM")));
            QVERIFY(!db::tableExists(cn, QStringLiteral("PT_ID")));
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        }

        KORVO_FRESH_DB(tdb);
        db::Connection desk;
        desk.open(tdb.source());
        addRows(desk, 100, 3);
        desk.execute(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd) VALUES (?, ?, ?, ?)"),
                     {QStringLiteral("2026/12/15|1|00000100"), QStringLiteral("2026/12/15 09:00:00"),
                      QStringLiteral("desk-a"), QStringLiteral("2026/12/15")});
        desk.execute(QStringLiteral("UPDATE PT_ID SET lockno = 7"));
        const QStringList live = snapshot(desk);
        auto claims = [&] { return desk.scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM")).toInt(); };
        auto lockRows = [&] {
            QStringList rows;
            QSqlQuery q = desk.query(QStringLiteral("SELECT lockno FROM PT_ID"));
            while (q.next())
                rows << q.value(0).toString();
            return rows;
        };

        {
            BackupFailure failure(tdb.source());
            QVERIFY(failure.ok());
            QVERIFY(!db::restoreDatabase(desk, file, db::Unchecked::Refuse, &error));
        }
        QVERIFY(!error.isEmpty());
        QCOMPARE(snapshot(desk), live);
        QCOMPARE(claims(), 1);
        QCOMPARE(lockRows(), QStringList{QStringLiteral("7")});

        QVERIFY2(db::restoreDatabase(desk, file, db::Unchecked::Refuse, &error), qPrintable(error));
        QCOMPARE(snapshot(desk), backedUp);
        QVERIFY(!db::tableExists(desk, QStringLiteral("MAIL_CLAIM")));
        QVERIFY(!db::tableExists(desk, QStringLiteral("PT_ID")));

        QCOMPARE(GfncUpgradeDb(desk), -1);
        QCOMPARE(claims(), 0);
        QCOMPARE(lockRows(), QStringList{QStringLiteral("0")});  // the set-up script's own row
        QCOMPARE(snapshot(desk).mid(0, backedUp.size() - 1), backedUp.mid(0, backedUp.size() - 1));
    }

    // --- the main window's backup -------------------------------------------

    void mainWindowBackup_data()
    {
        QTest::addColumn<int>("answer");      // answer to message 15
        QTest::addColumn<QString>("folder");  // "<tmp>" is the test's folder
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("shown");   // part of the last box's text
        QTest::newRow("no") << 7 << "<tmp>" << 1 << false << "";
        QTest::newRow("yes") << 6 << "<tmp>" << -1 << true << "Korvo.bak";
        QTest::newRow("empty folder") << 6 << "" << 0 << false << "設定されていません";
        QTest::newRow("blank folder") << 6 << "  " << 0 << false << "設定されていません";
        QTest::newRow("missing folder") << 6 << "<tmp>/gone" << 0 << false << "見つかりません";
        QTest::newRow("relative folder") << 6 << "backup" << 0 << false << "見つかりません";
    }
    void mainWindowBackup()
    {
        QFETCH(int, answer);
        QFETCH(QString, folder);
        QFETCH(int, result);
        QFETCH(bool, written);
        QFETCH(QString, shown);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        folder.replace(QStringLiteral("<tmp>"), tmp.path());
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        setSettings(*gadoCn, folder, 0);
        // A relative folder must not be taken from the current folder.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        QDir().mkpath(QStringLiteral("backup"));

        msgbox::Script script({answer});
        const int r = GfncConfirmDbBackup();
        QDir::setCurrent(cwd);
        QCOMPARE(r, result);
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QCOMPARE(QFileInfo::exists(file), written);
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("backup/Korvo.bak"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Korvo.bak")));
        QCOMPARE(script.unanswered(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QVERIFY2(script.lastText().contains(shown), qPrintable(script.lastText()));
        if (written) {
            QString error;
            QVERIFY2(db::inspectBackup(testsupport::engine(), file, nullptr, &error), qPrintable(error));
        }
    }

    // A failed backup from the main window is shown and logged, and the
    // previous file stays.
    void mainWindowBackupFailure()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        writeFile(file, "the previous backup");
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        setSettings(*gadoCn, tmp.path(), 1);

        int r = 0;
        msgbox::Script script({6});
        {
            BackupFailure failure(tdb.source());
            QVERIFY(failure.ok());
            r = GfncConfirmDbBackup();
        }
        QCOMPARE(r, 0);
        QCOMPARE(readFile(file), QByteArray("the previous backup"));
        QCOMPARE(strayFiles(tmp.path(), {QStringLiteral("Korvo.bak")}), QStringList());
        QVERIFY2(script.lastText().contains(QStringLiteral("失敗")), qPrintable(script.lastText()));
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ? AND errstr LIKE ?"),
                                {kMainBackupLogName, QStringLiteral("%(4025)")})
                     .toInt(),
                 1);
    }

    // The journal files SQLite keeps beside a file of the backup's name (left
    // by a copy made by hand, or another program) go when the main window's
    // backup replaces that file, so that no restore can meet them; files of
    // other names stay. A backup that fails keeps the previous file, and its
    // journal files with it.
    void backupClearsJournalFilesOfItsName_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("written") << false;
        QTest::newRow("failed") << true;
    }
    void backupClearsJournalFilesOfItsName()
    {
        QFETCH(bool, fails);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QStringList sides = {QStringLiteral("Korvo.bak-wal"), QStringLiteral("Korvo.bak-shm"),
                                   QStringLiteral("Korvo.bak-journal")};
        const QStringList others = {QStringLiteral("Korvo.bak.old-wal"), QStringLiteral("Other.bak-journal")};
        writeFile(tmp.filePath(QStringLiteral("Korvo.bak")), "the previous backup");
        for (const QString& name : sides + others)
            writeFile(tmp.filePath(name), "journal of another file");
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        setSettings(*gadoCn, tmp.path(), 0);

        msgbox::Script script;
        int r = 0;
        {
            std::optional<BackupFailure> failure;
            if (fails)
                failure.emplace(tdb.source());
            r = fncDbBackup(false);
        }
        QCOMPARE(r, fails ? 0 : -1);
        QStringList expected = QStringList{QStringLiteral("Korvo.bak")} + others;
        if (fails)
            expected += sides;
        else
            expected += QStringLiteral("Korvo.bak.sha256");
        expected.sort();
        QStringList left = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, expected);
        QCOMPARE(readFile(tmp.filePath(QStringLiteral("Korvo.bak"))) == "the previous backup", fails);
    }

    // A check or a restore stopped from outside ends early, says it was
    // stopped and leaves the database as it was: when the program is asked to
    // end (a PostgreSQL restore while psql waits for a table another desk
    // holds, before its commit), or when pg_restore is ended by a signal. A
    // pg_restore that refuses the file is no stop: that file is not a backup.
    void stoppedWorkLeavesTheDatabase_data()
    {
        QTest::addColumn<QString>("work");  // "check" or "restore"
        QTest::addColumn<QString>("tool");  // script of a pg_restore standing in, "" for none
        QTest::addColumn<bool>("stopped");
        QTest::newRow("check, end requested") << "check" << "" << true;
        QTest::newRow("restore, end requested") << "restore" << "" << true;
        QTest::newRow("pg_restore ended by SIGTERM") << "check" << "kill -TERM $$\n" << true;
        QTest::newRow("pg_restore ended by SIGHUP") << "check" << "kill -HUP $$\n" << true;
        QTest::newRow("pg_restore refuses the file") << "check" << "echo 'not a dump' >&2; exit 1\n" << false;
    }
    void stoppedWorkLeavesTheDatabase()
    {
        QFETCH(QString, work);
        QFETCH(QString, tool);
        QFETCH(bool, stopped);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QString error;
        db::Stop stop;
        bool ok = true;
        if (!tool.isEmpty()) {
            // Only the file's mark is read before pg_restore runs: no server is needed.
            writeFile(file, QByteArray("PGDMP") + QByteArray(200, '\x01'));
            testsupport::FakeTool fake(QStringLiteral("pg_restore"), tool.toUtf8());
            QVERIFY(fake.ok());
            ok = db::inspectBackup(db::Engine::PostgreSQL, file, nullptr, &error, &stop);
        } else {
            db::Connection cn;
            cn.open(tdb.source());
            addRows(cn, 1, 50);
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
            addRows(cn, 100, 5);
            const QMap<QString, QStringList> before = testsupport::tableRows(cn);
            if (work == QLatin1String("check")) {
                stop.requested = [] { return true; };
                ok = db::inspectBackup(testsupport::engine(), file, nullptr, &error, &stop);
            } else if (testsupport::engine() == db::Engine::SQLite) {
                stop.requested = [] { return true; };
                ok = db::restoreDatabase(cn, file, db::Unchecked::Refuse, &error, &stop);
            } else {
                // Asked to end once psql waits for the held table (it would
                // wait a minute).
                BackupFailure held(tdb.source());
                db::Connection watcher;
                watcher.open(tdb.source());
                stop.requested = [&] {
                    return watcher.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                                         "wait_event_type = 'Lock' AND datname = current_database()"))
                               .toInt()
                        > 0;
                };
                db::DataSource patient = tdb.source();
                patient.busyTimeoutMs = 60000;
                db::Connection restorer;
                restorer.open(patient);
                QElapsedTimer took;
                took.start();
                ok = db::restoreDatabase(restorer, file, db::Unchecked::Refuse, &error, &stop);
                QVERIFY(took.elapsed() < 30000);
            }
            QCOMPARE(testsupport::tableRows(cn), before);
        }
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QVERIFY2(stop.stopped == stopped, qPrintable(error));
    }

    // After a closing: only with autobkupf 1, and a success shows no box.
    void automaticBackup_data()
    {
        QTest::addColumn<int>("autobkupf");
        QTest::addColumn<int>("result");
        QTest::newRow("off") << 0 << 1;
        QTest::newRow("on") << 1 << -1;
        QTest::newRow("other value") << 2 << 1;
    }
    void automaticBackup()
    {
        QFETCH(int, autobkupf);
        QFETCH(int, result);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        setSettings(*gadoCn, tmp.path(), autobkupf);
        msgbox::Script script;
        QCOMPARE(GfncAutoDbBackup(QStringLiteral("frmRsvRcpt.fncDbBackup")), result);
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(QFileInfo::exists(tmp.filePath(QStringLiteral("Korvo.bak"))), result == -1);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KORVO_BACKUP_CHILD")) {
        QCoreApplication app(argc, argv);
        return backupChild();
    }
    if (!testsupport::engineAvailable())
        return 77;
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestBackup tc;
    return testsupport::runTests(tc, argc, argv);
}
#include "tst_backup.moc"
