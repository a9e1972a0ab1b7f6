#include "setuptool/frmSetup.h"

#include "common/requiredtables.h"
#include "platform/db/backup.h"
#include "platform/db/datasource.h"
#include "platform/db/upgrade.h"
#include "platform/process/endsignals.h"
#include "setuptool/builddb.h"
#include "setuptool/inuse.h"
#include "setuptool/leftovers.h"
#include "setuptool/mdlSetupDb.h"
#include "setuptool/prompts.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

const QString kDataSource = QStringLiteral("DSN=KORVO");
const QString kTitle = QStringLiteral("Prepdeskツール");
constexpr QSize kBannerSize(400, 90);

// The banner across the top of the window.
QPixmap banner()
{
    QPixmap pixmap(kBannerSize);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, kBannerSize.width(), kBannerSize.height());
    g.setColorAt(0, QColor(0x1f, 0x5f, 0x8b));
    g.setColorAt(1, QColor(0x6f, 0xb3, 0xd8));
    p.fillRect(pixmap.rect(), g);
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPointSize(22);
    title.setBold(true);
    p.setFont(title);
    p.drawText(pixmap.rect().adjusted(20, 0, 0, -18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Prepdesk"));
    QFont sub = p.font();
    sub.setPointSize(10);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(pixmap.rect().adjusted(22, 40, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("データベースの構築とリストア"));
    return pixmap;
}

// The wait cursor while a build or a restore runs.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(110, 32);
    return b;
}

} // namespace

