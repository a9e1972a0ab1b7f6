// The main window's day status grid: its rows (DayStatus), the bookings in
// them, the absence pass, the tips, the painting into grdRsvStat and the
// check-in toggle.

#include "common/blanks.h"
#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlUtility.h"
#include "common/msgbox.h"
#include "common/sysope.h"
#include "main/dayStatus.h"
#include "main/frmMain.h"
#include "reservation/booking.h"
#include "reservation/weekTable.h"
#include "common/pictures.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using testsupport::Clinic;
using Setup = std::function<void(Clinic&)>;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);  // a Monday in the second week of May
const QString kTodayYmd = QStringLiteral("2024/05/13");

const QColor kFirstBack(0, 255, 255);
const QColor kNextBack(202, 244, 251);
const QColor kGrey(128, 128, 128);

// A clinic on the fresh database with frames from today on; the main
// connection stays open.
bool openClinic(const Setup& setup)
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.patient(QStringLiteral("00000001"), QStringLiteral("山田太郎"))
        .patient(QStringLiteral("00000002"), QStringLiteral("鈴木花子"));
    setup(clinic);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return Clinic::generateFrames(kToday) == -1;
}

// Doctor 1 with two places and doctor 3 with one, mornings 09:00-12:00 in
// 30-minute frames.
void twoDoctors(Clinic& c)
{
    c.doctor(1, 2, QStringLiteral("山田")).doctor(3, 1, QStringLiteral("佐藤")).weekdays(QStringLiteral("09:00"),
                                                                                     QStringLiteral("12:00"));
}

// Items 1, 2 and 4 (item 3 removed from the list), mornings 09:00-12:00.
void itemsWithAGap(Clinic& c)
{
    c.items(2).doctor(4, 1, QStringLiteral("チェア4")).set(QStringLiteral("chairnum"), 3);
    c.weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"));
}

void execute(const QString& sql, const QVariantList& params = {})
{
    gadoCn->execute(sql, params);
}

QVariant scalar(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params);
}

struct Booking {
    int rsvid = 1;
    QString ptid = QStringLiteral("00000001");
    int status = 0;
    QString gid = QStringLiteral("G");
    QString fname;
    QString ftelno;
    QString care = QStringLiteral("検診");
};

// Books `frames` frames of one place one after the other from `start`; the
// number of frame rows booked.
int book(int drid, const QString& start, int frames, int ttno, const Booking& b, int length = 30,
         const QDate& day = kToday)
{
    int booked = 0;
    const int first = GfncTimeToMinutes(start);
    for (int i = 0; i < frames; ++i) {
        booked += gadoCn->execute(
            QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, status = ?, gid = ?, fname = ?, "
                           "ftelno = ?, nextcare = ?, nexttmin = ? WHERE drid = ? AND tymd = ? AND stime = ? "
                           "AND ttno = ?"),
            {b.ptid, b.rsvid, i == 0 ? 0 : 1, b.status, b.gid, b.fname, b.ftelno, b.care, frames * length, drid,
             Clinic::ymd(day), GfncMinutesToTime(first + i * length), ttno});
    }
    return booked;
}

// A booked frame that the frame generator did not make.
void insertFrame(int drid, const QString& stime, const QString& etime, int ttno, const Booking& b)
{
    execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, status, gid, "
                           "nextcare, nexttmin) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 'G', ?, 30)"),
            {drid, kTodayYmd, stime, etime, ttno, b.ptid, b.rsvid, b.care});
}

// Books one generated frame of doctor 1 from its layout "hh:mm/ttno patient
// status number startf", "-" for Null: "10:00/1 2 0 - -" is patient
// 00000002's numberless outside frame at 10:00, place 1, booked.
void bookFrame(const QString& layout)
{
    // "hh:mm/ttno patient status rsvid startf [nexttmin]": patient a digit
    // (patient 0000000n) or "X" and a caller's name ("XXXXXXXX" with that
    // name and a telephone of its own); "-" for Null; nexttmin 30 unless given.
    const QStringList p = layout.split(QLatin1Char(' '));
    const QStringList at = p.at(0).split(QLatin1Char('/'));
    auto nullable = [](const QString& t) { return t == QLatin1String("-") ? QVariant() : QVariant(t.toInt()); };
    const bool caller = p.at(1).startsWith(QLatin1Char('X'));
    const QString fname = caller ? p.at(1).mid(1) : QString();
    const int n = gadoCn->execute(
        QStringLiteral("UPDATE RESERV SET ptid = ?, status = ?, rsvid = ?, startf = ?, gid = 'C', nexttmin = ?, "
                       "fname = ?, ftelno = ? WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
        {caller ? QStringLiteral("XXXXXXXX") : QStringLiteral("0000000") + p.at(1), p.at(2).toInt(), nullable(p.at(3)),
         nullable(p.at(4)), p.size() > 5 ? nullable(p.at(5)) : QVariant(30),
         caller ? QVariant(fname) : QVariant(QMetaType::fromType<QString>()),
         caller ? QVariant(QStringLiteral("03-") + QString::number(qHash(fname) % 10000))
                : QVariant(QMetaType::fromType<QString>()),
         kTodayYmd, at.at(0), at.at(1).toInt()});
    QCOMPARE(n, 1);
}

// The bookings of a view, each as its frames "hh:mm/ttno" joined by "+";
// a frame of no booking in parentheses.
QStringList bookingsOf(const DayView& v)
{
    auto name = [&](int i) { return v.bookings.at(i).stime + QLatin1Char('/') + QString::number(v.bookings.at(i).ttno); };
    QStringList out;
    for (int i = 0; i < v.bookings.size(); ++i) {
        const QVector<int> frames = v.framesOf(i);
        if (frames.isEmpty()) {
            out << QLatin1Char('(') + name(i) + QLatin1Char(')');
        } else if (frames.first() == i) {
            QStringList names;
            for (int f : frames)
                names << name(f);
            out << names.join(QLatin1Char('+'));
        }
    }
    return out;
}

int frameStatus(int rsvid, const QString& stime)
{
    return scalar(QStringLiteral("SELECT status FROM RESERV WHERE rsvid = ? AND stime = ?"), {rsvid, stime}).toInt();
}

QString statusesOf(int rsvid)
{
    QStringList s;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT status FROM RESERV WHERE rsvid = ? ORDER BY stime"), {rsvid});
    while (q.next())
        s << q.value(0).toString();
    return s.join(QLatin1Char(','));
}

// The rows of the day for one entry, built without a window.
int buildView(DayView& view, int drid, const QDate& day = kToday, const QDate& maxDay = {})
{
    SysOpeRec sysOpe;
    if (GfncGetSysOpe(sysOpe, gadoCn) != -1)
        return 0;
    DayStatus status;
    return status.build(day, drid, sysOpe, maxDay, view);
}

// "hh:mm drid/ttno" of each row, "*" appended to a booked row.
QStringList rowKeys(const DayView& v)
{
    QStringList keys;
    for (int i = 0; i < v.rows.size(); ++i) {
        const DayRow& r = v.rows.at(i);
        keys << QStringLiteral("%1 %2/%3%4").arg(r.stime).arg(r.drid).arg(r.ttno).arg(r.booking >= 0 ? "*" : "");
    }
    return keys;
}

// The frames of the day as the generator made them, in the keys of rowKeys.
QSet<QString> frameKeys(int drid)
{
    QSet<QString> keys;
    QString sql = QStringLiteral("SELECT stime, drid, ttno FROM RESERV WHERE tymd = ?");
    QVariantList params{kTodayYmd};
    if (drid != kAllDrId) {
        sql += QStringLiteral(" AND drid = ?");
        params << drid;
    }
    QSqlQuery q = gadoCn->query(sql, params);
    while (q.next())
        keys << QStringLiteral("%1 %2/%3").arg(q.value(0).toString()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
    return keys;
}

// The main window, loaded, showing the entry drid and the day.
std::unique_ptr<frmMain> openWindow(int drid, const QDate& day = kToday)
{
    auto w = std::make_unique<frmMain>();
    w->Form_Load();
    GfncSetCboItemData(w->cboDispDoctor, drid);
    if (day != w->PfncShownDay())
        w->PsubSetShownDay(day);
    return w;
}

QString cell(const frmMain& w, int col, int row)
{
    return w.grdRsvStat->text(col, row);
}

// Column texts of every row, joined by "|".
QStringList column(const frmMain& w, int col)
{
    QStringList texts;
    for (int r = 1; r <= w.grdRsvStat->rowCount(); ++r)
        texts << cell(w, col, r);
    return texts;
}

} // namespace

class TestDayGrid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Rows
    void rowsFollowTheFrames_data();
    void rowsFollowTheFrames();
    void closedAndOpenDays_data();
    void closedAndOpenDays();
    void missingSettingsRow_data();
    void missingSettingsRow();
    void absenceRemovesFreeRows_data();
    void absenceRemovesFreeRows();
    void absencesCloseTheSameSlots_data();
    void absencesCloseTheSameSlots();
    void oneDoctorDayHoweverSpelt_data();
    void oneDoctorDayHoweverSpelt();

    // Bookings
    void bookingsLandInTheirRows();
    void namesAndHiddenNumbers();
    void readersGiveKeys();
    void namesWithLineBreaksShowOnOneLine();
    void unplacedFrameNeverInAnotherRow();

    // The window
    void gridLayoutPainted();
    void itemNumbersWithAGap();
    void bookingColours();
    void freedRowTakesDesignedColours();
    void statusMarks();
    void missingPictureShowsText();
    void absenceMovesLabelAndBorder();
    void tips_data();
    void tips();
    void longNameWholeInTip();
    void arrowKeys();
    void largeDayRebuildsQuickly();

    // Check-in
    void toggleWholeBooking();
    void toggleCancelledBooking();
    void failedUpdateChangesNothing();
    void buttonState();
    void toggleRechecksTheDay();
    void toggleByFrameKeys();
    void toggleFromAStaleDay_data();
    void toggleFromAStaleDay();
    void toggleOfNumberGivenAway_data();
    void toggleOfNumberGivenAway();
    void toggleOnReadOnlySession();
    void storedDaysNotZeroPadded();
    void outsideSpellingsCheckedInWhole_data();
    void outsideSpellingsCheckedInWhole();
    void outsideFramesRead_data();
    void outsideFramesRead();
    void startsReadInTheirTimeOrder_data();
    void startsReadInTheirTimeOrder();
    void toggleOutsideBooking();

private:
    std::unique_ptr<msgbox::Script> m_boxes;
};

void TestDayGrid::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
}

void TestDayGrid::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 0)));
    m_boxes = std::make_unique<msgbox::Script>();
}

void TestDayGrid::cleanup()
{
    m_boxes.reset();
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    Clock::set(QDateTime());
}

// ---------------------------------------------------------------------------
// Rows

void TestDayGrid::rowsFollowTheFrames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("drid");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("firstRows");

    QTest::newRow("one doctor, two places") << "doctors" << 1 << 12
                                            << QStringList{"09:00 1/1", "09:00 1/2", "09:30 1/1", "09:30 1/2"};
    QTest::newRow("all doctors") << "doctors" << kAllDrId << 18
                                 << QStringList{"09:00 1/1", "09:00 1/2", "09:00 3/1", "09:30 1/1"};
    QTest::newRow("one item") << "items" << 2 << 6 << QStringList{"09:00 2/1", "09:30 2/1"};
    QTest::newRow("all items") << "items" << kAllDrId << 18
                               << QStringList{"09:00 1/1", "09:00 2/1", "09:00 3/1", "09:30 1/1"};
    // Item 3 was removed from the list: the item rows are 1, 2 and 4.
    QTest::newRow("all items, numbers with a gap")
        << "items 1, 2, 4" << kAllDrId << 18 << QStringList{"09:00 1/1", "09:00 2/1", "09:00 4/1", "09:30 1/1"};
    QTest::newRow("two periods") << "two periods" << 1 << 9
                                 << QStringList{"09:00 1/1", "09:30 1/1", "10:00 1/1", "10:30 1/1", "11:00 1/1",
                                                "11:30 1/1", "14:00 1/1", "14:30 1/1", "15:00 1/1"};
    QTest::newRow("second period only") << "afternoon" << 1 << 4
                                        << QStringList{"14:00 1/1", "14:30 1/1", "15:00 1/1", "15:30 1/1"};
    // 09:00-10:45 holds three whole frames; the rest makes no slot.
    QTest::newRow("period not a multiple") << "uneven" << 1 << 3 << QStringList{"09:00 1/1", "09:30 1/1", "10:00 1/1"};
    QTest::newRow("10-minute frames") << "ten" << 1 << 6
                                      << QStringList{"09:00 1/1", "09:10 1/1", "09:20 1/1", "09:30 1/1"};
}

