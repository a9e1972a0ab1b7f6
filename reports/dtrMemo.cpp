#include "reports/dtrMemo.h"

#include "common/clock.h"
#include "common/mdlPrinter.h"
#include "platform/report/output.h"

namespace dtrMemo {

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
    report::Item& memo = r.detail.addLabel(QStringLiteral("lblMemo"), QRect(0, 0, 10635, 7455), {}, Qt::AlignLeft);
    memo.font = report::makeFont(QStringLiteral("ＭＳ Ｐゴシック"), 11);

    r.pageFooter.name = QStringLiteral("sctPageFooter");
    r.pageFooter.height = 0;
    r.reportFooter.name = QStringLiteral("sctRptFooter");
    r.reportFooter.height = 0;

    r.data = report::ReportData({QStringLiteral("dummy")});
    r.data.addRow({1});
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

    report::Item* lbl = r.label(QStringLiteral("sctDetails"), QStringLiteral("lblMemo"));
    QFont font = report::makeFont(memo.fname, memo.fsize, memo.fbold, memo.fitalic);
    font.setStrikeOut(memo.fstrikethru);
    font.setUnderline(memo.funderline);
    lbl->font = font;
    lbl->textColor = colorcode::toColor(memo.fcolor);
    lbl->caption = memo.memo;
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
