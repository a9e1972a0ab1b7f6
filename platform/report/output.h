#pragma once
// Painting a paginated report: on a painter, a paged device (QPrinter, QPdfWriter),
// an image, a PDF file, or the print preview.

#include "platform/report/document.h"

#include <QImage>
#include <QString>
#include <functional>

class QPainter;
class QPagedPaintDevice;
class QWidget;

namespace report {

class Report;

// Paints one page scaled to fit the target rectangle (device coordinates of the painter),
// keeping its proportions. Every output below goes through this function.
void paintPage(QPainter& painter, const ReportDocument& doc, int page, const QRectF& target);

// Gives the device the report's paper (full page, no margins: the items carry them)
// and paints every page. False when painting could not start.
bool print(const ReportDocument& doc, QPagedPaintDevice& device);

// One page as a white image at the given resolution.
QImage renderPage(const ReportDocument& doc, int page, int dpi = 96);

// Writes the report as a PDF through writeWhole: the file is replaced only
// when the new one is complete. On false, error (when given) tells why.
bool writePdf(const ReportDocument& doc, const QString& path, QString* error = nullptr);

// Writes data whole under a short temporary name beside path (any name the
// file system allows can be replaced), synced to the disk, and renames it into
// place; a file already there keeps its permissions, a link is followed to the
// file it names. Any failure (a full disk, a folder that cannot be written, a
// folder of that name) leaves an earlier file as it was and gives false with
// the reason in Japanese in error.
bool writeWhole(const QString& path, const QByteArray& data, QString* error = nullptr);
// Why a file could not be written, in Japanese, for the errno code.
QString fileErrorText(int code);

// Shows the report as a modal print preview from which the user prints (to a printer,
// or to a PDF file when none is installed); returns when the preview is closed.
// The caption is the title given, else the document's title. A print to a PDF file
// is written by writePdf, never by the printer into the file: the file is whole
// or as it was, and a failure is told (tellPrintFailure) once the preview closes.
void showPreview(const ReportDocument& doc, QWidget* parent = nullptr, const QString& title = {});
void showPreview(const Report& report, QWidget* parent = nullptr);

// A print to a file that failed: the file, why, and whether a file of that
// name was there before (it stays as it was).
struct PrintToFileFailure {
    QString path;
    QString reason;
    bool earlierKept = false;
};
// The text of the failure, lines joined by lineBreak.
QString printFailureText(const PrintToFileFailure& failure, QChar lineBreak);
// Tells the person of the failure: through the notice installed, else a
// warning box.
void tellPrintFailure(QWidget* parent, const PrintToFileFailure& failure);
// The program shows the failure in its own message box; tests record it.
// Returns the notice installed before.
using PrintFailureNotice = std::function<void(QWidget* parent, const PrintToFileFailure& failure)>;
PrintFailureNotice setPrintFailureNotice(PrintFailureNotice notice);

// Tests: while a hook is installed, showPreview hands it the paginated report (its
// title set to the caption) instead of showing anything. An empty hook restores the
// preview. Returns the hook installed before.
using PreviewHook = std::function<void(const ReportDocument&)>;
PreviewHook setPreviewHook(PreviewHook hook);

} // namespace report