void TestDayGrid::rowsFollowTheFrames()
{
    QFETCH(QString, kind);
    QFETCH(int, drid);
    QFETCH(int, rows);
    QFETCH(QStringList, firstRows);

    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([&](Clinic& c) {
        if (kind == QLatin1String("doctors")) {
            twoDoctors(c);
        } else if (kind == QLatin1String("items")) {
            c.items(3).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"));
        } else if (kind == QLatin1String("items 1, 2, 4")) {
            itemsWithAGap(c);
        } else {
            c.doctor(1, 1);
            if (kind == QLatin1String("two periods"))
                c.weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                           QStringLiteral("15:30"));
            else if (kind == QLatin1String("afternoon"))
                c.weekdays({}, {}, QStringLiteral("14:00"), QStringLiteral("16:00"));
            else if (kind == QLatin1String("uneven"))
                c.weekdays(QStringLiteral("09:00"), QStringLiteral("10:45"));
            else
                c.frameCode(4).weekdays(QStringLiteral("09:00"), QStringLiteral("10:00"));
        }
    }));

    DayView v;
    QCOMPARE(buildView(v, drid), -1);
    QCOMPARE(v.rows.size(), rows);
    QCOMPARE(v.figures.lngMaxRow, rows);
    const QStringList keys = rowKeys(v);
    QCOMPARE(keys.mid(0, firstRows.size()), firstRows);
    // Row for row the frames the generator made for the day: no row without
    // its frame, no frame without its row.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()), frameKeys(drid));
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    QCOMPARE(v.rows.first().band, kind == QLatin1String("afternoon") ? 1 : 0);
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::closedAndOpenDays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("drid");
    QTest::addColumn<int>("maxDayOffset");  // item basis: last selectable day after today
    QTest::addColumn<int>("rows");

    // 13 May 2024 is in the second week of its month.
    QTest::newRow("closed weekday") << "closed" << 1 << 0 << 0;
    QTest::newRow("closed weekday, extra open day") << "closed+open" << 1 << 0 << 6;
    QTest::newRow("flagged week") << "week2" << 1 << 0 << 0;
    QTest::newRow("unflagged week") << "week1" << 1 << 0 << 6;
    QTest::newRow("flagged week, extra open day") << "week2+open" << 1 << 0 << 6;
    QTest::newRow("holiday") << "holiday" << 1 << 0 << 0;
    QTest::newRow("holiday and extra open day") << "holiday+open" << 1 << 0 << 0;
    QTest::newRow("no places") << "rsvmax0" << 1 << 0 << 0;
    QTest::newRow("doctor without a day row") << "open" << 5 << 0 << 0;
    QTest::newRow("items, after the last selectable day") << "items" << kAllDrId << -1 << 0;
    QTest::newRow("items, up to the last selectable day") << "items" << kAllDrId << 0 << 12;
}

void TestDayGrid::closedAndOpenDays()
{
    QFETCH(QString, kind);
    QFETCH(int, drid);
    QFETCH(int, maxDayOffset);
    QFETCH(int, rows);

    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([&](Clinic& c) {
        if (kind == QLatin1String("items")) {
            c.items(2);
        } else {
            c.doctor(1, kind == QLatin1String("rsvmax0") ? 0 : 1);
        }
        c.weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"));
        if (kind.startsWith(QLatin1String("closed")))
            c.weekRow(2, 1, {1, 1, 1, 1, 1}, QStringLiteral("09:00"), QStringLiteral("12:00"));
        if (kind.startsWith(QLatin1String("week2")))
            c.closedOnWeeks(2, {2});
        if (kind.startsWith(QLatin1String("week1")))
            c.closedOnWeeks(2, {1});
        if (kind.startsWith(QLatin1String("holiday")))
            c.holiday(kToday);
        if (kind.endsWith(QLatin1String("+open")))
            c.openDay(kToday);
    }));

    DayView v;
    QCOMPARE(buildView(v, drid, kToday, kToday.addDays(maxDayOffset)), -1);
    QCOMPARE(v.rows.size(), rows);
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::missingSettingsRow_data()
{
    QTest::addColumn<int>("basis");
    QTest::addColumn<QString>("code");
    QTest::newRow("doctors") << 0 << "(2269)";
    QTest::newRow("items") << 1 << "(2274)";
}

void TestDayGrid::missingSettingsRow()
{
    QFETCH(int, basis);
    QFETCH(QString, code);

    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1); }));
    execute(QStringLiteral("DELETE FROM SYS_OPE"));
    DayStatus status;
    DayFigures f;
    const int rc = basis == 0 ? status.fncGetRsvStatInf(kToday, 1, f) : status.fncGetRsvChairStatInf(kToday, 1, {}, f);
    QCOMPARE(rc, 0);
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY(m_boxes->lastText().contains(QStringLiteral("予約初期情報が設定されていません。")));
    QVERIFY(m_boxes->lastText().endsWith(code));
}

void TestDayGrid::absenceRemovesFreeRows_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("ranges");   // Startt1, Endt1, Startt2, Endt2, ...
    QTest::addColumn<QString>("booked");       // a booked frame of doctor 1, or empty
    QTest::addColumn<QStringList>("left");     // starts of doctor 1's rows that stay

    const QStringList all{"09:00", "09:30", "10:00", "10:30", "11:00", "11:30", "14:00", "14:30"};
    QTest::newRow("present") << 0 << QStringList{} << "" << all;
    QTest::newRow("all day") << 1 << QStringList{} << "" << QStringList{};
    QTest::newRow("all day, booked frame stays") << 1 << QStringList{} << "14:30" << QStringList{"14:30"};
    QTest::newRow("morning") << 2 << QStringList{} << "" << QStringList{"14:00", "14:30"};
    QTest::newRow("afternoon") << 3 << QStringList{} << "" << all.mid(0, 6);
    QTest::newRow("range 10:00-11:00") << 4 << QStringList{"10:00", "11:00"} << ""
                                       << QStringList{"09:00", "09:30", "11:00", "11:30", "14:00", "14:30"};
    // A range takes every free row whose time meets it.
    QTest::newRow("range 10:15-11:00") << 4 << QStringList{"10:15", "11:00"} << ""
                                       << QStringList{"09:00", "09:30", "11:00", "11:30", "14:00", "14:30"};
    QTest::newRow("range with a booked frame") << 4 << QStringList{"10:00", "11:00"} << "10:30"
                                               << QStringList{"09:00", "09:30", "10:30", "11:00", "11:30", "14:00",
                                                              "14:30"};
    QTest::newRow("two ranges, both periods")
        << 4 << QStringList{"09:00", "09:30", "", "", "11:30", "14:30"} << ""
        << QStringList{"09:30", "10:00", "10:30", "11:00", "14:30"};
    QTest::newRow("status 4 without ranges") << 4 << QStringList{} << "" << all;
}

void TestDayGrid::absenceRemovesFreeRows()
{
    QFETCH(int, status);
    QFETCH(QStringList, ranges);
    QFETCH(QString, booked);
    QFETCH(QStringList, left);

    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) {
        c.doctor(1, 1).doctor(2, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"),
                                              QStringLiteral("14:00"), QStringLiteral("15:00"));
    }));
    execute(QStringLiteral("UPDATE DR_SCH SET status = ? WHERE drid = 1 AND tymd = ?"), {status, kTodayYmd});
    for (int k = 0; k + 1 < ranges.size(); k += 2) {
        const QString n = QString::number(k / 2 + 1);
        execute(QStringLiteral("UPDATE DR_SCH SET startt%1 = ?, endt%1 = ? WHERE drid = 1 AND tymd = ?").arg(n),
                {ranges.at(k).isEmpty() ? QVariant() : ranges.at(k),
                 ranges.at(k + 1).isEmpty() ? QVariant() : ranges.at(k + 1), kTodayYmd});
    }
    if (!booked.isEmpty())
        QCOMPARE(book(1, booked, 1, 1, Booking{}), 1);

    for (int drid : {1, kAllDrId}) {
        DayView v;
        QCOMPARE(buildView(v, drid), -1);
        QStringList mine;
        int others = 0;
        for (const DayRow& r : v.rows) {
            if (r.drid == 1)
                mine << r.stime;
            else
                ++others;
        }
        QCOMPARE(mine, left);
        // The other doctor keeps every row.
        QCOMPARE(others, drid == kAllDrId ? 8 : 0);
    }
}

// Doctor 1's absence range on Tuesday as another program stores it: the day
// view and the week close the same slots, every slot whose time meets it.
void TestDayGrid::absencesCloseTheSameSlots_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("closed");  // starts of the 09:00-11:30 slots closed

    QTest::newRow("10:00-11:00") << "10:00" << "11:00" << QStringList{"10:00", "10:30"};
    QTest::newRow("10:15-10:45") << "10:15" << "10:45" << QStringList{"10:00", "10:30"};
    QTest::newRow("09:50-10:10") << "09:50" << "10:10" << QStringList{"09:30", "10:00"};
    QTest::newRow("CR after the times") << "9:00\r" << "9:30\r" << QStringList{"09:00"};
    QTest::newRow("blank before the start") << " 9:00" << "10:00" << QStringList{"09:00", "09:30"};
    QTest::newRow("no time between") << "10:00" << "10:00" << QStringList{};
    QTest::newRow("start no time") << "9:6x" << "10:00" << QStringList{};
}

void TestDayGrid::absencesCloseTheSameSlots()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, closed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    const QDate tuesday = kToday.addDays(1);
    db::Connection other;
    other.open(gadoCn->source());
    other.execute(QStringLiteral("UPDATE DR_SCH SET status = 4, startt1 = ?, endt1 = ? WHERE drid = 1 AND tymd = ?"),
                  {from, to, Clinic::ymd(tuesday)});
    other.close();
    const QStringList starts{"09:00", "09:30", "10:00", "10:30", "11:00", "11:30"};

    DayView v;
    QCOMPARE(buildView(v, 1, tuesday), -1);
    QStringList dayClosed = starts;
    for (const DayRow& r : v.rows)
        dayClosed.removeAll(r.stime);
    QCOMPARE(dayClosed, closed);

    RsvWeekTable t;
    SysOpeRec sysOpe;
    QCOMPARE(t.build(tuesday, 1, sysOpe), -1);
    QStringList weekClosed;
    for (int r = 1; r < t.maxRow(); ++r)
        if (t.cell(1, r).Kind == kCellClosed)
            weekClosed << t.cell(1, r).stimeText();
    QCOMPARE(weekClosed, closed);
}

