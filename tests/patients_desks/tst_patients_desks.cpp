// Two desks at once on the patients: automatic numbers drawn by both, a
// number handed in by the book while the other desk draws, two imports at
// once, a typed number stored by another desk while an import's question is
// open, and the same patient deleted at both desks.
//
// The other desk is this test program started again as a process of its own
// (KORVO_TEST_DESK names its work), with its own main connection on the same
// database.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "common/sysope.h"
#include "patient/frmPtInfo.h"
#include "patient/ptDelete.h"
#include "patient/ptImport.h"
#include "patient/ptSave.h"
#include "platform/report/output.h"
#include "platform/text/codepage.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "tests/support/clinic.h"
#include "tests/support/heldwrite.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using testsupport::Clinic;

namespace {

const char* const kDeskVariable = "KORVO_TEST_DESK";
const char* const kGoVariable = "KORVO_TEST_GO";
const QDate kToday(2024, 5, 14);  // a Tuesday

// The patient deletion of the list's button, on the patient the list shows
// under ptid now.
ptdelete::Result deleteAsListed(const QString& ptid, int atrsvf = 0)
{
    return ptdelete::PfncDeletePatient(ptid, Clinic::patientName(ptid), QString(), atrsvf);
}

void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Writes the lines as a code page 932 file.
void writeCsv(const QString& path, const QStringList& lines)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (const QString& line : lines)
        f.write(text::toCp932(line) + "\r\n");
}

// Runs the import of the patient list's button on the file.
void runImport(const QString& path)
{
    ptimport::Import::fileChooser() = [path](QWidget*) { return path; };
    SysOpeRec sys;
    ptimport::Import import;
    import.cmdPtGet_Click(sys);
    ptimport::Import::fileChooser() = nullptr;
}

// ---- the other desk ----

// Waits until the test lets every desk go at once (the file kGoVariable names
// exists); without one, goes at once.
void waitForGo()
{
    const QString go = qEnvironmentVariable(kGoVariable);
    if (go.isEmpty())
        return;
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(go) && !deadline.hasExpired())
        QThread::msleep(2);
}

// The desk's work, "what,arg,...":
//   auto,N          N new patients numbered automatically: "saved <ptid>" or
//                   "result <n>" for each
//   book,FIRST,N    N new patients with the numbers FIRST, FIRST+1, ... handed
//                   in by the reservation book (mode 1)
//   import,PATH     the import of the file, every question answered Yes
//   delete,PTID     the deletion of the patient, every question answered Yes
// Then each box shown, "box <text>", and "done".
int runOtherDesk()
{
    const QStringList args = qEnvironmentVariable(kDeskVariable).split(QLatin1Char(','));
    Clock::set(QDateTime(kToday, QTime(10, 0)));
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1) {
        say(QStringLiteral("no connection"));
        return 1;
    }
    msgbox::Script script;
    for (int i = 0; i < 10; ++i)
        script.queue(6);
    say(QStringLiteral("ready"));
    waitForGo();
    const QString what = args.value(0);
    if (what == QLatin1String("auto") || what == QLatin1String("book")) {
        SysOpeRec sys;
        if (GfncGetSysOpe(sys, gadoCn) != -1) {
            say(QStringLiteral("no settings"));
            return 1;
        }
        patient::PtSave saver(sys);
        const bool book = what == QLatin1String("book");
        const int first = book ? args.value(1).toInt() : 0;
        const int n = args.value(book ? 2 : 1).toInt();
        for (int i = 0; i < n; ++i) {
            patient::PtInput in;
            in.knaname = book ? QStringLiteral("ﾖﾔｸ") : QStringLiteral("ｼﾞﾄﾞｳ");
            if (book)
                in.ptid = QStringLiteral("%1").arg(first + i, 8, 10, QLatin1Char('0'));
            const int r = saver.write(in, true);
            say(r == -1 ? QStringLiteral("saved ") + in.ptid : QStringLiteral("result %1 %2").arg(r).arg(in.ptid));
        }
    } else if (what == QLatin1String("import")) {
        runImport(args.value(1));
    } else if (what == QLatin1String("delete")) {
        const report::PreviewHook old = report::setPreviewHook([](const report::ReportDocument&) {
            say(QStringLiteral("preview"));
        });
        const ptdelete::Result r = deleteAsListed(args.value(1));
        report::setPreviewHook(old);
        say(QStringLiteral("deletion %1").arg(int(r)));
    }
    for (const msgbox::Shown& s : script.shown())
        say(QStringLiteral("box ") + QString(s.text).replace(QLatin1Char('\r'), QLatin1Char(' '))
                                          .replace(QLatin1Char('\n'), QLatin1Char(' ')));
    GfncDbDisconnect();
    say(QStringLiteral("done"));
    return 0;
}

// ---- the test's side ----

