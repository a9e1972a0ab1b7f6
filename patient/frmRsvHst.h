#pragma once
// "予約履歴": the visit history of the patient in gstrCurPtid, as the daily
// closing recorded it (checked in or cancelled), oldest first by the day and
// time each row means, however it is spelt ("2024/5/3 9:30" shows 2024/05/03
// and 09:30). Read-only.
// The patient list opens it modally:
//
//   gstrCurPtid = ptid;
//   frmRsvHst dlg(parent);
//   dlg.exec();

#include "common/fieldLimits.h"
#include <QDialog>

namespace widgets {
class Grid;
} // namespace widgets

class QLabel;
class QPushButton;

class frmRsvHst : public QDialog {
    Q_OBJECT
public:
    explicit frmRsvHst(QWidget* parent = nullptr);
    ~frmRsvHst() override;

    // Opens the window for gstrCurPtid modally and returns when it is closed.
    static void openModal(QWidget* parent);

    void Form_Load();
    void cmdClose_Click();

    QLabel* lblPtID = nullptr;
    QLabel* lblPtName = nullptr;
    widgets::Grid* grdPtRec = nullptr;
    QPushButton* cmdClose = nullptr;

    // The longest patient's name the registration takes, in characters.
    static constexpr int kKnjNameChars = fieldlimits::kKanjiNameBytes / 2;

private:
    void build();
};
