// The entry guard: every way of pressing a window's button takes the text
// typed in the focused box first, with the box's own check, and a refused text
// stops the press.

#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/maskbox.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace widgets;

class TestEntry : public QObject {
    Q_OBJECT

private slots:
    void pressTakesTypedText_data();
    void pressTakesTypedText();
    void refusedAfterClickStaysRefused();
    void gridEditorTakenFirst_data();
    void gridEditorTakenFirst();
};

namespace {

// A window with a date box, a postal-code box that refuses a half-typed code,
// a grid whose cell (1, 1) takes a time, a default button "保存(&S)" and a
// tool button that takes no focus. Each button notes what the boxes held when
// it acted.
struct Window {
    QDialog dlg;
    DateBox* date;
    MaskBox* postal;
    QLineEdit* other;
    Grid* grid;
    QPushButton* save;
    QToolButton* tool;
    QList<QDate> savedDates;
    QStringList savedCodes;
    QStringList savedTimes;

    Window()
    {
        auto* layout = new QVBoxLayout(&dlg);
        date = new DateBox(&dlg);
        postal = new MaskBox(QStringLiteral("999-9999;_"), &dlg);
        postal->setEntryCheck([](const QString& v) {
            return v.isEmpty() || v.size() == 8 ? QString() : QStringLiteral("郵便番号が正しくありません。");
        });
        other = new QLineEdit(&dlg);
        grid = new Grid(&dlg);
        grid->setColCount(2);
        grid->setRowCount(2);
        grid->setCellType(1, 1, 1, 1, CellType::Time);
        grid->setText(1, 1, QStringLiteral("12:00"));
        grid->setEditable(true);
        save = new QPushButton(QStringLiteral("保存(&S)"), &dlg);
        save->setDefault(true);
        tool = new QToolButton(&dlg);
        tool->setFocusPolicy(Qt::NoFocus);
        for (QWidget* w : std::initializer_list<QWidget*>{date, postal, other, grid, save, tool})
            layout->addWidget(w);
        auto note = [this] {
            savedDates << date->date();
            savedCodes << postal->value();
            savedTimes << grid->text(1, 1);
        };
        QObject::connect(save, &QPushButton::clicked, &dlg, note);
        QObject::connect(tool, &QToolButton::clicked, &dlg, note);
    }
    bool open()
    {
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        return QTest::qWaitForWindowActive(&dlg);
    }
    QWidget* typeInto(const QString& box, const QString& text)
    {
        QWidget* target = box == QLatin1String("date") ? static_cast<QWidget*>(date->lineEdit()) : postal;
        target->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return target->hasFocus(); }))
            return nullptr;
        QTest::keyClicks(target, text);
        return target;
    }
};

} // namespace

void TestEntry::pressTakesTypedText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("taken");
    for (const char* way : {"click", "Enter", "Alt+S", "tool button"}) {
        QTest::newRow(qPrintable(QStringLiteral("date, %1").arg(way))) << "date" << "2024/5/3" << way << true;
        QTest::newRow(qPrintable(QStringLiteral("wrong date, %1").arg(way))) << "date" << "2024/13/45" << way << false;
        QTest::newRow(qPrintable(QStringLiteral("half postal code, %1").arg(way))) << "postal" << "160" << way << false;
        QTest::newRow(qPrintable(QStringLiteral("whole postal code, %1").arg(way)))
            << "postal" << "1600023" << way << true;
    }
}

void TestEntry::pressTakesTypedText()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, way);
    QFETCH(bool, taken);
    Window w;
    QVERIFY(w.open());
    QSignalSpy dateRefused(w.date, &DateBox::refused);
    QSignalSpy postalRefused(w.postal, &MaskBox::refused);
    QWidget* typedIn = w.typeInto(box, typed);
    QVERIFY(typedIn);
    if (way == QLatin1String("click"))
        QTest::mouseClick(w.save, Qt::LeftButton);
    else if (way == QLatin1String("Enter"))
        QTest::keyClick(typedIn, Qt::Key_Return);
    else if (way == QLatin1String("Alt+S"))
        QTest::keyClick(typedIn, Qt::Key_S, Qt::AltModifier);
    else
        QTest::mouseClick(w.tool, Qt::LeftButton);
    if (taken) {
        QTRY_COMPARE(w.savedDates.size(), 1);   // Alt+S presses after a short animation
        if (box == QLatin1String("date"))
            QCOMPARE(w.savedDates.first(), QDate(2024, 5, 3));
        else
            QCOMPARE(w.savedCodes.first(), QStringLiteral("160-0023"));
        QCOMPARE(dateRefused.count() + postalRefused.count(), 0);
        return;
    }
    QTest::qWait(250);
    QCOMPARE(w.savedDates.size(), 0);
    QCOMPARE(dateRefused.count() + postalRefused.count(), 1);
    // The text stays in its box, which has the focus for correction.
    QTRY_VERIFY(typedIn->hasFocus());
    if (box == QLatin1String("date")) {
        QCOMPARE(w.date->text(), typed);
        QVERIFY(w.date->isEmpty());
    } else {
        QCOMPARE(w.postal->value(), QStringLiteral("160-"));
    }
}

