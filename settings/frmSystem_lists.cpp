// The settings window's two lists: the doctors or items (grdRsvBase) and the
// care types (grdCareType), their buttons and the rules that enable them. The
// lists are working copies; nothing here touches the database.

#include "settings/frmSystem.h"

#include "common/mdlGlobal.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/wholetext.h"
#include "settings/frmCareTypeRg.h"
#include "settings/frmDrRegist.h"
#include "settings/frmSystem_p.h"

#include <QComboBox>
#include <QPushButton>
#include <QScopedValueRollback>

namespace {

// A count index cell: empty counts as 0.
int countIndex(const QString& text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int i = text.toInt(&ok);
    // toInt gives 0 for unreadable text, so ok is needed to tell that from a real 0. "3" gives 3,
    // while "12" and "x" throw. The throw keeps a bad index away from PVstrDouji and ends the
    // calling handler in its catch.
    if (!ok || i < 0 || i > 9)
        throw std::runtime_error("count index out of range");
    return i;
}

} // namespace

// One hook serves the whole process and starts empty. It is returned by reference so that it can
// be set and reset from outside.
std::function<void(QDialog&)>& frmSystem::dialogHook()
{
    static std::function<void(QDialog&)> hook;
    return hook;
}

// With a hook set, exec is never called and the hook itself has to work the dialog and close it.
// The handlers below ignore the returned code: they read the outcome from the grid or from
// GfncGetCareRgRet.
int frmSystem::showListDialog(QDialog& dlg)
{
    if (const auto& hook = dialogHook()) {
        hook(dlg);
        return dlg.result();
    }
    return dlg.exec();
}

// Call once, after the buttons exist; a repeated call would make each click run its handler twice.
void frmSystem::PsubWireLists()
{
    connect(cmdRsvBaseADD, &QPushButton::clicked, this, &frmSystem::cmdRsvBaseADD_Click);
    connect(cmdRsvBaseMOD, &QPushButton::clicked, this, &frmSystem::cmdRsvBaseMOD_Click);
    connect(cmdRsvBaseDEL, &QPushButton::clicked, this, &frmSystem::cmdRsvBaseDEL_Click);
    connect(cmdRsvBaseUP, &QPushButton::clicked, this, &frmSystem::cmdRsvBaseUP_Click);
    connect(cmdRsvBaseDOWN, &QPushButton::clicked, this, &frmSystem::cmdRsvBaseDOWN_Click);
    connect(cmdCareTypeADD, &QPushButton::clicked, this, &frmSystem::cmdCareTypeADD_Click);
    connect(cmdCareTypeMOD, &QPushButton::clicked, this, &frmSystem::cmdCareTypeMOD_Click);
    connect(cmdCareTypeDEL, &QPushButton::clicked, this, &frmSystem::cmdCareTypeDEL_Click);
    connect(cmdCareTypeUP, &QPushButton::clicked, this, &frmSystem::cmdCareTypeUP_Click);
    connect(cmdCareTypeDOWN, &QPushButton::clicked, this, &frmSystem::cmdCareTypeDOWN_Click);
}

// --------------------------------------------------------- button state ----

bool frmSystem::rsvBaseRowEmpty(int row) const
{
    // The name alone decides whether a row is in use, so an entry must have a name to be counted,
    // moved or deleted.
    return grdRsvBase->text(kRbColName, row).isEmpty();
}

// Enables all five buttons first and then switches off what does not apply, so the result depends
// only on the list and the given row, not on the state before.
void frmSystem::PfncChkDrEdBtn(int row)
{
    try {
        for (QPushButton* b : {cmdRsvBaseADD, cmdRsvBaseMOD, cmdRsvBaseDEL, cmdRsvBaseUP, cmdRsvBaseDOWN})
            b->setEnabled(true);
        // Entries fill the list from the top without gaps, because ADD takes the first free row
        // and DEL moves the rest up. An empty first row therefore means an empty list, where only
        // ADD makes sense.
        if (rsvBaseRowEmpty(kRbRowFirst)) {
            for (QPushButton* b : {cmdRsvBaseMOD, cmdRsvBaseDEL, cmdRsvBaseUP, cmdRsvBaseDOWN})
                b->setEnabled(false);
            return;
        }
        const int last = grdRsvBase->rowCount();
        bool free = false;
        for (int r = kRbRowFirst; r <= last && !free; ++r)
            free = rsvBaseRowEmpty(r);
        // The list has a fixed length, so ADD ends when no free row is left.
        if (!free)
            cmdRsvBaseADD->setEnabled(false);
        if (row == kRbRowFirst)
            cmdRsvBaseUP->setEnabled(false);
        // Must return before the next test, which would otherwise read a row below the grid.
        if (row >= last) {
            cmdRsvBaseDOWN->setEnabled(false);
            return;
        }
        // The last filled entry cannot move down into the free rows, as that would leave a gap.
        if (rsvBaseRowEmpty(row + 1))
            cmdRsvBaseDOWN->setEnabled(false);
    } catch (const std::exception& e) {
        systemui::logError("3642", "frmSystem.PfncChkDrEdBtn", e);
    }
}

