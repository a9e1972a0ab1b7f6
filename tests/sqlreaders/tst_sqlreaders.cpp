// Every stored day, time and stamp (the schema's day, time and stamp columns:
// bookings, doctor days, memos, patients, mail entries and history, the
// settings) is found, compared and ordered in SQL through the readers of
// common/mdlFrame (GfncStoredDaySql, GfncStoredDaysSql, GfncStoredDayRangeSql,
// GfncStoredDaySpellings, GfncStoredTimeSql, GfncStoredMinutesSql, ...), and
// read in C++ into a day or a time by the readers (GfncStoredDate,
// GfncStoredMinutes, ...): the rows the outside system wrote ("2024/6/4",
// " 2024/06/04", "9:40\r") compare as no day or time they mean when read by
// their text.
//
// This check reads the program's sources (rawReads.h tells what it finds)
// and fails on each raw reading that is not in the list below with its
// reason. A reader builds its SQL from the column's name given as a value, so
// SQL built by the readers never names a column in a literal: a raw form in a
// literal is a path that reads the stored text as it is. A write (UPDATE ...
// SET tymd = ?, INSERT) is no reading and is not listed.

#include "rawReads.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <span>

using rawreads::Hit;

namespace {

// The folders of the program's own sources (tests and benchmarks aside).
const QStringList kFolders = {"app",     "calendar", "common",   "mail",     "main",      "memo",    "patient",
                              "platform", "reports",  "reservation", "schedule", "settings", "setuptool", "windows"};

// platform/ knows no column: what its widgets are given to show as stored
// (the parameter of a stored-value setter) is read by the program's readers
// before, never by the widget.
const QSet<QString> kPlatformStored = {"stored"};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QSet<QString> schemaColumns()
{
    return rawreads::dayColumnsOf(fileText(QStringLiteral(KORVO_SOURCE_DIR "/setuptool/korvo.sql")));
}

// The raw readings that stay, by file and form, with how many there are and
// why. Each count is exact: a new raw reading fails the check, and so does a
// listed one that has gone (lower the count).
struct Allowed {
    const char* file;
    const char* form;
    int count;
    const char* why;
};

// Why a raw reading is sound.
#define IDENTITY "the row's stored text as this action read it, matched as it is (the row's key, not a day it means)"
#define OWN_TABLE "a column of the program's own table of the same name (WEEK, MAIL_CLAIM, PT_RSV_HST), not the shared one"
#define READER_ORDER "rows read by a reader's condition, grouped by their text; C++ reads each group's day"
#define REGULAR "only on days whose frames are all spelt as the program writes them; the other days are read in C++"
#define NO_DAY "a text that is no day matches only itself, as the readers take it"
#define ONE_BOOKING "the frames of one booking number, ordered by day text and then by the minutes the reader gives"
#define PADDED_PART "the zero-padded part of a day range by its text; the other spellings are looked up by the reader"
#define READER_LIST "the other spellings as the reader found them stored"
#define READER_LOOKUP "the index ranges in which the other spellings of the days are looked up"
#define PADDED_MIN "the least zero-padded calendar day (GfncPaddedDaySql): its text orders as its day"
#define SORTED_AFTER "rows read whole and sorted in C++ by what each stamp means; the text orders only those that mean no moment"
#define JOIN "frames of one patient and day joined by the stored day: a booking's frames are written together"
#define OWN_DAYS "a day of the program's own calendar (HOLIDAY, OPENDAY), written only by this program as 'yyyy/mm/dd'"
#define OWN_STAMP "a stamp only this program writes ('yyyy/mm/dd hh:mm:ss', its clock or the database's), ordered as a moment by its text"
#define OWN_FILE "a value this program wrote to its own record (the mail journal, a cut booking's record) as it reads it back"
#define READ_BEFORE "a value the reader already gave ('yyyy/mm/dd', 'hh:mm'), or the stored text kept where no reader reads it"
#define TYPED "a text typed or imported, read by the window's own input rule before anything is stored"
#define WRITE_CUT "a value written, cut to the width of its column"
#define READ_SORTED "rows read whole, put in order in C++ by the days and times the readers give; the text order is only the order of reading"
#define UNREAD "still the stored text: a day or time spelt otherwise is out of place here (reported, to move onto the readers)"

const Allowed kAllowed[] = {
#include "allowed.inc"
};


// A small schema of the kinds the columns are told by.
const char* const kFixtureSchema = R"(-- Frames.
CREATE TABLE RESERV (
    drid INTEGER NOT NULL,
    tymd VARCHAR(10) NOT NULL,
    stime VARCHAR(5) NOT NULL,
    nexttmin INTEGER,
    posdate VARCHAR(10)
);

CREATE TABLE PATIENT (
    ptid VARCHAR(8) NOT NULL,
    Bymd VARCHAR(10),
    Nexttime INTEGER,
    PRIMARY KEY (ptid)
);

-- Outgoing batches.
CREATE TABLE OT_SET (
    odate INTEGER,
    start1 VARCHAR(20),
    end1 VARCHAR(20)
);

-- The desks: owner the desk, seen when it was last seen ('yyyy/mm/dd
-- hh:mm:ss').
CREATE TABLE RSV_DESK (
    owner VARCHAR(60) NOT NULL,
    seen VARCHAR(19)
);
)";

// "line:form" of each raw reading found in source, sorted.
QStringList found(const QString& source, const QSet<QString>& columns, const QSet<QString>& stored = {})
{
    QStringList out;
    for (const Hit& h : rawreads::rawReadings(source, columns, true, stored))
        out << QString::number(h.line) + QLatin1Char(':') + h.form;
    out.sort();
    return out;
}

// The lines of source at which a string literal reads DR_SCH (FROM or JOIN
// it, but a DELETE FROM): comments and character literals are no SQL.
QList<int> doctorDayReads(const QString& source)
{
    static const QRegularExpression read(QStringLiteral("\\b(FROM|JOIN)\\s+DR_SCH\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression deleting(QStringLiteral("\\bDELETE\\s+$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QList<int> lines;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'/') {
            while (i + 1 < n && source.at(i + 1) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'*') {
            for (i += 2; i + 1 < n && !(source.at(i) == u'*' && source.at(i + 1) == u'/'); ++i)
                line += source.at(i) == u'\n' ? 1 : 0;
            ++i;
        } else if (c == u'\'') {
            for (++i; i < n && source.at(i) != u'\''; ++i)
                i += source.at(i) == u'\\' ? 1 : 0;
        } else if (c == u'"') {
            const int at = line;
            QString text;
            for (++i; i < n && source.at(i) != u'"'; ++i) {
                if (source.at(i) == u'\\' && i + 1 < n)
                    ++i;
                text += source.at(i);
            }
            for (auto m = read.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                if (!deleting.match(text.left(hit.capturedStart())).hasMatch())
                    lines << at;
            }
        }
    }
    return lines;
}

// What scan finds in each of the program's sources (folder, path from the
// top, text) against what is listed: each form found in a file more often
// than listed ("<places>: "<form>" <what> <n> time(s) (listed: <m>); <fix>"),
// each listed more often than found ("... lower the count<where>"), and a
// source that cannot be read. Sorted.
QStringList unlisted(const std::function<QList<Hit>(const QString&, const QString&, const QString&)>& scan,
                     std::span<const Allowed> allowed, const QString& what, const QString& fix,
                     const QString& where = QString())
{
    const QDir top(QStringLiteral(KORVO_SOURCE_DIR));
    QStringList faults;
    QHash<QString, int> found;  // "file|form"
    QHash<QString, QStringList> places;
    for (const QString& folder : kFolders) {
        QDirIterator it(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = top.relativeFilePath(path);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                faults << rel + QStringLiteral(": cannot be read");
                continue;
            }
            for (const Hit& h : scan(folder, rel, QString::fromUtf8(f.readAll()))) {
                const QString key = rel + QLatin1Char('|') + h.form;
                ++found[key];
                places[key] << rel + QLatin1Char(':') + QString::number(h.line);
            }
        }
    }
    QHash<QString, int> listed;
    for (const Allowed& a : allowed)
        listed[QString::fromLatin1(a.file) + QLatin1Char('|') + QString::fromLatin1(a.form)] += a.count;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (it.value() > listed.value(it.key()))
            faults << QStringLiteral("%1: \"%2\" %3 %4 time(s) (listed: %5); %6")
                          .arg(places.value(it.key()).join(QStringLiteral(", ")), it.key().section(u'|', 1), what,
                               QString::number(it.value()), QString::number(listed.value(it.key())), fix);
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        if (found.value(it.key()) < it.value())
            faults << QStringLiteral("%1: listed %2 time(s), found %3: lower the count%4")
                          .arg(it.key(), QString::number(it.value()), QString::number(found.value(it.key())), where);
    faults.sort();
    for (const QString& fault : std::as_const(faults))
        qWarning().noquote() << fault;
    return faults;
}

} // namespace

