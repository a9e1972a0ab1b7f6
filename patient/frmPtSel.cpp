#include "patient/frmPtSel.h"

#include "common/mdlCOM.h"
#include "common/errortext.h"
#include "platform/text/characters.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <stdexcept>

namespace {

// Column widths of the design, in characters of the list's font.
constexpr double kColWidths[3] = {10.0, 15.87, 15.0};
// Row height of the design, in points.
constexpr double kRowPoints = 12;

} // namespace

frmPtSel::frmPtSel(QLineEdit* target, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_target(target)
{
    setObjectName(QStringLiteral("frmPtSel"));
    setWindowTitle(QStringLiteral("患者選択"));
    setModal(true);

    grdPtList = new QTableWidget(0, 3, this);
    grdPtList->setObjectName(QStringLiteral("grdPtList"));
    grdPtList->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("氏名(漢字)"), QStringLiteral("氏名(ｶﾅ)")});
    grdPtList->verticalHeader()->setVisible(false);
    grdPtList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPtList->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPtList->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPtList->setTabKeyNavigation(false);
    const int charWidth = QFontMetrics(grdPtList->font()).averageCharWidth();
    int listWidth = 4;
    for (int c = 0; c < 3; ++c) {
        const int w = qRound(kColWidths[c] * charWidth) + 8;
        grdPtList->setColumnWidth(c, w);
        listWidth += w;
    }
    listWidth += grdPtList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);

    cmdSel = new QPushButton(QStringLiteral("選択(&S)"), this);
    cmdSel->setObjectName(QStringLiteral("cmdSel"));
    cmdSel->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ(ESC)"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    // The list fills the window, the two buttons below it on the right.
    const int margin = 8, buttonW = 100, buttonH = 26, listH = 220;
    grdPtList->setGeometry(margin, margin, listWidth, listH);
    const int buttonsTop = margin + listH + margin;
    cmdCancel->setGeometry(margin + listWidth - buttonW, buttonsTop, buttonW, buttonH);
    cmdSel->setGeometry(margin + listWidth - 2 * buttonW - margin, buttonsTop, buttonW, buttonH);
    setFixedSize(listWidth + 2 * margin, buttonsTop + buttonH + margin);

    connect(cmdSel, &QPushButton::clicked, this, &frmPtSel::cmdSel_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPtSel::cmdCancel_Click);

    Form_Load();
}

void frmPtSel::Form_Load()
{
    // 1. Rows of the design height.
    const int rowHeight = qRound(kRowPoints * grdPtList->logicalDpiY() / 72.0);
    grdPtList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdPtList->verticalHeader()->setDefaultSectionSize(rowHeight);
    grdPtList->verticalHeader()->setMinimumSectionSize(1);
    // 2. The caption of mode 2; a settings row that cannot be read keeps the
    // patient wording (the reader has logged it).
    PVsysOpe = SysOpeRec();
    if (GfncGetSysOpe(PVsysOpe, gadoCn) == -1 && PVsysOpe.modef == 2)
        setWindowTitle(QStringLiteral("お客様選択"));
    // 選択 only while there is a row to choose.
    cmdSel->setEnabled(grdPtList->rowCount() > 0);
}

void frmPtSel::PsubSetRecords(const RecordsetPtr& rs)
{
    grdPtList->setRowCount(0);
    // Nothing to choose: 選択 stays off.
    cmdSel->setEnabled(rs && rs->isOpen() && rs->recordCount() > 0);
    if (!cmdSel->isEnabled())
        return;
    grdPtList->setRowCount(rs->recordCount());
    int row = 0;
    for (rs->moveFirst(); !rs->eof(); rs->moveNext(), ++row) {
        const QString cells[3] = {rs->text(QStringLiteral("ptid")), rs->text(QStringLiteral("knjname")),
                                  rs->text(QStringLiteral("knaname"))};
        for (int c = 0; c < 3; ++c) {
            // A name is one line (a stored line break shows as a blank), and
            // one wider than its column can be read whole as its tip.
            auto* item = new QTableWidgetItem(c > 0 ? text::asOneLine(cells[c]) : cells[c]);
            if (c > 0)
                item->setToolTip(item->text());
            grdPtList->setItem(row, c, item);
        }
    }
    rs->moveFirst();
    grdPtList->setCurrentCell(0, 0);
    grdPtList->selectRow(0);
}

QString frmPtSel::PfncCurrentPtid() const
{
    const int row = grdPtList->currentRow();
    const QTableWidgetItem* item = row >= 0 ? grdPtList->item(row, 0) : nullptr;
    return item ? item->text() : QString();
}

void frmPtSel::cmdSel_Click()
{
    try {
        const int row = grdPtList->currentRow();
        if (row < 0 || !grdPtList->item(row, 0))
            throw std::runtime_error("現在のレコードがありません。");
        if (m_target)
            m_target->setText(grdPtList->item(row, 0)->text());
        QDialog::done(QDialog::Accepted);
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("2801"), QStringLiteral("frmPtSel.cmdSel_Click"), 1, {GfncErrText(e)});
    }
}

void frmPtSel::cmdCancel_Click()
{
    try {
        if (m_target)
            m_target->setText(QString());
        QDialog::done(QDialog::Rejected);
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("2800"), QStringLiteral("frmPtSel.cmdCancel_Click"), 1, {GfncErrText(e)});
    }
}

void frmPtSel::reject()
{
    // Esc is the cancel button.
    cmdCancel_Click();
}

void frmPtSel::closeEvent(QCloseEvent* event)
{
    // The title bar's close box takes no patient and leaves the box alone.
    event->accept();
    QDialog::done(QDialog::Rejected);
}
