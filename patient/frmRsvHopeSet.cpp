/*
 * Runs the window where preferred weekdays and times are chosen, one row per weekday with a day
 * toggle, four exclusive zone buttons, a time box and a condition list. fncDataSet fills the rows
 * from a patient::HopeRec and fncDataGet reads them back, while the toggled signals keep the
 * enabled state of the boxes in step. OK looks first for a missing time or condition, then
 * compares the ticked days with their WEEK rows, using the minutes unit from the settings
 * Form_Load read. Row index i is 0 for Sunday, whereas WEEK.day and the object names count from 1.
 */
#include "patient/frmRsvHopeSet.h"

#include "common/blanks.h"
#include "common/mdlFrame.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"

#include "platform/widgets/layout.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace {

using widgets::gothic;
using widgets::twips;

const QString kTitle = QStringLiteral("登録");

// Screen row of weekday index i (0 Sunday): Monday first, Sunday last.
int screenRow(int i)
{
    // Monday (1) gives row 0 and Sunday (0) row 6, so build places Sunday at 450 + 6 * 450 = 3150
    // twips. Data keeps the Sunday-first index; this affects the position alone.
    return i == 0 ? 6 : i - 1;
}

const char* const kDayNames[7] = {"日", "月", "火", "水", "木", "金", "土"};

// Throws for a text that is no time instead of returning a negative number, which fncHopeRule
// would otherwise compare like a real minute. PfncHopeTimeCheck catches it, logs it and refuses
// the day.
int minutesOf(const QString& text)
{
    const int m = GfncTimeToMinutes(GfncNormalTime(text));
    if (m < 0)
        throw std::invalid_argument(("not a time: " + text).toStdString());
    return m;
}

} // namespace

frmRsvHopeSet::frmRsvHopeSet(QWidget* parent) : QDialog(parent)
{
    build();
    Form_Load();
}

frmRsvHopeSet::~frmRsvHopeSet() = default;

std::function<void(frmRsvHopeSet&)>& frmRsvHopeSet::showHook()
{
    static std::function<void(frmRsvHopeSet&)> hook;
    return hook;
}

// A function stored in showHook() takes the place of exec(), so no modal loop starts here while
// one is set. The hook is empty until someone assigns it, and it then holds for later windows too,
// being static.
void frmRsvHopeSet::showModal(frmRsvHopeSet& dlg)
{
    if (showHook())
        showHook()(dlg);
    else
        dlg.exec();
}

