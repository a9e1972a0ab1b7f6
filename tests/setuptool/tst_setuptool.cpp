// Prepdesk: its start, building a fresh database that Korvo then opens, and
// restoring a backup over a changed database, on the engine of this run.

#include "common/mdlDB.h"
#include "common/requiredtables.h"
#include "common/msgbox.h"
#include "common/backup.h"
#include "platform/db/backup.h"
#include "platform/db/upgrade.h"
#include "setuptool/builddb.h"
#include "setuptool/frmSetup.h"
#include "setuptool/inuse.h"
#include "setuptool/leftovers.h"
#include "setuptool/mdlSetupDb.h"
#include "setuptool/prompts.h"
#include "tests/support/faketool.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSqlRecord>
#include <QtTest>

#include <optional>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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
    tx.commit();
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

// What a copy made by hand of the SQLite database of source leaves beside its
// file: side "-wal" (the copy in WAL mode, its last change, every patient
// named "古い行", still in the journal) or side "-journal" (a rollback journal
// of a transaction left half-way, holding the pages with those names). The
// side file's bytes; the copy itself is made in folder.
QByteArray staleSideFile(const db::DataSource& source, const QString& folder, const QString& side)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("copy.db"));
    {
        db::Connection cn;
        cn.open(source);
        QString error;
        if (!db::backupDatabase(cn, copy, &error))
            return {};
    }
    sqlite3* h = nullptr;
    sqlite3_open(QFile::encodeName(copy).constData(), &h);
    auto exec = [h](const char* sql) { sqlite3_exec(h, sql, nullptr, nullptr, nullptr); };
    QByteArray bytes;
    if (side == QLatin1String("-wal")) {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA wal_autocheckpoint=0");
        exec("UPDATE PATIENT SET KnjName = '古い行'");
        bytes = readFile(copy + side);
    } else {
        exec("UPDATE PATIENT SET KnjName = '古い行'");
        exec("PRAGMA synchronous=OFF");
        exec("BEGIN");
        exec("UPDATE PATIENT SET KnjName = '途中'");
        bytes = readFile(copy + side);
        exec("ROLLBACK");
    }
    sqlite3_close(h);
    return bytes;
}

// A restore of the data source from a backup in a process of its own, as
// Prepdesk's restore runs it, which this test executable becomes when
// KORVO_RESTORE_CHILD names the backup file. It says "ready" once connected,
// and then waits for the tables that another desk holds until it is killed.
int restoreChild()
{
    db::Connection cn;
    if (!testsupport::openChildConnection(cn))
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QString error;
    db::restoreDatabase(cn, qEnvironmentVariable("KORVO_RESTORE_CHILD"), &error);
    return 3;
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
        if (state == QLatin1String("missing"))
            missing.emplace();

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
        const bool built = setup::buildDatabase(source, setup::defaultScriptFile(), false, &error);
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
    void buildFreshDatabase_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void buildFreshDatabase()
    {
        QFETCH(bool, yes);
        MissingDatabase missing;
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
        QCOMPARE(missing.exists(), yes);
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

    // A backup restores exactly its own rows, whatever lies beside it: a "-wal"
    // left by a copy made by hand of a database in WAL mode, or a hot
    // "-journal" of a transaction another program left half-way, is not read
    // (none of its rows reach the database), does not make a sound backup look
    // like something else, and is left as it was, with nothing added beside.
    void restoreReadsTheChosenFileAlone_data()
    {
        QTest::addColumn<QString>("side");
        QTest::newRow("stale -wal") << "-wal";
        QTest::newRow("stale -journal") << "-journal";
    }
    void restoreReadsTheChosenFileAlone()
    {
        if (testsupport::engine() != db::Engine::SQLite)
            QSKIP("journal files beside a database file are SQLite's");
        QFETCH(QString, side);
        KORVO_FRESH_DB(tdb);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("Korvo.bak"));
        db::Connection cn;
        cn.open(tdb.source());
        addPatients(cn, 1, 40);
        const QByteArray stale = staleSideFile(tdb.source(), folder.path(), side);
        QVERIFY(stale.size() > 1000);

        QString error;
        QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        const QMap<QString, QStringList> backedUp = testsupport::tableRows(cn);
        writeFile(file + side, stale);
        cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid > ?"), {QStringLiteral("00000010")});
        addPatients(cn, 100, 3);
        QVERIFY(testsupport::tableRows(cn) != backedUp);
        cn.close();

        Answers answers;
        answers.replies = {QMessageBox::Yes};
        answers.files = {file};
        frmSetup w;
        w.cmdRestore_Click();
        QCOMPARE(answers.texts.last(), QStringLiteral("DBリストアが完了しました。"));
        cn.open(tdb.source());
        QCOMPARE(testsupport::tableRows(cn), backedUp);
        QCOMPARE(readFile(file + side), stale);
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("Korvo.bak*")}, QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("Korvo.bak"), QStringLiteral("Korvo.bak") + side}));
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
        for (auto it = backedUpRows.begin(); it != backedUpRows.end(); ++it)
            if (it.key() != QLatin1String("ERR_MSG"))
                QCOMPARE(after.value(it.key()), it.value());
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
        // A whole backup cut short by a byte: SQLite's file is found short
        // before anything is touched; PostgreSQL's restore finds the end
        // missing and commits nothing.
        QTest::newRow("backup cut by a byte")
            << "cut"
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
                QCOMPARE(drop.size(), 13);
            } else if (kind == QLatin1String("no care types")) {
                drop = QStringList{QStringLiteral("CARE_TYPE")};
            }
            for (const QString& table : drop)
                cn.execute(QStringLiteral("DROP TABLE ") + table);  // names of the fixture's own tables
            QVERIFY(db::tableExists(cn, QStringLiteral("SYS_OPE")) == (kind != QLatin1String("other")));
            QString error;
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
        } else if (kind == QLatin1String("cut")) {
            KORVO_FRESH_DB(other);
            db::Connection cn;
            cn.open(other.source());
            addPatients(cn, 1, 50);
            QString error;
            QVERIFY2(db::backupDatabase(cn, file, &error), qPrintable(error));
            writeFile(file, readFile(file).chopped(1));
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
        if (kind == QLatin1String("empty"))
            answers.files = {QString()};
        else if (kind != QLatin1String("cancel"))
            answers.files = {file};
        cn.close();  // no desk is connected: the restore itself is tried
        frmSetup w;
        w.cmdRestore_Click();
        cn.open(tdb.source());
        QCOMPARE(answers.folders.size(), kind == QLatin1String("no") ? 0 : 1);
        QCOMPARE(answers.texts.size(), shown.isEmpty() ? 1 : 2);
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVO_RESTORE_CHILD"), file);
        env.insert(QStringLiteral("TMPDIR"), childTmp.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        while (!child.canReadLine() && child.waitForReadyRead(30000)) {
        }
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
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

KORVO_TEST_MAIN_WITH_DESK(TestSetupTool, "KORVO_RESTORE_CHILD", restoreChild)
#include "tst_setuptool.moc"
