/*
 * Looks up placed items by name; find returns pointers into the page's own items list, so they
 * hold only while that list is unchanged.
 */
#include "platform/report/document.h"

namespace report {

QList<const PageItem*> Page::find(const QString& name) const
{
    QList<const PageItem*> found;
    for (const PageItem& item : items)
        if (item.name.compare(name, Qt::CaseInsensitive) == 0)
            found.append(&item);
    return found;
}

QStringList Page::texts(const QString& name) const
{
    QStringList result;
    for (const PageItem* item : find(name))
        result.append(item->text);
    return result;
}

} // namespace report
