// The settings window's save: the window's controls are read into a
// settingsave::SystemInput, checked, and written in one transaction by
// settingsave::SystemSave (settings/systemSave.h), which asks before a change
// that touches bookings; afterwards the bookings it took away are shown in the
// list of cancelled reservations, the window is filled again from the
// database and message 52 confirms.

#include "settings/frmSystem.h"

#include "common/clock.h"
#include "common/collision.h"
#include "common/dailyClosing.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "common/telephone.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textarea.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"
#include "platform/text/characters.h"
#include "reports/dtrDelRsv.h"
#include "settings/frmSystem_p.h"
#include "settings/systemSave.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <algorithm>

using namespace settingsave;

namespace {

// The hourglass while the save works; the normal pointer again on every way out.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so this push must be matched by exactly one pop. That
    // pop comes from restore(), either called early or by the destructor.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        // The flag makes restore() harmless when repeated: cmdSave_Click calls it before showing a
        // message, and the destructor calls it again on return. A second pop could take away a
        // cursor that someone else had set.
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }
    // A copy would carry its own m_on and pop the cursor stack a second time for a single push.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on = true;
};

// A check box cell: any text but "0" counts as ticked, an empty cell as not.
bool ticked(const widgets::Grid* grid, int col, int row)
{
    // Trimming comes first, so " 0 " and a cell of blanks both count as not ticked, while "1" or
    // "-1" counts as ticked.
    const QString t = grid->text(col, row).trimmed();
    return !t.isEmpty() && t != QStringLiteral("0");
}

void logFailure(const char* code, const char* name, const QString& text)
{
    // The text becomes the single parameter of message 1. Code and name are read as Latin-1, so
    // keep them plain ASCII literals.
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {text});
}

// The list of removed reservations of a committed save ("予約破棄データ一覧"):
// sorted by day and time, filled to whole pages and shown as a modal preview
// (nothing for an empty list). A printer that cannot be set is logged by the
// report.
void PfncShowRemovedReservations(const QList<RemovedReservation>& removed, QWidget* parent)
{
    if (removed.isEmpty())
        return;
    // The two flags go with the rsvid and tymd values handed to addRow below; change the flags and
    // the arguments together.
    report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithRsvId | dtrDelRsv::kWithTymd);
    for (const RemovedReservation& r : removed)
        dtrDelRsv::addRow(list, r.rsvdate, r.ptid, r.knjname, r.telno, r.rsvid, r.tymd);
    dtrDelRsv::show(list, /*showEmpty=*/false, parent);
}

} // namespace

