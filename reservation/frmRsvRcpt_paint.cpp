// The reservation book: the redraw pipeline (rebuild of the cell table and
// painting), the grid's shape at the current zoom, the cell lookup of a frame
// and the tool tips of booked cells.

#include "reservation/frmRsvRcpt.h"

#include "common/mdlCOM.h"
#include "common/errortext.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/gridfit.h"

#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalBlocker>

void frmRsvRcpt::PsubWirePaint()
{
    connect(grdRsvWeek, &widgets::Grid::textTipFetch, this, [this](int col, int row, widgets::TextTip* tip) {
        if (tip)
            grdRsvWeek_TextTipFetch(col, row, *tip);
    });
}

bool frmRsvRcpt::fncRedrawRsvStat(bool blnIsAutoRedraw)
{
    bool doctorGone = false;
    if (PfncRedrawWeek(blnIsAutoRedraw, doctorGone))
        return true;
    if (!doctorGone || m_blnDrListRenewing)
        return false;
    // The chosen doctor or item was removed at another desk: the list is
    // bound anew, once, and the week of its first entry built, instead of a
    // failure at every redraw.
    m_blnDrListRenewing = true;
    const auto done = qScopeGuard([this] { m_blnDrListRenewing = false; });
    {
        const QSignalBlocker hold(cboDoctor);
        if (fncSetDrLst() != -1)
            return false;
    }
    PVblnAllDr = PfncDrBoundValue().toInt() == kRsvAllDrId;
    return PfncRedrawWeek(false, doctorGone);
}

bool frmRsvRcpt::PfncRedrawWeek(bool blnIsAutoRedraw, bool& doctorGone)
{
    doctorGone = false;
    // 1. Nothing to build before the load has run through.
    if (!PVblnLoaded)
        return true;
    try {
        // 2. The start date and the doctor or item.
        const QDate start = cboSymd->date();
        const QString bound = PfncDrBoundValue();
        if (!start.isValid() || bound.isEmpty())
            return false;
        bool numeric = false;
        const int drid = bound.toInt(&numeric);
        if (!numeric)
            return false;

        // A background redraw keeps what the user looks at.
        const int activeCol = grdRsvWeek->activeCol();
        const int activeRow = grdRsvWeek->activeRow();
        const int topRow = grdRsvWeek->topRow();
        const int leftCol = grdRsvWeek->leftCol();

        // 3. Drawing off until the end, however the pipeline ends.
        widgets::Grid::PaintGuard guard(*grdRsvWeek);

        // 4. The builders. Under the item basis the items are the list's
        // entries less the all entry.
        int itemCount = -1;
        if (PVsysOpe.rsvbasef == 1) {
            itemCount = 0;
            for (int i = 0; i < cboDoctor->count(); ++i)
                if (cboDoctor->itemData(i).toInt() != kRsvAllDrId)
                    ++itemCount;
        }
        // The week is built aside: a build that fails (its step has shown or
        // logged why) leaves the table, the settings copy and the grid as they
        // were, and the next redraw tries again.
        RsvWeekTable fresh = PVudtRsvWeek;
        fresh.giveSpareCells(std::move(m_spareCells));
        fresh.setDoctorKeys(PfncDrKeys());
        SysOpeRec ope = PVsysOpe;
        if (fresh.build(start, drid, ope, itemCount) != -1) {
            doctorGone = fresh.doctorGone();
            m_spareCells = fresh.takeSpareCells();
            if (m_spareCells.isEmpty())
                m_spareCells = fresh.releaseCells();
            return false;
        }
        // The cells shown until now are emptied here, where the table they
        // belonged to would have been freed, and their memory kept.
        m_spareCells = PVudtRsvWeek.releaseCells();
        m_spareCells.clear();
        PVudtRsvWeek = std::move(fresh);
        PVsysOpe = ope;
        PsubShapeGrid(PVudtRsvWeek.maxRow(), PVudtRsvWeek.rsvMax());

        // 5. Painting.
        if (!fncDispRsvWeek(PVudtRsvWeek.maxRow(), blnIsAutoRedraw))
            return false;

        // 6. The active cell: the first frame of the first day, unless this is
        // a background redraw, which puts everything back where it was.
        if (!blnIsAutoRedraw) {
            if (grdRsvWeek->rowCount() >= 2)
                grdRsvWeek->setActiveCell(2, 2);
        } else {
            if (activeCol > 0 && activeRow > 0 && activeRow <= grdRsvWeek->rowCount())
                grdRsvWeek->setActiveCell(activeCol, activeRow);
            if (topRow > 0)
                grdRsvWeek->setTopRow(topRow);
            if (leftCol > 0)
                grdRsvWeek->setLeftCol(leftCol);
        }
        // 7. Drawing on again (the guard).
        return true;
    } catch (const std::exception& e) {
        PsubLogError("3327", "fncRedrawRsvStat", e);
        return false;
    }
}

