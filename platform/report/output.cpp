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
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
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
                *error = QStringLiteral("帳票を描けませんでした。");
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
    // A link is followed: the file it names is the one replaced.
    QFileInfo target(path);
    for (int depth = 0; depth < 128 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    if (target.isDir())
        return failed(QStringLiteral("同じ名前のフォルダがあります。"));
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    const QByteArray folderName = QFile::encodeName(target.absolutePath());
    struct stat earlier {};
    const bool hadEarlier = ::stat(finalName.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode);

    // A short name of its own beside the file, whatever the length of the
    // file's name: any name the file system allows can be replaced.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folderName + "/.korvo-"
                    + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(fileErrorText(errno));
    }
    if (fd < 0)
        return failed(fileErrorText(EEXIST));
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failed(fileErrorText(code));
    };
    // Every byte written and on the disk before the name moves: a disk that
    // is full or fails shows here, while the earlier file still stands.
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // The file keeps the permissions of the one it replaces.
    if (hadEarlier && ::fchmod(fd, earlier.st_mode & 07777) != 0)
        return abandon(errno);
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return failed(fileErrorText(code));
    }
    if (::rename(temporary.constData(), finalName.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return failed(fileErrorText(code));
    }
    // The rename reaches the disk with its folder. Should that fail, the
    // name holds the earlier file or the new one, each whole.
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

QString fileErrorText(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("保存先に空きがありません。");
    case EACCES:
    case EPERM:
        return QStringLiteral("このフォルダに書き込む権限がありません。");
    case EROFS:
        return QStringLiteral("書き込みのできない場所です。");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("保存先のフォルダがありません。");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名が長すぎます。");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダがあります。");
    case ELOOP:
        return QStringLiteral("リンクをたどれません。");
    case EIO:
        return QStringLiteral("ディスクの読み書きに失敗しました。");
    default:
        return QStringLiteral("ファイルを書き込めませんでした（エラー番号 %1）。").arg(code);
    }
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
            // Only a file there before is kept; a folder of that name is none.
            const bool earlier = QFileInfo(path).isFile();
            QString why;
            if (!writePdf(doc, path, &why)) {
                failure.path = path;
                failure.reason = why;
                failure.earlierKept = earlier;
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
