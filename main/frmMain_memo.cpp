// The memo of the day in the main window: txtMemo and its four buttons (guard
// codes 14 to 17). Not yet part of the program: the box is editable but not
// stored, and the buttons stay disabled.

#include "main/frmMain.h"

#include <QPlainTextEdit>
#include <QPushButton>

void frmMain::PsubWireMemo()
{
    connect(cmdMemoColor, &QPushButton::clicked, this, &frmMain::cmdMemoColor_Click);
    connect(cmdMemoFont, &QPushButton::clicked, this, &frmMain::cmdMemoFont_Click);
    connect(cmdMemoPrt, &QPushButton::clicked, this, &frmMain::cmdMemoPrt_Click);
    connect(cmdMemoClr, &QPushButton::clicked, this, &frmMain::cmdMemoClr_Click);
    for (QPushButton* b : {cmdMemoColor, cmdMemoFont, cmdMemoPrt, cmdMemoClr})
        b->setEnabled(false);
}

int frmMain::loadMemoOfShownDay()
{
    return -1;
}

int frmMain::saveMemoOfShownDay()
{
    return -1;
}

void frmMain::cmdMemoColor_Click()
{
}

void frmMain::cmdMemoFont_Click()
{
}

void frmMain::cmdMemoPrt_Click()
{
}

void frmMain::cmdMemoClr_Click()
{
}
