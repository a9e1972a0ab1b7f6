/*
 * Runs the dialog in which one doctor's attendance, absence ranges and simultaneous booking count
 * are edited by day or by weekday, then saved for him and, if ticked, for the other doctors.
 * Form_Load reads the days into PVvarDrSch and keeps a copy in m_loadedDays for comparison; the
 * controls edit PVvarDrSch, and PVintDayStyle records the colour put on a row's day. Saving has
 * two phases: the questions are asked while m_plan is built, then writePlan stores the plan in one
 * transaction. After a collision nothing is stored, and reloadDays merges this desk's edits onto
 * the days read anew.
 */
#include "schedule/frmDrInfoCal.h"

#include "common/workProgress.h"
#include "common/atrsvInit.h"
#include "common/clock.h"
#include "common/collision.h"
#include "common/colorcode.h"
#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "common/mdlUtility.h"
#include "main/frmMain.h"
#include "platform/db/connection.h"
#include "platform/text/characters.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/units.h"
#include "platform/widgets/storedlist.h"
#include "platform/widgets/wholetext.h"
#include "reservation/frmRsvRcpt.h"
#include "schedule/frmDrInfoStatusSet.h"

#include <QScopeGuard>
#include <QApplication>
#include <QHash>
#include <QMap>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// The change would release checked-in bookings of a day not yet closed.
constexpr int kMsgVisitsNotClosed = 4942;
// The doctor shown is gone, or his number holds another one now.
constexpr int kMsgDoctorNotShown = 5810;
constexpr int kMsgDoctorGoneShown = 5811;

// Zero-padded and ordered year, month, day, so dates written with it sort as text in date order:
// 2024/05/09 comes before 2024/05/10. The holiday query passes its bounds in this form.
const QString kYmd = QStringLiteral("yyyy/MM/dd");
const QString kName = QStringLiteral("frmDrInfoCal.");

// Who the number drid holds now: his name and key as stored; false when
// nobody does. Throws db::Error.
bool doctorNow(qint32 drid, QString& name, QString& key)
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?"), {drid});
    if (!q.next())
        return false;
    const QSqlRecord r = q.record();
    name = identity::storedName(r.value(QStringLiteral("drname")));
    key = identity::storedName(r.value(QStringLiteral("drkey")));
    return true;
}

QRect tw(int left, int top, int width, int height)
{
    return QRect(widgets::twipsToPixels(left), widgets::twipsToPixels(top), widgets::twipsToPixels(width),
                 widgets::twipsToPixels(height));
}