// Takes the controls as they stand and judges nothing. Unusable entries become marker values or
// stay as text, and checkListLength and checkInput decide about them later. It changes no control,
// so it can be called repeatedly during one save.
SystemInput frmSystem::PfncReadInput() const
{
    SystemInput in;
    // The stored names as they were unless edited (a tab in one shows as a
    // blank, wholetext.h).
    in.knjName = widgets::storedText(txtKnjName);
    in.knaName = widgets::storedText(txtKnaName);
    in.post = PfncPostCode();
    in.address = txtDentAdd->text();
    in.tel = txtDentTel->value();
    in.fax = txtDentFax->value();
    in.miniTimeIndex = selectedMiniTime();
    // Anything but 0 is taken as 1, so an unexpected selection also reads as the item mode that
    // PsubShowInput tests for.
    in.rsvBase = selectedRsvBase() == 0 ? 0 : 1;
    in.rsvStandard = txtRsvStandard->text();
    // These two come from members and not from a control. PsubShowInput puts the chair number back
    // but leaves PVlngMaxDrNum alone.
    in.chairNum = PVlngChairNum;
    in.maxDrNum = PVlngMaxDrNum;

    for (int row = kRbRowFirst; row <= grdRsvBase->rowCount(); ++row) {
        ListRow r;
        // A row without an id keeps a null drid, which is how an entry with no stored record
        // differs from one that has an id. PsubShowInput turns the null back into an empty cell.
        const QString id = grdRsvBase->text(kRbColId, row).trimmed();
        if (!id.isEmpty())
            r.drid = id;
        r.name = grdRsvBase->text(kRbColName, row);
        bool ok = false;
        // toInt gives 0 on failure, which is also a valid index, so the ok flag is needed: "0" is
        // stored as 0, while an empty or unreadable cell becomes -1.
        const int index = grdRsvBase->text(kRbColCount, row).trimmed().toInt(&ok);
        r.countIndex = ok ? index : -1;
        r.dispNo = grdRsvBase->text(kRbColDispNo, row).trimmed().toInt();
        // Rows without a name are added too, so positions in in.list follow the grid's rows.
        // PsubShowInput is the one that leaves nameless entries out.
        in.list << r;
    }

    for (int row = kWeekRowMonday; row <= kWeekRowSunday; ++row) {
        // in.week is counted from Monday = 0, whatever grid row Monday sits on. PsubShowInput uses
        // the same offset, and the two must stay in step.
        WeekInput& w = in.week[size_t(row - kWeekRowMonday)];
        w.closed = ticked(grdWeek, kWeekColClosed, row);
        for (int k = 0; k < 5; ++k)
            w.weeks[size_t(k)] = ticked(grdWeek, kWeekColWeek1 + k, row);
        w.start1 = grdWeek->text(kWeekColStart1, row);
        w.end1 = grdWeek->text(kWeekColEnd1, row);
        w.start2 = grdWeek->text(kWeekColStart2, row);
        w.end2 = grdWeek->text(kWeekColEnd2, row);
    }

    // This grid has no title row to skip, so row r of the grid is entry r - 1 of in.care.
    for (int row = 1; row <= grdCareType->rowCount(); ++row)
        in.care << CareRow{grdCareType->text(kCareColName, row), grdCareType->text(kCareColTime, row),
                           grdCareType->text(kCareColId, row)};

    in.learn = chkLearn->isChecked();
    in.initDisp = chkInitDisp->isChecked();
    in.appDataPrn = chkAppDataPrn->isChecked();
    in.autoBkup = chkAutoBkup->isChecked();
    in.prnSize = OptPrnSizef[1]->isChecked() ? 1 : 0;
    in.bkupDir = txtBkup->text();
    return in;
}