void frmRsvRcpt::PsubShapeGrid(qint32 lngMaxRow, int intRsvMax)
{
    Q_UNUSED(intRsvMax);
    widgets::Grid& g = *grdRsvWeek;
    // The whole sheet cleared, then sized for the week at the current zoom.
    g.clearBlock();
    g.setColCount(8);
    g.setRowCount(lngMaxRow);
    // Rows added since take the default height already given; the sizes are
    // given again only when the zoom changed.
    if (!m_shaped || !(m_shapedZoom == PVudtGridZoom)) {
        g.setFontSize(PVudtGridZoom.dblFontSize);
        g.setColWidthTwips(-1, PVudtGridZoom.dblColWidth);
        g.setColWidthTwips(1, PVudtGridZoom.dblTimeColWidth);
        g.setRowHeightTwips(-1, PVudtGridZoom.dblRowHeight);
        g.setRowHeightTwips(1, PVudtGridZoom.dblHeadRowHeight);
        // The memo strip keeps its buttons under their day columns at every zoom.
        grdMemo->setColWidthTwips(-1, PVudtGridZoom.dblColWidth);
        grdMemo->setColWidthTwips(1, PVudtGridZoom.dblTimeColWidth);
        m_shapedZoom = PVudtGridZoom;
        m_shaped = true;
    }
    // A line between all columns and under the last place of every slot.
    g.setBorder(-1, -1, -1, -1, widgets::BorderSide::None);
    g.setBorder(-1, -1, -1, -1, widgets::BorderSides(widgets::BorderSide::Left) | widgets::BorderSide::Right);
    for (int row = 1; row < lngMaxRow; ++row)
        if (PVudtRsvWeek.slotLastRow(row))
            g.setBorder(1, row + 1, 8, row + 1,
                        widgets::BorderSides(widgets::BorderSide::Left) | widgets::BorderSide::Right
                            | widgets::BorderSide::Bottom);
    g.setLocked(-1, -1, -1, -1, true);
}

bool frmRsvRcpt::fncDispRsvWeek(qint32 lngMaxRow, bool blnIsAutoRedraw)
{
    Q_UNUSED(blnIsAutoRedraw);
    try {
        if (PVudtRsvWeek.isEmpty())
            return true;
        const qint32 rows = qMin(lngMaxRow, PVudtRsvWeek.maxRow());
        widgets::Grid::PaintGuard guard(*grdRsvWeek);
        widgets::Grid::PaintGuard memoGuard(*grdMemo);
        const RsvLegend legend = PfncLegend();
        for (int col = 1; col <= 8; ++col)
            for (int row = 1; row <= rows; ++row)
                PfncDispRsvCell(col, row, legend);
        return true;
    } catch (const std::exception& e) {
        PsubLogError("3326", "fncDispRsvWeek", e);
        return false;
    }
}

