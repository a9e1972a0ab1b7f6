#include "common/msgbox.h"

namespace msgbox {

namespace {
QList<Shown> g_unattended;
QList<Shown> g_empty;
}

int show(const QString& text, int style, const QString& title)
{
    Shown s{text, title, style, defaultButton(style)};
    g_unattended << s;
    return s.answer;
}

QList<int> buttonsOf(int style)
{
    switch (style & 0xF) {
    case 1: return {OK, Cancel};
    case 2: return {Abort, Retry, Ignore};
    case 3: return {Yes, No, Cancel};
    case 4: return {Yes, No};
    case 5: return {Retry, Cancel};
    default: return {OK};
    }
}

int defaultButton(int style)
{
    const QList<int> set = buttonsOf(style);
    const int index = (style >> 8) & 0xF;
    return index < set.size() ? set.at(index) : set.first();
}

Script::Script(QList<int>) {}
Script::~Script() = default;
void Script::queue(int) {}
const QList<Shown>& Script::shown() const { return g_empty; }
QString Script::lastText() const { return {}; }
int Script::unanswered() const { return 0; }
int Script::wrongAnswers() const { return 0; }
void Script::clear() {}

QList<Shown>& unattended()
{
    return g_unattended;
}

} // namespace msgbox
