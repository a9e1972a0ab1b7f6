/*
 * Gives each combo box entry two texts, the one-line form as its item text and the stored form
 * under kStoredTextRole, and reads a choice back by index. currentStoredText finds the index
 * through currentChoice and passes it to storedText. fitPopup measures the item texts present at
 * the call, so entries added later are neither measured nor given tips until it runs again.
 */
#include "platform/widgets/storedlist.h"

#include "platform/text/characters.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

#include <algorithm>

namespace widgets {

namespace {

const char* const kTipsOn = kStoredListTips;

// The width the closed box shows its text in.
int shownWidth(const QComboBox* box)
{
    if (box->lineEdit())
        return box->lineEdit()->contentsRect().width() - 4;
    // Without a line edit the text's rectangle is known only to the style, which is asked for it.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width() - 4;
}

// The closed box's tip: its whole line while the box cuts it, unless the
// window gives the box a tip of its own.
class CurrentTip : public QObject {
public:
    explicit CurrentTip(QComboBox* box)
        : QObject(box)
        , m_box(box)
    {
    }

protected:
    // Returning true ends the event here, so the box's own tip handling never sees it; other
    // events pass on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !m_box->toolTip().isEmpty())
            return QObject::eventFilter(watched, event);
        const QString line = m_box->currentText();
        if (m_box->fontMetrics().horizontalAdvance(line) <= shownWidth(m_box))
            return QObject::eventFilter(watched, event);
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), line, m_box);
        return true;
    }

private:
    QComboBox* m_box;
};

} // namespace

void addStoredItem(QComboBox* box, const QString& stored, const QVariant& data)
{
    box->addItem(text::asOneLine(stored), data);
    box->setItemData(box->count() - 1, stored, kStoredTextRole);
}

QString storedText(const QComboBox* box, int index)
{
    if (index < 0 || index >= box->count())
        return QString();
    // Tests for a missing role, not for empty text, so an entry stored as empty stays empty.
    const QVariant stored = box->itemData(index, kStoredTextRole);
    return stored.isValid() ? stored.toString() : box->itemText(index);
}

int currentChoice(const QComboBox* box)
{
    if (!box->isEditable())
        return box->currentIndex();
    const QString shown = box->currentText();
    // The current index goes first because lines can repeat: with entries 1 and 3 alike and 3
    // current, findText alone would give 1.
    if (box->currentIndex() >= 0 && box->itemText(box->currentIndex()) == shown)
        return box->currentIndex();
    return box->findText(shown, Qt::MatchExactly);
}

QString currentStoredText(const QComboBox* box)
{
    const int at = currentChoice(box);
    // A fixed box with no choice passes -1 on and gets an empty string.
    if (at >= 0 || !box->isEditable())
        return storedText(box, at);
    return box->currentText();
}

void fitPopup(QComboBox* box)
{
    QAbstractItemView* view = box->view();
    const QFontMetrics fm(view->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(box->itemText(i)));
    // The entry's margins, the list's frame and a scroll bar.
    const int extra = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2 * view->frameWidth() + 12
                      + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() : 1 << 16;
    const int width = std::min(widest + extra, most);
    // The box's own width wins even over the screen limit.
    view->setMinimumWidth(std::max(width, box->width()));
    for (int i = 0; i < box->count(); ++i) {
        const QString line = box->itemText(i);
        // With extra 40 and width 1920, a line of 1880 fits and one of 1881 gets a tip. The empty
        // QVariant clears a tip left by an earlier call.
        box->setItemData(i, fm.horizontalAdvance(line) + extra > width ? QVariant(line) : QVariant(),
                         Qt::ToolTipRole);
    }
    // Later calls skip this, or each would add another filter.
    if (!box->property(kTipsOn).toBool()) {
        box->setProperty(kTipsOn, true);
        auto* tip = new CurrentTip(box);
        box->installEventFilter(tip);
        if (box->lineEdit())
            box->lineEdit()->installEventFilter(tip);
    }
}

} // namespace widgets
