/*
 * Lets the user name one care type and choose its length, then writes both into one row of the
 * settings window's grid. The constructor builds the controls and runs Form_Load, which reads the
 * frame length now selected in the owner and offers its multiples. OK and cancel each report their
 * outcome through GfncLetCareRgRet before ending the dialog. The database is not touched here: the
 * result lives in the owner's grid.
 */
#include "settings/frmCareTypeRg.h"

#include "common/fieldLimits.h"
#include "common/mdlCOM.h"
#include "common/mdlDayType.h"
#include "common/mdlGlobal.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"
#include "settings/frmSystem.h"
#include "settings/frmSystem_p.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using systemui::twips;

frmCareTypeRg::frmCareTypeRg(frmSystem& owner, int row)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_owner(owner), m_row(row)
{
    setObjectName(QStringLiteral("frmCareTypeRg"));
    setWindowTitle(QStringLiteral("内容"));
    setFixedSize(twips(0, 0, 4800, 1920).size());
    setFont(systemui::gothic());

    lblCareName = new QLabel(QStringLiteral("内容："), this);
    lblCareName->setObjectName(QStringLiteral("lblCareName"));
    lblCareName->setGeometry(twips(120, 270, 720, 255));
    lblCareName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtCareName = new widgets::TextBox(this);
    txtCareName->setObjectName(QStringLiteral("txtCareName"));
    txtCareName->setGeometry(twips(900, 240, 3720, 315));
    txtCareName->setCharClasses(text::CharClasses(text::CharClass::HalfWidth) | text::CharClass::FullWidth);
    // As long a name as a booking takes as its care text.
    txtCareName->setMaxChars(fieldlimits::kCareChars);
    lblCareTime = new QLabel(QStringLiteral("時間："), this);
    lblCareTime->setObjectName(QStringLiteral("lblCareTime"));
    lblCareTime->setGeometry(twips(120, 750, 720, 255));
    lblCareTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cboCareTime = new QComboBox(this);
    cboCareTime->setObjectName(QStringLiteral("cboCareTime"));
    cboCareTime->setGeometry(twips(900, 720, 900, 315));
    lblMinutes = new QLabel(QStringLiteral("分"), this);
    lblMinutes->setObjectName(QStringLiteral("lblMinutes"));
    lblMinutes->setGeometry(twips(1860, 750, 300, 255));
    cmdSet = systemui::button(this, "cmdSet", QStringLiteral("OK(&O)"), twips(2040, 1320, 1215, 405));
    cmdSet->setDefault(true);
    cmdClose = systemui::button(this, "cmdClose", QStringLiteral("ｷｬﾝｾﾙ(ESC)"), twips(3360, 1320, 1215, 405));
    connect(cmdSet, &QPushButton::clicked, this, &frmCareTypeRg::cmdSet_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmCareTypeRg::cmdClose_Click);
    // Comes after the controls are built because it fills cboCareTime. It runs this once, so a
    // frame length changed later does not reach the open dialog.
    Form_Load();
    systemui::centreOnScreen(this);
}

void frmCareTypeRg::Form_Load()
{
    // The lengths offered: multiples of the frame length selected in the
    // settings window, saved or not, up to 180 minutes.
    const int index = m_owner.selectedMiniTime();
    // The option index counts from 0 and GfncGetMiniTime from 1, hence the + 1. A negative index
    // means no option is selected and gives 0 minutes.
    const int minutes = index >= 0 ? GfncGetMiniTime(index + 1) : 0;
    cboCareTime->clear();
    // Leaves the list empty when there is no usable length, and keeps the division below from
    // dividing by zero.
    if (minutes <= 0)
        return;
    // Whole-number division sets the last multiple: 30 minutes gives 180 / 30 = 6 entries, "30" to
    // "180"; 15 minutes gives 12.
    for (int k = 1; k <= 180 / minutes; ++k)
        cboCareTime->addItem(QString::number(minutes * k));
    cboCareTime->setCurrentIndex(0);
}

void frmCareTypeRg::cmdSet_Click()
{
    try {
        // A name of blanks counts as missing. The box is emptied and the dialog stays open with
        // the grid row unchanged.
        if (txtCareName->text().trimmed().isEmpty()) {
            GfncDlg(QStringLiteral("基本設定"), 4, {QStringLiteral("予約内容")});
            txtCareName->setText(QString());
            return;
        }
        widgets::Grid& g = *m_owner.grdCareType;
        // The stored name as it was unless edited (wholetext.h).
        g.setText(frmSystem::kCareColName, m_row, widgets::storedText(txtCareName));
        // The column takes the minutes as shown, not the index of the entry, so "60" is written as
        // "60".
        g.setText(frmSystem::kCareColTime, m_row, cboCareTime->currentText());
        // Set before accept() ends the dialog, so that the result is in place when the opener goes
        // on.
        GfncLetCareRgRet(1);
        accept();
    } catch (const std::exception& e) {
        // Reached before accept() has run, so the dialog stays open after the error is logged.
        systemui::logError("5001", "frmCareTypeRg.cmdSet_Click", e);
    }
}

void frmCareTypeRg::cmdClose_Click()
{
    GfncLetCareRgRet(2);
    reject();
}
