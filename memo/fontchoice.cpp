/*
 * Lets the user pick a font or a text colour, either through an installed chooser or through a
 * modal dialog. chooseFont() and chooseColor() ask the function-local chooser first and open the
 * dialog when it is empty; the caller's value is written after the dialog was accepted.
 * FontChoiceDialog embeds a QFontDialog and adds style boxes and a colour button, and choice()
 * merges these with the values the dialog started from, so that untouched values come back
 * unchanged.
 */
#include "memo/fontchoice.h"

#include "common/colorcode.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Returned by reference, so setFontChooser() can replace the stored function in place. It starts
// empty, which means the dialog is used.
FontChooser& fontChooser()
{
    static FontChooser chooser;
    return chooser;
}

ColorChooser& colorChooser()
{
    static ColorChooser chooser;
    return chooser;
}

} // namespace

QFont FontChoice::font() const
{
    QFont f(family);
    // QFont takes point sizes above zero; for zero or less the font keeps its default size.
    if (size > 0)
        f.setPointSizeF(size);
    f.setBold(bold);
    f.setItalic(italic);
    f.setStrikeOut(strikeout);
    f.setUnderline(underline);
    return f;
}

bool chooseFont(QWidget* parent, FontChoice& choice)
{
    // An installed chooser works on the caller's choice directly, and its result is returned as it
    // is.
    if (const FontChooser& chooser = fontChooser())
        return chooser(parent, choice);
    FontChoiceDialog dialog(choice, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice = dialog.choice();
    return true;
}

bool chooseColor(QWidget* parent, qint32& code)
{
    if (const ColorChooser& chooser = colorChooser())
        return chooser(parent, code);
    QColorDialog dialog(colorcode::toColor(code), parent);
    dialog.setObjectName(QStringLiteral("dlgColorChoice"));
    dialog.setWindowTitle(QStringLiteral("色の設定"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return false;
    // A cancelled dialog never gets here, so a system colour code is replaced by a plain one after
    // an accepted choice and not before.
    code = colorcode::fromColor(chosen);
    return true;
}

FontChooser setFontChooser(FontChooser chooser)
{
    // After the swap the parameter holds the former chooser, which the caller can hand back later
    // to restore it.
    std::swap(fontChooser(), chooser);
    return chooser;
}

ColorChooser setColorChooser(ColorChooser chooser)
{
    std::swap(colorChooser(), chooser);
    return chooser;
}

// The start values are kept whole in m_start, as choice() falls back on them. The colour has its
// own member because the font part does not offer it.
FontChoiceDialog::FontChoiceDialog(const FontChoice& start, QWidget* parent)
    : QDialog(parent), m_start(start), m_color(start.color)
{
    setObjectName(QStringLiteral("dlgFontChoice"));
    setWindowTitle(QStringLiteral("フォント"));

    m_font = new QFontDialog(this);
    m_font->setObjectName(QStringLiteral("fontDialog"));
    // A QFontDialog is a window by itself; as a plain widget it can sit in the layout below. It
    // also needs Qt's own drawing, since a native dialog cannot be embedded, and no buttons, since
    // OK and Cancel are added here.
    m_font->setWindowFlags(Qt::Widget);
    m_font->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // The dialog lists installed faces: start on the face a Windows name stands for.
    QFont shown = start.font();
    // QFontInfo gives the family the system really uses for the requested name.
    shown.setFamily(QFontInfo(shown).family());
    m_font->setCurrentFont(shown);
    // Read back from the dialog instead of copied from shown: if the dialog settles on another
    // face or size, choice() must not take that difference for a change by the user.
    m_initial = m_font->currentFont();
    // The font part is a dialog of its own: Enter in its lists and Esc anywhere
    // in it end that inner dialog, which hides it and would leave ours open and
    // empty. Its end ends ours instead, and Enter in its boxes takes the choice.
    connect(m_font, &QDialog::finished, this, [this](int result) {
        m_font->setVisible(true);
        done(result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected);
    });
    m_font->installEventFilter(this);

    m_chkBold = new QCheckBox(QStringLiteral("太字(&O)"), this);
    m_chkBold->setObjectName(QStringLiteral("chkBold"));
    m_chkBold->setChecked(start.bold);
    m_chkItalic = new QCheckBox(QStringLiteral("斜体(&I)"), this);
    m_chkItalic->setObjectName(QStringLiteral("chkItalic"));
    m_chkItalic->setChecked(start.italic);

    auto* colorLabel = new QLabel(QStringLiteral("色(&C):"), this);
    m_cmdColor = new QPushButton(this);
    m_cmdColor->setObjectName(QStringLiteral("cmdColor"));
    m_cmdColor->setIconSize(QSize(48, 16));
    // The button has no caption, so its shortcut key comes from the label through the buddy link.
    colorLabel->setBuddy(m_cmdColor);
    connect(m_cmdColor, &QPushButton::clicked, this, &FontChoiceDialog::cmdColor_Click);
    showColor();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(m_chkBold);
    colorRow->addWidget(m_chkItalic);
    colorRow->addSpacing(24);
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(m_cmdColor);
    colorRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_font);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

FontChoice FontChoiceDialog::choice() const
{
    const QFont f = m_font->currentFont();
    // Starts from the given values; the fields below replace them where the dialog has something
    // newer to say.
    FontChoice c = m_start;
    // A face or size the user left alone keeps the name and size it came with:
    // the dialog lists installed faces and whole sizes only.
    if (f.family() != m_initial.family())
        c.family = f.family();
    // With a start size of 9.75, the result stays 9.75 as long as the dialog reports the size it
    // reported at the start, whatever that was.
    if (f.pointSizeF() != m_initial.pointSizeF())
        c.size = f.pointSizeF();
    // A style picked in the font part wins; else the boxes say.
    c.bold = f.bold() != m_initial.bold() ? f.bold() : m_chkBold->isChecked();
    // Started upright, an italic style picked in the font part gives true even with the box clear.
    // With the style left alone, both sides are equal and the box decides.
    c.italic = f.italic() != m_initial.italic() ? f.italic() : m_chkItalic->isChecked();
    c.strikeout = f.strikeOut();
    c.underline = f.underline();
    c.color = m_color;
    return c;
}

bool FontChoiceDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_font && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, so that bit is masked out. Enter with
        // Shift, Ctrl or Alt is passed on as usual.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            accept();
            // Consumes the key, so the inner dialog does not act on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FontChoiceDialog::setColorCode(qint32 code)
{
    m_color = code;
    showColor();
}

void FontChoiceDialog::cmdColor_Click()
{
    // Works on a copy, so m_color and the swatch change together in setColorCode(), and not at all
    // after a cancel.
    qint32 code = m_color;
    if (chooseColor(this, code))
        setColorCode(code);
}

void FontChoiceDialog::showColor()
{
    QPixmap swatch(m_cmdColor->iconSize());
    swatch.fill(colorcode::toColor(m_color));
    m_cmdColor->setIcon(QIcon(swatch));
}
