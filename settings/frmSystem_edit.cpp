// The settings window's editing rules: the weekly pattern grid, the
// reservation basis switch, the item word, the frame length, the postal code
// and the kana reading.

#include "settings/frmSystem.h"

#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/mdlCOM.h"
#include "common/telephone.h"
#include "platform/widgets/maskbox.h"
#include "common/mdlUtility.h"
#include "platform/widgets/grid.h"
#include "platform/text/charclass.h"
#include "patient/ptSave.h"
#include "platform/widgets/textarea.h"
#include "platform/widgets/textbox.h"
#include "settings/frmSystem_p.h"
#include "settings/systemSave.h"

#include <QButtonGroup>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>

namespace {

// The lookup is a function-local static, so it is built on first use and shared by every settings
// window of the process. It starts as an empty function, which txtDentPost_LostFocus tests for.
// Callers get a reference, so assigning through it replaces the shared copy.
frmSystem::PostalLookup& postalLookup()
{
    static frmSystem::PostalLookup lookup;
    return lookup;
}

// The Windows key code of Delete, as the key rules compare it.
constexpr int kVkDelete = 46;

// One character outside the two kana sets refuses the whole string. An empty string is refused
// too: the loop alone would accept it, and an empty composition would then wipe the reading that
// ReadingWatcher remembers.
bool allKana(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (!text::isHiragana(c.unicode()) && !text::isKatakana(c.unicode()))
            return false;
    }
    return true;
}

// The reading of what the input method converts in a box: the last kana
// composition before a text is committed (or the committed text itself when
// it is kana), delivered in half-width katakana when the text is committed.
class ReadingWatcher : public QObject {
public:
    // The parent owns the watcher through Qt's object tree, so the callback may capture that
    // parent. The callback must not be empty, because it is called without a test.
    ReadingWatcher(QObject* parent, std::function<void(const QString&)> deliver)
        : QObject(parent), m_deliver(std::move(deliver))
    {
    }

protected:
    // The filter only listens: the event goes on to the box. Example: composing やまだ stores that
    // reading, converting it to 山田 leaves it alone because kanji is not kana, and committing 山田
    // delivers the reading in half-width katakana.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::InputMethod) {
            const auto* im = static_cast<QInputMethodEvent*>(event);
            // This runs before the commit test, so a composition that has already turned into
            // kanji cannot replace the last kana one.
            if (allKana(im->preeditString()))
                m_reading = im->preeditString();
            if (!im->commitString().isEmpty()) {
                // Text committed as kana is its own reading and wins over the remembered one.
                const QString reading = allKana(im->commitString()) ? im->commitString() : m_reading;
                // Cleared before delivery, so a later commit without a kana composition of its own
                // does not deliver the old reading again.
                m_reading.clear();
                if (!reading.isEmpty())
                    m_deliver(text::toHalfWidth(reading, text::Conversions(text::Convert::Katakana)
                                                             | text::Convert::Hiragana));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QString&)> m_deliver;
    QString m_reading;
};

} // namespace

void frmSystem::setPostalLookup(PostalLookup lookup)
{
    // This takes effect at once for windows already open, since they share the one lookup. Passing
    // an empty function switches the lookup off.
    postalLookup() = std::move(lookup);
}