// Who holds a booking row is read by common/bookingRow.h alone: its C++
// reading (GfncRowHolder, GfncRowHold) and its SQL forms (GfncRowFreeSql,
// GfncRowHeldSql, GfncRowCallerSql, GfncRowPseudoSql, GfncRowPatientSql) and
// the one spelling of the caller's mark (kRsvCallerPtid). A patient number
// tested for Null or the empty text by hand, or a mark spelt again, is a
// reader of its own: it fails the check unless listed here with its reason.
#define OTHER_TABLE "the column of another table than RESERV, of the same name"
const Allowed kAllowedHolders[] = {
    {"common/historyKeys.cpp", "ptid IS NOT NULL", 1, OTHER_TABLE " (RC_LOG: a history row names a patient)"},
    {"reservation/frmRsvSrch.cpp", "PATIENT.ptid IS NOT NULL", 1, OTHER_TABLE " (a patient's own row)"},
    {"reservation/frmRsvSrch.cpp", "PATIENT.ptid IS NULL", 1, OTHER_TABLE " (no patient row joined)"},
};
// The files that define the one reading.
const QStringList kHolderReaders = {"common/bookingRow.h", "common/bookingRow.cpp"};

class TestSqlReaders : public QObject {
    Q_OBJECT
private slots:
    // The columns are the schema's text columns of days, times and stamps,
    // told by their names or by the format a comment gives them.
    void columnsComeFromTheSchema()
    {
        QCOMPARE(rawreads::dayColumnsOf(QString::fromUtf8(kFixtureSchema)),
                 (QSet<QString>{"tymd", "stime", "posdate", "bymd", "start1", "end1", "seen"}));
        const QSet<QString> real = schemaColumns();
        for (const char* c : {"tymd", "stime", "etime", "ymd", "bymd", "lastdate", "nextdate", "posdate", "ludate",
                              "startt1", "endt8", "htime7", "start1", "end3", "iymd", "oymd", "lastdail", "hdate",
                              "odate", "hymd", "lastday", "lastym", "cldate", "seen", "cutdate", "rsvdate"})
            QVERIFY2(real.contains(QString::fromLatin1(c)), c);
        for (const char* c : {"drid", "caretime", "minitime", "nexttime", "calltime", "ptid", "owner", "memo"})
            QVERIFY2(!real.contains(QString::fromLatin1(c)), c);
    }

