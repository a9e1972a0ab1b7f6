#pragma once
// Prepdesk's window: builds the database of the data source "KORVO" from the
// set-up script beside the program, or restores it from a backup file. Each
// piece of work runs to its end before the window answers again, and its success
// or failure is shown. A restore's check and the restore itself stop early when
// the tool is asked to end meanwhile (a signal): that is told as stopped, never
// as a file that is not a backup, and the database stays as it was.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class frmSetup : public QWidget {
    Q_OBJECT

public:
    explicit frmSetup(QWidget* parent = nullptr);

    // The set-up script the build runs (default: korvo.sql beside the program).
    void setScriptFile(const QString& file) { m_scriptFile = file; }
    const QString& scriptFile() const { return m_scriptFile; }

    // Whether the tool is asked to end, asked now and then while a restore's
    // check or the restore runs (default: an end signal has come).
    void setEndRequest(std::function<bool()> request) { m_endRequest = std::move(request); }

    // The backup folder read from the settings at start ("" when not read), and
    // the file last chosen for a restore.
    const QString& backupFolder() const { return m_backupFolder; }
    const QString& chosenFile() const { return m_chosenFile; }

    // Start: connects, reads the backup folder and sets the buttons.
    void Form_Load();
    void cmdSetup_Click();
    void cmdRestore_Click();
    void cmdExit_Click();

    // Asks for the backup file, starting in folder: -1 a file was chosen (kept
    // as chosenFile()), 0 the chooser returned no name, 1 it was cancelled.
    int PfncSelRestoreFile(const QString& folder);

    QLabel* imgBanner;
    QPushButton* cmdSetup;
    QPushButton* cmdRestore;
    QPushButton* cmdExit;

private:
    // How the start found the database: settings read, no settings (row or
    // table), not reachable, or reachable but holding nothing (to be built).
    enum class Start { Read, NoSettings, NoConnection, Empty };
    Start readSettings();
    void message(const QString& text, int icon = 0);  // icon: a QMessageBox::Icon
    // A question with Yes and No, No the default; icon: a QMessageBox::Icon.
    bool ask(const QString& text, int icon = 4 /* QMessageBox::Question */);
    // Refuses work (named by caption) while another program such as Korvo is
    // connected to the database, and says that Korvo must be closed first.
    // True when refused.
    bool refuseWhileInUse(const QString& work);

    QString m_scriptFile;
    std::function<bool()> m_endRequest;
    QString m_backupFolder;
    QString m_chosenFile;
};
