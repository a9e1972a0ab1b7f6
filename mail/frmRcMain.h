#pragma once
// The mail send-out window: the recipient list, the mail kind, the send
// command and its progress lines, and the buttons to the recipient search, the
// text editors and the send history.

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace widgets {
class Grid;
}

class frmRcMain : public QDialog {
    Q_OBJECT

public:
    explicit frmRcMain(QWidget* parent = nullptr);
    ~frmRcMain() override;

    // Recipient grid columns.
    // kColKey, hidden: the patient's key (PATIENT.ptkey) as the search read
    // it, by which a mail as it goes tells her from another person given
    // her number since.
    enum { kColPtid = 1, kColName, kColLastDate, kColMail, kColRsvDate, kColRsvTime, kCols = kColRsvTime, kColKey };

    widgets::Grid* grdAtRcl;
    QComboBox* cboRcType;  // shows MAIL_MSG.subject, item data msgid
    QGroupBox* fraRcMsg;
    QPushButton* cmdMailSet;
    QPushButton* cmdSendMail;
    QListWidget* StatList;
    QPushButton* cmdOpenRcLog;
    // How far a send has come: the patients dealt with of the list's, shown
    // while the send runs.
    QProgressBar* prgSend;
    QPushButton* cmdSerchPatient;
    QPushButton* cmdDelRclPt;
    QPushButton* cmdClose;

    // Empties the recipient list: -1, or 0 after a logged failure.
    int GfncPtRclDefault();
    // The chosen kind's msgid as text; empty while none is chosen.
    QString boundKind() const;
    // Records the mails left unsent through a day that has ended, by this
    // desk's clock and the database's alike, in the send history
    // (GfncRecordPastUnsent) and says how many there were (4983): at loading,
    // and at a press of a window left open past midnight. -1, or what the
    // recording gave.
    int fncRecordPastUnsent();
    // Writes first the records of mails sent by this desk that wait in the
    // file on this machine (GfncRecordKept): at loading, at every press, and
    // every half minute while the window is open. -1 none waits any more.
    int fncRecordKept();
    // Whether the send command is running (the window then takes events
    // between mails and while a record waits for the database, painting its
    // progress, but no second command and no close).
    bool sending() const { return m_sending; }
    // The characters of kind k's clinic text (and the footer when the text
    // carries it) that no mail carries (GfncUnsendableChars); empty when all
    // can be sent.
    static QStringList fncUnsendableInText(int k);

    void Form_Load();
    void Form_Unload();
    void cmdSerchPatient_Click();
    void cmdDelRclPt_Click();
    void cmdMailSet_Click();
    void cmdSendMail_Click();
    void cmdOpenRcLog_Click();
    void cmdClose_Click();

    // The windows opened from here, each modal over this window. An empty entry
    // keeps its button doing nothing. Filled with this folder's windows; tests
    // may replace them.
    struct Children {
        std::function<void(frmRcMain&)> frmRcSrch;
        std::function<void(frmRcMain&, int msgid)> frmRcMlEdit;
        std::function<void(frmRcMain&)> frmAcMlEdit;
        std::function<void(frmRcMain&)> frmRcLog;
    };
    static Children& children();

    // Opens the window modally over parent and returns when it has closed.
    static void openModal(QWidget* parent);

protected:
    void done(int r) override;

private:
    bool m_unloaded = false;
    bool m_sending = false;
    class QTimer* m_keptTimer = nullptr;
};