// Moves the cursor without running grdRsvBase_LeaveCell, which would refuse an empty cell such as
// the first one of an empty list. That rule also sets the buttons, so callers follow up with
// PfncChkDrEdBtn.
void frmSystem::cmdRsvBaseActiveCel(int col, int row)
{
    try {
        QScopedValueRollback<bool> quiet(m_programMove, true);
        grdRsvBase->setActiveCell(col, row);
    } catch (const std::exception& e) {
        systemui::logError("3649", "frmSystem.cmdRsvBaseActiveCel", e);
    }
}

// Works like PfncChkDrEdBtn, but this list grows as needed, so ADD is always left enabled. With a
// single row both the UP and the DOWN test apply.
void frmSystem::PfncChkCareTypeBtn(int row)
{
    try {
        for (QPushButton* b : {cmdCareTypeADD, cmdCareTypeMOD, cmdCareTypeDEL, cmdCareTypeUP, cmdCareTypeDOWN})
            b->setEnabled(true);
        const int rows = grdCareType->rowCount();
        if (row == 1)
            cmdCareTypeUP->setEnabled(false);
        if (row == rows)
            cmdCareTypeDOWN->setEnabled(false);
        // Callers pass row 1 for an empty list, which matches the UP test but not the DOWN test,
        // so this case is handled on its own.
        if (rows == 0) {
            for (QPushButton* b : {cmdCareTypeMOD, cmdCareTypeDEL, cmdCareTypeUP, cmdCareTypeDOWN})
                b->setEnabled(false);
        }
    } catch (const std::exception& e) {
        systemui::logError("3661", "frmSystem.PfncChkCareTypeBtn", e);
    }
}

// As in cmdRsvBaseActiveCel, the leave rule is skipped and the caller sets the buttons afterwards.
void frmSystem::cmdCareTypeActiveCel(int col, int row)
{
    try {
        QScopedValueRollback<bool> quiet(m_programMove, true);
        grdCareType->setActiveCell(col, row);
    } catch (const std::exception& e) {
        systemui::logError("3660", "frmSystem.cmdCareTypeActiveCel", e);
    }
}

// ------------------------------------------------- doctor or item list ----

namespace {

// The list's active row; the first entry row while the grid has none.
int activeListRow(const widgets::Grid& g, int first)
{
    // The fallback row need not hold an entry, so callers still check the range or the name.
    return g.activeRow() > 0 ? g.activeRow() : first;
}

} // namespace

// The first free row is handed to the dialog, which fills it through this window. Whether
// something was registered shows only in the row: if it still has no name, the entry was given up
// and nothing else is written.
void frmSystem::cmdRsvBaseADD_Click()
{
    try {
        // 0 stands for "no free row", which works because grid rows count from 1.
        int row = 0;
        for (int r = kRbRowFirst; r <= grdRsvBase->rowCount() && row == 0; ++r) {
            if (rsvBaseRowEmpty(r))
                row = r;
        }
        if (row != 0) {
            frmDrRegist dlg(*this, row);
            dlg.txtDrName->setText(QString());
            dlg.cboDouji->setCurrentIndex(0);
            showListDialog(dlg);
            if (!rsvBaseRowEmpty(row)) {
                // The title takes one row, so the entry in row 4 gets number 3.
                grdRsvBase->setText(kRbColDispNo, row, QString::number(row - 1));
                // A new entry starts unmarked; renaming, deleting above it or swapping it sets the
                // mark to "1".
                grdRsvBase->setText(kRbColChg, row, QStringLiteral("0"));
                // The count is kept as an index and its wording is looked up in PVstrDouji, so the
                // two columns must be written together.
                const int i = countIndex(grdRsvBase->text(kRbColCount, row));
                grdRsvBase->setText(kRbColDouji, row, PVstrDouji[i]);
                // PVlngChairNum follows the number of items, so it changes only under the item
                // basis; cmdRsvBaseDEL_Click takes the one off again.
                if (selectedRsvBase() == 1)
                    ++PVlngChairNum;
            }
        }
        // Adding does not move the cursor, so the buttons are set for the row that was active
        // before.
        PfncChkDrEdBtn(activeListRow(*grdRsvBase, kRbRowFirst));
    } catch (const std::exception& e) {
        systemui::logError("3643", "frmSystem.cmdRsvBaseADD_Click", e);
    }
}

