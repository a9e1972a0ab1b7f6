#include "reservation/frmRsvSrch.h"

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "common/errortext.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "reservation/weekTable.h"

#include "platform/widgets/layout.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace {

using widgets::gothic;
using widgets::twips;

constexpr int px(int twips) { return twips / 15; }

const QString kNone = QStringLiteral("指定なし");

// Restores the pointer however the search ends.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

} // namespace

frmRsvSrch::frmRsvSrch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRsvSrch"));
    setWindowTitle(QStringLiteral("予約検索"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(px(6240), px(6885));
    setModal(true);

    auto label = [this](QLabel*& l, const char* name, const QString& text, const QRect& r) {
        l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(r);
    };
    auto box = [this](widgets::TextBox*& b, const char* name, text::CharClasses classes, int length,
                      const QRect& r) {
        b = new widgets::TextBox(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setCharClasses(classes);
        b->setMaxLength(length);
        b->setGeometry(r);
    };
    auto button = [this](QPushButton*& b, const char* name, const QString& text, const QRect& r) {
        b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setGeometry(r);
    };
    label(lblDrName, "lblDrName", QStringLiteral("担当："), twips(360, 360, 1125, 255));
    cmbDr = new QComboBox(this);
    cmbDr->setObjectName(QStringLiteral("cmbDr"));
    cmbDr->setGeometry(twips(1560, 300, 1980, 315));
    label(Label1, "Label1", QStringLiteral("ID："), twips(420, 720, 1395, 315));
    box(txtPtId, "txtPtId", text::CharClass::HalfDigit, 8, twips(1560, 660, 2295, 300));
    label(lblKnjName, "lblKnjName", QStringLiteral("氏名（漢字）："), twips(360, 1080, 1395, 285));
    box(txtKnjName, "txtKnjName", text::CharClass::FullWidth, 20, twips(1560, 1020, 2295, 300));
    label(lblKnaName, "lblKnaName", QStringLiteral("氏名（ｶﾅ）："), twips(360, 1440, 1395, 315));
    box(txtKnaName, "txtKnaName", text::CharClass::HalfWidth, 20, twips(1560, 1380, 2295, 300));
    label(Label4, "Label4", QStringLiteral("内容："), twips(360, 1800, 1395, 315));
    cmbCareType = new QComboBox(this);
    cmbCareType->setObjectName(QStringLiteral("cmbCareType"));
    cmbCareType->setGeometry(twips(1560, 1740, 3975, 315));
    // A caption ends before its box; where the installed Gothic draws one wider
    // than the designed room, the caption column moves left to make room.
    const QList<QLabel*> captions{lblDrName, Label1, lblKnjName, lblKnaName, Label4};
    int shortfall = 0;
    for (const QLabel* l : captions)
        shortfall = qMax(shortfall, l->fontMetrics().horizontalAdvance(l->text()) + 2 - (txtPtId->x() - l->x()));
    shortfall = qMin(shortfall, lblKnjName->x());
    if (shortfall > 0)
        for (QLabel* l : captions)
            l->move(l->x() - shortfall, l->y());
    button(cmdSrch, "cmdSrch", QStringLiteral("検索開始(&F)"), twips(4500, 240, 1455, 375));
    button(cmdAllClear, "cmdAllClear", QStringLiteral("すべてｸﾘｱ(&C)"), twips(4500, 660, 1455, 375));
    button(cmdClose, "cmdClose", QStringLiteral("閉じる(ESC)"), twips(4020, 6180, 1935, 555));

    grdRsvList = new widgets::Grid(this);
    grdRsvList->setObjectName(QStringLiteral("grdRsvList"));
    grdRsvList->setGeometry(twips(300, 2220, 5655, 3795));
    grdRsvList->setColCount(5);
    grdRsvList->setRowCount(0);
    grdRsvList->setRowHeadersVisible(false);
    grdRsvList->setEditable(false);
    const char* const heads[5] = {"年月日", "開始時刻", "時間(分)", "ID", "氏名"};
    for (int c = 1; c <= 5; ++c)
        grdRsvList->setText(c, 0, QString::fromUtf8(heads[c - 1]));
    PsubFitColumns();

    connect(cmdSrch, &QPushButton::clicked, this, &frmRsvSrch::cmdSrch_Click);
    connect(cmdAllClear, &QPushButton::clicked, this, &frmRsvSrch::cmdAllClear_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmRsvSrch::cmdClose_Click);
}

frmRsvSrch::~frmRsvSrch()
{
    Form_Unload();
}

void frmRsvSrch::PsubLogError(const char* code, const char* name, const std::exception& e)
{
    GfncErrLog(QString::fromLatin1(code), QStringLiteral("frmRsvSrch.") + QString::fromLatin1(name), 1,
               {GfncErrText(e)});
}

QString frmRsvSrch::likeContains(const QString& strTyped)
{
    QString s;
    s.reserve(strTyped.size() + 2);
    s += QLatin1Char('%');
    for (const QChar c : strTyped) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            s += QLatin1Char('\\');
        s += c;
    }
    s += QLatin1Char('%');
    return s;
}

// ---------------------------------------------------------------------------
// Load, activation, closing
// ---------------------------------------------------------------------------

void frmRsvSrch::Form_Load()
{
    try {
        PVsysOpe = SysOpeRec();
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return;
        if (PVsysOpe.rsvbasef == 1)
            lblDrName->setText(PVsysOpe.rsvstdstr + QStringLiteral("："));
        RecordsetPtr rs;
        if (const int rc = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM DOCTOR WHERE drid <> ? ORDER BY dispno"),
                                             3, 1, gadoCn, {kRsvAllDrId});
            rc != -1) {
            if (rc == kBusy)
                GfncDlg(34);
            return;
        }
        cmbDr->clear();
        cmbDr->addItem(kNone, 0);
        for (; !rs->eof(); rs->moveNext())
            cmbDr->addItem(rs->text(QStringLiteral("DrName")), int(rs->integer(QStringLiteral("DrId"))));
        GfncCloseRecordset(rs);
        cmbDr->setCurrentIndex(0);
        fncSetCareType();
    } catch (const std::exception& e) {
        PsubLogError("5101", "Form_Load", e);
    }
}

