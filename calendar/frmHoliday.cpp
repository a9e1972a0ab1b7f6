/*
 * Builds the holiday calendar dialog and fills it from the database. Form_Load reads the weekly
 * pattern, turns the legend panel colours into calendar styles and has the day lists filled, so a
 * date's look comes from whichever list holds it. The calendar widget and PVobjHolidays carry the
 * same dated entries and are changed together, while PVloadedDays keeps the raw rows. Form_Load
 * must run after the constructor, because it works on the controls made there. Every close goes
 * through reject, which first records an edit still in a box and then asks about pending changes.
 */
#include "calendar/frmHoliday.h"

#include "calendar/frmHoliday_p.h"
#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlUtility.h"
#include "platform/widgets/monthcalendar.h"

#include "platform/widgets/layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>

using namespace holidayui;

namespace {

using widgets::gothic;
using widgets::twips;

// Makes one raised colour sample. The fill is stored as the palette's Window colour, which needs
// autoFillBackground to be painted and is where backOf later finds it. The parent owns the
// returned label.
QLabel* legend(QWidget* parent, const char* name, const QString& caption, const QColor& back, const QRect& rect)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
    l->setPalette(p);
    l->setFont(gothic(9));
    l->setGeometry(rect);
    return l;
}

// Reads back the colour legend stored, so the calendar styles and the legend share a single
// source: changing a panel's colour in PsubBuildLayout changes the marked days too.
QColor backOf(const QLabel* panel)
{
    return panel->palette().color(QPalette::Window);
}

} // namespace

namespace holidayui {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Turns a kind and a date into a day list name. Weekends append the weekday: "Other" on a Saturday
// gives "OtherSaturday". On Monday to Friday the kind itself is the name, except that "Open"
// becomes "OpenDay", as no list is called plain "Open".
QString listOf(const QString& kind, const QDate& day)
{
    const bool open = kind == QLatin1String("Open");
    if (day.dayOfWeek() == Qt::Sunday)
        return kind + QStringLiteral("Sunday");
    if (day.dayOfWeek() == Qt::Saturday)
        return kind + QStringLiteral("Saturday");
    return open ? QStringLiteral("OpenDay") : kind;
}

void logError(const char* code, const char* name, const QString& text)
{
    GfncErrLog(QString::fromLatin1(code), QStringLiteral("frmHoliday.") + QString::fromLatin1(name), 1, {text});
}

// A busy database is a passing state, so the user gets a message box and nothing is logged; every
// other error goes to the log under the caller's code and method name.
void reportDbError(const char* code, const char* name, const db::Error& e)
{
    if (e.busy())
        GfncDlg(kTitle, 34);
    else
        logError(code, name, e.text());
}

} // namespace holidayui

// These keys must match the style and list names used in Form_Load and listOf. The open-day lists
// come last and so rank highest, which lets an extra open day show over the weekly closed colour
// and over a holiday.
const QString frmHoliday::kStylePriority = QStringLiteral(
    "Week,Holiday,Other,SelAttrib,HolidaySunday,OtherSunday,HolidaySaturday,OtherSaturday,OpenSunday,OpenSaturday,"
    "OpenDay");

// PsubReloadDayLists creates and empties exactly these lists, so every name listOf can return for
// "Holiday", "Other" and "Open" has to be here.
const QStringList& frmHoliday::dayLists()
{
    static const QStringList lists = {
        QStringLiteral("Holiday"),     QStringLiteral("HolidaySunday"), QStringLiteral("HolidaySaturday"),
        QStringLiteral("Other"),       QStringLiteral("OtherSunday"),   QStringLiteral("OtherSaturday"),
        QStringLiteral("OpenSaturday"), QStringLiteral("OpenSunday"),   QStringLiteral("OpenDay")};
    return lists;
}

frmHoliday::frmHoliday(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmHoliday"));
    setWindowTitle(QStringLiteral("祝祭日・その他"));
    // openModal keeps the dialog on the stack, so Qt must not delete it on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    PsubBuildLayout();
}

// Covers every way the window can end; Form_Unload does its work only once, so an earlier explicit
// call does no harm.
frmHoliday::~frmHoliday()
{
    Form_Unload();
}

// Loading comes before exec, so the window appears already filled. A failed load is reported
// inside Form_Load and the dialog still opens.
void frmHoliday::openModal(QWidget* parent)
{
    frmHoliday dlg(parent);
    dlg.Form_Load();
    if (const QScreen* screen = dlg.screen())
        dlg.move(screen->availableGeometry().center() - dlg.rect().center());
    dlg.exec();
}

