// Booking in the reservation book: the popup menu's items per cell, the
// booking dialog, booking into free frames (lowest free place at each start),
// a lost race between two desks, deletion, the check-in toggle and the
// reservation slip.

#include "common/clock.h"
#include "common/fieldLimits.h"
#include "common/keptfiles.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlPrinter.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "common/dailyClosing.h"
#include "common/pictures.h"
#include "platform/report/output.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "reports/dtrReserv.h"
#include "reservation/booking.h"
#include "reservation/frmRsvRcpt.h"
#include "platform/widgets/datebox.h"
#include "reservation/frmRsvSave.h"
#include "platform/widgets/japanese.h"
#include "platform/widgets/storedlist.h"
#include "platform/widgets/startshown.h"
#include "platform/widgets/wholetext.h"
#include "patient/frmPtSel.h"
#include "settings/frmCareTypeRg.h"
#include "settings/frmSystem.h"
#include "settings/systemSave.h"
#include "tests/support/clinic.h"
#include "tests/support/reportcheck.h"
#include "tests/support/testdb.h"
#include "tests/support/typing.h"
#include "platform/widgets/maskbox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QWheelEvent>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);  // a Monday
const QDate kTuesday = kToday.addDays(1);

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// Doctor 1 with two places, doctor 2 with one; 30-minute frames from today on.
bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(30)
        .lastDay(kToday.addDays(-1))
        .doctor(1, 2, QStringLiteral("山田"))
        .doctor(2, 1, QStringLiteral("佐藤"))
        .patient(QStringLiteral("00000001"), QStringLiteral("歯科太郎"))
        .patient(QStringLiteral("00012345"), QStringLiteral("歯科花子"));
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET knaname = ? WHERE ptid = ?"),
                        {QStringLiteral("ｼｶ ﾊﾅｺ"), QStringLiteral("00012345")});
        const QList<QVariantList> care{{1, QStringLiteral("検診"), 30, QVariant()},
                                       {2, QStringLiteral("抜歯"), 60, QStringLiteral("2024/05/01 10:00:00")},
                                       {3, QStringLiteral("長い処置"), 45, QVariant()}};
        for (const QVariantList& c : care)
            gadoCn->execute(
                QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime, lastdate) VALUES (?, ?, ?, ?)"), c);
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return Clinic::generateFrames(kToday) == -1;
}

void execute(const QString& sql, const QVariantList& params = {})
{
    gadoCn->execute(sql, params);
}

QVariant scalar(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params);
}

// One booked frame of doctor drid.
void book(int drid, const QDate& day, const QString& stime, int ttno, const QString& ptid, int rsvid, int startf,
          int nexttmin = 30, int status = 0)
{
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, status = ?, gid = 'G', "
                           "nextcare = ?, nexttmin = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
            {ptid, rsvid, startf, status, QStringLiteral("検診"), nexttmin, drid, ymd(day), stime, ttno});
}

std::unique_ptr<frmRsvRcpt> openBook()
{
    auto w = std::make_unique<frmRsvRcpt>(nullptr);
    w->Form_Load();
    if (w->isUnloaded())
        return w;
    w->show();
    (void)QTest::qWaitFor([&] { return !w->PVblnFirstActivate; }, 2000);
    return w;
}

// The grid cell of a frame in the shown week.
QPoint cellOf(frmRsvRcpt& w, const QDate& day, const QString& stime, int ttno)
{
    qint32 col = 0, row = 0;
    if (!w.PVudtRsvWeek.fncGetCellPos(day, QTime::fromString(stime, QStringLiteral("HH:mm")), ttno,
                                      w.PVudtRsvWeek.maxRow(), col, row))
        return QPoint();
    return QPoint(col, row);
}

void setPatient(frmRsvRcpt& w, const QString& ptid, const QString& name)
{
    w.txtPtid->setText(ptid);
    w.txtKnjname->setText(name);
}

// Enabled items of the menu as a string of 0/1 in menu order.
QString enabledItems(const frmRsvRcpt& w)
{
    QString s;
    for (QAction* a : {w.smn_save, w.smn_del, w.smn_Cut, w.smn_Copy, w.smn_Paste, w.smn_uketuke, w.smn_print})
        s += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Answers the next booking dialog: the length chosen, the slip box set, then
// the button pressed.
void answerDialog(const QString& minutes, bool print, const char* button, const QString& care = {})
{
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
        if (!dlg || dlg->objectName() != QLatin1String("frmRsvSave"))
            return;
        if (!care.isEmpty())
            dlg->cboNextcare->setEditText(care);
        if (!minutes.isEmpty())
            dlg->cboNexttmin->setCurrentIndex(dlg->cboNexttmin->findText(minutes));
        dlg->chkRsvPrn->setChecked(print);
        dlg->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

int bookedRows(int drid, const QDate& day, const QString& stime)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? "
                                 "AND ptid IS NOT NULL"),
                  {drid, ymd(day), stime})
        .toInt();
}

int rsvIdCounter()
{
    return scalar(QStringLiteral("SELECT rsvid FROM RSV_ID")).toInt();
}

RsvBookingValues request(int drid, const QDate& day, const QString& stime, int frames, const QString& ptid)
{
    RsvBookingValues v;
    v.lngDrId = drid;
    v.strYmd = ymd(day);
    v.strTime = stime;
    v.lngRsvFrm = frames;
    v.strPtid = ptid;
    v.lngNextTmin = frames * 30;
    v.strNextCare = QStringLiteral("検診");
    v.lngCareId = 1;
    // The booking layer asked directly, as no window shows a patient: her
    // identity is not compared here (the windows' paths compare it).
    v.blnPtCompared = false;
    return v;
}

// The other desk: a second connection to the same database.
ConnectionPtr otherDesk()
{
    auto cn = std::make_shared<db::Connection>();
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 5000;
    cn->open(source);
    return cn;
}

// Gives the doctor rows keys of their own, as the program's settings write them.
void keyDoctors()
{
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drkey = ? WHERE drid = 1"), {QStringLiteral("key-yamada")});
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drkey = ? WHERE drid = 2"), {QStringLiteral("key-sato")});
}

// Runs the program's own steps on the other desk's connection.
template <typename F>
auto atDesk(const ConnectionPtr& desk, F&& step)
{
    const ConnectionPtr mine = gadoCn;
    gadoCn = desk;
    auto result = step();
    gadoCn = mine;
    return result;
}

// The frames of the patient's bookings as "hh:mm/place status", in time order.
QStringList framesOf(const QString& ptid, const QDate& day)
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, ttno, status FROM RESERV WHERE ptid = ? AND tymd = ? "
                                               "ORDER BY stime, ttno"),
                                {ptid, ymd(day)});
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1/%2 %3").arg(q.value(0).toString()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
    return out;
}

// The frames of a booking (or of a patient's day) as "start-end/place status
// length", the times as they mean, in time order.
QStringList framesHeld(const QString& where, const QVariantList& params)
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, etime, ttno, status, nexttmin FROM RESERV WHERE ") + where,
                                params);
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1-%2/%3 %4 %5")
                   .arg(GfncMinutesToTime(qMax(0, GfncStoredMinutes(q.value(0).toString()))),
                        GfncMinutesToTime(qMax(0, GfncStoredMinutes(q.value(1).toString()))))
                   .arg(q.value(2).toInt())
                   .arg(q.value(3).toInt())
                   .arg(q.value(4).toInt());
    out.sort();
    return out;
}

// Another desk, on a connection of its own, saves the settings as stored
// with another frame length (15 splits the 30-minute frames, 60 makes them
// anew), every question of the rebuild answered Yes.
settingsave::SaveResult saveFrameLengthAtOtherDesk(int minutes)
{
    const ConnectionPtr desk = otherDesk();
    const settingsave::SaveResult result = atDesk(desk, [&] {
        settingsave::SystemInput in = settingsave::readStoredInput(*gadoCn);
        in.miniTimeIndex = minutes == 60 ? 0 : minutes == 30 ? 1 : minutes == 15 ? 2 : 3;
        settingsave::SystemSave save;
        save.setAsk([](int, const QVariantList&) { return 6; });
        return save.save(in, kToday);
    });
    desk->close();
    return result;
}

// The other desk holds the database: SQLite's write lock (an open write
// transaction), on PostgreSQL a lock on RESERV that lets readers through but
// no writer. This desk gives up waiting after a short while.
struct HeldDatabase {
    ConnectionPtr desk = otherDesk();
    HeldDatabase()
    {
        if (gadoCn->engine() == db::Engine::SQLite) {
            gadoCn->execute(QStringLiteral("PRAGMA busy_timeout = 300"));
            desk->begin();
        } else {
            gadoCn->execute(QStringLiteral("SET lock_timeout = 300"));
            desk->begin();
            desk->execute(QStringLiteral("LOCK TABLE RESERV IN EXCLUSIVE MODE"));
        }
    }
    ~HeldDatabase()
    {
        if (desk->inTransaction())
            desk->rollback();
        desk->close();
    }
};

// The booking in cell from copied and pasted into cell to ("paste"), or
// dragged there (any other action). false: a cell could not be chosen or the
// drag did not start.
bool copyOrDrag(frmRsvRcpt& w, const QString& action, QPoint from, QPoint to)
{
    if (!w.grdRsvWeek->setActiveCell(from.x(), from.y()))
        return false;
    if (action == QLatin1String("paste")) {
        w.smn_Copy_Click();
        if (!w.grdRsvWeek->setActiveCell(to.x(), to.y()))
            return false;
        w.smn_Paste_Click();
        return true;
    }
    bool allow = false;
    w.grdRsvWeek_DragStart(from.x(), from.y(), allow);
    if (!allow)
        return false;
    w.grdRsvWeek_DragDrop(to.x(), to.y());
    return true;
}

} // namespace

class TestBooking : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuItems_data();
    void menuItems();
    void menuNotInAllView();
    void leaveCellRefuses();
    void dialogShowsTheCareFromItsStart();
    void dialogAnswers();
    void careTypeOfTheSettingsIsBooked_data();
    void careTypeOfTheSettingsIsBooked();
    void careTypesOfOneTextKeepTheirMinutes();
    void bookTwoFramesLowestFreePlace();
    void numberGivenToAnotherBooksNothing_data();
    void numberGivenToAnotherBooksNothing();
    void correctedNameBookedAfterReading_data();
    void correctedNameBookedAfterReading();
    void namelessPatientPastedAndMoved_data();
    void namelessPatientPastedAndMoved();
    void lineBreakNamesChosenAsStored();
    void renamedDoctorStillBooks_data();
    void renamedDoctorStillBooks();
    void patientAreaBooks_data();
    void patientAreaBooks();
    void dialogShowsClickedFrameReadOnly();
    void bookNewPatient();
    void bookingRefusals_data();
    void bookingRefusals();
    void bookingNumberWraps();
    void raceBetweenTwoDesks();
    void numbersDrawnAtTheSameMoment();
    void samePatientSameDayTwoDesks_data();
    void samePatientSameDayTwoDesks();
    void noPlaceBoxHoldsNoDesk_data();
    void noPlaceBoxHoldsNoDesk();
    void deletion();
    void deletionRebuildsWeek();
    void deletionOfChangedBookingChangesNothing();
    void checkInToggle();
    void checkInReadsLastdayAsItsDay_data();
    void checkInReadsLastdayAsItsDay();
    void bookingOnADayNotZeroPadded();
    void frameFreedOnADayNotZeroPaddedBooked_data();
    void frameFreedOnADayNotZeroPaddedBooked();
    void pasteShowsTheFramesBooked();
    void copyCutPaste();
    void questionsNameTheCaller_data();
    void questionsNameTheCaller();
    void moveByDragAndDrop();
    void slipText_data();
    void slipText();
    void slipFromMenuAndAfterBooking();
    void slipClinicNameWhole_data();
    void slipClinicNameWhole();
    void slipPatientNameFromFirstCharacter_data();
    void slipPatientNameFromFirstCharacter();
    void slipLongTextsFromFirstCharacter_data();
    void slipLongTextsFromFirstCharacter();
    void slipOfOutsideBookingTakesItsFrames();
    void callerTelephoneForms_data();
    void callerTelephoneForms();
    void checkedInAtAnotherDeskStays_data();
    void checkedInAtAnotherDeskStays();
    void goneAtAnotherDeskNotBooked_data();
    void goneAtAnotherDeskNotBooked();
    void patientDeletedWhileBooking();
    void itemRemovedNotBooked();
    void bookingGoneAtAnotherDesk();
    void outsideBookingWithoutNumber();
    void actionOnNumberGivenAway_data();
    void actionOnNumberGivenAway();
    void cutKeptWhenPasteRefused_data();
    void cutKeptWhenPasteRefused();
    void closingWithCutBookingAsks();
    void outsideTwoFrameBooking_data();
    void outsideTwoFrameBooking();
    void bookingIsItsFrames_data();
    void bookingIsItsFrames();
    void dropKnowsBookingByFrames_data();
    void dropKnowsBookingByFrames();
    void staleWeekAfterSplit_data();
    void staleWeekAfterSplit();
    void bookingFromStaleWeek_data();
    void bookingFromStaleWeek();
    void busyDatabaseTold_data();
    void busyDatabaseTold();
    void spellingsTheWeekReads_data();
    void spellingsTheWeekReads();
    void claimSeesEveryOverlap_data();
    void claimSeesEveryOverlap();
    void freedOutsideLengthBooksItsStart_data();
    void freedOutsideLengthBooksItsStart();
    void outsideSpellingsHoldTheirPlace_data();
    void outsideSpellingsHoldTheirPlace();
    void bookingKeepsItsMinutes_data();
    void bookingKeepsItsMinutes();
    void cancelledMeanwhileRefused_data();
    void cancelledMeanwhileRefused();
    void ownBookingOfNumberGivenAway_data();
    void ownBookingOfNumberGivenAway();
    void twinCareTextsBookedByTheirId_data();
    void twinCareTextsBookedByTheirId();
    void claimAtTwoDesksHoldsTheTime();
    void readersKeyRowsWrittenMeanwhile_data();
    void readersKeyRowsWrittenMeanwhile();
};

void TestBooking::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    // Cut bookings are kept in a folder of the test run, never the user's.
    static QTemporaryDir kept;
    GsubSetKeptFolder(kept.path());
}

void TestBooking::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 5)));
    childWindows() = defaultChildWindows();
}

void TestBooking::cleanup()
{
    RsvBooking::beforeClaimHook() = {};
    report::setPreviewHook({});
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    Clock::set(QDateTime());
}

void TestBooking::menuItems_data()
{
    QTest::addColumn<QString>("cellCase");
    QTest::addColumn<QString>("expected");  // enabled items, or "none" for no menu

    //                                         save del cut copy paste uke print
    QTest::newRow("free, patient") << "free" << "1000000";
    QTest::newRow("free, no patient") << "freeNoPatient" << "0000000";
    QTest::newRow("free, new patient name") << "freeNewPatient" << "1000000";
    QTest::newRow("free, clip waiting") << "freeClip" << "0000100";
    QTest::newRow("booking today") << "today" << "0111011";
    QTest::newRow("booking today, closed day") << "todayClosed" << "0111001";
    QTest::newRow("checked in today") << "checkedIn" << "0001011";
    QTest::newRow("cancelled today") << "cancelled" << "0111001";
    QTest::newRow("booking tomorrow") << "tomorrow" << "0111001";
    QTest::newRow("following frame") << "follow" << "none";
    QTest::newRow("past frame") << "past" << "none";
    QTest::newRow("time column") << "time" << "none";
    QTest::newRow("day header") << "header" << "none";
}

void TestBooking::menuItems()
{
    QFETCH(QString, cellCase);
    QFETCH(QString, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 50, 0, 60);
    book(1, kToday, QStringLiteral("11:30"), 1, QStringLiteral("00000001"), 50, 1, 60);
    book(1, kToday, QStringLiteral("11:00"), 2, QStringLiteral("00012345"), 51, 0, 30, 1);
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 52, 0);
    book(1, kToday, QStringLiteral("14:00"), 1, QStringLiteral("00012345"), 53, 0, 30, 2);
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));

    QPoint cell;
    if (cellCase.startsWith(QLatin1String("free")))
        cell = cellOf(*w, kTuesday, QStringLiteral("09:00"), 1);
    if (cellCase == QLatin1String("freeNoPatient"))
        setPatient(*w, {}, {});
    if (cellCase == QLatin1String("freeNewPatient"))
        setPatient(*w, {}, QStringLiteral("新規患者"));
    if (cellCase == QLatin1String("freeClip")) {
        setPatient(*w, {}, {});
        RsvCellRec clip;
        clip.ptid = QStringLiteral("00000001");
        w->PVudtRsvClip = {clip};
    }
    if (cellCase == QLatin1String("today") || cellCase == QLatin1String("todayClosed"))
        cell = cellOf(*w, kToday, QStringLiteral("11:00"), 1);
    if (cellCase == QLatin1String("todayClosed"))
        w->cmdDaily->setText(kCaptionDailyCancel);
    if (cellCase == QLatin1String("checkedIn"))
        cell = cellOf(*w, kToday, QStringLiteral("11:00"), 2);
    if (cellCase == QLatin1String("cancelled"))
        cell = cellOf(*w, kToday, QStringLiteral("14:00"), 1);
    if (cellCase == QLatin1String("tomorrow"))
        cell = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    if (cellCase == QLatin1String("follow"))
        cell = cellOf(*w, kToday, QStringLiteral("11:30"), 1);
    if (cellCase == QLatin1String("past"))
        cell = cellOf(*w, kToday, QStringLiteral("09:00"), 1);
    if (cellCase == QLatin1String("time"))
        cell = QPoint(1, cellOf(*w, kTuesday, QStringLiteral("09:00"), 1).y());
    if (cellCase == QLatin1String("header"))
        cell = QPoint(3, 1);
    QVERIFY(!cell.isNull());

    // A start cell the rules let the active cell enter.
    const QPoint start = cellOf(*w, kTuesday, QStringLiteral("12:00"), 1);
    w->grdRsvWeek->showCell(cell.x(), cell.y());
    QVERIFY(w->grdRsvWeek->setActiveCell(start.x(), start.y()) || true);
    const QPoint before(w->grdRsvWeek->activeCol(), w->grdRsvWeek->activeRow());
    const QRect rect = w->grdRsvWeek->cellRect(cell.x(), cell.y());
    QVERIFY(!rect.isEmpty());
    const int shown = w->fncSetMenu(rect.center());
    if (expected == QLatin1String("none")) {
        QCOMPARE(shown, 0);
        QCOMPARE(QPoint(w->grdRsvWeek->activeCol(), w->grdRsvWeek->activeRow()), before);
    } else {
        QCOMPARE(shown, -1);
        QCOMPARE(enabledItems(*w), expected);
        QCOMPARE(QPoint(w->grdRsvWeek->activeCol(), w->grdRsvWeek->activeRow()), cell);
    }
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestBooking::menuNotInAllView()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    const QPoint cell = cellOf(*w, kTuesday, QStringLiteral("09:00"), 1);
    const QPoint pos = w->grdRsvWeek->cellRect(cell.x(), cell.y()).center();

    // The menu runs with the redraw timer stopped and restarts it; closed
    // here without a choice.
    QTimer::singleShot(50, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QVERIFY(w->tmrReserv->isActive());
    w->grdRsvWeek_MouseUp(Qt::RightButton, {}, pos);
    QVERIFY(w->tmrReserv->isActive());
    QVERIFY(w->smn_save->isEnabled());

    // A left button, or the all view, opens nothing.
    w->smn_save->setEnabled(false);
    w->grdRsvWeek_MouseUp(Qt::LeftButton, {}, pos);
    QVERIFY(!w->smn_save->isEnabled());
    w->PVblnAllDr = true;
    w->grdRsvWeek_MouseUp(Qt::RightButton, {}, pos);
    QVERIFY(!w->smn_save->isEnabled());
}

void TestBooking::leaveCellRefuses()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 52, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 52, 1, 60);
    msgbox::Script script;
    auto w = openBook();
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("09:00"), 1);
    const QPoint follow = cellOf(*w, kTuesday, QStringLiteral("10:30"), 1);
    const QPoint closed = cellOf(*w, kTuesday, QStringLiteral("12:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    QCOMPARE(w->PVudtRsvWeek.gridCell(closed.x(), closed.y())->Kind, int(kCellClosed));
    for (const QPoint& refused : {follow, closed, QPoint(1, free.y())}) {
        w->grdRsvWeek->setActiveCell(refused.x(), refused.y());
        QCOMPARE(QPoint(w->grdRsvWeek->activeCol(), w->grdRsvWeek->activeRow()), free);
    }
    // Day headers and past frames may be entered.
    const QPoint past = cellOf(*w, kToday, QStringLiteral("09:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(past.x(), past.y()));
    QVERIFY(w->grdRsvWeek->setActiveCell(3, 1));
}

// The booking dialog as the desk confirms by it, in the program's font:
// 次回内容 shows a care longer than its box from its first character as the
// dialog opens, after a choice and after Tab; 氏名 shows a name of 30
// characters from its start, the whole name as its tip; a short name and care
// show as they are, with no tip.
void TestBooking::dialogShowsTheCareFromItsStart()
{
    const QFont font = QApplication::font();
    widgets::installJapaneseInterface();
    const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString care = QStringLiteral("歯周病定期検診及び歯石除去並びに歯面清掃");
    const QString name = QStringLiteral("東海林左衛門之丞右京太夫兵衛守長谷川一二三四五六七八九十百千");
    QCOMPARE(name.size(), 30);
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 0"));
    execute(QStringLiteral("UPDATE CARE_TYPE SET carename = ? WHERE careid = 1"), {care});
    msgbox::Script script;
    frmRsvSave d;
    d.Form_Load();
    d.PsubSetPatient(QStringLiteral("00000001"), name);
    d.fncSetNextCareLst();
    d.show();
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QLineEdit* line = d.cboNextcare->lineEdit();
    const auto fromStart = [line] {
        return line->cursorPosition() == 0 && line->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <= 6;
    };
    QCOMPARE(d.cboNextcare->currentText(), care);
    QVERIFY(QFontMetrics(line->font()).horizontalAdvance(care) > line->width());
    QTRY_VERIFY(fromStart());
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        d.grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/booking-care.png"));
    // The name: its start, the whole name as the tip.
    QCOMPARE(widgets::storedLine(d.lblKnjName), name);
    QVERIFY(d.lblKnjName->text().size() > 9);
    QVERIFY(name.startsWith(d.lblKnjName->text().chopped(1)));
    QCOMPARE(d.lblKnjName->toolTip(), name);
    QVERIFY(d.lblKnjName->geometry().right() <= d.cboNextcare->geometry().right());
    QCOMPARE(d.lblPtid->text(), QStringLiteral("00000001"));
    QCOMPARE(d.lblPtid->toolTip(), QString());
    // Chosen again while the box has the focus, and after Tab: from its start.
    d.cboNextcare->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(d.cboNextcare->hasFocus());
    d.cboNextcare->setCurrentIndex(1);
    d.cboNextcare->setCurrentIndex(0);
    QTRY_VERIFY(fromStart());
    QCOMPARE(line->selectedText(), care);
    QTest::keyClick(d.cboNextcare, Qt::Key_Tab);
    QTRY_VERIFY(!d.cboNextcare->hasFocus());
    QTRY_VERIFY(fromStart());
    d.cboNextcare->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(d.cboNextcare->hasFocus());
    QTRY_VERIFY(fromStart());
    QCOMPARE(line->selectedText(), care);
    QCOMPARE(widgets::currentStoredText(d.cboNextcare), care);
    // A short name and care: as they are, no tip.
    d.PsubSetPatient(QStringLiteral("00000002"), QStringLiteral("山田 花子"));
    QCOMPARE(d.lblKnjName->text(), QStringLiteral("山田 花子"));
    QCOMPARE(d.lblKnjName->toolTip(), QString());
    d.cboNextcare->setCurrentIndex(1);
    QVERIFY(widgets::showsWhole(line));
    QVERIFY(script.shown().isEmpty());
}

// Two care types that show the same text: the second, chosen, gives its own
// minutes and number, not those of the first entry of that text.
void TestBooking::careTypesOfOneTextKeepTheirMinutes()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 0"));
    execute(QStringLiteral("DELETE FROM CARE_TYPE"));
    execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (1, '検診', 30)"));
    execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (2, '検診', 60)"));
    msgbox::Script script;
    frmRsvSave d;
    d.Form_Load();
    for (int k = 1; k <= 4; ++k)
        d.cboNexttmin->addItem(QString::number(30 * k));
    d.fncSetNextCareLst();
    QCOMPARE(d.cboNextcare->count(), 2);
    for (const int at : {1, 0, 1}) {
        d.cboNextcare->setCurrentIndex(at);
        QCOMPARE(d.cboNexttmin->currentText(), at == 1 ? QStringLiteral("60") : QStringLiteral("30"));
        QCOMPARE(d.PfncCareId(), at + 1);
    }
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestBooking::dialogAnswers()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto fresh = [] {
        auto d = std::make_unique<frmRsvSave>();
        d->Form_Load();
        for (int k = 1; k <= 6; ++k)
            d->cboNexttmin->addItem(QString::number(k * 30));
        d->cboNexttmin->setCurrentIndex(-1);
        d->fncSetNextCareLst();
        return d;
    };
    // carelearn 0: the lowest careid with its length; the slip box from defprnf.
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 0, defprnf = 1"));
    auto d = fresh();
    QCOMPARE(d->cboNextcare->currentText(), QStringLiteral("検診"));
    QCOMPARE(d->cboNexttmin->currentText(), QStringLiteral("30"));
    QVERIFY(d->chkRsvPrn->isChecked());
    // carelearn 1: the care type booked last first.
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 1, defprnf = 0"));
    d = fresh();
    QCOMPARE(d->cboNextcare->currentText(), QStringLiteral("抜歯"));
    QCOMPARE(d->cboNexttmin->currentText(), QStringLiteral("60"));
    QVERIFY(!d->chkRsvPrn->isChecked());
    QCOMPARE(d->PfncCareId(), 2);
    // A care type whose length is not offered: a box, the length stays.
    d->cboNextcare->setEditText(QStringLiteral("長い処置"));
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(d->cboNexttmin->currentText(), QStringLiteral("60"));
    // Free text: no care type, the length kept; a quote cannot change the lookup.
    d->cboNextcare->setEditText(QStringLiteral("x' OR '1'='1"));
    QCOMPARE(d->cboNexttmin->currentText(), QStringLiteral("60"));
    QCOMPARE(d->PfncCareId(), 0);
    // A typed care text as long as a care type's name passes, full-width or
    // half-width; one character more does not.
    script.clear();
    d->cboNextcare->setEditText(QString(fieldlimits::kCareChars + 1, QChar(0x3042)));
    d->cmdYes_Click();
    QCOMPARE(d->txtIdbtn, 0);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("予約内容の文字数")));
    d->cboNextcare->setEditText(QString(fieldlimits::kCareChars + 1, QLatin1Char('a')));
    d->cmdYes_Click();
    QCOMPARE(d->txtIdbtn, 0);
    d->cboNextcare->setEditText(QString(fieldlimits::kCareChars, QLatin1Char('a')));
    d->cmdYes_Click();
    QCOMPARE(d->txtIdbtn, 6);
    d = fresh();
    d->cboNextcare->setEditText(QString(fieldlimits::kCareChars, QChar(0x3042)));
    d->cmdYes_Click();
    QCOMPARE(d->txtIdbtn, 6);
    d = fresh();
    d->cmdNo_Click();
    QCOMPARE(d->txtIdbtn, 7);
    // No length chosen (no care type preset): the confirmation is refused.
    execute(QStringLiteral("DELETE FROM CARE_TYPE"));
    script.clear();
    d = fresh();
    QCOMPARE(d->cboNexttmin->currentIndex(), -1);
    d->cmdYes_Click();
    QCOMPARE(d->txtIdbtn, 0);
    QVERIFY(script.lastText().contains(QStringLiteral("次回時間")));
}

