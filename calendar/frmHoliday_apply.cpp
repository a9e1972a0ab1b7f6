// The clinic calendar's apply button: the outside-system guards, the apply in
// one transaction (calendar/holidayApply.h), the list of cancelled bookings and
// the day lists after a declined apply.

#include "calendar/frmHoliday.h"

#include "calendar/frmHoliday_p.h"
#include "common/clock.h"
#include "common/collision.h"
#include "common/dailyClosing.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlGlobal.h"
#include "common/mdlUtility.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/text/characters.h"
#include "reports/dtrDelRsv.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

using namespace holidayui;

frmHoliday::DelRsvViewer& frmHoliday::delRsvViewer()
{
    static DelRsvViewer viewer;
    return viewer;
}

QString frmHoliday::fncStrGetWeekTime(const QDate& day, int band, int kind)
{
    try {
        if (!PVadoWeek || !PVadoWeek->isOpen() || !day.isValid())
            return {};
        const char* column = nullptr;
        if (band == 1)
            column = kind == 1 ? "start1" : kind == 2 ? "end1" : nullptr;
        else if (band == 2)
            column = kind == 1 ? "start2" : kind == 2 ? "end2" : nullptr;
        if (!column)
            return {};
        // The rows stand in day order; find the date's weekday among them.
        const int weekday = GfncWeekdayNumber(day);
        for (PVadoWeek->moveFirst(); !PVadoWeek->eof(); PVadoWeek->moveNext())
            if (PVadoWeek->integer(QStringLiteral("day")) == weekday)
                return PVadoWeek->text(QString::fromLatin1(column));
        return {};
    } catch (const db::Error& e) {
        logError("2114", "fncStrGetWeekTime", e.text());
        return {};
    }
}