// Two rows of doctor 1's Tuesday, each spelling the day its own way (another
// program wrote one beside the program's): the day view, the week (of the
// doctor and of all) and the booking's place count read the same one, the
// day's row: the one spelt "yyyy/mm/dd", else the first in byte order,
// whichever was stored first.
void TestDayGrid::oneDoctorDayHoweverSpelt_data()
{
    QTest::addColumn<QStringList>("stored");   // "tymd|status|rsvmax", in the order stored
    QTest::addColumn<int>("places");           // the day's row's
    QTest::addColumn<bool>("absent");          // the day's row absent all day
    QTest::newRow("absent beside, stored after") << QStringList{"2024/05/14|0|2", "2024/5/14|1|1"} << 2 << false;
    QTest::newRow("absent beside, stored before") << QStringList{"2024/5/14|1|1", "2024/05/14|0|2"} << 2 << false;
    QTest::newRow("more places beside") << QStringList{"2024/5/14|0|3", "2024/05/14|0|1"} << 1 << false;
    QTest::newRow("present beside an absent day") << QStringList{"2024/5/14|0|2", "2024/05/14|1|2"} << 2 << true;
    QTest::newRow("no zero-padded row: first in byte order")
        << QStringList{"2024/5/14|1|1", "2024/05/14 |0|2"} << 2 << false;
}

void TestDayGrid::oneDoctorDayHoweverSpelt()
{
    QFETCH(QStringList, stored);
    QFETCH(int, places);
    QFETCH(bool, absent);
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    const QDate tuesday = kToday.addDays(1);
    execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 1 AND tymd = ?"), {Clinic::ymd(tuesday)});
    for (const QString& row : stored) {
        const QStringList v = row.split(QLatin1Char('|'));
        execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, closef, status, rsvmax) VALUES (1, ?, 0, ?, ?)"),
                {v.at(0), v.at(1).toInt(), v.at(2).toInt()});
    }
    const int slotCount = 6;
    const int open = absent ? 0 : slotCount * places;

    DayView one, all;
    QCOMPARE(buildView(one, 1, tuesday), -1);
    QCOMPARE(int(one.rows.size()), open);
    QCOMPARE(buildView(all, kAllDrId, tuesday), -1);
    QCOMPARE(int(all.rows.size()), open + slotCount);   // doctor 3's place beside

    SysOpeRec sysOpe;
    RsvWeekTable week;
    QCOMPARE(week.build(tuesday, 1, sysOpe), -1);
    int free = 0;
    for (int r = 1; r < week.maxRow(); ++r)
        free += week.cell(1, r).Kind == kCellFree ? 1 : 0;
    QCOMPARE(free, open);
    // The week of all: doctor 1's largest count of the week (2 on the other
    // days) and doctor 3's place.
    RsvWeekTable allWeek;
    QCOMPARE(allWeek.build(tuesday, kAllDrId, sysOpe), -1);
    QCOMPARE(allWeek.rsvMax(), std::max(places, 2) + 1);

    qint32 booked = 0;
    QCOMPARE(RsvBooking::fncDBGetRsvMaxx(Clinic::ymd(tuesday), 1, 0, booked), -1);
    QCOMPARE(int(booked), places);
}

// ---------------------------------------------------------------------------
// Bookings

void TestDayGrid::bookingsLandInTheirRows()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    // Doctor 3 in the second slot; doctor 1's three frames at place 2 from
    // 10:00, with doctor 3 booked at 10:30 between them in the all view.
    QCOMPARE(book(3, QStringLiteral("09:30"), 1, 1, Booking{5}), 1);
    QCOMPARE(book(1, QStringLiteral("10:00"), 3, 2, Booking{7, QStringLiteral("00000002")}), 3);
    QCOMPARE(book(3, QStringLiteral("10:30"), 1, 1, Booking{8}), 1);

    DayView all;
    QCOMPARE(buildView(all, kAllDrId), -1);
    QVERIFY(all.unplaced.isEmpty());
    auto rsvidAt = [&](int row) {
        const BookedFrame* b = all.bookingOf(row - 1);
        return b ? b->rsvid : 0;
    };
    QCOMPARE(rsvidAt(6), 5);   // 3 rows for the first slot, doctor 3 after doctor 1's two places
    QCOMPARE(rsvidAt(8), 7);
    QCOMPARE(rsvidAt(11), 7);
    QCOMPARE(rsvidAt(12), 8);
    QCOMPARE(rsvidAt(14), 7);
    const BookedFrame* first = all.bookingOf(7);
    QCOMPARE(first->startfText, QStringLiteral("0"));
    QCOMPARE(all.bookingOf(10)->startfText, QStringLiteral("1"));
    QCOMPARE(all.bookingOf(13)->startfText, QStringLiteral("1"));
    QCOMPARE(first->name, QStringLiteral("鈴木花子"));
    QCOMPARE(first->nextCare, QStringLiteral("検診"));
    QCOMPARE(first->nextTmin, QStringLiteral("90"));
    int booked = 0;
    for (int i = 0; i < all.rows.size(); ++i)
        booked += all.bookingOf(i) ? 1 : 0;
    QCOMPARE(booked, 5);

    // One doctor: the same booking in that doctor's own rows.
    DayView one;
    QCOMPARE(buildView(one, 1), -1);
    QCOMPARE(one.bookingOf(5)->rsvid, 7);  // 10:00 place 2: slot 3, second row
    QCOMPARE(one.bookingOf(9)->rsvid, 7);

    // Items: item 2 in the first slot lands in the second row.
    GfncDbDisconnect();
    KORVO_FRESH_DB(tdb2);
    QVERIFY(openClinic([](Clinic& c) { c.items(3).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(2, QStringLiteral("09:00"), 1, 1, Booking{9}), 1);
    DayView items;
    QCOMPARE(buildView(items, kAllDrId), -1);
    QCOMPARE(items.bookingOf(1)->rsvid, 9);
    QCOMPARE(m_boxes->shown().size(), 0);
}

// A name is one line of its row: a line break or control character inside
// it shows as a blank, a caller stored as a line break alone as a new patient.
void TestDayGrid::namesWithLineBreaksShowOnOneLine()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("15:00")); }));
    Booking caller{1, QStringLiteral("XXXXXXXX")};
    caller.fname = QStringLiteral("\n");
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, caller), 1);
    Booking named{2, QStringLiteral("XXXXXXXX")};
    named.fname = QStringLiteral("山本\r\n次郎\n");
    QCOMPARE(book(1, QStringLiteral("09:30"), 1, 1, named), 1);
    QCOMPARE(book(1, QStringLiteral("10:00"), 1, 1, Booking{3, QStringLiteral("00000001")}), 1);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET knjname = ? WHERE ptid = '00000001'"),
                    {QStringLiteral("山田\n太郎\u0007")});

    DayView v;
    QCOMPARE(buildView(v, 1), -1);
    QCOMPARE(v.bookingOf(0)->name, QStringLiteral("★ 新規患者"));
    QCOMPARE(v.bookingOf(1)->name, QStringLiteral("★ 山本 次郎"));
    QCOMPARE(v.bookingOf(2)->name, QStringLiteral("山田 太郎 "));
}

// Rows another program wrote without keys: the day's bookings and the main
// window's doctor list give them keys as they read them, and what each holds
// is the key as stored (what the check-in and the schedule compare).
void TestDayGrid::readersGiveKeys()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("15:00")); }));
    QCOMPARE(book(1, QStringLiteral("10:00"), 1, 1, Booking{3, QStringLiteral("00000001")}), 1);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = NULL"));
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drkey = NULL"));
    auto stored = [](const QString& sql) {
        const QString key = gadoCn->scalar(sql).toString();
        return GfncHoldsNothing(key) ? QStringLiteral("(none)") : key;
    };
    DayView v;
    QCOMPARE(buildView(v, 1), -1);
    QCOMPARE(v.bookings.size(), 1);
    QCOMPARE(v.bookings.first().ptKey, stored(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")));
    QCOMPARE(v.bookings.first().drKey, stored(QStringLiteral("SELECT drkey FROM DOCTOR WHERE drid = 1")));

    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drkey = NULL"));
    QComboBox list;
    GfncSetDrCombo(&list);
    const int at = list.findData(1);
    QVERIFY(at >= 0);
    QCOMPARE(list.itemData(at, kDrComboKeyRole).toString(),
             stored(QStringLiteral("SELECT drkey FROM DOCTOR WHERE drid = 1")));
}

void TestDayGrid::namesAndHiddenNumbers()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("15:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, Booking{1, QStringLiteral("XXXXXXXX")}), 1);
    Booking named{2, QStringLiteral("XXXXXXXX")};
    named.fname = QStringLiteral("山本");
    QCOMPARE(book(1, QStringLiteral("09:30"), 1, 1, named), 1);
    QCOMPARE(book(1, QStringLiteral("10:00"), 1, 1, Booking{3, QStringLiteral("00000099")}), 1);  // no patient row
    int rsvid = 10;
    for (const char* pseudo : {"ATCALL", "CNFRM", "GIDNCE", "RECALL", "CANCELL", ""}) {
        const QString start = GfncMinutesToTime(10 * 60 + 30 * (rsvid - 9));
        QCOMPARE(book(1, start, 1, 1, Booking{rsvid++, QString::fromLatin1(pseudo)}), 1);
    }

    DayView v;
    QCOMPARE(buildView(v, 1), -1);
    QCOMPARE(v.bookingOf(0)->name, QStringLiteral("★ 新規患者"));
    QCOMPARE(v.bookingOf(1)->name, QStringLiteral("★ 山本"));
    QCOMPARE(v.bookingOf(2)->name, QString());
    QCOMPARE(v.bookingOf(2)->ptid, QStringLiteral("00000099"));
    // Pseudo numbers and an empty number leave their frames free.
    for (int i = 3; i < v.rows.size(); ++i)
        QVERIFY2(!v.bookingOf(i), qPrintable(v.rows.at(i).stime));
    QCOMPARE(v.bookings.size(), 3);
    QVERIFY(v.unplaced.isEmpty());
}

void TestDayGrid::unplacedFrameNeverInAnotherRow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.items(3).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    // A frame of an item the settings no longer have, one after the hours,
    // and item 1 booked in the next slot.
    insertFrame(4, QStringLiteral("09:00"), QStringLiteral("09:30"), 1, Booking{20});
    insertFrame(1, QStringLiteral("12:00"), QStringLiteral("12:30"), 1, Booking{21});
    QCOMPARE(book(1, QStringLiteral("09:30"), 1, 1, Booking{22, QStringLiteral("00000002")}), 1);

    auto w = openWindow(kAllDrId);
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    // Row 4 is item 1 at 09:30 and shows its own booking only.
    QCOMPARE(cell(*w, frmMain::kColRsvId, 4), QStringLiteral("22"));
    QCOMPARE(cell(*w, frmMain::kColName, 4), QStringLiteral("鈴木花子"));
    QCOMPARE(column(*w, frmMain::kColRsvId).join(QString()), QStringLiteral("22"));
    // Each frame is reported once: the load showed item 1 (the frame after
    // the hours), the all view added the frame of item 4; later rebuilds stay
    // quiet.
    const auto reports = [&] {
        QStringList texts;
        for (const msgbox::Shown& s : m_boxes->shown()) {
            if (s.text.endsWith(QStringLiteral("(2273)")))
                texts << s.text;
        }
        return texts;
    };
    QCOMPARE(reports().size(), 2);
    QCOMPARE(reports().join(QString()).count(QStringLiteral("予約ID:21")), 1);
    QCOMPARE(reports().join(QString()).count(QStringLiteral("予約ID:20")), 1);
    QVERIFY(reports().first().contains(QStringLiteral("2024/05/13 12:00")));
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    GfncSetCboItemData(w->cboDispDoctor, 1);
    QCOMPARE(reports().size(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ?"),
                    {QStringLiteral("frmMain.fncSetRsvStat")})
                 .toInt(),
             2);
}

// ---------------------------------------------------------------------------
// The window

