// The shown day, the doctor choice, the clock and the clinic name of the main
// window.
//
// The date box cboDispYmd holds the shown day. Its lower limit is the earlier
// of today and the first frame day; its upper limit the last day that has
// frames (the last doctor day under the doctor basis; under the item basis the
// last frame day carried over the closed days right after it), never before
// today. Every change of its value, the program's own included, runs
// cboDispYmd_Change, which rebuilds the grid, loads the memo of the day and
// sets the buttons that depend on the day. A memo box holding typed text that
// cannot be stored keeps the shown day on the memo's day: the date box goes
// back to it. Days are chosen with the mouse only:
// every key pressed in the date box or the doctor list is cancelled there.
//
// tmrClock shows the time every 10 seconds and notices the change of day;
// while day-follow is off (a modal window or the daily closing is running) the
// change is left for the first run after it is on again.

#include "main/frmMain.h"

#include "memo/memobox.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "windows/childwindows.h"
#include "common/errortext.h"
#include "platform/text/characters.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>

#include <array>
#include <functional>

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");

QString ymd(const QDate& day)
{
    return day.toString(kYmd);
}

// The largest day of a table's tymd, or the fallback when it holds none. A
// row dated "2024/5/2" counts as that day; a value that is no day is skipped
// (and logged), so that one stored value never keeps the window from its days.
QDate maxDayOr(const QString& table, const QDate& fallback)
{
    const QDate day = GfncLatestStoredDay(*gadoCn, table, QStringLiteral("tymd"));
    return day.isValid() ? day : fallback;
}

// Hands every key pressed in a widget to a key-down handler first; a key the
// handler sets to 0 goes no further.
class KeyDownFilter : public QObject {
public:
    KeyDownFilter(QObject* parent, std::function<void(int&, int)> handler)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            int code = key->key();
            m_handler(code, int(key->modifiers()));
            if (code == 0)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int&, int)> m_handler;
};

