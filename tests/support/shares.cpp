/*
 * Decides which of a Qt Test object's functions this process runs, then hands them to
 * QTest::qExec. runTests reads the share from the environment and scans the command line for
 * function names; only with a share set and no name given does it collect the object's slots with
 * testFunctions and cut them with shareOf. Processes need not talk to each other: the split rests
 * on slot order, i and n alone, so entries with the same n cover each function exactly once.
 */
#include "tests/support/shares.h"

#include <QMetaMethod>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>

namespace testsupport {

namespace {

// Qt Test's options that take the next argument as their value: that
// argument names no test function.
bool takesValue(const QString& option)
{
    // An option missing here is taken to stand alone: its value would then count as a function
    // name and switch the share off.
    static const QStringList withValue{
        QStringLiteral("-o"),           QStringLiteral("-maxwarnings"),  QStringLiteral("-eventdelay"),
        QStringLiteral("-keydelay"),    QStringLiteral("-mousedelay"),   QStringLiteral("-iterations"),
        QStringLiteral("-median"),      QStringLiteral("-minimumvalue"), QStringLiteral("-minimumtotal"),
        QStringLiteral("-perfcounter"), QStringLiteral("-repeat"),       QStringLiteral("-seed"),
        QStringLiteral("-platform"),    QStringLiteral("-callgrindworkdir")};
    return withValue.contains(option);
}

// The share KORVO_TEST_SHARE names ("i/n"), or {0, 0} when it is not set;
// false when it is set but malformed.
bool readShare(int* i, int* n)
{
    *i = *n = 0;
    // Set but empty counts as set, and then fails the pattern below.
    if (!qEnvironmentVariableIsSet("KORVO_TEST_SHARE"))
        return true;
    static const QRegularExpression form(QStringLiteral("^([0-9]+)/([0-9]+)$"));
    const QRegularExpressionMatch m = form.match(qEnvironmentVariable("KORVO_TEST_SHARE"));
    if (!m.hasMatch())
        return false;
    *i = m.captured(1).toInt();
    *n = m.captured(2).toInt();
    // "0/3" and "4/3" pass the pattern and fail here; so does a number too large for int, which
    // toInt turns into 0.
    return *n >= 1 && *i >= 1 && *i <= *n;
}

} // namespace

QStringList testFunctions(const QMetaObject& mo)
{
    // Qt Test's own rule for a test function.
    QStringList out;
    // Index 0 is QObject's first method, so inherited methods pass through the same filter.
    for (int k = 0; k < mo.methodCount(); ++k) {
        const QMetaMethod m = mo.method(k);
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0
            || m.returnType() != QMetaType::Void)
            continue;
        const QByteArray name = m.name();
        if (name.isEmpty() || name.endsWith("_data") || name == "initTestCase" || name == "cleanupTestCase"
            || name == "init" || name == "cleanup")
            continue;
        out << QString::fromLatin1(name);
    }
    return out;
}

QStringList shareOf(const QStringList& functions, int i, int n)
{
    QStringList out;
    // Five functions with n = 2: share 1 gets 0, 2 and 4, share 2 gets 1 and 3. With n above the
    // count, the last shares are empty.
    for (qsizetype k = 0; k < functions.size(); ++k)
        if (k % n == i - 1)
            out << functions.at(k);
    return out;
}

int runTests(QObject& test, int argc, char** argv)
{
    QStringList args;
    for (int k = 0; k < argc; ++k)
        args << QString::fromLocal8Bit(argv[k]);
    int share = 0, shares = 0;
    if (!readShare(&share, &shares)) {
        std::fprintf(stderr, "KORVO_TEST_SHARE must be i/n with 1 <= i <= n, not \"%s\"\n",
                     qPrintable(qEnvironmentVariable("KORVO_TEST_SHARE")));
        return 1;
    }
    bool named = false, listing = false;
    // Starts at 1, past the program's own name. "-o log.xml" names nothing, while "-o log.xml
    // opens" names the function opens.
    for (qsizetype k = 1; k < args.size(); ++k) {
        const QString& a = args.at(k);
        if (a.startsWith(QLatin1Char('-'))) {
            listing = listing || a == QLatin1String("-functions");
            if (takesValue(a))
                ++k;
            continue;
        }
        named = true;
    }
    if (shares == 0 || named)
        return QTest::qExec(&test, args);

    const QStringList mine = shareOf(testFunctions(*test.metaObject()), share, shares);
    // Answered here because qExec would list the functions of every share.
    if (listing) {
        for (const QString& f : mine)
            std::printf("%s()\n", qPrintable(f));
        std::fflush(stdout);
        return 0;
    }
    if (mine.isEmpty()) {
        // Nothing to run here: a run naming no function would run them all.
        std::printf("share %d/%d of %s holds no test function\n", share, shares, test.metaObject()->className());
        return 0;
    }
    return QTest::qExec(&test, args + mine);
}

} // namespace testsupport