int frmRsvSrch::fncSetCareType()
{
    try {
        QString sql = QStringLiteral("SELECT * FROM CARE_TYPE");
        if (PVsysOpe.carelearn == 0)
            sql += QStringLiteral(" ORDER BY careid ASC");
        else if (PVsysOpe.carelearn == 1)
            sql += QStringLiteral(" ORDER BY lastdate DESC, careid ASC");
        RecordsetPtr rs;
        if (const int rc = GfncOpenRecordset(rs, sql, 3, 1, gadoCn); rc != -1) {
            if (rc == kBusy)
                GfncDlg(34);
            return 0;
        }
        cmbCareType->clear();
        cmbCareType->addItem(kNone, -1);
        for (; !rs->eof(); rs->moveNext())
            cmbCareType->addItem(rs->text(QStringLiteral("carename")), int(rs->integer(QStringLiteral("careid"))));
        cmbCareType->setCurrentIndex(0);
        GfncCloseRecordset(rs);
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5108", "fncSetCareType", e);
        return 0;
    }
}

void frmRsvSrch::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Form_Activate();
}

void frmRsvSrch::Form_Activate()
{
    try {
        fncDspInit();
    } catch (const std::exception& e) {
        PsubLogError("5100", "Form_Activate", e);
    }
}

void frmRsvSrch::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    try {
        GfncCloseRecordset(PVrsResult);
        PVrsResult.reset();
    } catch (const std::exception& e) {
        PsubLogError("5102", "Form_Unload", e);
    }
}

void frmRsvSrch::done(int r)
{
    Form_Unload();
    QDialog::done(r);
}

void frmRsvSrch::cmdClose_Click()
{
    try {
        done(QDialog::Rejected);
    } catch (const std::exception& e) {
        PsubLogError("5105", "cmdClose_Click", e);
    }
}

// ---------------------------------------------------------------------------
// Clearing and searching
// ---------------------------------------------------------------------------

void frmRsvSrch::cmdAllClear_Click()
{
    try {
        fncDspInit();
    } catch (const std::exception& e) {
        PsubLogError("5104", "cmdAllClear_Click", e);
    }
}

int frmRsvSrch::fncDspInit()
{
    try {
        txtPtId->setText({});
        txtKnjName->setText({});
        txtKnaName->setText({});
        if (cmbCareType->count() > 0)
            cmbCareType->setCurrentIndex(0);
        GfncCloseRecordset(PVrsResult);
        PVrsResult.reset();
        fncDspRsvList();
        fncSetControl();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5109", "fncDspInit", e);
        return 0;
    }
}

