// The test programs CTest runs in shares (tests/support/shares.h): each of
// their test functions, as Qt Test itself lists them, runs in exactly one
// share; and a share runs its functions with the whole run's set-up and
// clean-up around them.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The defaults double as the failure result: a program that cannot start, crashes or runs too long
// leaves exitCode at -1 and lines empty, so comparing exitCode with an expected 0 or 1 fails.
struct Run {
    int exitCode = -1;
    QStringList lines;  // standard output, a line each
};

// Runs program with args; share "i/n" in KORVO_TEST_SHARE, none when empty.
Run run(const QString& program, const QStringList& args, const QString& share,
        const QProcessEnvironment& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This test may itself have been started with a share set, and the child would inherit it;
    // without the removal an empty share would not mean the whole run.
    env.remove(QStringLiteral("KORVO_TEST_SHARE"));
    env.insert(QStringLiteral("KORVO_TEST_ENGINE"), QStringLiteral("sqlite"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!share.isEmpty())
        env.insert(QStringLiteral("KORVO_TEST_SHARE"), share);
    // Inserted last, so a name in extra replaces the value set above.
    env.insert(extra);
    QProcess p;
    p.setProcessEnvironment(env);
    // The child's error output goes straight to this program's own, which keeps warnings out of
    // lines.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    Run r;
    // The limit is two minutes, in milliseconds. On a timeout the destructor of p kills the child
    // still running.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

} // namespace

// The first test only asks each program for its list of functions, under every share in turn; the
// second really runs a small program and compares the record it leaves.
class TestShares : public QObject {
    Q_OBJECT

private slots:
    // Every program that CTest runs in shares.
    void everyFunctionInExactlyOneShare_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("shares");
        QFile f(QStringLiteral(SHARED_PROGRAMS));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // A line holds a path, a bar and the number of shares: "/build/tst_x|3" gives
            // "/build/tst_x" and 3. A missing or unreadable number becomes 0, which the test
            // rejects.
            const QString program = line.section(QLatin1Char('|'), 0, 0);
            QTest::newRow(qPrintable(QFileInfo(program).fileName())) << program << line.section(QLatin1Char('|'), 1).toInt();
        }
        // An empty list must not pass unnoticed: this row's empty program fails the test's first
        // check.
        if (lines.isEmpty())
            QTest::newRow("(none)") << QString() << 0;
    }
    void everyFunctionInExactlyOneShare()
    {
        QFETCH(QString, program);
        QFETCH(int, shares);
        QVERIFY2(!program.isEmpty(), "CTest runs no program in shares");
        QVERIFY(shares > 1);
        // Qt Test's own list of the program's functions.
        const Run all = run(program, {QStringLiteral("-functions")}, {});
        QCOMPARE(all.exitCode, 0);
        QVERIFY(!all.lines.isEmpty());
        // Function name to the shares that listed it. A name listed by 2/3 and 3/3 holds two
        // entries and fails below, with both shares in the message.
        QMap<QString, QStringList> sharesOf;
        for (int i = 1; i <= shares; ++i) {
            const QString share = QStringLiteral("%1/%2").arg(i).arg(shares);
            const Run mine = run(program, {QStringLiteral("-functions")}, share);
            QCOMPARE(mine.exitCode, 0);
            for (const QString& f : mine.lines)
                sharesOf[f] << share;
        }
        // A function that no share lists gives an empty list here, size 0, and fails as well.
        for (const QString& f : all.lines)
            QVERIFY2(sharesOf.value(f).size() == 1,
                     qPrintable(f + QStringLiteral(" runs in shares: ") + sharesOf.value(f).join(QLatin1Char(' '))));
        // The other direction: a name that appears only under a share is not met by the loop
        // above.
        for (auto it = sharesOf.cbegin(); it != sharesOf.cend(); ++it)
            QVERIFY2(all.lines.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is no test function")));
    }

    // What a run of the small program runs, by its share and its command
    // line: the functions are alpha, beta, gamma, rows (two rows), delta and
    // epsilon, in that order.
    void shareRunsItsFunctionsWithSetUp_data()
    {
        QTest::addColumn<QString>("share");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("ran");  // the functions, in order
        const QStringList none;
        QTest::newRow("no share: all") << QString() << none << 0
                                       << QStringList{"alpha", "beta", "gamma", "rows:one", "rows:two", "delta",
                                                      "epsilon"};
        // Functions are dealt out in turn: of the six, share 1 of 3 takes the first and the
        // fourth, alpha and rows. Both rows go with their function.
        QTest::newRow("1/3") << "1/3" << none << 0 << QStringList{"alpha", "rows:one", "rows:two"};
        QTest::newRow("2/3") << "2/3" << none << 0 << QStringList{"beta", "delta"};
        QTest::newRow("3/3") << "3/3" << none << 0 << QStringList{"gamma", "epsilon"};
        QTest::newRow("1/1") << "1/1" << none << 0
                             << QStringList{"alpha", "beta", "gamma", "rows:one", "rows:two", "delta", "epsilon"};
        // Six functions leave nothing for a seventh share, which still counts as success.
        QTest::newRow("7/7: none") << "7/7" << none << 0 << QStringList{};
        // Functions named on the command line win over the share: epsilon belongs to 3/3, yet runs
        // here.
        QTest::newRow("named beside a share") << "1/3" << QStringList{"epsilon", "rows:two"} << 0
                                              << QStringList{"epsilon", "rows:two"};
        // The options' values, 100 and "-,txt", must not be taken for function names, or the share
        // would be ignored.
        QTest::newRow("options beside a share") << "2/3" << QStringList{"-maxwarnings", "100", "-o", "-,txt"} << 0
                                                << QStringList{"beta", "delta"};
        // Index below 1, index above the count, no count, no numbers, count of zero: each ends
        // with exit code 1 and runs nothing.
        for (const char* bad : {"0/3", "4/3", "3", "a/b", "1/0"})
            QTest::newRow(bad) << bad << none << 1 << QStringList{};
    }
    void shareRunsItsFunctionsWithSetUp()
    {
        QFETCH(QString, share);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, ran);
        // A new directory for each row, so no record is left over from the row before.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ran.txt"));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("KORVO_SHARES_RECORD"), file);
        const Run r = run(QStringLiteral(SHARES_FIXTURE), args, share, extra);
        QCOMPARE(r.exitCode, exitCode);
        QFile f(file);
        // No record file reads as an empty list, meaning that nothing ran.
        const QStringList lines =
            f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                        : QStringList();
        QStringList expected;
        // When no function is to run, not even initTestCase may be in the record.
        if (!ran.isEmpty()) {
            expected << QStringLiteral("initTestCase");
            // Each data row has its own init and cleanup. Share 2/3 thus expects eight lines:
            // initTestCase, init, beta, cleanup, init, delta, cleanup, cleanupTestCase.
            for (const QString& fn : ran)
                expected << QStringLiteral("init") << fn << QStringLiteral("cleanup");
            expected << QStringLiteral("cleanupTestCase");
        }
        QCOMPARE(lines, expected);
    }
};

QTEST_GUILESS_MAIN(TestShares)
#include "tst_shares.moc"
