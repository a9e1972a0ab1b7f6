// The reservation book: the patient area (lookup by number, kanji or kana
// name, the picker for several hits, the registration of a number not yet
// known, clearing) and the marks of the loaded patient's preferred times in
// the week.
//
// Each box remembers in its Tag the value last looked up or loaded; leaving a
// box looks up only when its text differs from the Tag. Every lookup is one
// query with its values bound; a typed name is a contains-match through
// LIKE with its wildcards escaped.

#include "reservation/frmRsvRcpt.h"

#include "common/blanks.h"
#include "common/fieldLimits.h"
#include "common/mdlFrame.h"

#include "common/mdlCOM.h"
#include "common/mdlGlobal.h"
#include "common/errortext.h"
#include "patient/frmPtRgst.h"
#include "patient/frmPtSel.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <climits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr int kMsgBusy = 34;
constexpr int kMsgNoPatient = 61;
constexpr int kMsgReserved = 98;
const QString kTitleBook = QStringLiteral("予約受付");
const QString kTitleRegister = QStringLiteral("情報登録");
const QString kReservedParam = QStringLiteral("指定されたIDは、管理者専用ID");
// Typed as the kanji name: a patient who is not registered yet.
const QString kNewPatientMarker = QStringLiteral("新規患者");
const QString kCondPtid = QStringLiteral("ptid = ?");
const QString kCondKnjname = QStringLiteral("knjname LIKE ? ESCAPE '\\'");
const QString kCondKnaname = QStringLiteral("knaname LIKE ? ESCAPE '\\'");

// A patient number in its eight-digit form ("123" -> "00000123"); the empty
// text and anything that is not digits stay as they are.
QString pad8(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (text.isEmpty() || !digits.match(text).hasMatch() || text.size() >= 8)
        return text;
    return text.rightJustified(8, QLatin1Char('0'));
}

// The program's text into a box, neither filtered nor cut.
void setBoxText(QLineEdit* box, const QString& text)
{
    if (auto* t = qobject_cast<widgets::TextBox*>(box))
        t->setText(text);
    else
        box->setText(text);
}

// A whole number of a wish column; Null is no preference (0: the whole day,
// no condition); text that is no number is nothing (logged once).
std::optional<int> wishNumber(const db::Recordset& rs, const QString& column)
{
    const QVariant v = rs.value(column);
    if (v.isNull())
        return 0;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok) {
        static QSet<QString> logged;
        const QString text = QStringLiteral("PATIENT.%1 が数値ではないため読み飛ばしました: %2").arg(column, v.toString());
        if (!logged.contains(text)) {
            logged.insert(text);
            GfncErrLogQuiet(QStringLiteral("3"), QStringLiteral("frmRsvRcpt.readWishes"), text);
        }
        return std::nullopt;
    }
    return int(qBound(qlonglong(INT_MIN), n, qlonglong(INT_MAX)));
}

// The preferred times of a PATIENT row by weekday, all read before any cell
// is marked. A weekday's preference that no reader reads (a time "24:00" or
// "9:60", a zone that is no number) marks no cell and is logged once: the
// patient loads all the same, and the preferred-times window shows and keeps
// the value as stored.
RsvWishes readWishes(const db::Recordset& rs)
{
    RsvWishes wishes{};
    bool any = false;
    for (int k = 1; k <= 7; ++k) {
        const QVariant hopef = rs.value(QStringLiteral("hopef%1").arg(k));
        bool ok = false;
        wishes[k].on = !hopef.isNull() && hopef.toLongLong(&ok) == 1 && ok;
        any = any || wishes[k].on;
    }
    if (!any)
        return wishes;
    for (int k = 1; k <= 7; ++k) {
        RsvWish& w = wishes[k];
        if (!w.on)
            continue;
        const std::optional<int> zone = wishNumber(rs, QStringLiteral("hzone%1").arg(k));
        const std::optional<int> cond = wishNumber(rs, QStringLiteral("hcond%1").arg(k));
        if (!zone || !cond) {
            w = RsvWish{};
            continue;
        }
        w.zone = *zone;
        w.cond = *cond;
        // The given time as every path reads a stored time ("9:00", "0900",
        // "9:00 " are 09:00, as the preferred-times window shows them); one
        // that holds nothing or is no time gives none.
        const QVariant htime = rs.value(QStringLiteral("htime%1").arg(k));
        if ((w.zone < 0 || w.zone > 2) && !GfncHoldsNothing(htime)) {
            w.minutes = GfncStoredMinutes(htime.toString());
            if (w.minutes < 0)
                GfncLogSkippedValue(QStringLiteral("PATIENT.htime%1").arg(k), htime);
        }
    }
    return wishes;
}