// Desks started together: each connects, says it is ready, and all of them
// begin at the same moment.
class Desks {
public:
    explicit Desks(const QStringList& works)
    {
        m_go = m_dir.filePath(QStringLiteral("go"));
        for (const QString& work : works) {
            auto* p = new QProcess;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kDeskVariable), work);
            env.insert(QString::fromLatin1(kGoVariable), m_go);
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(), {});
            m_desks.append(p);
        }
    }
    ~Desks()
    {
        for (QProcess* p : m_desks) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
            delete p;
        }
    }

    // Lets them go once all are ready; then the output of each, line by line.
    QList<QStringList> run()
    {
        go();
        return finish();
    }

    // Lets them go once all are ready, without waiting for their end.
    void go()
    {
        for (QProcess* p : m_desks) {
            QDeadlineTimer deadline(60000);
            while (!p->canReadLine() && !deadline.hasExpired() && p->state() != QProcess::NotRunning)
                p->waitForReadyRead(100);
            const QString first = QString::fromUtf8(p->readLine()).trimmed();
            if (first != QLatin1String("ready"))
                qWarning() << "a desk did not start:" << first;
        }
        QFile go(m_go);
        go.open(QIODevice::WriteOnly);
        go.close();
    }

    // Waits for their end; the output of each, line by line.
    QList<QStringList> finish()
    {
        QList<QStringList> out;
        for (QProcess* p : m_desks) {
            p->waitForFinished(180000);
            out << QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_go;
    QList<QProcess*> m_desks;
};

// One desk's work from start to end.
QStringList runDesk(const QString& work)
{
    Desks desk({work});
    return desk.run().value(0);
}

// The desks run with the program's own waiting time for a busy database, as
// at a clinic (the test databases wait a fifth of a second only).
void clinicWaits(const testsupport::TestDatabase& tdb)
{
    QSettings ini(tdb.iniFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("KORVO/BusyTimeout"), 5000);
    ini.sync();
}

bool buildClinic(int ptgettype, const QStringList& patients = {})
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    try {
        Clinic clinic;
        clinic.doctor(1, 1, QStringLiteral("院長")).set(QStringLiteral("Ptgettype"), ptgettype);
        for (const QString& ptid : patients)
            clinic.patient(ptid, QStringLiteral("患者") + ptid.right(2));
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

QString knjName(const QString& ptid)
{
    return gadoCn->scalar(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {ptid}).toString();
}

QStringList errorLog()
{
    QStringList rows;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT fname, errstr FROM ERR_LOG_GUI"));
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    return rows;
}

// The numbers a desk saved, and its other results.
void saved(const QStringList& lines, QStringList* numbers, QStringList* others)
{
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("saved ")))
            numbers->append(line.mid(6));
        else if (line.startsWith(QLatin1String("result ")))
            others->append(line);
    }
}

} // namespace

class TestPatientDesks : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::set(QDateTime(kToday, QTime(10, 0))); }
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        Clock::set({});
    }

    void automaticNumbersAtTwoDesks();
    void bookNumberWhileTheOtherDeskDraws();
    void twoAutomaticImports();
    void twoAutomaticImportsOfOneFile();
    void chartNumberStoredDuringImportQuestion_data();
    void chartNumberStoredDuringImportQuestion();
    void typedNumberStoredDuringImportQuestion_data();
    void typedNumberStoredDuringImportQuestion();
    void importOverwriteOfNumberGivenAway_data();
    void importOverwriteOfNumberGivenAway();
    void importKeysNumbersStoredDuringIt();
    void samePatientDeletedAtBothDesks();
    void bookingCommittedWhileDeleting();
    void deletionOfPatientGoneFromList();
    void numberGivenToAnotherWhileDeleting_data();
    void numberGivenToAnotherWhileDeleting();
    void keyedPatientWhileDeleting_data();
    void keyedPatientWhileDeleting();
    void addressSavedWhileAnImportRuns();
};

// 30 registrations at each desk at the same moment: every one saved, 60
// numbers, none twice.
void TestPatientDesks::automaticNumbersAtTwoDesks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1));
    clinicWaits(tdb);
    Desks desks({QStringLiteral("auto,30"), QStringLiteral("auto,30")});
    const QList<QStringList> out = desks.run();
    QStringList numbers, others;
    for (const QStringList& lines : out) {
        QVERIFY2(lines.contains(QStringLiteral("done")), qPrintable(lines.join(QLatin1Char('|'))));
        saved(lines, &numbers, &others);
    }
    QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char('|'))));
    QCOMPARE(numbers.size(), 60);
    QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), 60);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE knaname = 'ｼﾞﾄﾞｳ'")), 60);
    QCOMPARE(errorLog(), QStringList());
}

// One desk draws while the other stores the very numbers it would draw, handed
// in by the reservation book: every drawn number is saved, and a number the
// book hands in after the other desk drew it is refused as taken (100), never
// written over the other patient nor failed on the key.
void TestPatientDesks::bookNumberWhileTheOtherDeskDraws()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1));
    clinicWaits(tdb);
    Desks desks({QStringLiteral("auto,30"), QStringLiteral("book,1,30")});
    const QList<QStringList> out = desks.run();
    QStringList drawn, others, booked, refused;
    saved(out.value(0), &drawn, &others);
    saved(out.value(1), &booked, &refused);
    QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char('|'))));
    QCOMPARE(drawn.size(), 30);
    for (const QString& r : refused)
        QVERIFY2(r.startsWith(QLatin1String("result 100 ")), qPrintable(r));
    QCOMPARE(booked.size() + refused.size(), 30);
    for (const QString& ptid : drawn)
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT knaname FROM PATIENT WHERE ptid = ?"), {ptid}).toString(),
                 QStringLiteral("ｼﾞﾄﾞｳ"));
    for (const QString& ptid : booked)
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT knaname FROM PATIENT WHERE ptid = ?"), {ptid}).toString(),
                 QStringLiteral("ﾖﾔｸ"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 30 + booked.size());
    QCOMPARE(errorLog(), QStringList());
}

