#pragma once
// The paper of the program's own print job, and the folder chooser.
//
// Every report is shown between a call of GfncSetPrinter with the pair it needs
// and a call that restores the pair saved in gintOldPaperSize and
// gintOldOrientation (common/mdlGlobal.h). The pair belongs to this program's
// print job only: the system's printer settings are never changed, and with no
// printer installed the preview and PDF output work all the same. Values are
// those of the Windows device mode: paper 9 = A4, 11 = A5, ... (any Windows
// paper number Qt knows); orientation 1 = portrait, 2 = landscape.

#include "common/mdlGlobal.h"

#include <QPageLayout>
#include <QString>
#include <functional>

class QWidget;

inline constexpr qint16 kPaperA4 = 9;
inline constexpr qint16 kPaperA5 = 11;
inline constexpr qint16 kPortrait = 1;
inline constexpr qint16 kLandscape = 2;

// Saves the job's current pair into gintOldPaperSize / gintOldOrientation, then
// makes (intPaperSize, intOrientation) the job's pair. -1 done; 0 after a logged
// failure (code "502": a paper number or orientation that does not exist), in
// which case nothing changed and the report must not be shown.
int GfncSetPrinter(qint16 intPaperSize, qint16 intOrientation);

// The job's current paper and orientation: A4 portrait until the first change.
QPageSize GfncPrinterPageSize();
QPageLayout::Orientation GfncPrinterOrientation();
// Gives a report's page layout the job's paper and orientation; its margins stay.
void GfncApplyPrinterPage(QPageLayout& layout);

// Shows a modal chooser of existing folders owned by hwnd, with the title and the
// start folder preselected; returns the chosen folder, or strFolder unchanged
// when the user cancels.
QString GfncBrowseFolder(QWidget* hwnd, const QString& strTitle, const QString& strFolder);

// Tests: while a chooser is installed, GfncBrowseFolder asks it instead of
// showing the dialog. It returns the chosen folder, or the empty text for a
// cancel. An empty chooser restores the dialog. Returns the one installed before.
using FolderChooser = std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
FolderChooser GfncSetFolderChooser(FolderChooser chooser);
