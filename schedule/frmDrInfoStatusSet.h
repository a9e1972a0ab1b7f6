#pragma once
// The absence-range dialog "不在時間": eight pairs of "hh:nn" boxes (an empty
// box shows "__:__"; "9:30" typed is 09:30). Shown, it
// hands the boxes to gudtAbsenceTime; OK hands them again once every used row
// passes the check (message 16 per failed test, naming the row: "2行目の時間設定",
// message 101 when no row is used); Cancel and the close box leave
// gudtAbsenceTime as it was on showing.

#include <QDialog>

class QLineEdit;
class QPushButton;

class frmDrInfoStatusSet : public QDialog {
    Q_OBJECT

public:
    explicit frmDrInfoStatusSet(QWidget* parent = nullptr);

    QLineEdit* txtStart[8] = {};
    QLineEdit* txtEnd[8] = {};
    QPushButton* cmdSet = nullptr;
    QPushButton* cmdClose = nullptr;

    int PVintSetFlag = 0;   // 1 once OK has passed the check

    // Fills gudtAbsenceTime from the boxes and shows the dialog modally.
    int exec() override;
    bool fncChkValueTime();
    // A box's time "hh:mm", the empty text for an empty box, or what was
    // typed when it is no time (a half-filled box).
    static QString boxText(const QLineEdit* box);
    void cmdSet_Click();

private:
    void copyToHandOver();
};