// The reverse of PfncReadInput: puts a SystemInput into the controls without touching the
// database. It serves a collided save, where the values shown are a mix of this desk's input and
// what other desks stored.
void frmSystem::PsubShowInput(const SystemInput& in)
{
    // Marks the changes below as made by the program and not by the user. The old value of the
    // flag comes back on every way out, including an exception.
    QScopedValueRollback<bool> quiet(m_programMove, true);
    widgets::setStoredText(txtKnjName, in.knjName);
    widgets::setStoredText(txtKnaName, in.knaName);
    // An unchanged post code is not written again, which also leaves PVblnPostChg as it was.
    // setText comes before the flag is reset, so a change the box reports while being filled
    // cannot leave the flag set.
    if (in.post != PfncPostCode()) {
        txtDentPost->setText(GfncPostStoredForm(in.post));
        PVblnPostChg = false;  // shown again, not typed: no address lookup
    }
    txtDentAdd->setText(in.address);
    txtDentTel->setText(in.tel);
    txtDentFax->setText(in.fax);
    {
        // Blocks the signals of the button group, not those of the buttons in it. An index outside
        // 0 to 3 leaves the present choice standing.
        const QSignalBlocker quietGroup(m_grpMiniTime);
        if (in.miniTimeIndex >= 0 && in.miniTimeIndex < 4)
            optMiniTime[in.miniTimeIndex]->setChecked(true);
    }
    const bool itemMode = in.rsvBase == 1;
    {
        const QSignalBlocker quietGroup(m_grpRsvBase);
        optRsvBaseF[itemMode ? 1 : 0]->setChecked(true);
    }
    if (itemMode)
        txtRsvStandard->setText(in.rsvStandard);
    // With the group's signals blocked, nothing that listens to it reacts to the new mode, so the
    // controls belonging to item mode are switched here by hand.
    lblRsvStandard->setEnabled(itemMode);
    txtRsvStandard->setEnabled(itemMode);
    cmdDetermine->setEnabled(itemMode);
    PVlngChairNum = in.chairNum;

    {
        widgets::Grid::PaintGuard guard(*grdRsvBase);
        grdRsvBase->setText(kRbColName, kRbRowTitle, itemMode ? in.rsvStandard : QStringLiteral("担当"));
        // One row more than there are entries, for the title row. The grid is made larger when
        // needed but never smaller; with 3 entries and 10 rows it keeps its 10 rows.
        if (int(in.list.size()) + 1 > grdRsvBase->rowCount())
            grdRsvBase->setRowCount(int(in.list.size()) + 1);
        // Must come before the loop: entries are packed without gaps, so a shorter list would
        // otherwise leave old names and ids below its last row.
        grdRsvBase->clearText(kRbColId, kRbRowFirst, -1, -1);
        int row = kRbRowFirst;
        for (const ListRow& r : in.list) {
            // Skipping does not advance row, so the following entry moves up. Entries "A", "", "B"
            // end up in two neighbouring rows, and the display number is counted anew from the
            // row.
            if (r.name.isEmpty())
                continue;
            // Keeps the index within 0 to 8 for PVstrDouji: the -1 of an unreadable cell becomes
            // 0, and 9 becomes 8. Item mode has no count of its own and shows entry 0.
            const int count = itemMode ? 0 : std::clamp(r.countIndex, 0, 8);
            grdRsvBase->setText(kRbColId, row, r.drid.isNull() ? QString() : r.drid.toString());
            grdRsvBase->setText(kRbColName, row, r.name);
            grdRsvBase->setText(kRbColDouji, row, PVstrDouji[count]);
            grdRsvBase->setText(kRbColDispNo, row, QString::number(row - 1));
            grdRsvBase->setText(kRbColChg, row, QStringLiteral("0"));
            grdRsvBase->setText(kRbColCount, row, QString::number(count));
            ++row;
        }
    }
    {
        widgets::Grid::PaintGuard guard(*grdWeek);
        for (int row = kWeekRowMonday; row <= kWeekRowSunday; ++row) {
            const WeekInput& w = in.week[size_t(row - kWeekRowMonday)];
            // The closed cell is worked out from the five week cells and not taken from w.closed:
            // one ticked week is enough to tick it.
            bool closed = false;
            for (int k = 0; k < 5; ++k) {
                grdWeek->setText(kWeekColWeek1 + k, row, w.weeks[size_t(k)] ? QStringLiteral("1") : QStringLiteral("0"));
                closed = closed || w.weeks[size_t(k)];
            }
            grdWeek->setText(kWeekColClosed, row, closed ? QStringLiteral("1") : QStringLiteral("0"));
            grdWeek->setText(kWeekColStart1, row, w.start1);
            grdWeek->setText(kWeekColEnd1, row, w.end1);
            grdWeek->setText(kWeekColStart2, row, w.start2);
            grdWeek->setText(kWeekColEnd2, row, w.end2);
        }
    }
    {
        widgets::Grid::PaintGuard guard(*grdCareType);
        // Unlike the list above, this grid takes exactly the number of entries, so no old rows
        // remain to be cleared.
        grdCareType->setRowCount(int(in.care.size()));
        for (int r = 1; r <= int(in.care.size()); ++r) {
            const CareRow& c = in.care.at(r - 1);
            grdCareType->setText(kCareColName, r, c.name);
            grdCareType->setText(kCareColTime, r, c.minutes);
            grdCareType->setText(kCareColId, r, c.careid.isNull() ? QString() : c.careid.toString());
        }
    }
    chkLearn->setChecked(in.learn);
    chkInitDisp->setChecked(in.initDisp);
    chkAppDataPrn->setChecked(in.appDataPrn);
    chkAutoBkup->setChecked(in.autoBkup);
    OptPrnSizef[in.prnSize == 1 ? 1 : 0]->setChecked(true);
    txtBkup->setText(in.bkupDir);
}

// ------------------------------------------------- a collided save ----

