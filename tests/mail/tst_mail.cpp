// Patient mail: the mail texts and their byte counts, the mail server settings
// window, the composed mail, and sending through the send-out window to a small
// SMTP server of the test's own on 127.0.0.1.

#include "common/clock.h"
#include "common/collision.h"
#include "common/historyKeys.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "fakesmtp.h"
#include "mail/frmMlSet.h"
#include "mail/frmAcMlEdit.h"
#include "mail/frmMail.h"
#include "mail/frmRcLog.h"
#include "mail/frmRcMlEdit.h"
#include "mail/frmRcMain.h"
#include "mail/frmRcSrch.h"
#include "mail/mdlMail.h"
#include "mail/mdlReCall.h"
#include "windows/childwindows.h"
#include "main/frmMain.h"
#include "common/pictures.h"
#include "common/upgrade.h"
#include "settings/frmSystem.h"
#include "platform/db/connection.h"
#include "platform/db/datasource.h"
#include "platform/db/upgrade.h"
#include "platform/report/fonts.h"
#include "platform/smtp/smtp.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/entry.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"
#include "platform/widgets/textbox.h"
#include "tests/support/clinic.h"
#include "tests/support/fullfolder.h"
#include "tests/support/pgproxy.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QPushButton>
#include <QRawFont>
#include <QSlider>
#include <QSqlQuery>
#include <QSettings>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("s3cr3t-Pw!");
const QString kToday = QStringLiteral("2024/07/01");

int count(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

int logRows(const QString& code)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE ?"),
                 {QStringLiteral("%(") + code + QStringLiteral(")")});
}

// Every text the database holds in the tables the mail touches, joined.
QString everythingStored()
{
    QString all;
    for (const QString& table : {QStringLiteral("RC_LOG"), QStringLiteral("MAIL_LOG"), QStringLiteral("ERR_LOG_GUI"),
                                 QStringLiteral("OT_LIST"), QStringLiteral("OT_SET")}) {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT * FROM ") + table);
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                all += q.value(i).toString() + QLatin1Char('|');
    }
    return all;
}

// A clinic with three patients (or four) who take mail, and the mail settings
// pointing at the fake server.
void mailClinic(int port, bool auth, int patients = 3)
{
    testsupport::Clinic clinic;
    clinic.patient(QStringLiteral("00000001"), QStringLiteral("山田太郎"))
        .patient(QStringLiteral("00000002"), QStringLiteral("鈴木花子"))
        .patient(QStringLiteral("00000003"), QStringLiteral("佐藤次郎"));
    if (patients > 3)
        clinic.patient(QStringLiteral("00000004"), QStringLiteral("田中四郎"));
    for (int p = 5; p <= patients; ++p)
        clinic.patient(QStringLiteral("%1").arg(p, 8, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(p));
    clinic
        .set(QStringLiteral("Smtp"), QStringLiteral("127.0.0.1:%1").arg(port))
        .set(QStringLiteral("myadd"), QStringLiteral("clinic@example.jp"))
        .set(QStringLiteral("Pop"), auth ? QVariant(QStringLiteral("on")) : QVariant())
        .set(QStringLiteral("mluser"), auth ? QVariant(QStringLiteral("clinic")) : QVariant())
        .set(QStringLiteral("mlpwd"), auth ? QVariant(kPassword) : QVariant())
        .set(QStringLiteral("mlsvto"), 30000)
        .set(QStringLiteral("mailfooter"), QStringLiteral("テスト歯科\\n03-0000-0000"))
        .build();
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mltls = 0"));
    for (int i = 1; i <= patients; ++i)
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = ?, Outtype = 1, recallf = 1 WHERE ptid = ?"),
                        {QStringLiteral("pt%1@example.jp").arg(i), QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'))});
}

// A fresh database tdb this desk is connected to, a fake mail server named var
// started, and mailClinic() pointing at it without log-in; or the test fails.
#define KORVO_MAIL_DESK(var, patients)                                                                                 \
    KORVO_FRESH_DB(tdb);                                                                                               \
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);                                                         \
    FakeSmtp var;                                                                                                      \
    QVERIFY(var.start());                                                                                              \
    mailClinic(var.port(), false, patients)

// Desks of the data source (the ini file) wait for the write lock as long as
// a clinic's desks do (the data source's default), not the test databases'
// short wait: each loop takes the lock once per mail, and on a loaded machine
// another desk's turn can come later than a fifth of a second.
void waitAsAClinic(const QString& iniFile)
{
    QSettings settings(iniFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("KORVO/BusyTimeout"), db::DataSource().busyTimeoutMs);
}

// A fresh database tdb whose desks wait for the write lock as a clinic's do,
// this desk connected, a fake mail server named var answering the end of each
// mail's data after delayMs, and mailClinic() pointing at it; or the test fails.
#define KORVO_SLOW_MAIL_DESKS(var, patients, delayMs)                                                                  \
    KORVO_FRESH_DB(tdb);                                                                                               \
    waitAsAClinic(tdb.iniFile());                                                                                      \
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);                                                         \
    FakeSmtp var;                                                                                                      \
    var.setDelay(delayMs);                                                                                             \
    QVERIFY(var.start());                                                                                              \
    mailClinic(var.port(), false, patients)

// The name the recipient search shows for a number now (empty: none).
QString shownName(const QString& ptid)
{
    return gadoCn->scalar(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {ptid}).toString();
}

// The key the recipient search reads for a number now (empty: none).
QString shownKey(const QString& ptid)
{
    return gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = ?"), {ptid}).toString();
}

// A row of a desk's list as the recipient search shows it now.
RecipientRow listRow(const QString& ptid, const QString& tymd = {}, const QString& stime = {})
{
    return RecipientRow{ptid,
                        gadoCn->scalar(QStringLiteral("SELECT atmlad FROM PATIENT WHERE ptid = ?"), {ptid}).toString(),
                        tymd,
                        stime,
                        shownName(ptid),
                        shownKey(ptid), {}};
}

void fillRecipients(frmRcMain& w, const QStringList& ptids, const QString& rsvDate = {}, const QString& rsvTime = {})
{
    w.grdAtRcl->setRowCount(ptids.size());
    for (int r = 1; r <= ptids.size(); ++r) {
        w.grdAtRcl->setText(frmRcMain::kColPtid, r, ptids[r - 1]);
        w.grdAtRcl->setText(frmRcMain::kColName, r, shownName(ptids[r - 1]));
        w.grdAtRcl->setText(frmRcMain::kColKey, r, shownKey(ptids[r - 1]));
        w.grdAtRcl->setText(frmRcMain::kColMail, r, QStringLiteral("pt%1@example.jp").arg(ptids[r - 1].toInt()));
        w.grdAtRcl->setText(frmRcMain::kColRsvDate, r, rsvDate);
        w.grdAtRcl->setText(frmRcMain::kColRsvTime, r, rsvTime);
    }
}

// A booking of the patient on the day: one frame of doctor 1 from start to
// end (ten minutes when none is given) on a place of the patient's own.
void book(const QString& ptid, const QString& day, const QString& start, const QString& end = {})
{
    const int m = GfncStoredMinutes(start);
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, startf, status, gid) "
                                   "VALUES (1, ?, ?, ?, ?, ?, 0, 0, 'C')"),
                    {day, start, end.isEmpty() ? GfncMinutesToTime(m + 10) : end, ptid.right(2).toInt(), ptid});
}

// The moment a mail that went is stamped with (the entry's lastdail, the
// history's hdate): the desk's clock on SQLite, the database's on PostgreSQL,
// whose seconds a test cannot know (its day then): a condition on column, its
// value appended to params.
QString sentAtSql(const QString& column, const QString& deskMoment, QVariantList& params)
{
    if (gadoCn->engine() == db::Engine::SQLite) {
        params << deskMoment;
        return column + QStringLiteral(" = ?");
    }
    params << GfncDatabaseNow().toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" %");
    return column + QStringLiteral(" LIKE ?");
}

void chooseKind(frmRcMain& w, int msgid)
{
    w.cboRcType->setCurrentIndex(w.cboRcType->findData(QString::number(msgid)));
}

// This desk's send-out window with those patients listed, the kind chosen,
// and send pressed and confirmed; its boxes go to script.
void pressSend(msgbox::Script& script, const QStringList& ptids, int kind)
{
    frmRcMain w;
    fillRecipients(w, ptids);
    chooseKind(w, kind);
    script.queue(msgbox::Yes);
    w.cmdSendMail_Click();
}

QStringList statLines(const frmRcMain& w)
{
    QStringList lines;
    for (int i = 0; i < w.StatList->count(); ++i)
        lines << w.StatList->item(i)->text().mid(9);  // after "HH:MM:SS "
    return lines;
}

// What a strict mail reader makes of a mail: Python's email package with its
// current policy, when the machine has python3 (available false otherwise).
struct ReadBack {
    bool available = false;
    QString subject;
    QString messageId;
    QString charset;
    QString body;  // line breaks as CR LF
    QStringList defects;
};

ReadBack readMail(const QByteArray& data)
{
    static const char* const reader = R"(
import sys, json, email, email.policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.strict)
defects = [str(d) for d in m.defects]
for name in ('Date', 'From', 'To', 'Subject', 'Message-ID'):
    h = m[name]
    if h is None:
        defects.append('no ' + name)
    else:
        defects += [name + ': ' + str(d) for d in h.defects]
body = m.get_content().replace('\r\n', '\n').replace('\n', '\r\n')
json.dump({'subject': str(m['Subject']), 'messageId': str(m['Message-ID']),
           'charset': m.get_content_charset(), 'body': body, 'defects': defects}, sys.stdout)
)";
    ReadBack r;
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(reader)});
    if (!p.waitForStarted(10000))
        return r;
    p.write(data);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
        r.available = true;
        r.defects << QStringLiteral("reader failed");
        return r;
    }
    r.available = true;
    if (p.exitCode() != 0) {
        r.defects << QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.subject = o.value(QStringLiteral("subject")).toString();
    r.messageId = o.value(QStringLiteral("messageId")).toString();
    r.charset = o.value(QStringLiteral("charset")).toString();
    r.body = o.value(QStringLiteral("body")).toString();
    for (const QJsonValue& d : o.value(QStringLiteral("defects")).toArray())
        r.defects << d.toString();
    return r;
}

// ---------------------------------------------------------------------------
// A second desk: this test program started again with kDeskVariable set to
// "kind;delay;ptid,ptid,...[;yyyy/mm/dd;hh:mm]". It connects to the data source
// of the environment and opens the send-out window with those recipients (with
// that reservation day and time), prints "ready", waits for a line on its
// standard input and then for delay milliseconds, and presses send, answering
// Yes. It prints each status line as it appears ("live:"), then the text of its
// last box ("box:") and its status lines ("stat:"), one a line. Its clock stands at 2024/07/01 10:00, or at the moment
// kDeskNowVariable gives ("yyyy/MM/dd HH:mm").
const char* const kDeskVariable = "KORVO_TEST_MAIL_DESK";
const char* const kDeskNowVariable = "KORVO_TEST_MAIL_DESK_NOW";

// A desk keeps the records it cannot write in this folder (set by the tests).
const char* const kKeptVariable = "KORVO_TEST_MAIL_KEPT";

// Another program holding the database: "hold;ms" connects, prints "ready",
// waits for a line, then takes the write lock (SQLite) or locks the history
// and claim tables (PostgreSQL) in a transaction, prints "held", keeps it ms
// milliseconds, or until another line comes, and lets it go.
int holdDatabase(int ms)
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return 2;
    QTextStream out(stdout);
    out << "ready\n";
    out.flush();
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    gadoCn->begin();
    if (gadoCn->source().engine == db::Engine::PostgreSQL)
        gadoCn->execute(QStringLiteral("LOCK TABLE RC_LOG, MAIL_CLAIM IN ACCESS EXCLUSIVE MODE"));
    out << "held\n";
    out.flush();
    pollfd letGo{0, POLLIN, 0};
    ::poll(&letGo, 1, ms);
    gadoCn->rollback();
    GfncDbDisconnect();
    return 0;
}

// A process keeping records at once with another: "keep;n;tag" connects,
// prints "ready", waits for a line, then hands n mails over (patients tag1 to
// tagn) and keeps their outcomes, as the send does, each through the lock of
// the file.
int keepRecords(int n, const QString& tag)
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return 2;
    QTextStream out(stdout);
    out << "ready\n";
    out.flush();
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    int failed = 0;
    for (int i = 1; i <= n; ++i) {
        const QString who = tag + QString::number(i);
        gudtOtListKey = OtListKey{};
        gudtOtList = OtListRec{};
        gudtOtList.type = 3;
        gudtOtList.ptid = who;
        gudtPatient = PatientRec{};
        gudtPatient.KnjName = who;
        gudtRcLog = RcLogRec{QStringLiteral("2024/07/01 10:00:00"), QString(), who, 1, 3,
                             QStringLiteral("2024/07/01 10:00:00"), 1, who + QStringLiteral("@example.jp"), QString()};
        if (PfncHandOver() != -1 || PfncKeepOutcome(gudtRcLog) != -1)
            ++failed;
    }
    GfncDbDisconnect();
    return failed == 0 ? 0 : 3;
}

// The program starting on a desk's machine: "start" connects, prints
// "ready", waits for a line, loads the main window (which writes the records
// the machine keeps) and prints the text of every box it showed ("box:").
int startProgram()
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return 2;
    QTextStream out(stdout);
    out << "ready\n";
    out.flush();
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    msgbox::Script script;
    {
        frmMain main;
        main.Form_Load();
    }
    for (const msgbox::Shown& shown : script.shown())
        out << "box:" << QString(shown.text).replace(QLatin1Char('\r'), QLatin1Char(' ')) << "\n";
    out.flush();
    GfncDbDisconnect();
    return 0;
}

// A desk's send loop alone: "loop;kind;ptid,ptid,..." connects with its
// clock at the moment kDeskNowVariable gives, prints "ready", waits for a
// line and sends the pending entries of its day that those patients' rows
// name (as the search shows them now), then prints "sent:n".
int runLoop(int kind, const QStringList& ptids)
{
    const QDateTime now =
        QDateTime::fromString(qEnvironmentVariable(kDeskNowVariable), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    Clock::set(now);
    smtp::setConnectGuard([](const QString& host, int) { return host == QLatin1String("127.0.0.1"); });
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return 2;
    QList<RecipientRow> rows;
    for (const QString& ptid : ptids)
        rows << listRow(ptid);
    QTextStream out(stdout);
    out << "ready\n";
    out.flush();
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    SendTally tally;
    fncSendMail(kind, rows, &tally);
    out << "sent:" << tally.sent << "\n";
    out.flush();
    GfncDbDisconnect();
    return 0;
}

int runOtherDesk()
{
    const QStringList args = qEnvironmentVariable(kDeskVariable).split(QLatin1Char(';'));
    GsubSetKeptRecordsFolder(qEnvironmentVariable(kKeptVariable));
    if (args.size() == 3 && args.at(0) == QLatin1String("loop"))
        return runLoop(args.at(1).toInt(), args.at(2).split(QLatin1Char(',')));
    if (args.size() == 1 && args.at(0) == QLatin1String("start"))
        return startProgram();
    if (args.size() == 2 && args.at(0) == QLatin1String("hold"))
        return holdDatabase(args.at(1).toInt());
    if (args.size() == 3 && args.at(0) == QLatin1String("keep"))
        return keepRecords(args.at(1).toInt(), args.at(2));
    if (args.size() != 3 && args.size() != 5)
        return 2;
    const QDateTime now =
        QDateTime::fromString(qEnvironmentVariable(kDeskNowVariable), QStringLiteral("yyyy/MM/dd HH:mm"));
    Clock::set(now.isValid() ? now : QDateTime(QDate(2024, 7, 1), QTime(10, 0)));
    smtp::setConnectGuard([](const QString& host, int) { return host == QLatin1String("127.0.0.1"); });
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return 2;
    msgbox::Script script({msgbox::Yes});
    frmRcMain w;
    fillRecipients(w, args.at(2).split(QLatin1Char(',')), args.value(3), args.value(4));
    chooseKind(w, args.at(0).toInt());
    QTextStream out(stdout);
    // Each status line also as it appears ("live:").
    QObject::connect(w.StatList->model(), &QAbstractItemModel::rowsInserted, &w,
                     [&](const QModelIndex&, int first, int last) {
                         for (int i = first; i <= last; ++i)
                             out << "live:" << w.StatList->item(i)->text().mid(9) << "\n";
                         out.flush();
                     });
    out << "ready\n";
    out.flush();
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 2;
    QThread::msleep(args.at(1).toULong());
    w.cmdSendMail_Click();
    // Every box it showed, then the last alone.
    for (const msgbox::Shown& shown : script.shown())
        out << "boxes:" << QString(shown.text).replace(QLatin1Char('\r'), QLatin1Char(' ')) << "\n";
    out << "box:" << script.lastText().replace(QLatin1Char('\r'), QLatin1Char(' ')) << "\n";
    for (const QString& stat : statLines(w))
        out << "stat:" << stat << "\n";
    out.flush();
    GfncDbDisconnect();
    return 0;
}

// The folder the tests give every desk for the records it keeps.
QString& keptFolder()
{
    static QString folder;
    return folder;
}

// Reads a desk's output: the boxes its press showed (one a line; its last
// box when it printed no other) and its status lines.
void readDesk(QProcess& desk, QString& box, QStringList& stat)
{
    QStringList boxes;
    for (const QString& line : QString::fromUtf8(desk.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("boxes:")))
            boxes << line.mid(6);
        else if (line.startsWith(QStringLiteral("box:")))
            box = line.mid(4);
        else if (line.startsWith(QStringLiteral("stat:")))
            stat << line.mid(5);
    }
    if (!boxes.isEmpty())
        box = boxes.join(QLatin1Char('\n'));
}

// Every box the script has recorded, one a line: a press shows its count box
// and then the box naming whom it did not mail.
QString allShown(const msgbox::Script& script)
{
    QStringList texts;
    for (const msgbox::Shown& shown : script.shown())
        texts << shown.text;
    return texts.join(QLatin1Char('\n'));
}

// One line per history row of each patient: "ptid|ope|Connectf|note".
QStringList historyByPatient()
{
    QStringList rows;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid, ope, Connectf, rcnote FROM RC_LOG ORDER BY ptid, hdate"));
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString()}
                    .join(QLatin1Char('|'));
    return rows;
}

// The database's clock gone on by secs, as far as the claims tell: each
// claim's stamp put back by secs.
void ageClaims(int secs)
{
    const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    QList<QPair<QString, QString>> rows;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT entkey, cldate FROM MAIL_CLAIM"));
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    for (const auto& [key, at] : rows)
        gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ? WHERE entkey = ?"),
                        {QDateTime::fromString(at, format).addSecs(-secs).toString(format), key});
}

const QString kCutOffNote = QStringLiteral("送信中に中断されました（送信を確認できません）");

// What a desk's box says it sent itself: the count it names, or, for the plain
// "completed", every mail its status list shows.
int sentByBox(const QString& box, int sentLines)
{
    static const QRegularExpression own(QStringLiteral("この端末で送信：(\\d+)件"));
    if (const auto m = own.match(box); m.hasMatch())
        return m.captured(1).toInt();
    if (box.contains(QStringLiteral("メール送信が完了しました")))
        return sentLines;
    static const QRegularExpression counted(QStringLiteral("送信済み：(\\d+)件"));
    const auto m = counted.match(box);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Whether the process has ended (gone, or a zombie its parent has not yet
// reaped): asked from any thread, where QProcess cannot be.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return pid > 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

// Puts the program's clock back to the tests' 2024/07/01 10:00 however a test
// ends.
struct ClockBack {
    ~ClockBack() { Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 0))); }
};

// A desk retyping a box: a click into it, Ctrl+A, and the text from the
// keyboard (Japanese through the input method).
void retype(QWidget* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(box, text);
        return;
    }
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(box, &typed);
}

bool showActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// The patients 00000001 to 0000000n.
QStringList patientsUpTo(int n)
{
    QStringList ptids;
    for (int p = 1; p <= n; ++p)
        ptids << QStringLiteral("%1").arg(p, 8, 10, QLatin1Char('0'));
    return ptids;
}

// The outside system's recall batch (kind 1) with two entries of today for
// each patient listed, apart only by their recid.
void twoEntriesEach(const QStringList& ptids)
{
    gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus, rcmsgid) VALUES (3, 1, 0, 1)"));
    int recid = 900;
    for (const QString& ptid : ptids)
        for (int copy = 0; copy < 2; ++copy)
            gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                           "dailnum) VALUES (?, 1, 3, ?, ?, ?, 0, 1, 0)"),
                            {++recid, ptid, kToday, kToday});
}

// Whether a desk's boxes count the listed patients one figure each: the
// figures of the count boxes add up to the list, those of "completed" too,
// and no patient is named twice. A failure names what is wrong.
QString countsPatients(const QString& boxes, const QStringList& names)
{
    static const QRegularExpression figure(QStringLiteral("([^\\s：、　（]+)：(\\d+)件"));
    QMap<QString, int> f;
    for (auto m = figure.globalMatch(boxes); m.hasNext();) {
        const auto one = m.next();
        f[one.captured(1)] = one.captured(2).toInt();
    }
    const int listed = int(names.size());
    if (f.contains(QStringLiteral("配信対象"))) {
        int sum = 0;
        for (const QString& label : {QStringLiteral("送信済み"), QStringLiteral("他の端末で送信"),
                                     QStringLiteral("配信対象から外した"), QStringLiteral("送信結果不明"),
                                     QStringLiteral("送信失敗"), QStringLiteral("未処理")})
            sum += f.value(label);
        if (f.value(QStringLiteral("配信対象")) != listed || sum != listed)
            return QStringLiteral("figures of %1 patients do not add up").arg(listed);
    }
    if (f.contains(QStringLiteral("他の端末で処理")) &&
        f.value(QStringLiteral("この端末で送信")) + f.value(QStringLiteral("他の端末で処理")) != listed)
        return QStringLiteral("this desk's and the other's do not add up to %1").arg(listed);
    for (const QString& name : names)
        if (boxes.count(name + QStringLiteral("様")) > 1)
            return name + QStringLiteral(" named twice");
    return {};
}

// Calls watch with every event the watched object gets.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QEvent*)> watch) : m_watch(std::move(watch)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_watch(event);
        return false;
    }

private:
    std::function<void(QEvent*)> m_watch;
};

} // namespace

class TestMail : public QObject {
    Q_OBJECT

    QTemporaryDir m_certDir;
    QTemporaryDir m_keptDir;
    QString m_cert;
    QString m_key;

    // A certificate for 127.0.0.1 of the test's own, made once.
    bool ensureCertificate()
    {
        if (!m_cert.isEmpty())
            return true;
        const QString cert = m_certDir.filePath(QStringLiteral("server.pem"));
        const QString key = m_certDir.filePath(QStringLiteral("server.key"));
        if (!FakeSmtp::makeCertificate(cert, key))
            return false;
        m_cert = cert;
        m_key = key;
        return true;
    }

    // Starts this program again as another desk (see runOtherDesk) and waits
    // until it is ready to press send.
    // Its machine's kept files are this desk's (keptFolder()) unless another
    // folder is given: another machine's.
    static bool startDesk(QProcess& desk, const QString& what, const QString& now = {}, const QString& folder = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDeskVariable), what);
        env.insert(QString::fromLatin1(kKeptVariable), folder.isEmpty() ? keptFolder() : folder);
        if (!now.isEmpty())
            env.insert(QString::fromLatin1(kDeskNowVariable), now);
        desk.setProcessEnvironment(env);
        desk.start(QCoreApplication::applicationFilePath(), {});
        if (!desk.waitForStarted(30000))
            return false;
        while (!desk.canReadLine())
            if (!desk.waitForReadyRead(60000))
                return false;
        return desk.readLine().trimmed() == "ready";
    }

    // Lets a started desk press send and waits, a minute at most, until
    // reached() holds or the desk has ended; whether it holds.
    static bool goUntil(QProcess& desk, const std::function<bool()>& reached)
    {
        desk.write("go\n");
        if (!desk.waitForBytesWritten(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!reached() && waited.elapsed() < 60000 && desk.state() == QProcess::Running)
            QThread::msleep(5);
        return reached();
    }

    // Whether a desk has ended, waiting ms at most: it may have ended already
    // while this desk's press painted its window between mails.
    static bool deskEnded(QProcess& desk, int ms)
    {
        return desk.state() == QProcess::NotRunning || desk.waitForFinished(ms);
    }

    // Waits, a minute at most, until the desk prints the line; whether it did.
    static bool waitForLine(QProcess& desk, const QByteArray& line)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            while (desk.canReadLine())
                if (desk.readLine().trimmed() == line)
                    return true;
            if (!desk.waitForReadyRead(1000) && desk.state() != QProcess::Running)
                return false;
        }
        return false;
    }

    // Lets a started holder ("hold;ms", see runOtherDesk) take the database;
    // whether it says it holds it.
    static bool holdNow(QProcess& holder)
    {
        holder.write("go\n");
        holder.waitForBytesWritten(10000);
        while (!holder.canReadLine() && holder.waitForReadyRead(30000)) {
        }
        return holder.readLine().trimmed() == "held";
    }

    // The fake server as the mail server, without TLS or a login, with the
    // time-out given; and a short mail to patient 1.
    static smtp::Server plainServer(const FakeSmtp& server, int timeoutMs)
    {
        smtp::Server to;
        to.host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        to.security = smtp::Security::Plain;
        to.timeoutMs = timeoutMs;
        return to;
    }
    static smtp::Message mailToPatient1()
    {
        return {QStringLiteral("clinic@example.jp"), QStringLiteral("pt1@example.jp"), QStringLiteral("件名"),
                QStringLiteral("本文")};
    }

    // Another desk ("hold;ms", see runOtherDesk) on a thread of its own: it
    // waits until this desk reaches the mail server, which holds its greeting,
    // then takes the database for ms (or until release()) and lets the server
    // greet. Made once the desk has started; finished() waits for the thread
    // (a minute at most), and held says whether the desk took the database.
    struct GreetingHolder {
        std::atomic<bool> ready{false};
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
        std::unique_ptr<QThread> thread;

        GreetingHolder(FakeSmtp& server, int ms)
        {
            thread.reset(QThread::create([this, &server, ms] {
                QProcess holder;
                const bool started = startDesk(holder, QStringLiteral("hold;%1").arg(ms));
                ready = true;
                QElapsedTimer waited;
                waited.start();
                while (started && server.connections() == 0 && waited.elapsed() < 60000)
                    QThread::msleep(5);
                held = started && holdNow(holder);
                server.holdGreeting(false);
                while (!released && holder.state() == QProcess::Running)
                    holder.waitForFinished(10);
                if (holder.state() == QProcess::Running) {
                    holder.write("go\n");
                    holder.waitForBytesWritten(10000);
                }
                holder.waitForFinished(60000);
            }));
            thread->start();
            while (!ready)
                QThread::msleep(5);
        }
        ~GreetingHolder()
        {
            release();
            thread->wait();
        }
        // The database let go now: what the hold was for has happened.
        void release() { released = true; }

        bool finished() { return thread->wait(60000); }
    };

    // Another desk presses send for what (see runOtherDesk) and is killed
    // (SIGKILL) once it has taken its first entry and reached the mail server,
    // which keeps it waiting for its greeting: nothing has been sent. The
    // desk stands on this machine, or with folder on another.
    static void killDeskAfterClaim(FakeSmtp& server, const QString& what, const QString& now = {},
                                   const QString& folder = {})
    {
        server.holdGreeting(true);
        const int before = server.connections();
        QProcess desk;
        QVERIFY2(startDesk(desk, what, now, folder), desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return server.connections() > before; }), desk.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
        QVERIFY(desk.waitForFinished(30000));
        QCOMPARE(desk.exitStatus(), QProcess::CrashExit);
        server.holdGreeting(false);
    }

    static QStringList mailedTo(const FakeSmtp& server)
    {
        QStringList to;
        for (const FakeSmtp::Mail& m : server.mails())
            to << m.to.join(QLatin1Char(','));
        to.sort();
        return to;
    }

