// The program's end meets every question of the catalogue: the session ends
// the program (SessionEnd::begin, as a signal does) while the question is on
// the screen. Nobody answered it, so its caller carries nothing out: what the
// database holds once the end has begun is what it holds when the caller has
// gone on (the error log aside), and so are the files it keeps or writes. Questions asked
// before it in the same action are answered by the desk, as a person would:
// work a person confirmed is not what is asked here. Closed without a button
// (Esc, or the window's close request as the title bar's × and the desktop
// send it), the real box answers the same as the end does.

#include "calendar/frmHoliday.h"
#include "calendar/holidayApply.h"
#include "common/backup.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/keptfiles.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "common/pictures.h"
#include "common/programend.h"
#include "mail/frmRcLog.h"
#include "mail/frmRcMain.h"
#include "mail/mdlReCall.h"
#include "main/frmMain.h"
#include "main/sessionEnd.h"
#include "common/mdlGlobal.h"
#include "patient/frmPtIDset.h"
#include "patient/frmPtRgst.h"
#include "patient/ptDelete.h"
#include "patient/ptImport.h"
#include "platform/text/codepage.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/monthcalendar.h"
#include "platform/widgets/textbox.h"
#include "reservation/frmRsvRcpt.h"
#include "schedule/frmDrInfoCal.h"
#include "schedule/frmDrInfoStatusSet.h"
#include "settings/frmSystem.h"
#include "settings/systemSave.h"
#include "tests/support/clinic.h"
#include "tests/support/closinghost.h"
#include "tests/support/testdb.h"
#include "windows/childwindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using testsupport::Clinic;

namespace {

// Dates in the cases are counted from this day: init() sets the clock to 10:05 on it and
// buildClinic() puts the last closing one day before. As it is a Monday, the Tuesday and Wednesday
// that the booking cases use lie in the week openBook() shows, which activate() and the drag
// helper need to find their cells.
const QDate kToday(2024, 5, 13);  // a Monday
const QDate kTuesday = kToday.addDays(1);
// Patient numbers are stored as eight digits. The import cases give them short, "1" and "12345",
// and still have to meet these two patients, as the mark "ID:00012345" of one case shows.
const QString kTaro = QStringLiteral("00000001");
const QString kHanako = QStringLiteral("00012345");

// The text form that dates have in the tables. book() compares it with tymd, so 13 May 2024 must
// come out as 2024/05/13 with its leading zeros, or the UPDATE finds no frame.
QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// The folder of the backup, and the folder of what the program keeps on
// this machine's disk (cut bookings, mail records).
QTemporaryDir& files()
{
    // Made at the first call and kept until the program exits, so the BkupDir setting and
    // written() name the same folder throughout. Files of earlier cases may stay in it; that does
    // no harm, as a case compares two moments of its own run.
    static QTemporaryDir dir;
    return dir;
}

QTemporaryDir& kept()
{
    static QTemporaryDir dir;
    return dir;
}

// The files written in both, with their contents.
QStringList written()
{
    QStringList out;
    for (QTemporaryDir* dir : {&files(), &kept()}) {
        QDirIterator it(dir->path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // A file that can't be opened still gives a line, with "?" for its contents, so its
            // appearing or vanishing shows in the comparison.
            out << f.fileName() + QStringLiteral(": ")
                       + (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("?"));
        }
    }
    // The directory iterator promises no order. Without the sort, two snapshots of the same files
    // could differ.
    out.sort();
    return out;
}

// Doctor 1 with two places, two patients, 30-minute frames from today on; the
// last closed day yesterday and the last purge two months back, an old memo:
// a closing would write, purge and move the day.
bool buildClinic(const std::function<void(Clinic&)>& tweak)
{
    // -1 means success here, as it does for generateFrames() below.
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(30)
        .lastDay(kToday.addDays(-1))
        .set(QStringLiteral("Lastym"), QStringLiteral("2024/03"))
        .set(QStringLiteral("BkupDir"), files().path())
        .doctor(1, 2, QStringLiteral("山田"))
        .patient(kTaro, QStringLiteral("歯科太郎"))
        .patient(kHanako, QStringLiteral("歯科花子"));
    // The tweak runs after the defaults and before build(), so what a question sets replaces the
    // default: the undo case turns the last closed day from yesterday into today this way.
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
        gadoCn->execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES ('2024/01/10', '古いメモ')"));
    } catch (const db::Error& e) {
        // The database's message goes to the test log, because the caller's QVERIFY sees just
        // false.
        qWarning() << e.text();
        return false;
    }
    // The frames come last, once doctor and settings are stored. book() only updates RESERV rows,
    // so without this step there would be nothing to book.
    return Clinic::generateFrames(kToday) == -1;
}

