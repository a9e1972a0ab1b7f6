#include "common/collision.h"

#include "common/mdlCOM.h"

#include <QStringList>

namespace {

QString shownValue(const QString& v)
{
    return v.isEmpty() ? QStringLiteral("（空欄）") : QStringLiteral("「%1」").arg(v);
}

QString otherDesk(const CollidedItem& item)
{
    return item.deleted ? QStringLiteral("他の端末で削除") : QStringLiteral("他の端末") + shownValue(item.stored);
}

} // namespace

QString GfncCollidedList(const QList<CollidedItem>& items, int shown)
{
    QStringList lines;
    const int n = int(items.size());
    // A count line replaces one item only when it saves a line.
    const int listed = n > shown ? qMax(1, shown - 1) : n;
    for (int i = 0; i < listed; ++i) {
        const CollidedItem& it = items.at(i);
        lines << QStringLiteral("・%1：%2／この端末%3").arg(it.name, otherDesk(it), shownValue(it.typed));
    }
    if (listed < n)
        lines << QStringLiteral("ほか%1件").arg(n - listed);
    return lines.join(QLatin1Char('\n'));
}

int GfncTellCollided(const QString& title, const QList<CollidedItem>& items, int shown)
{
    return GfncDlg(title, kMsgCollidedBoth, {GfncCollidedList(items, shown)});
}

QString GfncCollidedTip(const CollidedItem& item)
{
    if (item.deleted)
        return QStringLiteral("他の端末で削除されています");
    return QStringLiteral("他の端末で保存された値：%1").arg(shownValue(item.stored));
}