// 0x00BBGGRR as the calendar's colours are given.
QColor bgr(int value)
{
    // The lowest byte is red, the reverse of the usual 0xRRGGBB. 12632319 is 0xC0C0FF, which gives
    // red 255, green 192, blue 192: the pink of an all-day absence. 16711680 is 0xFF0000 and comes
    // out as blue, the Saturday text colour.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

struct StyleDef {
    int code;
    const char* key;
    const char* caption;
    int back;
    int fore;   // -1: not set
};

// The code is looked up by value and is not the position in the table: 7 stands last, after 9.
// Closed days use 0, 3 and 6, all-day absences 1, 4 and 8, partial absences 2, 5 and 9, each as
// weekday, Saturday and Sunday; 7 is a holiday with the doctor present. loadStyle,
// subChangeBackColor and Err_fncBlnCheckCloseDay have these numbers written out, so a changed code
// must be changed there too.
const StyleDef kStyles[] = {
    {0, "CloseDay", "休診日", 14737632, -1},        {1, "AllDayOut", "終日不在", 12632319, -1},
    {2, "PartOut", "一部不在", 12640511, -1},       {3, "CloseDaySat", "休診日土曜", 14737632, 16711680},
    {4, "AllDayOutSat", "終日不在土曜", 12632319, 16711680}, {5, "PartOutSat", "一部不在土曜", 12640511, 16711680},
    {6, "CloseDaySun", "休診日日曜", 14737632, 255}, {8, "AllDayOutSun", "終日不在日曜", 12632319, 255},
    {9, "PartOutSun", "一部不在日曜", 12640511, 255}, {7, "AllDayInHoli", "在院祝日", 16777215, 255},
};

void logError(const char* code, const char* proc, const QString& text)
{
    GfncErrLog(QString::fromLatin1(code), kName + QString::fromLatin1(proc), 1, {text});
}

// A day in the calendar's words: its status, the absence ranges of a partly
// absent day and the simultaneous count as the count box shows it ("休み" for
// a day the clinic is closed).
QString describeDay(const schedule::DrSchDay& d)
{
    // Indexed by status, in the same order as the optStatus buttons. The knownStatus test below
    // must come before the lookup, since a status beyond 4 would read past the end.
    static const char* const words[5] = {"在席", "終日不在", "午前不在", "午後不在", "一部不在"};
    QStringList parts;
    if (d.closef == 1 || d.status == schedule::kClosedMark)
        parts << QStringLiteral("休み");
    if (d.status == schedule::kClosedMark)
        return parts.join(QLatin1Char(' '));
    if (!schedule::knownStatus(d.status)) {
        parts << QStringLiteral("状態（%1）").arg(d.status);
        return parts.join(QLatin1Char(' '));
    }
    parts << QString::fromUtf8(words[d.status]);
    if (d.status == 4) {
        QStringList ranges;
        for (int k = 0; k < 8; ++k)
            if (!d.startt[k].isEmpty() || !d.endt[k].isEmpty())
                ranges << d.startt[k] + QStringLiteral("～") + d.endt[k];
        if (!ranges.isEmpty())
            parts << ranges.join(QStringLiteral("、"));
    }
    // An all-day absence takes no bookings, so it has no count. For the others a stored 0 is
    // worded as 1, as the count box starts at 1 on such days. A partly absent day with one range
    // and a count of 2 reads "一部不在 09:00～10:00 同時人数2人".
    if (d.status != 1)
        parts << QStringLiteral("同時人数%1人").arg(qMax(1, d.count()));
    return parts.join(QLatin1Char(' '));
}

// Qt keeps override cursors on a stack, so a set without its restore would leave the wait cursor
// on. Tying the pair to a scope covers the early returns and exceptions of Form_Load and
// cmdSet_Click.
class Hourglass {
public:
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Gives an empty string for a code that is not in kStyles, such as the -1 of an uncoloured day;
// removeEntry and the callers of addEntry test the code first.
QString frmDrInfoCal::styleKey(int code)
{
    for (const StyleDef& s : kStyles)
        if (s.code == code)
            return QString::fromLatin1(s.key);
    return {};
}

frmDrInfoCal::frmDrInfoCal(qint32 drid, const QString& drName, int doctorListCount, QWidget* parent,
                           const QString& drKey)
    : QDialog(parent), PVlngDrId(drid), m_drName(drName), m_drKey(drKey)
{
    // The order matters: Form_Load fills and disables the controls, so they must exist by then.
    // The test on the doctor list comes last; a list of 3 entries gives 2 doctors and leaves
    // chkDrAll enabled, a list of 2 disables it.
    buildControls();
    widgets::setStoredText(lblDrName, drName);
    Form_Load();
    // Fewer than two doctors besides the all-doctors entry: nothing to apply to.
    if (doctorListCount - 1 < 2)
        chkDrAll->setEnabled(false);
}

// Takes the doctor from the main window's list or from the booking window, as
// gblnDrInfoCalFromMain says. If neither source applies, drid stays -1 and nothing opens. The key
// goes along with the name so that shownStill can later tell whether the number still belongs to
// the same doctor.
void frmDrInfoCal::openFor(frmMain& main)
{
    qint32 drid = -1;
    QString name, key;
    if (gblnDrInfoCalFromMain) {
        drid = main.cboDispDoctor->currentData().toInt();
        name = widgets::currentStoredText(main.cboDispDoctor);
        key = main.cboDispDoctor->currentData(kDrComboKeyRole).toString();
    } else if (auto* book = main.findChild<frmRsvRcpt*>()) {
        drid = book->cboDoctor->currentData().toInt();
        name = widgets::currentStoredText(book->cboDoctor);
        key = book->PfncDrShownKey();
    }
    if (drid < 0 || drid == 9999)
        return;
    // An open modal window becomes the parent, so that this dialog stands above it and not behind
    // it on the main window.
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &main;
    frmDrInfoCal cal(drid, name, main.cboDispDoctor->count(), parent, key);
    cal.exec();
}

void frmDrInfoCal::buildControls()
{
    setObjectName(QStringLiteral("frmDrInfoCal"));
    setWindowTitle(QStringLiteral("担当者スケジュール設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(tw(0, 0, 7650, 6900).size());

    Label1 = new QLabel(QStringLiteral("担当："), this);
    Label1->setGeometry(tw(240, 180, 600, 300));
    lblDrName = new QLabel(this);
    lblDrName->setObjectName(QStringLiteral("lblDrName"));
    lblDrName->setGeometry(tw(840, 180, 3000, 300));
    // Nothing beside the name: it may take the window's width, within its
    // margin. A longer one shows its start and is whole as the tip.
    widgets::widenTo(lblDrName, widgets::labelWidthFor(lblDrName, widgets::widestName(kDrNameChars)),
                     width() - Label1->x() - 1);

    calDrSch = new widgets::MonthCalendar(this);
    calDrSch->setObjectName(QStringLiteral("calDrSch"));
    calDrSch->setGeometry(tw(240, 540, 4200, 4200));

    const auto panel = [this](const char* name, const QString& caption, int color, int left) {
        auto* p = new QLabel(caption, this);
        p->setObjectName(QString::fromLatin1(name));
        p->setAlignment(Qt::AlignCenter);
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setAutoFillBackground(true);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, bgr(color));
        p->setPalette(pal);
        p->setGeometry(tw(left, 4860, 1020, 300));
        return p;
    };
    SSPanel7 = panel("SSPanel7", QStringLiteral("診療日"), 16777215, 240);
    SSPanel6 = panel("SSPanel6", QStringLiteral("休み"), 14737632, 1300);
    SSPanel8 = panel("SSPanel8", QStringLiteral("終日不在"), 12632319, 2360);
    SSPanel5 = panel("SSPanel5", QStringLiteral("一部不在"), 12640511, 3420);

    fraStatus = new QGroupBox(QStringLiteral("不在"), this);
    fraStatus->setGeometry(tw(4680, 480, 2700, 2760));
    const char* captions[5] = {"在席", "終日不在", "午前不在", "午後不在", "一部不在"};
    for (int i = 0; i < 5; ++i) {
        optStatus[i] = new QRadioButton(QString::fromUtf8(captions[i]), fraStatus);
        optStatus[i]->setObjectName(QStringLiteral("optStatus_%1").arg(i));
        optStatus[i]->setGeometry(tw(240, 300 + i * 420, 1500, 300));
        // toggled fires for changes made in code as well as for clicks, so setChecked(true) in
        // calDrSch_Change and fncChkTime runs the whole status choice. The button that loses its
        // mark fires too, with on false, and is ignored.
        connect(optStatus[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optStatus_Click(i);
        });
    }
    cmdTime = new QPushButton(QStringLiteral("詳細(&A)..."), fraStatus);
    cmdTime->setObjectName(QStringLiteral("cmdTime"));
    cmdTime->setGeometry(tw(1440, 2000, 1140, 360));
    connect(cmdTime, &QPushButton::clicked, this, &frmDrInfoCal::cmdTime_Click);

    Label19 = new QLabel(QStringLiteral("同時人数："), this);
    Label19->setGeometry(tw(4680, 3420, 1100, 300));
    lstRsvMax = new QSpinBox(this);
    lstRsvMax->setObjectName(QStringLiteral("lstRsvMax"));
    lstRsvMax->setRange(0, 9);
    lstRsvMax->setGeometry(tw(5800, 3360, 700, 360));
    // A count changed by the user goes into the picked day's row at once. valueChanged also fires
    // when code changes the box; m_settingBox, raised by setBox, keeps a value that is merely
    // being displayed from being written into the row.
    connect(lstRsvMax, &QSpinBox::valueChanged, this, [this] {
        if (!m_settingBox)
            lstRsvMax_LostFocus();
    });
    Label29 = new QLabel(QStringLiteral("人"), this);
    Label29->setGeometry(tw(6560, 3420, 300, 300));

    Label4 = new QLabel(QStringLiteral("毎週："), this);
    Label4->setGeometry(tw(240, 5340, 700, 300));
    const char* days[8] = {"", "日", "月", "火", "水", "木", "金", "土"};
    for (int w = 1; w <= 7; ++w) {
        chkWeekDay[w] = new QCheckBox(QString::fromUtf8(days[w]), this);
        chkWeekDay[w]->setObjectName(QStringLiteral("chkWeekDay_%1").arg(w));
        chkWeekDay[w]->setGeometry(tw(900 + (w - 1) * 540, 5340, 540, 300));
    }
    cmdSetWeekDay = new QPushButton(QStringLiteral("適用(&T)"), this);
    cmdSetWeekDay->setObjectName(QStringLiteral("cmdSetWeekDay"));
    cmdSetWeekDay->setGeometry(tw(4800, 5280, 1100, 400));
    connect(cmdSetWeekDay, &QPushButton::clicked, this, &frmDrInfoCal::cmdSetWeekDay_Click);

    chkDrAll = new QCheckBox(QStringLiteral("全員に反映する"), this);
    chkDrAll->setObjectName(QStringLiteral("chkDrAll"));
    chkDrAll->setGeometry(tw(240, 6000, 2200, 300));
    cmdSet = new QPushButton(QStringLiteral("登録(&S)"), this);
    cmdSet->setObjectName(QStringLiteral("cmdSet"));
    cmdSet->setGeometry(tw(4680, 5940, 1260, 450));
    connect(cmdSet, &QPushButton::clicked, this, &frmDrInfoCal::cmdSet_Click);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(tw(6060, 5940, 1260, 450));
    connect(cmdClose, &QPushButton::clicked, this, &frmDrInfoCal::cmdClose_Click);

    connect(calDrSch, &widgets::MonthCalendar::changed, this, &frmDrInfoCal::calDrSch_Change);
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

int frmDrInfoCal::loadStyle(int row) const
{
    // Picks the colour for a day as stored; -1 means no colour. Closed comes before the status,
    // and a holiday counts as Sunday before Saturday is looked at: a Saturday that is a holiday,
    // with status 1, gets 8 and not 4. Status 0 is coloured on holidays alone, and what remains is
    // coloured as a partial absence.
    const schedule::DrSchDay& d = PVvarDrSch.at(row);
    const bool holiday = fncLngCheckHoliday(d.tymd) == 0;
    const bool sunday = d.weekday == 1 || holiday;
    const bool saturday = d.weekday == 7;
    if (d.closef == 1)
        return sunday ? 6 : saturday ? 3 : 0;
    if (d.status == 1)
        return sunday ? 8 : saturday ? 4 : 1;
    if (d.status == 0)
        return holiday ? 7 : -1;
    return sunday ? 9 : saturday ? 5 : 2;
}

// PVblnLoaded is false until the rows, colours and the doctor's maximum are in place. Until then
// calDrSch_Change, optStatus_Click and cmdSetWeekDay_Click return at once, so signals raised while
// the calendar is being set up change no row.
void frmDrInfoCal::Form_Load()
{
    const QDate today = Clock::today();
    PVdteFirstDay = today;
    PVblnLoaded = false;
    Hourglass hourglass;
    try {
        PVsysOpe = SysOpeRec();
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return;
        if (PVsysOpe.modef == 2)
            SSPanel7->setText(QStringLiteral("営業日"));
        calDrSch->setPainting(false);

        db::Connection& cn = *gadoCn;
        // The doctor's days from today, however their rows spell them: the
        // calendar runs to the last of them.
        schedule::DrSchTable days = schedule::loadDays(PVlngDrId, today, &m_loadedRaw);
        QDate maxDate = today;
        for (const schedule::DrSchDay& d : days)
            maxDate = std::max(maxDate, d.date());
        calDrSch->setMaxDate(maxDate);
        calDrSch->setMinDate(today);

        // Limited to the calendar's span, first day to last stored day. The dates are kept as text
        // because fncLngCheckHoliday compares them with a row's tymd as text. They must be read
        // before the colouring loop below, which asks for holidays.
        PVvarHoliday.clear();
        QSqlQuery h = cn.query(QStringLiteral("SELECT hymd FROM HOLIDAY WHERE hymd >= ? AND hymd <= ? ORDER BY hymd"),
                               {today.toString(kYmd), maxDate.toString(kYmd)});
        while (h.next())
            PVvarHoliday.append(h.value(0).toString());

        for (const StyleDef& s : kStyles)
            calDrSch->addStyle(QString::fromLatin1(s.key), QString::fromUtf8(s.caption), bgr(s.back),
                               s.fore < 0 ? QColor() : bgr(s.fore));

        PVvarDrSch = std::move(days);
        // The days as read, against which the save and reloadDays tell what was edited here. Later
        // edits go into PVvarDrSch and must not touch this copy.
        m_loadedDays = PVvarDrSch;
        m_hasDays = !PVvarDrSch.isEmpty();
        bool go = true;
        // Rows are counted from PVdteFirstDay. If the stored days begin after today, the first day
        // moves to the first stored one, or rowOf would point at the wrong rows: with days stored
        // from three days ahead, that day must be row 0 and not row 3.
        if (m_hasDays) {
            const QDate first = PVvarDrSch.first().date();
            if (first > today) {
                calDrSch->setMinDate(first);
                PVdteFirstDay = first;
                if (GfncDlg(QStringLiteral("担当者スケジュール"), 3, {QStringLiteral("担当者スケジュールデータ")}) != 1)
                    go = false;
            }
        }
        // Reached when the question about the late first day is answered with something other than
        // 1. PVblnLoaded is still false here, so the day handlers stay idle.
        if (!go) {
            PVvarDrSch.clear();
            return;
        }
        PVintDayStyle.fill(-1, PVvarDrSch.size());
        for (int i = 0; i < PVvarDrSch.size(); ++i) {
            const int code = loadStyle(i);
            if (code >= 0)
                addEntry(i, code);
        }
        // The doctor's own maximum, which subSetRsvMax puts in place of a stored count of 0. It is
        // 1 when DOCTOR holds none.
        PVintDoctorRsvMax = 1;
        const QVariant drMax = cn.scalar(QStringLiteral("SELECT rsvmax FROM DOCTOR WHERE drid = ?"), {PVlngDrId});
        if (!drMax.isNull())
            PVintDoctorRsvMax = drMax.toInt();
        // Must be set before a date is picked below: calDrSch_Change does nothing while it is
        // false, and the controls would not show the first day's values.
        PVblnLoaded = true;
        cmdTime->setEnabled(false);

        if (m_hasDays) {
            // The date handed over in gdteDrInfoCalDate, or today, moved into the calendar's
            // range. If stored days start on 2024/05/10 and the date given is 2024/05/08, the 10th
            // is shown.
            QDate show = gdteDrInfoCalDate.isValid() ? gdteDrInfoCalDate : today;
            if (show < calDrSch->minDate())
                show = calDrSch->minDate();
            if (show > calDrSch->maxDate())
                show = calDrSch->maxDate();
            // When the date is already the selected one, the handler is called directly instead of
            // counting on a change signal; otherwise setting the date brings it about.
            if (calDrSch->selectedDate() == show)
                calDrSch_Change();
            else
                calDrSch->setSelectedDate(show);
        } else {
            calDrSch->setEnabled(false);
            for (QRadioButton* o : optStatus)
                o->setEnabled(false);
            lstRsvMax->setEnabled(false);
            cmdSet->setEnabled(false);
        }
        calDrSch->setStylePriority(QStringLiteral(
            "AllDayOut,PartOut,CloseDay,AllDayOutSat,PartOutSat,CloseDaySat,AllDayInHoli,AllDayOutSun,PartOutSun,"
            "CloseDaySun"));
        calDrSch->setPainting(true);

        // Weekdays on which the clinic is closed cannot be ticked for the weekly repeat. Values
        // outside 1 to 7 are skipped, as chkWeekDay has no box for them.
        QSqlQuery w = cn.query(QStringLiteral("SELECT day FROM WEEK WHERE closef = ? ORDER BY day"), {1});
        while (w.next()) {
            const int day = w.value(0).toInt();
            if (day >= 1 && day <= 7)
                chkWeekDay[day]->setEnabled(false);
        }
        // The outside system's automatic reception makes the schedule
        // read-only; a missing state row means no outside system.
        QSqlQuery a = cn.query(GfncAtrsvInitSql(QStringLiteral("status")));
        if (a.next() && !a.value(0).isNull() && a.value(0).toInt() == 1) {
            calDrSch->setEnabled(false);
            for (int d = 1; d <= 7; ++d)
                chkWeekDay[d]->setEnabled(false);
            cmdSetWeekDay->setEnabled(false);
            for (QRadioButton* o : optStatus)
                o->setEnabled(false);
            lstRsvMax->setEnabled(false);
            cmdSet->setEnabled(false);
        }
    } catch (const db::Error& e) {
        logError("2009", "Form_Load", e.text());
    }
    calDrSch->setPainting(true);
}

// Returns 0 for a holiday and 1 for an ordinary day, so callers compare with 0. The match is on
// the exact text of the date.
int frmDrInfoCal::fncLngCheckHoliday(const QString& ymd) const
{
    return PVvarHoliday.contains(ymd) ? 0 : 1;
}

// Hands out range k (0 to 7) of a row. A k out of range gives false quietly, a missing row is
// logged as well; in both cases start and end keep what the caller had in them.
bool frmDrInfoCal::fncGetStEtFromPvDrSch(int k, int row, QString& start, QString& end) const
{
    if (k < 0 || k > 7)
        return false;
    if (row < 0 || row >= PVvarDrSch.size()) {
        logError("2026", "fncGetStEtFromPvDrSch", QStringLiteral("行 %1 がありません。").arg(row));
        return false;
    }
    start = PVvarDrSch.at(row).startt[k];
    end = PVvarDrSch.at(row).endt[k];
    return true;
}

// A row number is the number of days since PVdteFirstDay, which relies on the table having one row
// per calendar day without gaps. With a first day of 2024/05/10, 2024/05/13 is row 3. An invalid
// date, a day before the first and a day past the last row give -1, which callers must test before
// indexing.
int frmDrInfoCal::rowOf(const QDate& day) const
{
    if (!day.isValid())
        return -1;
    const qint64 r = PVdteFirstDay.daysTo(day);
    return (r >= 0 && r < PVvarDrSch.size()) ? int(r) : -1;
}

// ---------------------------------------------------------------------------
// Day styles
// ---------------------------------------------------------------------------

void frmDrInfoCal::removeEntry(int row)
{
    // The calendar knows an entry by row number plus style key, for example "12AllDayOut" for row
    // 12 with code 1. The code recorded in PVintDayStyle must therefore still be the one the entry
    // was added with. It is not reset here: the caller records the new code or -1 afterwards.
    const int code = PVintDayStyle.value(row, -1);
    if (code >= 0 && code <= 9) {
        const QString key = styleKey(code);
        calDrSch->removeStyleDay(key, QString::number(row) + key);
    }
}

// Adds the colour and records its code together, so that removeEntry can build the same entry name
// later. The old entry must have been removed first, or its name would be lost and its colour
// would stay on the day.
void frmDrInfoCal::addEntry(int row, int code)
{
    const QString key = styleKey(code);
    calDrSch->addStyleDay(key, QString::number(row) + key, PVvarDrSch.at(row).date());
    PVintDayStyle[row] = code;
}

// Recolours a day for a newly chosen status, with the same Sunday, holiday and Saturday order as
// loadStyle but without looking at closef. The status comes as an argument because fncUpdDrSch
// calls this before it writes the row. Status 0 on an ordinary day, or one outside 0 to 4, leaves
// the day uncoloured.
void frmDrInfoCal::subChangeBackColor(int row, int status)
{
    if (row < 0)
        return;
    if (row >= PVvarDrSch.size()) {
        logError("2016", "subChangeBackColor", QStringLiteral("行 %1 がありません。").arg(row));
        return;
    }
    const schedule::DrSchDay& d = PVvarDrSch.at(row);
    const bool holiday = fncLngCheckHoliday(d.tymd) == 0;
    removeEntry(row);
    const bool sunday = d.weekday == 1 || holiday;
    const bool saturday = d.weekday == 7;
    int code = -1;
    if (status == 0)
        code = holiday ? 7 : -1;
    else if (status == 1)
        code = sunday ? 8 : saturday ? 4 : 1;
    else if (status >= 2 && status <= 4)
        code = sunday ? 9 : saturday ? 5 : 2;
    if (code >= 0)
        addEntry(row, code);
    else
        PVintDayStyle[row] = -1;
}

// Sets a style code directly, without deriving it from a status. A code outside 0 to 9 removes the
// colour and records -1.
void frmDrInfoCal::subSetBackColor(int row, int code)
{
    if (row < 0 || row >= PVvarDrSch.size()) {
        logError("2003", "subSetBackColor", QStringLiteral("行 %1 がありません。").arg(row));
        return;
    }
    removeEntry(row);
    if (code >= 0 && code <= 9)
        addEntry(row, code);
    else
        PVintDayStyle[row] = -1;
}

// ---------------------------------------------------------------------------
// Day editing
// ---------------------------------------------------------------------------

void frmDrInfoCal::setBox(int minimum, int value, bool enabled)
{
    // Shows a value without editing the row: both setMinimum and setValue can fire valueChanged,
    // since raising the minimum from 0 to 1 lifts a shown 0 to 1. The flag must be up before the
    // first of them and stay up to the last.
    m_settingBox = true;
    lstRsvMax->setMinimum(minimum);
    lstRsvMax->setValue(value);
    lstRsvMax->setEnabled(enabled);
    m_settingBox = false;
}

// Clears and locks the day controls for a day that cannot be edited: no row, closed, or a status
// that is not known.
void frmDrInfoCal::subSetEnable()
{
    // Qt does not let the marked button of an exclusive group be unmarked, so exclusiveness is
    // switched off while the marks are cleared and restored after. Unmarking fires toggled with
    // false, which runs no status choice.
    for (QRadioButton* o : optStatus)
        o->setAutoExclusive(false);
    for (QRadioButton* o : optStatus) {
        o->setChecked(false);
        o->setEnabled(false);
    }
    for (QRadioButton* o : optStatus)
        o->setAutoExclusive(true);
    cmdTime->setEnabled(false);
    setBox(0, 0, false);
}

// Brings the controls in line with the picked day. It runs on a calendar change and is also called
// after a weekly repeat and by reloadDays, when the rows have changed under an unchanged
// selection.
void frmDrInfoCal::calDrSch_Change()
{
    if (!PVblnLoaded)
        return;
    const int i = rowOf(calDrSch->selectedDate());
    if (i < 0) {
        subSetEnable();
        return;
    }
    PVintSelIdx = i;
    const schedule::DrSchDay& d = PVvarDrSch.at(i);
    if (d.closef == 1) {
        subSetEnable();
        PVintSelStatus = d.status;
        return;
    }
    if (!schedule::knownStatus(d.status)) {
        // A status this window does not know cannot be carried into frames:
        // the day stays as stored, and the desk is told once why it is locked.
        subSetEnable();
        PVintSelStatus = 0;
        if (!m_toldUnknown.contains(i)) {
            m_toldUnknown.insert(i);
            GfncDlg(QStringLiteral("担当者スケジュール"), 3,
                    {QStringLiteral("%1の状態（%2）のため、この日は変更できません。")
                         .arg(d.date().toString(QStringLiteral("yyyy年MM月dd日")))
                         .arg(d.status)});
        }
        return;
    }
    const int s = d.status;
    // Marking the button runs optStatus_Click, and with it fncUpdDrSch, on this very row. The
    // status stays the same, but ranges left on a day that is not partly absent are cleared, and a
    // count of 0 becomes the doctor's maximum. If the button is already marked, none of this runs.
    if (s >= 0 && s <= 4 && !optStatus[s]->isChecked())
        optStatus[s]->setChecked(true);   // runs the status choice
    for (QRadioButton* o : optStatus)
        o->setEnabled(true);
    if (s == 4)
        cmdTime->setEnabled(true);
    // An all-day absence shows a locked 0, the one case in which an editable day's box stands at
    // 0. The other statuses start at 1, and a null count is shown as 1.
    if (s == 1)
        setBox(0, 0, false);
    else
        setBox(1, d.rsvmax.isNull() ? 1 : d.rsvmax.toInt(), true);
    PVintSelStatus = s;
}

// Applies the chosen status to the picked day. PVintSelStatus is set after the update, as the
// status fncChkTime looks at when the absence ranges turn out empty.
void frmDrInfoCal::optStatus_Click(int index)
{
    if (!PVblnLoaded)
        return;
    fncUpdDrSch(index, calDrSch->selectedDate(), false);
    PVintSelStatus = index;
}

// A count of 0 in the row is replaced by the doctor's maximum: with a maximum of 3, the row gets 3
// and the box shows 3. Null stays null in the row and is shown as 1. The box keeps its enabled
// state, so callers enable it beforehand.
void frmDrInfoCal::subSetRsvMax(int row)
{
    schedule::DrSchDay& d = PVvarDrSch[row];
    if (!d.rsvmax.isNull() && d.rsvmax.toInt() == 0)
        d.rsvmax = PVintDoctorRsvMax;
    setBox(1, d.rsvmax.isNull() ? 1 : d.rsvmax.toInt(), lstRsvMax->isEnabled());
}

// Puts a status into a day's row and brings the colour, the detail button and the count box in
// line with it. weekly marks the repeat from cmdSetWeekDay_Click, which also copies the count and
// the ranges; without it, a partly absent day keeps the ranges it has. Returns -1 when done, and 0
// when the day has no row or the weekly ranges are not set.
int frmDrInfoCal::fncUpdDrSch(int status, const QDate& day, bool weekly)
{
    const int i = rowOf(day);
    if (i < 0) {
        logError("2024", "fncUpdDrSch", QStringLiteral("%1 の行がありません。").arg(day.toString(kYmd)));
        return 0;
    }
    subChangeBackColor(i, status);
    schedule::DrSchDay& d = PVvarDrSch[i];
    // Read first, because setBox and subSetRsvMax below overwrite the box.
    const int box = lstRsvMax->value();
    if (status == 4) {
        d.status = 4;
        if (weekly) {
            if (gudtAbsenceTime.size() < 8) {
                logError("2024", "fncUpdDrSch", QStringLiteral("不在時間が設定されていません。"));
                return 0;
            }
            // The weekly repeat takes its ranges from gudtAbsenceTime, the global that the
            // absence-range dialog fills, and not from the picked day. The size test above keeps
            // these eight reads inside the list.
            for (int k = 0; k < 8; ++k) {
                d.startt[k] = gudtAbsenceTime.at(k).Startt;
                d.endt[k] = gudtAbsenceTime.at(k).Endt;
            }
            d.rsvmax = box;
        }
        cmdTime->setEnabled(true);
        lstRsvMax->setEnabled(true);
        subSetRsvMax(i);
    } else {
        // A status outside 0 to 4 ends up as 0. The ranges belong to status 4 alone and are
        // cleared for the others, so that no stale times are saved with the day.
        d.status = (status >= 0 && status <= 3) ? status : 0;
        for (int k = 0; k < 8; ++k) {
            d.startt[k].clear();
            d.endt[k].clear();
        }
        // The box stands at 0 while the marked status is an all-day absence. Repeating that one
        // weekly would store 0, so 1 is stored instead; a box of 3 is stored as 3.
        if (weekly)
            d.rsvmax = box == 0 ? 1 : box;
        cmdTime->setEnabled(false);
        if (d.status == 1) {
            setBox(0, 0, false);
        } else {
            lstRsvMax->setEnabled(true);
            subSetRsvMax(i);
        }
    }
    return -1;
}

// Called on each value change made by the user, not on loss of focus. A disabled box writes
// nothing, so the locked 0 of an all-day absence does not reach the row.
void frmDrInfoCal::lstRsvMax_LostFocus()
{
    const int i = rowOf(calDrSch->selectedDate());
    if (i < 0 || !lstRsvMax->isEnabled())
        return;
    PVvarDrSch[i].rsvmax = lstRsvMax->value();
}

// Hands the day's eight ranges to the dialog and takes them back through gudtAbsenceTime, the same
// global the weekly repeat reads. fncChkTime then deals with a day that has no range left.
void frmDrInfoCal::cmdTime_Click()
{
    const int i = rowOf(calDrSch->selectedDate());
    if (i < 0 || PVvarDrSch.at(i).closef == 1 || !schedule::knownStatus(PVvarDrSch.at(i).status))
        return;
    frmDrInfoStatusSet dlg(this);
    for (int k = 0; k < 8; ++k) {
        dlg.txtStart[k]->setText(PVvarDrSch.at(i).startt[k]);
        dlg.txtEnd[k]->setText(PVvarDrSch.at(i).endt[k]);
    }
    dlg.exec();
    if (gudtAbsenceTime.size() >= 8) {
        for (int k = 0; k < 8; ++k) {
            PVvarDrSch[i].startt[k] = gudtAbsenceTime.at(k).Startt;
            PVvarDrSch[i].endt[k] = gudtAbsenceTime.at(k).Endt;
        }
    }
    fncChkTime(i);
}

// A partly absent day without a range makes no sense, so it falls back to another status. If the
// last choice was 4, it becomes 0: clearing the last range of such a day marks button 0, which
// sets the row to status 0, removes the partial-absence colour and disables the detail button. A
// day that still has a range is left alone.
int frmDrInfoCal::fncChkTime(int row)
{
    if (row < 0 || row >= PVvarDrSch.size())
        return 0;
    if (!PVvarDrSch.at(row).rangesEmpty())
        return -1;
    if (PVintSelStatus == 4 || !schedule::knownStatus(PVintSelStatus))
        PVintSelStatus = 0;
    // Marking a button that is already marked fires no signal, so in that case the update is
    // called directly.
    if (!optStatus[PVintSelStatus]->isChecked())
        optStatus[PVintSelStatus]->setChecked(true);   // runs the status choice
    else
        fncUpdDrSch(PVintSelStatus, calDrSch->selectedDate(), false);
    return -1;
}

// Keeps a row once, however often it is reported. The weekly repeat and changedRows can both name
// the same row, and cmdSet_Click would otherwise plan that day twice for another doctor.
int frmDrInfoCal::fncSetDrSchUpdNum(int row)
{
    if (!PVlngUpdNum.contains(row))
        PVlngUpdNum.append(row);
    return -1;
}

// Repeats the marked status on the ticked weekdays. Also called by fncSetDrSch, so that ticks not
// yet applied are part of the save; false stops that save. With no weekday ticked it changes no
// row through the repeat and returns true.
bool frmDrInfoCal::cmdSetWeekDay_Click()
{
    if (!PVblnLoaded)
        return true;
    // With no button marked, as on a closed day, the repeat uses status 0.
    int s = 0;
    for (int i = 0; i < 5; ++i)
        if (optStatus[i]->isChecked()) {
            s = i;
            break;
        }
    // Partly absent is repeated with the ranges the absence-range dialog last
    // gave; without any, the repeat is refused as a whole, once.
    bool anyDay = false;
    for (int w = 1; w <= 7; ++w)
        anyDay = anyDay || chkWeekDay[w]->isChecked();
    if (anyDay && s == 4) {
        bool ranges = false;
        for (const AbsenceTimeRec& r : gudtAbsenceTime)
            ranges = ranges || !r.Startt.isEmpty() || !r.Endt.isEmpty();
        if (!ranges || gudtAbsenceTime.size() < 8) {
            GfncDlg(QStringLiteral("担当者スケジュール"), 4, {QStringLiteral("不在時間")});
            return false;
        }
    }
    // The repeat reaches at most maxrsv days past the first day, and less if the stored days end
    // sooner.
    const QDate lastDate = PVdteFirstDay.addDays(PVsysOpe.maxrsv);
    // Seven consecutive days meet each weekday once, and from there the inner loop goes on in
    // steps of a week. With a Wednesday as first day and Monday ticked, b is 5; with maxrsv 30 the
    // rows are 5, 12, 19 and 26, since 33 is past the end.
    for (int b = 0; b < 7; ++b) {
        const QDate d0 = PVdteFirstDay.addDays(b);
        const int w = schedule::weekdayOf(d0);
        if (!chkWeekDay[w]->isChecked())
            continue;
        for (QDate d = d0; d <= lastDate; d = d.addDays(7)) {
            const int j = rowOf(d);
            if (j < 0)
                break;   // past the doctor's last stored day
            // Closed days and days with an unknown status are passed over, matching
            // calDrSch_Change, which locks them.
            if (PVvarDrSch.at(j).closef == 1 || !schedule::knownStatus(PVvarDrSch.at(j).status))
                continue;
            fncUpdDrSch(s, d, true);
            fncSetDrSchUpdNum(j);
        }
        // Unticking shows that the weekday has been applied and keeps the save, which runs this
        // method again, from repeating it over days edited since.
        chkWeekDay[w]->setChecked(false);
    }
    // The controls follow the picked day again.
    calDrSch_Change();
    return true;
}

// ---------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------

bool frmDrInfoCal::Err_fncBlnCheckCloseDay()
{
    // Looks for closed days whose recorded colour is not a closed one (0, 3 or 6). They get
    // kClosedMark, which reloadDays does not carry over as an edited status. Once a question has
    // been answered with OK, the result is false and no more are asked, but the remaining days are
    // still marked.
    bool result = true;
    calDrSch->setPainting(false);
    for (int i = 0; i < PVvarDrSch.size(); ++i) {
        const int code = PVintDayStyle.value(i, -1);
        if (PVvarDrSch.at(i).closef != 1 || code == 0 || code == 3 || code == 6)
            continue;
        // OK stops the save; Cancel goes on without the closed days.
        if (result && GfncDlg(QStringLiteral("担当者スケジュール"), 39, {}, msgbox::StopsWith{msgbox::OK}) == 1)
            result = false;
        PVvarDrSch[i].status = schedule::kClosedMark;
        subSetBackColor(i, code);
    }
    calDrSch->setPainting(true);
    return result;
}

void frmDrInfoCal::showRefusal(const QDate& day)
{
    GfncDlg(QStringLiteral("担当者スケジュール設定"), kMsgVisitsNotClosed,
            {day.toString(QStringLiteral("yyyy年MM月dd日"))});
}

// Tells of a checked-in booking standing in the way and returns true if the save must not go on;
// an invalid date from refusedDay means there is none. This is the early test, before the
// questions. writePlan repeats it inside the transaction, with true as argument.
bool frmDrInfoCal::refuseCheckedIn(schedule::ScheduleSave& save)
{
    const QDate day = save.refusedDay(false);
    if (!day.isValid())
        return false;
    showRefusal(day);
    return true;
}

// A result of 1 means that the save is to stop. The check of the count runs if the first one
// returned 0; another value skips it and lets the save go on.
bool frmDrInfoCal::confirmLosses(schedule::ScheduleSave& save)
{
    int r = save.checkReserve();
    if (r == 0)
        r = save.checkRsvMax();
    return r != 1;
}

// Plans the save of the shown doctor, with row -1 as the mark writePlan uses to tell him from the
// others. Returns -1 when planned. A 0 comes from a refusal or a stopped question and ends the
// whole save in cmdSet_Click.
int frmDrInfoCal::fncSetDrSch()
{
    if (!cmdSetWeekDay_Click())
        return 0;
    if (!Err_fncBlnCheckCloseDay())
        return 0;
    PlannedSave plan{-1, schedule::ScheduleSave(PVlngDrId, PVdteFirstDay, PVvarDrSch), {}, {},
                     PVlngDrId, m_drName, m_drKey};
    // The days as read must be handed over before prepare, as they are what tells an edit made
    // here from a change made at another desk.
    plan.save.setLoaded(m_loadedDays, m_loadedRaw);
    if (!plan.save.prepare() || refuseCheckedIn(plan.save) || !confirmLosses(plan.save))
        return 0;
    // The bookings whose loss was agreed to. writePlan compares them with what would be cancelled
    // at the time of writing and asks again if there is one more.
    plan.confirmed = plan.save.cancelledFrames();
    for (int row : plan.save.changedRows())
        fncSetDrSchUpdNum(row);
    m_plan.push_back(std::move(plan));
    return -1;
}

// Plans one of the shown doctor's days for another doctor; a row of 0 or more marks such a plan. A
// 0 leaves out just this doctor and day, as cmdSet_Click goes on with the next one, while the
// shown doctor's plan stays.
int frmDrInfoCal::fncSetDrSch2(int row, qint32 drid)
{
    if (row < 0 || row >= PVvarDrSch.size())
        return 0;
    if (!Err_fncBlnCheckCloseDay())
        return 0;
    try {
        // A table of a single day that starts on that day, so the save for the other doctor covers
        // nothing but the day being applied.
        const schedule::DrSchTable day{PVvarDrSch.at(row)};
        PlannedSave plan{row, schedule::ScheduleSave(drid, day.first().date(), day), {}, {}, drid, {}, {}};
        // Who the number holds as the questions are asked: the day is
        // applied to him only.
        if (!doctorNow(drid, plan.drName, plan.drKey))
            return 0;
        plan.save.setOtherDoctor(true);
        plan.save.setDoctorName(plan.drName);
        if (!plan.save.prepare() || refuseCheckedIn(plan.save) || !confirmLosses(plan.save))
            return 0;
        plan.confirmed = plan.save.cancelledFrames();
        m_plan.push_back(std::move(plan));
        return -1;
    } catch (const db::Error& e) {
        logError("2028", "fncSetDrSch2", e.text());
    }
    return 0;
}

// Writes the planned saves in one transaction. Every question has been asked
// before it begins, and the lists are shown after it has ended, so that no
// other desk waits on a question or a preview. Inside it the stored rows and
// the booked frames are read again; a booking that another desk made since
// the questions and that the change would cancel sends the save back to the
// questions. Another doctor's day that fails is undone alone (its savepoint)
// and logged; the shown doctor's failure undoes everything.
frmDrInfoCal::WriteResult frmDrInfoCal::writePlan()
{
    // -1 is success here, as in the other Gfnc calls of this method; kBusy is told apart so that
    // the user can be asked to try again.
    const int begun = GfncBiginTran(gadoCn);
    if (begun != -1)
        return begun == kBusy ? WriteResult::Busy : WriteResult::Failed;
    // Rolls back on any exit that neither commits nor rolls back below.
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    const QString savepoint = QStringLiteral("drsch2");
    // A doctor's days a step of the work: a save that runs long shows how far
    // it has come, gone before any list or box.
    WorkProgress work(QStringLiteral("担当者スケジュールを保存しています。"), int(m_plan.size()));
    try {
        for (PlannedSave& plan : m_plan) {
            // The guard counts the step however the loop body is left, including the continue for
            // a doctor who is gone.
            const auto stepped = qScopeGuard([&work] { work.step(); });
            const bool other = plan.row >= 0;
            // Lets this doctor's day be undone without losing what earlier plans wrote. The
            // returns further down leave it open on purpose: the rollback of the whole transaction
            // by guard ends it too.
            if (other)
                gadoCn->execute(QStringLiteral("SAVEPOINT ") + savepoint);
            try {
                // The number still holds the doctor the questions named: the
                // shown one is refused by name, another doctor's day is asked
                // again (the list read anew names who holds it now).
                if (other) {
                    const identity::Held held = identity::doctor(*gadoCn, plan.drid, plan.drName, plan.drKey, true);
                    if (held == identity::Held::Other)
                        return WriteResult::AskAgain;
                    if (held == identity::Held::Gone) {
                        // Removed meanwhile: nothing of his is written.
                        gadoCn->execute(QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
                        plan.cancelled.clear();
                        continue;
                    }
                } else if (!shownStill(true)) {
                    return WriteResult::NotShown;
                }
                // Prepared a second time, now inside the transaction, since the first one in the
                // question phase may be out of date. The tests that follow work on this fresh
                // reading, so it has to come before them.
                if (!plan.save.prepare())
                    throw db::Error(QStringLiteral("予約単位が正しくありません。"));
                // A day changed here and at another desk since it was read.
                const std::vector<db::Collision> collided = plan.save.collisions();
                if (!collided.empty()) {
                    noteCollisions(collided);
                    return WriteResult::Collided;
                }
                // A check-in made at another desk since the questions.
                m_refusedDay = plan.save.refusedDay(true);
                if (m_refusedDay.isValid())
                    return WriteResult::Refused;
                // Only the bookings asked about, as they were asked about: a
                // booking another desk made, moved or changed since the
                // questions sends the save back to them.
                if (!(plan.save.cancelledFrames() - plan.confirmed).isEmpty())
                    return WriteResult::AskAgain;
                plan.save.write();
                // The same for one another desk committed while the frames
                // went (the deletion waited for it and took it as committed).
                if (!(plan.save.cancelledFrames() - plan.confirmed).isEmpty())
                    return WriteResult::AskAgain;
                m_refusedDay = plan.save.releasedVisitDay();
                if (m_refusedDay.isValid())
                    return WriteResult::Refused;
                // Kept for the lists that cmdSet_Click shows once the transaction is over. Paths
                // that undo or skip this plan clear it, or bookings that still exist would be
                // listed as cancelled.
                plan.cancelled = plan.save.cancelledRows();
                if (other)
                    gadoCn->execute(QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
            } catch (const db::Error& e) {
                // A failure of the shown doctor's save, or a busy database even on another
                // doctor's day, goes to the outer handler and undoes the whole save. Other errors
                // on another doctor's day are handled here, and the loop goes on.
                if (!other || e.busy())
                    throw;
                // ROLLBACK TO undoes the work but keeps the savepoint itself, so it is released as
                // well before the next plan sets one of the same name.
                gadoCn->execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint);
                gadoCn->execute(QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
                plan.cancelled.clear();
                logError("2028", "fncSetDrSch2", e.text());
            }
        }
    } catch (const db::Error& e) {
        GfncRollBackTran(gadoCn);
        if (e.busy())
            return WriteResult::Busy;
        logError("2027", "fncSetDrSch", e.text());
        return WriteResult::Failed;
    }
    // The commit has three outcomes: done, failed or busy, and not known. The last one is kept
    // apart because the data may have been stored, so cmdSet_Click must neither report success nor
    // treat it as undone.
    const int committed = GfncCommitTran(
        gadoCn, QStringLiteral("この画面を開き直し、%1 のスケジュールが保存されたかどうかを確かめてください。").arg(m_drName.trimmed()));
    if (committed == kCommitUnknown)
        return WriteResult::Unconfirmed;
    if (committed != -1)
        return committed == kBusy ? WriteResult::Busy : WriteResult::Failed;
    GfncIsoLation0(gadoCn);
    return WriteResult::Committed;
}

// Tests the partly absent days before a save and selects the first one at fault, so that the user
// sees it in the calendar. unit is the minitime setting handed on to checkRange; the caller has
// made sure that it is above 0.
bool frmDrInfoCal::checkRanges(int unit)
{
    const QString title = QStringLiteral("担当者スケジュール");
    for (int i = 0; i < PVvarDrSch.size(); ++i) {
        if (PVvarDrSch.at(i).status != 4)
            continue;
        // Every range is saved, and applied to the other doctors, as "hh:mm".
        schedule::DrSchDay& edited = PVvarDrSch[i];
        for (int k = 0; k < 8; ++k) {
            for (QString* t : {&edited.startt[k], &edited.endt[k]}) {
                // A time that cannot be brought into the normal form keeps its typed text, so that
                // checkRange below sees what the user entered and not an empty field.
                const QString n = GfncNormalTime(*t);
                if (!n.isEmpty())
                    *t = n;
            }
        }
        const schedule::DrSchDay& d = PVvarDrSch.at(i);
        // A partly absent day needs a range: none is stored without one.
        if (d.rangesEmpty() && d.closef != 1) {
            GfncDlg(title, 4, {QStringLiteral("不在時間")});
            calDrSch->setSelectedDate(d.date());
            return false;
        }
        for (int k = 0; k < 8; ++k) {
            if (d.startt[k].isEmpty() && d.endt[k].isEmpty())
                continue;
            const QString what = d.date().toString(QStringLiteral("yyyy年MM月dd日 ")) + schedule::rangeName(k);
            if (!schedule::checkRange(title, d.startt[k], d.endt[k], unit, what)) {
                calDrSch->setSelectedDate(d.date());
                return false;
            }
        }
    }
    return true;
}

void frmDrInfoCal::cmdSet_Click()
{
    const QString title = QStringLiteral("担当者スケジュール設定");
    WriteResult result = WriteResult::AskAgain;
    try {
        const int unit = GfncGetMiniTime(gadoCn->scalar(QStringLiteral("SELECT minitime FROM SYS_OPE")));
        // Without a usable time unit the ranges cannot be tested, and nothing is saved.
        // checkRanges also rewrites the times in the rows, so it must run before the plan takes
        // its copy of them.
        if (unit <= 0 || !checkRanges(unit))
            return;
        Hourglass hourglass;
        // No question about the bookings of a doctor the window does not show.
        if (!shownStill(false))
            result = WriteResult::NotShown;
        // A booking made at another desk between the questions and the write
        // asks them again; a desk that keeps booking meanwhile ends the save as busy.
        for (int round = 0; round < 3 && result == WriteResult::AskAgain; ++round) {
            // A new round starts from an empty plan and an empty row list. The weekly edits of the
            // earlier round are not lost: they are already in PVvarDrSch and are found again
            // through changedRows.
            m_plan.clear();
            PVlngUpdNum.clear();
            if (fncSetDrSch() != -1)
                return;
            // For each other doctor, the rows gathered by fncSetDrSch are planned one day at a
            // time. The shown doctor's plan was added first, so writePlan reaches him first, and
            // if he fails no other doctor's day is written.
            if (chkDrAll->isChecked()) {
                QList<qint32> others;
                QSqlQuery q = gadoCn->query(
                    QStringLiteral("SELECT drid FROM DOCTOR WHERE drid <> ? AND drid <> ? ORDER BY drid"),
                    {9999, PVlngDrId});
                while (q.next())
                    others.append(q.value(0).toInt());
                const QList<int> days = PVlngUpdNum;
                for (qint32 drid : others)
                    for (int row : days)
                        fncSetDrSch2(row, drid);
            }
            result = writePlan();
        }
    } catch (const std::exception& e) {
        // The exception has already left the try block, so the wait cursor is gone before a box
        // appears. Busy is told to the user; other errors go to the log.
        m_plan.clear();
        const auto* dbe = dynamic_cast<const db::Error*>(&e);
        if (dbe && dbe->busy())
            GfncDlg(title, 34);
        else
            logError("2000", "cmdSet_Click", dbe ? dbe->text() : QString::fromLocal8Bit(e.what()));
        return;
    }
    // In these cases nothing has been stored, and the edits stay in the window for another try.
    // AskAgain arrives here after three rounds in which the bookings kept changing, and is told
    // with the same message as busy.
    if (result != WriteResult::Committed && result != WriteResult::Unconfirmed) {
        m_plan.clear();
        if (result == WriteResult::Collided) {
            tellCollisions(title);   // rolled back: nothing is written
            return;
        }
        if (result == WriteResult::Refused) {
            showRefusal(m_refusedDay);   // rolled back: nothing is held
            return;
        }
        if (result == WriteResult::NotShown) {
            tellNotShown(title);   // rolled back: nothing is written
            return;
        }
        if (result == WriteResult::Busy || result == WriteResult::AskAgain)
            GfncDlg(title, 34);
        return;
    }
    // The lists of the cancelled bookings, now that nothing is held (after a
    // save not known to be stored too: what it cancelled if it was).
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // The arrow set above lies over whatever cursor is active, so the lists can be used normally.
    // They come from m_plan, which must not be cleared before this loop.
    for (const PlannedSave& plan : m_plan)
        if (!plan.cancelled.isEmpty())
            schedule::showCancelled(plan.cancelled, this);
    QApplication::restoreOverrideCursor();
    m_plan.clear();
    if (result == WriteResult::Unconfirmed)
        return;  // told what to look at; the days stay as typed
    // What is stored now, other desks' changes included, is what the next
    // save compares with; another desk's values of a collision are history.
    calDrSch->clearDayTips();
    // Without edits to keep, since they are stored now. If the reading fails it is logged, and the
    // message that the save was done still follows, as the commit has already succeeded.
    try {
        reloadDays(false);
    } catch (const db::Error& e) {
        logError("2000", "cmdSet_Click", e.text());
    }
    GfncDlg(title, 57, {title});
}

// True when the number still belongs to the doctor named in the window; both a removed doctor and
// a new holder of the number give false. lock is false for the early look before the questions and
// true inside the transaction.
bool frmDrInfoCal::shownStill(bool lock)
{
    return identity::doctor(*gadoCn, PVlngDrId, m_drName, m_drKey, lock) == identity::Held::Same;
}

// Called after the rollback. If nobody holds the number, the window closes. If another doctor
// does, the window switches to him and the edits meant for the former one are dropped, so that
// they cannot be saved under the wrong name.
void frmDrInfoCal::tellNotShown(const QString& title)
{
    QString nowName, nowKey;
    bool held = false;
    try {
        held = doctorNow(PVlngDrId, nowName, nowKey);
    } catch (const db::Error& e) {
        logError("2000", "cmdSet_Click", e.text());
    }
    const QString word = QStringLiteral("担当");
    if (!held) {
        GfncDlg(title, kMsgDoctorGoneShown, {word, m_drName.trimmed(), QStringLiteral("保存")});
        reject();
        return;
    }
    // Must come before m_drName is replaced, as the message names both the doctor shown so far and
    // the one who holds the number now.
    GfncDlg(title, kMsgDoctorNotShown,
            {word, m_drName.trimmed(), QString::number(PVlngDrId), word, nowName.trimmed(), QStringLiteral("保存")});
    // The window shows who the number holds now: his days, read anew.
    m_drName = nowName;
    m_drKey = nowKey;
    widgets::setStoredText(lblDrName, nowName);
    calDrSch->clearDayTips();
    try {
        reloadDays(false);
    } catch (const db::Error& e) {
        logError("2000", "cmdSet_Click", e.text());
    }
}

// Runs while the transaction is open, so it just remembers the days; tellCollisions reports them
// after the rollback. A doctor and day that collide more than once are listed once, with the first
// entry's deleted mark.
void frmDrInfoCal::noteCollisions(const std::vector<db::Collision>& collisions)
{
    m_collided.clear();
    for (const db::Collision& c : collisions) {
        const CollidedDay day{c.key.value(0).toInt(), c.key.value(1).toString(),
                              c.kind == db::Collision::Kind::Deleted};
        const bool listed = std::any_of(m_collided.cbegin(), m_collided.cend(), [&day](const CollidedDay& d) {
            return d.drid == day.drid && d.tymd == day.tymd;
        });
        if (!listed)
            m_collided.append(day);
    }
}

void frmDrInfoCal::tellCollisions(const QString& title)
{
    // This desk's days as they stand, for a day that does not come back.
    QHash<QString, QString> typedBefore;
    // Taken before reloadDays replaces the rows. It is the text used for a day of the shown doctor
    // that is no longer stored, which has no row to describe after the reload.
    for (const schedule::DrSchDay& d : std::as_const(PVvarDrSch))
        typedBefore.insert(d.tymd, describeDay(d));
    QList<CollidedItem> items;
    QMap<QDate, QStringList> tips;
    try {
        // Keeps this desk's edits on top of the newly stored values. From here on m_loadedDays
        // holds what is stored and PVvarDrSch what a next save would write, and the two sides of
        // the message are taken from them.
        reloadDays(true);
        QHash<qint32, QString> doctors;
        for (const CollidedDay& c : std::as_const(m_collided)) {
            // The row's day however it is spelt ("2024/5/15").
            const QDate day = GfncStoredDate(c.tymd);
            CollidedItem item;
            item.name = day.isValid() ? day.toString(QStringLiteral("yyyy年MM月dd日")) : c.tymd;
            item.typed = typedBefore.value(c.tymd);
            const int r = rowOf(day);
            // The row found by counting days may hold another date if a stored day has gone, so
            // the row's own tymd has to agree before it is described.
            const bool shown = r >= 0 && PVvarDrSch.at(r).tymd == c.tymd;
            QString doctor;
            if (c.drid == PVlngDrId) {
                item.deleted = c.deleted || !shown;
                if (shown) {
                    item.stored = describeDay(m_loadedDays.at(r));
                    if (schedule::knownStatus(m_loadedDays.at(r).status))
                        item.typed = describeDay(PVvarDrSch.at(r));   // kept, as a next save writes it
                }
            } else {
                // The shown doctor's day, applied whole to another doctor.
                if (!doctors.contains(c.drid)) {
                    const QVariant name =
                        gadoCn->scalar(QStringLiteral("SELECT drname FROM DOCTOR WHERE drid = ?"), {c.drid});
                    // Named in the box and the day's tip on one line.
                    doctors.insert(c.drid, name.isNull() ? QString::number(c.drid) : text::asOneLine(name.toString()));
                }
                doctor = doctors.value(c.drid);
                item.name += QStringLiteral("（%1）").arg(doctor);
                if (shown)
                    item.typed = describeDay(PVvarDrSch.at(r));
                // Reads this one day of the other doctor, with the same date as start and end. An
                // empty result counts as deleted even if the collision itself was a change.
                const schedule::DrSchTable stored = schedule::loadDays(c.drid, day, nullptr, day);
                item.deleted = c.deleted || stored.isEmpty();
                if (!stored.isEmpty())
                    item.stored = describeDay(stored.first());
            }
            items.append(item);
            tips[day].append(doctor.isEmpty() ? GfncCollidedTip(item) : doctor + QStringLiteral("：") +
                                                                             GfncCollidedTip(item));
        }
    } catch (const db::Error& e) {
        logError("2000", "cmdSet_Click", e.text());
    }
    // Until a save goes through, the other desk's values stay on their days.
    calDrSch->clearDayTips();
    // One tip per day: when several doctors collide on the same date, their lines are joined, and
    // each line names its doctor.
    for (auto it = tips.cbegin(); it != tips.cend(); ++it)
        calDrSch->setDayTip(it.key(), it.value().join(QLatin1Char('\n')));
    GfncTellCollided(title, items);
}

// Reads the days anew and makes them the base for the next comparison. With keepEdits, a value
// replaces the stored one if it was changed here, which means that edited and loaded differ. For
// example, if this desk changed the count from 2 to 3 and another desk set the status from 0 to 1,
// the day comes out with status 1 and count 3. Without keepEdits, this desk's changes are dropped.
void frmDrInfoCal::reloadDays(bool keepEdits)
{
    schedule::RawDays raw;
    const schedule::DrSchTable stored = schedule::loadDays(PVlngDrId, PVdteFirstDay, &raw);
    schedule::DrSchTable shown = stored;
    if (keepEdits) {
        // Rows are matched by date text and not by number, since days added or removed at another
        // desk shift the numbers. An edited day that is no longer stored has no match and is left
        // out.
        QHash<QString, int> storedRow;
        for (int i = 0; i < stored.size(); ++i)
            storedRow.insert(stored.at(i).tymd, i);
        for (int i = 0; i < PVvarDrSch.size() && i < m_loadedDays.size(); ++i) {
            const schedule::DrSchDay& edited = PVvarDrSch.at(i);
            const schedule::DrSchDay& loaded = m_loadedDays.at(i);
            const auto j = storedRow.constFind(edited.tymd);
            if (j == storedRow.constEnd() || loaded.tymd != edited.tymd)
                continue;
            schedule::DrSchDay& d = shown[j.value()];
            // A status written by another program cannot be carried into
            // frames: that day stays as stored.
            if (!schedule::knownStatus(d.status))
                continue;
            // kClosedMark is put on by Err_fncBlnCheckCloseDay and is not a choice of the user, so
            // it does not replace the stored status.
            if (edited.status != loaded.status && edited.status != schedule::kClosedMark)
                d.status = edited.status;
            if (!db::sameValue(edited.rsvmax, loaded.rsvmax))
                d.rsvmax = edited.rsvmax;
            // A range changed here comes back whole, start and end as typed.
            const auto ranges = [](const schedule::DrSchDay& day) {
                db::Row row;
                for (int k = 0; k < 8; ++k) {
                    row.insert(QStringLiteral("Startt%1").arg(k + 1), day.startt[k]);
                    row.insert(QStringLiteral("Endt%1").arg(k + 1), day.endt[k]);
                }
                return row;
            };
            const db::ColumnGroups& groups = db::ColumnGroups::of(QStringLiteral("DR_SCH"));
            for (const QString& column : groups.changedItems(ranges(loaded), ranges(edited))) {
                // The last digit of the column name is the number of the range: Startt3 gives
                // index 2. One digit is enough for eight ranges.
                const int k = column.right(1).toInt() - 1;
                if (k < 0 || k >= 8)
                    continue;
                if (column.startsWith(QLatin1String("Startt"), Qt::CaseInsensitive))
                    d.startt[k] = edited.startt[k];
                else
                    d.endt[k] = edited.endt[k];
            }
        }
    }
    calDrSch->setPainting(false);
    // The old colours must go before the rows are replaced: their entry names are built from the
    // old row numbers and the codes still held in PVintDayStyle, which is reset just below.
    for (int i = 0; i < PVvarDrSch.size(); ++i)
        removeEntry(i);
    PVvarDrSch = shown;
    m_loadedDays = stored;
    m_loadedRaw = raw;
    PVintDayStyle.fill(-1, PVvarDrSch.size());
    for (int i = 0; i < PVvarDrSch.size(); ++i) {
        const int code = loadStyle(i);
        if (code >= 0)
            addEntry(i, code);
    }
    calDrSch->setPainting(true);
    // The controls follow the picked day's shown values.
    calDrSch_Change();
}
