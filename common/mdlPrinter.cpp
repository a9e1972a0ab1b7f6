/*
 * Holds the paper and orientation of the print job as one pair for the whole program and turns it
 * into Qt page types. GfncSetPrinter checks and replaces the pair; GfncApplyPrinterPage later
 * reads it back into a report's layout, so the pair has to be set before the layout is built.
 * Folder browsing shares nothing with that pair and depends only on the installed chooser.
 */
#include "common/mdlPrinter.h"

#include "common/mdlCOM.h"

#include <QFileDialog>

namespace {

struct JobPaper {
    qint16 paper = kPaperA4;
    qint16 orientation = kPortrait;
};

JobPaper& job()
{
    static JobPaper paper;
    return paper;
}

FolderChooser& folderChooser()
{
    static FolderChooser chooser;
    return chooser;
}

QPageSize::PageSizeId pageSizeOf(qint16 windowsPaper)
{
    return QPageSize::id(int(windowsPaper));
}

} // namespace

int GfncSetPrinter(qint16 intPaperSize, qint16 intOrientation)
{
    QString problem;
    // QPageSize::id answers Custom for a Windows paper number it does not know, so Custom counts
    // as a refusal here.
    if (intPaperSize <= 0 || pageSizeOf(intPaperSize) == QPageSize::Custom)
        problem = QStringLiteral("用紙サイズ %1 は使えません。").arg(intPaperSize);
    else if (intOrientation != kPortrait && intOrientation != kLandscape)
        problem = QStringLiteral("用紙の向き %1 は使えません。").arg(intOrientation);
    if (!problem.isEmpty()) {
        GfncErrLog(QStringLiteral("502"), QStringLiteral("mdlUtility.GfncSetPrinter"), 1, {problem});
        return 0;
    }
    // One pair is remembered, and the restoring call saves too: from 9/1, setting 11/2 saves 9/1,
    // and restoring 9/1 saves 11/2. A nested change therefore overwrites the outer pair.
    gintOldPaperSize = job().paper;
    gintOldOrientation = job().orientation;
    job().paper = intPaperSize;
    job().orientation = intOrientation;
    return -1;
}

QPageSize GfncPrinterPageSize()
{
    return QPageSize(pageSizeOf(job().paper));
}

QPageLayout::Orientation GfncPrinterOrientation()
{
    return job().orientation == kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

void GfncApplyPrinterPage(QPageLayout& layout)
{
    layout = QPageLayout(GfncPrinterPageSize(), GfncPrinterOrientation(), layout.margins(), layout.units());
}

QString GfncBrowseFolder(QWidget* hwnd, const QString& strTitle, const QString& strFolder)
{
    QString chosen;
    if (const FolderChooser& chooser = folderChooser())
        chosen = chooser(hwnd, strTitle, strFolder);
    else
        chosen = QFileDialog::getExistingDirectory(hwnd, strTitle, strFolder, QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? strFolder : chosen;
}

FolderChooser GfncSetFolderChooser(FolderChooser chooser)
{
    // After the swap the parameter holds the former chooser, which the caller can install again
    // later.
    std::swap(folderChooser(), chooser);
    return chooser;
}
