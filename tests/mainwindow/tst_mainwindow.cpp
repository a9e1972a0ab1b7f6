// The start-up window, the main window's load, commands, keys and close.

#include "common/backup.h"
#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "main/frmMain.h"
#include "main/frmSplash.h"
#include "main/sessionEnd.h"
#include "common/pictures.h"
#include "common/programend.h"
#include "main/singleinstance.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "platform/db/connection.h"
#include "platform/db/upgrade.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/wholetext.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);  // a Monday

// Writes the clinic on the fresh database; the connection stays open.
bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.doctor(1, 2, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤"));
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

bool connected()
{
    return gadoCn && gadoCn->isOpen();
}

// A value of the settings row, read on a connection of its own.
QVariant settingsValue(const QString& column)
{
    db::Connection cn;
    cn.open(kConnect);
    return cn.scalar(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM SYS_OPE"));
}

void execute(const QString& sql, const QVariantList& params = {})
{
    db::Connection cn;
    cn.open(kConnect);
    cn.execute(sql, params);
}

int memoRowsOf(const QDate& day)
{
    db::Connection cn;
    cn.open(kConnect);
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE ymd = ?"), {day.toString(QStringLiteral("yyyy/MM/dd"))})
        .toInt();
}

frmMain* findMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<frmMain*>(w))
            return main;
    return nullptr;
}

// A modal window that closes at once, recording how often it was opened.
struct FakeWindow {
    int opened = 0;
    std::function<void(frmMain&)> inside;
    std::function<void(frmMain&)> opener()
    {
        return [this](frmMain& m) {
            ++opened;
            if (inside)
                inside(m);
        };
    }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void splashRoutesBySetUpState_data();
    void splashRoutesBySetUpState();
    void splashOpensMainWindowAfterTimer();
    void splashNotSetUpGoesNoFurther();
    void splashWithoutSettingsRowEnds();
    void splashConnectionFailureEnds();
    void splashLeavesAnotherProgramsDatabase();
    void splashBringsEarlierDatabaseUpToDate();
    void splashLeavesUnwritableDatabase_data();
    void splashLeavesUnwritableDatabase();
    void splashModeTwoLogo();
    void missingLogoIsLoggedOnceAndTheStartGoesOn();
    void secondCopyEndsSilently();
    void staleLockDoesNotBlock();

    void loadShowsMode_data();
    void loadShowsMode();
    void reservationBasis();
    void launcherButtonsFollowTheWindows();
    void bookAtStart();

    void guardRegistersOneCode();
    void guardRefusesSecondCommand();
    void guardReleasedAfterFailure();
    void bookLauncherStopsDailyTimer();
    void calendarLauncher();
    void calendarNotForAllDoctors();
    void settingsLauncher();

    void functionKeysSwallowed();
    void escStartsEnd();
    void escOnAnOpenListOnlyClosesIt_data();
    void escOnAnOpenListOnlyClosesIt();
    void closeAnswered_data();
    void closeAnswered();
    void closeSavesTypedMemo();
    void tabLeavesTheMemoAsStored();
    void closeSavesTypedMemoWithoutSettings_data();
    void closeSavesTypedMemoWithoutSettings();
    void closeKeepsAMemoTooLongToStore();
    void memoButtonsGuarded();
    void closeWithoutMessage();
    void dailyClosingAndUndoByButton();
    void dailyTimerClosesPastDay();

    void endFromOutsideDuringStart_data();
    void endFromOutsideDuringStart();
    void endFromOutsideOverAWindow_data();
    void endFromOutsideOverAWindow();
    void endFromOutsideWhileAnErrorBoxIsUp();
    void endFromOutsideDuringABackup();

private:
    int m_ends = 0;
    int m_endCode = -1;
};

void TestMainWindow::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    ProgramEnd::setHandler([this](int code) {
        ++m_ends;
        m_endCode = code;
    });
}

void TestMainWindow::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 0)));
    childWindows() = defaultChildWindows();
    ProgramEnd::reset();
    m_ends = 0;
    m_endCode = -1;
    SingleInstance::process().release();
}

void TestMainWindow::cleanup()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmMain*>(w) || qobject_cast<frmSplash*>(w))
            windows << w;
    qDeleteAll(windows);
    if (connected())
        GfncDbDisconnect();
    gadoCn.reset();
    SingleInstance::process().release();
    childWindows() = defaultChildWindows();
    Clock::set(QDateTime());
    msgbox::setNobodyThere(false);
    msgbox::unattended().clear();
    GsubSetBackupGate({});
}

// ---------------------------------------------------------------------------
// Start-up window
// ---------------------------------------------------------------------------

void TestMainWindow::splashRoutesBySetUpState_data()
{
    QTest::addColumn<int>("initf");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<int>("exitf");
    QTest::addColumn<int>("boxes");

    QTest::newRow("refused") << -1 << false << 1 << 1;
    QTest::newRow("not set up") << 0 << true << 1 << 0;
    QTest::newRow("set up") << 1 << true << 0 << 0;
    QTest::newRow("any other value") << 7 << true << 0 << 0;
}

void TestMainWindow::splashRoutesBySetUpState()
{
    QFETCH(int, initf);
    QFETCH(bool, goesOn);
    QFETCH(int, exitf);
    QFETCH(int, boxes);

    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&](Clinic& c) { c.set(QStringLiteral("Initf"), initf).set(QStringLiteral("Exitf"), 1); }));
    GfncDbDisconnect();

    msgbox::Script script;
    frmSplash splash;
    QCOMPARE(splash.Form_Load(), goesOn);
    QCOMPARE(script.shown().size(), boxes);
    if (!goesOn) {
        // Message 51, then the end with the connection closed.
        QCOMPARE(script.shown().first().style, 16);
        QVERIFY(script.lastText().contains(QStringLiteral("起動できない")));
        QCOMPARE(m_ends, 1);
        QVERIFY(!connected());
        QVERIFY(!splash.tmrSplash->isActive());
    } else {
        QCOMPARE(m_ends, 0);
        QVERIFY(connected());
        QCOMPARE(splash.PVintInitf, initf);
        QVERIFY(splash.tmrSplash->isActive());
        QVERIFY(splash.tmrSplash->isSingleShot());
        QCOMPARE(splash.tmrSplash->interval(), 7000);
    }
    QCOMPARE(settingsValue(QStringLiteral("exitf")).toInt(), exitf);
}

void TestMainWindow::splashOpensMainWindowAfterTimer()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.name(QStringLiteral("さくら歯科")); }));
    GfncDbDisconnect();

    msgbox::Script script;
    QPointer<frmSplash> splash = new frmSplash();
    QVERIFY(splash->Form_Load());
    splash->show();
    // No close box: Esc leaves the window where it is.
    QTest::keyClick(splash.data(), Qt::Key_Escape);
    QVERIFY(splash->isVisible());
    QVERIFY(!findMainWindow());
    // The hand-over waits for the timer; shortened here.
    splash->tmrSplash->setInterval(20);
    QTRY_VERIFY(findMainWindow());
    frmMain* main = findMainWindow();
    QVERIFY(main->isVisible());
    QVERIFY(main->PVblnLoaded);
    QCOMPARE(main->sspDentname->text(), QStringLiteral("さくら歯科"));
    QTRY_VERIFY(splash.isNull());
    QCOMPARE(m_ends, 0);
    QCOMPARE(script.shown().size(), 0);
}