// Creates all controls with fixed positions. They are children of SSPanel1, which is a child of
// the dialog, so Qt deletes them with the window.
void frmHoliday::PsubBuildLayout()
{
    setFixedSize(twips(0, 0, 6120, 3825).size());

    SSPanel1 = new QFrame(this);
    SSPanel1->setObjectName(QStringLiteral("SSPanel1"));
    SSPanel1->setGeometry(rect());
    SSPanel1->setAutoFillBackground(true);
    {
        QPalette p = SSPanel1->palette();
        p.setColor(QPalette::Window, QColor(156, 205, 245));
        SSPanel1->setPalette(p);
    }

    imCalendar = new widgets::MonthCalendar(SSPanel1);
    imCalendar->setObjectName(QStringLiteral("imCalendar"));
    imCalendar->setGeometry(twips(240, 240, 3105, 3015));
    imCalendar->setTitleFormat(QStringLiteral("yyyy/mm"));

    pnlOpen = legend(SSPanel1, "pnlOpen", QStringLiteral("診療日"), QColor(255, 255, 255), twips(3780, 240, 1035, 345));
    pnlWeek = legend(SSPanel1, "pnlWeek", QStringLiteral("定期休診日"), QColor(255, 192, 192),
                     twips(4860, 240, 1035, 345));
    pnlOther = legend(SSPanel1, "pnlOther", QStringLiteral("その他休"), QColor(192, 192, 192),
                      twips(3780, 600, 1035, 345));
    pnlHoliday = legend(SSPanel1, "pnlHoliday", QStringLiteral("祝祭日"), QColor(255, 128, 128),
                        twips(4860, 600, 1035, 345));

    Label1 = new QLabel(QStringLiteral("名称："), SSPanel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(gothic(9));
    Label1->setGeometry(twips(3420, 1320, 540, 255));
    txtHname = new QLineEdit(SSPanel1);
    txtHname->setObjectName(QStringLiteral("txtHname"));
    txtHname->setFont(gothic(9));
    txtHname->setMaxLength(255);   // the width of HOLIDAY.hname / OPENDAY.hname
    txtHname->setGeometry(twips(3960, 1260, 1935, 315));

    Label2 = new QLabel(QStringLiteral("種別："), SSPanel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(gothic(9));
    Label2->setGeometry(twips(3420, 1740, 540, 255));
    cboHtype = new QComboBox(SSPanel1);
    cboHtype->setObjectName(QStringLiteral("cboHtype"));
    cboHtype->setFont(gothic(9));
    cboHtype->setEditable(false);
    cboHtype->addItems({QStringLiteral("祝祭日"), QStringLiteral("その他休診日"), QStringLiteral("定期休診日"),
                        QStringLiteral("診療日")});
    // Starts with no type chosen; imCalendar_Change, called at the end of the load, brings the
    // boxes in line with the selected date.
    cboHtype->setCurrentIndex(-1);
    cboHtype->setGeometry(twips(3960, 1680, 1605, 300));

    cmdRegist = new QPushButton(QStringLiteral("登録(&S)"), SSPanel1);
    cmdRegist->setObjectName(QStringLiteral("cmdRegist"));
    cmdRegist->setFont(gothic(9));
    // Push buttons in a QDialog are auto-default, so without this Enter in the name box would
    // press one of them.
    cmdRegist->setAutoDefault(false);
    cmdRegist->setGeometry(twips(3780, 2340, 2115, 555));
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), SSPanel1);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setFont(gothic(9));
    cmdClose->setAutoDefault(false);
    cmdClose->setGeometry(twips(3780, 3000, 2115, 555));

    LabelMsg = new QLabel(QStringLiteral("注意：振替休日についても設定してください。"), SSPanel1);
    LabelMsg->setObjectName(QStringLiteral("LabelMsg"));
    LabelMsg->setFont(gothic(8));
    {
        QPalette p = LabelMsg->palette();
        p.setColor(QPalette::WindowText, QColor(255, 255, 0));
        LabelMsg->setPalette(p);
    }
    // The note ends before the close button.
    LabelMsg->setGeometry(twips(180, 3360, 3570, 255));
    LabelMsg->lower();

    setTabOrder(imCalendar, txtHname);
    setTabOrder(txtHname, cboHtype);
    setTabOrder(cboHtype, cmdRegist);
    setTabOrder(cmdRegist, cmdClose);

    // Connected last, so that filling the type box above does not already run the edit handlers.
    connect(imCalendar, &widgets::MonthCalendar::changed, this, &frmHoliday::imCalendar_Change);
    connect(txtHname, &QLineEdit::textChanged, this, &frmHoliday::txtHname_Change);
    connect(cboHtype, &QComboBox::currentIndexChanged, this, &frmHoliday::cboHtype_Click);
    connect(cmdRegist, &QPushButton::clicked, this, &frmHoliday::cmdRegist_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmHoliday::cmdClose_Click);
    // The two boxes have no focus signals to connect to, so eventFilter watches them.
    txtHname->installEventFilter(this);
    cboHtype->installEventFilter(this);
}

