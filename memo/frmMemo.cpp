/*
 * Shows one day's memo in a modal dialog and stores it on request. Both constructors build the
 * controls and then run Form_Load(), which settles the day, writes the heading and fills the box.
 * The text, its look and its change state live in the MemoBox around txtMemo, and the button
 * handlers pass their work to it. The dialog closes as accepted after a successful save; otherwise
 * it stays open or is rejected.
 */
#include "memo/frmMemo.h"

#include "common/mdlMemo.h"
#include "memo/memobox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are auto-default, so a focused one would take over Enter. Turning this
    // off leaves cmdSave as the one default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Keeps the pointer, not the date: the caller's value must outlive each call of Form_Load(), which
// reads it afresh. build() comes first because loading needs lblDay and m_memo.
frmMemo::frmMemo(const QDate* PVdateMemo, QWidget* parent) : QDialog(parent), m_source(PVdateMemo)
{
    build();
    Form_Load();
}

frmMemo::frmMemo(const QDate& day, QWidget* parent) : QDialog(parent), m_day(day)
{
    build();
    Form_Load();
}

QString frmMemo::dayCaption(const QDate& day)
{
    if (!day.isValid())
        return {};
    static const QString weekdays = QStringLiteral("月火水木金土日");
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Sunday reads index 6, 日. An invalid
    // date would give 0 and index -1, hence the check above.
    return day.toString(QStringLiteral("yyyy年MM月dd日")) + QStringLiteral("（") + weekdays.at(day.dayOfWeek() - 1)
           + QStringLiteral("）");
}

void frmMemo::build()
{
    setObjectName(QStringLiteral("frmMemo"));
    setWindowTitle(QStringLiteral("Memo"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The dialog may live on the caller's stack, where Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);

    lblDay = new QLabel(this);
    lblDay->setObjectName(QStringLiteral("lblDay"));
    lblDay->setAlignment(Qt::AlignCenter);
    QFont dayFont(QStringLiteral("ＭＳ Ｐゴシック"));
    dayFont.setPointSizeF(9.75);
    dayFont.setBold(true);
    lblDay->setFont(dayFont);
    // Without this the label would not paint the Window colour set below.
    lblDay->setAutoFillBackground(true);
    QPalette pal = lblDay->palette();
    pal.setColor(QPalette::Window, QColor(156, 205, 245));
    lblDay->setPalette(pal);
    lblDay->setMinimumHeight(22);

    txtMemo = new QPlainTextEdit(this);
    txtMemo->setObjectName(QStringLiteral("txtMemo"));
    txtMemo->setMinimumSize(420, 260);
    txtMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo = new MemoBox(txtMemo, MemoBox::Owner::Dialog, this);

    cmdMemoColor = button(this, "cmdMemoColor", QStringLiteral("背景色(&B)"));
    cmdMemoFont = button(this, "cmdMemoFont", QStringLiteral("ﾌｫﾝﾄ(&F)"));
    cmdMemoPrt = button(this, "cmdMemoPrt", QStringLiteral("印刷(&M)"));
    cmdMemoClr = button(this, "cmdMemoClr", QStringLiteral("ｸﾘｱ(&C)"));
    cmdSave = button(this, "cmdSave", QStringLiteral("登録(&S)"));
    cmdSave->setDefault(true);
    cmdClose = button(this, "cmdClose", QStringLiteral("閉じる(ESC)"));

    connect(cmdMemoColor, &QPushButton::clicked, this, &frmMemo::cmdMemoColor_Click);
    connect(cmdMemoFont, &QPushButton::clicked, this, &frmMemo::cmdMemoFont_Click);
    connect(cmdMemoPrt, &QPushButton::clicked, this, &frmMemo::cmdMemoPrt_Click);
    connect(cmdMemoClr, &QPushButton::clicked, this, &frmMemo::cmdMemoClr_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMemo::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmMemo::cmdClose_Click);

    auto* memoButtons = new QHBoxLayout;
    for (QPushButton* b : {cmdMemoColor, cmdMemoFont, cmdMemoPrt, cmdMemoClr})
        memoButtons->addWidget(b);
    auto* closeButtons = new QHBoxLayout;
    closeButtons->addStretch();
    closeButtons->addWidget(cmdSave);
    closeButtons->addWidget(cmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDay);
    layout->addWidget(txtMemo);
    layout->addLayout(memoButtons);
    layout->addLayout(closeButtons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Centred on the screen.
    adjustSize();
    // Uses the size adjustSize() has just set. On a free area of 1920 x 1040 at the origin, a 440
    // x 380 dialog goes to (959 - 219, 519 - 189) = (740, 330).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmMemo::Form_Load()
{
    if (m_source)
        m_day = *m_source;
    // Set before loading, so the heading names the day even when the load fails.
    lblDay->setText(dayCaption(m_day));
    // A failed load (logged) leaves the dialog open with what the box holds.
    m_memo->load(m_day);
}

int frmMemo::fncCmdShowColor()
{
    // Gives 0 when the box caught and logged an exception.
    return m_memo->fncCmdShowColor();
}

int frmMemo::fncCmdShowFont()
{
    return m_memo->fncCmdShowFont();
}

void frmMemo::cmdMemoColor_Click()
{
    fncCmdShowColor();
}

void frmMemo::cmdMemoFont_Click()
{
    fncCmdShowFont();
}

void frmMemo::cmdMemoPrt_Click()
{
    m_memo->fncCmdMemoPrn();
}

void frmMemo::cmdMemoClr_Click()
{
    // Empties the text and marks the box changed; font and colours stay.
    m_memo->fncCmdMemoClr();
}

void frmMemo::cmdSave_Click()
{
    // Saved for the day the dialog shows; a failure (logged) keeps it open.
    // A box whose load failed holds no day of its own: it is saved for the dialog's.
    const int saved = m_memo->day().isValid() ? m_memo->save() : GfncSetMemoToDatabase(m_memo->content(), m_day);
    // -1 means stored. Other results, such as a merged memo that is too long, keep the dialog and
    // its text.
    if (saved == -1)
        accept();
}

void frmMemo::cmdClose_Click()
{
    // QDialog also ends in reject() for Esc and the title bar's close button, so all three ways
    // out behave alike.
    reject();
}