void TestMainWindow::splashNotSetUpGoesNoFurther()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Initf"), 0); }));
    GfncDbDisconnect();

    // Without the settings window the start says so and ends; it never stays.
    {
        childWindows() = ChildWindows{};
        msgbox::Script script;
        QPointer<frmSplash> splash = new frmSplash();
        QVERIFY(splash->Form_Load());
        splash->tmrSplash_Timer();
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(m_ends, 1);
        QVERIFY(!findMainWindow());
        QVERIFY(!connected());
        QTRY_VERIFY(splash.isNull());
    }

    // With the settings window, the first set-up opens it and nothing ends.
    init();
    int opened = 0;
    childWindows().frmSystemFirstSetup = [&] { ++opened; };
    QPointer<frmSplash> splash = new frmSplash();
    QVERIFY(splash->Form_Load());
    splash->tmrSplash_Timer();
    QCOMPARE(opened, 1);
    QCOMPARE(m_ends, 0);
    QVERIFY(!findMainWindow());
    QTRY_VERIFY(splash.isNull());
}

void TestMainWindow::splashWithoutSettingsRowEnds()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    GfncDbDisconnect();
    execute(QStringLiteral("DELETE FROM SYS_OPE"));

    msgbox::Script script;
    frmSplash splash;
    QVERIFY(!splash.Form_Load());
    QCOMPARE(m_ends, 1);
    QVERIFY(!splash.tmrSplash->isActive());
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().endsWith(QStringLiteral("(3500)")));

    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT fname FROM ERR_LOG_GUI")).toString(),
             QStringLiteral("frmSplash.Form_Load"));
}

// The catalogue rows added since the earlier script of the test fixture.
const QList<qlonglong> kAddedSince{4121, 4122, 4202, 4502, 4503, 4504, 4751, 4752, 4901, 4902};

void TestMainWindow::splashBringsEarlierDatabaseUpToDate()
{
    // A database built by an earlier version, whose clinic changed one of its
    // messages and dropped another.
    testsupport::TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    QVERIFY(buildClinic());
    GfncDbDisconnect();
    execute(QStringLiteral("UPDATE ERR_MSG SET msgstr = ?, Buttons = 4 WHERE msgid = 5"),
            {QStringLiteral("本日の業務を終了しますか？（当院の文面）")});
    execute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid = 51"));
    QMap<qlonglong, QString> before;
    {
        db::Connection cn;
        cn.open(kConnect);
        before = testsupport::databaseCatalogue(cn);
    }
    const QMap<qlonglong, QString> today = testsupport::scriptCatalogue();
    for (qlonglong id : kAddedSince) {
        QVERIFY(today.contains(id));
        QVERIFY(!before.contains(id));
    }

    msgbox::Script script;
    frmSplash splash;
    QVERIFY(splash.Form_Load());
    QCOMPARE(script.shown().size(), 0);
    QVERIFY(splash.tmrSplash->isActive());

    db::Connection cn;
    cn.open(kConnect);
    const QMap<qlonglong, QString> after = testsupport::databaseCatalogue(cn);
    for (auto it = today.begin(); it != today.end(); ++it) {
        QVERIFY2(after.contains(it.key()), qPrintable(QString::number(it.key())));
        // The database's own rows, changed or not, stay as they were; the
        // missing ones come as the script has them.
        QCOMPARE(after.value(it.key()), before.value(it.key(), it.value()));
    }
    QCOMPARE(after.value(5), QStringLiteral("本日の業務を終了しますか？（当院の文面）|4"));
    QCOMPARE(after.value(51), today.value(51));
    QCOMPARE(after.size(), today.size());
    // A message added since shows its text, not "message not found".
    GfncDlg(4504);
    QVERIFY2(script.lastText().contains(QStringLiteral("予約日と開始時間が必要です")), qPrintable(script.lastText()));
}

void TestMainWindow::splashLeavesUnwritableDatabase_data()
{
    QTest::addColumn<QString>("why");
    // SQLite: another desk holds the write lock through the start (root reads
    // and writes any file, so a file mode would not hold it off). PostgreSQL:
    // the database takes no writes.
    QTest::newRow("held or read-only") << "held";
    // PostgreSQL: the desk's role may read and write rows but not alter the
    // tables (their owner is another role).
    if (testsupport::engine() == db::Engine::PostgreSQL)
        QTest::newRow("role without the right to alter") << "role";
}

// A database of an earlier version that the start cannot bring up to date:
// nothing is written, the start says plainly who can bring it up to date (no
// words of the engine) and ends, so that no window fails later on what the
// upgrade adds. The next start that can write brings it up to date unasked.
void TestMainWindow::splashLeavesUnwritableDatabase()
{
    QFETCH(QString, why);
    testsupport::TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    QVERIFY(buildClinic());
    GfncDbDisconnect();
    QMap<qlonglong, QString> before;
    db::Connection other;
    other.open(kConnect);
    before = testsupport::databaseCatalogue(other);
    const bool postgres = testsupport::engine() == db::Engine::PostgreSQL;
    const QString database = tdb.source().database;
    const QString role = QStringLiteral("desk_") + database;
    const QString owner = postgres ? other.scalar(QStringLiteral("SELECT current_user")).toString() : QString();
    const QByteArray savedIni = qgetenv("KORVO_DATASOURCES");
    QTemporaryDir dir;
    if (why == QLatin1String("role")) {
        other.execute(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        other.execute(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));
        other.execute(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1").arg(role));
        // The desk's data source names the role.
        QFile::copy(tdb.iniFile(), dir.filePath(QStringLiteral("datasources.ini")));
        QSettings ini(dir.filePath(QStringLiteral("datasources.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("KORVO/User"), role);
        ini.sync();
        qputenv("KORVO_DATASOURCES", dir.filePath(QStringLiteral("datasources.ini")).toLocal8Bit());
    } else if (postgres) {
        other.execute(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(database));
    } else {
        other.begin();
    }

    {
        msgbox::Script script;
        frmSplash splash;
        const bool goesOn = splash.Form_Load();
        qputenv("KORVO_DATASOURCES", savedIni);
        QVERIFY(!goesOn);
        QCOMPARE(m_endCode, 1);
        QCOMPARE(script.shown().size(), 1);
        const QString told = script.lastText();
        QVERIFY2(told.contains(QStringLiteral("Korvo")), qPrintable(told));
        if (why == QLatin1String("role")) {
            QVERIFY2(told.contains(QStringLiteral("以前のバージョン")), qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("「%1」").arg(role)), qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("所有者「%1」のユーザーで Korvo を一度起動すると更新されます").arg(owner)),
                     qPrintable(told));
        } else if (postgres) {
            QVERIFY2(told.contains(QStringLiteral("以前のバージョン")), qPrintable(told));
        } else {
            QVERIFY2(told.contains(QStringLiteral("使用中")), qPrintable(told));
        }
        for (const char* raw : {"permission", "denied", "ERROR", "drkey", "ptkey", "ALTER", "read-only", "locked"})
            QVERIFY2(!told.contains(QLatin1String(raw), Qt::CaseInsensitive), qPrintable(told));
        QCOMPARE(testsupport::databaseCatalogue(other), before);
        QVERIFY(!db::columnExists(other, QStringLiteral("PATIENT"), QStringLiteral("ptkey")));
        GfncDbDisconnect();
    }

    if (why == QLatin1String("role")) {
        other.execute(QStringLiteral("DROP OWNED BY %1").arg(role));
        other.execute(QStringLiteral("DROP ROLE %1").arg(role));
    } else if (postgres) {
        other.execute(QStringLiteral("ALTER DATABASE %1 RESET default_transaction_read_only").arg(database));
    } else {
        other.rollback();
    }
    // The next start that can write adds them, unasked.
    msgbox::Script script;
    frmSplash splash;
    QVERIFY(splash.Form_Load());
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(testsupport::databaseCatalogue(other).size(), testsupport::scriptCatalogue().size());
    QVERIFY(db::columnExists(other, QStringLiteral("PATIENT"), QStringLiteral("ptkey")));
}

void TestMainWindow::splashConnectionFailureEnds()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("datasources.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[OTHER]\nDriver = SQLite\nDatabase = /nonexistent/other.db\n");
    }
    const QByteArray saved = qgetenv("KORVO_DATASOURCES");
    qputenv("KORVO_DATASOURCES", ini.toLocal8Bit());

    msgbox::Script script;
    frmSplash splash;
    const bool goesOn = splash.Form_Load();
    qputenv("KORVO_DATASOURCES", saved);

    QVERIFY(!goesOn);
    QCOMPARE(m_ends, 1);
    QCOMPARE(m_endCode, 1);
    QVERIFY(!script.shown().isEmpty());
    QCOMPARE(script.shown().last().text, QStringLiteral("データベース DSN=KORVO; が接続できません。"));
    QCOMPARE(script.shown().last().style, 16);
    QCOMPARE(script.shown().last().title, QStringLiteral("Morvel"));
}