void frmSystem::cmdRsvBaseMOD_Click()
{
    try {
        const int row = activeListRow(*grdRsvBase, kRbRowFirst);
        if (row < kRbRowFirst || rsvBaseRowEmpty(row))
            return;
        // Both values are taken before the dialog opens, because it writes to these same cells and
        // the comparison below needs the old ones.
        const QString oldName = grdRsvBase->text(kRbColName, row);
        const QString oldCount = grdRsvBase->text(kRbColCount, row);
        {
            frmDrRegist dlg(*this, row);
            widgets::setStoredText(dlg.txtDrName, oldName);
            dlg.cboDouji->setCurrentIndex(countIndex(oldCount));
            showListDialog(dlg);
        }
        // Read back from the grid, since the dialog's return code is not used. Example: a new name
        // with the count left at 2 sets the mark, while a count changed from 2 to 3 does not set
        // it here.
        const QString newCount = grdRsvBase->text(kRbColCount, row);
        grdRsvBase->setText(kRbColDouji, row, PVstrDouji[countIndex(newCount)]);
        // A rename under an unchanged count marks the entry; counts reach the
        // save through column 6.
        if (!oldCount.isEmpty() && !newCount.isEmpty() && oldCount == newCount
            && grdRsvBase->text(kRbColName, row) != oldName)
            grdRsvBase->setText(kRbColChg, row, QStringLiteral("1"));
        PfncChkDrEdBtn(activeListRow(*grdRsvBase, kRbRowFirst));
    } catch (const std::exception& e) {
        systemui::logError("3645", "frmSystem.cmdRsvBaseMOD_Click", e);
    }
}

// Example: rows 2 to 5 hold numbers 1 to 4 and row 3 is deleted. Rows 4 and 5 move up to 3 and 4,
// their numbers 3 and 4 become 2 and 3, and both are marked as changed.
void frmSystem::cmdRsvBaseDEL_Click()
{
    try {
        const int row = activeListRow(*grdRsvBase, kRbRowFirst);
        if (row < kRbRowFirst || rsvBaseRowEmpty(row))
            return;
        // Remembered before the rows move, so the cursor can return to the same column.
        const int col = grdRsvBase->activeCol() > 0 ? grdRsvBase->activeCol() : int(kRbColId);
        if (selectedRsvBase() == 1)
            --PVlngChairNum;
        // The rows below move up; the list keeps its length with a free row at the end.
        const int rows = grdRsvBase->rowCount();
        {
            widgets::Grid::PaintGuard guard(*grdRsvBase);
            // Deleting shortens the grid by one. Setting the old length again brings a last row
            // back, and clearing it makes sure it counts as free.
            grdRsvBase->deleteRows(row, 1);
            grdRsvBase->setRowCount(rows);
            grdRsvBase->clearText(kRbColId, rows, kRbCols, rows);
            // Starts at the deleted position, which now holds the next entry, and ends at the
            // first free row. When the last entry was deleted there is nothing to renumber.
            for (int r = row; r <= rows && !rsvBaseRowEmpty(r); ++r) {
                grdRsvBase->setText(kRbColDispNo, r,
                                    QString::number(grdRsvBase->text(kRbColDispNo, r).toInt() - 1));
                grdRsvBase->setText(kRbColChg, r, QStringLiteral("1"));
            }
        }
        // If the last entry went, the cursor moves up to the one before it. Otherwise it stays in
        // its row, on the entry that moved up; in an emptied list it rests on the first row.
        if (rsvBaseRowEmpty(row) && row != kRbRowFirst)
            cmdRsvBaseActiveCel(kRbColId, row - 1);
        else
            cmdRsvBaseActiveCel(rsvBaseRowEmpty(row) ? int(kRbColId) : col, row);
        PfncChkDrEdBtn(activeListRow(*grdRsvBase, kRbRowFirst));
    } catch (const std::exception& e) {
        systemui::logError("3644", "frmSystem.cmdRsvBaseDEL_Click", e);
    }
}