// The book whose lookup from a patient box is running. Its patient is read
// once and the week painted once: the lookup leaves the painting to the
// rebuild for the patient's doctor, which marks the patient's wishes carried
// on the week table, and the refresh after that rebuild reads nobody again.
const frmRsvRcpt* g_lookupBook = nullptr;

// The hourglass of an interactive lookup, put back however the lookup ends.
class WaitCursor {
public:
    explicit WaitCursor(bool on) : m_on(on)
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on;
};

// Keys and leaving of the three patient boxes: Enter acts as Tab, and leaving
// a box for another control of the book validates it. A validation that
// cancels the leave puts the focus back into the box.
class PatientBoxFilter : public QObject {
public:
    explicit PatientBoxFilter(frmRsvRcpt* book) : QObject(book), m_book(book) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While the book is being destroyed its boxes lose the focus too: a
        // book that is no longer a whole frmRsvRcpt is left alone.
        auto* b = qobject_cast<frmRsvRcpt*>(m_book.data());
        if (!b)
            return false;
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            int code = key->key();
            const int shift = int(key->modifiers());
            if (watched == b->txtPtid)
                b->txtPtid_KeyDown(code, shift);
            else if (watched == b->txtKnjname)
                b->txtKnjname_KeyDown(code, shift);
            else if (watched == b->txtknaname)
                b->txtknaname_KeyDown(code, shift);
            return code == 0;
        }
        if (event->type() != QEvent::FocusOut || m_validating)
            return false;
        // Another window taking the focus (a message, the picker) or a popup
        // is no leave.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        auto* box = qobject_cast<QWidget*>(watched);
        if (!box || b->isUnloaded())
            return false;
        m_validating = true;
        bool Cancel = false;
        if (box == b->txtPtid)
            b->txtPtid_Validate(Cancel);
        else if (box == b->txtKnjname)
            b->txtKnjname_Validate(Cancel);
        else if (box == b->txtknaname)
            b->txtknaname_Validate(Cancel);
        m_validating = false;
        if (Cancel && box->isEnabled() && box->isVisible())
            box->setFocus(Qt::OtherFocusReason);
        return false;
    }

private:
    QPointer<QObject> m_book;
    bool m_validating = false;
};

} // namespace

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void frmRsvRcpt::PsubWirePatient()
{
    // The three boxes become input boxes with their character classes and
    // lengths: digits (8), the names as long as the registration takes them
    // (common/fieldLimits.h).
    auto inputBox = [](QLineEdit*& box, text::CharClasses classes, int bytes) {
        auto* t = new widgets::TextBox(box->parentWidget());
        t->setObjectName(box->objectName());
        t->setGeometry(box->geometry());
        t->setFont(box->font());
        t->setCharClasses(classes);
        t->setMaxBytes(bytes);
        delete box;
        box = t;
    };
    inputBox(txtPtid, text::CharClass::HalfDigit, 8);
    inputBox(txtKnjname, text::CharClass::FullWidth, fieldlimits::kKanjiNameBytes);
    inputBox(txtknaname, text::CharClass::HalfWidth, fieldlimits::kKanaNameBytes);
    for (QWidget* w : {static_cast<QWidget*>(cmdPtClr), static_cast<QWidget*>(cmdPtInfo)})
        w->setEnabled(true);

    // The window's tab order starts with the patient area.
    QWidget::setTabOrder(txtPtid, txtKnjname);
    QWidget::setTabOrder(txtKnjname, txtknaname);
    QWidget::setTabOrder(txtknaname, cmdPtClr);
    QWidget::setTabOrder(cmdPtClr, cmdPtInfo);
    QWidget::setTabOrder(cmdPtInfo, cmdPrivWeek);

    auto* filter = new PatientBoxFilter(this);
    for (QLineEdit* box : {txtPtid, txtKnjname, txtknaname})
        box->installEventFilter(filter);
    connect(cmdPtClr, &QPushButton::clicked, this, &frmRsvRcpt::cmdPtClr_Click);
    connect(cmdPtInfo, &QPushButton::clicked, this, &frmRsvRcpt::cmdPtInfo_Click);
}

