#include "common/programend.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>

namespace {
bool g_requested = false;
int g_code = 0;
std::function<void(int)> g_handler;
QList<QPair<int, std::function<void()>>> g_beforeClose;
int g_nextStep = 0;
} // namespace

namespace ProgramEnd {

void request(int code)
{
    g_requested = true;
    g_code = code;
    if (g_handler) {
        g_handler(code);
        return;
    }
    QCoreApplication::exit(code);
}

int addBeforeClose(std::function<void()> step)
{
    g_beforeClose.append({++g_nextStep, std::move(step)});
    return g_nextStep;
}

void removeBeforeClose(int id)
{
    g_beforeClose.removeIf([id](const QPair<int, std::function<void()>>& s) { return s.first == id; });
}

void runBeforeClose()
{
    // Each step leaves the list before it runs: it runs once, whichever end
    // path comes first, and a step that ends the program again finds none.
    while (!g_beforeClose.isEmpty()) {
        const std::function<void()> step = g_beforeClose.takeFirst().second;
        step();
    }
}

bool requested()
{
    return g_requested;
}

int code()
{
    return g_code;
}

void setHandler(std::function<void(int)> handler)
{
    g_handler = std::move(handler);
    reset();
}

void reset()
{
    g_requested = false;
    g_code = 0;
}

} // namespace ProgramEnd