void frmSystem::cmdRsvBaseUP_Click()
{
    try {
        const int row = activeListRow(*grdRsvBase, kRbRowFirst);
        // The first entry has none above it but the title, which must not be swapped.
        if (row <= kRbRowFirst || rsvBaseRowEmpty(row))
            return;
        PfncRawSwap(row, row - 1);
        // The cursor follows the moved entry, so pressing the button repeatedly carries the same
        // entry further.
        cmdRsvBaseActiveCel(kRbColId, row - 1);
        PfncChkDrEdBtn(activeListRow(*grdRsvBase, kRbRowFirst));
    } catch (const std::exception& e) {
        systemui::logError("3646", "frmSystem.cmdRsvBaseUP_Click", e);
    }
}

void frmSystem::cmdRsvBaseDOWN_Click()
{
    try {
        const int row = activeListRow(*grdRsvBase, kRbRowFirst);
        // The order of the tests matters: the row below is read only once it is known to lie
        // within the grid.
        if (row < kRbRowFirst || row >= grdRsvBase->rowCount() || rsvBaseRowEmpty(row + 1))
            return;
        PfncRawSwap(row, row + 1);
        cmdRsvBaseActiveCel(kRbColId, row + 1);
        PfncChkDrEdBtn(activeListRow(*grdRsvBase, kRbRowFirst));
    } catch (const std::exception& e) {
        systemui::logError("3647", "frmSystem.cmdRsvBaseDOWN_Click", e);
    }
}

// Exchanges two entries cell by cell; id and count move along with the name. Both rows are marked,
// since each now holds another entry under its number.
void frmSystem::PfncRawSwap(int rowA, int rowB)
{
    try {
        // The display number stays with its row: the order is the row order.
        for (int col : {int(kRbColName), int(kRbColDouji), int(kRbColId), int(kRbColCount)}) {
            // One value is held back, because the next line overwrites its cell.
            const QString a = grdRsvBase->text(col, rowA);
            grdRsvBase->setText(col, rowA, grdRsvBase->text(col, rowB));
            grdRsvBase->setText(col, rowB, a);
        }
        grdRsvBase->setText(kRbColChg, rowA, QStringLiteral("1"));
        grdRsvBase->setText(kRbColChg, rowB, QStringLiteral("1"));
    } catch (const std::exception& e) {
        systemui::logError("3648", "frmSystem.PfncRawSwap", e);
    }
}

// ------------------------------------------------------- care-type list ----

void frmSystem::cmdCareTypeADD_Click()
{
    try {
        const int last = grdCareType->rowCount();
        if (last > 0)
            grdCareType->setTopRow(last);
        grdCareType->setRowCount(last + 1);
        const int row = last + 1;
        // The dialog closed by its frame counts as not registered.
        GfncLetCareRgRet(2);
        {
            frmCareTypeRg dlg(*this, row);
            dlg.txtCareName->setText(QString());
            showListDialog(dlg);
        }
        // The value 2 set above is still there unless the dialog changed it. The row removed is
        // the last one, so no other entry shifts. A first entry gets the cursor, as an empty grid
        // had no active row.
        if (GfncGetCareRgRet() == 2)
            grdCareType->deleteRows(row, 1);
        else if (grdCareType->activeRow() <= 0)
            cmdCareTypeActiveCel(kCareColName, 1);
        PfncChkCareTypeBtn(activeListRow(*grdCareType, 1));
    } catch (const std::exception& e) {
        systemui::logError("3656", "frmSystem.cmdCareTypeADD_Click", e);
    }
}

