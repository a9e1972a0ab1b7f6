#pragma once
// The schedule print confirmation ("予定印刷"): asks whether to print the day schedule
// of the main window's shown day and, with all doctors or items shown, offers one
// group per doctor or item (dtrExmSchedulGrp); otherwise the schedule is one flat
// list (dtrExmSchedulAll). The schedule is shown as a print preview on A4 portrait.

#include <QDate>
#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
struct SchedulePrintSettings;

class frmConfPrn : public QDialog {
    Q_OBJECT
public:
    // shownDay: the main window's shown day (today when the box is empty); drId: the
    // item data of its doctor entry, 9999 for all doctors or items. Loads at once.
    frmConfPrn(const QDate& shownDay, int drId, QWidget* parent = nullptr);

    // The main window's schedule print (its fncCmdConfPrn): with a doctor entry
    // selected (drId set), shows the dialog modally and returns -1; with none, does
    // nothing and returns 0. A failure is logged as frmMain.fncCmdConfPrn (4005), 0.
    static int showModal(QWidget* parent, const QDate& shownDay, std::optional<int> drId);

    QLabel* Label2;
    QCheckBox* chkRptMode;
    QPushButton* cmdRptYes;
    QPushButton* cmdRptNo;

    // Reads the settings: the check box's caption, enabled only when all are shown.
    void Form_Load();
    // Prints grouped or flat. -1 done (the dialog is closed), 0 when the print stopped
    // on a failure (logged; the dialog stays open), 1 when the report connection could
    // not be opened (logged by the connection; the dialog is closed).
    int cmdRptYes_Click();
    void cmdRptNo_Click();

private:
    void printGrouped(const SchedulePrintSettings& settings);
    void printFlat(const SchedulePrintSettings& settings);

    QDate m_day;
    int m_drId;
};
