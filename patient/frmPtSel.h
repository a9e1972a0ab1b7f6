#pragma once
// The patient picker: a small modal list of the patients that one lookup of
// the reservation book found, from which the user takes one. The opener hands
// over the rows it has already read (no second query), shows the window and
// afterwards reads its own patient box, into which the picker has written
// the chosen number ("選択", Enter), or the empty text ("ｷｬﾝｾﾙ", Esc). Closing
// the window from its title bar writes nothing.
//
//     frmPtSel picker(txtPtid, this);
//     picker.PsubSetRecords(rs);     // the lookup's PATIENT rows
//     picker.exec();

#include "common/mdlDB.h"
#include "common/sysope.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QTableWidget;

class frmPtSel : public QDialog {
    Q_OBJECT

public:
    // target: the box that takes the chosen number (the book's txtPtid).
    explicit frmPtSel(QLineEdit* target, QWidget* parent = nullptr);

    void Form_Load();
    // Lists the rows of rs (ptid, knjname, knaname), in rs's order; the first
    // row becomes the current one. rs's position is left at its first row.
    void PsubSetRecords(const RecordsetPtr& rs);
    // The number of the current row, or the empty text without one.
    QString PfncCurrentPtid() const;

    void cmdSel_Click();
    void cmdCancel_Click();

    QTableWidget* grdPtList = nullptr;
    QPushButton* cmdSel = nullptr;
    QPushButton* cmdCancel = nullptr;

    SysOpeRec PVsysOpe;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QLineEdit> m_target;
};