void frmHoliday::cmdRegist_Click()
{
    m_applyStored = false;
    // An edit whose box still has the focus (the button's access key takes no
    // focus) is checked and recorded first, once.
    QWidget* focus = QApplication::focusWidget();
    if (PVblnHolidayChg && (focus == txtHname || focus == cboHtype)) {
        PVblnHolidayChg = false;
        fncSetLostFocus();
    }

    // Guards against the outside telephone reservation system.
    try {
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        switch (holiday::guard(*gadoCn)) {
        case holiday::Guard::ReceptionActive:
            GfncDlg(QStringLiteral("祝祭日・その他休日"), 32);
            return;
        case holiday::Guard::LineBusy:
            GfncDlg(QStringLiteral("予約システム"), 56, {QStringLiteral("設定")});
            return;
        case holiday::Guard::Free:
            break;
        }
    } catch (const db::Error& e) {
        reportDbError("2102", "cmdRegist_Click", e);
        return;
    }

    gblnSettingChanged = true;
    DailyClosing::forgetFailures();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();

    holiday::WeekTable week;
    for (int day = 1; day <= 7; ++day) {
        // A date of that weekday: 2023/01/01 was a Sunday.
        const QDate sample = QDate(2023, 1, 1).addDays(day - 1);
        week[day - 1] = {fncStrGetWeekTime(sample, 1, 1), fncStrGetWeekTime(sample, 1, 2),
                         fncStrGetWeekTime(sample, 2, 1), fncStrGetWeekTime(sample, 2, 2)};
    }
    holiday::HolidayApply apply(PVdteLoadDay, PVdteFrameEnd, week);
    apply.setLoaded(PVloadedDays);
    const auto result = apply.apply(PVvarHoliday, [] {
        QApplication::restoreOverrideCursor();
        const int answer = GfncDlg(kTitle, 29, {QStringLiteral("祝祭日または休日")});
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return answer;
    });
    QApplication::restoreOverrideCursor();
    m_applyStored = result == holiday::HolidayApply::Result::Stored;

    switch (result) {
    case holiday::HolidayApply::Result::Stored:
        if (!apply.cancelled().isEmpty())
            PsubShowDelRsv(apply.cancelled());
        // What is stored now, other desks' dates included, is what the next
        // apply compares with.
        PsubDropEdits("2102", "cmdRegist_Click");
        GfncDlg(kTitle, 57, {QStringLiteral("祝祭日・その他設定")});
        break;
    case holiday::HolidayApply::Result::Collided: {
        // Nothing stored. The dates show what is stored now and that becomes
        // what the next apply compares with; every pending date stays as this
        // desk typed it, so that applying again writes it knowingly. The box
        // names each collided date with both desks' values, and the other
        // desk's stays on the date as its tip until an apply goes through.
        const QList<holiday::PendingEntry> keep = PVvarHoliday;
        const holiday::LoadedDays before = PVloadedDays;
        PsubDropEdits("2102", "cmdRegist_Click");
        QList<CollidedItem> items;
        for (const QDate& d : apply.collidedDays()) {
            const QString key = d.toString(kYmd);
            CollidedItem item;
            item.name = d.toString(QStringLiteral("yyyy年MM月dd日"));
            const bool had = before.holiday.contains(key) || before.openday.contains(key);
            const bool has = PVloadedDays.holiday.contains(key) || PVloadedDays.openday.contains(key);
            item.deleted = had && !has;
            item.stored = PfncDayText(fncGetHolidayType(d), GfncNzDef(fncGetHolidayName(d), QString()).toString());
            for (const holiday::PendingEntry& e : keep)
                if (e.day == d)
                    item.typed = PfncDayText(e.type, e.name);
            items.append(item);
        }
        PVvarHoliday = keep;
        PVlngHolidayMax = qint32(PVvarHoliday.size()) - 1;
        imCalendar->setPainting(false);
        for (const holiday::PendingEntry& e : std::as_const(PVvarHoliday))
            PsubShowEntry(e);
        PsubSetStylePriority(kStylePriority);
        for (int i = 0; i < items.size(); ++i)
            imCalendar->setDayTip(apply.collidedDays().at(i), text::asOneLine(GfncCollidedTip(items.at(i))));
        imCalendar->setPainting(true);
        imCalendar_Change();
        GfncTellCollided(kTitle, items);
        break;
    }
    case holiday::HolidayApply::Result::Declined:
        // No drops the edits and shows the stored days again; any other answer
        // (the box closed) keeps the window as it was, edits pending.
        if (apply.answer() == 7)
            PsubDropEdits("2102", "cmdRegist_Click");
        break;
    case holiday::HolidayApply::Result::Refused:
        // Nothing stored; the edits stay so the date can be changed back.
        GfncDlg(kTitle, 4901, {apply.refusedDay().toString(QStringLiteral("yyyy年MM月dd日"))});
        break;
    case holiday::HolidayApply::Result::Busy:
        GfncDlg(kTitle, 34);
        break;
    case holiday::HolidayApply::Result::Failed:
        break;   // logged; the pending changes stay for another try
    case holiday::HolidayApply::Result::Unconfirmed:
        // Told what to look at; the edits stay, and the bookings it cancelled
        // if it was stored are listed for the desk to keep.
        if (!apply.cancelled().isEmpty())
            PsubShowDelRsv(apply.cancelled());
        break;
    }
}

void frmHoliday::PsubShowDelRsv(const QList<holiday::CancelledRow>& rows)
{
    if (const auto& viewer = delRsvViewer()) {
        viewer(this, holiday::reportRows(rows), Clock::today());
        return;
    }
    // The report sorts the list by tymd, fills the last page with blank rows
    // and prints on A4 portrait, setting the job's paper back afterwards.
    report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithTymd);
    for (const holiday::CancelledRow& row : rows)
        dtrDelRsv::addRow(list, row.rsvdate, row.ptid, row.knjname, row.telno, 0, row.tymd);
    dtrDelRsv::show(list, false, this);
}

QString frmHoliday::PfncDayText(int type, const QString& name) const
{
    const QString kind = cboHtype->itemText(type);
    return name.isEmpty() ? kind : QStringLiteral("%1（%2）").arg(kind, name);
}

void frmHoliday::PsubDropEdits(const char* code, const char* name)
{
    imCalendar->clearDayTips();
    try {
        imCalendar->setPainting(false);
        PsubReloadDayLists();
        imCalendar->setPainting(true);
        imCalendar_Change();
    } catch (const db::Error& e) {
        imCalendar->setPainting(true);
        reportDbError(code, name, e);
    }
    PVvarHoliday.clear();
    PVlngHolidayMax = -1;
}
