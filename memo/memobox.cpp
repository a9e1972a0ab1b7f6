#include "memo/memobox.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "common/msgbox.h"
#include "memo/fontchoice.h"
#include "platform/widgets/entry.h"
#include "reports/dtrMemo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

struct LogName {
    const char* code;
    const char* name;
};

// Codes and log names of the procedures, per owning window.
struct Names {
    LogName color, font, print, clear;
};

const Names kMainNames{{"4000", "frmMain.fncCmdShowColor"},
                       {"4001", "frmMain.fncCmdShowFont"},
                       {"4002", "frmMain.fncCmdMemoPrn"},
                       {"4003", "frmMain.fncCmdMemoClr"}};
const Names kDialogNames{{"5902", "frmMemo.fncCmdShowColor"},
                         {"5903", "frmMemo.fncCmdShowFont"},
                         {"5904", "frmMemo.fncCmdMemoPrn"},
                         {"5905", "frmMemo.fncCmdMemoClr"}};

void logFailure(const LogName& where, const std::exception& e)
{
    GfncErrLog(QString::fromLatin1(where.code), QString::fromLatin1(where.name), 1, {QString::fromUtf8(e.what())});
}

// Runs a procedure under its failure handler: a throw is logged and gives 0.
template <typename F>
int guarded(const LogName& where, F f)
{
    try {
        return f();
    } catch (const std::exception& e) {
        logFailure(where, e);
        return 0;
    }
}

// Sets a flag for the lifetime of the object, restoring what it was.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};


QFont fontOf(const MemoRec& rec)
{
    FontChoice c{rec.fname, rec.fsize, rec.fbold, rec.fitalic, rec.fstrikethru, rec.funderline, rec.fcolor};
    return c.font();
}

} // namespace

MemoBox::MemoBox(QTextEdit* box, Owner owner, QObject* parent)
    : MemoBox(static_cast<QAbstractScrollArea*>(box), box->document(), owner, parent)
{
    m_edit = box;
    box->setAcceptRichText(false);
    // Tab moves on to the next control, as in every other box; a tab is
    // typed with Ctrl+Tab (the event filter).
    box->setTabChangesFocus(true);
    applyLook();
}

MemoBox::MemoBox(QPlainTextEdit* box, Owner owner, QObject* parent)
    : MemoBox(static_cast<QAbstractScrollArea*>(box), box->document(), owner, parent)
{
    m_plain = box;
    box->setTabChangesFocus(true);
    applyLook();
}

MemoBox::MemoBox(QAbstractScrollArea* box, QTextDocument* doc, Owner owner, QObject* parent)
    : QObject(parent ? parent : box), m_box(box), m_doc(doc), m_owner(owner)
{
    connect(doc, &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (m_filling || (removed == 0 && added == 0))
            return;
        limitLength(position, added);
        txtMemo_Change();
    });
    box->installEventFilter(this);
    watchWindow();
    if (mainWindow() && QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { saveIfChanged(); });
}

MemoBox::~MemoBox() = default;

QWidget* MemoBox::widget() const
{
    return m_box;
}

QString MemoBox::text() const
{
    return m_doc->toPlainText();
}

void MemoBox::setText(const QString& text)
{
    FlagScope filling(m_filling);
    if (m_edit)
        m_edit->setPlainText(text);
    else if (m_plain)
        m_plain->setPlainText(text);
}

MemoRec MemoBox::content() const
{
    MemoRec rec = m_look;
    rec.memo = text();
    return rec;
}

void MemoBox::setContent(const MemoRec& rec)
{
    m_look = rec;
    m_look.memo.clear();
    setText(rec.memo);
    applyLook();
}

void MemoBox::applyLook()
{
    if (!m_box)
        return;
    FlagScope filling(m_filling);
    const QFont font = fontOf(m_look);
    m_box->setFont(font);
    m_doc->setDefaultFont(font);
    QPalette pal = m_box->palette();
    const QColor text = colorcode::toColor(m_look.fcolor);
    const QColor base = colorcode::toColor(m_look.bcolr);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::Base, base);
    }
    m_box->setPalette(pal);
}

int MemoBox::load(const QDate& day)
{
    // A box that holds no day's memo yet has nothing to save.
    if (mainWindow() && m_day.isValid() && saveIfChanged() != -1)
        return 0; // the typed text stays in the box, for its own day
    MemoRec rec;
    if (GfncSetDatabaseToMemo(rec, day) != -1)
        return 0;
    setContent(rec);
    m_base = rec;
    m_day = day;
    m_changed = false;
    return -1;
}

int MemoBox::refresh()
{
    if (!m_day.isValid() || m_changed || m_saving || (m_box && m_box->hasFocus()))
        return -1;
    MemoRec rec;
    if (GfncSetDatabaseToMemo(rec, m_day) != -1)
        return 0;
    if (!(rec == m_base)) {
        setContent(rec);
        m_base = rec;
    }
    return -1;
}

int MemoBox::save()
{
    return saveFor(m_day);
}

int MemoBox::saveIfChanged()
{
    return m_changed ? save() : -1;
}