// A care type as long as the settings window's care dialog takes it, typed
// there and saved, is the booking dialog's first choice and is booked whole
// with its first Yes.
void TestBooking::careTypeOfTheSettingsIsBooked_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    const QString twentyFive = QStringLiteral("歯周病定期検診及び歯石除去並びに歯面清掃フッ素塗布");
    QTest::newRow("25 characters") << twentyFive << twentyFive;
    // Typing stops at the longest name a booking takes.
    const QString longest(fieldlimits::kCareChars, QChar(0x3042));
    QTest::newRow("one more than the dialog takes") << longest + QChar(0x3044) << longest;
}

void TestBooking::careTypeOfTheSettingsIsBooked()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("DELETE FROM CARE_TYPE"));
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 0, Dentkana = ?"), {QStringLiteral("ﾃｽﾄｼｶ")});
    msgbox::Script script;
    {
        frmSystem settings;
        settings.Form_Load();
        frmSystem::dialogHook() = [&](QDialog& d) {
            auto* dlg = qobject_cast<frmCareTypeRg*>(&d);
            QVERIFY(dlg);
            testsupport::typeKeys(dlg->txtCareName, typed);
            dlg->cmdSet_Click();
        };
        const auto unhook = qScopeGuard([] { frmSystem::dialogHook() = {}; });
        settings.cmdCareTypeADD->click();
        settings.cmdSave->click();
        QVERIFY2(script.lastText().contains(QStringLiteral("登録しました")), qPrintable(script.lastText()));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT carename FROM CARE_TYPE")).toString(), stored);

    script.clear();
    auto w = openBook();
    setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    answerDialog(QString(), false, "cmdYes");
    // A refused はい leaves the dialog open: it is closed then, so that the
    // checks below tell.
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget()))
            dlg->reject();
    });
    w->smn_save_Click();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT nextcare FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '14:00' "
                                   "AND ptid = '00000001'"),
                    {ymd(kTuesday)})
                 .toString(),
             stored);
}

void TestBooking::bookTwoFramesLowestFreePlace()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 1"));
    // Another patient holds place 1 at 10:30.
    book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00012345"), 60, 0);
    msgbox::Script script;
    auto w = openBook();
    setPatient(*w, QStringLiteral("1"), QStringLiteral("歯科太郎"));
    const QPoint start = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(start.x(), start.y()));

    answerDialog(QStringLiteral("90"), false, "cmdYes", QStringLiteral("検診"));
    w->smn_save_Click();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));

    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, ttno, startf, firstf, status, nexttmin, nextcare, gid, "
                                               "careid, memo, posdate FROM RESERV WHERE rsvid = 1 ORDER BY stime"));
    QStringList got;
    while (q.next()) {
        got << QStringLiteral("%1/%2 s%3 f%4 st%5 %6 %7 %8 c%9")
                   .arg(q.value(0).toString())
                   .arg(q.value(1).toInt())
                   .arg(q.value(2).toInt())
                   .arg(q.value(3).toInt())
                   .arg(q.value(4).toInt())
                   .arg(q.value(5).toInt())
                   .arg(q.value(6).toString(), q.value(7).toString())
                   .arg(q.value(8).toInt());
        QCOMPARE(q.value(9).toString(), QString());
        QVERIFY(q.value(10).isNull());
    }
    QCOMPARE(got, (QStringList{QStringLiteral("10:00/1 s0 f1 st0 90 検診 G c1"),
                               QStringLiteral("10:30/2 s1 f1 st0 90 検診 G c1"),
                               QStringLiteral("11:00/1 s1 f1 st0 90 検診 G c1")}));
    QCOMPARE(scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE rsvid = 1 AND stime = '10:00'")).toString(),
             QStringLiteral("00000001"));
    QCOMPARE(rsvIdCounter(), 1);
    // The week is rebuilt with the active cell kept; the care type stamped.
    QCOMPARE(w->PVudtRsvWeek.gridCell(start.x(), start.y())->Kind, int(kCellFirst));
    QCOMPARE(QPoint(w->grdRsvWeek->activeCol(), w->grdRsvWeek->activeRow()), start);
    QCOMPARE(scalar(QStringLiteral("SELECT lastdate FROM CARE_TYPE WHERE careid = 1")).toString(),
             QStringLiteral("2024/05/13 10:05:00"));

    // "いいえ" books nothing.
    const QPoint other = cellOf(*w, kTuesday, QStringLiteral("09:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(other.x(), other.y()));
    answerDialog(QStringLiteral("30"), false, "cmdNo");
    w->smn_save_Click();
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("09:00")), 0);
    QCOMPARE(rsvIdCounter(), 1);
}

void TestBooking::numberGivenToAnotherBooksNothing_data()
{
    QTest::addColumn<QString>("action");   // "dialog", "paste" (of a copy) or "drag"
    QTest::addColumn<bool>("doctor");      // doctor number 1 given to another; else patient 00000001
    QTest::addColumn<QString>("refusal");  // the start of the box
    QTest::addColumn<QString>("said");     // and what it says was not done
    QTest::addColumn<bool>("keyed");       // the doctors and patients have keys, the new one its own
    QTest::addColumn<bool>("nameless");    // 00000001 was written by another program without a name
    const QString patient = QStringLiteral("ID 00000001 は、表示していた 歯科太郎 様ではなくなっています");
    const QString nameless = QStringLiteral("ID 00000001 は、表示していた");
    const QString doctor = QStringLiteral("担当「山田」は、予約表に表示した後に他の端末で削除されて番号が別の担当に使われたか");
    const QString booked = QStringLiteral("予約していません");
    const QString moved = QStringLiteral("移動していません");
    // Rows without keys (another program's) get theirs when the book reads
    // them; the new holder written without one is someone else.
    QTest::newRow("dialog, patient") << "dialog" << false << patient << booked << false << false;
    QTest::newRow("paste, patient") << "paste" << false << patient << booked << false << false;
    QTest::newRow("drag, patient") << "drag" << false << patient << moved << false << false;
    QTest::newRow("dialog, doctor") << "dialog" << true << doctor << booked << false << false;
    QTest::newRow("paste, doctor") << "paste" << true << doctor << booked << false << false;
    QTest::newRow("drag, doctor") << "drag" << true << doctor << moved << false << false;
    QTest::newRow("dialog, keyed patient") << "dialog" << false << patient << booked << true << false;
    QTest::newRow("paste, keyed patient") << "paste" << false << patient << booked << true << false;
    QTest::newRow("drag, keyed patient") << "drag" << false << patient << moved << true << false;
    QTest::newRow("dialog, keyed doctor") << "dialog" << true << doctor << booked << true << false;
    QTest::newRow("paste, keyed doctor") << "paste" << true << doctor << booked << true << false;
    QTest::newRow("drag, keyed doctor") << "drag" << true << doctor << moved << true << false;
    // A nameless patient is told by the key her read gave her: her number
    // given to another is refused.
    QTest::newRow("dialog, nameless patient") << "dialog" << false << nameless << booked << false << true;
    QTest::newRow("paste, nameless patient") << "paste" << false << nameless << booked << false << true;
    QTest::newRow("drag, nameless patient") << "drag" << false << nameless << moved << false << true;
}

// The book shows 00000001 歯科太郎 (in the patient area, and booked on Tuesday
// 10:00 with doctor 1 山田). Between the read and Yes another desk (a second
// connection) deletes him, releasing his booking, and registers 別人花子
// under 00000001; or removes 山田 and adds 鈴木 under number 1. The booking
// dialog, the paste of a copy and a drag to Wednesday book nothing for her or
// with him; the box names the one the desk was shown.
void TestBooking::numberGivenToAnotherBooksNothing()
{
    QFETCH(QString, action);
    QFETCH(bool, doctor);
    QFETCH(QString, refusal);
    QFETCH(QString, said);
    QFETCH(bool, keyed);
    QFETCH(bool, nameless);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (keyed) {
        keyDoctors();
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = 'key-taro' WHERE ptid = '00000001'"));
    }
    if (nameless)
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = NULL WHERE ptid = '00000001'"));
    const QString shownName = nameless ? QString() : QStringLiteral("歯科太郎");
    if (action != QLatin1String("dialog"))
        book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    const ConnectionPtr other = otherDesk();
    auto giveNumberAway = [&] {
        if (doctor) {
            other->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"));
            other->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) "
                                          "VALUES (1, '鈴木', ?, 2, 1, 1, 1)"),
                           {keyed ? QVariant(QStringLiteral("key-suzuki")) : QVariant(QMetaType::fromType<QString>())});
            return;
        }
        other->execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, firstf = 0 "
                                      "WHERE ptid = '00000001'"));
        other->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
        other->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, ptkey) "
                                      "VALUES ('00000001', '別人花子', 'ﾍﾞﾂｼﾞﾝﾊﾅｺ', ?)"),
                       {keyed ? QVariant(QStringLiteral("key-hanako")) : QVariant(QMetaType::fromType<QString>())});
    };
    auto bookedNow = [] {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, ttno, ptid, rsvid FROM RESERV "
                                                   "WHERE ptid IS NOT NULL ORDER BY drid, tymd, stime"));
        return testsupport::rowsAsText(q);
    };
    const QStringList before = bookedNow();
    msgbox::Script script({6});
    auto w = openBook();
    const QPoint booked = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    // Another day: one booking a day is no reason to refuse.
    const QDate to = kTuesday.addDays(1);
    const QPoint free = cellOf(*w, to, QStringLiteral("14:00"), 1);
    if (action == QLatin1String("dialog")) {
        setPatient(*w, QStringLiteral("00000001"), shownName);
        QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
        QTimer::singleShot(0, giveNumberAway);   // while the dialog is open
        answerDialog(QStringLiteral("30"), false, "cmdYes", QStringLiteral("検診"));
        w->smn_save_Click();
    } else {
        // While the question of the paste or the move is on screen.
        script.onShown([&](const msgbox::Shown& s) {
            if (s.text.startsWith(QStringLiteral("ID 00000001　") + shownName + QStringLiteral(" 様の予約を")))
                giveNumberAway();
        });
        QVERIFY(copyOrDrag(*w, action, booked, free));
    }
    QVERIFY(!script.shown().isEmpty());
    QVERIFY2(script.lastText().startsWith(refusal), qPrintable(script.lastText()));
    QVERIFY2(script.lastText().contains(said), qPrintable(script.lastText()));
    // Nothing booked at 14:00; the frames as the other desk left them.
    QCOMPARE(bookedRows(1, to, QStringLiteral("14:00")), 0);
    QCOMPARE(bookedNow(), doctor ? before : QStringList());
    QVERIFY(!gadoCn->inTransaction());
}

// Names stored with a line break: the book's doctor list and the booking
// dialog's care list hold one entry a stored name, each on one line (also
// when opened: a care of 20 characters reads whole); choosing them acts on
// the stored values: the booking goes to the doctor the desk was shown and
// stores the care as it is stored.
void TestBooking::lineBreakNamesChosenAsStored()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    keyDoctors();
    const QString doctor = QStringLiteral("山田\n先生");
    const QString care = QStringLiteral("義歯\n調整");
    const QString longCare = QStringLiteral("定期検診と歯石除去と歯周病の検査と説明");
    execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {doctor});
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 0"));
    execute(QStringLiteral("UPDATE CARE_TYPE SET carename = ? WHERE careid = 1"), {care});
    execute(QStringLiteral("UPDATE CARE_TYPE SET carename = ? WHERE careid = 2"), {longCare});
    msgbox::Script script;
    auto w = openBook();
    QCOMPARE(w->cboDoctor->count(), scalar(QStringLiteral("SELECT COUNT(*) FROM DOCTOR")).toInt());
    const int at = w->cboDoctor->findData(1);
    QVERIFY(at >= 0);
    QCOMPARE(w->cboDoctor->itemText(at), QStringLiteral("山田 先生"));
    for (int i = 0; i < w->cboDoctor->count(); ++i)
        QVERIFY(!w->cboDoctor->itemText(i).contains(QLatin1Char('\n')));
    w->cboDoctor->setCurrentIndex(at);
    QCOMPARE(widgets::currentStoredText(w->cboDoctor), doctor);

    w->txtPtid->setText(QStringLiteral("00000001"));
    QCOMPARE(w->PfncReloadPt(0), 1);
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        seen = true;
        QComboBox* box = dlg->cboNextcare;
        QCOMPARE(box->count(), scalar(QStringLiteral("SELECT COUNT(*) FROM CARE_TYPE")).toInt());
        const int chosen = box->findData(1);
        QCOMPARE(box->itemText(chosen), QStringLiteral("義歯 調整"));
        QCOMPARE(box->itemText(box->findData(2)), longCare);
        QVERIFY(box->view()->minimumWidth() > QFontMetrics(box->view()->font()).horizontalAdvance(longCare));
        box->setCurrentIndex(box->findData(2));
        box->setCurrentIndex(chosen);
        // The care's own length, looked up by its stored name.
        QCOMPARE(dlg->cboNexttmin->currentText(),
                 scalar(QStringLiteral("SELECT caretime FROM CARE_TYPE WHERE careid = 1")).toString());
        dlg->chkRsvPrn->setChecked(false);
        dlg->cmdYes->click();
    });
    w->smn_save_Click();
    QVERIFY(seen);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT NextCare FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '14:00' "
                                   "AND ptid = '00000001'"),
                    {ymd(kTuesday)})
                 .toString(),
             care);
    QCOMPARE(scalar(QStringLiteral("SELECT careid FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '14:00' "
                                   "AND ptid = '00000001'"),
                    {ymd(kTuesday)})
                 .toInt(),
             1);
}

// The doctors and the patient have keys. Doctor 1 山田 renamed 山田一郎, or
// the patient 歯科太郎 corrected to 歯科太朗, at another desk (a second
// connection) between the book's read and Yes: the booking dialog, the paste
// of a copy and a drag to Wednesday book the same ones, the book still showing
// the old name until the next reading.
void TestBooking::renamedDoctorStillBooks_data()
{
    QTest::addColumn<QString>("action");  // "dialog", "paste" (of a copy) or "drag"
    QTest::addColumn<bool>("patient");    // the patient's name corrected (her key kept); else the doctor renamed
    for (const char* action : {"dialog", "paste", "drag"}) {
        QTest::newRow(action) << action << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, patient").arg(QLatin1String(action)))) << action << true;
    }
}

void TestBooking::renamedDoctorStillBooks()
{
    QFETCH(QString, action);
    QFETCH(bool, patient);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    keyDoctors();
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = 'key-taro' WHERE ptid = '00000001'"));
    if (action != QLatin1String("dialog"))
        book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    const ConnectionPtr other = otherDesk();
    auto rename = [&] {
        if (patient)
            other->execute(QStringLiteral("UPDATE PATIENT SET KnjName = '歯科太朗' WHERE ptid = '00000001'"));
        else
            other->execute(QStringLiteral("UPDATE DOCTOR SET drname = '山田一郎' WHERE drid = 1"));
    };
    msgbox::Script script({6});
    auto w = openBook();
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));
    const QPoint booked = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    const QDate to = kTuesday.addDays(1);
    const QPoint free = cellOf(*w, to, QStringLiteral("14:00"), 1);
    if (action == QLatin1String("dialog")) {
        w->txtPtid->setText(QStringLiteral("00000001"));
        QCOMPARE(w->PfncReloadPt(0), 1);
        QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
        QTimer::singleShot(0, rename);
        answerDialog(QStringLiteral("30"), false, "cmdYes", QStringLiteral("検診"));
        w->smn_save_Click();
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    } else {
        script.onShown([&](const msgbox::Shown& s) {
            if (s.text.startsWith(QStringLiteral("ID 00000001　歯科太郎 様の予約を")))
                rename();
        });
        QVERIFY(copyOrDrag(*w, action, booked, free));
        QCOMPARE(script.shown().size(), 1);  // the question alone
    }
    QCOMPARE(scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '14:00' "
                                   "AND ptid IS NOT NULL"),
                    {ymd(to)})
                 .toString(),
             QStringLiteral("00000001"));
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("10:00")), action == QLatin1String("drag") ? 0 : int(action != QLatin1String("dialog")));
    QVERIFY(!gadoCn->inTransaction());
}

// The patient area filled as the reception fills it, then the booking
// dialog: a number typed and looked up, a patient picked from the picker
// (several names alike), a caller not yet registered (the mark, the name typed
// in the dialog). Each books: the name the dialog was shown is the one under
// the number.
void TestBooking::patientAreaBooks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("ptid");  // booked
    QTest::newRow("number typed") << "number" << "00000001";
    QTest::newRow("picked") << "picker" << "00012345";
    QTest::newRow("caller") << "caller" << QString::fromLatin1(kRsvUnregisteredPtid);
}

void TestBooking::patientAreaBooks()
{
    QFETCH(QString, how);
    QFETCH(QString, ptid);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    auto type = [](QLineEdit* box, const QString& text) {
        box->setFocus(Qt::OtherFocusReason);
        box->clear();
        box->insert(text);
    };
    bool Cancel = false;
    if (how == QLatin1String("number")) {
        type(w->txtPtid, QStringLiteral("1"));
        w->txtPtid_Validate(Cancel);
    } else if (how == QLatin1String("picker")) {
        // 歯科太郎 and 歯科花子: the second row picked.
        QTimer picker;
        picker.setInterval(10);
        QObject::connect(&picker, &QTimer::timeout, [&picker] {
            auto* p = qobject_cast<frmPtSel*>(QApplication::activeModalWidget());
            if (!p)
                return;
            picker.stop();
            p->grdPtList->setFocus();
            QTest::keyClick(p->grdPtList, Qt::Key_Down);
            QTest::keyClick(p->grdPtList, Qt::Key_Return);
        });
        picker.start();
        type(w->txtKnjname, QStringLiteral("歯科"));
        w->txtKnjname_Validate(Cancel);
        QVERIFY(!picker.isActive());
    } else {
        type(w->txtKnjname, QStringLiteral("新規患者"));
    }
    if (ptid != QLatin1String(kRsvUnregisteredPtid)) {
        QCOMPARE(w->txtPtid->text(), ptid);
        QCOMPARE(w->txtKnjname->text(),
                 scalar(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {ptid}).toString());
    }
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (dlg->txtFName->isVisible())
            dlg->txtFName->insert(QStringLiteral("ｼﾝｷ ﾀﾛｳ"));
        dlg->cboNextcare->setEditText(QStringLiteral("検診"));
        dlg->cboNexttmin->setCurrentIndex(dlg->cboNexttmin->findText(QStringLiteral("30")));
        dlg->chkRsvPrn->setChecked(false);
        dlg->cmdYes->click();
    });
    w->smn_save_Click();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '14:00' "
                                   "AND ptid IS NOT NULL"),
                    {ymd(kTuesday)})
                 .toString(),
             ptid);
}

// 00000001 written without a key (as another program writes patients), and
// without a name too: the database keyed her as written, and the book reads
// that key. Her name corrected at
// another desk while the booking dialog is open is the same person: the
// booking books her, with no box; so does a booking when nothing changed.
void TestBooking::correctedNameBookedAfterReading_data()
{
    QTest::addColumn<bool>("nameless");  // 00000001 stored with no name
    QTest::addColumn<bool>("corrected"); // another desk corrects her name while the dialog is open
    QTest::newRow("name corrected") << false << true;
    QTest::newRow("nameless, nothing changed") << true << false;
    QTest::newRow("nameless, name given") << true << true;
}

// The same nameless 00000001 without a key, booked on Tuesday 10:00 by
// another program: the paste of a copy and a drag to Wednesday book her when
// nothing changed, the database having keyed her as written.
void TestBooking::namelessPatientPastedAndMoved_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("paste") << "paste";
    QTest::newRow("drag") << "drag";
}

void TestBooking::namelessPatientPastedAndMoved()
{
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE PATIENT SET KnjName = NULL WHERE ptid = '00000001'"));
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    msgbox::Script script({6});
    auto w = openBook();
    QVERIFY(!scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString().isEmpty());
    const QDate to = kTuesday.addDays(1);
    QVERIFY(copyOrDrag(*w, action, cellOf(*w, kTuesday, QStringLiteral("10:00"), 1),
                       cellOf(*w, to, QStringLiteral("14:00"), 1)));
    QCOMPARE(script.shown().size(), 1);  // the question alone
    QCOMPARE(bookedRows(1, to, QStringLiteral("14:00")), 1);
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("10:00")), action == QLatin1String("paste") ? 1 : 0);
}

void TestBooking::correctedNameBookedAfterReading()
{
    QFETCH(bool, nameless);
    QFETCH(bool, corrected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (nameless)
        execute(QStringLiteral("UPDATE PATIENT SET KnjName = NULL WHERE ptid = '00000001'"));
    const QString written = scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString();
    QVERIFY(!written.isEmpty());
    const ConnectionPtr other = otherDesk();
    msgbox::Script script;
    auto w = openBook();
    w->txtPtid->setText(QStringLiteral("00000001"));
    QCOMPARE(w->PfncReloadPt(0), 1);
    QCOMPARE(w->txtKnjname->text(), nameless ? QString() : QStringLiteral("歯科太郎"));
    const QString key = scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString();
    QCOMPARE(key, written);
    QCOMPARE(w->PfncPtShownKey(), key);
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    if (corrected)
        QTimer::singleShot(0, [&] {
            other->execute(QStringLiteral("UPDATE PATIENT SET KnjName = '歯科太朗' WHERE ptid = '00000001'"));
        });
    answerDialog(QStringLiteral("30"), false, "cmdYes", QStringLiteral("検診"));
    w->smn_save_Click();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '14:00' "
                                   "AND ptid IS NOT NULL"),
                    {ymd(kTuesday)})
                 .toString(),
             QStringLiteral("00000001"));
    QCOMPARE(scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString(), key);
}

