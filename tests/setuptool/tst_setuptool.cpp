// Prepdesk: its start, building a fresh database that Korvo then opens, and
// restoring a backup over a changed database, on the engine of this run.

#include "common/mdlDB.h"
#include "common/requiredtables.h"
#include "common/msgbox.h"
#include "common/backup.h"
#include "platform/db/backup.h"
#include "platform/db/script.h"
#include "platform/db/upgrade.h"
#include "setuptool/builddb.h"
#include "setuptool/frmSetup.h"
#include "setuptool/inuse.h"
#include "setuptool/leftovers.h"
#include "setuptool/mdlSetupDb.h"
#include "setuptool/prompts.h"
#include "tests/support/faketool.h"
#include "tests/support/pgproxy.h"
#include "tests/support/program.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <optional>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::Program;
using testsupport::TestDatabase;

namespace {

// Answers Prepdesk's boxes and chooser from queues and records what was asked.
class Answers {
public:
    Answers()
    {
        setup::setMessageHandler([this](const setup::MessageRequest& r) {
            texts << r.text;
            if (r.buttons == QMessageBox::Ok)
                return QMessageBox::Ok;
            if (replies.isEmpty()) {
                ++unanswered;
                return r.defaultButton;
            }
            return replies.takeFirst();
        });
        setup::setFileHandler([this](const setup::FileRequest& r) -> std::optional<QString> {
            folders << r.folder;
            if (files.isEmpty())
                return std::nullopt;
            return files.takeFirst();
        });
    }
    ~Answers()
    {
        setup::setMessageHandler({});
        setup::setFileHandler({});
    }
    QList<QMessageBox::StandardButton> replies;  // to questions
    QList<std::optional<QString>> files;         // from the chooser
    QStringList texts;                           // every box shown
    QStringList folders;                         // where the chooser started
    int unanswered = 0;
};

QString pgName(const QString& tag)
{
    static int counter = 0;
    return QStringLiteral("korvo_prep_%1_%2_%3").arg(QCoreApplication::applicationPid()).arg(tag).arg(++counter);
}

db::DataSource adminSource()
{
    db::DataSource s;
    s.engine = db::Engine::PostgreSQL;
    s.database = QStringLiteral("postgres");
    s.host = qEnvironmentVariable("KORVO_TEST_PGHOST");
    s.port = qEnvironmentVariable("KORVO_TEST_PGPORT").toInt();
    s.user = qEnvironmentVariable("KORVO_TEST_PGUSER");
    return s;
}

// A data source "KORVO" naming a database that does not exist yet; it is
// removed again at the end.
class MissingDatabase {
public:
    MissingDatabase()
    {
        QSettings ini(iniFile(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("KORVO"));
        if (testsupport::engine() == db::Engine::SQLite) {
            m_database = m_dir.filePath(QStringLiteral("data/Korvo.db"));
            ini.setValue(QStringLiteral("Driver"), QStringLiteral("SQLite"));
        } else {
            m_database = pgName(QStringLiteral("new"));
            const db::DataSource a = adminSource();
            ini.setValue(QStringLiteral("Driver"), QStringLiteral("PostgreSQL"));
            ini.setValue(QStringLiteral("Host"), a.host);
            if (a.port)
                ini.setValue(QStringLiteral("Port"), a.port);
            if (!a.user.isEmpty())
                ini.setValue(QStringLiteral("User"), a.user);
        }
        ini.setValue(QStringLiteral("Database"), m_database);
        ini.endGroup();
        ini.sync();
        qputenv("KORVO_DATASOURCES", iniFile().toLocal8Bit());
    }
    ~MissingDatabase()
    {
        if (gadoCn)
            gadoCn.reset();
        setup::gadoCn.reset();
        if (testsupport::engine() == db::Engine::PostgreSQL) {
            try {
                db::Connection admin;
                admin.open(adminSource());
                admin.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
            } catch (const db::Error&) {
            }
        }
    }
    QString iniFile() const { return m_dir.filePath(QStringLiteral("datasources.ini")); }
    const QString& database() const { return m_database; }
    db::DataSource source() const
    {
        db::DataSource s;
        QString error;
        db::resolveDataSource(QStringLiteral("DSN=KORVO;"), &s, &error);
        return s;
    }
    // What a build killed after it made the database and before its script
    // committed leaves: a SQLite file of no bytes, or a PostgreSQL database
    // without tables.
    void makeEmpty(const QString& options = QStringLiteral("ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")) const
    {
        if (testsupport::engine() == db::Engine::SQLite) {
            QDir().mkpath(QFileInfo(m_database).absolutePath());
            QFile f(m_database);
            QVERIFY(f.open(QIODevice::WriteOnly));
            return;
        }
        db::Connection admin;
        admin.open(adminSource());
        admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ").arg(m_database) + options);
    }
    // The files of the SQLite database's folder (none on PostgreSQL).
    QStringList files() const
    {
        if (testsupport::engine() != db::Engine::SQLite)
            return {};
        return QDir(QFileInfo(m_database).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    bool exists() const
    {
        if (testsupport::engine() == db::Engine::SQLite)
            return QFileInfo::exists(m_database);
        db::Connection admin;
        admin.open(adminSource());
        return !admin.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {m_database}).isNull();
    }
    QString collation() const
    {
        db::Connection admin;
        admin.open(adminSource());
        return admin.scalar(QStringLiteral("SELECT datcollate FROM pg_database WHERE datname = ?"), {m_database})
            .toString();
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
};

QStringList snapshot(db::Connection& cn)
{
    QStringList rows;
    for (const QString& sql : {QStringLiteral("SELECT ptid, KnjName FROM PATIENT ORDER BY ptid"),
                               QStringLiteral("SELECT drid, drname FROM DOCTOR ORDER BY drid"),
                               QStringLiteral("SELECT dentname, BkupDir FROM SYS_OPE")}) {
        QSqlQuery q = cn.query(sql);
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            rows << values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

void addPatients(db::Connection& cn, int from, int count)
{
    db::Transaction tx(cn);
    QSqlQuery q = cn.prepare(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES (?, ?)"));
    for (int i = from; i < from + count; ++i)
        cn.run(q, {QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i)});
    testsupport::commit(tx);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Why the database of source is not what one build of the set-up script
// leaves: every table of the script, each with the rows the script puts in
// it, once. Empty when it is.
QString notWhole(const db::DataSource& source)
{
    static const QRegularExpression create(QStringLiteral("^CREATE TABLE\\s+(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression insert(QStringLiteral("^INSERT INTO\\s+(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    QMap<QString, int> rows;
    for (const QString& statement : db::splitScript(QString::fromUtf8(readFile(setup::defaultScriptFile())))) {
        if (const auto m = create.match(statement); m.hasMatch())
            tables << m.captured(1).toUpper();
        if (const auto m = insert.match(statement); m.hasMatch())
            ++rows[m.captured(1).toUpper()];
    }
    if (tables.isEmpty())
        return QStringLiteral("no tables in the script");
    try {
        db::Connection cn;
        cn.open(source);
        for (const QString& table : tables) {
            const int count = cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
            if (count != rows.value(table))
                return QStringLiteral("%1 holds %2 rows, not %3").arg(table).arg(count).arg(rows.value(table));
        }
    } catch (const db::Error& e) {
        return e.text();
    }
    return {};
}

// A copy of scripts/run in a folder of its own, with installing and building
// stood in for, the real Prepdesk, and Korvo stood in for by a program that
// says it was started.
class RunFolder {
public:
    RunFolder()
    {
        const QDir dir(m_top.path());
        QVERIFY(dir.mkpath(QStringLiteral("scripts")) && dir.mkpath(QStringLiteral("bin")));
        auto script = [&](const QString& name, const QByteArray& text) {
            writeFile(dir.filePath(name), text);
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        QVERIFY(QFile::copy(QStringLiteral(KORVO_RUN_SCRIPT), dir.filePath(QStringLiteral("scripts/run"))));
        script(QStringLiteral("scripts/bootstrap"), "#!/bin/sh\nexit 0\n");
        script(QStringLiteral("scripts/build"), "#!/bin/sh\nexit 0\n");
        script(QStringLiteral("bin/korvo"), "#!/bin/sh\necho 'korvo started' >&2\n");
        QVERIFY(QFile::link(QStringLiteral(PREPDESK_BIN), dir.filePath(QStringLiteral("bin/prepdesk"))));
    }
    QString top() const { return m_top.path(); }
    QString run() const { return m_top.filePath(QStringLiteral("scripts/run")); }
    QProcessEnvironment env() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("KORVO_BUILD_DIR"), m_top.filePath(QStringLiteral("bin")));
        return env;
    }

private:
    QTemporaryDir m_top;
};

// The patients of a SQLite file as the file alone holds them, read without
// anything beside it and without touching it.
QStringList patientsOfFileAlone(const QString& file)
{
    QStringList names;
    sqlite3* h = nullptr;
    const QByteArray uri = "file://" + QFile::encodeName(file).toPercentEncoding("/") + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT KnjName FROM PATIENT ORDER BY ptid", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return names;
}

// The patients SQLite itself reads from the file together with the file of
// that suffix beside it, as any program opening the database would (both
// copied elsewhere first, so that nothing of them changes); the error when it
// cannot read them.
QStringList patientsAsSqliteReadsThem(const QString& file, const QString& side)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    if (!QFile::copy(file, copy) || !QFile::copy(file + side, copy + side))
        return {QStringLiteral("cannot copy")};
    QStringList names;
    sqlite3* h = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(h, "SELECT KnjName FROM PATIENT ORDER BY ptid", -1, &st, nullptr) != SQLITE_OK) {
        names = QStringList{QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(h))};
    } else {
        while (sqlite3_step(st) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return names;
}

// A write-ahead file's header of the given format version, with its checksum
// (SQLite's, over little-endian words for this magic number), and one frame of
// zeros after it, so that SQLite reads it.
QByteArray walHeader(quint32 version)
{
    QByteArray header(32, '\0');
    const quint32 fields[6] = {0x377f0682, version, 4096, 0, 0x12345678, 0x9abcdef0};
    for (int i = 0; i < 6; ++i)
        qToBigEndian(fields[i], header.data() + 4 * i);
    quint32 s0 = 0, s1 = 0;
    for (int i = 0; i < 24; i += 8) {
        s0 += qFromLittleEndian<quint32>(header.constData() + i) + s1;
        s1 += qFromLittleEndian<quint32>(header.constData() + i + 4) + s0;
    }
    qToBigEndian(s0, header.data() + 24);
    qToBigEndian(s1, header.data() + 28);
    return header + QByteArray(24 + 4096, '\0');
}

// A restore of the data source from a backup in a process of its own, as
// Prepdesk's restore runs it. It says "ready" once connected, and then waits
// for the tables that another desk holds until it is killed.
int restoreChild(const QString& file)
{
    db::Connection cn;
    if (!testsupport::openChildConnection(cn))
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QString error;
    db::restoreDatabase(cn, file, db::Unchecked::Refuse, &error);
    return 3;
}

// Another program writing a SQLite file, killed half-way by the test:
// "journal" renames every patient in one transaction with a rollback journal
// and so small a cache that pages of the unfinished write reach the file;
// "wal" commits the renaming into its write-ahead file, which nothing
// checkpoints; "walopen" writes it there with so small a cache that frames of
// the unfinished write reach the write-ahead file, and does not commit. It says "ready" once its write stands so, and waits.
int writerChild(const QString& mode, const QString& file)
{
    sqlite3* h = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &h) != SQLITE_OK)
        return 2;
    auto exec = [h](const char* sql) { return sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    const char* rename = "UPDATE PATIENT SET KnjName = '書きかけ' || hex(zeroblob(400))";
    const bool ok = mode == QLatin1String("wal")
        ? exec("PRAGMA journal_mode=WAL") && exec("PRAGMA wal_autocheckpoint=0") && exec(rename)
        : mode == QLatin1String("walopen")
        ? exec("PRAGMA journal_mode=WAL") && exec("PRAGMA wal_autocheckpoint=0") && exec("PRAGMA cache_size=10")
            && exec("BEGIN") && exec(rename)
        : exec("PRAGMA journal_mode=DELETE") && exec("PRAGMA cache_size=10") && exec("BEGIN") && exec(rename);
    if (!ok)
        return 3;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// A build of the data source in a process of its own, held half-way through
// its script (its fourth question) until it is killed: it says "ready" then.
int buildChild()
{
    db::DataSource source;
    QString error;
    if (!db::resolveDataSource(QStringLiteral("DSN=KORVO;"), &source, &error))
        return 2;
    int asked = 0;
    setup::buildDatabase(source, setup::defaultScriptFile(), &error, [&] {
        if (++asked == 4) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
        return false;
    });
    return 3;
}

// The test executable as another process (KORVO_SETUP_CHILD: "restore",
// "build", or "journal", "wal" or "walopen", on the file KORVO_CHILD_FILE).
int setupChild()
{
    const QString mode = qEnvironmentVariable("KORVO_SETUP_CHILD");
    const QString file = qEnvironmentVariable("KORVO_CHILD_FILE");
    if (mode == QLatin1String("build"))
        return buildChild();
    return mode == QLatin1String("restore") ? restoreChild(file) : writerChild(mode, file);
}

// Starts the test executable as the child of that mode and waits for its
// "ready".
bool startChild(QProcess& child, const QString& mode, const QString& file,
                const QProcessEnvironment& extra = QProcessEnvironment())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVO_SETUP_CHILD"), mode);
    env.insert(QStringLiteral("KORVO_CHILD_FILE"), file);
    env.insert(extra);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted())
        return false;
    while (!child.canReadLine() && child.waitForReadyRead(30000)) {
    }
    return child.readLine().trimmed() == "ready";
}

// Ends a child at once, as a crash or a power cut would.
void killChild(QProcess& child)
{
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(30000);
}

// Another desk's open transaction that holds the database (SQLite) or the
// patients' table (PostgreSQL), so that a restore waits for it.
class HeldTables {
public:
    explicit HeldTables(const db::DataSource& source)
    {
        m_cn.open(source);
        m_cn.begin();
        if (source.engine == db::Engine::SQLite)
            m_cn.execute(QStringLiteral("UPDATE SYS_OPE SET dentname = dentname"));
        else
            m_cn.execute(QStringLiteral("LOCK TABLE PATIENT IN ACCESS EXCLUSIVE MODE"));
    }
    ~HeldTables() { release(); }
    void release()
    {
        if (m_cn.isOpen()) {
            m_cn.rollback();
            m_cn.close();
        }
    }
    // Whether a session of the database waits for a lock (PostgreSQL).
    bool someoneWaits()
    {
        m_cn.execute(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
        return m_cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                          "AND datname = current_database()"))
                   .toInt()
            > 0;
    }

private:
    db::Connection m_cn;
};

// Runs a test body in another current folder and comes back.
struct InFolder {
    explicit InFolder(const QString& folder) : m_old(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(m_old); }
    QString m_old;
};

} // namespace

class TestSetupTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
        setup::gadoCn.reset();
    }

    void start_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("build");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("stillConnected");
        QTest::newRow("settings read") << "read" << false << true << "" << false;
        QTest::newRow("no settings row") << "no row" << false << true << "システムエラーが発生しました." << true;
        QTest::newRow("no settings table") << "no table" << false << true << "システムエラーが発生しました." << false;
        QTest::newRow("unreachable") << "missing" << true << false << "データベースに接続できません。" << false;
        // What a build killed half-way leaves is built as a missing database is.
        QTest::newRow("holding nothing") << "empty" << true << false << "データベースが構築されていません。" << false;
    }
    void start()
    {
        QFETCH(QString, state);
        QFETCH(bool, build);
        QFETCH(bool, restore);
        QFETCH(QString, shown);
        QFETCH(bool, stillConnected);
        KORVO_FRESH_DB(tdb);
        std::optional<MissingDatabase> missing;
        {
            db::Connection cn;
            cn.open(tdb.source());
            cn.execute(QStringLiteral("UPDATE SYS_OPE SET BkupDir = ?"), {QStringLiteral("/srv/backup")});
            if (state == QLatin1String("no row"))
                cn.execute(QStringLiteral("DELETE FROM SYS_OPE"));
            else if (state == QLatin1String("no table"))
                cn.execute(QStringLiteral("DROP TABLE SYS_OPE"));
        }
        if (state == QLatin1String("missing") || state == QLatin1String("empty"))
            missing.emplace();
        if (state == QLatin1String("empty"))
            missing->makeEmpty();

        Answers answers;
        frmSetup w;
        QCOMPARE(w.cmdSetup->isEnabled(), build);
        QCOMPARE(w.cmdRestore->isEnabled(), restore);
        QCOMPARE(w.cmdExit->isEnabled(), true);
        QCOMPARE(answers.texts, shown.isEmpty() ? QStringList() : QStringList{shown});
        QCOMPARE(w.backupFolder(), state == QLatin1String("read") ? QStringLiteral("/srv/backup") : QString());
        QCOMPARE(setup::gadoCn && setup::gadoCn->isOpen(), stillConnected);
    }