void TestDayGrid::itemNumbersWithAGap()
{
    // Items 1, 2 and 4: the doctor list, the rows of "all" and the frames name
    // the same three items, and a booking of item 4 shows in its row.
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(itemsWithAGap));
    QCOMPARE(book(4, QStringLiteral("09:30"), 2, 1, Booking{5}), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT drid) FROM RESERV WHERE tymd = ?"), {kTodayYmd}).toInt(), 3);

    auto w = openWindow(kAllDrId);
    QList<int> entries;
    for (int i = 0; i < w->cboDispDoctor->count(); ++i)
        entries << w->cboDispDoctor->itemData(i).toInt();
    std::sort(entries.begin(), entries.end());
    QCOMPARE(entries, (QList<int>{1, 2, 4, kAllDrId}));

    QCOMPARE(w->fncRedrawRsvStat(), -1);
    QCOMPARE(w->grdRsvStat->rowCount(), 18);
    QCOMPARE(column(*w, frmMain::kColDrId).mid(0, 6), (QStringList{"1", "2", "4", "1", "2", "4"}));
    QCOMPARE(column(*w, frmMain::kColTtno).mid(0, 3), (QStringList{"1", "1", "1"}));
    // 09:30 and 10:00 of item 4: rows 6 and 9.
    QCOMPARE(cell(*w, frmMain::kColName, 6), QStringLiteral("山田太郎"));
    QCOMPARE(cell(*w, frmMain::kColRsvId, 9), QStringLiteral("5"));
    QCOMPARE(column(*w, frmMain::kColRsvId).join(QString()), QStringLiteral("55"));
    QCOMPARE(m_boxes->shown().size(), 0);

    // One item alone: its own frames.
    GfncSetCboItemData(w->cboDispDoctor, 4);
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    QCOMPARE(w->grdRsvStat->rowCount(), 6);
    QCOMPARE(cell(*w, frmMain::kColRsvId, 2), QStringLiteral("5"));
}

void TestDayGrid::gridLayoutPainted()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 2).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    auto w = openWindow(1);
    const widgets::Grid& g = *w->grdRsvStat;
    QCOMPARE(g.colCount(), 14);
    QCOMPARE(g.text(1, 0), QStringLiteral("時間"));
    QCOMPARE(g.text(14, 0), QStringLiteral("時間帯Ｎｏ"));
    for (int c = 1; c <= 5; ++c)
        QVERIFY(g.colWidth(c) > 0);
    for (int c = 6; c <= 14; ++c)
        QCOMPARE(g.colWidth(c), 0);
    QVERIFY(!g.rowHeadersVisible());

    QCOMPARE(g.rowCount(), 12);
    QCOMPARE(column(*w, frmMain::kColTime).mid(0, 4), (QStringList{"09:00", "", "09:30", ""}));
    QCOMPARE(column(*w, frmMain::kColStime).mid(0, 3), (QStringList{"09:00", "09:00", "09:30"}));
    QCOMPARE(column(*w, frmMain::kColTtno).mid(0, 4), (QStringList{"1", "2", "1", "2"}));
    QCOMPARE(cell(*w, frmMain::kColYmd, 12), kTodayYmd);
    QCOMPARE(cell(*w, frmMain::kColMiniTime, 12), QStringLiteral("30"));
    QCOMPARE(cell(*w, frmMain::kColDrId, 12), QStringLiteral("1"));
    QCOMPARE(cell(*w, frmMain::kColBand, 12), QStringLiteral("0"));
    QCOMPARE(cell(*w, frmMain::kColRsvId, 12), QString());
    // Grey lines left and right of every cell, and under every slot.
    using widgets::BorderSide;
    for (int r = 1; r <= 12; ++r) {
        const widgets::BorderSides expected = r % 2 == 0 ? BorderSide::Left | BorderSide::Right | BorderSide::Bottom
                                                         : BorderSide::Left | BorderSide::Right;
        QCOMPARE(g.borders(3, r), expected);
        QCOMPARE(g.borders(14, r), expected);
    }
    QCOMPARE(g.cellType(frmMain::kColStatus, 5), widgets::CellType::Picture);
    QCOMPARE(g.backColor(1, 7), QColor(241, 233, 228));
    QCOMPARE(g.backColor(4, 7), QColor(253, 254, 233));
    QVERIFY(g.painting());
    QCOMPARE(m_boxes->shown().size(), 0);

    // No entry chosen: nothing changes.
    w->cboDispDoctor->setCurrentIndex(-1);
    QCOMPARE(w->fncRedrawRsvStat(), 0);
    QCOMPARE(g.rowCount(), 12);

    // An empty date box is set to today first.
    GfncSetCboItemData(w->cboDispDoctor, 1);
    w->cboDispYmd->clear();
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    QCOMPARE(w->PfncShownDay(), kToday);
    QCOMPARE(g.rowCount(), 12);
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::bookingColours()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    QCOMPARE(book(1, QStringLiteral("09:00"), 3, 1, Booking{7}), 3);
    Booking outside{8, QStringLiteral("00000002")};
    outside.gid = QStringLiteral("C");
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 2, outside), 2);

    auto w = openWindow(1);
    const widgets::Grid& g = *w->grdRsvStat;
    // Doctor 1's rows: 09:00 places 1 and 2, 09:30 places 1 and 2, 10:00 place 1.
    QCOMPARE(column(*w, frmMain::kColRsvId).mid(0, 6), (QStringList{"7", "8", "7", "8", "7", ""}));
    QCOMPARE(column(*w, frmMain::kColStartf).mid(0, 6), (QStringList{"0", "0", "1", "1", "1", ""}));
    QCOMPARE(column(*w, frmMain::kColPtid).mid(0, 2), (QStringList{"00000001", "00000002"}));
    QCOMPARE(column(*w, frmMain::kColName).mid(0, 3), (QStringList{"山田太郎", "鈴木花子", "山田太郎"}));
    QCOMPARE(cell(*w, frmMain::kColCare, 5), QStringLiteral("検診"));
    QCOMPARE(cell(*w, frmMain::kColTmin, 5), QStringLiteral("90"));

    struct Expect {
        int row;
        QColor back;
        QColor rowFore;
        QColor patientFore;
    };
    for (const Expect& e : {Expect{1, kFirstBack, Qt::black, Qt::black}, Expect{3, kNextBack, kGrey, kGrey},
                            Expect{5, kNextBack, kGrey, kGrey}, Expect{2, kFirstBack, Qt::black, QColor(0, 0, 255)},
                            Expect{4, kNextBack, kGrey, QColor(128, 128, 255)}}) {
        for (int c = 1; c <= 14; ++c)
            QCOMPARE(g.backColor(c, e.row), e.back);
        QCOMPARE(g.foreColor(1, e.row), e.rowFore);   // the time column keeps the row's colour
        for (int c = 2; c <= 6; ++c)
            QCOMPARE(g.foreColor(c, e.row), e.patientFore);
        QCOMPARE(g.foreColor(7, e.row), e.rowFore);
    }
}

void TestDayGrid::freedRowTakesDesignedColours()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 1, Booking{7, QStringLiteral("00000001"), kRsvCheckedIn}), 2);
    auto w = openWindow(1);
    const widgets::Grid& g = *w->grdRsvStat;
    QCOMPARE(g.backColor(2, 1), kFirstBack);
    QVERIFY(!g.picture(frmMain::kColStatus, 1).isNull());

    // The booking is deleted elsewhere; the next rebuild shows free rows.
    execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, status = 0 WHERE rsvid = 7"));
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    for (int r : {1, 2}) {
        QCOMPARE(g.backColor(1, r), QColor(241, 233, 228));
        for (int c = 2; c <= 5; ++c)
            QCOMPARE(g.backColor(c, r), QColor(253, 254, 233));
        QCOMPARE(g.foreColor(1, r), QColor(Qt::black));
        QCOMPARE(g.foreColor(3, r), QColor(Qt::black));
        QCOMPARE(cell(*w, frmMain::kColStatus, r), QString());
        QVERIFY(g.picture(frmMain::kColStatus, r).isNull());
    }
}

void TestDayGrid::statusMarks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 1, Booking{1, QStringLiteral("00000001"), kRsvCheckedIn}), 2);
    QCOMPARE(book(1, QStringLiteral("10:00"), 1, 1, Booking{2, QStringLiteral("00000002"), kRsvCancelled}), 1);
    QCOMPARE(book(1, QStringLiteral("10:30"), 1, 1, Booking{3}), 1);
    auto w = openWindow(1);
    const widgets::Grid& g = *w->grdRsvStat;
    QCOMPARE(column(*w, frmMain::kColStatus).mid(0, 4), (QStringList{"受付済", "受付済", "ｷｬﾝｾﾙ", ""}));
    QVERIFY(!g.picture(frmMain::kColStatus, 1).isNull());
    QVERIFY(!g.picture(frmMain::kColStatus, 2).isNull());
    QVERIFY(g.picture(frmMain::kColStatus, 3).isNull());
    QVERIFY(g.picture(frmMain::kColStatus, 4).isNull());
    // Both keep their booking colours.
    QCOMPARE(g.backColor(2, 1), kFirstBack);
    QCOMPARE(g.backColor(2, 3), kFirstBack);
}

void TestDayGrid::missingPictureShowsText()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, Booking{1, QStringLiteral("00000001"), kRsvCheckedIn}), 1);
    QTemporaryDir empty;
    GsubSetPictureFolder(empty.path());
    auto w = openWindow(1);
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    QCOMPARE(cell(*w, frmMain::kColStatus, 1), QStringLiteral("受付済"));
    QVERIFY(w->grdRsvStat->picture(frmMain::kColStatus, 1).isNull());
    QCOMPARE(cell(*w, frmMain::kColName, 1), QStringLiteral("山田太郎"));
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::absenceMovesLabelAndBorder()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) {
        c.doctor(1, 2).weekdays(QStringLiteral("09:00"), QStringLiteral("10:00"), QStringLiteral("14:00"),
                                QStringLiteral("15:00"));
    }));
    // Absent in the morning, but booked at 09:00 in the second place.
    execute(QStringLiteral("UPDATE DR_SCH SET status = 2 WHERE drid = 1 AND tymd = ?"), {kTodayYmd});
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 2, Booking{4}), 1);
    auto w = openWindow(1);
    const widgets::Grid& g = *w->grdRsvStat;
    QCOMPARE(g.rowCount(), 5);
    QCOMPARE(column(*w, frmMain::kColTime), (QStringList{"09:00", "14:00", "", "14:30", ""}));
    QCOMPARE(column(*w, frmMain::kColTtno), (QStringList{"2", "1", "2", "1", "2"}));
    QCOMPARE(cell(*w, frmMain::kColRsvId, 1), QStringLiteral("4"));
    using widgets::BorderSide;
    const widgets::BorderSides under = BorderSide::Left | BorderSide::Right | BorderSide::Bottom;
    QCOMPARE(g.borders(2, 1), under);  // the booked row alone closes its slot
    QCOMPARE(g.borders(2, 2), widgets::BorderSides(BorderSide::Left | BorderSide::Right));
    QCOMPARE(g.borders(2, 3), under);
    QCOMPARE(g.borders(2, 5), under);
}

void TestDayGrid::tips_data()
{
    QTest::addColumn<bool>("items");
    QTest::addColumn<int>("drid");      // the entry shown
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("broken");   // the stored names and number hold line breaks and a bell
    QTest::addColumn<QString>("tip");   // empty: no tip

    // Rows of doctor 1's view: 09:00 registered, 09:30 not yet registered, 10:00 free.
    QTest::newRow("free row") << false << 1 << 3 << false << "";
    QTest::newRow("registered, one doctor") << false << 1 << 1 << false << "";
    QTest::newRow("registered, all doctors") << false << kAllDrId << 1 << false << "医師氏名：山田";
    QTest::newRow("not registered, one doctor") << false << 1 << 2 << false
                                                << "医師氏名：山田  電話番号：03-1111-2222";
    QTest::newRow("not registered, all doctors")
        << false << kAllDrId << 3 << false << "医師氏名：山田  電話番号：03-1111-2222";
    QTest::newRow("registered, all items") << true << kAllDrId << 1 << false << "チェア名：チェア1";
    QTest::newRow("not registered, one item") << true << 1 << 2 << false
                                              << "チェア名：チェア1  電話番号：03-1111-2222";
    // A line break or a control character in a stored value is a blank: the
    // fields stay on one line.
    QTest::newRow("registered, all doctors, breaks") << false << kAllDrId << 1 << true << "医師氏名：山 田";
    QTest::newRow("not registered, one doctor, breaks")
        << false << 1 << 2 << true << "医師氏名：山 田  電話番号：03 1111-2222";
    QTest::newRow("registered, all items, breaks") << true << kAllDrId << 1 << true << "チェ ア名：チェ ア1";
    QTest::newRow("not registered, one item, breaks")
        << true << 1 << 2 << true << "チェ ア名：チェ ア1  電話番号：03 1111-2222";
}