// Two imports of 300 lines under automatic numbering at the same moment, each
// of its own chart numbers: both complete, 600 new patients.
void TestPatientDesks::twoAutomaticImports()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001")}));
    clinicWaits(tdb);
    QTemporaryDir dir;
    QStringList works;
    for (const QString& name : {QStringLiteral("青木"), QStringLiteral("伊藤")}) {
        QStringList lines;
        const int first = works.isEmpty() ? 1 : 1001;
        for (int i = first; i < first + 300; ++i)
            lines << QStringLiteral("ﾔﾏﾀﾞ,%1,%2,1980/1/2,1 男,,,,").arg(name).arg(i);
        const QString path = dir.filePath(name + QStringLiteral(".csv"));
        writeCsv(path, lines);
        works << QStringLiteral("import,") + path;
    }
    Desks desks(works);
    const QList<QStringList> out = desks.run();
    for (const QStringList& lines : out)
        QVERIFY2(lines.contains(QStringLiteral("box 患者情報の取込が完了しました。 新規登録：300件　上書き：0件")),
                 qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE KnjName = ?"), {QStringLiteral("青木")}), 300);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE KnjName = ?"), {QStringLiteral("伊藤")}), 300);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 601);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid > '00000601'")), 0);
    QCOMPARE(errorLog(), QStringList());
}

// Two desks import one file of 100 lines under automatic numbering at the
// same moment. A chart number names one patient: 100 new patients, not 200.
// The desk that writes second is asked about every line, naming the patient
// the other desk stored under its chart number (found in its checks, or under
// the lock of the patient numbers when both checked first), and overwrites
// her at its Yes.
void TestPatientDesks::twoAutomaticImportsOfOneFile()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001")}));
    clinicWaits(tdb);
    QTemporaryDir dir;
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines << QStringLiteral("ﾔﾏﾀﾞ,山田,%1,1980/1/2,1 男,,,,").arg(i, 5, 10, QLatin1Char('0'));
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    writeCsv(path, lines);
    Desks desks({QStringLiteral("import,") + path, QStringLiteral("import,") + path});
    const QList<QStringList> out = desks.run();
    int asked = 0;
    int added = 0;
    for (const QStringList& said : out) {
        for (const QString& line : said) {
            if (line.startsWith(QStringLiteral("box カルテ番号「"))) {
                QVERIFY2(line.contains(QStringLiteral("登録済みの「山田（ﾔﾏﾀﾞ）」様（ID:")), qPrintable(line));
                ++asked;
            }
            if (line.contains(QStringLiteral("新規登録：100件　上書き：0件")))
                ++added;
            if (line.contains(QStringLiteral("新規登録：0件　上書き：100件")))
                ++added;
        }
    }
    QCOMPARE(asked, 100);
    QCOMPARE(added, 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 101);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT ChartNo) FROM PATIENT WHERE ChartNo IS NOT NULL")), 100);
    QCOMPARE(errorLog(), QStringList());
}

void TestPatientDesks::chartNumberStoredDuringImportQuestion_data()
{
    QTest::addColumn<int>("answer");      // to the question naming 井上
    QTest::addColumn<QString>("stored");  // the name under 00000009 afterwards
    QTest::newRow("overwrite her") << 6 << "伊藤";
    QTest::newRow("leave out the line") << 7 << "井上";
}

// Desk A imports under automatic numbering: the chart number of line 1 is
// held by 患者05 (A agrees to overwrite her), that of line 2 by nobody. While
// A's question is open desk B (a second connection) stores 井上 under line
// 2's chart number. A's write finds her under the lock of the patient numbers
// and asks about line 2 naming her and the line: Yes overwrites her, No
// leaves the line out and names it. Never two patients with one chart number.
void TestPatientDesks::chartNumberStoredDuringImportQuestion()
{
    QFETCH(int, answer);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000005")}));
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ChartNo = '   00005', knaname = 'ｶﾝｼﾞｬ' WHERE ptid = '00000005'"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    writeCsv(path, {QStringLiteral("ｱｵｷ,青木,00005,,2,,,,"), QStringLiteral("ｲﾄｳ,伊藤,00007,,2,,,,")});
    db::Connection deskB;
    deskB.open(tdb.source());
    msgbox::Script script({6, 6, answer});
    script.onShown([&](const msgbox::Shown& s) {
        if (s.text.startsWith(QStringLiteral("カルテ番号「00005」")))
            deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, ChartNo, KnjName, knaname) "
                                         "VALUES ('00000009', '   00007', '井上', 'ｲﾉｳｴ')"));
    });
    runImport(path);
    QCOMPARE(script.shown().size(), 4);
    QVERIFY2(script.shown().at(1).text.startsWith(
                 QStringLiteral("カルテ番号「00005」 は、登録済みの「患者05（ｶﾝｼﾞｬ）」様（ID:00000005）の番号です。")),
             qPrintable(script.shown().at(1).text));
    const QString again = script.shown().at(2).text;
    QVERIFY2(again.startsWith(QStringLiteral("カルテ番号「00007」 は、登録済みの「井上（ｲﾉｳｴ）」様（ID:00000009）の番号です。")),
             qPrintable(again));
    QVERIFY2(again.contains(QStringLiteral("2行目の「伊藤（ｲﾄｳ）」様の内容で")), qPrintable(again));
    QCOMPARE(knjName(QStringLiteral("00000005")), QStringLiteral("青木"));
    QCOMPARE(knjName(QStringLiteral("00000009")), stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ChartNo = '   00007'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 2);
    if (answer == 7)
        QVERIFY2(script.lastText().contains(QStringLiteral("2行目：カルテ番号「00007」は登録済み")),
                 qPrintable(script.lastText()));
    QCOMPARE(errorLog(), QStringList());
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatientDesks::typedNumberStoredDuringImportQuestion_data()
{
    QTest::addColumn<int>("answer");          // to the question about number 7
    QTest::addColumn<QStringList>("names");   // of 5, 7 and 8 afterwards
    QTest::newRow("overwrite") << 6 << QStringList{"青木", "伊藤", "上田"};
    QTest::newRow("leave out the line") << 7 << QStringList{"青木", "井上", "上田"};
    QTest::newRow("stop the import") << 2 << QStringList{"患者05", "井上", ""};
}