void TestMainWindow::splashLeavesAnotherProgramsDatabase()
{
    // A SQLite file of another program that happens to have a table named
    // ERR_MSG: the start ends as for a missing database, with its own words,
    // and the file is byte for byte what it was (no catalogue rows, no switch
    // of its journal mode, no file beside it).
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("other.db"));
    {
        db::DataSource source;
        source.engine = db::Engine::SQLite;
        source.database = file;
        QFile(file).open(QIODevice::WriteOnly);
        db::Connection cn;
        cn.open(source);
        cn.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        cn.execute(QStringLiteral("CREATE TABLE ERR_MSG (msgid INTEGER, msgstr VARCHAR(255), Buttons INTEGER)"));
        cn.execute(QStringLiteral("CREATE TABLE NOTES (id INTEGER, body VARCHAR(255))"));
        cn.execute(QStringLiteral("INSERT INTO NOTES (id, body) VALUES (1, 'kept')"));
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
    const QString ini = dir.filePath(QStringLiteral("datasources.ini"));
    {
        QFile i(ini);
        QVERIFY(i.open(QIODevice::WriteOnly));
        i.write("[KORVO]\nDriver = SQLite\nDatabase = " + file.toUtf8() + "\n");
    }
    const QByteArray saved = qgetenv("KORVO_DATASOURCES");
    qputenv("KORVO_DATASOURCES", ini.toLocal8Bit());
    msgbox::Script script;
    bool goesOn = true;
    {
        frmSplash splash;
        goesOn = splash.Form_Load();
    }
    qputenv("KORVO_DATASOURCES", saved);

    QVERIFY(!goesOn);
    QCOMPARE(m_ends, 1);
    QCOMPARE(m_endCode, 1);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("本ソフトウェアのデータベースではない")), qPrintable(script.lastText()));
    QCOMPARE(script.shown().last().style, 16);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == before);
    QStringList filesAfter = QDir(dir.path()).entryList(QDir::Files);
    filesAfter.removeAll(QStringLiteral("datasources.ini"));
    QCOMPARE(filesAfter, filesBefore);
}

void TestMainWindow::splashModeTwoLogo()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("modef"), 2); }));
    GfncDbDisconnect();

    frmSplash splash;
    const QImage designed = splash.Image1->pixmap().toImage();
    QVERIFY(splash.Form_Load());
    const QImage shown = splash.Image1->pixmap().toImage();
    QVERIFY(!shown.isNull());
    QVERIFY(shown != designed);
    const QImage expected = GfncLoadPicture(kModeTwoLogo)
                                .scaled(splash.Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .toImage();
    QCOMPARE(shown, expected);
}

void TestMainWindow::missingLogoIsLoggedOnceAndTheStartGoesOn()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("modef"), 2); }));
    GfncDbDisconnect();
    // The picture folder holds no mode-2 logo.
    QTemporaryDir noPictures;
    GsubSetPictureFolder(noPictures.path());
    const auto restore = qScopeGuard([] { GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR)); });

    msgbox::Script script;
    frmSplash splash;
    QVERIFY(splash.Form_Load());
    QVERIFY(splash.tmrSplash->isActive());
    QCOMPARE(m_ends, 0);
    QVERIFY(splash.Image1->pixmap().isNull());
    QCOMPARE(settingsValue(QStringLiteral("exitf")).toInt(), 0);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(kModeTwoLogo) && script.lastText().contains(QStringLiteral("(3504)")),
             qPrintable(script.lastText()));

    // The main window loads to its end, without a logo and without a second report.
    frmMain w;
    w.Form_Load();
    QCOMPARE(w.windowTitle(), QStringLiteral("Morvel S Ver.1.10"));
    QVERIFY(w.Image2->pixmap().isNull());
    QVERIFY(w.PVblnLoaded);
    QCOMPARE(w.cboDispDoctor->count(), 3);
    QCOMPARE(w.sspDentname->text(), QStringLiteral("テスト歯科"));
    QCOMPARE(script.shown().size(), 1);
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'frmSplash.Form_Load'")).toInt(), 1);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 1);
}

void TestMainWindow::secondCopyEndsSilently()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    GfncDbDisconnect();

    // The first copy runs: it holds the lock of this data source, also when
    // the lock file is old.
    SingleInstance first;
    QCOMPARE(first.acquire(kConnect), SingleInstance::Acquired);
    const QString lockFile = SingleInstance::lockFileFor(kConnect);
    {
        QFile f(lockFile);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    msgbox::Script script;
    frmSplash second;
    QVERIFY(!second.Form_Load());
    QCOMPARE(m_ends, 1);
    QCOMPARE(m_endCode, 0);
    QCOMPARE(script.shown().size(), 0);
    QVERIFY(!connected());
    QVERIFY(first.held());

    // Another database is another data source: not blocked.
    {
        KORVO_FRESH_DB(other);
        QVERIFY(SingleInstance::lockFileFor(kConnect) != lockFile);
        SingleInstance third;
        QCOMPARE(third.acquire(kConnect), SingleInstance::Acquired);
    }

    // Once the first copy has ended, the next start goes on.
    qputenv("KORVO_DATASOURCES", tdb.iniFile().toLocal8Bit());
    first.release();
    frmSplash next;
    QVERIFY(next.Form_Load());
    QVERIFY(SingleInstance::process().held());
}

