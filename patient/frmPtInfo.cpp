/*
 * Searches the patients by number range and parts of the name, lists them, and opens the windows
 * and commands that act on the chosen row. A search goes from cmdSrchPt_Click through fncSearchSql
 * and openSearch into PVadoPtInfo; fncPtDisp then copies the recordset to the grid and to PVptKeys
 * and sets the row buttons. openSearch also keeps the statement with its parameters, so that an
 * edit or a delete can run the same search again. Registration and history are given only their
 * owner window, so gstrCurPtid has to be set before either is opened.
 */
#include "patient/frmPtInfo.h"

#include "common/atrsvInit.h"
#include "common/fieldLimits.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "common/mdlUtility.h"
#include "patient/frmPtIDset.h"
#include "patient/frmPtRgst.h"
#include "patient/frmRsvHst.h"
#include "patient/ptDelete.h"
#include "patient/ptImport.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/textbox.h"

#include "platform/widgets/layout.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

using widgets::gothic;
using widgets::twips;

// Auto-default is off so that Enter keeps pressing the window's default button, the search, even
// while another button has the focus.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& place)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setGeometry(place);
    return b;
}

widgets::TextBox* textBox(QWidget* parent, const char* name, text::CharClasses classes, int bytes,
                          const QRect& place)
{
    auto* t = new widgets::TextBox(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setCharClasses(classes);
    t->setMaxBytes(bytes);
    t->setGeometry(place);
    return t;
}

// The parent owns the label; the pointer is returned only so that a caller can change it, as build
// does to centre the range sign.
QLabel* label(QWidget* parent, const QString& caption, const QRect& place)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(place);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The hourglass while a step runs; restored on every way out.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Pads a number to eight digits, "123" to "00000123", so that comparing as text gives the same
// order as comparing as numbers. A longer text is not cut. An empty text would become "00000000",
// so callers must test for empty first.
QString eightDigits(const QString& text)
{
    return text.trimmed().rightJustified(8, QLatin1Char('0'));
}

// Data columns count from 1. kCols repeats the number of the last column, so a column added at the
// end has to be given to kCols as well.
enum Col { kColPtid = 1, kColKnjName, kColKnaName, kColLastDate, kCols = kColLastDate };

} // namespace

frmPtInfo::frmPtInfo(QWidget* parent) : QDialog(parent)
{
    // The button handlers reach the other windows through these three members, so they are set
    // before any button can be clicked.
    openRegistration = [](QWidget* owner) {
        frmPtRgst dlg(owner);
        dlg.exec();
    };
    openHistory = &frmRsvHst::openModal;
    openPtIDset = &frmPtIDset::openModal;
    build();
    Form_Load();
}

frmPtInfo::~frmPtInfo() = default;