// Desk A imports typed numbers: 5 is stored (A agrees to overwrite it), 7 and
// 8 are new. While A's question is open, desk B imports 7. A's import then
// asks about 7 as a stored number and keeps its agreed overwrite and its new
// patients; nothing fails on the key.
void TestPatientDesks::typedNumberStoredDuringImportQuestion()
{
    QFETCH(int, answer);
    QFETCH(QStringList, names);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(2, {QStringLiteral("00000005")}));
    clinicWaits(tdb);
    QTemporaryDir dir;
    const QString mine = dir.filePath(QStringLiteral("a.csv"));
    writeCsv(mine, {QStringLiteral("ｱｵｷ,青木,5,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,7,,,,,,"),
                    QStringLiteral("ｳｴﾀﾞ,上田,8,,,,,,")});
    const QString theirs = dir.filePath(QStringLiteral("b.csv"));
    writeCsv(theirs, {QStringLiteral("ｲﾉｳｴ,井上,7,,2,,,,")});

    msgbox::Script script({6, answer});
    QStringList other;
    script.onShown([&](const msgbox::Shown&) {
        if (other.isEmpty())
            other = runDesk(QStringLiteral("import,") + theirs);
    });
    runImport(mine);

    QVERIFY2(other.contains(QStringLiteral("box 患者情報の取込が完了しました。 新規登録：1件　上書き：0件")),
             qPrintable(other.join(QLatin1Char('|'))));
    QStringList shown;
    for (const msgbox::Shown& s : script.shown())
        shown << s.text.left(11);
    QStringList expected{QStringLiteral("ID:00000005"), QStringLiteral("ID:00000007")};
    // Left out at the user's word, the line is counted in the closing box.
    if (answer == 6)
        expected << QStringLiteral("患者情報の取込が完了し");
    else if (answer == 7)
        expected << QStringLiteral("患者情報を取り込みまし");
    QCOMPARE(shown, expected);
    if (answer != 2)
        QVERIFY2(script.lastText().contains(answer == 6 ? QStringLiteral("新規登録：1件　上書き：2件")
                                                        : QStringLiteral("新規登録：1件　上書き：1件")),
                 qPrintable(script.lastText()));
    QCOMPARE((QStringList{knjName(QStringLiteral("00000005")), knjName(QStringLiteral("00000007")),
                          knjName(QStringLiteral("00000008"))}),
             names);
    QCOMPARE(errorLog(), QStringList());
    QVERIFY(!gadoCn->inTransaction());
}

void TestPatientDesks::importOverwriteOfNumberGivenAway_data()
{
    QTest::addColumn<QString>("nowName");   // who desk B puts under 00000005
    QTest::addColumn<int>("answer");        // to the question naming her
    QTest::addColumn<QString>("stored");    // the name under 00000005 afterwards
    QTest::newRow("another patient, overwritten when asked again") << "別人花子" << 6 << "青木";
    QTest::newRow("another patient, left out") << "別人花子" << 7 << "別人花子";
    QTest::newRow("another patient, import stopped") << "別人花子" << 2 << "別人花子";
    QTest::newRow("the same name without her key, left out") << "患者05" << 7 << "患者05";
}

