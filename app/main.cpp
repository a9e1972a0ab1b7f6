// Korvo, the reservation book of the reception desk.

#include "common/mdlDB.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1) {
        QTextStream(stderr) << "データベースに接続できません\n";
        return 1;
    }
    GfncDbDisconnect();
    return 0;
}
