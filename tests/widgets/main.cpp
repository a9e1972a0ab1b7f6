// Runs the test classes of the platform widgets in one program. Test function
// names given on the command line run only in the class that has them.

#include <QApplication>
#include <QtTest>

#include <memory>

std::unique_ptr<QObject> makeGridTests();
std::unique_ptr<QObject> makeDateBoxTests();
std::unique_ptr<QObject> makeTextBoxTests();
std::unique_ptr<QObject> makeMaskBoxTests();
std::unique_ptr<QObject> makeEntryTests();
std::unique_ptr<QObject> makeFitTests();

namespace {

// Whether the command line names a function of this test object, or names none.
bool selected(const QObject& test, const QStringList& names)
{
    if (names.isEmpty())
        return true;
    const QMetaObject* mo = test.metaObject();
    for (const QString& name : names) {
        const QString function = name.section(QLatin1Char(':'), 0, 0);
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            if (QString::fromLatin1(mo->method(i).name()) == function)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList names;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1Char('-'))) {
            if (arg == QLatin1String("-o") || arg == QLatin1String("-maxwarnings") || arg == QLatin1String("-eventdelay")
                || arg == QLatin1String("-keydelay") || arg == QLatin1String("-mousedelay"))
                ++i;   // the option's value
            continue;
        }
        names.append(arg);
    }
    int failed = 0;
    std::unique_ptr<QObject> tests[] = {makeGridTests(), makeDateBoxTests(), makeTextBoxTests(), makeMaskBoxTests(),
                                          makeEntryTests(), makeFitTests()};
    for (auto& t : tests) {
        if (selected(*t, names))
            failed += QTest::qExec(t.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