// One booked frame.
void book(const QDate& day, const QString& stime, int ttno, const QString& ptid, int rsvid, int startf,
          int nexttmin = 30, int status = 0, int drid = 1)
{
    // An UPDATE that matches no row raises no error. Day, time, place and doctor must therefore
    // name a generated frame, such as 10:00 or 10:30 but not 10:05; otherwise nothing is booked
    // and the case ends later as "not asked".
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, status = ?, "
                                   "gid = 'G', nextcare = '検診', nexttmin = ? WHERE drid = ? AND tymd = ? AND stime = ? "
                                   "AND ttno = ?"),
                    {ptid, rsvid, startf, status, nexttmin, drid, ymd(day), stime, ttno});
}

// A caller not yet registered, booked on Tuesday at 10:00.
void bookCaller()
{
    // A caller has no patient row: the booking carries the fixed id for unregistered people, and
    // the name is written into the RESERV row itself. The 72 given here must be the rsvid of the
    // UPDATE below.
    book(kTuesday, QStringLiteral("10:00"), 1, QString::fromLatin1(kRsvUnregisteredPtid), 72, 0);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET fname = '山田一郎' WHERE rsvid = 72"));
}

// Drags the booking at Tuesday 10:00 to Wednesday 14:00.
void dragTuesdayToWednesday(frmRsvRcpt& w)
{
    // A QVERIFY that fails in a helper returns from the helper alone. The case that called it goes
    // on, which is why both tests look at currentTestFailed() after drive().
    qint32 col = 0, row = 0, toCol = 0, toRow = 0;
    const int rows = w.PVudtRsvWeek.maxRow();
    QVERIFY(w.PVudtRsvWeek.fncGetCellPos(kTuesday, QTime(10, 0), 1, rows, col, row));
    QVERIFY(w.PVudtRsvWeek.fncGetCellPos(kTuesday.addDays(1), QTime(14, 0), 1, rows, toCol, toRow));
    // Starts as false so that the check below proves that grdRsvWeek_DragStart() itself agreed to
    // the drag, meaning a booking was found at the cell.
    bool allow = false;
    w.grdRsvWeek_DragStart(col, row, allow);
    QVERIFY(allow);
    w.grdRsvWeek_DragDrop(toCol, toRow);
}

// Every row of every table but the error log, as text, in a stable order.
QStringList stored()
{
    QStringList out;
    QStringList tables = gadoCn->database().tables(QSql::Tables);
    tables.sort(Qt::CaseInsensitive);
    for (const QString& t : tables) {
        if (t.compare(QLatin1String("ERR_LOG_GUI"), Qt::CaseInsensitive) == 0 || t.startsWith(QLatin1String("sqlite_")))
            continue;
        // A table name can't be bound as a parameter, so it is joined to the text. The names come
        // from the database's own table list.
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT * FROM ") + t);
        QStringList rows = testsupport::rowsAsText(q);
        // The SELECT names no order, so the rows are sorted as text. Two snapshots then differ
        // just when a row was added, removed or changed.
        rows.sort();
        for (const QString& r : rows)
            out << t.toUpper() + QStringLiteral(": ") + r;
    }
    return out;
}

// The longest fixed piece of a catalogue message: how its box is told apart.
QString pieceOf(int msgNo)
{
    // The stored text holds %s for values and a backslash followed by n for line breaks, both of
    // which look different in the finished box. Cutting at them leaves pieces that appear
    // unchanged: "Delete %s?\nIt cannot be undone." gives "It cannot be undone.". On equal lengths
    // the first wins. A number without text gives an empty piece, which the tests refuse.
    QString text = gadoCn->scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {msgNo}).toString();
    QString longest;
    for (const QString& piece : text.split(QStringLiteral("%s")))
        for (const QString& line : piece.split(QStringLiteral("\\n")))
            if (line.size() > longest.size())
                longest = line;
    return longest;
}

// The reservation book on today's week.
std::unique_ptr<frmRsvRcpt> openBook()
{
    // The first activation is waited for, up to two seconds, so that its work doesn't fall into
    // the middle of a case. The result of the wait is dropped: running out of time is no failure
    // here, and the steps that follow would show it.
    auto w = std::make_unique<frmRsvRcpt>(nullptr);
    w->Form_Load();
    w->show();
    (void)QTest::qWaitFor([&] { return !w->PVblnFirstActivate; }, 2000);
    return w;
}