void TestBooking::dialogShowsClickedFrameReadOnly()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    setPatient(*w, QStringLiteral("1"), QStringLiteral("歯科太郎"));
    const QPoint clicked = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(clicked.x(), clicked.y()));

    QDate shownDay, dayAfter;
    QTime shownTime, timeAfter;
    bool readOnly = false, focusable = true, calendarOpened = true;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        shownDay = dlg->imNowDate->date();
        shownTime = dlg->imNowTime->time();
        readOnly = dlg->imNowTime->isReadOnly() && dlg->imNowDate->lineEdit()->isReadOnly()
                   && !dlg->imNowDate->keyEntry()
                   && dlg->imNowTime->buttonSymbols() == QAbstractSpinBox::NoButtons
                   && !dlg->imNowDate->findChild<QWidget*>(QStringLiteral("dropDown"))->isVisible();
        focusable = dlg->imNowDate->focusPolicy() != Qt::NoFocus || dlg->imNowTime->focusPolicy() != Qt::NoFocus
                    || dlg->imNowDate->lineEdit()->focusPolicy() != Qt::NoFocus;
        // What a user would try: arrows, typing, the calendar key, the wheel.
        QWidget* dateEdit = dlg->imNowDate->lineEdit();
        for (int key : {int(Qt::Key_Up), int(Qt::Key_PageDown), int(Qt::Key_F4)})
            QTest::keyClick(dateEdit, Qt::Key(key));
        QTest::keyClicks(dateEdit, QStringLiteral("2024/05/17"));
        QTest::keyClick(dateEdit, Qt::Key_Return);
        calendarOpened = dlg->imNowDate->isPopupVisible();
        QTest::keyClick(dlg->imNowTime, Qt::Key_Up);
        QTest::keyClicks(dlg->imNowTime, QStringLiteral("1230"));
        QWheelEvent wheel(QPointF(5, 5), dlg->imNowTime->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dlg->imNowTime, &wheel);
        dayAfter = dlg->imNowDate->date();
        timeAfter = dlg->imNowTime->time();
        dlg->cboNexttmin->setCurrentIndex(dlg->cboNexttmin->findText(QStringLiteral("30")));
        dlg->chkRsvPrn->setChecked(false);
        dlg->cmdYes->click();
    });
    w->smn_save_Click();

    // The clicked frame is shown, cannot be changed, and is what is stored.
    QCOMPARE(shownDay, kTuesday);
    QCOMPARE(shownTime, QTime(10, 0));
    QVERIFY(readOnly);
    QVERIFY(!focusable);
    QVERIFY(!calendarOpened);
    QCOMPARE(dayAfter, kTuesday);
    QCOMPARE(timeAfter, QTime(10, 0));
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("10:00")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")).toInt(), 1);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestBooking::bookNewPatient()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    // A first-time caller: the mark in the kanji box, no number.
    setPatient(*w, {}, QStringLiteral("新規患者"));
    const QPoint cell = cellOf(*w, kTuesday, QStringLiteral("09:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(cell.x(), cell.y()));

    QStringList fields;
    int shownAtEmptyName = -1;
    bool openAfterEmptyName = false;
    int shownAtBadTel = -1;
    bool openAfterBadTel = false;
    bool telByInputMethod = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        for (QWidget* f : {static_cast<QWidget*>(dlg->txtFName), static_cast<QWidget*>(dlg->txtFTelNo),
                           static_cast<QWidget*>(dlg->txtFAge)})
            if (f->isVisible())
                fields << f->objectName();
        dlg->cboNexttmin->setCurrentIndex(dlg->cboNexttmin->findText(QStringLiteral("60")));
        dlg->chkRsvPrn->setChecked(false);
        // Without the kana name: message 37, the dialog stays open.
        dlg->cmdYes->click();
        shownAtEmptyName = int(script.shown().size());
        openAfterEmptyName = dlg->txtIdbtn == 0;
        // Typed as in the registration: the kana name half-width only, at
        // most 30 bytes; the age digits. A telephone of the telephone boxes'
        // signs but no number: message 16, the dialog stays open.
        dlg->txtFName->insert(QStringLiteral("ｼﾝｷ ﾀﾛｳ山"));
        dlg->txtFTelNo->setFocus(Qt::TabFocusReason);
        testsupport::typeKeys(dlg->txtFTelNo, QStringLiteral("()-"));
        dlg->txtFAge->insert(QStringLiteral("4a2"));
        dlg->cmdYes->click();
        shownAtBadTel = int(script.shown().size());
        openAfterBadTel = dlg->txtIdbtn == 0;
        // Typed again with full-width digits, brackets and blank, and an
        // extension through the input method: stored half-width.
        dlg->txtFTelNo->setFocus(Qt::TabFocusReason);
        dlg->txtFTelNo->selectAll();
        testsupport::typeKeys(dlg->txtFTelNo, QStringLiteral("（０３）１２３４－５６７８　"));
        telByInputMethod = testsupport::commitText(dlg->txtFTelNo, QStringLiteral("内線"));
        testsupport::typeKeys(dlg->txtFTelNo, QStringLiteral("９９"));
        dlg->cmdYes->click();
    });
    w->smn_save_Click();

    QCOMPARE(fields, (QStringList{QStringLiteral("txtFName"), QStringLiteral("txtFTelNo"), QStringLiteral("txtFAge")}));
    QCOMPARE(shownAtEmptyName, 1);
    QVERIFY(openAfterEmptyName);
    QVERIFY(script.shown().first().text.contains(QStringLiteral("必須項目")));
    QCOMPARE(shownAtBadTel, 2);
    QVERIFY(openAfterBadTel);
    QVERIFY(telByInputMethod);
    QVERIFY2(script.shown().at(1).text.contains(QStringLiteral("電話番号が正しくありません")),
             qPrintable(script.shown().at(1).text));
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, ptid, fname, ftelno, fage, nexttmin, rsvid FROM RESERV "
                                               "WHERE drid = 1 AND tymd = ? AND ptid IS NOT NULL ORDER BY stime"),
                                {ymd(kTuesday)});
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString())
                    .arg(q.value(4).toInt())
                    .arg(q.value(5).toInt())
                    .arg(q.value(6).toInt());
    QCOMPARE(rows, (QStringList{QStringLiteral("09:00 XXXXXXXX ｼﾝｷ ﾀﾛｳ (03)1234-5678 内線99 42 60 1"),
                                QStringLiteral("09:30 XXXXXXXX ｼﾝｷ ﾀﾛｳ (03)1234-5678 内線99 42 60 1")}));
    // The week shows the booking; the mark stays for the next caller.
    QCOMPARE(w->PVudtRsvWeek.gridCell(cell.x(), cell.y())->Kind, int(kCellFirst));
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("新規患者"));
    QCOMPARE(script.shown().size(), 2);
}

void TestBooking::bookingRefusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("recaref");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");  // a part of the box's text, empty for none
    QTest::addColumn<int>("counter");      // RSV_ID afterwards

    QTest::newRow("same day, recaref 0") << "sameDay" << 0 << -9 << "同じ日" << 0;
    QTest::newRow("same day, checked in") << "sameDayCheckedIn" << 0 << -9 << "同じ日" << 0;
    QTest::newRow("same day, recaref 1") << "sameDay" << 1 << -1 << "" << 1;
    // The outside system wrote the patient's other booking, or the doctor's
    // day, with a blank after the day ("2024/05/14 "): the week reads it as
    // that day, and so do the one-booking-a-day test and the place count.
    QTest::newRow("same day spelt with a trailing blank") << "sameDayBlank" << 0 << -9 << "同じ日" << 0;
    QTest::newRow("doctor's day spelt with a trailing blank") << "placesBlank" << 0 << -1 << "" << 1;
    QTest::newRow("unregistered never refused") << "unregistered" << 0 << -1 << "" << 1;
    QTest::newRow("no free place in the database") << "full" << 0 << -9 << "他の端末" << 1;
}

void TestBooking::bookingRefusals()
{
    QFETCH(QString, what);
    QFETCH(int, recaref);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(int, counter);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = ?"), {recaref});
    QString ptid = QStringLiteral("00000001");
    if (what.startsWith(QLatin1String("sameDay")) || what == QLatin1String("unregistered"))
        book(1, kTuesday, QStringLiteral("14:00"), 1, ptid, 70, 0, 30, what.endsWith(QLatin1String("In")) ? 1 : 0);
    if (what == QLatin1String("sameDayBlank"))
        execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE rsvid = 70"), {ymd(kTuesday) + QLatin1Char(' ')});
    if (what == QLatin1String("placesBlank"))
        execute(QStringLiteral("UPDATE DR_SCH SET tymd = ? WHERE drid = 1 AND tymd = ?"),
                {ymd(kTuesday) + QLatin1Char(' '), ymd(kTuesday)});
    if (what == QLatin1String("unregistered")) {
        execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX' WHERE rsvid = 70"));
        ptid = QStringLiteral("XXXXXXXX");
    }
    if (what == QLatin1String("full")) {
        // The second frame's start is full: nothing of the booking stays.
        book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00012345"), 71, 0);
        book(1, kTuesday, QStringLiteral("10:30"), 2, QStringLiteral("00012345"), 72, 0);
    }
    msgbox::Script script;
    qint32 rsvid = 0;
    QCOMPARE(RsvBooking::fncDBInsReserve(request(1, kTuesday, QStringLiteral("10:00"), 2, ptid), rsvid), result);
    if (message.isEmpty())
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    else
        QVERIFY2(script.lastText().contains(message), qPrintable(script.lastText()));
    QCOMPARE(rsvIdCounter(), counter);
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("10:00")), result == -1 ? 1 : 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::bookingNumberWraps()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE RSV_ID SET rsvid = 2147483647"));
    qint32 id = 0;
    QCOMPARE(RsvBooking::fncDBGetRsvId(id), -1);
    QCOMPARE(id, 1);
    QCOMPARE(rsvIdCounter(), 1);
    // No row, or two rows: no number, nothing changed.
    execute(QStringLiteral("INSERT INTO RSV_ID (rsvid) VALUES (5)"));
    QCOMPARE(RsvBooking::fncDBGetRsvId(id), -9);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(rsvid) FROM RSV_ID")).toInt(), 6);
    execute(QStringLiteral("DELETE FROM RSV_ID"));
    QCOMPARE(RsvBooking::fncDBGetRsvId(id), -9);
}

void TestBooking::raceBetweenTwoDesks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The other desk: its own connection, a short wait for locks.
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 300;
    db::Connection other;
    other.open(source);
    bool otherBooked = false;
    RsvBooking::beforeClaimHook() = [&](int frame) {
        if (frame != 1)
            return;
        // Doctor 2 has one place: the other desk claims it and commits between
        // this desk's search and its claim.
        try {
            other.begin();
            const int n = other.execute(
                QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = 999, firstf = 1 WHERE drid = 2 AND tymd = ? "
                               "AND stime = '10:00' AND etime = '10:30' AND ttno = 1 AND ptid IS NULL"),
                {QStringLiteral("00012345"), ymd(kTuesday)});
            testsupport::commit(other);
            otherBooked = n == 1;
        } catch (const db::Error& e) {
            if (other.inTransaction())
                other.rollback();
            QVERIFY2(e.busy(), qPrintable(e.text()));
        }
    };
    msgbox::Script script;
    qint32 rsvid = 0;
    const int result = RsvBooking::fncDBInsReserve(request(2, kTuesday, QStringLiteral("10:00"), 2, QStringLiteral("00000001")), rsvid);
    RsvBooking::beforeClaimHook() = {};

    // Exactly one desk has the frame; the loser was told to try again.
    QCOMPARE(bookedRows(2, kTuesday, QStringLiteral("10:00")), 1);
    QVERIFY(otherBooked != (result == -1));
    // SQLite: this desk holds the write lock from its start, the other waits
    // and gives up. PostgreSQL: the other commits first, this desk's claim
    // meets a serialization failure.
    QCOMPARE(result, testsupport::engine() == db::Engine::SQLite ? -1 : -9);
    if (result != -1) {
        QCOMPARE(result, -9);
        QVERIFY2(script.lastText().contains(QStringLiteral("他の端末")), qPrintable(script.lastText()));
        QCOMPARE(bookedRows(2, kTuesday, QStringLiteral("10:30")), 0);
    } else {
        QCOMPARE(bookedRows(2, kTuesday, QStringLiteral("10:30")), 1);
    }
    QVERIFY(!gadoCn->inTransaction());
    // The main connection books normally afterwards.
    QCOMPARE(RsvBooking::fncDBInsReserve(
                 request(2, kTuesday.addDays(1), QStringLiteral("14:00"), 1, QStringLiteral("00000001")), rsvid),
             -1);
    other.close();
}

void TestBooking::numbersDrawnAtTheSameMoment()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    db::DataSource source = gadoCn->source();
    // This desk waits up to 5 s for a lock (the test source's default is short).
    source.busyTimeoutMs = 5000;
    GfncDbDisconnect();
    gadoCn = std::make_shared<db::Connection>();
    gadoCn->open(source);
    // The other desk draws a number and holds its row lock a moment; this
    // desk's draw waits for it and takes the next number, not the same one
    // and not a failure.
    std::atomic<int> otherNumber{0};
    std::atomic<bool> locked{false};
    std::thread other([&] {
        try {
            db::Connection cn;
            cn.open(source);
            cn.begin();
            otherNumber = cn.scalar(QStringLiteral("UPDATE RSV_ID SET rsvid = rsvid + 1 RETURNING rsvid")).toInt();
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            testsupport::commit(cn);
            cn.close();
        } catch (const db::Error&) {
            locked = true;
        }
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    msgbox::Script script;
    qint32 id = 0;
    const int result = RsvBooking::fncDBGetRsvId(id);
    other.join();
    QCOMPARE(otherNumber.load(), 1);
    QCOMPARE(result, -1);
    QCOMPARE(id, 2);
    QCOMPARE(rsvIdCounter(), 2);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestBooking::samePatientSameDayTwoDesks_data()
{
    QTest::addColumn<QString>("step");  // what this desk does while the other desk books the patient

    QTest::newRow("booking") << "book";
    QTest::newRow("move to that day") << "move";
}

void TestBooking::samePatientSameDayTwoDesks()
{
    QFETCH(QString, step);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The patient's booking on Tuesday, to be moved to Wednesday.
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    const QDate day = kTuesday.addDays(1);
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 5000;
    GfncDbDisconnect();
    gadoCn = std::make_shared<db::Connection>();
    gadoCn->open(source);

    // The other desk books the same patient on Wednesday with doctor 2 (no
    // frame in common) and holds its transaction open a moment.
    std::atomic<bool> locked{false};
    std::atomic<int> otherResult{0};
    std::thread other([&] {
        try {
            db::Connection cn;
            cn.open(source);
            cn.setIsolation(db::Isolation::RepeatableRead);
            cn.begin();
            otherResult = RsvBooking::lockPatientDay(cn, QStringLiteral("00000001"), ymd(day));
            cn.execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = 998, firstf = 1, status = 0 "
                                      "WHERE drid = 2 AND tymd = ? AND stime = '14:00' AND ttno = 1"),
                       {QStringLiteral("00000001"), ymd(day)});
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            testsupport::commit(cn);
            cn.close();
        } catch (const db::Error& e) {
            qWarning() << e.text();
            locked = true;
        }
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    msgbox::Script script;
    qint32 rsvid = 0;
    int result = 0;
    if (step == QLatin1String("book")) {
        result = RsvBooking::fncDBInsReserve(request(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001")),
                                             rsvid);
    } else {
        result = RsvBooking::fncDBMoveReserve(ymd(kTuesday),
                                              {{QStringLiteral("10:00"), 1, QStringLiteral("10:30")}}, 80,
                                              request(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001")),
                                              rsvid);
    }
    other.join();

    // One booking of the patient that day, and message 33 for this desk.
    QCOMPARE(otherResult.load(), -1);
    QCOMPARE(result, -9);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("同じ日")), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001' AND tymd = ?"), {ymd(day)})
                 .toInt(),
             1);
    QCOMPARE(scalar(QStringLiteral("SELECT rsvid FROM RESERV WHERE ptid = '00000001' AND tymd = ?"), {ymd(kTuesday)})
                 .toInt(),
             80);
    QVERIFY(!gadoCn->inTransaction());
    // The connection books normally afterwards.
    QCOMPARE(RsvBooking::fncDBInsReserve(
                 request(1, day.addDays(1), QStringLiteral("10:00"), 1, QStringLiteral("00000001")), rsvid),
             -1);
}

void TestBooking::noPlaceBoxHoldsNoDesk_data()
{
    QTest::addColumn<QString>("step");   // what this desk does: "book" or "move"
    QTest::addColumn<QString>("other");  // what the other desk does while the box is open
    QTest::newRow("booking, the other desk books the claimed frame") << "book" << "book";
    QTest::newRow("booking, the other desk checks a patient in") << "book" << "checkIn";
    QTest::newRow("move, the other desk checks the moved patient in") << "move" << "checkIn";
}

// This desk's booking (or move) claims a frame, then finds no place at its
// second start: message 34. While that box is open the other desk, on a
// connection of its own with a short lock wait, writes where this desk's
// transaction had written: it succeeds at once, because the box comes after
// the roll-back (a wait would outlast the box's callback and fail as busy).
void TestBooking::noPlaceBoxHoldsNoDesk()
{
    QFETCH(QString, step);
    QFETCH(QString, other);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));  // several bookings a day allowed
    const QString unregistered = QStringLiteral("XXXXXXXX");
    // 10:30 is full on both places of doctor 1; the patient's booking 70 is at 14:00.
    book(1, kTuesday, QStringLiteral("10:30"), 1, unregistered, 71, 0);
    book(1, kTuesday, QStringLiteral("10:30"), 2, unregistered, 72, 0);
    book(1, kTuesday, QStringLiteral("14:00"), 1, QStringLiteral("00000001"), 70, 0);
    book(2, kTuesday, QStringLiteral("09:00"), 1, QStringLiteral("00012345"), 73, 0);

    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 300;
    const ConnectionPtr mine = gadoCn;
    const ConnectionPtr desk = std::make_shared<db::Connection>();
    desk->open(source);

    int otherResult = 0;
    bool mineInTransaction = true;
    bool shownOnce = false;
    msgbox::Script script;
    script.onShown([&](const msgbox::Shown& box) {
        if (shownOnce || !box.text.contains(QStringLiteral("他の端末")))
            return;
        shownOnce = true;
        mineInTransaction = mine->inTransaction();
        // The other desk runs the program's own steps on its connection.
        gadoCn = desk;
        qint32 id = 0;
        if (other == QLatin1String("book"))
            otherResult = RsvBooking::fncDBInsReserve(
                request(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00012345")), id);
        else if (step == QLatin1String("move"))
            otherResult = RsvBooking::toggleCheckIn(1, ymd(kTuesday), QStringLiteral("00000001"), 70,
                                                    {{QStringLiteral("14:00"), 1, QStringLiteral("14:30")}}, 1, RsvShown{});
        else
            otherResult = RsvBooking::toggleCheckIn(2, ymd(kTuesday), QStringLiteral("00012345"), 73,
                                                    {{QStringLiteral("09:00"), 1, QStringLiteral("09:30")}}, 1, RsvShown{});
        gadoCn = mine;
    });

    qint32 rsvid = 0;
    int result = 0;
    if (step == QLatin1String("book"))
        result = RsvBooking::fncDBInsReserve(request(1, kTuesday, QStringLiteral("10:00"), 2,
                                                     QStringLiteral("00000001")),
                                             rsvid);
    else
        result = RsvBooking::fncDBMoveReserve(ymd(kTuesday),
                                              {{QStringLiteral("14:00"), 1, QStringLiteral("14:30")}}, 70,
                                              request(1, kTuesday, QStringLiteral("10:00"), 2,
                                                      QStringLiteral("00000001")),
                                              rsvid);
    QCOMPARE(result, -9);
    QVERIFY(shownOnce);
    QVERIFY(!mineInTransaction);
    QCOMPARE(otherResult, -1);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(!gadoCn->inTransaction());

    // Nothing of this desk's attempt stays; the other desk's write does.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = ? AND tymd = ? AND stime = '10:00'"),
                    {QStringLiteral("00000001"), ymd(kTuesday)})
                 .toInt(),
             0);
    if (other == QLatin1String("book")) {
        QCOMPARE(scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '10:00' "
                                       "AND ttno = 1"),
                        {ymd(kTuesday)})
                     .toString(),
                 QStringLiteral("00012345"));
    } else {
        const int checkedIn = step == QLatin1String("move") ? 70 : 73;
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM RESERV WHERE rsvid = ?"), {checkedIn}).toInt(), 1);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT stime FROM RESERV WHERE rsvid = 70")).toString(),
             QStringLiteral("14:00"));
    desk->close();
}

void TestBooking::deletion()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Today from 09:30 for 90 minutes on places 1, 1, 2; the clock is 10:05.
    book(1, kToday, QStringLiteral("09:30"), 1, QStringLiteral("00000001"), 80, 0, 90);
    book(1, kToday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 1, 90);
    book(1, kToday, QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 80, 1, 90);
    book(1, kToday, QStringLiteral("10:30"), 1, QStringLiteral("00012345"), 81, 0, 30);
    msgbox::Script script({7, 6});
    auto w = openBook();
    setPatient(*w, QStringLiteral("1"), QStringLiteral("歯科太郎"));
    const QPoint first = cellOf(*w, kToday, QStringLiteral("09:30"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));

    // No: nothing changes.
    w->smn_del_Click();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80")).toInt(), 3);
    QVERIFY(script.lastText().contains(QStringLiteral("歯科太郎")));
    // Yes: three rows freed, the other booking untouched.
    w->smn_del_Click();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80 OR ptid = '00000001'")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ? AND stime IN ('09:30', '10:00', "
                                   "'10:30') AND drid = 1 AND ptid IS NULL AND firstf = 0 AND startf = 0 AND "
                                   "gid = 'G' AND ludate = '2024/05/13 10:05:00'"),
                    {ymd(kToday)})
                 .toInt(),
             5);
    QCOMPARE(scalar(QStringLiteral("SELECT rsvid FROM RESERV WHERE ptid = '00012345'")).toInt(), 81);
    // Begun frames become past cells, the later one a free cell.
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellPast));
    const QPoint second = cellOf(*w, kToday, QStringLiteral("10:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(second.x(), second.y())->Kind, int(kCellPast));
    const QPoint third = cellOf(*w, kToday, QStringLiteral("10:30"), 2);
    QCOMPARE(w->PVudtRsvWeek.gridCell(third.x(), third.y())->Kind, int(kCellFree));
    QVERIFY(w->PVudtRsvWeek.gridCell(third.x(), third.y())->ptid.isEmpty());
    QCOMPARE(w->txtPtid->text(), QStringLiteral("00000001"));
    QCOMPARE(script.shown().size(), 2);
}

void TestBooking::deletionRebuildsWeek()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    msgbox::Script script({6, 6});
    auto w = openBook();
    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    // The doctor is away all that day since the week was drawn: the freed
    // frame shows closed, not free and bookable.
    execute(QStringLiteral("UPDATE DR_SCH SET status = 1 WHERE drid = 1 AND tymd = ?"), {ymd(kTuesday)});
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    w->smn_del_Click();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80")).toInt(), 0);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellClosed));
    QCOMPARE(script.shown().size(), 1);
}

void TestBooking::deletionOfChangedBookingChangesNothing()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script({6});
    auto w = openBook();
    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    // Another desk freed the second frame meanwhile.
    execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL WHERE stime = '10:30' AND rsvid = 80"));
    w->smn_del_Click();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80")).toInt(), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::checkInToggle()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Three frames one after the other, on places 1, 1 and 2.
    book(1, kToday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 90, 0, 90);
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 90, 1, 90);
    book(1, kToday, QStringLiteral("11:30"), 2, QStringLiteral("00000001"), 90, 1, 90);
    // A cancelled booking of another patient on the same places.
    book(1, kToday, QStringLiteral("15:00"), 1, QStringLiteral("00012345"), 91, 0, 60, 2);
    book(1, kToday, QStringLiteral("15:30"), 2, QStringLiteral("00012345"), 91, 1, 60, 2);
    msgbox::Script script({7, 6, 6});
    auto w = openBook();
    const QPoint first = cellOf(*w, kToday, QStringLiteral("10:30"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    auto statuses = [](int rsvid) {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT status FROM RESERV WHERE rsvid = ? ORDER BY stime"),
                                    {rsvid});
        QString s;
        while (q.next())
            s += QString::number(q.value(0).toInt());
        return s;
    };
    w->smn_uketuke_Click();  // No
    QCOMPARE(statuses(90), QStringLiteral("000"));
    w->smn_uketuke_Click();  // Yes: every frame, whatever its place
    QVERIFY(script.lastText().contains(QStringLiteral("受付")));
    QCOMPARE(statuses(90), QStringLiteral("111"));
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 1);
    w->smn_uketuke_Click();  // Yes: back
    QVERIFY(script.lastText().contains(QStringLiteral("受付取消")));
    QCOMPARE(statuses(90), QStringLiteral("000"));
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 0);
    QCOMPARE(script.shown().size(), 3);

    // A cancelled booking is not offered the toggle and never comes back as
    // booked.
    const QPoint cancelled = cellOf(*w, kToday, QStringLiteral("15:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(cancelled.x(), cancelled.y()));
    w->smn_uketuke_Click();
    QCOMPARE(statuses(91), QStringLiteral("22"));
    QCOMPARE(script.shown().size(), 3);
    QVERIFY(!gadoCn->inTransaction());
}

// The last closed day as the outside system or a database tool may store it
// ("2024/5/12"): the check-in reads it as the day it means. Yesterday leaves
// today open; today stored so is closed, and the check-in says so.
void TestBooking::checkInReadsLastdayAsItsDay_data()
{
    QTest::addColumn<QString>("lastday");
    QTest::addColumn<bool>("open");
    QTest::newRow("yesterday, 2024/5/12") << QStringLiteral("2024/5/12") << true;
    QTest::newRow("today, 2024/5/13") << QStringLiteral("2024/5/13") << false;
}

void TestBooking::checkInReadsLastdayAsItsDay()
{
    QFETCH(QString, lastday);
    QFETCH(bool, open);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 90, 0, 60);
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 90, 1, 60);
    auto w = openBook();
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {lastday});
    const QPoint first = cellOf(*w, kToday, QStringLiteral("10:30"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    msgbox::Script script({6, 1});
    w->smn_uketuke_Click();
    QCOMPARE(framesOf(QStringLiteral("00000001"), kToday),
             open ? (QStringList{QStringLiteral("10:30/1 1"), QStringLiteral("11:00/1 1")})
                  : (QStringList{QStringLiteral("10:30/1 0"), QStringLiteral("11:00/1 0")}));
    QCOMPARE(script.shown().size(), open ? 1 : 2);
    QCOMPARE(script.lastText().contains(QStringLiteral("日次処理")), !open);
    QVERIFY(!gadoCn->inTransaction());
}

// A booking whose day the outside system stored without zero padding
// ("2024/5/13"): the book shows it on its day, checks it in and out and
// deletes it by its frames.
void TestBooking::bookingOnADayNotZeroPadded()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 95, 0, 60);
    book(1, kToday, QStringLiteral("11:30"), 1, QStringLiteral("00000001"), 95, 1, 60);
    execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/5/13', gid = 'C' WHERE rsvid = 95"));
    auto frames = [] {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime, status FROM RESERV WHERE ptid = '00000001' "
                                                   "ORDER BY stime"));
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString()).arg(q.value(2).toInt());
        return out;
    };
    msgbox::Script script({6, 6, 6});
    auto w = openBook();
    const QPoint first = cellOf(*w, kToday, QStringLiteral("11:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->RsvId, 95);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    w->smn_uketuke_Click();
    QCOMPARE(frames(), (QStringList{QStringLiteral("2024/5/13 11:00 1"), QStringLiteral("2024/5/13 11:30 1")}));
    w->smn_uketuke_Click();
    QCOMPARE(frames(), (QStringList{QStringLiteral("2024/5/13 11:00 0"), QStringLiteral("2024/5/13 11:30 0")}));
    w->smn_del_Click();
    QCOMPARE(frames(), QStringList());
    QCOMPARE(script.shown().size(), 3);
    QVERIFY(!gadoCn->inTransaction());
}

// A frame freed on a day the outside system stored without zero padding
// ("2024/5/14"): a booking, a move by drag and a paste take it as the grid
// shows it, under one number, and the grid shows the booking there; whether
// the frame is the only place at its start or another place stands spelt as
// the program writes it.
void TestBooking::frameFreedOnADayNotZeroPaddedBooked_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("drid");
    for (const char* action : {"book", "drag", "paste"}) {
        QTest::addRow("%s, two places", action) << QString::fromLatin1(action) << 1;
        QTest::addRow("%s, one place", action) << QString::fromLatin1(action) << 2;
    }
}

