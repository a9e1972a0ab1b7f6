/*
 * Lets a desk choose between typed and automatic patient numbers and stores the choice. The
 * constructor builds the controls and then loads the settings into PVsysOpe, from whose mode
 * fncSetForm checks the matching button. A save compares the checked button with that copy and
 * hands both the loaded and the wanted mode to the update. PVsysOpe must therefore keep the mode
 * the desk was last shown, because a change made at another desk is recognised against it.
 */
#include "patient/frmPtIDset.h"

#include "common/msgbox.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"

#include "platform/widgets/layout.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {

using widgets::gothic;
using widgets::twips;

const QString kTitle = QStringLiteral("ID設定方法");

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The order matters: Form_Load checks the option buttons, which are null until build has made
// them.
frmPtIDset::frmPtIDset(QWidget* parent) : QDialog(parent)
{
    build();
    Form_Load();
}

frmPtIDset::~frmPtIDset() = default;

void frmPtIDset::openModal(QWidget* parent)
{
    frmPtIDset dlg(parent);
    dlg.exec();
}

void frmPtIDset::build()
{
    setObjectName(QStringLiteral("frmPtIDset"));
    setWindowTitle(QStringLiteral("ＩＤ設定方法"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // 4320 x 2160 twips.
    setFixedSize(288, 144);

    pnlPtGetPell = new QFrame(this);
    pnlPtGetPell->setObjectName(QStringLiteral("pnlPtGetPell"));
    pnlPtGetPell->setFrameShape(QFrame::Panel);
    pnlPtGetPell->setFrameShadow(QFrame::Raised);
    pnlPtGetPell->setGeometry(0, 0, 288, 144);

    fraSetIdType = new QGroupBox(kTitle, pnlPtGetPell);
    fraSetIdType->setObjectName(QStringLiteral("fraSetIdType"));
    // Only the frame's caption is bold.
    fraSetIdType->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    fraSetIdType->setGeometry(twips(120, 90, 4080, 1050));

    // With auto-default off, Enter on a focused option still presses the default button, the save.
    auto option = [this](const char* name, const QString& caption, const QRect& place) {
        auto* b = new QPushButton(caption, fraSetIdType);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setGeometry(place);
        return b;
    };
    optChartNo = option("optChartNo", QStringLiteral("手入力"), twips(240, 360, 1740, 480));
    optAutoNo = option("optAutoNo", QStringLiteral("自動採番"), twips(2100, 360, 1740, 480));
    m_group = new QButtonGroup(this);
    m_group->addButton(optChartNo);
    m_group->addButton(optAutoNo);
    m_group->setExclusive(true);
    // This choice stays checked when the settings cannot be read or hold an unknown mode, since
    // neither case touches the options.
    optAutoNo->setChecked(true);

    cmdSave = new QPushButton(QStringLiteral("登録(&S)"), pnlPtGetPell);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setGeometry(twips(1080, 1290, 1500, 450));
    cmdSave->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), pnlPtGetPell);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(twips(2700, 1290, 1500, 450));
    cmdClose->setAutoDefault(false);

    connect(cmdSave, &QPushButton::clicked, this, &frmPtIDset::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmPtIDset::cmdClose_Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmPtIDset::Form_Load()
{
    PVsysOpe = SysOpeRec();
    if (GfncGetSysOpe(PVsysOpe, gadoCn) == -1)
        fncSetForm();
}

int frmPtIDset::fncSetForm()
{
    switch (PVsysOpe.Ptgettype) {
    case 0:
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // both are cleared. This is how a save can later find neither option checked.
        m_group->setExclusive(false);
        optAutoNo->setChecked(false);
        optChartNo->setChecked(false);
        m_group->setExclusive(true);
        return -1;
    case 1:
        optAutoNo->setChecked(true);
        return -1;
    case 2:
        optChartNo->setChecked(true);
        return -1;
    default:
        GfncErrLog(QStringLiteral("5302"), QStringLiteral("fncSetForm"), 3,
                   {QStringLiteral("ptgettype=") + QString::number(PVsysOpe.Ptgettype)});
        return 0;
    }
}

void frmPtIDset::cmdSave_Click()
{
    WaitCursor wait;
    const bool autoNo = optAutoNo->isChecked();
    const bool typed = optChartNo->isChecked();
    if (!autoNo && !typed) {
        GfncDlg(kTitle, 58);
        return;
    }
    // Only a switch between two chosen modes is asked about, for instance stored 2 with automatic
    // numbering checked. From mode 0, or with the mode unchanged, the save goes straight on.
    if ((autoNo && PVsysOpe.Ptgettype == 2) || (typed && PVsysOpe.Ptgettype == 1)) {
        if (GfncDlg(kTitle, 99, {QString()}) != 6)
            return;
    }
    const qint32 wanted = autoNo ? 1 : 2;
    // The loaded mode goes along so that a mode changed since then comes back as kPtgettypeChanged
    // instead of being overwritten.
    const int saved = GfncUpdtPtgettype(PVsysOpe.Ptgettype, wanted, gadoCn);
    if (saved == -1) {
        // The copy follows the save, so the next one compares with the new mode: after 0 became 1,
        // choosing typed numbers asks first.
        PVsysOpe.Ptgettype = wanted;
        GfncDlg(kTitle, 57, {QStringLiteral("ID設定方法の設定")});
    } else if (saved == kPtgettypeChanged) {
        // Another desk chose the other mode meanwhile: nothing was written, and
        // the stored mode is shown for a choice against it.
        msgbox::show(QStringLiteral("ID設定方法は他の端末で変更されていたため、登録しませんでした。\r"
                                    "現在の設定を表示します。"),
                     48, kTitle);
        // Without this reload the next save would again pass the outdated mode.
        Form_Load();
    }
}

void frmPtIDset::cmdClose_Click()
{
    reject();
}