void frmSystem::PsubShowCollided(const SystemInput& kept, const SystemInput& storedNow,
                                 const QList<CollidedSetting>& items)
{
    // The values stored now become the new starting point, which cmdSave_Click hands to setLoaded
    // at the next save. Without this the next save would be compared with the outdated values and
    // collide over the same settings again.
    m_loadedInput = std::make_shared<SystemInput>(storedNow);
    PsubSetLoadedPost(storedNow.post);
    PsubShowInput(kept);
    // Comes after the filling, because the marks are placed by what the grids then hold: ids are
    // looked up, empty cells skipped and row counts checked.
    PsubMarkCollided(items);
}

namespace {

// The look of a box that shows a value another desk saved differently.
const QColor kCollidedBack(255, 214, 170);

} // namespace

void frmSystem::PsubMarkCollided(const QList<CollidedSetting>& items)
{
    // Earlier marks must go first. Otherwise the tip and colour of an old mark would be remembered
    // below as the box's own look and come back when the marks are cleared.
    PsubClearCollided();
    if (!m_collidedMarks)
        m_collidedMarks = std::make_unique<CollidedMarks>();
    CollidedMarks& m = *m_collidedMarks;
    if (!m.wired) {
        // Connected once for the life of the window. The handler looks the tip up at the moment it
        // is asked for, so later marks need no new connection; a second connection would answer
        // each request twice.
        for (widgets::Grid* g : {grdWeek, grdRsvBase, grdCareType})
            connect(g, &widgets::Grid::textTipFetch, this, [this, g](int col, int row, widgets::TextTip* tip) {
                const QString text = collidedTip(g, col, row);
                if (text.isEmpty())
                    return;
                tip->text = text;
                tip->show = true;
            });
        m.wired = true;
    }
    auto markBox = [&m](QWidget* box, const QString& tip) {
        if (!box)
            return;
        // The original tip and look are kept at the first mark only. A second mark on the same box
        // adds its line to the tip and must not save the already coloured look.
        if (!m.tips.contains(box)) {
            m.oldTips.insert(box, box->toolTip());
            // A box without a look of its own gets the window's look back.
            m.oldLooks.insert(box, box->testAttribute(Qt::WA_SetPalette) ? box->palette() : QPalette());
        }
        QString& text = m.tips[box];
        text = text.isEmpty() ? tip : text + QLatin1Char('\n') + tip;
        box->setToolTip(text);
        // Group boxes and check boxes get the tip alone; the background colour is for boxes that
        // hold text.
        if (qobject_cast<QLineEdit*>(box) || qobject_cast<QPlainTextEdit*>(box)) {
            QPalette look = box->palette();
            look.setColor(QPalette::Base, kCollidedBack);
            box->setPalette(look);
        }
    };
    auto markCell = [&m](widgets::Grid* g, int col, int row, const QString& tip) {
        // A row or column that is not in the grid is dropped, so callers may pass the result of a
        // lookup without checking it first.
        if (col < 1 || row < 1 || col > g->colCount() || row > g->rowCount())
            return;
        QString& text = m.cells[g][QPoint(col, row)];
        text = text.isEmpty() ? tip : text + QLatin1Char('\n') + tip;
        g->setBackColor(col, row, kCollidedBack);
        m.coloured.append({g, QPoint(col, row)});
    };
    // For a difference that cannot be tied to one row: the tip holds for the whole list, and the
    // filled cells of the given column are coloured. In grdRsvBase the title row is left out.
    auto markList = [this, &m](widgets::Grid* g, int col, const QString& tip) {
        QString& text = m.lists[g];
        text = text.isEmpty() ? tip : text + QLatin1Char('\n') + tip;
        for (int r = g == grdRsvBase ? int(kRbRowFirst) : 1; r <= g->rowCount(); ++r) {
            if (!g->text(col, r).isEmpty()) {
                g->setBackColor(col, r, kCollidedBack);
                m.coloured.append({g, QPoint(col, r)});
            }
        }
    };
    // Keys are lower-case column names, matching the toLower() of the lookup below. A column
    // without an entry gives a null pointer, which markBox ignores.
    QHash<QString, QWidget*> boxes;
    for (const auto& [column, box] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"dentname", txtKnjName},
             {"dentkana", txtKnaName},
             {"dentpost", txtDentPost},
             {"dentadd", txtDentAdd},
             {"denttel", txtDentTel},
             {"dentfax", txtDentFax},
             {"minitime", fraSex},
             {"rsvbasef", fraRsvBase},
             {"rsvstdstr", txtRsvStandard},
             {"carelearn", chkLearn},
             {"initdispf", chkInitDisp},
             {"defprnf", chkAppDataPrn},
             {"prnsizef", fraPrnSize},
             {"autobkupf", chkAutoBkup},
             {"bkupdir", txtBkup}})
        boxes.insert(QString::fromLatin1(column), box);
    for (const CollidedSetting& c : items) {
        // On one line, as every value here is one (a name, a time, a number).
        const QString tip = text::asOneLine(GfncCollidedTip(c.item));
        const QString column = c.column.toLower();
        if (c.table == QLatin1String("SYS_OPE")) {
            markBox(boxes.value(column), tip);
        } else if (c.table == QLatin1String("WEEK")) {
            // The key holds the day number, which is turned into its grid row here. A time column
            // marks its own cell; any other column marks the closed cell and all five week cells,
            // since those are read together.
            const int row = weekRowOfDay(c.key.value(0).toInt());
            const QHash<QString, int> times{{QStringLiteral("start1"), kWeekColStart1},
                                            {QStringLiteral("end1"), kWeekColEnd1},
                                            {QStringLiteral("start2"), kWeekColStart2},
                                            {QStringLiteral("end2"), kWeekColEnd2}};
            if (times.contains(column)) {
                markCell(grdWeek, times.value(column), row, tip);
            } else {
                for (int col = kWeekColClosed; col <= kWeekColWeek5; ++col)
                    markCell(grdWeek, col, row, tip);
            }
        } else if (c.table == QLatin1String("DOCTOR")) {
            // The entry is found by its id, because rows may have moved since loading. The search
            // stops at the first match. With no key, or an id no longer in the grid, row stays -1
            // and the whole list is marked instead.
            int row = -1;
            if (!c.key.isEmpty())
                for (int r = kRbRowFirst; r <= grdRsvBase->rowCount() && row < 0; ++r)
                    if (grdRsvBase->text(kRbColId, r).trimmed() == c.key.value(0).toString())
                        row = r;
            if (row > 0)
                markCell(grdRsvBase, column == QLatin1String("rsvmax") ? kRbColDouji : kRbColName, row, tip);
            else
                markList(grdRsvBase, kRbColName, c.item.name + QStringLiteral("：") + tip);
        } else {
            markList(grdCareType, kCareColName, c.item.name + QStringLiteral("：") + tip);
        }
    }
    // Grids without marks have their tips switched off, so tips left on by an earlier collision do
    // not linger.
    for (widgets::Grid* g : {grdWeek, grdRsvBase, grdCareType})
        g->setTipsEnabled(m.cells.contains(g) || m.lists.contains(g));
}