    // Each kind of raw reading is found where it is written; the readers'
    // forms, writes and comments are not.
    void scanner_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("want");
        QTest::newRow("columns of the schema")
            << R"(q("SELECT ptid FROM PATIENT WHERE Bymd >= ? AND r.posdate < ? AND ? <= start1");)"
            << QStringList{"1:bymd >=", "1:posdate <", "1:<= start1"};
        QTest::newRow("across literals and lines")
            << "q(QStringLiteral(\"SELECT a FROM RESERV WHERE tymd \")\n  + QStringLiteral(\">= ? ORDER BY drid, stime\"));"
            << QStringList{"1:tymd >=", "2:ORDER BY stime"};
        QTest::newRow("wrapped in a function")
            << R"(q("SELECT 1 FROM RESERV WHERE SUBSTR(r.tymd, 1, 7) = ? AND RTRIM(stime) > ? AND COALESCE(?, posdate) <> ''");)"
            << QStringList{"1:SUBSTR(tymd)", "1:RTRIM(stime)", "1:COALESCE(posdate)"};
        QTest::newRow("least and greatest, distinct")
            << R"(q("SELECT MIN(DISTINCT tymd), MAX( DISTINCT r.stime ), MAX(ymd) FROM RESERV r");)"
            << QStringList{"1:MIN(DISTINCT tymd)", "1:MAX(DISTINCT stime)", "1:MAX(ymd)"};
        QTest::newRow("by position")
            << R"(q("SELECT drid, r.tymd, COUNT(*) FROM RESERV r GROUP BY 2, 1 ORDER BY 2 DESC");)"
            << QStringList{"1:GROUP BY 2 (tymd)", "1:ORDER BY 2 (tymd)"};
        QTest::newRow("named through arg")
            << R"(q(QStringLiteral("SELECT 1 FROM RESERV WHERE %1 >= ? ORDER BY %2").arg(QStringLiteral("tymd"), "stime"));)"
            << QStringList{"1:tymd >=", "1:ORDER BY stime"};
        QTest::newRow("named through a variable")
            << "const QString column = QStringLiteral(\"Bymd\");\n"
               "q(QStringLiteral(\"SELECT 1 FROM PATIENT WHERE %1 < ?\").arg(column));"
            << QStringList{"2:bymd <"};
        QTest::newRow("joined") << R"(q("SELECT tymd || ' ' || stime FROM RESERV");)"
                                << QStringList{"1:tymd ||", "1:|| stime"};
        QTest::newRow("trimmed in C++")
            << R"(const QString d = q.value(QStringLiteral("tymd")).toString().trimmed(); s.Lastym.trimmed();)"
            << QStringList{"1:trimmed(tymd)", "1:trimmed(lastym)"};
        QTest::newRow("parsed in C++")
            << "q.exec(\"SELECT ptid, Bymd FROM PATIENT\");\n"
               "const QDate b = QDate::fromString(q.value(1).toString(), fmt);\n"
               "const QTime t = QTime::fromString(rs->text(QStringLiteral(\"stime\")), fmt);"
            << QStringList{"2:QDate::fromString(bymd)", "3:QTime::fromString(stime)"};
        QTest::newRow("cut in C++") << R"(const int h = f.stime.left(2).toInt(); if (rec.posdate.compare(x) < 0) {})"
                                    << QStringList{"1:left(stime)", "1:compare(posdate)"};
        QTest::newRow("the readers")
            << "q(\"SELECT tymd FROM RESERV WHERE \" + GfncStoredDaySql(QStringLiteral(\"tymd\"), d, p) + \" AND drid = ?\");\n"
               "q(\"SELECT \" + GfncStoredMinutesSql(\"stime\") + \", drid FROM RESERV ORDER BY 1\");\n"
               "q(QStringLiteral(\"SELECT 1 FROM RESERV WHERE %1 = ?\").arg(GfncStoredMinutesSql(\"stime\")));\n"
               "const QDate d = GfncStoredDate(q.value(QStringLiteral(\"tymd\")));\n"
               "const int m = GfncStoredMinutes(f.stime);"
            << QStringList{};
        QTest::newRow("writes, comments, other columns")
            << "// WHERE tymd = ? and f.tymd.trimmed()\n"
               "q(\"UPDATE RESERV SET tymd = ?, stime = ? WHERE drid = ?\");\n"
               "q(\"INSERT INTO RESERV (tymd, stime) VALUES (?, ?)\");\n"
               "claim(QStringLiteral(\"ptid = ?, posdate = ?\"));\n"
               "q(\"SELECT drid, tymd FROM RESERV WHERE drid = ? ORDER BY 1\"); r.tymd = day.toString(fmt);\n"
               "const QString name = q.value(0).toString().trimmed();\n"
               "q.exec(\"UPDATE RSV_ID SET rsvid = rsvid + 1 RETURNING rsvid\"); q.value(1).toInt();\n"
               "void f() {\n  q.exec(\"SELECT tymd FROM RESERV\");\n}\nvoid g(Q& q) {\n  q.value(0).toString().trimmed();\n}"
            << QStringList{};
        QTest::newRow("log texts, lists of assignments, the readers' values")
            << "GfncErrLog(code, name, 3, {QStringLiteral(\"lastday=\") + s.lastday});\n"
               "for (int k = 1; k <= 2; ++k)\n  set += QStringLiteral(\"start%1 = ?, end%1 = ?\").arg(k);\n"
               "const int m = GfncTimeToMinutes(GfncNormalTime(f.stime));\n"
               "int minutesOf(const QString& t)\n{\n  return GfncStoredMinutes(t);\n}\nvoid f() {\n  minutesOf(f.stime);\n}\n"
               "QJsonValue jsonOf(const QVariant& v)\n{\n  return v.toLongLong();\n}\nvoid g() {\n  jsonOf(k.tymd);\n}"
            << QStringList{};
    }

    void scanner()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, want);
        const QSet<QString> columns = rawreads::dayColumnsOf(QString::fromUtf8(kFixtureSchema)) +
                                      QSet<QString>{"ymd", "lastym", "lastday"};
        want.sort();
        QCOMPARE(found(source, columns), want);
    }

    // Each kind of raw reading the program's code has had, one fixture each:
    // the check fails on every one.
    void rawKinds_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("platform");   // a file of platform/
        QTest::addColumn<QStringList>("want");
        QTest::newRow("a column's name built in a loop, in SQL")
            << "for (int k = 1; k <= 2; ++k)\n  q(QStringLiteral(\"SELECT 1 FROM OT_SET WHERE start%1 < ?\").arg(k));"
            << false << QStringList{"2:start%1 <"};
        QTest::newRow("a column's name built in a loop, in C++")
            << "for (int k = 1; k <= 2; ++k) {\n  const int h = rs.text(QStringLiteral(\"start%1\").arg(k)).left(2).toInt();\n}"
            << false << QStringList{"2:left(start%1)"};
        QTest::newRow("read by position into a variable, parsed later")
            << "void f() {\n  q.exec(\"SELECT ptid, Bymd FROM PATIENT\");\n  const QString b = q.value(1).toString();\n"
               "  use(b);\n  const QDate d = QDate::fromString(b, fmt);\n}"
            << false << QStringList{"5:QDate::fromString(bymd)"};
        QTest::newRow("read by name into a variable, cut later")
            << "void f() {\n  const QVariant t = rs->value(QStringLiteral(\"stime\"));\n  const int h = t.toString().left(2).toInt();\n}"
            << false << QStringList{"3:left(stime)"};
        QTest::newRow("kept in a member, parsed in another function")
            << "void read(Rec& r) {\n  q.exec(\"SELECT start1 FROM OT_SET\");\n  r.from = q.value(0).toString();\n}\n"
               "int minutes(const Rec& rec) {\n  return GfncTimeToMinutes(rec.from);\n}"
            << false << QStringList{"6:GfncTimeToMinutes(start1)"};
        QTest::newRow("the program's strict and typing parsers, a regular expression")
            << "const int m = GfncTimeToMinutes(f.stime);\nconst QDate b = widgets::DateBox::readDay(p.Bymd);\n"
               "const auto x = re.match(rs.text(QStringLiteral(\"stime\")));"
            << false << QStringList{"1:GfncTimeToMinutes(stime)", "2:readDay(bymd)", "3:match(stime)"};
        QTest::newRow("a function of the file that parses")
            << "int timeMinutes(const QString& text)\n{\n  const auto m = re.match(text);\n  return m.hasMatch() ? 1 : -1;\n}\n"
               "void f() {\n  const QString t = rs.text(QStringLiteral(\"start%1\").arg(k));\n  const int m = timeMinutes(t);\n"
               "  const int n = timeMinutes(f.stime);\n}"
            << false << QStringList{"8:timeMinutes(start%1)", "9:timeMinutes(stime)"};
        QTest::newRow("a widget of platform/ reading the stored value it is given")
            << "bool DateBox::setStoredText(const QString& stored)\n{\n  const QDate d = parseTyped(stored.trimmed());\n}"
            << true << QStringList{"3:trimmed(stored)"};
    }
    void rawKinds()
    {
        QFETCH(QString, source);
        QFETCH(bool, platform);
        QFETCH(QStringList, want);
        want.sort();
        QCOMPARE(found(source, rawreads::dayColumnsOf(QString::fromUtf8(kFixtureSchema)),
                       platform ? kPlatformStored : QSet<QString>()),
                 want);
    }

    // A doctor's day is read by doctor and day through its one reading
    // (common/doctorDay.h), which takes the day's row of the rows that spell
    // it: no other statement reads DR_SCH.
    void doctorDayReadsFound_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<int>>("want");
        QTest::newRow("a read") << "q(\"SELECT rsvmax FROM DR_SCH WHERE drid = ?\");" << QList<int>{1};
        QTest::newRow("a join, on its own line") << "x();\nq(\"SELECT d.drid FROM DOCTOR d left join dr_sch s ON x\");"
                                                 << QList<int>{2};
        QTest::newRow("writes, comments") << "q(\"DELETE FROM DR_SCH WHERE drid = ?\"); // SELECT * FROM DR_SCH\n"
                                             "/* FROM DR_SCH */ q(\"UPDATE DR_SCH SET closef = 1\"); c = '\"';"
                                          << QList<int>{};
    }
    void doctorDayReadsFound()
    {
        QFETCH(QString, source);
        QFETCH(QList<int>, want);
        QCOMPARE(doctorDayReads(source), want);
    }
    void doctorDaysReadThroughTheirReading()
    {
        const QDir top(QStringLiteral(KORVO_SOURCE_DIR));
        QStringList faults;
        for (const QString& folder : kFolders) {
            QDirIterator it(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString rel = top.relativeFilePath(it.next());
                if (rel == QLatin1String("common/doctorDay.cpp"))
                    continue;
                for (const int line : doctorDayReads(fileText(top.filePath(rel))))
                    faults << rel + QLatin1Char(':') + QString::number(line);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("DR_SCH read beside common/doctorDay.h: ")
                                              + faults.join(QStringLiteral(", "))));
    }

    // Each hand-written reading of a row's holder is found where it is
    // written; the one reading's forms, writes and comments are not.
    void holderScanner_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("want");
        QTest::newRow("the free test and its negation")
            << "q(\"SELECT 1 FROM RESERV WHERE (ptid IS NULL OR ptid = '') AND\"\n  \" r.ptid IS NOT NULL AND r.ptid <> ''\");"
            << QStringList{"1:ptid IS NULL", "1:ptid = ''", "2:r.ptid IS NOT NULL", "2:r.ptid <> ''"};
        QTest::newRow("through arg, coalesced, a list of marks")
            << "q(QStringLiteral(\"%1.ptid is not null AND COALESCE(%1.ptid, '') <> ''\").arg(r));\n"
               "q(\"WHERE RESERV.ptid NOT IN ('ATCALL', 'CNFRM')\");"
            << QStringList{"1:%1.ptid IS NOT NULL", "1:COALESCE(%1.ptid, '')", "2:RESERV.ptid NOT IN ('...')",
                           "2:ATCALL", "2:CNFRM"};
        QTest::newRow("the caller's mark spelt again")
            << "const QString k = QStringLiteral(\"XXXXXXXX\");\nif (p == QLatin1String(\"XXXXXXXX\")) {}\n"
               "q(\"SELECT 1 FROM RESERV WHERE ptid = 'XXXXXXXX'\");"
            << QStringList{"1:XXXXXXXX", "2:XXXXXXXX", "3:XXXXXXXX"};
        QTest::newRow("the one reading, writes, comments")
            << "q(\"SELECT 1 FROM RESERV WHERE \" + GfncRowFreeSql(QStringLiteral(\"ptid\")));\n"
               "q(\"UPDATE RESERV SET ptid = NULL, rsvid = NULL WHERE ptid = ?\");\n"
               "// WHERE ptid IS NULL for \"XXXXXXXX\" and ATCALL\n"
               "if (GfncRowHolder(p) == RsvHolder::Caller) {}"
            << QStringList{};
    }
    void holderScanner()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, want);
        QStringList got;
        for (const Hit& h : rawreads::holderReadings(source))
            got << QString::number(h.line) + QLatin1Char(':') + h.form;
        got.sort();
        want.sort();
        QCOMPARE(got, want);
    }

    // The program reads who holds a booking row through the one reading
    // only, but for the listed columns of other tables.
    void holdersGoThroughTheOneReading()
    {
        const auto scan = [](const QString&, const QString& rel, const QString& text) {
            return kHolderReaders.contains(rel) ? QList<Hit>() : rawreads::holderReadings(text);
        };
        QVERIFY2(unlisted(scan, kAllowedHolders, QStringLiteral("spelt by hand"),
                          QStringLiteral("read who holds a row through common/bookingRow.h"))
                     .isEmpty(),
                 "hand-written readings of who holds a booking row (above)");
    }

    // The program reads stored days, times and stamps through the readers
    // only, but for the listed raw readings.
    void daysAndTimesGoThroughTheReaders()
    {
        const QSet<QString> columns = schemaColumns();
        QVERIFY(columns.contains(QStringLiteral("tymd")));
        // The readers' own files too: they read the values they are given,
        // never a column's in place (the generator beside them reads its
        // rows through them).
        const auto scan = [&](const QString& folder, const QString&, const QString& text) {
            return rawreads::rawReadings(text, columns, true,
                                         folder == QLatin1String("platform") ? kPlatformStored : QSet<QString>());
        };
        QVERIFY2(unlisted(scan, kAllowed, QStringLiteral("read by its stored text"),
                          QStringLiteral("read it with the readers of common/mdlFrame.h"), QStringLiteral(" in allowed.inc"))
                     .isEmpty(),
                 "raw readings of stored days, times or stamps (above)");
    }
};

QTEST_APPLESS_MAIN(TestSqlReaders)
#include "tst_sqlreaders.moc"