// Call this once per window, after the widgets and both button groups exist. A second call would
// connect the lambdas again and each rule would run twice per signal.
void frmSystem::PsubWireEdit()
{
    // The signal does not carry the tick's state, so it is read back from the cell; any text other
    // than "1" counts as unticked.
    connect(grdWeek, &widgets::Grid::buttonClicked, this, [this](int col, int row) {
        grdWeek_ButtonClicked(col, row, grdWeek->text(col, row) == QStringLiteral("1") ? 1 : 0);
    });
    // Moves made by the program set m_programMove and skip the rule. Without that test, the jump
    // in grdWeek_LeaveCell would call the rule again from inside itself.
    connect(grdWeek, &widgets::Grid::leaveCell, this, [this](int col, int row, int newCol, int newRow, bool* cancel) {
        if (!m_programMove)
            grdWeek_LeaveCell(col, row, newCol, newRow, *cancel);
    });
    // The rule gets a copy of the key with Qt's Delete translated to the Windows code. Only a
    // zeroed key is written back, so the translated code never reaches the grid.
    connect(grdWeek, &widgets::Grid::keyDown, this, [this](int* key, Qt::KeyboardModifiers mods) {
        int code = *key == Qt::Key_Delete ? kVkDelete : *key;
        grdWeek_KeyDown(code, int(mods));
        if (code == 0)
            *key = 0;
    });
    connect(grdRsvBase, &widgets::Grid::leaveCell, this,
            [this](int col, int row, int newCol, int newRow, bool* cancel) {
                if (!m_programMove)
                    grdRsvBase_LeaveCell(col, row, newCol, newRow, *cancel);
            });
    connect(grdCareType, &widgets::Grid::leaveCell, this,
            [this](int col, int row, int newCol, int newRow, bool* cancel) {
                if (!m_programMove)
                    grdCareType_LeaveCell(col, row, newCol, newRow, *cancel);
            });
    // An option's rule runs whenever its selection changes, by a click or by
    // the program.
    connect(m_grpRsvBase, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            optRsvBaseF_Click(id);
    });
    connect(m_grpMiniTime, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            optMiniTime_Click(id);
    });
    connect(cmdDetermine, &QPushButton::clicked, this, &frmSystem::cmdDetermine_Click);
    // Only typing marks the postal code as changed: the window's own fills
    // (the load, a collided save) look nothing up.
    connect(txtDentPost, &QLineEdit::textEdited, this, &frmSystem::txtDentPost_Change);
    // A code typed in part is refused on leaving the box (and before any
    // press of the window's buttons); only a code taken is looked up.
    txtDentPost->setEntryCheck([this](const QString&) {
        return PfncPostTaken() ? QString()
                               : QStringLiteral("郵便番号が正しくありません。\n7桁の数字で入力してください（例: 160-0023）。");
    });
    connect(txtDentPost, &widgets::MaskBox::lostFocus, this, &frmSystem::txtDentPost_LostFocus);
    // The entry is passed on by reference, so an accepted time goes back to the grid in its normal
    // form, not as typed.
    grdWeek->setEntryCheck([this](int col, int row, QString* text) { return PfncTakeWeekTime(col, row, *text); });
    connect(grdWeek, &widgets::Grid::entryRefused, this,
            [this](int col, int row, const QString&) { grdWeek_EntryRefused(col, row); });
    txtKnjName->installEventFilter(
        new ReadingWatcher(this, [this](const QString& reading) { txtKnjName_Furigana(reading); }));
}

// ---------------------------------------------------------- weekly grid ----

void frmSystem::grdWeek_ButtonClicked(int Col, int Row, int ButtonDown)
{
    // Writing ticks below may raise the grid's signal again. The guard makes such a nested call
    // return, so Closed and the weeks cannot keep setting each other.
    if (m_weekGuard)
        return;
    m_weekGuard = 1;
    try {
        if (Col == kWeekColClosed) {
            // Closed ticks or clears every week of the weekday.
            for (int c = kWeekColWeek1; c <= kWeekColWeek5; ++c)
                grdWeek->setText(c, Row, QString::number(ButtonDown));
        } else if (Col >= kWeekColWeek1 && Col <= kWeekColWeek5) {
            // Closed is ticked exactly while some week is.
            bool any = false;
            // The loop stops at the first ticked week, and both an empty cell and "0" count as
            // unticked. Weeks of "", "0", "1" stop at the third and tick Closed; clearing that
            // last tick clears Closed as well.
            for (int c = kWeekColWeek1; c <= kWeekColWeek5 && !any; ++c) {
                const QString v = grdWeek->text(c, Row);
                any = !v.isEmpty() && v != QStringLiteral("0");
            }
            grdWeek->setText(kWeekColClosed, Row, any ? QStringLiteral("1") : QStringLiteral("0"));
        }
    } catch (const std::exception& e) {
        systemui::logError("3610", "frmSystem.grdWeek_ButtonClicked", e);
    }
    // Released after the catch, so a logged error does not leave the rule switched off for the
    // rest of the window's life.
    m_weekGuard = 0;
}