// ------------------------------------------------------------------ load ----

void frmHoliday::Form_Load()
{
    PVlngHolidayMax = -1;
    PVvarHoliday.clear();
    // Taken once and reused for both day queries and the calendar's minimum date, so they agree
    // even if midnight passes while the window is open.
    PVdteLoadDay = Clock::today();
    // Override cursors stack, so each way out of this method has to restore exactly once: the
    // early return below and the common end.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();
    try {
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        const int rc = GfncOpenRecordset(PVadoWeek, QStringLiteral("SELECT * FROM WEEK ORDER BY day"), 3, 1, gadoCn);
        // Thrown as a busy error so that the handler below shows the message box instead of
        // writing to the log.
        if (rc == kBusy)
            throw db::Error(QStringLiteral("WEEK"), true);
        if (rc != -1) {
            // Logged by the recordset helper; the window opens as far as it got.
            QApplication::restoreOverrideCursor();
            // Painting has not been switched off yet, so only the cursor needs restoring.
            // PVobjHolidays is still unset here.
            return;
        }

        // Styles: back colours from the legend panels.
        imCalendar->setPainting(false);
        // Styles without a colour of their own stay empty; the weekend variants differ from their
        // base style only in the text colour.
        const QColor week = backOf(pnlWeek), hol = backOf(pnlHoliday), other = backOf(pnlOther);
        const QColor open = backOf(pnlOpen);
        imCalendar->setStyle({QStringLiteral("SelAttrib"), {}, {}, {}});
        imCalendar->setStyle({QStringLiteral("Week"), {}, week, {}});
        imCalendar->setStyle({QStringLiteral("WeekSunday"), {}, week, kRed});
        imCalendar->setStyle({QStringLiteral("WeekSaturday"), {}, week, kRed});
        imCalendar->setStyle({QStringLiteral("Holiday"), {}, hol, {}});
        imCalendar->setStyle({QStringLiteral("HolidaySunday"), {}, hol, kRed});
        imCalendar->setStyle({QStringLiteral("HolidaySaturday"), {}, hol, kBlue});
        imCalendar->setStyle({QStringLiteral("Other"), {}, other, {}});
        imCalendar->setStyle({QStringLiteral("OtherSunday"), {}, other, kRed});
        imCalendar->setStyle({QStringLiteral("OtherSaturday"), {}, other, kBlue});

        // Weekly pattern.
        PVobjHolidays = std::make_unique<HolidaySet>();
        {
            QSqlQuery q = gadoCn->query(
                QStringLiteral("SELECT day, CLOSEF, week1, week2, week3, week4, week5 FROM WEEK ORDER BY day"));
            while (q.next()) {
                const int day = q.value(0).toInt();
                const int closef = GfncNzDef(q.value(1), 0).toInt();
                // Rows that are not closed days, or whose day is outside 1 to 7, get neither flags
                // nor a style, so that weekday counts as open.
                if ((closef != 1 && closef != 2) || day < 1 || day > 7)
                    continue;
                // A closef of 1 means closed every week: -1 has all bits set. A closef of 2 builds
                // a mask with bit 0 for week1 up to bit 4 for week5; closed in the first and third
                // week gives 1 + 4 = 5.
                int flags = -1;
                if (closef == 2) {
                    flags = 0;
                    for (int w = 0; w < 5; ++w)
                        if (GfncNzDef(q.value(2 + w), 0).toInt() == 1)
                            flags += 1 << w;
                }
                // WEEK counts from Sunday = 1, Qt from Monday = 1 to Sunday = 7. So day 1 becomes
                // 7, day 2 becomes 1 and day 7 becomes 6. The holiday set keeps the WEEK
                // numbering, the calendar takes Qt's.
                const int qtDay = day == 1 ? Qt::Sunday : day - 1;
                PVobjHolidays->setWeekFlags(day, flags);
                imCalendar->setWeekdayStyle(qtDay,
                                            day == 1   ? QStringLiteral("WeekSunday")
                                            : day == 7 ? QStringLiteral("WeekSaturday")
                                                       : QStringLiteral("Week"),
                                            flags);
            }
        }

        // Open-day styles.
        imCalendar->setStyle({QStringLiteral("OpenSaturday"), {}, open, kBlue});
        imCalendar->setStyle({QStringLiteral("OpenSunday"), {}, open, kRed});
        imCalendar->setStyle({QStringLiteral("OpenDay"), {}, open, {}});

        // Closed and open days.
        PsubReloadDayLists();

        imCalendar->setMinDate(PVdteLoadDay);
        imCalendar->setSelectedDate(Clock::today());
        imCalendar->setPainting(true);
        // The boxes show today's state from the start, also when the calendar
        // had today selected already and reported no change.
        imCalendar_Change();

        // Settings: wording and the item basis's frame end.
        int rsvbasef = 0, maxrsv = 0, modef = 0;
        {
            // This comes after the calendar is filled and painting is on, so a failure here is
            // reported but leaves the days visible.
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT rsvbasef, maxrsv, modef FROM SYS_OPE"));
            if (!q.next())
                throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
            rsvbasef = GfncNzDef(q.value(0), 0).toInt();
            maxrsv = GfncNzDef(q.value(1), 0).toInt();
            modef = GfncNzDef(q.value(2), 0).toInt();
        }
        if (modef == 2) {
            pnlOpen->setText(QStringLiteral("営業日"));
            pnlWeek->setText(QStringLiteral("定期休日"));
            // Only the wording changes: the indexes 0 to 3 keep their meaning, and the signals are
            // held back so that this does not count as a user's edit.
            const QSignalBlocker block(cboHtype);
            cboHtype->setItemText(1, QStringLiteral("その他店休日"));
            cboHtype->setItemText(2, QStringLiteral("定期店休日"));
            cboHtype->setItemText(3, QStringLiteral("営業日"));
        }
        // On any other basis PVdteFrameEnd stays an invalid date.
        if (rsvbasef == 1)
            PVdteFrameEnd = holiday::itemFrameEnd(*gadoCn, PVdteLoadDay, maxrsv);
    } catch (const db::Error& e) {
        // The error may have come while painting was off; without this the calendar would stay
        // frozen.
        imCalendar->setPainting(true);
        reportDbError("2100", "Form_Load", e);
    }
    QApplication::restoreOverrideCursor();
}

