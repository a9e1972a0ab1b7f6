#pragma once
// The pictures of the windows: files in the folder "image" beside the program
// (the mode-2 logo "quillet.bmp", the checked-in mark "uketuke.gif", the mail
// icon "mail.png"), and the designed logo, which is drawn.

#include <QPixmap>
#include <QSize>
#include <QString>

// The path of a picture file in the folder "image" beside the program.
QString GfncPicturePath(const QString& strFileName);

// Loads a picture file of the folder "image"; throws std::runtime_error naming
// the file when it is missing or unreadable.
QPixmap GfncLoadPicture(const QString& strFileName);

// A logo of the folder "image", scaled to fit size: a null picture (no logo)
// when the file is missing or unreadable. That failure is logged with the
// caller's code and name once per file for the whole run (the start-up window
// and the main window show the same logo), and the caller goes on.
QPixmap GfncLoadLogo(const QString& strFileName, const QSize& size, const QString& strErrCode,
                     const QString& strFName);

// Tests: takes pictures from another folder (empty: beside the program again);
// the logos' failures are logged again.
void GsubSetPictureFolder(const QString& strFolder);

// The designed logo of the program, drawn at the given size.
QPixmap GfncDesignedLogo(const QSize& size);

// The mode-2 logo file.
inline const QString kModeTwoLogo = QStringLiteral("quillet.bmp");
