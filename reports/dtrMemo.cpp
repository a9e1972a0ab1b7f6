#include "reports/dtrMemo.h"

#include "common/clock.h"
#include "common/mdlPrinter.h"
#include "platform/report/output.h"
#include "platform/report/text.h"

#include <QTextLayout>
#include <QtMath>

namespace dtrMemo {

namespace {

const QString kColumn = QStringLiteral("memo");

// The memo in parts that each fill the memo's area at most: the lines the
// area holds, in the memo's font over its width, as the print lays them out.
// One part for a memo that fits.
QStringList pagesOf(const report::Item& area, const QString& memo)
{
    QTextLayout layout;
    report::layoutText(layout, area, memo, area.rect.width());
    const int perPage = qMax(1, qFloor(area.rect.height() / report::linePitch(area)));
    if (layout.lineCount() <= perPage)
        return {memo};
    // The layout's text has its line breaks as line separators: a part is
    // taken from it with the breaks given back, the break that ends a part
    // left out (the next part starts on its own line).
    const QString laid = layout.text();
    QStringList parts;
    for (int first = 0; first < layout.lineCount(); first += perPage) {
        const int last = qMin(first + perPage, layout.lineCount()) - 1;
        const int from = layout.lineAt(first).textStart();
        const int to = layout.lineAt(last).textStart() + layout.lineAt(last).textLength();
        QString part = laid.mid(from, to - from);
        if (last < layout.lineCount() - 1 && part.endsWith(QChar::LineSeparator))
            part.chop(1);
        part.replace(QChar::LineSeparator, QLatin1Char('\n'));
        parts << part;
    }
    return parts;
}

} // namespace

report::Report layout()
{
    report::Report r(QStringLiteral("メモ"));
    r.setPage(QPageSize::A4, QPageLayout::Portrait, QMargins(567, 567, 567, 567));
    r.width = 10635;

    r.reportHeader.name = QStringLiteral("sctRptHeader");
    r.reportHeader.height = 870;
    report::Item& title = r.reportHeader.addLabel(QStringLiteral("lblMemoTitle"), QRect(1597, 15, 7440, 570), {},
                                                  Qt::AlignHCenter);
    title.font = report::makeFont(QStringLiteral("ＭＳ Ｐゴシック"), 21.75, true);

    r.pageHeader.name = QStringLiteral("sctPageHeader");
    r.pageHeader.height = 0;

    r.detail.name = QStringLiteral("sctDetails");
    r.detail.height = 7455;
    report::Item& memo = r.detail.addField(QStringLiteral("lblMemo"), QRect(0, 0, 10635, 7455), kColumn, Qt::AlignLeft);
    memo.font = report::makeFont(QStringLiteral("ＭＳ Ｐゴシック"), 11);

    r.pageFooter.name = QStringLiteral("sctPageFooter");
    r.pageFooter.height = 0;
    r.reportFooter.name = QStringLiteral("sctRptFooter");
    r.reportFooter.height = 0;

    r.data = report::ReportData({kColumn});
    r.data.addRow({QString()});
    return r;
}

QString title(const QDate& printed)
{
    return QStringLiteral("メモ（") + printed.toString(QStringLiteral("yyyy年MM月dd日")) + QStringLiteral("）");
}

report::Report build(const MemoRec& memo, const QDate& printed)
{
    report::Report r = layout();
    r.label(QStringLiteral("sctRptHeader"), QStringLiteral("lblMemoTitle"))->caption = title(printed);

    report::Item* area = r.item(QStringLiteral("sctDetails"), QStringLiteral("lblMemo"));
    QFont font = report::makeFont(memo.fname, memo.fsize, memo.fbold, memo.fitalic);
    font.setStrikeOut(memo.fstrikethru);
    font.setUnderline(memo.funderline);
    area->font = font;
    area->textColor = colorcode::toColor(memo.fcolor);
    // The whole memo: a part of it a page, each in the memo's area.
    r.data = report::ReportData({kColumn});
    for (const QString& part : pagesOf(*area, memo.memo))
        r.data.addRow({part});
    return r;
}

int preview(const MemoRec& memo, QWidget* parent)
{
    report::Report r = build(memo, Clock::today());
    if (GfncSetPrinter(kPaperA4, kPortrait) == 0)
        return 0;
    GfncApplyPrinterPage(r.pageLayout);
    report::showPreview(r, parent);
    GfncSetPrinter(gintOldPaperSize, gintOldOrientation);
    return -1;
}

} // namespace dtrMemo
