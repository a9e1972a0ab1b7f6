#pragma once
// The masked box of the old windows: a fixed pattern of places in Qt's input
// mask syntax ("999-9999", "99:99", "#############"), each empty place shown by
// the prompt character given after ";" ("999-9999;_" shows "___-____").
//
// The caret: when the box takes the focus (by Tab, by the window opening with
// the box first, by the program) it goes to the first empty place, or to the
// start when every place is filled, so that what is typed at once is taken.
// A click behind the last filled place also puts it on the first empty place
// after the filled ones, and so does a character typed with the caret there;
// a click on a filled place leaves it where it landed.
//
// value() is what the places hold: the text with the prompts left out, and
// the empty (not null) text when no place is filled (a bare "-" or ":" is no
// value).

#include <QLineEdit>
#include <QVector>

namespace widgets {

class MaskBox : public QLineEdit {
    Q_OBJECT

public:
    explicit MaskBox(QWidget* parent = nullptr);
    MaskBox(const QString& mask, QWidget* parent = nullptr);

    // Sets the mask (QLineEdit::setInputMask through here, so that the box
    // knows its places).
    void setMask(const QString& mask);
    QString value() const;
    // The position of the first empty place; -1 when every place is filled.
    int firstEmptyPlace() const;

signals:
    // The focus moving into or out of the box (not for the box's own pop-up
    // menu).
    void gotFocus();
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void settleCaret();
    bool isEmptyPlace(const QString& shown, int pos) const;
    QVector<bool> m_places;   // per position of the shown text: a place (not a separator)
    QChar m_blank = QLatin1Char(' ');
};

} // namespace widgets