frmSetup::frmSetup(QWidget* parent)
    : QWidget(parent), m_scriptFile(setup::defaultScriptFile()), m_endRequest(process::endRequested)
{
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(kTitle);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    imgBanner = new QLabel(this);
    imgBanner->setObjectName(QStringLiteral("imgBanner"));
    imgBanner->setPixmap(banner());
    cmdSetup = button(this, "cmdSetup", QStringLiteral("DB構築"));
    cmdRestore = button(this, "cmdRestore", QStringLiteral("DBリストア"));
    cmdExit = button(this, "cmdExit", QStringLiteral("終了"));
    cmdSetup->setEnabled(false);
    cmdRestore->setEnabled(true);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->setSpacing(10);
    buttons->addWidget(cmdSetup);
    buttons->addWidget(cmdRestore);
    buttons->addStretch();
    buttons->addWidget(cmdExit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(imgBanner);
    layout->addLayout(buttons);
    setFixedSize(kBannerSize.width(), kBannerSize.height() + 64);

    connect(cmdSetup, &QPushButton::clicked, this, &frmSetup::cmdSetup_Click);
    connect(cmdRestore, &QPushButton::clicked, this, &frmSetup::cmdRestore_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmSetup::cmdExit_Click);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Form_Load();
}

void frmSetup::message(const QString& text, int icon)
{
    setup::MessageRequest r;
    r.title = kTitle;
    r.text = text;
    r.icon = static_cast<QMessageBox::Icon>(icon);
    setup::showMessage(this, r);
}

bool frmSetup::ask(const QString& text, int icon)
{
    setup::MessageRequest r;
    r.title = QStringLiteral("確認");
    r.text = text;
    r.icon = static_cast<QMessageBox::Icon>(icon);
    r.buttons = QMessageBox::Yes | QMessageBox::No;
    r.defaultButton = QMessageBox::No;
    return setup::showMessage(this, r) == QMessageBox::Yes;
}

frmSetup::Start frmSetup::readSettings()
{
    if (setup::GfncDbConnect(kDataSource) != -1)
        return Start::NoConnection;
    bool found = false;
    try {
        QSqlQuery q = setup::gadoCn->query(QStringLiteral("SELECT BkupDir FROM SYS_OPE"));
        if (q.next()) {
            found = true;
            m_backupFolder = q.value(0).isNull() ? QString() : q.value(0).toString();
        }
    } catch (const db::Error&) {
        // No settings table at all: the database is not usable as it is; the
        // tool stays ready to restore it. One that holds nothing at all (a
        // build killed half-way leaves it so) is built as a missing one is.
        bool empty = false;
        try {
            empty = setup::holdsNothing(*setup::gadoCn);
        } catch (const db::Error&) {
        }
        setup::GfncDbDisconnect();
        return empty ? Start::Empty : Start::NoSettings;
    }
    if (!found)
        return Start::NoSettings;  // the connection stays open until the tool ends
    setup::GfncDbDisconnect();
    return Start::Read;
}

void frmSetup::Form_Load()
{
    // A restore of an earlier version that was killed left the clinic's rows
    // in the temporary folder.
    setup::removeRestoreLeftovers();
    const Start start = readSettings();
    switch (start) {
    case Start::Read:
        break;
    case Start::NoSettings:
        message(QStringLiteral("システムエラーが発生しました."));
        break;
    case Start::NoConnection:
    case Start::Empty:
        cmdSetup->setEnabled(true);
        cmdRestore->setEnabled(false);
        message(start == Start::Empty ? QStringLiteral("データベースが構築されていません。")
                                      : QStringLiteral("データベースに接続できません。"));
        break;
    }
}

void frmSetup::cmdSetup_Click()
{
    if (!ask(QStringLiteral("DB構築を行います。処理に数分かかります。")))
        return;
    if (refuseWhileInUse(QStringLiteral("DB構築")))
        return;
    db::DataSource source;
    QString error;
    bool ok = false;
    setup::Build built = setup::Build::Failed;
    {
        WaitCursor wait;
        // A build a person confirmed runs to its end: an end signal meanwhile
        // ends the tool once it is done.
        if (db::resolveDataSource(kDataSource, &source, &error))
            built = setup::buildDatabase(source, m_scriptFile, &error);
        ok = built == setup::Build::Built;
    }
    if (built == setup::Build::Unconfirmed) {
        message(error, QMessageBox::Warning);
        return;
    }
    if (!ok) {
        // Nothing is left of a failed build: it can be tried again.
        message(QStringLiteral("DB構築に失敗しました。\n") + error, QMessageBox::Warning);
        return;
    }
    cmdSetup->setEnabled(false);
    message(QStringLiteral("DB構築が完了しました。"), QMessageBox::Information);
    // The new database is there now: it can be restored from a backup at once.
    if (const Start start = readSettings(); start == Start::Read || start == Start::NoSettings)
        cmdRestore->setEnabled(true);
}

void frmSetup::cmdRestore_Click()
{
    if (!ask(QStringLiteral("DBリストアを実行しますか？実行すると現在のDBの内容は失われます。")))
        return;
    if (PfncSelRestoreFile(m_backupFolder) != -1)
        return;
    db::DataSource source;
    QString error;
    if (!db::resolveDataSource(kDataSource, &source, &error)) {
        message(QStringLiteral("DBリストアに失敗しました。データベースは変更されていません。\n") + error,
                QMessageBox::Warning);
        return;
    }
    // A SQLite backup copied with a journal of its own (a write half-way, or
    // changes not yet in the file) is not the database it seems to hold. A
    // journal SQLite itself passes by changes nothing: the file is whole.
    if (source.engine == db::Engine::SQLite) {
        QString reason;
        if (const QString side = db::sqliteBackupSideFile(m_chosenFile, &reason); !side.isEmpty()) {
            message(QStringLiteral("選択したファイルの横に、その書きかけの内容を持つファイルがあるため、"
                                   "リストアできません。データベースは変更されていません。\n")
                        + QDir::toNativeSeparators(side) + QLatin1Char('\n') + reason
                        + QStringLiteral("\nデータベースの使用中にコピーされたファイルです。"
                                         "Korvo のバックアップで作成したファイルを選んでください。"),
                    QMessageBox::Warning);
            return;
        }
    }
    // Only a backup of this system's database, made by the same engine, is
    // restored; anything else is refused before the database is touched.
    QStringList tables;
    bool isBackup;
    db::Stop stop{m_endRequest};
    {
        WaitCursor wait;
        isBackup = db::inspectBackup(source.engine, m_chosenFile, &tables, &error, &stop);
    }
    // A check that was stopped (the tool asked to end, its client program
    // ended by a signal) says nothing about the file.
    if (!isBackup && stop.stopped) {
        message(QStringLiteral("バックアップファイルの確認が中断されたため、DBリストアを中止しました。"
                               "データベースは変更されていません。\n")
                    + error,
                QMessageBox::Warning);
        return;
    }
    // Every table each backup of the program holds: a file without one would
    // replace the clinic's database with one that the desks refuse or that
    // lacks tables they use. Only the tables of later versions may be missing
    // (the upgrade below adds them empty).
    if (const QStringList missing = korvoMissingTables(tables, korvoBackupTables()); isBackup && !missing.isEmpty()) {
        isBackup = false;
        error = QStringLiteral("Korvo のデータベースのバックアップではありません（ない表: ")
                + missing.join(QStringLiteral(", ")) + QStringLiteral("）。");
    }
    if (!isBackup) {
        message(QStringLiteral("選択したファイルはDBのバックアップではないか、作成後に変更されているため、リストアできません。"
                               "データベースは変更されていません。\n")
                    + error,
                QMessageBox::Warning);
        return;
    }
    // A backup without its digest beside it (copied without it, or made by
    // another tool) cannot be told unchanged since it was made: it is said
    // so, and restored only when the user confirms it.
    db::Unchecked unchecked = db::Unchecked::Refuse;
    if (!db::backupHasDigest(m_chosenFile)) {
        if (!ask(QStringLiteral("選択したファイルには、作成後に変更されていないかを確かめるチェック用ファイル（%1）が"
                                         "ないため、内容を確認できません。\n"
                                         "このファイルでDBリストアを実行しますか？実行すると現在のDBの内容は失われます。")
                     .arg(QDir::toNativeSeparators(db::backupDigestFile(m_chosenFile))),
                 QMessageBox::Warning))
            return;
        unchecked = db::Unchecked::Confirmed;
    }
    if (refuseWhileInUse(QStringLiteral("DBリストア")))
        return;
    bool ok = false;
    bool changed = false;  // a restore that failed after its copy was committed
    db::UpgradeResult upgraded;
    {
        WaitCursor wait;
        try {
            db::Connection cn;
            cn.open(source);
            ok = db::restoreDatabase(cn, m_chosenFile, unchecked, &error, &stop, &changed);
            // The database is now the backup's alone. A backup of an earlier
            // version gets what this version's script adds: its catalogue rows
            // and, empty, the tables of later versions; rows of the backup
            // stay as they are.
            if (ok) {
                const QString script = setup::bundledScript();
                if (script.isEmpty())
                    upgraded.error = QStringLiteral("セットアップスクリプトがありません");
                else
                    upgraded = db::upgradeDatabase(cn, script);
            }
        } catch (const db::Error& e) {
            if (!ok)
                error = e.text();
            else
                upgraded.error = e.text();
        }
    }
    if (!ok && stop.stopped) {
        message(QStringLiteral("DBリストアを中止しました。データベースは変更されていません。\n") + error,
                QMessageBox::Warning);
        return;
    }
    if (!ok && changed) {
        message(QStringLiteral("DBリストアの書き込みを最後まで終えられませんでした。データベースのディスクの空きを"
                               "確保してから、もう一度DBリストアを行ってください。\n")
                    + error,
                QMessageBox::Critical);
        return;
    }
    if (!ok) {
        message(QStringLiteral("DBリストアに失敗しました。データベースは変更されていません。\n") + error,
                QMessageBox::Warning);
        return;
    }
    if (!upgraded.ok && upgraded.unconfirmed) {
        message(QStringLiteral("DBリストアが完了しました。\nただし、このバージョンで追加されたメッセージなどを追加したかどうかを、"
                               "データベースとの接続が途中で切れたため確かめられませんでした。"
                               "Korvo の起動時に、足りないものがあれば追加します。"),
                QMessageBox::Warning);
        return;
    }
    if (!upgraded.ok) {
        // The restore itself is done; Korvo tries the rest again at its start.
        message(QStringLiteral("DBリストアが完了しました。\nただし、このバージョンで追加されたメッセージなどを"
                               "データベースに追加できませんでした。Korvo の起動時にもう一度追加します。\n") +
                    upgraded.error,
                QMessageBox::Warning);
        return;
    }
    message(QStringLiteral("DBリストアが完了しました。"), QMessageBox::Information);
}

bool frmSetup::refuseWhileInUse(const QString& work)
{
    db::DataSource source;
    QString error;
    if (!db::resolveDataSource(kDataSource, &source, &error))
        return false;  // the work itself says why it cannot start
    // The connection a start without settings left open is ours, not another
    // program's; the work replaces what it would read.
    if (setup::gadoCn)
        setup::GfncDbDisconnect();
    int others = 0;
    {
        WaitCursor wait;
        others = setup::otherConnections(source);
    }
    if (others <= 0)
        return false;
    message(work + QStringLiteral("できません。Korvo などの他のプログラムがこのデータベースに接続しています。\n"
                                  "すべての端末で Korvo を終了してから、もう一度実行してください。"),
            QMessageBox::Warning);
    return true;
}

void frmSetup::cmdExit_Click()
{
    close();
}

int frmSetup::PfncSelRestoreFile(const QString& folder)
{
    setup::FileRequest r;
    r.title = QStringLiteral("バックアップファイルの選択");
    r.folder = folder;
    r.filter = QStringLiteral("すべてのファイル (*)");
    const std::optional<QString> file = setup::chooseOpenFile(this, r);
    if (!file)
        return 1;
    if (file->isEmpty())
        return 0;
    m_chosenFile = *file;
    return -1;
}
