// The reservation book: the week book print of the shown week and the
// reservation search window.

#include "reservation/frmRsvRcpt.h"

#include "common/clock.h"
#include "common/mdlPrinter.h"
#include "platform/report/output.h"
#include "platform/widgets/storedlist.h"
#include "reservation/frmRsvSrch.h"
#include "reservation/rsvDb.h"
#include "reservation/weekPrint.h"

#include <QComboBox>
#include <QPushButton>

void frmRsvRcpt::PsubWirePrint()
{
    connect(cmdRsvWeekPrt, &QPushButton::clicked, this, &frmRsvRcpt::cmdRsvWeekPrt_Click);
    // cmdRsvSrch is connected with the other launchers.
    cmdRsvWeekPrt->setEnabled(true);
    cmdRsvSrch->setEnabled(true);
}

void frmRsvRcpt::cmdRsvWeekPrt_Click()
{
    try {
        PfncRsvWeekPrtClicked();
        TxtPtidFocus();
    } catch (const std::exception& e) {
        PsubLogError("3316", "cmdRsvWeekPrt_Click", e);
    }
}

void frmRsvRcpt::PfncRsvWeekPrtClicked()
{
    bool switched = false;
    try {
        // 1. The settings again (the reader reports its own failure).
        if (RsvDb::fncDBGetSysOpe(PVsysOpe) != -1)
            return;
        // 2-5. Data and captions from the week table as the last rebuild left
        // it; the report keeps its own copy, so a redraw during the preview
        // does not touch it.
        dtrRsvWeekGrp r = weekPrint::build(PVudtRsvWeek, PVsysOpe, widgets::currentStoredText(cboDoctor), Clock::today());
        // 6. A4 landscape for the time of the preview.
        if (GfncSetPrinter(kPaperA4, kLandscape) != -1)
            return;
        switched = true;
        GfncApplyPrinterPage(r.pageLayout);
        report::showPreview(r, this);
        switched = false;
        GfncSetPrinter(gintOldPaperSize, gintOldOrientation);
    } catch (const std::exception& e) {
        // The job's paper goes back however the print ends.
        if (switched)
            GfncSetPrinter(gintOldPaperSize, gintOldOrientation);
        PsubLogError("3913", "PfncRsvWeekPrtClicked", e);
    }
}

void frmRsvRcpt::PfncRsvSrchOpen()
{
    // The redraw keeps running behind the search.
    frmRsvSrch dlg(this);
    dlg.Form_Load();
    dlg.exec();
}