void TestMainWindow::staleLockDoesNotBlock()
{
    KORVO_FRESH_DB(tdb);
    const QString lockFile = SingleInstance::lockFileFor(kConnect);

    // A lock file in the lock's own format, left by a process that has ended.
    QByteArray content;
    {
        QLockFile lock(lockFile);
        QVERIFY(lock.tryLock(0));
        QFile f(lockFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        content = f.readAll();
    }
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    QList<QByteArray> lines = content.split('\n');
    lines[0] = QByteArray::number(deadPid);
    {
        QFile f(lockFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines.join('\n'));
    }
    QVERIFY(QFile::exists(lockFile));

    SingleInstance next;
    QCOMPARE(next.acquire(kConnect), SingleInstance::Acquired);
}

// ---------------------------------------------------------------------------
// Main window load
// ---------------------------------------------------------------------------

void TestMainWindow::loadShowsMode_data()
{
    QTest::addColumn<int>("modef");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("patientButton");
    QTest::addColumn<bool>("modeTwoLogo");

    QTest::newRow("mode 0") << 0 << QStringLiteral("Morvel M  Ver.1.10") << QStringLiteral("患者情報(&I)...") << false;
    QTest::newRow("mode 1") << 1 << QStringLiteral("Morvel M  Ver.1.10") << QStringLiteral("患者情報(&I)...") << false;
    QTest::newRow("mode 2") << 2 << QStringLiteral("Morvel S Ver.1.10") << QStringLiteral("お客様情報") << true;
}

void TestMainWindow::loadShowsMode()
{
    QFETCH(int, modef);
    QFETCH(QString, caption);
    QFETCH(QString, patientButton);
    QFETCH(bool, modeTwoLogo);

    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&](Clinic& c) { c.set(QStringLiteral("modef"), modef); }));

    frmMain w;
    w.Form_Load();
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(w.cmdF2->text(), patientButton);
    const QSize logoSize = w.Image2->contentsRect().size();
    const QImage expected = modeTwoLogo ? GfncLoadPicture(kModeTwoLogo)
                                              .scaled(logoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                              .toImage()
                                        : GfncDesignedLogo(logoSize).toImage();
    QCOMPARE(w.Image2->pixmap().toImage(), expected);

    // The rest of the load ran: state, guard, doctor list, today shown.
    QVERIFY(w.PVblnLoaded);
    QVERIFY(w.PVblnDayFollow);
    QCOMPARE(w.PVdteToday, kToday);
    QCOMPARE(w.PfncShownDay(), kToday);
    QVERIFY(w.mCmdFlg.isEmpty());
    QCOMPARE(w.cboDispDoctor->count(), 3);
    QCOMPARE(w.cboDispDoctor->currentText(), QStringLiteral("山田"));
    QCOMPARE(w.sspDentname->text(), QStringLiteral("テスト歯科"));
    QCOMPARE(w.pnlTime->text(), QStringLiteral("10:00"));
    QVERIFY(gblnPtRgstFromRsv);
    QVERIFY(!gblnDrInfoCalFromMain);
    QCOMPARE(glngRsvSpredSize, 100);
    QVERIFY(w.tmrClock->isActive());
    QVERIFY(w.tmrDaily->isActive());
    QCOMPARE(w.tmrClock->interval(), 10000);
    QCOMPARE(w.tmrDaily->interval(), 10000);
}

void TestMainWindow::reservationBasis()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.items(3, QStringLiteral("チェア")).set(QStringLiteral("rsvbasef"), 1); }));
    {
        // A line break or a control character in the stored word shows as a blank.
        execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {QStringLiteral("チェ\nア\u0007台")});
        frmMain broken;
        broken.Form_Load();
        QCOMPARE(widgets::storedLine(broken.lblCover), QStringLiteral("チェ ア 台"));
        // The longest word the settings take reads whole: in the caption, or
        // its start there and the whole word as the tip.
        const QString word = QStringLiteral("診療用ユニット椅子台");
        execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {word});
        frmMain longer;
        longer.Form_Load();
        QLabel* cover = longer.lblCover;
        if (qEnvironmentVariableIsSet("KORVO_SHOTS")) {
            longer.show();
            QVERIFY(QTest::qWaitForWindowExposed(&longer));
            longer.grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/main-item-word.png"));
        }
        QCOMPARE(widgets::storedLine(cover), word);
        QVERIFY2(widgets::showsWhole(cover) || (cover->toolTip() == word && word.startsWith(cover->text().chopped(1))),
                 qPrintable(cover->text()));
        execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {QStringLiteral("チェア")});
    }

    // The settings window changes the basis back to doctors and saves.
    FakeWindow settings;
    settings.inside = [](frmMain&) {
        execute(QStringLiteral("UPDATE SYS_OPE SET rsvbasef = 0, dentname = ?"), {QStringLiteral("青空歯科")});
        gblnSettingChanged = true;
    };
    childWindows().frmSystem = settings.opener();

    frmMain w;
    w.Form_Load();
    QVERIFY(w.cmdDrSch->isHidden());
    QCOMPARE(w.lblCover->text(), QStringLiteral("チェア"));

    w.cmdF11->click();
    QCOMPARE(settings.opened, 1);
    QVERIFY(!w.cmdDrSch->isHidden());
    QCOMPARE(w.lblCover->text(), QStringLiteral("担当"));
    QCOMPARE(w.sspDentname->text(), QStringLiteral("青空歯科"));
    QCOMPARE(w.PVsysOpe.rsvbasef, 0);
}

void TestMainWindow::launcherButtonsFollowTheWindows()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    // A window that is not part of the program: its button stays disabled,
    // and its command opens nothing.
    {
        childWindows() = ChildWindows{};
        frmMain w;
        w.Form_Load();
        for (QPushButton* b : {w.cmdF2, w.cmdF3, w.cmdF11, w.cmdDrSch, w.cmdReCall})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(w.cmdF12->isEnabled());
        QVERIFY(w.cmdToday->isEnabled());
        QVERIFY(!w.fncCmdRsvRcpt());
        QVERIFY(!w.fncCmdSystem());
        QVERIFY(!w.fncCmdDrInfoCal());
        QVERIFY(w.mCmdFlg.isEmpty());
    }

    FakeWindow book, patients, settings, calendar, mail;
    childWindows().frmRsvRcpt = book.opener();
    childWindows().frmPtInfo = patients.opener();
    childWindows().frmSystem = settings.opener();
    childWindows().frmDrInfoCal = calendar.opener();
    childWindows().frmRcMain = mail.opener();
    frmMain w;
    w.Form_Load();
    for (QPushButton* b : {w.cmdF2, w.cmdF3, w.cmdF11, w.cmdDrSch, w.cmdReCall})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    w.cmdF2->click();
    w.cmdF3->click();
    w.cmdF11->click();
    w.cmdDrSch->click();
    w.cmdReCall->click();
    QCOMPARE(patients.opened, 1);
    QCOMPARE(book.opened, 1);
    QCOMPARE(settings.opened, 1);
    QCOMPARE(calendar.opened, 1);
    QCOMPARE(mail.opened, 1);
    QVERIFY(w.mCmdFlg.isEmpty());
}

void TestMainWindow::bookAtStart()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("initdispf"), 1); }));

    frmSplash splash;
    splash.show();
    FakeWindow book;
    bool splashGone = false, mainHidden = false, guarded = false;
    book.inside = [&](frmMain& m) {
        splashGone = !splash.isVisible();
        mainHidden = !m.isVisible();
        guarded = m.mCmdFlg == QList<qint16>{frmMain::kCmdRsvRcpt};
    };
    childWindows().frmRsvRcpt = book.opener();

    frmMain w;
    w.Form_Load();
    QCOMPARE(book.opened, 1);
    QVERIFY(splashGone);
    QVERIFY(mainHidden);
    QVERIFY(guarded);
    QVERIFY(w.mCmdFlg.isEmpty());
    QVERIFY(w.PVblnDayFollow);
    QVERIFY(w.tmrDaily->isActive());
}