// Keeps the cursor off the title, the label and the separator columns. The order of the branches
// matters: the particular jumps come first, and the general refusal of label and separators takes
// what they leave. PVintWeekCol and PVintWeekRow follow the cursor for grdWeek_KeyDown.
void frmSystem::grdWeek_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel)
{
    try {
        auto goTo = [&](int c, int r) {
            {
                // The flag silences the leave rule during the move. The rollback restores its
                // earlier value even if the move throws.
                QScopedValueRollback<bool> quiet(m_programMove, true);
                grdWeek->setActiveCell(c, r);
            }
            // The cursor has already been put where it belongs, so the grid's own move onto the
            // separator or label must be dropped.
            Cancel = true;
            PVintWeekCol = static_cast<qint16>(c);
            PVintWeekRow = static_cast<qint16>(r);
        };
        // Tested first, so that no jump below can end in the title row.
        if (NewRow == kWeekRowTitle) {
            Cancel = true;
        } else if (NewCol == kWeekColSep1 && Col == kWeekColStart1) {
            // From the first start time, a step onto the separator goes on to the first end time.
            // The branches below do the same for the second pair and for the way back.
            goTo(kWeekColEnd1, NewRow);
        } else if (NewCol == kWeekColSep2 && Col == kWeekColStart2) {
            goTo(kWeekColEnd2, NewRow);
        } else if (NewCol == kWeekColSep1 && Col == kWeekColEnd1) {
            goTo(kWeekColStart1, NewRow);
        } else if (NewCol == kWeekColSep2 && Col == kWeekColEnd2) {
            goTo(kWeekColStart2, NewRow);
        } else if (NewRow - Row == 1 && Col == kWeekColEnd2 && NewCol == kWeekColLabel) {
            // Stepping on from the last time of a day reaches the next row's label, and the cursor
            // goes to that day's Closed cell instead.
            goTo(kWeekColClosed, NewRow);
        } else if (NewRow > kWeekRowMonday && NewRow == Row && Col == kWeekColClosed && NewCol == kWeekColLabel) {
            // The reverse step: going back from Closed lands on the last time of the day above.
            // Monday has no day above it, so there the move falls through to the refusal below.
            goTo(kWeekColEnd2, NewRow - 1);
        } else if (NewCol == kWeekColLabel || NewCol == kWeekColSep1 || NewCol == kWeekColSep2) {
            Cancel = true;
        } else {
            PVintWeekCol = static_cast<qint16>(NewCol);
            PVintWeekRow = static_cast<qint16>(NewRow);
        }
    } catch (const std::exception& e) {
        systemui::logError("3612", "frmSystem.grdWeek_LeaveCell", e);
    }
}

// Delete empties a time cell without opening it for editing. The cell is the one last recorded in
// PVintWeekCol and PVintWeekRow, so each place that moves the cursor by rule must keep those two
// up to date.
void frmSystem::grdWeek_KeyDown(int& KeyCode, int Shift)
{
    try {
        const bool timeCol = PVintWeekCol == kWeekColStart1 || PVintWeekCol == kWeekColEnd1
                             || PVintWeekCol == kWeekColStart2 || PVintWeekCol == kWeekColEnd2;
        if (PVintWeekRow >= kWeekRowMonday && PVintWeekRow <= kWeekRowSunday && timeCol && KeyCode == kVkDelete)
            grdWeek->setText(PVintWeekCol, PVintWeekRow, QString());
    } catch (const std::exception& e) {
        systemui::logError("3611", "frmSystem.grdWeek_KeyDown", e);
    }
}

// Returns false to refuse the entry. Cells outside the four time columns and the seven weekdays
// are accepted unchanged. Text is rewritten only on success, so a refused entry keeps what was
// typed.
bool frmSystem::PfncTakeWeekTime(int Col, int Row, QString& Text)
{
    const bool timeCol = Col == kWeekColStart1 || Col == kWeekColEnd1 || Col == kWeekColStart2 || Col == kWeekColEnd2;
    if (!timeCol || Row < kWeekRowMonday || Row > kWeekRowSunday)
        return true;
    // Blanks alone mean no time, and are stored as an empty string so that the cell counts as
    // empty.
    if (Text.trimmed().isEmpty()) {
        Text = QString();
        return true;
    }
    const QString time = GfncNormalTime(Text);
    if (time.isEmpty())
        return false;
    Text = time;
    return true;
}

void frmSystem::grdWeek_EntryRefused(int Col, int Row)
{
    // The index picks the input's name from kWeekTimeInputs, so these cases must keep the order of
    // that table. Other columns return, since PfncTakeWeekTime never refuses them.
    int index = -1;
    switch (Col) {
    case kWeekColStart1: index = 0; break;
    case kWeekColEnd1: index = 1; break;
    case kWeekColStart2: index = 2; break;
    case kWeekColEnd2: index = 3; break;
    default: return;
    }
    // The grid has made the cell the active cell again; the window goes on
    // from there (a window closed meanwhile has nothing to tell).
    if (grdWeek->activeCol() == Col && grdWeek->activeRow() == Row) {
        PVintWeekCol = static_cast<qint16>(Col);
        PVintWeekRow = static_cast<qint16>(Row);
    }
    if (!isVisible())
        return;
    GfncDlg(QStringLiteral("基本設定"), 16,
            {settingsave::dayName(dayOfWeekRow(Row)) + QStringLiteral("の") + QString::fromUtf8(settingsave::kWeekTimeInputs[index])});
}

