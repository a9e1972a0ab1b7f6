#pragma once
// The memo report: the title "メモ（<date of printing>）" and the memo text in
// the memo's font and text colour (never its background), on A4 portrait.
// Sections sctRptHeader (lblMemoTitle), sctPageHeader, sctDetails (the memo's
// area lblMemo, a field of the column "memo"), sctPageFooter, sctRptFooter. The
// memo prints whole: what its area holds on the first page, the rest in the
// same area on the pages after it.

#include "common/mdlMemo.h"
#include "platform/report/layout.h"

#include <QDate>

class QWidget;

namespace dtrMemo {

// The layout with its texts empty and one data row, so that the area prints once.
report::Report layout();
// "メモ（yyyy年MM月dd日）".
QString title(const QDate& printed);
// The layout filled for one memo, printed on the given day.
report::Report build(const MemoRec& memo, const QDate& printed);

// The print command: sets our print job to A4 portrait (GfncSetPrinter), shows
// the memo printed today as a modal preview, then sets the job back to
// gintOldPaperSize / gintOldOrientation. -1 shown; 0 when the paper could not be
// set (already logged) and nothing was shown.
int preview(const MemoRec& memo, QWidget* parent = nullptr);

} // namespace dtrMemo
