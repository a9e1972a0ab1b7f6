#include "platform/process/displayloss.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace process {

namespace {

QtMessageHandler g_previous = nullptr;
std::function<int()> g_end;
bool g_ending = false;

// Whether Qt's message tells that the display went away: the event reader's
// words ("... (error 1). Did the X11 server die?") and Xlib's ("...: I/O error
// (code 1)"); both end the process right after.
bool tellsDisplayLoss(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void tell(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previous) {
        g_previous(type, context, message);
        return;
    }
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

void watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    tell(type, context, message);
    if (g_ending || !g_end || !tellsDisplayLoss(type, message))
        return;
    // Only the application's thread may end the program; on another thread
    // Qt's own end goes on.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    g_ending = true;
    const int code = g_end();
    std::fflush(nullptr);
    std::exit(code);
}

} // namespace

bool onDisplayLoss(std::function<int()> end)
{
    if (!QCoreApplication::instance() || g_end)
        return false;
    g_end = std::move(end);
    g_previous = qInstallMessageHandler(watch);
    return true;
}

} // namespace process