QString frmRsvRcpt::PfncTag(const QWidget* w)
{
    return w->property("Tag").toString();
}

void frmRsvRcpt::PsubSetTag(QWidget* w, const QString& tag)
{
    w->setProperty("Tag", tag);
}

QString frmRsvRcpt::PfncLikeContains(const QString& strTyped)
{
    return QLatin1Char('%') + GfncLikeEscape(strTyped) + QLatin1Char('%');
}

// ---------------------------------------------------------------------------
// Loading and clearing
// ---------------------------------------------------------------------------

int frmRsvRcpt::fncGetPt(const QString& strCond, int intQuiet, const QVariantList& params)
{
    int result = -1;
    WaitCursor wait(intQuiet == 0);
    try {
        // 2. The marks of the previous patient go first.
        PreferredTimeReset();
        // 3. One query.
        if (!gadoCn || !gadoCn->isOpen())
            throw std::runtime_error("データベースに接続されていません。");
        // In number order, so that the picker lists several hits alike on
        // every engine.
        const QString sql = QStringLiteral("SELECT * FROM PATIENT WHERE ") + strCond + QStringLiteral(" ORDER BY ptid");
        GVobjRSPtSel = std::make_shared<db::Recordset>();
        try {
            if (g_lookupBook == this && intQuiet == 0) {
                // A hit rebinds the doctor list next: it travels with the
                // patient query.
                std::vector<QSqlQuery> read = gadoCn->queries({{sql, params}, {PfncDrListSql(), {}}});
                GVobjRSPtSel->open(*gadoCn, read[0], sql);
                m_heldDrList = std::move(read[1]);
            } else {
                GVobjRSPtSel->open(*gadoCn, sql, params, 3, 1);
            }
        } catch (const db::Error& e) {
            GVobjRSPtSel.reset();
            if (!e.busy())
                throw;
            // A busy database: the reception is told; a background refresh
            // only logs it and tries again with the next one.
            wait.restore();
            if (intQuiet == 0)
                GfncDlg(kTitleBook, kMsgBusy);
            else
                PsubLogError("3368", "fncGetPt", e);
            return -1;
        }
        const int count = GVobjRSPtSel->recordCount();
        if (count == 0) {
            // 4. Nobody.
            GVobjRSPtSel.reset();
            return 0;
        }
        if (count == 1) {
            // 5. One patient.
            const db::Recordset& rs = *GVobjRSPtSel;
            const QString ptid = rs.text(QStringLiteral("ptid"));
            const QString knj = rs.text(QStringLiteral("knjname"));
            const QString kna = rs.text(QStringLiteral("knaname"));
            // A background refresh leaves alone the text being typed into a
            // box; the box's Tag takes the loaded value all the same.
            const std::pair<QLineEdit*, QString> loaded[] = {{txtPtid, ptid}, {txtKnjname, knj}, {txtknaname, kna}};
            for (const auto& [box, value] : loaded) {
                if (intQuiet != -1 || !PfncTyping(box))
                    setBoxText(box, value);
                PsubSetTag(box, value);
            }
            txtPatientDrId->setText(QString::number(rs.integer(QStringLiteral("drid"), 0)));
            m_ptLoadedPtid = ptid;
            m_ptLoadedKey = rs.text(QStringLiteral("ptkey"));
            const RsvWishes wishes = readWishes(rs);
            PVudtRsvWeek.markWishes(wishes);
            GVobjRSPtSel.reset();
            if (g_lookupBook == this && intQuiet == 0) {
                // The lookup paints.
                PVudtRsvWeek.armWishes(wishes);
                return 1;
            }
            if (fncDispRsvWeek(PVudtRsvWeek.maxRow(), false)) {
                if (intQuiet != -1 && grdRsvWeek->rowCount() >= 2)
                    grdRsvWeek->setActiveCell(2, 2);
                result = 1;
            }
            return result;
        }
        // 6. Several: the picker lists the rows just read.
        {
            frmPtSel picker(txtPtid, this);
            picker.PsubSetRecords(GVobjRSPtSel);
            wait.restore();
            ReservPause pause(*this);
            picker.exec();
        }
        GVobjRSPtSel.reset();
        if (!txtPtid->text().isEmpty()) {
            PsubSetTag(txtPtid, QString());
            bool Cancel = false;
            txtPtid_Validate(Cancel);
        } else {
            fncClrPtInf();
        }
    } catch (const std::exception& e) {
        GVobjRSPtSel.reset();
        PsubLogError("3368", "fncGetPt", e);
        result = -1;
    }
    return result;
}

