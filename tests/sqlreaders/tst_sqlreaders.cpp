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
#include <QTest>

using rawreads::Hit;

namespace {

// The folders of the program's own sources (tests and benchmarks aside).
const QStringList kFolders = {"app",     "calendar", "common",   "mail",     "main",      "memo",    "patient",
                              "platform", "reports",  "reservation", "schedule", "settings", "setuptool", "windows"};

// The readers themselves read stored texts in C++ by design.
const QStringList kReaders = {"common/mdlFrame.cpp", "common/mdlFrame.h", "common/blanks.cpp", "common/blanks.h"};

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
#define SETTINGS "the settings row's closed day and month, written only by the closing ('yyyy/mm/dd', 'yyyy/mm')"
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

} // namespace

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
    }
    void scanner()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, want);
        const QSet<QString> columns = rawreads::dayColumnsOf(QString::fromUtf8(kFixtureSchema)) +
                                      QSet<QString>{"ymd", "lastym"};
        QStringList got;
        for (const Hit& h : rawreads::rawReadings(source, columns))
            got << QString::number(h.line) + QLatin1Char(':') + h.form;
        got.sort();
        want.sort();
        QCOMPARE(got, want);
    }

    // The program reads stored days, times and stamps through the readers
    // only, but for the listed raw readings.
    void daysAndTimesGoThroughTheReaders()
    {
        const QSet<QString> columns = schemaColumns();
        QVERIFY(columns.contains(QStringLiteral("tymd")));
        const QDir top(QStringLiteral(KORVO_SOURCE_DIR));
        QHash<QString, int> found;  // "file|form"
        QHash<QString, QStringList> where;
        for (const QString& folder : kFolders) {
            QDirIterator it(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString rel = top.relativeFilePath(path);
                QFile f(path);
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
                for (const Hit& h :
                     rawreads::rawReadings(QString::fromUtf8(f.readAll()), columns, !kReaders.contains(rel))) {
                    const QString key = rel + QLatin1Char('|') + h.form;
                    ++found[key];
                    where[key] << rel + QLatin1Char(':') + QString::number(h.line);
                }
            }
        }
        QStringList faults;
        QHash<QString, int> listed;
        for (const Allowed& a : kAllowed)
            listed[QString::fromLatin1(a.file) + QLatin1Char('|') + QString::fromLatin1(a.form)] += a.count;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            const int allowed = listed.value(it.key());
            if (it.value() > allowed)
                faults << QStringLiteral("%1: \"%2\" read by its stored text %3 time(s) (listed: %4); read it with "
                                         "the readers of common/mdlFrame.h")
                              .arg(where.value(it.key()).join(QStringLiteral(", ")), it.key().section(u'|', 1))
                              .arg(it.value())
                              .arg(allowed);
        }
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            if (found.value(it.key()) < it.value())
                faults << QStringLiteral("%1: listed %2 time(s), found %3: lower the count in allowed.inc")
                              .arg(it.key())
                              .arg(it.value())
                              .arg(found.value(it.key()));
        faults.sort();
        for (const QString& fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), "raw readings of stored days, times or stamps (above)");
    }
};

QTEST_APPLESS_MAIN(TestSqlReaders)
#include "tst_sqlreaders.moc"