// Tab and Backtab move the focus on; they choose nothing.
bool movesFocus(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

void frmMain::PsubWireDay()
{
    // Nothing can be typed into the date box; the keys that remain go to
    // cboDispYmd_KeyDown, which cancels them.
    cboDispYmd->setKeyEntry(false);
    connect(cboDispYmd, &widgets::DateBox::changed, this, &frmMain::cboDispYmd_Change);
    connect(cboDispYmd, &widgets::DateBox::gotFocus, this, &frmMain::cboDispYmd_GotFocus);
    connect(cboDispYmd, &widgets::DateBox::lostFocus, this, &frmMain::cboDispYmd_LostFocus);
    connect(cboDispYmd, &widgets::DateBox::keyDown, this, [this](int* key, Qt::KeyboardModifiers mods) {
        cboDispYmd_KeyDown(*key, int(mods));
    });
    connect(cmdToday, &QPushButton::clicked, this, &frmMain::cmdToday_Click);
    connect(cboDispDoctor, &QComboBox::currentIndexChanged, this, &frmMain::cboDispDoctor_Click);
    // The list is chosen from with the mouse: keys on the box and on its open
    // list are cancelled, except Esc, which only closes the list.
    cboDispDoctor->setEditable(false);
    cboDispDoctor->installEventFilter(
        new KeyDownFilter(cboDispDoctor, [this](int& key, int shift) { cboDispDoctor_KeyDown(key, shift); }));
    cboDispDoctor->view()->installEventFilter(new KeyDownFilter(cboDispDoctor, [this](int& key, int shift) {
        if (key != Qt::Key_Escape)
            cboDispDoctor_KeyDown(key, shift);
    }));
}

// ---------------------------------------------------------------------------
// Clock and change of day
// ---------------------------------------------------------------------------

void frmMain::tmrUpdateTime_Timer()
{
    const msgbox::Repeating::Tick tick(m_clockTask);
    if (!tick.runs())
        return;
    try {
        // 1. The clock, to the minute.
        pnlTime->setText(Clock::now().toString(QStringLiteral("HH:mm")));
        // What another desk saved in the memo shows while nobody edits it here.
        if (memoBox)
            memoBox->refresh();

        // 2. A change of day, taken up only while day-follow is on.
        const QDate today = Clock::today();
        if (today == PVdteToday || !PVblnDayFollow)
            return;

        // 3. A shown day of today or earlier (or none) moves to today; a
        // future day stays.
        const QDate shown = PfncShownDay();
        bool wentBack = false;
        if (!shown.isValid() || shown <= today) {
            const QDate max = cboDispYmd->maxDate();
            if (max.isValid() && max < today)
                cboDispYmd->setMaxDate(today);
            PsubSetShownDay(today);
            // The memo box holds text of the shown day that could not be
            // stored: the date box went back to it.
            wentBack = PfncShownDay() != today;
        }

        // 4.-5.
        PsubSetMinDay(fncGetRsvMinDay());
        PVdteToday = today;

        // 6.-7. The check-in button by its full rule (the shown day must be
        // today and today not closed yet, besides a booking in the active
        // row), and the closing button of the new day, not closed yet. When
        // the day went back, the change steps have set both for the day shown.
        if (!wentBack) {
            fncEnabledRaiin();
            cmdDaily->setEnabled(true);
            cmdDaily->setText(kCaptionDaily);
        }

        // 8.
        update();
    } catch (const std::exception& e) {
        PsubLogError("2257", "frmMain.tmrUpdateTime_Timer", e);
    }
}

// ---------------------------------------------------------------------------
// Bounds of the shown day
// ---------------------------------------------------------------------------

QDate frmMain::fncGetRsvMinDay()
{
    const QDate today = Clock::today();
    try {
        if (!gadoCn)
            throw db::Error(QStringLiteral("コネクション状態"));
        const QDate day = GfncEarliestStoredDay(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
        if (!day.isValid())
            return today;
        return day <= today ? day : today;
    } catch (const std::exception& e) {
        PsubLogError("4021", "frmMain.fncGetRsvMinDay", e);
        return today;
    }
}

QDate frmMain::PfncLastSelectableDay()
{
    if (!gadoCn)
        throw db::Error(QStringLiteral("コネクション状態"));
    const QDate today = Clock::today();

    // 1. The settings.
    QSqlQuery settings = gadoCn->query(QStringLiteral("SELECT rsvbasef, maxrsv FROM SYS_OPE"));
    if (!settings.next())
        throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
    const QVariant rsvbasef = settings.value(0);
    const int maxrsv = settings.value(1).toInt();

    QDate last;
    if (!rsvbasef.isNull() && rsvbasef.toInt() == 0) {
        // 2. Per doctor: the last doctor day.
        last = maxDayOr(QStringLiteral("DR_SCH"), today);
    } else {
        // 3. Per item: the last frame day S, carried over the closed days that
        // follow it, by at most maxrsv days.
        const QDate first = maxDayOr(QStringLiteral("RESERV"), today);
        const QDate end = first.addDays(maxrsv);
        last = first;
        if (first < end) {
            const QVariantList window{ymd(first), ymd(end)};
            // Every dated closed day of the window, whatever its kind.
            QSet<QString> holidays;
            QSqlQuery h = gadoCn->query(QStringLiteral("SELECT hymd FROM HOLIDAY WHERE hymd >= ? AND hymd <= ?"),
                                        window);
            while (h.next())
                holidays.insert(h.value(0).toString());
            // The extra open days of the window, read once instead of per day.
            QSet<QString> openDays;
            QSqlQuery o = gadoCn->query(QStringLiteral("SELECT hymd FROM OPENDAY WHERE hymd >= ? AND hymd <= ?"),
                                        window);
            while (o.next())
                openDays.insert(o.value(0).toString());
            // The week flags of each weekday: 0 open, anything else closed. A
            // missing row or a Null flag counts as open, as for the day type.
            std::array<std::array<int, 6>, 8> flags{};
            QSqlQuery w = gadoCn->query(
                QStringLiteral("SELECT day, week1, week2, week3, week4, week5 FROM WEEK ORDER BY day"));
            while (w.next()) {
                const int day = w.value(0).toInt();
                if (day < 1 || day > 7)
                    continue;
                for (int n = 1; n <= 5; ++n)
                    flags[day][n] = w.value(n).isNull() ? 0 : w.value(n).toInt();
            }

            // 4. The walk.
            while (last < end) {
                const QDate d = last.addDays(1);
                const bool closedByPattern = flags[GfncWeekdayNumber(d)][GfncWeekOfMonth(d)] != 0;
                if (!closedByPattern) {
                    // Open by the pattern: only a dated closed day carries on.
                    if (!holidays.contains(ymd(d)))
                        break;
                } else if (openDays.contains(ymd(d))) {
                    // Closed by the pattern but opened for the day.
                    break;
                }
                last = d;
            }
        }
    }

    // 5. Never before today.
    return last < today ? today : last;
}

int frmMain::PfncSetMaxDay()
{
    try {
        const QDate last = PfncLastSelectableDay();
        // 6. A shown day beyond it moves back to it (the change steps run).
        const QDate shown = PfncShownDay();
        if (shown.isValid() && shown > last)
            PsubSetShownDay(last);
        // 7.
        cboDispYmd->setMaxDate(last);
        PVdteMaxDay = last;
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("2289", "frmMain.PfncSetMaxDay", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The date box
// ---------------------------------------------------------------------------

void frmMain::cboDispYmd_Change()
{
    try {
        // 1.-3. Only a day within the bounds is shown.
        if (cboDispYmd->isEmpty())
            return;
        const QDate shown = PfncShownDay();
        if (shown < fncGetRsvMinDay())
            return;
        const QDate max = cboDispYmd->maxDate();
        if (max.isValid() && shown > max)
            return;
        // The memo box holds another day's text that could not be stored (too
        // long once merged with another desk's, or a failure; the box that
        // says why has been shown): the shown day goes back to the memo's
        // day, so that the window never shows one day with another day's
        // memo. Those change steps set the grid and the buttons for it.
        const QDate memoDay = memoBox->day();
        if (memoDay.isValid() && memoDay != shown && memoBox->saveIfChanged() != -1) {
            PsubSetShownDay(memoDay);
            return;
        }
        // 4.-5. The grid and the memo of the day; a failure leaves the rest.
        // A box that holds the shown day's memo with text not stored yet keeps
        // it (the day came back to the memo's).
        if (fncRedrawRsvStat() != -1)
            return;
        if (!(memoDay == shown && memoBox->isChanged()) && loadMemoOfShownDay() != -1)
            return;
        // 6.-7.
        fncEnabledRaiin();
        fncEnabledDaily();
        fncEnabledDrSch();
        PfncSetHolidayMarks();
    } catch (const std::exception& e) {
        PsubLogError("2217", "frmMain.cboDispYmd_Change", e);
    }
}

void frmMain::cboDispYmd_GotFocus()
{
    try {
        PsubSetMinDay(fncGetRsvMinDay());
        cboDispYmd->update();
    } catch (const std::exception& e) {
        PsubLogError("2218", "frmMain.cboDispYmd_GotFocus", e);
    }
}

void frmMain::cboDispYmd_LostFocus()
{
    try {
        if (cboDispYmd->isEmpty()) {
            PsubSetShownDay(Clock::today());
            cboDispYmd->update();
        }
    } catch (const std::exception& e) {
        PsubLogError("2219", "frmMain.cboDispYmd_LostFocus", e);
    }
}

void frmMain::cboDispYmd_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        // The day is chosen from the calendar with the mouse.
        if (!movesFocus(KeyCode))
            KeyCode = 0;
    } catch (const std::exception& e) {
        PsubLogError("2216", "frmMain.cboDispYmd_KeyDown", e);
    }
}

void frmMain::cmdToday_Click()
{
    try {
        PsubSetMinDay(fncGetRsvMinDay());
        cboDispYmd->update();
        const QDate today = Clock::today();
        if (PfncShownDay() != today)
            PsubSetShownDay(today);
        fncEnabledRaiin();
        fncEnabledDaily();
        fncEnabledDrSch();
    } catch (const std::exception& e) {
        PsubLogError("2222", "frmMain.cmdToday_Click", e);
    }
}

// ---------------------------------------------------------------------------
// The doctor list and the schedule button
// ---------------------------------------------------------------------------

void frmMain::cboDispDoctor_Click()
{
    try {
        // Filling the list at load selects its first entry: nothing to do yet.
        if (!PVblnLoaded)
            return;
        if (fncRedrawRsvStat() == -1) {
            fncEnabledDrSch();
            fncEnabledRaiin();
        }
    } catch (const std::exception& e) {
        PsubLogError("2221", "frmMain.cboDispDoctor_Click", e);
    }
}

void frmMain::cboDispDoctor_KeyDown(int& KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    try {
        // The doctor is chosen from the list with the mouse.
        if (!movesFocus(KeyCode))
            KeyCode = 0;
    } catch (const std::exception& e) {
        PsubLogError("2220", "frmMain.cboDispDoctor_KeyDown", e);
    }
}

int frmMain::fncEnabledDrSch()
{
    try {
        // In the per-item view the button is hidden and left alone.
        if (cmdDrSch->isHidden() && PVsysOpe.rsvbasef != 0)
            return -1;
        const int drid = PfncSelectedDrId();
        if (drid == 9999) {
            cmdDrSch->setEnabled(false);
            return -1;
        }
        const QDate shown = PfncShownDay();
        cmdDrSch->setEnabled(bool(childWindows().frmDrInfoCal) && drid >= 0 && shown.isValid()
                             && shown >= Clock::today());
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("4022", "frmMain.fncEnabledDrSch", e);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Clinic name
// ---------------------------------------------------------------------------

int frmMain::PfncDentNameFontSize(const QString& name)
{
    const int bytes = text::sjisByteCount(name);
    if (bytes <= 19)
        return 20;
    if (bytes <= 21)
        return 18;
    if (bytes <= 24)
        return 16;
    if (bytes <= 27)
        return 14;
    if (bytes <= 29)
        return 12;
    return 10;
}

void frmMain::PsubFitDentName(QLabel* panel, const QString& stored)
{
    // The name on one line: a line break or a control character in it is a
    // blank.
    const QString name = text::asOneLine(stored);
    // The table's smallest size, from which on a name may also take lines.
    constexpr int kWrapFrom = 10;
    constexpr int kSmallest = 6;
    // Two pixels clear of the frame on either side.
    const QRect room = panel->contentsRect().marginsRemoved(QMargins(2, 0, 2, 0));
    QFont font = panel->font();
    auto fits = [&](bool wrap) {
        const QFontMetrics fm(font);
        if (!wrap)
            return fm.horizontalAdvance(name) <= room.width() && fm.height() <= room.height();
        const QRect need = fm.boundingRect(room, int(panel->alignment()) | Qt::TextWordWrap, name);
        return room.contains(need);
    };
    bool found = false;
    bool wrap = false;
    for (int size = PfncDentNameFontSize(name); size >= kSmallest && !found; --size) {
        font.setPointSize(size);
        wrap = false;
        found = fits(false);
        if (!found && size <= kWrapFrom) {
            wrap = true;
            found = fits(true);
        }
    }
    QString shown = name;
    if (!found) {
        font.setPointSize(kSmallest);
        wrap = false;
        shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, room.width());
    }
    panel->setFont(font);
    panel->setWordWrap(wrap);
    panel->setText(shown);
    panel->setToolTip(shown == name ? QString() : name);
}

void frmMain::PsubSetDentName(const QVariant& name)
{
    try {
        PsubFitDentName(sspDentname, GfncNz(name).toString());
    } catch (const std::exception& e) {
        PsubLogError("2279", "frmMain.PsubSetDentName", e);
    }
}

// ---------------------------------------------------------------------------
// Helpers shared with the other parts
// ---------------------------------------------------------------------------

QDate frmMain::PfncShownDay() const
{
    return cboDispYmd->date();
}

void frmMain::PsubSetShownDay(const QDate& day)
{
    cboDispYmd->setDate(day);
}

void frmMain::PsubSetMinDay(const QDate& day)
{
    cboDispYmd->setMinDate(day);
}

int frmMain::PfncSetHolidayMarks()
{
    return GfncSetHoliday(*cboDispYmd, PfncShownDay()) == -1 ? -1 : 0;
}

int frmMain::PfncSelectedDrId() const
{
    if (cboDispDoctor->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int drid = cboDispDoctor->currentData().toInt(&ok);
    return ok ? drid : -1;
}