void TestBooking::frameFreedOnADayNotZeroPaddedBooked()
{
    QFETCH(QString, action);
    QFETCH(int, drid);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // The outside system's booking on Tuesday 11:00-12:00, deleted in the book.
    book(drid, kTuesday, QStringLiteral("11:00"), 1, QStringLiteral("00012345"), 95, 0, 60);
    book(drid, kTuesday, QStringLiteral("11:30"), 1, QStringLiteral("00012345"), 95, 1, 60);
    execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/5/14', gid = 'C' WHERE rsvid = 95"));
    // What the drag and the paste take: a booking on Wednesday.
    const QDate wednesday = kTuesday.addDays(1);
    book(drid, wednesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(drid, wednesday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script({6, 6});
    auto w = openBook();
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(drid));
    const QPoint freed = cellOf(*w, kTuesday, QStringLiteral("11:00"), 1);
    const QPoint freedNext = cellOf(*w, kTuesday, QStringLiteral("11:30"), 1);
    const QPoint grab = cellOf(*w, wednesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(freed.x(), freed.y()));
    w->smn_del_Click();
    QVERIFY(w->PVudtRsvWeek.gridCell(freed.x(), freed.y())->bookable());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/5/14' AND ptid IS NULL")).toInt(),
             2);
    const int counter = rsvIdCounter();

    if (action == QLatin1String("book")) {
        setPatient(*w, QStringLiteral("1"), QStringLiteral("歯科太郎"));
        QVERIFY(w->grdRsvWeek->setActiveCell(freed.x(), freed.y()));
        answerDialog(QStringLiteral("60"), false, "cmdYes", QStringLiteral("検診"));
        w->smn_save_Click();
    } else if (action == QLatin1String("drag")) {
        bool allow = false;
        w->grdRsvWeek_DragStart(grab.x(), grab.y(), allow);
        QVERIFY(allow);
        w->grdRsvWeek_DragDrop(freed.x(), freed.y());
    } else {
        QVERIFY(w->grdRsvWeek->setActiveCell(grab.x(), grab.y()));
        w->smn_Copy_Click();
        QVERIFY(w->grdRsvWeek->setActiveCell(freed.x(), freed.y()));
        w->smn_Paste_Click();
    }

    // The deletion's question and the action's own, nothing more (no 34).
    QStringList texts;
    for (const auto& box : script.shown())
        texts << box.text;
    QCOMPARE(texts.size(), action == QLatin1String("book") ? 1 : 2);
    QCOMPARE(rsvIdCounter(), counter + 1);
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime, ttno, startf, nexttmin, rsvid FROM RESERV "
                                               "WHERE ptid = '00000001' ORDER BY tymd, stime"));
    QStringList got;
    while (q.next())
        got << QStringLiteral("%1 %2/%3 s%4 %5 #%6")
                   .arg(q.value(0).toString(), q.value(1).toString())
                   .arg(q.value(2).toInt())
                   .arg(q.value(3).toInt())
                   .arg(q.value(4).toInt())
                   .arg(q.value(5).toInt());
    const QString booked = QString::number(counter + 1);
    QStringList expected{QStringLiteral("2024/5/14 11:00/1 s0 60 #") + booked,
                         QStringLiteral("2024/5/14 11:30/1 s1 60 #") + booked};
    if (action != QLatin1String("drag"))
        expected = QStringList{ymd(wednesday) + QStringLiteral(" 10:00/1 s0 60 #80"),
                               ymd(wednesday) + QStringLiteral(" 10:30/1 s1 60 #80")}
                   + expected;
    QCOMPARE(got, expected);
    // The grid shows the booking in those frames.
    const RsvCellRec* first = w->PVudtRsvWeek.gridCell(freed.x(), freed.y());
    const RsvCellRec* next = w->PVudtRsvWeek.gridCell(freedNext.x(), freedNext.y());
    QCOMPARE(first->Kind, int(kCellFirst));
    QCOMPARE(next->Kind, int(kCellFollow));
    QCOMPARE(first->ptid, QStringLiteral("00000001"));
    QCOMPARE(next->ptid, QStringLiteral("00000001"));
    QCOMPARE(first->RsvId, counter + 1);
    QCOMPARE(w->grdRsvWeek->text(freed.x(), freed.y()), QStringLiteral("歯科太郎"));
    QVERIFY(!gadoCn->inTransaction());
}

// A paste whose first place another desk took after the grid was drawn: the
// database books the next free place, and the grid shows the booking there,
// not in the cells it had found.
void TestBooking::pasteShowsTheFramesBooked()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday.addDays(1), QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kTuesday.addDays(1), QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script({6});
    auto w = openBook();
    const QPoint grab = cellOf(*w, kTuesday.addDays(1), QStringLiteral("10:00"), 1);
    const QPoint target = cellOf(*w, kTuesday, QStringLiteral("11:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(grab.x(), grab.y()));
    w->smn_Copy_Click();
    const ConnectionPtr other = otherDesk();
    QCOMPARE(other->execute(QStringLiteral("UPDATE RESERV SET ptid = '00012345', rsvid = 60, startf = 0, firstf = 1, "
                                           "status = 0, gid = 'G', nexttmin = 30 WHERE drid = 1 AND tymd = ? "
                                           "AND stime = '11:00' AND ttno = 1"),
                            {ymd(kTuesday)}),
             1);
    QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
    w->smn_Paste_Click();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(framesOf(QStringLiteral("00000001"), kTuesday),
             (QStringList{QStringLiteral("11:00/2 0"), QStringLiteral("11:30/1 0")}));
    auto shown = [&](const char* stime, int ttno) {
        const QPoint p = cellOf(*w, kTuesday, QString::fromLatin1(stime), ttno);
        const RsvCellRec* c = w->PVudtRsvWeek.gridCell(p.x(), p.y());
        return QStringLiteral("%1 %2").arg(c->Kind).arg(c->ptid);
    };
    QCOMPARE(shown("11:00", 2), QStringLiteral("%1 00000001").arg(int(kCellFirst)));
    QCOMPARE(shown("11:30", 1), QStringLiteral("%1 00000001").arg(int(kCellFollow)));
    QVERIFY(shown("11:00", 1) != QStringLiteral("%1 00000001").arg(int(kCellFirst)));
}

void TestBooking::copyCutPaste()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60, 1);
    book(1, kTuesday, QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 80, 1, 60, 1);
    execute(QStringLiteral("UPDATE RESERV SET memo = 'メモ', careid = 2, gikf = 1, posdate = ? WHERE rsvid = 80"),
            {ymd(kTuesday)});
    msgbox::Script script({6, 6, 6, 6, 1, 7});
    auto w = openBook();
    auto activate = [&](const QDate& day, const char* stime, int ttno) {
        const QPoint p = cellOf(*w, day, QString::fromLatin1(stime), ttno);
        QVERIFY(w->grdRsvWeek->setActiveCell(p.x(), p.y()));
    };
    auto rows = [](int rsvid) {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime, ttno, ptid, status, nexttmin, nextcare, memo, "
                                                   "careid, gikf, posdate FROM RESERV WHERE rsvid = ? ORDER BY stime"),
                                    {rsvid});
        QStringList out;
        while (q.next()) {
            QStringList f;
            for (int i = 0; i < 11; ++i)
                f << q.value(i).toString();
            out << f.join(QLatin1Char(' '));
        }
        return out;
    };
    const QString wed = ymd(kTuesday.addDays(1));

    // A checked-in booking is copied and pasted as booked, under a new number.
    activate(kTuesday, "10:00", 1);
    w->smn_Copy_Click();
    QCOMPARE(w->PVudtRsvClip.size(), 2);
    activate(kTuesday.addDays(1), "14:00", 1);
    w->smn_Paste_Click();
    QCOMPARE(rows(1), (QStringList{wed + QStringLiteral(" 14:00 1 00000001 0 60 検診 メモ 2 1 ") + ymd(kTuesday),
                                   wed + QStringLiteral(" 14:30 1 00000001 0 60 検診 メモ 2 1 ") + ymd(kTuesday)}));
    QCOMPARE(rows(80).size(), 2);
    const QPoint pasted = cellOf(*w, kTuesday.addDays(1), QStringLiteral("14:30"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(pasted.x(), pasted.y())->Kind, int(kCellFollow));
    QCOMPARE(w->PVudtRsvWeek.gridCell(pasted.x(), pasted.y())->RsvId, 1);

    // Cut (message 11), then paste elsewhere: the booking moves, new number.
    execute(QStringLiteral("UPDATE RESERV SET status = 0 WHERE rsvid = 80"));
    QVERIFY(w->fncRedrawRsvStat(true));
    activate(kTuesday, "10:00", 1);
    w->smn_Cut_Click();
    QCOMPARE(rows(80).size(), 0);
    activate(kTuesday.addDays(2), "09:00", 1);
    w->smn_Paste_Click();
    QCOMPARE(rows(2).size(), 2);
    QCOMPARE(rsvIdCounter(), 2);

    // With one booking a day, a paste on a day the patient has one: message 33.
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 0"));
    activate(kTuesday.addDays(1), "16:00", 1);
    w->smn_Paste_Click();
    QVERIFY2(script.lastText().contains(QStringLiteral("同じ日")), qPrintable(script.lastText()));
    QCOMPARE(bookedRows(1, kTuesday.addDays(1), QStringLiteral("16:00")), 0);
    // A paste answered No writes nothing.
    activate(kTuesday.addDays(3), "09:00", 1);
    w->smn_Paste_Click();
    QCOMPARE(bookedRows(1, kTuesday.addDays(3), QStringLiteral("09:00")), 0);
    QCOMPARE(script.shown().size(), 6);
}

void TestBooking::questionsNameTheCaller_data()
{
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("fname");
    QTest::addColumn<QString>("named");   // how the questions name the booking's patient
    QTest::addColumn<bool>("oldCatalogue"); // a database built before the caller's questions
    QTest::newRow("caller with a name") << "XXXXXXXX" << "ｽｽﾞｷ ﾊﾅ" << "★ ｽｽﾞｷ ﾊﾅ" << false;
    QTest::newRow("caller without a name") << "XXXXXXXX" << "" << "★ 新規患者" << false;
    QTest::newRow("patient") << "00000001" << "" << "ID 00000001　歯科太郎" << false;
    QTest::newRow("caller, old catalogue") << "XXXXXXXX" << "ｽｽﾞｷ ﾊﾅ" << "ID XXXXXXXX　ｽｽﾞｷ ﾊﾅ" << true;
}

void TestBooking::questionsNameTheCaller()
{
    QFETCH(QString, ptid);
    QFETCH(QString, fname);
    QFETCH(QString, named);
    QFETCH(bool, oldCatalogue);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (oldCatalogue)
        execute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid IN (4961, 4962, 4963)"));
    book(1, kTuesday, QStringLiteral("10:00"), 1, ptid, 80, 0, 30);
    if (!fname.isEmpty())
        execute(QStringLiteral("UPDATE RESERV SET fname = ? WHERE rsvid = 80"), {fname});
    // Every question answered No.
    msgbox::Script script({7, 7, 7, 7});
    auto w = openBook();
    const QPoint booked = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QCOMPARE(w->grdRsvWeek->text(booked.x(), booked.y()),
             ptid == QLatin1String("XXXXXXXX") ? QStringLiteral("★ ") + (fname.isEmpty() ? QStringLiteral("新規患者") : fname)
                                               : QStringLiteral("歯科太郎"));
    QVERIFY(w->grdRsvWeek->setActiveCell(booked.x(), booked.y()));
    w->smn_del_Click();
    w->smn_Cut_Click();
    w->smn_Copy_Click();
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    w->smn_Paste_Click();
    bool allow = false;
    w->grdRsvWeek_DragStart(booked.x(), booked.y(), allow);
    QVERIFY(allow);
    w->grdRsvWeek_DragDrop(free.x(), free.y());

    QStringList texts;
    for (const auto& box : script.shown())
        texts << box.text;
    QCOMPARE(texts, (QStringList{named + QStringLiteral(" 様の予約を削除します。よろしいですか？"),
                                 named + QStringLiteral(" 様の予約を削除します。よろしいですか？"),
                                 named + QStringLiteral(" 様の予約を登録します。よろしいですか？"),
                                 named + QStringLiteral(" 様の予約を移動します。よろしいですか？")}));
    // Nothing was changed.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")).toInt(), 1);
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("10:00")), 1);
}

void TestBooking::moveByDragAndDrop()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Tuesday 10:00 for 60 minutes on places 1 and 2; a checked-in booking at
    // 14:00; another patient on Thursday.
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 80, 1, 60);
    book(1, kTuesday, QStringLiteral("14:00"), 1, QStringLiteral("00012345"), 81, 0, 30, 1);
    book(1, kTuesday.addDays(2), QStringLiteral("09:00"), 1, QStringLiteral("00000001"), 82, 0, 30);
    execute(QStringLiteral("UPDATE RESERV SET memo = 'メモ', careid = 2 WHERE rsvid = 80"));
    msgbox::Script script({6, 7, 6, 6, 1});
    auto w = openBook();
    auto at = [&](const QDate& day, const char* stime, int ttno) {
        return cellOf(*w, day, QString::fromLatin1(stime), ttno);
    };
    auto frames = [](int rsvid) {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime, ttno, startf, memo, careid FROM RESERV "
                                                   "WHERE rsvid = ? ORDER BY tymd, stime"),
                                    {rsvid});
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2/%3 s%4 %5 c%6")
                       .arg(q.value(0).toString(), q.value(1).toString())
                       .arg(q.value(2).toInt())
                       .arg(q.value(3).toInt())
                       .arg(q.value(4).toString())
                       .arg(q.value(5).toInt());
        return out;
    };
    bool allow = true;
    // No drag from a checked-in booking, a following frame or a free cell.
    for (const QPoint& p : {at(kTuesday, "14:00", 1), at(kTuesday, "10:30", 2), at(kTuesday, "09:00", 1)}) {
        w->grdRsvWeek_DragStart(p.x(), p.y(), allow);
        QVERIFY(!allow);
    }
    // Dropped on its own second frame: one frame later, new number, the old
    // frames reused where free.
    const QPoint grab = at(kTuesday, "10:00", 1);
    w->grdRsvWeek_DragStart(grab.x(), grab.y(), allow);
    QVERIFY(allow);
    QCOMPARE(w->PVudtRsvDrag.size(), 2);
    // On a closed cell, on another booking or on itself: ignored.
    w->grdRsvWeek_DragDrop(at(kTuesday, "12:00", 1).x(), at(kTuesday, "12:00", 1).y());
    w->grdRsvWeek_DragDrop(at(kTuesday, "14:00", 1).x(), at(kTuesday, "14:00", 1).y());
    w->grdRsvWeek_DragDrop(grab.x(), grab.y());
    QCOMPARE(script.shown().size(), 0);
    const QPoint second = at(kTuesday, "10:30", 2);
    w->grdRsvWeek_DragDrop(second.x(), second.y());
    const QString tue = ymd(kTuesday);
    QCOMPARE(frames(80), QStringList());
    QCOMPARE(frames(1), (QStringList{tue + QStringLiteral(" 10:30/1 s0 メモ c2"),
                                     tue + QStringLiteral(" 11:00/1 s1 メモ c2")}));
    QVERIFY(w->tmrReserv->isActive());
    QCOMPARE(w->PVudtRsvWeek.gridCell(at(kTuesday, "10:30", 1).x(), at(kTuesday, "10:30", 1).y())->RsvId, 1);

    // Answered No: nothing moves.
    const QPoint grab2 = at(kTuesday, "10:30", 1);
    w->grdRsvWeek_DragStart(grab2.x(), grab2.y(), allow);
    QVERIFY(allow);
    w->grdRsvWeek_DragDrop(at(kTuesday.addDays(1), "09:00", 1).x(), at(kTuesday.addDays(1), "09:00", 1).y());
    QCOMPARE(frames(1).size(), 2);
    QCOMPARE(rsvIdCounter(), 1);
    // To another day: a new number on Wednesday.
    w->grdRsvWeek_DragDrop(at(kTuesday.addDays(1), "09:00", 1).x(), at(kTuesday.addDays(1), "09:00", 1).y());
    QCOMPARE(frames(1), QStringList());
    QCOMPARE(frames(2).size(), 2);
    QVERIFY(frames(2).first().startsWith(ymd(kTuesday.addDays(1)) + QStringLiteral(" 09:00/1")));
    // To a day on which the patient has a booking (recaref 0): message 33,
    // asked before the lab work's date (message 85 is not shown), the
    // booking stays, no number is drawn.
    execute(QStringLiteral("UPDATE RESERV SET gikf = 1, posdate = ? WHERE rsvid = 2"), {ymd(kTuesday.addDays(9))});
    QVERIFY(w->fncRedrawRsvStat(true));
    const QPoint grab3 = at(kTuesday.addDays(1), "09:00", 1);
    w->grdRsvWeek_DragStart(grab3.x(), grab3.y(), allow);
    QVERIFY(allow);
    w->grdRsvWeek_DragDrop(at(kTuesday.addDays(2), "10:00", 1).x(), at(kTuesday.addDays(2), "10:00", 1).y());
    QVERIFY2(script.lastText().contains(QStringLiteral("同じ日")), qPrintable(script.lastText()));
    QCOMPARE(frames(2).size(), 2);
    QCOMPARE(rsvIdCounter(), 2);
    QCOMPARE(script.shown().size(), 5);
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::slipText_data()
{
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("a5");
    QTest::addColumn<bool>("showDr");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<QString>("nameText");

    QTest::newRow("A5, numeric number") << "00012345" << "歯科花子" << true << true << "   12345" << "歯科花子　様";
    QTest::newRow("A4, unregistered, no name") << "XXXXXXXX" << "" << false << false << "" << "";
}

void TestBooking::slipText()
{
    QFETCH(QString, ptid);
    QFETCH(QString, name);
    QFETCH(bool, a5);
    QFETCH(bool, showDr);
    QFETCH(QString, idText);
    QFETCH(QString, nameText);
    dtrReserv::Slip slip;
    slip.ptid = ptid;
    slip.knjName = name;
    slip.knaName = QStringLiteral("ｼｶ ﾊﾅｺ");
    slip.day = QDate(2008, 4, 2);
    slip.start = QTime(10, 30);
    slip.drName = QStringLiteral("山田");
    slip.showDrName = showDr;
    slip.minutes = 45;
    slip.nextCare = QStringLiteral("検診");
    slip.issued = kToday;
    slip.dentPost = QStringLiteral("100-0001");
    slip.dentAdd = QStringLiteral("東京都千代田区");
    slip.dentName = QStringLiteral("テスト歯科");
    slip.dentTel = QStringLiteral("03-1234-5678");
    slip.dentFax = QStringLiteral("03-1234-5679");
    const report::ReportDocument doc = dtrReserv::build(slip, a5).paginate();
    QCOMPARE(doc.pageCount(), 1);
    const report::Page& page = doc.pages.first();
    auto text = [&page](const char* name) {
        const QStringList t = page.texts(QString::fromLatin1(name));
        return t.isEmpty() ? QStringLiteral("<none>") : t.first();
    };
    QCOMPARE(text("lblReserv"), QStringLiteral("ご予約票"));
    QCOMPARE(text("lblPublishedDate"), QStringLiteral("発行日　2024年05月13日"));
    QCOMPARE(text("lblPatientId"), idText);
    QCOMPARE(text("lblPatientName"), nameText);
    QCOMPARE(text("lblFurigana"), QStringLiteral("ｼｶ ﾊﾅｺ ｻﾏ"));
    QCOMPARE(text("lblNextTime"), QStringLiteral("2008年04月02日(水) 10時30分"));
    QCOMPARE(text("lblDrName"), showDr ? QStringLiteral("山田") : QStringLiteral("<none>"));
    QCOMPARE(text("lblTitle5"), QStringLiteral("担当者名"));
    QCOMPARE(text("lblNextTmin"), QStringLiteral("45 分"));
    QCOMPARE(text("lblNextCare"), QStringLiteral("検診"));
    QCOMPARE(text("lblComment1"), QStringLiteral("*予約の時間には遅れないようにお願いします。"));
    QCOMPARE(text("lblDentAddress"), QStringLiteral("〒100-0001　東京都千代田区"));
    QCOMPARE(text("lblDentTelFax"), QStringLiteral("TEL03-1234-5678　FAX03-1234-5679"));
    QCOMPARE(doc.pageLayout.pageSize().id(), a5 ? QPageSize::A5 : QPageSize::A4);
    if (qEnvironmentVariableIsSet("KORVO_SLIP_PDF"))
        report::writePdf(doc, qEnvironmentVariable("KORVO_SLIP_PDF") + (a5 ? "-a5.pdf" : "-a4.pdf"));
}

void TestBooking::slipFromMenuAndAfterBooking()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET prnsizef = 1, recaref = 1"));
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00012345"), 80, 0, 30);
    book(1, kTuesday, QStringLiteral("11:00"), 1, QStringLiteral("XXXXXXXX"), 81, 0, 30);
    execute(QStringLiteral("UPDATE RESERV SET fname = ?, ftelno = ?, fage = 42 WHERE rsvid = 81"),
            {QStringLiteral("ｽｽﾞｷ ﾊﾅ"), QStringLiteral("03-1111-2222")});
    QList<report::ReportDocument> shown;
    report::setPreviewHook([&shown](const report::ReportDocument& doc) { shown.append(doc); });
    msgbox::Script script;
    auto w = openBook();
    const qint16 paperBefore = GfncPrinterPageSize().id() == QPageSize::A4 ? kPaperA4 : 0;

    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    w->smn_print_Click();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().pageLayout.pageSize().id(), QPageSize::A5);
    QCOMPARE(shown.first().pages.first().texts(QStringLiteral("lblPatientId")).value(0), QStringLiteral("   12345"));
    QCOMPARE(shown.first().pages.first().texts(QStringLiteral("lblFurigana")).value(0),
             QStringLiteral("ｼｶ ﾊﾅｺ ｻﾏ"));
    QCOMPARE(shown.first().pages.first().texts(QStringLiteral("lblNextTime")).value(0),
             QStringLiteral("2024年05月14日(火) 10時00分"));
    // The job's paper is back afterwards.
    QCOMPARE(paperBefore, kPaperA4);
    QCOMPARE(GfncPrinterPageSize().id(), QPageSize::A4);

    // A caller not yet registered: the slip from the booking's own name,
    // without a message or an error logged.
    const QPoint unregistered = cellOf(*w, kTuesday, QStringLiteral("11:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(unregistered.x(), unregistered.y()));
    w->smn_print_Click();
    QCOMPARE(shown.size(), 2);
    const report::Page& callerSlip = shown.last().pages.first();
    // No patient number for a first-time caller.
    QCOMPARE(callerSlip.texts(QStringLiteral("lblPatientId")), QStringList{QString()});
    for (const report::PageItem& item : callerSlip.items)
        QVERIFY2(!item.text.contains(QStringLiteral("XXXXXXXX")), qPrintable(item.name));
    QCOMPARE(callerSlip.texts(QStringLiteral("lblPatientName")).value(0), QString());
    QCOMPARE(callerSlip.texts(QStringLiteral("lblFurigana")).value(0), QStringLiteral("ｽｽﾞｷ ﾊﾅ ｻﾏ"));
    QCOMPARE(callerSlip.texts(QStringLiteral("lblNextTime")).value(0), QStringLiteral("2024年05月14日(火) 11時00分"));
    QCOMPARE(callerSlip.texts(QStringLiteral("lblNextTmin")).value(0), QStringLiteral("30 分"));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    // A number no patient is registered under, as the outside system books a
    // caller: the slip names the caller the booking holds, under its number;
    // with no caller's name either (a patient deleted meanwhile), a plain word
    // why there is no slip. Neither is an error logged.
    book(1, kTuesday, QStringLiteral("16:00"), 1, QStringLiteral("00077777"), 83, 0, 30);
    execute(QStringLiteral("UPDATE RESERV SET fname = ?, ftelno = ? WHERE rsvid = 83"),
            {QStringLiteral("ﾀﾅｶ ｼﾞﾛｳ"), QStringLiteral("090-3333-4444")});
    book(1, kTuesday, QStringLiteral("14:00"), 1, QStringLiteral("00099999"), 82, 0, 30);
    w->tmrReserv_Timer();
    const QPoint outside = cellOf(*w, kTuesday, QStringLiteral("16:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(outside.x(), outside.y()));
    w->smn_print_Click();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.last().pages.first().texts(QStringLiteral("lblPatientId")).value(0), QStringLiteral("   77777"));
    QCOMPARE(shown.last().pages.first().texts(QStringLiteral("lblFurigana")).value(0),
             QStringLiteral("ﾀﾅｶ ｼﾞﾛｳ ｻﾏ"));
    const QPoint gone = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(gone.x(), gone.y()));
    w->smn_print_Click();
    QCOMPARE(shown.size(), 3);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("ID 00099999 の患者様は登録されていないため、予約票を印刷"
                                                         "できません。")),
             qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);

    // A booking with the slip box ticked shows the slip of the new booking.
    setPatient(*w, QStringLiteral("00012345"), QStringLiteral("歯科花子"));
    w->txtknaname->setText(QStringLiteral("ｼｶ ﾊﾅｺ"));
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("15:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    answerDialog(QStringLiteral("60"), true, "cmdYes", QStringLiteral("抜歯"));
    w->smn_save_Click();
    QCOMPARE(shown.size(), 4);
    const report::Page& page = shown.last().pages.first();
    QCOMPARE(page.texts(QStringLiteral("lblNextTime")).value(0), QStringLiteral("2024年05月14日(火) 15時00分"));
    QCOMPARE(page.texts(QStringLiteral("lblNextTmin")).value(0), QStringLiteral("60 分"));
    QCOMPARE(page.texts(QStringLiteral("lblNextCare")).value(0), QStringLiteral("抜歯"));
    QCOMPARE(page.texts(QStringLiteral("lblDrName")).value(0), QStringLiteral("山田"));
}