// ----------------------------------------------------- basis and lists ----

int frmSystem::selectedRsvBase() const
{
    // The id is -1 while no option is ticked. The list rules compare it with 1, so no choice is
    // treated like the doctor basis.
    return m_grpRsvBase->checkedId();
}

int frmSystem::selectedMiniTime() const
{
    return m_grpMiniTime->checkedId();
}

// Rebuilds the list for the chosen basis: 0 lists doctors, 1 lists items. Changing the basis
// clears the grid, so entries edited but not saved are dropped even when the user switches back.
void frmSystem::optRsvBaseF_Click(int Index)
{
    try {
        // 1. The stored basis and item count.
        RecordsetPtr sys = systemui::openRead(QStringLiteral("SELECT SYS_OPE.* FROM SYS_OPE;"));
        // Thrown before the grid is touched, so without a settings row the list stays as it was
        // and the error is logged.
        if (sys->eof())
            throw std::runtime_error("SYS_OPE has no row");
        const QVariant storedBase = sys->value(QStringLiteral("rsvbasef"));
        const QVariant storedChairs = sys->value(QStringLiteral("chairnum"));
        GfncCloseRecordset(sys);

        // 2. An empty list of maxdrnum entries.
        grdRsvBase->setRowCount(PVlngMaxDrNum + 1);
        widgets::Grid::PaintGuard guard(*grdRsvBase);
        grdRsvBase->clearText(kRbColId, kRbRowFirst, -1, -1);

        // 4., 5. Title and the item word's controls.
        PVlngChairNum = 0;
        // The item count has just been set to 0 and is filled again only for a stored item basis.
        // A newly chosen item basis therefore counts up from 0 as entries are added.
        const bool itemMode = Index == 1;
        if (itemMode) {
            grdRsvBase->setText(kRbColName, kRbRowTitle, txtRsvStandard->text());
        } else {
            grdRsvBase->setText(kRbColName, kRbRowTitle, QStringLiteral("担当"));
            grdRsvBase->setEnabled(true);
        }
        lblRsvStandard->setEnabled(itemMode);
        txtRsvStandard->setEnabled(itemMode);
        cmdDetermine->setEnabled(itemMode);

        // 6. The stored entries come back only under the stored basis.
        if (!storedBase.isNull() && storedBase.toInt() == Index && (Index == 0 || Index == 1)) {
            // Example: with 1 stored, choosing 0 skips this step and leaves an empty doctor list;
            // choosing 1 again brings the stored items back.
            PsubFillRsvBase(itemMode, true);
            if (itemMode) {
                // toInt on a Null value would give 0 and pass for a list without items, so Null is
                // raised as an error. The doctor basis does not use the count.
                if (storedChairs.isNull())
                    throw std::runtime_error("SYS_OPE.chairnum is Null");
                PVlngChairNum = storedChairs.toInt();
            }
        }

        // 7.
        cmdRsvBaseActiveCel(kRbColId, kRbRowFirst);
        // The cursor was moved under m_programMove, so the leave rule did not run and the buttons
        // must be set here.
        PfncChkDrEdBtn(kRbRowFirst);
    } catch (const std::exception& e) {
        systemui::logError("3615", "frmSystem.optRsvBaseF_Click", e);
    }
}

void frmSystem::grdRsvBase_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel)
{
    try {
        // The cursor stays on filled cells of filled rows, never on the title.
        if (NewRow == kRbRowTitle || GfncEmptyDef(grdRsvBase->text(NewCol, NewRow), QVariant()).isNull()) {
            Cancel = true;
            return;
        }
        // The buttons are worked out for the row being entered, as the grid has not yet finished
        // the move.
        PfncChkDrEdBtn(NewRow);
        PVintRsvBaseRow = static_cast<qint16>(NewRow);
        PVintRsvBaseCol = static_cast<qint16>(NewCol);
    } catch (const std::exception& e) {
        systemui::logError("3609", "frmSystem.grdRsvBase_LeaveCell", e);
    }
}