// The menu handlers called by the cases work on the active cell, so this has to succeed before
// them. The lookup fills col and row, and && keeps the grid from being touched when the day, time
// and place have no cell. False also means that the grid refused the cell.
bool activate(frmRsvRcpt& w, const QDate& day, const char* stime, int ttno = 1)
{
    qint32 col = 0, row = 0;
    return w.PVudtRsvWeek.fncGetCellPos(day, QTime::fromString(QString::fromLatin1(stime), QStringLiteral("HH:mm")),
                                        ttno, w.PVudtRsvWeek.maxRow(), col, row)
           && w.grdRsvWeek->setActiveCell(col, row);
}

// The patient import of a code page 932 file of these lines.
void import(const QStringList& lines)
{
    // The folder is removed when this function returns. That is late enough, as cmdPtGet_Click()
    // has finished by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pt.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (const QString& l : lines)
        f.write(text::toCp932(l + QStringLiteral("\r\n")));
    // Closed before the import starts, so that the buffered lines are on disk when it reads the
    // file.
    f.close();
    // The chooser is shared by all imports, so it is set to return this path without a dialog and
    // emptied again after the run. The lambda holds its own copy of the path.
    ptimport::Import::fileChooser() = [path](QWidget*) { return path; };
    SysOpeRec sys;
    ptimport::Import run;
    run.cmdPtGet_Click(sys);
    ptimport::Import::fileChooser() = nullptr;
}

QString csvLine(const QString& kana, const QString& kanji, const QString& number)
{
    // Nine columns, of which the cases vary the first three. The six fixed ones are the same for
    // each person, so a question that comes up is due to the name or the number.
    return kana + QLatin1Char(',') + kanji + QLatin1Char(',') + number
           + QStringLiteral(",1980/01/02,1 男,1600023,東京都新宿区,0312345678,09012345678");
}

// A settings save of the stored settings with one change.
void saveSettings(const std::function<void(settingsave::SystemInput&)>& change)
{
    // Starting from what is stored makes the one change the sole difference, so a question asked
    // by the save can come from nothing else.
    settingsave::SystemInput in = settingsave::readStoredInput(*gadoCn);
    change(in);
    settingsave::SystemSave save;
    // The settings cases take No as their answer, and the save has to report that it was declined.
    // A save that went ahead fails here, before the stored rows are compared.
    QCOMPARE(save.save(in, kToday), settingsave::SaveResult::Declined);
}

// One question met by the end: its caller, the catalogue message, the answer
// the end gives it, and what the desk answers before it in the same action.
struct Question {
    const char* caller;
    // 0 stands for a question whose text isn't in the catalogue; it is then recognised by mark
    // alone.
    int msgNo;
    // The button that stops the caller, as a msgbox number. It depends on how the question is put:
    // Cancel for 46 and 4902, OK for 39 and 61, Yes for 4752, and No for the others in the list.
    int answer;
    // Handed to buildClinic() as its tweak; empty where the default clinic is enough.
    std::function<void(Clinic&)> clinic;
    // Brings the caller to the question and returns once the caller has gone on, so what is stored
    // after it returns is the outcome of the answer.
    std::function<void()> drive;
    // One button for each box that comes before the question, in the order of asking. A second
    // stored number in an import needs {Yes}: its first box, also message 46, has to be agreed to
    // before the second appears.
    QList<int> before = {};
    QString mark = {};  // a text the box holds besides the message's own (or alone, msgNo 0)
};

