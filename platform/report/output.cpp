#include "platform/report/output.h"

#include "platform/report/layout.h"
#include "platform/report/text.h"
#include "platform/widgets/screenfit.h"

#include <QBuffer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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

PrintFailureNotice& failureNotice()
{
    static PrintFailureNotice notice;
    return notice;
}

// A print the person sent to a PDF file (Qt's "print to file"), not the
// preview's own drawing of the pages.
bool printsToFile(QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()
           && printer.paintEngine() && printer.paintEngine()->type() != QPaintEngine::Picture;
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
    // The whole document first, in memory: a report that cannot be painted
    // touches no file.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(doc.title);
        if (!print(doc, writer)) {
            if (error)
                *error = QStringLiteral("could not paint the report");
            return false;
        }
    }
    return writeWhole(path, pdf, error);
}

bool writeWhole(const QString& path, const QByteArray& data, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // Every byte written and on the disk before the name moves: a disk that
    // is full or fails shows here, while the earlier file still stands.
    if (file.write(data) != data.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (::fsync(file.handle()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return failed(why);
    }
    if (!file.commit())
        return failed(file.errorString());
    // The rename reaches the disk with its folder. Should that fail, the
    // name holds the earlier file or the new one, each whole.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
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
    PrintToFileFailure failure;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&doc, &failure](QPrinter* target) {
        if (printsToFile(*target)) {
            // Written whole beside the file and put in its place, never by
            // the printer straight into it: the printer is left unopened, so
            // the earlier file stays as it was when the write fails.
            const QString path = target->outputFileName();
            QString why;
            if (!writePdf(doc, path, &why)) {
                failure.path = path;
                failure.reason = why;
                failure.earlierKept = QFileInfo::exists(path);
            }
            return;
        }
        QPainter painter;
        if (painter.begin(target))
            paintAll(painter, doc, *target);
    });
    // Within the screen, so that the page's foot and the scroll bars can be reached.
    widgets::fitOnScreen(&dialog, doc.previewSize.isEmpty() ? QSize(1000, 800) : doc.previewSize / 15);
    dialog.exec();
    // Told once the preview has closed (Qt closes it after printing).
    if (!failure.path.isEmpty())
        tellPrintFailure(parent, failure);
}

void tellPrintFailure(QWidget* parent, const PrintToFileFailure& failure)
{
    if (const PrintFailureNotice& notice = failureNotice()) {
        notice(parent, failure);
        return;
    }
    QMessageBox::warning(parent, QString(), printFailureText(failure, QLatin1Char('\n')));
}

QString printFailureText(const PrintToFileFailure& failure, QChar lineBreak)
{
    QStringList lines{QStringLiteral("ファイルに印刷できませんでした。"), failure.path};
    if (!failure.reason.isEmpty())
        lines << failure.reason;
    if (failure.earlierKept)
        lines << QStringLiteral("元のファイルはそのまま残っています。");
    return lines.join(lineBreak);
}

PrintFailureNotice setPrintFailureNotice(PrintFailureNotice notice)
{
    std::swap(failureNotice(), notice);
    return notice;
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