namespace {

// A lookup from a patient box; one patient found is shown with the week of
// the patient's doctor.
int lookupAndShow(frmRsvRcpt& book, const QString& strCond, const QVariant& value)
{
    const frmRsvRcpt* outer = g_lookupBook;
    const auto done = qScopeGuard([&] {
        g_lookupBook = outer;
        book.PVudtRsvWeek.disarmWishes();
        book.m_heldDrList.reset();
    });
    g_lookupBook = &book;
    const int r = book.fncGetPt(strCond, 0, {value});
    g_lookupBook = outer;
    if (r != 1)
        return r;
    book.fncSetcboDoctor(book.txtPatientDrId->text().toInt());
    // No rebuild followed (the list could not be read, or the doctor stayed):
    // the week as it is, with the patient's marks.
    if (!book.PVudtRsvWeek.disarmWishes()) {
        if (!book.fncDispRsvWeek(book.PVudtRsvWeek.maxRow(), false))
            return -1;
        if (book.grdRsvWeek->rowCount() >= 2)
            book.grdRsvWeek->setActiveCell(2, 2);
    }
    return r;
}

} // namespace

int frmRsvRcpt::PfncReloadPt(int intQuiet)
{
    const QString n = pad8(txtPtid->text());
    if (n.isEmpty()) {
        // Nobody to look up: only the marks go.
        PreferredTimeReset();
        return 0;
    }
    return fncGetPt(kCondPtid, intQuiet, {n});
}

bool frmRsvRcpt::PfncTyping(const QLineEdit* box) const
{
    return box == QApplication::focusWidget() && box->text() != PfncTag(box);
}

void frmRsvRcpt::PatientRefresh(bool blnRepaint, int intQuiet)
{
    try {
        // A number being typed is not taken for a lookup by the background
        // refresh: it works from the loaded patient (the box's Tag).
        const bool typing = intQuiet == -1 && PfncTyping(txtPtid);
        const QString n = typing ? PfncTag(txtPtid) : pad8(txtPtid->text());
        if (!typing && n != txtPtid->text())
            setBoxText(txtPtid, n);
        if (intQuiet == 0)
            PsubSetTag(txtPtid, n);
        int r = 0;
        if (!typing && PVudtRsvWeek.wishesBuilt() && n == PfncTag(txtPtid))
            r = 1;  // the patient just looked up, marked and painted by the rebuild
        else if (!typing)
            r = PfncReloadPt(intQuiet);
        else if (!n.isEmpty())
            r = fncGetPt(kCondPtid, intQuiet, {n});
        else
            PreferredTimeReset();
        // A loaded patient has been painted by the load.
        if (blnRepaint && r != 1)
            fncDispRsvWeek(PVudtRsvWeek.maxRow(), false);
    } catch (const std::exception& e) {
        PsubLogError("3368", "fncGetPt", e);
    }
}