// The data rows carry an index into this list and the tests build the list again to look it up, so
// its order must be the same on every call.
QList<Question> questions()
{
    using namespace msgbox;
    // Makes a tweak that sets one column. Both values are captured by copy because the returned
    // function runs long after this call; the column name is a pointer, so it must be a string
    // literal.
    const auto setting = [](const char* column, const QVariant& value) {
        return [column, value](Clinic& c) { c.set(QString::fromLatin1(column), value); };
    };
    return {
        {"daily closing of today (main window)", 18, No, {},
         [] {
             // Today's booking at 09:00 lies before the fixed time of 10:05 and has status 1. The
             // last closed day is yesterday, so today is still to be closed.
             book(kToday, QStringLiteral("09:00"), 1, kTaro, 70, 0, 30, 1);
             testsupport::QuietClosingHost host;
             DailyClosing closing(host, DailyClosingProfile::mainWindow());
             closing.cmdDaily_Click();
         }},
        {"daily closing of today (reservation book)", 18, No, {},
         [] {
             // The same day and booking as above with the other window's profile: both must stop
             // at question 18.
             book(kToday, QStringLiteral("09:00"), 1, kTaro, 70, 0, 30, 1);
             testsupport::QuietClosingHost host;
             DailyClosing closing(host, DailyClosingProfile::reservationBook());
             closing.cmdDaily_Click();
         }},
        {"undo of today's closing", 92, No, [](Clinic& c) { c.lastDay(kToday); },
         [] {
             book(kToday, QStringLiteral("09:00"), 1, kTaro, 70, 0, 30, 2);
             testsupport::QuietClosingHost host;
             // The click is the same as for a closing. The undo caption here, and today as the
             // last closed day, make it ask about the undo instead.
             host.caption = kCaptionDailyCancel;
             DailyClosing closing(host, DailyClosingProfile::mainWindow());
             closing.cmdDaily_Click();
         }},
        {"database backup", 15, No, {}, [] { GfncConfirmDbBackup(); }},
        {"patient deletion", 15, No, {},
         [] { ptdelete::PfncDeletePatient(kTaro, Clinic::patientName(kTaro), QString(), 0); }},
        {"patient deletion with coming bookings", 22, No, {},
         [] {
             // A booking for tomorrow brings question 22 after the plain deletion question 15,
             // which the case above meets alone. Yes answers 15 so that 22 is reached.
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 71, 0);
             ptdelete::PfncDeletePatient(kTaro, Clinic::patientName(kTaro), QString(), 0);
         },
         {Yes}},
        {"import under automatic numbering", 102, No, setting("Ptgettype", 1),
         [] { import({csvLine(QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"), QStringLiteral("山田太郎"), QStringLiteral("5"))}); }},
        {"import: a number that is no number", 4752, Yes, setting("Ptgettype", 2),
         [] {
             import({csvLine(QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"), QStringLiteral("山田太郎"), QStringLiteral("5")),
                     csvLine(QStringLiteral("ｽｽﾞｷ ｼﾞﾛｳ"), QStringLiteral("鈴木次郎"), QStringLiteral("12a"))});
         }},
        {"import: a stored number", 46, Cancel, setting("Ptgettype", 2),
         [] {
             import({csvLine(QStringLiteral("ｼｶ ﾀﾛｳ"), QStringLiteral("上書き太郎"), QStringLiteral("1")),
                     csvLine(QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"), QStringLiteral("山田太郎"), QStringLiteral("5"))});
         }},
        {"import: a second stored number after an overwrite agreed", 46, Cancel, setting("Ptgettype", 2),
         [] {
             import({csvLine(QStringLiteral("ｼｶ ﾀﾛｳ"), QStringLiteral("上書き太郎"), QStringLiteral("1")),
                     csvLine(QStringLiteral("ｼｶ ﾊﾅｺ"), QStringLiteral("上書き花子"), QStringLiteral("12345")),
                     csvLine(QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"), QStringLiteral("山田太郎"), QStringLiteral("5"))});
         },
         {Yes}, QStringLiteral("ID:00012345")},
        {"patient numbering switched", 99, No, setting("Ptgettype", 1),
         [] {
             // The stored numbering is 1, and choosing the chart number differs from it, so saving
             // asks before it switches.
             frmPtIDset w;
             w.optChartNo->setChecked(true);
             w.cmdSave_Click();
         }},
        {"mail sent", 15, No,
         [](Clinic& c) {
             // Port 1 on this machine: a send that went ahead against the answer would reach no
             // mail server outside.
             c.set(QStringLiteral("Smtp"), QStringLiteral("127.0.0.1:1"))
                 .set(QStringLiteral("myadd"), QStringLiteral("clinic@example.jp"));
         },
         [] {
             gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET mltls = 0"));
             gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'pt1@example.jp', Outtype = 1, recallf = 1 "
                                            "WHERE ptid = ?"),
                             {kTaro});
             frmRcMain w;
             // Chosen by the value behind the entry and not by its position, so the case doesn't
             // depend on the order of the list.
             w.cboRcType->setCurrentIndex(w.cboRcType->findData(QStringLiteral("1")));
             // The recall list is filled by hand with the one patient prepared above. Grid rows
             // count from 1 here, so row 1 is the only row.
             w.grdAtRcl->setRowCount(1);
             w.grdAtRcl->setText(frmRcMain::kColPtid, 1, kTaro);
             w.grdAtRcl->setText(frmRcMain::kColMail, 1, QStringLiteral("pt1@example.jp"));
             w.cmdSendMail_Click();
         },
         {}, QStringLiteral("メール送信")},
        {"mail history cleared", 42, No, {},
         [] {
             // One record has to be there: if the history were cleared in spite of No, stored()
             // would show the row missing.
             gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                            "mailadd, Subject) VALUES ('2024/05/10 10:00:00', '', ?, 1, 3, "
                                            "'2024/05/10 10:00:00', 1, 'a@x.jp', '件名')"),
                             {kTaro});
             frmRcLog w;
             w.cmdClear_Click();
         }},
        {"booking deleted", 11, No, {},
         [] {
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             w->smn_del_Click();
         }},
        {"caller's booking deleted", 4961, No, {},
         [] {
             bookCaller();
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             w->smn_del_Click();
         }},
        {"booking cut", 11, No, {},
         [] {
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             w->smn_Cut_Click();
         }},
        {"booking pasted", 8, No, {},
         [] {
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             // The copy is taken from the active Tuesday cell, and the target is made active after
             // it. Turned round, the empty Wednesday cell would be copied.
             w->smn_Copy_Click();
             QVERIFY(activate(*w, kTuesday.addDays(1), "14:00"));
             w->smn_Paste_Click();
         }},
        {"booking pasted before its lab work", 85, No, {},
         [] {
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             // posdate is Friday 17 May and the paste goes to Wednesday 15 May, two days too
             // early, which brings up question 85. Yes answers the box that comes before it.
             gadoCn->execute(QStringLiteral("UPDATE RESERV SET gikf = 1, posdate = ? WHERE rsvid = 72"),
                             {ymd(kTuesday.addDays(3))});
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             w->smn_Copy_Click();
             QVERIFY(activate(*w, kTuesday.addDays(1), "14:00"));
             w->smn_Paste_Click();
         },
         {Yes}},
        {"booking moved", 10, No, {},
         [] {
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             auto w = openBook();
             dragTuesdayToWednesday(*w);
         }},
        {"caller's booking moved", 4963, No, {},
         [] {
             bookCaller();
             auto w = openBook();
             dragTuesdayToWednesday(*w);
         }},
        {"caller's booking pasted", 4962, No, {},
         [] {
             bookCaller();
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             w->smn_Copy_Click();
             QVERIFY(activate(*w, kTuesday.addDays(1), "14:00"));
             w->smn_Paste_Click();
         }},
        {"check-in", 15, No, {},
         [] {
             // Booked for 10:30 today, 25 minutes after the fixed time.
             book(kToday, QStringLiteral("10:30"), 1, kTaro, 73, 0);
             auto w = openBook();
             QVERIFY(activate(*w, kToday, "10:30"));
             w->smn_uketuke_Click();
         }},
        {"unregistered number typed in the book", 61, OK, {},
         [] {
             auto w = openBook();
             // buildClinic() stores 00000001 and 00012345, so this number belongs to nobody.
             w->txtPtid->setText(QStringLiteral("00000099"));
             bool cancel = false;
             w->txtPtid_Validate(cancel);
         }},
        {"book closed with a cut booking", 5021, No, {},
         [] {
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             auto w = openBook();
             QVERIFY(activate(*w, kTuesday, "10:00"));
             // The cut was confirmed with Yes and is already carried out when the book is asked to
             // close. The snapshot is taken at question 5021, after the cut, so the cut doesn't
             // count as a change.
             w->smn_Cut_Click();
             QVERIFY(!w->PfncCloseAsked());
         },
         {Yes}},
        {"holiday over bookings", 29, No, {},
         [] {
             book(kTuesday.addDays(2), QStringLiteral("10:00"), 1, kTaro, 74, 0);
             frmHoliday w;
             w.Form_Load();
             w.imCalendar->setSelectedDate(kTuesday.addDays(2));
             w.txtHname->setText(QStringLiteral("研修"));
             w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
             // The entry must be accepted before the click; otherwise the case stops here and not
             // at the question.
             QVERIFY(w.fncSetLostFocus());
             w.cmdRegist_Click();
         }},
        {"holiday window closed with edits", 4902, Cancel, {},
         [] {
             frmHoliday w;
             w.Form_Load();
             w.imCalendar->setSelectedDate(kTuesday.addDays(2));
             w.txtHname->setText(QStringLiteral("研修"));
             w.cboHtype->setCurrentIndex(holiday::kOtherClosed);
             QVERIFY(w.fncSetLostFocus());
             QVERIFY(!w.fncQueryClose());
         }},
        {"settings: a shorter frame", 45, No, {},
         [] { saveSettings([](settingsave::SystemInput& in) { in.miniTimeIndex = 2; }); }},
        {"settings: a longer frame over bookings", 29, No, {},
         [] {
             // Index 0 asks for a longer frame than the stored one, index 2 in the case above for
             // a shorter one. Here a booking must exist for question 29 to come up.
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0);
             saveSettings([](settingsave::SystemInput& in) { in.miniTimeIndex = 0; });
         }},
        {"settings: basis to items", 27, No, {},
         [] {
             saveSettings([](settingsave::SystemInput& in) {
                 in.rsvBase = 1;
                 in.rsvStandard = QStringLiteral("チェア");
             });
         }},
        {"settings: basis to doctors", 28, No, [](Clinic& c) { c.items(2); },
         [] { saveSettings([](settingsave::SystemInput& in) { in.rsvBase = 0; }); }},
        {"settings: a doctor with bookings removed", 30, No, [](Clinic& c) { c.doctor(2, 1, QStringLiteral("佐藤")); },
         [] {
             // The last argument books with doctor 2, whom this case adds to the clinic and whose
             // row is blanked below.
             book(kTuesday, QStringLiteral("10:00"), 1, kTaro, 72, 0, 30, 0, 2);
             saveSettings([](settingsave::SystemInput& in) {
                 // The row is replaced by an empty one and not taken out, so the list keeps its
                 // length and the rows after it their positions.
                 for (settingsave::ListRow& r : in.list)
                     if (r.drid.toInt() == 2)
                         r = settingsave::ListRow{};
             });
         }},
        {"settings window closed with a change", 38, No, {},
         [] {
             frmSystem w;
             w.Form_Load();
             w.show();
             // The window needs a difference from the stored name, or closing it would have
             // nothing to ask about.
             w.txtKnjName->setText(QStringLiteral("別の名前"));
             QVERIFY(!w.close());
             QVERIFY(w.isVisible());
         }},
        {"first set-up left unfinished", 17, No,
         [](Clinic& c) { c.set(QStringLiteral("Initf"), 0).set(QStringLiteral("dentname"), QVariant()); },
         [] {
             // Nothing is edited here. Initf 0 and the missing dentname, set in the case's clinic,
             // are enough to make closing ask.
             frmSystem w;
             w.Form_Load();
             w.show();
             QVERIFY(!w.close());
             QVERIFY(w.isVisible());
         }},
        {"patient window closed with a change", 38, No, {},
         [] {
             // Set before the window is made, because this global tells it which patient to open.
             gstrCurPtid = kTaro;
             frmPtRgst w;
             w.show();
             w.txtKnjName->setText(QStringLiteral("別の名前"));
             w.close();
             // Cleared before the check below: a failing QVERIFY leaves the lambda at once, and
             // the number would stay set for later cases.
             gstrCurPtid.clear();
             QVERIFY(w.isVisible());
         }},
        {"patient saved before a numbering is chosen", 0, No, setting("Ptgettype", 0),
         [] {
             gstrCurPtid.clear();
             frmPtRgst w;
             w.show();
             w.txtKnjName->setText(QStringLiteral("新規太郎"));
             w.txtKnaName->setText(QStringLiteral("ｼﾝｷ ﾀﾛｳ"));
             w.cmdSave_Click();
         },
         {}, QStringLiteral("いまここで選びますか")},
        {"doctor's schedule saved over a closed day whose state changed", 39, OK, {},
         [] {
             frmDrInfoCal cal(1, QStringLiteral("山田"), 3);
             QVERIFY(cal.PVvarDrSch.size() > 0 && cal.PVintDayStyle.size() > 0);
             // The stored state and the drawn state of the first day are set by hand so that the
             // save meets question 39. The size check above guards these two accesses by index 0.
             cal.PVvarDrSch[0].closef = 1;
             cal.PVintDayStyle[0] = 1;
             QCOMPARE(cal.fncSetDrSch(), 0);
         }},
        {"absence range off the frames", 16, No, {},
         [] {
             frmDrInfoStatusSet dlg;
             // 10:05 lies five minutes past a 30-minute frame, while 11:00 falls on one, so the
             // start alone brings the question.
             dlg.txtStart[0]->setText(QStringLiteral("10:05"));
             dlg.txtEnd[0]->setText(QStringLiteral("11:00"));
             QVERIFY(!dlg.fncChkValueTime());
         },
         {}, QStringLiteral("このまま続けますか")},
        {"absence day without ranges", 101, No, {},
         [] {
             frmDrInfoStatusSet dlg;
             QVERIFY(!dlg.fncChkValueTime());
         }},
        {"program end from the main window", 5, No, setting("Exitf", 0),
         [] {
             frmMain w;
             w.Form_Load();
             w.show();
             // The memo is typed but not saved. If the close stored it in spite of No, stored()
             // would differ from the snapshot.
             w.txtMemo->setPlainText(QStringLiteral("終了の前に"));
             w.close();
             QVERIFY(w.isVisible());
         }},
    };
}

// The standard button of the real box that stands for a button number.
QMessageBox::StandardButton standardOf(int button)
{
    // Used where real boxes are clicked. A number without a counterpart gives NoButton, for which
    // box->button() finds no button.
    switch (button) {
    case msgbox::OK: return QMessageBox::Ok;
    case msgbox::Cancel: return QMessageBox::Cancel;
    case msgbox::Abort: return QMessageBox::Abort;
    case msgbox::Retry: return QMessageBox::Retry;
    case msgbox::Ignore: return QMessageBox::Ignore;
    case msgbox::Yes: return QMessageBox::Yes;
    case msgbox::No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

} // namespace

// Both tests run the same list with the same plan: build a clinic, drive a caller to its question,
// take a snapshot of database and files while the box is up, and compare it once the caller has
// returned. The first test scripts the boxes and begins the session's end inside one; the second
// shows real boxes and closes one from a timer. init() and cleanup() run around each data row, so
// no row sees the clock, connection or end request of another.
class TestQuestionsEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
        // Both kept folders lead to the one that written() reads, so a cut booking or mail record
        // stored after the answer shows as a difference.
        GsubSetKeptFolder(kept().path());
        GsubSetKeptRecordsFolder(kept().path());
        // The end is requested for real in the first test. A handler that does nothing keeps it
        // from ending the test program itself.
        ProgramEnd::setHandler([](int) {});
    }

    void init()
    {
        Clock::set(QDateTime(kToday, QTime(10, 5)));
        childWindows() = defaultChildWindows();
        // The main window's load marks the patient window as opened from the
        // book; each case starts without.
        gblnPtRgstFromRsv = false;
    }

    void cleanup()
    {
        // Undoes what a session's end leaves behind. Without it the next row would start with an
        // end already requested, and the second test checks that none is.
        msgbox::setNobodyThere(false);
        msgbox::unattended().clear();
        ProgramEnd::reset();
        // buildClinic() can fail before there is a connection, so both the pointer and its state
        // are checked.
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
        Clock::set(QDateTime());
    }

    void everyQuestionMetByTheEndCarriesNothingOut_data()
    {
        // Callers are named in the tag because message numbers recur: 15 belongs to four of the
        // cases.
        QTest::addColumn<int>("index");
        const QList<Question> all = questions();
        for (int i = 0; i < all.size(); ++i)
            QTest::addRow("%d %s", all.at(i).msgNo, all.at(i).caller) << i;
    }
    void everyQuestionMetByTheEndCarriesNothingOut()
    {
        QFETCH(int, index);
        // A copy, because the list returned by questions() is gone at the end of this statement.
        const Question q = questions().at(index);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic(q.clinic));
        // A question of the code's own (no catalogue number) is told by its mark.
        const QString piece = q.msgNo ? pieceOf(q.msgNo) : q.mark;
        // An empty piece is contained in any text, so the first box to appear would be taken for
        // the question.
        QVERIFY(!piece.isEmpty());

        // The desk answers what comes before; the question itself is on the
        // screen when the session ends the program.
        msgbox::Script script(q.before);
        QStringList atTheEnd, filesAtTheEnd;
        bool ended = false;
        // Acts on the first box that fits and ignores later ones. An empty mark fits any text, so
        // it restricts nothing. In the second stored number's case the first box 46 lacks
        // "ID:00012345" and is left to the script's Yes; the next one has it and meets the end.
        script.onShown([&](const msgbox::Shown& box) {
            if (ended || !box.text.contains(piece) || !box.text.contains(q.mark))
                return;
            ended = true;
            // The end begins before the snapshots are taken, so anything it writes itself is part
            // of them. What differs later was stored by the caller after its answer.
            SessionEnd::begin();
            atTheEnd = stored();
            filesAtTheEnd = written();
        });
        q.drive();
        if (QTest::currentTestFailed())
            return;

        // Without this check a caller that never asked would be compared with empty snapshots and
        // fail with a misleading message.
        QVERIFY2(ended, qPrintable(QStringLiteral("not asked: ") + piece));
        QVERIFY(ProgramEnd::requested());
        // The box is looked up again by the same two texts, as the answer it was given is read
        // from the script's record after the caller has returned.
        const auto asked = std::find_if(script.shown().cbegin(), script.shown().cend(), [&](const msgbox::Shown& s) {
            return s.text.contains(piece) && s.text.contains(q.mark);
        });
        QVERIFY(asked != script.shown().cend());
        QCOMPARE(asked->answer, q.answer);
        // What the caller stored after the answer: nothing.
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(stored(), atTheEnd);
        QCOMPARE(written(), filesAtTheEnd);
    }

    // The same questions drawn as real boxes, and closed without a button:
    // by Esc, or by the window's close request (what the title bar's × and
    // the desktop's close send). The box stands for its stopping button, as
    // the end answers it, and the caller carries nothing out; the boxes
    // before it are answered by the desk's buttons, any after it by its
    // default.
    void everyQuestionClosedWithoutAButtonCarriesNothingOut_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("escape");
        const QList<Question> all = questions();
        for (int i = 0; i < all.size(); ++i) {
            // Two rows for each question, since the key and the window's close request reach the
            // box by different ways.
            QTest::addRow("%d %s, Esc", all.at(i).msgNo, all.at(i).caller) << i << true;
            QTest::addRow("%d %s, close request", all.at(i).msgNo, all.at(i).caller) << i << false;
        }
    }
    void everyQuestionClosedWithoutAButtonCarriesNothingOut()
    {
        QFETCH(int, index);
        QFETCH(bool, escape);
        const Question q = questions().at(index);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic(q.clinic));
        const QString piece = q.msgNo ? pieceOf(q.msgNo) : q.mark;
        QVERIFY(!piece.isEmpty());

        // Real boxes are drawn as long as this object lives, so it has to outlast drive().
        const msgbox::OnScreen onScreen;
        // A copy that is used up: each box before the question takes the first answer off it.
        QList<int> before = q.before;
        QStringList atTheClose, filesAtTheClose;
        bool closed = false;
        QString standsFor;
        // The box handled last. The timer fires every 10 ms and may find the same box again before
        // it has closed. As a QPointer it turns null when the box is deleted, so a new box at the
        // same address isn't mistaken for the old one.
        QPointer<QMessageBox> met;
        QTimer desk;
        desk.setInterval(10);
        QStringList wentOn;
        QList<QPointer<QWidget>> shownAtTheClose;
        // drive() is blocked while a box is open, but the box runs its own event loop, and this
        // handler is called from there. It therefore sees the box from outside, as a person at the
        // desk does.
        QObject::connect(&desk, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (auto* window = qobject_cast<QDialog*>(modal); window && !box && closed && !shownAtTheClose.contains(window)) {
                // A window the caller opened on the answer: it went on.
                wentOn << window->objectName();
                // The window is dismissed so that drive() can return; the test fails afterwards on
                // its recorded name.
                window->reject();
                return;
            }
            if (!box || box == met.data() || !box->isVisible())
                return;
            met = box;
            if (!closed && box->text().contains(piece) && box->text().contains(q.mark)) {
                closed = true;
                // Windows already open at the question belong to the way there. Remembering them
                // lets the check above count just those that open after the answer.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible())
                        shownAtTheClose << w;
                // Taken before the box is closed, because the caller goes on as soon as it is.
                atTheClose = stored();
                filesAtTheClose = written();
                QAbstractButton* stops = box->button(standardOf(q.answer));
                // Read while the box still exists. The escape button is what Qt answers when a box
                // is closed without a click, so it must be the stopping one; a box that lacks that
                // button counts as "goes on".
                standsFor = stops && box->escapeButton() == stops ? QStringLiteral("stops") : QStringLiteral("goes on");
                if (escape) {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else {
                    // Sent to the native window and not by calling close() on the box, so it takes
                    // the path of a request from the desktop.
                    QCloseEvent request;
                    QCoreApplication::sendEvent(box->windowHandle(), &request);
                }
                return;
            }
            // Boxes before the question use up the given answers. Once these are spent, a box gets
            // its default button, so a follow-up doesn't block the run.
            QAbstractButton* answer =
                before.isEmpty() ? box->defaultButton() : box->button(standardOf(before.takeFirst()));
            if (answer)
                answer->click();
        });
        desk.start();
        q.drive();
        desk.stop();
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(closed, qPrintable(QStringLiteral("not asked: ") + piece));
        QCOMPARE(standsFor, QStringLiteral("stops"));
        QVERIFY2(wentOn.isEmpty(), qPrintable(wentOn.join(QLatin1Char(' '))));
        // Unlike the first test, no end is requested here: closing a box must stop its caller and
        // leave the program running.
        QVERIFY(!ProgramEnd::requested());
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(stored(), atTheClose);
        QCOMPARE(written(), filesAtTheClose);
    }
};

KORVO_TEST_MAIN(TestQuestionsEnd)
#include "tst_questionsend.moc"
