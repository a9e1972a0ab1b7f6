#include "common/atrsvInit.h"

#include <QStringList>

QString GfncAtrsvInitSql(const QString& columns)
{
    // Null first on both engines, written out: SQLite sorts Null first and
    // PostgreSQL last by default.
    static const QString order = [] {
        QStringList keys;
        for (const char* c : {"rsvtel", "status", "linestat", "priority", "adr", "adrid", "firstf", "ftime", "atime"}) {
            const QString col = QString::fromLatin1(c);
            keys << QStringLiteral("CASE WHEN %1 IS NULL THEN 0 ELSE 1 END, %1").arg(col);
        }
        return keys.join(QStringLiteral(", "));
    }();
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ATRSV_INIT ORDER BY ") + order
           + QStringLiteral(" LIMIT 1");
}
