// The reservation book: the start date of the week and its navigation
// buttons, the doctor or item list, and the zoom of the week grid.

#include "reservation/frmRsvRcpt.h"

#include "common/blanks.h"

#include "reservation/booking.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/errortext.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/storedlist.h"
#include "reservation/rsvDb.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <stdexcept>

namespace {

constexpr int kMsgBusy = 34;
// The zoom's bounds, in percent.
constexpr int kZoomMin = 10;
constexpr int kZoomMax = 500;

} // namespace

void frmRsvRcpt::PsubWireNav()
{
    connect(cboSymd, &widgets::DateBox::changed, this, &frmRsvRcpt::cboSymd_Change);
    connect(cboSymd, &widgets::DateBox::gotFocus, this, &frmRsvRcpt::cboSymd_GotFocus);
    connect(cboSymd, &widgets::DateBox::lostFocus, this, &frmRsvRcpt::cboSymd_LostFocus);
    connect(cboSymd, &widgets::DateBox::keyDown, this, [this](int* key, Qt::KeyboardModifiers mods) {
        cboSymd_KeyDown(*key, int(mods));
    });
    connect(cmdNextWeek, &QPushButton::clicked, this, &frmRsvRcpt::cmdNextWeek_Click);
    connect(cmdNextYmd, &QPushButton::clicked, this, &frmRsvRcpt::cmdNextYmd_Click);
    connect(cmdPrivWeek, &QPushButton::clicked, this, &frmRsvRcpt::cmdPrivWeek_Click);
    connect(cmdPrivYmd, &QPushButton::clicked, this, &frmRsvRcpt::cmdPrivYmd_Click);
    connect(cmdNextWeek2, &QPushButton::clicked, this, &frmRsvRcpt::cmdNextWeek2_Click);
    connect(cmdNextYmd2, &QPushButton::clicked, this, &frmRsvRcpt::cmdNextYmd2_Click);
    connect(cmdPrivWeek2, &QPushButton::clicked, this, &frmRsvRcpt::cmdPrivWeek2_Click);
    connect(cmdPrivYmd2, &QPushButton::clicked, this, &frmRsvRcpt::cmdPrivYmd2_Click);
    connect(cmdToday, &QPushButton::clicked, this, &frmRsvRcpt::cmdToday_Click);
    connect(cboDoctor, &QComboBox::currentIndexChanged, this, &frmRsvRcpt::cboDoctor_Change);
    connect(cboSpredSize, &QComboBox::activated, this, &frmRsvRcpt::cboSpredSize_Click);
    cboDoctor->installEventFilter(this);
    // The zoom box is the focus widget of its line edit and hands it its keys
    // and focus changes: the box's own events are watched, once each.
    cboSpredSize->installEventFilter(this);
}

bool frmRsvRcpt::eventFilter(QObject* watched, QEvent* event)
{
    const bool inSpredSize = watched == cboSpredSize;
    if (event->type() == QEvent::KeyPress && (watched == cboDoctor || inSpredSize)) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        if (watched == cboDoctor)
            cboDoctor_KeyDown(code, int(key->modifiers()));
        else
            cboSpredSize_KeyDown(code, int(key->modifiers()));
        if (code == 0)
            return true;
    } else if (inSpredSize && event->type() == QEvent::FocusIn) {
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            cboSpredSize_GotFocus();
    } else if (inSpredSize && event->type() == QEvent::FocusOut) {
        // Leaving the box validates it; its own list taking the focus does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && !cboSpredSize->hasFocus()) {
            bool Cancel = false;
            cboSpredSize_Validate(Cancel);
        }
    }
    return QDialog::eventFilter(watched, event);
}

QDate frmRsvRcpt::PfncGridFirstDay() const
{
    if (PVudtRsvWeek.isEmpty())
        return QDate();
    return PVudtRsvWeek.cell(1, 0).tymd;
}

// ---------------------------------------------------------------------------
// Start date
// ---------------------------------------------------------------------------