void TestBooking::slipClinicNameWhole_data()
{
    QTest::addColumn<bool>("a5");
    QTest::newRow("A5") << true;
    QTest::newRow("A4") << false;
}

// A clinic name of 30 characters prints whole on the slip, smaller or on two
// lines, and the telephone line stays clear of it.
void TestBooking::slipClinicNameWhole()
{
    QFETCH(bool, a5);
    const QString name = testsupport::thirtyCharacterClinicName();
    QCOMPARE(name.size(), 30);
    dtrReserv::Slip slip;
    slip.ptid = QStringLiteral("00012345");
    slip.knjName = QStringLiteral("歯科花子");
    slip.day = QDate(2008, 4, 2);
    slip.start = QTime(10, 30);
    slip.minutes = 30;
    slip.issued = kToday;
    slip.dentPost = QStringLiteral("100-0001");
    slip.dentAdd = QStringLiteral("東京都千代田区");
    slip.dentName = name;
    slip.dentTel = QStringLiteral("03-1234-5678");
    slip.dentFax = QStringLiteral("03-1234-5679");
    const report::ReportDocument doc = dtrReserv::build(slip, a5).paginate();
    QCOMPARE(doc.pageCount(), 1);
    const report::Page& page = doc.pages.first();
    const QList<const report::PageItem*> names = page.find(QStringLiteral("lblDentName"));
    QCOMPARE(names.size(), 1);
    const QString whole = testsupport::pageItemPrintsWhole(*names.first(), name);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    const QList<const report::PageItem*> tel = page.find(QStringLiteral("lblDentTelFax"));
    QCOMPARE(tel.size(), 1);
    QVERIFY(tel.first()->rect.top() >= names.first()->rect.bottom());
    QVERIFY(names.first()->rect.top() >= page.find(QStringLiteral("lblDentAddress")).first()->rect.bottom());
    QCOMPARE(tel.first()->text, QStringLiteral("TEL03-1234-5678　FAX03-1234-5679"));
    if (qEnvironmentVariableIsSet("KORVO_SLIP_PDF"))
        report::writePdf(doc, qEnvironmentVariable("KORVO_SLIP_PDF") + (a5 ? "-name-a5.pdf" : "-name-a4.pdf"));
}

void TestBooking::slipPatientNameFromFirstCharacter_data()
{
    QTest::addColumn<bool>("a5");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");
    const QString twenty = QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水");
    QTest::newRow("A5, 20 characters") << true << twenty << true;
    QTest::newRow("A4, 20 characters") << false << twenty << true;
    QTest::newRow("A5, 100 characters") << true << twenty.repeated(5) << false;
}

// The patient's name prints whole from its first character inside its cell
// with "　様" after it: smaller or on two lines where it can be, else on the
// lines it takes, its row taller (whole false) and the rows under it lower.
void TestBooking::slipPatientNameFromFirstCharacter()
{
    QFETCH(bool, a5);
    QFETCH(QString, name);
    QFETCH(bool, whole);
    dtrReserv::Slip slip;
    slip.ptid = QStringLiteral("00012345");
    slip.knjName = name;
    slip.knaName = QStringLiteral("ｼｶ ﾊﾅｺ");
    slip.day = QDate(2008, 4, 2);
    slip.start = QTime(10, 30);
    slip.minutes = 30;
    slip.issued = kToday;
    slip.dentName = QStringLiteral("さくら歯科");
    const report::ReportDocument doc = dtrReserv::build(slip, a5).paginate();
    QCOMPARE(doc.pageCount(), 1);
    const report::Page& page = doc.pages.first();
    const QList<const report::PageItem*> names = page.find(QStringLiteral("lblPatientName"));
    QCOMPARE(names.size(), 1);
    const report::PageItem& item = *names.first();
    const QString tail = QStringLiteral("　様");
    QCOMPARE(item.text, name + tail);
    const QString fits = testsupport::pageItemPrintsWhole(item, item.text);
    QVERIFY2(fits.isEmpty(), qPrintable(fits));
    // Inside the value column of the name's row, between its rules.
    const QList<const report::PageItem*> rules = page.find(QStringLiteral("linRow1"));
    const QList<const report::PageItem*> below = page.find(QStringLiteral("linRow2"));
    const QList<const report::PageItem*> column = page.find(QStringLiteral("linCol1"));
    const QList<const report::PageItem*> edge = page.find(QStringLiteral("linCol2"));
    QVERIFY(item.rect.top() >= rules.first()->rect.top() && item.rect.bottom() <= below.first()->rect.top());
    QVERIFY(item.rect.left() >= column.first()->rect.left() && item.rect.right() <= edge.first()->rect.left());
    // A taller row takes the rules under it down, and the table's sides
    // reach its last rule.
    const int rowHeight = page.find(QStringLiteral("linRow3")).first()->rect.top() - below.first()->rect.top();
    QCOMPARE(below.first()->rect.top() - rules.first()->rect.top() > rowHeight, !whole);
    QCOMPARE(edge.first()->rect.top() + edge.first()->rect.height(),
             page.find(QStringLiteral("linRow7")).first()->rect.top());
    if (qEnvironmentVariableIsSet("KORVO_SLIP_PDF"))
        report::writePdf(doc, qEnvironmentVariable("KORVO_SLIP_PDF") + "-patient-"
                                  + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove(',') + ".pdf");
}

void TestBooking::slipLongTextsFromFirstCharacter_data()
{
    QTest::addColumn<bool>("a5");
    QTest::newRow("A5") << true;
    QTest::newRow("A4") << false;
}

// Every other text of the slip (the clinic's address, the next care, the
// doctor, a caller's kana) prints whole from its first character: smaller,
// or on more lines, never clipped at its start or mid-glyph.
void TestBooking::slipLongTextsFromFirstCharacter()
{
    QFETCH(bool, a5);
    dtrReserv::Slip slip;
    slip.ptid = QStringLiteral("XXXXXXXX");
    slip.knjName = QStringLiteral("新井");
    slip.knaName = QStringLiteral("ｱﾗｲ ｼﾞｭｹﾞﾑｼﾞｭｹﾞﾑｺﾞｺｳﾉｽﾘｷﾚｶｲｼﾞｬﾘｽｲｷﾞｮﾉｽｲｷﾞｮｳﾏﾂｳﾝﾗｲﾏﾂﾌｳﾗｲﾏﾂ");
    slip.day = QDate(2008, 4, 2);
    slip.start = QTime(10, 30);
    slip.minutes = 30;
    slip.issued = kToday;
    slip.drName = QStringLiteral("長谷川左衛門之助太郎右衛門次郎");
    slip.showDrName = true;
    slip.nextCare = QStringLiteral("右下6番の根管治療と左上の詰め物の再製作、歯周病の検査と歯石除去、次回は型取りと仮歯の調整");
    slip.dentName = QStringLiteral("さくら歯科");
    slip.dentPost = QStringLiteral("231-0023");
    slip.dentAdd = QStringLiteral("神奈川県横浜市中区山下町一丁目二番地三号 みなとみらいさくらビルディング東館十二階");
    slip.dentTel = QStringLiteral("045-123-4567");
    slip.dentFax = QStringLiteral("045-123-4568");
    const report::ReportDocument doc = dtrReserv::build(slip, a5).paginate();
    const report::Page& page = doc.pages.first();
    const QList<std::pair<const char*, QString>> texts{
        {"lblDentAddress", QStringLiteral("〒") + slip.dentPost + QStringLiteral("　") + slip.dentAdd},
        {"lblNextCare", slip.nextCare},
        {"lblDrName", slip.drName},
        {"lblFurigana", slip.knaName + QStringLiteral(" ｻﾏ")},
    };
    for (const auto& [name, text] : texts) {
        const QList<const report::PageItem*> found = page.find(QString::fromLatin1(name));
        QCOMPARE(found.size(), 1);
        const report::PageItem& item = *found.first();
        QCOMPARE(item.text, text);
        const QString fits = testsupport::pageItemPrintsWhole(item, item.text);
        QVERIFY2(fits.isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + fits));
    }
    if (qEnvironmentVariableIsSet("KORVO_SLIP_PDF"))
        report::renderPage(doc, 0, 150).save(qEnvironmentVariable("KORVO_SLIP_PDF")
                                             + (a5 ? "-long-a5.png" : "-long-a4.png"));
}

// A booking the outside system wrote (two 30-minute frames, no number,
// startf and nexttmin Null) prints the length of its frames, as the book
// shows it.
void TestBooking::slipOfOutsideBookingTakesItsFrames()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    for (const char* start : {"10:00", "10:30"})
        execute(QStringLiteral("UPDATE RESERV SET ptid = '00012345', rsvid = NULL, startf = NULL, nexttmin = NULL, "
                               "status = 0, nextcare = '検診' WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = 1"),
                {ymd(kTuesday), QString::fromLatin1(start)});
    QList<report::ReportDocument> shown;
    report::setPreviewHook([&shown](const report::ReportDocument& doc) { shown.append(doc); });
    msgbox::Script script;
    auto w = openBook();
    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    w->smn_print_Click();
    QCOMPARE(shown.size(), 1);
    const report::Page& page = shown.first().pages.first();
    QCOMPARE(page.texts(QStringLiteral("lblNextTmin")).value(0), QStringLiteral("60 分"));
    QCOMPARE(page.texts(QStringLiteral("lblNextTime")).value(0), QStringLiteral("2024年05月14日(火) 10時00分"));
    QCOMPARE(page.texts(QStringLiteral("lblPatientName")).value(0), QStringLiteral("歯科花子　様"));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestBooking::callerTelephoneForms_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // "<refused>" when refused

    QTest::newRow("empty") << "" << "";
    QTest::newRow("hyphens") << "03-1234-5678" << "03-1234-5678";
    QTest::newRow("country code") << "+81-90-1234-5678" << "+81-90-1234-5678";
    QTest::newRow("brackets") << "(03)1234-5678" << "(03)1234-5678";
    QTest::newRow("extension in kanji") << "03-1234-5678 内線12" << "03-1234-5678 内線12";
    QTest::newRow("extension after #") << "0312345678#12" << "0312345678#12";
    QTest::newRow("extension after ext.") << "03-1234-5678 ext.12" << "03-1234-5678 ext.12";
    QTest::newRow("full-width digits") << "０３－１２３４－５６７８" << "03-1234-5678";
    QTest::newRow("full-width digits and ー") << "０３ー１２３４ー５６７８" << "03-1234-5678";
    const QString forty = QStringLiteral("+81 (90) 1234-5678 内線") + QString(19, QLatin1Char('1'));
    QTest::newRow("40 characters, RESERV.ftelno's length") << forty << forty;
    QTest::newRow("41 characters") << forty + QLatin1Char('1') << "<refused>";
    QTest::newRow("slash") << "03/1234/5678" << "<refused>";
    QTest::newRow("letters") << "TEL 03-1234" << "<refused>";
    QTest::newRow("no digit") << "()-" << "<refused>";
    QTest::newRow("extension word alone") << "内線12" << "<refused>";
}

void TestBooking::callerTelephoneForms()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const QString got = frmRsvSave::PfncTelNo(typed);
    QCOMPARE(got.isNull() ? QStringLiteral("<refused>") : got, stored);
}

void TestBooking::checkedInAtAnotherDeskStays_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("delete") << "delete";
    QTest::newRow("cut") << "cut";
    QTest::newRow("move") << "move";
}

// This desk's book still shows a booking as booked while another desk, on
// its own connection, has checked the patient in: the deletion, the cut and
// the move are refused with a box, the booking stays checked in on its
// frames, and the book shows it checked in.
void TestBooking::checkedInAtAnotherDeskStays()
{
    QFETCH(QString, step);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kToday, QStringLiteral("11:30"), 2, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script({6, 1});
    auto w = openBook();
    const QPoint first = cellOf(*w, kToday, QStringLiteral("11:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 0);

    const ConnectionPtr desk = otherDesk();
    const int checkedIn = atDesk(desk, [] {
        return RsvBooking::toggleCheckIn(1, ymd(kToday), QStringLiteral("00000001"), 80,
                                         {{QStringLiteral("11:00"), 1, QStringLiteral("11:30")},
                                          {QStringLiteral("11:30"), 2, QStringLiteral("12:00")}},
                                         1, RsvShown{});
    });
    QCOMPARE(checkedIn, -1);

    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    const QPoint target = cellOf(*w, kToday, QStringLiteral("15:00"), 1);
    if (step == QLatin1String("delete")) {
        w->smn_del_Click();
    } else if (step == QLatin1String("cut")) {
        w->smn_Cut_Click();
    } else {
        bool allow = false;
        w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
        QVERIFY(allow);
        w->grdRsvWeek_DragDrop(target.x(), target.y());
    }
    QCOMPARE(script.shown().size(), 2);
    QVERIFY2(script.lastText().contains(QStringLiteral("受付済み")), qPrintable(script.lastText()));
    QCOMPARE(framesOf(QStringLiteral("00000001"), kToday),
             (QStringList{QStringLiteral("11:00/1 1"), QStringLiteral("11:30/2 1")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80")).toInt(), 2);
    QCOMPARE(bookedRows(1, kToday, QStringLiteral("15:00")), 0);
    // The book shows the check-in now.
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QVERIFY(!gadoCn->inTransaction());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    desk->close();
}

void TestBooking::goneAtAnotherDeskNotBooked_data()
{
    QTest::addColumn<QString>("gone");  // "patient" or "doctor"
    QTest::addColumn<QString>("step");  // "book", "paste" or "move"

    QTest::newRow("patient deleted, booking") << "patient" << "book";
    QTest::newRow("patient deleted, paste") << "patient" << "paste";
    QTest::newRow("doctor removed, booking") << "doctor" << "book";
    QTest::newRow("doctor removed, move") << "doctor" << "move";
}

// This desk's book was drawn before another desk deleted the patient or
// removed the doctor in the settings: a booking, a paste or a move is refused
// with a box that says which was removed, nothing is written, no number is
// drawn, nothing is logged, and the book shows the database as it is now.
void TestBooking::goneAtAnotherDeskNotBooked()
{
    QFETCH(QString, gone);
    QFETCH(QString, step);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // A booking of the patient on Wednesday, to be copied or moved.
    book(1, kTuesday.addDays(1), QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    msgbox::Script script(step == QLatin1String("book") ? QList<int>{1} : QList<int>{6, 1});
    auto w = openBook();
    // The book's own 20-second redraw stays out of the way on a slow machine:
    // what is tested is the step's refusal and the redraw after it.
    w->tmrReserv->stop();
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));
    setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    const QPoint booked = cellOf(*w, kTuesday.addDays(1), QStringLiteral("10:00"), 1);
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    if (step == QLatin1String("paste")) {
        QVERIFY(w->grdRsvWeek->setActiveCell(booked.x(), booked.y()));
        w->smn_Copy_Click();
        QCOMPARE(w->PVudtRsvClip.size(), 1);
    }

    const ConnectionPtr desk = otherDesk();
    if (gone == QLatin1String("patient")) {
        // As the patient deletion does: the coming bookings released, the row gone.
        desk->execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL WHERE ptid = '00000001'"));
        desk->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
    } else {
        // As the settings do for a removed doctor.
        desk->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd >= ?"), {ymd(kToday)});
        desk->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"));
        desk->execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 1 AND tymd >= ?"), {ymd(kToday)});
    }
    desk->close();

    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    if (step == QLatin1String("book")) {
        answerDialog(QStringLiteral("30"), false, "cmdYes");
        w->smn_save_Click();
    } else if (step == QLatin1String("paste")) {
        w->smn_Paste_Click();
    } else {
        bool allow = false;
        w->grdRsvWeek_DragStart(booked.x(), booked.y(), allow);
        QVERIFY(allow);
        w->grdRsvWeek_DragDrop(free.x(), free.y());
    }
    const QString box = script.lastText();
    if (gone == QLatin1String("patient"))
        QVERIFY2(box.contains(QStringLiteral("ID 00000001 の患者は他の端末で削除されている")), qPrintable(box));
    else
        QVERIFY2(box.contains(QStringLiteral("担当「山田」は他の端末で削除されている")), qPrintable(box));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")).toInt(), 0);
    QCOMPARE(rsvIdCounter(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    QVERIFY(!gadoCn->inTransaction());
    if (gone == QLatin1String("patient")) {
        // The book as it is now: the patient out of the area and the buffer,
        // his old booking gone from the week.
        QVERIFY(w->txtPtid->text().isEmpty());
        QVERIFY(w->PVudtRsvClip.isEmpty() || w->PVudtRsvClip.first().ptid.isEmpty());
        QCOMPARE(w->PVudtRsvWeek.gridCell(booked.x(), booked.y())->Kind, int(kCellFree));
    } else {
        // The doctor list anew: the remaining doctor is shown.
        QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("佐藤"));
        QCOMPARE(w->cboDoctor->findText(QStringLiteral("山田")), -1);
    }
}

// Another desk deletes the patient at the moment this desk books him: the
// deletion holds its transaction open while this desk's booking starts. The
// booking checks inside its own transaction, after the deletion, and is
// refused with the box; nothing is booked for the deleted number.
void TestBooking::patientDeletedWhileBooking()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    db::DataSource source = gadoCn->source();
    source.busyTimeoutMs = 5000;
    GfncDbDisconnect();
    gadoCn = std::make_shared<db::Connection>();
    gadoCn->open(source);

    std::atomic<bool> locked{false};
    std::thread other([&] {
        try {
            db::Connection cn;
            cn.open(source);
            cn.begin();
            cn.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            testsupport::commit(cn);
            cn.close();
        } catch (const db::Error& e) {
            qWarning() << e.text();
            locked = true;
        }
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    msgbox::Script script;
    qint32 rsvid = 0;
    const int result = RsvBooking::fncDBInsReserve(
        request(1, kTuesday, QStringLiteral("10:00"), 2, QStringLiteral("00000001")), rsvid);
    other.join();

    QCOMPARE(result, kRsvPatientGone);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("ID 00000001 の患者")), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    QVERIFY(!gadoCn->inTransaction());
    // Another patient is booked normally afterwards.
    QCOMPARE(RsvBooking::fncDBInsReserve(
                 request(1, kTuesday, QStringLiteral("10:00"), 2, QStringLiteral("00012345")), rsvid),
             -1);
}

// Under the item basis an item removed in the settings at another desk: the
// stale book's booking says so (not "busy, try again").
void TestBooking::itemRemovedNotBooked()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(kConnect), -1);
    Clinic clinic;
    clinic.horizon(30).lastDay(kToday.addDays(-1)).items(2).patient(QStringLiteral("00000001"),
                                                                    QStringLiteral("歯科太郎"));
    try {
        clinic.build();
    } catch (const db::Error& e) {
        QFAIL(qPrintable(e.text()));
    }
    QCOMPARE(Clinic::generateFrames(kToday), -1);
    msgbox::Script script({1});
    auto w = openBook();
    w->tmrReserv->stop();  // as above
    const QString shown = w->cboDoctor->currentText();
    qint32 drid = 0;
    QCOMPARE(w->fncGetDrId(drid), -1);
    setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(!free.isNull());

    const ConnectionPtr desk = otherDesk();
    desk->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = ? AND tymd >= ?"), {drid, ymd(kToday)});
    desk->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = ?"), {drid});
    desk->close();

    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    answerDialog(QStringLiteral("30"), false, "cmdYes");
    w->smn_save_Click();
    QVERIFY2(script.lastText().contains(QStringLiteral("チェア「") + shown + QStringLiteral("」は他の端末で削除")),
             qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")).toInt(), 0);
    QCOMPARE(rsvIdCounter(), 0);
    QVERIFY(w->cboDoctor->currentText() != shown);
}

// A booking another desk deleted (or moved) after this desk's book was drawn:
// the deletion and the check-in say so, change nothing, and the book shows the
// week as it is now.
void TestBooking::bookingGoneAtAnotherDesk()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kToday, QStringLiteral("11:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    book(1, kToday, QStringLiteral("14:00"), 1, QStringLiteral("00012345"), 81, 0, 30);
    msgbox::Script script({6, 1, 6, 1});
    auto w = openBook();
    const QPoint first = cellOf(*w, kToday, QStringLiteral("11:00"), 1);
    const QPoint other = cellOf(*w, kToday, QStringLiteral("14:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));

    // The other desk moves booking 81 to 15:00: this desk's check-in of it
    // says so (not "the day is closed"), and the booking stays booked where
    // it is now.
    const ConnectionPtr desk = otherDesk();
    qint32 moved = 0;
    QCOMPARE(atDesk(desk, [&moved] {
                 return RsvBooking::fncDBMoveReserve(ymd(kToday),
                                                     {{QStringLiteral("14:00"), 1, QStringLiteral("14:30")}}, 81,
                                                     request(1, kToday, QStringLiteral("15:00"), 1,
                                                             QStringLiteral("00012345")),
                                                     moved);
             }),
             -1);
    const int counter = rsvIdCounter();
    QVERIFY(w->grdRsvWeek->setActiveCell(other.x(), other.y()));
    w->smn_uketuke_Click();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY2(script.lastText().contains(QStringLiteral("他の端末で削除または変更されている")),
             qPrintable(script.lastText()));
    QCOMPARE(framesOf(QStringLiteral("00012345"), kToday), QStringList{QStringLiteral("15:00/1 0")});
    QCOMPARE(w->PVudtRsvWeek.gridCell(other.x(), other.y())->Kind, int(kCellFree));
    const QPoint now = cellOf(*w, kToday, QStringLiteral("15:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(now.x(), now.y())->Kind, int(kCellFirst));

    // The other desk deletes booking 80: this desk's deletion says so, and
    // the freed frames show free.
    QCOMPARE(atDesk(desk, [] {
                 return RsvBooking::fncDBDelReserve(1, ymd(kToday), QStringLiteral("00000001"), 80,
                                                    {{QStringLiteral("11:00"), 1, QStringLiteral("11:30")},
                                                     {QStringLiteral("11:30"), 1, QStringLiteral("12:00")}});
             }),
             -1);
    desk->close();
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    w->smn_del_Click();
    QCOMPARE(script.shown().size(), 4);
    QVERIFY2(script.lastText().contains(QStringLiteral("他の端末で削除または変更されている")),
             qPrintable(script.lastText()));
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFree));
    QCOMPARE(rsvIdCounter(), counter);
    QVERIFY(!gadoCn->inTransaction());
}

// Bookings of the outside telephone system without a number (rsvid Null):
// the book checks in, takes back and deletes each by its frames, and leaves
// another numberless booking at the same start alone.
void TestBooking::outsideBookingWithoutNumber()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 0, 0, 60);
    book(1, kToday, QStringLiteral("11:30"), 1, QStringLiteral("00000001"), 0, 1, 60);
    book(1, kToday, QStringLiteral("11:00"), 2, QStringLiteral("00012345"), 0, 0, 60);
    book(1, kToday, QStringLiteral("11:30"), 2, QStringLiteral("00012345"), 0, 1, 60);
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, gid = 'C' WHERE ptid IS NOT NULL"));
    msgbox::Script script({6, 6, 6});
    auto w = openBook();
    const QPoint first = cellOf(*w, kToday, QStringLiteral("11:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));

    w->smn_uketuke_Click();
    QCOMPARE(framesOf(QStringLiteral("00000001"), kToday),
             (QStringList{QStringLiteral("11:00/1 1"), QStringLiteral("11:30/1 1")}));
    QCOMPARE(framesOf(QStringLiteral("00012345"), kToday),
             (QStringList{QStringLiteral("11:00/2 0"), QStringLiteral("11:30/2 0")}));
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 1);
    w->smn_uketuke_Click();
    QCOMPARE(framesOf(QStringLiteral("00000001"), kToday),
             (QStringList{QStringLiteral("11:00/1 0"), QStringLiteral("11:30/1 0")}));
    QCOMPARE(script.shown().size(), 2);
    for (const auto& box : script.shown())
        QVERIFY2(!box.text.contains(QStringLiteral("日次処理")), qPrintable(box.text));

    // The deletion does what it asked.
    w->smn_del_Click();
    QCOMPARE(script.shown().size(), 3);
    QCOMPARE(framesOf(QStringLiteral("00000001"), kToday), QStringList());
    QCOMPARE(framesOf(QStringLiteral("00012345"), kToday),
             (QStringList{QStringLiteral("11:00/2 0"), QStringLiteral("11:30/2 0")}));
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFree));
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::actionOnNumberGivenAway_data()
{
    QTest::addColumn<QString>("action");    // "delete", "cut", "checkin" or "slip"
    QTest::addColumn<QString>("change");    // "patient", "stranger" or "doctor"
    QTest::addColumn<bool>("numbered");     // the booking has a booking number
    const QString box = QStringLiteral("ID 00000001 は、表示していた 歯科太郎 様ではなくなっています");
    for (const char* action : {"delete", "cut", "checkin", "slip"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, number given away").arg(QLatin1String(action))))
            << action << "patient" << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, number given away, numbered").arg(QLatin1String(action))))
            << action << "patient" << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, a stranger of her name without a key").arg(QLatin1String(action))))
            << action << "stranger" << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, doctor number given away").arg(QLatin1String(action))))
            << action << "doctor" << false;
        // Shown with nobody under the number (no patient row): someone
        // registered under it since is not whom the desk was shown.
        QTest::newRow(qPrintable(QStringLiteral("%1, nobody shown, registered since").arg(QLatin1String(action))))
            << action << "nobody" << false;
    }
}

// The book shows 歯科太郎's booking of today 10:00 with 山田, written by the
// outside system (no booking number; or with one). Between the read and Yes
// (the slip asks nothing: before its click) another desk deletes her and
// registers 別人花子 under 00000001, and the outside system books 別人花子 on
// the same frame; or another program replaces her row by another 歯科太郎
// without her key; or doctor 1 山田 is replaced by 鈴木; or the booking was
// shown with no patient row under its number, and 別人花子 is registered and
// booked there the same way. The deletion, the cut, the check-in and the slip
// are refused by name and change nothing: her booking stays as the outside
// system wrote it, nothing is held, nothing printed.
void TestBooking::actionOnNumberGivenAway()
{
    QFETCH(QString, action);
    QFETCH(QString, change);
    QFETCH(bool, numbered);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kToday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), numbered ? 80 : 0, 0);
    if (!numbered)
        execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, gid = 'C' WHERE ptid IS NOT NULL"));
    const bool nobody = change == QLatin1String("nobody");
    if (nobody)
        execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
    Clock::set(QDateTime(kToday, QTime(8, 0)));
    const ConnectionPtr other = otherDesk();
    auto framesNow = [] {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, ttno, ptid, rsvid, status, startf "
                                                   "FROM RESERV WHERE ptid IS NOT NULL ORDER BY drid, tymd, stime"));
        return testsupport::rowsAsText(q);
    };
    bool changed = false;
    QStringList after;  // the frames as the other desk and the outside system left them
    auto giveAway = [&] {
        if (changed)
            return;
        changed = true;
        if (change == QLatin1String("doctor")) {
            other->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"));
            other->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) "
                                          "VALUES (1, '鈴木', 2, 1, 1, 1)"));
            after = framesNow();
            return;
        }
        const QString name = change == QLatin1String("stranger") ? QStringLiteral("歯科太郎") : QStringLiteral("別人花子");
        other->execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, firstf = 0 "
                                      "WHERE ptid = '00000001'"));
        other->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
        other->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES ('00000001', ?, ?)"),
                       {name, QStringLiteral("ﾍﾞﾂｼﾞﾝﾊﾅｺ")});
        // The outside system books her on the same frame, without a number.
        other->execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', startf = 0, firstf = 1, status = 0, "
                                      "gid = 'C', nexttmin = 30 WHERE drid = 1 AND tymd = ? AND stime = '10:00' "
                                      "AND ttno = 1"),
                       {ymd(kToday)});
        after = framesNow();
    };
    QList<report::ReportDocument> printed;
    report::setPreviewHook([&printed](const report::ReportDocument& doc) { printed.append(doc); });
    msgbox::Script script({6});
    script.onShown([&](const msgbox::Shown& s) {
        if (!s.text.contains(QStringLiteral("ではなくなっています")) && !s.text.contains(QStringLiteral("番号が別の"))
            && !s.text.contains(QStringLiteral("登録されていない")))
            giveAway();  // while the question is on screen
    });
    auto w = openBook();
    w->tmrReserv->stop();
    const QPoint cell = cellOf(*w, kToday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(cell.x(), cell.y()));
    QCOMPARE(w->PVudtRsvWeek.gridCell(cell.x(), cell.y())->KnjName, nobody ? QString() : QStringLiteral("歯科太郎"));
    if (action == QLatin1String("slip"))
        giveAway();
    if (action == QLatin1String("delete"))
        w->smn_del_Click();
    else if (action == QLatin1String("cut"))
        w->smn_Cut_Click();
    else if (action == QLatin1String("checkin"))
        w->smn_uketuke_Click();
    else
        w->smn_print_Click();
    QVERIFY(changed);
    const QString said =
        change == QLatin1String("doctor")
            ? QStringLiteral("担当「山田」は、予約表に表示した後に他の端末で削除されて番号が別の担当に使われたか")
        : nobody ? QStringLiteral("ID 00000001 の予約は、表示した時には患者様が登録されていない ID でしたが、"
                                  "その後他の端末でこの ID に患者様が登録されています。")
                 : QStringLiteral("ID 00000001 は、表示していた 歯科太郎 様ではなくなっています");
    QVERIFY2(script.lastText().startsWith(said), qPrintable(script.lastText()));
    const QString word = action == QLatin1String("delete") ? QStringLiteral("削除していません")
                         : action == QLatin1String("cut")  ? QStringLiteral("切り取りしていません")
                         : action == QLatin1String("checkin") ? QStringLiteral("受付／取消していません")
                                                              : QStringLiteral("予約票印刷していません");
    QVERIFY2(script.lastText().contains(word), qPrintable(script.lastText()));
    // The new holder's booking as the outside system wrote it (or the shown
    // one with the doctor replaced), nothing held, nothing printed.
    QCOMPARE(framesNow(), after);
    QCOMPARE(after.size(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '10:00' AND ttno = 1"),
                    {ymd(kToday)})
                 .toInt(),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RSV_CUT")).toInt(), 0);
    QVERIFY(!w->PVblnClipCut);
    QVERIFY(printed.isEmpty());
    QVERIFY(!gadoCn->inTransaction());
    report::setPreviewHook({});
}

