/*
 * Sends each message box and file choice down the same path: an installed handler answers first,
 * then a platform without a screen gets a fixed answer, and otherwise a modal Qt dialog runs. The
 * two handlers are kept separately for the whole program, so one that is set stays in force until
 * it is replaced.
 */
#include "setuptool/prompts.h"

#include <QDebug>
#include <QFileDialog>
#include <QGuiApplication>

namespace setup {

namespace {

// Returns a reference, so the setter assigns through it; the handler is built empty on first use.
MessageHandler& messageHandler()
{
    static MessageHandler handler;
    return handler;
}

FileHandler& fileHandler()
{
    static FileHandler handler;
    return handler;
}

bool nobodyToAsk()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

void setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

QMessageBox::StandardButton showMessage(QWidget* parent, const MessageRequest& request)
{
    // Tested before the platform, so a handler still decides the answer when running offscreen.
    if (messageHandler())
        return messageHandler()(request);
    if (nobodyToAsk()) {
        // Kept in the program's output, so that what a person would have seen
        // is not lost.
        qWarning().noquote() << "message box (unattended):" << request.text;
        return request.defaultButton;
    }
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setFileHandler(FileHandler handler)
{
    fileHandler() = std::move(handler);
}

std::optional<QString> chooseOpenFile(QWidget* parent, const FileRequest& request)
{
    if (fileHandler())
        return fileHandler()(request);
    if (nobodyToAsk())
        return std::nullopt;
    QFileDialog dialog(parent, request.title, request.folder, request.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace setup
