#pragma once
// The colour and font choices of the memo boxes.
//
// The font choice offers face, size, styles and text colour together: a
// QFontDialog for the font with a colour button beneath it (QColorDialog).
// Colours travel as colour codes (common/colorcode.h), so a system colour that
// the user does not change stays a system colour.
//
// Both choices return true when the user accepted; a cancelled choice returns
// false and leaves the values as they were given. Tests install a chooser
// (setFontChooser / setColorChooser) that answers instead of the dialogs.

#include <QDialog>
#include <QFont>
#include <QString>
#include <functional>

class QCheckBox;
class QFontDialog;
class QPushButton;

struct FontChoice {
    QString family;
    double size = 11;
    bool bold = false;
    bool italic = false;
    bool strikeout = false;
    bool underline = false;
    qint32 color = 0; // text colour code

    QFont font() const;
    bool operator==(const FontChoice&) const = default;
};

// Shows the font choice modally, started on choice; on OK writes the user's
// choice into it.
bool chooseFont(QWidget* parent, FontChoice& choice);
// Shows the colour choice modally, started on the colour of code; on OK writes
// the chosen plain colour's code into it.
bool chooseColor(QWidget* parent, qint32& code);

using FontChooser = std::function<bool(QWidget* parent, FontChoice& choice)>;
using ColorChooser = std::function<bool(QWidget* parent, qint32& code)>;
// Install a test chooser; an empty one restores the dialog. Returns the one before.
FontChooser setFontChooser(FontChooser chooser);
ColorChooser setColorChooser(ColorChooser chooser);

// The font dialog of ours (objectName "dlgFontChoice"): the font part
// ("fontDialog"), bold and italic boxes ("chkBold", "chkItalic": the Japanese
// fonts come in one style only, so the font part cannot offer them) and the
// colour button ("cmdColor") above OK and Cancel. Enter takes the choice and
// Esc cancels wherever the focus is, the font part's lists included; the
// dialog closes either way.
class FontChoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit FontChoiceDialog(const FontChoice& start, QWidget* parent = nullptr);

    FontChoice choice() const;
    QFontDialog* fontDialog() const { return m_font; }
    // Sets the text colour as the colour button would.
    void setColorCode(qint32 code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cmdColor_Click();
    void showColor();

    FontChoice m_start;
    QFont m_initial; // the font the dialog showed at its start
    qint32 m_color = 0;
    QFontDialog* m_font = nullptr;
    QPushButton* m_cmdColor = nullptr;
    QCheckBox* m_chkBold = nullptr;
    QCheckBox* m_chkItalic = nullptr;
};
