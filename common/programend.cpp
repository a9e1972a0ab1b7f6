#include "common/programend.h"

#include <QCoreApplication>

namespace {
bool g_requested = false;
int g_code = 0;
std::function<void(int)> g_handler;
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
