#pragma once
// The start-up window: the first window of the program. Its load makes sure
// that only one copy runs on the data source, opens the main connection, reads
// the set-up state of the clinic from SYS_OPE and marks the program as running;
// seven seconds after it appeared it hands over to the main window, or to the
// settings window for a clinic not yet set up, and closes itself.

#include <QDialog>

class QLabel;
class QTimer;

class frmSplash : public QDialog {
    Q_OBJECT

public:
    explicit frmSplash(QWidget* parent = nullptr);
    ~frmSplash() override;

    // The load. true: the start goes on, show the window (the hand-over
    // follows after tmrSplash). false: the program ends (ProgramEnd has been
    // requested, with any message already shown).
    bool Form_Load();

    // The hand-over, once, when tmrSplash fires.
    void tmrSplash_Timer();

    // The set-up state read by the load (SYS_OPE.Initf).
    qint16 PVintInitf = 0;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QTimer* tmrSplash = nullptr;

    // The data source the program opens.
    static inline const QString kConnect = QStringLiteral("DSN=KORVO;");

protected:
    // The window has no close box: neither Esc nor the window manager closes it.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    // Ends the program from the start: with disconnect, the connection is
    // closed when open, the exit recorded first once the start had marked the
    // program as running.
    bool endStart(int code, bool disconnect);
};
