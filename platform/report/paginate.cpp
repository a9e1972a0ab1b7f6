// Pagination: lays the sections of a report out on pages, in integer twips.

#include "platform/report/fonts.h"
#include "platform/report/layout.h"
#include "platform/report/text.h"

#include <QDateTime>
#include <climits>
#include <QtMath>

namespace report {

namespace {

int twips(qreal millimetres) { return qRound(millimetres * 1440.0 / 25.4); }

QString fieldText(const Item& item, const QVariant& value)
{
    if (item.formatter)
        return item.formatter(value);
    if (!item.format.isEmpty()) {
        switch (value.typeId()) {
        case QMetaType::QDate: return value.toDate().toString(item.format);
        case QMetaType::QTime: return value.toTime().toString(item.format);
        case QMetaType::QDateTime: return value.toDateTime().toString(item.format);
        default: break;
        }
    }
    return value.toString();
}

// One rule for every text of one line: it prints whole from its first
// character, smaller or on more lines where it must, and a text that fits
// nowhere in its room makes its section grow (fit.h). A text that wraps
// prints the lines its rectangle holds, or grows.
bool isFitted(const Item& item)
{
    return item.fit.enabled || !item.wordWrap;
}

Fit fitOf(const Item& item)
{
    return item.fit.enabled ? item.fit : Fit::whole();
}

// One section laid out for one row, at the top left of its band.
struct Band {
    int height = 0;
    QList<PageItem> items;
    QList<int> tokenItems; // indexes of items whose text carries page tokens
};

class Paginator {
public:
    explicit Paginator(const Report& report) : r(report) {}
    ReportDocument run();

private:
    // measure: only the height is wanted.
    Band build(const Section& section, int row, bool measure = false) const;
    void put(const Band& band);
    void place(const Section& section, int row, bool isRow, int keepWith = 0);
    int heightOf(const Section& section, int row) const;
    int keepTogetherWith(int row, int start, int end) const;
    void startPage();
    void endPage();
    void newPage(int nextRow);