// ---------------------------------------------------------------------------
// Command guard and launchers
// ---------------------------------------------------------------------------

void TestMainWindow::guardRegistersOneCode()
{
    frmMain w;
    QVERIFY(w.fncCmdFlgDown(5));  // empty: nothing to release
    QVERIFY(w.fncCmdFlgUp(2));
    QCOMPARE(w.mCmdFlg, QList<qint16>{2});
    QVERIFY(!w.fncCmdFlgUp(3));
    QVERIFY(!w.fncCmdFlgUp(2));
    QCOMPARE(w.mCmdFlg, QList<qint16>{2});
    QVERIFY(w.PfncCmdFlgIs(2));
    QVERIFY(!w.PfncCmdFlgIs(3));
    QVERIFY(w.fncCmdFlgDown(3));  // another code: the holder stays
    QCOMPARE(w.mCmdFlg, QList<qint16>{2});
    QVERIFY(w.fncCmdFlgDown(2));
    QVERIFY(w.mCmdFlg.isEmpty());
    QVERIFY(w.fncCmdFlgUp(19));
    QCOMPARE(w.mCmdFlg, QList<qint16>{19});
}

void TestMainWindow::guardRefusesSecondCommand()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    FakeWindow patients, book, settings, calendar;
    QList<qint16> heldInside;
    bool stillOpen = false;
    patients.inside = [&](frmMain& m) {
        // While the patient register is open, every other guarded command,
        // the end command and this one again do nothing.
        m.smnRsvRcpt_Click();
        m.smnSystem_Click();
        m.cmdDrSch_Click();
        m.smnPtInfo_Click();
        m.smnEnd_Click();
        heldInside = m.mCmdFlg;
        stillOpen = m.isVisible();
    };
    childWindows().frmPtInfo = patients.opener();
    childWindows().frmRsvRcpt = book.opener();
    childWindows().frmSystem = settings.opener();
    childWindows().frmDrInfoCal = calendar.opener();

    msgbox::Script script;
    frmMain w;
    w.Form_Load();
    w.show();
    w.smnPtInfo_Click();
    QCOMPARE(patients.opened, 1);
    QCOMPARE(book.opened, 0);
    QCOMPARE(settings.opened, 0);
    QCOMPARE(calendar.opened, 0);
    QCOMPARE(heldInside, QList<qint16>{frmMain::kCmdPtInfo});
    QVERIFY(stillOpen);
    QCOMPARE(script.shown().size(), 0);
    // Free again afterwards.
    QVERIFY(w.mCmdFlg.isEmpty());
    w.smnRsvRcpt_Click();
    QCOMPARE(book.opened, 1);
}

void TestMainWindow::guardReleasedAfterFailure()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    childWindows().frmPtInfo = [](frmMain&) { throw std::runtime_error("patient register failed"); };

    msgbox::Script script;
    frmMain w;
    w.Form_Load();
    w.smnPtInfo_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("patient register failed")));
    QVERIFY(script.lastText().endsWith(QStringLiteral("(2205)")));
    QVERIFY(w.mCmdFlg.isEmpty());
}

void TestMainWindow::bookLauncherStopsDailyTimer()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    FakeWindow book;
    bool followInside = true, dailyInside = true, clockInside = false;
    book.inside = [&](frmMain& m) {
        followInside = m.PVblnDayFollow;
        dailyInside = m.tmrDaily->isActive();
        clockInside = m.tmrClock->isActive();
    };
    childWindows().frmRsvRcpt = book.opener();

    frmMain w;
    w.Form_Load();
    w.cmdF3->click();
    QCOMPARE(book.opened, 1);
    QVERIFY(!followInside);
    QVERIFY(!dailyInside);
    QVERIFY(clockInside);
    QVERIFY(w.PVblnDayFollow);
    QVERIFY(w.tmrDaily->isActive());
    QVERIFY(w.mCmdFlg.isEmpty());

    // A failure under the book still brings the timer and day-follow back.
    msgbox::Script script;
    book.inside = [](frmMain&) { throw std::runtime_error("book failed"); };
    QVERIFY(!w.fncCmdRsvRcpt());
    QVERIFY(script.lastText().endsWith(QStringLiteral("(2297)")));
    QVERIFY(w.PVblnDayFollow);
    QVERIFY(w.tmrDaily->isActive());
}

void TestMainWindow::calendarLauncher()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    FakeWindow calendar;
    bool fromMain = false, follow = true;
    QDate handed;
    QString doctor;
    calendar.inside = [&](frmMain& m) {
        fromMain = gblnDrInfoCalFromMain;
        handed = gdteDrInfoCalDate;
        follow = m.PVblnDayFollow;
        doctor = m.cboDispDoctor->currentText();
    };
    childWindows().frmDrInfoCal = calendar.opener();

    frmMain w;
    w.Form_Load();
    QVERIFY(w.cmdDrSch->isEnabled());
    QVERIFY(w.fncCmdDrInfoCal());
    QCOMPARE(calendar.opened, 1);
    QVERIFY(fromMain);
    QCOMPARE(handed, kToday);
    QVERIFY(!follow);
    QCOMPARE(doctor, QStringLiteral("山田"));
    QVERIFY(!gblnDrInfoCalFromMain);
    QVERIFY(w.PVblnDayFollow);
}

void TestMainWindow::calendarNotForAllDoctors()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    FakeWindow calendar;
    childWindows().frmDrInfoCal = calendar.opener();

    frmMain w;
    w.Form_Load();
    const int all = w.cboDispDoctor->findData(9999);
    QVERIFY(all >= 0);
    w.cboDispDoctor->setCurrentIndex(all);
    w.cmdDrSch_Click();
    QCOMPARE(calendar.opened, 0);
    QVERIFY(w.mCmdFlg.isEmpty());
    QVERIFY(!w.fncCmdDrInfoCal());
}

void TestMainWindow::settingsLauncher()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    FakeWindow settings;
    bool follow = true, changedAtOpen = true;
    settings.inside = [&](frmMain& m) {
        follow = m.PVblnDayFollow;
        changedAtOpen = gblnSettingChanged;
        // Written but not saved through the window: the main window does not reload.
        execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {QStringLiteral("未保存歯科")});
    };
    childWindows().frmSystem = settings.opener();

    frmMain w;
    w.Form_Load();
    gblnSettingChanged = true;
    QVERIFY(w.fncCmdSystem());
    QCOMPARE(settings.opened, 1);
    QVERIFY(!follow);
    QVERIFY(!changedAtOpen);
    QVERIFY(w.PVblnDayFollow);
    QCOMPARE(w.sspDentname->text(), QStringLiteral("テスト歯科"));
    QCOMPARE(w.PVsysOpe.dentname, QStringLiteral("テスト歯科"));

    // Saved while a past day is shown: the settings are read again and the
    // shown day becomes today.
    settings.inside = [](frmMain&) { gblnSettingChanged = true; };
    w.PsubSetShownDay(kToday.addDays(-1));
    QVERIFY(w.fncCmdSystem());
    QCOMPARE(w.PVsysOpe.dentname, QStringLiteral("未保存歯科"));
    QCOMPARE(w.sspDentname->text(), QStringLiteral("未保存歯科"));
    QCOMPARE(w.PfncShownDay(), kToday);
    QVERIFY(w.PVblnDayFollow);

    // A stored name with line breaks and a control character shows them as
    // blanks on the panel; the setting read keeps them.
    const QString broken = QStringLiteral("\r\n未保存\n歯科\u0007医院\n");
    execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {broken});
    QVERIFY(w.fncCmdSystem());
    QCOMPARE(w.PVsysOpe.dentname, broken);
    QCOMPARE(w.sspDentname->text(), QStringLiteral("未保存 歯科 医院"));
}