// Gives boxes and cells back the look they had before PsubMarkCollided. Can be called at any time:
// without marks it does nothing.
void frmSystem::PsubClearCollided()
{
    if (!m_collidedMarks)
        return;
    CollidedMarks& m = *m_collidedMarks;
    for (auto it = m.tips.cbegin(); it != m.tips.cend(); ++it) {
        it.key()->setToolTip(m.oldTips.value(it.key()));
        // For a box that had no look of its own the saved palette is an empty one, and setting
        // that makes the box follow its parent again.
        it.key()->setPalette(m.oldLooks.value(it.key()));
    }
    // A grid may have lost rows since it was marked, and cells that are gone are passed over. An
    // invalid QColor stands for no colour of the cell's own.
    for (const auto& [grid, cell] : m.coloured)
        if (cell.x() <= grid->colCount() && cell.y() <= grid->rowCount())
            grid->setBackColor(cell.x(), cell.y(), QColor());
    for (widgets::Grid* g : {grdWeek, grdRsvBase, grdCareType})
        g->setTipsEnabled(false);
    // The connections outlive the marks, so this flag is carried over the reset. If it were lost,
    // the next collision would connect the grids a second time.
    const bool wired = m.wired;
    m = CollidedMarks();
    m.wired = wired;
}

// Gives an empty string for a box that carries no mark, and also before the first collision.
QString frmSystem::collidedTip(QWidget* box) const
{
    return m_collidedMarks ? m_collidedMarks->tips.value(box) : QString();
}

