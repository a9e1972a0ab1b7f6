// Prepdesk: builds the reservation book's database from the set-up script, or
// restores it from a backup, in its window frmSetup.
// "prepdesk --build" builds the database of the data source "KORVO" without a
// window when it does not exist yet or holds nothing (used on first start); it
// needs no display. A build of the same database on another desk is waited
// for, and what it built is then there already. Exit status: 0 built; 2 a database holding tables is
// there already (nothing done); 1 not built (failed, or ended by a signal),
// with nothing of the build left behind, or not known to be built (the link
// lost as it committed: run again, it finds the database or builds it). The
// reason goes to standard error.

#include "setuptool/builddb.h"
#include "setuptool/frmSetup.h"
#include "setuptool/mdlSetupDb.h"
#include "platform/process/endsignals.h"
#include "platform/widgets/japanese.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstring>

static int buildOnly(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The end signals of the window end the build too: it stops at its next
    // step and removes the database it created, so that nothing half-built is
    // left for the next start to meet.
    process::onEndSignals({SIGTERM, SIGHUP, SIGINT}, [](int) {});
    db::DataSource source;
    QString error;
    setup::Build result = setup::Build::Failed;
    if (db::resolveDataSource(QStringLiteral("DSN=KORVO;"), &source, &error))
        result = setup::buildDatabase(source, setup::defaultScriptFile(), &error, process::endRequested);
    if (result == setup::Build::Built)
        return 0;
    QTextStream(stderr) << error << '\n';
    return result == setup::Build::Exists ? 2 : 1;
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--build") == 0)
            return buildOnly(argc, argv);
    QApplication app(argc, argv);
    widgets::installJapaneseInterface();
    // SIGTERM, SIGHUP and SIGINT (the session ending, its terminal closed,
    // Ctrl+C) close the tool as its exit button does: the event loop ends and
    // everything is released in order. A check or a restore running then stops
    // first, leaving the database as it was (frmSetup).
    process::onEndSignals({SIGTERM, SIGHUP, SIGINT}, [](int) { QCoreApplication::quit(); });
    int code = 0;
    {
        frmSetup window;
        window.show();
        code = app.exec();
    }
    // The tool's connection (kept open when the database has no settings)
    // ends before the application object and Qt's SQL layer.
    setup::gadoCn.reset();
    return code;
}
