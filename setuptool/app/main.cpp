// Prepdesk: builds the reservation book's database from the set-up script, or
// restores it from a backup, in its window frmSetup.
// "prepdesk --build" builds the database of the data source "KORVO" without a
// window when it does not exist yet (used on first start).

#include "setuptool/builddb.h"
#include "setuptool/frmSetup.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("prepdesk"));
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--build"))) {
        db::DataSource source;
        QString error;
        if (!db::resolveDataSource(QStringLiteral("DSN=KORVO;"), &source, &error)
            || !setup::buildDatabase(source, setup::defaultScriptFile(), false, &error)) {
            QTextStream(stderr) << error << '\n';
            return 1;
        }
        return 0;
    }
    frmSetup window;
    window.show();
    return app.exec();
}
