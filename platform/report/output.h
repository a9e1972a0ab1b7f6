#pragma once
// Painting a paginated report: on a painter, a paged device (QPrinter, QPdfWriter),
// an image, a PDF file, or the print preview.

#include "platform/report/document.h"

#include <QImage>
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

// Writes the report as a PDF; the file is replaced only when complete.
bool writePdf(const ReportDocument& doc, const QString& path, QString* error = nullptr);

// Shows the report as a modal print preview from which the user prints (to a printer,
// or to a PDF file when none is installed); returns when the preview is closed.
// The caption is the title given, else the document's title.
void showPreview(const ReportDocument& doc, QWidget* parent = nullptr, const QString& title = {});
void showPreview(const Report& report, QWidget* parent = nullptr);

// Tests: while a hook is installed, showPreview hands it the paginated report (its
// title set to the caption) instead of showing anything. An empty hook restores the
// preview. Returns the hook installed before.
using PreviewHook = std::function<void(const ReportDocument&)>;
PreviewHook setPreviewHook(PreviewHook hook);

} // namespace report