// ---------------------------------------------------------------------------
// Keys and close
// ---------------------------------------------------------------------------

namespace {

// Records the key presses that reach a widget (modifier keys left out).
class KeyRecorder : public QObject {
public:
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys << key;
        return false;
    }
};

} // namespace

void TestMainWindow::functionKeysSwallowed()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    frmMain w;
    w.Form_Load();
    int f8 = 0, f10 = 0, f7 = 0;
    auto* s8 = new QShortcut(QKeySequence(Qt::Key_F8), &w);
    auto* s10 = new QShortcut(QKeySequence(Qt::Key_F10), &w);
    auto* s7 = new QShortcut(QKeySequence(Qt::Key_F7), &w);
    connect(s8, &QShortcut::activated, [&] { ++f8; });
    connect(s10, &QShortcut::activated, [&] { ++f10; });
    connect(s7, &QShortcut::activated, [&] { ++f7; });
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.txtMemo->setFocus();

    KeyRecorder recorder;
    w.txtMemo->installEventFilter(&recorder);
    QTest::keyClick(w.txtMemo, Qt::Key_F8);
    QTest::keyClick(w.txtMemo, Qt::Key_F10);
    QTest::keyClick(w.txtMemo, Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(f8, 0);
    QCOMPARE(f10, 0);
    QCOMPARE(recorder.keys, QList<int>{});

    // Other keys pass.
    QTest::keyClick(w.txtMemo, Qt::Key_F7);
    QCOMPARE(f7, 1);
    QTest::keyClick(w.txtMemo, Qt::Key_A);
    QCOMPARE(recorder.keys, QList<int>{Qt::Key_A});
    QCOMPARE(w.txtMemo->toPlainText(), QStringLiteral("a"));

    // The filter itself.
    int key = Qt::Key_F10;
    w.Form_KeyDown(key, 0);
    QCOMPARE(key, 0);
    key = Qt::Key_F2;
    w.Form_KeyDown(key, 0);
    QCOMPARE(key, int(Qt::Key_F2));
    w.txtMemo->removeEventFilter(&recorder);
}

void TestMainWindow::escStartsEnd()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    frmMain w;
    w.Form_Load();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.txtMemo->setFocus();

    msgbox::Script script({msgbox::No});
    QTest::keyClick(w.txtMemo, Qt::Key_Escape);
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().style, 36);  // message 5: Yes and No
    QVERIFY(w.isVisible());
    QVERIFY(w.mCmdFlg.isEmpty());
    // F12 is not bound.
    QTest::keyClick(w.txtMemo, Qt::Key_F12);
    QCOMPARE(script.shown().size(), 1);
}

void TestMainWindow::escOnAnOpenListOnlyClosesIt_data()
{
    QTest::addColumn<bool>("doctors");   // the doctor list, else the shown day's calendar
    QTest::newRow("doctor list") << true;
    QTest::newRow("day calendar") << false;
}

// Esc on an open list of the window closes the list and asks nothing; Esc on
// the window afterwards asks as ever.
void TestMainWindow::escOnAnOpenListOnlyClosesIt()
{
    QFETCH(bool, doctors);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    frmMain w;
    w.Form_Load();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    msgbox::Script script({msgbox::No});
    if (doctors)
        w.cboDispDoctor->showPopup();
    else
        w.cboDispYmd->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY(popup->isVisible());
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(script.shown().size(), 0);
    QVERIFY(w.isVisible());

    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.txtMemo->setFocus();
    QTest::keyClick(w.txtMemo, Qt::Key_Escape);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(w.isVisible());
}

void TestMainWindow::closeAnswered_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("exitf");
    QTest::addColumn<int>("memoRows");

    // Yes writes the shown day's memo even when nothing was typed.
    QTest::newRow("yes") << int(msgbox::Yes) << true << 1 << 1;
    QTest::newRow("no") << int(msgbox::No) << false << 0 << 0;
}

void TestMainWindow::closeAnswered()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(int, exitf);
    QFETCH(int, memoRows);

    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Exitf"), 0); }));

    frmMain w;
    w.Form_Load();
    w.show();
    msgbox::Script script({answer});
    w.cmdF12->click();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().title, QStringLiteral("Morvel"));
    QCOMPARE(w.isVisible(), !closes);
    QCOMPARE(connected(), !closes);
    // A declined end releases its code; a confirmed one ends the program.
    QCOMPARE(w.mCmdFlg, closes ? QList<qint16>{frmMain::kCmdEnd} : QList<qint16>{});
    QCOMPARE(settingsValue(QStringLiteral("Exitf")).toInt(), exitf);
    QCOMPARE(memoRowsOf(kToday), memoRows);

    if (!closes) {
        // The close box asks again.
        script.queue(msgbox::No);
        w.close();
        QCOMPARE(script.shown().size(), 2);
        QVERIFY(w.isVisible());
    }
}

void TestMainWindow::closeSavesTypedMemo()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    frmMain w;
    w.Form_Load();
    w.show();
    w.txtMemo->setPlainText(QStringLiteral("午後から停電点検"));
    msgbox::Script script({msgbox::Yes});
    QVERIFY(w.close());
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {QStringLiteral("2024/05/13")}).toString(),
             QStringLiteral("午後から停電点検"));
}

void TestMainWindow::tabLeavesTheMemoAsStored()
{
    // Tab from the date box runs through the memo and on to its buttons: no
    // tab is typed, and the stored memo is left as it was at the exit. A tab
    // is typed with Ctrl+Tab only.
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString stored = QStringLiteral("午後から停電点検\n歯科医師会の会合");
    {
        db::Connection other;
        other.open(tdb.source());
        other.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)"), {QStringLiteral("2024/05/13"), stored});
    }
    frmMain w;
    w.Form_Load();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.txtMemo->toPlainText(), stored);
    w.cboDispYmd->setFocus(Qt::TabFocusReason);
    QVERIFY(QApplication::focusWidget());
    int inMemo = 0;
    bool leftMemo = false;
    for (int i = 0; i < 20; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        if (QApplication::focusWidget() == w.txtMemo)
            ++inMemo;
        else if (focus == w.txtMemo)
            leftMemo = true;
    }
    QVERIFY(inMemo >= 1);
    QVERIFY(leftMemo);
    QCOMPARE(w.txtMemo->toPlainText(), stored);

    msgbox::Script script({msgbox::Yes});
    QVERIFY(w.close());
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {QStringLiteral("2024/05/13")}).toString(),
             stored);
}

void TestMainWindow::closeSavesTypedMemoWithoutSettings_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("settings table gone") << false;
    if (testsupport::engine() == db::Engine::PostgreSQL)
        QTest::newRow("settings locked by another desk") << true;
}

