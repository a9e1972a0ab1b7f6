#pragma once
// The memo dialog of the reservation book: edits the memo of one day of the
// book's week. The book sets its public date PVdateMemo and shows the dialog
// modally:
//
//   frmMemo dlg(&PVdateMemo, this);
//   dlg.exec();
//
// 登録 saves the memo for that day and closes; 閉じる or Esc closes without
// saving. The dialog returns nothing to the book.

#include <QDate>
#include <QDialog>

class MemoBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class frmMemo : public QDialog {
    Q_OBJECT
public:
    // Reads its day from the book's date value when it loads.
    explicit frmMemo(const QDate* PVdateMemo, QWidget* parent = nullptr);
    explicit frmMemo(const QDate& day, QWidget* parent = nullptr);

    // The day being edited and the memo box.
    QDate day() const { return m_day; }
    MemoBox* memo() const { return m_memo; }

    // "yyyy年MM月dd日（曜）".
    static QString dayCaption(const QDate& day);

    void Form_Load();
    int fncCmdShowColor();
    int fncCmdShowFont();
    void cmdMemoColor_Click();
    void cmdMemoFont_Click();
    void cmdMemoPrt_Click();
    void cmdMemoClr_Click();
    void cmdSave_Click();
    void cmdClose_Click();

    QLabel* lblDay = nullptr;
    QPlainTextEdit* txtMemo = nullptr;
    QPushButton* cmdMemoColor = nullptr;
    QPushButton* cmdMemoFont = nullptr;
    QPushButton* cmdMemoPrt = nullptr;
    QPushButton* cmdMemoClr = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    void build();

    const QDate* m_source = nullptr;
    QDate m_day;
    MemoBox* m_memo = nullptr;
};
