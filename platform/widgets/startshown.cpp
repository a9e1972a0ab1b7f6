#include "platform/widgets/startshown.h"

#include "platform/text/characters.h"
#include "platform/widgets/storedlist.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QVariant>

namespace widgets {

namespace {

// Watches one box: whether the change now reported was typed.
class BoxWatch : public QObject {
public:
    explicit BoxWatch(QLineEdit* box) : QObject(box), m_box(box)
    {
        connect(box, &QLineEdit::textEdited, this, [this] { m_typed = true; });
        connect(box, &QLineEdit::textChanged, this, [this] {
            // textEdited comes before textChanged for what was typed.
            const bool typed = m_typed;
            m_typed = false;
            if (!typed)
                programSet();
        });
    }

    void programSet()
    {
        // A box with a completer (an editable combo box) being typed in is
        // left to it: its inline completion sets the text and selects the
        // part it completed.
        if (!m_box->hasFocus()) {
            m_box->home(false);
        } else if (!m_box->completer() && !showsWhole(m_box)) {
            const int n = int(m_box->text().size());
            m_box->setSelection(n, -n);
        }
    }

private:
    QLineEdit* m_box;
    bool m_typed = false;
};

// Spin boxes and date-time boxes place their caret themselves, and a grid's
// cell editor opens with its text selected for typing over.
bool ownCaret(const QLineEdit* box)
{
    if (qobject_cast<const QAbstractSpinBox*>(box->parentWidget()))
        return true;
    for (const QWidget* w = box->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w))
            return true;
    return false;
}

void watch(QLineEdit* box)
{
    if (ownCaret(box))
        return;
    static const char* const kWatched = "korvoStartShown";
    if (box->property(kWatched).toBool())
        return;
    box->setProperty(kWatched, true);
    new BoxWatch(box);
}

// A tip of the whole text for a box that cannot show it whole, unless the
// window gave the box a tip of its own (a password is never shown). The line
// of a combo box is left to the combo box (below, and storedlist.h).
bool wholeTip(QLineEdit* box, QHelpEvent* event)
{
    if (!box->toolTip().isEmpty() || box->echoMode() != QLineEdit::Normal || showsWhole(box)
        || qobject_cast<QComboBox*>(box->parentWidget()))
        return false;
    QToolTip::showText(event->globalPos(), text::asOneLine(box->displayText()), box);
    event->accept();
    return true;
}

void selectFromEnd(QLineEdit* line)
{
    const int n = int(line->text().size());
    line->setSelection(n, -n);
}

// The line of an editable combo box after a choice (from its list, by key or
// by the program): its start in sight; while the combo box has the focus, the
// whole text selected from its end to its start, so that typing replaces it.
class ComboWatch : public QObject {
public:
    explicit ComboWatch(QComboBox* combo) : QObject(combo), m_combo(combo)
    {
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            showChoice();
            // The list that closes on a choice may move the caret again.
            QTimer::singleShot(0, this, [this] { showChoice(); });
        });
    }

    void showChoice()
    {
        QLineEdit* line = m_combo->isEditable() ? m_combo->lineEdit() : nullptr;
        if (!line || line->text().isEmpty() || line->text() != m_combo->itemText(m_combo->currentIndex()))
            return;
        if (!m_combo->hasFocus())
            line->home(false);
        else if (!showsWhole(line))
            selectFromEnd(line);
    }

private:
    QComboBox* m_combo;
};

