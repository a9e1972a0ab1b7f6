#pragma once
// A paginated report: pages of positioned items, ready to paint on any device.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRect>
#include <QString>

namespace report {

enum class ItemKind { Label, Field, Box, Line };

// How an item looks; shared by layout items and placed items.
struct Style {
    QFont font;                 // size in points
    QColor textColor = Qt::black;
    QColor backColor;           // invalid: transparent (labels, fields, box fill)
    QColor borderColor;         // invalid: no border (boxes and lines get black when added)
    int lineWidth = 15;         // twips
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop; // Qt::AlignVCenter centres the lines
    bool wordWrap = true;       // false: one line, fitted to its rectangle (layout.h)
};

// One item placed on a page. A section's background colour is a Box named after the section.
struct PageItem : Style {
    ItemKind kind = ItemKind::Label;
    QString section;
    QString name;
    QRect rect;   // twips from the top left of the paper; lines as in Item
    QString text; // labels and fields

    bool isText() const { return kind == ItemKind::Label || kind == ItemKind::Field; }
};

struct Page {
    QList<PageItem> items; // in painting order

    // The items of that name (ignoring case) in page order, and their texts.
    QList<const PageItem*> find(const QString& name) const;
    QStringList texts(const QString& name) const;
};

struct ReportDocument {
    QString title;
    QPageLayout pageLayout;
    QSize paperSize;   // twips, orientation applied
    QSize previewSize; // twips; empty: a default size
    QList<Page> pages;

    int pageCount() const { return int(pages.size()); }
};

} // namespace report