// Desk A imports 青木 under the typed number 5, which 患者05 holds, and says
// Yes to overwriting her (message 46). While that question is open desk B (a
// second connection) deletes her and registers another patient under 5, or
// another program replaces her row by one of the same name without her key.
// A's Yes never writes over the new holder: the write finds her in its
// transaction and asks again, naming her; No leaves the line out and the
// closing box names it; Cancel stops the import with nothing written.
void TestPatientDesks::importOverwriteOfNumberGivenAway()
{
    QFETCH(QString, nowName);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(2, {QStringLiteral("00000005")}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    writeCsv(path, {QStringLiteral("ｱｵｷ,青木,5,,,,,,"), QStringLiteral("ｳｴﾀﾞ,上田,8,,,,,,")});
    db::Connection deskB;
    deskB.open(tdb.source());
    msgbox::Script script({6, answer, 1});
    script.onShown([&](const msgbox::Shown& s) {
        if (!s.text.startsWith(QStringLiteral("ID:00000005 は、登録済みの")))
            return;
        deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000005'"));
        deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES ('00000005', ?, 'ﾍﾞﾂｼﾞﾝ')"),
                      {nowName});
    });
    runImport(path);
    QVERIFY(script.shown().size() >= 2);
    const QString again = script.shown().at(1).text;
    QVERIFY2(again.startsWith(QStringLiteral("ID:00000005 は、上書きの確認の後に他の端末で「") + nowName
                              + QStringLiteral("（ﾍﾞﾂｼﾞﾝ）」様の番号になっています。")),
             qPrintable(again));
    QVERIFY2(again.contains(QStringLiteral("1行目の「青木（ｱｵｷ）」様の内容で")), qPrintable(again));
    QCOMPARE(knjName(QStringLiteral("00000005")), stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid = '00000005'")), 1);
    QCOMPARE(knjName(QStringLiteral("00000008")), answer == 2 ? QString() : QStringLiteral("上田"));
    if (answer == 7)
        QVERIFY2(script.lastText().contains(QStringLiteral("上書きの確認の後に他の端末で「") + nowName
                                            + QStringLiteral("」様に使われた番号です")),
                 qPrintable(script.lastText()));
    if (answer == 6)
        QVERIFY2(script.lastText().contains(QStringLiteral("新規登録：1件　上書き：1件")), qPrintable(script.lastText()));
    if (answer == 2)
        QCOMPARE(script.shown().size(), 2);
    QCOMPARE(errorLog(), QStringList());
    QVERIFY(!gadoCn->inTransaction());
}

// Desk A imports 青木 under 5 (stored, overwrite agreed) and 伊藤 under 7.
// While A's first question is open another program stores 井上 under 7
// without a key; A's write finds her and asks, and A agrees to overwrite her.
// While that question is open the program replaces her by another 井上, also
// without a key. The import gave the first 井上 her key before it read her,
// so the second one is asked about again, and left out.
void TestPatientDesks::importKeysNumbersStoredDuringIt()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(2, {QStringLiteral("00000005")}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    writeCsv(path, {QStringLiteral("ｱｵｷ,青木,5,,,,,,"), QStringLiteral("ｲﾄｳ,伊藤,7,,,,,,")});
    db::Connection other;
    other.open(tdb.source());
    const auto storeInoue = [&] {
        other.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000007'"));
        other.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES ('00000007', '井上', 'ｲﾉｳｴ')"));
    };
    msgbox::Script script({6, 6, 7, 1});
    script.onShown([&](const msgbox::Shown& s) {
        if (s.text.startsWith(QStringLiteral("ID:00000005 は、登録済みの"))
            || s.text.startsWith(QStringLiteral("ID:00000007 は、登録済みの")))
            storeInoue();
    });
    runImport(path);
    QStringList shown;
    for (const msgbox::Shown& s : script.shown())
        shown << s.text.left(26);
    QVERIFY2(shown.size() >= 3, qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY2(script.shown().at(2).text.startsWith(
                 QStringLiteral("ID:00000007 は、上書きの確認の後に他の端末で「井上（ｲﾉｳｴ）」様の番号になっています。")),
             qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(knjName(QStringLiteral("00000005")), QStringLiteral("青木"));
    QCOMPARE(knjName(QStringLiteral("00000007")), QStringLiteral("井上"));
    QCOMPARE(errorLog(), QStringList());
    QVERIFY(!gadoCn->inTransaction());
    other.close();
}

// Both desks delete the same patient, who has a coming booking. While A's
// question about the bookings is open, B deletes the patient. A is then told
// that the patient is gone: no empty list, nothing written.
void TestPatientDesks::samePatientDeletedAtBothDesks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001"), QStringLiteral("00000002")}));
    QCOMPARE(Clinic::generateFrames(kToday.addDays(-1)), -1);
    const QString tomorrow = Clinic::ymd(kToday.addDays(1));
    QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 1, startf = 0, firstf = 1 "
                                            "WHERE drid = 1 AND tymd = ? AND stime = '09:00'"),
                             {tomorrow}),
             1);
    clinicWaits(tdb);

    int previews = 0;
    const report::PreviewHook old = report::setPreviewHook([&](const report::ReportDocument&) { ++previews; });
    msgbox::Script script({6, 6});
    QStringList other;
    script.onShown([&](const msgbox::Shown& s) {
        if (s.text.startsWith(QStringLiteral("この患者には今後の予約があります")))
            other = runDesk(QStringLiteral("delete,00000001"));
    });
    const ptdelete::Result r = deleteAsListed(QStringLiteral("00000001"));
    report::setPreviewHook(old);

    // B deleted the patient and showed its list.
    QVERIFY2(other.contains(QStringLiteral("deletion %1").arg(int(ptdelete::Result::Deleted))),
             qPrintable(other.join(QLatin1Char('|'))));
    QVERIFY(other.contains(QStringLiteral("preview")));
    // A: told, no list.
    QCOMPARE(r, ptdelete::Result::Gone);
    QCOMPARE(previews, 0);
    QCOMPARE(script.shown().size(), 3);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("ID:00000001 の患者は、他の端末ですでに削除されています。")),
             qPrintable(script.lastText()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 1);
    QVERIFY(gadoCn->scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE drid = 1 AND tymd = ? AND stime = '09:00'"),
                           {tomorrow})
                .isNull());
    QCOMPARE(errorLog(), QStringList());
    QVERIFY(!gadoCn->inTransaction());
}

