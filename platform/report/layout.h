#pragma once
// A report layout: sections of items placed in twips (1440 to the inch, 15 to a pixel
// at 96 dpi), the paper it prints on and the data it prints.

#include "platform/report/data.h"
#include "platform/report/document.h"
#include "platform/report/fit.h"

#include <QPageLayout>
#include <deque>
#include <functional>

namespace report {

using Formatter = std::function<QString(const QVariant&)>;

// A font of the layouts: family and size in points with fractions (QFont's constructor
// takes whole points only).
QFont makeFont(const QString& family, qreal points, bool bold = false, bool italic = false);

// One control of a section. Labels print their caption, fields the value of their
// data column; text is clipped to the item's rectangle and never spills out of it.
// A text of one line (wordWrap false) always prints by fit: from its first
// character, whole at its own size or smaller, else on the lines it takes with
// its section grown (fit.h).
struct Item : Style {
    ItemKind kind = ItemKind::Label;
    QString name;
    // Twips within the section. A line runs from (x, y) to (x + width, y + height).
    QRect rect;
    QString caption;     // label text
    QString column;      // field: data column, found ignoring case
    QString format;      // field: QDate/QTime/QDateTime format for date and time values
    Formatter formatter; // field: turns the value into text; wins over format
    bool visible = true;
    bool canGrow = false;         // text: the section grows so that every line prints
    bool growWithSection = false; // box or line: stretches when its section grows
    bool pageTokens = false;      // text: "%p" becomes the page number, "%P" the page count
    // text: printed from its first character, whole where it can be (fit.h);
    // a fitted item does not grow. An item of one line that leaves it off is
    // fitted by Fit::whole() (its own rectangle, no tail); set it to give the
    // text room to wrap or a tail.
    Fit fit;
};

class Section {
public:
    explicit Section(QString name = {}) : name(std::move(name)) {}

    QString name;
    int height = 0; // twips
    QColor backColor;
    bool visible = true;
    // Group header: every group after the first starts on a new page.
    bool newPageBefore = false;
    // Font given to the labels and fields added from now on.
    QFont font;
    std::deque<Item> items; // references stay valid while items are added

    Item& addLabel(const QString& name, const QRect& rect, const QString& caption,
                   Qt::Alignment align = Qt::AlignLeft);
    Item& addField(const QString& name, const QRect& rect, const QString& column,
                   Qt::Alignment align = Qt::AlignLeft);
    // A bordered rectangle, filled when fill is valid.
    Item& addBox(const QString& name, const QRect& rect, const QColor& fill = {});
    Item& addLine(const QString& name, const QPoint& from, const QPoint& to);

    // The item of that name (ignoring case), or nullptr.
    Item* find(const QString& name);
    const Item* find(const QString& name) const;
};

class Report {
public:
    explicit Report(QString title = {});

    QString title;          // preview window caption and PDF title
    QPageLayout pageLayout; // paper, orientation and margins; A4 portrait, 567 twips margins by default
    int width = 0;          // twips; 0: the paper width less the margins
    QSize previewSize;      // preview client area in twips; empty: a default size
    QString groupColumn;    // consecutive rows with equal values form a group; empty: no groups
    // Consecutive detail rows with equal values in this column are kept on one
    // page: when they do not all fit under what the page holds, the first of
    // them starts a new page (unless they would not fit on an empty page
    // either). Empty: rows move to the next page one by one.
    QString keepTogetherColumn;
    ReportData data;

    Section reportHeader{"ReportHeader"};
    Section pageHeader{"PageHeader"};
    Section groupHeader{"GroupHeader"};
    Section detail{"Detail"};
    Section groupFooter{"GroupFooter"};
    Section pageFooter{"PageFooter"};
    Section reportFooter{"ReportFooter"};

    // Paper, orientation and margins (left, top, right, bottom) in twips.
    void setPage(QPageSize::PageSizeId size, QPageLayout::Orientation orientation, const QMargins& twips);
    // Gives every section this font for the items added afterwards.
    void setFont(const QFont& font);

    // Sections and items by name, ignoring case. A missing name is a fault of the layout
    // and throws std::out_of_range naming it; the result is never nullptr.
    Section* section(const QString& name);
    Item* item(const QString& section, const QString& name);
    Item* label(const QString& section, const QString& name); // a Label item only

    // Lays the data out on pages: report header and page header at the top of the first
    // page, page header and footer on every page, a section that does not fit moves to
    // the next page. Always gives at least one page.
    ReportDocument paginate() const;

    std::vector<const Section*> sections() const;
};

} // namespace report