// Unlike the other two grids, no move is refused here; the rule only records the target cell and
// sets the buttons for its row.
void frmSystem::grdCareType_LeaveCell(int Col, int Row, int NewCol, int NewRow, bool& Cancel)
{
    try {
        PVintCareRow = static_cast<qint16>(NewRow);
        PVintCareCol = static_cast<qint16>(NewCol);
        PfncChkCareTypeBtn(NewRow);
    } catch (const std::exception& e) {
        systemui::logError("3607", "frmSystem.grdCareType_LeaveCell", e);
    }
}

void frmSystem::cmdDetermine_Click()
{
    // The same copy is made in optRsvBaseF_Click when the item basis is chosen.
    grdRsvBase->setText(kRbColName, kRbRowTitle, txtRsvStandard->text());
}

void frmSystem::optMiniTime_Click(int Index)
{
    widgets::Grid::PaintGuard guard(*grdCareType);
    // Option ids start at 0 while GfncGetMiniTime counts from 1, so id 2 asks for entry 3. The
    // result overwrites the time of every care type, including lengths set one by one.
    const int minutes = GfncGetMiniTime(Index + 1);
    for (int r = 1; r <= grdCareType->rowCount(); ++r)
        grdCareType->setText(kCareColTime, r, QString::number(minutes));
}

// Returns 0 when no option is ticked or the lookup of the length fails, so callers must take 0 as
// "no frame length".
qint16 frmSystem::PfncGetMiniTime()
{
    try {
        for (int i = 0; i < 4; ++i) {
            if (optMiniTime[i]->isChecked())
                return static_cast<qint16>(GfncGetMiniTime(i + 1));
        }
        return 0;
    } catch (const std::exception& e) {
        systemui::logError("3662", "frmSystem.PfncGetMiniTime", e);
        return 0;
    }
}

// ------------------------------------------------- postal code and kana ----

void frmSystem::txtDentPost_Change()
{
    // The mark stays set until a lookup succeeds; typing alone starts none.
    PVblnPostChg = true;
}

// Each early return after the first leaves PVblnPostChg set. On success the address is replaced as
// a whole, the mark is cleared so that leaving again does not overwrite later edits, and the
// cursor goes behind the address for typing on.
void frmSystem::txtDentPost_LostFocus()
{
    try {
        if (!PVblnPostChg)
            return;
        const PostalLookup& lookup = postalLookup();
        if (!lookup)
            return;   // no lookup in this installation: the address stays as typed
        QString address;
        if (!lookup(txtDentPost->value(), &address))
            return;   // the lookup failed: the next leaving tries again
        txtDentAdd->setText(address);
        PVblnPostChg = false;
        txtDentAdd->setFocus(Qt::OtherFocusReason);
        txtDentAdd->setCursorPosition(int(txtDentAdd->text().size()));
    } catch (const std::exception& e) {
        systemui::logError("3617", "frmSystem.txtDentPost_LostFocus", e);
    }
}

// While the box shows the same text as after loading, the stored code is returned exactly as
// loaded, so a save without an edit does not reformat it. Typing a code and then restoring the
// shown text counts as no edit.
QString frmSystem::PfncPostCode() const
{
    if (txtDentPost->text() == m_shownPost)
        return m_loadedPost;
    return GfncPostStoredForm(txtDentPost->value());
}

// The entry check of the box and PfncBlnCheckPost both ask here, so they always judge a code
// alike.
bool frmSystem::PfncPostTaken() const
{
    return patient::postalTaken(txtDentPost->value(), m_shownPostValue);
}

// On refusal the message comes first and the focus then goes to the box; false tells the caller
// not to go on.
bool frmSystem::PfncBlnCheckPost()
{
    if (PfncPostTaken())
        return true;
    GfncDlg(QStringLiteral("基本設定"), 16, {QStringLiteral("郵便番号")});
    txtDentPost->setFocus(Qt::OtherFocusReason);
    return false;
}

void frmSystem::txtKnjName_Furigana(const QString& reading)
{
    try {
        // Readings are appended because a name is often committed in parts: 山田 and then 太郎 give
        // ﾔﾏﾀﾞ followed by ﾀﾛｳ. Nothing is taken out here when the name is shortened.
        txtKnaName->setText(txtKnaName->text() + reading);
    } catch (const std::exception& e) {
        systemui::logError("3618", "frmSystem.txtKnjName_Furigana", e);
    }
}
