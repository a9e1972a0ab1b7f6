#include "common/pictures.h"

#include "common/mdlCOM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <stdexcept>

namespace {
QString g_folder;
QSet<QString> g_logosLogged;  // logo files whose failure has been logged
}

QString GfncPicturePath(const QString& strFileName)
{
    const QString folder =
        g_folder.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("image")) : g_folder;
    return QDir(folder).filePath(strFileName);
}

QPixmap GfncLoadPicture(const QString& strFileName)
{
    const QString path = GfncPicturePath(strFileName);
    QPixmap pixmap;
    if (!pixmap.load(path))
        throw std::runtime_error(QStringLiteral("画像ファイルを読み込めません: %1").arg(path).toStdString());
    return pixmap;
}

QPixmap GfncLoadLogo(const QString& strFileName, const QSize& size, const QString& strErrCode,
                     const QString& strFName)
{
    try {
        const QPixmap picture = GfncLoadPicture(strFileName);
        return size.isValid() && !size.isEmpty()
                   ? picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                   : picture;
    } catch (const std::exception& e) {
        if (!g_logosLogged.contains(strFileName)) {
            g_logosLogged.insert(strFileName);
            GfncErrLog(strErrCode, strFName, 1, {QString::fromUtf8(e.what())});
        }
        return {};
    }
}

void GsubSetPictureFolder(const QString& strFolder)
{
    g_folder = strFolder;
    g_logosLogged.clear();
}

QPixmap GfncDesignedLogo(const QSize& size)
{
    // Drawn at 200 x 45 and scaled, so that every size looks alike.
    const QSize base(200, 45);
    QPixmap pixmap(size.isValid() && !size.isEmpty() ? size : base);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double scale = qMin(pixmap.width() / double(base.width()), pixmap.height() / double(base.height()));
    p.translate((pixmap.width() - base.width() * scale) / 2, (pixmap.height() - base.height() * scale) / 2);
    p.scale(scale, scale);

    // A tooth-shaped mark.
    QPainterPath tooth;
    tooth.moveTo(10, 10);
    tooth.cubicTo(10, 3, 20, 2, 24, 7);
    tooth.cubicTo(28, 2, 38, 3, 38, 10);
    tooth.cubicTo(38, 20, 35, 24, 34, 38);
    tooth.cubicTo(33, 42, 29, 42, 28, 37);
    tooth.lineTo(26, 28);
    tooth.cubicTo(25, 25, 23, 25, 22, 28);
    tooth.lineTo(20, 37);
    tooth.cubicTo(19, 42, 15, 42, 14, 38);
    tooth.cubicTo(13, 24, 10, 20, 10, 10);
    QLinearGradient fill(10, 2, 38, 42);
    fill.setColorAt(0, QColor(0x6f, 0xb1, 0xe6));
    fill.setColorAt(1, QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.fillPath(tooth, fill);

    QFont title(QStringLiteral("DejaVu Serif"));
    title.setPixelSize(24);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0x1f, 0x3f, 0x7a));
    p.drawText(QRect(46, 2, 152, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Morvel M"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(9);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(sub);
    p.setPen(QColor(0x4a, 0x62, 0x8a));
    p.drawText(QRect(48, 30, 150, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("DENTAL RESERVATION"));
    return pixmap;
}
