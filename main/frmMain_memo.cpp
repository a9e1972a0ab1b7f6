// The memo of the day in the main window: txtMemo and its four buttons (guard
// codes 14 to 17). The box's behaviour is MemoBox's: a changed memo is saved
// for its own day when the focus leaves the box, before the box is filled for
// another day and when the window closes.

#include "main/frmMain.h"

#include "memo/memobox.h"

#include <QPlainTextEdit>
#include <QPushButton>

void frmMain::PsubWireMemo()
{
    memoBox = new MemoBox(txtMemo, MemoBox::Owner::MainWindow, this);
    connect(cmdMemoColor, &QPushButton::clicked, this, &frmMain::cmdMemoColor_Click);
    connect(cmdMemoFont, &QPushButton::clicked, this, &frmMain::cmdMemoFont_Click);
    connect(cmdMemoPrt, &QPushButton::clicked, this, &frmMain::cmdMemoPrt_Click);
    connect(cmdMemoClr, &QPushButton::clicked, this, &frmMain::cmdMemoClr_Click);
}

int frmMain::loadMemoOfShownDay()
{
    const QDate day = PfncShownDay();
    if (!day.isValid())
        return 0;
    return memoBox->load(day);
}

int frmMain::saveMemoOfShownDay()
{
    // The text belongs to the day it was loaded for; a box that never held a
    // day's memo has nothing to save.
    if (!memoBox->day().isValid())
        return 0;
    return memoBox->save();
}

void frmMain::cmdMemoColor_Click()
{
    try {
        PfncRunGuarded(kCmdMemoColor, [this] { memoBox->fncCmdShowColor(); });
    } catch (const std::exception& e) {
        PsubLogError("2228", "frmMain.cmdMemoColor_Click", e);
    }
}

void frmMain::cmdMemoFont_Click()
{
    try {
        PfncRunGuarded(kCmdMemoFont, [this] { memoBox->fncCmdShowFont(); });
    } catch (const std::exception& e) {
        PsubLogError("2229", "frmMain.cmdMemoFont_Click", e);
    }
}

void frmMain::cmdMemoPrt_Click()
{
    try {
        PfncRunGuarded(kCmdMemoPrt, [this] { memoBox->fncCmdMemoPrn(); });
    } catch (const std::exception& e) {
        PsubLogError("2233", "frmMain.cmdMemoPrt_Click", e);
    }
}

void frmMain::cmdMemoClr_Click()
{
    try {
        PfncRunGuarded(kCmdMemoClr, [this] { memoBox->fncCmdMemoClr(); });
    } catch (const std::exception& e) {
        PsubLogError("2236", "frmMain.cmdMemoClr_Click", e);
    }
}
