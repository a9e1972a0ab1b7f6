#pragma once
// Typing as a Japanese keyboard does, for what QTest::keyClicks cannot send:
// it sends only Latin-1 characters. Full-width characters come as key events
// carrying them (an input method in direct full-width mode, or a keyboard
// layout that gives them) or as the input method's commit after conversion.

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QWidget>
#include <QtTest>

namespace testsupport {

// One key press and release per character, the character as the key's text.
inline void typeKeys(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, char(c.unicode()));
            continue;
        }
        const auto key = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, w, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, key, QString(c), Qt::NoModifier);
    }
}

// The input method's commit of a converted text. False when the widget does
// not take the input method (a real one would commit nothing to it).
inline bool commitText(QWidget* w, const QString& text)
{
    if (!w->testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
    return true;
}

} // namespace testsupport