int MemoBox::saveFor(const QDate& day)
{
    if (m_saving)
        return 0; // a save is under way (its failure box is showing)
    FlagScope saving(m_saving);
    const MemoRec before = content();
    // A box saved for a day it was not filled for has no row of that day as its base.
    const MemoRec base = day == m_day ? m_base : MemoRec{};
    MemoRec saved;
    MemoRec stored;
    bool bothChanged = false;
    const int result = GfncSetMemoToDatabase(before, day, base, &saved, &bothChanged, &stored);
    if (result == kMemoTooLong) {
        // Merged with another desk's lines the memo is longer than it holds
        // (the desk has been told by how much). The box shows the merged memo
        // of both desks, unsaved and changed, against the row as stored now:
        // cutting what the box named makes the next save store it.
        if (content() == before && day == m_day) {
            setContent(saved);
            m_base = stored;
        }
        m_changed = true;
        return result;
    }
    // Not saved (a failure): the box keeps what was typed, for the desk to
    // save again.
    if (result != -1)
        return result;
    if (day == m_day)
        m_base = saved;
    // Text typed while the save ran is not marked saved, nor replaced.
    if (content() == before) {
        if (!(saved == before))
            setContent(saved);  // what another desk saved meanwhile, merged in
        m_changed = false;
    }
    if (bothChanged)
        msgbox::show(QStringLiteral("このメモは他の端末でも同じ行が変更されていました。\r"
                                    "両方の内容を残しましたので、確認してください。"),
                     48);
    return -1;
}

int MemoBox::fncCmdShowColor()
{
    const LogName& where = mainWindow() ? kMainNames.color : kDialogNames.color;
    return guarded(where, [&] {
        qint32 code = m_look.bcolr;
        if (chooseColor(m_box ? m_box->window() : nullptr, code)) {
            m_look.bcolr = code;
            applyLook();
            m_changed = true;
        }
        return mainWindow() ? save() : -1;
    });
}

int MemoBox::fncCmdShowFont()
{
    const LogName& where = mainWindow() ? kMainNames.font : kDialogNames.font;
    return guarded(where, [&] {
        FontChoice c{m_look.fname,       m_look.fsize,      m_look.fbold,  m_look.fitalic,
                     m_look.fstrikethru, m_look.funderline, m_look.fcolor};
        if (chooseFont(m_box ? m_box->window() : nullptr, c)) {
            m_look.fcolor = c.color;
            m_look.fname = c.family;
            m_look.fsize = c.size;
            m_look.fbold = c.bold;
            m_look.fitalic = c.italic;
            m_look.fstrikethru = c.strikeout;
            m_look.funderline = c.underline;
            applyLook();
            m_changed = true;
        }
        return mainWindow() ? save() : -1;
    });
}

int MemoBox::fncCmdMemoPrn()
{
    const LogName& where = mainWindow() ? kMainNames.print : kDialogNames.print;
    return guarded(where, [&] { return dtrMemo::preview(content(), m_box ? m_box->window() : nullptr); });
}

int MemoBox::fncCmdMemoClr()
{
    const LogName& where = mainWindow() ? kMainNames.clear : kDialogNames.clear;
    return guarded(where, [&] {
        setText(QString());
        m_changed = true;
        return mainWindow() ? save() : -1;
    });
}

void MemoBox::txtMemo_Change()
{
    m_changed = true;
}

void MemoBox::txtMemo_LostFocus()
{
    if (mainWindow())
        saveIfChanged();
}

void MemoBox::limitLength(int position, int added)
{
    if (added <= 0)
        return;
    // Positions in the document are those of its plain text (UTF-16 units);
    // the limit counts characters.
    const QString all = text();
    const qsizetype excess = GfncMemoLength(all) - kMemoMaxLength;
    if (excess <= 0)
        return;
    // The end of what was just typed or pasted: where the box's cursor stands
    // after it. The document may report a change wider than the text taken
    // (an input method's text is reported over the whole memo).
    int end = qMin(position + added, int(all.size()));
    const int at = m_edit ? m_edit->textCursor().position() : m_plain ? m_plain->textCursor().position() : -1;
    if (at > position && at <= end)
        end = at;
    // Refuses the end of it, whole characters as the reader sees them (a
    // pair of UTF-16 units, a letter with its marks, an emoji sequence) until
    // the memo fits: what stays is the start of what was entered.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, all);
    int from = end;
    qsizetype cut = 0;
    while (cut < excess && from > position) {
        characters.setPosition(from);
        const int previous = qMax(int(characters.toPreviousBoundary()), position);
        cut += GfncMemoLength(QStringView(all).mid(previous, from - previous));
        from = previous;
    }
    if (from >= end)
        return;
    {
        FlagScope filling(m_filling);
        QTextCursor cursor(m_doc);
        cursor.setPosition(from);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    QApplication::beep();
    if (m_box)
        widgets::tellEntryRefusal(m_box, GfncMsgText(kMsgMemoTypedTooLong, {kMemoMaxLength}));
}

void MemoBox::watchWindow()
{
    QWidget* window = m_box ? m_box->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_box)
        m_window->installEventFilter(this);
}

bool MemoBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            // Ctrl+Tab types the tab that Tab no longer does (Tab leaves the
            // box); no shortcut of the window takes it from the box.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier)
                break;
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                auto typeTab = [](auto* box) {
                    if (box->isReadOnly())
                        return;
                    QTextCursor cursor = box->textCursor();
                    cursor.insertText(QStringLiteral("\t"));
                    box->setTextCursor(cursor);
                };
                if (m_edit)
                    typeTab(m_edit);
                else if (m_plain)
                    typeTab(m_plain);
            }
            return true;
        }
        case QEvent::FocusOut:
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                txtMemo_LostFocus();
            break;
        case QEvent::ParentChange:
        case QEvent::Show:
            watchWindow();
            break;
        default:
            break;
        }
    } else if (watched == m_window && mainWindow()) {
        if (event->type() == QEvent::Close) {
            // A memo too long to store keeps its window open, and its text,
            // for the desk to shorten (the box has said so).
            if (saveIfChanged() == kMemoTooLong) {
                event->ignore();
                return true;
            }
        } else if (event->type() == QEvent::Hide) {
            saveIfChanged();
        }
    }
    return QObject::eventFilter(watched, event);
}
