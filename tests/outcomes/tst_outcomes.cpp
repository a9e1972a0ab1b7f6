// What a desk is told of a save whose commit's answer never came back.
//
// PostgreSQL: each kind of save runs through a link that drops the desk's
// side right after the save's own COMMIT, the COMMIT carried to the server or
// not. With the server still there, what it did is read back, and the save
// is told as done or not done as it is. Refusing new connections from then
// on, the link makes that impossible: the desk is told exactly that, once, in
// a box that says the save could not be confirmed and names what to look at,
// never "busy, try again" (a second save could store it twice) nor a failure.
// Once the link is back, the database holds the save when the COMMIT reached
// the server and nothing when it did not: the outcome told as unknown was
// unknown. Only a cut's box speaks of a cut booking held on this desk.
//
// SQLite: a commit is a call into the library in the desk's own process, and
// its answer cannot be lost on the way: the same saves are stored, and no box
// speaks of an outcome not confirmed.

#include "calendar/holidayApply.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/keptfiles.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/mdlMemo.h"
#include "common/msgbox.h"
#include "common/pictures.h"
#include "common/sysope.h"
#include "mail/frmAcMlEdit.h"
#include "mail/frmMlSet.h"
#include "mail/frmRcLog.h"
#include "mail/mdlReCall.h"
#include "patient/ptDelete.h"
#include "patient/ptImport.h"
#include "patient/ptSave.h"
#include "reservation/booking.h"
#include "reservation/rsvCutKeep.h"
#include "schedule/frmDrInfoCal.h"
#include "settings/systemSave.h"
#include "platform/text/codepage.h"
#include "tests/support/clinic.h"
#include "tests/support/closinghost.h"
#include "tests/support/pgproxy.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>
#include <vector>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);      // a Monday
const QDate kDay = kToday.addDays(1);  // a working day with frames
const QString kNotConfirmed = QStringLiteral("記録されたかどうかを確かめられませんでした");
const QString kPtid = QStringLiteral("00000001");

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// The clinic: doctor 1 (two places) and 2, patient 00000001, frames from
// today on when asked, and the days before today closed in May's month.
void buildClinic(bool frames = true, const QDate& lastDay = kToday.addDays(-1))
{
    Clinic()
        .horizon(30)
        .lastDay(lastDay)
        .set(QStringLiteral("Lastym"), QStringLiteral("2024/05"))
        .set(QStringLiteral("Ptgettype"), 0)
        .doctor(1, 2, QStringLiteral("山田"))
        .doctor(2, 1, QStringLiteral("佐藤"))
        .patient(kPtid, QStringLiteral("歯科太郎"))
        .build();
    if (frames && Clinic::generateFrames(kToday) != -1)
        throw db::Error(QStringLiteral("frames not generated"));
}

// Patient 00000001's booking no. 9 on kDay, 10:00-11:00 on place 1.
void bookPatient()
{
    for (const auto& [stime, startf] : {std::pair{"10:00", 0}, std::pair{"10:30", 1}})
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = 9, startf = ?, status = 0, gid = 'G', "
                                       "nexttmin = 60 WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = 1"),
                        {kPtid, startf, ymd(kDay), QString::fromLatin1(stime)});
}

const QList<RsvFrameKey> kBooked{{QStringLiteral("10:00"), 1, QStringLiteral("10:30")},
                                 {QStringLiteral("10:30"), 1, QStringLiteral("11:00")}};

RsvBookingValues bookingAt(const QString& time)
{
    RsvBookingValues v;
    v.lngDrId = 1;
    v.strYmd = ymd(kDay);
    v.strTime = time;
    v.lngRsvFrm = 2;
    v.strPtid = kPtid;
    v.blnPtCompared = false;
    v.lngNextTmin = 60;
    return v;
}

QString patientKey()
{
    return gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = ?"), {kPtid}).toString();
}

// The first set-up of the settings window: one doctor, Monday to Saturday
// 09:00-11:00 on 30-minute frames.
settingsave::SystemInput firstSetup()
{
    settingsave::SystemInput in;
    in.knjName = QStringLiteral("さくら歯科");
    in.knaName = QStringLiteral("ｻｸﾗｼｶ");
    in.miniTimeIndex = 1;
    in.rsvBase = 0;
    in.maxDrNum = 10;
    in.list = {{{}, QStringLiteral("山田"), 1, 1}};
    while (in.list.size() < in.maxDrNum)
        in.list << settingsave::ListRow{};
    in.chairNum = 1;
    settingsave::WeekInput open;
    open.start1 = QStringLiteral("09:00");
    open.end1 = QStringLiteral("11:00");
    settingsave::WeekInput closed;
    closed.closed = true;
    closed.weeks = {true, true, true, true, true};
    in.week = {open, open, open, open, open, open, closed};
    in.care = {{QStringLiteral("検診"), QStringLiteral("30")}};
    return in;
}