int frmRsvRcpt::fncClrPtInf()
{
    try {
        for (QLineEdit* box : {txtPtid, txtKnjname, txtknaname}) {
            setBoxText(box, QString());
            PsubSetTag(box, QString());
        }
        txtPatientDrId->setText(QStringLiteral("0"));
        m_ptLoadedPtid.clear();
        m_ptLoadedKey.clear();
        PreferredTimeReset();
        fncDispRsvWeek(PVudtRsvWeek.maxRow(), false);
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3370", "fncClrPtInf", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The boxes
// ---------------------------------------------------------------------------

void frmRsvRcpt::txtPtid_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    if (KeyCode == Qt::Key_Return || KeyCode == Qt::Key_Enter) {
        KeyCode = 0;
        GfncSendKeys({9});
    }
}

void frmRsvRcpt::txtKnjname_KeyDown(int& KeyCode, int Shift)
{
    txtPtid_KeyDown(KeyCode, Shift);
}

void frmRsvRcpt::txtknaname_KeyDown(int& KeyCode, int Shift)
{
    txtPtid_KeyDown(KeyCode, Shift);
}

void frmRsvRcpt::txtPtid_Validate(bool& Cancel)
{
    try {
        // 1. The reserved numbers are refused; the leave goes on.
        const QString n = pad8(txtPtid->text());
        if (!n.isEmpty() && (n == pad8(PVsysOpe.dronlyid) || n == pad8(PVsysOpe.adminonlyid))) {
            GfncDlg(kTitleBook, kMsgReserved, {kReservedParam});
            fncClrPtInf();
            if (txtPtid->isEnabled() && txtPtid->isVisible())
                txtPtid->setFocus(Qt::OtherFocusReason);
            return;
        }
        // 2.
        PfnctxtPtidSelected(Cancel);
    } catch (const std::exception& e) {
        PsubLogError("3353", "txtPtid_Validate", e);
    }
}

void frmRsvRcpt::PfnctxtPtidSelected(bool& Cancel)
{
    try {
        const QString text = txtPtid->text();
        // 1.-2.
        if (text == PfncTag(txtPtid))
            return;
        if (text.isEmpty()) {
            fncClrPtInf();
            return;
        }
        // 3.
        const QString n = pad8(text);
        setBoxText(txtPtid, n);
        PsubSetTag(txtPtid, n);
        const int r = lookupAndShow(*this, kCondPtid, n);
        // 4.-5.
        if (r < 0) {
            Cancel = true;
            return;
        }
        if (r == 1)
            return;
        // 6. Nobody has the number: typed again (OK), or registered now.
        if (GfncDlg(kTitleRegister, kMsgNoPatient, {}, msgbox::StopsWith{msgbox::OK}) == 1) {
            Cancel = true;
            fncClrPtInf();
            return;
        }
        {
            ReservPause pause(*this);
            GfncLetSelPtid(QString());
            frmPtRgst dlg(this, txtPtid->text());
            dlg.exec();
        }
        const QString saved = GfncGetSelPtid();
        if (!saved.isEmpty()) {
            setBoxText(txtPtid, saved);
            PsubSetTag(txtPtid, QString());
            bool nested = false;
            txtPtid_Validate(nested);
        } else {
            fncClrPtInf();
        }
        fncSetcboDoctor(txtPatientDrId->text().toInt());
    } catch (const std::exception& e) {
        PsubLogError("3911", "PfnctxtPtidSelected", e);
    }
}

void frmRsvRcpt::txtKnjname_Validate(bool& Cancel)
{
    try {
        PfncTxtKnjnameSelected(Cancel);
    } catch (const std::exception& e) {
        PsubLogError("3355", "txtKnjname", e);
    }
}

void frmRsvRcpt::txtknaname_Validate(bool& Cancel)
{
    try {
        PfncTxtknanameSelected(Cancel);
    } catch (const std::exception& e) {
        PsubLogError("3356", "txtknaname", e);
    }
}

void frmRsvRcpt::PfncTxtKnjnameSelected(bool& Cancel)
{
    try {
        const QString text = txtKnjname->text();
        if (text == PfncTag(txtKnjname))
            return;
        PsubSetTag(txtKnjname, text);
        if (text.isEmpty()) {
            fncClrPtInf();
            return;
        }
        // The marker of a patient not registered yet is no name to look up.
        if (text == kNewPatientMarker)
            return;
        const int r = lookupAndShow(*this, kCondKnjname, PfncLikeContains(text));
        if (r < 0)
            Cancel = true;
        else if (r != 1)
            fncClrPtInf();
    } catch (const std::exception& e) {
        PsubLogError("3909", "PfncTxtKnjnameSelected", e);
    }
}

void frmRsvRcpt::PfncTxtknanameSelected(bool& Cancel)
{
    try {
        const QString text = txtknaname->text();
        if (text == PfncTag(txtknaname))
            return;
        PsubSetTag(txtknaname, text);
        if (text.isEmpty()) {
            fncClrPtInf();
            return;
        }
        const int r = lookupAndShow(*this, kCondKnaname, PfncLikeContains(text));
        if (r < 0)
            Cancel = true;
        else if (r != 1)
            fncClrPtInf();
    } catch (const std::exception& e) {
        PsubLogError("3908", "PfncTxtknanameSelected", e);
    }
}

// ---------------------------------------------------------------------------
// The buttons
// ---------------------------------------------------------------------------

void frmRsvRcpt::cmdPtClr_Click()
{
    fncClrPtInf();
    TxtPtidFocus();
}

void frmRsvRcpt::cmdPtInfo_Click()
{
    try {
        const QString n = pad8(txtPtid->text());
        if (!n.isEmpty() && (n == pad8(PVsysOpe.dronlyid) || n == pad8(PVsysOpe.adminonlyid))) {
            GfncDlg(kTitleBook, kMsgReserved, {kReservedParam});
            fncClrPtInf();
        } else {
            PfncPtInfoSelected();
        }
        TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3371", "cmdPtInfo_Click", e);
    }
}

void frmRsvRcpt::PfncPtInfoSelected()
{
    try {
        {
            ReservPause pause(*this);
            // The loaded patient is edited; an empty area registers a new one.
            GfncLetSelPtid(txtPtid->text());
            frmPtRgst dlg(this, txtPtid->text());
            dlg.exec();
        }
        // The patient in the box again, with whatever was changed.
        PsubSetTag(txtPtid, QString());
        bool Cancel = false;
        txtPtid_Validate(Cancel);
    } catch (const std::exception& e) {
        PsubLogError("3912", "PfncPtInfoSelected", e);
    }
}

// ---------------------------------------------------------------------------
// Preferred times
// ---------------------------------------------------------------------------

void frmRsvRcpt::PreferredTimeReset()
{
    if (PVudtRsvWeek.isEmpty())
        return;
    const int rows = PVudtRsvWeek.maxRow();
    for (int col = 1; col <= 7; ++col)
        for (int row = 1; row <= rows; ++row) {
            RsvCellRec& c = PVudtRsvWeek.cell(col, row);
            if (c.Kind == kCellPreferred)
                c.Kind = kCellFree;
        }
}

void frmRsvRcpt::PreferredTimeMark(const db::Recordset& rs)
{
    const RsvWishes wishes = readWishes(rs);
    PVudtRsvWeek.markWishes(wishes);
}
