#include "platform/report/output.h"

#include "platform/report/layout.h"
#include "platform/report/text.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

namespace report {

namespace {

void paintItem(QPainter& painter, const PageItem& item)
{
    const QPen border = item.borderColor.isValid()
                            ? QPen(item.borderColor, item.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin)
                            : QPen(Qt::NoPen);
    switch (item.kind) {
    case ItemKind::Line:
        if (item.borderColor.isValid()) {
            painter.setPen(border);
            painter.drawLine(QPointF(item.rect.x(), item.rect.y()),
                             QPointF(item.rect.x() + item.rect.width(), item.rect.y() + item.rect.height()));
        }
        break;
    case ItemKind::Box:
    case ItemKind::Label:
    case ItemKind::Field:
        if (item.backColor.isValid() || item.borderColor.isValid()) {
            painter.setPen(border);
            painter.setBrush(item.backColor.isValid() ? QBrush(item.backColor) : QBrush(Qt::NoBrush));
            painter.drawRect(QRectF(item.rect));
        }
        if (item.isText() && !item.text.isEmpty())
            drawText(painter, item);
        break;
    }
}

// Zero margins: the items are placed on the whole paper.
QPageLayout fullPageLayout(const ReportDocument& doc)
{
    return QPageLayout(doc.pageLayout.pageSize(), doc.pageLayout.orientation(), QMarginsF());
}

void paintAll(QPainter& painter, const ReportDocument& doc, QPagedPaintDevice& device)
{
    const QRectF target(0, 0, device.width(), device.height());
    for (int i = 0; i < doc.pageCount(); ++i) {
        if (i > 0)
            device.newPage();
        paintPage(painter, doc, i, target);
    }
}

PreviewHook& previewHook()
{
    static PreviewHook hook;
    return hook;
}

} // namespace

void paintPage(QPainter& painter, const ReportDocument& doc, int page, const QRectF& target)
{
    if (page < 0 || page >= doc.pageCount() || doc.paperSize.isEmpty())
        return;
    const qreal scale = qMin(target.width() / doc.paperSize.width(), target.height() / doc.paperSize.height());
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    for (const PageItem& item : doc.pages.at(page).items)
        paintItem(painter, item);
    painter.restore();
}

bool print(const ReportDocument& doc, QPagedPaintDevice& device)
{
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    device.setPageLayout(fullPageLayout(doc));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    paintAll(painter, doc, device);
    return painter.end();
}

QImage renderPage(const ReportDocument& doc, int page, int dpi)
{
    const QSize size(qRound(doc.paperSize.width() * dpi / 1440.0), qRound(doc.paperSize.height() * dpi / 1440.0));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QPainter painter(&image);
    paintPage(painter, doc, page, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

bool writePdf(const ReportDocument& doc, const QString& path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    bool painted = false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(doc.title);
        painted = print(doc, writer);
    }
    if (!painted) {
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("could not paint the report");
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void showPreview(const ReportDocument& doc, QWidget* parent, const QString& title)
{
    const QString caption = title.isEmpty() ? doc.title : title;
    if (const PreviewHook& hook = previewHook()) {
        if (caption == doc.title) {
            hook(doc);
        } else {
            ReportDocument titled = doc;
            titled.title = caption;
            hook(titled);
        }
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid()) // no printer installed: the preview prints to a PDF file
        printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setFullPage(true);
    printer.setPageLayout(fullPageLayout(doc));
    printer.setDocName(caption);

    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(caption);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&doc](QPrinter* target) {
        QPainter painter;
        if (painter.begin(target))
            paintAll(painter, doc, *target);
    });
    if (!doc.previewSize.isEmpty())
        dialog.resize(doc.previewSize / 15);
    else
        dialog.resize(1000, 800);
    dialog.exec();
}

void showPreview(const Report& report, QWidget* parent)
{
    showPreview(report.paginate(), parent);
}

PreviewHook setPreviewHook(PreviewHook hook)
{
    std::swap(previewHook(), hook);
    return hook;
}

} // namespace report
