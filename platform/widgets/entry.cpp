#include "platform/widgets/entry.h"
#include "platform/widgets/startshown.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace widgets {

Entry::~Entry() = default;

Entry* entryOf(QWidget* w)
{
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* e = dynamic_cast<Entry*>(w))
            return e;
    return nullptr;
}

namespace {

bool inside(QWidget* part, QWidget* box)
{
    return part && box && (part == box || box->isAncestorOf(part));
}

const char* const kClosingButton = "widgets_closingButton";

bool isClosingButton(const QWidget* w)
{
    return w && w->property(kClosingButton).toBool();
}

// While above 0, refusals are not told (a window closing).
int quietRefusals = 0;

struct QuietRefusals {
    QuietRefusals() { ++quietRefusals; }
    ~QuietRefusals() { --quietRefusals; }
    QuietRefusals(const QuietRefusals&) = delete;
    QuietRefusals& operator=(const QuietRefusals&) = delete;
};

bool anyRefusedEntry(QWidget* window, QWidget* pressed)
{
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        auto* entry = dynamic_cast<Entry*>(w);
        if (entry && w->window() == window && entry->hasRefusedEntry() && !inside(pressed, w))
            return true;
    }
    return false;
}

// Takes the typed text of the box that has the focus in window, then of every
// other box of the window that shows typed text not yet taken (in the order of
// the window's children). False at the first refusal.
bool takeTypedEntries(QWidget* window, QWidget* pressed, bool leaveRefusedInPlace)
{
    Entry* focused = nullptr;
    if (QWidget* focus = window->focusWidget(); focus && focus->window() == window) {
        focused = entryOf(focus);
        if (focused && !inside(pressed, focused->entryWidget()) && !focused->commitEntry())
            return false;
    }
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        auto* entry = dynamic_cast<Entry*>(w);
        if (!entry || entry == focused || w->window() != window || inside(pressed, w) || !w->isVisible()
            || !w->isEnabled() || !entry->hasTypedEntry() || entry->hasRefusedEntry())
            continue;
        if (!entry->commitEntry()) {
            // Back for correction, as when the box is left.
            if (!leaveRefusedInPlace)
                w->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

} // namespace

bool takeEntriesBeforePress(QWidget* window, QWidget* pressed)
{
    if (!window || isClosingButton(pressed))
        return true;
    if (!takeTypedEntries(window, pressed, false))
        return false;
    return !anyRefusedEntry(window, pressed);
}

void setClosingButton(QAbstractButton* button)
{
    button->setProperty(kClosingButton, true);
    button->setFocusPolicy(Qt::TabFocus);
}

bool takeEntriesBeforeClose(QWidget* window)
{
    if (!window)
        return true;
    {
        const QuietRefusals quiet;
        takeTypedEntries(window, nullptr, true);
    }
    return !anyRefusedEntry(window, nullptr);
}

bool entryRefusalsQuiet()
{
    return quietRefusals > 0;
}

namespace {

class EntryGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut: {
            // A button's mnemonic (Alt+S), an action's or a shortcut's keys:
            // none of them moves the focus.
            QWidget* pressed = qobject_cast<QWidget*>(watched);
            QWidget* window = pressed ? pressed->window() : nullptr;
            if (!window && (qobject_cast<QShortcut*>(watched) || qobject_cast<QAction*>(watched)))
                window = QApplication::activeWindow();   // where the keys were pressed
            return !takeEntriesBeforePress(window, pressed);
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // A click on a button: the focus (if the button takes it) has
            // already left the box, which took or refused its text then.
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (!button || !button->isEnabled() || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return false;
            return !takeEntriesBeforePress(button->window(), button);
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Return && key != Qt::Key_Enter)
                return false;
            // Once, for the focused box (the key travels on to its parents).
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w || w != QApplication::focusWidget())
                return false;
            Entry* entry = entryOf(w);
            return entry && !entry->commitEntry();
        }
        default:
            return false;
        }
    }
};

EntryRefusalNotice& refusalNotice()
{
    static EntryRefusalNotice notice;
    return notice;
}

bool hasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

void installEntryGuard()
{
    static QPointer<EntryGuard> guard;
    installStartShown();
    if (guard || !qApp)
        return;
    guard = new EntryGuard(qApp);
    qApp->installEventFilter(guard);
}

EntryRefusalNotice setEntryRefusalNotice(EntryRefusalNotice notice)
{
    std::swap(refusalNotice(), notice);
    return notice;
}

void tellEntryRefusal(QWidget* box, const QString& message)
{
    if (quietRefusals > 0)
        return;
    if (const EntryRefusalNotice& notice = refusalNotice()) {
        notice(box, message);
        return;
    }
    if (!hasScreen())
        return;
    // Shown once the key or the focus change that committed the text is over.
    QPointer<QWidget> self(box);
    QTimer::singleShot(0, box, [self, message] {
        if (!self)
            return;
        QWidget* w = self->window();
        QMessageBox::warning(w, w ? w->windowTitle() : QString(), message);
    });
}

} // namespace widgets
