#pragma once
// The database backup of the main window and the reservation book: a full copy
// of the database into the file "Korvo.bak" in the backup folder of the settings
// (SYS_OPE.BkupDir), from which Prepdesk restores it.
//
// The copy is consistent while other desks keep working, is written under a
// temporary name and replaces the previous file only when complete; a failed
// backup keeps the previous file. It is written on a thread of its own, with a
// connection of its own, behind a modal progress window: the window's event
// loop goes on meanwhile (its timers fire, it repaints), and the outcome is
// reported once the copy has ended. An empty or missing backup folder is refused
// with a message. Success and failure are reported to the user.
//
// Results: -1 the backup was written; 0 refused or failed (the user has been
// told; backup failures are logged with code "4025", a settings read that failed
// has been reported by GfncGetSysOpe); 1 nothing was done (message 15 not
// answered Yes, or automatic backups are off).

#include <QString>

#include <functional>

// The backup file in the backup folder.
inline const QString kBackupFileName = QStringLiteral("Korvo.bak");

// The name the main window logs a backup failure under; the reservation book
// passes "frmRsvRcpt.fncDbBackup".
inline const QString kMainBackupLogName = QStringLiteral("frmMain.fncDbBackup");

// Catalogue messages of the backup.
inline constexpr int kMsgBackupDone = 4101;        // the backup was written (the file as %s)
inline constexpr int kMsgBackupNoFolder = 4102;    // no backup folder in the settings
inline constexpr int kMsgBackupBadFolder = 4103;   // the folder (%s) does not exist
inline constexpr int kMsgBackupFailed = 4104;      // the backup failed, the previous file is kept (reason %s)

// The backup file for a backup folder: the folder joined with "Korvo.bak", or
// the empty text for an empty folder.
QString GfncBackupFile(const QString& folder);

// The backup itself: rereads the settings from gadoCn, checks the backup folder,
// writes the backup and reports the outcome. With reportSuccess false (the
// automatic backup) a successful backup shows nothing; refusals and failures are
// always shown.
int fncDbBackup(bool reportSuccess = true, const QString& logName = kMainBackupLogName);

// The main window's button cmdBkup: asks message 15 ("ﾃﾞｰﾀﾍﾞｰｽのﾊﾞｯｸｱｯﾌﾟ") and on
// Yes runs fncDbBackup.
int GfncConfirmDbBackup(const QString& logName = kMainBackupLogName);

// Called by a daily closing after it has committed: when the settings' autobkupf
// is 1 the backup runs (success not shown), else nothing happens (result 1).
int GfncAutoDbBackup(const QString& logName = kMainBackupLogName);

// Whether a backup is being written (its progress window is open): the
// automatic daily closing waits for it to end.
bool GfncBackupRunning();

// Tests: gate (when set) runs on the backup's thread before each copy starts,
// so that a test can hold a backup while it looks at the window's thread.
void GsubSetBackupGate(std::function<void()> gate);
