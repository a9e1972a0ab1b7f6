#include "common/keptfiles.h"

#include "common/mdlDB.h"

#include <QCryptographicHash>
#include <QStandardPaths>

namespace {
QString gFolder;
}

QString GfncKeptFolder()
{
    if (!gFolder.isEmpty())
        return gFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/korvo");
}

void GsubSetKeptFolder(const QString& folder)
{
    gFolder = folder;
}

QString GfncKeptFilePath(const QString& prefix)
{
    QString where = QStringLiteral("sqlite");
    if (gadoCn) {
        const db::DataSource& s = gadoCn->source();
        where = (s.engine == db::Engine::PostgreSQL ? QStringLiteral("pg|") : QStringLiteral("sqlite|")) + s.host +
                QLatin1Char('|') + QString::number(s.port) + QLatin1Char('|') + s.database;
    }
    const QString tag =
        QString::fromLatin1(QCryptographicHash::hash(where.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return GfncKeptFolder() + QLatin1Char('/') + prefix + tag + QStringLiteral(".json");
}