RsvLegend frmRsvRcpt::PfncLegend() const
{
    // The legend controls are the colours: what the user sees in the legend
    // is what the grid paints.
    RsvLegend legend = RsvLegend::defaults();
    auto take = [&](int kind, const QWidget* w) {
        legend.back[kind] = PfncBackColor(w);
        legend.fore[kind] = PfncForeColor(w);
    };
    take(kCellFree, lblStat2);
    take(kCellClosed, lblStat1);
    take(kCellTime, lblTitleYColor);
    take(kCellFirst, lblStat3);
    take(kCellFollow, lblStat4);
    take(kCellPreferred, lblStat5);
    take(kCellPast, lblOverTimeColor);
    legend.checkedIn = PfncBackColor(lblUketuke);
    return legend;
}

bool frmRsvRcpt::fncDispRsvCell(int Col, int Row)
{
    return PfncDispRsvCell(Col, Row, PfncLegend());
}

bool frmRsvRcpt::PfncDispRsvCell(int Col, int Row, const RsvLegend& legend)
{
    try {
        const RsvCellRec& e = PVudtRsvWeek.cell(Col - 1, Row - 1);
        // 1. A day header names its memo button too.
        if (e.Kind == kCellDayHead)
            grdMemo->setButton(Col, 1, e.DispText);
        // 2. The cell.
        const RsvCellLook look = PVudtRsvWeek.look(Col - 1, Row - 1, legend);
        if (look.button) {
            grdRsvWeek->setButton(Col, Row, look.text);
            grdRsvWeek->setLocked(Col, Row, RsvWeekTable::headerLocked(PVsysOpe));
        } else if (look.writeText) {
            grdRsvWeek->setText(Col, Row, look.text);
        }
        if (look.back.isValid())
            grdRsvWeek->setBackColor(Col, Row, look.back);
        if (look.fore.isValid())
            grdRsvWeek->setForeColor(Col, Row, look.fore);
    } catch (const std::exception& e) {
        PsubLogError("3345", "fncDispRsvCell", e);
    }
    return true;
}

bool frmRsvRcpt::fncGetCellPos(const QDate& dteYmd, const QTime& dteHms, int intTtno, qint32 lngMaxRow,
                               qint32& lngCol, qint32& lngRow)
{
    try {
        lngCol = 0;
        lngRow = 0;
        if (PVudtRsvWeek.fncGetCellPos(dteYmd, dteHms, intTtno, lngMaxRow, lngCol, lngRow))
            return true;
        GfncErrLog(QStringLiteral("3378"), QStringLiteral("frmRsvRcpt.fncGetCellPos"), 3,
                   {QStringLiteral("週の表に置けない予約枠があります。\n%1 %2 %3番")
                        .arg(dteYmd.toString(QStringLiteral("yyyy/MM/dd")), dteHms.toString(QStringLiteral("HH:mm")))
                        .arg(intTtno)});
        return false;
    } catch (const std::exception& e) {
        PsubLogError("3379", "fncGetCellPos", e);
        return false;
    }
}

void frmRsvRcpt::grdRsvWeek_TextTipFetch(int Col, int Row, widgets::TextTip& tip)
{
    // Never fails: outside the table or on a cell without a booking there is
    // no tip of the book's own.
    if (PVudtRsvWeek.isEmpty() || !PVudtRsvWeek.contains(Col - 1, Row - 1))
        return;
    bool numeric = false;
    const int chosen = PfncDrBoundValue().toInt(&numeric);
    const bool allEntry = numeric && chosen == kRsvAllDrId;
    const QString text = PVudtRsvWeek.tipText(Col - 1, Row - 1, allEntry, PVsysOpe);
    if (text.isEmpty())
        return;
    // A cell that cannot show the name whole gives it first, as its own
    // field of the tip.
    const QString whole = widgets::clippedCellText(*grdRsvWeek, Col, Row);
    tip.text = whole.isEmpty() ? text : whole + QStringLiteral("  ") + text;
    tip.multiLine = 5;
    tip.width = 2000;
    tip.show = true;
}
