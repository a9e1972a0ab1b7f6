/*
 * Edits one row of the settings window's list, which holds either doctors with a simultaneous
 * count or items under a word the user has chosen. The dialog does not store which of the two
 * applies: itemMode() asks the owner's option button, and both Form_Load and cmdSet_Click go by
 * the answer. Loading adapts the captions and the count box; OK checks the name, writes the name
 * and the count index into the owner's grid and closes.
 */
#include "settings/frmDrRegist.h"

#include "common/mdlCOM.h"
#include "platform/text/characters.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/wholetext.h"
#include "platform/widgets/textbox.h"
#include "settings/frmSystem.h"
#include "settings/frmSystem_p.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using systemui::twips;

frmDrRegist::frmDrRegist(frmSystem& owner, int row)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_owner(owner), m_row(row)
{
    setObjectName(QStringLiteral("frmDrRegist"));
    setWindowTitle(QStringLiteral("担当者情報"));
    setFixedSize(twips(0, 0, 4320, 1920).size());
    setFont(systemui::gothic());

    lblKnjDr = new QLabel(QStringLiteral("氏名："), this);
    lblKnjDr->setObjectName(QStringLiteral("lblKnjDr"));
    lblKnjDr->setGeometry(twips(120, 270, 1500, 255));
    lblKnjDr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtDrName = new widgets::TextBox(this);
    txtDrName->setObjectName(QStringLiteral("txtDrName"));
    txtDrName->setGeometry(twips(1680, 240, 2400, 315));
    txtDrName->setCharClasses(text::CharClass::FullWidth);
    txtDrName->setMaxLength(15);
    lblKnjDouji = new QLabel(QStringLiteral("同時担当人数："), this);
    lblKnjDouji->setObjectName(QStringLiteral("lblKnjDouji"));
    lblKnjDouji->setGeometry(twips(120, 750, 1500, 255));
    lblKnjDouji->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cboDouji = new QComboBox(this);
    cboDouji->setObjectName(QStringLiteral("cboDouji"));
    cboDouji->setGeometry(twips(1680, 720, 900, 315));
    // The position in the list is one less than the count: "3人" has index 2, and it is the index
    // that cmdSet_Click writes.
    for (int i = 1; i <= 9; ++i)
        cboDouji->addItem(QStringLiteral("%1人").arg(i));
    cmdSet = systemui::button(this, "cmdSet", QStringLiteral("OK(&O)"), twips(1560, 1320, 1215, 405));
    cmdSet->setDefault(true);
    cmdClose = systemui::button(this, "cmdClose", QStringLiteral("ｷｬﾝｾﾙ(ESC)"), twips(2880, 1320, 1215, 405));
    connect(cmdSet, &QPushButton::clicked, this, &frmDrRegist::cmdSet_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmDrRegist::cmdClose_Click);
    // Needs the label and the count box built above, since it rewrites the caption and switches
    // the box on or off.
    Form_Load();
    systemui::centreOnScreen(this);
}

bool frmDrRegist::itemMode() const
{
    // The owner's first option stands for doctors, so anything but that button being checked is
    // taken as item mode.
    return !m_owner.optRsvBaseF[0]->isChecked();
}

void frmDrRegist::Form_Load()
{
    try {
        if (!itemMode()) {
            cboDouji->setEnabled(true);
            widgets::setStoredText(lblKnjDr, QStringLiteral("担当者："));
            setWindowTitle(QStringLiteral("担当者情報"));
        } else {
            // The word on one line: a line break or a control character in
            // it is a blank.
            const QString word = text::asOneLine(m_owner.txtRsvStandard->text());
            // Items have no simultaneous count; cmdSet_Click writes 0 for them whatever the box
            // shows.
            cboDouji->setEnabled(false);
            // The user's word replaces the doctor wording: with "診療台" the caption becomes "診療台："
            // and the window title "診療台情報".
            widgets::setStoredText(lblKnjDr, word + QStringLiteral("："));
            setWindowTitle(word + QStringLiteral("情報"));
        }
    } catch (const std::exception& e) {
        systemui::logError("5000", "frmDrRegist.Form_Load", e);
    }
}

void frmDrRegist::cmdSet_Click()
{
    try {
        // Blanks alone are refused. The message names what is missing, by the owner's word for
        // items and as 担当 for doctors, and the dialog stays open with the row unchanged.
        if (txtDrName->text().trimmed().isEmpty()) {
            const QString what = itemMode() ? m_owner.txtRsvStandard->text() : QStringLiteral("担当");
            GfncDlg(QStringLiteral("基本設定"), 4, {what});
            txtDrName->setText(QString());
            return;
        }
        widgets::Grid& g = *m_owner.grdRsvBase;
        // The stored name as it was unless edited (wholetext.h).
        g.setText(frmSystem::kRbColName, m_row, widgets::storedText(txtDrName));
        // Holds the index, not the count: "4人" is written as "3", the same form frmSystem uses
        // when it fills this column from the database. The visible text in kRbColDouji is not
        // written here.
        g.setText(frmSystem::kRbColCount, m_row, QString::number(itemMode() ? 0 : cboDouji->currentIndex()));
        accept();
    } catch (const std::exception& e) {
        systemui::logError("5001", "frmDrRegist.cmdSet_Click", e);
    }
}

void frmDrRegist::cmdClose_Click()
{
    reject();
}