int frmRsvSrch::fncSetControl()
{
    try {
        for (QWidget* w : {static_cast<QWidget*>(txtPtId), static_cast<QWidget*>(txtKnjName),
                           static_cast<QWidget*>(txtKnaName), static_cast<QWidget*>(cmbCareType)})
            w->setEnabled(true);
        txtPtId->setFocus();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5110", "fncSetControl", e);
        return 0;
    }
}

void frmRsvSrch::cmdSrch_Click()
{
    try {
        Hourglass hourglass;
        if (fncChkData() != -1)
            fncSetControl();
        else if (fncSrchReserv() != -1)
            fncSetControl();
    } catch (const std::exception& e) {
        PsubLogError("5103", "cmdSrch_Click", e);
    }
}

int frmRsvSrch::fncChkData()
{
    try {
        // Nothing is trimmed: a blank is a criterion.
        if (cmbDr->currentData().toInt() <= 0 && txtPtId->text().isEmpty() && txtKnjName->text().isEmpty()
            && txtKnaName->text().isEmpty() && cmbCareType->currentData().toInt() == -1) {
            GfncDlg(4, {QStringLiteral("検索条件")});
            return 1;
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5113", "fncChkData", e);
        return 0;
    }
}

namespace {

// The typed number as eight digits with leading zeros.
QString ptidCriterion(const QString& typed)
{
    bool ok = false;
    const qlonglong n = typed.toLongLong(&ok);
    return ok && n >= 0 ? QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')) : typed;
}

} // namespace

int frmRsvSrch::fncMakeSqlRsvSrch(QString& strCond, QVariantList& params)
{
    try {
        strCond = QStringLiteral("PATIENT.ptid IS NOT NULL");
        if (const int drid = cmbDr->currentData().toInt(); drid > 0) {
            strCond += QStringLiteral(" AND RESERV.drid = ?");
            params << drid;
        }
        if (!txtPtId->text().isEmpty()) {
            strCond += QStringLiteral(" AND PATIENT.ptid = ?");
            params << ptidCriterion(txtPtId->text());
        }
        if (!txtKnjName->text().isEmpty()) {
            strCond += QStringLiteral(" AND PATIENT.knjname LIKE ? ESCAPE '\\'");
            params << likeContains(txtKnjName->text());
        }
        if (!txtKnaName->text().isEmpty()) {
            strCond += QStringLiteral(" AND PATIENT.knaname LIKE ? ESCAPE '\\'");
            params << likeContains(txtKnaName->text());
        }
        if (const int careid = cmbCareType->currentData().toInt(); careid != -1) {
            strCond += QStringLiteral(" AND RESERV.careid = ?");
            params << careid;
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5114", "fncMakeSqlRsvSrch", e);
        return 0;
    }
}

int frmRsvSrch::fncMakeSqlRsvSrchNewPt(QString& strCond, QVariantList& params)
{
    try {
        strCond.clear();
        // Such bookings have no patient number, kana name or care type to
        // match: any of these criteria leaves them out. The doctor does not.
        if (!txtPtId->text().isEmpty() || !txtKnaName->text().isEmpty()
            || cmbCareType->currentData().toInt() != -1)
            return -1;
        strCond = QStringLiteral("RESERV.ptid = ?");
        params << QString::fromLatin1(kRsvUnregisteredPtid);
        if (!txtKnjName->text().isEmpty()) {
            strCond += QStringLiteral(" AND RESERV.fname LIKE ? ESCAPE '\\'");
            params << likeContains(txtKnjName->text());
        }
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5115", "fncMakeSqlRsvSrchNewPt", e);
        return 0;
    }
}

int frmRsvSrch::fncSrchReserv()
{
    try {
        GfncCloseRecordset(PVrsResult);
        PVrsResult.reset();
        // The days from today on, however the rows spell them ("2024/5/2" is
        // no coming day).
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        QDate last = GfncLatestStoredDay(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
        if (!last.isValid() || last < Clock::today())
            last = Clock::today();
        QVariantList params;
        const QString coming = GfncStoredDayRangeSql(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("RESERV.tymd"),
                                                     Clock::today(), last, params);
        // One row per booking: its first frame, as the book and the closing
        // read it, the bookings read from the frames of the coming days.
        const QString first = bookingframes::firstFrameSql(
            QStringLiteral("RESERV"), params, [&](const QString&, QVariantList& p) {
                // The frames' own column: the condition stands where RESERV
                // under the scope's alias is the only table.
                return GfncStoredDayRangeSql(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"), Clock::today(),
                                             last, p);
            });
        QString registered, unregistered;
        if (fncMakeSqlRsvSrch(registered, params) != -1)
            return 0;
        if (fncMakeSqlRsvSrchNewPt(unregistered, params) != -1)
            return 0;
        QString cond = QStringLiteral("(") + registered + QStringLiteral(")");
        if (!unregistered.isEmpty())
            cond += QStringLiteral(" OR (") + unregistered + QStringLiteral(")");
        // Registered patients first (part 0), then the others (part 1).
        const QString sql =
            QStringLiteral("SELECT RESERV.tymd, RESERV.stime, RESERV.nexttmin, RESERV.ptid, RESERV.fname, "
                           "PATIENT.knjname, CASE WHEN PATIENT.ptid IS NULL THEN 1 ELSE 0 END AS part "
                           "FROM RESERV LEFT JOIN PATIENT ON RESERV.ptid = PATIENT.ptid "
                           "WHERE ")
            + coming + QStringLiteral(" AND RESERV.ptid IS NOT NULL AND RESERV.ptid <> '' AND ") + first
            + QStringLiteral(" AND (") + cond
            + QStringLiteral(") ORDER BY part, RESERV.tymd, RESERV.stime, RESERV.ptid, RESERV.drid, RESERV.ttno");
        const int rc = GfncOpenRecordset(PVrsResult, sql, 1, 1, gadoCn, params);
        if (rc != -1) {
            // A busy database is told, not passed over in silence.
            if (rc == kBusy)
                GfncDlg(34);
            PVrsResult.reset();
            return 0;
        }
        return fncDspRsvList();
    } catch (const std::exception& e) {
        PsubLogError("5111", "fncSrchReserv", e);
        return 0;
    }
}

void frmRsvSrch::PsubFillRows(int intFrom)
{
    int row = intFrom;
    for (PVrsResult->moveFirst(); !PVrsResult->eof(); PVrsResult->moveNext(), ++row) {
        const QString ptid = PVrsResult->text(QStringLiteral("ptid"));
        QString name;
        if (ptid == QLatin1String(kRsvUnregisteredPtid)) {
            const QString typed = PVrsResult->text(QStringLiteral("fname"));
            name = QStringLiteral("★ ") + (typed.isEmpty() ? QStringLiteral("新規患者") : typed);
        } else {
            name = PVrsResult->text(QStringLiteral("knjname"));
        }
        grdRsvList->setRowCount(row);
        grdRsvList->setText(1, row, PVrsResult->text(QStringLiteral("tymd")));
        grdRsvList->setText(2, row, PVrsResult->text(QStringLiteral("stime")));
        grdRsvList->setText(3, row, PVrsResult->text(QStringLiteral("nexttmin")));
        grdRsvList->setText(4, row, ptid);
        grdRsvList->setText(5, row, name);
    }
}

void frmRsvSrch::PsubFitColumns()
{
    // The designed widths in characters; a column widens to its longest
    // value (a date, a long name) so that every value shows whole.
    const double widths[5] = {8.5, 7, 7, 8, 14};
    const QFontMetrics fm(grdRsvList->font());
    for (int c = 1; c <= 5; ++c) {
        grdRsvList->setColWidthChars(c, widths[c - 1]);
        int need = 0;
        for (int r = 1; r <= grdRsvList->rowCount(); ++r)
            need = qMax(need, fm.horizontalAdvance(grdRsvList->text(c, r)));
        // The cell's text margins (2 pixels each side), its grid line and a
        // pixel to spare.
        need += need > 0 ? 7 : 0;
        if (grdRsvList->colWidth(c) < need)
            grdRsvList->setColWidth(c, need);
    }
}

int frmRsvSrch::fncDspRsvList()
{
    try {
        widgets::Grid::PaintGuard guard(*grdRsvList);
        grdRsvList->setRowCount(0);
        if (PVrsResult)
            PsubFillRows(1);
        PsubFitColumns();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5112", "fncDspRsvList", e);
        return 0;
    }
}

// Not used by the one-query search; kept for appending a further result.
int frmRsvSrch::fncDspRsvList2()
{
    try {
        widgets::Grid::PaintGuard guard(*grdRsvList);
        if (PVrsResult)
            PsubFillRows(grdRsvList->rowCount() + 1);
        PsubFitColumns();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5116", "fncDspRsvList2", e);
        return 0;
    }
}