    const Report& r;
    ReportDocument doc;
    QList<QList<int>> tokens; // per page
    int left = 0, top = 0, width = 0, footerTop = 0;
    int y = 0;
    int lastRow = -1;
    bool pageHasContent = false;
    bool pageHasRows = false;
};

Band Paginator::build(const Section& section, int row, bool measure) const
{
    Band band;
    band.height = section.height;

    // Text of every visible item and how much the growing ones need: a text
    // that grows, and a fitted text that fits nowhere in its room.
    struct Entry {
        const Item* item;
        QString text;
        int grow;
        int bottom;      // what is below it moves down when it grows
        Fitted fitted;
        bool isFitted;
    };
    QList<Entry> entries;
    int delta = 0;
    for (const Item& item : section.items) {
        if (!item.visible)
            continue;
        Entry e{&item, {}, 0, item.rect.top() + item.rect.height(), {}, false};
        if (item.kind == ItemKind::Label)
            e.text = item.caption;
        else if (item.kind == ItemKind::Field)
            e.text = row >= 0 ? fieldText(item, r.data.value(row, item.column)) : QString();
        const bool text = item.kind == ItemKind::Label || item.kind == ItemKind::Field;
        if (text && isFitted(item)) {
            const Fit fit = fitOf(item);
            e.fitted = fitText(item, item.rect, e.text, fit);
            e.isFitted = true;
            if (e.fitted.grown) {
                const QRect room = fit.room.isEmpty() ? item.rect : fit.room;
                e.bottom = room.top() + room.height();
                e.grow = e.fitted.rect.height() - room.height();
                delta = qMax(delta, e.grow);
            }
        } else if (text && item.canGrow && !e.text.isEmpty()) {
            const int need = qCeil(textHeight(item, e.text, item.rect.width()));
            e.grow = qMax(0, need - item.rect.height());
            delta = qMax(delta, e.grow);
        }
        entries.append(e);
    }
    band.height += delta;
    if (measure)
        return band;
    // Items below a grown item move down with the section's bottom.
    int growBottom = INT_MAX;
    for (const Entry& e : entries)
        if (e.grow > 0)
            growBottom = qMin(growBottom, e.bottom);

    if (section.backColor.isValid()) {
        PageItem back;
        back.kind = ItemKind::Box;
        back.section = section.name;
        back.name = section.name;
        back.rect = QRect(0, 0, width, band.height);
        back.backColor = section.backColor;
        band.items.append(back);
    }
    for (const Entry& e : entries) {
        PageItem placed;
        static_cast<Style&>(placed) = *e.item;
        placed.kind = e.item->kind;
        placed.section = section.name;
        placed.name = e.item->name;
        placed.rect = e.item->rect;
        placed.text = e.text;
        if (e.isFitted) {
            placed.text = e.fitted.text;
            placed.font = e.fitted.font;
            placed.wordWrap = e.fitted.wordWrap;
            placed.align = e.fitted.align;
            placed.rect = e.fitted.rect;
        }
        if (delta > 0) {
            if (e.grow > 0) {
                if (!e.isFitted)
                    placed.rect.setHeight(placed.rect.height() + e.grow);
            } else if (e.item->growWithSection)
                placed.rect.setHeight(placed.rect.height() + delta);
            else if (placed.rect.top() >= growBottom)
                placed.rect.translate(0, delta);
        }
        if (e.item->pageTokens && placed.isText())
            band.tokenItems.append(int(band.items.size()));
        band.items.append(placed);
    }
    return band;
}

int Paginator::heightOf(const Section& section, int row) const
{
    if (!section.visible)
        return 0;
    return build(section, row, true).height;
}

// At the first detail row of a run kept together (rows of one group, start
// to end, with the same value in the keep-together column): the height of the
// run's other rows, which must fit on the page with it. 0 for any other row,
// and for a run that would not fit on an empty page either.
int Paginator::keepTogetherWith(int row, int start, int end) const
{
    const int column = r.data.columnIndex(r.keepTogetherColumn);
    if (r.keepTogetherColumn.isEmpty() || column < 0 || !r.detail.visible)
        return 0;
    const QVariant key = r.data.value(row, column);
    if (row > start && r.data.value(row - 1, column) == key)
        return 0;
    int rest = 0;
    for (int next = row + 1; next < end && r.data.value(next, column) == key; ++next)
        if (r.data.isDetail(next))
            rest += heightOf(r.detail, next);
    const int pageHeader = r.pageHeader.visible ? heightOf(r.pageHeader, row) : 0;
    const int room = footerTop - top - pageHeader;
    if (heightOf(r.detail, row) + rest > room)
        return 0;
    return rest;
}

void Paginator::put(const Band& band)
{
    Page& page = doc.pages.last();
    for (int i : band.tokenItems)
        tokens.last().append(int(page.items.size()) + i);
    for (PageItem item : band.items) {
        item.rect.translate(left, y);
        page.items.append(item);
    }
    y += band.height;
}

void Paginator::place(const Section& section, int row, bool isRow, int keepWith)
{
    if (!section.visible || (section.height <= 0 && section.items.empty()))
        return;
    const Band band = build(section, row);
    if (y + band.height + keepWith > footerTop && pageHasContent)
        newPage(row);
    put(band);
    pageHasContent = true;
    pageHasRows = pageHasRows || isRow;
    if (row >= 0)
        lastRow = row;
}

void Paginator::startPage()
{
    doc.pages.append(Page());
    tokens.append(QList<int>());
    y = top;
    pageHasContent = false;
    pageHasRows = false;
}

void Paginator::endPage()
{
    if (!r.pageFooter.visible || (r.pageFooter.height <= 0 && r.pageFooter.items.empty()))
        return;
    const int keep = y;
    y = footerTop;
    put(build(r.pageFooter, lastRow));
    y = keep;
}

void Paginator::newPage(int nextRow)
{
    endPage();
    startPage();
    if (r.pageHeader.visible)
        put(build(r.pageHeader, nextRow >= 0 ? nextRow : lastRow));
}

ReportDocument Paginator::run()
{
    installFontSubstitutions();

    doc.title = r.title;
    doc.pageLayout = r.pageLayout;
    doc.previewSize = r.previewSize;
    const QSizeF mm = r.pageLayout.fullRect(QPageLayout::Millimeter).size();
    doc.paperSize = QSize(twips(mm.width()), twips(mm.height()));
    const QMarginsF margins = r.pageLayout.margins(QPageLayout::Point);
    left = qRound(margins.left() * 20);
    top = qRound(margins.top() * 20);
    width = r.width > 0 ? r.width : doc.paperSize.width() - left - qRound(margins.right() * 20);
    footerTop = doc.paperSize.height() - qRound(margins.bottom() * 20);
    if (r.pageFooter.visible)
        footerTop -= qMax(0, r.pageFooter.height);

    const ReportData& data = r.data;
    const int firstRow = data.rowCount() > 0 ? 0 : -1;
    lastRow = firstRow;

    startPage();
    place(r.reportHeader, firstRow, false);
    if (r.pageHeader.visible)
        put(build(r.pageHeader, firstRow));

    const bool grouped = !r.groupColumn.isEmpty();
    const int groupColumn = data.columnIndex(r.groupColumn);
    for (int start = 0; start < data.rowCount();) {
        int end = start + 1;
        if (grouped)
            while (end < data.rowCount() && data.value(end, groupColumn) == data.value(start, groupColumn))
                ++end;
        else
            end = data.rowCount();

        if (grouped) {
            if (r.groupHeader.newPageBefore && pageHasRows)
                newPage(start);
            int firstDetail = start;
            while (firstDetail < end && !data.isDetail(firstDetail))
                ++firstDetail;
            const int keepWith = firstDetail < end ? heightOf(r.detail, firstDetail) : 0;
            place(r.groupHeader, start, true, keepWith);
        }
        for (int row = start; row < end; ++row)
            if (data.isDetail(row))
                place(r.detail, row, true, keepTogetherWith(row, start, end));
        if (grouped)
            place(r.groupFooter, end - 1, true);
        start = end;
    }
    place(r.reportFooter, lastRow, false);
    endPage();

    const QString count = QString::number(doc.pages.size());
    for (int p = 0; p < doc.pages.size(); ++p)
        for (int i : tokens.at(p)) {
            QString& text = doc.pages[p].items[i].text;
            text.replace(QLatin1String("%p"), QString::number(p + 1));
            text.replace(QLatin1String("%P"), count);
        }
    return doc;
}

} // namespace

ReportDocument Report::paginate() const
{
    return Paginator(*this).run();
}

} // namespace report