// The click that moved the focus out of the box had the text refused; a
// second click, the text still uncorrected, acts no more than the first, and
// once corrected the button acts.
void TestEntry::refusedAfterClickStaysRefused()
{
    Window w;
    QVERIFY(w.open());
    QSignalSpy refused(w.date, &DateBox::refused);
    QVERIFY(w.typeInto(QStringLiteral("date"), QStringLiteral("R6/2/30")));
    QTest::mouseClick(w.save, Qt::LeftButton);
    QTRY_VERIFY(w.date->lineEdit()->hasFocus());
    QTest::mouseClick(w.save, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(w.savedDates.size(), 0);
    QVERIFY(refused.count() >= 2);
    QTRY_VERIFY(w.date->lineEdit()->hasFocus());
    w.date->lineEdit()->selectAll();
    QTest::keyClicks(w.date->lineEdit(), QStringLiteral("R6/2/29"));
    QTest::mouseClick(w.save, Qt::LeftButton);
    QTRY_COMPARE(w.savedDates.size(), 1);
    QCOMPARE(w.savedDates.first(), QDate(2024, 2, 29));
}

// A time typed into a grid cell, its editor still open: every press takes it
// first. A time is written into its cell before the button acts; a wrong
// one is refused (entryRefused), the cell keeps its value and is the active
// cell, and the button does not act. Enter ends the edit and presses no
// button.
void TestEntry::gridEditorTakenFirst_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("cell");      // the cell afterwards
    QTest::addColumn<bool>("pressed");      // the button acted
    for (const char* way : {"click", "Alt+S", "tool button", "Enter"}) {
        const bool presses = QByteArray(way) != "Enter";
        QTest::newRow(qPrintable(QStringLiteral("time, %1").arg(way))) << "9:5" << way << "09:05" << presses;
        QTest::newRow(qPrintable(QStringLiteral("no time, %1").arg(way))) << "24:00" << way << "12:00" << false;
    }
}

void TestEntry::gridEditorTakenFirst()
{
    QFETCH(QString, typed);
    QFETCH(QString, way);
    QFETCH(QString, cell);
    QFETCH(bool, pressed);
    Window w;
    QVERIFY(w.open());
    QSignalSpy refused(w.grid, &Grid::entryRefused);
    QVERIFY(w.grid->setActiveCell(1, 1));
    w.grid->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.grid->hasFocus());
    QTest::keyClick(w.grid, Qt::Key_F2);
    QVERIFY(w.grid->isEditing());
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != w.grid);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, typed);
    if (way == QLatin1String("click"))
        QTest::mouseClick(w.save, Qt::LeftButton);
    else if (way == QLatin1String("Enter"))
        QTest::keyClick(editor, Qt::Key_Return);
    else if (way == QLatin1String("Alt+S"))
        QTest::keyClick(editor, Qt::Key_S, Qt::AltModifier);
    else
        QTest::mouseClick(w.tool, Qt::LeftButton);
    if (pressed) {
        QTRY_COMPARE(w.savedTimes.size(), 1);   // Alt+S presses after a short animation
        QCOMPARE(w.savedTimes.first(), cell);
        QCOMPARE(refused.count(), 0);
        return;
    }
    QTest::qWait(250);
    QCOMPARE(w.savedTimes.size(), 0);
    QCOMPARE(w.grid->text(1, 1), cell);
    QCOMPARE(refused.count(), cell == QLatin1String("12:00") ? 1 : 0);
    if (refused.count()) {
        QCOMPARE(refused.first().value(2).toString(), typed);
        QVERIFY(!w.grid->isEditing());
        QCOMPARE(w.grid->activeCol(), 1);
        QCOMPARE(w.grid->activeRow(), 1);
    }
}

std::unique_ptr<QObject> makeEntryTests()
{
    return std::make_unique<TestEntry>();
}

#include "tst_entry.moc"