// A patient file of one line for the import (numbers as the file gives them).
void importOneLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pt.csv"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw db::Error(QStringLiteral("no file"));
    f.write(text::toCp932(QStringLiteral("ｱｵｷ,青木,10,,,,,,")) + "\r\n");
    f.close();
    ptimport::Import::fileChooser() = [path](QWidget*) { return path; };
    SysOpeRec sys;
    ptimport::Import import;
    import.cmdPtGet_Click(sys);
    ptimport::Import::fileChooser() = nullptr;
}

// One kind of save: the clinic it needs (built directly), the save as the
// desk runs it, which of the COMMITs it sends is its own (a booking draws its
// number in a transaction of its own first), what its box names, and a query
// that gives 1 when the database holds the save, else 0.
struct SaveKind {
    const char* name;
    std::function<void()> fixture;
    std::function<void()> save;
    int nth;
    QString check;
    QString stored;
    bool cut = false;
};

const std::vector<SaveKind>& saveKinds()
{
    static const std::vector<SaveKind> kinds{
        {"a new patient", [] { buildClinic(false); },
         [] {
             SysOpeRec sys;
             GfncGetSysOpe(sys, gadoCn);
             patient::PtInput in;
             in.ptid = QStringLiteral("00000009");
             in.KnjName = QStringLiteral("新規花子");
             in.knaname = QStringLiteral("ｼﾝｷ ﾊﾅｺ");
             patient::PtSave(sys).write(in, true);
         },
         1, QStringLiteral("患者 ID 00000009 が登録された"),
         QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid = '00000009'")},
        {"a patient's change", [] { buildClinic(false); },
         [] {
             SysOpeRec sys;
             GfncGetSysOpe(sys, gadoCn);
             patient::PtInput in;
             in.ptid = kPtid;
             patient::PtSave(sys).write(in, false, {{QStringLiteral("KnjName"), QStringLiteral("歯科次郎")}},
                                        {{QStringLiteral("KnjName"), QStringLiteral("歯科太郎")}});
         },
         1, QStringLiteral("患者 ID 00000001 の患者情報を開き直し"),
         QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE KnjName = '歯科次郎'")},
        {"a patient's deletion", [] { buildClinic(false); },
         [] { ptdelete::PfncDeletePatient(kPtid, QStringLiteral("歯科太郎"), patientKey(), 0); }, 1,
         QStringLiteral("患者 ID 00000001 が削除された"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END FROM PATIENT WHERE ptid = '00000001'")},
        {"a patient file's import",
         [] {
             buildClinic(false);
             gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Ptgettype = 2"));
         },
         importOneLine, 1, QStringLiteral("ファイルの患者が登録されたかどうかを確かめてから"),
         QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE KnjName = '青木'")},
        {"a day's memo", [] { buildClinic(false); },
         [] {
             MemoRec box;
             box.memo = QStringLiteral("午後は往診");
             GfncSetMemoToDatabase(box, kDay);
         },
         1, QStringLiteral("2024/05/14 のメモ"), QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE memo = '午後は往診'")},
        {"the numbering of new patients", [] { buildClinic(false); },
         [] { GfncUpdtPtgettype(0, 1, gadoCn); }, 1, QStringLiteral("設定が保存されたかどうか"),
         QStringLiteral("SELECT COUNT(*) FROM SYS_OPE WHERE Ptgettype = 1")},
        {"the settings' first set-up",
         [] {
             gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = 6"));
             gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET priority = 0"));
         },
         [] { settingsave::SystemSave().save(firstSetup(), kToday); }, 1, QStringLiteral("設定が保存されたかどうか"),
         QStringLiteral("SELECT COUNT(*) FROM SYS_OPE WHERE dentname = 'さくら歯科'")},
        {"the clinic calendar", [] { buildClinic(); },
         [] {
             holiday::HolidayApply apply(kToday, {}, holiday::readWeek(*gadoCn));
             apply.apply({{kDay.addDays(7), holiday::kNationalHoliday, QStringLiteral("臨時")}}, [] { return 6; });
         },
         1, QStringLiteral("祝祭日・その他の設定が保存された"),
         QStringLiteral("SELECT COUNT(*) FROM HOLIDAY WHERE hymd = '2024/05/21'")},
        {"a doctor's schedule", [] { buildClinic(); },
         [] {
             frmDrInfoCal cal(1, QStringLiteral("山田"), 2);
             for (schedule::DrSchDay& d : cal.PVvarDrSch)
                 if (d.date() == kDay) {
                     d.status = 4;
                     d.startt[0] = QStringLiteral("10:00");
                     d.endt[0] = QStringLiteral("11:00");
                 }
             cal.cmdSet_Click();
         },
         1, QStringLiteral("山田 のスケジュールが保存された"),
         QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE drid = 1 AND tymd = '2024/05/14' AND status = 4")},
        {"a booking", [] { buildClinic(); },
         [] {
             qint32 id = 0;
             RsvBooking::fncDBInsReserve(bookingAt(QStringLiteral("14:00")), id);
         },
         2, QStringLiteral("2024/05/14 14:00 からの予約が入った"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) = 2 THEN 1 ELSE 0 END FROM RESERV WHERE ptid = '00000001'")},
        {"a booking's move",
         [] {
             buildClinic();
             bookPatient();
         },
         [] {
             qint32 id = 0;
             RsvBooking::fncDBMoveReserve(ymd(kDay), kBooked, 9, bookingAt(QStringLiteral("15:00")), id, RsvShown{});
         },
         2, QStringLiteral("予約が 2024/05/14 15:00 からに移った"),
         QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001' AND stime = '15:00'")},
        {"a booking's deletion",
         [] {
             buildClinic();
             bookPatient();
         },
         [] { RsvBooking::fncDBDelReserve(1, ymd(kDay), kPtid, 9, kBooked); }, 1,
         QStringLiteral("2024/05/14 10:00 からの予約が削除された"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END FROM RESERV WHERE ptid = '00000001'")},
        {"a booking's cut",
         [] {
             buildClinic();
             bookPatient();
         },
         [] {
             RsvKeptCut k;
             k.ptid = kPtid;
             k.ymd = ymd(kDay);
             k.stime = QStringLiteral("10:00");
             k.etime = QStringLiteral("11:00");
             k.cells = {RsvCellRec{}};
             k.cells.first().ptid = kPtid;
             RsvBooking::fncDBDelReserve(1, k.ymd, kPtid, 9, kBooked,
                                         [&](const QList<RsvFrameRow>& rows) { return RsvCutKeep::keep(k, rows); });
             RsvCutKeep::drop(k.id);
         },
         1, QStringLiteral("2024/05/14 10:00 からの予約が切り取られた"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END FROM RESERV WHERE ptid = '00000001'"), true},
        {"a check-in",
         [] {
             buildClinic();
             bookPatient();
         },
         [] { RsvBooking::toggleCheckIn(1, ymd(kDay), 9, 1, RsvShown{}); }, 1,
         QStringLiteral("2024/05/14 10:00 からの予約の受付が記録された"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) = 2 THEN 1 ELSE 0 END FROM RESERV WHERE ptid = '00000001' "
                        "AND status = 1")},
        {"the daily closing", [] { buildClinic(); },
         [] {
             testsupport::QuietClosingHost host;
             GfncGetSysOpe(host.settings, gadoCn);
             DailyClosing(host, DailyClosingProfile::mainWindow()).fncDaily(kToday);
         },
         1, QStringLiteral("2024/05/13 の日次締めが済んだ"),
         QStringLiteral("SELECT COUNT(*) FROM SYS_OPE WHERE lastday = '2024/05/13'")},
        {"the daily closing's undo", [] { buildClinic(true, kToday); },
         [] {
             testsupport::QuietClosingHost host;
             GfncGetSysOpe(host.settings, gadoCn);
             DailyClosing(host, DailyClosingProfile::mainWindow()).fncDailyCancel(kToday);
         },
         1, QStringLiteral("2024/05/13 の日次締めが取り消された"),
         QStringLiteral("SELECT CASE WHEN lastday = '2024/05/13' THEN 0 ELSE 1 END FROM SYS_OPE")},
        {"the frames of the horizon", [] { buildClinic(false); }, [] { GfncCrateReseave(kToday); }, 1,
         QStringLiteral("予約枠が作られた"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END FROM RESERV")},
        {"a mail list",
         [] {
             buildClinic(false);
             // The list shows her address as stored.
             gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'pt1@example.jp' WHERE ptid = ?"), {kPtid});
         },
         [] {
             GfncMakeBatch(1, {RecipientRow{kPtid, QStringLiteral("pt1@example.jp"), {}, {}, QStringLiteral("歯科太郎"),
                                            patientKey(), {}}},
                           nullptr, nullptr);
         },
         1, QStringLiteral("送信待ちに加わった"), QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000001'")},
        {"the mail settings",
         [] {
             buildClinic(false);
             gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Smtp = 'smtp.a.jp', myadd = 'clinic@example.jp', "
                                            "mailfooter = '署名A'"));
         },
         [] {
             frmMlSet w;
             w.txtMailFooter->setPlainText(QStringLiteral("署名B"));
             w.cmdSave_Click();
         },
         1, QStringLiteral("この画面を開き直し、設定が保存された"),
         QStringLiteral("SELECT COUNT(*) FROM SYS_OPE WHERE mailfooter = '署名B'")},
        {"a mail text", [] { buildClinic(false); },
         [] {
             frmAcMlEdit w;
             w.txtText1->setPlainText(QStringLiteral("本文B"));
             w.cmdSave_Click();
         },
         1, QStringLiteral("文面が保存された"), QStringLiteral("SELECT COUNT(*) FROM MAIL_MSG WHERE text1 = '本文B'")},
        {"the mail history's clearing",
         [] {
             buildClinic(false);
             gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, ptid, Connectf, ope, odate) "
                                            "VALUES ('2024/05/10 10:00:00', '00000001', 1, 3, '2024/05/10 10:00:00')"));
         },
         [] {
             frmRcLog w;
             w.cmdClear_Click();
         },
         1, QStringLiteral("送信履歴が消去された"),
         QStringLiteral("SELECT CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END FROM RC_LOG")},
    };
    return kinds;
}

// The boxes shown that were no question (a box with one button).
QStringList notices(const msgbox::Script& script)
{
    QStringList out;
    for (const msgbox::Shown& box : script.shown())
        if ((box.style & 0x0f) == 0)
            out << box.text;
    return out;
}

} // namespace

class TestOutcomes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
        static QTemporaryDir kept;
        GsubSetKeptFolder(kept.path());
    }
    void init() { Clock::set(QDateTime(kToday, QTime(18, 5))); }
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
        Clock::set(QDateTime());
    }

    void lostCommitAnswerToldAsNotConfirmed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("reachable");
        const bool postgres = testsupport::engine() == db::Engine::PostgreSQL;
        for (size_t i = 0; i < saveKinds().size(); ++i) {
            const QByteArray name = saveKinds()[i].name;
            if (!postgres) {
                QTest::newRow(name.constData()) << int(i) << true << true;
                continue;
            }
            for (const bool reachable : {false, true}) {
                const QByteArray after = reachable ? ", read back" : ", the server out of reach after";
                QTest::newRow((name + ", its COMMIT reached the server" + after).constData()) << int(i) << true << reachable;
                QTest::newRow((name + ", its COMMIT lost on the way" + after).constData()) << int(i) << false << reachable;
            }
        }
    }
    void lostCommitAnswerToldAsNotConfirmed()
    {
        QFETCH(int, kind);
        QFETCH(bool, reached);
        QFETCH(bool, reachable);
        const SaveKind& k = saveKinds()[size_t(kind)];
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(kConnect), -1);
        k.fixture();
        const bool postgres = tdb.source().engine == db::Engine::PostgreSQL;
        std::optional<testsupport::PgProxy> link;
        if (postgres) {
            link.emplace(tdb.serverSocket());
            QVERIFY(link->ok());
            QCOMPARE(GfncDbDisconnect(), -1);
            tdb.routeThrough(link->port());
            QCOMPARE(GfncDbConnect(kConnect), -1);
            link->dropAtCommit(k.nth, reached);
            if (!reachable)
                link->refuseAfterDrop();
        }
        QStringList told;
        {
            msgbox::Script answers({6, 6, 6, 6});
            k.save();
            told = notices(answers);
        }
        if (link)
            link->refuse(false);
        const QString all = told.join(QStringLiteral("\n----\n"));
        db::Connection direct;
        direct.open(tdb.source());
        const int stored = direct.scalar(k.stored).toInt();
        if (reachable) {
            // Done or not done, as the database holds it.
            QVERIFY2(!all.contains(kNotConfirmed), qPrintable(all));
            QCOMPARE(stored, reached ? 1 : 0);
            return;
        }
        QVERIFY(link->commits() >= k.nth);
        // One box, and it says what the desk is to look at.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(kNotConfirmed) && told.first().contains(k.check), qPrintable(all));
        QCOMPARE(told.first().contains(QStringLiteral("切り取った予約")), k.cut);
        // What the server did was indeed not known to the desk.
        QCOMPARE(stored, reached ? 1 : 0);
    }
};

KORVO_TEST_MAIN(TestOutcomes)
#include "tst_outcomes.moc"
