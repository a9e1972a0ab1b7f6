// Every day and time column of the tables the outside telephone system shares
// is found, compared and ordered in SQL through the readers of common/mdlFrame
// (GfncStoredDaySql, GfncStoredDaysSql, GfncStoredDayRangeSql,
// GfncStoredDaySpellings, GfncStoredTimeSql, GfncStoredMinutesSql, ...): the
// rows the outside system wrote ("2024/6/4", "2024/06/04 ", "9:40") compare
// as no day or time they mean when read by their text.
//
// This check reads the program's sources, lists every SQL text that names
// such a column in a comparison, an IN list, a range, MIN or MAX, an ORDER BY
// or GROUP BY, or a concatenation, and fails on each one that is not in the
// list below with its reason. A reader builds its SQL from the column's name
// given as a value, so SQL built by the readers never names a column in a
// literal: a raw form in a literal is a path that reads the stored text as it
// is. A write (UPDATE ... SET tymd = ?) is no reading and is not listed.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

namespace {

// The day and time columns of the shared tables: RESERV, DR_SCH, MEMO,
// OT_LIST, OT_SET and RC_LOG.
const QString kColumns = QStringLiteral(
    "tymd|stime|etime|ymd|oymd|lastdail|iymd|hdate|odate|startt[1-8]|endt[1-8]");

// The folders of the program's own sources (tests and benchmarks aside).
const QStringList kFolders = {"app",     "calendar", "common",   "mail",     "main",      "memo",    "patient",
                              "platform", "reports",  "reservation", "schedule", "settings", "setuptool", "windows"};

struct Literal {
    int line = 0;
    QString text;
};

// The string literals of a C++ source in order, comments and character
// literals skipped, escapes kept as written.
QList<Literal> literalsOf(const QString& src)
{
    QList<Literal> out;
    int line = 1;
    const qsizetype n = src.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = src.at(i);
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < n && src.at(i + 1) == u'/') {
            while (i < n && src.at(i) != u'\n')
                ++i;
            --i;
        } else if (c == u'/' && i + 1 < n && src.at(i + 1) == u'*') {
            i += 2;
            while (i + 1 < n && !(src.at(i) == u'*' && src.at(i + 1) == u'/')) {
                if (src.at(i) == u'\n')
                    ++line;
                ++i;
            }
            ++i;
        } else if (c == u'\'') {
            ++i;
            while (i < n && src.at(i) != u'\'') {
                if (src.at(i) == u'\\')
                    ++i;
                ++i;
            }
        } else if (c == u'"') {
            Literal lit;
            lit.line = line;
            const bool raw = i > 0 && src.at(i - 1) == u'R';
            if (raw) {
                const qsizetype open = src.indexOf(u'(', i);
                const QString close = QStringLiteral(")") + src.mid(i + 1, open - i - 1) + QStringLiteral("\"");
                const qsizetype end = src.indexOf(close, open);
                lit.text = src.mid(open + 1, end - open - 1);
                line += int(lit.text.count(u'\n'));
                i = end + close.size() - 1;
            } else {
                ++i;
                while (i < n && src.at(i) != u'"') {
                    if (src.at(i) == u'\\' && i + 1 < n) {
                        lit.text += src.at(i);
                        ++i;
                    }
                    lit.text += src.at(i);
                    ++i;
                }
            }
            out << lit;
        }
    }
    return out;
}

struct Hit {
    int line = 0;
    QString form;  // "tymd >=", "MIN(tymd)", "ORDER BY tymd", "= tymd"
};