QString frmSystem::collidedTip(const widgets::Grid* grid, int col, int row) const
{
    if (!m_collidedMarks)
        return {};
    const QString cell = m_collidedMarks->cells.value(grid).value(QPoint(col, row));
    // The tip of the single cell wins over the tip of its list, so a list tip shows on the cells
    // without a mark of their own.
    return cell.isEmpty() ? m_collidedMarks->lists.value(grid) : cell;
}

// True means the input may be saved. The post code is checked first and, when that fails,
// checkInput is not run. An exception is logged and counts as a failed check, so a save cannot go
// on after it.
bool frmSystem::PfncBlnCheckInput()
{
    try {
        if (!PfncBlnCheckPost())
            return false;
        const Refusal r = checkInput(PfncReadInput());
        if (!r)
            return true;
        GfncDlg(kTitle, r.msgNo, r.params);
        return false;
    } catch (const std::exception& e) {
        logFailure("3621", "frmSystem.PfncBlnCheckInput", QString::fromUtf8(e.what()));
        return false;
    }
}

void frmSystem::cmdSave_Click()
{
    // While the outside system's automatic reception is active nothing in the
    // window can be saved.
    if (readOnly() || !cmdSave->isEnabled())
        return;
    try {
        // 1. The list length.
        const SystemInput in = PfncReadInput();
        // A Refusal that converts to true means the input was turned down; it carries the message
        // number and parameters to show.
        if (const Refusal r = checkListLength(in)) {
            GfncDlg(kTitle, r.msgNo, r.params);
            return;
        }

        // 2. The outside system's line.
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        try {
            // Two different kinds of busy: a true result means the line is in use, while a busy
            // error comes from the database itself. Each has its own message, and other errors go
            // on to the outer catch.
            if (settingsSaveLineBusy(*gadoCn)) {
                GfncDlg(kTitle, kMsgLineBusy, {QStringLiteral("設定")});
                return;
            }
        } catch (const db::Error& e) {
            if (!e.busy())
                throw;
            GfncDlg(kTitle, kMsgBusy);
            return;
        }

        // 3, 4. Hourglass, input checks.
        WaitCursor wait;
        // Painted at once and not at the next turn of the event loop, which the work below would
        // hold up.
        repaint();
        if (!PfncBlnCheckInput())
            return;

        // 5-21. The save in one transaction.
        SystemSave save;
        // What the window was last filled with, so that the save can tell this desk's changes from
        // those of other desks.
        if (m_loadedInput)
            save.setLoaded(*m_loadedInput);
        switch (save.save(in, Clock::today())) {
        case SaveResult::Collided: {
            // Nothing written. The window keeps every value this desk typed
            // and shows what other desks changed elsewhere; the box and the
            // marks name the other desk's values, and a second save writes
            // this desk's knowingly.
            wait.restore();
            // A weekday's times are one value: named once with all four
            // times of both desks, and put back whole as typed, so that the
            // next save stores exactly this desk's day.
            SystemInput kept = save.kept();
            QList<CollidedSetting> collided;
            const db::ColumnGroups& groups = db::ColumnGroups::of(QStringLiteral("WEEK"));
            for (CollidedSetting c : save.collided()) {
                const int day = c.key.value(0).toInt();
                // Day 1 to 7 guards the array index below. The column "*" and columns standing
                // alone in their group are passed on unchanged; the rest are times handled as one
                // value.
                if (c.table == QLatin1String("WEEK") && c.column != QLatin1String("*") && day >= 1 && day <= 7
                    && groups.groupOf(c.column).size() > 1) {
                    const size_t i = size_t(weekIndexOfDay(day));
                    const WeekInput& typed = in.week[i];
                    const WeekInput& stored = save.storedNow().week[i];
                    WeekInput& shown = kept.week[i];
                    shown.start1 = typed.start1;
                    shown.end1 = typed.end1;
                    shown.start2 = typed.start2;
                    shown.end2 = typed.end2;
                    // Builds the text for one desk's day. With "09:00" and "12:00" in the morning
                    // and nothing in the afternoon it gives "午前 09:00～12:00 午後 なし". If just one
                    // end is filled, the other side of the "～" stays blank.
                    const auto times = [](const WeekInput& w) {
                        const auto band = [](const QString& a, const QString& b) {
                            return a.isEmpty() && b.isEmpty() ? QStringLiteral("なし") : a + QStringLiteral("～") + b;
                        };
                        return QStringLiteral("午前 %1 午後 %2").arg(band(w.start1, w.end1), band(w.start2, w.end2));
                    };
                    c.item.name = dayName(day) + QStringLiteral("の時間");
                    c.item.stored = times(stored);
                    c.item.typed = times(typed);
                    // If both start1 and end1 of a Monday collided, the first has already added
                    // all four times, so the second is dropped here and no tip is doubled.
                    const bool named = std::any_of(collided.cbegin(), collided.cend(), [&c](const CollidedSetting& k) {
                        return k.item.name == c.item.name;
                    });
                    if (named)
                        continue;
                    // Every time of the day is marked.
                    for (const QString& column : groups.groupOf(c.column)) {
                        CollidedSetting cell = c;
                        cell.column = column;
                        collided << cell;
                    }
                    continue;
                }
                collided << c;
            }
            PsubShowCollided(kept, save.storedNow(), collided);
            QList<CollidedItem> items;
            QStringList names;
            for (const CollidedSetting& c : collided) {
                // The four cells of a day share one name, so the message lists the day once
                // although four cells are marked.
                if (names.contains(c.item.name))
                    continue;
                names << c.item.name;
                items << c.item;
            }
            GfncTellCollided(kTitle, items);
            return;
        }
        case SaveResult::NotShown: {
            // Nothing written: told by name, then the window shows the
            // settings as stored now, to be changed knowingly.
            wait.restore();
            const NotShownEntry& e = save.notShown();
            // The word for the entries as this desk sees them: the typed item name in item mode,
            // or "担当" when it is blank or the mode is by person.
            const QString word = in.rsvBase == 1 && !in.rsvStandard.trimmed().isEmpty() ? in.rsvStandard.trimmed()
                                                                                       : QStringLiteral("担当");
            GfncDlg(kTitle, kMsgNotShown,
                    {word, e.shownName.trimmed(), QString::number(e.drid), word, e.nowName.trimmed(),
                     QStringLiteral("保存")});
            // Fills the window from the database again, so the edits of this desk are given up,
            // unlike after a collision.
            fncBlnSetDate();
            return;
        }
        case SaveResult::Declined:
            // No restore() is needed where nothing more is shown: the destructor of wait gives the
            // pointer back on return.
            return;  // a question answered with No: nothing written
        case SaveResult::Refused:
            // Nothing written; the edits stay for after the daily closing.
            wait.restore();
            GfncDlg(kTitle, kMsgVisitsNotClosed, {save.refusedDay().toString(QStringLiteral("yyyy年MM月dd日"))});
            return;
        case SaveResult::Busy:
            wait.restore();
            GfncDlg(kTitle, kMsgBusy);
            return;
        case SaveResult::Failed:
            return;  // rolled back and logged
        case SaveResult::Unconfirmed:
            return;  // told what to look at; the edits stay
        case SaveResult::Saved:
            // Set for an ordinary save alone; a first setup goes on to the steps below without it.
            gblnSettingChanged = true;
            DailyClosing::forgetFailures();
            break;
        case SaveResult::FirstSetup:
            break;
        }

        // The bookings the rebuild took away, for printing.
        wait.restore();
        PfncShowRemovedReservations(save.removed(), this);
        // The bookings it left as stored because their day reads as none.
        const QString unread = PfncUnreadReservationsText(save.unread());
        if (!unread.isEmpty())
            msgbox::show(unread, 48, kTitle);

        // E1, E2. The window shows what is stored; confirm.
        if (fncBlnSetDate() == -1)
            GfncDlg(kTitle, kMsgSaved);
    } catch (const db::Error& e) {
        logFailure("3620", "frmSystem.cmdSave_Click", e.text());
    } catch (const std::exception& e) {
        logFailure("3620", "frmSystem.cmdSave_Click", QString::fromUtf8(e.what()));
    }
}