void TestMainWindow::closeSavesTypedMemoWithoutSettings()
{
    // The exit cannot be recorded: the window closes without asking, and the
    // memo typed and not yet saved is saved all the same.
    QFETCH(bool, busy);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Exitf"), 0); }));

    frmMain w;
    w.Form_Load();
    w.show();
    w.txtMemo->setPlainText(QStringLiteral("午後から停電点検"));
    db::Connection other;
    other.open(tdb.source());
    if (busy) {
        gadoCn->execute(QStringLiteral("SET lock_timeout = 100"));
        other.begin();
        other.execute(QStringLiteral("LOCK TABLE SYS_OPE IN ACCESS EXCLUSIVE MODE"));
    } else {
        other.execute(QStringLiteral("ALTER TABLE SYS_OPE RENAME TO SYS_OPE_AWAY"));
    }
    msgbox::Script script;
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(!connected());
    // Message 5 (end Morvel?) is not asked.
    for (const msgbox::Shown& shown : script.shown())
        QVERIFY2(!shown.text.contains(QStringLiteral("Morvelを終了します")), qPrintable(shown.text));
    if (busy)
        other.rollback();
    QCOMPARE(other.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {QStringLiteral("2024/05/13")}).toString(),
             QStringLiteral("午後から停電点検"));
}

// Another desk filled today's memo on its own connection while this desk
// typed: merged, the memo would be longer than it can be stored. The exit
// command says so and is refused; the memo box shows both desks' lines,
// unsaved; every command of the window opens its window again; once the desk
// cuts what the box named, the exit stores the memo as shown.
void TestMainWindow::closeKeepsAMemoTooLongToStore()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    FakeWindow patients, book, settings, calendar;
    childWindows().frmPtInfo = patients.opener();
    childWindows().frmRsvRcpt = book.opener();
    childWindows().frmSystem = settings.opener();
    childWindows().frmDrInfoCal = calendar.opener();
    frmMain w;
    w.Form_Load();
    w.show();
    const QString theirs = QString(7000, QChar(u'他'));
    {
        db::Connection other;
        other.open(tdb.source());
        other.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)"),
                      {QStringLiteral("2024/05/13"), theirs});
    }
    const QString typed = QString(2000, QChar(u'自'));
    w.txtMemo->setPlainText(typed);
    msgbox::Script script;
    QTest::mouseClick(w.cmdF12, Qt::LeftButton);
    QVERIFY(w.isVisible());
    QVERIFY(connected());
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("他の端末で登録されたメモと合わせると9001文字")),
             qPrintable(script.lastText()));
    QVERIFY2(script.lastText().contains(QStringLiteral("1001文字以上短くして")), qPrintable(script.lastText()));
    QCOMPARE(w.txtMemo->toPlainText(), theirs + QStringLiteral("\n") + typed);
    QCOMPARE(w.mCmdFlg, QList<qint16>{});
    QCOMPARE(memoRowsOf(kToday), 1);

    // Every command works again.
    QTest::mouseClick(w.cmdF2, Qt::LeftButton);
    QTest::mouseClick(w.cmdF3, Qt::LeftButton);
    QTest::mouseClick(w.cmdDrSch, Qt::LeftButton);
    QTest::mouseClick(w.cmdF11, Qt::LeftButton);
    QCOMPARE(patients.opened, 1);
    QCOMPARE(book.opened, 1);
    QCOMPARE(calendar.opened, 1);
    QCOMPARE(settings.opened, 1);
    QCOMPARE(w.mCmdFlg, QList<qint16>{});

    // Cut as told, from the end of this desk's text: the exit stores it.
    QTextCursor cursor(w.txtMemo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 1001);
    w.txtMemo->setTextCursor(cursor);
    w.txtMemo->setFocus();
    QTest::keyClick(w.txtMemo, Qt::Key_Delete);
    const QString shortened = theirs + QStringLiteral("\n") + QString(999, QChar(u'自'));
    QCOMPARE(w.txtMemo->toPlainText(), shortened);
    script.clear();
    script.queue(msgbox::Yes);
    QTest::mouseClick(w.cmdF12, Qt::LeftButton);
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.wrongAnswers() + script.unanswered(), 0);
    QVERIFY(!w.isVisible());
    QVERIFY(!connected());
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {QStringLiteral("2024/05/13")}).toString(),
             shortened);
}

void TestMainWindow::memoButtonsGuarded()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());

    frmMain w;
    w.Form_Load();
    w.txtMemo->setPlainText(QStringLiteral("残す"));
    QVERIFY(w.cmdMemoClr->isEnabled());
    // Another command holds the guard: clearing does nothing.
    QVERIFY(w.fncCmdFlgUp(frmMain::kCmdRaiin));
    w.cmdMemoClr->click();
    QCOMPARE(w.txtMemo->toPlainText(), QStringLiteral("残す"));
    QVERIFY(w.fncCmdFlgDown(frmMain::kCmdRaiin));
    // Free: the memo is cleared and stored at once.
    w.cmdMemoClr->click();
    QCOMPARE(w.txtMemo->toPlainText(), QString());
    QVERIFY(w.mCmdFlg.isEmpty());
    QCOMPARE(memoRowsOf(kToday), 1);
}

void TestMainWindow::closeWithoutMessage()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Exitf"), 0); }));
    // Message 5 missing from the catalogue: no answer, the window closes and
    // writes nothing.
    QCOMPARE(GfncExecute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid = 5"), gadoCn), -1);

    frmMain w;
    w.Form_Load();
    w.show();
    msgbox::Script script;
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(!connected());
    QCOMPARE(settingsValue(QStringLiteral("Exitf")).toInt(), 0);
}

void TestMainWindow::dailyClosingAndUndoByButton()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.lastDay(kToday.addDays(-1)); }));
    QCOMPARE(Clinic::generateFrames(kToday.addDays(-1)), -1);

    frmMain w;
    w.Form_Load();
    QCOMPARE(w.cmdDaily->text(), QStringLiteral("日次処理(&N)"));
    QVERIFY(w.cmdDaily->isEnabled());

    {
        // Close today? Yes; the monthly purge of the first closing in a month:
        // OK; done: OK.
        msgbox::Script script({6, 1, 1});
        w.cmdDaily->click();
        QCOMPARE(script.shown().size(), 3);
        QCOMPARE(script.unanswered(), 0);
    }
    QCOMPARE(w.cmdDaily->text(), QStringLiteral("日次処理取消(&N)"));
    QCOMPARE(settingsValue(QStringLiteral("lastday")).toString(), kToday.toString(QStringLiteral("yyyy/MM/dd")));
    QVERIFY(!w.cmdRaiin->isEnabled());
    QVERIFY(w.mCmdFlg.isEmpty());

    {
        msgbox::Script script({6, 1});  // undo? Yes; done: OK
        w.cmdDaily->click();
    }
    QCOMPARE(w.cmdDaily->text(), QStringLiteral("日次処理(&N)"));
    QCOMPARE(settingsValue(QStringLiteral("lastday")).toString(),
             kToday.addDays(-1).toString(QStringLiteral("yyyy/MM/dd")));
    w.close();
}

