#include "common/items.h"

#include <QSqlQuery>

QList<int> GfncGetItemIds(db::Connection& cn, int chairnum)
{
    QList<int> items;
    QSqlQuery q = cn.query(QStringLiteral("SELECT drid FROM DOCTOR WHERE drid <> ? ORDER BY drid"), {9999});
    while (q.next())
        items.append(q.value(0).toInt());
    q.finish();
    if (items.isEmpty())
        for (int item = 1; item <= chairnum; ++item)
            items.append(item);
    return items;
}