void frmPtInfo::build()
{
    setObjectName(QStringLiteral("frmPtInfo"));
    setWindowTitle(QStringLiteral("患者情報"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // 9780 x 7200 twips.
    setFixedSize(652, 480);

    auto* fraSearch = new QGroupBox(QStringLiteral("検索条件"), this);
    fraSearch->setObjectName(QStringLiteral("fraSearch"));
    fraSearch->setGeometry(twips(120, 60, 7680, 1500));
    label(fraSearch, QStringLiteral("ID："), twips(60, 300, 1500, 330));
    txtPtId = textBox(fraSearch, "txtPtId", text::CharClass::HalfDigit, 8, twips(1620, 300, 1200, 330));
    auto* tilde = label(fraSearch, QStringLiteral("～"), twips(2820, 300, 300, 330));
    tilde->setAlignment(Qt::AlignCenter);
    txtPtId2 = textBox(fraSearch, "txtPtId2", text::CharClass::HalfDigit, 8, twips(3120, 300, 1200, 330));
    label(fraSearch, QStringLiteral("氏名（漢字）："), twips(60, 690, 1500, 330));
    // The names as long as the registration stores them.
    txtKnjName = textBox(fraSearch, "txtKnjName", text::CharClass::FullWidth, fieldlimits::kKanjiNameBytes,
                         twips(1620, 690, 3600, 330));
    label(fraSearch, QStringLiteral("氏名（ｶﾅ）："), twips(60, 1080, 1500, 330));
    txtKnaName = textBox(fraSearch, "txtKnaName", text::CharClasses(text::CharClass::HalfWidth),
                         fieldlimits::kKanaNameBytes, twips(1620, 1080, 3600, 330));
    cmdSrchPt = button(fraSearch, "cmdSrchPt", QStringLiteral("検索開始(&F)"), twips(5760, 300, 1740, 420));
    cmdSrchPt->setDefault(true);
    cmdDelPtSrch = button(fraSearch, "cmdDelPtSrch", QStringLiteral("すべてｸﾘｱ(&C)"), twips(5760, 900, 1740, 420));

    grdPtInfo = new widgets::Grid(this);
    grdPtInfo->setObjectName(QStringLiteral("grdPtInfo"));
    grdPtInfo->setGeometry(twips(120, 1680, 7680, 5340));
    grdPtInfo->setColCount(kCols);
    grdPtInfo->setRowCount(0);
    // The row commands act on the active row, whichever of its cells was clicked, so the whole row
    // is shown as selected.
    grdPtInfo->setSelectMode(widgets::SelectMode::Row);
    grdPtInfo->setEditable(false);
    grdPtInfo->gridModel()->setColumnCaption(kColPtid, QStringLiteral("ＩＤ"));
    grdPtInfo->gridModel()->setColumnCaption(kColKnjName, QStringLiteral("氏名（漢字）"));
    grdPtInfo->gridModel()->setColumnCaption(kColKnaName, QStringLiteral("氏名(ｶﾅ)"));
    grdPtInfo->gridModel()->setColumnCaption(kColLastDate, QStringLiteral("最終年月日"));
    grdPtInfo->setColWidthChars(0, 4.12);
    grdPtInfo->setColWidthChars(kColPtid, 8.37);
    grdPtInfo->setColWidthChars(kColKnjName, 13.75 * 1.4);
    grdPtInfo->setColWidthChars(kColKnaName, 12.87 * 1.2);
    grdPtInfo->setColWidthChars(kColLastDate, 10.5);
    // A long name can be read whole: its tip, a wider name column where the
    // grid has room, and column borders the desk can drag.
    new widgets::GridColumns(grdPtInfo, {kColKnjName, kColKnaName});
    widgets::tipClippedCells(grdPtInfo);

    const int x = 7980, w = 1680, h = 480;
    cmdPtIDSet = button(this, "cmdPtIDSet", QStringLiteral("ID設定(&P)..."), twips(x, 120, w, h));
    cmdAddPt = button(this, "cmdAddPt", QStringLiteral("新規追加(&N)..."), twips(x, 1740, w, h));
    cmdPtGet = button(this, "cmdPtGet", QStringLiteral("取込(&K)..."), twips(x, 2340, w, h));
    cmdPtInf = button(this, "cmdPtInf", QStringLiteral("修正(&E)..."), twips(x, 2940, w, h));
    cmdDelPt = button(this, "cmdDelPt", QStringLiteral("削除(&D)"), twips(x, 3540, w, h));
    cmdPtRsvHst = button(this, "cmdPtRsvHst", QStringLiteral("予約履歴(&H)..."), twips(x, 4140, w, h));
    cmdClose = button(this, "cmdClose", QStringLiteral("閉じる(ESC)"), twips(x, 6420, w, 600));

    connect(cmdSrchPt, &QPushButton::clicked, this, &frmPtInfo::cmdSrchPt_Click);
    connect(cmdDelPtSrch, &QPushButton::clicked, this, &frmPtInfo::cmdDelPtSrch_Click);
    connect(cmdAddPt, &QPushButton::clicked, this, &frmPtInfo::cmdAddPt_Click);
    connect(cmdPtInf, &QPushButton::clicked, this, &frmPtInfo::cmdPtInf_Click);
    connect(cmdPtRsvHst, &QPushButton::clicked, this, &frmPtInfo::cmdPtRsvHst_Click);
    connect(cmdPtIDSet, &QPushButton::clicked, this, &frmPtInfo::cmdPtIDSet_Click);
    connect(cmdDelPt, &QPushButton::clicked, this, &frmPtInfo::cmdDelPt_Click);
    connect(cmdPtGet, &QPushButton::clicked, this, &frmPtInfo::cmdPtGet_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmPtInfo::cmdClose_Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Builds the search from the fields that are filled in, joined with AND; with none filled it
// selects every patient. Values go into params, never into the statement. For "5" and "10" the
// condition is ptid >= ? AND ptid <= ?, with "00000005" and "00000010" as values.
QString frmPtInfo::fncSearchSql(const QString& ptid1, const QString& ptid2, const QString& knj, const QString& kna,
                                QVariantList* params)
{
    // Values bind by position, so the list starts empty and each condition adds its values in the
    // order of its question marks.
    params->clear();
    QStringList cond;
    if (!ptid1.isEmpty() && !ptid2.isEmpty()) {
        cond << QStringLiteral("ptid >= ? AND ptid <= ?");
        *params << eightDigits(ptid1) << eightDigits(ptid2);
    } else if (!ptid1.isEmpty() || !ptid2.isEmpty()) {
        // A lone upper end finds that one number, as a lone lower end does.
        cond << QStringLiteral("ptid = ?");
        *params << eightDigits(ptid1.isEmpty() ? ptid2 : ptid1);
    }
    // The percent signs on both sides find the text anywhere in the name. The ESCAPE clause must
    // name the same character that GfncLikeEscape puts in, so the two can only be changed
    // together.
    if (!knj.isEmpty()) {
        cond << QStringLiteral("KnjName LIKE ? ESCAPE '\\'");
        *params << QStringLiteral("%") + GfncLikeEscape(knj) + QStringLiteral("%");
    }
    if (!kna.isEmpty()) {
        cond << QStringLiteral("knaname LIKE ? ESCAPE '\\'");
        *params << QStringLiteral("%") + GfncLikeEscape(kna) + QStringLiteral("%");
    }
    // ptkey is not displayed; fncPtDisp collects it for the delete command.
    QString sql = QStringLiteral("SELECT ptid, KnjName, knaname, lastdate, ptkey FROM PATIENT");
    if (!cond.isEmpty())
        sql += QStringLiteral(" WHERE ") + cond.join(QStringLiteral(" AND "));
    return sql + QStringLiteral(" ORDER BY ptid");
}

void frmPtInfo::Form_Load()
{
    WaitCursor wait;
    try {
        PVsysOpe = SysOpeRec();
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return;
        if (PVsysOpe.modef == 2)
            setWindowTitle(QStringLiteral("お客様情報"));
        // The list is empty until the first search, so there is no row to act on; fncPtDisp sets
        // these buttons from then on.
        cmdPtInf->setEnabled(false);
        cmdDelPt->setEnabled(false);
        cmdPtRsvHst->setEnabled(false);

        RecordsetPtr rs;
        const int opened = GfncOpenRecordset(rs, GfncAtrsvInitSql(QStringLiteral("status")), 3, 1, gadoCn);
        if (opened == kBusy)
            GfncDlg(34);
        // Status 1 sets the flag that keeps the delete button disabled in fncPtDisp, however many
        // rows are listed.
        if (opened == -1) {
            // No row: the outside system is not installed, nothing to guard.
            if (!rs->eof() && rs->integer(QStringLiteral("status")) == 1)
                PVblnAtrsvActive = true;
            GfncCloseRecordset(rs);
        }
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2600"), QStringLiteral("frmPtInfo.Form_Load"), 1, {e.text()});
    }
}

// Each activation puts the focus in the first number box, not just the first showing: returning
// from a window opened here activates this one again.
bool frmPtInfo::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QDialog::event(e);
}

void frmPtInfo::Form_Activate()
{
    txtPtId->setFocus();
}

// QDialog leads accept, reject, Escape and the title bar's close button through done, so this one
// override releases the recordset for each of them.
void frmPtInfo::done(int r)
{
    Form_Unload();
    QDialog::done(r);
}

void frmPtInfo::Form_Unload()
{
    WaitCursor wait;
    if (PVadoPtInfo)
        GfncCloseRecordset(PVadoPtInfo);
    // The pointer is emptied so that a second call finds nothing left to close.
    PVadoPtInfo.reset();
}

// Opens the new recordset into a local first and replaces the old one only on success, -1. On 0
// the recordset, statement and parameters of the previous search are still in place and still
// belong together.
int frmPtInfo::openSearch(const QString& strSql, const QVariantList& params)
{
    RecordsetPtr rs;
    int r = GfncOpenRecordset(rs, strSql, 3, 1, gadoCn, params);
    if (r == kBusy) {
        GfncDlg(34);
        return 0;
    }
    if (r != -1)
        return 0;
    if (PVadoPtInfo)
        GfncCloseRecordset(PVadoPtInfo);
    PVadoPtInfo = rs;
    // When a search is repeated, the arguments are references to these very members. Assigning
    // them to themselves is harmless, but clearing the members earlier in this method would empty
    // the arguments too.
    PVstrSql = strSql;
    PVvarParams = params;
    return -1;
}

void frmPtInfo::cmdSrchPt_Click()
{
    WaitCursor wait;
    const QString id1 = txtPtId->text();
    const QString id2 = txtPtId2->text();
    const QString knj = txtKnjName->text();
    const QString kna = txtKnaName->text();
    if (id1.isEmpty() && id2.isEmpty() && knj.isEmpty() && kna.isEmpty()) {
        // Yes lists every patient.
        if (GfncDlg(QStringLiteral("情報入力エラー"), 4, {QStringLiteral("検索条件")}) != 6)
            return;
    }
    // The range is compared as numbers ("5" comes before "10").
    if (!id1.isEmpty() && !id2.isEmpty() && id1.toLongLong() > id2.toLongLong()) {
        // Yes runs the range as typed, without swapping its ends: 10 to 5 asks for ptid >=
        // 00000010 and ptid <= 00000005, which no number meets.
        if (GfncDlg(QStringLiteral("情報入力エラー"), 3, {QStringLiteral("検索条件")}) != 6)
            return;
    }
    QVariantList params;
    const QString sql = fncSearchSql(id1, id2, knj, kna, &params);
    // A failed search keeps the rows and the statement of the one before it.
    if (openSearch(sql, params) != -1)
        return;
    // Draws the window at once, because filling the list does not return to the event loop until
    // it is done.
    repaint();
    fncPtDisp();
}

// Refills the list from PVadoPtInfo; without an open recordset, or with an empty one, the list
// ends up empty. Returns -1, or 0 after a logged database error, and sets the buttons in both
// cases.
int frmPtInfo::fncPtDisp()
{
    int result = -1;
    try {
        widgets::Grid::PaintGuard guard(*grdPtInfo);
        grdPtInfo->setRowCount(0);
        // The keys are cleared together with the rows because they are matched by position: grid
        // row r has its key at index r - 1.
        PVptKeys.clear();
        if (PVadoPtInfo && PVadoPtInfo->isOpen() && PVadoPtInfo->recordCount() > 0) {
            db::Recordset& rs = *PVadoPtInfo;
            // All rows are made before any is filled, so an error in the loop leaves blank rows at
            // the end.
            grdPtInfo->setRowCount(rs.recordCount());
            int row = 0;
            for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
                ++row;
                grdPtInfo->setText(kColPtid, row, rs.text(QStringLiteral("ptid")));
                grdPtInfo->setText(kColKnjName, row, rs.text(QStringLiteral("KnjName")));
                grdPtInfo->setText(kColKnaName, row, rs.text(QStringLiteral("knaname")));
                // The last visit as the day it means ("2024/5/3" is
                // 2024/05/03); a text that is no day as it is stored.
                const QString last = rs.text(QStringLiteral("lastdate"));
                const QDate lastDay = GfncStoredDate(last);
                grdPtInfo->setText(kColLastDate, row,
                                   lastDay.isValid() ? lastDay.toString(QStringLiteral("yyyy/MM/dd")) : last);
                // Exactly one key is added per row, even an empty one, or the keys of the rows
                // after it would shift.
                PVptKeys << rs.text(QStringLiteral("ptkey"));
            }
        }
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2613"), QStringLiteral("frmPtInfo.fncPtDisp"), 1, {e.text()});
        result = 0;
    }
    const bool rows = grdPtInfo->rowCount() > 0;
    // A filled list needs an active row, since the row commands do nothing without one.
    if (rows && grdPtInfo->activeRow() < 1)
        grdPtInfo->setActiveCell(kColPtid, 1);
    cmdPtInf->setEnabled(rows);
    cmdPtRsvHst->setEnabled(rows);
    cmdDelPt->setEnabled(rows && !PVblnAtrsvActive);
    return result;
}

void frmPtInfo::cmdDelPtSrch_Click()
{
    txtPtId->setText(QString());
    txtPtId2->setText(QString());
    txtKnjName->setText(QString());
    txtKnaName->setText(QString());
    if (PVadoPtInfo)
        GfncCloseRecordset(PVadoPtInfo);
    // The pointer must be empty before fncPtDisp runs, which then clears the grid and the keys and
    // disables the row buttons.
    PVadoPtInfo.reset();
    // An empty statement stands for no search, so nothing is run again until the desk searches
    // anew.
    PVstrSql.clear();
    PVvarParams.clear();
    fncPtDisp();
    txtPtId->setFocus();
}

void frmPtInfo::cmdAddPt_Click()
{
    // An empty number means that no listed patient is handed to the registration. The list is not
    // read again afterwards, so a new patient appears once a search runs.
    gstrCurPtid.clear();
    gblnPtRgstFromRsv = false;
    openRegistration(this);
    // The flag is false only while the registration is opened from this window, and is put back to
    // true for its other use.
    gblnPtRgstFromRsv = true;
}

void frmPtInfo::cmdPtInf_Click()
{
    if (grdPtInfo->rowCount() < 1)
        return;
    const int row = grdPtInfo->activeRow();
    if (row < 1)
        return;
    const QString ptid = grdPtInfo->text(kColPtid, row);
    // A row can be blank when an error broke off the filling in fncPtDisp.
    if (ptid.isEmpty())
        return;
    // Taken before the registration opens, because the refill sets the row count to 0 and the
    // scroll position would be lost.
    const int top = grdPtInfo->topRow();
    gstrCurPtid = ptid;
    gblnPtRgstFromRsv = false;
    openRegistration(this);
    gblnPtRgstFromRsv = true;

    // The same search runs again to show the edited values; a patient whose new name no longer
    // matches drops out of the list.
    if (!PVstrSql.isEmpty() && openSearch(PVstrSql, PVvarParams) == -1)
        fncPtDisp();
    const int rows = grdPtInfo->rowCount();
    if (rows > 0) {
        // The old position is limited to the rows there are now: with row 12 active before and 11
        // rows left, row 11 becomes active.
        grdPtInfo->setTopRow(qMin(top, rows));
        grdPtInfo->setActiveCell(kColPtid, qMin(row, rows));
    }
}

void frmPtInfo::cmdPtRsvHst_Click()
{
    if (grdPtInfo->rowCount() < 1 || grdPtInfo->activeRow() < 1)
        return;
    // Only the number is handed over, and the list is not searched again when the history closes.
    gstrCurPtid = grdPtInfo->text(kColPtid, grdPtInfo->activeRow());
    if (!gstrCurPtid.isEmpty())
        openHistory(this);
}

void frmPtInfo::cmdPtIDSet_Click()
{
    openPtIDset(this);
}

void frmPtInfo::cmdDelPt_Click()
{
    if (grdPtInfo->rowCount() < 1 || grdPtInfo->activeRow() < 1)
        return;
    const QString ptid = grdPtInfo->text(kColPtid, grdPtInfo->activeRow());
    if (ptid.isEmpty())
        return;
    const QString name = grdPtInfo->text(kColKnjName, grdPtInfo->activeRow());
    // Rows count from 1 and keys from 0, so row 3 takes the key at index 2. value() gives an empty
    // string for an index outside the list.
    const QString key = PVptKeys.value(grdPtInfo->activeRow() - 1);
    const ptdelete::Result deleted = ptdelete::PfncDeletePatient(ptid, name, key, PVsysOpe.Atrsvf, this);
    // These three results mean that the list no longer matches the table; after any other the rows
    // stay as they are.
    if (deleted != ptdelete::Result::Deleted && deleted != ptdelete::Result::Gone
        && deleted != ptdelete::Result::NotShown)
        return;
    // The list shows the last search again, without the deleted patient (also
    // one that another desk deleted), or with who holds the number now.
    if (!PVstrSql.isEmpty() && openSearch(PVstrSql, PVvarParams) == -1)
        fncPtDisp();
}

void frmPtInfo::cmdPtGet_Click()
{
    // The import refreshes the window's settings copy; the list is not read again.
    ptimport::Import import(this);
    import.cmdPtGet_Click(PVsysOpe);
}

void frmPtInfo::cmdClose_Click()
{
    // reject leads to done, which releases the recordset before the window closes.
    reject();
}