void TestDayGrid::tips()
{
    QFETCH(bool, items);
    QFETCH(int, drid);
    QFETCH(int, row);
    QFETCH(bool, broken);
    QFETCH(QString, tip);

    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([&](Clinic& c) {
        if (items)
            c.items(1);
        else
            c.doctor(1, 1, QStringLiteral(" 山田 ")).doctor(2, 1);
        c.weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"));
    }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, Booking{1}), 1);
    Booking unregistered{2, QStringLiteral("XXXXXXXX")};
    unregistered.ftelno = QStringLiteral("03-1111-2222");
    QCOMPARE(book(1, QStringLiteral("09:30"), 1, 1, unregistered), 1);
    if (broken) {
        gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"),
                        {items ? QStringLiteral("チェ\r\nア1") : QStringLiteral("\n山\u0007田\n")});
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET ftelno = ? WHERE ptid = 'XXXXXXXX'"),
                        {QStringLiteral("03\n1111-2222")});
        if (items)
            gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {QStringLiteral("チェ\nア")});
    }

    auto w = openWindow(drid);
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    widgets::TextTip answer;
    w->grdRsvStat_TextTipFetch(3, row, answer);
    QCOMPARE(answer.show, !tip.isEmpty());
    QCOMPARE(answer.text, tip);
    if (answer.show) {
        QCOMPARE(answer.multiLine, 5);
        QCOMPARE(answer.width, 2000);
    }
    // The header row never asks.
    widgets::TextTip header;
    w->grdRsvStat_TextTipFetch(3, 0, header);
    QVERIFY(!header.show);
    QCOMPARE(m_boxes->shown().size(), 0);

    // Through the grid, with the designed look.
    if (!tip.isEmpty()) {
        QVERIFY(w->grdRsvStat->showTip(3, row, QPoint(10, 10)));
        QCOMPARE(w->grdRsvStat->tipText(), tip);
        QCOMPARE(w->grdRsvStat->tipDelay(), 1000);
        w->grdRsvStat->hideTip();
    }
}

// A name too long for its cell is given whole in the cell's tip, before
// the view's own fields; a cell that shows its text whole adds nothing.
void TestDayGrid::longNameWholeInTip()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) {
        c.doctor(1, 1, QStringLiteral("山田")).doctor(2, 1);
        c.weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"));
    }));
    const QString name = QStringLiteral("勅使河原　左衛門三郎之助右衛門太夫兵衛守");
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, Booking{1}), 1);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET knjname = ? WHERE ptid = '00000001'"),
                    {QStringLiteral("\n") + name});
    for (const int drid : {1, kAllDrId}) {
        auto w = openWindow(drid);
        QCOMPARE(w->fncRedrawRsvStat(), -1);
        int row = 0;
        for (int r = 1; r <= w->grdRsvStat->rowCount() && row == 0; ++r)
            row = cell(*w, frmMain::kColName, r) == name ? r : 0;
        QVERIFY2(row > 0, "the row of the booking");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(widgets::isCellClipped(*w->grdRsvStat, frmMain::kColName, row));
        const QString tip = drid == 1 ? name : name + QStringLiteral("  医師氏名：山田");
        widgets::TextTip answer;
        w->grdRsvStat_TextTipFetch(frmMain::kColName, row, answer);
        QVERIFY(answer.show);
        QCOMPARE(answer.text, tip);
        QVERIFY(w->grdRsvStat->showTip(frmMain::kColName, row, QPoint(10, 10)));
        QCOMPARE(w->grdRsvStat->tipText(), tip);
        w->grdRsvStat->hideTip();
        // The time beside it shows whole: the view's own tip alone.
        widgets::TextTip time;
        w->grdRsvStat_TextTipFetch(frmMain::kColTime, row, time);
        QCOMPARE(time.show, drid != 1);
        if (drid != 1)
            QCOMPARE(time.text, QStringLiteral("医師氏名：山田"));
        if (qEnvironmentVariableIsSet("KORVO_SHOTS") && drid == 1) {
            w->grdRsvStat->showTip(frmMain::kColName, row, w->grdRsvStat->mapToGlobal(QPoint(60, 40)));
            w->grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/daygrid.png"));
            w->grdRsvStat->tipLabel()->grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/daygrid-tip.png"));
            w->grdRsvStat->hideTip();
        }
    }
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::arrowKeys()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("10:30")); }));
    QCOMPARE(book(1, QStringLiteral("09:30"), 1, 1, Booking{3}), 1);
    auto w = openWindow(1);
    w->show();
    widgets::Grid& g = *w->grdRsvStat;
    g.setFocus();
    QVERIFY(g.selectRow(1));
    QVERIFY(!w->cmdRaiin->isEnabled());

    int key = Qt::Key_Up;
    w->grdRsvStat_KeyDown(key, 0);
    QCOMPARE(key, 0);   // consumed, nothing moves
    QCOMPARE(g.activeRow(), 1);

    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(g.activeRow(), 2);
    QCOMPARE(g.selectedRows(), QList<int>{2});
    QVERIFY(w->cmdRaiin->isEnabled());   // the booked row
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(g.activeRow(), 3);
    QVERIFY(!w->cmdRaiin->isEnabled());
    QTest::keyClick(&g, Qt::Key_Down);   // the last row: stays
    QCOMPARE(g.activeRow(), 3);
    key = Qt::Key_Down;
    w->grdRsvStat_KeyDown(key, 0);
    QCOMPARE(key, 0);
    QTest::keyClick(&g, Qt::Key_Up);
    QCOMPARE(g.activeRow(), 2);
    QVERIFY(w->cmdRaiin->isEnabled());

    // A click re-evaluates the button too.
    QVERIFY(g.selectRow(1));
    QVERIFY(w->cmdRaiin->isEnabled());   // not yet re-evaluated
    const QRect r = g.cellRect(2, 1);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.viewport()->mapFrom(&g, r.center()));
    QVERIFY(!w->cmdRaiin->isEnabled());
    // Other keys are the grid's.
    key = Qt::Key_Right;
    w->grdRsvStat_KeyDown(key, 0);
    QCOMPARE(key, int(Qt::Key_Right));
}

void TestDayGrid::largeDayRebuildsQuickly()
{
    // Ten doctors with three places each, 10-minute frames, 09:00-12:00 and
    // 14:00-18:00: 42 slots of 30 rows.
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) {
        c.frameCode(4).horizon(0).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"),
                                           QStringLiteral("18:00"));
        for (int d = 1; d <= 10; ++d)
            c.doctor(d, 3, QStringLiteral("医師%1").arg(d));
    }));
    // Every other place booked, in three-frame bookings.
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = drid * 1000 + ttno * 100, startf = 0, "
                           "nextcare = ?, nexttmin = 30 WHERE tymd = ? AND ttno <> 2"),
            {QStringLiteral("00000001"), QStringLiteral("定期検診"), kTodayYmd});

    auto w = openWindow(kAllDrId);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QElapsedTimer t;
    t.start();
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    w->grdRsvStat->repaint();
    const qint64 ms = t.elapsed();
    qInfo("1260-row day grid rebuilt and painted in %lld ms", ms);
    QCOMPARE(w->grdRsvStat->rowCount(), 1260);
    QCOMPARE(cell(*w, frmMain::kColRsvId, 1260), QStringLiteral("10300"));

    // A picture of the filled window, when asked for.
    const QString shot = qEnvironmentVariable("KORVO_DAYGRID_SHOT");
    if (!shot.isEmpty()) {
        execute(QStringLiteral("UPDATE RESERV SET startf = 1 WHERE tymd = ? AND stime > '09:00' AND stime < '09:30'"),
                {kTodayYmd});
        execute(QStringLiteral("UPDATE RESERV SET status = 1 WHERE tymd = ? AND drid = 1"), {kTodayYmd});
        execute(QStringLiteral("UPDATE RESERV SET gid = 'C' WHERE tymd = ? AND drid = 2"), {kTodayYmd});
        execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX', fname = NULL "
                               "WHERE tymd = ? AND drid = 3 AND ttno <> 2"),
                {kTodayYmd});
        QCOMPARE(w->fncRedrawRsvStat(), -1);
        w->grdRsvStat->selectRow(4);
        QVERIFY(w->grab().save(shot));
    }
}

// ---------------------------------------------------------------------------
// Check-in

void TestDayGrid::toggleWholeBooking()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    QCOMPARE(book(1, QStringLiteral("10:00"), 3, 2, Booking{7}), 3);
    QCOMPARE(book(3, QStringLiteral("10:30"), 1, 1, Booking{8, QStringLiteral("00000002")}), 1);
    auto w = openWindow(kAllDrId);
    widgets::Grid& g = *w->grdRsvStat;
    // Rows 8, 11 and 14 hold booking 7, row 12 booking 8 between them.
    QCOMPARE(cell(*w, frmMain::kColRsvId, 11), QStringLiteral("7"));
    QVERIFY(g.selectRow(11));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());

    const QStringList statusCells{"受付済", "", "", "受付済", "", "", "受付済"};
    for (int round = 1; round <= 2; ++round) {
        w->cmdRaiin->click();
        const bool in = round == 1;
        QCOMPARE(statusesOf(7), in ? QStringLiteral("1,1,1") : QStringLiteral("0,0,0"));
        QCOMPARE(statusesOf(8), QStringLiteral("0"));
        QStringList shown = column(*w, frmMain::kColStatus).mid(7, 7);
        QCOMPARE(shown, in ? statusCells : QStringList(7, QString()));
        for (int r : {8, 11, 14})
            QCOMPARE(g.picture(frmMain::kColStatus, r).isNull(), !in);
        QVERIFY(g.picture(frmMain::kColStatus, 12).isNull());
        QVERIFY(w->mCmdFlg.isEmpty());
    }

    // While another command holds the guard the button does nothing.
    w->mCmdFlg.append(frmMain::kCmdRsvRcpt);
    w->cmdRaiin_Click();
    QCOMPARE(statusesOf(7), QStringLiteral("0,0,0"));
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::toggleCancelledBooking()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 1, Booking{5, QStringLiteral("00000001"), kRsvCancelled}), 2);
    auto w = openWindow(1);
    QVERIFY(w->grdRsvStat->selectRow(2));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusesOf(5), QStringLiteral("0,0"));
    QCOMPARE(column(*w, frmMain::kColStatus).mid(0, 2), (QStringList{"", ""}));
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusesOf(5), QStringLiteral("1,1"));
    QCOMPARE(column(*w, frmMain::kColStatus).mid(0, 2), (QStringList{"受付済", "受付済"}));
    // A free row: nothing.
    QVERIFY(w->grdRsvStat->selectRow(3));
    QCOMPARE(w->fncCmdRaiin(), 0);
}