    // The embedded database that the build creates, with its -wal and -shm
    // files, is readable and writable by its owner only, whatever the umask: it
    // holds the patients and the mail password.
    void builtDatabaseIsPrivate()
    {
        if (testsupport::engine() != db::Engine::SQLite)
            QSKIP("PostgreSQL keeps its files in the server's own folder");
        QTemporaryDir tmp;
        db::DataSource source;
        source.name = QStringLiteral("KORVO");
        source.database = tmp.filePath(QStringLiteral("data/Korvo.db"));
        const mode_t oldMask = ::umask(022);
        QString error;
        const bool built = setup::buildDatabase(source, setup::defaultScriptFile(), &error) == setup::Build::Built;
        db::Connection cn;
        if (built) {
            cn.open(source);
            cn.execute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)"), {QStringLiteral("2026/12/14")});
        }
        ::umask(oldMask);
        QVERIFY2(built, qPrintable(error));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = source.database + QLatin1String(suffix);
            struct stat st {};
            QVERIFY2(::stat(QFile::encodeName(path).constData(), &st) == 0, qPrintable(path));
            QCOMPARE(int(st.st_mode & 0777), 0600);
        }
    }

    // With the database unreachable, Prepdesk builds it from the script beside
    // the program (not from one in the current folder), and Korvo opens it.
    // A database that holds nothing (what a build killed half-way leaves) is
    // built in the same way.
    void buildFreshDatabase_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("empty");
        QTest::newRow("yes") << true << false;
        QTest::newRow("no") << false << false;
        QTest::newRow("yes, an empty database there") << true << true;
    }
    void buildFreshDatabase()
    {
        QFETCH(bool, yes);
        QFETCH(bool, empty);
        MissingDatabase missing;
        if (empty)
            missing.makeEmpty();
        QTemporaryDir cwd;
        writeFile(cwd.filePath(QStringLiteral("korvo.sql")), "DROP TABLE SYS_OPE;\n");
        InFolder in(cwd.path());

        Answers answers;
        answers.replies = {yes ? QMessageBox::Yes : QMessageBox::No};
        frmSetup w;
        QVERIFY(w.cmdSetup->isEnabled());
        QVERIFY(!w.cmdRestore->isEnabled());
        QTest::mouseClick(w.cmdSetup, Qt::LeftButton);
        QCOMPARE(answers.unanswered, 0);
        QCOMPARE(missing.exists(), yes || empty);
        if (!yes) {
            QVERIFY(w.cmdSetup->isEnabled());
            return;
        }
        QCOMPARE(answers.texts.last(), QStringLiteral("DB構築が完了しました。"));
        QVERIFY(!w.cmdSetup->isEnabled());
        QVERIFY(w.cmdRestore->isEnabled());
        if (testsupport::engine() == db::Engine::PostgreSQL)
            QCOMPARE(missing.collation(), QStringLiteral("C"));

        // Korvo opens the new database and finds its settings and messages.
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_OPE")).toInt(), 1);
        QVERIFY(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_MSG")).toInt() > 0);
    }

    // A build that fails says so, leaves no database behind, and can be tried
    // again.
    void failedBuildCanBeRepeated()
    {
        MissingDatabase missing;
        QTemporaryDir tmp;
        const QString broken = tmp.filePath(QStringLiteral("korvo.sql"));
        writeFile(broken, "CREATE TABLE T1 (a INTEGER);\nTHIS IS NOT SQL;\n");

        Answers answers;
        answers.replies = {QMessageBox::Yes, QMessageBox::Yes};
        frmSetup w;
        const QString script = w.scriptFile();
        w.setScriptFile(broken);
        w.cmdSetup_Click();
        QVERIFY2(answers.texts.last().startsWith(QStringLiteral("DB構築に失敗しました。")),
                 qPrintable(answers.texts.last()));
        QVERIFY(!missing.exists());
        QVERIFY(w.cmdSetup->isEnabled());
        QVERIFY(!w.cmdRestore->isEnabled());

        w.setScriptFile(script);
        w.cmdSetup_Click();
        QCOMPARE(answers.texts.last(), QStringLiteral("DB構築が完了しました。"));
        QVERIFY(missing.exists());
    }

    // What the build finds decides what it does: nothing there or a database
    // that holds nothing is built (Korvo's start then takes it as its own); a
    // database holding a table is left as it is; a file that is no database
    // is a failure and stays as it was.
    void buildJudgesWhatIsThere_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing") << "nothing" << int(setup::Build::Built);
        QTest::newRow("empty database") << "empty" << int(setup::Build::Built);
        QTest::newRow("another program's table") << "table" << int(setup::Build::Exists);
        if (testsupport::engine() == db::Engine::SQLite)
            QTest::newRow("not a database") << "text" << int(setup::Build::Failed);
        else
            QTest::newRow("empty, another encoding") << "latin1" << int(setup::Build::Exists);
    }
    void buildJudgesWhatIsThere()
    {
        QFETCH(QString, found);
        QFETCH(int, result);
        MissingDatabase missing;
        if (found == QLatin1String("empty") || found == QLatin1String("table"))
            missing.makeEmpty();
        else if (found == QLatin1String("latin1"))
            missing.makeEmpty(QStringLiteral("ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'"));
        if (found == QLatin1String("table")) {
            db::Connection cn;
            cn.open(missing.source());
            cn.execute(QStringLiteral("CREATE TABLE T1 (a INTEGER)"));
            cn.execute(QStringLiteral("INSERT INTO T1 (a) VALUES (7)"));
        }
        if (found == QLatin1String("text")) {
            QDir().mkpath(QFileInfo(missing.database()).absolutePath());
            writeFile(missing.database(), "notes\n");
        }
        QString error;
        QCOMPARE(int(setup::buildDatabase(missing.source(), setup::defaultScriptFile(), &error)), result);
        if (result == int(setup::Build::Built)) {
            QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
            QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_OPE")).toInt(), 1);
            return;
        }
        QVERIFY(!error.isEmpty());
        if (found == QLatin1String("text")) {
            QCOMPARE(readFile(missing.database()), QByteArray("notes\n"));
            QCOMPARE(missing.files(), QStringList{QFileInfo(missing.database()).fileName()});
            return;
        }
        QVERIFY2(error.startsWith(QStringLiteral("データベース %1 は既にあります").arg(missing.database())), qPrintable(error));
        db::Connection cn;
        cn.open(missing.source());
        QStringList tables = cn.database().tables();
        tables.replaceInStrings(QRegularExpression(QStringLiteral("^.*\\.")), QString());
        for (QString& t : tables)
            t = t.toLower();
        QCOMPARE(tables, found == QLatin1String("table") ? QStringList{QStringLiteral("t1")} : QStringList());
        if (found == QLatin1String("table"))
            QCOMPARE(cn.scalar(QStringLiteral("SELECT a FROM T1")).toInt(), 7);
    }

    // A build asked to stop (an end signal has come) stops at its next step:
    // before it starts, once it has made the database, or between the
    // script's statements. What it made is gone, a database it found empty is
    // still empty, and the next build and Korvo's start work.
    void stoppedBuildLeavesNothing_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("stopAt");  // the question the stop says yes to: 1 first, 2 once made, 3+ the script
        for (bool empty : {false, true})
            for (int stopAt : {1, 2, 3, 40}) {
                const QString name = QStringLiteral("%1, stopped at step %2").arg(empty ? "empty" : "missing").arg(stopAt);
                QTest::newRow(qPrintable(name)) << empty << stopAt;
            }
    }
    void stoppedBuildLeavesNothing()
    {
        QFETCH(bool, empty);
        QFETCH(int, stopAt);
        MissingDatabase missing;
        if (empty)
            missing.makeEmpty();
        const QStringList filesBefore = missing.files();
        int asked = 0;
        QString error;
        const setup::Build result = setup::buildDatabase(missing.source(), setup::defaultScriptFile(), &error,
                                                         [&] { return ++asked >= stopAt; });
        QCOMPARE(int(result), int(setup::Build::Stopped));
        QVERIFY(asked >= stopAt);
        QCOMPARE(missing.exists(), empty);
        QCOMPARE(missing.files(), filesBefore);
        if (empty) {
            db::Connection cn;
            cn.open(missing.source());
            QVERIFY(setup::holdsNothing(cn));
        }
        QCOMPARE(int(setup::buildDatabase(missing.source(), setup::defaultScriptFile(), &error)), int(setup::Build::Built));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    }

    // PostgreSQL: a build whose COMMIT's answer is lost with the link, the
    // server out of reach afterwards, says it cannot tell whether the
    // database was built, never that the build failed and left nothing.
    // Built it was when the COMMIT reached the server: the next build finds
    // it there and writes nothing; else the next build builds it.
    void buildWithLostCommitAnswerSaysSo_data()
    {
        QTest::addColumn<bool>("reached");
        QTest::newRow("its COMMIT reached the server") << true;
        QTest::newRow("its COMMIT lost on the way") << false;
    }
    void buildWithLostCommitAnswerSaysSo()
    {
        QFETCH(bool, reached);
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("an embedded commit has no answer to lose");
        MissingDatabase missing;
        const db::DataSource a = adminSource();
        std::optional<testsupport::PgProxy> link;
        link.emplace(a.host + QStringLiteral("/.s.PGSQL.") + QString::number(a.port > 0 ? a.port : 5432));
        QVERIFY(link->ok());
        db::DataSource linked = missing.source();
        linked.host = QStringLiteral("127.0.0.1");
        linked.port = link->port();
        link->dropAtCommit(1, reached);
        link->refuseAfterDrop();
        QString error;
        QCOMPARE(int(setup::buildDatabase(linked, setup::defaultScriptFile(), &error)), int(setup::Build::Unconfirmed));
        QVERIFY2(error.contains(QStringLiteral("作られたかどうかを確かめられませんでした")), qPrintable(error));
        QCOMPARE(link->commits(), 1);
        link.reset();  // the server's side of the dropped session ends with the link
        QCOMPARE(int(setup::buildDatabase(missing.source(), setup::defaultScriptFile(), &error)),
                 int(reached ? setup::Build::Exists : setup::Build::Built));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    }

    // "prepdesk --build" (the program itself) ended by the session's signals
    // at several moments of its build: what it ends before finishing leaves
    // nothing behind; killed outright (SIGKILL), it may leave a database that
    // holds nothing. Either way the next build works and Korvo's start takes
    // the database as its own; a build that had finished is left as it is.
    void buildProgramEndedBySignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("after");  // milliseconds after the start; -1: once the database is there
        QTest::newRow("SIGTERM at once") << int(SIGTERM) << 0;
        QTest::newRow("SIGTERM once the database is there") << int(SIGTERM) << -1;
        QTest::newRow("SIGHUP once the database is there") << int(SIGHUP) << -1;
        QTest::newRow("SIGINT once the database is there") << int(SIGINT) << -1;
        QTest::newRow("SIGINT after 40 ms") << int(SIGINT) << 40;
        QTest::newRow("SIGHUP after 150 ms") << int(SIGHUP) << 150;
        QTest::newRow("SIGKILL once the database is there") << int(SIGKILL) << -1;
        QTest::newRow("SIGKILL after 40 ms") << int(SIGKILL) << 40;
        QTest::newRow("SIGKILL after 150 ms") << int(SIGKILL) << 150;
    }
    void buildProgramEndedBySignal()
    {
        QFETCH(int, signal);
        QFETCH(int, after);
        MissingDatabase missing;
        QTemporaryDir home;
        bool finished = false;
        {
            Program build(QStringLiteral(PREPDESK_BIN), {QStringLiteral("--build")}, missing.iniFile(), home.path());
            QVERIFY(build.process().waitForStarted());
            if (after < 0) {
                const QDeadlineTimer deadline(30000);
                while (!missing.exists() && !deadline.hasExpired() && build.process().state() == QProcess::Running)
                    QThread::usleep(200);
            } else if (after > 0) {
                QThread::msleep(after);
            }
            ::kill(pid_t(build.process().processId()), signal);
            QVERIFY(build.finish());
            finished = build.process().exitStatus() == QProcess::NormalExit && build.process().exitCode() == 0;
            // Once the database is there, the script's run takes far longer
            // than the signal takes to come: the build is stopped half-way.
            if (after < 0 && signal != SIGKILL)
                QVERIFY2(build.process().exitStatus() == QProcess::NormalExit && build.process().exitCode() == 1,
                         qPrintable(build.errors()));
            if (!finished && signal != SIGKILL) {
                QVERIFY2(!missing.exists(), qPrintable(build.errors()));
                QCOMPARE(missing.files(), QStringList());
                // Ended by the signal before its handling was in place, or
                // stopped by it and said so.
                if (build.process().exitStatus() == QProcess::NormalExit) {
                    QCOMPARE(build.process().exitCode(), 1);
                    QVERIFY2(build.errors().contains(QStringLiteral("終了の指示を受けたため、データベースを構築せずに終了しました")),
                             qPrintable(build.errors()));
                }
            }
        }
        Program again(QStringLiteral(PREPDESK_BIN), {QStringLiteral("--build")}, missing.iniFile(), home.path());
        QVERIFY(again.finish());
        QCOMPARE(again.process().exitStatus(), QProcess::NormalExit);
        if (finished || signal != SIGKILL)
            QCOMPARE(again.process().exitCode(), finished ? 2 : 0);
        else
            QVERIFY2(again.process().exitCode() == 0 || again.process().exitCode() == 2, qPrintable(again.errors()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM SYS_OPE")).toInt(), 1);
        QVERIFY(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_MSG")).toInt() > 0);
    }

    // scripts/run builds the database wherever it is missing or holds nothing
    // and then starts Korvo; a database with tables is left as it is and
    // started; a file that is no database stops it with the reason, and Korvo
    // is not started. (Installing and building are stood in for, and Korvo by
    // a program that says it was started.)
    void runBuildsWhereNothingIs_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("builds");
        QTest::addColumn<bool>("starts");
        QTest::newRow("missing") << "nothing" << true << true;
        QTest::newRow("holding nothing") << "empty" << true << true;
        QTest::newRow("built") << "built" << false << true;
        if (testsupport::engine() == db::Engine::SQLite)
            QTest::newRow("not a database") << "text" << false << false;
    }
    void runBuildsWhereNothingIs()
    {
        QFETCH(QString, found);
        QFETCH(bool, builds);
        QFETCH(bool, starts);
        MissingDatabase missing;
        QString error;
        if (found == QLatin1String("empty")) {
            missing.makeEmpty();
        } else if (found == QLatin1String("built")) {
            QCOMPARE(int(setup::buildDatabase(missing.source(), setup::defaultScriptFile(), &error)),
                     int(setup::Build::Built));
            db::Connection cn;
            cn.open(missing.source());
            addPatients(cn, 1, 2);
        } else if (found == QLatin1String("text")) {
            QDir().mkpath(QFileInfo(missing.database()).absolutePath());
            writeFile(missing.database(), "notes\n");
        }
        RunFolder folder;
        Program run(folder.run(), {}, missing.iniFile(), folder.top(), folder.env());
        QVERIFY(run.finish());
        const QString said = QString::fromUtf8(run.process().readAllStandardOutput());
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), starts ? 0 : 1);
        QCOMPARE(run.errors().contains(QStringLiteral("korvo started")), starts);
        QCOMPARE(said.contains(QStringLiteral("run: created the database")), builds);
        if (!starts) {
            QVERIFY2(run.errors().contains(QStringLiteral("run: the database could not be built")), qPrintable(run.errors()));
            QCOMPARE(readFile(missing.database()), QByteArray("notes\n"));
            return;
        }
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt(), found == QLatin1String("built") ? 2 : 0);
    }

    // Two desks build one new data source at the same moment ("prepdesk
    // --build" each, ten times over, or scripts/run each): one builds, the
    // other waits for it and finds the database there (2), so that scripts/run
    // starts Korvo on both desks; the database is built once and whole.
    void twoBuildsAtOnceBuildOnce_data()
    {
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("rounds");
        QTest::newRow("prepdesk --build") << false << 10;
        QTest::newRow("scripts/run") << true << 5;
    }
    void twoBuildsAtOnceBuildOnce()
    {
        QFETCH(bool, run);
        QFETCH(int, rounds);
        for (int round = 1; round <= rounds; ++round) {
            MissingDatabase missing;
            QTemporaryDir home;
            RunFolder folder;
            std::vector<std::unique_ptr<Program>> desks;
            for (int desk = 0; desk < 2; ++desk)
                desks.push_back(run ? std::make_unique<Program>(folder.run(), QStringList(), missing.iniFile(),
                                                                folder.top(), folder.env())
                                    : std::make_unique<Program>(QStringLiteral(PREPDESK_BIN),
                                                                QStringList{QStringLiteral("--build")},
                                                                missing.iniFile(), home.path()));
            QList<int> codes;
            QString said;
            for (auto& desk : desks) {
                QVERIFY(desk->finish(120000));
                QCOMPARE(desk->process().exitStatus(), QProcess::NormalExit);
                codes << desk->process().exitCode();
                said += desk->errors() + QString::fromUtf8(desk->process().readAllStandardOutput());
            }
            const QString where = QStringLiteral("round %1: %2").arg(round).arg(said);
            if (run) {
                // scripts/run ends with Korvo's end: both started it.
                QVERIFY2(codes == QList<int>({0, 0}), qPrintable(where));
                QVERIFY2(said.count(QStringLiteral("korvo started")) == 2, qPrintable(where));
                QVERIFY2(said.count(QStringLiteral("run: created the database")) == 1, qPrintable(where));
            } else {
                std::sort(codes.begin(), codes.end());
                QVERIFY2(codes == QList<int>({0, 2}), qPrintable(where));
            }
            const QString whole = notWhole(missing.source());
            QVERIFY2(whole.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(whole)));
        }
    }

    // A build that starts while another build of the data source is half-way
    // (this process's, or another process's killed outright) waits for it, and
    // then takes what it left: the database it built is there (2); one that
    // it removed again, stopped by an end signal, or that it left half-built,
    // killed, is built (0) - the kill lets go of the wait too.
    void buildWaitsForTheOtherBuild_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("code");  // of the waiting build
        QTest::newRow("the other finishes") << "finishes" << 2;
        QTest::newRow("the other is stopped") << "stopped" << 0;
        QTest::newRow("the other is killed") << "killed" << 0;
    }
    void buildWaitsForTheOtherBuild()
    {
        QFETCH(QString, other);
        QFETCH(int, code);
        MissingDatabase missing;
        QTemporaryDir home;
        std::unique_ptr<Program> waiting;
        // "prepdesk --build", given time enough to reach the other build's
        // lock: it is still waiting then.
        auto startWaiting = [&] {
            waiting = std::make_unique<Program>(QStringLiteral(PREPDESK_BIN), QStringList{QStringLiteral("--build")},
                                                missing.iniFile(), home.path());
            waiting->process().waitForStarted();
            return !waiting->process().waitForFinished(1500);
        };
        bool waited = false;
        if (other == QLatin1String("killed")) {
            QProcess first;
            QVERIFY(startChild(first, QStringLiteral("build"), QString()));
            QVERIFY(missing.exists());
            waited = startWaiting();
            killChild(first);
        } else {
            // This process's build, held half-way through its script (its
            // fourth question) while the other program starts; an end
            // signal, once come, is there at every later question.
            int asked = 0;
            QString error;
            const setup::Build result =
                setup::buildDatabase(missing.source(), setup::defaultScriptFile(), &error, [&] {
                    if (++asked == 4)
                        waited = startWaiting();
                    return other == QLatin1String("stopped") && asked >= 4;
                });
            QCOMPARE(int(result), int(other == QLatin1String("stopped") ? setup::Build::Stopped : setup::Build::Built));
        }
        QVERIFY2(waited, qPrintable(waiting->errors()));
        QVERIFY(waiting->finish(120000));
        QCOMPARE(waiting->process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(waiting->process().exitCode() == code, qPrintable(waiting->errors()));
        const QString whole = notWhole(missing.source());
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
    }

    // Korvo backs up into its backup folder; the database changes; Prepdesk,
    // started while a Korvo desk stays connected, refuses to restore under the
    // desk and says to close Korvo; once the desk has closed, it restores the
    // backup chosen in the backup folder, and the desk, started again, reads the
    // rows of the backup. With the settings row lost, Prepdesk says so at its
    // start and still restores (its chooser then starts in its default folder).
    void restoreOverChangedDatabase_data()
    {
        QTest::addColumn<bool>("loseSettings");
        QTest::newRow("rows changed") << false;
        QTest::newRow("settings row lost") << true;
    }
    void restoreOverChangedDatabase()
    {
        QFETCH(bool, loseSettings);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir folder;
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        addPatients(*gadoCn, 1, 40);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET BkupDir = ?"), {folder.path()});
        const QStringList before = snapshot(*gadoCn);
        {
            msgbox::Script script;
            QCOMPARE(fncDbBackup(false), -1);
        }
        const QString file = QDir(folder.path()).filePath(QStringLiteral("Korvo.bak"));
        QVERIFY(QFileInfo::exists(file));

        gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid > ?"), {QStringLiteral("00000010")});
        addPatients(*gadoCn, 100, 3);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {QStringLiteral("変更後")});
        if (loseSettings)
            gadoCn->execute(QStringLiteral("DELETE FROM SYS_OPE"));
        QVERIFY(snapshot(*gadoCn) != before);

        Answers answers;
        answers.replies = {QMessageBox::Yes, QMessageBox::Yes};
        answers.files = {file, file};
        frmSetup w;
        QCOMPARE(w.backupFolder(), loseSettings ? QString() : folder.path());
        QCOMPARE(setup::gadoCn && setup::gadoCn->isOpen(), loseSettings);
        QTest::mouseClick(w.cmdRestore, Qt::LeftButton);
        QVERIFY2(answers.texts.last().startsWith(QStringLiteral("DBリストアできません。")),
                 qPrintable(answers.texts.last()));
        QVERIFY(answers.texts.last().contains(QStringLiteral("Korvo を終了してから")));
        QVERIFY(snapshot(*gadoCn) != before);

        QCOMPARE(GfncDbDisconnect(), -1);
        QTest::mouseClick(w.cmdRestore, Qt::LeftButton);
        QCOMPARE(answers.folders, (QStringList{w.backupFolder(), w.backupFolder()}));
        QCOMPARE(w.chosenFile(), file);
        QCOMPARE(answers.texts.last(), QStringLiteral("DBリストアが完了しました。"));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(snapshot(*gadoCn), before);
        QVERIFY(w.cmdRestore->isEnabled());
    }

    // A backup the program wrote and changed afterwards (one byte of a stored
    // name) is refused by Prepdesk, naming the file; the database stays as it
    // was. Put back as written, it is restored. Without its digest it is
    // restored only when the user confirms it.
    void restoreRefusesAChangedBackup()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir folder;
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        addPatients(*gadoCn, 1, 40);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET BkupDir = ?"), {folder.path()});
        const QStringList backedUp = snapshot(*gadoCn);
        {
            msgbox::Script script;
            QCOMPARE(fncDbBackup(false), -1);
        }
        const QString file = QDir(folder.path()).filePath(QStringLiteral("Korvo.bak"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        f.close();
        QByteArray changed = written;
        // SQLite keeps the names as they are. PostgreSQL's archive holds its
        // table of contents first and the tables' compressed rows after it: a
        // byte near the end changes rows, which only a restore would read,
        // and leaves the archive readable as one (a byte of its table of
        // contents changed makes it no backup at all).
        const QByteArray name = QStringLiteral("患者27").toUtf8();
        const qsizetype at = testsupport::engine() == db::Engine::SQLite ? changed.indexOf(name) + name.size() - 1
                                                                         : changed.size() - 8;
        QVERIFY(at > 0);
        changed[at] = changed.at(at) == '8' ? '9' : '8';
        writeFile(file, changed);
        addPatients(*gadoCn, 100, 3);
        const QStringList before = snapshot(*gadoCn);
        QCOMPARE(GfncDbDisconnect(), -1);

        Answers answers;
        answers.replies = {QMessageBox::Yes, QMessageBox::Yes};
        answers.files = {file, file};
        frmSetup w;
        QTest::mouseClick(w.cmdRestore, Qt::LeftButton);
        const QString told = answers.texts.last();
        QVERIFY2(told.contains(QStringLiteral("データベースは変更されていません")), qPrintable(told));
        QVERIFY2(told.contains(QDir::toNativeSeparators(file)), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("バックアップを作成したときと違います")), qPrintable(told));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(snapshot(*gadoCn), before);
        QCOMPARE(GfncDbDisconnect(), -1);

        writeFile(file, written);
        QTest::mouseClick(w.cmdRestore, Qt::LeftButton);
        QCOMPARE(answers.texts.last(), QStringLiteral("DBリストアが完了しました。"));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(snapshot(*gadoCn), backedUp);

        // Copied without its digest, the changed backup cannot be told
        // changed: Prepdesk says so, naming the digest it lacks, and restores
        // nothing on No or when nobody answers.
        addPatients(*gadoCn, 200, 2);
        const QStringList later = snapshot(*gadoCn);
        QCOMPARE(GfncDbDisconnect(), -1);
        writeFile(file, changed);
        QVERIFY(QFile::remove(db::backupDigestFile(file)));
        const QString unchecked = QStringLiteral("チェック用ファイル（") + QDir::toNativeSeparators(file)
                                  + QStringLiteral(".sha256）がないため、内容を確認できません");
        for (const QList<QMessageBox::StandardButton>& replies :
             {QList{QMessageBox::Yes, QMessageBox::No}, QList{QMessageBox::Yes}}) {
            answers.texts.clear();
            answers.replies = replies;
            answers.files = {file};
            QTest::mouseClick(w.cmdRestore, Qt::LeftButton);
            QCOMPARE(answers.texts.size(), 2);
            QVERIFY2(answers.texts.last().contains(unchecked), qPrintable(answers.texts.last()));
            QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
            QCOMPARE(snapshot(*gadoCn), later);
            QCOMPARE(GfncDbDisconnect(), -1);
        }
        // Confirmed, it is restored.
        writeFile(file, written);
        answers.texts.clear();
        answers.replies = {QMessageBox::Yes, QMessageBox::Yes};
        answers.files = {file};
        QTest::mouseClick(w.cmdRestore, Qt::LeftButton);
        QCOMPARE(answers.texts.size(), 3);
        QVERIFY2(answers.texts.at(1).contains(unchecked), qPrintable(answers.texts.at(1)));
        QCOMPARE(answers.texts.last(), QStringLiteral("DBリストアが完了しました。"));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(snapshot(*gadoCn), backedUp);
    }

    // A SQLite backup with a journal of its own beside it is not the database
    // it seems to hold: copied while another program wrote it, the file alone
    // holds half of a write (its hot "-journal" holds the rest), or lacks
    // committed rows (they are in its "-wal"). Such a backup is refused with a
    // box that names the journal; the database, the backup and its journal
    // stay as they were; the box names the reason. A journal beside it that
    // SQLite would not read (empty, its header cleared, text without a journal
    // header; a write-ahead file without frames, without a valid header, or
    // whose frames hold no valid commit) changes nothing: the file is restored.
    // SQLite itself, opening the file with its side file, is the judge: what it
    // reads differs from the file alone exactly where the restore refuses.
    void restoreRefusesABackupWithItsJournal_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");  // a part of it; empty: restored
        QTest::newRow("hot journal of a writer killed half-way") << "-journal" << "journal" << "ロールバックジャーナル";
        QTest::newRow("write-ahead file of a writer killed after its commit") << "-wal" << "wal" << "確定した変更";
        QTest::newRow("write-ahead header of another format version") << "-wal" << "version" << "読めない版";
        QTest::newRow("empty journal") << "-journal" << "empty" << "";
        QTest::newRow("journal with its header cleared") << "-journal" << "cleared" << "";
        QTest::newRow("journal of text, without a journal header") << "-journal" << "text" << "";
        QTest::newRow("write-ahead file without frames") << "-wal" << "header" << "";
        QTest::newRow("write-ahead file of text") << "-wal" << "text" << "";
        QTest::newRow("write-ahead file of a writer killed before its commit") << "-wal" << "walopen" << "";
        QTest::newRow("write-ahead file whose commit frame is torn") << "-wal" << "torn" << "";
    }
    void restoreRefusesABackupWithItsJournal()
    {
        if (testsupport::engine() != db::Engine::SQLite)
            QSKIP("journal files beside a database file are SQLite's");
        QFETCH(QString, side);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const bool refused = !reason.isEmpty();
        KORVO_FRESH_DB(tdb);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("Korvo.bak"));
        db::Connection cn;
        cn.open(tdb.source());
        addPatients(cn, 1, 300);
        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        // A database file copied by hand, with no digest beside it: what
        // another program writes into it is judged by its side file alone.
        QVERIFY(QFile::remove(db::backupDigestFile(file)));
        const QMap<QString, QStringList> backedUp = testsupport::tableRows(cn);
        const QStringList patients = patientsOfFileAlone(file);
        QCOMPARE(patients.size(), 300);

        if (kind == QLatin1String("journal") || kind == QLatin1String("wal") || kind == QLatin1String("walopen")
            || kind == QLatin1String("torn")) {
            QProcess writer;
            QVERIFY(startChild(writer, kind == QLatin1String("torn") ? QStringLiteral("wal") : kind, file));
            killChild(writer);
            QVERIFY(QFileInfo(file + side).size() > 32);
            // The file alone: half of the write (journal), or none of what
            // was written after it (write-ahead file).
            const QStringList alone = patientsOfFileAlone(file);
            if (kind == QLatin1String("journal"))
                QVERIFY(!alone.filter(QStringLiteral("書きかけ")).isEmpty());
            else
                QCOMPARE(alone, patients);
            if (kind == QLatin1String("torn")) {
                // The last byte of the last frame, the one that commits.
                QFile wal(file + side);
                QVERIFY(wal.open(QIODevice::ReadWrite) && wal.seek(wal.size() - 1));
                char last = 0;
                QVERIFY(wal.getChar(&last) && wal.seek(wal.size() - 1) && wal.putChar(char(last ^ 0x5a)));
            }
        } else if (kind == QLatin1String("empty")) {
            writeFile(file + side, {});
        } else if (kind == QLatin1String("cleared")) {
            writeFile(file + side, QByteArray(4096, '\0'));
        } else if (kind == QLatin1String("text")) {
            writeFile(file + side, QByteArray("夜間の作業メモ: バックアップを USB にコピーした。\n").repeated(200));
        } else if (kind == QLatin1String("version")) {
            writeFile(file + side, walHeader(3007001));
        } else {
            writeFile(file + side, QByteArray::fromHex("377f0682002de218000010000000000000000000000000000000000000000000"));
        }
        // The judge: SQLite reading the file with its side file.
        QCOMPARE(patientsAsSqliteReadsThem(file, side) != patientsOfFileAlone(file), refused);
        QString why;
        QCOMPARE(db::sqliteBackupSideFile(file, &why), refused ? file + side : QString());
        QVERIFY2(why.contains(reason), qPrintable(why));
        const QByteArray backupBytes = readFile(file);
        const QByteArray sideBytes = readFile(file + side);

        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid > ?"), {QStringLiteral("00000010")});
        addPatients(cn, 1000, 3);
        const QMap<QString, QStringList> before = testsupport::tableRows(cn);
        cn.close();

        Answers answers;
        // The restore, and the file without its digest confirmed.
        answers.replies = {QMessageBox::Yes, QMessageBox::Yes};
        answers.files = {file};
        frmSetup w;
        w.cmdRestore_Click();
        cn.open(tdb.source());
        if (refused) {
            QVERIFY2(answers.texts.last().startsWith(QStringLiteral("選択したファイルの横に、その書きかけの内容を持つファイルがあるため、"
                                                                    "リストアできません。データベースは変更されていません。")),
                     qPrintable(answers.texts.last()));
            QVERIFY2(answers.texts.last().contains(file + side + QLatin1Char('\n') + why), qPrintable(answers.texts.last()));
            QCOMPARE(testsupport::tableRows(cn), before);
            QCOMPARE(readFile(file), backupBytes);
            QCOMPARE(readFile(file + side), sideBytes);
            // The engine's own restore refuses it the same way.
            QVERIFY(!db::inspectBackup(db::Engine::SQLite, file, nullptr, &error));
            QVERIFY2(error.contains(file + side) && error.contains(why), qPrintable(error));
            QVERIFY(!db::restoreDatabase(cn, file, db::Unchecked::Confirmed, &error));
            QCOMPARE(testsupport::tableRows(cn), before);
        } else {
            QCOMPARE(answers.texts.size(), 3);
            QVERIFY2(answers.texts.at(1).contains(QStringLiteral("チェック用ファイル")), qPrintable(answers.texts.at(1)));
            QCOMPARE(answers.texts.last(), QStringLiteral("DBリストアが完了しました。"));
            QCOMPARE(testsupport::tableRows(cn), backedUp);
            QCOMPARE(readFile(file + side), sideBytes);
        }
    }

    // A check stopped from outside (the tool asked to end; its pg_restore
    // ended by a signal, as when the session ends and the whole process group
    // gets SIGTERM) is told as stopped, not as a file that is not a backup, and
    // nothing is restored.
    void stoppedCheckToldAsStopped_data()
    {
        QTest::addColumn<bool>("toolKilled");
        QTest::newRow("end requested") << false;
        if (testsupport::engine() == db::Engine::PostgreSQL)
            QTest::newRow("pg_restore ended by SIGTERM") << true;
    }
    void stoppedCheckToldAsStopped()
    {
        QFETCH(bool, toolKilled);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        db::Connection cn;
        cn.open(tdb.source());
        addPatients(cn, 1, 20);
        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid > ?"), {QStringLiteral("00000005")});
        const QMap<QString, QStringList> before = testsupport::tableRows(cn);
        cn.close();

        std::optional<testsupport::FakeTool> tool;
        if (toolKilled) {
            tool.emplace(QStringLiteral("pg_restore"), "kill -TERM $$\n");
            QVERIFY(tool->ok());
        }
        Answers answers;
        answers.replies = {QMessageBox::Yes};
        answers.files = {file};
        frmSetup w;
        if (!toolKilled)
            w.setEndRequest([] { return true; });
        w.cmdRestore_Click();
        QCOMPARE(answers.texts.size(), 2);
        QVERIFY2(answers.texts.last().startsWith(QStringLiteral("バックアップファイルの確認が中断されたため、"
                                                                "DBリストアを中止しました。データベースは変更されていません。")),
                 qPrintable(answers.texts.last()));
        cn.open(tdb.source());
        QCOMPARE(testsupport::tableRows(cn), before);
    }

    // Other connections to the database are seen as long as they are open, on
    // either engine; a database that is not there has none.
    void otherConnectionsAreSeen()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(setup::otherConnections(tdb.source()), 0);
        {
            db::Connection desk;
            desk.open(tdb.source());
            QCOMPARE(setup::otherConnections(tdb.source()), 1);
            db::Connection second;
            second.open(tdb.source());
            QVERIFY(setup::otherConnections(tdb.source()) >= 1);
        }
        QCOMPARE(setup::otherConnections(tdb.source()), 0);
        // The probe left nothing behind: a desk writes at once.
        db::Connection desk;
        desk.open(tdb.source());
        addPatients(desk, 1, 1);

        MissingDatabase missing;
        db::DataSource none;
        QString error;
        QVERIFY(db::resolveDataSource(QStringLiteral("DSN=KORVO"), &none, &error));
        QCOMPARE(setup::otherConnections(none), 0);
        QVERIFY(!missing.exists());
    }

    // A backup made by an earlier version is restored to exactly its rows:
    // every table it holds has the backup's rows and none of today's, the
    // tables added since (the mail claims, the patient-number lock) are there
    // afterwards without today's rows, and the catalogue gets the rows of this
    // version that it lacks while the backup's own rows stay.
    void restoreOfEarlierBackupBroughtUpToDate()
    {
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath(QStringLiteral("Korvo.bak"));
        QMap<qlonglong, QString> backedUp;
        QMap<QString, QStringList> backedUpRows;
        {
            TestDatabase earlier(QStringLiteral(KORVO_EARLIER_SQL_FILE));
            QVERIFY2(earlier.ok(), qPrintable(earlier.error()));
            db::Connection cn;
            cn.open(earlier.source());
            QVERIFY(!db::tableExists(cn, QStringLiteral("MAIL_CLAIM")));
            cn.execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?, BkupDir = ?"),
                       {QStringLiteral("むかしの歯科"), folder.path()});
            addPatients(cn, 1, 3);
            cn.execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename) VALUES (?, ?)"),
                       {901, QStringLiteral("むかしの治療")});
            cn.execute(QStringLiteral("UPDATE ERR_MSG SET msgstr = ? WHERE msgid = 5"),
                       {QStringLiteral("終了しますか？（当院の文面）")});
            backedUp = testsupport::databaseCatalogue(cn);
            backedUpRows = testsupport::tableRows(cn);
            QString error;
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        }
        const QMap<qlonglong, QString> today = testsupport::scriptCatalogue();
        QVERIFY(backedUp.size() < today.size());
        QVERIFY(!backedUp.contains(4902));

        KORVO_FRESH_DB(tdb);
        {
            // Today's rows, none of which may be left after the restore.
            db::Connection cn;
            cn.open(tdb.source());
            addPatients(cn, 50, 4);
            cn.execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename) VALUES (?, ?)"),
                       {902, QStringLiteral("きょうの治療")});
            cn.execute(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd) VALUES (?, ?, ?, ?)"),
                       {QStringLiteral("2026/12/15|1|00000050"), QStringLiteral("2026/12/15 09:00:00"),
                        QStringLiteral("desk-a"), QStringLiteral("2026/12/15")});
            cn.execute(QStringLiteral("UPDATE PT_ID SET lockno = 7"));
        }
        Answers answers;
        answers.replies = {QMessageBox::Yes};
        answers.files = {file};
        frmSetup w;
        w.cmdRestore_Click();
        QCOMPARE(answers.texts.last(), QStringLiteral("DBリストアが完了しました。"));

        db::Connection cn;
        cn.open(tdb.source());
        QCOMPARE(cn.scalar(QStringLiteral("SELECT dentname FROM SYS_OPE")).toString(), QStringLiteral("むかしの歯科"));
        QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt(), 3);
        const QMap<QString, QStringList> after = testsupport::tableRows(cn);
        for (auto it = backedUpRows.begin(); it != backedUpRows.end(); ++it) {
            if (it.key() == QLatin1String("ERR_MSG"))
                continue;
            QStringList rows = after.value(it.key());
            // The patients and doctors gained a key each (the last column):
            // the rest of each row is the backup's.
            if (it.key() == QLatin1String("PATIENT") || it.key() == QLatin1String("DOCTOR")) {
                QSet<QString> keys;
                for (QString& r : rows) {
                    const qsizetype at = r.lastIndexOf(QLatin1Char('|'));
                    const QString key = r.mid(at + 1);
                    QVERIFY2(!key.isEmpty() && key != QLatin1String("<null>") && !keys.contains(key), qPrintable(r));
                    keys.insert(key);
                    r.truncate(at);
                }
            }
            QCOMPARE(rows, it.value());
        }
        QCOMPARE(after.value(QStringLiteral("MAIL_CLAIM")), QStringList());
        QCOMPARE(after.value(QStringLiteral("PT_ID")), QStringList{QStringLiteral("0")});  // the script's own row
        const QMap<qlonglong, QString> catalogue = testsupport::databaseCatalogue(cn);
        QCOMPARE(catalogue.size(), today.size());
        for (auto it = today.begin(); it != today.end(); ++it)
            QCOMPARE(catalogue.value(it.key()), backedUp.value(it.key(), it.value()));
        QCOMPARE(catalogue.value(5).section(QLatin1Char('|'), 0, 0), QStringLiteral("終了しますか？（当院の文面）"));
    }

    // Neither a build nor a restore runs while a Korvo desk is connected: the
    // box says to close Korvo first and the database stays as it was.
    void workRefusedWhileKorvoIsConnected_data()
    {
        QTest::addColumn<bool>("build");
        QTest::newRow("build") << true;
        QTest::newRow("restore") << false;
    }
    void workRefusedWhileKorvoIsConnected()
    {
        QFETCH(bool, build);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        {
            QString error;
            QVERIFY2(db::backupDatabase(*gadoCn, file, &error), qPrintable(error));
        }
        addPatients(*gadoCn, 1, 3);
        const QStringList before = snapshot(*gadoCn);

        Answers answers;
        answers.replies = {QMessageBox::Yes};
        answers.files = {file};
        frmSetup w;
        if (build)
            w.cmdSetup_Click();
        else
            w.cmdRestore_Click();
        QCOMPARE(answers.texts.size(), 2);
        QCOMPARE(answers.texts.last(),
                 (build ? QStringLiteral("DB構築") : QStringLiteral("DBリストア"))
                     + QStringLiteral("できません。Korvo などの他のプログラムがこのデータベースに接続しています。\n"
                                      "すべての端末で Korvo を終了してから、もう一度実行してください。"));
        QCOMPARE(snapshot(*gadoCn), before);
    }

    // Nothing is restored when the question is declined, the chooser gives no
    // file, or the file is not a backup of this system's database.
    void restoreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");  // start of the last box, "" for none after the question
        QTest::newRow("declined") << "no" << "";
        QTest::newRow("cancelled") << "cancel" << "";
        QTest::newRow("no name") << "empty" << "";
        QTest::newRow("not a backup") << "text" << "選択したファイルはDBのバックアップではない";
        QTest::newRow("backup of another database") << "other" << "選択したファイルはDBのバックアップではない";
        // Backups that lack a table Korvo's start requires: every desk would refuse the result.
        QTest::newRow("settings table alone") << "settings alone" << "選択したファイルはDBのバックアップではない";
        QTest::newRow("error log missing") << "no error log" << "選択したファイルはDBのバックアップではない";
        // Backups that hold what the start requires but lack a table every
        // backup of the program holds: the desks would find it missing later.
        QTest::newRow("start-up tables alone") << "start-up alone" << "選択したファイルはDBのバックアップではない";
        QTest::newRow("care types missing") << "no care types" << "選択したファイルはDBのバックアップではない";
        // A whole backup cut short by a byte: its digest no longer agrees,
        // and before anything is touched. Without a digest beside it,
        // SQLite's file is found short before anything is touched too;
        // PostgreSQL's is told unchecked and, confirmed, its restore finds
        // the end missing and commits nothing.
        QTest::newRow("backup cut by a byte") << "cut" << "選択したファイルはDBのバックアップではない";
        QTest::newRow("backup cut by a byte, no digest beside it")
            << "cut bare"
            << (testsupport::engine() == db::Engine::SQLite
                    ? "選択したファイルはDBのバックアップではない"
                    : "DBリストアに失敗しました。データベースは変更されていません。");
    }
    void restoreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("Korvo.bak"));
        if (kind == QLatin1String("other") || kind == QLatin1String("settings alone")
            || kind == QLatin1String("no error log") || kind == QLatin1String("start-up alone")
            || kind == QLatin1String("no care types")) {
            // A complete backup of a database that lacks tables.
            KORVO_FRESH_DB(other);
            db::Connection cn;
            cn.open(other.source());
            QStringList drop{QStringLiteral("SYS_OPE")};
            if (kind == QLatin1String("settings alone")) {
                drop = cn.database().tables();
                drop.removeIf([](const QString& t) { return t.compare(QStringLiteral("SYS_OPE"), Qt::CaseInsensitive) == 0; });
            } else if (kind == QLatin1String("no error log")) {
                drop = QStringList{QStringLiteral("ERR_LOG_GUI")};
            } else if (kind == QLatin1String("start-up alone")) {
                drop = cn.database().tables();
                drop.removeIf([](const QString& t) { return korvoRequiredTables().contains(t, Qt::CaseInsensitive); });
                QCOMPARE(drop.size(), 16);
            } else if (kind == QLatin1String("no care types")) {
                drop = QStringList{QStringLiteral("CARE_TYPE")};
            }
            for (const QString& table : drop)
                cn.execute(QStringLiteral("DROP TABLE ") + table);  // names of the fixture's own tables
            QVERIFY(db::tableExists(cn, QStringLiteral("SYS_OPE")) == (kind != QLatin1String("other")));
            QString error;
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        } else if (kind.startsWith(QLatin1String("cut"))) {
            KORVO_FRESH_DB(other);
            db::Connection cn;
            cn.open(other.source());
            addPatients(cn, 1, 50);
            QString error;
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
            writeFile(file, readFile(file).chopped(1));
            if (kind == QLatin1String("cut bare"))
                QVERIFY(QFile::remove(db::backupDigestFile(file)));
        } else {
            writeFile(file, "not a backup\n");
        }
        qputenv("KORVO_DATASOURCES", tdb.iniFile().toLocal8Bit());
        db::Connection cn;
        cn.open(tdb.source());
        addPatients(cn, 1, 5);
        const QStringList before = snapshot(cn);
        const QStringList tablesBefore = cn.database().tables();

        Answers answers;
        answers.replies = {kind == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes};
        // Only PostgreSQL's file cut short passes the check to the question
        // about a backup without its digest.
        const bool unchecked = kind == QLatin1String("cut bare") && testsupport::engine() == db::Engine::PostgreSQL;
        if (unchecked)
            answers.replies << QMessageBox::Yes;
        if (kind == QLatin1String("empty"))
            answers.files = {QString()};
        else if (kind != QLatin1String("cancel"))
            answers.files = {file};
        cn.close();  // no desk is connected: the restore itself is tried
        frmSetup w;
        w.cmdRestore_Click();
        cn.open(tdb.source());
        QCOMPARE(answers.folders.size(), kind == QLatin1String("no") ? 0 : 1);
        QCOMPARE(answers.texts.size(), (shown.isEmpty() ? 1 : 2) + (unchecked ? 1 : 0));
        if (!shown.isEmpty())
            QVERIFY2(answers.texts.last().startsWith(shown), qPrintable(answers.texts.last()));
        if (kind == QLatin1String("settings alone"))
            QVERIFY2(answers.texts.last().contains(QStringLiteral("ない表: RESERV, DR_SCH")), qPrintable(answers.texts.last()));
        if (kind == QLatin1String("no error log"))
            QVERIFY2(answers.texts.last().contains(QStringLiteral("ない表: ERR_LOG_GUI）")), qPrintable(answers.texts.last()));
        if (kind == QLatin1String("start-up alone"))
            QVERIFY2(answers.texts.last().contains(QStringLiteral("ない表: JOB, CARE_TYPE, MAIL_MSG, MAIL_LOG, RC_LOG, "
                                                                  "RC_ID, OT_ID, ATRSV_INIT, OT_SET, OT_LIST）")),
                     qPrintable(answers.texts.last()));
        if (kind == QLatin1String("no care types"))
            QVERIFY2(answers.texts.last().contains(QStringLiteral("ない表: CARE_TYPE）")), qPrintable(answers.texts.last()));
        QCOMPARE(snapshot(cn), before);
        QCOMPARE(cn.database().tables(), tablesBefore);
        // The database is still one the desks open.
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    }

    // Prepdesk killed while its restore runs (psql waiting for a table
    // another desk holds, on PostgreSQL): the database keeps every row, and
    // no file in the temporary folder holds the clinic's rows, neither then
    // nor once Prepdesk has started again.
    void killedRestoreLeavesNothing()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir folder;
        QTemporaryDir childTmp;
        const QString file = folder.filePath(QStringLiteral("Korvo.bak"));
        db::Connection cn;
        cn.open(tdb.source());
        addPatients(cn, 1, 300);
        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid > ?"), {QStringLiteral("00000100")});
        addPatients(cn, 1000, 5);
        const QMap<QString, QStringList> before = testsupport::tableRows(cn);

        HeldTables held(tdb.source());
        QProcess child;
        QProcessEnvironment tmp;
        tmp.insert(QStringLiteral("TMPDIR"), childTmp.path());
        QVERIFY(startChild(child, QStringLiteral("restore"), file, tmp));
        if (testsupport::engine() == db::Engine::PostgreSQL) {
            // psql runs, waiting for the held table.
            QTRY_VERIFY_WITH_TIMEOUT(held.someoneWaits(), 30000);
        } else {
            QTest::qWait(500);  // the copy waits for the held database
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        held.release();
        // What the killed restore started ends by itself: psql's input ends
        // without a commit.
        if (testsupport::engine() == db::Engine::PostgreSQL)
            QTRY_COMPARE_WITH_TIMEOUT(setup::otherConnections(tdb.source()), 1, 30000);
        QCOMPARE(testsupport::tableRows(cn), before);

        cn.close();
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(childTmp.path()));
        {
            Answers answers;
            frmSetup w;  // Prepdesk started again
        }
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        // Whatever else a program keeps there (Qt's runtime folder), no file
        // holds a patient.
        QStringList withRows;
        QDirIterator it(childTmp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName().startsWith(QLatin1String("korvo-restore"))
                || readFile(path).contains(QStringLiteral("患者250").toUtf8()))
                withRows << path;
        }
        QCOMPARE(withRows, QStringList());
        cn.open(tdb.source());
        QCOMPARE(testsupport::tableRows(cn), before);
    }

    // The statement files that a killed restore of an earlier version left in
    // the temporary folder go when Prepdesk starts; nothing else there does.
    void leftoverRestoreFilesRemovedAtStart()
    {
        KORVO_FRESH_DB(tdb);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QByteArray rows = "COPY public.patient (ptid, knjname) FROM stdin;\n00000001\t患者1\n\\.\n";
        writeFile(dir.filePath(QStringLiteral("korvo-restore-Ab12Cd.sql")), rows);
        writeFile(dir.filePath(QStringLiteral("korvo-restore-Ab12Cde.sql")), rows);  // not a name of ours
        writeFile(dir.filePath(QStringLiteral("korvo-restore-notes.txt")), "notes");
        writeFile(dir.filePath(QStringLiteral("target.sql")), "kept");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("target.sql")), dir.filePath(QStringLiteral("korvo-restore-Zz9999.sql"))));
        QStringList kept{QStringLiteral("korvo-restore-Ab12Cde.sql"), QStringLiteral("korvo-restore-Zz9999.sql"),
                         QStringLiteral("korvo-restore-notes.txt"), QStringLiteral("target.sql")};
        if (::geteuid() == 0) {
            // Another user's file of that name is not ours to remove.
            const QString theirs = dir.filePath(QStringLiteral("korvo-restore-Th3irs.sql"));
            writeFile(theirs, rows);
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
            kept << QStringLiteral("korvo-restore-Th3irs.sql");
        }
        kept.sort();

        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        {
            Answers answers;
            frmSetup w;
        }
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        QStringList left = dir.entryList(QDir::Files | QDir::System | QDir::Hidden);
        left.sort();
        QCOMPARE(left, kept);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("target.sql"))), QByteArray("kept"));
        QCOMPARE(setup::removeRestoreLeftovers(tmp.path()), 0);
    }

    void exitClosesTheWindow()
    {
        KORVO_FRESH_DB(tdb);
        Answers answers;
        frmSetup w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.cmdExit, Qt::LeftButton);
        QVERIFY(!w.isVisible());
    }
};

KORVO_TEST_MAIN_WITH_DESK(TestSetupTool, "KORVO_SETUP_CHILD", setupChild)
#include "tst_setuptool.moc"