// Another desk books the patient while the deletion runs. Its booking
// writes the patient's row first, as the book does, and holds it: on
// PostgreSQL the deletion's transaction waits for it on that row, on SQLite
// the deletion's transaction begins after its commit. The booking the other
// desk was told is stored is then listed and released with the others, never
// released unlisted.
void TestPatientDesks::bookingCommittedWhileDeleting()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001")}));
    QCOMPARE(Clinic::generateFrames(kToday.addDays(-1)), -1);
    const QString tomorrow = Clinic::ymd(kToday.addDays(1));
    QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 1, startf = 0, firstf = 1 "
                                            "WHERE drid = 1 AND tymd = ? AND stime = '09:00'"),
                             {tomorrow}),
             1);
    clinicWaits(tdb);
    GfncDbDisconnect();
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    const db::DataSource source = gadoCn->source();
    const bool pg = source.engine == db::Engine::PostgreSQL;
    const qint64 deletingPid = pg ? gadoCn->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong() : 0;

    testsupport::HeldWrite other(source, deletingPid, [&](db::Connection& desk) {
        desk.execute(QStringLiteral("UPDATE PATIENT SET DrId = DrId WHERE ptid = '00000001'"));
        return desk.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 2, startf = 0, "
                                           "firstf = 1 WHERE drid = 1 AND tymd = ? AND stime = '10:00' "
                                           "AND ptid IS NULL"),
                            {tomorrow});
    });
    QList<report::ReportDocument> docs;
    const report::PreviewHook old = report::setPreviewHook([&](const report::ReportDocument& d) { docs.append(d); });
    msgbox::Script script({6, 6});
    const ptdelete::Result r = deleteAsListed(QStringLiteral("00000001"));
    report::setPreviewHook(old);
    other.join();
    QVERIFY(other.stored());
    if (pg)
        QCOMPARE(other.waits(), 1);   // the commit came while the deletion was running
    QCOMPARE(r, ptdelete::Result::Deleted);
    QCOMPARE(docs.size(), 1);
    QStringList times = docs.first().pages.first().texts(QStringLiteral("txtReserveTime"));
    times.removeAll(QString());
    QCOMPARE(times, (QStringList{QStringLiteral("2024年05月15日 09:00"), QStringLiteral("2024年05月15日 10:00")}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 0);
    QCOMPARE(errorLog(), QStringList());
}

// The list still shows a patient another desk has deleted: the delete button
// says so without a question about bookings, and the list is searched again.
void TestPatientDesks::deletionOfPatientGoneFromList()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001"), QStringLiteral("00000002")}));
    clinicWaits(tdb);
    frmPtInfo w;
    w.txtKnjName->setText(QStringLiteral("患者"));
    w.cmdSrchPt_Click();
    QCOMPARE(w.grdPtInfo->rowCount(), 2);
    QCOMPARE(w.grdPtInfo->text(1, 1), QStringLiteral("00000001"));

    const QStringList other = runDesk(QStringLiteral("delete,00000001"));
    QVERIFY2(other.contains(QStringLiteral("deletion %1").arg(int(ptdelete::Result::Deleted))),
             qPrintable(other.join(QLatin1Char('|'))));

    msgbox::Script script({6});
    w.grdPtInfo->setActiveCell(1, 1);
    w.cmdDelPt_Click();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.lastText().startsWith(QStringLiteral("ID:00000001 の患者は、他の端末ですでに削除されています。")));
    QCOMPARE(w.grdPtInfo->rowCount(), 1);
    QCOMPARE(w.grdPtInfo->text(1, 1), QStringLiteral("00000002"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 1);
    QCOMPARE(errorLog(), QStringList());
}

void TestPatientDesks::numberGivenToAnotherWhileDeleting_data()
{
    QTest::addColumn<QString>("during");      // the start of the box on screen when desk B acts
    QTest::addColumn<bool>("otherPatient");   // B gives the number to another patient; else corrects the name
    QTest::addColumn<int>("boxes");
    QTest::newRow("number given to another while asked to delete")
        << QStringLiteral("ID:00000001の削除を行います") << true << 2;
    QTest::newRow("number given to another while asked about coming bookings")
        << QStringLiteral("この患者には今後の予約があります") << true << 3;
    // Another program replaces his row (read without a key, given one by the
    // list's read) by a stranger of his name without it.
    QTest::newRow("a stranger of his name without his key while asked about coming bookings")
        << QStringLiteral("この患者には今後の予約があります") << false << 3;
}

