#include "common/upgrade.h"

#include "common/historyKeys.h"
#include "platform/db/upgrade.h"

#include <QFile>
#include <QtDebug>

QString GfncSetupScript()
{
    QFile file(QStringLiteral(":/korvo/korvo.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int GfncUpgradeDb(db::Connection& cn)
{
    const QString script = GfncSetupScript();
    if (script.isEmpty()) {
        qWarning("korvo: the set-up script is not built into the program; the database is not brought up to date");
        return 0;
    }
    // After the script's steps: the history rows written before the history
    // named its entries get their keys.
    const db::UpgradeStep keyHistory = [](db::Connection& c, const QStringList&, bool dryRun) {
        return GfncKeyOldHistoryRows(c, dryRun);
    };
    const db::UpgradeResult r = db::upgradeDatabase(cn, script, {keyHistory});
    if (!r.ok) {
        qWarning().noquote() << QStringLiteral("korvo: the database could not be brought up to date:") << r.error;
        return 0;
    }
    return -1;
}