// Rebuilds both copies of the day lists from the tables. Database errors from the HOLIDAY query
// pass to the caller, while fncSetOpenDay deals with its own.
void frmHoliday::PsubReloadDayLists()
{
    // The set is missing when Form_Load ended before creating it.
    if (!PVobjHolidays)
        PVobjHolidays = std::make_unique<HolidaySet>();
    PVobjHolidays->clearLists();
    PVloadedDays = {};
    for (const QString& list : dayLists()) {
        PVobjHolidays->addList(list);
        imCalendar->clearStyleDays(list);
    }
    {
        // The bound is passed as text in the kYmd format, the same one used to parse hymd back
        // into a date.
        QSqlQuery q = gadoCn->query(
            QStringLiteral("SELECT hymd, hname, htype FROM HOLIDAY WHERE hymd >= ? ORDER BY hymd"),
            {PVdteLoadDay.toString(kYmd)});
        while (q.next()) {
            const QString key = q.value(0).toString();
            // Stored before the checks below, so PVloadedDays also holds rows that cannot be
            // shown, such as one with a null or unknown htype.
            PVloadedDays.holiday.insert(key, db::Row{{QStringLiteral("hname"), q.value(1)},
                                                     {QStringLiteral("htype"), q.value(2)}});
            const QDate day = QDate::fromString(key, kYmd);
            if (!day.isValid() || q.value(2).isNull())
                continue;
            const int htype = q.value(2).toInt();
            if (htype == 0)
                PsubAddListEntry(QStringLiteral("Holiday"), day, key, GfncNzDef(q.value(1), QString()).toString());
            else if (htype == 1)
                PsubAddListEntry(QStringLiteral("Other"), day, key, GfncNzDef(q.value(1), QString()).toString());
        }
    }
    // Has to follow the HOLIDAY rows, because an OPENDAY row of type 0 takes away an entry added
    // above.
    fncSetOpenDay();
    PsubSetStylePriority(kStylePriority);
}