void TestBooking::cutKeptWhenPasteRefused_data()
{
    QTest::addColumn<QString>("refusal");  // what refuses the paste
    QTest::addColumn<QString>("box");      // part of the refusal's box

    QTest::newRow("doctor removed at another desk") << "doctor" << "担当「佐藤」は他の端末で削除";
    QTest::newRow("frame taken at another desk") << "taken" << "他の端末で処理中";
    QTest::newRow("no free span in the week") << "notFree" << "空きがない";
}

// A cut booking whose paste is refused stays in the copy buffer, through the
// reload the refusal brings and every later reload of the book, and the box
// says so; it is pasted afterwards on another doctor.
void TestBooking::cutKeptWhenPasteRefused()
{
    QFETCH(QString, refusal);
    QFETCH(QString, box);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate wed = kTuesday.addDays(1), thu = kTuesday.addDays(2);
    // Doctor 2's booking of 60 minutes on Wednesday, to be cut.
    book(2, wed, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(2, wed, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    if (refusal == QLatin1String("notFree"))
        book(2, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00012345"), 81, 0);
    // Cut: Yes; the paste's question: Yes (unless the week refuses it
    // first); the refusal's box and the box about the cut booking: OK; the
    // last paste: Yes.
    msgbox::Script script(refusal == QLatin1String("notFree") ? QList<int>{6, 1, 1, 6} : QList<int>{6, 6, 1, 1, 6});
    auto w = openBook();
    w->tmrReserv->stop();  // the redraws under test are the book's own steps
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(2));
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("佐藤"));
    const QPoint booked = cellOf(*w, wed, QStringLiteral("10:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(booked.x(), booked.y())->Kind, int(kCellFirst));
    QVERIFY(w->grdRsvWeek->setActiveCell(booked.x(), booked.y()));
    w->smn_Cut_Click();
    QCOMPARE(framesOf(QStringLiteral("00000001"), wed), QStringList());
    QCOMPARE(w->PVudtRsvClip.size(), 2);
    QVERIFY(w->PVblnClipCut);

    if (refusal != QLatin1String("notFree")) {
        const ConnectionPtr desk = otherDesk();
        if (refusal == QLatin1String("doctor")) {
            // As the settings save does for a removed doctor.
            desk->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 2 AND tymd >= ?"), {ymd(kToday)});
            desk->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 2"));
            desk->execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 2 AND tymd >= ?"), {ymd(kToday)});
        } else {
            desk->execute(QStringLiteral("UPDATE RESERV SET ptid = '00012345', rsvid = 90, startf = 0, status = 0, "
                                         "nexttmin = 30, gid = 'G' WHERE drid = 2 AND tymd = ? AND stime = '10:00'"),
                          {ymd(kTuesday)});
        }
        desk->close();
    }
    // Pasted on doctor 2's Tuesday 10:00 as the week still shows it.
    const QPoint target = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
    w->smn_Paste_Click();
    const auto& shown = script.shown();
    QVERIFY(shown.size() >= 2);
    QVERIFY2(shown.at(shown.size() - 2).text.contains(box), qPrintable(shown.at(shown.size() - 2).text));
    const QString kept = script.lastText();
    QVERIFY2(kept.startsWith(QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は貼り付けできませんでしたが、"
                                            "消えてはいません。"))
                 && kept.endsWith(QStringLiteral("貼り付け待ちのまま残してありますので、別の枠に貼り付けてください。")),
             qPrintable(kept));
    QCOMPARE(framesOf(QStringLiteral("00000001"), kTuesday), QStringList());
    QVERIFY(!gadoCn->inTransaction());
    if (refusal == QLatin1String("doctor"))
        QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));  // the list anew

    // A reload of the book, as after the settings window: the buffer stays.
    w->PVblnReload = true;
    w->tmrSystemDisp_Timer();
    QVERIFY(!w->PVblnReload);
    QVERIFY(w->PVblnClipCut);
    QCOMPARE(w->PVudtRsvClip.size(), 2);
    QCOMPARE(w->PVudtRsvClip.first().ptid, QStringLiteral("00000001"));

    // Pasted on doctor 1: the booking is back, 60 minutes, under a new number.
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(1));
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));
    const QPoint free = cellOf(*w, thu, QStringLiteral("09:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    QCOMPARE(w->fncSetMenu(w->grdRsvWeek->cellRect(free.x(), free.y()).center()), -1);
    QVERIFY(w->smn_Paste->isEnabled());
    w->smn_Paste_Click();
    QCOMPARE(framesOf(QStringLiteral("00000001"), thu), (QStringList{QStringLiteral("09:00/1 0"), QStringLiteral("09:30/1 0")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001' AND drid = 1 AND nexttmin = 60 "
                                   "AND rsvid > 0")).toInt(),
             2);
    QVERIFY(!w->PVblnClipCut);
    QCOMPARE(script.unanswered(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
}

// The user closes the book while a cut booking waits in the buffer: the
// question names it; No keeps the book open with the booking, Yes closes it.
// A copied booking (still in the book) closes without a question.
void TestBooking::closingWithCutBookingAsks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    book(1, kTuesday, QStringLiteral("14:00"), 1, QStringLiteral("00012345"), 81, 0);
    msgbox::Script script({6, 7, 7, 6});
    auto w = openBook();
    const QPoint booked = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(booked.x(), booked.y()));
    w->smn_Cut_Click();
    QCOMPARE(framesOf(QStringLiteral("00000001"), kTuesday), QStringList());
    w->reject();  // Esc
    QVERIFY(!w->isUnloaded());
    w->cmdClose->click();
    QVERIFY(!w->isUnloaded());
    QCOMPARE(script.shown().size(), 3);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は、まだどこにも"
                                                         "貼り付けていません。")),
             qPrintable(script.lastText()));
    QVERIFY(w->PVblnClipCut);
    QCOMPARE(w->PVudtRsvClip.first().ptid, QStringLiteral("00000001"));
    w->close();  // the close box
    QVERIFY(w->isUnloaded());
    QCOMPARE(script.shown().size(), 4);

    // A copy: no question.
    auto again = openBook();
    const QPoint other = cellOf(*again, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(again->grdRsvWeek->setActiveCell(other.x(), other.y()));
    again->smn_Copy_Click();
    QVERIFY(!again->PVblnClipCut);
    again->cmdClose->click();
    QVERIFY(again->isUnloaded());
    QCOMPARE(script.shown().size(), 4);
}

void TestBooking::outsideTwoFrameBooking_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("tuesday");    // the patient's frames on Tuesday afterwards
    QTest::addColumn<QStringList>("wednesday");  // and on Wednesday

    const QString other = QStringLiteral("11:30/1 0");
    QTest::newRow("moved") << "move" << QStringList{other} << QStringList{"09:00/1 0", "09:30/1 0"};
    QTest::newRow("deleted") << "delete" << QStringList{other} << QStringList{};
    QTest::newRow("cut and pasted") << "cutPaste" << QStringList{other} << QStringList{"09:00/1 0", "09:30/1 0"};
    QTest::newRow("checked in") << "checkIn" << QStringList{"10:00/1 1", "10:30/1 1", other} << QStringList{};
}