void frmSystem::cmdCareTypeMOD_Click()
{
    try {
        // An empty list gives row 1 here, which the range test then refuses.
        const int row = activeListRow(*grdCareType, 1);
        if (row < 1 || row > grdCareType->rowCount())
            return;
        {
            frmCareTypeRg dlg(*this, row);
            widgets::setStoredText(dlg.txtCareName, grdCareType->text(kCareColName, row));
            // A stored length that the frame length does not offer is added
            // to the list in its place, so the row can still be changed.
            const QString minutes = grdCareType->text(kCareColTime, row).trimmed();
            // An empty time selects the first length; findText gives -1 for a length that is not
            // offered.
            int index = minutes.isEmpty() ? 0 : dlg.cboCareTime->findText(minutes);
            if (index < 0) {
                const int value = minutes.toInt();
                index = 0;
                // Finds the first offered length not below the stored one; the list must be
                // ascending. With 15, 30 and 45 offered, a stored 20 stops at index 1 and goes
                // between 15 and 30. A stored 60 goes to the end.
                while (index < dlg.cboCareTime->count() && dlg.cboCareTime->itemText(index).toInt() < value)
                    ++index;
                dlg.cboCareTime->insertItem(index, minutes);
            }
            dlg.cboCareTime->setCurrentIndex(index);
            // The row was handed to the dialog, so nothing is copied back here.
            showListDialog(dlg);
        }
        PfncChkCareTypeBtn(activeListRow(*grdCareType, 1));
    } catch (const std::exception& e) {
        systemui::logError("3658", "frmSystem.cmdCareTypeMOD_Click", e);
    }
}

void frmSystem::cmdCareTypeDEL_Click()
{
    try {
        const int rows = grdCareType->rowCount();
        if (rows == 0)
            return;
        // Limited to the last row, in case the active row lies beyond the end of the list.
        const int row = std::min(activeListRow(*grdCareType, 1), rows);
        // Example: deleting row 4 of 4 puts the cursor on row 3, while deleting row 2 keeps it on
        // row 2, now the next care type. If the list is empty afterwards, no cell is activated and
        // only ADD stays enabled.
        grdCareType->deleteRows(row, 1);
        // The active row stays within the list.
        if (grdCareType->rowCount() > 0)
            cmdCareTypeActiveCel(kCareColName, std::min(row, grdCareType->rowCount()));
        PfncChkCareTypeBtn(activeListRow(*grdCareType, 1));
    } catch (const std::exception& e) {
        systemui::logError("3657", "frmSystem.cmdCareTypeDEL_Click", e);
    }
}

void frmSystem::cmdCareTypeUP_Click()
{
    try {
        const int row = activeListRow(*grdCareType, 1);
        // The first row has nothing above it, and a row beyond the end holds no care type to move.
        if (row <= 1 || row > grdCareType->rowCount())
            return;
        PfncCareTypeRawSwap(row, row - 1);
        // Moves the cursor along with the care type, then the buttons are set for its new row.
        cmdCareTypeActiveCel(kCareColName, row - 1);
        PfncChkCareTypeBtn(activeListRow(*grdCareType, 1));
    } catch (const std::exception& e) {
        systemui::logError("3654", "frmSystem.cmdCareTypeUP_Click", e);
    }
}

void frmSystem::cmdCareTypeDOWN_Click()
{
    try {
        const int row = activeListRow(*grdCareType, 1);
        // The last row has no lower neighbour. An empty list is caught as well: the fallback row 1
        // is not below a row count of 0.
        if (row < 1 || row >= grdCareType->rowCount())
            return;
        PfncCareTypeRawSwap(row, row + 1);
        cmdCareTypeActiveCel(kCareColName, row + 1);
        PfncChkCareTypeBtn(activeListRow(*grdCareType, 1));
    } catch (const std::exception& e) {
        systemui::logError("3655", "frmSystem.cmdCareTypeDOWN_Click", e);
    }
}

// The id moves with its name and time, so each care type keeps its identity and only the order
// changes. Unlike PfncRawSwap, no change mark is written.
void frmSystem::PfncCareTypeRawSwap(int rowA, int rowB)
{
    try {
        for (int col : {int(kCareColName), int(kCareColTime), int(kCareColId)}) {
            const QString a = grdCareType->text(col, rowA);
            grdCareType->setText(col, rowA, grdCareType->text(col, rowB));
            grdCareType->setText(col, rowB, a);
        }
    } catch (const std::exception& e) {
        systemui::logError("3659", "frmSystem.PfncCareTypeRawSwap", e);
    }
}