// The list shows 00000001 患者01 with a booking tomorrow. While a question of
// the deletion is on screen, desk B (a second connection) deletes him and
// registers 別人花子 under 00000001 with a booking of her own, or another
// program replaces his row by another 患者01 without his key. Yes deletes
// nothing: she, or the stranger, and the booking stay; the box names the number and the patient the list showed, and
// the list is searched again. From the list read again the deletion goes on.
void TestPatientDesks::numberGivenToAnotherWhileDeleting()
{
    QFETCH(QString, during);
    QFETCH(bool, otherPatient);
    QFETCH(int, boxes);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001"), QStringLiteral("00000002")}));
    QCOMPARE(Clinic::generateFrames(kToday.addDays(-1)), -1);
    const QString tomorrow = Clinic::ymd(kToday.addDays(1));
    QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 1, startf = 0, firstf = 1 "
                                            "WHERE drid = 1 AND tymd = ? AND stime = '09:00'"),
                             {tomorrow}),
             1);
    frmPtInfo w;
    w.txtKnjName->setText(QStringLiteral("患者"));
    w.cmdSrchPt_Click();
    QCOMPARE(w.grdPtInfo->text(2, 1), QStringLiteral("患者01"));

    const QString nowName = otherPatient ? QStringLiteral("別人花子") : QStringLiteral("患者01");
    const QString nowTime = otherPatient ? QStringLiteral("10:00") : QStringLiteral("09:00");
    msgbox::Script script({6, 6});
    script.onShown([&](const msgbox::Shown& s) {
        if (!s.text.startsWith(during))
            return;
        db::Connection deskB;
        deskB.open(tdb.source());
        if (otherPatient) {
            deskB.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, firstf = 0 "
                                         "WHERE ptid = '00000001'"));
            deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
            deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) "
                                         "VALUES ('00000001', '別人花子', 'ﾍﾞﾂｼﾞﾝﾊﾅｺ')"));
            deskB.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 5, startf = 0, firstf = 1 "
                                         "WHERE drid = 1 AND tymd = ? AND stime = '10:00'"),
                          {tomorrow});
        } else {
            deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
            deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00000001', '患者01')"));
        }
    });
    int previews = 0;
    const report::PreviewHook old = report::setPreviewHook([&](const report::ReportDocument&) { ++previews; });
    w.grdPtInfo->setActiveCell(1, 1);
    w.cmdDelPt_Click();
    QCOMPARE(script.shown().size(), boxes);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("ID 00000001 は、表示していた 患者01 様ではなくなっています")),
             qPrintable(script.lastText()));
    QVERIFY2(script.lastText().contains(QStringLiteral("削除していません")), qPrintable(script.lastText()));
    QCOMPARE(previews, 0);
    QCOMPARE(Clinic::patientName(QStringLiteral("00000001")), nowName);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001' AND tymd = ? AND stime = ?"),
                   {tomorrow, nowTime}),
             1);
    // The list is searched again: no row shows the number under the old name.
    if (otherPatient)
        QCOMPARE(w.grdPtInfo->text(1, 1), QStringLiteral("00000002"));
    else
        QCOMPARE(w.grdPtInfo->text(2, 1), nowName);
    QCOMPARE(errorLog(), QStringList());

    // Now the desk has read her: the deletion names her booking and goes on.
    script.onShown({});
    w.txtKnjName->setText(nowName);
    w.cmdSrchPt_Click();
    QCOMPARE(w.grdPtInfo->text(1, 1), QStringLiteral("00000001"));
    script.queue(6);
    script.queue(6);
    w.grdPtInfo->setActiveCell(1, 1);
    w.cmdDelPt_Click();
    report::setPreviewHook(old);
    QCOMPARE(previews, 1);
    QVERIFY(Clinic::patientName(QStringLiteral("00000001")).isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = '00000001'")), 0);
}

void TestPatientDesks::keyedPatientWhileDeleting_data()
{
    QTest::addColumn<bool>("samePerson");   // her name corrected (her key), or another patient of the same name
    QTest::newRow("another patient, the same name") << false;
    QTest::newRow("her name corrected") << true;
}

// The list shows 00000001 患者01, read with her key. While the deletion's
// question is open another desk gives her number to another patient of the
// same name (a key of her own), or corrects her name. The other patient is
// not deleted (told by number and name); the patient shown, her name
// corrected, is the one the question named and is deleted.
void TestPatientDesks::keyedPatientWhileDeleting()
{
    QFETCH(bool, samePerson);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001"), QStringLiteral("00000002")}));
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = 'key-01' WHERE ptid = '00000001'"));
    frmPtInfo w;
    w.txtKnjName->setText(QStringLiteral("患者"));
    w.cmdSrchPt_Click();
    QCOMPARE(w.grdPtInfo->text(2, 1), QStringLiteral("患者01"));
    msgbox::Script script({6, 6});
    script.onShown([&](const msgbox::Shown& m) {
        if (!m.text.startsWith(QStringLiteral("ID:00000001")))
            return;
        db::Connection deskB;
        deskB.open(tdb.source());
        if (samePerson) {
            deskB.execute(QStringLiteral("UPDATE PATIENT SET KnjName = '患者01子' WHERE ptid = '00000001'"));
        } else {
            deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"));
            deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, ptkey) "
                                         "VALUES ('00000001', '患者01', 'ｶﾝｼﾞｬ', 'key-other')"));
        }
    });
    w.grdPtInfo->setActiveCell(1, 1);
    w.cmdDelPt_Click();
    if (samePerson) {
        QVERIFY(Clinic::patientName(QStringLiteral("00000001")).isEmpty());
    } else {
        QVERIFY2(script.lastText().startsWith(QStringLiteral("ID 00000001 は、表示していた 患者01 様ではなくなっています")),
                 qPrintable(script.lastText()));
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString(),
                 QStringLiteral("key-other"));
    }
    QCOMPARE(errorLog(), QStringList());
}