void TestMainWindow::dailyTimerClosesPastDay()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.lastDay(kToday.addDays(-3)); }));
    QCOMPARE(Clinic::generateFrames(kToday.addDays(-3)), -1);

    frmMain w;
    w.Form_Load();
    msgbox::Script script;
    // The past days with frames are closed; today is never closed by the
    // timer, and the closed Sunday before it has no frames to close.
    QCOMPARE(kToday.addDays(-1).dayOfWeek(), 7);
    for (int tick = 0; tick < 5; ++tick)
        w.tmrDaily_Timer();
    QCOMPARE(settingsValue(QStringLiteral("lastday")).toString(),
             kToday.addDays(-2).toString(QStringLiteral("yyyy/MM/dd")));
    QCOMPARE(w.cmdDaily->text(), QStringLiteral("日次処理(&N)"));
    w.close();
}


// ---------------------------------------------------------------------------
// End from outside (the session's signal), served in whatever loop runs
// ---------------------------------------------------------------------------

namespace {

// Boxes of the end that say the database was gone.
QStringList notConnected(const QList<msgbox::Shown>& boxes)
{
    QStringList texts;
    for (const msgbox::Shown& box : boxes)
        if (box.text.contains(QStringLiteral("接続されていません")))
            texts << box.text;
    return texts;
}

int errorRows(const QString& like = QStringLiteral("%"))
{
    db::Connection cn;
    cn.open(kConnect);
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE ?"), {like}).toInt();
}

} // namespace

void TestMainWindow::endFromOutsideDuringStart_data()
{
    QTest::addColumn<int>("initf");
    QTest::addColumn<int>("exitf");
    // The start marked the program as running: the end records the exit. A
    // clinic not yet set up was not marked, and nothing is recorded.
    QTest::newRow("set up") << 1 << 1;
    QTest::newRow("not set up") << 0 << 0;
}

void TestMainWindow::endFromOutsideDuringStart()
{
    QFETCH(int, initf);
    QFETCH(int, exitf);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&](Clinic& c) { c.set(QStringLiteral("Initf"), initf).set(QStringLiteral("Exitf"), 0); }));
    GfncDbDisconnect();

    msgbox::Script script;
    QPointer<frmSplash> splash = new frmSplash();
    QVERIFY(splash->Form_Load());
    splash->show();
    SessionEnd::begin();
    // The hand-over never comes; the database stays open until every loop
    // has returned.
    QVERIFY(!splash->tmrSplash->isActive());
    QCOMPARE(m_ends, 1);
    QCOMPARE(m_endCode, 0);
    QVERIFY(connected());
    SessionEnd::finish();
    QVERIFY(!connected());
    QVERIFY(!findMainWindow());
    QCOMPARE(settingsValue(QStringLiteral("Exitf")).toInt(), exitf);
    QCOMPARE(script.shown().size() + msgbox::unattended().size(), 0);
    delete splash.data();
}

void TestMainWindow::endFromOutsideOverAWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("reservation book") << QStringLiteral("cmdF3");
    QTest::newRow("settings") << QStringLiteral("cmdF11");
    QTest::newRow("doctor calendar") << QStringLiteral("cmdDrSch");
}

// The signal comes while a window opened by the main window is up: its loop
// returns with the database still open, the main window's follow-ups see the
// end and do nothing (no clock, no redraw, no reread of settings a save
// changed, no timer started again), and the end then stores the memo and the
// exit and closes the database.
void TestMainWindow::endFromOutsideOverAWindow()
{
    QFETCH(QString, button);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Exitf"), 0); }));

    FakeWindow window;
    bool openInside = false, clockInside = true;
    window.inside = [&](frmMain& m) {
        // A new day and a saved setting: both would be taken up afterwards.
        Clock::set(QDateTime(kToday.addDays(1), QTime(9, 0)));
        gblnSettingChanged = true;
        execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {QStringLiteral("保存後歯科")});
        SessionEnd::begin();
        openInside = connected();
        clockInside = m.tmrClock->isActive();
    };
    childWindows().frmRsvRcpt = window.opener();
    childWindows().frmSystem = window.opener();
    childWindows().frmDrInfoCal = window.opener();

    msgbox::Script script;
    frmMain w;
    w.Form_Load();
    w.show();
    w.txtMemo->setPlainText(QStringLiteral("窓の上から終了"));
    w.findChild<QPushButton*>(button)->click();
    QCOMPARE(window.opened, 1);
    QVERIFY(openInside);
    QVERIFY(!clockInside);
    QCOMPARE(m_ends, 1);
    QVERIFY(!w.tmrClock->isActive());
    QVERIFY(!w.tmrDaily->isActive());
    QCOMPARE(w.sspDentname->text(), QStringLiteral("テスト歯科"));
    QCOMPARE(w.PfncShownDay(), kToday);
    QVERIFY(connected());

    SessionEnd::finish();
    QVERIFY(!connected());
    QCOMPARE(notConnected(script.shown() + msgbox::unattended()), QStringList());
    QCOMPARE(settingsValue(QStringLiteral("Exitf")).toInt(), 1);
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {QStringLiteral("2024/05/13")}).toString(),
             QStringLiteral("窓の上から終了"));
    QCOMPARE(errorRows(), 0);
}

// An error box is on the screen when the signal comes: answered by default,
// its row reaches ERR_LOG_GUI before the end closes the database.
void TestMainWindow::endFromOutsideWhileAnErrorBoxIsUp()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Exitf"), 0); }));
    childWindows().frmPtInfo = [](frmMain&) { throw std::runtime_error("patient register failed"); };

    msgbox::Script script;
    script.onShown([](const msgbox::Shown&) { SessionEnd::begin(); });
    frmMain w;
    w.Form_Load();
    w.show();
    w.cmdF2->click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().endsWith(QStringLiteral("(2205)")));
    QCOMPARE(m_ends, 1);
    SessionEnd::finish();
    QVERIFY(!connected());

    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT fname FROM ERR_LOG_GUI WHERE errstr LIKE ?"),
                       {QStringLiteral("%patient register failed%(2205)")})
                 .toString(),
             QStringLiteral("frmMain.smnPtInfo_Click"));
    QCOMPARE(settingsValue(QStringLiteral("Exitf")).toInt(), 1);
    QCOMPARE(notConnected(msgbox::unattended()), QStringList());
}

// The signal comes while the backup is being written: the backup ends, its
// box is answered by default with the database still open, and the end then
// records the exit.
void TestMainWindow::endFromOutsideDuringABackup()
{
    KORVO_FRESH_DB(tdb);
    QTemporaryDir folder;
    QVERIFY(buildClinic([&](Clinic& c) { c.set(QStringLiteral("Exitf"), 0).set(QStringLiteral("BkupDir"), folder.path()); }));
    GsubSetBackupGate([] {
        QMetaObject::invokeMethod(qApp, [] { SessionEnd::begin(); }, Qt::BlockingQueuedConnection);
    });

    msgbox::Script script({msgbox::Yes});
    frmMain w;
    w.Form_Load();
    w.show();
    w.cmdBkup->click();
    QCOMPARE(m_ends, 1);
    QVERIFY(connected());
    QVERIFY(QFile::exists(GfncBackupFile(folder.path())));
    // The backup's own box, answered by nobody.
    QCOMPARE(msgbox::unattended().size(), 1);
    QVERIFY2(msgbox::unattended().first().text.contains(QStringLiteral("完了")),
             qPrintable(msgbox::unattended().first().text));
    SessionEnd::finish();
    QVERIFY(!connected());
    QCOMPARE(notConnected(script.shown() + msgbox::unattended()), QStringList());
    QCOMPARE(settingsValue(QStringLiteral("Exitf")).toInt(), 1);
    QCOMPARE(errorRows(), 0);
}

KORVO_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
