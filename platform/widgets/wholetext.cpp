#include "platform/widgets/wholetext.h"

#include "platform/text/characters.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include <algorithm>

namespace widgets {

namespace {

const char* const kLine = "korvoStoredLine";
const char* const kStored = "korvoStoredText";
const char* const kShown = "korvoStoredShown";

// The room a label has for its text on one line: its contents less its
// margin, the indent QLabel keeps beside a frame and as much again on the
// other side, and a pixel either side, so that the text stays clear of the
// frame.
int labelRoom(const QLabel* label)
{
    const int indent = label->indent() >= 0                 ? label->indent()
                       : label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
    return label->contentsRect().width() - 2 * label->margin() - 2 * indent - 2;
}

// Fits a label's line to its width again when the width or the font changes.
class LabelFit : public QObject {
public:
    explicit LabelFit(QLabel* label) : QObject(label), m_label(label) { label->installEventFilter(this); }

    void fit()
    {
        const QString line = m_label->property(kLine).toString();
        const int room = labelRoom(m_label);
        const QFontMetrics fm(m_label->font());
        const bool whole = fm.horizontalAdvance(line) <= room;
        const QString shown = whole ? line : fm.elidedText(line, Qt::ElideRight, std::max(room, 0));
        if (m_label->text() != shown)
            m_label->setText(shown);
        const QString tip = whole ? QString() : line;
        if (m_label->toolTip() != tip)
            m_label->setToolTip(tip);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_label
            && (type == QEvent::Resize || type == QEvent::FontChange || type == QEvent::StyleChange))
            fit();
        return false;
    }

private:
    QLabel* m_label;
};

} // namespace

void setStoredText(QLabel* label, const QString& stored)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setProperty(kLine, text::asOneLine(stored));
    LabelFit* fit = nullptr;
    for (QObject* child : label->children())
        if ((fit = dynamic_cast<LabelFit*>(child)))
            break;
    if (!fit)
        fit = new LabelFit(label);
    fit->fit();
}

QString storedLine(const QLabel* label)
{
    const QVariant line = label->property(kLine);
    return line.isValid() ? line.toString() : label->text();
}

bool showsWhole(const QLabel* label)
{
    return label->fontMetrics().horizontalAdvance(storedLine(label)) <= labelRoom(label)
           && label->text() == storedLine(label);
}

int labelWidthFor(const QLabel* label, const QString& text)
{
    return QFontMetrics(label->font()).horizontalAdvance(text) + label->width() - labelRoom(label);
}

void setStoredText(QLineEdit* box, const QString& stored)
{
    const QString shown = text::asOneLine(stored);
    box->setProperty(kStored, stored);
    box->setProperty(kShown, shown);
    // The program's text as it is: a text box or masked box neither filters
    // nor cuts it.
    if (auto* t = qobject_cast<TextBox*>(box))
        t->setText(shown);
    else if (auto* m = qobject_cast<MaskBox*>(box))
        m->setText(shown);
    else
        box->setText(shown);
}

QString storedText(const QLineEdit* box)
{
    const QVariant shown = box->property(kShown);
    if (shown.isValid() && box->text() == shown.toString())
        return box->property(kStored).toString();
    return box->text();
}

QString widestName(int count)
{
    // A kanji is as wide as any character of a name in the windows' fonts.
    return QString(std::max(count, 0), QChar(0x6F22));   // 漢
}

QString widestDigits(const QWidget* w, int count)
{
    const QFontMetrics fm(w->font());
    QChar widest = QLatin1Char('0');
    for (char16_t d = u'0'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest))
            widest = QChar(d);
    return QString(std::max(count, 0), widest);
}

void widenTo(QWidget* w, int width, int right)
{
    const int most = right - w->x() + 1;
    w->resize(std::max(w->width(), std::min(width, most)), w->height());
}

} // namespace widgets
