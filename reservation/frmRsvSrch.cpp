#include "reservation/frmRsvSrch.h"

#include <numeric>
#include <tuple>

#include "common/bookingFrames.h"
#include "common/bookingRow.h"
#include "common/clock.h"
#include "common/fieldLimits.h"
#include "common/mdlCOM.h"
#include "common/mdlFrame.h"
#include "common/errortext.h"
#include "platform/text/characters.h"
#include "platform/text/charclass.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/wholetext.h"
#include "platform/widgets/textbox.h"
#include "reservation/weekTable.h"

#include "platform/widgets/layout.h"
#include "platform/widgets/storedlist.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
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
    // A box's length in code page 932 bytes.
    auto box = [this](widgets::TextBox*& b, const char* name, text::CharClasses classes, int bytes,
                      const QRect& r) {
        b = new widgets::TextBox(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setCharClasses(classes);
        b->setMaxBytes(bytes);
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
    // The names as long as the registration stores them.
    box(txtKnjName, "txtKnjName", text::CharClass::FullWidth, fieldlimits::kKanjiNameBytes,
        twips(1560, 1020, 2295, 300));
    label(lblKnaName, "lblKnaName", QStringLiteral("氏名（ｶﾅ）："), twips(360, 1440, 1395, 315));
    box(txtKnaName, "txtKnaName", text::CharClass::HalfWidth, fieldlimits::kKanaNameBytes,
        twips(1560, 1380, 2295, 300));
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
            widgets::setStoredText(lblDrName, text::asOneLine(PVsysOpe.rsvstdstr) + QStringLiteral("："));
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
            widgets::addStoredItem(cmbDr, rs->text(QStringLiteral("DrName")), int(rs->integer(QStringLiteral("DrId"))));
        widgets::fitPopup(cmbDr);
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
            widgets::addStoredItem(cmbCareType, rs->text(QStringLiteral("carename")),
                                   int(rs->integer(QStringLiteral("careid"))));
        widgets::fitPopup(cmbCareType);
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
        PVfound.clear();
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

// "(column LIKE ? ESCAPE '\' OR ...)" for each form of a typed name (each
// once), the patterns appended to params.
QString nameLikeSql(const QString& column, const QStringList& forms, QVariantList& params)
{
    QStringList parts;
    QStringList seen;
    for (const QString& form : forms) {
        if (form.isEmpty() || seen.contains(form))
            continue;
        seen << form;
        parts << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        params << frmRsvSrch::likeContains(form);
    }
    return QStringLiteral("(") + parts.join(QStringLiteral(" OR ")) + QStringLiteral(")");
}

// The typed number as eight digits with leading zeros.
QString ptidCriterion(const QString& typed)
{
    bool ok = false;
    const qlonglong n = typed.toLongLong(&ok);
    return ok && n >= 0 ? QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')) : typed;
}

} // namespace

bool frmRsvSrch::PfncByPatient() const
{
    return !txtPtId->text().isEmpty() || !txtKnjName->text().isEmpty() || !txtKnaName->text().isEmpty();
}

bool frmRsvSrch::PfncByCareDays() const
{
    if (cmbCareType->currentData().toInt() == -1)
        return false;
    // PostgreSQL orders the joins itself: from the care type's days or from
    // the patients, whichever holds fewer, the patient's criteria reaching
    // the days through the join. SQLite keeps the order written: from the
    // patients when a criterion names them, the care type then a test on
    // their frames.
    return !PfncByPatient() || (gadoCn && gadoCn->engine() == db::Engine::PostgreSQL);
}

QString frmRsvSrch::PfncCareDays(const QString& strDays, QVariantList& params) const
{
    // A booking is one patient's (caller's), one doctor's and one day's:
    // those of the coming booked frames of the care type (of the doctor).
    // Read once as a table of their own, so that no engine tests each frame
    // of the book for them (the callers' frames among them, which no patient
    // row joins).
    QString sql = QStringLiteral("(SELECT DISTINCT ct.drid, ct.tymd, ct.ptid FROM RESERV ct WHERE ") + strDays
                  + QStringLiteral(" AND ct.careid = ?");
    params << cmbCareType->currentData().toInt();
    if (const int drid = cmbDr->currentData().toInt(); drid > 0) {
        sql += QStringLiteral(" AND ct.drid = ?");
        params << drid;
    }
    return sql + QStringLiteral(") cd");
}

int frmRsvSrch::fncMakeSqlRsvSrch(QString& strCond, QVariantList& params)
{
    try {
        strCond = QStringLiteral("PATIENT.ptid IS NOT NULL");
        // Where the care type chooses the days whose frames are read
        // (PfncCareDays), it and the doctor are conditions of those days,
        // not a test made on every booked frame.
        const bool byCareDays = PfncByCareDays();
        if (const int drid = cmbDr->currentData().toInt(); drid > 0 && !byCareDays) {
            // Read from the patients, the doctor is a test on each of their
            // frames, not an index that SQLite would walk for each patient.
            strCond += PfncByPatient() ? QStringLiteral(" AND RESERV.drid + 0 = ?") : QStringLiteral(" AND RESERV.drid = ?");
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
        if (const int careid = cmbCareType->currentData().toInt(); careid != -1 && !byCareDays) {
            // The care type is the booking's, told on its first frame once
            // the frames are read; here the patient's days that hold it, so
            // that every frame of those bookings is read (a test on the
            // frames of the patients found).
            strCond += QStringLiteral(" AND EXISTS (SELECT 1 FROM RESERV ct WHERE ct.drid = RESERV.drid "
                                      "AND ct.tymd = RESERV.tymd AND ct.ptid = RESERV.ptid AND ct.careid = ?)");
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
        // Such bookings have no patient number or care type to match: either
        // criterion leaves them out. The doctor does not.
        if (!txtPtId->text().isEmpty() || cmbCareType->currentData().toInt() != -1)
            return -1;
        strCond = QStringLiteral("RESERV.ptid = ?");
        params << QString::fromLatin1(kRsvUnregisteredPtid);
        // The caller's name is stored as typed at booking: the booking
        // dialog's name box holds half-width text ("ﾔﾏﾀﾞ ﾊﾅｺ"), the outside
        // system may store other forms. The full-width box finds it as typed
        // and in the half-width form the dialog stores; the half-width box as
        // typed (the dialog's form) and written full-width.
        if (const QString typed = txtKnjName->text(); !typed.isEmpty()) {
            const QString stored = text::toHalfWidth(typed, text::Convert::All | text::Convert::Hiragana);
            strCond += QStringLiteral(" AND ") + nameLikeSql(QStringLiteral("RESERV.fname"), {typed, stored}, params);
        }
        if (const QString typed = txtKnaName->text(); !typed.isEmpty()) {
            const QString wide = text::toFullWidth(typed, text::Convert::All);
            strCond += QStringLiteral(" AND ") + nameLikeSql(QStringLiteral("RESERV.fname"), {typed, wide}, params);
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
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        // The days from today on, however the rows spell them ("2024/5/2" is
        // no coming day): zero-padded days by their text, the others by the
        // texts they may have.
        const QDate today = Clock::today();
        QDate last = GfncLatestStoredDay(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
        if (!last.isValid() || last < today)
            last = today;
        // The other spellings as the book holds them (as a rule none), not
        // every spelling of half a year of days.
        const QStringList others =
            GfncStoredDaySpellings(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"), today, last);
        QVariantList params;
        const auto padded = [&] {
            // Before the day after the last: "2024/06/04 " on the last day too.
            params << last.addDays(1).toString(QStringLiteral("yyyy/MM/dd"))
                   << today.toString(QStringLiteral("yyyy/MM/dd"));
            const QString range = QStringLiteral("(RESERV.tymd < ? AND RESERV.tymd >= ? AND ");
            return range + GfncPaddedDayRangeSql(QStringLiteral("RESERV.tymd"), today, last, params)
                   + QStringLiteral(")");
        };
        const auto spelt = [&](const QString& r) {
            params += QVariantList(others.cbegin(), others.cend());
            return QStringLiteral("%1.tymd IN (").arg(r) + QStringLiteral(", ?").repeated(int(others.size())).mid(2)
                   + QStringLiteral(")");
        };
        const auto coming = [&] {
            const QString p = padded();
            return others.isEmpty() ? p
                                    : QStringLiteral("(") + p + QStringLiteral(" OR ") + spelt(QStringLiteral("RESERV"))
                                          + QStringLiteral(")");
        };
        // Every frame of the matching patients' (callers') coming days, so
        // that each booking is read whole: registered patients first (part
        // 0), then the others (part 1). A patient's criteria hold for every
        // frame of his bookings (patient, caller and doctor are the
        // booking's), so no frame of a booking listed is left out.
        const QString select = QStringLiteral(
            "SELECT RESERV.tymd, RESERV.stime, RESERV.etime, RESERV.ttno, RESERV.drid, RESERV.ptid, RESERV.rsvid, "
            "RESERV.startf, RESERV.status, RESERV.nexttmin, RESERV.fname, RESERV.ftelno, RESERV.careid, "
            "PATIENT.knjname, %1 AS part FROM ");
        QStringList parts;
        QString cond;
        if (PfncByPatient() && !PfncByCareDays()) {
            // From the patients that match (a number, a name scanned once),
            // each with his frames by the patient-number index.
            const QString days = coming();
            if (fncMakeSqlRsvSrch(cond, params) != -1)
                return 0;
            parts << select.arg(0)
                         + QStringLiteral("PATIENT CROSS JOIN RESERV WHERE RESERV.ptid = PATIENT.ptid AND ") + days
                         + QStringLiteral(" AND ") + GfncRowHeldSql(QStringLiteral("RESERV.ptid"))
                         + QStringLiteral(" AND ") + cond;
        } else {
            // From the frames of the coming days (of the doctor): the
            // zero-padded days as a range and the others by their texts,
            // joined with their patients as the plain SELECT of them is, so
            // that each engine reads them as it reads that. By care type,
            // from the patients' days that hold it, each with the patient
            // (and the patient's criteria) and then his frames of that day by
            // the patient-number index (CROSS JOIN keeps that order on
            // SQLite).
            for (const bool zeroPadded : {true, false}) {
                if (!zeroPadded && others.isEmpty())
                    continue;
                // The coming booked frames of alias r.
                const auto days = [&](const QString& r) {
                    const QString booked = GfncRowHeldSql(r + QStringLiteral(".ptid"));
                    if (!zeroPadded)
                        return spelt(r) + QStringLiteral(" AND ") + booked;
                    // The test for a zero-padded day is made on the booked
                    // frames alone: written on a value that the index of day
                    // does not hold, SQLite makes it after the booked test,
                    // not on every frame of the range.
                    params << last.addDays(1).toString(QStringLiteral("yyyy/MM/dd"))
                           << today.toString(QStringLiteral("yyyy/MM/dd"));
                    const QString range = QStringLiteral("%1.tymd < ? AND %1.tymd >= ? AND ").arg(r) + booked
                                          + QStringLiteral(" AND ");
                    return range
                           + GfncPaddedDayRangeSql(QStringLiteral("COALESCE(%1.tymd, %1.ptid)").arg(r), today, last,
                                                   params);
                };
                QString from;
                if (PfncByCareDays()) {
                    from = PfncCareDays(days(QStringLiteral("ct")), params)
                           + QStringLiteral(" CROSS JOIN PATIENT CROSS JOIN RESERV WHERE PATIENT.ptid = cd.ptid "
                                            "AND RESERV.ptid = PATIENT.ptid AND RESERV.drid = cd.drid "
                                            "AND RESERV.tymd = cd.tymd");
                } else {
                    from = QStringLiteral("RESERV INNER JOIN PATIENT ON RESERV.ptid = PATIENT.ptid WHERE ")
                           + days(QStringLiteral("RESERV"));
                }
                if (fncMakeSqlRsvSrch(cond, params) != -1)
                    return 0;
                parts << select.arg(0) + from + QStringLiteral(" AND ") + cond;
            }
        }
        // The callers by their number; a patient row of that number makes
        // them registered.
        QVariantList callerParams;
        if (fncMakeSqlRsvSrchNewPt(cond, callerParams) != -1)
            return 0;
        if (!cond.isEmpty()) {
            parts << select.arg(1)
                         + QStringLiteral("RESERV LEFT JOIN PATIENT ON RESERV.ptid = PATIENT.ptid WHERE ") + coming()
                         + QStringLiteral(" AND PATIENT.ptid IS NULL AND ") + cond;
            params += callerParams;
        }
        // part, tymd, stime, ptid, drid, ttno
        const QString sql = parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 15, 1, 2, 6, 5, 4");
        const int rc = GfncOpenRecordset(PVrsResult, sql, 1, 1, gadoCn, params);
        if (rc != -1) {
            // A busy database is told, not passed over in silence.
            if (rc == kBusy)
                GfncDlg(34);
            PVrsResult.reset();
            return 0;
        }
        PsubReadBookings();
        return fncDspRsvList();
    } catch (const std::exception& e) {
        PsubLogError("5111", "fncSrchReserv", e);
        return 0;
    }
}

void frmRsvSrch::PsubReadBookings()
{
    PVfound.clear();
    if (!PVrsResult)
        return;
    // The columns of the search's query, in its order.
    enum { kTymd, kStime, kEtime, kTtno, kDrid, kPtid, kRsvid, kStartf, kStatus, kNexttmin, kFname, kFtelno,
           kCareid, kKnjname, kPart };
    const QString caller = QString::fromLatin1(kRsvUnregisteredPtid);
    const int careid = cmbCareType->currentData().toInt();
    // Every frame into the reader, row by row; the minutes each holds (-1
    // when its times cannot be read).
    bookingframes::Reader reader;
    reader.reserve(PVrsResult->recordCount());
    QList<int> lengths;
    lengths.reserve(PVrsResult->recordCount());
    for (PVrsResult->moveFirst(); !PVrsResult->eof(); PVrsResult->moveNext()) {
        bookingframes::Frame f;
        f.ptid = PVrsResult->value(kPtid).toString();
        f.drid = int(PVrsResult->value(kDrid).toLongLong());
        f.day = GfncStoredDate(PVrsResult->value(kTymd));
        f.stime = GfncNormalTime(PVrsResult->value(kStime).toString());
        f.etime = GfncNormalTime(PVrsResult->value(kEtime).toString());
        f.ttno = int(PVrsResult->value(kTtno).toLongLong());
        f.rsvid = PVrsResult->value(kRsvid);
        f.startf = PVrsResult->value(kStartf);
        f.status = int(PVrsResult->value(kStatus).toLongLong());
        f.nexttmin = int(PVrsResult->value(kNexttmin).toLongLong());
        if (f.ptid == caller) {
            f.fname = PVrsResult->value(kFname).toString();
            f.ftelno = PVrsResult->value(kFtelno).toString();
        }
        const int start = GfncStoredMinutes(f.stime);
        const int end = GfncStoredMinutes(f.etime);
        lengths.append(start >= 0 && end > start ? end - start : -1);
        reader.add(std::move(f));
    }
    // One row per booking, its first frame, in the order read, then by the
    // days and starts they mean (the query orders them by their texts, in
    // which "9:40" comes after "10:00").
    struct Order {
        qint64 part, day;
        int start;
    };
    QList<Order> order;
    int i = 0;
    for (PVrsResult->moveFirst(); !PVrsResult->eof(); PVrsResult->moveNext(), ++i) {
        if (!reader.isFirstAt(i))
            continue;
        const bool registered = PVrsResult->value(kPart).toLongLong() == 0;
        if (registered && careid != -1 && PVrsResult->value(kCareid).toLongLong() != careid)
            continue;
        int minutes = lengths.at(i);
        for (const int j : reader.followingAt(i))
            minutes = minutes >= 0 && lengths.at(j) >= 0 ? minutes + lengths.at(j) : -1;
        Found found;
        found.tymd = PVrsResult->value(kTymd).toString();
        found.stime = PVrsResult->value(kStime).toString();
        const QDate day = GfncStoredDate(PVrsResult->value(kTymd));
        order.append({PVrsResult->value(kPart).toLongLong(), day.isValid() ? day.toJulianDay() : 0,
                      GfncStoredMinutes(found.stime)});
        // Frames whose times cannot be read: the length stored with the booking.
        found.minutes = minutes >= 0 ? QString::number(minutes) : PVrsResult->value(kNexttmin).toString();
        found.ptid = PVrsResult->value(kPtid).toString();
        if (found.ptid == caller) {
            const QString typed = PVrsResult->value(kFname).toString();
            found.name = QStringLiteral("★ ") + (typed.isEmpty() ? QStringLiteral("新規患者") : typed);
        } else {
            found.name = PVrsResult->value(kKnjname).toString();
        }
        PVfound.append(found);
    }
    QList<int> at(PVfound.size());
    std::iota(at.begin(), at.end(), 0);
    std::stable_sort(at.begin(), at.end(), [&](int a, int b) {
        return std::tie(order[a].part, order[a].day, order[a].start) < std::tie(order[b].part, order[b].day, order[b].start);
    });
    QList<Found> sorted;
    sorted.reserve(PVfound.size());
    for (int k : at)
        sorted.append(PVfound.at(k));
    PVfound = sorted;
}

void frmRsvSrch::PsubFillRows(int intFrom)
{
    // The rows made at once, then written (the list is not painted
    // meanwhile).
    grdRsvList->setRowCount(intFrom - 1 + int(PVfound.size()));
    int row = intFrom;
    for (const Found& f : std::as_const(PVfound)) {
        grdRsvList->setText(1, row, f.tymd);
        grdRsvList->setText(2, row, f.stime);
        grdRsvList->setText(3, row, f.minutes);
        grdRsvList->setText(4, row, f.ptid);
        grdRsvList->setText(5, row, f.name);
        ++row;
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
        // Each text measured once: days, times and lengths repeat.
        QSet<QString> measured;
        for (int r = 1; r <= grdRsvList->rowCount(); ++r) {
            const QString text = grdRsvList->text(c, r);
            if (measured.contains(text))
                continue;
            measured.insert(text);
            need = qMax(need, fm.horizontalAdvance(text));
        }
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
        PsubFillRows(grdRsvList->rowCount() + 1);
        PsubFitColumns();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("5116", "fncDspRsvList2", e);
        return 0;
    }
}