// Puts a date into the matching list of both the calendar and the holiday set. Only that one list
// is cleared of the key: a date moving from another kind must be removed from its old list by the
// caller.
void frmHoliday::PsubAddListEntry(const QString& kind, const QDate& day, const QString& key, const QString& name)
{
    const QString list = listOf(kind, day);
    imCalendar->removeStyleDay(list, key);   // a key is held once
    imCalendar->addStyleDay(list, key, day, name);
    PVobjHolidays->add(list, key, day, name);
}

// Catches its own database errors, so a failure here does not stop the caller: entries added
// before it stay, and 0 is returned.
short frmHoliday::fncSetOpenDay()
{
    try {
        QSqlQuery q = gadoCn->query(
            QStringLiteral("SELECT hymd, hname, htype FROM OPENDAY WHERE hymd >= ? ORDER BY hymd"),
            {PVdteLoadDay.toString(kYmd)});
        while (q.next()) {
            const QString key = q.value(0).toString();
            PVloadedDays.openday.insert(key, db::Row{{QStringLiteral("hname"), q.value(1)},
                                                     {QStringLiteral("htype"), q.value(2)}});
            const QDate day = QDate::fromString(key, kYmd);
            if (!day.isValid() || q.value(2).isNull())
                continue;
            const int htype = q.value(2).toInt();
            if (htype == 0) {
                // A national holiday the clinic works: the date shows by the
                // weekly pattern. A row without its holiday has nothing to undo.
                const QString list = listOf(QStringLiteral("Holiday"), day);
                // The list name is worked out as it was when the holiday was added, so a holiday
                // on a Sunday is taken from "HolidaySunday" in both copies.
                imCalendar->removeStyleDay(list, key);
                PVobjHolidays->remove(list, key);
            } else if (htype == 2) {
                PsubAddListEntry(QStringLiteral("Open"), day, key, GfncNzDef(q.value(1), QString()).toString());
            }
        }
        return -1;
    } catch (const db::Error& e) {
        if (!e.busy())
            logError("2116", "fncSetOpenDay", e.text());
        return 0;
    }
}

void frmHoliday::PsubSetStylePriority(const QString& lowestFirst)
{
    // The calendar puts the first key of its list on top; the window names its
    // styles lowest first. Weekday styles not named rank below every list.
    QStringList keys = lowestFirst.split(QLatin1Char(','));
    // After reversing, "OpenDay" is first and therefore on top, and "Week" is last.
    std::reverse(keys.begin(), keys.end());
    imCalendar->setStylePriority(keys);
}

// Releases the weekly recordset and the lists. The flag makes a second call return at once, which
// matters because the destructor always calls it.
void frmHoliday::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    PVobjHolidays.reset();
    if (PVadoWeek)
        GfncCloseRecordset(PVadoWeek);
    PVvarHoliday.clear();
    PVlngHolidayMax = -1;
}

void frmHoliday::closeEvent(QCloseEvent* e)
{
    // A shown dialog closes through reject(), which asks.
    QDialog::closeEvent(e);
}

// Qt brings Esc and the close box here. Returning without calling the base method keeps the dialog
// open.
void frmHoliday::reject()
{
    // Esc and the close box leave the focus where it is: an edit still in the
    // name or type box is recorded first, as leaving the box for 閉じる does.
    QWidget* focus = QApplication::focusWidget();
    if (PVblnHolidayChg && (focus == txtHname || focus == cboHtype)) {
        PVblnHolidayChg = false;
        fncSetLostFocus();
    }
    // Asked after the edit above is recorded, so that a change typed just before closing counts as
    // pending.
    if (!fncQueryClose())
        return;
    QDialog::reject();
}

// Decides by PVvarHoliday alone, so an edit has to be recorded there before this is called.
bool frmHoliday::fncQueryClose()
{
    if (PVvarHoliday.isEmpty())
        return true;
    switch (GfncDlg(kTitle, 4902)) {
    case 6:
        // Closes only once the changes are stored; a declined or refused
        // apply leaves the window open.
        cmdRegist_Click();
        // Set by the apply just run, since cmdRegist_Click itself returns nothing.
        return m_applyStored;
    case 7:
        // Dropped: the lists show the stored days again.
        PsubDropEdits("2103", "cmdClose_Click");
        return true;
    default:
        return false;   // Cancel or the question's close box: edits kept
    }
}