void frmRsvRcpt::cboSymd_Change()
{
    try {
        const QDate D = cboSymd->date();
        const QDate T = Clock::today();
        // 1. The week already shown.
        if (PVblnLoaded && D.isValid() && D == PfncGridFirstDay())
            return;
        // 2. An empty box or a past day changes nothing.
        if (!D.isValid() || D < T)
            return;
        // 3. The upper bound: the last day with frames.
        QDate M;
        QString strLast;
        if (RsvDb::fncDBReservGetLastYmd(strLast) == -1) {
            const QDate L = QDate::fromString(strLast, QStringLiteral("yyyy/MM/dd"));
            if (L.isValid() && T > L) {
                fncFormUnload();
                return;
            }
            M = L.isValid() ? L : T.addDays(PVlngMaxRsv);
        } else {
            M = T.addDays(PVlngMaxRsv);
        }
        cboSymd->setMaxDate(M);
        // 4. A whole week of frames: a later start moves back to M - 6 days;
        // with less than a week of frames left the book closes itself.
        if (D.addDays(6) > M) {
            if (M.addDays(-6) < T) {
                fncFormUnload();
                return;
            }
            // The change handling of that day rebuilds the week.
            cboSymd->setDate(M.addDays(-6));
            return;
        }
        // 5.-6.
        if (!fncRedrawRsvStat(false))
            return;
        PatientRefresh(true);
    } catch (const std::exception& e) {
        PsubLogError("3301", "cboSymd_Change", e);
    }
}

void frmRsvRcpt::cboSymd_GotFocus()
{
    // Days are chosen in the calendar and with the buttons only.
    cboSymd->setKeyEntry(false);
}

void frmRsvRcpt::cboSymd_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        // Every key is discarded; the focus still moves on with Tab.
        if (KeyCode != Qt::Key_Tab && KeyCode != Qt::Key_Backtab)
            KeyCode = 0;
    } catch (const std::exception& e) {
        PsubLogError("3303", "cboSymd_KeyDown", e);
    }
}

void frmRsvRcpt::cboSymd_LostFocus()
{
    if (cboSymd->isEmpty()) {
        const QDate first = PfncGridFirstDay();
        if (first.isValid())
            cboSymd->setDate(first);
    }
}

void frmRsvRcpt::cmdNextYmd_Click()
{
    try {
        const QDate V = cboSymd->date();
        if (V.isValid() && V.addDays(1) <= cboSymd->maxDate())
            cboSymd->setDate(V.addDays(1));
    } catch (const std::exception& e) {
        PsubLogError("3307", "cmdNextYmd_Click", e);
    }
}

void frmRsvRcpt::cmdNextWeek_Click()
{
    try {
        const QDate V = cboSymd->date();
        const QDate U = cboSymd->maxDate();
        if (!V.isValid() || !U.isValid())
            return;
        cboSymd->setDate(V.addDays(7) <= U ? V.addDays(7) : U);
    } catch (const std::exception& e) {
        PsubLogError("3306", "cmdNextWeek_Click", e);
    }
}

void frmRsvRcpt::cmdPrivYmd_Click()
{
    try {
        const QDate V = cboSymd->date();
        if (V.isValid() && V.addDays(-1) >= Clock::today())
            cboSymd->setDate(V.addDays(-1));
    } catch (const std::exception& e) {
        PsubLogError("3311", "cmdPrivYmd_Click", e);
    }
}

void frmRsvRcpt::cmdPrivWeek_Click()
{
    try {
        const QDate V = cboSymd->date();
        const QDate T = Clock::today();
        cboSymd->setDate(V.isValid() && V.addDays(-7) >= T ? V.addDays(-7) : T);
    } catch (const std::exception& e) {
        PsubLogError("3310", "cmdPrivWeek_Click", e);
    }
}

void frmRsvRcpt::cmdToday_Click()
{
    try {
        cboSymd->setDate(Clock::today());
        if (PVblnLoaded)
            TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3312", "cmdToday_Click", e);
    }
}

// ---------------------------------------------------------------------------
// Doctor or item
// ---------------------------------------------------------------------------

const QString& frmRsvRcpt::PfncDrListSql()
{
    // Every column: the key (drkey) goes with each name, and a database the
    // start could not bring up to date has none.
    static const QString sql = QStringLiteral("SELECT * FROM DOCTOR ORDER BY dispno");
    return sql;
}

