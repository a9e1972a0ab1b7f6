// Korvo, the reservation book of the reception desk. The program begins with
// the start-up window; it ends when its last window has closed, or at once
// where the start-up cannot go on.

#include "main/frmSplash.h"
#include "main/programend.h"
#include "platform/widgets/japanese.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvo"));
    widgets::installJapaneseInterface();

    auto* splash = new frmSplash();
    if (!splash->Form_Load()) {
        delete splash;
        return ProgramEnd::code();
    }
    splash->show();
    return app.exec();
}
