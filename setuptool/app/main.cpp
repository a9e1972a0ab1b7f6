// Prepdesk: builds the reservation book's database from the set-up script, or
// restores it from a backup, in its window frmSetup.
// "prepdesk --build" builds the database of the data source "KORVO" without a
// window when it does not exist yet (used on first start); it needs no display.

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
    db::DataSource source;
    QString error;
    if (!db::resolveDataSource(QStringLiteral("DSN=KORVO;"), &source, &error)
        || !setup::buildDatabase(source, setup::defaultScriptFile(), false, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    return 0;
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
