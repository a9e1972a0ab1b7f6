#include "common/backup.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/sysope.h"
#include "platform/db/backup.h"

#include <QDir>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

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
        ok = db::backupDatabase(*gadoCn, file, &error);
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
