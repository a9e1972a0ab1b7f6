#include "common/backup.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/sysope.h"
#include "platform/db/backup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <functional>
#include <memory>

namespace {

constexpr int kMsgConfirm = 15;
const QString kErrCode = QStringLiteral("4025");

// Shows the wait cursor while the copy runs.
struct WaitCursor {
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};

std::function<void()> g_gate;  // tests: run on the backup's thread before the copy
bool g_backupRunning = false;

// The progress window: it stays until the copy has ended (no cancel, no close).
class BackupProgress : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The copy of the database into file, on a thread of its own with a
// connection of its own, while this thread's event loop goes on (timers fire,
// windows repaint) behind a modal progress window. Returns when the copy has
// ended, true when it was written.
bool copyOffThread(const db::DataSource& source, const QString& file, QString* error)
{
    struct Outcome {
        bool ok = false;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::function<void()> gate = g_gate;
    std::unique_ptr<QThread> worker(QThread::create([outcome, source, file, gate] {
        if (gate)
            gate();
        outcome->ok = db::backupDatabase(source, file, &outcome->error);
    }));
    worker->setObjectName(QStringLiteral("KorvoBackup"));

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QPointer<QProgressDialog> progress;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        progress = new BackupProgress(QStringLiteral("データベースをバックアップしています。\nしばらくお待ちください。"),
                                       QString(), 0, 0, QApplication::activeWindow());
        progress->setObjectName(QStringLiteral("BackupProgress"));
        progress->setWindowTitle(msgbox::kTitle);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setCancelButton(nullptr);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setAttribute(Qt::WA_DeleteOnClose, false);
        progress->show();
    }
    g_backupRunning = true;
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    worker->wait();
    g_backupRunning = false;
    if (progress) {
        progress->hide();
        delete progress.data();
    }
    *error = outcome->error;
    return outcome->ok;
}

// Rereads the settings: -1, or 0 when the read failed (the reader has logged
// it, or shown message 34 for a busy database).
int readSettings(SysOpeRec& rec)
{
    return GfncGetSysOpe(rec, gadoCn) == -1 ? -1 : 0;
}

int runBackup(const SysOpeRec& rec, bool reportSuccess, const QString& logName)
{
    const QString folder = rec.BkupDir;
    if (folder.trimmed().isEmpty()) {
        GfncDlg(kMsgBackupNoFolder);
        return 0;
    }
    // A relative folder would put the backup wherever the program happens to
    // run; only an existing absolute folder is used.
    const QFileInfo info(folder);
    if (info.isRelative() || !info.isDir()) {
        GfncDlg(kMsgBackupBadFolder, {QDir::toNativeSeparators(folder)});
        return 0;
    }
    const QString file = GfncBackupFile(folder);
    QString error;
    bool ok = false;
    if (!gadoCn || !gadoCn->isOpen()) {
        error = QStringLiteral("データベースに接続していません");
    } else {
        WaitCursor wait;
        ok = copyOffThread(gadoCn->source(), file, &error);
    }
    if (!ok) {
        GfncErrLog(kErrCode, logName, kMsgBackupFailed, {error});
        return 0;
    }
    if (reportSuccess)
        GfncDlg(kMsgBackupDone, {QDir::toNativeSeparators(file)});
    return -1;
}

} // namespace

bool GfncBackupRunning()
{
    return g_backupRunning;
}

void GsubSetBackupGate(std::function<void()> gate)
{
    g_gate = std::move(gate);
}

QString GfncBackupFile(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(kBackupFileName);
}

int fncDbBackup(bool reportSuccess, const QString& logName)
{
    SysOpeRec rec;
    const int r = readSettings(rec);
    if (r != -1)
        return r;
    return runBackup(rec, reportSuccess, logName);
}

int GfncConfirmDbBackup(const QString& logName)
{
    if (GfncDlg(QStringLiteral("確認"), kMsgConfirm, {QStringLiteral("ﾃﾞｰﾀﾍﾞｰｽのﾊﾞｯｸｱｯﾌﾟ")}) != 6)
        return 1;
    return fncDbBackup(true, logName);
}

int GfncAutoDbBackup(const QString& logName)
{
    SysOpeRec rec;
    const int r = readSettings(rec);
    if (r != -1)
        return r;
    if (rec.autobkupf != 1)
        return 1;
    return runBackup(rec, false, logName);
}