private slots:
    void initTestCase()
    {
        // The Windows font names map to the installed Japanese fonts, as at start-up.
        report::installFontSubstitutions();
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 0)));
        // Records a desk cannot write go to a folder of the test's own.
        QVERIFY(m_keptDir.isValid());
        GsubSetKeptRecordsFolder(m_keptDir.path());
        keptFolder() = m_keptDir.path();
        // No test ever reaches beyond this machine.
        smtp::setConnectGuard([](const QString& host, int) { return host == QLatin1String("127.0.0.1"); });
    }

    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    // ---- the mail client's own checks ----

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "taro.yamada@example.co.jp" << true;
        QTest::newRow("header injection") << "a@x.jp\r\nBcc: b@y.jp" << false;
        QTest::newRow("two recipients") << "a@x.jp,b@y.jp" << false;
        QTest::newRow("angle bracket") << "a@x.jp>" << false;
        QTest::newRow("blank inside") << "a b@x.jp" << false;
        QTest::newRow("no at") << "example.jp" << false;
        QTest::newRow("full-width") << "ａ@x.jp" << false;
        QTest::newRow("empty") << "" << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(smtp::isValidAddress(address), valid);
    }

    void servers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("local");
        QTest::newRow("name") << "smtp.example.jp" << true << "smtp.example.jp" << 0 << false;
        QTest::newRow("name and port") << "smtp.example.jp:465" << true << "smtp.example.jp" << 465 << false;
        QTest::newRow("loopback") << "127.0.0.1:2525" << true << "127.0.0.1" << 2525 << true;
        QTest::newRow("private") << "192.168.10.5" << true << "192.168.10.5" << 0 << true;
        QTest::newRow("172.32 is public") << "172.32.0.1" << true << "172.32.0.1" << 0 << false;
        QTest::newRow("ipv6") << "[::1]:25" << true << "::1" << 25 << true;
        QTest::newRow("url text") << "smtp://evil/x" << false << "" << 0 << false;
        QTest::newRow("bad port") << "host:99999" << false << "" << 0 << false;
    }
    void servers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, local);
        QString h;
        int p = -1;
        QCOMPARE(smtp::splitHostPort(text, &h, &p), ok);
        if (ok) {
            QCOMPARE(h, host);
            QCOMPARE(p, port);
            QCOMPARE(smtp::isLocalHost(h), local);
        }
    }

    void subjectCannotAddHeaders()
    {
        smtp::Message m{QStringLiteral("a@x.jp"), QStringLiteral("b@x.jp"), QStringLiteral("件名\r\nBcc: c@y.jp"),
                        QStringLiteral("本文")};
        const QByteArray wire = smtp::compose(m, QDateTime(QDate(2024, 7, 1), QTime(10, 0)));
        QVERIFY(!wire.contains("\r\nBcc:"));
        const int s = wire.indexOf("Subject: ") + 9;
        QCOMPARE(text::decodeMailHeader(wire.mid(s, wire.indexOf("\r\n", s) - s)),
                 QStringLiteral("件名  Bcc: c@y.jp"));
    }

    void plainOnlyForLocalServers()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().build();
        QVERIFY(!GfncMailPlainAllowed(QStringLiteral("127.0.0.1")));  // Null: encrypted
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mltls = 0"));
        QVERIFY(GfncMailPlainAllowed(QStringLiteral("127.0.0.1:25")));
        QVERIFY(!GfncMailPlainAllowed(QStringLiteral("smtp.example.jp")));  // set by hand: still encrypted
    }

    // ---- texts ----

    void lenByte_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("abc") << 3;
        QTest::newRow("name placeholder") << QStringLiteral("○○様") << 6;
        QTest::newRow("half-width kana") << QStringLiteral("ｱｲｳｴｵ") << 5;
        QTest::newRow("line break") << QStringLiteral("\r\n") << 2;
        QTest::newRow("date placeholder") << QStringLiteral("○○月○○日○○時○○分") << 24;
    }
    void lenByte()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(GfncLenByte(QVariant(text.isNull() ? QStringLiteral("") : text)), bytes);
    }

    void lenByteTooLongLogsOnce()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        msgbox::Script script;
        QCOMPARE(GfncLenByte(QString(16400, QChar(0x3042))), 0);  // 32800 bytes
        QCOMPARE(logRows(QStringLiteral("553")), 1);
        QCOMPARE(GfncLenByte(QVariant()), 0);
        QCOMPARE(logRows(QStringLiteral("553")), 2);
    }

    void getMailMsgKeepsFieldsOfMissingOrNull()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        MailMsgRec rec;
        rec.text3 = QStringLiteral("earlier");
        QCOMPARE(GfncGetMailMsg(3, 99, 1, rec), 0);
        QCOMPARE(rec.text3, QStringLiteral("earlier"));
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET text3 = NULL WHERE msgid = 1 AND ptn = 1"));
        QCOMPARE(GfncGetMailMsg(3, 1, 1, rec), -1);
        QCOMPARE(rec.msgid, qint16(1));
        QCOMPARE(rec.Subject, QStringLiteral("定期検診のご案内"));
        QCOMPARE(rec.text3, QStringLiteral("earlier"));
        MailMsgRec fresh;
        QCOMPARE(GfncGetMailMsg(3, 1, 1, fresh), -1);
        QCOMPARE(fresh.text3, QString());
    }

    void footerShownWithoutOutsideStateRow()
    {
        // Sent mails carry the footer whether or not the outside system has its
        // state row, so the editors show and count it either way.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().set(QStringLiteral("mailfooter"), QStringLiteral("署名\\n電話")).build();
        for (bool outsideRow : {true, false}) {
            if (!outsideRow)
                gadoCn->execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
            QLabel lbl(QStringLiteral("before"));
            QCOMPARE(GfncSetSign(&lbl), -1);
            QCOMPARE(lbl.text(), QStringLiteral("署名\r\n電話\r\n"));  // as the mail carries it
            gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET text1 = 'a', text2 = 'b', Name = 0, sign = 1 "
                                           "WHERE msgid = 2 AND ptn = 1"));
            msgbox::Script script;
            frmRcMlEdit w;
            w.setMsgid(2);
            w.Form_Load();
            QCOMPARE(w.lblSign->text(), QStringLiteral("署名\r\n電話\r\n"));
            QCOMPARE(w.lblChrs->text(), QStringLiteral("14"));  // a b + 署名 CRLF 電話 CRLF
            QVERIFY(w.previewBody().endsWith(QStringLiteral("\r\n\r\n署名\r\n電話\r\n")));
        }
    }

    // ---- composition ----

    void composeConfirmation()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = ?, text1 = 'A', text2 = ?, text3 = 'D', "
                                       "Name = 1, Time = 1, sign = 1 WHERE msgid = 7 AND ptn = 1"),
                        {QStringLiteral("予約確認"), QStringLiteral("B\\nC")});
        gudtSysOpe = SysOpeRec{};
        gudtSysOpe.mailfooter = QStringLiteral("F");
        gudtSysOpe.myadd = QStringLiteral("clinic@example.jp");
        gudtOtList = OtListRec{};
        gudtOtList.type = 1;
        gudtOtList.tymd = QStringLiteral("2008/03/07");
        gudtOtList.Stime = QStringLiteral("09:05");
        gudtPatient = PatientRec{};
        gudtPatient.atmlad = QStringLiteral("pt@example.jp");
        QCOMPARE(GfncMakeMail(QStringLiteral("N")), -1);
        QCOMPARE(gudtMailMessage.body, QStringLiteral("AN様B\r\nC03月07日09時05分D\r\n\r\nF\r\n"));
        QCOMPARE(gstrMailSubject, QStringLiteral("予約確認"));

        const QByteArray wire = smtp::compose(gudtMailMessage, Clock::now());
        QVERIFY(wire.contains("Content-Type: text/plain; charset=ISO-2022-JP\r\n"));
        QVERIFY(wire.contains("Content-Transfer-Encoding: 7bit\r\n"));
        QVERIFY(wire.contains("Subject: =?ISO-2022-JP?B?"));
        for (char c : wire)
            QVERIFY(uchar(c) < 128);  // 7-bit on the wire
        const int split = wire.indexOf("\r\n\r\n");
        QCOMPARE(text::fromIso2022Jp(wire.mid(split + 4)), gudtMailMessage.body);
        const int s = wire.indexOf("Subject: ") + 9;
        QCOMPARE(text::decodeMailHeader(wire.mid(s, wire.indexOf("\r\n", s) - s)), QStringLiteral("予約確認"));
    }

    void composeRecallIgnoresTimeAndText3()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET text1 = 'x', text2 = 'y', text3 = 'z', Name = 0, "
                                       "Time = 1, sign = 0 WHERE msgid = 2 AND ptn = 1"));
        gudtSysOpe = SysOpeRec{};
        gudtOtList = OtListRec{};
        gudtOtList.type = 3;
        gudtOtList.msgid = 2;
        QCOMPARE(GfncMakeMail(QStringLiteral("N")), -1);
        QCOMPARE(gudtMailMessage.body, QStringLiteral("xy\r\n\r\n\r\n"));
    }

    // ---- mail server settings ----

    void timeOutText_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QStringLiteral("30秒");
        QTest::newRow("1") << 1 << QStringLiteral("1分");
        QTest::newRow("2") << 2 << QStringLiteral("1分30秒");
        QTest::newRow("9") << 9 << QStringLiteral("5分");
    }
    void timeOutText()
    {
        QFETCH(int, position);
        QFETCH(QString, text);
        QCOMPARE(frmMlSet::timeOutText(position), text);
    }

    void settingsLoad_data()
    {
        QTest::addColumn<QVariant>("mlsvto");
        QTest::addColumn<QVariant>("pop");
        QTest::addColumn<QVariant>("footer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("shownFooter");
        QTest::newRow("nulls") << QVariant() << QVariant() << QVariant() << QStringLiteral("30秒") << false
                               << QStringLiteral("テスト歯科");
        QTest::newRow("between steps") << QVariant(45000) << QVariant(QStringLiteral("on")) << QVariant(QString(""))
                                       << QStringLiteral("30秒") << true << QString();
        QTest::newRow("too long, ON upper case")
            << QVariant(1000000) << QVariant(QStringLiteral("ON")) << QVariant(QStringLiteral("sig"))
            << QStringLiteral("5分") << false << QStringLiteral("sig");
    }
    void settingsLoad()
    {
        QFETCH(QVariant, mlsvto);
        QFETCH(QVariant, pop);
        QFETCH(QVariant, footer);
        QFETCH(QString, label);
        QFETCH(bool, auth);
        QFETCH(QString, shownFooter);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic()
            .set(QStringLiteral("mlsvto"), mlsvto)
            .set(QStringLiteral("Pop"), pop)
            .set(QStringLiteral("mluser"), QStringLiteral("u"))
            .set(QStringLiteral("mlpwd"), kPassword)
            .set(QStringLiteral("mailfooter"), footer)
            .build();
        msgbox::Script script;
        frmMlSet w;
        QCOMPARE(w.lblSvrTimeOut->text(), label);
        QCOMPARE(w.chkAuth->isChecked(), auth);
        QCOMPARE(w.txtPassword->isEnabled(), auth);
        QCOMPARE(w.txtPassword->text(), auth ? kPassword : QString());
        QCOMPARE(w.txtPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(w.txtMailFooter->toPlainText(), shownFooter);
        QVERIFY(!w.chkNoTls->isChecked());
        QCOMPARE(script.shown().size(), 0);
    }

    void settingsSave()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().patient(QStringLiteral("00000001")).build();
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Outtype = 1, recallf = 1"));
        msgbox::Script script;
        frmMlSet w;
        // A blank server while a patient expects mail: refused, nothing saved.
        w.txtSmtp->setText(QStringLiteral("   "));
        w.txtMyAdd->setText(QStringLiteral("clinic@example.jp"));
        w.cmdSave_Click();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains(QStringLiteral("送信メールサーバまたは差出人メールアドレス")));
        QVERIFY(gadoCn->scalar(QStringLiteral("SELECT myadd FROM SYS_OPE")).isNull());
        // The patient no longer takes mail: the blank server is stored as Null.
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Outtype = 0"));
        w.cmdSave_Click();
        QVERIFY(gadoCn->scalar(QStringLiteral("SELECT Smtp FROM SYS_OPE")).isNull());
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT myadd FROM SYS_OPE")).toString(),
                 QStringLiteral("clinic@example.jp"));

        // Authentication with a blank password: refused.
        script.clear();
        w.txtSmtp->setText(QStringLiteral(" smtp.example.jp:587"));
        w.chkAuth->setChecked(true);
        w.txtUserName->setText(QStringLiteral("clinic"));
        w.txtPassword->setText(QStringLiteral("  "));
        w.cmdSave_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("アカウント名またはパスワード")));

        // A full save: values stored as typed, the window stays open.
        script.clear();
        w.txtPassword->setText(kPassword);
        w.sldSvrTimeOut->setValue(3);
        w.txtMailFooter->setPlainText(QStringLiteral("署名"));
        w.cmdSave_Click();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains(QStringLiteral("メール設定")));
        QSqlQuery q = gadoCn->query(
            QStringLiteral("SELECT Smtp, Pop, mluser, mlpwd, mlsvto, mailfooter, mltls FROM SYS_OPE"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral(" smtp.example.jp:587"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("on"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("clinic"));
        QCOMPARE(q.value(3).toString(), kPassword);
        QCOMPARE(q.value(4).toInt(), 120000);
        QCOMPARE(q.value(5).toString(), QStringLiteral("署名"));
        QVERIFY(q.value(6).isNull() || q.value(6).toInt() == 1);  // encrypted, as stored (never ticked)
        q.finish();
        QVERIFY(w.isVisible() || !w.result());

        // Unencrypted sending is for a server of the clinic's own network only.
        script.clear();
        w.chkNoTls->setChecked(true);
        w.cmdSave_Click();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains(QStringLiteral("暗号化しない")));
        const QVariant tls = gadoCn->scalar(QStringLiteral("SELECT mltls FROM SYS_OPE"));
        QVERIFY(tls.isNull() || tls.toInt() == 1);  // still encrypted
        w.txtSmtp->setText(QStringLiteral("192.168.1.10"));
        w.cmdSave_Click();
        QCOMPARE(count(QStringLiteral("SELECT mltls FROM SYS_OPE")), 0);

        // Authentication off: account and password become Null.
        w.chkAuth->setChecked(false);
        w.cmdSave_Click();
        QSqlQuery r = gadoCn->query(QStringLiteral("SELECT Pop, mluser, mlpwd FROM SYS_OPE"));
        QVERIFY(r.next());
        QVERIFY(r.value(0).isNull() && r.value(1).isNull() && r.value(2).isNull());
        r.finish();
        QVERIFY(!everythingStored().contains(kPassword));
    }

    void settingsKeepAnotherDesksChanges()
    {
        // Desk A has the mail settings open; desk B, on a connection of its
        // own, changes the server meanwhile.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic()
            .set(QStringLiteral("Smtp"), QStringLiteral("smtp.a.jp"))
            .set(QStringLiteral("Pop"), QStringLiteral("on"))
            .set(QStringLiteral("mluser"), QStringLiteral("clinic"))
            .set(QStringLiteral("mlpwd"), QStringLiteral("pw-a"))
            .set(QStringLiteral("myadd"), QStringLiteral("clinic@example.jp"))
            .set(QStringLiteral("mailfooter"), QStringLiteral("署名A"))
            .set(QStringLiteral("mlsvto"), 45000)
            .build();
        const auto stored = [](const char* column) {
            return gadoCn->scalar(QStringLiteral("SELECT %1 FROM SYS_OPE").arg(QLatin1String(column)));
        };
        msgbox::Script script;
        frmMlSet w;
        db::Connection deskB;
        deskB.open(tdb.source());
        deskB.execute(QStringLiteral("UPDATE SYS_OPE SET Smtp = 'smtp.b.jp'"));

        // A changes the signature only: B's server stays, and so does the
        // time-out nobody touched (shown as 30秒).
        w.txtMailFooter->setPlainText(QStringLiteral("署名A2"));
        w.cmdSave_Click();
        QVERIFY2(script.lastText().contains(QStringLiteral("メール設定が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(stored("Smtp").toString(), QStringLiteral("smtp.b.jp"));
        QCOMPARE(stored("mailfooter").toString(), QStringLiteral("署名A2"));
        QCOMPARE(stored("mlsvto").toInt(), 45000);

        // Both desks change the server and the password: nothing written.
        // The box names each with both values (the login whole, the
        // passwords as their stars); the window keeps everything A typed,
        // the fields marked with B's values as their tips. A types and saves
        // as a desk does.
        script.clear();
        deskB.execute(QStringLiteral("UPDATE SYS_OPE SET Smtp = 'smtp.c.jp', mlpwd = 'pw-b22'"));
        QVERIFY(showActive(w));
        retype(w.txtSmtp, QStringLiteral("smtp.a2.jp"));
        retype(w.txtPassword, QStringLiteral("pw-a333"));
        retype(w.txtMailFooter, QStringLiteral("署名A3"));
        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains(QStringLiteral("・送信メールサーバ：他の端末「smtp.c.jp」／この端末「smtp.a2.jp」\n"
                                                           "・認証：他の端末「必要 アカウント名：clinic パスワード：******」"
                                                           "／この端末「必要 アカウント名：clinic パスワード：*******」")) &&
                     !script.lastText().contains(QStringLiteral("pw-")) &&
                     !script.lastText().contains(QStringLiteral("署名")),
                 qPrintable(script.lastText()));
        QCOMPARE(stored("Smtp").toString(), QStringLiteral("smtp.c.jp"));
        QCOMPARE(stored("mlpwd").toString(), QStringLiteral("pw-b22"));
        QCOMPARE(stored("mailfooter").toString(), QStringLiteral("署名A2"));
        QCOMPARE(w.txtSmtp->text(), QStringLiteral("smtp.a2.jp"));
        QCOMPARE(w.txtPassword->text(), QStringLiteral("pw-a333"));
        QCOMPARE(w.txtMailFooter->toPlainText(), QStringLiteral("署名A3"));
        QCOMPARE(w.txtSmtp->toolTip(), QStringLiteral("他の端末で保存された値：「smtp.c.jp」"));
        QCOMPARE(w.txtPassword->toolTip(),
                 QStringLiteral("他の端末で保存された値：「必要 アカウント名：clinic パスワード：******」"));
        QCOMPARE(w.txtMailFooter->toolTip(), QString());
        // Marked as every window marks a collided field.
        QCOMPARE(w.txtSmtp->palette().color(QPalette::Base), GfncCollidedColor());
        QCOMPARE(w.txtPassword->palette().color(QPalette::Base), GfncCollidedColor());
        QVERIFY(w.txtMailFooter->palette().color(QPalette::Base) != GfncCollidedColor());
        // Saved again, knowing both: A's values go in.
        script.clear();
        QTest::keyClick(w.txtMyAdd, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains(QStringLiteral("メール設定が完了しました")));
        QCOMPARE(stored("Smtp").toString(), QStringLiteral("smtp.a2.jp"));
        QCOMPARE(stored("mlpwd").toString(), QStringLiteral("pw-a333"));
        QCOMPARE(stored("mailfooter").toString(), QStringLiteral("署名A3"));
        QCOMPARE(w.txtSmtp->toolTip(), QString());
        QVERIFY(w.txtSmtp->palette().color(QPalette::Base) != GfncCollidedColor());
        deskB.close();
    }

    void collidedLoginPutBackWhole_data()
    {
        QTest::addColumn<QString>("other");   // desk B's change of the login
        QTest::addColumn<QString>("otherShown");
        QTest::newRow("authentication off") << "Pop = NULL, mluser = NULL, mlpwd = NULL" << "不要";
        QTest::newRow("account changed") << "mluser = 'desk-b'" << "必要 アカウント名：desk-b パスワード：****";
    }

    // The login is stored on (account "clinic", password "pw-a"); desk A types
    // a new password while desk B changes the login. One item in the box; the
    // window keeps A's whole login (ticked, account and password) marked, and
    // A's second 登録 stores exactly it.
    void collidedLoginPutBackWhole()
    {
        QFETCH(QString, other);
        QFETCH(QString, otherShown);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic()
            .set(QStringLiteral("Smtp"), QStringLiteral("smtp.a.jp"))
            .set(QStringLiteral("Pop"), QStringLiteral("on"))
            .set(QStringLiteral("mluser"), QStringLiteral("clinic"))
            .set(QStringLiteral("mlpwd"), QStringLiteral("pw-a"))
            .set(QStringLiteral("myadd"), QStringLiteral("clinic@example.jp"))
            .build();
        const auto login = [] {
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT Pop, mluser, mlpwd FROM SYS_OPE"));
            return q.next() ? QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}
                            : QStringList();
        };
        msgbox::Script script;
        frmMlSet w;
        QVERIFY(showActive(w));
        retype(w.txtPassword, QStringLiteral("pw-new1"));
        db::Connection deskB;
        deskB.open(tdb.source());
        deskB.execute(QStringLiteral("UPDATE SYS_OPE SET ") + other);
        const QStringList bStored = login();

        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
        QTRY_COMPARE(script.shown().size(), 1);
        const QString line = QStringLiteral("・認証：他の端末「%1」／この端末「必要 アカウント名：clinic パスワード：*******」")
                                 .arg(otherShown);
        QVERIFY2(script.lastText().contains(line), qPrintable(script.lastText()));
        QCOMPARE(script.lastText().count(QStringLiteral("：他の端末")), 1);
        QVERIFY(!script.lastText().contains(QStringLiteral("pw-")));
        QCOMPARE(login(), bStored);
        QVERIFY(w.chkAuth->isChecked());
        QVERIFY(w.txtPassword->isEnabled());
        QCOMPARE(w.txtUserName->text(), QStringLiteral("clinic"));
        QCOMPARE(w.txtPassword->text(), QStringLiteral("pw-new1"));
        for (QWidget* box : {static_cast<QWidget*>(w.chkAuth), static_cast<QWidget*>(w.txtUserName),
                             static_cast<QWidget*>(w.txtPassword)}) {
            QCOMPARE(box->palette().color(QPalette::Base), GfncCollidedColor());
            QVERIFY2(box->toolTip().contains(otherShown), qPrintable(box->toolTip()));
        }
        QVERIFY(w.txtSmtp->palette().color(QPalette::Base) != GfncCollidedColor());

        script.clear();
        QTest::keyClick(w.txtMyAdd, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains(QStringLiteral("メール設定が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(login(), (QStringList{QStringLiteral("on"), QStringLiteral("clinic"), QStringLiteral("pw-new1")}));
        QVERIFY(w.txtPassword->palette().color(QPalette::Base) != GfncCollidedColor());
        deskB.close();
    }

    // Two bodies alike in their first 40 characters and apart later: the
    // box shows each from a little before where they differ, so they read
    // apart; the body is marked as every window marks a collided field.
    void collidedLongTextsReadApart()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().build();
        const QString alike = QStringLiteral("いつも当院をご利用いただきありがとうございます。ご予約の日時をお知らせいたします。");
        QVERIFY(alike.size() > 40);
        msgbox::Script script;
        frmAcMlEdit w;
        QVERIFY(showActive(w));
        retype(w.txtText1, alike + QStringLiteral("当日はお気をつけてお越しください。"));
        db::Connection deskB;
        deskB.open(tdb.source());
        deskB.execute(QStringLiteral("UPDATE MAIL_MSG SET text1 = ? WHERE msgid = 7 AND ptn = 1"),
                      {alike + QStringLiteral("変更の際はお電話ください。")});
        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
        QTRY_COMPARE(script.shown().size(), 1);
        const QString told = script.lastText();
        const qsizetype at = told.indexOf(QStringLiteral("・"));
        QVERIFY2(at >= 0, qPrintable(told));
        const QString line = told.mid(at).section(QLatin1Char('\n'), 0, 0);
        const QString theirs = line.section(QStringLiteral("他の端末「"), 1).section(QStringLiteral("」／"), 0, 0);
        const QString ours = line.section(QStringLiteral("この端末「"), 1).section(QStringLiteral("」"), 0, 0);
        QVERIFY2(theirs != ours, qPrintable(line));
        QVERIFY2(theirs.contains(QStringLiteral("変更の際は")), qPrintable(line));
        QVERIFY2(ours.contains(QStringLiteral("当日は")), qPrintable(line));
        QVERIFY2(theirs.size() <= 42 && ours.size() <= 42, qPrintable(line));
        QCOMPARE(w.txtText1->palette().color(QPalette::Base), GfncCollidedColor());
        QVERIFY(w.txtText1->toolTip().contains(QStringLiteral("変更の際はお電話ください。")));
        deskB.close();
    }

    // A body part stored longer than typing takes (an earlier version's,
    // another program's) is shown and saved whole, and typing adds nothing to
    // it; what is typed into a part near its length is cut, never the text
    // after the caret.
    void mailBodyKeptWhole()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().build();
        const QString longer = QString(150, QChar(0x3042)) + QString(150, QChar(0x3044));
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET text2 = ? WHERE type = 3 AND msgid = 7 AND ptn = 1"),
                        {longer});
        msgbox::Script script;
        frmAcMlEdit w;
        QVERIFY(showActive(w));
        QCOMPARE(w.txtText2->toPlainText(), longer);
        w.txtText2->setFocus();
        w.txtText2->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.txtText2, QStringLiteral("x"));
        QCOMPARE(w.txtText2->toPlainText(), longer);

        retype(w.txtText1, QString(250, QLatin1Char('a')));
        QTextCursor at = w.txtText1->textCursor();
        at.setPosition(100);
        w.txtText1->setTextCursor(at);
        QTest::keyClicks(w.txtText1, QStringLiteral("0123456789"));
        const QString typed =
            QString(100, QLatin1Char('a')) + QStringLiteral("012345") + QString(150, QLatin1Char('a'));
        QCOMPARE(w.txtText1->toPlainText(), typed);

        w.cmdSave_Click();
        QVERIFY2(script.lastText().contains(QStringLiteral("予約確認メールの設定が完了しました")),
                 qPrintable(script.lastText()));
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT text1 FROM MAIL_MSG WHERE type = 3 AND msgid = 7 AND ptn = 1"))
                     .toString(),
                 typed);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT text2 FROM MAIL_MSG WHERE type = 3 AND msgid = 7 AND ptn = 1"))
                     .toString(),
                 longer);
    }

    void mailTextsKeepAnotherDesksChanges()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().build();
        const auto stored = [](const char* column) {
            return gadoCn->scalar(QStringLiteral("SELECT %1 FROM MAIL_MSG WHERE type = 3 AND msgid = 7 AND ptn = 1")
                                      .arg(QLatin1String(column)));
        };
        const QString subjectBefore = stored("Subject").toString();
        msgbox::Script script;
        frmAcMlEdit w;
        db::Connection deskB;
        deskB.open(tdb.source());
        deskB.execute(QStringLiteral("UPDATE MAIL_MSG SET text3 = 'B', Time = 0 WHERE msgid = 7 AND ptn = 1"));
        w.txtSubject->setText(QStringLiteral("予約のお知らせ"));
        w.cmdSave_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("予約確認メールの設定が完了しました")));
        QCOMPARE(stored("Subject").toString(), QStringLiteral("予約のお知らせ"));
        QCOMPARE(stored("text3").toString(), QStringLiteral("B"));
        QCOMPARE(stored("Time").toInt(), 0);

        // The same subject changed at both desks: nothing written. The box
        // names it with both values; the editor keeps what A typed, B's
        // subject as the box's tip; saved again, A's texts go in.
        script.clear();
        deskB.execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = 'B件名' WHERE msgid = 7 AND ptn = 1"));
        QVERIFY(showActive(w));
        retype(w.txtSubject, QStringLiteral("A件名"));
        retype(w.txtText1, QStringLiteral("一行目"));
        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains(QStringLiteral("・件名：他の端末「B件名」／この端末「A件名」")) &&
                     !script.lastText().contains(QStringLiteral("本文")),
                 qPrintable(script.lastText()));
        QCOMPARE(stored("Subject").toString(), QStringLiteral("B件名"));
        QCOMPARE(stored("text1").toString(), QString());
        QCOMPARE(w.txtSubject->text(), QStringLiteral("A件名"));
        QCOMPARE(w.txtText1->toPlainText(), QStringLiteral("一行目"));
        QCOMPARE(w.txtText3->toPlainText(), QStringLiteral("B"));
        QCOMPARE(w.txtSubject->toolTip(), QStringLiteral("他の端末で保存された値：「B件名」"));
        QVERIFY(subjectBefore != QStringLiteral("B件名"));
        script.clear();
        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
        QVERIFY(script.lastText().contains(QStringLiteral("予約確認メールの設定が完了しました")));
        QCOMPARE(stored("Subject").toString(), QStringLiteral("A件名"));
        QCOMPARE(stored("text1").toString(), QStringLiteral("一行目"));
        QCOMPARE(stored("text3").toString(), QStringLiteral("B"));
        QCOMPARE(w.txtSubject->toolTip(), QString());
        deskB.close();
    }

    // ---- recipient search ----

    void nextString()
    {
        QCOMPARE(frmRcSrch::fncNextString(QStringLiteral("ｵ")), QStringLiteral("ｶ"));
        QCOMPARE(frmRcSrch::fncNextString(QStringLiteral("ﾔﾏｱ")), QStringLiteral("ﾔﾏｲ"));
        QCOMPARE(frmRcSrch::fncNextString(QStringLiteral("A")), QStringLiteral("B"));
        QCOMPARE(frmRcSrch::fncNextString(QStringLiteral("あ")), QStringLiteral("ぃ"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("field");   // objectName of the box
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field2");
        QTest::addColumn<QString>("value2");
        QTest::addColumn<QStringList>("found");
        const QString none;
        QTest::newRow("only the mail condition")
            << none << none << none << none
            << QStringList{"00000001", "00000002", "00000005", "00000012", "00000020", "00000021"};
        QTest::newRow("id range") << "txtPtIDStart" << "1" << "txtPtIDEnd" << "20"
                                  << QStringList{"00000001", "00000002", "00000005", "00000012", "00000020"};
        QTest::newRow("id second box only") << none << none << "txtPtIDEnd" << "20" << QStringList{"00000020"};
        QTest::newRow("kana range") << "txtKanaStart" << "ｱ" << "txtKanaEnd" << "ｵ"
                                    << QStringList{"00000001", "00000005"};
        QTest::newRow("kana prefix") << "txtKanaStart" << "ｶ" << none << none << QStringList{"00000002"};
        QTest::newRow("ages 30-39") << "txtAgeStart" << "30" << "txtAgeEnd" << "39"
                                    << QStringList{"00000001", "00000012", "00000020"};
        QTest::newRow("age 39 only") << none << none << "txtAgeEnd" << "39" << QStringList{"00000020"};
        QTest::newRow("quote in a name is a value") << "txtPtName" << "' OR '1'='1" << none << none
                                                    << QStringList{};
        QTest::newRow("hygienist anywhere") << "txtHygiene" << "田中" << none << none << QStringList{"00000005"};
        // Postal codes stored in either form are found by either form.
        QTest::newRow("postal code with hyphen") << "txtPost" << "160-0023" << none << none
                                                 << QStringList{"00000001", "00000002"};
        QTest::newRow("postal code, digits") << "txtPost" << "1600023" << none << none
                                             << QStringList{"00000001", "00000002"};
        QTest::newRow("postal code, first digits") << "txtPost" << "160-002" << none << none
                                                   << QStringList{"00000001", "00000002", "00000005"};
    }
    void search()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, field2);
        QFETCH(QString, value2);
        QFETCH(QStringList, found);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clock::set(QDateTime(QDate(2008, 3, 15), QTime(10, 0)));
        testsupport::Clinic c;
        const QList<std::tuple<QString, QString, QString, QVariant, QString>> pts = {
            // ptid, kana, birth, mail, hygienist
            {"00000001", "ｱｵｷ", "1978/03/15", "a@x.jp", ""},       // 30 today
            {"00000002", "ｶﾄｳ", "1968/03/15", "b@x.jp", ""},       // 40 today
            {"00000005", "ｵｵﾀ", "2000/01/01", "c@x.jp", "山田中"},  // "ｵ..." found by ｱ-ｵ
            {"00000012", "ﾀﾅｶ", "1975/07/07", "d@x.jp", ""},
            {"00000020", "ﾅｶﾉ", "1968/03/16", "", ""},              // 39; empty address
            {"00000021", "ﾊﾏﾀﾞ", "1990/01/01", "e@x.jp", ""},
            {"00000030", "ﾏﾂﾀﾞ", "1978/03/15", QVariant(), ""},     // no address: never found
        };
        for (const auto& p : pts)
            c.patient(std::get<0>(p));
        c.build();
        for (const auto& p : pts)
            gadoCn->execute(QStringLiteral("UPDATE PATIENT SET knaname = ?, Bymd = ?, atmlad = ?, Hygienist = ? "
                                           "WHERE ptid = ?"),
                            {std::get<1>(p), std::get<2>(p), std::get<3>(p), std::get<4>(p), std::get<0>(p)});
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Postno = '1600023' WHERE ptid = '00000001'"));
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Postno = '160-0023' WHERE ptid = '00000002'"));
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Postno = '160-0022' WHERE ptid = '00000005'"));
        msgbox::Script script;
        frmRcMain w;
        frmRcSrch s(w);
        s.show();
        // The birth-date hint names every era the date box takes, shown whole.
        {
            QLabel* hint = nullptr;
            for (QLabel* l : s.findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("（M:")))
                    hint = l;
            QVERIFY(hint);
            QCOMPARE(hint->text(), QStringLiteral("（M:明治 T:大正 S:昭和 H:平成 R:令和）"));
            QVERIFY(hint->isVisible());
            QVERIFY2(hint->width() >= hint->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 < %2").arg(hint->width()).arg(hint->sizeHint().width())));
        }
        if (const QString shot = qEnvironmentVariable("KORVO_MAILSRCH_SHOT"); !shot.isEmpty())
            QVERIFY(s.grab().save(shot));
        // The address box stands on its caption's row, beside its check box, in the column of the boxes.
        {
            const QWidget* mailBox = s.findChild<widgets::TextBox*>(QStringLiteral("txtMailadd"));
            const QWidget* registered = s.findChild<QCheckBox*>(QStringLiteral("chkMail"));
            const QWidget* nameBox = s.findChild<widgets::TextBox*>(QStringLiteral("txtPtName"));
            QVERIFY(registered->geometry().top() <= mailBox->geometry().center().y()
                    && mailBox->geometry().center().y() <= registered->geometry().bottom());
            QVERIFY(mailBox->x() > registered->geometry().right());
            QVERIFY(mailBox->geometry().right() <= nameBox->geometry().right());
        }
        if (!field.isEmpty())
            s.findChild<widgets::TextBox*>(field)->setText(value);
        if (!field2.isEmpty())
            s.findChild<widgets::TextBox*>(field2)->setText(value2);
        s.cmdSarch_Click();
        QCOMPARE(s.result(), int(QDialog::Accepted));
        QStringList got;
        for (int r = 1; r <= w.grdAtRcl->rowCount(); ++r)
            got << w.grdAtRcl->text(frmRcMain::kColPtid, r);
        QCOMPARE(got, found);
        QCOMPARE(script.shown().size(), 0);
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 0)));
    }

    void searchReservationDayAndRefusal()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic()
            .doctor(1, 1)
            .patient(QStringLiteral("00000001"))
            .patient(QStringLiteral("00000002"))
            .build();
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'a@x.jp'"));
        const QString day = QStringLiteral("2024/07/03");
        const auto frame = [&](const QString& st, const QVariant& ptid, int startf, int status) {
            gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, "
                                           "Status, gid) VALUES (1, ?, ?, ?, 1, ?, 1, ?, ?, 'G')"),
                            {day, st, st, ptid, startf, status});
        };
        frame(QStringLiteral("09:00"), QStringLiteral("00000002"), 0, 2);  // cancelled: nothing to confirm
        frame(QStringLiteral("09:30"), QStringLiteral("00000002"), 1, 2);
        frame(QStringLiteral("10:00"), QVariant(), 0, 0);                 // free frame
        frame(QStringLiteral("11:00"), QStringLiteral("00000001"), 0, 1);  // checked in
        frame(QStringLiteral("11:30"), QStringLiteral("00000001"), 1, 1);  // its second frame: not a row
        msgbox::Script script;
        frmRcMain w;
        {
            frmRcSrch s(w);
            s.txtRsvDay->setDate(QDate(2024, 7, 3));
            s.cmdSarch_Click();
        }
        QCOMPARE(w.grdAtRcl->rowCount(), 1);
        QCOMPARE(w.grdAtRcl->text(frmRcMain::kColPtid, 1), QStringLiteral("00000001"));
        QCOMPARE(w.grdAtRcl->text(frmRcMain::kColRsvDate, 1), day);
        QCOMPARE(w.grdAtRcl->text(frmRcMain::kColRsvTime, 1), QStringLiteral("11:00"));
        {
            // The box takes today (the clock says 2024/07/01).
            frmRcSrch s(w);
            QVERIFY(s.txtRsvDay->isInLimits(Clock::today()));
            QVERIFY(!s.txtRsvDay->isInLimits(Clock::today().addDays(-1)));
        }

        frmRcSrch s(w);
        s.txtLastDayFrom->setDate(QDate(2024, 6, 2));
        s.txtLastDayTo->setDate(QDate(2024, 6, 1));
        s.cmdSarch_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("最終日")));
        QCOMPARE(w.grdAtRcl->rowCount(), 1);  // kept
        QVERIFY(s.result() != int(QDialog::Accepted));
    }

    // The confirmation search finds each booking of the day once by its
    // first frame as the book reads it: the outside system's bookings
    // (startf Null, with or without a number, days and times spelt without
    // zero padding) too; a patient's bookings in the order of their starts.
    void searchReservationDayReadsOutsideBookings()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic()
            .doctor(1, 2)
            .patient(QStringLiteral("00000001"))
            .patient(QStringLiteral("00000002"))
            .patient(QStringLiteral("00000003"))
            .patient(QStringLiteral("00000004"))
            .patient(QStringLiteral("00000005"))
            .build();
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'a@x.jp'"));
        const auto frame = [&](const QString& day, const QString& st, const QString& et, int ttno, const QString& ptid,
                               const QVariant& rsvid, const QVariant& startf) {
            gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, "
                                           "nexttmin, Status, gid) VALUES (1, ?, ?, ?, ?, ?, ?, ?, NULL, 0, 'C')"),
                            {day, st, et, ttno, ptid, rsvid, startf});
        };
        const QVariant null;
        // Patient 1: two bookings without a number, one spelt "2024/7/3" "9:00".
        frame(QStringLiteral("2024/7/3"), QStringLiteral("9:00"), QStringLiteral("9:30"), 1,
              QStringLiteral("00000001"), null, null);
        frame(QStringLiteral("2024/7/3"), QStringLiteral("9:30"), QStringLiteral("10:00"), 1,
              QStringLiteral("00000001"), null, null);
        frame(QStringLiteral("2024/07/03"), QStringLiteral("14:00"), QStringLiteral("14:30"), 1,
              QStringLiteral("00000001"), null, null);
        // Patient 2: a numbered booking of two frames, startf Null.
        frame(QStringLiteral("2024/07/03"), QStringLiteral("10:00"), QStringLiteral("10:30"), 2,
              QStringLiteral("00000002"), 5, null);
        frame(QStringLiteral("2024/07/03"), QStringLiteral("10:30"), QStringLiteral("11:00"), 1,
              QStringLiteral("00000002"), 5, null);
        // Patient 3: the program's booking, and one of another day.
        frame(QStringLiteral("2024/07/03"), QStringLiteral("11:00"), QStringLiteral("11:30"), 1,
              QStringLiteral("00000003"), 6, 0);
        frame(QStringLiteral("2024/07/03"), QStringLiteral("11:30"), QStringLiteral("12:00"), 1,
              QStringLiteral("00000003"), 6, 1);
        frame(QStringLiteral("2024/07/04"), QStringLiteral("11:00"), QStringLiteral("11:30"), 1,
              QStringLiteral("00000003"), 7, null);
        // Patients 4 and 5: the outside system's bookings from 9:40 across
        // 10:00 ('9:50' is before '10:00' as a time, not as a text), one
        // without a number and one numbered, its frames on two places.
        const QStringList starts{QStringLiteral("9:40"), QStringLiteral("9:50"), QStringLiteral("10:00")};
        const QStringList ends{QStringLiteral("9:50"), QStringLiteral("10:00"), QStringLiteral("10:10")};
        for (int i = 0; i < 3; ++i) {
            frame(QStringLiteral("2024/7/3"), starts[i], ends[i], 2, QStringLiteral("00000004"), null, null);
            frame(QStringLiteral("2024/7/3"), starts[i], ends[i], 3 + i % 2, QStringLiteral("00000005"), 8, null);
        }
        msgbox::Script script;
        frmRcMain w;
        frmRcSrch s(w);
        s.txtRsvDay->setDate(QDate(2024, 7, 3));
        s.cmdSarch_Click();
        QStringList got;
        for (int r = 1; r <= w.grdAtRcl->rowCount(); ++r)
            got << w.grdAtRcl->text(frmRcMain::kColPtid, r) + QLatin1Char(' ') + w.grdAtRcl->text(frmRcMain::kColRsvDate, r)
                       + QLatin1Char(' ') + w.grdAtRcl->text(frmRcMain::kColRsvTime, r);
        QCOMPARE(got, (QStringList{QStringLiteral("00000001 2024/07/03 09:00"), QStringLiteral("00000001 2024/07/03 14:00"),
                                   QStringLiteral("00000002 2024/07/03 10:00"),
                                   QStringLiteral("00000003 2024/07/03 11:00"), QStringLiteral("00000004 2024/07/03 09:40"),
                                   QStringLiteral("00000005 2024/07/03 09:40")}));
        QCOMPARE(script.shown().size(), 0);
    }

    void searchLastVisitInEverySpelling_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("May") << QDate(2024, 5, 1) << QDate(2024, 5, 31) << QStringList{"00000001", "00000002"};
        QTest::newRow("from June") << QDate(2024, 6, 1) << QDate() << QStringList{"00000003"};
        QTest::newRow("from 3 May") << QDate(2024, 5, 3) << QDate() << QStringList{"00000001", "00000002", "00000003"};
        QTest::newRow("up to 3 May") << QDate() << QDate(2024, 5, 3) << QStringList{"00000001"};
        QTest::newRow("up to 2 May") << QDate() << QDate(2024, 5, 2) << QStringList{};
    }

    // The last visit is read as the day it means however it is stored
    // ("2024/5/3" is 3 May) and shown padded; a patient without one is never
    // found by it.
    void searchLastVisitInEverySpelling()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, found);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        const QList<QPair<QString, QVariant>> pts{{QStringLiteral("00000001"), QStringLiteral("2024/5/3")},
                                                  {QStringLiteral("00000002"), QStringLiteral("2024/05/20")},
                                                  {QStringLiteral("00000003"), QStringLiteral("2024/6/1")},
                                                  {QStringLiteral("00000004"), QVariant()},
                                                  {QStringLiteral("00000005"), QStringLiteral("")}};
        testsupport::Clinic c;
        c.doctor(1, 1);
        for (const auto& p : pts)
            c.patient(p.first);
        c.build();
        for (const auto& p : pts)
            gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'a@x.jp', lastdate = ? WHERE ptid = ?"),
                            {p.second, p.first});
        msgbox::Script script;
        frmRcMain w;
        frmRcSrch s(w);
        if (from.isValid())
            s.txtLastDayFrom->setDate(from);
        if (to.isValid())
            s.txtLastDayTo->setDate(to);
        s.cmdSarch_Click();
        QCOMPARE(s.result(), int(QDialog::Accepted));
        QStringList got;
        for (int r = 1; r <= w.grdAtRcl->rowCount(); ++r) {
            got << w.grdAtRcl->text(frmRcMain::kColPtid, r);
            const QString shown = w.grdAtRcl->text(frmRcMain::kColLastDate, r);
            const QString expected = got.last() == QLatin1String("00000001")   ? QStringLiteral("2024/05/03")
                                     : got.last() == QLatin1String("00000002") ? QStringLiteral("2024/05/20")
                                                                               : QStringLiteral("2024/06/01");
            QCOMPARE(shown, expected);
        }
        QCOMPARE(got, found);
        QCOMPARE(script.shown().size(), 0);
    }

    // Birth dates, telephones and postal codes are read as the days and
    // digits they mean however the patients' rows store them: a birth date
    // unpadded or followed by blanks is found by birth date, by age and by
    // birthday; a telephone with brackets or in full-width digits by its
    // digits and by a part of them; a postal code with its mark or a blank
    // likewise. A birth date that is no day is found by none of them.
    void searchBirthAndNumbersInEverySpelling()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clock::set(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
        const bool sqlite = gadoCn->engine() == db::Engine::SQLite;
        // ptid, birth date, home, mobile, employer telephone, postal code
        const QList<QStringList> pts = {
            {"00000001", "1978/3/15", "03(1234)5678", "", "", "〒160-0023"},
            // PostgreSQL keeps the column's ten characters.
            {"00000002", sqlite ? "1978/03/15 " : "1978/3/15 ", "", "０３－１２３４－５６７８", "", "160 0023"},
            {"00000003", "1978/3/15\t", "", "", "", ""},
            {"00000004", "1978/03/15", "", "", "0312345678", "1600023"},
            {"00000005", "1978/3/16", "03-9999-0000", "", "", "160-0022"},
            {"00000006", "1978/02/30", "", "", "", ""},
            {"00000007", "1968/3/15", "", "", "", ""},
            {"00000008", "1980/2/29", "", "", "", ""},
            {"00000009", "1981/02/29", "", "", "", ""},
        };
        testsupport::Clinic c;
        c.doctor(1, 1);
        for (const QStringList& p : pts)
            c.patient(p[0]);
        c.build();
        for (const QStringList& p : pts)
            gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'a@x.jp', Bymd = ?, htelno = ?, Mtelno = ?, "
                                           "Jtelno = ?, Postno = ? WHERE ptid = ?"),
                            {p[1], p[2], p[3], p[4], p[5], p[0]});

        // The tab after 00000003's birth date is a blank when the day reader
        // takes it as one: the search reads it as every other path does.
        const bool tabRead = GfncStoredDate(QStringLiteral("1978/3/15\t")).isValid();
        const QStringList born = tabRead ? QStringList{"00000001", "00000002", "00000003", "00000004"}
                                         : QStringList{"00000001", "00000002", "00000004"};
        const QStringList tel{"00000001", "00000002", "00000004"};
        struct Case {
            const char* name;
            QString box;  // the box, or "age" for both age boxes
            QString value;
            QStringList found;
        };
        const QList<Case> cases = {
            {"birth date", "txtBirth", "1978/03/15", born},
            {"age 46", "age", "46-46", born},
            {"ages 45-46", "age", "45-46", QStringList(born) << "00000005"},
            {"birthday 3/15", "txtBirthDay", "2000/03/15", QStringList(born) << "00000007"},
            {"birthday 3/16", "txtBirthDay", "2000/03/16", {"00000005"}},
            {"birthday 2/29", "txtBirthDay", "2000/02/29", {"00000008"}},
            {"telephone whole", "txtTelNo", "0312345678", tel},
            {"telephone hyphened", "txtTelNo", "03-1234-5678", tel},
            {"telephone part", "txtTelNo", "1234-56", tel},
            {"telephone other", "txtTelNo", "9999", {"00000005"}},
            {"telephone without digits", "txtTelNo", "-", {}},
            {"postal code", "txtPost", "160-0023", tel},
            {"postal code part", "txtPost", "1600", QStringList(tel) << "00000005"},
        };
        msgbox::Script script;
        frmRcMain w;
        for (const Case& k : cases) {
            frmRcSrch s(w);
            if (k.box == QLatin1String("age")) {
                s.txtAgeStart->setText(k.value.section(QLatin1Char('-'), 0, 0));
                s.txtAgeEnd->setText(k.value.section(QLatin1Char('-'), 1, 1));
            } else if (auto* date = s.findChild<widgets::DateBox*>(k.box)) {
                date->setDate(QDate::fromString(k.value, QStringLiteral("yyyy/MM/dd")));
            } else {
                s.findChild<widgets::TextBox*>(k.box)->setText(k.value);
            }
            s.cmdSarch_Click();
            QVERIFY2(s.result() == int(QDialog::Accepted), k.name);
            QStringList got;
            for (int r = 1; r <= w.grdAtRcl->rowCount(); ++r)
                got << w.grdAtRcl->text(frmRcMain::kColPtid, r);
            QStringList want = k.found;
            want.sort();
            QVERIFY2(got == want, qPrintable(QString::fromLatin1(k.name) + QStringLiteral(": ") + got.join(' ')));
        }
        QCOMPARE(script.shown().size(), 0);
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 0)));
    }

    // 閉じる closes the search whatever its date boxes hold: a last-visit day
    // refused on leaving its box, and a birth date typed that is no day, are
    // not told again nor keep the window open; the recipient list stays.
    void searchClosesWithBadDates()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().doctor(1, 1).build();
        msgbox::Script script;
        QStringList told;
        const widgets::EntryRefusalNotice before =
            widgets::setEntryRefusalNotice([&told](QWidget*, const QString& m) { told << m; });
        frmRcMain w;
        w.grdAtRcl->setRowCount(1);
        w.grdAtRcl->setText(frmRcMain::kColPtid, 1, QStringLiteral("00000007"));
        frmRcSrch s(w);
        s.show();
        QApplication::setActiveWindow(&s);
        QVERIFY(QTest::qWaitForWindowActive(&s));
        QLineEdit* from = s.txtLastDayFrom->lineEdit();
        from->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(from->hasFocus());
        QTest::keyClicks(from, QStringLiteral("2024/13/45"));
        QTest::keyClick(from, Qt::Key_Tab);
        QCOMPARE(told.size(), 1);   // refused on leaving
        QTRY_VERIFY(from->hasFocus());
        QLineEdit* birth = s.txtBirth->lineEdit();
        birth->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(birth->hasFocus());
        QCOMPARE(told.size(), 2);   // leaving it again
        QTest::keyClicks(birth, QStringLiteral("S50/13/45"));
        QTest::mouseClick(s.cmdClose, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!s.isVisible());
        QCOMPARE(told.size(), 2);
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(w.grdAtRcl->rowCount(), 1);
        widgets::setEntryRefusalNotice(before);
    }

    // ---- send history ----

    void history()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        GsubSetPictureFolder(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../image"));
        testsupport::Clinic().patient(QStringLiteral("00000001"), QStringLiteral("山田太郎")).build();
        const auto row = [](const QString& hdate, const QString& odate, const QString& ptid, int connectf, int ope,
                            int outtype) {
            gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                           "mailadd, Subject) VALUES (?, '', ?, ?, ?, ?, ?, 'a@x.jp', '件名')"),
                            {hdate, ptid, connectf, ope, odate, outtype});
        };
        row(QStringLiteral("2024/07/01 10:00:00"), QStringLiteral("2024/07/01 10:00:02"), QStringLiteral("00000001"),
            1, 3, 1);
        row(QStringLiteral("2024/07/01 10:00:00"), QStringLiteral("2024/07/01 10:00:01"), QStringLiteral("00000099"),
            0, 99, 1);  // patient deleted since; earlier odate comes first
        row(QStringLiteral("2024/07/01 11:00:00"), QStringLiteral("2024/07/01 11:00:00"), QStringLiteral("00000001"),
            1, 3, 2);
        for (int i = 0; i < 37; ++i)
            row(QStringLiteral("2024/07/02 09:%1:00").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("2024/07/02 09:00:00"), QStringLiteral("00000001"), 1, 3, 1);
        msgbox::Script script({7, 6});
        frmRcLog w;
        QVERIFY2(script.shown().size() == 0, qPrintable(script.lastText()));
        QCOMPARE(w.grdMailLog->rowCount(), 40);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.grdMailLog->topRow(), 26);
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColPtid, 1), QStringLiteral("00000099"));
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColName, 1), QString());
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColResult, 1), QStringLiteral("未接続"));
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColName, 2), QStringLiteral("山田太郎"));
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColResult, 2), QStringLiteral("接続"));
        QVERIFY(!w.grdMailLog->picture(frmRcLog::kColIcon, 2).isNull());
        QVERIFY(w.grdMailLog->picture(frmRcLog::kColIcon, 3).isNull());  // not a mail
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColMail, 3), QString());
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColSubject, 3), QStringLiteral("件名"));

        w.cmdClear_Click();  // No
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 40);
        QCOMPARE(w.grdMailLog->rowCount(), 40);
        w.cmdClear_Click();  // Yes
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        QCOMPARE(w.grdMailLog->rowCount(), 0);
        GsubSetPictureFolder(QString());
    }

    // The history in the order the mails went, whatever spelling a stamp has
    // ("9:05:00" of the 16th before 20:14, the 6th before the 16th).
    void historyInTheOrderTheMailsWent()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        GsubSetPictureFolder(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../image"));
        const auto pictures = qScopeGuard([] { GsubSetPictureFolder(QString()); });
        testsupport::Clinic().patient(QStringLiteral("00000001"), QStringLiteral("山田太郎")).build();
        for (const QString& at : {QStringLiteral("2026/12/16 20:14:00"), QStringLiteral("2026/12/16 9:05:00"),
                                  QStringLiteral("2026/12/6 08:00:00"), QStringLiteral("2026/12/16 09:05:30")})
            gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                           "mailadd, Subject) VALUES (?, '', '00000001', 1, 3, ?, 1, 'a@x.jp', ?)"),
                            {at, at, at});
        msgbox::Script script;
        frmRcLog w;
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(w.grdMailLog->rowCount(), 4);
        QStringList shown;
        QStringList subjects;
        for (int r = 1; r <= 4; ++r) {
            shown << w.grdMailLog->text(frmRcLog::kColDate, r);
            subjects << w.grdMailLog->text(frmRcLog::kColSubject, r);
        }
        QCOMPARE(shown, (QStringList{QStringLiteral("2026/12/06 08:00:00"), QStringLiteral("2026/12/16 09:05:00"),
                                     QStringLiteral("2026/12/16 09:05:30"), QStringLiteral("2026/12/16 20:14:00")}));
        QCOMPARE(subjects.at(0), QStringLiteral("2026/12/6 08:00:00"));
        QCOMPARE(subjects.at(1), QStringLiteral("2026/12/16 9:05:00"));
        QCOMPARE(GfncStampOf(QStringLiteral("2026/12/16 9:05:00")),
                 QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
        QVERIFY(!GfncStampOf(QStringLiteral("2026/12/16")).isValid());
        QVERIFY(!GfncStampOf(QStringLiteral("2026/12/16 25:00:00")).isValid());
    }

    // A stamp of the send history is read with the blanks of every stored
    // value around it and around its day and time, and no other.
    void stampsTakeTheStoredBlanks_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QDateTime>("moment");
        const QDateTime at(QDate(2026, 12, 16), QTime(9, 5));
        QTest::newRow("plain") << "2026/12/16 09:05:00" << at;
        QTest::newRow("tab and CR LF around") << "\t2026/12/16 9:05:00\r\n" << at;
        QTest::newRow("wide blanks around") << "\u30002026/12/16 9:05\u00A0" << at;
        QTest::newRow("tab between") << "2026/12/16\t9:05:00" << at;
        QTest::newRow("full-width space between") << "2026/12/16\u3000 09:05:00" << at;
        QTest::newRow("seconds") << "2026/12/6 8:00:30" << QDateTime(QDate(2026, 12, 6), QTime(8, 0, 30));
        QTest::newRow("vertical tab after") << "2026/12/16 9:05:00\v" << QDateTime();
        QTest::newRow("em space before") << "\u20032026/12/16 9:05:00" << QDateTime();
        QTest::newRow("signed seconds") << "2026/12/16 9:05:+5" << QDateTime();
        QTest::newRow("blank inside the time") << "2026/12/16 9: 05:00" << QDateTime();
        QTest::newRow("day alone") << "2026/12/16\r" << QDateTime();
    }
    void stampsTakeTheStoredBlanks()
    {
        QFETCH(QString, stamp);
        QFETCH(QDateTime, moment);
        QCOMPARE(GfncStampOf(stamp), moment);
    }

    // The send history's 備考 (why a mail failed) can be read whole: its tip
    // at the screen's right edge lies within the screen's free area.
    void sendHistoryNoteTipWithinTheScreen()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().patient(QStringLiteral("00000001"), QStringLiteral("山田太郎")).build();
        const QString note = QStringLiteral("送信できませんでした：550 5.1.1 <yamada@example.jp>: "
                                            "宛先のメールボックスが見つかりません (user unknown)。"
                                            "アドレスを患者情報で確かめてください。");
        gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                       "mailadd, Subject) VALUES (?, ?, '00000001', 1, 3, ?, 1, 'yamada@example.jp', '件名')"),
                        {QStringLiteral("2024/07/01 10:00:00"), note, QStringLiteral("2024/07/01 10:00:02")});
        GsubSetPictureFolder(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../image"));
        const auto pictures = qScopeGuard([] { GsubSetPictureFolder(QString()); });
        msgbox::Script script;
        frmRcLog w;
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(w.grdMailLog->rowCount(), 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.grdMailLog->text(frmRcLog::kColNote, 1), note);
        QVERIFY(widgets::isCellClipped(*w.grdMailLog, frmRcLog::kColNote, 1));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (const QPoint& at : {QPoint(area.right() - 2, area.center().y()), area.bottomRight() - QPoint(2, 2)}) {
            QVERIFY(w.grdMailLog->showTip(frmRcLog::kColNote, 1, at));
            QCOMPARE(w.grdMailLog->tipText(), note);
            const QRect tip = w.grdMailLog->tipLabel()->frameGeometry();
            QVERIFY2(area.contains(tip), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(tip.x()).arg(tip.y())
                                                        .arg(tip.width()).arg(tip.height())));
        }
        w.grdMailLog->hideTip();
    }

    // ---- text editors ----

    // A stored subject longer than the editor lets one type opens whole and
    // is saved whole; typing cannot make it longer.
    void longStoredSubjectSurvivesOpeningAndSaving()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().build();
        const QString subject = QStringLiteral("【予約確認】") + QString(49, QChar(u'件'));   // 55 characters
        QCOMPARE(subject.size(), 55);
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = ? WHERE type = 3 AND msgid = 7 AND ptn = 1"), {subject});
        const auto stored = [] {
            return gadoCn->scalar(QStringLiteral("SELECT Subject FROM MAIL_MSG WHERE type = 3 AND msgid = 7 AND ptn = 1"))
                .toString();
        };
        msgbox::Script script;
        frmAcMlEdit w;
        QCOMPARE(w.txtSubject->text(), subject);
        QVERIFY(showActive(w));
        QCOMPARE(w.txtSubject->cursorPosition(), 0);
        w.txtSubject->setFocus();
        w.txtSubject->end(false);
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("追"));
        QCoreApplication::sendEvent(w.txtSubject, &typed);
        QCOMPARE(w.txtSubject->text(), subject);
        retype(w.txtText1, QStringLiteral("一行目"));
        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
        QVERIFY2(script.lastText().contains(QStringLiteral("予約確認メールの設定が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(stored(), subject);
    }

    void recallEditor()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().set(QStringLiteral("mailfooter"), QStringLiteral("署名")).build();
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = 'S', text1 = ?, text2 = 'b', text3 = 'keep', "
                                       "Name = 1, Time = 1, sign = 1 WHERE msgid = 2 AND ptn = 1"),
                        {QStringLiteral("あ\\nい")});
        msgbox::Script script;
        frmRcMlEdit w;
        w.setMsgid(2);
        w.Form_Load();
        QCOMPARE(w.txtText1->toPlainText(), QStringLiteral("あ\nい"));
        QCOMPARE(w.lblSign->text(), QStringLiteral("署名\r\n"));
        // あ CRLF い (6) + b (1) + ○○様 (6) + 署名 CRLF (6)
        QCOMPARE(w.lblChrs->text(), QStringLiteral("19"));
        w.txtSubject->setText(QStringLiteral("subject typed"));
        QCOMPARE(w.lblChrs->text(), QStringLiteral("19"));
        w.chkName->setChecked(false);
        QCOMPARE(w.lblChrs->text(), QStringLiteral("13"));
        QCOMPARE(w.previewBody(), QStringLiteral("あ\r\nいb\r\n\r\n署名\r\n"));

        // Clear and save: empty texts, not Null; the recall editor leaves text3 and Time alone.
        w.cmdNew_Click();
        w.cmdSave_Click();
        QCOMPARE(script.shown().size(), 1);
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT Subject, text1, text2, text3, Name, Time, sign FROM "
                                                   "MAIL_MSG WHERE msgid = 2 AND ptn = 1"));
        QVERIFY(q.next());
        QVERIFY(!q.value(0).isNull() && q.value(0).toString().isEmpty());
        QVERIFY(!q.value(1).isNull() && q.value(1).toString().isEmpty());
        QCOMPARE(q.value(3).toString(), QStringLiteral("keep"));
        QCOMPARE(q.value(4).toInt(), 1);
        QCOMPARE(q.value(5).toInt(), 1);
        QCOMPARE(q.value(6).toInt(), 1);
        q.finish();

        // Standard then save copies the default text; line breaks stored as "\n".
        w.cmdDefault_Click();
        w.cmdSave_Click();
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT text2 FROM MAIL_MSG WHERE msgid = 2 AND ptn = 1")),
                 gadoCn->scalar(QStringLiteral("SELECT text2 FROM MAIL_MSG WHERE msgid = 2 AND ptn = 0")));
        QVERIFY(gadoCn->scalar(QStringLiteral("SELECT text2 FROM MAIL_MSG WHERE msgid = 2 AND ptn = 1"))
                    .toString()
                    .startsWith(QStringLiteral("\\n")));

        // A kind without a clinic row: nothing loaded, a save writes and shows nothing.
        script.clear();
        frmRcMlEdit none;
        none.setMsgid(6);
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_MSG WHERE msgid = 6 AND ptn = 1"));
        none.Form_Load();
        QCOMPARE(none.txtText1->toPlainText(), QString());
        none.cmdSave_Click();
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_MSG WHERE msgid = 6")), 1);
    }

    void confirmationEditorAndPreview()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().build();
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = '件', text1 = 'A', text2 = 'B', text3 = 'D', "
                                       "Name = 0, Time = 1, sign = 0 WHERE msgid = 7 AND ptn = 1"));
        msgbox::Script script;
        frmAcMlEdit w;
        QCOMPARE(w.txtText3->toPlainText(), QStringLiteral("D"));
        QVERIFY(w.chkTime->isChecked());
        QCOMPARE(w.lblChrs->text(), QStringLiteral("27"));  // A B D + 24
        QCOMPARE(w.previewBody(), QStringLiteral("AB○○月○○日○○時○○分D"));
        QString subject;
        QString body;
        QTimer::singleShot(0, [&] {
            auto* m = qobject_cast<frmMail*>(QApplication::activeModalWidget());
            if (!m)
                return;
            subject = m->lblSubject->text();
            body = m->lblText->text();
            m->cmdClose_Click();
        });
        w.cmdPreview_Click();
        QCOMPARE(subject, QStringLiteral("件"));
        QCOMPARE(body, QStringLiteral("AB○○月○○日○○時○○分D"));
        w.cmdNew_Click();
        w.cmdSave_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("予約確認メールの設定")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_MSG WHERE msgid = 7 AND ptn = 1 AND Name = 1 AND "
                                      "Time = 1 AND sign = 1 AND text3 = ''")),
                 1);
    }

    // ---- the windows as the program opens them ----

    void openedModally()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        mailClinic(1, false);
        msgbox::Script script;
        QWidget opener;
        QStringList seen;
        // Each step finds the window on top, records it and acts on it.
        std::function<void()> step = [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (!top) {
                QTimer::singleShot(10, step);
                return;
            }
            seen << top->objectName();
            if (auto* rc = qobject_cast<frmRcMain*>(top)) {
                if (seen.count(QStringLiteral("frmRcMain")) == 1) {
                    QTimer::singleShot(0, step);
                    rc->cmdSerchPatient_Click();  // opens the search, driven below
                    QCOMPARE(rc->grdAtRcl->rowCount(), 3);
                    QVERIFY(rc->cmdDelRclPt->isEnabled());
                    chooseKind(*rc, 7);
                    QTimer::singleShot(0, step);
                    rc->cmdMailSet_Click();  // the confirmation editor
                    QTimer::singleShot(0, step);
                    rc->cmdOpenRcLog_Click();
                }
                rc->cmdClose_Click();
            } else if (auto* s = qobject_cast<frmRcSrch*>(top)) {
                s->cmdSarch_Click();
            } else if (auto* e = qobject_cast<frmAcMlEdit*>(top)) {
                e->cmdClose_Click();
            } else if (auto* l = qobject_cast<frmRcLog*>(top)) {
                l->cmdClose_Click();
            } else if (auto* m = qobject_cast<frmMlSet*>(top)) {
                m->cmdClose_Click();
            }
        };
        QTimer::singleShot(0, step);
        frmRcMain::openModal(&opener);
        QTimer::singleShot(0, step);
        frmMlSet::openModal(&opener);
        QCOMPARE(seen, (QStringList{QStringLiteral("frmRcMain"), QStringLiteral("frmRcSrch"),
                                    QStringLiteral("frmAcMlEdit"), QStringLiteral("frmRcLog"), QStringLiteral("frmMlSet")}));
        QCOMPARE(script.shown().size(), 0);
    }

    void openedFromMainAndSettingsWindows()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        mailClinic(1, false);
        msgbox::Script script;
        // The entries the program's window tables get.
        childWindows().frmRcMain = [](frmMain& main) { frmRcMain::openModal(&main); };
        frmSystem::children().frmMlSet = [](frmSystem& owner) { frmMlSet::openModal(&owner); };
        QStringList seen;
        const auto closeTop = [&] {
            QWidget* top = QApplication::activeModalWidget();
            seen << (top ? top->objectName() : QString());
            if (auto* d = qobject_cast<QDialog*>(top))
                d->reject();
        };
        {
            frmMain main;
            QTimer::singleShot(0, closeTop);
            main.cmdReCall_Click();
        }
        {
            frmSystem settings;
            QTimer::singleShot(0, closeTop);
            settings.cmdSetMail_Click();
        }
        childWindows() = defaultChildWindows();
        frmSystem::children().frmMlSet = nullptr;
        QCOMPARE(seen, (QStringList{QStringLiteral("frmRcMain"), QStringLiteral("frmMlSet")}));
    }

    // ---- sending ----

    void sendOutWindowState()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().set(QStringLiteral("Smtp"), QStringLiteral("  ")).build();
        msgbox::Script script;
        frmRcMain w;
        QVERIFY(!w.cmdSendMail->isEnabled());
        QVERIFY(!w.cmdDelRclPt->isEnabled());
        QCOMPARE(w.cboRcType->count(), 7);
        QCOMPARE(w.cboRcType->itemData(0).toString(), QStringLiteral("7"));
        QCOMPARE(w.cboRcType->itemData(6).toString(), QStringLiteral("1"));
        QCOMPARE(w.boundKind(), QString());
        w.cmdMailSet_Click();
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.lastText().contains(QStringLiteral("ﾒｰﾙ種別")));

        // Removing the selected rows 2 and 3 of five.
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003"),
                           QStringLiteral("00000004"), QStringLiteral("00000005")});
        w.grdAtRcl->selectBlock(1, 2, frmRcMain::kCols, 3);
        w.cmdDelRclPt_Click();
        QCOMPARE(w.grdAtRcl->rowCount(), 3);
        QCOMPARE(w.grdAtRcl->text(1, 1), QStringLiteral("00000001"));
        QCOMPARE(w.grdAtRcl->text(1, 2), QStringLiteral("00000004"));
        QCOMPARE(w.grdAtRcl->text(1, 3), QStringLiteral("00000005"));
        QVERIFY(w.cmdDelRclPt->isEnabled());
        w.grdAtRcl->selectBlock(1, 1, frmRcMain::kCols, 3);
        w.cmdDelRclPt_Click();
        QCOMPARE(w.grdAtRcl->rowCount(), 0);
        QVERIFY(!w.cmdDelRclPt->isEnabled());
    }

    void sendRefusals()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        mailClinic(1, false);
        msgbox::Script script;
        frmRcMain w;
        chooseKind(w, 1);
        w.cmdSendMail_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("配信対象")));
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")});
        w.grdAtRcl->setText(frmRcMain::kColMail, 2, QString());
        w.cmdSendMail_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("設定")));
        w.grdAtRcl->setText(frmRcMain::kColMail, 2, QStringLiteral("pt2@example.jp"));
        script.queue(7);  // No to the confirmation
        w.cmdSendMail_Click();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_SET")), 2);
    }

    void sendRecallToLocalServer()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server(QStringLiteral("clinic"), kPassword);
        QVERIFY(server.start());
        mailClinic(server.port(), true);
        gadoCn->execute(QStringLiteral("UPDATE OT_SET SET dialint = 7, Rcatrsv = 5 WHERE type = 3 AND rcid = 0"));
        msgbox::Script script({6});
        frmRcMain w;
        QVERIFY(w.cmdSendMail->isEnabled());
        fillRecipients(w, {QStringLiteral("00000002"), QStringLiteral("00000001"), QStringLiteral("00000003")});
        gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000003'"));  // deleted after the search
        chooseKind(w, 1);
        w.cmdSendMail_Click();

        // The confirmation, the count (never "completed" while a listed
        // patient was left out), and whom it did not mail.
        QCOMPARE(script.shown().size(), 3);
        QVERIFY2(script.shown().at(1).text.contains(QStringLiteral("配信対象：3件　送信済み：2件　配信対象から外した：1件")),
                 qPrintable(script.shown().at(1).text));
        QVERIFY2(script.lastText().contains(QStringLiteral("削除")) &&
                     script.lastText().contains(QStringLiteral("佐藤次郎様（ID 00000003）")),
                 qPrintable(script.lastText()));
        QCOMPARE(server.mails().size(), 2);
        QCOMPARE(server.logins(), 2);
        QCOMPARE(server.quits(), 2);
        const FakeSmtp::Mail first = server.mails().at(0);
        QCOMPARE(first.from, QStringLiteral("<clinic@example.jp>"));
        QCOMPARE(first.to, QStringList{QStringLiteral("<pt1@example.jp>")});  // sorted by patient number
        QVERIFY(first.data.contains("Subject: =?ISO-2022-JP?B?"));
        QVERIFY(first.data.contains("charset=ISO-2022-JP"));
        const QString body = text::fromIso2022Jp(first.data.mid(first.data.indexOf("\r\n\r\n") + 4));
        QVERIFY2(body.startsWith(QStringLiteral("山田太郎様\r\nいつも当院")), qPrintable(body));
        QVERIFY(body.endsWith(QStringLiteral("テスト歯科\r\n03-0000-0000\r\n")));

        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE type = 3 AND rcid = 1 AND cstatus = 0")),
                 1);
        {
            QVariantList at;
            const QString sent = sentAtSql(QStringLiteral("lastdail"), QStringLiteral("2024/07/01 10:00:00"), at);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE rcid = 1 AND Status = 3 AND ") + sent, at),
                     2);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST l WHERE EXISTS (SELECT 1 FROM RC_LOG h WHERE "
                                          "h.ptid = l.ptid AND h.hdate = l.lastdail)")),
                     2);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3 AND Connectf = 1 AND Outtype = 1 "
                                      "AND Subject = ? AND hdate = odate"),
                       {QStringLiteral("定期検診のご案内")}),
                 2);
        QSqlQuery set = gadoCn->query(
            QStringLiteral("SELECT cstatus, start1, calltime, dialint, Rcatrsv FROM OT_SET WHERE type = 3 AND rcid = 0"));
        QVERIFY(set.next());
        QCOMPARE(set.value(0).toInt(), 1);
        QVERIFY(set.value(1).isNull());  // only cstatus is written
        QVERIFY(set.value(2).isNull());
        QCOMPARE(set.value(3).toInt(), 7);
        QCOMPARE(set.value(4).toInt(), 5);
        set.finish();
        QCOMPARE(statLines(w),
                 (QStringList{QStringLiteral("佐藤次郎様（ID 00000003）は対象検索の後で削除されたため、送信しませんでした"),
                              QStringLiteral("SMTPサーバーへ接続中..."), QStringLiteral("メッセージ送信中..."),
                              QStringLiteral("SMTPサーバー切断中..."), QStringLiteral("送信完了しました"),
                              QStringLiteral("SMTPサーバーへ接続中..."), QStringLiteral("メッセージ送信中..."),
                              QStringLiteral("SMTPサーバー切断中..."), QStringLiteral("送信完了しました")}));
        if (const QString shot = qEnvironmentVariable("KORVO_MAIL_SHOT"); !shot.isEmpty())
            QVERIFY(w.grab().save(shot));
        // Every status line is drawn whole in the list's own face, Latin and Japanese alike.
        const QRawFont face = QRawFont::fromFont(w.StatList->font());
        for (int i = 0; i < w.StatList->count(); ++i)
            for (const QChar c : w.StatList->item(i)->text())
                QVERIFY2(face.supportsCharacter(c), qPrintable(w.StatList->item(i)->text()));
        QCOMPARE(w.grdAtRcl->rowCount(), 0);
        QCOMPARE(w.boundKind(), QString());
        QVERIFY(!everythingStored().contains(kPassword));
    }

    void deletedPatientSkippedRestSent()
    {
        KORVO_MAIL_DESK(server, 3);
        msgbox::Script script;
        book(QStringLiteral("00000001"), kToday, QStringLiteral("08:00"));
        book(QStringLiteral("00000002"), kToday, QStringLiteral("09:00"));
        book(QStringLiteral("00000003"), kToday, QStringLiteral("10:00"));
        QList<RecipientRow> listed;
        QCOMPARE(GfncMakeBatch(7,
                               {listRow(QStringLiteral("00000001"), kToday, QStringLiteral("08:00")),
                                listRow(QStringLiteral("00000002"), kToday, QStringLiteral("09:00")),
                                listRow(QStringLiteral("00000003"), kToday, QStringLiteral("10:00"))},
                               nullptr, &listed),
                 -1);
        QCOMPARE(listed.size(), 3);
        // An entry of an earlier day is never sent.
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, "
                                       "Msgid, dailnum) VALUES (900, 1, 1, '00000003', '2024/06/30', '2024/07/01', "
                                       "'07:00', 0, 7, 0)"));
        gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000002'"));  // between batch and loop
        SendTally tally;
        QCOMPARE(fncSendMail(7, listed, &tally), -1);
        QVERIFY(tally.completed);
        QCOMPARE(tally.sent, 2);
        QCOMPARE(tally.failed, 1);
        QCOMPARE(tally.notReached, 0);
        QCOMPARE(server.mails().size(), 2);
        QCOMPARE(server.mails().at(0).to, QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(server.mails().at(1).to, QStringList{QStringLiteral("<pt3@example.jp>")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002' AND ope = 99 AND "
                                      "Connectf = 0")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 3);  // each attempted once
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0")), 1);  // the old one
        QCOMPARE(count(QStringLiteral("SELECT cstatus FROM OT_SET WHERE type = 1 AND rcid = 0")), 1);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);
        QCOMPARE(script.shown().size(), 0);
        // A second loop finds nothing left.
        QCOMPARE(fncSendMail(7, listed, &tally), 0);
        QCOMPARE(server.mails().size(), 2);
    }

    void confirmationNeedsReservation()
    {
        KORVO_MAIL_DESK(server, 3);
        msgbox::Script script;
        {
            // The window refuses a confirmation for a list searched without a day.
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")}, kToday,
                           QStringLiteral("09:00"));
            w.grdAtRcl->setText(frmRcMain::kColRsvDate, 2, QString());
            chooseKind(w, 7);
            w.cmdSendMail_Click();
            QCOMPARE(script.shown().size(), 1);
            QVERIFY(script.lastText().contains(QStringLiteral("予約日")));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 0);
        }
        // Entries without day or time (another batch, the outside system) are
        // no list's: left alone, never mailed half-filled.
        book(QStringLiteral("00000001"), kToday, QStringLiteral("09:00"));
        QList<RecipientRow> listed;
        QCOMPARE(GfncMakeBatch(7, {listRow(QStringLiteral("00000001"), kToday, QStringLiteral("09:00"))}, nullptr,
                               &listed),
                 -1);
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, "
                                       "Msgid, dailnum) SELECT 900 + i, rcid, 1, p, ?, t, NULL, 0, 7, 0 FROM OT_SET, "
                                       "(SELECT 2 AS i, '00000002' AS p, '' AS t UNION ALL SELECT 3, '00000003', ?) x "
                                       "WHERE type = 1 AND rcid > 0"),
                        {kToday, kToday});
        SendTally tally;
        QCOMPARE(fncSendMail(7, listed, &tally), -1);
        QCOMPARE(tally.sent, 1);
        QCOMPARE(tally.failed, 0);
        QCOMPARE(server.mails().size(), 1);
        QCOMPARE(server.mails().at(0).to, QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid IN ('00000002', '00000003')")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0 AND recid >= 900")), 2);
        // An entry of the list that has lost its day or time is recorded as
        // not sent, never mailed half-filled.
        gadoCn->execute(QStringLiteral("UPDATE OT_LIST SET Status = 0, Stime = '' WHERE ptid = '00000001'"));
        gadoCn->execute(QStringLiteral("DELETE FROM RC_LOG"));
        QCOMPARE(fncSendMail(7, {listRow(QStringLiteral("00000001"), kToday, QString())}, &tally), -1);
        QCOMPARE(server.mails().size(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99 AND ptid = '00000001'")), 1);
    }

    void stoppedSendShowsCounts()
    {
        KORVO_MAIL_DESK(server, 3);
        // Without the kind's settings row the loop stops at its first entry.
        gadoCn->execute(QStringLiteral("DELETE FROM OT_SET WHERE type = 3 AND rcid = 0"));
        msgbox::Script script({msgbox::Yes});
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")});
        chooseKind(w, 1);
        w.cmdSendMail_Click();
        QCOMPARE(server.mails().size(), 0);
        bool completedShown = false;
        for (const msgbox::Shown& m : script.shown())
            completedShown = completedShown || m.text.contains(QStringLiteral("完了"));
        QVERIFY(!completedShown);
        QVERIFY2(allShown(script).contains(QStringLiteral("送信済み：0件")) &&
                     allShown(script).contains(QStringLiteral("送信失敗：0件")) &&
                     allShown(script).contains(QStringLiteral("未処理：2件")),
                 qPrintable(allShown(script)));
        // Whom it did not reach is named.
        QVERIFY2(script.lastText().contains(QStringLiteral("山田太郎様、鈴木花子様")), qPrintable(script.lastText()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0")), 2);
        QCOMPARE(logRows(QStringLiteral("3007")), 1);
    }

    void pendingOfEitherStatusMailedOnce()
    {
        KORVO_MAIL_DESK(server, 3);
        // The outside system's work of today: a recall entry it left at status
        // 1 (pending, as 0 is), and an entry of a type of its own (2).
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (2, 50, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (3, 51, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum) VALUES (800, 50, 2, '00000001', ?, ?, 0, 1, 0)"),
                        {kToday, kToday});
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum) VALUES (801, 51, 3, '00000002', ?, ?, 1, 1, 0)"),
                        {kToday, kToday});
        // The outside system holds the kind's settings row at 2 meanwhile.
        gadoCn->execute(QStringLiteral("UPDATE OT_SET SET cstatus = 2, start1 = NULL, calltime = NULL WHERE type = 3 "
                                       "AND rcid = 0"));
        // The list names patient 2 too: the pending entry of the outside
        // batch is the one mailed to her, once.
        QList<RecipientRow> listed;
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000002")), listRow(QStringLiteral("00000003"))}, nullptr,
                               &listed),
                 -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000002'")), 1);
        msgbox::Script script;
        SendTally tally;
        QCOMPARE(fncSendMail(1, listed, &tally), -1);
        QCOMPARE(tally.sent, 2);
        QCOMPARE(server.mails().size(), 2);
        QCOMPARE(server.mails().at(0).to, QStringList{QStringLiteral("<pt2@example.jp>")});
        QCOMPARE(server.mails().at(1).to, QStringList{QStringLiteral("<pt3@example.jp>")});
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE recid = 800")), 0);
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE recid = 801")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002' AND ope = 3")), 1);
        // Once: a second loop finds nothing left.
        QCOMPARE(fncSendMail(1, listed, &tally), 0);
        QCOMPARE(server.mails().size(), 2);
        QSqlQuery set = gadoCn->query(
            QStringLiteral("SELECT cstatus, start1, calltime FROM OT_SET WHERE type = 3 AND rcid = 0"));
        QVERIFY(set.next());
        QCOMPARE(set.value(0).toInt(), 2);
        QVERIFY(set.value(1).isNull());
        QVERIFY(set.value(2).isNull());
    }

    void refusedLoginNeverShowsPassword()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server(QStringLiteral("clinic"), QStringLiteral("another"));
        QVERIFY(server.start());
        mailClinic(server.port(), true);
        book(QStringLiteral("00000001"), kToday, QStringLiteral("09:00"));
        msgbox::Script script({6});
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")}, kToday, QStringLiteral("09:00"));
        chooseKind(w, 7);
        w.cmdSendMail_Click();
        QCOMPARE(server.logins(), 1);
        QCOMPARE(server.mails().size(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99 AND Connectf = 0")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 1);
        QCOMPARE(statLines(w),
                 (QStringList{QStringLiteral("SMTPサーバーへ接続中..."), QStringLiteral("システムエラー"),
                              QStringLiteral("メールサーバーにログインできません（アカウント名またはパスワード："
                                             "535 5.7.8 Authentication credentials invalid）"),
                              // Whom, named when the loop ends (every patient not mailed stands here).
                              QStringLiteral("山田太郎様には送信できませんでした（メールサーバーにログインできません"
                                             "（アカウント名またはパスワード：535 5.7.8 Authentication credentials "
                                             "invalid））")}));
        QVERIFY(allShown(script).contains(QStringLiteral("送信失敗：1件")));
        QString shown;
        for (const msgbox::Shown& s : script.shown())
            shown += s.text + s.title;
        for (const msgbox::Shown& s : msgbox::unattended())
            shown += s.text;
        for (int i = 0; i < w.StatList->count(); ++i)
            shown += w.StatList->item(i)->text();
        QVERIFY(!shown.contains(kPassword));
        QVERIFY(!everythingStored().contains(kPassword));
    }

    void encryptedByDefault()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server(QStringLiteral("clinic"), kPassword);
        QVERIFY(server.start());
        mailClinic(server.port(), true);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mltls = NULL"));
        msgbox::Script script({6});
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        w.cmdSendMail_Click();
        // The server offers no STARTTLS: nothing is sent, the password least of all.
        QCOMPARE(server.logins(), 0);
        QCOMPARE(server.mails().size(), 0);
        QVERIFY(!server.transcript().contains(kPassword.toUtf8().toBase64()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99")), 1);
    }

    // ---- literal search ----

    void searchLiteral_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("percent") << "txtPtName" << "%" << QStringList{"00000001"};
        QTest::newRow("underscore") << "txtPtName" << "_" << QStringList{"00000002"};
        QTest::newRow("backslash") << "txtPtName" << "\\" << QStringList{"00000003"};
        QTest::newRow("address any case") << "txtMailadd" << "taro" << QStringList{"00000001", "00000004"};
        QTest::newRow("address literal underscore") << "txtMailadd" << "o_t" << QStringList{"00000004"};
        QTest::newRow("hygienist percent") << "txtHygiene" << "5%" << QStringList{"00000002"};
        QTest::newRow("kana prefix underscore") << "txtKanaStart" << "ｱ_" << QStringList{};
    }
    void searchLiteral()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, found);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic c;
        const QList<std::tuple<QString, QString, QString, QString>> pts = {
            // ptid, name, mail, hygienist
            {"00000001", "果汁100%", "Taro@Example.jp", "5"},
            {"00000002", "山_田", "hanako@example.jp", "55%"},
            {"00000003", "C\\D", "jiro@example.jp", "x"},
            {"00000004", "山田", "so_taro@example.jp", "5x"},
            {"00000005", "ｱｲ", "a@example.jp", ""},
        };
        for (const auto& p : pts)
            c.patient(std::get<0>(p));
        c.build();
        for (const auto& p : pts)
            gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ?, atmlad = ?, Hygienist = ?, knaname = ? "
                                           "WHERE ptid = ?"),
                            {std::get<1>(p), std::get<2>(p), std::get<3>(p), QStringLiteral("ｱｲ"), std::get<0>(p)});
        msgbox::Script script;
        frmRcMain w;
        frmRcSrch s(w);
        s.findChild<widgets::TextBox*>(field)->setText(value);
        QCOMPARE(s.findChild<widgets::TextBox*>(field)->text(), value);
        s.cmdSarch_Click();
        QStringList got;
        for (int r = 1; r <= w.grdAtRcl->rowCount(); ++r)
            got << w.grdAtRcl->text(frmRcMain::kColPtid, r);
        QCOMPARE(got, found);
        QCOMPARE(script.shown().size(), 0);
    }

    // ---- well-formed mail ----

    void foldLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("pieces");
        const QString k37 = QString(37, QChar(0x5C71));  // 山 x 37: 74 columns
        QTest::newRow("short") << "abc" << QStringList{"abc"};
        QTest::newRow("38 wide fit") << QString(38, QChar(0x5C71)) << QStringList{QString(38, QChar(0x5C71))};
        QTest::newRow("39 wide") << QString(39, QChar(0x5C71))
                                 << QStringList{QString(38, QChar(0x5C71)), QString(1, QChar(0x5C71))};
        QTest::newRow("no line starts with 。") << k37 + QStringLiteral("山。あ")
                                                << QStringList{k37, QStringLiteral("山。あ")};
        QTest::newRow("address kept whole") << k37 + QStringLiteral("a@example.jp")
                                            << QStringList{k37, QStringLiteral("a@example.jp")};
    }
    void foldLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, pieces);
        QCOMPARE(smtp::foldLine(line), pieces);
    }

    void longBodyLinesFolded()
    {
        // Two full 256-character boxes without a line break: one Japanese, one a
        // single ASCII word; with the name between them that is one 520-character
        // line of text.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QString japanese;
        for (int i = 0; i < 256; ++i)
            japanese += QStringLiteral("あいうえお、かきくけこ。ｱｲｳ").at(i % 15);
        const QString word = QStringLiteral("https://example.jp/") + QString(256 - 19, QLatin1Char('a'));
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = ?, text1 = ?, text2 = ?, Name = 1, sign = 0 "
                                       "WHERE msgid = 1 AND ptn = 1"),
                        {QString(40, QChar(0x6F22)), japanese, word});
        gudtSysOpe = SysOpeRec{};
        gudtOtList = OtListRec{};
        gudtOtList.type = 3;
        gudtOtList.msgid = 1;
        gudtPatient = PatientRec{};
        gudtPatient.atmlad = QStringLiteral("pt@example.jp");
        QCOMPARE(GfncMakeMail(QStringLiteral("山田")), -1);
        bool ok = false;
        const QByteArray wire = smtp::compose(gudtMailMessage, Clock::now(), &ok);
        QVERIFY(ok);
        int longest = 0;
        for (const QByteArray& line : wire.split('\n')) {
            longest = qMax(longest, int(line.size()));
            for (char c : line)
                QVERIFY(uchar(c) < 128);
            if (line.contains("\x1b$B"))
                QVERIFY2(line.chopped(line.endsWith('\r') ? 1 : 0).endsWith("\x1b(B"), line.constData());
        }
        QVERIFY2(longest <= 998, qPrintable(QString::number(longest)));
        const QByteArray bodyWire = wire.mid(wire.indexOf("\r\n\r\n") + 4);
        const QStringList lines = text::fromIso2022Jp(bodyWire).split(QStringLiteral("\r\n"));
        for (const QString& l : lines)
            QVERIFY2(l.size() <= 38 || l == word, qPrintable(l));  // Japanese lines at 76 columns
        QVERIFY(lines.contains(word));                             // the address in one piece
        // Folding only adds line breaks.
        QString sent = text::fromIso2022Jp(bodyWire);
        sent.remove(QStringLiteral("\r\n"));
        QString wide = japanese;
        wide.replace(QStringLiteral("ｱｲｳ"), QStringLiteral("アイウ"));  // ISO-2022-JP carries no half-width kana
        QCOMPARE(sent, wide + QStringLiteral("山田様") + word);
    }

    // ---- charsets and message identifiers ----

    void messageIdOnEveryMail()
    {
        KORVO_MAIL_DESK(server, 3);
        msgbox::Script script;
        QCOMPARE(GfncMakeBatch(2, {listRow(QStringLiteral("00000001")), listRow(QStringLiteral("00000002"))}),
                 -1);
        SendTally tally;
        QCOMPARE(fncSendMail(2, {listRow(QStringLiteral("00000001")), listRow(QStringLiteral("00000002"))}, &tally), -1);
        QCOMPARE(server.mails().size(), 2);
        // RFC 5322: "<" dot-atom "@" the sender's domain ">", once per mail.
        static const QRegularExpression idLine(
            QStringLiteral("^Message-ID: <([A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
                           "@example\\.jp>$"));
        QStringList ids;
        for (const FakeSmtp::Mail& m : server.mails()) {
            const QByteArray head = m.data.left(m.data.indexOf("\r\n\r\n"));
            QStringList found;
            for (const QByteArray& line : head.split('\n'))
                if (line.startsWith("Message-ID:"))
                    found << QString::fromLatin1(line.chopped(line.endsWith('\r') ? 1 : 0));
            QCOMPARE(found.size(), 1);
            QVERIFY2(idLine.match(found[0]).hasMatch(), qPrintable(found[0]));
            ids << found[0];
            const ReadBack r = readMail(m.data);
            if (r.available) {
                QVERIFY2(r.defects.isEmpty(), qPrintable(r.defects.join(QLatin1Char(';'))));
                QCOMPARE(QStringLiteral("Message-ID: ") + r.messageId, found[0]);
            }
        }
        QVERIFY(ids[0] != ids[1]);

        // The same mail composed twice at the same moment still gets two ids; a
        // sender without a domain takes this machine's name.
        const smtp::Message m{QStringLiteral("clinic@Example.JP"), QStringLiteral("pt@example.jp"),
                              QStringLiteral("件名"), QStringLiteral("本文\r\n")};
        QVERIFY(smtp::compose(m, Clock::now()) != smtp::compose(m, Clock::now()));
        const QByteArray own = smtp::makeMessageId(QStringLiteral("clinic"), Clock::now());
        QVERIFY2(own.startsWith('<') && own.endsWith('>') && own.count('@') == 1, own.constData());
        QString host = QSysInfo::machineHostName().toLower();
        if (host.isEmpty() || host.contains(QLatin1Char('_')))
            host = QStringLiteral("localhost");
        QVERIFY2(own.endsWith('@' + host.toLatin1() + '>'), own.constData());
        QVERIFY(smtp::makeMessageId(QStringLiteral("clinic@Example.JP"), Clock::now()).endsWith("@example.jp>"));
    }

    void nameBeyondIso2022JpGoesAsUtf8()
    {
        // One batch of confirmations: a name ISO-2022-JP carries, and one with
        // the IBM extension kanji 髙 and 﨑 that only a vendor's table holds.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server(QStringLiteral("clinic"), kPassword);
        QVERIFY(server.start());
        mailClinic(server.port(), true);
        book(QStringLiteral("00000001"), kToday, QStringLiteral("09:00"));
        book(QStringLiteral("00000002"), kToday, QStringLiteral("09:00"));
        const QString name = QStringLiteral("髙橋 﨑子");
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000002'"), {name});
        msgbox::Script script({msgbox::Yes});
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")}, kToday, QStringLiteral("09:00"));
        chooseKind(w, 7);
        w.cmdSendMail_Click();
        QCOMPARE(script.shown().size(), 2);  // the question, then done
        QVERIFY(script.lastText().contains(QStringLiteral("メール送信が完了しました")));
        QCOMPARE(server.mails().size(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3 AND Connectf = 1 AND Subject = ?"),
                       {QStringLiteral("予約確認の案内")}),
                 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_LOG")), 0);

        const auto expected = [](const QString& who) {
            return who + QStringLiteral("様に予約確認の案内でメールさせて頂いております。\r\n\r\nご予約は07月01日09時00分"
                                        "になっております。\r\n\r\n来院をお待ちしております。お間違えのないよう、\r\n"
                                        "お気を付けてお越し下さい。\r\n\r\nテスト歯科\r\n03-0000-0000\r\n");
        };
        const auto bodyOf = [](const QByteArray& data) { return data.mid(data.indexOf("\r\n\r\n") + 4); };
        const auto header = [](const QByteArray& data, const QByteArray& name) {
            const QByteArray head = "\r\n" + data.left(data.indexOf("\r\n\r\n"));
            const int at = head.indexOf("\r\n" + name + ": ");
            return at < 0 ? QByteArray() : head.mid(at + name.size() + 4, head.indexOf("\r\n", at + 2) - at - name.size() - 4);
        };

        // Without such characters: ISO-2022-JP, octet for octet as before.
        const FakeSmtp::Mail plain = server.mails().at(0);
        QCOMPARE(plain.to, QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(header(plain.data, "Content-Type"), QByteArray("text/plain; charset=ISO-2022-JP"));
        QCOMPARE(header(plain.data, "Content-Transfer-Encoding"), QByteArray("7bit"));
        QVERIFY(header(plain.data, "Subject").startsWith("=?ISO-2022-JP?B?"));
        QByteArray jis;
        for (const QString& line : expected(QStringLiteral("山田太郎")).chopped(2).split(QStringLiteral("\r\n")))
            jis += text::toIso2022Jp(line) + "\r\n";
        QCOMPARE(bodyOf(plain.data), jis);

        // With them: the whole mail in UTF-8, recorded as sent.
        const FakeSmtp::Mail wide = server.mails().at(1);
        QCOMPARE(wide.to, QStringList{QStringLiteral("<pt2@example.jp>")});
        QCOMPARE(header(wide.data, "Content-Type"), QByteArray("text/plain; charset=UTF-8"));
        QCOMPARE(header(wide.data, "Content-Transfer-Encoding"), QByteArray("base64"));
        QVERIFY(header(wide.data, "Subject").startsWith("=?UTF-8?B?"));
        QCOMPARE(text::decodeMailHeader(header(wide.data, "Subject")), QStringLiteral("予約確認の案内"));
        for (const QByteArray& line : wide.data.split('\n')) {
            QVERIFY2(line.size() <= 77, line.constData());  // 76 and the CR
            for (char c : line)
                QVERIFY(uchar(c) < 128);
        }
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(bodyOf(wide.data))), expected(name));
        QCOMPARE(statLines(w).count(QStringLiteral("送信完了しました")), 2);

        // A strict reader reads both without a defect.
        const ReadBack r = readMail(wide.data);
        if (r.available) {
            QVERIFY2(r.defects.isEmpty(), qPrintable(r.defects.join(QLatin1Char(';'))));
            QCOMPARE(r.charset, QStringLiteral("utf-8"));
            QCOMPARE(r.subject, QStringLiteral("予約確認の案内"));
            QCOMPARE(r.body, expected(name));
            const ReadBack p = readMail(plain.data);
            QVERIFY2(p.defects.isEmpty(), qPrintable(p.defects.join(QLatin1Char(';'))));
            QCOMPARE(p.charset, QStringLiteral("iso-2022-jp"));
            QCOMPARE(p.body, expected(QStringLiteral("山田太郎")));
        }
    }

    void headerLinesAndWaveDashThroughServer()
    {
        // A subject of forty characters (what the editor takes) and a footer
        // with the wave dash of JIS X 0208, as a clinic types its hours.
        KORVO_MAIL_DESK(server, 3);
        const QString subject = QStringLiteral("定期検診のご案内（歯と歯ぐきの健康のため半年に一度の検診をお勧めします）");
        QCOMPARE(subject.size(), 36);
        const QString hours = QStringLiteral("診療時間 9:00〜18:00（土曜は〜13:00）−木曜休診");
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = ? WHERE msgid = 1 AND ptn = 1"), {subject});
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mailfooter = ?"),
                        {QStringLiteral("テスト歯科\\n") + hours});
        msgbox::Script script({msgbox::Yes});
        {
            // The editors see nothing that would go out as UTF-8.
            frmRcMlEdit e;
            e.setMsgid(1);
            e.Form_Load();
            QCOMPARE(e.lblUnsendable->text(), QString());
        }
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        w.cmdSendMail_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("メール送信が完了しました")));
        QCOMPARE(server.mails().size(), 1);
        const QByteArray data = server.mails().at(0).data;
        const QByteArray head = data.left(data.indexOf("\r\n\r\n"));
        int subjectLines = 0;
        bool inSubject = false;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
            QVERIFY2(l.size() <= 76, l.constData());
            inSubject = l.startsWith("Subject: ") || (inSubject && l.startsWith(' '));
            subjectLines += inSubject ? 1 : 0;
        }
        QVERIFY(subjectLines >= 2);
        QVERIFY(head.contains("\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"));
        const int s = head.indexOf("Subject: ") + 9;
        int e = s;
        while ((e = head.indexOf("\r\n", e)) >= 0 && head.mid(e + 2, 1) == " ")
            e += 2;
        QCOMPARE(text::decodeMailHeader(head.mid(s, (e < 0 ? head.size() : e) - s).replace("\r\n", "")), subject);
        const QString body = text::fromIso2022Jp(data.mid(data.indexOf("\r\n\r\n") + 4));
        QVERIFY2(body.endsWith(QStringLiteral("テスト歯科\r\n") + hours + QStringLiteral("\r\n")), qPrintable(body));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3 AND Subject = ?"), {subject}), 1);
        // A strict reader reads it the same.
        const ReadBack r = readMail(data);
        if (r.available) {
            QVERIFY2(r.defects.isEmpty(), qPrintable(r.defects.join(QLatin1Char(';'))));
            QCOMPARE(r.charset, QStringLiteral("iso-2022-jp"));
            QCOMPARE(r.subject, subject);
            QVERIFY2(r.body.endsWith(QStringLiteral("テスト歯科\r\n") + hours + QStringLiteral("\r\n")),
                     qPrintable(r.body));
        }
    }

    void textsBeyondIso2022JpNotedAsUtf8()
    {
        // A text the editors and the preview note as going out in UTF-8; the
        // send goes on, subject and all.
        KORVO_MAIL_DESK(server, 3);
        const QString tooth = QStringLiteral("🦷");
        QCOMPARE(smtp::beyondIso2022Jp(QStringLiteral("歯") + tooth + QStringLiteral("ｱ𠮷①") + tooth),
                 (QStringList{tooth, QStringLiteral("𠮷"), QStringLiteral("①")}));
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET Subject = ?, text2 = ? WHERE msgid = 1 AND ptn = 1"),
                        {QStringLiteral("①定期検診"), QStringLiteral("歯の健康") + tooth});
        const QString note = QStringLiteral("次の文字があるため、このメールはUTF-8で送信されます：①、") + tooth;
        msgbox::Script script({msgbox::Yes});
        {
            frmRcMlEdit e;
            e.setMsgid(1);
            e.Form_Load();
            QCOMPARE(e.lblUnsendable->text(), note);
            QString shown;
            QTimer::singleShot(0, [&] {
                if (auto* m = qobject_cast<frmMail*>(QApplication::activeModalWidget())) {
                    shown = m->lblUnsendable->isVisibleTo(m) ? m->lblUnsendable->text() : QString();
                    m->cmdClose_Click();
                }
            });
            e.cmdPreview_Click();
            QCOMPARE(shown, note);
            e.txtSubject->setText(QStringLiteral("定期検診"));
            e.txtText2->setPlainText(QStringLiteral("歯の健康"));
            QCOMPARE(e.lblUnsendable->text(), QString());
        }
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        w.cmdSendMail_Click();
        QVERIFY(script.lastText().contains(QStringLiteral("メール送信が完了しました")));
        QCOMPARE(server.mails().size(), 1);
        const QByteArray data = server.mails().at(0).data;
        const int s = data.indexOf("Subject: ") + 9;
        QCOMPARE(text::decodeMailHeader(data.mid(s, data.indexOf("\r\n", s) - s)), QStringLiteral("①定期検診"));
        QVERIFY(QString::fromUtf8(QByteArray::fromBase64(data.mid(data.indexOf("\r\n\r\n") + 4)))
                    .contains(QStringLiteral("歯の健康") + tooth));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3 AND Subject = ?"),
                       {QStringLiteral("①定期検診")}),
                 1);
    }

    void noTextStillRefused()
    {
        // A control character or a lone surrogate is no text: the editors name it
        // by its code, the send-out window refuses the text, and a patient's
        // name holding one gets no mail (recorded as not sent).
        KORVO_MAIL_DESK(server, 3);
        const QString bell(QChar(0x07));
        const QString lone(QChar(0xD800));
        QCOMPARE(smtp::notText(QStringLiteral("a\tb\r\nc") + bell + QStringLiteral("𠮷") + lone + bell),
                 (QStringList{bell, lone}));
        bool ok = true;
        smtp::compose({QStringLiteral("a@b.jp"), QStringLiteral("c@d.jp"), QStringLiteral("件名") + lone,
                       QStringLiteral("本文")},
                      Clock::now(), &ok);
        QVERIFY(!ok);
        QCOMPARE(GfncUnsendableNote({bell, lone, QStringLiteral("𠮷")}),
                 QStringLiteral("送信できない文字：U+0007、U+D800、U+20BB7"));
        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET text2 = ? WHERE msgid = 1 AND ptn = 1"),
                        {QStringLiteral("歯の健康") + bell});
        msgbox::Script script({msgbox::Yes});
        {
            frmRcMlEdit e;
            e.setMsgid(1);
            e.Form_Load();
            QCOMPARE(e.lblUnsendable->text(), QStringLiteral("送信できない文字：U+0007"));
        }
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        w.cmdSendMail_Click();
        QCOMPARE(script.shown().size(), 1);  // refused before the question
        QVERIFY(script.lastText().contains(QStringLiteral("U+0007")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 0);
        QCOMPARE(server.connections(), 0);

        gadoCn->execute(QStringLiteral("UPDATE MAIL_MSG SET text2 = 'x' WHERE msgid = 1 AND ptn = 1"));
        // (A lone surrogate never reaches the database: it is stored as U+FFFD.
        // An escape would switch the ISO-2022-JP reader's character set.)
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"),
                        {QStringLiteral("吉") + QChar(0x1B) + QStringLiteral("田")});
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}), -1);
        SendTally tally;
        fncSendMail(1, {listRow(QStringLiteral("00000001"))}, &tally);
        QCOMPARE(tally.failed, 1);
        QCOMPARE(server.connections(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_LOG WHERE errtext = ?"),
                       {QStringLiteral("送信できない文字：U+001B")}),
                 1);
    }

    // ---- encryption against a TLS server of the test's own ----

    void tls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("SMTPS, untrusted") << int(FakeSmtp::Tls::Smtps) << false;
        QTest::newRow("SMTPS, trusted") << int(FakeSmtp::Tls::Smtps) << true;
        QTest::newRow("STARTTLS, untrusted") << int(FakeSmtp::Tls::StartTls) << false;
        QTest::newRow("STARTTLS, trusted") << int(FakeSmtp::Tls::StartTls) << true;
    }
    void tls()
    {
        QFETCH(int, mode);
        QFETCH(bool, trusted);
        QVERIFY(ensureCertificate());
        FakeSmtp server(QStringLiteral("clinic"), kPassword);
        server.setTls(FakeSmtp::Tls(mode), m_cert, m_key);
        QVERIFY(server.start());
        smtp::setTrustedCaFile(trusted ? m_cert : QString());
        smtp::Server s;
        s.host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        s.auth = true;
        s.user = QStringLiteral("clinic");
        s.password = kPassword;
        s.security = mode == int(FakeSmtp::Tls::Smtps) ? smtp::Security::Smtps : smtp::Security::Tls;
        s.timeoutMs = 30000;
        const smtp::Message m{QStringLiteral("clinic@example.jp"), QStringLiteral("pt@example.jp"),
                              QStringLiteral("予約確認"), QStringLiteral("明日の10時にお待ちしております。\r\n")};
        const smtp::Result r = smtp::send(s, m, smtp::compose(m, Clock::now()));
        smtp::setTrustedCaFile(QString());
        if (!trusted) {
            QVERIFY(!r.ok);
            QCOMPARE(int(r.failure), int(smtp::Failure::Certificate));
            QVERIFY(!r.error.contains(kPassword));
            QCOMPARE(server.mails().size(), 0);
            QCOMPARE(server.logins(), 0);
            QVERIFY(!server.transcript().contains("AUTH"));
            return;
        }
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(server.logins(), 1);
        QCOMPARE(server.mails().size(), 1);
        const FakeSmtp::Mail mail = server.mails().at(0);
        QVERIFY(mail.encrypted);
        const int split = mail.data.indexOf("\r\n\r\n");
        QCOMPARE(text::fromIso2022Jp(mail.data.mid(split + 4)), m.body);
        const int sub = mail.data.indexOf("Subject: ") + 9;
        QCOMPARE(text::decodeMailHeader(mail.data.mid(sub, mail.data.indexOf("\r\n", sub) - sub)), m.subject);
    }

    void untrustedServerRecordedFailed()
    {
        // Through the send-out window, as the clinic sends: encryption required
        // (the settings' default), the server's certificate not trusted.
        QVERIFY(ensureCertificate());
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        for (bool trusted : {false, true}) {
            FakeSmtp server(QStringLiteral("clinic"), kPassword);
            server.setTls(FakeSmtp::Tls::StartTls, m_cert, m_key);
            QVERIFY(server.start());
            if (!trusted)
                mailClinic(server.port(), true);
            else
                gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Smtp = ?"),
                                {QStringLiteral("127.0.0.1:%1").arg(server.port())});
            gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mltls = NULL"));
            // Each round a day of its own: a patient attempted today is left
            // out of a new list.
            gadoCn->execute(QStringLiteral("DELETE FROM RC_LOG"));
            gadoCn->execute(QStringLiteral("DELETE FROM OT_LIST"));
            smtp::setTrustedCaFile(trusted ? m_cert : QString());
            msgbox::Script script({msgbox::Yes});
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000001")});
            chooseKind(w, 1);
            w.cmdSendMail_Click();
            smtp::setTrustedCaFile(QString());
            QVERIFY(!server.transcript().contains(kPassword.toUtf8().toBase64()));
            QVERIFY(!everythingStored().contains(kPassword));
            if (!trusted) {
                QCOMPARE(server.mails().size(), 0);
                QCOMPARE(server.logins(), 0);
                QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99")), 1);
                QVERIFY(statLines(w).contains(
                    QStringLiteral("メールサーバーの証明書を信頼できないため、送信を中止しました")));
                QVERIFY(allShown(script).contains(QStringLiteral("送信失敗：1件")));
            } else {
                QCOMPARE(server.mails().size(), 1);
                QVERIFY(server.mails().at(0).encrypted);
                QCOMPARE(server.logins(), 1);
                const QByteArray data = server.mails().at(0).data;
                QVERIFY(text::fromIso2022Jp(data.mid(data.indexOf("\r\n\r\n") + 4))
                            .startsWith(QStringLiteral("山田太郎様\r\n")));
                QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3 AND Connectf = 1")), 1);
                QVERIFY(script.lastText().contains(QStringLiteral("メール送信が完了しました")));
            }
        }
    }

    void batchNumbers()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        testsupport::Clinic().patient(QStringLiteral("00000001"), QStringLiteral("山田太郎")).build();
        gadoCn->execute(QStringLiteral("UPDATE RC_ID SET rcid = 2147483647"));
        book(QStringLiteral("00000001"), kToday, QStringLiteral("09:30"));
        QCOMPARE(GfncMakeBatch(7, {listRow(QStringLiteral("00000001"), kToday, QStringLiteral("09:30"))}),
                 -1);
        QCOMPARE(count(QStringLiteral("SELECT rcid FROM RC_ID")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE type = 1 AND rcid = 1 AND tymd = ? AND "
                                      "Stime = '09:30' AND Msgid = 7"),
                       {kToday}),
                 1);
        // Without a counter row the count starts again, past the batch numbers
        // OT_SET holds: no entry ever joins two batch rows.
        gadoCn->execute(QStringLiteral("DELETE FROM RC_ID"));
        QCOMPARE(GfncMakeBatch(2, {listRow(QStringLiteral("00000001"))}), -1);
        QCOMPARE(count(QStringLiteral("SELECT rcid FROM RC_ID")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE rcid = 1")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE type = 3 AND rcid = 2")), 1);
        // Numbers used up to the last: the lowest one free.
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (3, 2147483647, 0)"));
        QCOMPARE(GfncMakeBatch(2, {listRow(QStringLiteral("00000001"))}), -1);
        QCOMPARE(count(QStringLiteral("SELECT rcid FROM RC_ID")), 3);
    }

    // ---- desks and the outside system sending on one database ----

    void twoDesksOneMailPerEntry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("apartMs");
        QTest::newRow("recall, at once") << 1 << 0;
        QTest::newRow("recall, one second apart") << 1 << 1000;
        QTest::newRow("confirmation, at once") << 7 << 0;
    }
    void twoDesksOneMailPerEntry()
    {
        // Desk A lists three patients, desk B (another process) a fourth, and
        // both press send through a slow server; each loop sends what its own
        // list named, and counts only that.
        QFETCH(int, kind);
        QFETCH(int, apartMs);
        KORVO_SLOW_MAIL_DESKS(server, 4, 400);
        const QString day = kind == 7 ? QStringLiteral("2024/07/03") : QString();
        const QString time = kind == 7 ? QStringLiteral("09:00") : QString();
        for (int p = 1; p <= 4 && kind == 7; ++p)
            book(QStringLiteral("0000000%1").arg(p), day, time);

        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString what = QStringLiteral("%1;%2;00000004").arg(kind).arg(apartMs);
        if (kind == 7)
            what += QLatin1Char(';') + day + QLatin1Char(';') + time;
        env.insert(QString::fromLatin1(kDeskVariable), what);
        desk.setProcessEnvironment(env);
        desk.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(desk.waitForStarted(30000));
        while (!desk.canReadLine())
            QVERIFY2(desk.waitForReadyRead(60000), desk.readAllStandardError().constData());
        QCOMPARE(desk.readLine().trimmed(), QByteArray("ready"));

        msgbox::Script script({msgbox::Yes});
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003")}, day,
                       time);
        chooseKind(w, kind);
        desk.write("go\n");
        desk.waitForBytesWritten(10000);
        w.cmdSendMail_Click();
        QVERIFY(deskEnded(desk, 120000));
        QCOMPARE(desk.exitCode(), 0);
        QString boxB;
        QStringList statB;
        for (const QString& line : QString::fromUtf8(desk.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("box:")))
                boxB = line.mid(4);
            else if (line.startsWith(QStringLiteral("stat:")))
                statB << line.mid(5);
        }

        // One mail per entry, whoever sent it.
        QStringList to;
        for (const FakeSmtp::Mail& m : server.mails())
            to << m.to.join(QLatin1Char(','));
        to.sort();
        const QStringList everyone{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                   QStringLiteral("<pt3@example.jp>"), QStringLiteral("<pt4@example.jp>")};
        QVERIFY2(to == everyone,
                 qPrintable(to.join(QLatin1Char(' ')) + QStringLiteral("\nA: ") + script.lastText() +
                            QLatin1Char('\n') + statLines(w).join(QLatin1Char('\n')) + QStringLiteral("\nB: ") + boxB +
                            QLatin1Char('\n') + statB.join(QLatin1Char('\n'))));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 4);

        // Each desk's box counts what that desk sent, and nothing failed.
        const int sentA = statLines(w).count(QStringLiteral("送信完了しました"));
        const int sentB = statB.count(QStringLiteral("送信完了しました"));
        QCOMPARE(sentA, 3);
        QCOMPARE(sentB, 1);
        const QString boxA = script.lastText();
        QVERIFY2(!boxA.contains(QStringLiteral("送信できなかった")), qPrintable(boxA));
        QVERIFY2(!boxB.contains(QStringLiteral("送信できなかった")), qPrintable(boxB));
        QCOMPARE(sentByBox(boxA, sentA), sentA);
        QCOMPARE(sentByBox(boxB, sentB), sentB);
        // A plain "completed" only where the desk sent every entry it found.
        if (!boxA.contains(QStringLiteral("この端末で送信")))
            QVERIFY2(sentB == 0 || sentA == 4 - sentB, qPrintable(boxA));
    }

    void outsideBatchesAndEntriesMailedOnce()
    {
        // The outside system's own recall batch no. 1, with an entry of today
        // that has no recid; the program's counter has not yet handed out 1.
        KORVO_MAIL_DESK(server, 3);
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (3, 1, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum) VALUES (NULL, 1, 3, '00000002', ?, ?, 0, 1, 0)"),
                        {kToday, kToday});
        msgbox::Script script;
        frmRcMain w;
        // The first list names patient 2 too: the outside entry is hers.
        for (const QStringList& ptids : {QStringList{QStringLiteral("00000001"), QStringLiteral("00000002")},
                                         QStringList{QStringLiteral("00000003")}}) {
            script.queue(msgbox::Yes);
            script.queue(msgbox::OK);
            fillRecipients(w, ptids);
            chooseKind(w, 1);
            w.cmdSendMail_Click();
            QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")),
                     qPrintable(script.lastText()));
        }
        // Two presses: patients 1 and 2 by the first, 3 by the second, once each.
        QStringList to;
        for (const FakeSmtp::Mail& m : server.mails())
            to << m.to.join(QLatin1Char(','));
        QCOMPARE(to, (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                  QStringLiteral("<pt3@example.jp>")}));
        // The program's batches drew numbers past the outside one.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE rcid = 1")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE type = 3 AND rcid IN (2, 3)")), 2);
        // The entry without recid is marked by its own columns.
        QVariantList at;
        const QString sent = sentAtSql(QStringLiteral("lastdail"), QStringLiteral("2024/07/01 10:00:00"), at);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE recid IS NULL AND ptid = '00000002'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE recid IS NULL AND ptid = '00000002' AND "
                                      "Status = 3 AND ") +
                           sent,
                       at),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002'")), 1);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);
    }

    // The outside system wrote patient 2's recall twice (two entries of one
    // batch, or of two): one press of a desk alone mails her once and tells
    // it as its own, "completed", naming no other desk and no left-out.
    void duplicateOutsideEntriesAreOneMail_data()
    {
        QTest::addColumn<int>("secondBatch");
        QTest::newRow("one batch") << 1;
        QTest::newRow("two batches") << 2;
    }
    void duplicateOutsideEntriesAreOneMail()
    {
        QFETCH(int, secondBatch);
        KORVO_MAIL_DESK(server, 3);
        for (const auto& [recid, rcid] : {std::pair{901, 1}, std::pair{902, secondBatch}}) {
            if (count(QStringLiteral("SELECT COUNT(*) FROM OT_SET WHERE type = 3 AND rcid = ?"), {rcid}) == 0)
                gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (3, ?, 0)"), {rcid});
            gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                           "dailnum) VALUES (?, ?, 3, '00000002', ?, ?, 0, 1, 0)"),
                            {recid, rcid, kToday, kToday});
        }
        msgbox::Script script;
        pressSend(script, {QStringLiteral("00000002")}, 1);
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt2@example.jp>")});
        QCOMPARE(script.shown().size(), 2);  // the question, and the one box
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")) &&
                     !script.lastText().contains(QStringLiteral("他の端末")),
                 qPrintable(allShown(script)));
    }

    void storedDayAndTimeConfirmed()
    {
        // A booking stored on "2024/7/3" at "9:00" (by the outside system or a
        // database tool), and an outside confirmation entry of "2024/7/1" (today
        // written without zeros) for "9:30".
        KORVO_MAIL_DESK(server, 3);
        gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, "
                                       "Status, gid) VALUES (1, '2024/7/3', '9:00', '9:30', 1, '00000001', 5, 0, "
                                       "0, 'C')"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (1, 40, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, "
                                       "Msgid, dailnum) VALUES (700, 40, 1, '00000002', '2024/7/1', '2024/7/3', '9:30', "
                                       "0, 7, 0)"));
        msgbox::Script script({msgbox::Yes});
        frmRcMain w;
        {
            frmRcSrch s(w);
            s.txtRsvDay->setDate(QDate(2024, 7, 3));
            s.cmdSarch_Click();
        }
        QCOMPARE(w.grdAtRcl->rowCount(), 1);
        QCOMPARE(w.grdAtRcl->text(frmRcMain::kColRsvDate, 1), QStringLiteral("2024/07/03"));
        QCOMPARE(w.grdAtRcl->text(frmRcMain::kColRsvTime, 1), QStringLiteral("09:00"));
        w.grdAtRcl->setText(frmRcMain::kColRsvTime, 1, QStringLiteral("9:00"));  // as the search once showed it
        chooseKind(w, 7);
        w.cmdSendMail_Click();
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
        // The outside entry is no row of this list: left to its own.
        QCOMPARE(server.mails().size(), 1);
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE recid = 700")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE type = 1 AND ptid = '00000001' AND "
                                      "Stime = '09:00'")),
                 1);
        const auto bodyOf = [](const QByteArray& data) {
            return text::fromIso2022Jp(data.mid(data.indexOf("\r\n\r\n") + 4));
        };
        QCOMPARE(server.mails().at(0).to, QStringList{QStringLiteral("<pt1@example.jp>")});
        QVERIFY2(bodyOf(server.mails().at(0).data).contains(QStringLiteral("ご予約は07月03日09時00分になって")),
                 qPrintable(bodyOf(server.mails().at(0).data)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 1);
    }

    // ---- a desk that dies while it sends ----

    void killedDeskClaimTakenAgainLaterThatDay()
    {
        KORVO_MAIL_DESK(server, 4);
        const ClockBack back;
        // Desk B, on another machine, takes patient 1's recall at 10:00 and
        // is killed before its mail.
        const QTemporaryDir otherMachine;
        killDeskAfterClaim(server, QStringLiteral("1;0;00000001"), {}, otherMachine.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 1);
        // OT_LIST, which the outside system reads, still says pending.
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE ptid = '00000001'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        QCOMPARE(server.mails().size(), 0);

        // This desk's clock runs 25 minutes ahead: the claim, judged by the
        // database's clock, may be a send still under way: left to its desk.
        // This desk's list names patient 1 too.
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 25)));
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt2@example.jp>")});
        // The box tells the entry the dead desk holds apart from what was
        // handled, with the time (this desk's) from which a press sends it.
        static const QRegularExpression held(QStringLiteral("山田太郎様（10:(39|40)から送信できます）"));
        QVERIFY2(script.lastText().contains(QStringLiteral("この端末で送信：1件　他の端末で処理済み：0件　他の端末が"
                                                           "送信中：1件")),
                 qPrintable(script.lastText()));
        QVERIFY2(script.lastText().contains(held), qPrintable(script.lastText()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 1);
        // A press of her alone before then sends nothing and says so again.
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY2(script.lastText().contains(held), qPrintable(script.lastText()));
        QCOMPARE(server.mails().size(), 1);

        // 16 minutes on (by the database's clock) it is stale. Desk C (another
        // process) and this desk press at once, each for patient 1 and a
        // patient of its own; both loops meet patient 1 first.
        ageClaims(16 * 60);
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 16)));
        QProcess deskC;
        QVERIFY2(startDesk(deskC, QStringLiteral("1;0;00000001,00000004"), QStringLiteral("2024/07/01 10:16")),
                 deskC.readAllStandardError().constData());
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000003")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        deskC.write("go\n");
        QVERIFY(deskC.waitForBytesWritten(10000));
        w.cmdSendMail_Click();
        QVERIFY(deskEnded(deskC, 120000));
        QCOMPARE(deskC.exitCode(), 0);

        // Every entry mailed once and recorded once; nothing is held any more.
        const QString mailed = mailedTo(server).join(QLatin1Char(' '));
        QVERIFY2(mailed == QStringLiteral("<pt1@example.jp> <pt2@example.jp> <pt3@example.jp> <pt4@example.jp>"),
                 qPrintable(mailed + QStringLiteral("\nthis desk: ") + script.lastText() + QLatin1Char('\n') +
                            statLines(w).join(QLatin1Char('\n')) + QStringLiteral("\ndesk C:\n") +
                            QString::fromUtf8(deskC.readAllStandardOutput())));
        QVariantList at;
        const QString sent = sentAtSql(QStringLiteral("hdate"), QStringLiteral("2024/07/01 10:16:00"), at);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000001' AND ope = 3 AND "
                                      "Connectf = 1 AND ") +
                           sent,
                       at),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);
    }

    // A desk killed between taking its claim and recording its attempt: its
    // next start on its machine takes its own claim back (its owner's lock is
    // gone), so that the next press sends the entry at once, never telling
    // the desk's own entry as another desk's. A claim of a desk still
    // running is left to it.
    void killedDeskOwnClaimTakenBackAtNextStart_data()
    {
        QTest::addColumn<bool>("startMainWindow");  // the program's start, or the send-out window's opening
        QTest::newRow("next start") << true;
        QTest::newRow("next opening of the send-out window") << false;
    }
    void killedDeskOwnClaimTakenBackAtNextStart()
    {
        QFETCH(bool, startMainWindow);
        KORVO_MAIL_DESK(server, 3);
        const ClockBack back;
        // Desk L of this machine takes patient 2's recall and waits for the
        // server's greeting; desk B of this machine takes patient 1's and is
        // killed there.
        server.holdGreeting(true);
        QProcess live;
        QVERIFY2(startDesk(live, QStringLiteral("1;0;00000002")), live.readAllStandardError().constData());
        QVERIFY2(goUntil(live, [&] { return server.connections() > 0; }), live.readAllStandardError().constData());
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001")), desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return server.connections() > 1; }), desk.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
        QVERIFY(desk.waitForFinished(30000));
        QCOMPARE(desk.exitStatus(), QProcess::CrashExit);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 2);
        QVERIFY(QFile::exists(GfncKeptClaimsFile()));

        msgbox::Script script;
        if (startMainWindow) {
            frmMain main;
            main.Form_Load();
        }
        frmRcMain w;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 1);  // the live desk's
        server.holdGreeting(false);
        QVERIFY(live.waitForFinished(60000));
        QCOMPARE(live.exitStatus(), QProcess::NormalExit);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002' AND ope = 3")), 1);

        // The desk lists her again: her pending entry goes.
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
        for (const msgbox::Shown& shown : script.shown())
            QVERIFY2(!shown.text.contains(QStringLiteral("他の端末")), qPrintable(shown.text));
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
        QCOMPARE(historyByPatient(), (QStringList{QStringLiteral("00000001|3|1|"), QStringLiteral("00000002|3|1|")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QVERIFY(!QFile::exists(GfncKeptClaimsFile()));
    }

    void unsentThroughTheirDayStandInHistory()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        GsubSetPictureFolder(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../image"));
        FakeSmtp server;
        QVERIFY(server.start());
        mailClinic(server.port(), false, 4);
        const ClockBack back;
        // On 2024/07/01 desk B takes patient 1's recall at 23:55 and is killed;
        // the outside system leaves two entries of that day pending: patient
        // 2's recall at status 1 and patient 3's confirmation, its day written
        // "2024/7/1". Desk B stands on another machine.
        const QTemporaryDir otherMachine;
        killDeskAfterClaim(server, QStringLiteral("1;0;00000001"), QStringLiteral("2024/07/01 23:55"),
                           otherMachine.path());
        if (QTest::currentTestFailed())
            return;
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (3, 51, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (1, 52, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum) VALUES (801, 51, 3, '00000002', '2024/07/01', '2024/07/01', 1, 1, 0)"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, "
                                       "Msgid, dailnum) VALUES (802, 52, 1, '00000003', '2024/7/1', '2024/07/03', "
                                       "'09:00', 0, 7, 0)"));
        const auto history = [] {
            QStringList rows;
            QSqlQuery q = gadoCn->query(QStringLiteral(
                "SELECT ptid, hdate, odate, ope, Connectf, mailadd, rcnote FROM RC_LOG ORDER BY hdate, ptid"));
            while (q.next()) {
                QStringList f;
                for (int i = 0; i < 7; ++i)
                    f << q.value(i).toString();
                rows << f.join(QLatin1Char('|'));
            }
            return rows;
        };
        const QString notSent = QStringLiteral("送信日のうちに送信されませんでした");
        const QString cutOff = QStringLiteral("送信前に中断されました（送信していません）");

        // At 00:05 the next day desk B's claim may still be a send under way:
        // the outside entries are recorded, and the send-out window says so.
        Clock::set(QDateTime(QDate(2024, 7, 2), QTime(0, 5)));
        msgbox::Script script;
        {
            frmRcMain w;
        }
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains(QStringLiteral("送信されなかったメールが2件")), qPrintable(script.lastText()));
        QCOMPARE(history(), (QStringList{QStringLiteral("00000002|2024/07/01 23:59:59|2024/07/01 23:59:59|99|0|"
                                                        "pt2@example.jp|") + notSent,
                                         QStringLiteral("00000003|2024/07/01 23:59:59|2024/07/01 23:59:59|99|0|"
                                                        "pt3@example.jp|") + notSent}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE recid IN (801, 802) AND Status = 3")), 2);
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE ptid = '00000001'")), 0);

        // 16 minutes on it is stale: the history window records it as a send
        // cut off before its mail went, at the claim's time.
        ageClaims(16 * 60);
        const QString claimedAt = gadoCn->scalar(QStringLiteral("SELECT cldate FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")).toString();
        Clock::set(QDateTime(QDate(2024, 7, 2), QTime(0, 11)));
        {
            frmRcLog log;
            QCOMPARE(log.grdMailLog->rowCount(), 3);
            // The claim's time is the database's clock, after the day's end.
            QCOMPARE(log.grdMailLog->text(frmRcLog::kColPtid, 3), QStringLiteral("00000001"));
            QCOMPARE(log.grdMailLog->text(frmRcLog::kColDate, 3), claimedAt);
            QCOMPARE(log.grdMailLog->text(frmRcLog::kColResult, 3), QStringLiteral("未接続"));
            QCOMPARE(log.grdMailLog->text(frmRcLog::kColNote, 3), cutOff);
            QCOMPARE(log.grdMailLog->text(frmRcLog::kColNote, 2), notSent);
            for (int r = 1; r <= 3; ++r)
                QCOMPARE(log.grdMailLog->foreColor(frmRcLog::kColNote, r), QColor(255, 0, 0));
            // The reasons can be read whole: in the cell, or as its tip where
            // the column cuts them.
            for (int r : {2, 3}) {
                const QString note = log.grdMailLog->text(frmRcLog::kColNote, r);
                if (!widgets::isCellClipped(*log.grdMailLog, frmRcLog::kColNote, r))
                    continue;
                QVERIFY(log.grdMailLog->showTip(frmRcLog::kColNote, r, QPoint(10, 10)));
                QCOMPARE(log.grdMailLog->tipText(), note);
                log.grdMailLog->hideTip();
            }
            if (const QString shot = qEnvironmentVariable("KORVO_MAIL_HISTORY_SHOT"); !shot.isEmpty()) {
                log.show();
                QVERIFY(QTest::qWaitForWindowExposed(&log));
                QVERIFY(log.grab().save(shot));
            }
        }
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(history().size(), 3);
        QVERIFY2(history().contains(QStringLiteral("00000001|") + claimedAt + QLatin1Char('|') + claimedAt +
                                    QStringLiteral("|99|0|pt1@example.jp|") + cutOff),
                 qPrintable(history().join(QLatin1Char('\n'))));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);

        // Once: the window records nothing more, and today's press mails today's
        // entry only.
        {
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000004")});
            chooseKind(w, 1);
            script.queue(msgbox::Yes);
            w.cmdSendMail_Click();
        }
        QCOMPARE(script.shown().size(), 3);  // the confirmation and "completed"
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt4@example.jp>")});
        QCOMPARE(history().size(), 4);
        GsubSetPictureFolder(QString());
    }

    void sentMailRecordedThroughAShortCut()
    {
        // While this desk talks to the mail server the database goes away for a
        // moment: PostgreSQL ends its session (as a dropped network or a server
        // restart does); on SQLite another desk holds the write lock past the
        // busy time-out (200 ms in tests). The mail is recorded all the same,
        // once, and nothing holds the entry to be sent again.
        KORVO_MAIL_DESK(server, 3);
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}), -1);
        const bool postgres = testsupport::engine() == db::Engine::PostgreSQL;
        const QVariant session = postgres ? gadoCn->scalar(QStringLiteral("SELECT pg_backend_pid()")) : QVariant();
        server.holdGreeting(true);
        std::atomic<bool> cut{false};
        std::unique_ptr<QThread> other(QThread::create([&] {
            QElapsedTimer waited;
            waited.start();
            while (server.connections() == 0 && waited.elapsed() < 60000)
                QThread::msleep(10);
            db::Connection cn;
            cn.open(tdb.source());
            if (postgres) {
                cn.execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {session});
                server.holdGreeting(false);
            } else {
                cn.begin();
                server.holdGreeting(false);
                QThread::msleep(350);
                cn.rollback();
            }
            cn.close();
            cut = true;
        }));
        other->start();
        msgbox::Script script;
        SendTally tally;
        const int rc = fncSendMail(1, {listRow(QStringLiteral("00000001"))}, &tally);
        QVERIFY(other->wait(60000));
        QVERIFY(cut);
        QCOMPARE(rc, -1);
        QCOMPARE(tally.sent, 1);
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000001' AND ope = 3")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 1);
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE ptid = '00000001'")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(script.shown().size(), 0);
    }

    // ---- desks whose clocks differ, frozen desks and a database away ----

    void deskAheadEndsNoDayOfOthers()
    {
        // Desk A (another process), its clock at 23:50 of the database's day,
        // sends three recall mails through a slow server; this desk, its clock
        // 30 minutes ahead (00:20 the next day), opens its send-out window again
        // and again meanwhile. By the database's clock the day has not ended:
        // nothing is recorded as unsent, and A mails every entry once.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        const QDateTime dbNow = GfncDatabaseNow();
        QVERIFY(dbNow.isValid());
        if (dbNow.time() > QTime(23, 58))
            QSKIP("the database's day ends while the test runs");
        FakeSmtp server;
        server.setDelay(300);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        const ClockBack back;
        const QDate day = dbNow.date();
        Clock::set(QDateTime(day.addDays(1), QTime(0, 20)));
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001,00000002,00000003"),
                           day.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 23:50")),
                 desk.readAllStandardError().constData());
        desk.write("go\n");
        QVERIFY(desk.waitForBytesWritten(10000));
        QElapsedTimer waited;
        waited.start();
        while (server.connections() == 0 && waited.elapsed() < 60000 && desk.state() == QProcess::Running)
            QThread::msleep(5);
        msgbox::Script script;
        int openings = 0;
        while (desk.state() == QProcess::Running && waited.elapsed() < 120000) {
            frmRcMain w;
            ++openings;
            desk.waitForFinished(20);
        }
        QCOMPARE(desk.state(), QProcess::NotRunning);
        QCOMPARE(desk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(desk.exitCode(), 0);
        QString boxA;
        QStringList statA;
        readDesk(desk, boxA, statA);
        const QString detail = boxA + QLatin1Char('\n') + statA.join(QLatin1Char('\n')) + QLatin1Char('\n') +
                               historyByPatient().join(QLatin1Char('\n'));

        QVERIFY(openings > 0);
        QCOMPARE(script.shown().size(), 0);  // no "送信日のうちに送信されなかったメール"
        QVERIFY2(historyByPatient() == (QStringList{QStringLiteral("00000001|3|1|"), QStringLiteral("00000002|3|1|"),
                                                    QStringLiteral("00000003|3|1|")}),
                 qPrintable(detail));
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                QStringLiteral("<pt3@example.jp>")}));
        QVERIFY2(boxA.contains(QStringLiteral("メール送信が完了しました")), qPrintable(detail));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);

        // Once the database's day has ended too, an entry left pending is
        // recorded as unsent by a desk whatever its own clock says.
        gadoCn->execute(QStringLiteral("UPDATE OT_LIST SET oymd = ?, Status = 0 WHERE ptid = '00000003'"),
                        {day.addDays(-1).toString(QStringLiteral("yyyy/MM/dd"))});
        gadoCn->execute(QStringLiteral("DELETE FROM RC_LOG WHERE ptid = '00000003'"));
        {
            frmRcMain w;
        }
        QVERIFY2(script.lastText().contains(QStringLiteral("送信されなかったメールが1件")), qPrintable(script.lastText()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000003' AND ope = 99")), 1);
    }

    void frozenDeskWokenAfterTakeover_data()
    {
        QTest::addColumn<bool>("afterItsMail");
        QTest::newRow("frozen before its mail, taken over that day") << false;
        QTest::newRow("frozen after its mail, recorded the next day") << true;
    }
    void frozenDeskWokenAfterTakeover()
    {
        // Desk A (another process) sends three recall mails and is frozen
        // (SIGSTOP) on the first: either while the server keeps it waiting for
        // its greeting, nothing sent yet, or once the server has the mail and
        // before A has heard so. Its claim goes stale; this desk takes the entry
        // over: the same day it mails the list, the next day it records the
        // day's entries as unsent. Then A is woken (SIGCONT).
        QFETCH(bool, afterItsMail);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        if (afterItsMail)
            server.setDelay(1500);
        QVERIFY(server.start());
        mailClinic(server.port(), false, 4);
        const ClockBack back;
        server.holdGreeting(!afterItsMail);
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001,00000002,00000003"),
                           afterItsMail ? QStringLiteral("2024/07/01 23:50") : QStringLiteral("2024/07/01 10:00")),
                 desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return afterItsMail ? server.received() > 0 : server.connections() > 0; }),
                 desk.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(desk.processId()), SIGSTOP), 0);
        server.holdGreeting(false);

        msgbox::Script script;
        // 16 minutes on, by the database's clock, A's claim is stale.
        ageClaims(16 * 60);
        if (!afterItsMail) {
            // 10:16: this desk, its list naming A's patients and its own,
            // takes over A's claim (taken before its mail went) and mails them.
            Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 16)));
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003"),
                               QStringLiteral("00000004")});
            chooseKind(w, 1);
            script.queue(msgbox::Yes);
            w.cmdSendMail_Click();
            QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
            QCOMPARE(server.mails().size(), 4);
        } else {
            // 00:10 the next day: the entries of A's day are recorded as unsent,
            // patient 1, whose mail A had handed over, as not confirmed.
            Clock::set(QDateTime(QDate(2024, 7, 2), QTime(0, 10)));
            frmRcMain w;
            QVERIFY2(script.lastText().contains(QStringLiteral("送信されなかったメールが3件")),
                     qPrintable(script.lastText()));
            QVERIFY2(historyByPatient().contains(QStringLiteral("00000001|99|1|") + kCutOffNote),
                     qPrintable(historyByPatient().join(QLatin1Char('\n'))));
        }
        QCOMPARE(::kill(pid_t(desk.processId()), SIGCONT), 0);
        QVERIFY(desk.waitForFinished(120000));
        QCOMPARE(desk.exitCode(), 0);
        QString boxA;
        QStringList statA;
        readDesk(desk, boxA, statA);
        const QString detail = boxA + QLatin1Char('\n') + statA.join(QLatin1Char('\n')) + QLatin1Char('\n') +
                               historyByPatient().join(QLatin1Char('\n'));

        // Every patient mailed once, one history row each; A went through its
        // whole list without an error.
        if (!afterItsMail) {
            QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                    QStringLiteral("<pt3@example.jp>"), QStringLiteral("<pt4@example.jp>")}));
            QVERIFY2(historyByPatient() == (QStringList{QStringLiteral("00000001|3|1|"), QStringLiteral("00000002|3|1|"),
                                                        QStringLiteral("00000003|3|1|"), QStringLiteral("00000004|3|1|")}),
                     qPrintable(detail));
            QVERIFY2(statA.contains(QStringLiteral("他の端末がこのメールの送信を引き継いだため、この端末からは送信しませんでした")),
                     qPrintable(detail));
            QVERIFY2(boxA.contains(QStringLiteral("この端末で送信：0件、他の端末で処理：3件")), qPrintable(detail));
        } else {
            QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt1@example.jp>")});
            const QString notSent = QStringLiteral("送信日のうちに送信されませんでした");
            QVERIFY2(historyByPatient() == (QStringList{QStringLiteral("00000001|3|1|"),
                                                        QStringLiteral("00000002|99|0|") + notSent,
                                                        QStringLiteral("00000003|99|0|") + notSent}),
                     qPrintable(detail));
            // Woken, A hears the server took its mail: its record takes the
            // place of the row written for it. Its box counts apart the two
            // mails recorded as not sent: nothing "completed".
            QVERIFY2(boxA.contains(QStringLiteral("この端末で送信：1件　他の端末で送信：0件　他の端末が未送信として記録：2件")),
                     qPrintable(detail));
            QVERIFY2(!boxA.contains(QStringLiteral("完了")), qPrintable(detail));
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status <> 3")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);
    }

    void sentMailRecordedAfterTheDatabaseWasAway_data()
    {
        QTest::addColumn<int>("patienceMs");
        QTest::addColumn<int>("awayMs");
        QTest::newRow("away 3 s: the desk waits and records") << 60000 << 3000;
        QTest::newRow("away past the desk's patience: kept, recorded later") << 1000 << 4000;
    }
    void sentMailRecordedAfterTheDatabaseWasAway()
    {
        // Once the server has this desk's mail, another program holds the
        // database for a few seconds (SQLite: its write lock; PostgreSQL: a lock
        // on the history table), past the busy time-out of every try.
        QFETCH(int, patienceMs);
        QFETCH(int, awayMs);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server(QStringLiteral("clinic"), kPassword);
        server.setDelay(1000);
        QVERIFY(server.start());
        mailClinic(server.port(), true);
        GsubSetRecordPatience(patienceMs);
        struct PatienceBack {
            ~PatienceBack() { GsubSetRecordPatience(60 * 1000); }
        } patienceBack;
        const ClockBack back;

        std::atomic<bool> ready{false};
        std::atomic<bool> held{false};
        QString holderError;
        std::unique_ptr<QThread> holder(QThread::create([&] {
            QProcess p;
            if (!startDesk(p, QStringLiteral("hold;%1").arg(awayMs))) {
                holderError = QString::fromUtf8(p.readAllStandardError());
                ready = true;
                return;
            }
            ready = true;
            QElapsedTimer waited;
            waited.start();
            while (server.received() == 0 && waited.elapsed() < 60000)
                QThread::msleep(5);
            held = holdNow(p);
            p.waitForFinished(60000);
        }));
        holder->start();
        while (!ready)
            QThread::msleep(5);
        QVERIFY2(holderError.isEmpty(), qPrintable(holderError));

        // The boxes shown because the database is away are the program's own:
        // none is read from the catalogue.
        if (patienceMs < awayMs)
            gadoCn->execute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid IN (34, 5031)"));
        msgbox::Script script;
        frmRcMain w;
        // Past the patience the list also names a patient deleted after the
        // search.
        QStringList listed{QStringLiteral("00000001"), QStringLiteral("00000002")};
        if (patienceMs < awayMs)
            listed << QStringLiteral("00000003");
        fillRecipients(w, listed);
        chooseKind(w, 1);
        if (patienceMs < awayMs)
            gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000003'"));
        script.queue(msgbox::Yes);
        // While it waits the window takes its events.
        bool tick = false;
        QTimer::singleShot(1500, &w, [&] { tick = true; });
        QElapsedTimer took;
        took.start();
        w.cmdSendMail_Click();
        QVERIFY(holder->wait(60000));
        QVERIFY(held);
        QVERIFY(tick);
        const QString detail = script.lastText() + QLatin1Char('\n') + statLines(w).join(QLatin1Char('\n'));
        QVERIFY2(statLines(w).contains(QStringLiteral("データベースが他の処理で使用中です。送信履歴を記録するまで待っています...")),
                 qPrintable(detail));
        QCOMPARE(server.mails().size() >= 1, true);
        QCOMPARE(server.mails().at(0).to, QStringList{QStringLiteral("<pt1@example.jp>")});
        const QString keptFile = GfncKeptRecordsFile();
        if (patienceMs > awayMs) {
            // Recorded once the database was back; the list went on.
            QVERIFY(took.elapsed() >= awayMs - 1000);
            QVERIFY2(statLines(w).contains(QStringLiteral("送信履歴に記録しました")), qPrintable(detail));
            QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(detail));
            QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
            QVERIFY(!QFile::exists(keptFile));
        } else {
            // Past the patience the record is kept on this machine, without the
            // password; the box names the patient; the rest waits.
            QVERIFY2(allShown(script).contains(QStringLiteral("送信したが未記録：山田太郎様")), qPrintable(detail));
            // Its figures add up to the list: the one deleted since the search
            // counted as left out.
            QVERIFY2(allShown(script).contains(QStringLiteral("配信対象：3件　送信済み：1件　配信対象から外した：1件　"
                                                              "送信失敗：0件　未処理：1件")),
                     qPrintable(detail));
            QVERIFY2(script.lastText().contains(QStringLiteral("まだ送信していません")) &&
                         script.lastText().contains(QStringLiteral("鈴木花子様")),
                     qPrintable(script.lastText()));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
            QFile f(keptFile);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray kept = f.readAll();
            f.close();
            QVERIFY(kept.contains("00000001"));
            QVERIFY(!kept.contains(kPassword.toUtf8()));
            QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt1@example.jp>")});
            // The program's next start writes it first, before any window of
            // the mail is opened; a press after the claim's time mails the rest
            // and never the first again.
            Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 20)));
            {
                frmMain main;
                main.Form_Load();
            }
            QVERIFY(!QFile::exists(keptFile));
            QCOMPARE(historyByPatient(), QStringList{QStringLiteral("00000001|3|1|")});
            frmRcMain again;
            fillRecipients(again, {QStringLiteral("00000002")});
            chooseKind(again, 1);
            script.queue(msgbox::Yes);
            again.cmdSendMail_Click();
            QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
            QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
        }
        QCOMPARE(historyByPatient(), (QStringList{QStringLiteral("00000001|3|1|"), QStringLiteral("00000002|3|1|")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status <> 3")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
    }

    // ---- written down before it leaves ----

    void killedDeskRecordWrittenOnceAtNextStart_data()
    {
        QTest::addColumn<bool>("inItsWait");
        QTest::newRow("killed in its wait for the database") << true;
        QTest::newRow("killed while the server keeps its answer") << false;
    }
    void killedDeskRecordWrittenOnceAtNextStart()
    {
        // Desk B (another process) hands patient 1's mail to the server and is
        // killed: either while it waits for the database to record it (another
        // program holds the database), or before the server has answered.
        QFETCH(bool, inItsWait);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        if (inItsWait)
            server.setDelay(800);  // time for the holder to take the database first
        else
            server.setAfterData(FakeSmtp::AfterData::Hang);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        const ClockBack back;
        QProcess holder;
        if (inItsWait)
            QVERIFY2(startDesk(holder, QStringLiteral("hold;3500")), holder.readAllStandardError().constData());
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001")), desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return server.received() > 0; }), desk.readAllStandardError().constData());
        if (inItsWait) {
            QVERIFY(holdNow(holder));
            // Killed the moment it says the mail went: its record says so too.
            QVERIFY(waitForLine(desk, QStringLiteral("live:送信完了しました").toUtf8()));
        } else {
            QThread::msleep(300);
        }
        QCOMPARE(desk.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
        QVERIFY(desk.waitForFinished(30000));
        if (inItsWait)
            QVERIFY(holder.waitForFinished(60000));
        // Whatever B was doing, its record is on this machine's disk.
        QCOMPARE(GfncKeptRecordNames(), QStringList{QStringLiteral("山田太郎")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);

        // A press 16 minutes later at another machine: the claim, marked as
        // sending, is recorded once as not confirmed, and nothing is mailed.
        // The clocks agree: the claim was stamped in the second B's attempt
        // began, so the row written for it bears the moment B's record bears.
        gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ?"), {QStringLiteral("2024/07/01 10:00:00")});
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(10, 16)));
        QTemporaryDir otherMachine;
        GsubSetKeptRecordsFolder(otherMachine.path());
        msgbox::Script script;
        {
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000001")});
            chooseKind(w, 1);
            script.queue(msgbox::Yes);
            w.cmdSendMail_Click();
        }
        QVERIFY2(allShown(script).contains(QStringLiteral("送信結果不明：1件")), qPrintable(allShown(script)));
        QCOMPARE(historyByPatient(), QStringList{QStringLiteral("00000001|99|1|") + kCutOffNote});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE hdate = '2024/07/01 10:00:00'")), 1);
        QCOMPARE(server.mails().size(), 1);

        // B's machine starts the program three times at once: B's record
        // takes that row's place, once; a start after them writes nothing.
        GsubSetKeptRecordsFolder(keptFolder());
        const QStringList once{inItsWait ? QStringLiteral("00000001|3|1|") : QStringLiteral("00000001|99|1|") + kCutOffNote};
        QProcess starts[3];
        for (QProcess& p : starts)
            QVERIFY2(startDesk(p, QStringLiteral("start")), p.readAllStandardError().constData());
        for (QProcess& p : starts)
            p.write("go\n");
        for (QProcess& p : starts) {
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            QString box;
            QStringList stat;
            readDesk(p, box, stat);
            QVERIFY2(box.isEmpty(), qPrintable(box));
        }
        QCOMPARE(historyByPatient(), once);
        {
            frmMain main;
            main.Form_Load();
        }
        QCOMPARE(historyByPatient(), once);
        // The confirmation, the press's box and the one naming her.
        QCOMPARE(script.shown().size(), 3);
        QVERIFY2(script.lastText().contains(QStringLiteral("届いたかどうか確認できません")) &&
                     script.lastText().contains(QStringLiteral("山田太郎様")),
                 qPrintable(script.lastText()));
        QVERIFY(GfncKeptRecordNames().isEmpty());
        QCOMPARE(server.mails().size(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status <> 3")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
    }

    void killedDeskBeforeOrAfterTheEndOfItsData_data()
    {
        QTest::addColumn<bool>("beforeTheEnd");
        QTest::addColumn<bool>("recordOfEarlierVersion");
        QTest::addColumn<bool>("newList");  // the next press lists the patient again
        QTest::newRow("killed before the end of its data") << true << false << false;
        QTest::newRow("killed after the end of its data") << false << false << false;
        QTest::newRow("killed before the end, its record without a word of the end") << true << true << false;
        QTest::newRow("killed before the end, the patient on a new list") << true << false << true;
        QTest::newRow("killed after the end, the patient on a new list") << false << false << true;
    }
    void killedDeskBeforeOrAfterTheEndOfItsData()
    {
        // Desk B (another process) is killed with patient 1's mail in hand:
        // before the end of its data (another program holds the database
        // while B marks its claim, after B's record is on the disk), or once
        // the server has the whole mail and keeps its answer. Only the second
        // can have been delivered: the first is sent once at the next press,
        // the second is recorded as not confirmed. A record written without
        // the word of the end counts as ended.
        QFETCH(bool, beforeTheEnd);
        QFETCH(bool, recordOfEarlierVersion);
        QFETCH(bool, newList);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        if (!beforeTheEnd)
            server.setAfterData(FakeSmtp::AfterData::Hang);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        const ClockBack back;
        const QString file = GfncKeptRecordsFile();
        const auto keptRecords = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).array() : QJsonArray();
        };

        QProcess desk;
        if (beforeTheEnd) {
            server.holdGreeting(true);
            // Held until B is killed (a minute at most).
            GreetingHolder hold(server, 60000);
            QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001")), desk.readAllStandardError().constData());
            QVERIFY2(goUntil(desk, [&] { return !keptRecords().isEmpty(); }), desk.readAllStandardError().constData());
            QVERIFY(hold.held);
            QCOMPARE(desk.state(), QProcess::Running);
            QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
            QVERIFY(desk.waitForFinished(30000));
            hold.release();
            // What B's record says on the disk: its mail's data had no end.
            const QJsonObject record = keptRecords().at(0).toObject();
            QVERIFY(record.value(QStringLiteral("sending")).toBool());
            QCOMPARE(record.value(QStringLiteral("ended")), QJsonValue(false));
            QCOMPARE(server.received(), 0);
        } else {
            QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001")), desk.readAllStandardError().constData());
            QVERIFY2(goUntil(desk, [&] { return server.received() > 0; }), desk.readAllStandardError().constData());
            QThread::msleep(300);
            QCOMPARE(desk.state(), QProcess::Running);
            QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
            QVERIFY(desk.waitForFinished(30000));
            const QJsonObject record = keptRecords().at(0).toObject();
            QVERIFY(record.value(QStringLiteral("sending")).toBool());
            QCOMPARE(record.value(QStringLiteral("ended")), QJsonValue(true));
            server.setAfterData(FakeSmtp::AfterData::Answer);
        }
        QCOMPARE(desk.exitStatus(), QProcess::CrashExit);
        if (recordOfEarlierVersion) {
            QJsonArray records = keptRecords();
            QJsonObject r = records.at(0).toObject();
            r.remove(QStringLiteral("ended"));
            records[0] = r;
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(records).toJson());
        }
        const bool unknown = !beforeTheEnd || recordOfEarlierVersion;
        const QStringList recorded{unknown ? QStringLiteral("00000001|99|1|") + kCutOffNote
                                           : QStringLiteral("00000001|3|1|")};

        // The next start on B's machine.
        msgbox::Script script;
        {
            frmMain main;
            main.Form_Load();
        }
        QVERIFY(!QFile::exists(file));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        if (unknown) {
            QCOMPARE(historyByPatient(), recorded);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 1);
        } else {
            // Nothing went out: no history row, the entry pending again.
            QCOMPARE(historyByPatient(), QStringList());
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0")), 1);
        }

        // The next press sends what never went, once, and nothing else; a
        // record without the word is never sent again (the safe side). A new
        // list with the patient adds no second entry: the pending one is
        // sent, once; one already attempted leaves her out, and says so.
        // A press with an empty list sends nothing: a pending entry goes when
        // a list names her.
        {
            frmRcMain w;
            if (!newList) {
                chooseKind(w, 1);
                w.cmdSendMail_Click();
                QVERIFY2(script.lastText().contains(QStringLiteral("配信対象")), qPrintable(script.lastText()));
                QCOMPARE(mailedTo(server),
                         beforeTheEnd ? QStringList() : QStringList{QStringLiteral("<pt1@example.jp>")});
            }
            if (newList || !unknown) {
                fillRecipients(w, {QStringLiteral("00000001")});
                chooseKind(w, 1);
                script.queue(msgbox::Yes);
                w.cmdSendMail_Click();
            }
        }
        QCOMPARE(historyByPatient(), recorded);
        QCOMPARE(mailedTo(server), recordOfEarlierVersion ? QStringList() : QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status <> 3")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        if (newList && unknown)
            QVERIFY2(script.lastText().contains(QStringLiteral("配信対象から外しました")) &&
                         script.lastText().contains(QStringLiteral("山田太郎様")),
                     qPrintable(script.lastText()));
    }

    void keptRecordOfAnEndedDeskUnderAReusedPid_data()
    {
        QTest::addColumn<bool>("withOwner");
        QTest::newRow("owner's lock gone, its pid another program's") << true;
        QTest::newRow("a record naming its desk by pid alone") << false;
    }
    void keptRecordOfAnEndedDeskUnderAReusedPid()
    {
        // Desk B (another process) hands patient 1's mail to the server and is
        // killed while the server keeps its answer; its process id now belongs
        // to another program, which runs on. The program's next start on B's
        // machine writes the record, the database being up: no box says the
        // database is away, and a press then mails the rest.
        QFETCH(bool, withOwner);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        server.setAfterData(FakeSmtp::AfterData::Hang);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        const ClockBack back;
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001")), desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return server.received() > 0; }), desk.readAllStandardError().constData());
        QThread::msleep(300);
        QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
        QVERIFY(desk.waitForFinished(30000));
        server.setAfterData(FakeSmtp::AfterData::Answer);

        QProcess stranger;
        stranger.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(stranger.waitForStarted(10000));
        const QString file = GfncKeptRecordsFile();
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonArray records = QJsonDocument::fromJson(f.readAll()).array();
            QCOMPARE(records.size(), 1);
            QJsonObject r = records.at(0).toObject();
            QVERIFY(r.value(QStringLiteral("sending")).toBool());
            r.insert(QStringLiteral("pid"), double(stranger.processId()));
            if (!withOwner)
                r.remove(QStringLiteral("owner"));
            records[0] = r;
            f.close();
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(records).toJson());
        }

        msgbox::Script script;
        {
            frmMain main;
            main.Form_Load();
        }
        QVERIFY(!QFile::exists(file));
        QCOMPARE(historyByPatient(), QStringList{QStringLiteral("00000001|99|1|") + kCutOffNote});
        {
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000002")});
            chooseKind(w, 1);
            script.queue(msgbox::Yes);
            w.cmdSendMail_Click();
        }
        stranger.kill();
        stranger.waitForFinished(10000);
        QStringList boxes;
        for (const msgbox::Shown& shown : script.shown())
            boxes << shown.text;
        QVERIFY2(!boxes.join(QLatin1Char('\n')).contains(QStringLiteral("データベースに接続できない")),
                 qPrintable(boxes.join(QLatin1Char('\n'))));
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(historyByPatient(), (QStringList{QStringLiteral("00000001|99|1|") + kCutOffNote,
                                                  QStringLiteral("00000002|3|1|")}));
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
    }

    void handOverNotWrittenNothingSent()
    {
        // While the server waits for this desk's mail, another program holds
        // the database past every try to mark the claim as sending: the mail
        // does not go, told as a busy database (the connection stands), and
        // the claim holds the entry until it is stale.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        server.holdGreeting(true);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        gadoCn->execute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid = 34"));
        // Held until this desk has given up (a minute at most).
        GreetingHolder other(server, 60000);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        other.release();
        QVERIFY(other.finished());
        QVERIFY(other.held);
        QVERIFY2(statLines(w).contains(QStringLiteral("データベースが他の端末の処理で使用中のため、送信しませんでした")) &&
                     !statLines(w).contains(QStringLiteral("データベースに接続できないため、送信しませんでした")),
                 qPrintable(statLines(w).join(QLatin1Char('\n'))));
        QStringList boxes;
        for (const msgbox::Shown& shown : script.shown())
            boxes << shown.text;
        QVERIFY2(boxes.contains(QStringLiteral("他の端末で処理中のため、処理できませんでした。\rしばらくしてから、もう一度やり直してください。")),
                 qPrintable(boxes.join(QLatin1Char('\n'))));
        QCOMPARE(server.mails().size(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE COALESCE(clsend, 0) = 0 AND entkey NOT "
                                      "LIKE 'loop|%'")),
                 1);
        QVERIFY(GfncKeptRecordNames().isEmpty());
    }

    void fullDiskNothingSent_data()
    {
        QTest::addColumn<bool>("atHandOver");
        QTest::newRow("full at the press: the claim is not kept") << false;
        QTest::newRow("full when the server waits for the mail: its record is not kept") << true;
    }
    void fullDiskNothingSent()
    {
        // The desk's data folder is full at the press, or when the server
        // waits for the mail: its claim or its record cannot be written whole,
        // so the mail does not go, nothing on the disk names it, and the desk
        // is told that the folder would not keep it.
        QFETCH(bool, atHandOver);
        KORVO_FRESH_DB(tdb);
        testsupport::FullFolder full;
        QVERIFY(full.ok());
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        if (!full.mounted() && gadoCn->engine() == db::Engine::SQLite)
            QSKIP("no file system of the test's own: the size limit would stop SQLite's writes as well");
        FakeSmtp server;
        server.holdGreeting(atHandOver);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        GsubSetKeptRecordsFolder(full.path());
        const auto restore = qScopeGuard([&] { GsubSetKeptRecordsFolder(keptFolder()); });
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        // Filled at the press, or once the desk, its claim kept, reaches the
        // server, which then greets it.
        std::atomic<bool> filled{false};
        std::unique_ptr<QThread> filler(QThread::create([&] {
            QElapsedTimer waited;
            waited.start();
            while (server.connections() == 0 && waited.elapsed() < 60000)
                QThread::msleep(5);
            filled = full.fill();
            server.holdGreeting(false);
        }));
        if (atHandOver)
            filler->start();
        else
            filled = full.fill();
        w.cmdSendMail_Click();
        if (atHandOver)
            QVERIFY(filler->wait(60000));
        QVERIFY(filled);
        full.release();
        QVERIFY2(statLines(w).contains(QStringLiteral("この端末に送信の記録を保存できないため、送信しませんでした")),
                 qPrintable(statLines(w).join(QLatin1Char('\n'))));
        // Told as a full folder, never as another desk's work.
        QStringList boxes;
        for (const msgbox::Shown& shown : script.shown())
            boxes << shown.text;
        const QString told = boxes.join(QLatin1Char('\n'));
        QVERIFY2(told.contains(QStringLiteral("この端末のデータフォルダーに送信の記録を保存できないため")) &&
                     told.contains(full.path()),
                 qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("他の端末")), qPrintable(told));
        QCOMPARE(server.mails().size(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        // The entry waits for the next press, marked as sending nowhere.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0 AND COALESCE(lastdail, '') = ''")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE clsend = 1")), 0);
        QVERIFY(GfncKeptRecordNames().isEmpty());
        QCOMPARE(GfncTellKeptAside(), 0);
        QCOMPARE(QDir(full.path()).entryList({QStringLiteral("*.json"), QStringLiteral("*.json.new-*")}, QDir::Files),
                 QStringList());
    }

    void keptBackMailTakenBackAtNextStart()
    {
        // A mail kept back after a late hand-over whose mark the database,
        // away again, would not take back: the kept record says so, names no
        // unrecorded mail, and the next start takes the mark back, leaving the
        // entry pending with no history row.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        mailClinic(25, false);
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}), -1);
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT recid, rcid, type, ptid, oymd, tymd, Stime, Msgid FROM OT_LIST"));
        QVERIFY(q.next());
        OtListKey key{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6), q.value(7), {}};
        q.finish();
        QCOMPARE(PfncClaimOtList(key), -1);
        gudtOtListKey = key;
        gudtOtList = OtListRec{};
        gudtOtList.type = 3;
        gudtOtList.ptid = QStringLiteral("00000001");
        gudtPatient = PatientRec{};
        gudtPatient.KnjName = QStringLiteral("山田太郎");
        gudtRcLog = RcLogRec{QStringLiteral("2024/07/01 10:00:00"), QString(), QStringLiteral("00000001"), 1, 3,
                             QStringLiteral("2024/07/01 10:00:00"), 1, QStringLiteral("pt1@example.jp"), QString()};
        QCOMPARE(PfncHandOver(), -1);
        QCOMPARE(PfncMarkBodyEnd(), -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE clsend = 1")), 1);

        QProcess holder;
        QVERIFY2(startDesk(holder, QStringLiteral("hold;2000")), holder.readAllStandardError().constData());
        QVERIFY(holdNow(holder));
        QCOMPARE(PfncTakeBackHandOver(), 0);
        QVERIFY(holder.waitForFinished(60000));
        QVERIFY(GfncKeptRecordNames().isEmpty());
        QVERIFY(QFile::exists(GfncKeptRecordsFile()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE clsend = 1")), 1);

        msgbox::Script script;
        {
            frmMain main;
            main.Form_Load();
        }
        QCOMPARE(script.shown().size(), 0);
        QVERIFY(!QFile::exists(GfncKeptRecordsFile()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE ptid = '00000001'")), 0);
    }

    void twoProcessesOfOneUserKeepRecordsAtOnce()
    {
        // Two processes of this user hand 25 mails over each at the same
        // moment, every record kept in the one file of the database.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QProcess a;
        QProcess b;
        QVERIFY2(startDesk(a, QStringLiteral("keep;25;A")), a.readAllStandardError().constData());
        QVERIFY2(startDesk(b, QStringLiteral("keep;25;B")), b.readAllStandardError().constData());
        a.write("go\n");
        b.write("go\n");
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QStringList names = GfncKeptRecordNames();
        names.sort();
        QStringList all;
        for (const QString& tag : {QStringLiteral("A"), QStringLiteral("B")})
            for (int i = 1; i <= 25; ++i)
                all << tag + QString::number(i);
        all.sort();
        QCOMPARE(names, all);
        QFile::remove(GfncKeptRecordsFile());
    }

    void damagedKeptFileSetAsideAndTold_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QByteArray>("content");
        const QByteArray cut = "[\n    {\n        \"Connectf\": 1,\n        \"hdate\": \"2024/07/01 10:00:00\",\n        \"pt";
        QTest::newRow("cut off, at the program's start") << true << cut;
        QTest::newRow("cut off, in the send-out window") << false << cut;
        // Records without their fields: never a history row without a patient.
        QTest::newRow("an empty record") << true << QByteArray("[{}]");
        const QByteArray noDate =
            "[{\"ptid\": \"00000001\", \"ope\": 3, \"Connectf\": 1, \"entry\": {\"type\": 3, \"ptid\": "
            "\"00000001\", \"recid\": 1}}]";
        QTest::newRow("a record without its moment") << false << noDate;
        const QByteArray noEntry =
            "[{\"ptid\": \"00000001\", \"hdate\": \"2024/07/01 10:00:00\", \"odate\": \"2024/07/01 10:00:00\", "
            "\"ope\": 3, \"Connectf\": 1}]";
        QTest::newRow("a record without its entry") << true << noEntry;
    }
    void damagedKeptFileSetAsideAndTold()
    {
        QFETCH(bool, atStart);
        QFETCH(QByteArray, content);
        KORVO_MAIL_DESK(server, 3);
        const QString file = GfncKeptRecordsFile();
        QDir().mkpath(QFileInfo(file).absolutePath());
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        msgbox::Script script;
        if (atStart) {
            frmMain main;
            main.Form_Load();
        } else {
            frmRcMain w;
        }
        QStringList boxes;
        for (const msgbox::Shown& shown : script.shown())
            if (shown.text.contains(QStringLiteral("送信記録のファイルが読み取れない")))
                boxes << shown.text;
        QCOMPARE(boxes.size(), 1);
        const QString told = boxes.first();
        const QStringList aside =
            QFileInfo(file).dir().entryList({QFileInfo(file).fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString asidePath = QFileInfo(file).dir().filePath(aside.first());
        QVERIFY2(told.contains(asidePath), qPrintable(told));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);

        // A mail sent now is kept in a new file; the one set aside stays whole.
        gudtOtListKey = OtListKey{};
        gudtOtList = OtListRec{};
        gudtOtList.type = 3;
        gudtOtList.ptid = QStringLiteral("00000001");
        gudtPatient = PatientRec{};
        gudtPatient.KnjName = QStringLiteral("山田太郎");
        gudtRcLog = RcLogRec{};
        gudtRcLog.ptid = QStringLiteral("00000001");
        gudtRcLog.hdate = gudtRcLog.odate = QStringLiteral("2024/07/01 10:00:00");
        QCOMPARE(PfncHandOver(), -1);
        QCOMPARE(PfncMarkBodyEnd(), -1);
        QCOMPARE(GfncKeptRecordNames(), QStringList{QStringLiteral("山田太郎")});
        QFile f(asidePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.remove();
        QFile::remove(file);
    }

    void endOfMailToldAsItIs_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("box");
        QTest::newRow("stored, then the connection dropped")
            << 0 << QStringLiteral("メールをメールサーバーに渡した後で接続が切れたため、届いたかどうか確認できません")
            << QStringLiteral("00000001|99|1|メールをメールサーバーに渡した後で接続が切れたため、届いたかどうか確認できません")
            << QStringLiteral("送信済み：0件　送信結果不明：1件　送信失敗：0件　未処理：0件");
        const QString refused = QStringLiteral("メールサーバーがメールを受け付けませんでした（550 5.1.1 <pt1@example.jp>: "
                                               "Recipient address rejected: User unknown）");
        QTest::newRow("recipient refused") << 1 << refused << QStringLiteral("00000001|99|1|") + refused
                                           << QStringLiteral("送信済み：0件　送信失敗：1件　未処理：0件");
        QTest::newRow("stored") << 2 << QStringLiteral("送信完了しました") << QStringLiteral("00000001|3|1|")
                                << QStringLiteral("メール送信が完了しました");
    }
    void endOfMailToldAsItIs()
    {
        QFETCH(int, how);
        QFETCH(QString, status);
        QFETCH(QString, history);
        QFETCH(QString, box);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        if (how == 0)
            server.setAfterData(FakeSmtp::AfterData::Drop);
        if (how == 1)
            server.refuseRecipient(QStringLiteral("pt1@example.jp"));
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY2(statLines(w).contains(status), qPrintable(statLines(w).join(QLatin1Char('\n'))));
        QCOMPARE(historyByPatient(), QStringList{history});
        QVERIFY2(allShown(script).contains(box), qPrintable(allShown(script)));
        QCOMPARE(server.mails().size(), how == 1 ? 0 : 1);
        QVERIFY(GfncKeptRecordNames().isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
    }

    // The box of an unknown outcome counts every listed patient, as the first
    // box does: one deleted since the search is left out, not lost.
    void unknownOutcomeBoxAddsUpToTheList()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        server.setAfterData(FakeSmtp::AfterData::Drop);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")});
        chooseKind(w, 1);
        gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000002'"));  // after the search
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY2(allShown(script).contains(QStringLiteral("配信対象：2件　送信済み：0件　配信対象から外した：1件　"
                                                          "送信結果不明：1件　送信失敗：0件　未処理：0件")),
                 qPrintable(allShown(script)));
    }

    void hungServerReleasedWithinTheTimeOut_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("failure");
        QTest::newRow("no greeting") << 0 << false << int(smtp::Failure::Timeout);
        QTest::newRow("stored, no answer") << 1 << false << int(smtp::Failure::Unknown);
        QTest::newRow("stored, no goodbye") << 2 << true << int(smtp::Failure::None);
    }
    void hungServerReleasedWithinTheTimeOut()
    {
        QFETCH(int, how);
        QFETCH(bool, ok);
        QFETCH(int, failure);
        FakeSmtp server;
        server.holdGreeting(how == 0);
        if (how == 1)
            server.setAfterData(FakeSmtp::AfterData::Hang);
        server.setHangAtQuit(how == 2);
        QVERIFY(server.start());
        const smtp::Server to = plainServer(server, 1000);
        const smtp::Message m = mailToPatient1();
        QElapsedTimer took;
        took.start();
        const smtp::Result r = smtp::send(to, m, smtp::compose(m, QDateTime::currentDateTime()));
        QVERIFY2(took.elapsed() < to.timeoutMs + 2500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(r.ok, ok);
        QCOMPARE(int(r.failure), failure);
        QCOMPARE(server.mails().size(), how == 0 ? 0 : 1);
        server.holdGreeting(false);
    }

    void handOverTimeApartFromTheTimeOut_data()
    {
        QTest::addColumn<int>("handOverMs");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("failure");
        // The hand-over and the server's answer together take longer than the
        // time-out, each alone less: the mail goes and is told as stored.
        QTest::newRow("hand-over within the time-out") << 700 << true << int(smtp::Failure::None);
        // Longer than the time-out: the mail is kept back, nothing is sent.
        QTest::newRow("hand-over past the time-out") << 1300 << false << int(smtp::Failure::Withdrawn);
    }
    void handOverTimeApartFromTheTimeOut()
    {
        QFETCH(int, handOverMs);
        QFETCH(bool, ok);
        QFETCH(int, failure);
        FakeSmtp server;
        server.setDelay(600);
        QVERIFY(server.start());
        const smtp::Server to = plainServer(server, 1000);
        const smtp::Message m = mailToPatient1();
        const smtp::Result r = smtp::send(to, m, smtp::compose(m, QDateTime::currentDateTime()), {}, [&] {
            QThread::msleep(ulong(handOverMs));
            return true;
        });
        QCOMPARE(r.ok, ok);
        QCOMPARE(int(r.failure), failure);
        QCOMPARE(r.handOverLate, !ok);
        QCOMPARE(server.mails().size(), ok ? 1 : 0);
    }

    void endOfDataAskedBeforeTheLastBytes_data()
    {
        QTest::addColumn<int>("lines");  // body lines: one piece, or many libcurl asks for in turn
        QTest::addColumn<bool>("go");
        QTest::newRow("short mail, the end said yes") << 1 << true;
        QTest::newRow("short mail, the end said no") << 1 << false;
        QTest::newRow("long mail, the end said yes") << 8000 << true;
        QTest::newRow("long mail, the end said no") << 8000 << false;
    }
    void endOfDataAskedBeforeTheLastBytes()
    {
        // The check of the end of the data comes after the hand-over, once,
        // while the server has no whole mail; a no keeps the final dot back,
        // and the server delivers nothing.
        QFETCH(int, lines);
        QFETCH(bool, go);
        FakeSmtp server;
        QVERIFY(server.start());
        smtp::Message m = mailToPatient1();
        m.body = QStringLiteral("本文の行です。\r\n").repeated(lines) + QStringLiteral("最後の行");
        QStringList asked;
        int wholeAtTheEnd = -1;
        const smtp::Result r = smtp::send(
            plainServer(server, 10000), m, smtp::compose(m, QDateTime::currentDateTime()), {},
            [&] {
                asked << QStringLiteral("hand-over");
                return true;
            },
            [&] {
                asked << QStringLiteral("end");
                wholeAtTheEnd = server.received();
                return go;
            });
        QCOMPARE(asked, (QStringList{QStringLiteral("hand-over"), QStringLiteral("end")}));
        QCOMPARE(wholeAtTheEnd, 0);
        QCOMPARE(r.ok, go);
        QCOMPARE(int(r.failure), int(go ? smtp::Failure::None : smtp::Failure::Withdrawn));
        QCOMPARE(server.received(), go ? 1 : 0);
        QCOMPARE(server.mails().size(), go ? 1 : 0);
        if (go)
            QVERIFY(server.mails().at(0).data.size() > (lines > 1 ? 100000 : 0));
    }

    void slowHandOverKeepsTheMailBack()
    {
        // While the server waits for this desk's mail, another program holds
        // the database longer than the mail time-out: the mark of the hand-over
        // commits only then. The mail is kept back, never told as unknown, and
        // the entry stays free: the next press mails the patient once.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        server.holdGreeting(true);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        // The time-out and the hold kept short, the hold the longer.
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mlsvto = 1000"));
        GsubSetMailTimeOutFloor(1000);
        struct FloorBack {
            ~FloorBack() { GsubSetMailTimeOutFloor(0); }
        } floorBack;
        GreetingHolder other(server, 2500);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY(other.finished());
        QVERIFY(other.held);
        const QString detail = script.lastText() + QLatin1Char('\n') + statLines(w).join(QLatin1Char('\n'));
        QVERIFY2(statLines(w).contains(QStringLiteral("データベースの応答が遅れたため、送信しませんでした")), qPrintable(detail));
        QVERIFY2(!statLines(w).contains(QStringLiteral("システムエラー")), qPrintable(detail));
        QVERIFY2(allShown(script).contains(QStringLiteral("送信済み：0件　送信失敗：0件　未処理：1件")), qPrintable(detail));
        QCOMPARE(server.mails().size(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT Status FROM OT_LIST WHERE ptid = '00000001'")), 0);
        QVERIFY(GfncKeptRecordNames().isEmpty());
        QVERIFY(!QFile::exists(GfncKeptRecordsFile()));

        // Listed again, her pending entry goes.
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(historyByPatient(), QStringList{QStringLiteral("00000001|3|1|")});
        for (const msgbox::Shown& shown : script.shown())
            QVERIFY2(!shown.text.contains(QStringLiteral("送信結果不明")), qPrintable(shown.text));
    }

    // A database of the earlier version gets the claim table at its upgrade,
    // and its desks then send.
    // A new list adds no second entry for a patient and purpose that has one
    // of today pending (the send loop mails that one) or attempted (she is
    // left out, and named); other days, other kinds, other bookings and
    // entries no loop takes (no batch row) do not count.
    void newListOneEntryPerPurpose_data()
    {
        // The entry there: its type and kind, its list's day and the day its
        // attempt went (days from the mail's today; 99: none), its start,
        // status, batch row, history row (ope, -1 none; its note) and claim.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("msgid");
        QTest::addColumn<int>("listDay");
        QTest::addColumn<int>("wentDay");
        QTest::addColumn<QString>("stime");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withBatch");
        QTest::addColumn<int>("ope");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("kind");     // the new list's
        QTest::addColumn<int>("entries");  // the patient's entries after it
        QTest::addColumn<int>("why");      // LeftOut::Why, -1: not left out
        const QString none;
        const QString noServer = QStringLiteral("メールサーバーに接続できません");
        const QString refused = QStringLiteral("メールサーバーがメールを受け付けませんでした（554 5.7.1 rejected）");
        const QString unknown = QStringLiteral("メールをメールサーバーに渡した後で接続が切れたため、届いたかどうか確認できません");
        const QString cutOff = kCutOffNote;
        const QString before = QStringLiteral("送信前に中断されました（送信していません）");
        const int sent = LeftOut::Sent;
        const int maybe = LeftOut::MaybeSent;
        QTest::newRow("recall pending") << 3 << 1 << 0 << 99 << none << 0 << true << -1 << none << false << 1 << 1 << -1;
        QTest::newRow("recall pending, status 1") << 3 << 1 << 0 << 99 << none << 1 << true << -1 << none << false << 1
                                                  << 1 << -1;
        QTest::newRow("recall pending without a batch") << 3 << 1 << 0 << 99 << none << 0 << false << -1 << none
                                                        << false << 1 << 2 << -1;
        QTest::newRow("recall of another kind") << 3 << 2 << 0 << 99 << none << 0 << true << -1 << none << false << 1
                                                << 2 << -1;
        QTest::newRow("recall sent today") << 3 << 1 << 0 << 0 << none << 3 << true << 3 << none << false << 1 << 1
                                           << sent;
        QTest::newRow("recall of unknown outcome today") << 3 << 1 << 0 << 0 << none << 3 << true << 99 << unknown
                                                         << false << 1 << 1 << maybe;
        QTest::newRow("recall cut off after its data today") << 3 << 1 << 0 << 0 << none << 3 << true << 99 << cutOff
                                                             << false << 1 << 1 << maybe;
        QTest::newRow("recall attempted today, no history row") << 3 << 1 << 0 << 0 << none << 3 << true << -1 << none
                                                                << false << 1 << 1 << maybe;
        QTest::newRow("recall without a server today") << 3 << 1 << 0 << 0 << none << 3 << true << 99 << noServer
                                                       << false << 1 << 2 << -1;
        QTest::newRow("recall refused at the end of its data today") << 3 << 1 << 0 << 0 << none << 3 << true << 99
                                                                     << refused << false << 1 << 2 << -1;
        QTest::newRow("recall cut off before it was handed over") << 3 << 1 << 0 << 0 << none << 3 << true << 99
                                                                  << before << false << 1 << 2 << -1;
        QTest::newRow("recall sent yesterday") << 3 << 1 << -1 << -1 << none << 3 << true << 3 << none << false << 1
                                               << 2 << -1;
        QTest::newRow("yesterday's recall sent after midnight") << 3 << 1 << -1 << 0 << none << 3 << true << 3 << none
                                                                << false << 1 << 1 << sent;
        QTest::newRow("yesterday's recall held by a sending desk") << 3 << 1 << -1 << 99 << none << 0 << true << -1
                                                                   << none << true << 1 << 1 << int(LeftOut::Sending);
        QTest::newRow("yesterday's recall left pending") << 3 << 1 << -1 << 99 << none << 0 << true << -1 << none
                                                         << false << 1 << 2 << -1;
        QTest::newRow("confirmation of the booking pending") << 1 << 7 << 0 << 99 << QStringLiteral("9:40") << 0 << true
                                                             << -1 << none << false << 7 << 1 << -1;
        QTest::newRow("confirmation of the booking sent") << 1 << 7 << 0 << 0 << QStringLiteral("9:40") << 3 << true
                                                          << 3 << none << false << 7 << 1 << sent;
        QTest::newRow("confirmation of the booking failed") << 1 << 7 << 0 << 0 << QStringLiteral("9:40") << 3 << true
                                                            << 99 << noServer << false << 7 << 2 << -1;
        QTest::newRow("confirmation of another booking") << 1 << 7 << 0 << 0 << QStringLiteral("10:40") << 3 << true
                                                         << 3 << none << false << 7 << 2 << -1;
    }
    void newListOneEntryPerPurpose()
    {
        QFETCH(int, type);
        QFETCH(int, msgid);
        QFETCH(int, listDay);
        QFETCH(int, wentDay);
        QFETCH(QString, stime);
        QFETCH(int, status);
        QFETCH(bool, withBatch);
        QFETCH(int, ope);
        QFETCH(QString, note);
        QFETCH(bool, held);
        QFETCH(int, kind);
        QFETCH(int, entries);
        QFETCH(int, why);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        mailClinic(25, false);
        book(QStringLiteral("00000001"), QStringLiteral("2024/07/03"), QStringLiteral("09:40"));
        // The desk's day is the mail's (the database's on PostgreSQL).
        const ClockBack back;
        const QDate day = GfncMailNow().date();
        Clock::set(QDateTime(day, QTime(10, 0)));
        // The list's day spelt as the outside system may spell it.
        const QString oymd = day.addDays(listDay).toString(QStringLiteral("yyyy/M/d"));
        const QString lastdail =
            wentDay == 99 ? QString() : day.addDays(wentDay).toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 00:00:01");
        if (withBatch)
            gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus) VALUES (?, 900, 0)"), {type});
        const QVariant st = stime.isEmpty() ? QVariant() : QVariant(stime);
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, Msgid, "
                                       "dailnum, lastdail) VALUES (901, 900, ?, '00000001', ?, '2024/7/3', ?, ?, ?, 0, ?)"),
                        {type, oymd, st, status, msgid, lastdail.isEmpty() ? QVariant() : QVariant(lastdail)});
        const QString entry = GfncEntryKey({901, 900, type, QStringLiteral("00000001"), oymd,
                                            QStringLiteral("2024/7/3"), st, msgid});
        if (ope != -1)
            gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                           "mailadd, Subject, entkey) VALUES (?, ?, '00000001', 1, ?, ?, 1, "
                                           "'pt1@example.jp', '', ?)"),
                            {lastdail, note, ope, lastdail, entry});
        if (held)
            gadoCn->execute(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd, clsend) VALUES (?, ?, "
                                           "'other', ?, 1)"),
                            {entry, GfncDatabaseNow().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                             day.addDays(listDay).toString(QStringLiteral("yyyy/MM/dd"))});
        // The patient twice on the list: once is enough.
        const RecipientRow row{QStringLiteral("00000001"), QStringLiteral("pt1@example.jp"), QStringLiteral("2024/07/03"),
                               QStringLiteral("09:40"), QStringLiteral("山田太郎")};
        QList<LeftOut> out;
        QCOMPARE(GfncMakeBatch(kind, {row, row}, &out), -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000001'")), entries);
        QCOMPARE(out.size(), why == -1 ? 0 : 1);
        if (why != -1) {
            QCOMPARE(out.at(0).name, QStringLiteral("山田太郎"));
            QCOMPARE(int(out.at(0).why), why);
        }
    }

    // ---- one mail per patient and purpose, to whom the list named ----

    void failedMailLeavesThePatientFree_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("first");  // how the first send ends
        QTest::addColumn<bool>("free");      // whether a new list of the day mails her again
        QTest::addColumn<QString>("words");  // what the new list says of her
        QTest::addColumn<bool>("cleared");   // the history emptied (履歴削除) in between
        const QString none;
        const QString sent = QStringLiteral("本日すでに同じメールを送信している");
        const QString maybe = QStringLiteral("送信した可能性がある");
        QTest::newRow("recall, server down") << 1 << QStringLiteral("down") << true << none << false;
        QTest::newRow("confirmation, server down") << 7 << QStringLiteral("down") << true << none << false;
        QTest::newRow("recall, recipient refused") << 1 << QStringLiteral("refused") << true << none << false;
        QTest::newRow("recall, line dropped after the data") << 1 << QStringLiteral("drop") << false << maybe << false;
        QTest::newRow("confirmation, sent") << 7 << QStringLiteral("sent") << false << sent << false;
        // A certain failure stays certain whatever the history has lost; a
        // mail that went still counts.
        QTest::newRow("recall, server down, history emptied") << 1 << QStringLiteral("down") << true << none << true;
        QTest::newRow("recall, recipient refused, history emptied")
            << 1 << QStringLiteral("refused") << true << none << true;
        QTest::newRow("confirmation, sent, history emptied") << 7 << QStringLiteral("sent") << false << maybe << true;
    }
    void failedMailLeavesThePatientFree()
    {
        QFETCH(int, kind);
        QFETCH(QString, first);
        QFETCH(bool, free);
        QFETCH(QString, words);
        QFETCH(bool, cleared);
        KORVO_MAIL_DESK(server, 3);
        const QString day = kind == 7 ? QStringLiteral("2024/07/03") : QString();
        const QString time = kind == 7 ? QStringLiteral("09:00") : QString();
        book(QStringLiteral("00000001"), QStringLiteral("2024/07/03"), QStringLiteral("09:00"));
        if (first == QLatin1String("down")) {
            // Nothing listens on the server's port.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            const quint16 dead = probe.serverPort();
            probe.close();
            gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Smtp = ?"), {QStringLiteral("127.0.0.1:%1").arg(dead)});
        } else if (first == QLatin1String("refused")) {
            server.refuseRecipient(QStringLiteral("pt1@example.jp"));
        } else if (first == QLatin1String("drop")) {
            server.setAfterData(FakeSmtp::AfterData::Drop);
        }
        msgbox::Script script;
        {
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000001")}, day, time);
            chooseKind(w, kind);
            script.queue(msgbox::Yes);
            w.cmdSendMail_Click();
        }
        const int before = int(server.mails().size());
        if (cleared) {
            frmRcLog log;
            script.queue(msgbox::Yes);
            log.cmdClear_Click();
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
        }
        // The server mended, a new list of the same day.
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET Smtp = ?"), {QStringLiteral("127.0.0.1:%1").arg(server.port())});
        server.refuseRecipient(QString());
        server.setAfterData(FakeSmtp::AfterData::Answer);
        script.clear();
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")}, day, time);
        chooseKind(w, kind);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        const QString told = statLines(w).join(QLatin1Char('\n')) + QLatin1Char('\n') + script.lastText();
        if (free) {
            QCOMPARE(before, 0);
            QCOMPARE(server.mails().size(), 1);  // one whole mail
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 1);
            QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(told));
            QVERIFY2(!told.contains(QStringLiteral("本日")), qPrintable(told));
        } else {
            QCOMPARE(before, 1);
            QCOMPARE(server.mails().size(), 1);  // never a second
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), cleared ? 0 : 1);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 1);
            QVERIFY2(told.contains(QStringLiteral("山田太郎様には") ) && told.contains(words), qPrintable(told));
        }
        if (kind == 7) {
            const QString body = text::fromIso2022Jp(server.mails().last().data);
            QVERIFY2(body.contains(QStringLiteral("07月03日09時00分")), qPrintable(body));
        }
    }

    void mailAfterMidnightCountsForTheDayItWent()
    {
        // A list made at 23:59:58 sends after midnight; another desk lists
        // the same recall at 00:00: the mails that went count for its day.
        KORVO_MAIL_DESK(server, 4);
        const ClockBack back;
        // Today as the mails' clock says (the database's on PostgreSQL).
        const QDate today = GfncMailNow().date();
        Clock::set(QDateTime(today.addDays(-1), QTime(23, 59, 58)));
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003")});
        chooseKind(w, 1);
        bool midnight = false;
        QObject::connect(w.StatList->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
            if (!midnight && w.StatList->item(w.StatList->count() - 1)->text().endsWith(QStringLiteral("接続中..."))) {
                midnight = true;
                Clock::set(QDateTime(today, QTime(0, 0, 1)));
            }
        });
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY(midnight);
        QCOMPARE(server.mails().size(), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE oymd = ? AND Status = 3"),
                       {today.addDays(-1).toString(QStringLiteral("yyyy/MM/dd"))}),
                 3);

        // Another desk (a process of its own) at 00:00 lists all four.
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001,00000002,00000003,00000004"),
                           today.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 00:00")),
                 desk.readAllStandardError().constData());
        desk.write("go\n");
        QVERIFY(desk.waitForFinished(120000));
        QString box;
        QStringList stat;
        readDesk(desk, box, stat);
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                QStringLiteral("<pt3@example.jp>"), QStringLiteral("<pt4@example.jp>")}));
        QVERIFY2(stat.contains(QStringLiteral("山田太郎様には本日すでに同じメールを送信しているため、送信しませんでした")),
                 qPrintable(stat.join(QLatin1Char('\n'))));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 4);
    }

    void listOfYesterdayGivesWayToToday()
    {
        // An entry of yesterday's list still to go after midnight (its desk
        // took it before) meets a new list of today for the same recall: one
        // mail, from today's list, and yesterday's entry recorded as not sent.
        KORVO_MAIL_DESK(server, 3);
        const ClockBack back;
        const QDate today = GfncMailNow().date();
        Clock::set(QDateTime(today.addDays(-1), QTime(23, 59, 58)));
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}), -1);
        Clock::set(QDateTime(today, QTime(0, 0, 5)));
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}), -1);
        SendTally tally;
        QCOMPARE(fncSendMail(1, {listRow(QStringLiteral("00000001"))}, &tally), -1);  // today's
        Clock::set(QDateTime(today.addDays(-1), QTime(23, 59, 59)));
        QCOMPARE(fncSendMail(1, {listRow(QStringLiteral("00000001"))}, &tally), -1);  // yesterday's loop, its clock behind
        QCOMPARE(server.mails().size(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99 AND rcnote LIKE ?"),
                       {QStringLiteral("%本日すでに同じメールを送信%")}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 2);
    }

    void searchReadsTimesAsTheBook_data()
    {
        QTest::addColumn<QStringList>("bounds");  // the frames' starts and ends, in order
        QTest::addColumn<bool>("fitsPostgres");    // a start column of five characters holds it
        QTest::addColumn<QString>("day");          // the day as stored
        QTest::addColumn<QString>("start");        // the start as listed
        QTest::newRow("hh:mm:ss") << QStringList{QStringLiteral("09:40:00"), QStringLiteral("09:50:00"),
                                                 QStringLiteral("10:00:00")}
                                  << false << "2024/07/03" << "09:40";
        QTest::newRow("h:mm") << QStringList{QStringLiteral("9:40"), QStringLiteral("9:50"), QStringLiteral("10:00")}
                              << true << "2024/07/03" << "09:40";
        QTest::newRow("h:mm:ss") << QStringList{QStringLiteral("9:40:00"), QStringLiteral("9:50:00"),
                                                QStringLiteral("10:00:00")}
                                 << false << "2024/07/03" << "09:40";
        QTest::newRow("h:mm:ss 9:05") << QStringList{QStringLiteral("9:05:00"), QStringLiteral("9:15:00"),
                                                     QStringLiteral("9:25:00")}
                                      << false << "2024/07/03" << "09:05";
        QTest::newRow("h:mm:ss, a blank after the day")
            << QStringList{QStringLiteral("9:40:00"), QStringLiteral("9:50:00"), QStringLiteral("10:00:00")} << false
            << "2024/07/03 " << "09:40";
        QTest::newRow("h:mm, 2024/7/3") << QStringList{QStringLiteral("9:40"), QStringLiteral("9:50"),
                                                       QStringLiteral("10:00")}
                                        << true << "2024/7/3" << "09:40";
    }
    void searchReadsTimesAsTheBook()
    {
        QFETCH(QStringList, bounds);
        QFETCH(bool, fitsPostgres);
        QFETCH(QString, day);
        QFETCH(QString, start);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        if (!fitsPostgres && gadoCn->engine() == db::Engine::PostgreSQL)
            QSKIP("RESERV.stime holds five characters on PostgreSQL");
        FakeSmtp server;
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        // The outside system's booking of patient 1 in two frames, and the
        // program's booking of patient 2 on the same day.
        for (int i = 0; i + 1 < bounds.size(); ++i)
            gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, startf, "
                                           "status, gid) VALUES (1, ?, ?, ?, 1, '00000001', NULL, NULL, 0, 'C')"),
                            {day, bounds.at(i), bounds.at(i + 1)});
        book(QStringLiteral("00000002"), QStringLiteral("2024/07/03"), QStringLiteral("11:00"));
        msgbox::Script script;
        frmRcMain w;
        {
            frmRcSrch s(w);
            s.txtRsvDay->setDate(QDate(2024, 7, 3));
            s.cmdSarch_Click();
        }
        QStringList got;
        for (int r = 1; r <= w.grdAtRcl->rowCount(); ++r)
            got << w.grdAtRcl->text(frmRcMain::kColPtid, r) + QLatin1Char(' ') + w.grdAtRcl->text(frmRcMain::kColName, r) +
                       QLatin1Char(' ') + w.grdAtRcl->text(frmRcMain::kColRsvDate, r) + QLatin1Char(' ') +
                       w.grdAtRcl->text(frmRcMain::kColRsvTime, r);
        QCOMPARE(got, (QStringList{QStringLiteral("00000001 山田太郎 2024/07/03 ") + start,
                                   QStringLiteral("00000002 鈴木花子 2024/07/03 11:00")}));
        chooseKind(w, 7);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
        QCOMPARE(server.mails().size(), 2);
        const QString body = text::fromIso2022Jp(server.mails().at(0).data);
        QVERIFY2(body.contains(QStringLiteral("07月03日") + start.left(2) + QStringLiteral("時") + start.right(2)
                               + QStringLiteral("分")),
                 qPrintable(body));
    }

    // Whom a list named, about the booking it showed: checked when the batch
    // is made (another desk acts while "メール送信" is asked) and again in the
    // moment each mail is taken, just before it goes (another desk acts while
    // the first mail is with a slow server). A patient stored without a name
    // is told by her number: an empty name matches no one else.
    void listNamesWhomItMails_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("change");  // another desk's
        QTest::addColumn<bool>("during");     // while the first mail is with the server, else at the question
        QTest::addColumn<bool>("nameless");   // patient 2 stored without a name
        QTest::addColumn<QString>("words");   // what the desk is told of patient 2
        for (const bool during : {false, true}) {
            const QString when = during ? QStringLiteral(", during the send") : QStringLiteral(", at the question");
            QTest::newRow(qPrintable(QStringLiteral("number given to another person") + when))
                << 1 << QStringLiteral("person") << during << false << QStringLiteral("鈴木花子様（ID 00000002）");
            QTest::newRow(qPrintable(QStringLiteral("confirmed booking cancelled") + when))
                << 7 << QStringLiteral("cancel") << during << false << QStringLiteral("鈴木花子様（07/03 09:00）");
            QTest::newRow(qPrintable(QStringLiteral("confirmed booking moved") + when))
                << 7 << QStringLiteral("move") << during << false << QStringLiteral("鈴木花子様（07/03 09:00）");
            QTest::newRow(qPrintable(QStringLiteral("confirmation to another person") + when))
                << 7 << QStringLiteral("person") << during << false << QStringLiteral("鈴木花子様（ID 00000002）");
            QTest::newRow(qPrintable(QStringLiteral("nameless patient's number given to another person") + when))
                << 1 << QStringLiteral("person") << during << true << QStringLiteral("00000002様（ID 00000002）");
            // Told by the patient's key: another person of the same name is
            // another person; her own name corrected is still she.
            QTest::newRow(qPrintable(QStringLiteral("number given to another person of the same name") + when))
                << 1 << QStringLiteral("namesake") << during << false << QStringLiteral("鈴木花子様（ID 00000002）");
            QTest::newRow(qPrintable(QStringLiteral("name corrected") + when))
                << 1 << QStringLiteral("rename") << during << false << QString();
        }
        // The list's rows were written without keys (another program): the
        // database gave them theirs as they were written, so another person
        // of the same name written without one is another person.
        QTest::newRow("keyless rows, number given to another person of the same name without a key")
            << 1 << QStringLiteral("keyless namesake") << false << false << QStringLiteral("鈴木花子様（ID 00000002）");
    }
    void listNamesWhomItMails()
    {
        QFETCH(int, kind);
        QFETCH(QString, change);
        QFETCH(bool, during);
        QFETCH(bool, nameless);
        QFETCH(QString, words);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        // During the send: the server answers the mail desk B changes her
        // under once B has done so.
        std::atomic<bool> acted{false};
        if (during)
            server.setDataGate([&acted] { return acted.load(); });
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        if (nameless)
            gadoCn->execute(QStringLiteral("UPDATE PATIENT SET KnjName = '' WHERE ptid = '00000002'"));
        // Keys as this program gives them; a patient without a name is told
        // by hers alone.
        const bool keyed = nameless || change == QLatin1String("namesake") || change == QLatin1String("rename");
        for (int p = 1; keyed && p <= 3; ++p)
            gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = ? WHERE ptid = ?"),
                            {QStringLiteral("key-%1").arg(p), QStringLiteral("0000000%1").arg(p)});
        if (change == QLatin1String("keyless namesake"))
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptkey IS NULL")), 0);
        book(QStringLiteral("00000001"), QStringLiteral("2024/07/03"), QStringLiteral("09:00"));
        book(QStringLiteral("00000002"), QStringLiteral("2024/07/03"), QStringLiteral("09:00"));
        msgbox::Script script;
        frmRcMain w;
        {
            frmRcSrch s(w);
            if (kind == 7)
                s.txtRsvDay->setDate(QDate(2024, 7, 3));
            s.cmdSarch_Click();
        }
        QCOMPARE(w.grdAtRcl->text(frmRcMain::kColName, 2), nameless ? QString() : QStringLiteral("鈴木花子"));
        chooseKind(w, kind);
        // Desk B, a connection of its own.
        const auto act = [&](db::Connection& deskB) {
            if (change == QLatin1String("person")) {
                deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000002'"));
                deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, atmlad, Outtype, recallf) VALUES "
                                             "('00000002', '別人花子', 'other@example.jp', 1, 1)"));
            } else if (change == QLatin1String("keyless namesake")) {
                deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000002'"));
                deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, atmlad, Outtype, recallf) "
                                             "VALUES ('00000002', '鈴木花子', 'other@example.jp', 1, 1)"));
            } else if (change == QLatin1String("namesake")) {
                deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000002'"));
                deskB.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, atmlad, Outtype, recallf, ptkey) "
                                             "VALUES ('00000002', '鈴木花子', 'other@example.jp', 1, 1, 'key-new')"));
            } else if (change == QLatin1String("rename")) {
                deskB.execute(QStringLiteral("UPDATE PATIENT SET KnjName = '鈴木花枝' WHERE ptid = '00000002'"));
            } else if (change == QLatin1String("cancel")) {
                deskB.execute(QStringLiteral("UPDATE RESERV SET status = 2 WHERE ptid = '00000002'"));
            } else {
                deskB.execute(QStringLiteral("UPDATE RESERV SET stime = '14:00', etime = '14:10' WHERE ptid = "
                                             "'00000002'"));
            }
        };
        std::unique_ptr<QThread> other;
        db::Connection deskB;
        if (during) {
            other.reset(QThread::create([&] {
                QElapsedTimer waited;
                waited.start();
                while (server.received() == 0 && waited.elapsed() < 60000)
                    QThread::msleep(5);
                db::Connection cn;
                cn.open(tdb.source());
                act(cn);
                cn.close();
                acted = true;
            }));
            other->start();
        } else {
            deskB.open(tdb.source());
            script.onShown([&](const msgbox::Shown& shown) {
                if (!shown.text.contains(QStringLiteral("メール送信")) || shown.text.contains(QStringLiteral("完了")))
                    return;
                act(deskB);
                acted = true;
            });
        }
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        if (other)
            QVERIFY(other->wait(60000));
        QVERIFY(acted);
        if (words.isEmpty()) {
            // The same person: her mail goes, to her address.
            QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                    QStringLiteral("<pt3@example.jp>")}));
            QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(script.lastText()));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 3);
            return;
        }
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt3@example.jp>")}
                                        .mid(0, kind == 7 ? 1 : 2)));
        for (const FakeSmtp::Mail& m : server.mails())
            QVERIFY(!text::fromIso2022Jp(m.data).contains(QStringLiteral("鈴木花子")));
        QVERIFY2(script.lastText().contains(words), qPrintable(script.lastText()));
        QVERIFY2(statLines(w).join(QLatin1Char('\n')).contains(words.section(QStringLiteral("（"), 0, 0)),
                 qPrintable(statLines(w).join(QLatin1Char('\n'))));
        // Taken and left out just before it went: its entry recorded as not
        // sent, with why, in the history.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000002'")), during ? 1 : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000002' AND Status = 3")),
                 during ? 1 : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002' AND ope = 99 AND "
                                      "rcnote LIKE ?"),
                       {QStringLiteral("対象検索の後で%")}),
                 during ? 1 : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
    }

    // A desk pressed send for a confirmation to patients 1-3 and was killed
    // after taking patient 1's entry; then patient 2's booking was cancelled
    // and number 3 given to another person at another address. A later desk
    // mails only what its own list shows, and its box counts only that; a
    // list searched before the changes mails none of them.
    void killedDesksEntriesGoOnlyAsAListShowsThem()
    {
        KORVO_MAIL_DESK(server, 4);
        const QString day = QStringLiteral("2024/07/03");
        const QString time = QStringLiteral("09:00");
        for (int p = 1; p <= 4; ++p)
            book(QStringLiteral("0000000%1").arg(p), day, time);
        msgbox::Script script;
        frmRcMain earlier;  // a list of this desk, searched before the changes
        fillRecipients(earlier, {QStringLiteral("00000002"), QStringLiteral("00000003")}, day, time);
        chooseKind(earlier, 7);
        const QTemporaryDir otherMachine;
        killDeskAfterClaim(server, QStringLiteral("7;0;00000001,00000002,00000003;") + day + QLatin1Char(';') + time,
                           {}, otherMachine.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0")), 3);
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET status = 2 WHERE ptid = '00000002'"));
        gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000003'"));
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, atmlad, Outtype, recallf) VALUES "
                                       "('00000003', '新患次郎', 'new3@example.jp', 1, 1)"));

        // The list of patient 4 mails patient 4 alone, and its box says so.
        {
            frmRcMain w;
            fillRecipients(w, {QStringLiteral("00000004")}, day, time);
            chooseKind(w, 7);
            script.queue(msgbox::Yes);
            w.cmdSendMail_Click();
            QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt4@example.jp>")});
            QCOMPARE(script.lastText(), QStringLiteral("メール送信が完了しました。"));
            QVERIFY2(!statLines(w).join(QLatin1Char('\n')).contains(QStringLiteral("鈴木花子")),
                     qPrintable(statLines(w).join(QLatin1Char('\n'))));
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0 AND ptid <> '00000004'")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 1);

        // The list searched before the changes: neither goes, both named.
        script.queue(msgbox::Yes);
        earlier.cmdSendMail_Click();
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt4@example.jp>")});
        QVERIFY2(script.lastText().contains(QStringLiteral("鈴木花子様（07/03 09:00）")) &&
                     script.lastText().contains(QStringLiteral("佐藤次郎様（ID 00000003）")),
                 qPrintable(script.lastText()));

        // A list of patient 1 sends the dead desk's entry once its claim is
        // stale, checked as this list shows her.
        ageClaims(16 * 60);
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")}, day, time);
        chooseKind(w, 7);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt4@example.jp>")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000001'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);
    }

    // A desk sends while the server takes 3 s to answer each recipient; in
    // that time patient 1 changes at this desk. Her mail is kept back before
    // the end of its data (the server gets nothing of it), recorded as not
    // sent with the reason, and named in the desk's box; patient 2's goes.
    void changedWhileTheServerAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("note");
        QTest::newRow("booking cancelled") << 7 << "UPDATE RESERV SET status = 2 WHERE ptid = '00000001'"
                                           << "山田太郎様（07/02 10:00）" << "予約が取り消されたか変更された";
        QTest::newRow("booking moved") << 7 << "UPDATE RESERV SET stime = '11:00', etime = '11:10' WHERE ptid = '00000001'"
                                       << "山田太郎様（07/02 10:00）" << "予約が取り消されたか変更された";
        QTest::newRow("number given to another person")
            << 7 << "UPDATE PATIENT SET KnjName = '別人花子', ptkey = 'another-person' WHERE ptid = '00000001'"
            << "山田太郎様（ID 00000001）" << "別の患者様のものになった";
        QTest::newRow("patient deleted") << 1 << "DELETE FROM PATIENT WHERE ptid = '00000001'"
                                         << "山田太郎様（ID 00000001）" << "削除された";
    }
    void changedWhileTheServerAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QString, change);
        QFETCH(QString, named);
        QFETCH(QString, note);
        KORVO_MAIL_DESK(server, 3);
        // The server answers patient 1's recipient once this desk has
        // changed her.
        std::atomic<bool> changed{false};
        server.setRcptGate(QStringLiteral("<pt1@example.jp>"), [&changed] { return changed.load(); });
        const QString day = QStringLiteral("2024/07/02");
        book(QStringLiteral("00000001"), day, QStringLiteral("10:00"));
        book(QStringLiteral("00000002"), day, QStringLiteral("10:00"));
        const QString what = kind == 7 ? QStringLiteral("7;0;00000001,00000002;") + day + QStringLiteral(";10:00")
                                       : QStringLiteral("%1;0;00000001,00000002").arg(kind);
        QProcess desk;
        QVERIFY2(startDesk(desk, what), desk.readAllStandardError().constData());
        // Patient 1's mail is first (by start time, then number): the server
        // holds its recipient while this desk changes her.
        QVERIFY2(goUntil(desk, [&] { return server.rcpts() > 0; }), desk.readAllStandardError().constData());
        gadoCn->execute(change);
        changed = true;
        QVERIFY(desk.waitForFinished(60000));
        QString box;
        QStringList stat;
        const QString out = QString::fromUtf8(desk.readAllStandardOutput());
        QStringList boxes;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("boxes:")))
                boxes << line.mid(6);
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt2@example.jp>")});
        // The first box counts her as left out, never "completed"; the last
        // names her with why.
        QVERIFY2(boxes.size() == 3 && !boxes.at(1).contains(QStringLiteral("完了")) &&
                     boxes.at(1).contains(QStringLiteral("配信対象：2件　送信済み：1件　配信対象から外した：1件　"
                                                         "送信失敗：0件　未処理：0件")),
                 qPrintable(out));
        QVERIFY2(!boxes.isEmpty() && boxes.last().contains(named), qPrintable(out));
        // One history row each: patient 1's not sent (connected, its reason),
        // patient 2's sent.
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid, ope, Connectf, rcnote FROM RC_LOG ORDER BY ptid"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("00000001"));
        QCOMPARE(q.value(1).toInt(), 99);
        QCOMPARE(q.value(2).toInt(), 1);
        QVERIFY2(q.value(3).toString().contains(note), qPrintable(q.value(3).toString()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("00000002"));
        QCOMPARE(q.value(1).toInt(), 3);
        QVERIFY(!q.next());
        q.finish();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM")), 0);
        // The kept record of the mail kept back is gone: nothing waits.
        QVERIFY(GfncKeptRecordNames().isEmpty());
    }

    // A desk's box names every patient its list named and it did not mail,
    // with why: one another desk (killed, on another machine) holds, with the
    // time from which a press sends her; one the server refused; one deleted
    // since the search; one mailed already today.
    void everyListedPatientNotMailedIsNamed()
    {
        KORVO_MAIL_DESK(server, 4);
        const QTemporaryDir otherMachine;
        killDeskAfterClaim(server, QStringLiteral("1;0;00000001"), {}, otherMachine.path());
        if (QTest::currentTestFailed())
            return;
        msgbox::Script script;
        {
            // Patient 4 has had this mail today.
            frmRcMain first;
            fillRecipients(first, {QStringLiteral("00000004")});
            chooseKind(first, 1);
            script.queue(msgbox::Yes);
            first.cmdSendMail_Click();
            QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt4@example.jp>")});
        }
        server.refuseRecipient(QStringLiteral("pt2@example.jp"));
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003"),
                           QStringLiteral("00000004")});
        chooseKind(w, 1);
        gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000003'"));  // after the search
        const int before = int(script.shown().size());
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt4@example.jp>")});
        QString told;
        for (int i = before; i < script.shown().size(); ++i)
            told += script.shown().at(i).text + QLatin1Char('\n');
        for (const QString& named :
             {QStringLiteral("山田太郎様（10:1"), QStringLiteral("鈴木花子様（メールサーバーがメールを受け付けませんでした"),
              QStringLiteral("佐藤次郎様（ID 00000003）"), QStringLiteral("田中四郎様")})
            QVERIFY2(told.contains(named), qPrintable(told));
        // The first box's figures add up to the list: one another desk's,
        // two left out by the batch (deleted, mailed today), one failed.
        QVERIFY2(told.contains(QStringLiteral("配信対象：4件　送信済み：0件　他の端末で送信：1件　"
                                              "配信対象から外した：2件　送信失敗：1件　未処理：0件")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("から送信できます")) && told.contains(QStringLiteral("削除")) &&
                     told.contains(QStringLiteral("他の端末が送信中")) &&
                     told.contains(QStringLiteral("本日すでに同じメールを送信")),
                 qPrintable(told));
    }

    // Desk B (another process) sends patient 1's mail, which the server
    // answers after 3 s, refusing it or taking it. Meanwhile this desk's list
    // names patients 1 and 2: its batch takes B's entry for patient 1, and B
    // records her between this desk's batch and its loop, or while its loop
    // sends patient 2 (whose recipient the server answers after 6 s). Either
    // way this desk names her with what became of her mail at B, once, and
    // mails patient 2. A recall's entry is written back with its start as the
    // empty text, a confirmation's keeps it: both are found.
    void anotherDesksPatientNamedByTheListThatHeldHer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("betweenBatchAndLoop");
        for (const int kind : {1, 7})
            for (const bool refused : {true, false})
                for (const bool between : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2 at the other desk, recorded %3")
                                                 .arg(kind == 1 ? QStringLiteral("recall") : QStringLiteral("confirmation"),
                                                      refused ? QStringLiteral("refused") : QStringLiteral("mailed"),
                                                      between ? QStringLiteral("between the batch and the loop")
                                                              : QStringLiteral("while the loop runs"))))
                        << kind << refused << between;
    }
    void anotherDesksPatientNamedByTheListThatHeldHer()
    {
        QFETCH(int, kind);
        QFETCH(bool, refused);
        QFETCH(bool, betweenBatchAndLoop);
        KORVO_MAIL_DESK(server, 3);
        // B's recipient is answered once this desk's batch has taken her
        // entry; this desk's patient 2, when B records while the loop runs,
        // once B has ended (recorded).
        std::atomic<bool> batched{false};
        std::atomic<qint64> bPid{0};
        server.setRcptGate(QStringLiteral("<pt1@example.jp>"), [&batched] { return batched.load(); });
        if (!betweenBatchAndLoop)
            server.setRcptGate(QStringLiteral("<pt2@example.jp>"), [&bPid] { return processEnded(bPid); });
        if (refused)
            server.refuseRecipient(QStringLiteral("pt1@example.jp"));
        const QString day = kind == 7 ? QStringLiteral("2024/07/02") : QString();
        const QString time = kind == 7 ? QStringLiteral("10:00") : QString();
        if (kind == 7) {
            book(QStringLiteral("00000001"), day, time);
            book(QStringLiteral("00000002"), day, time);
        }
        QProcess desk;
        QVERIFY2(startDesk(desk, kind == 7 ? QStringLiteral("7;0;00000001;") + day + QLatin1Char(';') + time
                                           : QStringLiteral("1;0;00000001")),
                 desk.readAllStandardError().constData());
        bPid = desk.processId();
        QVERIFY2(goUntil(desk, [&] { return server.rcpts() > 0; }), desk.readAllStandardError().constData());

        QList<LeftOut> left;
        QList<RecipientRow> accepted;
        QDate listDay;
        QCOMPARE(GfncMakeBatch(kind,
                               {listRow(QStringLiteral("00000001"), day, time), listRow(QStringLiteral("00000002"), day, time)},
                               &left, &accepted, &listDay),
                 -1);
        QVERIFY(left.isEmpty());
        QCOMPARE(accepted.size(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000001'")), 1);
        batched = true;
        if (betweenBatchAndLoop)
            QVERIFY(desk.waitForFinished(60000));
        SendTally tally;
        fncSendMail(kind, accepted, &tally, listDay);
        QVERIFY(desk.state() == QProcess::NotRunning || desk.waitForFinished(60000));
        QCOMPARE(desk.exitCode(), 0);

        QCOMPARE(mailedTo(server), refused ? QStringList{QStringLiteral("<pt2@example.jp>")}
                                           : (QStringList{QStringLiteral("<pt1@example.jp>"),
                                                          QStringLiteral("<pt2@example.jp>")}));
        QCOMPARE(tally.sent, 1);
        QCOMPARE(tally.othersTook, 1);
        QCOMPARE(tally.othersNotSent, refused ? 1 : 0);
        QVERIFY(tally.held.isEmpty());
        QCOMPARE(tally.leftOut.size(), 1);
        const LeftOut& her = tally.leftOut.at(0);
        QCOMPARE(her.name, QStringLiteral("山田太郎"));
        QCOMPARE(int(her.why), int(refused ? LeftOut::Failed : LeftOut::SentElsewhere));
        if (refused)
            QVERIFY2(her.detail.contains(QStringLiteral("受け付けませんでした")), qPrintable(her.detail));
        // One history row each, patient 1's written by B.
        QCOMPARE(historyByPatient().size(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status <> 3")), 0);
        QCOMPARE(logRows(QStringLiteral("3007")), 0);
    }

    // Two desks (two processes) press one recall list of four patients at
    // once or a moment apart; the server refuses patient 3. Each patient the
    // server takes gets one mail, and each desk's boxes name patient 3: the
    // desk that sent her as refused, the other as refused there or as held
    // by the desk sending her.
    void twoDesksOneRecallListOneRefused_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("0.2 s apart") << 200;
        QTest::newRow("1 s apart") << 1000;
    }
    void twoDesksOneRecallListOneRefused()
    {
        QFETCH(int, apartMs);
        KORVO_FRESH_DB(tdb);
        waitAsAClinic(tdb.iniFile());
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        server.setRcptDelay(300);
        server.refuseRecipient(QStringLiteral("pt3@example.jp"));
        QVERIFY(server.start());
        mailClinic(server.port(), false, 4);
        const QString list = QStringLiteral("00000001,00000002,00000003,00000004");
        QProcess first;
        QProcess second;
        QVERIFY2(startDesk(first, QStringLiteral("1;0;") + list), first.readAllStandardError().constData());
        QVERIFY2(startDesk(second, QStringLiteral("1;%1;").arg(apartMs) + list),
                 second.readAllStandardError().constData());
        first.write("go\n");
        second.write("go\n");
        QVERIFY(first.waitForBytesWritten(10000) && second.waitForBytesWritten(10000));
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QString boxes[2];
        QStringList stat[2];
        readDesk(first, boxes[0], stat[0]);
        readDesk(second, boxes[1], stat[1]);
        const QString both = boxes[0] + QStringLiteral("\n--\n") + boxes[1];
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                QStringLiteral("<pt4@example.jp>")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 3);
        QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000003' AND ope = 99")) >= 1,
                 qPrintable(historyByPatient().join(QLatin1Char('\n'))));
        static const QRegularExpression named(
            QStringLiteral("佐藤次郎様（メールサーバーがメールを受け付けませんでした|(他の端末が送信中|メールサーバーに渡しました)[^\\n]*佐藤次郎様（"));
        for (const QString& box : boxes)
            QVERIFY2(named.match(box).hasMatch(), qPrintable(both));
    }

    // Desk B (another process, on another machine) is killed once it has
    // handed patient 1's mail whole to the server, which keeps its answer.
    // This desk's list names patients 1 and 2: patient 2 is mailed, and
    // patient 1 is named as handed over by another desk, with the time from
    // which a press records her mail as unknown (never that a press sends
    // it, nor that the dead desk records it alone). From that time a press
    // does so: no second mail, one history row, not confirmed.
    void deadDesksHandedMailToldAsAPressRecordsIt()
    {
        KORVO_MAIL_DESK(server, 3);
        server.setAfterData(FakeSmtp::AfterData::Hang);
        const QTemporaryDir otherMachine;
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001"), {}, otherMachine.path()),
                 desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return server.received() > 0; }), desk.readAllStandardError().constData());
        QThread::msleep(300);
        QCOMPARE(::kill(pid_t(desk.processId()), SIGKILL), 0);
        QVERIFY(desk.waitForFinished(30000));
        server.setAfterData(FakeSmtp::AfterData::Answer);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE clsend = 1")), 1);

        msgbox::Script script;
        pressSend(script, {QStringLiteral("00000001"), QStringLiteral("00000002")}, 1);
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
        const QString told = allShown(script);
        static const QRegularExpression handed(QStringLiteral("山田太郎様（10:1[45]から記録できます）"));
        QVERIFY2(handed.match(told).hasMatch() && told.contains(QStringLiteral("他の端末がメールサーバーに渡しました")) &&
                     told.contains(QStringLiteral("届いたかどうか確認できないメールとして")),
                 qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("この端末から送信します")), qPrintable(told));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000001'")), 0);

        // From that time, a press of her records her mail as not confirmed
        // and sends nothing.
        ageClaims(16 * 60);
        pressSend(script, {QStringLiteral("00000001")}, 1);
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
        QCOMPARE(historyByPatient(),
                 (QStringList{QStringLiteral("00000001|99|1|") + kCutOffNote, QStringLiteral("00000002|3|1|")}));
        QVERIFY2(script.lastText().contains(QStringLiteral("山田太郎様")) &&
                     script.lastText().contains(QStringLiteral("届いたかどうか確認できません")),
                 qPrintable(allShown(script)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status <> 3")), 0);
    }

    // The outside system removes an entry this desk's batch made, before the
    // loop reaches it: the patient is named as such, and a press sends her.
    void entryRemovedBeforeTheLoopNamed()
    {
        KORVO_MAIL_DESK(server, 3);
        QList<RecipientRow> accepted;
        QDate day;
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001")), listRow(QStringLiteral("00000002"))}, nullptr,
                               &accepted, &day),
                 -1);
        db::Connection outside;
        outside.open(tdb.source());
        outside.execute(QStringLiteral("DELETE FROM OT_LIST WHERE ptid = '00000001'"));
        outside.close();
        SendTally tally;
        QCOMPARE(fncSendMail(1, accepted, &tally, day), -1);
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt2@example.jp>")});
        QCOMPARE(tally.leftOut.size(), 1);
        QCOMPARE(tally.leftOut.at(0).name, QStringLiteral("山田太郎"));
        QCOMPARE(int(tally.leftOut.at(0).why), int(LeftOut::Gone));
        QVERIFY(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}, nullptr, &accepted, &day) == -1);
        QCOMPARE(fncSendMail(1, accepted, &tally, day), -1);
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
    }

    // A press at 23:59:59 whose loop starts after midnight sends the entries
    // its batch recorded (the batch and the loop read one day).
    void batchAndLoopReadOneDay()
    {
        KORVO_MAIL_DESK(server, 3);
        const ClockBack back;
        Clock::set(QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59)));
        QList<RecipientRow> accepted;
        QDate day;
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001")), listRow(QStringLiteral("00000002"))}, nullptr,
                               &accepted, &day),
                 -1);
        QCOMPARE(day, QDate(2024, 7, 1));
        Clock::set(QDateTime(QDate(2024, 7, 2), QTime(0, 0, 1)));
        SendTally tally;
        QCOMPARE(fncSendMail(1, accepted, &tally, day), -1);
        QCOMPARE(tally.sent, 2);
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>")}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 0")), 0);
    }

    // A desk presses at 23:59 on a slow server; after midnight another desk
    // opens the send history (the sweep of past days) while the first loop
    // still runs: nothing of that loop is recorded as unsent, and every
    // patient of its list gets her mail.
    void listSendingAcrossMidnightKeepsItsEntries()
    {
        KORVO_MAIL_DESK(server, 3);
        const ClockBack back;
        // Each mail answered once the other desk has swept the past days.
        std::atomic<bool> swept{false};
        server.setDataGate([&swept] { return swept.load(); });
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;00000001,00000002,00000003"), QStringLiteral("2024/07/01 23:59")),
                 desk.readAllStandardError().constData());
        QVERIFY2(goUntil(desk, [&] { return server.received() > 0; }), desk.readAllStandardError().constData());
        Clock::set(QDateTime(QDate(2024, 7, 2), QTime(0, 0, 5)));
        int recorded = -1;
        QCOMPARE(GfncRecordPastUnsent(&recorded), -1);
        swept = true;
        QCOMPARE(recorded, 0);
        QVERIFY(desk.waitForFinished(60000));
        QCOMPARE(server.mails().size(), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99")), 0);
        // Once the loop has ended its day is past: nothing left to record,
        // and its hold on the day is gone.
        QCOMPARE(GfncRecordPastUnsent(&recorded), -1);
        QCOMPARE(recorded, 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM")), 0);
    }

    // An outside entry whose list day is stored with a blank after it
    // ("2024/07/01 ") is today's: a patient it mailed today is not mailed
    // again, and one whose entry waits gets that entry's mail, once.
    void listDayWithABlankAfterItIsToday()
    {
        KORVO_MAIL_DESK(server, 3);
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, cstatus, rcmsgid) VALUES (3, 500, 0, 1)"));
        const QString sentAt = GfncMailNow().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum, lastdail) VALUES (901, 500, 3, '00000001', '2024/07/01 ', "
                                       "'2024/07/01', 3, 1, 0, ?)"),
                        {sentAt});
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum) VALUES (902, 500, 3, '00000002', '2024/07/01 ', '2024/07/01', 0, 1, 0)"));
        // Another patient's waiting entry no list here names.
        gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Status, Msgid, "
                                       "dailnum) VALUES (903, 500, 3, '00000003', '2024/07/01 ', '2024/07/01', 0, 1, 0)"));
        {
            QSqlQuery q = gadoCn->query(
                QStringLiteral("SELECT recid, rcid, type, ptid, oymd, tymd, Stime, Msgid FROM OT_LIST WHERE recid = 901"));
            QVERIFY(q.next());
            const QString entry = GfncEntryKey({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5),
                                                q.value(6), q.value(7)});
            q.finish();
            gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                           "mailadd, Subject, entkey) VALUES (?, '', '00000001', 1, 3, ?, 1, "
                                           "'pt1@example.jp', '', ?)"),
                            {sentAt, sentAt, entry});
        }
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt2@example.jp>")});
        QVERIFY2(script.lastText().contains(QStringLiteral("山田太郎様")), qPrintable(script.lastText()));
        // Patient 2's waiting entry is the one that went: no entry of her own.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000002'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000002' AND Status = 3")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000001'")), 1);
        // A second press mails nobody again.
        fillRecipients(w, {QStringLiteral("00000001"), QStringLiteral("00000002")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QCOMPARE(server.mails().size(), 1);
        // The sweep of past days leaves today's entries, blank and all.
        int recorded = -1;
        QCOMPARE(GfncRecordPastUnsent(&recorded), -1);
        QCOMPARE(recorded, 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000003' AND Status = 0")), 1);
    }

    // Yesterday's list still sending after midnight and another desk's list
    // of today hold the same patients and purposes; each would give way to
    // the other. The two loops (processes of their own) run at once: every
    // patient gets exactly one mail of each purpose, never none. On
    // PostgreSQL a third connection holds patient 1's entries until both
    // loops have taken theirs, so that both decide before either has
    // recorded anything.
    void twoListsOfOnePurposeNeverBothGiveWay()
    {
        KORVO_MAIL_DESK(server, 4);
        const ClockBack back;
        const QDate today = GfncMailNow().date();
        const QDateTime lastNight(today.addDays(-1), QTime(23, 59, 58));
        const QDateTime midnight(today, QTime(0, 0, 5));
        const QStringList everyone{QStringLiteral("00000001"), QStringLiteral("00000002"), QStringLiteral("00000003"),
                                   QStringLiteral("00000004")};
        QList<RecipientRow> rows;
        for (const QString& ptid : everyone)
            rows << listRow(ptid);
        const QList<int> kinds{1, 2, 3};
        for (const int kind : kinds) {
            Clock::set(lastNight);
            QCOMPARE(GfncMakeBatch(kind, rows), -1);
            Clock::set(midnight);
            QCOMPARE(GfncMakeBatch(kind, rows), -1);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST")), 24);
        const bool postgres = gadoCn->engine() == db::Engine::PostgreSQL;
        // The loops wait for a lock as long as a clinic's desks do (the data
        // source's default, five seconds), longer than the rows are held.
        const QTemporaryDir desksSource;
        const QString ini = desksSource.filePath(QStringLiteral("datasources.ini"));
        QVERIFY(QFile::copy(tdb.iniFile(), ini));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("KORVO/BusyTimeout"), db::DataSource().busyTimeoutMs);
        }
        const QByteArray ownSource = qgetenv("KORVO_DATASOURCES");
        const auto sourceBack = qScopeGuard([&] { qputenv("KORVO_DATASOURCES", ownSource); });
        for (const int kind : kinds) {
            const int before = int(server.mails().size());
            db::Connection holder;
            if (postgres) {
                holder.open(tdb.source());
                holder.begin();
                holder.query(QStringLiteral("SELECT recid FROM OT_LIST WHERE ptid = '00000001' AND Msgid = ? FOR UPDATE"),
                             {kind});
            }
            QProcess yesterdays;
            QProcess todays;
            qputenv("KORVO_DATASOURCES", ini.toLocal8Bit());
            QVERIFY2(startDesk(yesterdays, QStringLiteral("loop;%1;").arg(kind) + everyone.join(QLatin1Char(',')),
                               lastNight.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))),
                     yesterdays.readAllStandardError().constData());
            QVERIFY2(startDesk(todays, QStringLiteral("loop;%1;").arg(kind) + everyone.join(QLatin1Char(',')),
                               midnight.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))),
                     todays.readAllStandardError().constData());
            qputenv("KORVO_DATASOURCES", ownSource);
            yesterdays.write("go\n");
            todays.write("go\n");
            QVERIFY(yesterdays.waitForBytesWritten(10000) && todays.waitForBytesWritten(10000));
            if (postgres) {
                QElapsedTimer waited;
                waited.start();
                while (count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")) < 2 && waited.elapsed() < 60000)
                    QThread::msleep(20);
                QThread::msleep(500);
                holder.rollback();
                holder.close();
            }
            QVERIFY(yesterdays.waitForFinished(120000) && todays.waitForFinished(120000));
            QCOMPARE(yesterdays.exitCode(), 0);
            QCOMPARE(todays.exitCode(), 0);
            // One mail to each patient, whichever list sent it.
            QStringList to;
            for (int i = before; i < server.mails().size(); ++i)
                to << server.mails().at(i).to.join(QLatin1Char(','));
            to.sort();
            QVERIFY2(to == (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                        QStringLiteral("<pt3@example.jp>"), QStringLiteral("<pt4@example.jp>")}),
                     qPrintable(QStringLiteral("kind %1: ").arg(kind) + to.join(QLatin1Char(' ')) +
                                QStringLiteral("\n") + historyByPatient().join(QLatin1Char('\n'))));
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 12);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 99")), 12);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 24);
    }

    // ---- one mail per patient and purpose, whatever entries the outside
    // system wrote; boxes that count patients ----

    // The outside system wrote each of six patients' recall twice; two desks
    // (this one and a process of its own) list all six and press send
    // together through a server slow to answer the end of each mail's data.
    void duplicateEntriesOneMailAcrossDesks()
    {
        KORVO_SLOW_MAIL_DESKS(server, 6, 500);
        const QStringList ptids = patientsUpTo(6);
        QStringList names;
        for (const QString& ptid : ptids)
            names << shownName(ptid);
        twoEntriesEach(ptids);
        QProcess desk;
        QVERIFY2(startDesk(desk, QStringLiteral("1;0;") + ptids.join(QLatin1Char(','))),
                 desk.readAllStandardError().constData());
        msgbox::Script script({msgbox::Yes});
        frmRcMain w;
        fillRecipients(w, ptids);
        chooseKind(w, 1);
        desk.write("go\n");
        QVERIFY(desk.waitForBytesWritten(10000));
        w.cmdSendMail_Click();
        QVERIFY(deskEnded(desk, 120000));
        QCOMPARE(desk.exitCode(), 0);
        QString boxB;
        QStringList statB;
        readDesk(desk, boxB, statB);
        const QString boxA = allShown(script);
        const QString told = QStringLiteral("A: ") + boxA + QStringLiteral("\nB: ") + boxB +
                             QLatin1Char('\n') + historyByPatient().join(QLatin1Char('\n'));

        // One mail to each, whichever desk sent it.
        QStringList everyone;
        for (int p = 1; p <= 6; ++p)
            everyone << QStringLiteral("<pt%1@example.jp>").arg(p);
        QVERIFY2(mailedTo(server) == everyone, qPrintable(mailedTo(server).join(QLatin1Char(' ')) + told));
        // Both entries of each recorded as that one mail: its history row, and
        // the other entry's row saying it gave way to it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 12);
        for (const QString& ptid : ptids) {
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = ? AND ope = 3"), {ptid}), 1);
            QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = ? AND ope = 99 AND rcnote IN "
                                          "(?, ?)"),
                           {ptid, QStringLiteral("本日すでに同じメールを送信しているため送信しませんでした"),
                            QStringLiteral("他の端末が同じメールを送信中のため送信しませんでした")}) == 1,
                     qPrintable(told));
        }
        // Each desk counts patients, names each once, and names none of
        // them as failed or not sent.
        for (const QString& boxes : {boxA, boxB}) {
            const QString wrong = countsPatients(boxes, names);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QLatin1Char('\n') + told));
            for (const QString& never : {QStringLiteral("送信できませんでした"), QStringLiteral("まだ送信していません"),
                                         QStringLiteral("配信対象から外しました"), QStringLiteral("送信失敗：1"),
                                         QStringLiteral("未処理：1")})
                QVERIFY2(!boxes.contains(never), qPrintable(never + QLatin1Char('\n') + told));
        }
    }

    // One desk, the same two entries per patient; the server refuses the
    // first mail of patient 1 at its recipient and of patient 2 at the end of
    // its data, and takes the second: all four mailed, and told so.
    void refusedFirstAttemptThenSentCountsPatients()
    {
        KORVO_MAIL_DESK(server, 4);
        const QStringList ptids = patientsUpTo(4);
        twoEntriesEach(ptids);
        server.refuseOnce(QStringLiteral("<pt1@example.jp>"), FakeSmtp::RefuseAt::Rcpt);
        server.refuseOnce(QStringLiteral("<pt2@example.jp>"), FakeSmtp::RefuseAt::Data);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, ptids);
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        const QString told = allShown(script) + QLatin1Char('\n') + historyByPatient().join(QLatin1Char('\n'));
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                QStringLiteral("<pt3@example.jp>"), QStringLiteral("<pt4@example.jp>")}));
        // The question and "completed": nobody named, nothing counted failed.
        QVERIFY2(script.shown().size() == 2 && script.lastText().contains(QStringLiteral("メール送信が完了しました")),
                 qPrintable(told));
        // The refusals stand in the history with the server's words.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000001' AND ope = 99 AND rcnote "
                                      "LIKE '%450%'")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002' AND ope = 99 AND rcnote "
                                      "LIKE '%554%'")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE Status = 3")), 8);
    }

    // Patient 2's address is changed at another desk after the search: before
    // the press, while the list sends (before her connection), or while the
    // server holds her mail at its recipient. No mail goes to either address;
    // she is named with why and counted once, also where the list repeats her.
    void addressChangedSinceTheListNotMailed_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the press") << QStringLiteral("press");
        QTest::newRow("while the list sends") << QStringLiteral("sending");
        QTest::newRow("while her mail waits at its recipient") << QStringLiteral("rcpt");
    }
    void addressChangedSinceTheListNotMailed()
    {
        QFETCH(QString, when);
        KORVO_MAIL_DESK(server, 3);
        std::atomic<bool> moved{false};
        // Another desk's connection, on the thread that changes the address.
        const auto move = [&tdb, &moved] {
            if (moved.exchange(true))
                return;
            db::Connection other;
            other.open(tdb.source());
            other.execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'moved2@example.jp' WHERE ptid = '00000002'"));
            other.close();
        };
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, patientsUpTo(3) << QStringLiteral("00000002"));
        chooseKind(w, 1);
        if (when == QLatin1String("press"))
            move();
        if (when == QLatin1String("sending"))
            QObject::connect(w.StatList->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
                if (w.StatList->item(w.StatList->count() - 1)->text().endsWith(QStringLiteral("接続中...")))
                    move();
            });
        if (when == QLatin1String("rcpt"))
            server.setRcptGate(QStringLiteral("<pt2@example.jp>"), [&] {
                move();
                return true;
            });
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        const QString told = allShown(script) + QLatin1Char('\n') + statLines(w).join(QLatin1Char('\n'));
        QVERIFY(moved);
        QVERIFY2(mailedTo(server) == (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt3@example.jp>")}),
                 qPrintable(mailedTo(server).join(QLatin1Char(' ')) + QLatin1Char('\n') + told));
        QVERIFY2(allShown(script).contains(QStringLiteral("メールアドレスは対象検索の後で変更されたため")) &&
                     allShown(script).contains(QStringLiteral("鈴木花子様")),
                 qPrintable(told));
        QVERIFY2(allShown(script).contains(QStringLiteral("配信対象：3件　送信済み：2件　配信対象から外した：1件　"
                                                          "送信失敗：0件　未処理：0件")),
                 qPrintable(told));
        // Left out of the batch she has no entry; left out by the loop, her
        // entry is recorded as not sent, at the address the list showed.
        const int rows = when == QLatin1String("press") ? 0 : 1;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE ptid = '00000002'")), rows);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002' AND ope = 99 AND "
                                      "mailadd = 'pt2@example.jp' AND rcnote = ?"),
                       {QStringLiteral("対象検索の後でメールアドレスが変更されたため送信しませんでした")}),
                 rows);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000002'")), rows);
    }

    // The database is taken from the desk while a mail goes: held by another
    // program (its write lock, or its tables locked) or out of reach
    // (PostgreSQL: its link cut and refused); at the end of the mail's data
    // (the mail is kept back) or once the server has it (its record waits
    // past the desk's patience). The desk says which in its status list and
    // in its box; a record kept on this machine is written once the database
    // is back.
    void databaseWaitToldAsItIs_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<bool>("away");
        QTest::newRow("held at the end of the data") << true << false;
        QTest::newRow("out of reach at the end of the data") << true << true;
        QTest::newRow("held while recording") << false << false;
        QTest::newRow("out of reach while recording") << false << true;
    }
    void databaseWaitToldAsItIs()
    {
        QFETCH(bool, atEnd);
        QFETCH(bool, away);
        if (away && testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("an embedded database has no link to lose");
        KORVO_FRESH_DB(tdb);
        std::unique_ptr<testsupport::PgProxy> link;
        if (away) {
            link = std::make_unique<testsupport::PgProxy>(tdb.serverSocket());
            QVERIFY(link->ok());
            tdb.routeThrough(link->port());
        }
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        // The server answers the recipient (the end of the data is to come),
        // or the end of the data (the mail has gone, its record is to come),
        // once the database is taken.
        std::atomic<bool> taken{false};
        std::atomic<bool> letGo{false};
        if (atEnd)
            server.setRcptGate(QString(), [&] { return taken.load(); });
        else
            server.setDataGate([&] { return taken.load(); });
        QVERIFY(server.start());
        mailClinic(server.port(), false, 1);
        GsubSetRecordPatience(1500);
        struct PatienceBack {
            ~PatienceBack() { GsubSetRecordPatience(60 * 1000); }
        } patienceBack;
        const auto reached = [&] { return atEnd ? server.rcpts() > 0 : server.received() > 0; };
        QString holderError;
        std::unique_ptr<QThread> taker(QThread::create([&] {
            QElapsedTimer waited;
            waited.start();
            if (away) {
                while (!reached() && waited.elapsed() < 60000)
                    QThread::msleep(5);
                link->refuse(true);
                link->dropDeskSide();
                taken = true;
                while (!letGo)
                    QThread::msleep(5);
                link->refuse(false);
                return;
            }
            QProcess holder;
            if (!startDesk(holder, QStringLiteral("hold;120000"))) {
                holderError = QString::fromUtf8(holder.readAllStandardError());
                taken = true;
                return;
            }
            while (!reached() && waited.elapsed() < 60000)
                QThread::msleep(5);
            if (!holdNow(holder))
                holderError = QStringLiteral("the holder did not take the database");
            taken = true;
            while (!letGo)
                QThread::msleep(5);
            holder.write("go\n");
            holder.waitForBytesWritten(10000);
            holder.waitForFinished(60000);
        }));
        taker->start();
        const auto release = qScopeGuard([&] {
            letGo = true;
            taken = true;
            taker->wait(60000);
        });
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000001")});
        chooseKind(w, 1);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        letGo = true;
        QVERIFY(taker->wait(60000));
        QVERIFY2(holderError.isEmpty(), qPrintable(holderError));
        const QString told = allShown(script) + QLatin1Char('\n') + statLines(w).join(QLatin1Char('\n'));
        // What the status list says, and what it never says for the other cause.
        const QString heldLine = atEnd ? QStringLiteral("データベースが他の端末の処理で使用中のため、送信しませんでした")
                                       : QStringLiteral("データベースが他の処理で使用中です。送信履歴を記録するまで待っています...");
        const QString awayLine = atEnd ? QStringLiteral("データベースに接続できないため、送信しませんでした")
                                       : QStringLiteral("データベースに接続できません。送信履歴を記録するまで待っています...");
        QVERIFY2(statLines(w).contains(away ? awayLine : heldLine) && !statLines(w).contains(away ? heldLine : awayLine),
                 qPrintable(told));
        if (atEnd) {
            // Kept back: nothing went, nothing is recorded; the box says why.
            QCOMPARE(server.mails().size(), 0);
            QVERIFY2(allShown(script).contains(away ? QStringLiteral("データベースに接続できないため、処理できませんでした")
                                                    : QStringLiteral("他の端末で処理中のため、処理できませんでした")),
                     qPrintable(told));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), 0);
            return;
        }
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt1@example.jp>")});
        QVERIFY2(allShown(script).contains((away ? QStringLiteral("データベースに接続できないため、")
                                                 : QStringLiteral("データベースが他の処理で使用中のため、")) +
                                           QStringLiteral("送信したメールを送信履歴に記録できていません")) &&
                     allShown(script).contains(QStringLiteral("送信したが未記録：山田太郎様")),
                 qPrintable(told));
        // Back: the kept record is written, once.
        QCOMPARE(GfncRecordKept(), -1);
        QCOMPARE(historyByPatient(), QStringList{QStringLiteral("00000001|3|1|")});
    }

    // A send of fifty mails keeps its window painted and shows how far it has
    // come: the bar painted from before the first mail, between the mails,
    // and at the last, never going back.
    void sendShowsItsProgress()
    {
        KORVO_MAIL_DESK(server, 50);
        const QStringList ptids = patientsUpTo(50);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, ptids);
        chooseKind(w, 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* bar = w.findChild<QProgressBar*>(QStringLiteral("prgSend"));
        QVERIFY(bar);
        // What the bar showed each time it was painted, and the mails the
        // server had then; and whether the list painted with it.
        QList<QPair<int, int>> painted;
        bool listPainted = true;
        EventWatch watch([&](QEvent* e) {
            if (e->type() == QEvent::Paint && bar->maximum() == 50) {
                painted.append({bar->value(), int(server.mails().size())});
                listPainted = listPainted && w.grdAtRcl->updatesEnabled();
            }
        });
        bar->installEventFilter(&watch);
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        bar->removeEventFilter(&watch);
        QCOMPARE(server.mails().size(), 50);
        QVERIFY2(script.lastText().contains(QStringLiteral("メール送信が完了しました")), qPrintable(allShown(script)));
        QString seen;
        QSet<int> between;
        for (int i = 0; i < painted.size(); ++i) {
            seen += QStringLiteral("%1@%2 ").arg(painted[i].first).arg(painted[i].second);
            QVERIFY2(i == 0 || painted[i].first >= painted[i - 1].first, qPrintable(seen));
            if (painted[i].second > 0 && painted[i].second < 50)
                between.insert(painted[i].first);
        }
        QVERIFY2(!painted.isEmpty() && painted.first() == qMakePair(0, 0), qPrintable(seen));
        QVERIFY2(painted.last().first == 50, qPrintable(seen));
        QVERIFY2(between.size() >= 40, qPrintable(seen));
        QVERIFY(listPainted);
        QVERIFY(bar->format().startsWith(QStringLiteral("送信中")));
    }

    void survivorOfOneMachineTellsItsOwnMails()
    {
        // Desks A (this one) and B (a process of its own) on one machine,
        // sharing its data folder, press send together; B is killed while its
        // mail is with the server. A's database worked throughout.
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        server.setAfterData(FakeSmtp::AfterData::Hang);
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        QProcess deskB;
        QVERIFY2(startDesk(deskB, QStringLiteral("1;0;00000001")), deskB.readAllStandardError().constData());
        QVERIFY2(goUntil(deskB, [&] { return server.received() >= 1; }), deskB.readAllStandardError().constData());
        server.setAfterData(FakeSmtp::AfterData::Answer);
        msgbox::Script script;
        frmRcMain w;
        fillRecipients(w, {QStringLiteral("00000002"), QStringLiteral("00000003")});
        chooseKind(w, 1);
        bool killed = false;
        QObject::connect(w.StatList->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
            if (killed)
                return;
            killed = true;
            ::kill(pid_t(deskB.processId()), SIGKILL);
            deskB.waitForFinished(30000);
        });
        script.queue(msgbox::Yes);
        w.cmdSendMail_Click();
        QVERIFY(killed);
        QCOMPARE(deskB.exitStatus(), QProcess::CrashExit);
        QCOMPARE(mailedTo(server), (QStringList{QStringLiteral("<pt1@example.jp>"), QStringLiteral("<pt2@example.jp>"),
                                                QStringLiteral("<pt3@example.jp>")}));
        const QString box = script.lastText();
        QVERIFY2(!box.contains(QStringLiteral("データベースに接続できない")), qPrintable(box));
        QVERIFY2(!box.contains(QStringLiteral("未記録")), qPrintable(box));
        // B's patient, if named at all, is named as another desk's.
        QVERIFY2(!box.contains(QStringLiteral("山田太郎")) || box.contains(QStringLiteral("他の端末")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("この端末で送信：2件")) || box.contains(QStringLiteral("完了")),
                 qPrintable(box));
        // B's record, kept on this machine, is written once by the next start.
        QCOMPARE(GfncRecordKept(), -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = '00000001'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ope = 3")), 2);
    }

    void upgradeAddsTheClaimTable()
    {
        testsupport::TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        FakeSmtp server;
        QVERIFY(server.start());
        mailClinic(server.port(), false);
        QVERIFY(!db::tableExists(*gadoCn, QStringLiteral("MAIL_CLAIM")));
        QVERIFY(!db::tableExists(*gadoCn, QStringLiteral("MAIL_FAILED")));
        QVERIFY(!db::indexExists(*gadoCn, QStringLiteral("ux_rc_log_entkey")));
        QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        QVERIFY(db::tableExists(*gadoCn, QStringLiteral("MAIL_CLAIM")));
        // The certain failures, apart from the history.
        QVERIFY(db::tableExists(*gadoCn, QStringLiteral("MAIL_FAILED")));
        // The history's rows name their entries, one row each.
        QVERIFY(db::indexExists(*gadoCn, QStringLiteral("ux_rc_log_entkey")));
        // A claim table built before the mark of a mail handed over gets it.
        gadoCn->execute(QStringLiteral("ALTER TABLE MAIL_CLAIM DROP COLUMN clsend"));
        QCOMPARE(db::addMissingColumn(*gadoCn, QStringLiteral("MAIL_CLAIM"), QStringLiteral("clsend"),
                                      QStringLiteral("INTEGER"), true),
                 1);
        QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        QCOMPARE(db::addMissingColumn(*gadoCn, QStringLiteral("MAIL_CLAIM"), QStringLiteral("clsend"),
                                      QStringLiteral("INTEGER"), true),
                 0);
        msgbox::Script script;
        QCOMPARE(GfncMakeBatch(1, {listRow(QStringLiteral("00000001"))}), -1);
        QCOMPARE(fncSendMail(1, {listRow(QStringLiteral("00000001"))}), -1);
        QCOMPARE(mailedTo(server), QStringList{QStringLiteral("<pt1@example.jp>")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey NOT LIKE 'loop|%'")), 0);
    }

    // A history row written before the history named its entries, and the
    // record an earlier version kept on this machine for the same entry: the
    // upgrade gives the row its entry's key where the entry can be told, and
    // the record then takes the row's place instead of adding one.
    void upgradeKeysOldHistoryRows_data()
    {
        QTest::addColumn<bool>("withLastdail");  // the entry's lastdail is the row's moment
        QTest::addColumn<bool>("twoAlike");      // another entry of the patient at that moment
        QTest::addColumn<bool>("rowOfEach");     // and a row of each entry, the record's row among them
        QTest::newRow("an attempt's row") << true << false << false;
        QTest::newRow("a day's unsent entry without lastdail") << false << false << false;
        QTest::newRow("two entries the row could record") << true << true << false;
        QTest::newRow("two entries, two rows alike, the record's written") << true << true << true;
    }
    void upgradeKeysOldHistoryRows()
    {
        QFETCH(bool, withLastdail);
        QFETCH(bool, twoAlike);
        QFETCH(bool, rowOfEach);
        testsupport::TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        mailClinic(25, false);
        const QString at = QStringLiteral("2024/07/01 09:00:00");
        const auto entry = [&](int recid, int msgid) {
            gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, "
                                           "Msgid, dailnum, lastdail) VALUES (?, 1, 3, '00000001', '2024/07/01', "
                                           "'2024/07/01', NULL, 3, ?, 0, ?)"),
                            {recid, msgid, withLastdail ? QVariant(at) : QVariant()});
        };
        entry(1, 1);
        if (twoAlike)
            entry(2, 2);
        // A row of patient 2, whose entry is gone, keeps no key.
        gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, "
                                       "Subject) VALUES (?, ?, '00000001', 1, 99, ?, 1, 'pt1@example.jp', '')"),
                        {at, kCutOffNote, at});
        gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, "
                                       "Subject) VALUES (?, '', '00000002', 1, 3, ?, 1, 'pt2@example.jp', '件名')"),
                        {at, at});
        // The row the record below was kept for, written in the same second.
        if (rowOfEach)
            gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                           "mailadd, Subject) VALUES (?, '', '00000001', 1, 3, ?, 1, 'pt1@example.jp', "
                                           "'件名')"),
                            {at, at});
        const int rowsBefore = count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG"));

        // The record as the earlier version kept it: the mail went out.
        QJsonObject list{{QStringLiteral("type"), 3},          {QStringLiteral("ptid"), QStringLiteral("00000001")},
                         {QStringLiteral("oymd"), QStringLiteral("2024/07/01")},
                         {QStringLiteral("tymd"), QStringLiteral("2024/07/01")},
                         {QStringLiteral("msgid"), 1},         {QStringLiteral("dailnum"), 0},
                         {QStringLiteral("lastdail"), at},     {QStringLiteral("status"), 3},
                         {QStringLiteral("Stime"), QString()}, {QStringLiteral("recid"), 1},
                         {QStringLiteral("rcid"), 1}};
        QJsonObject key{{QStringLiteral("recid"), 1},
                        {QStringLiteral("rcid"), 1},
                        {QStringLiteral("type"), 3},
                        {QStringLiteral("ptid"), QStringLiteral("00000001")},
                        {QStringLiteral("oymd"), QStringLiteral("2024/07/01")},
                        {QStringLiteral("tymd"), QStringLiteral("2024/07/01")},
                        {QStringLiteral("Stime"), QJsonValue()},
                        {QStringLiteral("Msgid"), 1},
                        {QStringLiteral("keyed"), true},
                        {QStringLiteral("claim"), QString()},
                        {QStringLiteral("claimedAt"), at}};
        QJsonObject record{{QStringLiteral("hdate"), at},
                           {QStringLiteral("rcnote"), QString()},
                           {QStringLiteral("ptid"), QStringLiteral("00000001")},
                           {QStringLiteral("Connectf"), 1},
                           {QStringLiteral("ope"), 3},
                           {QStringLiteral("odate"), at},
                           {QStringLiteral("Outtype"), 1},
                           {QStringLiteral("mailadd"), QStringLiteral("pt1@example.jp")},
                           {QStringLiteral("Subject"), QStringLiteral("件名")},
                           {QStringLiteral("entry"), list},
                           {QStringLiteral("key"), key},
                           {QStringLiteral("name"), QStringLiteral("山田太郎")}};
        {
            QFile f(GfncKeptRecordsFile());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(QJsonArray{record}).toJson());
        }

        QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        const int keyed = twoAlike ? 0 : 1;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE entkey IS NOT NULL")), keyed);
        // Once is enough: a second start finds nothing to give.
        QCOMPARE(GfncKeyOldHistoryRows(*gadoCn, true), 0);
        QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE entkey IS NOT NULL")), keyed);

        QCOMPARE(GfncRecordKept(), -1);
        QStringList rows = historyByPatient();
        rows.sort();
        QStringList expected{QStringLiteral("00000001|3|1|"), QStringLiteral("00000002|3|1|")};
        if (twoAlike)
            expected.insert(1, QStringLiteral("00000001|99|1|") + kCutOffNote);  // which entry it was: not told
        QCOMPARE(rows, expected);
        // A record whose row stands adds none, at the upgrade or the start.
        if (rowOfEach)
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RC_LOG")), rowsBefore);
        QVERIFY(!QFile::exists(GfncKeptRecordsFile()));
    }
};

// The test program, or the second desk of the two-desk tests.
KORVO_TEST_MAIN_WITH_DESK(TestMail, kDeskVariable, runOtherDesk)
#include "tst_mail.moc"