// An editable combo box takes the focus for its line and hands the line its
// focus events itself, so they reach the application's filter as the combo
// box's: Tab arriving selects the whole text from its end, and leaving shows
// its start, as for every box. Its tip: the whole line while the box cuts it,
// unless the window gave the box a tip or its list gives one (storedlist.h).
bool comboEvent(QComboBox* combo, QEvent* event)
{
    static const char* const kWatched = "korvoStartShownCombo";
    QLineEdit* line = combo->isEditable() ? combo->lineEdit() : nullptr;
    switch (event->type()) {
    case QEvent::Polish:
        if (!combo->property(kWatched).toBool()) {
            combo->setProperty(kWatched, true);
            new ComboWatch(combo);
        }
        break;
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!line || (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason
                      && reason != Qt::ShortcutFocusReason))
            break;
        QTimer::singleShot(0, line, [l = QPointer<QLineEdit>(line)] {
            if (!l || !l->hasFocus() || l->text().isEmpty() || l->selectedText() != l->text()
                || l->cursorPosition() != int(l->text().size()) || showsWhole(l))
                return;
            selectFromEnd(l);
        });
        break;
    }
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (line && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !showsWhole(line))
            line->home(false);
        break;
    }
    case QEvent::ToolTip:
        if (line && combo->toolTip().isEmpty() && !combo->property(kStoredListTips).toBool()
            && !showsWhole(line)) {
            auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), text::asOneLine(line->text()), combo);
            help->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

class StartShown : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::ToolTip)
            return false;
        if (auto* combo = qobject_cast<QComboBox*>(watched))
            return comboEvent(combo, event);
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (!box || ownCaret(box))
            return false;
        switch (type) {
        case QEvent::ToolTip:
            return wholeTip(box, static_cast<QHelpEvent*>(event));
        case QEvent::Polish:
            // A text set before the box was first shown.
            watch(box);
            if (!box->hasFocus() && !box->hasSelectedText())
                box->home(false);
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
                break;
            // The box selects its text as the focus arrives, the caret at its
            // end: once it has, the selection runs to the start.
            QTimer::singleShot(0, box, [b = QPointer<QLineEdit>(box)] {
                if (!b || !b->hasFocus() || b->text().isEmpty() || b->selectedText() != b->text()
                    || b->cursorPosition() != int(b->text().size()) || showsWhole(b))
                    return;
                const int n = int(b->text().size());
                b->setSelection(n, -n);
            });
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                break;
            if (!showsWhole(box))
                box->home(false);
            break;
        }
        default:
            break;
        }
        return false;
    }
};

} // namespace

bool showsWhole(const QLineEdit* box)
{
    const QString text = box->displayText();
    if (text.isEmpty())
        return true;
    const int frame = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
    const QMargins margins = box->textMargins();
    // QLineEdit keeps 2 pixels free on either side of its text.
    const int room = box->contentsRect().width() - 2 * frame - margins.left() - margins.right() - 4;
    return box->fontMetrics().horizontalAdvance(text) < room;
}

ShownKept::ShownKept(QLineEdit* box)
    : m_line(box)
    , m_text(box->displayText())
    , m_cursor(box->cursorPosition())
{
    m_anchor = m_cursor;
    if (box->hasSelectedText())
        m_anchor = m_cursor == box->selectionStart() ? box->selectionEnd() : box->selectionStart();
}

ShownKept::ShownKept(QPlainTextEdit* box)
    : m_area(box)
    , m_text(box->toPlainText())
    , m_anchor(box->textCursor().anchor())
    , m_cursor(box->textCursor().position())
    , m_across(box->horizontalScrollBar()->value())
    , m_down(box->verticalScrollBar()->value())
{
}

ShownKept::~ShownKept()
{
    // QLineEdit scrolls its text to the caret only as it paints: the caret
    // put back before then leaves the view where it was.
    if (m_line && m_line->displayText() == m_text) {
        if (!m_line->hasFocus())
            m_line->home(false);
        else if (m_anchor != m_cursor)
            m_line->setSelection(m_anchor, m_cursor - m_anchor);
        else
            m_line->setCursorPosition(m_cursor);
    }
    if (m_area && m_area->hasFocus() && m_area->toPlainText() == m_text) {
        QTextCursor c = m_area->textCursor();
        c.setPosition(m_anchor);
        c.setPosition(m_cursor, QTextCursor::KeepAnchor);
        m_area->setTextCursor(c);
        m_area->horizontalScrollBar()->setValue(m_across);
        m_area->verticalScrollBar()->setValue(m_down);
    }
}

void installStartShown()
{
    static QPointer<StartShown> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new StartShown(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace widgets

namespace {

void installStartShownOnStart()
{
    widgets::installStartShown();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installStartShownOnStart)
