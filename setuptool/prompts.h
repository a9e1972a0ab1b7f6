#pragma once
// Prepdesk's message boxes and file chooser, each shown through one function so
// that tests can answer them. Without a test's handler, on a platform without a
// screen (offscreen, minimal) a box is answered with its default button (its
// text goes to the program's warnings) and the chooser is cancelled, so that
// nothing ever waits for a person who is not there.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace setup {

struct MessageRequest {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

using MessageHandler = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
// Installs a handler for every box (tests); an empty handler shows boxes again.
void setMessageHandler(MessageHandler handler);
// Shows a modal box and returns the button pressed.
QMessageBox::StandardButton showMessage(QWidget* parent, const MessageRequest& request);

struct FileRequest {
    QString title;
    QString folder;  // the folder the chooser starts in; empty: its default
    QString filter;  // e.g. "すべてのファイル (*)"
};

// The chosen file's full path, the empty text when the chooser returned no
// name, std::nullopt when it was cancelled.
using FileHandler = std::function<std::optional<QString>(const FileRequest&)>;
void setFileHandler(FileHandler handler);
// Shows a chooser of one existing file.
std::optional<QString> chooseOpenFile(QWidget* parent, const FileRequest& request);

} // namespace setup