// A 60-minute booking of the outside telephone system written as two frames,
// 10:00 and 10:30, both without a number and with startf Null: the book reads
// it as one booking, as the closing does, and moves, deletes, cuts and
// pastes, and checks it in as one. The patient's later booking that day and
// another patient's booking beside it stay as they are.
void TestBooking::outsideTwoFrameBooking()
{
    QFETCH(QString, step);
    QFETCH(QStringList, tuesday);
    QFETCH(QStringList, wednesday);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 0, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 0, 0, 60);
    book(1, kTuesday, QStringLiteral("11:30"), 1, QStringLiteral("00000001"), 0, 0, 30);
    book(1, kTuesday, QStringLiteral("10:00"), 2, QStringLiteral("00012345"), 0, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 2, QStringLiteral("00012345"), 0, 0, 60);
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, startf = NULL, gid = 'C' WHERE ptid IS NOT NULL"));
    msgbox::Script script({6, 6});
    auto w = openBook();
    w->tmrReserv->stop();
    auto at = [&](const QDate& day, const char* stime, int ttno) {
        return cellOf(*w, day, QString::fromLatin1(stime), ttno);
    };
    auto kindAt = [&](const QPoint& p) { return w->PVudtRsvWeek.gridCell(p.x(), p.y())->Kind; };
    const QPoint first = at(kTuesday, "10:00", 1);
    QCOMPARE(kindAt(first), int(kCellFirst));
    QCOMPARE(kindAt(at(kTuesday, "10:30", 1)), int(kCellFollow));
    QCOMPARE(kindAt(at(kTuesday, "11:30", 1)), int(kCellFirst));
    QCOMPARE(kindAt(at(kTuesday, "10:30", 2)), int(kCellFollow));

    const QDate wed = kTuesday.addDays(1);
    const QPoint target = at(wed, "09:00", 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    if (step == QLatin1String("move")) {
        bool allow = false;
        w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
        QVERIFY(allow);
        QCOMPARE(w->PVudtRsvDrag.size(), 2);
        w->grdRsvWeek_DragDrop(target.x(), target.y());
    } else if (step == QLatin1String("delete")) {
        w->smn_del_Click();
    } else if (step == QLatin1String("cutPaste")) {
        w->smn_Cut_Click();
        QCOMPARE(w->PVudtRsvClip.size(), 2);
        QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
        w->smn_Paste_Click();
    } else {
        w->smn_uketuke_Click();
    }
    QCOMPARE(framesOf(QStringLiteral("00000001"), kTuesday), tuesday);
    QCOMPARE(framesOf(QStringLiteral("00000001"), wed), wednesday);
    QCOMPARE(framesOf(QStringLiteral("00012345"), kTuesday),
             (QStringList{QStringLiteral("10:00/2 0"), QStringLiteral("10:30/2 0")}));
    if (!wednesday.isEmpty())
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT rsvid) FROM RESERV WHERE ptid = '00000001' AND tymd = ? "
                                       "AND nexttmin = 60 AND rsvid > 0"),
                        {ymd(wed)})
                     .toInt(),
                 1);
    // The week shows it so.
    if (step != QLatin1String("checkIn")) {
        QVERIFY(w->fncRedrawRsvStat(true));
        QCOMPARE(kindAt(first), int(kCellFree));
        QCOMPARE(kindAt(at(kTuesday, "10:30", 1)), int(kCellFree));
    }
    QCOMPARE(script.unanswered(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::bookingIsItsFrames_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("tuesday");    // every booked frame of doctor 1 on Tuesday afterwards
    QTest::addColumn<QStringList>("wednesday");  // and on Wednesday

    // Rows read "start/place who care status nexttmin" ("-" for Null).
    const QString b = QStringLiteral("10:30/1 鈴木花子 予約 0 30");
    const QString bNull = QStringLiteral("10:30/1 鈴木花子 予約 0 -");
    const QStringList wedA{QStringLiteral("09:00/1 山田一郎 予約 0 30")};
    QTest::newRow("callers, delete") << "callers" << "delete" << QStringList{b} << QStringList{};
    QTest::newRow("callers, move") << "callers" << "move" << QStringList{b} << wedA;
    QTest::newRow("callers, cut and paste") << "callers" << "cutPaste" << QStringList{b} << wedA;
    QTest::newRow("callers, check-in")
        << "callers" << "checkIn" << QStringList{QStringLiteral("10:00/1 山田一郎 予約 1 30"), b} << QStringList{};
    QTest::newRow("callers without length, delete") << "callersNull" << "delete" << QStringList{bNull} << QStringList{};
    QTest::newRow("callers without length, move") << "callersNull" << "move" << QStringList{bNull} << wedA;
    QTest::newRow("callers without length, check-in")
        << "callersNull" << "checkIn" << QStringList{QStringLiteral("10:00/1 山田一郎 予約 1 -"), bNull}
        << QStringList{};

    const QString extraction = QStringLiteral("10:30/1 00000001 抜歯 0 30");
    const QStringList wedCheck{QStringLiteral("09:00/1 00000001 検診 0 30")};
    QTest::newRow("one patient, delete") << "patient" << "delete" << QStringList{extraction} << QStringList{};
    QTest::newRow("one patient, move") << "patient" << "move" << QStringList{extraction} << wedCheck;
    QTest::newRow("one patient, cut and paste") << "patient" << "cutPaste" << QStringList{extraction} << wedCheck;
    QTest::newRow("one patient, check-in")
        << "patient" << "checkIn" << QStringList{QStringLiteral("10:00/1 00000001 検診 1 30"), extraction}
        << QStringList{};

    // Two outside frames whose nexttmin (30) is one frame: two bookings; a
    // move takes the first alone. With nexttmin 90 they are one booking of
    // 60 minutes, booked again as 60.
    QTest::newRow("outside nexttmin 30, move")
        << "outside30" << "move" << QStringList{QStringLiteral("10:30/1 00000001 検診 0 30")} << wedCheck;
    const QStringList wedTwo{QStringLiteral("09:00/1 00000001 検診 0 60"), QStringLiteral("09:30/1 00000001 検診 0 60")};
    QTest::newRow("outside nexttmin 90, move") << "outside90" << "move" << QStringList{} << wedTwo;
    QTest::newRow("outside nexttmin 90, cut and paste") << "outside90" << "cutPaste" << QStringList{} << wedTwo;
    QTest::newRow("outside nexttmin 90, delete") << "outside90" << "delete" << QStringList{} << QStringList{};

    // Booking 80 on place 1 at 10:00 and place 2 at 10:30 (startf Null).
    QTest::newRow("numbered across places, delete") << "places" << "delete" << QStringList{} << QStringList{};
    QTest::newRow("numbered across places, move") << "places" << "move" << QStringList{} << wedTwo;
    QTest::newRow("numbered across places, cut and paste") << "places" << "cutPaste" << QStringList{} << wedTwo;
    QTest::newRow("numbered across places, check-in")
        << "places" << "checkIn"
        << QStringList{QStringLiteral("10:00/1 00000001 検診 1 30"), QStringLiteral("10:30/2 00000001 検診 1 30")}
        << QStringList{};

    // 17:30-18:30, its 18:00 frame after the end of the day's hours (no row
    // in the grid), numbered and as the outside system writes it.
    for (const char* fixture : {"late", "lateOutside"}) {
        const QString name = QString::fromLatin1(fixture);
        QTest::newRow(qPrintable(name + QStringLiteral(", delete"))) << name << "delete" << QStringList{} << QStringList{};
        QTest::newRow(qPrintable(name + QStringLiteral(", move"))) << name << "move" << QStringList{} << wedTwo;
        QTest::newRow(qPrintable(name + QStringLiteral(", check-in")))
            << name << "checkIn"
            << QStringList{QStringLiteral("17:30/1 00000001 検診 1 60"), QStringLiteral("18:00/1 00000001 検診 1 60")}
            << QStringList{};
    }
}

// A booking is exactly its frames in every step of the book: two callers
// side by side, two bookings of one patient side by side, an outside booking
// bounded by its nexttmin, a numbered booking across places and a booking
// with a frame past the end of the day's hours are deleted, moved, cut and
// pasted and checked in as the frames they have; what the book writes again
// holds the minutes of the frames it booked.
void TestBooking::bookingIsItsFrames()
{
    QFETCH(QString, fixture);
    QFETCH(QString, action);
    QFETCH(QStringList, tuesday);
    QFETCH(QStringList, wednesday);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // One frame of doctor 1 on Tuesday as the outside system writes it (no
    // number, startf Null) unless rsvid and startf are given.
    auto frame = [](const QString& stime, int ttno, const QString& ptid, const QVariant& nexttmin, const QString& care,
                    const QVariant& fname = {}, const QVariant& ftelno = {}, const QVariant& rsvid = {},
                    const QVariant& startf = {}) {
        const QString etime = GfncMinutesToTime(GfncTimeToMinutes(stime) + 30);
        // The frame itself when the day's hours have none there.
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
                   {ymd(kTuesday), stime, ttno})
                .toInt()
            == 0)
            execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status) "
                                   "VALUES (1, ?, ?, ?, ?, 0, 0, 0)"),
                    {ymd(kTuesday), stime, etime, ttno});
        const QVariant nullText(QMetaType::fromType<QString>());
        const QVariant nullInt(QMetaType::fromType<int>());
        execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, status = 0, nextcare = ?, "
                               "nexttmin = ?, fname = ?, ftelno = ?, gid = ? "
                               "WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
                {ptid, rsvid.isValid() ? rsvid : nullInt, startf.isValid() ? startf : nullInt, care,
                 nexttmin.isValid() ? nexttmin : nullInt, fname.isValid() ? fname : nullText,
                 ftelno.isValid() ? ftelno : nullText, rsvid.isValid() ? QStringLiteral("G") : QStringLiteral("C"),
                 ymd(kTuesday), stime, ttno});
    };
    const QString caller = QStringLiteral("XXXXXXXX"), patient = QStringLiteral("00000001");
    QString first = QStringLiteral("10:00");
    if (fixture.startsWith(QLatin1String("callers"))) {
        const QVariant length = fixture == QLatin1String("callers") ? QVariant(30) : QVariant();
        frame(QStringLiteral("10:00"), 1, caller, length, QStringLiteral("予約"), QStringLiteral("山田一郎"),
              QStringLiteral("0311112222"));
        frame(QStringLiteral("10:30"), 1, caller, length, QStringLiteral("予約"), QStringLiteral("鈴木花子"),
              QStringLiteral("0333334444"));
    } else if (fixture == QLatin1String("patient")) {
        frame(QStringLiteral("10:00"), 1, patient, 30, QStringLiteral("検診"));
        frame(QStringLiteral("10:30"), 1, patient, 30, QStringLiteral("抜歯"));
    } else if (fixture.startsWith(QLatin1String("outside"))) {
        const int length = fixture == QLatin1String("outside30") ? 30 : 90;
        frame(QStringLiteral("10:00"), 1, patient, length, QStringLiteral("検診"));
        frame(QStringLiteral("10:30"), 1, patient, length, QStringLiteral("検診"));
    } else if (fixture == QLatin1String("places")) {
        frame(QStringLiteral("10:00"), 1, patient, 30, QStringLiteral("検診"), {}, {}, 80, 0);
        frame(QStringLiteral("10:30"), 2, patient, 30, QStringLiteral("検診"), {}, {}, 80);
    } else {
        first = QStringLiteral("17:30");
        const bool numbered = fixture == QLatin1String("late");
        frame(QStringLiteral("17:30"), 1, patient, 60, QStringLiteral("検診"), {}, {},
              numbered ? QVariant(85) : QVariant(), numbered ? QVariant(0) : QVariant());
        frame(QStringLiteral("18:00"), 1, patient, 60, QStringLiteral("検診"), {}, {},
              numbered ? QVariant(85) : QVariant(), numbered ? QVariant(1) : QVariant());
    }
    // Every booked frame of doctor 1 on a day, as the rows of the table read.
    auto rowsOn = [](const QDate& day) {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, ttno, ptid, fname, nextcare, status, nexttmin "
                                                   "FROM RESERV WHERE drid = 1 AND tymd = ? AND ptid IS NOT NULL "
                                                   "ORDER BY stime, ttno"),
                                    {ymd(day)});
        QStringList out;
        while (q.next()) {
            const QString who = q.value(2).toString() == QLatin1String("XXXXXXXX") ? q.value(3).toString()
                                                                                  : q.value(2).toString();
            out << QStringLiteral("%1/%2 %3 %4 %5 %6")
                       .arg(q.value(0).toString())
                       .arg(q.value(1).toInt())
                       .arg(who, q.value(4).toString())
                       .arg(q.value(5).toInt())
                       .arg(q.value(6).isNull() ? QStringLiteral("-") : q.value(6).toString());
        }
        return out;
    };
    // The callers' telephones stay with their frames.
    auto telephones = [] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = 'XXXXXXXX' AND ((fname = '山田一郎' "
                                     "AND ftelno = '0311112222') OR (fname = '鈴木花子' AND ftelno = '0333334444'))"))
            .toInt();
    };
    const int callers = telephones();
    const bool late = fixture.startsWith(QLatin1String("late"));
    // The frame past the day's hours is reported once when the book opens.
    QList<int> answers = late ? QList<int>{1} : QList<int>{};
    answers << 6 << 6;
    msgbox::Script script(answers);
    auto w = openBook();
    w->tmrReserv->stop();
    const QPoint at = cellOf(*w, kTuesday, first, 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(at.x(), at.y())->Kind, int(kCellFirst));
    if (fixture != QLatin1String("places") && !late) {
        // The frame beside it shows as a booking of its own, or as the
        // booking's following frame.
        const bool own = fixture != QLatin1String("outside90");
        const QPoint next = cellOf(*w, kTuesday, QStringLiteral("10:30"), 1);
        QCOMPARE(w->PVudtRsvWeek.gridCell(next.x(), next.y())->Kind, own ? int(kCellFirst) : int(kCellFollow));
    }
    const QPoint target = cellOf(*w, kTuesday.addDays(1), QStringLiteral("09:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(at.x(), at.y()));
    if (action == QLatin1String("delete")) {
        w->smn_del_Click();
    } else if (action == QLatin1String("move")) {
        bool allow = false;
        w->grdRsvWeek_DragStart(at.x(), at.y(), allow);
        QVERIFY(allow);
        w->grdRsvWeek_DragDrop(target.x(), target.y());
    } else if (action == QLatin1String("cutPaste")) {
        w->smn_Cut_Click();
        QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
        w->smn_Paste_Click();
    } else {
        w->smn_uketuke_Click();
    }
    QCOMPARE(rowsOn(kTuesday), tuesday);
    QCOMPARE(rowsOn(kTuesday.addDays(1)), wednesday);
    if (callers > 0)
        QCOMPARE(telephones(), action == QLatin1String("delete") ? 1 : 2);
    // A booking booked again has one new number on all its frames.
    if (!wednesday.isEmpty())
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT rsvid) FROM RESERV WHERE tymd = ? AND rsvid > 0"),
                        {ymd(kTuesday.addDays(1))})
                     .toInt(),
                 1);
    QCOMPARE(script.unanswered(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::dropKnowsBookingByFrames_data()
{
    QTest::addColumn<bool>("numbered");      // the dragged booking has a number
    QTest::addColumn<QString>("target");     // where it is dropped
    QTest::addColumn<QStringList>("frames"); // its frames on Tuesday afterwards
    QTest::addColumn<int>("asked");          // boxes shown

    const QStringList stays{QStringLiteral("10:00/1 0"), QStringLiteral("10:30/1 0")};
    const QStringList moved{QStringLiteral("10:30/1 0"), QStringLiteral("11:00/1 0")};
    QTest::newRow("without number, on a caller's booking") << false << "15:00" << stays << 0;
    QTest::newRow("with number, on a caller's booking") << true << "15:00" << stays << 0;
    QTest::newRow("without number, on its own second frame") << false << "10:30" << moved << 1;
    QTest::newRow("with number, on its own second frame") << true << "10:30" << moved << 1;
}

// A drop knows a booking by its frames, not by its number: the outside
// system's bookings have none, so a drop on another one of them is ignored,
// and a booking without a number moves onto its own frames (freed by the
// move) as a numbered one does. The booking is 10:00-11:00 on place 1;
// place 2 is taken at 10:30 and 11:00, a caller has 15:00 on place 1.
void TestBooking::dropKnowsBookingByFrames()
{
    QFETCH(bool, numbered);
    QFETCH(QString, target);
    QFETCH(QStringList, frames);
    QFETCH(int, asked);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString patient = QStringLiteral("00000001"), caller = QStringLiteral("XXXXXXXX");
    book(1, kTuesday, QStringLiteral("10:00"), 1, patient, 80, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 1, patient, 80, 1, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 2, QStringLiteral("00012345"), 0, 0, 60);
    book(1, kTuesday, QStringLiteral("11:00"), 2, QStringLiteral("00012345"), 0, 0, 60);
    book(1, kTuesday, QStringLiteral("15:00"), 1, caller, 0, 0, 30);
    execute(QStringLiteral("UPDATE RESERV SET fname = ?, ftelno = '0311112222' WHERE ptid = ?"),
            {QStringLiteral("ｽｽﾞｷ ﾊﾅｺ"), caller});
    // The outside system's rows: no number, startf Null.
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, startf = NULL, gid = 'C' WHERE ptid IS NOT NULL ")
            + (numbered ? QStringLiteral("AND COALESCE(rsvid, 0) <> 80") : QString()));
    msgbox::Script script({6});
    auto w = openBook();
    w->tmrReserv->stop();
    const QPoint grab = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    const QPoint drop = cellOf(*w, kTuesday, target, 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(drop.x(), drop.y())->Kind, target == QLatin1String("15:00") ? int(kCellFirst)
                                                                                                 : int(kCellFollow));
    bool allow = false;
    w->grdRsvWeek_DragStart(grab.x(), grab.y(), allow);
    QVERIFY(allow);
    QCOMPARE(w->PVudtRsvDrag.size(), 2);
    w->grdRsvWeek_DragDrop(drop.x(), drop.y());

    QCOMPARE(script.shown().size(), asked);
    if (asked > 0)
        QVERIFY2(script.lastText().contains(QStringLiteral("移動")), qPrintable(script.lastText()));
    QCOMPARE(framesOf(patient, kTuesday), frames);
    // The others stay as they were.
    QCOMPARE(framesOf(caller, kTuesday), QStringList{QStringLiteral("15:00/1 0")});
    QCOMPARE(framesOf(QStringLiteral("00012345"), kTuesday),
             (QStringList{QStringLiteral("10:30/2 0"), QStringLiteral("11:00/2 0")}));
    if (asked > 0)
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT rsvid) FROM RESERV WHERE ptid = ? AND nexttmin = 60 "
                                       "AND rsvid > 0"),
                        {patient})
                     .toInt(),
                 1);
    QCOMPARE(script.unanswered(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

// A booking of two 30-minute frames, Tuesday 10:00-11:00, shown in a week
// read before another desk saved a 15-minute frame length (a real settings
// save on its own connection), which split it into four frames. Deleted, cut,
// moved or checked in with the frames the desk saw: refused as changed at
// another desk, nothing of it freed or changed, and the week read again; from
// the week read again the same action takes the whole booking.
void TestBooking::staleWeekAfterSplit_data()
{
    QTest::addColumn<QString>("action");
    for (const char* action : {"delete", "cut", "move", "check-in"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

void TestBooking::staleWeekAfterSplit()
{
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script;
    auto w = openBook();
    QCOMPARE(w->PVudtRsvWeek.miniTime(), qint16(30));

    QCOMPARE(saveFrameLengthAtOtherDesk(15), settingsave::SaveResult::Saved);
    const QStringList split{QStringLiteral("10:00-10:15/1 0 60"), QStringLiteral("10:15-10:30/1 0 60"),
                            QStringLiteral("10:30-10:45/1 0 60"), QStringLiteral("10:45-11:00/1 0 60")};
    const QString patientDay = QStringLiteral("ptid = ? AND tymd = ?");
    const QVariantList taro{QStringLiteral("00000001"), ymd(kTuesday)};
    QCOMPARE(framesHeld(patientDay, taro), split);
    const QDate wednesday = kTuesday.addDays(1);

    auto act = [&] {
        const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
        QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
        script.queue(6);
        if (action == QLatin1String("delete")) {
            w->smn_del_Click();
        } else if (action == QLatin1String("cut")) {
            w->smn_Cut_Click();
        } else if (action == QLatin1String("check-in")) {
            w->smn_uketuke_Click();
        } else {
            bool allow = false;
            w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
            QVERIFY(allow);
            const QPoint drop = cellOf(*w, wednesday, QStringLiteral("14:00"), 1);
            w->grdRsvWeek_DragDrop(drop.x(), drop.y());
        }
    };

    // With the keys of the week read before the split.
    act();
    QVERIFY2(script.lastText().contains(QStringLiteral("他の端末で削除または変更")), qPrintable(script.lastText()));
    QCOMPARE(framesHeld(patientDay, taro), split);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL")).toInt(), 4);
    QVERIFY(!w->PVblnClipCut);
    QCOMPARE(w->PVudtRsvWeek.miniTime(), qint16(15));
    QVERIFY(!gadoCn->inTransaction());

    // From the week read again: the whole booking, no piece left.
    act();
    if (action == QLatin1String("check-in")) {
        QCOMPARE(framesHeld(patientDay, taro),
                 (QStringList{QStringLiteral("10:00-10:15/1 1 60"), QStringLiteral("10:15-10:30/1 1 60"),
                              QStringLiteral("10:30-10:45/1 1 60"), QStringLiteral("10:45-11:00/1 1 60")}));
    } else {
        QCOMPARE(framesHeld(patientDay, taro), QStringList());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80")).toInt(), 0);
    }
    if (action == QLatin1String("cut"))
        QVERIFY(w->PVblnClipCut);
    if (action == QLatin1String("move"))
        QCOMPARE(framesHeld(patientDay, {QStringLiteral("00000001"), ymd(wednesday)}),
                 (QStringList{QStringLiteral("14:00-14:15/1 0 60"), QStringLiteral("14:15-14:30/1 0 60"),
                              QStringLiteral("14:30-14:45/1 0 60"), QStringLiteral("14:45-15:00/1 0 60")}));
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

// A booking or a paste made from a week read before another desk saved a
// new frame length: the minutes asked, in the frames there now, or refused
// naming the minutes, with the week read again; never other minutes.
void TestBooking::bookingFromStaleWeek_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("length");   // the frame length the other desk saves
    QTest::addColumn<QString>("asked");  // minutes asked in the booking dialog (a paste: its booking's)
    QTest::addColumn<QStringList>("booked");
    const QStringList hour{QStringLiteral("14:00-14:15/1 0 60"), QStringLiteral("14:15-14:30/1 0 60"),
                           QStringLiteral("14:30-14:45/1 0 60"), QStringLiteral("14:45-15:00/1 0 60")};
    QTest::newRow("book 60, split to 15") << "book" << 15 << "60" << hour;
    QTest::newRow("paste 60, split to 15") << "paste" << 15 << "60" << hour;
    QTest::newRow("book 30, made anew at 60") << "book" << 60 << "30" << QStringList();
    QTest::newRow("book 60, made anew at 60") << "book" << 60 << "60"
                                              << QStringList{QStringLiteral("14:00-15:00/1 0 60")};
}

void TestBooking::bookingFromStaleWeek()
{
    QFETCH(QString, action);
    QFETCH(int, length);
    QFETCH(QString, asked);
    QFETCH(QStringList, booked);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // What the paste takes: 歯科花子's hour on Monday.
    book(1, kToday, QStringLiteral("15:00"), 1, QStringLiteral("00012345"), 80, 0, 60);
    book(1, kToday, QStringLiteral("15:30"), 1, QStringLiteral("00012345"), 80, 1, 60);
    msgbox::Script script;
    auto w = openBook();
    if (action == QLatin1String("paste")) {
        const QPoint taken = cellOf(*w, kToday, QStringLiteral("15:00"), 1);
        QVERIFY(w->grdRsvWeek->setActiveCell(taken.x(), taken.y()));
        w->smn_Copy_Click();
        QCOMPARE(w->PVudtRsvClip.size(), 2);
    }
    QCOMPARE(saveFrameLengthAtOtherDesk(length), settingsave::SaveResult::Saved);

    const QDate wednesday = kTuesday.addDays(1);
    const QPoint target = cellOf(*w, wednesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
    setPatient(*w, QStringLiteral("00012345"), QStringLiteral("歯科花子"));
    if (action == QLatin1String("book")) {
        answerDialog(asked, false, "cmdYes", QStringLiteral("検診"));
        w->smn_save_Click();
    } else {
        script.queue(6);
        w->smn_Paste_Click();
    }
    QCOMPARE(framesHeld(QStringLiteral("ptid = ? AND tymd = ?"), {QStringLiteral("00012345"), ymd(wednesday)}),
             booked);
    if (booked.isEmpty()) {
        // Refused naming the minutes the frames there cannot make.
        QVERIFY2(script.lastText().contains(QStringLiteral("予約の長さ（30分）と同じ長さにならない")),
                 qPrintable(script.lastText()));
        QCOMPARE(w->PVudtRsvWeek.miniTime(), qint16(length));
    }
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

// Every path of the book while another desk holds the database: message 34
// (busy, try again), never a raw error text, nothing changed.
void TestBooking::busyDatabaseTold_data()
{
    QTest::addColumn<QString>("action");
    for (const char* action : {"delete", "cut", "move", "check-in", "book", "paste"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

void TestBooking::busyDatabaseTold()
{
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kTuesday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script;
    auto w = openBook();
    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    if (action == QLatin1String("paste"))
        w->smn_Copy_Click();
    const QStringList before = framesHeld(QStringLiteral("ptid IS NOT NULL"), {});
    const int counter = rsvIdCounter();
    {
        HeldDatabase held;
        const QPoint free = cellOf(*w, kTuesday.addDays(1), QStringLiteral("14:00"), 1);
        if (action != QLatin1String("book"))
            script.queue(6);  // the question before the step
        if (action == QLatin1String("delete")) {
            w->smn_del_Click();
        } else if (action == QLatin1String("cut")) {
            w->smn_Cut_Click();
        } else if (action == QLatin1String("check-in")) {
            w->smn_uketuke_Click();
        } else if (action == QLatin1String("move")) {
            bool allow = false;
            w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
            QVERIFY(allow);
            w->grdRsvWeek_DragDrop(free.x(), free.y());
        } else {
            QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
            if (action == QLatin1String("book")) {
                setPatient(*w, QStringLiteral("00012345"), QStringLiteral("歯科花子"));
                answerDialog(QStringLiteral("30"), false, "cmdYes", QStringLiteral("検診"));
                w->smn_save_Click();
            } else {
                w->smn_Paste_Click();
            }
        }
    }
    QVERIFY2(script.lastText().contains(QStringLiteral("他の端末で処理中")), qPrintable(script.lastText()));
    for (const msgbox::Shown& box : script.shown())
        QVERIFY2(!box.text.contains(QStringLiteral("エラー")) && !box.text.contains(QStringLiteral("locked")),
                 qPrintable(box.text));
    QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL"), {}), before);
    QVERIFY(!w->PVblnClipCut);
    QVERIFY(rsvIdCounter() <= counter + 1);
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

// A booking whose day and starts are spelt as the week reads them but not as
// the program writes them (a start with a leading blank, without the zero,
// with a blank after it; a day without zero padding) is deleted, checked in and moved
// whole; a booking into such free frames takes the place the grid offered.
void TestBooking::spellingsTheWeekReads_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("start");  // the spelling of "09:00"; "09:30" is spelt alike
    QTest::addColumn<QString>("action");
    const QList<QPair<QString, QString>> spellings{{QStringLiteral("2024/05/14"), QStringLiteral(" 9:00")},
                                                   {QStringLiteral("2024/5/14"), QStringLiteral("9:00")},
                                                   {QStringLiteral("2024/05/14"), QStringLiteral("9:00 ")}};
    for (const auto& [day, start] : spellings)
        for (const char* action : {"delete", "check-in", "move", "book"})
            QTest::addRow("%s '%s', %s", qPrintable(day), qPrintable(start), action) << day << start
                                                                                   << QString::fromLatin1(action);
}

void TestBooking::spellingsTheWeekReads()
{
    QFETCH(QString, day);
    QFETCH(QString, start);
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const bool booking = action != QLatin1String("book");
    if (booking) {
        book(1, kTuesday, QStringLiteral("09:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
        book(1, kTuesday, QStringLiteral("09:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    }
    // Place 1 of 09:00 and 09:30 spelt so; place 2 as the program writes it.
    for (const char* hour : {"09:00", "09:30"}) {
        QString spelt = start;
        spelt.replace(QStringLiteral("9:00"), QString::fromLatin1(hour).mid(1));
        execute(QStringLiteral("UPDATE RESERV SET tymd = ?, stime = ? WHERE drid = 1 AND tymd = ? AND stime = ? "
                               "AND ttno = 1"),
                {day, spelt, ymd(kTuesday), QString::fromLatin1(hour)});
    }
    msgbox::Script script({6});
    auto w = openBook();
    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("09:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, booking ? int(kCellFirst) : int(kCellFree));
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    const QString place1 = QStringLiteral("drid = 1 AND ttno = 1 AND tymd = ?");
    const QString taro = QStringLiteral("ptid = '00000001'");
    if (action == QLatin1String("delete")) {
        w->smn_del_Click();
        QCOMPARE(framesHeld(taro, {}), QStringList());
        QCOMPARE(framesHeld(place1 + QStringLiteral(" AND ptid IS NULL AND stime IN (?, ?)"),
                            {day, start, QString(start).replace(QStringLiteral("9:00"), QStringLiteral("9:30"))})
                     .size(),
                 2);
    } else if (action == QLatin1String("check-in")) {
        w->smn_uketuke_Click();
        QCOMPARE(framesHeld(taro, {}),
                 (QStringList{QStringLiteral("09:00-09:30/1 1 60"), QStringLiteral("09:30-10:00/1 1 60")}));
    } else if (action == QLatin1String("move")) {
        bool allow = false;
        w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
        QVERIFY(allow);
        const QPoint drop = cellOf(*w, kTuesday.addDays(1), QStringLiteral("14:00"), 1);
        w->grdRsvWeek_DragDrop(drop.x(), drop.y());
        QCOMPARE(framesHeld(taro + QStringLiteral(" AND tymd = ?"), {ymd(kTuesday.addDays(1))}),
                 (QStringList{QStringLiteral("14:00-14:30/1 0 60"), QStringLiteral("14:30-15:00/1 0 60")}));
        QCOMPARE(framesHeld(taro, {}).size(), 2);
    } else {
        setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
        answerDialog(QStringLiteral("60"), false, "cmdYes", QStringLiteral("検診"));
        w->smn_save_Click();
        // The frames of place 1, as the grid offered them, spelt as they were.
        QCOMPARE(framesHeld(taro + QStringLiteral(" AND ") + place1, {day}),
                 (QStringList{QStringLiteral("09:00-09:30/1 0 60"), QStringLiteral("09:30-10:00/1 0 60")}));
        QCOMPARE(framesHeld(taro, {}).size(), 2);
    }
    QVERIFY2(!script.lastText().contains(QStringLiteral("他の端末")), qPrintable(script.lastText()));
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

namespace {

// Doctor 1's frames of a place on a day between two times made anew at
// another desk as one frame (a settings save with another length).
void remakeFrame(db::Connection& desk, const QDate& day, int ttno, const QString& from, const QString& to)
{
    desk.execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND ttno = ? AND stime >= ? "
                                "AND stime < ? AND ptid IS NULL"),
                 {ymd(day), ttno, from, to});
    desk.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status, gid, "
                                "ludate) VALUES (1, ?, ?, ?, ?, 0, 0, 0, 'G', '2024/05/01 00:00:00')"),
                 {ymd(day), from, to, ttno});
}

// The outside system's booking: one row of its own, in its own spellings.
void outsideRow(db::Connection& desk, const QString& tymd, const QString& stime, const QString& etime, int ttno,
                const QString& ptid, int nexttmin)
{
    desk.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, ptid, startf, status, "
                                "nexttmin, gid, ludate) VALUES (1, ?, ?, ?, ?, 1, ?, NULL, 0, ?, 'C', "
                                "'2024/05/01 00:00:00')"),
                 {tymd, stime, etime, ttno, ptid, nexttmin});
}

} // namespace

// The outside system books Wednesday 10:00 on place 1 in a row of its own
// length beside the week's 30-minute frames (or in the stead of place 1's
// frame); the desk deletes that booking, and its row stays a free frame of
// that length. Bookings, moves and pastes of 30 or 60 minutes at 10:00, on
// place 1 and then on place 2, take the week's frames as the week offers
// them, no box shown; with no 30-minute frame of place 1 left, the first
// takes place 2 and the second is refused as finding no free place, nothing
// written.
void TestBooking::freedOutsideLengthBooksItsStart_data()
{
    QTest::addColumn<QString>("outsideEnd");
    QTest::addColumn<bool>("instead");    // place 1's 10:00 frame gone before the outside row came
    QTest::addColumn<QString>("action");  // "book", "move" or "paste"
    QTest::addColumn<int>("minutes");
    for (const char* action : {"book", "move", "paste"}) {
        QTest::newRow(qPrintable(QStringLiteral("20 minutes freed, %1 30").arg(QLatin1String(action))))
            << "10:20" << false << QString::fromLatin1(action) << 30;
        QTest::newRow(qPrintable(QStringLiteral("45 minutes freed, %1 60").arg(QLatin1String(action))))
            << "10:45" << false << QString::fromLatin1(action) << 60;
        QTest::newRow(qPrintable(QStringLiteral("20 minutes freed in the frame's stead, %1 30").arg(QLatin1String(action))))
            << "10:20" << true << QString::fromLatin1(action) << 30;
    }
}

void TestBooking::freedOutsideLengthBooksItsStart()
{
    QFETCH(QString, outsideEnd);
    QFETCH(bool, instead);
    QFETCH(QString, action);
    QFETCH(int, minutes);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));
    const QDate wednesday = kTuesday.addDays(1);
    const QDate thursday = wednesday.addDays(1);
    const ConnectionPtr desk = otherDesk();
    if (instead)
        desk->execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '10:00' AND ttno = 1"),
                      {ymd(wednesday)});
    outsideRow(*desk, QStringLiteral("2024/05/15"), QStringLiteral("10:00"), outsideEnd, 1, QStringLiteral("00012345"),
               GfncStoredMinutes(outsideEnd) - 10 * 60);
    // What the moves and pastes take: Thursday 14:00 bookings of the
    // minutes asked, one on each place.
    for (int place : {1, 2}) {
        book(1, thursday, QStringLiteral("14:00"), place, QStringLiteral("00000001"), 80 + place, 0, minutes);
        if (minutes == 60)
            book(1, thursday, QStringLiteral("14:30"), place, QStringLiteral("00000001"), 80 + place, 1, minutes);
    }
    msgbox::Script script;
    auto w = openBook();
    const QPoint outside = cellOf(*w, wednesday, QStringLiteral("10:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(outside.x(), outside.y())->Kind, int(kCellFirst));
    QVERIFY(w->grdRsvWeek->setActiveCell(outside.x(), outside.y()));
    script.queue(6);
    w->smn_del_Click();
    QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL AND tymd = ?"), {ymd(wednesday)}), QStringList());

    QStringList want;
    for (int place : {1, 2}) {
        const QPoint target = cellOf(*w, wednesday, QStringLiteral("10:00"), instead ? 1 : place);
        QVERIFY2(w->PVudtRsvWeek.gridCell(target.x(), target.y())->bookable(), qPrintable(QString::number(place)));
        script.clear();
        if (action == QLatin1String("book")) {
            setPatient(*w, QStringLiteral("1"), QStringLiteral("歯科太郎"));
            QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
            answerDialog(QString::number(minutes), false, "cmdYes", QStringLiteral("検診"));
            w->smn_save_Click();
        } else {
            script.queue(6);
            QVERIFY(copyOrDrag(*w, action, cellOf(*w, thursday, QStringLiteral("14:00"), place), target));
        }
        if (instead && place == 2) {
            // Place 1 holds no frame that makes the minutes, place 2 is taken.
            QVERIFY2(script.lastText().contains(QStringLiteral("空きがない")), qPrintable(script.lastText()));
        } else {
            for (const msgbox::Shown& s : script.shown())
                QVERIFY2(msgbox::buttonsOf(s.style).contains(6), qPrintable(s.text));  // questions only
            for (int at = 0; at < minutes; at += 30)
                want << QStringLiteral("%1-%2/%3 0 %4")
                            .arg(GfncMinutesToTime(600 + at), GfncMinutesToTime(630 + at))
                            .arg(instead ? 2 : place)
                            .arg(minutes);
        }
        want.sort();
        QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL AND tymd = ?"), {ymd(wednesday)}), want);
    }
    QVERIFY(!gadoCn->inTransaction());
    desk->close();
}

// A place is claimed only when no booked row of it overlaps its time,
// whatever the row's spelling or grid: the outside system books Wednesday
// 10:00 place 1 in its own row after the desk read its week, and the desk's
// booking of 10:00 takes place 2. A week read afresh shows every cell the row
// overlaps as taken.
void TestBooking::claimSeesEveryOverlap_data()
{
    QTest::addColumn<QString>("tymd");
    QTest::addColumn<QString>("stime");
    QTest::addColumn<QString>("etime");
    QTest::addColumn<QStringList>("taken");  // Wednesday's place-1 starts the fresh week does not offer
    QTest::newRow("day spelt short") << "2024/5/15" << "10:00" << "10:30" << QStringList{"10:00"};
    QTest::newRow("day with a blank") << "2024/5/15 " << "10:00" << "10:30" << QStringList{"10:00"};
    QTest::newRow("off the grid") << "2024/5/15" << "9:40" << "10:10" << QStringList{"09:30", "10:00"};
    QTest::newRow("off the grid, padded day") << "2024/05/15" << " 9:40" << "10:10" << QStringList{"09:30", "10:00"};
    QTest::newRow("an hour on the half-hour grid") << "2024/05/15" << "10:00" << "11:00"
                                                   << QStringList{"10:00", "10:30"};
    QTest::newRow("from before, into the frame") << "2024/5/15" << "9:50" << "10:20" << QStringList{"09:30", "10:00"};
}

void TestBooking::claimSeesEveryOverlap()
{
    QFETCH(QString, tymd);
    QFETCH(QString, stime);
    QFETCH(QString, etime);
    QFETCH(QStringList, taken);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));
    const QDate wednesday = kTuesday.addDays(1);
    msgbox::Script script;
    auto w = openBook();
    const ConnectionPtr desk = otherDesk();
    outsideRow(*desk, tymd, stime, etime, 1, QStringLiteral("00012345"), 30);

    // From the week read before: booked on place 2, beside the outside row.
    const QPoint cell = cellOf(*w, wednesday, QStringLiteral("10:00"), 1);
    QVERIFY(w->PVudtRsvWeek.gridCell(cell.x(), cell.y())->bookable());
    QVERIFY(w->grdRsvWeek->setActiveCell(cell.x(), cell.y()));
    setPatient(*w, QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    answerDialog(QStringLiteral("30"), false, "cmdYes", QStringLiteral("検診"));
    w->smn_save_Click();
    QCOMPARE(framesHeld(QStringLiteral("ptid = ?"), {QStringLiteral("00000001")}),
             QStringList{QStringLiteral("10:00-10:30/2 0 30")});
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = ?"), {QStringLiteral("00012345")}).toInt(),
             1);

    // With place 2 taken too there is no place left: refused, nothing booked.
    QVERIFY(w->fncRedrawRsvStat(true));
    QStringList notOffered;
    for (const QString& t : {QStringLiteral("09:00"), QStringLiteral("09:30"), QStringLiteral("10:00"),
                             QStringLiteral("10:30"), QStringLiteral("11:00")}) {
        const QPoint p = cellOf(*w, wednesday, t, 1);
        if (!w->PVudtRsvWeek.gridCell(p.x(), p.y())->bookable())
            notOffered << t;
    }
    QCOMPARE(notOffered, taken);
    execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, nexttmin = NULL WHERE ptid = ?"),
            {QStringLiteral("00000001")});
    desk->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = 99, startf = 0, nexttmin = 30 WHERE drid = 1 "
                                 "AND tymd = ? AND stime = '10:00' AND ttno = 2"),
                  {QStringLiteral("00000001"), ymd(wednesday)});
    qint32 rsvid = 0;
    RsvBookingValues v = request(1, wednesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"));
    v.strPtid = QStringLiteral("00012345");
    QCOMPARE(RsvBooking::fncDBInsReserve(v, rsvid), -9);
    QVERIFY2(script.lastText().contains(QStringLiteral("他の端末で処理中")), qPrintable(script.lastText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = ?"), {QStringLiteral("00012345")}).toInt(),
             1);
    QVERIFY(!gadoCn->inTransaction());
    desk->close();
}

// The outside system's booking of Wednesday 09:00-09:30, place 1, written on
// a connection of its own in its own spelling: blanks before the day or after
// the times, or a start that is no time of day. The week never offers place 1
// at 09:00, and a booking of 09:00 takes place 2 beside it; a booking the
// week shows is deleted, moved and checked in from the book as shown, never
// refused as changed at another desk.
void TestBooking::outsideSpellingsHoldTheirPlace_data()
{
    QTest::addColumn<QString>("tymd");
    QTest::addColumn<QString>("stime");
    QTest::addColumn<QString>("etime");
    QTest::addColumn<QString>("action");
    struct Spelling {
        const char* name;
        QString tymd, stime, etime;
        QStringList actions;
    };
    const QStringList all{"book", "delete", "move", "check-in"};
    const QList<Spelling> spellings{
        {"CR after the times", "2024/05/15", "9:00\r", "9:30\r", all},
        {"blank before the day", " 2024/5/15", "9:00", "9:30", all},
        {"tab after the times", "2024/05/15", "9:00\t", "9:30\t", {"book", "delete"}},
        {"full-width space after the times", "2024/05/15", "9:00　", "9:30　", {"book", "delete"}},
        // Anywhere on its day: the place is held all day.
        {"start no time", "2024/05/15", "9:0x", "9:30", {"book"}},
    };
    for (const Spelling& sp : spellings)
        for (const QString& action : sp.actions)
            QTest::addRow("%s, %s", sp.name, qPrintable(action))
                << sp.tymd << sp.stime << sp.etime << action;
}

void TestBooking::outsideSpellingsHoldTheirPlace()
{
    QFETCH(QString, tymd);
    QFETCH(QString, stime);
    QFETCH(QString, etime);
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate wednesday = kTuesday.addDays(1);
    const ConnectionPtr desk = otherDesk();
    outsideRow(*desk, tymd, stime, etime, 1, QStringLiteral("00012345"), 30);
    desk->close();
    // Yes to an action's question; a booking asks none.
    msgbox::Script script(action == QLatin1String("book") ? QList<int>{} : QList<int>{6});
    auto w = openBook();
    const QPoint cell = cellOf(*w, wednesday, QStringLiteral("09:00"), 1);
    const RsvCellRec* shown = w->PVudtRsvWeek.gridCell(cell.x(), cell.y());
    QVERIFY(shown && !shown->bookable());
    const QString hanako = QStringLiteral("ptid = '00012345'");
    if (action == QLatin1String("book")) {
        qint32 rsvid = 0;
        QCOMPARE(RsvBooking::fncDBInsReserve(request(1, wednesday, QStringLiteral("09:00"), 1,
                                                     QStringLiteral("00000001")),
                                             rsvid),
                 -1);
        QCOMPARE(framesHeld(QStringLiteral("ptid = '00000001'"), {}), QStringList{QStringLiteral("09:00-09:30/2 0 30")});
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ") + hanako).toInt(), 1);
    } else {
        QCOMPARE(shown->Kind, int(kCellFirst));
        QCOMPARE(shown->ptid, QStringLiteral("00012345"));
        QVERIFY(w->grdRsvWeek->setActiveCell(cell.x(), cell.y()));
        if (action == QLatin1String("delete")) {
            w->smn_del_Click();
            QCOMPARE(framesHeld(hanako, {}), QStringList());
        } else if (action == QLatin1String("check-in")) {
            w->smn_uketuke_Click();
            QCOMPARE(framesHeld(hanako, {}), QStringList{QStringLiteral("09:00-09:30/1 1 30")});
        } else {
            bool allow = false;
            w->grdRsvWeek_DragStart(cell.x(), cell.y(), allow);
            QVERIFY(allow);
            const QPoint drop = cellOf(*w, wednesday, QStringLiteral("14:00"), 1);
            w->grdRsvWeek_DragDrop(drop.x(), drop.y());
            QCOMPARE(framesHeld(hanako, {}), QStringList{QStringLiteral("14:00-14:30/1 0 30")});
        }
    }
    QVERIFY2(!script.lastText().contains(QStringLiteral("他の端末")), qPrintable(script.lastText()));
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY(!gadoCn->inTransaction());
}

// A move, paste or copy books the minutes the booking holds (its own frames'
// lengths), whatever the cells of the week or the frames there now, or is
// refused naming them with nothing changed.
void TestBooking::bookingKeepsItsMinutes_data()
{
    QTest::addColumn<QString>("action");   // "move", "cut" (then paste) or "copy" (then paste)
    QTest::addColumn<QString>("booking");  // "60+30", "outside 60" or "30"
    QTest::addColumn<bool>("hourFrames");  // Wednesday's afternoon made anew as 60-minute frames after the picture
    QTest::addColumn<QStringList>("booked");  // Wednesday after the action
    const QStringList ninety{QStringLiteral("14:00-14:30/1 0 90"), QStringLiteral("14:30-15:00/1 0 90"),
                             QStringLiteral("15:00-15:30/1 0 90")};
    QTest::newRow("move 60+30 onto half hours") << "move" << "60+30" << false << ninety;
    QTest::newRow("paste cut 60+30 onto half hours") << "cut" << "60+30" << false << ninety;
    QTest::newRow("move outside hour") << "move" << "outside 60" << false
                                       << QStringList{QStringLiteral("14:00-14:30/1 0 60"),
                                                      QStringLiteral("14:30-15:00/1 0 60")};
    QTest::newRow("paste cut 60+30 onto hours") << "cut" << "60+30" << true << QStringList();
    QTest::newRow("paste copy 30 onto hours") << "copy" << "30" << true << QStringList();
    QTest::newRow("move 30 onto hours") << "move" << "30" << true << QStringList();
}

void TestBooking::bookingKeepsItsMinutes()
{
    QFETCH(QString, action);
    QFETCH(QString, booking);
    QFETCH(bool, hourFrames);
    QFETCH(QStringList, booked);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));
    const ConnectionPtr desk = otherDesk();
    const QDate wednesday = kTuesday.addDays(1);
    if (booking == QLatin1String("60+30")) {
        remakeFrame(*desk, kTuesday, 1, QStringLiteral("10:00"), QStringLiteral("11:00"));
        book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 90);
        book(1, kTuesday, QStringLiteral("11:00"), 1, QStringLiteral("00000001"), 80, 1, 90);
    } else if (booking == QLatin1String("outside 60")) {
        outsideRow(*desk, QStringLiteral("2024/5/14"), QStringLiteral("10:00"), QStringLiteral("11:00"), 1,
                   QStringLiteral("00000001"), 60);
    } else {
        book(1, kTuesday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 30);
    }
    const QStringList before = framesHeld(QStringLiteral("ptid IS NOT NULL"), {});
    msgbox::Script script;
    auto w = openBook();
    const QPoint first = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Kind, int(kCellFirst));
    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    if (action == QLatin1String("cut")) {
        script.queue(6);
        w->smn_Cut_Click();
        QVERIFY(w->PVblnClipCut);
    } else if (action == QLatin1String("copy")) {
        w->smn_Copy_Click();
    }
    if (hourFrames)
        for (int place : {1, 2})
            for (const char* from : {"14:00", "15:00"})
                remakeFrame(*desk, wednesday, place, QString::fromLatin1(from),
                            GfncMinutesToTime(GfncStoredMinutes(QString::fromLatin1(from)) + 60));
    const QPoint target = cellOf(*w, wednesday, QStringLiteral("14:00"), 1);
    script.clear();
    script.queue(6);
    if (action == QLatin1String("move")) {
        bool allow = false;
        w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
        QVERIFY(allow);
        w->grdRsvWeek_DragDrop(target.x(), target.y());
    } else {
        QVERIFY(w->grdRsvWeek->setActiveCell(target.x(), target.y()));
        w->smn_Paste_Click();
    }
    QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL AND tymd = ?"), {ymd(wednesday)}), booked);
    if (booked.isEmpty()) {
        // Refused by its minutes; the booking stands as it was (a cut one
        // held for another paste).
        QVERIFY2(script.shown().size() >= 2, qPrintable(script.lastText()));
        const QString refusal = script.shown().at(1).text;
        QVERIFY2(refusal.contains(QStringLiteral("同じ長さにならない")), qPrintable(refusal));
        if (action == QLatin1String("cut")) {
            QVERIFY(w->PVblnClipCut);
            QVERIFY2(script.lastText().contains(QStringLiteral("消えてはいません")), qPrintable(script.lastText()));
        } else {
            QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL"), {}), before);
        }
    } else {
        QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL AND tymd = ?"), {ymd(kTuesday)}), QStringList());
    }
    QCOMPARE(script.wrongAnswers(), 0);
    QVERIFY(!gadoCn->inTransaction());
    desk->close();
}

// The desk shows a booking booked; another desk cancels it. A move, cut,
// deletion or check-in from that picture is refused naming the cancellation;
// the booking stays cancelled where it was, nothing is booked.
void TestBooking::cancelledMeanwhileRefused_data()
{
    QTest::addColumn<QString>("action");
    for (const char* action : {"delete", "cut", "move", "check-in"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

void TestBooking::cancelledMeanwhileRefused()
{
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));
    book(1, kToday, QStringLiteral("15:00"), 1, QStringLiteral("00000001"), 80, 0, 60);
    book(1, kToday, QStringLiteral("15:30"), 1, QStringLiteral("00000001"), 80, 1, 60);
    msgbox::Script script;
    auto w = openBook();
    const QPoint first = cellOf(*w, kToday, QStringLiteral("15:00"), 1);
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 0);
    const ConnectionPtr desk = otherDesk();
    desk->execute(QStringLiteral("UPDATE RESERV SET status = 2 WHERE rsvid = 80"));
    const QStringList cancelled{QStringLiteral("15:00-15:30/1 2 60"), QStringLiteral("15:30-16:00/1 2 60")};

    QVERIFY(w->grdRsvWeek->setActiveCell(first.x(), first.y()));
    script.queue(6);
    if (action == QLatin1String("delete")) {
        w->smn_del_Click();
    } else if (action == QLatin1String("cut")) {
        w->smn_Cut_Click();
    } else if (action == QLatin1String("check-in")) {
        w->smn_uketuke_Click();
    } else {
        bool allow = false;
        w->grdRsvWeek_DragStart(first.x(), first.y(), allow);
        QVERIFY(allow);
        const QPoint target = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
        w->grdRsvWeek_DragDrop(target.x(), target.y());
    }
    QCOMPARE(script.shown().size(), 2);
    QVERIFY2(script.lastText().contains(QStringLiteral("取り消されている")), qPrintable(script.lastText()));
    QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL"), {}), cancelled);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 80")).toInt(), 2);
    QVERIFY(!w->PVblnClipCut);
    // The book shows the cancellation now.
    QCOMPARE(w->PVudtRsvWeek.gridCell(first.x(), first.y())->Status, 2);
    QVERIFY(!gadoCn->inTransaction());
    if (action == QLatin1String("cut")) {
        // The refused cut left nothing to paste: the cancelled patient is
        // not booked again elsewhere.
        const QPoint free = cellOf(*w, kTuesday, QStringLiteral("10:00"), 1);
        QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
        QCOMPARE(w->fncSetMenu(w->grdRsvWeek->cellRect(free.x(), free.y()).center()), -1);
        QVERIFY(!w->smn_Paste->isEnabled());
        script.queue(6);
        w->smn_Paste_Click();
        QCOMPARE(framesOf(QStringLiteral("00000001"), kTuesday), QStringList());
    }
    desk->close();
}