// The raw readings of the shared day and time columns in one file's literals.
// The literals are read as one text (a statement is often several adjacent
// literals); the columns an UPDATE's SET clause assigns are writes.
QList<Hit> rawReadings(const QList<Literal>& literals)
{
    static const QRegularExpression left(
        QStringLiteral("(?<![\\w.%])(?:\\w+\\.)?(%1)\\s*(<>|!=|<=|>=|=|<|>|\\|\\||NOT\\s+IN\\b|IN\\b|NOT\\s+BETWEEN\\b|"
                       "BETWEEN\\b|NOT\\s+LIKE\\b|LIKE\\b)")
            .arg(kColumns),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression right(
        QStringLiteral("(<>|!=|<=|>=|=|<|>|\\|\\|)\\s*(?:\\w+\\.)?(%1)(?![\\w])").arg(kColumns),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression extreme(QStringLiteral("\\b(MIN|MAX)\\s*\\(\\s*(?:\\w+\\.)?(%1)\\s*\\)").arg(kColumns),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression order(
        QStringLiteral("\\b(ORDER|GROUP)\\s+BY\\s+((?:[^\\n()]|\\([^()\\n]*\\))*?)(?=\\bLIMIT\\b|\\bUNION\\b|\\bHAVING\\b|\\)|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    static const QRegularExpression orderColumn(QStringLiteral("(?<![\\w])(?:\\w+\\.)?(%1)(?![\\w])").arg(kColumns),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyword(QStringLiteral("\\b(SELECT|INSERT|UPDATE|DELETE|SET|WHERE|FROM)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);

    // One text, and the line of each of its characters.
    QString text;
    QList<int> lineAt;
    for (const Literal& l : literals) {
        text += l.text + QLatin1Char('\n');
        for (qsizetype k = 0; k <= l.text.size(); ++k)
            lineAt << l.line;
    }
    // Where an UPDATE's SET clause runs: from SET to the next keyword.
    QList<QPair<qsizetype, qsizetype>> sets;
    {
        qsizetype setStart = -1;
        for (auto it = keyword.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (setStart >= 0) {
                sets.append({setStart, m.capturedStart()});
                setStart = -1;
            }
            if (m.captured(1).compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0)
                setStart = m.capturedEnd();
        }
        if (setStart >= 0)
            sets.append({setStart, text.size()});
    }
    auto inSet = [&](qsizetype at) {
        for (const auto& s : sets)
            if (at >= s.first && at < s.second)
                return true;
        return false;
    };
    auto simplified = [](const QString& op) { return op.simplified().toUpper(); };
    QList<Hit> hits;
    for (auto it = left.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString op = simplified(m.captured(2));
        if (op == QLatin1String("=") && inSet(m.capturedStart()))
            continue;
        hits.append({lineAt.value(m.capturedStart()), m.captured(1).toLower() + QLatin1Char(' ') + op});
    }
    for (auto it = right.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        hits.append({lineAt.value(m.capturedStart()), simplified(m.captured(1)) + QLatin1Char(' ') + m.captured(2).toLower()});
    }
    for (auto it = extreme.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        hits.append({lineAt.value(m.capturedStart()),
                     simplified(m.captured(1)) + QLatin1Char('(') + m.captured(2).toLower() + QLatin1Char(')')});
    }
    for (auto it = order.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        for (auto c = orderColumn.globalMatch(m.captured(2)); c.hasNext();)
            hits.append({lineAt.value(m.capturedStart()),
                         simplified(m.captured(1)) + QStringLiteral(" BY ") + c.next().captured(1).toLower()});
    }
    return hits;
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
// The mail lists, moved onto the readers by the mail's own change, which
// empties this part of the list.

const Allowed kAllowed[] = {
#include "allowed.inc"
};

} // namespace

class TestSqlReaders : public QObject {
    Q_OBJECT
private slots:
    // The scanner sees what it is meant to see.
    void scanner()
    {
        const QString src = QStringLiteral(
            "// \"tymd = ?\" in a comment\n"
            "q(QStringLiteral(\"SELECT a FROM RESERV WHERE r.tymd >= ? AND \")\n"
            "  + QStringLiteral(\"stime < ? ORDER BY drid, tymd, ttno\"));\n"
            "char c = '\"'; q(\"UPDATE RESERV SET tymd = ?, stime = ? WHERE drid = ? AND etime = ?\");\n"
            "q(\"SELECT MAX( s.ymd ) FROM MEMO s WHERE h.rsvdate = r.tymd || ' ' AND oymd IN (?) AND ptid IS NULL\");\n"
            "q(\"SELECT tymd, stime FROM RESERV WHERE \" + GfncStoredDaySql(\"tymd\", d, p));\n");
        QStringList got;
        for (const Hit& h : rawReadings(literalsOf(src)))
            got << QString::number(h.line) + QLatin1Char(':') + h.form;
        got.sort();
        QStringList want{"2:tymd >=", "3:stime <", "3:ORDER BY tymd", "4:etime =", "5:MAX(ymd)", "5:= tymd",
                         "5:tymd ||",  "5:oymd IN"};
        want.sort();
        QCOMPARE(got, want);
    }

    // The program's SQL reads the shared day and time columns through the
    // readers only, but for the listed raw readings.
    void sharedDaysAndTimesGoThroughTheReaders()
    {
        const QDir top(QStringLiteral(KORVO_SOURCE_DIR));
        QHash<QString, int> found;  // "file|form"
        QHash<QString, QStringList> where;
        for (const QString& folder : kFolders) {
            QDirIterator it(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
                const QString rel = top.relativeFilePath(path);
                for (const Hit& h : rawReadings(literalsOf(QString::fromUtf8(f.readAll())))) {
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
                faults << QStringLiteral("%1: \"%2\" read by its stored text %3 time(s) (listed: %4); build it with "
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
        QVERIFY2(faults.isEmpty(), "raw readings of shared day or time columns (above)");
    }
};

QTEST_APPLESS_MAIN(TestSqlReaders)
#include "tst_sqlreaders.moc"