void TestDayGrid::failedUpdateChangesNothing()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("10:00"), 3, 1, Booking{7}), 3);
    // The last frame refuses any change.
    if (testsupport::engine() == db::Engine::SQLite) {
        execute(QStringLiteral("CREATE TRIGGER refuse_frame BEFORE UPDATE ON RESERV WHEN OLD.stime = '11:00' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    } else {
        execute(QStringLiteral("CREATE FUNCTION refuse_frame() RETURNS trigger AS $$ BEGIN "
                               "IF OLD.stime = '11:00' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
                               "LANGUAGE plpgsql"));
        execute(QStringLiteral("CREATE TRIGGER refuse_frame BEFORE UPDATE ON RESERV FOR EACH ROW "
                               "EXECUTE FUNCTION refuse_frame()"));
    }
    auto w = openWindow(1);
    QVERIFY(w->grdRsvStat->selectRow(3));   // 10:00, the first frame
    QCOMPARE(w->fncEnabledRaiin(), -1);
    w->cmdRaiin->click();
    QCOMPARE(statusesOf(7), QStringLiteral("0,0,0"));
    QCOMPARE(column(*w, frmMain::kColStatus).mid(2, 3), QStringList(3, QString()));
    QVERIFY(!gadoCn->inTransaction());
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY(m_boxes->lastText().endsWith(QStringLiteral("(2296)")));
    QVERIFY(w->mCmdFlg.isEmpty());
    // The log row survives the roll-back.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ?"),
                    {QStringLiteral("frmMain.fncCmdRaiin")})
                 .toInt(),
             1);
}

void TestDayGrid::buttonState()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, Booking{1}), 1);
    QCOMPARE(book(1, QStringLiteral("09:00"), 1, 1, Booking{2}, 30, kToday.addDays(1)), 1);
    auto w = openWindow(1);
    widgets::Grid& g = *w->grdRsvStat;

    // Today, a booked row.
    QVERIFY(g.selectRow(1));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    // A free row.
    QVERIFY(g.selectRow(2));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(!w->cmdRaiin->isEnabled());
    // Another day, on a booked row.
    w->PsubSetShownDay(kToday.addDays(1));
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    QVERIFY(g.selectRow(1));
    QCOMPARE(cell(*w, frmMain::kColRsvId, 1), QStringLiteral("2"));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(!w->cmdRaiin->isEnabled());
    QCOMPARE(w->fncCmdRaiin(), 0);
    QCOMPARE(statusesOf(2), QStringLiteral("0"));
    // Today again, after today's closing.
    w->PsubSetShownDay(kToday);
    QCOMPARE(w->fncRedrawRsvStat(), -1);
    QVERIFY(g.selectRow(1));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {kTodayYmd});
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(!w->cmdRaiin->isEnabled());
}

void TestDayGrid::toggleRechecksTheDay()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 1, Booking{1}), 2);
    auto w = openWindow(1);
    QVERIFY(w->grdRsvStat->selectRow(1));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());

    // Another desk closes today while the button stands enabled.
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {kTodayYmd});
    w->cmdRaiin->click();
    QCOMPARE(statusesOf(1), QStringLiteral("0,0"));
    QCOMPARE(cell(*w, frmMain::kColStatus, 1), QString());
    QVERIFY(!w->cmdRaiin->isEnabled());
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY(m_boxes->lastText().contains(QStringLiteral("受付／取消はできません")));

    // Midnight passes with the day still shown: yesterday is not today.
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = NULL"));
    QVERIFY(w->grdRsvStat->selectRow(1));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    Clock::set(QDateTime(kToday.addDays(1), QTime(0, 1)));
    QCOMPARE(w->fncCmdRaiin(), 0);
    QCOMPARE(statusesOf(1), QStringLiteral("0,0"));
    QCOMPARE(m_boxes->shown().size(), 2);

    // The step itself refuses a closed day, and frames that are not there
    // (yesterday's).
    const QList<RsvFrameKey> frames{{QStringLiteral("09:00"), 1, QStringLiteral("09:30")},
                                    {QStringLiteral("09:30"), 1, QStringLiteral("10:00")}};
    RsvCheckInCaller mainWindow;
    auto toggle = [&](const QDate& day, int status) {
        mainWindow.shownStatus = status == kRsvCheckedIn ? kRsvBooked : kRsvCheckedIn;
        return RsvBooking::toggleCheckIn(1, day.toString(QStringLiteral("yyyy/MM/dd")), QStringLiteral("00000001"), 1,
                                         frames, status, RsvShown{}, mainWindow);
    };
    QCOMPARE(toggle(kToday.addDays(-1), kRsvCheckedIn), kRsvChanged);
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {kTodayYmd});
    QCOMPARE(toggle(kToday, kRsvCheckedIn), 1);
    QCOMPARE(statusesOf(1), QStringLiteral("0,0"));
    // A lastday spelt "2024/5/13" closes today too; "2024/5/12" does not.
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {QStringLiteral("2024/5/13")});
    QCOMPARE(toggle(kToday, kRsvCheckedIn), 1);
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {QStringLiteral("2024/5/12")});
    QCOMPARE(toggle(kToday, kRsvCheckedIn), -1);
    QCOMPARE(statusesOf(1), QStringLiteral("1,1"));
    // One frame gone meanwhile: nothing changes.
    execute(QStringLiteral("UPDATE RESERV SET ptid = NULL WHERE rsvid = 1 AND stime = '09:30'"));
    QCOMPARE(toggle(kToday, kRsvBooked), kRsvChanged);
    QCOMPARE(frameStatus(1, QStringLiteral("09:00")), 1);
}

// ---------------------------------------------------------------------------
// A booking is its frames

void TestDayGrid::toggleByFrameKeys()
{
    // The outside system numbers its bookings itself: doctor 1's program
    // booking no. 5 shares its number with doctor 3's outside booking, two
    // outside bookings are numbered 0 and one has no number at all. Each
    // toggles alone, frame by frame.
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    Booking outside{5, QStringLiteral("00000002")};
    outside.gid = QStringLiteral("C");
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 1, Booking{5}), 2);
    QCOMPARE(book(3, QStringLiteral("09:00"), 2, 1, outside), 2);
    Booking zeroA{0, QStringLiteral("00000001")}, zeroB{0, QStringLiteral("00000002")};
    zeroA.gid = zeroB.gid = QStringLiteral("C");
    QCOMPARE(book(1, QStringLiteral("10:00"), 1, 1, zeroA), 1);
    QCOMPARE(book(1, QStringLiteral("10:30"), 1, 1, zeroB), 1);
    Booking none{0, QStringLiteral("00000002")};
    none.gid = QStringLiteral("C");
    QCOMPARE(book(3, QStringLiteral("11:00"), 2, 1, none), 2);
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, startf = NULL WHERE drid = 3 AND stime >= '11:00'"));

    auto statusOf = [](int drid, const QString& stime) {
        return scalar(QStringLiteral("SELECT status FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = 1"),
                      {drid, kTodayYmd, stime})
            .toInt();
    };
    auto w = openWindow(kAllDrId);
    widgets::Grid& g = *w->grdRsvStat;
    auto rowOf = [&](int drid, const QString& stime) {
        for (int r = 1; r <= g.rowCount(); ++r) {
            if (cell(*w, frmMain::kColDrId, r) == QString::number(drid) && cell(*w, frmMain::kColStime, r) == stime
                && cell(*w, frmMain::kColTtno, r) == QStringLiteral("1"))
                return r;
        }
        return -1;
    };

    // Doctor 1's booking no. 5, from its second frame: doctor 3's stays.
    QVERIFY(g.selectRow(rowOf(1, QStringLiteral("09:30"))));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusOf(1, QStringLiteral("09:00")), 1);
    QCOMPARE(statusOf(1, QStringLiteral("09:30")), 1);
    QCOMPARE(statusOf(3, QStringLiteral("09:00")), 0);
    QCOMPARE(statusOf(3, QStringLiteral("09:30")), 0);
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(3, QStringLiteral("09:30"))), QString());

    // The first booking numbered 0, not the one after it.
    QVERIFY(g.selectRow(rowOf(1, QStringLiteral("10:00"))));
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusOf(1, QStringLiteral("10:00")), 1);
    QCOMPARE(statusOf(1, QStringLiteral("10:30")), 0);
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(1, QStringLiteral("10:30"))), QString());

    // The booking without a number: the button is offered, both its frames
    // change, and back again.
    QVERIFY(g.selectRow(rowOf(3, QStringLiteral("11:30"))));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusOf(3, QStringLiteral("11:00")), 1);
    QCOMPARE(statusOf(3, QStringLiteral("11:30")), 1);
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(3, QStringLiteral("11:00"))), kStatusCheckedIn);
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusOf(3, QStringLiteral("11:00")), 0);
    QCOMPARE(statusOf(3, QStringLiteral("11:30")), 0);
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::toggleFromAStaleDay_data()
{
    QTest::addColumn<QString>("change");  // what another desk does after this desk read the day
    QTest::newRow("nothing: checked in whole") << QString();
    // A settings save splits the booking into 15-minute frames.
    QTest::newRow("15-minute frames saved") << QStringLiteral("split");
    // The outside system adds an 11:30 frame under the booking's number.
    QTest::newRow("frame added under its number") << QStringLiteral("added");
}

void TestDayGrid::toggleFromAStaleDay()
{
    // The day shows booking no. 7 at 10:30-11:30 as two 30-minute frames.
    // Another desk (a second connection) changes its frames; the check-in
    // from this desk's picture then changes all of the booking's frames or
    // none, says why (4974) and shows the day as it is now.
    QFETCH(QString, change);
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("10:30"), 2, 1, Booking{7}), 2);
    auto w = openWindow(1);
    widgets::Grid& g = *w->grdRsvStat;
    int row = -1;
    for (int r = 1; r <= g.rowCount() && row < 0; ++r)
        if (cell(*w, frmMain::kColStime, r) == QStringLiteral("10:30"))
            row = r;
    QVERIFY(g.selectRow(row));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    {
        db::Connection other;
        other.open(tdb.source());
        if (change == QLatin1String("split")) {
            other.execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 1 AND tymd = ? AND stime IN ('10:30', '11:00')"),
                          {kTodayYmd});
            for (int i = 0; i < 4; ++i)
                other.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, "
                                             "status, gid, nextcare, nexttmin) "
                                             "VALUES (1, ?, ?, ?, 1, '00000001', 7, ?, 0, 'G', '検診', 60)"),
                              {kTodayYmd, GfncMinutesToTime(630 + 15 * i), GfncMinutesToTime(645 + 15 * i),
                               i == 0 ? 0 : 1});
        } else if (change == QLatin1String("added")) {
            QCOMPARE(other.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 7, startf = NULL, "
                                                  "status = 0, gid = 'C', nexttmin = 30 WHERE drid = 1 AND tymd = ? "
                                                  "AND stime = '11:30' AND ttno = 1"),
                                   {kTodayYmd}),
                     1);
        }
    }
    const int frames = change == QLatin1String("split") ? 4 : change.isEmpty() ? 2 : 3;
    if (change.isEmpty()) {
        QCOMPARE(w->fncCmdRaiin(), -1);
        QCOMPARE(statusesOf(7), QStringLiteral("1,1"));
        QCOMPARE(cell(*w, frmMain::kColStatus, row), kStatusCheckedIn);
        QCOMPARE(m_boxes->shown().size(), 0);
        return;
    }
    QCOMPARE(w->fncCmdRaiin(), 0);
    QCOMPARE(statusesOf(7), QStringList(frames, QStringLiteral("0")).join(QLatin1Char(',')));
    // The refusal; then the day read again reports the 15-minute frames that
    // have no row of their own in a grid of 30-minute rows.
    const bool split = change == QLatin1String("split");
    QCOMPARE(m_boxes->shown().size(), split ? 2 : 1);
    const QString refusal = m_boxes->shown().first().text;
    QVERIFY2(refusal.startsWith(QStringLiteral("この予約は他の端末で削除または変更されているため、受付／取消できません。")),
             qPrintable(refusal));
    if (split)
        QVERIFY2(m_boxes->lastText().endsWith(QStringLiteral("(2273)")), qPrintable(m_boxes->lastText()));
    QVERIFY(!gadoCn->inTransaction());
    // The day read again: no row shows the booking checked in.
    for (const QString& status : column(*w, frmMain::kColStatus))
        QVERIFY(status.isEmpty());
    QVERIFY(w->mCmdFlg.isEmpty());
}