void TestBooking::ownBookingOfNumberGivenAway_data()
{
    QTest::addColumn<QString>("made");    // how the desk made the booking: "pasted" or "moved"
    QTest::addColumn<QString>("action");  // what it does with it afterwards
    for (const char* action : {"delete", "move", "check-in", "copy", "cut", "slip"})
        QTest::newRow(qPrintable(QStringLiteral("pasted, then %1").arg(QLatin1String(action)))) << "pasted" << action;
    for (const char* action : {"delete", "copy"})
        QTest::newRow(qPrintable(QStringLiteral("moved, then %1").arg(QLatin1String(action)))) << "moved" << action;
}

// The desk pastes a copy of 歯科太郎's booking at 11:00 today (or moves it
// there); another desk then deletes her and gives 00000001 to another
// 歯科太郎, a person of the same name with a key of her own. Without a
// redraw, the desk's deletion, move, check-in, copy and paste, cut and slip
// of the booking it made are refused by name: its cells carry the key they
// were booked under, never a name to compare.
void TestBooking::ownBookingOfNumberGivenAway()
{
    QFETCH(QString, made);
    QFETCH(QString, action);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET recaref = 1"));
    Clock::set(QDateTime(kToday, QTime(8, 0)));
    book(1, kToday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0);
    QList<report::ReportDocument> printed;
    report::setPreviewHook([&printed](const report::ReportDocument& doc) { printed.append(doc); });
    msgbox::Script script;
    script.onShown([&script](const msgbox::Shown& s) {
        script.queue(msgbox::buttonsOf(s.style).contains(6) ? 6 : msgbox::defaultButton(s.style));
    });
    auto w = openBook();
    w->tmrReserv->stop();
    const QPoint from = cellOf(*w, kToday, QStringLiteral("10:00"), 1);
    const QPoint at = cellOf(*w, kToday, QStringLiteral("11:00"), 1);
    QVERIFY(copyOrDrag(*w, made == QLatin1String("pasted") ? QStringLiteral("paste") : QStringLiteral("drag"), from, at));
    QVERIFY2(script.shown().size() == 1, qPrintable(script.lastText()));  // the question alone
    const RsvCellRec* booked = w->PVudtRsvWeek.gridCell(at.x(), at.y());
    QCOMPARE(booked->Kind, int(kCellFirst));
    QCOMPARE(booked->KnjName, QStringLiteral("歯科太郎"));
    QCOMPARE(booked->PtKey, scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString());
    QVERIFY(!booked->PtKey.isEmpty());

    {
        const ConnectionPtr desk = otherDesk();
        desk->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
        desk->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, ptkey) "
                                     "VALUES ('00000001', '歯科太郎', 'ｼｶ ﾀﾛｳ', 'key-another')"));
        desk->close();
    }
    const QStringList before = framesHeld(QStringLiteral("ptid IS NOT NULL"), {});
    script.clear();
    QVERIFY(w->grdRsvWeek->setActiveCell(at.x(), at.y()));
    if (action == QLatin1String("delete")) {
        w->smn_del_Click();
    } else if (action == QLatin1String("move")) {
        QVERIFY(copyOrDrag(*w, QStringLiteral("drag"), at, cellOf(*w, kToday, QStringLiteral("14:00"), 1)));
    } else if (action == QLatin1String("check-in")) {
        w->smn_uketuke_Click();
    } else if (action == QLatin1String("copy")) {
        QVERIFY(copyOrDrag(*w, QStringLiteral("paste"), at, cellOf(*w, kToday, QStringLiteral("15:00"), 1)));
    } else if (action == QLatin1String("cut")) {
        w->smn_Cut_Click();
    } else {
        w->smn_print_Click();
    }
    QVERIFY2(script.lastText().startsWith(QStringLiteral("ID 00000001 は、表示していた 歯科太郎 様ではなくなっています")),
             qPrintable(script.lastText()));
    QCOMPARE(framesHeld(QStringLiteral("ptid IS NOT NULL"), {}), before);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RSV_CUT")).toInt(), 0);
    QVERIFY(printed.isEmpty());
    if (action == QLatin1String("cut"))
        QVERIFY(w->PVudtRsvClip.isEmpty() || w->PVudtRsvClip.first().ptid.isEmpty());
    QVERIFY(!gadoCn->inTransaction());
}

void TestBooking::twinCareTextsBookedByTheirId_data()
{
    QTest::addColumn<int>("chosen");   // the care type chosen last
    QTest::addColumn<int>("minutes");  // its own length
    QTest::newRow("the second of the twins") << 4 << 60;
    QTest::newRow("the first of the twins, after the second") << 1 << 30;
}

// Two care types show the same line: "義歯\n調整" (30 minutes) and "義歯 調整"
// (60 minutes). The one chosen in the booking dialog is booked, by its id,
// with its own stored text and length.
void TestBooking::twinCareTextsBookedByTheirId()
{
    QFETCH(int, chosen);
    QFETCH(int, minutes);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE SYS_OPE SET carelearn = 0"));
    execute(QStringLiteral("UPDATE CARE_TYPE SET carename = ? WHERE careid = 1"), {QStringLiteral("義歯\n調整")});
    execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (4, ?, 60)"),
            {QStringLiteral("義歯 調整")});
    msgbox::Script script;
    auto w = openBook();
    w->txtPtid->setText(QStringLiteral("00000001"));
    QCOMPARE(w->PfncReloadPt(0), 1);
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    QString shownMinutes;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<frmRsvSave*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        QComboBox* box = dlg->cboNextcare;
        QCOMPARE(box->itemText(box->findData(1)), box->itemText(box->findData(4)));
        box->setCurrentIndex(box->findData(chosen == 1 ? 4 : 1));
        box->setCurrentIndex(box->findData(chosen));
        shownMinutes = dlg->cboNexttmin->currentText();
        QCOMPARE(dlg->PfncCareId(), chosen);
        dlg->chkRsvPrn->setChecked(false);
        dlg->cmdYes->click();
    });
    w->smn_save_Click();
    QCOMPARE(shownMinutes, QString::number(minutes));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(framesHeld(QStringLiteral("ptid = '00000001' AND careid = ? AND nextcare = ?"),
                        {chosen, scalar(QStringLiteral("SELECT carename FROM CARE_TYPE WHERE careid = ?"), {chosen})})
                 .size(),
             minutes / 30);
    QCOMPARE(scalar(QStringLiteral("SELECT MIN(nexttmin) FROM RESERV WHERE ptid = '00000001'")).toInt(), minutes);
}

void TestBooking::readersKeyRowsWrittenMeanwhile_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("the doctor list read again") << "doctor list";
    QTest::newRow("the patient area") << "patient area";
}

// While the book is open another program writes doctor 1 山田 (or the
// patient 歯科太郎) anew without a key; the book reads its doctor list again
// (as after the settings window), or loads her in the patient area, and
// reads the key the database gave the row as it was written. Then another 山田 (another 歯科太郎),
// also written without a key, takes the number: the booking for the one the
// book shows is refused by name, nothing booked.
void TestBooking::readersKeyRowsWrittenMeanwhile()
{
    QFETCH(QString, reader);
    const bool doctor = reader == QLatin1String("doctor list");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    keyDoctors();
    msgbox::Script script;
    auto w = openBook();
    w->tmrReserv->stop();
    const ConnectionPtr desk = otherDesk();
    const QString keySql = doctor ? QStringLiteral("SELECT drkey FROM DOCTOR WHERE drid = 1")
                                  : QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'");
    desk->execute(doctor ? QStringLiteral("UPDATE DOCTOR SET drkey = NULL WHERE drid = 1")
                         : QStringLiteral("UPDATE PATIENT SET ptkey = NULL WHERE ptid = '00000001'"));
    if (doctor) {
        w->PVblnReload = true;
        w->tmrSystemDisp_Timer();
        w->tmrReserv->stop();
        w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(1));
    }
    w->txtPtid->setText(QStringLiteral("00000001"));
    QCOMPARE(w->PfncReloadPt(0), 1);
    const QString key = scalar(keySql).toString();
    QVERIFY(!key.isEmpty());
    QCOMPARE(doctor ? w->PfncDrShownKey() : w->PfncPtShownKey(), key);

    if (doctor) {
        desk->execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"));
        desk->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) "
                                     "VALUES (1, '山田', 2, 1, 1, 1)"));
    } else {
        desk->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
        desk->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00000001', '歯科太郎')"));
    }
    desk->close();
    const QPoint free = cellOf(*w, kTuesday, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    script.queue(1);
    answerDialog(QStringLiteral("30"), false, "cmdYes", QStringLiteral("検診"));
    w->smn_save_Click();
    const QString refused = doctor ? QStringLiteral("担当「山田」は、予約表に表示した後に他の端末で削除されて")
                                   : QStringLiteral("ID 00000001 は、表示していた 歯科太郎 様ではなくなっています");
    QVERIFY2(script.lastText().startsWith(refused), qPrintable(script.lastText()));
    QCOMPARE(bookedRows(1, kTuesday, QStringLiteral("14:00")), 0);
}

// Two desks (two connections, each in its booking transaction) claim
// different rows of one time and place at the same moment: the frame of
// Wednesday 10:00 place 1 and another row of that time spelt "2024/5/15".
// The first claim holds the time until it ends: the second desk waits for it
// and gives up (busy), so the time is booked once.
void TestBooking::claimAtTwoDesksHoldsTheTime()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate wednesday = kTuesday.addDays(1);
    const QString spelt =
        QStringLiteral("%1/%2/%3").arg(wednesday.year()).arg(wednesday.month()).arg(wednesday.day());
    execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status, gid, ludate) "
                           "VALUES (1, ?, '10:00', '10:30', 1, 0, 0, 0, 'C', '2024/05/01 00:00:00')"),
            {spelt});
    auto deskWaiting = [](int ms) {
        auto cn = std::make_shared<db::Connection>();
        db::DataSource source = gadoCn->source();
        source.busyTimeoutMs = ms;
        cn->open(source);
        cn->setIsolation(db::Isolation::RepeatableRead);
        return cn;
    };
    const ConnectionPtr one = deskWaiting(5000);
    const ConnectionPtr two = deskWaiting(300);
    const QString set = QStringLiteral("ptid = ?, rsvid = ?, startf = 0, firstf = 1, status = 0, nexttmin = 30, "
                                       "gid = 'G'");
    one->begin();
    RsvFrameClaim first(*one, set, 1, wednesday);
    QVERIFY(first.claim({QStringLiteral("00000001"), 501}, ymd(wednesday), QStringLiteral("10:00"),
                        QStringLiteral("10:30"), 1, 600, 630));
    bool secondClaimed = false;
    try {
        two->begin();
        RsvFrameClaim second(*two, set, 1, wednesday);
        secondClaimed = second.claim({QStringLiteral("00012345"), 502}, spelt, QStringLiteral("10:00"),
                                     QStringLiteral("10:30"), 1, 600, 630);
        if (secondClaimed)
            testsupport::commit(*two);
    } catch (const db::Error& e) {
        QVERIFY2(e.busy(), qPrintable(e.text()));
    }
    if (two->inTransaction())
        two->rollback();
    testsupport::commit(*one);
    QVERIFY(!secondClaimed);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE drid = 1 AND ttno = 1 AND stime = '10:00' "
                                   "AND tymd IN (?, ?) AND ptid IS NOT NULL"),
                    {ymd(wednesday), spelt})
                 .toInt(),
             1);
    two->close();
    one->close();
}


KORVO_TEST_MAIN(TestBooking)
#include "tst_booking.moc"