void frmRsvHopeSet::build()
{
    setObjectName(QStringLiteral("frmRsvHopeSet"));
    setWindowTitle(QStringLiteral("予約希望日時"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // 7200 x 4440 twips.
    setFixedSize(480, 296);

    Label1 = new QLabel(QStringLiteral("曜日 ： 時間"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(120, 90, 3000, 300));

    const QStringList conds{QStringLiteral("なし"), QStringLiteral("以前"), QStringLiteral("以降"),
                            QStringLiteral("前後")};
    // Minutes and colon are optional so that a time can be typed step by step: "9", "09:" and
    // "930" all pass. Whether the text is a finished time is decided later by hopeTime.
    auto* timeValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("([01]?[0-9]|2[0-3]):?[0-5]?[0-9]?")), this);
    for (int i = 0; i < 7; ++i) {
        const QString k = QString::number(i + 1);
        const int y = 450 + screenRow(i) * 450;
        auto toggle = [this, &k](const char* name, const QString& caption, const QRect& place) {
            auto* b = new QPushButton(caption, this);
            b->setObjectName(QString::fromLatin1(name) + k);
            b->setCheckable(true);
            b->setAutoDefault(false);
            b->setGeometry(place);
            return b;
        };
        chkWeekDay[i] = toggle("chkWeekDay", QString::fromUtf8(kDayNames[i]), twips(120, y, 480, 390));
        if (i == 0)
            chkWeekDay[i]->setStyleSheet(QStringLiteral("color: red"));
        else if (i == 6)
            chkWeekDay[i]->setStyleSheet(QStringLiteral("color: blue"));
        optHopeAmPm[i] = toggle("optHopeAmPm", QStringLiteral("指定なし"), twips(720, y, 1020, 390));
        optHopeAm[i] = toggle("optHopeAm", QStringLiteral("午前"), twips(1740, y, 720, 390));
        optHopePm[i] = toggle("optHopePm", QStringLiteral("午後"), twips(2460, y, 720, 390));
        optHopeTime[i] = toggle("optHopeTime", QStringLiteral("指定時間（条件）"), twips(3180, y, 1740, 390));
        // Checkable push buttons do not exclude one another by themselves; one group per weekday
        // makes the four zones a single choice without touching the other rows.
        m_zone[i] = new QButtonGroup(this);
        for (QPushButton* b : {optHopeAmPm[i], optHopeAm[i], optHopePm[i], optHopeTime[i]})
            m_zone[i]->addButton(b);
        m_zone[i]->setExclusive(true);
        // Set before the signals are connected, so no rule runs yet; Form_Load applies the rules
        // to the rows afterwards.
        optHopeAmPm[i]->setChecked(true);

        txtHTime[i] = new QLineEdit(this);
        txtHTime[i]->setObjectName(QStringLiteral("txtHTime") + k);
        txtHTime[i]->setValidator(timeValidator);
        txtHTime[i]->setMaxLength(5);
        txtHTime[i]->setGeometry(twips(5040, y, 840, 390));
        cmbHZone[i] = new QComboBox(this);
        cmbHZone[i]->setObjectName(QStringLiteral("cmbHZone") + k);
        // The item data equals the index, which hopeCond and fncDataGet rely on: one reads the
        // data, the other the index, and both must yield the same condition.
        for (int c = 0; c < conds.size(); ++c)
            cmbHZone[i]->addItem(conds.at(c), c);
        cmbHZone[i]->setCurrentIndex(-1);
        cmbHZone[i]->setEnabled(false);
        cmbHZone[i]->setGeometry(twips(5940, y, 1080, 390));

        // The rules run for changes made from code as well as for clicks.
        connect(chkWeekDay[i], &QPushButton::toggled, this, [this, i] { PfncSetEnDsDay(i); });
        for (QPushButton* b : {optHopeAmPm[i], optHopeAm[i], optHopePm[i], optHopeTime[i]})
            connect(b, &QPushButton::toggled, this, [this, i] { PfncSetEnDsHopeTime(i); });
        // The box shows a finished time as "hh:mm".
        connect(txtHTime[i], &QLineEdit::editingFinished, this, [this, i] {
            // A text that is no time gives an empty result and is left in the box, so the user can
            // correct it rather than lose it.
            const QString t = hopeTime(i);
            if (!t.isEmpty())
                txtHTime[i]->setText(t);
        });
    }

    cmdSave = new QPushButton(QStringLiteral("OK(&O)"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setGeometry(twips(4320, 3690, 1320, 450));
    cmdSave->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(twips(5700, 3690, 1320, 450));
    cmdClose->setAutoDefault(false);
    connect(cmdSave, &QPushButton::clicked, this, &frmRsvHopeSet::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmRsvHopeSet::cmdClose_Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmRsvHopeSet::Form_Load()
{
    PVsysOpe = SysOpeRec();
    // Nothing has been toggled yet, so the rules are applied by hand. If the settings cannot be
    // read, the rows keep the state build gave them.
    if (GfncGetSysOpe(PVsysOpe, gadoCn) == -1)
        PfncSetEnDsAllDay();
}

bool frmRsvHopeSet::PfncSetEnDsDay(int i)
{
    const bool on = chkWeekDay[i]->isChecked();
    for (QPushButton* b : {optHopeAmPm[i], optHopeAm[i], optHopePm[i], optHopeTime[i]})
        b->setEnabled(on);
    if (on)
        return PfncSetEnDsHopeTime(i);
    txtHTime[i]->setEnabled(false);
    cmbHZone[i]->setEnabled(false);
    return true;
}

bool frmRsvHopeSet::PfncSetEnDsHopeTime(int i)
{
    const bool on = optHopeTime[i]->isChecked();
    txtHTime[i]->setEnabled(on);
    cmbHZone[i]->setEnabled(on);
    return true;
}

bool frmRsvHopeSet::PfncSetEnDsAllDay()
{
    for (int i = 0; i < 7; ++i)
        PfncSetEnDsDay(i);
    return true;
}

QString frmRsvHopeSet::hopeTime(int i) const
{
    // "9:30", "0930" and "930" all mean 09:30; anything else is no time.
    return GfncNormalTime(txtHTime[i]->text());
}

int frmRsvHopeSet::hopeCond(int i) const
{
    return cmbHZone[i]->currentIndex() < 0 ? 0 : cmbHZone[i]->currentData().toInt();
}

int frmRsvHopeSet::fncDataSet(const patient::HopeRec& hope)
{
    // Days come before zones and times, because ticking a day runs PfncSetEnDsDay on whatever zone
    // is chosen at that moment; the zone toggles below then adjust the time boxes.
    for (int i = 0; i < 7; ++i)
        chkWeekDay[i]->setChecked(hope.hopef[i] == 1);
    for (int i = 0; i < 7; ++i) {
        QPushButton* opts[4] = {optHopeAmPm[i], optHopeAm[i], optHopePm[i], optHopeTime[i]};
        const int zone = hope.hzone[i];
        if (zone >= 0 && zone <= 3) {
            opts[zone]->setChecked(true);
        } else {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted while the row is cleared. The row then has no zone: the check treats it as
            // zone 0, and fncDataGet leaves hzone at its default.
            m_zone[i]->setExclusive(false);
            for (QPushButton* b : opts)
                b->setChecked(false);
            m_zone[i]->setExclusive(true);
        }
    }
    // A stored time is shown as the readers read it ("0900" as 09:00), one
    // that is no time as it stands, whole (the box's length binds typing
    // only); handed back unedited, it stays as it was stored.
    for (int i = 0; i < 7; ++i) {
        m_storedTime[i] = hope.htime[i];
        m_shownTime[i] = GfncNormalTimeOrText(hope.htime[i]);
        // The limit is raised before setText, which would cut a longer text: a stored text of 8
        // characters gets a limit of 8, "09:00" keeps 5.
        txtHTime[i]->setMaxLength(std::max(5, int(m_shownTime[i].size())));
        txtHTime[i]->setText(m_shownTime[i]);
    }
    for (int i = 0; i < 7; ++i) {
        if (hope.hcond[i] < 0 || hope.hcond[i] > 3) {
            // The list has no such entry: the rows after it keep their load state.
            GfncErrLog(QStringLiteral("XXXX"), QStringLiteral("frmPtRgst.fncDataSetfrmRsvHopeSet"), 1,
                       {QStringLiteral("hcond%1=%2").arg(i + 1).arg(hope.hcond[i])});
            // By now days, zones and times are filled for the whole week; 0 tells the caller that
            // the conditions are incomplete, -1 that everything was set.
            return 0;
        }
        cmbHZone[i]->setCurrentIndex(hope.hcond[i]);
    }
    // A ticked row whose state did not change raised no toggle: apply its rule.
    for (int i = 0; i < 7; ++i)
        if (chkWeekDay[i]->isChecked())
            PfncSetEnDsDay(i);
    return -1;
}

int frmRsvHopeSet::fncDataGet(patient::HopeRec& hope) const
{
    // Starting from a fresh record leaves an unticked day with default values, whatever its
    // disabled boxes still show. A time is taken over only with zone 3, the condition for every
    // ticked day.
    hope = patient::HopeRec();
    for (int i = 0; i < 7; ++i) {
        hope.hopef[i] = chkWeekDay[i]->isChecked() ? 1 : 0;
        if (hope.hopef[i] != 1)
            continue;
        if (optHopeAmPm[i]->isChecked()) {
            hope.hzone[i] = 0;
        } else if (optHopeAm[i]->isChecked()) {
            hope.hzone[i] = 1;
        } else if (optHopePm[i]->isChecked()) {
            hope.hzone[i] = 2;
        } else if (optHopeTime[i]->isChecked()) {
            hope.hzone[i] = 3;
            // With "0900" stored and "09:00" shown, an untouched box returns "0900"; once changed
            // to 10:00 it returns the normalized new time.
            hope.htime[i] = txtHTime[i]->text() == m_shownTime[i] ? m_storedTime[i] : hopeTime(i);
        }
        hope.hcond[i] = cmbHZone[i]->currentIndex() < 0 ? 0 : cmbHZone[i]->currentIndex();
    }
    return -1;
}

// Returns 0 when the wish fits the weekday, otherwise the message number to show: 25 for a closed
// day, 26 when no period suits. It uses its arguments alone, none of the window's boxes.
int frmRsvHopeSet::fncHopeRule(const WeekRow& week, int zone, const QString& t, int cond, int unit)
{
    if (week.closef == 1)
        return 25;
    const bool allWeeks = std::all_of(week.weeks.begin(), week.weeks.end(), [](int w) { return w == 1; });
    // With closef 2 the day is refused outright only if every week flag is 1; a single other flag
    // keeps its periods open to the checks below.
    if (week.closef == 2 && allWeeks)
        return 25;
    const bool dayOpen = week.closef == 0 || (week.closef == 2 && !allWeeks);
    // Minutes after midnight. A frame never runs past the day's end or starts
    // before its beginning, so times are not wrapped around midnight.
    struct Period {
        bool usable;
        int start, end;
    };
    auto period = [&](const QVariant& s, const QVariant& e) {
        // Both ends must be present before they are parsed, so a day without an afternoon simply
        // has no second period instead of raising an error.
        Period p{dayOpen && !GfncHoldsNothing(s) && !GfncHoldsNothing(e), 0, 0};
        if (p.usable) {
            p.start = minutesOf(s.toString());
            p.end = minutesOf(e.toString());
        }
        return p;
    };
    const Period p1 = period(week.start1, week.end1);
    const Period p2 = period(week.start2, week.end2);
    auto longEnough = [unit](const Period& p) { return p.start + unit <= p.end; };

    switch (zone) {
    case 1: return p1.usable && longEnough(p1) ? 0 : 26;
    case 2: return p2.usable && longEnough(p2) ? 0 : 26;
    case 3: {
        if (t.isEmpty() || cond == 0)
            return 26;
        const int m = minutesOf(t);
        auto fits = [&](const Period& p) {
            if (!p.usable || !longEnough(p))
                return false;
            // For a period 09:00 to 12:00 and a unit of 30: condition 1 needs a whole unit before
            // the time, so 09:30 fits and 09:15 does not; condition 2 needs one after it, so 11:30
            // fits and 11:45 does not; condition 3 accepts both ends, 09:00 and 12:00.
            switch (cond) {
            case 1: return m - unit >= p.start && m <= p.end;
            case 2: return m >= p.start && m + unit <= p.end;
            case 3: return m >= p.start && m <= p.end;
            default: return false;
            }
        };
        const bool f1 = fits(p1);
        const bool f2 = fits(p2);
        return f1 || f2 ? 0 : 26;
    }
    // Zone 0 names no period, so a day that is not closed passes even when neither period is
    // usable.
    default: return 0;
    }
}

// Takes the day as 1 for Sunday to 7. True only when the WEEK row was read and the rule returned
// 0; a busy table, a missing row or an unreadable time all refuse the save. The recordset is
// closed after the catch blocks, so those paths reach it too.
bool frmRsvHopeSet::PfncHopeTimeCheck(int day)
{
    const int i = day - 1;
    RecordsetPtr rs;
    bool ok = false;
    try {
        const int unit = GfncGetMiniTime(PVsysOpe.minitime);
        const int r = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM WEEK WHERE day = ?"), 3, 1, gadoCn, {day});
        if (r == kBusy)
            GfncDlg(34);
        if (r == -1) {
            if (rs->eof())
                throw std::invalid_argument(QStringLiteral("WEEK day=%1").arg(day).toStdString());
            WeekRow w;
            w.closef = int(rs->integer(QStringLiteral("CLOSEF"), 0));
            for (int n = 0; n < 5; ++n)
                w.weeks[n] = int(rs->integer(QStringLiteral("week%1").arg(n + 1), 0));
            w.start1 = rs->value(QStringLiteral("start1"));
            w.end1 = rs->value(QStringLiteral("end1"));
            w.start2 = rs->value(QStringLiteral("start2"));
            w.end2 = rs->value(QStringLiteral("end2"));
            const int zone = optHopeAm[i]->isChecked()     ? 1
                             : optHopePm[i]->isChecked()   ? 2
                             : optHopeTime[i]->isChecked() ? 3
                                                           : 0;
            const int msg = fncHopeRule(w, zone, hopeTime(i), hopeCond(i), unit);
            if (msg != 0)
                GfncDlg(kTitle, msg);
            ok = msg == 0;
        }
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("5241"), QStringLiteral("PfncHopeTimeCheck"), 1, {e.text()});
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5241"), QStringLiteral("PfncHopeTimeCheck"), 1, {QString::fromStdString(e.what())});
    }
    GfncCloseRecordset(rs);
    return ok;
}

void frmRsvHopeSet::cmdSave_Click()
{
    // Missing entries are looked for across the week before any WEEK row is read. The first
    // incomplete row ends the save whatever the message returns; the answer decides only whether
    // the focus moves to the box to fill in.
    for (int i = 0; i < 7; ++i) {
        if (!chkWeekDay[i]->isChecked() || !optHopeTime[i]->isChecked())
            continue;
        const bool noTime = hopeTime(i).isEmpty();
        if (!noTime && hopeCond(i) != 0)
            continue;
        if (GfncDlg(kTitle, 37) != 0) {
            if (noTime)
                txtHTime[i]->setFocus();
            else
                cmbHZone[i]->setFocus();
        }
        return;
    }
    for (int day = 1; day <= 7; ++day)
        if (chkWeekDay[day - 1]->isChecked() && !PfncHopeTimeCheck(day))
            return;
    // Set before accept() ends the window, so it can be read once the dialog returns;
    // cmdClose_Click leaves 7 instead. The choices are not copied out here: fncDataGet reads them
    // from the boxes.
    txtIdbtn = 6;
    accept();
}

void frmRsvHopeSet::cmdClose_Click()
{
    txtIdbtn = 7;
    reject();
}

void frmRsvHopeSet::keyPressEvent(QKeyEvent* e)
{
    // QDialog's own Esc handling would call reject() directly and leave txtIdbtn unset, so Esc is
    // sent through the close button's path.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        cmdClose_Click();
        return;
    }
    QDialog::keyPressEvent(e);
}