void TestDayGrid::toggleOfNumberGivenAway_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("box");  // the start of the refusal
    QTest::newRow("number given to another patient")
        << "patient" << "ID 00000001 は、表示していた 山田太郎 様ではなくなっています";
    QTest::newRow("a stranger of her name without a key")
        << "stranger" << "ID 00000001 は、表示していた 山田太郎 様ではなくなっています";
    QTest::newRow("doctor number given to another") << "doctor" << "担当「山田」は、予約表に表示した後に";
    QTest::newRow("nobody shown under the number, registered since")
        << "nobody" << "ID 00000001 の予約は、表示した時には患者様が登録されていない ID でしたが";
}

// The day shows 山田太郎's booking at 10:30, written by the outside system
// without a booking number. Another desk (a second connection) deletes her,
// registers 別人花子 under 00000001 and the outside system books her on the
// same frame; or another program replaces her row by a stranger of the same
// name without her key; or doctor 1 is replaced by another; or the day showed
// the booking with no patient row under its number, and 別人花子 is
// registered and booked there the same way. The check-in from this desk's
// picture changes nothing, names the one shown, and shows the day as it is
// now.
void TestDayGrid::toggleOfNumberGivenAway()
{
    QFETCH(QString, change);
    QFETCH(QString, box);
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) {
        c.doctor(1, 1, QStringLiteral("山田")).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"));
    }));
    QCOMPARE(book(1, QStringLiteral("10:30"), 1, 1, Booking{7}), 1);
    execute(QStringLiteral("UPDATE RESERV SET rsvid = NULL, gid = 'C' WHERE ptid IS NOT NULL"));
    if (change == QLatin1String("nobody"))
        execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
    auto w = openWindow(1);
    widgets::Grid& g = *w->grdRsvStat;
    int row = -1;
    for (int r = 1; r <= g.rowCount() && row < 0; ++r)
        if (cell(*w, frmMain::kColStime, r) == QStringLiteral("10:30"))
            row = r;
    QVERIFY(g.selectRow(row));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    {
        db::Connection other;
        other.open(tdb.source());
        if (change == QLatin1String("doctor")) {
            other.execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"));
            other.execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) "
                                         "VALUES (1, '鈴木', 1, 1, 1, 1)"));
        } else {
            other.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL WHERE ptid = '00000001'"));
            other.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
            other.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00000001', ?)"),
                          {change == QLatin1String("stranger") ? QStringLiteral("山田太郎") : QStringLiteral("別人花子")});
            other.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', startf = 0, status = 0, gid = 'C' "
                                         "WHERE drid = 1 AND tymd = ? AND stime = '10:30' AND ttno = 1"),
                          {kTodayYmd});
        }
    }
    QCOMPARE(w->fncCmdRaiin(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '10:30'"),
                    {kTodayYmd})
                 .toInt(),
             0);
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY2(m_boxes->lastText().startsWith(box), qPrintable(m_boxes->lastText()));
    QVERIFY2(m_boxes->lastText().contains(QStringLiteral("受付／取消していません")), qPrintable(m_boxes->lastText()));
    QVERIFY(!gadoCn->inTransaction());
    for (const QString& status : column(*w, frmMain::kColStatus))
        QVERIFY(status.isEmpty());
    QVERIFY(w->mCmdFlg.isEmpty());
}

void TestDayGrid::toggleOnReadOnlySession()
{
    // A desk whose session takes no writes: the check-in's first statement
    // fails inside its transaction; the storage message comes after the
    // roll-back (a box inside it ends the test run), and nothing changes.
    if (testsupport::engine() != db::Engine::PostgreSQL)
        QSKIP("a read-only session is a PostgreSQL setting");
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic([](Clinic& c) { c.doctor(1, 1).weekdays(QStringLiteral("09:00"), QStringLiteral("12:00")); }));
    QCOMPARE(book(1, QStringLiteral("09:00"), 2, 1, Booking{4}), 2);
    auto w = openWindow(1);
    QVERIFY(w->grdRsvStat->selectRow(1));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    execute(QStringLiteral("SET default_transaction_read_only = on"));
    bool insideTransaction = true;
    m_boxes->onShown([&](const msgbox::Shown&) { insideTransaction = gadoCn->inTransaction(); });
    QCOMPARE(w->fncCmdRaiin(), 0);
    QVERIFY(!gadoCn->inTransaction());
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY2(m_boxes->lastText().contains(QStringLiteral("読み取り専用")), qPrintable(m_boxes->lastText()));
    QVERIFY(!insideTransaction);
    execute(QStringLiteral("SET default_transaction_read_only = off"));
    QCOMPARE(statusesOf(4), QStringLiteral("0,0"));
    QCOMPARE(column(*w, frmMain::kColStatus).mid(0, 2), QStringList(2, QString()));
}

void TestDayGrid::storedDaysNotZeroPadded()
{
    // Rows the program did not write: today's frames of doctor 3 dated
    // "2024/5/13" with a start of "9:00", a doctor day of another doctor
    // dated "2024/5/2" (which sorts after every padded day), and a lastday
    // of "2024/5/12". The window loads with its doctors and grid, shows the
    // booking in its row, and today's check-in is open.
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    QCOMPARE(book(3, QStringLiteral("09:00"), 2, 1, Booking{9}), 2);
    execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/5/13' WHERE drid = 3 AND tymd = ?"), {kTodayYmd});
    execute(QStringLiteral("UPDATE RESERV SET stime = '9:00' WHERE drid = 3 AND stime = '09:00' AND tymd = '2024/5/13'"));
    execute(QStringLiteral("UPDATE DR_SCH SET tymd = '2024/5/13' WHERE drid = 3 AND tymd = ?"), {kTodayYmd});
    execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) VALUES (1, '2024/5/2', 0, 0, 2)"));
    execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) VALUES (1, 'no day', 0, 0, 2)"));
    execute(QStringLiteral("UPDATE SYS_OPE SET lastday = '2024/5/12'"));

    auto w = openWindow(3);
    QVERIFY(w->cboDispDoctor->count() > 1);
    QCOMPARE(w->cboDispYmd->maxDate(), kToday.addDays(scalar(QStringLiteral("SELECT maxrsv FROM SYS_OPE")).toInt()));
    QCOMPARE(cell(*w, frmMain::kColRsvId, 1), QStringLiteral("9"));
    QCOMPARE(cell(*w, frmMain::kColRsvId, 2), QStringLiteral("9"));
    QVERIFY(w->grdRsvStat->selectRow(2));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusesOf(9), QStringLiteral("1,1"));
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestDayGrid::outsideSpellingsCheckedInWhole_data()
{
    QTest::addColumn<QString>("day");    // today as the outside system stores it
    QTest::addColumn<QString>("start");  // the booking's start, "09:00" or "10:00"
    QTest::addColumn<bool>("oneDigitHour");
    QTest::addColumn<bool>("seconds");
    QTest::addColumn<bool>("sqliteOnly");  // PostgreSQL's columns hold no blank after the day, no seconds
    QTest::newRow("2024/5/13, 9:00") << "2024/5/13" << "09:00" << true << false << false;
    QTest::newRow("2024/05/13 blank") << "2024/05/13 " << "09:00" << false << false << true;
    QTest::newRow("10:00:00") << "2024/05/13" << "10:00" << false << true << true;
    QTest::newRow("2024/5/13 blank, 9:00:00") << "2024/5/13 " << "09:00" << true << true << true;
}

void TestDayGrid::outsideSpellingsCheckedInWhole()
{
    // Doctor 3's two-frame booking of today with its day and times spelt as
    // the outside system writes them: the grid shows it in its two rows as
    // one booking, and the check-in takes both frames, with no word of
    // another desk.
    QFETCH(QString, day);
    QFETCH(QString, start);
    QFETCH(bool, oneDigitHour);
    QFETCH(bool, seconds);
    QFETCH(bool, sqliteOnly);
    if (sqliteOnly && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day and no seconds");
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    QCOMPARE(book(3, start, 2, 1, Booking{9}), 2);
    auto spell = [&](const QString& t) {
        return (oneDigitHour && t.startsWith(QLatin1Char('0')) ? t.mid(1) : t)
               + (seconds ? QStringLiteral(":00") : QString());
    };
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, etime, ttno FROM RESERV WHERE rsvid = 9"));
    QList<QVariantList> frames;
    while (q.next())
        frames.append({q.value(0), q.value(1), q.value(2)});
    QCOMPARE(frames.size(), 2);
    for (const QVariantList& f : frames)
        execute(QStringLiteral("UPDATE RESERV SET tymd = ?, stime = ?, etime = ? WHERE drid = 3 AND tymd = ? "
                               "AND stime = ? AND ttno = ?"),
                {day, spell(f.at(0).toString()), spell(f.at(1).toString()), kTodayYmd, f.at(0), f.at(2)});
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE rsvid = 9 AND tymd = ?"), {day}).toInt(), 2);

    DayView view;
    QCOMPARE(buildView(view, 3), -1);
    const QString second = GfncMinutesToTime(GfncTimeToMinutes(start) + 30);
    QCOMPARE(bookingsOf(view), QStringList{spell(start) + "/1+" + spell(second) + "/1"});

    auto w = openWindow(3);
    int first = 0;
    for (int r = 1; r <= w->grdRsvStat->rowCount() && !first; ++r)
        if (cell(*w, frmMain::kColStime, r) == start && cell(*w, frmMain::kColRsvId, r) == QStringLiteral("9"))
            first = r;
    QVERIFY(first > 0);
    QCOMPARE(cell(*w, frmMain::kColRsvId, first + 1), QStringLiteral("9"));
    QVERIFY(w->grdRsvStat->selectRow(first + 1));
    QCOMPARE(w->fncEnabledRaiin(), -1);
    QVERIFY(w->cmdRaiin->isEnabled());
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusesOf(9), QStringLiteral("1,1"));
    QCOMPARE(m_boxes->shown().size(), 0);
}

KORVO_TEST_MAIN(TestDayGrid)
#include "tst_daygrid.moc"

// ---------------------------------------------------------------------------
// The outside system's frames (startf Null)