int frmRsvRcpt::fncSetDrLst()
{
    const QString& sql = PfncDrListSql();
    try {
        RecordsetPtr list;
        int opened = 0;
        if (m_heldDrList && gadoCn && gadoCn->isOpen()) {
            // Read with the lookup's patient query just now.
            list = std::make_shared<db::Recordset>();
            list->open(*gadoCn, *m_heldDrList, sql);
            m_heldDrList.reset();
            opened = -1;
        } else {
            try {
                opened = RsvDb::fncDBOpenRecordset(list, sql, 3, 1);
            } catch (const db::Error& e) {
                opened = e.busy() ? 103 : 0;
                if (!e.busy())
                    PsubLogError("3347", "fncSetDrLst", e);
            }
        }
        if (opened != -1) {
            if (opened == 103)
                GfncDlg(QStringLiteral("予約受付"), kMsgBusy);
            PVadoDrList.reset();
            return 0;
        }
        if (PVadoDrList)
            RsvDb::fncDBCloseRecordset(PVadoDrList);
        PVadoDrList = list;

        // Rebinding: the list anew, then the first entry chosen, which runs
        // the doctor change unless the caller holds the list's signals.
        {
            const QSignalBlocker hold(cboDoctor);
            cboDoctor->clear();
            if (!PVadoDrList->eof()) {
                const bool keyed = PVadoDrList->hasField(QStringLiteral("drkey"));
                PVadoDrList->moveFirst();
                while (!PVadoDrList->eof()) {
                    widgets::addStoredItem(cboDoctor, GfncNz(PVadoDrList->value(QStringLiteral("drname"))).toString(),
                                           PVadoDrList->value(QStringLiteral("drid")).toInt());
                    if (keyed)
                        cboDoctor->setItemData(cboDoctor->count() - 1,
                                               PVadoDrList->text(QStringLiteral("drkey")), kDrKeyRole);
                    PVadoDrList->moveNext();
                }
                PVadoDrList->moveFirst();
            }
            widgets::fitPopup(cboDoctor);
            cboDoctor->setCurrentIndex(-1);
        }
        if (cboDoctor->count() > 0)
            cboDoctor->setCurrentIndex(0);
        // The all-doctors week is sized from the doctor rows the week build
        // reads itself, so the list is read once.
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3347", "fncSetDrLst", e);
        PVadoDrList.reset();
        return 0;
    }
}

QString frmRsvRcpt::PfncDrBoundValue() const
{
    if (cboDoctor->currentIndex() < 0)
        return QString();
    const QVariant v = cboDoctor->currentData();
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

QString frmRsvRcpt::PfncDrShownKey() const
{
    return cboDoctor->currentIndex() < 0 ? QString() : cboDoctor->currentData(kDrKeyRole).toString();
}

RsvShown frmRsvRcpt::PfncShown(const RsvCellRec& c) const
{
    RsvShown shown;
    shown.byDesk = true;
    shown.status = c.Status;
    shown.ptName = c.ptid == QLatin1String(kRsvUnregisteredPtid) ? c.fName : c.KnjName;
    shown.ptKey = c.PtKey;
    shown.drName = cboDoctor->currentIndex() < 0 ? QString() : widgets::currentStoredText(cboDoctor);
    // The key the cell carries (the doctor list's, as the week was read or
    // the desk booked it); the list's own where the cell has none.
    shown.drKey = GfncHoldsNothing(c.DrKey) ? PfncDrShownKey() : c.DrKey;
    return shown;
}

QHash<qint32, QString> frmRsvRcpt::PfncDrKeys() const
{
    QHash<qint32, QString> keys;
    for (int i = 0; i < cboDoctor->count(); ++i)
        keys.insert(cboDoctor->itemData(i).toInt(), cboDoctor->itemData(i, kDrKeyRole).toString());
    return keys;
}

QString frmRsvRcpt::PfncPtShownKey() const
{
    const QString shown = txtPtid->text().trimmed();
    return !shown.isEmpty() && shown == m_ptLoadedPtid ? m_ptLoadedKey : QString();
}

int frmRsvRcpt::fncGetDrId(qint32& lngDrId)
{
    try {
        const QString bound = PfncDrBoundValue();
        if (bound.isEmpty())
            return 0;
        lngDrId = bound.toInt();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("3346", "fncGetDrId", e);
        return 0;
    }
}

int frmRsvRcpt::fncSetcboDoctor(qint32 lngDrId)
{
    try {
        // The list is refilled and the patient's doctor chosen while the
        // list's change is held, and the week is then rebuilt once for the
        // entry chosen (the first entry's week would be thrown away).
        const int before = cboDoctor->currentIndex();
        bool listed = false;
        {
            const QSignalBlocker hold(cboDoctor);
            listed = fncSetDrLst() == -1;
            if (listed && PVsysOpe.rsvbasef != 1 && lngDrId > 0) {
                const int index = cboDoctor->findData(lngDrId);
                if (index >= 0)
                    cboDoctor->setCurrentIndex(index);
            }
        }
        if (cboDoctor->currentIndex() >= 0 && (listed || cboDoctor->currentIndex() != before))
            cboDoctor_Change();
        return listed ? -1 : 0;
    } catch (const std::exception& e) {
        PsubLogError("3426", "fncSetcboDoctor", e);
        return 0;
    }
}

void frmRsvRcpt::cboDoctor_Change()
{
    try {
        const QString bound = PfncDrBoundValue();
        if (bound.isEmpty())
            return;
        PVblnAllDr = bound.toInt() == kRsvAllDrId;
        // The reload after a settings or patient window rebinds the list and
        // then builds the week itself, once.
        if (m_blnReloading)
            return;
        if (!fncRedrawRsvStat(false))
            return;
        PatientRefresh(true);
    } catch (const std::exception& e) {
        PsubLogError("3302", "cboDoctor_Change", e);
    }
}

void frmRsvRcpt::cboDoctor_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        // Enter moves the focus on; Tab passes; every other key is ignored,
        // so the doctor is chosen with the mouse.
        if (KeyCode == Qt::Key_Return || KeyCode == Qt::Key_Enter) {
            KeyCode = 0;
            GfncSendKeys({9});
        } else if (KeyCode != Qt::Key_Tab && KeyCode != Qt::Key_Backtab) {
            KeyCode = 0;
        }
    } catch (const std::exception& e) {
        PsubLogError("3358", "cboDoctor_KeyDown", e);
    }
}