namespace {

// Whether another connection's open transaction holds the lock of the patient
// numbers. PostgreSQL: the lock of the PT_ID row's update, as the server lists
// it. SQLite: a writer's transaction holds the database's one write lock, so
// the probe's own write transaction cannot begin.
bool numberLockHeldElsewhere(db::Connection& probe)
{
    if (probe.engine() == db::Engine::PostgreSQL)
        return probe
                   .scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                          "WHERE c.relname = 'pt_id' AND l.mode = 'RowExclusiveLock' AND l.granted "
                                          "AND l.pid <> pg_backend_pid() AND l.database = "
                                          "(SELECT oid FROM pg_database WHERE datname = current_database())"))
                   .toInt()
               > 0;
    try {
        probe.begin();
        probe.rollback();
        return false;
    } catch (const db::Error& e) {
        if (!e.busy())
            throw;
        return true;
    }
}

} // namespace

// Desk B imports 12,000 patients under automatic numbering: its transaction
// holds the lock of the patient numbers to its end. Meanwhile desk A saves
// the address of a patient already stored, as the registration window does,
// with the clinic's busy wait of 5 seconds.
// PostgreSQL: A's save does not wait for the lock; it is stored at once, while
// B's transaction is still open, and B's import completes.
// SQLite: a writer holds the database's one write lock to its end, so no
// other desk writes while the import's transaction is open; A's save waits
// for it and is stored once the import commits, or, when the import outlasts
// the wait, A is told busy (message 34) and nothing else. Either way no error
// is logged and the import completes.
void TestPatientDesks::addressSavedWhileAnImportRuns()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1, {QStringLiteral("00000001")}));
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET address = ? WHERE ptid = ?"),
                    {QStringLiteral("東京都千代田区"), QStringLiteral("00000001")});
    clinicWaits(tdb);
    QCOMPARE(GfncDbDisconnect(), -1);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);  // with the clinic's wait
    QTemporaryDir dir;
    QStringList lines;
    for (int i = 1; i <= 12000; ++i)
        lines << QStringLiteral("ﾔﾏﾀﾞ,山田%1,%1,1980/1/2,1 男,160-0023,東京都新宿区,03-1234-5678,").arg(i);
    const QString path = dir.filePath(QStringLiteral("patients.csv"));
    writeCsv(path, lines);

    db::DataSource probeSource = tdb.source();
    probeSource.busyTimeoutMs = 0;
    db::Connection probe;
    probe.open(probeSource);

    Desks importDesk({QStringLiteral("import,") + path});
    importDesk.go();
    QDeadlineTimer deadline(120000);
    while (!numberLockHeldElsewhere(probe) && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY2(!deadline.hasExpired(), "the import never took the lock of the patient numbers");

    SysOpeRec sys;
    QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
    patient::PtSave saver(sys);
    patient::PtInput in;
    in.ptid = QStringLiteral("00000001");
    in.knaname = QStringLiteral("ｶﾝｼﾞｬ");
    in.address = QStringLiteral("東京都港区");
    const QVariantMap changes{{QStringLiteral("address"), in.address}};
    const QVariantMap loaded{{QStringLiteral("address"), QStringLiteral("東京都千代田区")}};
    msgbox::Script script;
    QElapsedTimer timer;
    timer.start();
    const int result = saver.write(in, false, changes, loaded);
    const qint64 waited = timer.elapsed();
    const bool importStillOpen = numberLockHeldElsewhere(probe);

    const QStringList out = importDesk.finish().value(0);
    QVERIFY2(out.contains(QStringLiteral("box 患者情報の取込が完了しました。 新規登録：12000件　上書き：0件")),
             qPrintable(out.join(QLatin1Char('|'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT")), 12001);
    QCOMPARE(errorLog(), QStringList());
    const QString address =
        gadoCn->scalar(QStringLiteral("SELECT address FROM PATIENT WHERE ptid = ?"), {in.ptid}).toString();
    qInfo("address saved after %lld ms, result %d, import still open then: %d", waited, result, int(importStillOpen));
    if (testsupport::engine() == db::Engine::PostgreSQL) {
        QCOMPARE(result, -1);
        QCOMPARE(script.shown().size(), 0);
        QVERIFY2(waited < 2000, qPrintable(QString::number(waited)));
        QVERIFY(importStillOpen);
        QCOMPARE(address, QStringLiteral("東京都港区"));
    } else if (result == -1) {
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(address, QStringLiteral("東京都港区"));
    } else {
        QCOMPARE(result, 0);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().startsWith(QStringLiteral("他の端末で処理中のため")), qPrintable(script.lastText()));
        QCOMPARE(address, QStringLiteral("東京都千代田区"));
    }
    QVERIFY(!gadoCn->inTransaction());
}

// The test program, or the other desk of its tests.
KORVO_TEST_MAIN_WITH_DESK(TestPatientDesks, kDeskVariable, runOtherDesk)
#include "tst_patients_desks.moc"