void TestDayGrid::outsideFramesRead_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("bookings");
    QTest::addColumn<QStringList>("startfCells");

    QTest::newRow("two numberless frames")
        << QStringList{"10:00/1 1 0 - - 60", "10:30/1 1 0 - - 60"} << QStringList{"10:00/1+10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("two numberless frames, no length")
        << QStringList{"10:00/1 1 0 - - -", "10:30/1 1 0 - - -"} << QStringList{"10:00/1+10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("two bookings of one patient side by side")
        << QStringList{"10:00/1 1 0 - - 30", "10:30/1 1 0 - - 30"} << QStringList{"10:00/1", "10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("a length that ends within the third frame")
        << QStringList{"10:00/1 1 0 - - 60", "10:30/1 1 0 - - 60", "11:00/1 1 0 - - 60"}
        << QStringList{"10:00/1+10:30/1", "11:00/1"} << QStringList{"", "", ""};
    QTest::newRow("two callers side by side")
        << QStringList{"10:00/1 X山田一郎 0 - - 30", "10:30/1 X鈴木花子 0 - - 30"} << QStringList{"10:00/1", "10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("two callers side by side, no length")
        << QStringList{"10:00/1 X山田一郎 0 - - -", "10:30/1 X鈴木花子 0 - - -"} << QStringList{"10:00/1", "10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("one caller, two frames")
        << QStringList{"10:00/1 X山田一郎 0 - - 60", "10:30/1 X山田一郎 0 - - 60"} << QStringList{"10:00/1+10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("one number across places")
        << QStringList{"10:00/1 1 0 80 0", "10:30/2 1 0 80 -"} << QStringList{"10:00/1+10:30/2"}
        << QStringList{"0", ""};
    QTest::newRow("one number across places, startf Null")
        << QStringList{"10:00/2 1 0 80 -", "10:30/1 1 0 80 -"} << QStringList{"10:00/2+10:30/1"}
        << QStringList{"", ""};
    QTest::newRow("checked in after a cancelled booking")
        << QStringList{"09:00/1 1 2 - -", "09:30/1 1 1 - -"} << QStringList{"09:00/1", "09:30/1"}
        << QStringList{"", ""};
    QTest::newRow("other place") << QStringList{"10:00/1 1 0 - -", "10:30/2 1 0 - -"}
                                 << QStringList{"10:00/1", "10:30/2"} << QStringList{"", ""};
    QTest::newRow("other patient") << QStringList{"10:00/1 1 0 - -", "10:30/1 2 0 - -"}
                                   << QStringList{"10:00/1", "10:30/1"} << QStringList{"", ""};
    QTest::newRow("a number and none") << QStringList{"10:00/1 1 0 9 -", "10:30/1 1 0 - -"}
                                       << QStringList{"10:00/1", "10:30/1"} << QStringList{"", ""};
    QTest::newRow("one number, three frames")
        << QStringList{"10:00/1 1 0 9 -", "10:30/1 1 0 9 -", "11:00/1 1 0 9 -"}
        << QStringList{"10:00/1+10:30/1+11:00/1"} << QStringList{"", "", ""};
    QTest::newRow("a slot between") << QStringList{"10:00/1 1 0 - -", "11:00/1 1 0 - -"}
                                    << QStringList{"10:00/1", "11:00/1"} << QStringList{"", ""};
    QTest::newRow("program booking") << QStringList{"10:00/1 1 0 7 0", "10:30/1 1 0 7 1"}
                                     << QStringList{"10:00/1+10:30/1"} << QStringList{"0", "1"};
    QTest::newRow("program frame after an outside one")
        << QStringList{"10:00/1 1 0 - -", "10:30/1 1 0 - 0"} << QStringList{"10:00/1", "10:30/1"}
        << QStringList{"", "0"};
    QTest::newRow("following frame without its first") << QStringList{"10:30/1 1 0 7 1"}
                                                       << QStringList{"(10:30/1)"} << QStringList{"1"};
}

void TestDayGrid::outsideFramesRead()
{
    // Doctor 1's frames as the outside system writes them: the day's reading
    // tells its bookings apart as the closing does, and the grid paints each
    // first frame as a first frame.
    QFETCH(QStringList, frames);
    QFETCH(QStringList, bookings);
    QFETCH(QStringList, startfCells);
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    for (const QString& f : frames)
        bookFrame(f);

    DayView view;
    QCOMPARE(buildView(view, 1), -1);
    QCOMPARE(bookingsOf(view), bookings);
    DayView all;
    QCOMPARE(buildView(all, kAllDrId), -1);
    QCOMPARE(bookingsOf(all), bookings);

    auto w = openWindow(1);
    const widgets::Grid& g = *w->grdRsvStat;
    for (int i = 0; i < frames.size(); ++i) {
        const QString at = frames.at(i).section(QLatin1Char(' '), 0, 0);
        int row = 0;
        for (int r = 1; r <= g.rowCount() && !row; ++r) {
            if (cell(*w, frmMain::kColStime, r) + QLatin1Char('/') + cell(*w, frmMain::kColTtno, r) == at)
                row = r;
        }
        QVERIFY2(row > 0, qPrintable(at));
        QCOMPARE(cell(*w, frmMain::kColStartf, row), startfCells.at(i));
        const bool first = bookings.contains(at) || std::any_of(bookings.begin(), bookings.end(), [&](const QString& b) {
                               return b.startsWith(at + QLatin1Char('+'));
                           });
        QCOMPARE(g.backColor(2, row), first ? kFirstBack : kNextBack);
        QCOMPARE(g.foreColor(2, row), first ? QColor(0, 0, 255) : QColor(128, 128, 255));
    }
}

void TestDayGrid::startsReadInTheirTimeOrder_data()
{
    QTest::addColumn<QString>("start");  // 09:30 as the outside system stores it
    QTest::newRow("9:30") << "9:30";
    QTest::newRow("9:30:00") << "9:30:00";
    QTest::newRow("0930") << "0930";
}

void TestDayGrid::startsReadInTheirTimeOrder()
{
    // Two bookings of doctor 1 at 09:30 and 10:00, the first start stored
    // otherwise: the day's frames come in the order of the times they mean,
    // not of their texts ("9:30" sorts after "10:00").
    QFETCH(QString, start);
    if (start.size() > 5 && testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's start column holds no seconds");
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    bookFrame(QStringLiteral("09:30/1 1 0 - - 30"));
    bookFrame(QStringLiteral("10:00/1 2 0 - - 30"));
    execute(QStringLiteral("UPDATE RESERV SET stime = ? WHERE drid = 1 AND tymd = ? AND stime = '09:30' AND ttno = 1"),
            {start, kTodayYmd});
    for (const int drid : {1, kAllDrId}) {
        DayView view;
        QCOMPARE(buildView(view, drid), -1);
        QCOMPARE(bookingsOf(view), (QStringList{start + QStringLiteral("/1"), QStringLiteral("10:00/1")}));
    }
}

void TestDayGrid::toggleOutsideBooking()
{
    // The outside system's 60-minute booking (two numberless frames, startf
    // Null) is checked in and back as one, from either frame; a checked-in
    // visit right after the same patient's cancelled booking is a booking of
    // its own; a frame of a booking that has no row (after the period's end)
    // changes with it.
    KORVO_FRESH_DB(tdb);
    QVERIFY(openClinic(twoDoctors));
    for (const QString& f : QStringList{"10:00/1 1 0 - - 60", "10:30/1 1 0 - - 60", "09:00/2 2 2 - -",
                                        "09:30/2 2 1 - -", "11:30/1 2 0 - - 60", "11:00/2 X山田一郎 0 - - -",
                                        "11:30/2 X鈴木花子 0 - - -"})
        bookFrame(f);
    execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, status, gid) "
                           "VALUES (1, ?, '12:00', '12:30', 1, '00000002', NULL, NULL, 0, 'C')"),
            {kTodayYmd});
    auto statusAt = [](const QString& stime, int ttno) {
        return scalar(QStringLiteral("SELECT status FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
                      {kTodayYmd, stime, ttno})
            .toInt();
    };
    auto w = openWindow(kAllDrId);
    widgets::Grid& g = *w->grdRsvStat;
    auto rowOf = [&](const QString& stime, int ttno) {
        for (int r = 1; r <= g.rowCount(); ++r) {
            if (cell(*w, frmMain::kColDrId, r) == QStringLiteral("1") && cell(*w, frmMain::kColStime, r) == stime
                && cell(*w, frmMain::kColTtno, r) == QString::number(ttno))
                return r;
        }
        return -1;
    };
    const int r1000 = rowOf(QStringLiteral("10:00"), 1);
    const int r1030 = rowOf(QStringLiteral("10:30"), 1);

    // From the second frame, in and back; the booking in between stays.
    for (int round = 1; round <= 2; ++round) {
        const bool in = round == 1;
        QVERIFY(g.selectRow(r1030));
        QCOMPARE(w->fncEnabledRaiin(), -1);
        QVERIFY(w->cmdRaiin->isEnabled());
        w->cmdRaiin->click();
        QCOMPARE(statusAt(QStringLiteral("10:00"), 1), in ? 1 : 0);
        QCOMPARE(statusAt(QStringLiteral("10:30"), 1), in ? 1 : 0);
        const QString mark = in ? kStatusCheckedIn : QString();
        QCOMPARE(cell(*w, frmMain::kColStatus, r1000), mark);
        QCOMPARE(cell(*w, frmMain::kColStatus, r1030), mark);
        QCOMPARE(g.picture(frmMain::kColStatus, r1000).isNull(), !in);
        QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(QStringLiteral("10:00"), 2)), QString());
    }

    // The checked-in visit after the cancelled booking goes back to booked
    // alone, and the cancelled one to booked alone.
    QVERIFY(g.selectRow(rowOf(QStringLiteral("09:30"), 2)));
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusAt(QStringLiteral("09:00"), 2), kRsvCancelled);
    QCOMPARE(statusAt(QStringLiteral("09:30"), 2), kRsvBooked);
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(QStringLiteral("09:00"), 2)), kStatusCancelled);
    QVERIFY(g.selectRow(rowOf(QStringLiteral("09:00"), 2)));
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusAt(QStringLiteral("09:00"), 2), kRsvBooked);
    QCOMPARE(statusAt(QStringLiteral("09:30"), 2), kRsvBooked);

    // Two callers side by side: checking the first in leaves the second.
    QVERIFY(g.selectRow(rowOf(QStringLiteral("11:00"), 2)));
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusAt(QStringLiteral("11:00"), 2), kRsvCheckedIn);
    QCOMPARE(statusAt(QStringLiteral("11:30"), 2), kRsvBooked);
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(QStringLiteral("11:30"), 2)), QString());

    // The frame after the period's end changes with its booking.
    QVERIFY(g.selectRow(rowOf(QStringLiteral("11:30"), 1)));
    QCOMPARE(w->fncCmdRaiin(), -1);
    QCOMPARE(statusAt(QStringLiteral("11:30"), 1), kRsvCheckedIn);
    QCOMPARE(statusAt(QStringLiteral("12:00"), 1), kRsvCheckedIn);

    // Another desk (its own connection) cancels that booking meanwhile: the
    // toggle, which this desk still shows as checked in, never writes it back
    // to booked, and the grid shows the cancellation.
    {
        auto desk = std::make_shared<db::Connection>();
        desk->open(gadoCn->source());
        desk->execute(QStringLiteral("UPDATE RESERV SET status = 2 WHERE drid = 1 AND tymd = ? AND ptid = '00000002' "
                                     "AND stime IN ('11:30', '12:00')"),
                      {kTodayYmd});
    }
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(QStringLiteral("11:30"), 1)), kStatusCheckedIn);
    QVERIFY(g.selectRow(rowOf(QStringLiteral("11:30"), 1)));
    QCOMPARE(w->fncCmdRaiin(), 0);
    QCOMPARE(statusAt(QStringLiteral("11:30"), 1), kRsvCancelled);
    QCOMPARE(statusAt(QStringLiteral("12:00"), 1), kRsvCancelled);
    QCOMPARE(cell(*w, frmMain::kColStatus, rowOf(QStringLiteral("11:30"), 1)), kStatusCancelled);

    // Another desk gives the second frame to another patient meanwhile:
    // nothing changes and the grid shows the day as it is.
    execute(QStringLiteral("UPDATE RESERV SET ptid = '00000002' WHERE drid = 1 AND tymd = ? AND stime = '10:30' "
                           "AND ttno = 1"),
            {kTodayYmd});
    QVERIFY(g.selectRow(r1000));
    QCOMPARE(w->fncCmdRaiin(), 0);
    QCOMPARE(statusAt(QStringLiteral("10:00"), 1), kRsvBooked);
    QCOMPARE(cell(*w, frmMain::kColPtid, r1030), QStringLiteral("00000002"));
    // The boxes: the report of the frame without a row, at the load, and
    // the two refusals, each saying why (as the week book says it): the
    // cancellation by name, then the change.
    QCOMPARE(m_boxes->shown().size(), 3);
    QVERIFY(m_boxes->shown().at(0).text.endsWith(QStringLiteral("(2273)")));
    QVERIFY2(m_boxes->shown().at(1).text.startsWith(QStringLiteral("この予約は他の端末で取り消されているため、受付／取消")),
             qPrintable(m_boxes->shown().at(1).text));
    QVERIFY2(m_boxes->shown().at(2).text.startsWith(QStringLiteral("この予約は他の端末で削除または変更されているため、受付／取消")),
             qPrintable(m_boxes->shown().at(2).text));
}
