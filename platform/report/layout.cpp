/*
 * Builds the sections of a report and finds their parts by name. The add methods go through
 * append, which copies the section's current font into the item, so a later setFont does not reach
 * items already added. Lookups on the report chain from label to item to section and throw through
 * missing, while Section::find answers nullptr.
 */
#include "platform/report/layout.h"

#include <stdexcept>

namespace report {

namespace {

Item& append(Section& section, ItemKind kind, const QString& name, const QRect& rect)
{
    Item& item = section.items.emplace_back();
    item.kind = kind;
    item.name = name;
    item.rect = rect;
    item.font = section.font;
    return item;
}

[[noreturn]] void missing(const QString& what)
{
    throw std::out_of_range(("report: no " + what).toStdString());
}

} // namespace

QFont makeFont(const QString& family, qreal points, bool bold, bool italic)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

Item& Section::addLabel(const QString& name, const QRect& rect, const QString& caption, Qt::Alignment align)
{
    Item& item = append(*this, ItemKind::Label, name, rect);
    item.caption = caption;
    // Replaces the whole alignment from Style, so a caller who wants centred lines passes
    // Qt::AlignVCenter together with the horizontal flag.
    item.align = align;
    return item;
}

Item& Section::addField(const QString& name, const QRect& rect, const QString& column, Qt::Alignment align)
{
    Item& item = append(*this, ItemKind::Field, name, rect);
    item.column = column;
    item.align = align;
    return item;
}

Item& Section::addBox(const QString& name, const QRect& rect, const QColor& fill)
{
    Item& item = append(*this, ItemKind::Box, name, rect);
    item.borderColor = Qt::black;
    item.backColor = fill;
    return item;
}

Item& Section::addLine(const QString& name, const QPoint& from, const QPoint& to)
{
    // Width and height are signed distances: a line from (100, 50) to (40, 50) gets width -60 and
    // height 0. The QRect constructor taking two corner points would make each distance one
    // larger.
    Item& item = append(*this, ItemKind::Line, name, QRect(from.x(), from.y(), to.x() - from.x(), to.y() - from.y()));
    item.borderColor = Qt::black;
    return item;
}

Item* Section::find(const QString& name)
{
    for (Item& item : items)
        if (item.name.compare(name, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}

const Item* Section::find(const QString& name) const
{
    return const_cast<Section*>(this)->find(name);
}

Report::Report(QString title) : title(std::move(title))
{
    setPage(QPageSize::A4, QPageLayout::Portrait, QMargins(567, 567, 567, 567));
}

void Report::setPage(QPageSize::PageSizeId size, QPageLayout::Orientation orientation, const QMargins& twips)
{
    // A point is 20 twips, so a margin of 567 twips becomes 28.35 points.
    const QMarginsF points(twips.left() / 20.0, twips.top() / 20.0, twips.right() / 20.0, twips.bottom() / 20.0);
    pageLayout = QPageLayout(QPageSize(size), orientation, points, QPageLayout::Point);
}

void Report::setFont(const QFont& font)
{
    for (Section* s : {&reportHeader, &pageHeader, &groupHeader, &detail, &groupFooter, &pageFooter, &reportFooter})
        s->font = font;
}

std::vector<const Section*> Report::sections() const
{
    // setFont names the same sections in a list of its own; a section added to one list must be
    // added to the other.
    return {&reportHeader, &pageHeader, &groupHeader, &detail, &groupFooter, &pageFooter, &reportFooter};
}

Section* Report::section(const QString& name)
{
    for (const Section* s : sections())
        if (s->name.compare(name, Qt::CaseInsensitive) == 0)
            return const_cast<Section*>(s);
    missing("section " + name);
}

Item* Report::item(const QString& sectionName, const QString& name)
{
    if (Item* found = section(sectionName)->find(name))
        return found;
    missing("item " + name + " in section " + sectionName);
}

Item* Report::label(const QString& sectionName, const QString& name)
{
    Item* found = item(sectionName, name);
    // A field, box or line that comes first under this name counts as missing, even if a label of
    // the same name follows it.
    if (found->kind != ItemKind::Label)
        missing("label " + name + " in section " + sectionName);
    return found;
}

} // namespace report