// ---------------------------------------------------------------------------
// Zoom
// ---------------------------------------------------------------------------

void frmRsvRcpt::cboSpredSize_Validate(bool& Cancel)
{
    Q_UNUSED(Cancel);
    try {
        // The box takes digits and "%" only. An empty box, a text that is no
        // number and a zoom outside 10 to 500 % go back to the last zoom.
        const QString last = QString::number(PVlngRsvSpredSize) + QLatin1Char('%');
        const QString typed = cboSpredSize->currentText();
        // A whole percent; halves round to even, as the old conversion did.
        QString number = typed;
        number.replace(QLatin1Char('%'), QLatin1Char(' '));
        bool ok = false;
        const double value = number.trimmed().toDouble(&ok);
        const bool lastInRange = PVlngRsvSpredSize >= kZoomMin && PVlngRsvSpredSize <= kZoomMax;
        qint32 v = 100;
        if (ok && std::isfinite(value) && std::nearbyint(value) >= kZoomMin && std::nearbyint(value) <= kZoomMax) {
            v = qint32(std::nearbyint(value));
        } else if (lastInRange) {
            cboSpredSize->setEditText(last);
            if (QLineEdit* edit = cboSpredSize->lineEdit())
                edit->setCursorPosition(0);
            return;
        }
        // 4. The zoomed metrics.
        const double a = v / 100.0;
        const double b = PVudtGridBase.dblFontSize;
        GridMetricsRec zoom;
        zoom.dblRowHeight = a * PVudtGridBase.dblRowHeight;
        zoom.dblColWidth = a * PVudtGridBase.dblColWidth;
        zoom.dblHeadRowHeight = a * PVudtGridBase.dblHeadRowHeight;
        zoom.dblTimeColWidth = a * PVudtGridBase.dblTimeColWidth;
        zoom.dblFontSize = a * b - (b / 7 - a * b / 7);
        // Below 12.5 % the rule gives no font at all: the smallest readable one.
        if (zoom.dblFontSize < 1)
            zoom.dblFontSize = 1;
        PVudtGridZoom = zoom;
        // 5.-8.
        cboSpredSize->setEditText(QString::number(v) + QLatin1Char('%'));
        if (QLineEdit* edit = cboSpredSize->lineEdit())
            edit->setCursorPosition(0);
        fncRedrawRsvStat(false);
        PVlngRsvSpredSize = v;
        PatientRefresh(false);
    } catch (const std::exception& e) {
        PsubLogError("3903", "cboSpredSize_Validate", e);
    }
}

void frmRsvRcpt::cboSpredSize_Click()
{
    try {
        bool Cancel = false;
        cboSpredSize_Validate(Cancel);
        if (PVblnLoaded)
            TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3905", "cboSpredSize_Click", e);
    }
}

void frmRsvRcpt::cboSpredSize_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        if (KeyCode == Qt::Key_Return || KeyCode == Qt::Key_Enter) {
            KeyCode = 0;
            cboSpredSize_Click();
        }
    } catch (const std::exception& e) {
        PsubLogError("3904", "cboSpredSize_KeyDown", e);
    }
}

void frmRsvRcpt::cboSpredSize_GotFocus()
{
    if (QLineEdit* edit = cboSpredSize->lineEdit())
        edit->setCursorPosition(0);
}
