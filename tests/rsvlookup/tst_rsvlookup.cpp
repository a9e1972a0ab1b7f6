// The reservation book's patient area: lookups by number and by name, the
// picker for several hits, the registration of an unknown number, the
// registration button, clearing, and the marks of the loaded patient's
// preferred times in the week.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "common/pictures.h"
#include "patient/frmPtRgst.h"
#include "patient/frmRsvHopeSet.h"
#include "patient/frmPtSel.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/textbox.h"
#include "reservation/frmRsvRcpt.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
// A Wednesday: the book's week runs from Wednesday to Tuesday.
const QDate kToday(2024, 5, 15);

struct Pt {
    QString ptid;
    QString knj;
    QString kna;
    int drid = 0;
};

// Patients of the usual clinic: three share "ﾔﾏ" in the kana name.
const QList<Pt> kPatients = {
    {QStringLiteral("00000001"), QStringLiteral("歯科太郎"), QStringLiteral("ｼｶﾀﾛｳ"), 2},
    {QStringLiteral("00000002"), QStringLiteral("山田花子"), QStringLiteral("ﾔﾏﾀﾞﾊﾅｺ"), 1},
    {QStringLiteral("00000003"), QStringLiteral("山本一郎"), QStringLiteral("ﾔﾏﾓﾄｲﾁﾛｳ"), 0},
    {QStringLiteral("00000004"), QStringLiteral("山口次郎"), QStringLiteral("ﾔﾏｸﾞﾁｼﾞﾛｳ"), 2},
    {QStringLiteral("00000005"), QStringLiteral("大田百合"), QStringLiteral("ｵｵ%ﾀ"), 0},
    {QStringLiteral("00000006"), QStringLiteral("尾根井留"), QStringLiteral("O'NEIL"), 0},
};

void execute(const QString& sql, const QVariantList& params = {})
{
    gadoCn->execute(sql, params);
}

bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(30)
        .lastDay(kToday.addDays(-1))
        .reservedIds(QStringLiteral("99999999"), QStringLiteral("99999998"))
        .set(QStringLiteral("Ptgettype"), 2)
        .doctor(1, 2, QStringLiteral("山田"))
        .doctor(2, 1, QStringLiteral("佐藤"));
    for (const Pt& p : kPatients)
        clinic.patient(p.ptid, p.knj);
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
        for (const Pt& p : kPatients)
            execute(QStringLiteral("UPDATE PATIENT SET knaname = ?, DrId = ? WHERE ptid = ?"), {p.kna, p.drid, p.ptid});
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return Clinic::generateFrames(kToday) == -1;
}

std::unique_ptr<frmRsvRcpt> openBook()
{
    auto w = std::make_unique<frmRsvRcpt>(nullptr);
    w->Form_Load();
    if (w->isUnloaded())
        return w;
    w->show();
    (void)QTest::qWaitFor([&] { return !w->PVblnFirstActivate; }, 2000);
    return w;
}

// Runs act on the modal window of type W as soon as it is shown, while the
// returned watcher lives (a watcher left over never acts in a later test).
template <class W>
std::unique_ptr<QTimer> whenModal(std::function<void(W*)> act)
{
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, act] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            t->stop();
            act(w);
        }
    });
    t->start();
    return timer;
}

// Typed into a box as the user would, without leaving it.
void type(QLineEdit* box, const QString& text)
{
    box->clear();
    box->insert(text);
}

int msgCount(const msgbox::Script& script)
{
    return script.shown().size();
}

// The start times ("HH:mm/place") of the marked cells of table column col.
QStringList marked(frmRsvRcpt& w, int col)
{
    QStringList out;
    for (int row = 1; row <= w.PVudtRsvWeek.maxRow(); ++row) {
        const RsvCellRec& c = w.PVudtRsvWeek.cell(col, row);
        if (c.Kind == kCellPreferred)
            out << c.stimeText() + QLatin1Char('/') + QString::number(c.ttno);
    }
    return out;
}

int markedCount(frmRsvRcpt& w)
{
    int n = 0;
    for (int col = 1; col <= 7; ++col)
        n += marked(w, col).size();
    return n;
}

int logRows(const QString& fname)
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ?"), {fname}).toInt();
}

} // namespace

class TestRsvLookup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lookupByNumber();
    void lookupShowsTheNameFromItsStart();
    void enterInBoxLooksUp();
    void lookupByName_data();
    void lookupByName();
    void newPatientMarker();
    void typingNotOverwritten_data();
    void typingNotOverwritten();
    void picker_data();
    void picker();
    void pickerModeTwoCaption();
    void reservedNumber();
    void unknownNumber_data();
    void unknownNumber();
    void ptInfoButton();
    void preferredTimes_data();
    void preferredTimes();
    void preferredTimesOtherFrames_data();
    void preferredTimesOtherFrames();
    void preferredTimeReadAsTheWindowReadsIt_data();
    void preferredTimeReadAsTheWindowReadsIt();
    void marksFollowThePatient();
    void unreadableWishIsLogged();
};

void TestRsvLookup::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
}

void TestRsvLookup::init()
{
    Clock::set(QDateTime(kToday, QTime(8, 0)));
    childWindows() = defaultChildWindows();
    glngRsvSpredSize = 100;
    gblnPtRgstFromRsv = true;
    gstrSelPtid.clear();
}

void TestRsvLookup::cleanup()
{
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    Clock::set(QDateTime());
}

// A name longer than its box shows its start (the surname) after a lookup
// by number, as Enter in the number box moves on to the name box, once the
// focus has left the name box, and through the book's automatic refresh with
// the cursor in it.
void TestRsvLookup::lookupShowsTheNameFromItsStart()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString name = QStringLiteral("長谷川部歯科医院前田中山本小林佐藤太郎");   // 20 characters
    const QString kana = QStringLiteral("ﾊｾｶﾞﾜﾍﾞｼｶｲｲﾝﾏｴﾀﾞﾀﾅｶﾔﾏﾓﾄｺﾊﾞﾔｼｻﾄｳﾀﾛｳ");
    execute(QStringLiteral("UPDATE PATIENT SET knjname = ?, knaname = ? WHERE ptid = '00000001'"), {name, kana});
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->txtPtid->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(w->txtPtid->hasFocus());
    QTest::keyClicks(w->txtPtid, QStringLiteral("1"));
    QTest::keyClick(w->txtPtid, Qt::Key_Return);
    QTRY_COMPARE(w->txtKnjname->text(), name);
    QVERIFY(QFontMetrics(w->txtKnjname->font()).horizontalAdvance(name) > w->txtKnjname->width());
    QTRY_COMPARE(w->txtKnjname->cursorPosition(), 0);
    const int caret = w->txtKnjname->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    QVERIFY2(caret <= 6, qPrintable(QString::number(caret)));
    if (w->txtKnjname->hasFocus()) {
        // Typing still replaces the whole name, as after Tab.
        QCOMPARE(w->txtKnjname->selectedText(), name);
        QTest::keyClick(w->txtKnjname, Qt::Key_Tab);
    }
    QTRY_VERIFY(!w->txtKnjname->hasFocus());
    QCOMPARE(w->txtKnjname->cursorPosition(), 0);
    // The book's automatic refresh sets the same names again while the
    // cursor is in a name box: each still shows its start.
    for (QLineEdit* box : {w->txtKnjname, w->txtknaname}) {
        box->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(box->hasFocus());
        box->home(false);
        box->repaint();
        w->tmrReserv_Timer();
        box->repaint();
        QCOMPARE(box->cursorPosition(), 0);
        const int left = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        QVERIFY2(left <= 6, qPrintable(box->objectName() + QStringLiteral(": %1").arg(left)));
    }
    QCOMPARE(w->txtknaname->text(), kana);
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        w->grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/book-name.png"));
    QCOMPARE(w->txtKnjname->text(), name);
}

void TestRsvLookup::lookupByNumber()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    QVERIFY(w->txtPtid->isEnabled() && w->cmdPtClr->isEnabled() && w->cmdPtInfo->isEnabled());
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));

    // 1 is patient 00000001, whose doctor is 佐藤.
    type(w->txtPtid, QStringLiteral("1"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QVERIFY(!Cancel);
    QCOMPARE(w->txtPtid->text(), QStringLiteral("00000001"));
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("歯科太郎"));
    QCOMPARE(w->txtknaname->text(), QStringLiteral("ｼｶﾀﾛｳ"));
    QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("2"));
    QCOMPARE(w->txtKnjname->property("Tag").toString(), QStringLiteral("歯科太郎"));
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("佐藤"));
    QCOMPARE(w->grdRsvWeek->activeCol(), 2);
    QCOMPARE(w->grdRsvWeek->activeRow(), 2);
    QCOMPARE(msgCount(script), 0);

    // Leaving the unchanged box again: nothing, not even when the patient
    // has gone meanwhile.
    execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {QStringLiteral("00000001")});
    w->txtPtid_Validate(Cancel);
    QVERIFY(!Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("歯科太郎"));
    QCOMPARE(msgCount(script), 0);

    // Emptying the kana box and leaving it clears the whole area.
    type(w->txtknaname, QString());
    w->txtknaname_Validate(Cancel);
    QCOMPARE(w->txtPtid->text(), QString());
    QCOMPARE(w->txtKnjname->text(), QString());
    QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("0"));

    // Clear button.
    type(w->txtPtid, QStringLiteral("2"));
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));
    w->cmdPtClr->click();
    QCOMPARE(w->txtPtid->text(), QString());
    QCOMPARE(w->txtPtid->property("Tag").toString(), QString());
    QCOMPARE(w->txtKnjname->text(), QString());
    QCOMPARE(w->txtknaname->text(), QString());
    QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("0"));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvLookup::enterInBoxLooksUp()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    QApplication::setActiveWindow(w.get());
    w->activateWindow();
    w->txtPtid->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return w->txtPtid->hasFocus(); }, 2000));
    // The box takes digits only.
    QTest::keyClicks(w->txtPtid, QStringLiteral("a2"));
    QCOMPARE(w->txtPtid->text(), QStringLiteral("2"));
    QTest::keyClick(w->txtPtid, Qt::Key_Return);
    QCOMPARE(w->txtPtid->text(), QStringLiteral("00000002"));
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));
    QVERIFY(w->txtKnjname->hasFocus());

    // Enter in the kana box runs the kana lookup and goes on to the clear button.
    w->txtknaname->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return w->txtknaname->hasFocus(); }, 2000));
    type(w->txtknaname, QStringLiteral("ｼｶ"));
    QTest::keyClick(w->txtknaname, Qt::Key_Return);
    QCOMPARE(w->txtPtid->text(), QStringLiteral("00000001"));
    QVERIFY(w->cmdPtClr->hasFocus());
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));

    // Tab out of a number nobody has, answered with OK: the area is cleared
    // and the focus stays in the number box.
    script.queue(1);
    w->txtPtid->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return w->txtPtid->hasFocus(); }, 2000));
    type(w->txtPtid, QStringLiteral("55"));
    QTest::keyClick(w->txtPtid, Qt::Key_Tab);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(w->txtPtid->hasFocus());
    QCOMPARE(w->txtPtid->text(), QString());
    QCOMPARE(w->txtKnjname->text(), QString());

    // Destroyed with the focus in a box just typed into: no lookup runs.
    type(w->txtPtid, QStringLiteral("3"));
    w.reset();
    QCOMPARE(script.shown().size(), 1);
}

void TestRsvLookup::lookupByName_data()
{
    QTest::addColumn<bool>("kanji");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("ptid");  // the patient loaded; empty: the area cleared

    QTest::newRow("kanji part") << true << QStringLiteral("太郎") << QStringLiteral("00000001");
    QTest::newRow("kanji whole") << true << QStringLiteral("山本一郎") << QStringLiteral("00000003");
    QTest::newRow("kana part") << false << QStringLiteral("ﾊﾅｺ") << QStringLiteral("00000002");
    QTest::newRow("kanji none") << true << QStringLiteral("存在") << QString();
    // Wildcards are literal: "%" only finds a name that holds one, "_" none.
    QTest::newRow("percent literal") << false << QStringLiteral("%") << QStringLiteral("00000005");
    QTest::newRow("underscore literal") << false << QStringLiteral("_") << QString();
    QTest::newRow("backslash literal") << false << QStringLiteral("\\") << QString();
    QTest::newRow("quote") << false << QStringLiteral("O'N") << QStringLiteral("00000006");
}

void TestRsvLookup::lookupByName()
{
    QFETCH(bool, kanji);
    QFETCH(QString, typed);
    QFETCH(QString, ptid);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();

    // Something loaded before: a lookup that finds nobody clears it.
    type(w->txtPtid, QStringLiteral("4"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山口次郎"));

    QLineEdit* box = kanji ? w->txtKnjname : w->txtknaname;
    static_cast<widgets::TextBox*>(box)->setText(typed);
    if (kanji)
        w->txtKnjname_Validate(Cancel);
    else
        w->txtknaname_Validate(Cancel);
    QVERIFY(!Cancel);
    QCOMPARE(w->txtPtid->text(), ptid);
    if (ptid.isEmpty()) {
        QCOMPARE(w->txtKnjname->text(), QString());
        QCOMPARE(w->txtknaname->text(), QString());
        QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("0"));
    } else {
        QCOMPARE(w->txtPtid->property("Tag").toString(), ptid);
    }
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvLookup::newPatientMarker()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();

    type(w->txtKnjname, QStringLiteral("新規患者"));
    bool Cancel = false;
    w->txtKnjname_Validate(Cancel);
    QVERIFY(!Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("新規患者"));
    QCOMPARE(w->txtPtid->text(), QString());
    // With an empty number box the marker survives the background refresh.
    w->tmrReserv_Timer();
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("新規患者"));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvLookup::typingNotOverwritten_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");  // each finds patient 00000003 when the box is left

    QTest::newRow("number") << "txtPtid" << "3";
    QTest::newRow("kanji name") << "txtKnjname" << "山本";
    QTest::newRow("kana name") << "txtknaname" << "ﾔﾏﾓﾄ";
}

void TestRsvLookup::typingNotOverwritten()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    type(w->txtPtid, QStringLiteral("2"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));

    // Text being typed into a box with the focus survives the 20-second
    // refresh, which works from the loaded patient.
    auto* typing = w->findChild<QLineEdit*>(box);
    QVERIFY(typing);
    w->activateWindow();
    typing->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), typing);
    type(typing, typed);
    w->tmrReserv_Timer();
    QCOMPARE(typing->text(), typed);
    const QMap<QString, QString> loaded{{QStringLiteral("txtPtid"), QStringLiteral("00000002")},
                                        {QStringLiteral("txtKnjname"), QStringLiteral("山田花子")},
                                        {QStringLiteral("txtknaname"), QStringLiteral("ﾔﾏﾀﾞﾊﾅｺ")}};
    for (QLineEdit* other : {w->txtPtid, w->txtKnjname, w->txtknaname}) {
        if (other != typing)
            QCOMPARE(other->text(), loaded.value(other->objectName()));
        QCOMPARE(frmRsvRcpt::PfncTag(other), loaded.value(other->objectName()));
    }
    QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("1"));

    // Leaving the box looks the typed text up.
    if (typing == w->txtPtid)
        w->txtPtid_Validate(Cancel);
    else if (typing == w->txtKnjname)
        w->txtKnjname_Validate(Cancel);
    else
        w->txtknaname_Validate(Cancel);
    QCOMPARE(w->txtPtid->text(), QStringLiteral("00000003"));
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山本一郎"));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvLookup::picker_data()
{
    QTest::addColumn<QString>("how");      // "second", "esc", "closebox"
    QTest::addColumn<QString>("ptid");     // the patient loaded afterwards

    QTest::newRow("second row, Enter") << QStringLiteral("second") << QStringLiteral("00000003");
    QTest::newRow("Esc") << QStringLiteral("esc") << QString();
    // The close box leaves the number box as it was: patient 1 again.
    QTest::newRow("close box") << QStringLiteral("closebox") << QStringLiteral("00000001");
}

void TestRsvLookup::picker()
{
    QFETCH(QString, how);
    QFETCH(QString, ptid);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();

    type(w->txtPtid, QStringLiteral("1"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("歯科太郎"));

    // A name stored with a line break lists on one line, a blank there, and
    // can be read whole as its tip.
    execute(QStringLiteral("UPDATE PATIENT SET knjname = ? WHERE ptid = '00000004'"), {QStringLiteral("山口\n次郎")});
    QStringList listed;
    QString caption, tip;
    bool timerStopped = false;
    auto watch = whenModal<frmPtSel>([&](frmPtSel* p) {
        caption = p->windowTitle();
        timerStopped = !w->tmrReserv->isActive();
        if (p->grdPtList->rowCount() == 3)
            tip = p->grdPtList->item(2, 1)->toolTip();
        for (int r = 0; r < p->grdPtList->rowCount(); ++r)
            listed << p->grdPtList->item(r, 0)->text() + QLatin1Char(' ') + p->grdPtList->item(r, 1)->text()
                          + QLatin1Char(' ') + p->grdPtList->item(r, 2)->text();
        if (how == QLatin1String("second")) {
            p->grdPtList->setFocus();
            QTest::keyClick(p->grdPtList, Qt::Key_Down);
            QTest::keyClick(p->grdPtList, Qt::Key_Return);
        } else if (how == QLatin1String("esc")) {
            QTest::keyClick(p->grdPtList, Qt::Key_Escape);
        } else {
            p->close();
        }
    });
    type(w->txtknaname, QStringLiteral("ﾔﾏ"));
    w->txtknaname_Validate(Cancel);
    QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == w.get());

    QCOMPARE(caption, QStringLiteral("患者選択"));
    QVERIFY(timerStopped);
    QVERIFY(w->tmrReserv->isActive());
    QCOMPARE(listed, QStringList({QStringLiteral("00000002 山田花子 ﾔﾏﾀﾞﾊﾅｺ"), QStringLiteral("00000003 山本一郎 ﾔﾏﾓﾄｲﾁﾛｳ"),
                                  QStringLiteral("00000004 山口 次郎 ﾔﾏｸﾞﾁｼﾞﾛｳ")}));
    QCOMPARE(tip, QStringLiteral("山口 次郎"));
    // The name box that started the search keeps the focus.
    QVERIFY(Cancel);
    QCOMPARE(w->txtPtid->text(), ptid);
    if (ptid.isEmpty()) {
        QCOMPARE(w->txtknaname->text(), QString());
        QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("0"));
    } else {
        const Pt& p = kPatients.at(ptid.toInt() - 1);
        QCOMPARE(w->txtKnjname->text(), p.knj);
        QCOMPARE(w->txtknaname->text(), p.kna);
        QCOMPARE(w->txtPatientDrId->text(), QString::number(p.drid));
    }
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvLookup::pickerModeTwoCaption()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("modef"), 2); }));
    msgbox::Script script;
    QLineEdit target;
    target.setText(QStringLiteral("x"));
    frmPtSel picker(&target);
    QCOMPARE(picker.windowTitle(), QStringLiteral("お客様選択"));
    // Without a row "選択" takes nothing and the window stays.
    picker.cmdSel_Click();
    QCOMPARE(target.text(), QStringLiteral("x"));
    QCOMPARE(logRows(QStringLiteral("frmPtSel.cmdSel_Click")), 1);
}

void TestRsvLookup::reservedNumber()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    type(w->txtPtid, QStringLiteral("2"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));

    // Leaving the box with a reserved number.
    type(w->txtPtid, QStringLiteral("99999998"));
    w->txtPtid_Validate(Cancel);
    QVERIFY(!Cancel);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("指定されたIDは、管理者専用ID")));
    QCOMPARE(w->txtPtid->text(), QString());
    QCOMPARE(w->txtKnjname->text(), QString());

    // The registration button with a reserved number opens nothing.
    type(w->txtPtid, QStringLiteral("99999999"));
    bool opened = false;
    auto watch = whenModal<frmPtRgst>([&](frmPtRgst* r) {
        opened = true;
        r->reject();
    });
    w->cmdPtInfo_Click();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(!opened);
    QCOMPARE(w->txtPtid->text(), QString());
    QTest::qWait(50);
    QVERIFY(!opened);
}

void TestRsvLookup::unknownNumber_data()
{
    QTest::addColumn<int>("answer");   // to message 61
    QTest::addColumn<bool>("save");    // in the registration
    QTest::addColumn<QString>("ptid");

    QTest::newRow("typed again") << 1 << false << QString();
    QTest::newRow("registered") << 2 << true << QStringLiteral("00000077");
    QTest::newRow("registration closed") << 2 << false << QString();
}

void TestRsvLookup::unknownNumber()
{
    QFETCH(int, answer);
    QFETCH(bool, save);
    QFETCH(QString, ptid);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({answer, 1});
    auto w = openBook();

    QString numberInWindow;
    bool timerStopped = false;
    auto watch = whenModal<frmPtRgst>([&](frmPtRgst* r) {
        numberInWindow = r->txtPtId->text();
        timerStopped = !w->tmrReserv->isActive();
        if (save) {
            r->txtKnjName->setText(QStringLiteral("新井七子"));
            r->txtKnaName->setText(QStringLiteral("ｱﾗｲﾅﾅｺ"));
            r->cmbDr->setCurrentIndex(r->cmbDr->findData(2));
            r->cmdSave->click();
        } else {
            r->cmdClose->click();
        }
    });
    type(w->txtPtid, QStringLiteral("77"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);

    QVERIFY(script.shown().size() >= 1);
    QVERIFY(script.shown().at(0).text.contains(QStringLiteral("登録されていません")));
    QCOMPARE(Cancel, answer == 1);
    if (answer != 1) {
        QCOMPARE(numberInWindow, QStringLiteral("00000077"));
        QVERIFY(timerStopped);
    }
    QVERIFY(w->tmrReserv->isActive());
    QCOMPARE(w->txtPtid->text(), ptid);
    if (!ptid.isEmpty()) {
        QCOMPARE(GfncGetSelPtid(), ptid);
        QCOMPARE(w->txtKnjname->text(), QStringLiteral("新井七子"));
        QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("2"));
        QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("佐藤"));
    } else {
        QCOMPARE(w->txtKnjname->text(), QString());
        QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("0"));
    }
}

void TestRsvLookup::ptInfoButton()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({1, 1});
    auto w = openBook();

    // The loaded patient is edited, then loaded again with the change.
    type(w->txtPtid, QStringLiteral("3"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QString handed;
    auto watch = whenModal<frmPtRgst>([&](frmPtRgst* r) {
        handed = gstrSelPtid;
        r->txtKnjName->setText(QStringLiteral("山本一朗"));
        r->cmdSave->click();
    });
    w->cmdPtInfo_Click();
    QCOMPARE(handed, QStringLiteral("00000003"));
    QCOMPARE(w->txtPtid->text(), QStringLiteral("00000003"));
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山本一朗"));

    // An empty area registers a new patient, who is not loaded.
    w->cmdPtClr->click();
    QString numberInWindow = QStringLiteral("?");
    auto watch2 = whenModal<frmPtRgst>([&](frmPtRgst* r) {
        numberInWindow = r->txtPtId->text();
        r->txtPtId->setText(QStringLiteral("00000088"));
        r->txtKnjName->setText(QStringLiteral("新人"));
        r->txtKnaName->setText(QStringLiteral("ｼﾝｼﾞﾝ"));
        r->cmdSave->click();
    });
    w->cmdPtInfo_Click();
    QCOMPARE(numberInWindow, QString());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptid = ?"), {QStringLiteral("00000088")})
                 .toInt(),
             1);
    QCOMPARE(w->txtPtid->text(), QString());
    QCOMPARE(w->txtKnjname->text(), QString());
}

// ---------------------------------------------------------------------------
// Preferred times. The shown week starts on Wednesday kToday (table column 1);
// 30-minute frames 09:00-12:00 and 14:00-18:00, two places for doctor 1.
// ---------------------------------------------------------------------------

namespace {

QStringList bothPlaces(const QStringList& times)
{
    QStringList out;
    for (const QString& t : times)
        out << t + QStringLiteral("/1") << t + QStringLiteral("/2");
    return out;
}

QStringList range(const QString& from, const QString& to, int step)
{
    QStringList out;
    for (QTime t = QTime::fromString(from, QStringLiteral("HH:mm")); t <= QTime::fromString(to, QStringLiteral("HH:mm"));
         t = t.addSecs(step * 60))
        out << t.toString(QStringLiteral("HH:mm"));
    return out;
}

void setWish(const QString& ptid, int day, int hopef, const QVariant& hzone, const QVariant& htime,
             const QVariant& hcond)
{
    const QString k = QString::number(day);
    execute(QStringLiteral("UPDATE PATIENT SET hopef%1 = ?, hzone%1 = ?, htime%1 = ?, hcond%1 = ? WHERE ptid = ?").arg(k),
            {hopef, hzone, htime, hcond, ptid});
}

} // namespace

void TestRsvLookup::preferredTimes_data()
{
    QTest::addColumn<int>("hopef");
    QTest::addColumn<int>("hzone");
    QTest::addColumn<QString>("htime");
    QTest::addColumn<int>("hcond");
    QTest::addColumn<QStringList>("expected");  // marked cells of Wednesday
    QTest::addColumn<QString>("nulls");         // columns stored as Null: "hzone", "hcond", "both"

    const QStringList am = range(QStringLiteral("09:00"), QStringLiteral("11:30"), 30);
    const QStringList pm = range(QStringLiteral("14:00"), QStringLiteral("17:30"), 30);
    QStringList all = bothPlaces(am + pm);
    all.removeAll(QStringLiteral("10:00/1"));  // booked
    QStringList morning = bothPlaces(am);
    morning.removeAll(QStringLiteral("10:00/1"));

    QTest::newRow("no wish") << 0 << 0 << QStringLiteral("10:00") << 2 << QStringList() << QString();
    QTest::newRow("whole day") << 1 << 0 << QString() << 0 << all << QString();
    QTest::newRow("morning") << 1 << 1 << QString() << 0 << morning << QString();
    QTest::newRow("afternoon") << 1 << 2 << QString() << 0 << bothPlaces(pm) << QString();
    QTest::newRow("at 10:00") << 1 << 3 << QStringLiteral("10:00") << 0 << QStringList{QStringLiteral("10:00/2")} << QString();
    QTest::newRow("before 10:00") << 1 << 3 << QStringLiteral("10:00") << 1
                                  << bothPlaces({QStringLiteral("09:00"), QStringLiteral("09:30")}) << QString();
    QStringList after = bothPlaces(range(QStringLiteral("10:00"), QStringLiteral("11:30"), 30) + pm);
    after.removeAll(QStringLiteral("10:00/1"));
    QTest::newRow("from 10:00") << 1 << 3 << QStringLiteral("10:00") << 2 << after << QString();
    QStringList around = bothPlaces({QStringLiteral("09:00"), QStringLiteral("09:30"), QStringLiteral("10:00"),
                                QStringLiteral("10:30")});
    around.removeAll(QStringLiteral("10:00/1"));
    QTest::newRow("around 10:00") << 1 << 3 << QStringLiteral("10:00") << 3 << around << QString();
    QTest::newRow("given time empty") << 1 << 3 << QString() << 0 << QStringList() << QString();
    QTest::newRow("unknown condition") << 1 << 3 << QStringLiteral("10:00") << 7 << QStringList() << QString();
    // A Null part of the day or condition is no preference: the whole day, at
    // the given time.
    QTest::newRow("part of the day Null") << 1 << 0 << QString() << 0 << all << QStringLiteral("hzone");
    QTest::newRow("condition Null") << 1 << 3 << QStringLiteral("10:00") << 0 << QStringList{QStringLiteral("10:00/2")}
                                    << QStringLiteral("hcond");
    QTest::newRow("both Null") << 1 << 0 << QStringLiteral("10:00") << 0 << all << QStringLiteral("both");
}

void TestRsvLookup::preferredTimes()
{
    QFETCH(int, hopef);
    QFETCH(int, hzone);
    QFETCH(QString, htime);
    QFETCH(int, hcond);
    QFETCH(QStringList, expected);
    QFETCH(QString, nulls);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Wednesday is day 4; a booking at 10:00 place 1 is never marked.
    const QVariant null(QMetaType::fromType<int>());
    const bool zoneNull = nulls == QLatin1String("hzone") || nulls == QLatin1String("both");
    const bool condNull = nulls == QLatin1String("hcond") || nulls == QLatin1String("both");
    setWish(QStringLiteral("00000002"), 4, hopef, zoneNull ? null : QVariant(hzone),
            htime.isEmpty() ? QVariant() : QVariant(htime), condNull ? null : QVariant(hcond));
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = 1, startf = 0, status = 0, gid = 'G', nexttmin = 30 "
                           "WHERE drid = 1 AND tymd = ? AND stime = '10:00' AND ttno = 1"),
            {QStringLiteral("00000001"), Clinic::ymd(kToday)});
    msgbox::Script script;
    auto w = openBook();
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));

    type(w->txtPtid, QStringLiteral("2"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));

    QStringList got = marked(*w, 1);
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    // Only Wednesday's wish: the next Wednesday is not in the week.
    QCOMPARE(markedCount(*w), expected.size());
    // The marked cells take the colour of the legend panel "候補時間".
    const QColor candidate = w->lblStat5->palette().color(QPalette::Window);
    for (int row = 2; row <= w->grdRsvWeek->rowCount(); ++row) {
        const RsvCellRec& c = w->PVudtRsvWeek.cell(1, row - 1);
        QCOMPARE(w->grdRsvWeek->backColor(2, row) == candidate, c.Kind == kCellPreferred);
    }
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvLookup::preferredTimesOtherFrames_data()
{
    QTest::addColumn<int>("frameCode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("hcond");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("10 minutes, around 10:00") << 4 << QStringLiteral("09:00") << 3
                                              << range(QStringLiteral("09:00"), QStringLiteral("10:50"), 10);
    QTest::newRow("60 minutes from 09:30, at 10:00") << 1 << QStringLiteral("09:30") << 0 << QStringList();
}

void TestRsvLookup::preferredTimesOtherFrames()
{
    QFETCH(int, frameCode);
    QFETCH(QString, start);
    QFETCH(int, hcond);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&](Clinic& c) {
        c.frameCode(frameCode).weekdays(start, QStringLiteral("12:30"), QStringLiteral("14:00"),
                                        QStringLiteral("18:00"));
    }));
    setWish(QStringLiteral("00000004"), 4, 1, 3, QStringLiteral("10:00"), hcond);
    msgbox::Script script;
    auto w = openBook();
    // Patient 4's doctor is 佐藤, one place.
    type(w->txtPtid, QStringLiteral("4"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("佐藤"));
    QStringList want;
    for (const QString& t : expected)
        want << t + QStringLiteral("/1");
    QCOMPARE(marked(*w, 1), want);
    QCOMPARE(markedCount(*w), want.size());
}

void TestRsvLookup::preferredTimeReadAsTheWindowReadsIt_data()
{
    QTest::addColumn<QString>("htime");
    QTest::addColumn<QString>("shown");   // the preferred-times window's time; "" none
    QTest::addColumn<bool>("unread");     // no reader reads the preference: set aside, logged
    QTest::addColumn<QString>("hzone");   // the stored part of the day: 3 a given time
    const QString nine = QStringLiteral("09:00");
    const QString time = QStringLiteral("3");
    QTest::newRow("as written") << nine << nine << false << time;
    QTest::newRow("four digits") << QStringLiteral("0900") << nine << false << time;
    QTest::newRow("three digits") << QStringLiteral("900") << nine << false << time;
    QTest::newRow("no leading zero") << QStringLiteral("9:00") << nine << false << time;
    QTest::newRow("a blank before") << QStringLiteral(" 9:00") << nine << false << time;
    QTest::newRow("a full-width blank after") << QStringLiteral("9:00\u3000") << nine << false << time;
    QTest::newRow("a carriage return after") << QStringLiteral("9:00\r") << nine << false << time;
    QTest::newRow("seconds") << QStringLiteral("09:00:00") << nine << false << time;
    QTest::newRow("blanks alone") << QStringLiteral(" \u3000") << QString() << false << time;
    QTest::newRow("minutes 60") << QStringLiteral("9:60") << QString() << true << time;
    QTest::newRow("seconds 60") << QStringLiteral("10:00:60") << QString() << true << time;
    QTest::newRow("hour 24") << QStringLiteral("24:00") << QString() << true << time;
    QTest::newRow("part of the day no number") << nine << nine << true << QStringLiteral("午後");
}

// A stored preferred time means in the book what the preferred-times window
// shows: each spelling the readers take marks the frame at that time; one
// that holds nothing marks none. A preference no reader reads (a time that is
// no time, a part of the day that is no number) marks nothing and is logged,
// and the patient loads all the same, his other preferred days marked: a
// stored value never keeps him from being booked.
void TestRsvLookup::preferredTimeReadAsTheWindowReadsIt()
{
    QFETCH(QString, htime);
    QFETCH(QString, shown);
    QFETCH(bool, unread);
    QFETCH(QString, hzone);
    if (testsupport::engine() == db::Engine::PostgreSQL && htime.size() > 5)
        QSKIP("PATIENT.htime holds five characters on PostgreSQL");
    bool isNumber = false;
    hzone.toInt(&isNumber);
    if (testsupport::engine() == db::Engine::PostgreSQL && !isNumber)
        QSKIP("PATIENT.hzone holds numbers alone on PostgreSQL");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    setWish(QStringLiteral("00000002"), 4, 1, hzone, htime, 0);
    setWish(QStringLiteral("00000002"), 6, 1, 1, QVariant(), 0);   // Friday mornings
    if (isNumber) {
        patient::HopeRec hope;
        hope.hopef[3] = 1;
        hope.hzone[3] = 3;
        hope.htime[3] = htime;
        frmRsvHopeSet dlg;
        dlg.fncDataSet(hope);
        QCOMPARE(dlg.hopeTime(3), shown);
        QCOMPARE(dlg.txtHTime[3]->text(), shown.isEmpty() ? htime : shown);   // a text that is no time, whole
    }
    msgbox::Script script;
    auto w = openBook();
    type(w->txtPtid, QStringLiteral("2"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(logRows(QStringLiteral("frmRsvRcpt.fncGetPt")), 0);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));
    const QStringList at = shown.isEmpty() || unread ? QStringList() : bothPlaces({shown});
    QCOMPARE(marked(*w, 1), at);
    QCOMPARE(marked(*w, 3).size(), 12);
    QCOMPARE(markedCount(*w), at.size() + 12);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname LIKE ? OR fname = ?"),
                            {QStringLiteral("PATIENT.htime%"), QStringLiteral("frmRsvRcpt.readWishes")})
                 .toInt(),
             unread ? 1 : 0);
}

void TestRsvLookup::marksFollowThePatient()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Patient 2 wishes Wednesday and Friday mornings, patient 3 nothing.
    setWish(QStringLiteral("00000002"), 4, 1, 1, QVariant(), 0);
    setWish(QStringLiteral("00000002"), 6, 1, 1, QVariant(), 0);
    msgbox::Script script;
    auto w = openBook();
    type(w->txtPtid, QStringLiteral("2"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QCOMPARE(marked(*w, 1).size(), 12);
    QCOMPARE(marked(*w, 3).size(), 12);

    // The background redraw rebuilds the week and marks again, leaving the
    // active cell where the user put it.
    w->grdRsvWeek->setActiveCell(5, 10);
    w->tmrReserv_Timer();
    QCOMPARE(markedCount(*w), 24);
    QCOMPARE(w->grdRsvWeek->activeCol(), 5);
    QCOMPARE(w->grdRsvWeek->activeRow(), 10);

    // The next day: the week starts on Thursday, Friday is column 2.
    w->cmdNextYmd->click();
    QCOMPARE(marked(*w, 2).size(), 12);
    QCOMPARE(markedCount(*w), 12 + 12);  // Friday and the next Wednesday

    // A patient without wishes takes the marks away; so does a number nobody
    // has, and clearing.
    type(w->txtPtid, QStringLiteral("3"));
    w->txtPtid_Validate(Cancel);
    QCOMPARE(markedCount(*w), 0);
    type(w->txtPtid, QStringLiteral("2"));
    w->txtPtid_Validate(Cancel);
    QCOMPARE(markedCount(*w), 24);
    script.queue(1);
    type(w->txtPtid, QStringLiteral("55"));
    w->txtPtid_Validate(Cancel);
    QCOMPARE(markedCount(*w), 0);
    type(w->txtPtid, QStringLiteral("2"));
    w->txtPtid_Validate(Cancel);
    w->cmdPtClr->click();
    QCOMPARE(markedCount(*w), 0);
    const QColor candidate = w->lblStat5->palette().color(QPalette::Window);
    for (int row = 2; row <= w->grdRsvWeek->rowCount(); ++row)
        QVERIFY(w->grdRsvWeek->backColor(3, row) != candidate);
}

void TestRsvLookup::unreadableWishIsLogged()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Wednesday fine, Friday's given time no time: the patient loads with
    // Wednesday marked, Friday's preference is set aside and logged.
    setWish(QStringLiteral("00000002"), 4, 1, 0, QVariant(), 0);
    setWish(QStringLiteral("00000002"), 6, 1, 3, QStringLiteral("ab:cd"), 0);
    msgbox::Script script;
    auto w = openBook();
    type(w->txtPtid, QStringLiteral("2"));
    bool Cancel = false;
    w->txtPtid_Validate(Cancel);
    QVERIFY(!Cancel);
    QCOMPARE(w->txtKnjname->text(), QStringLiteral("山田花子"));
    QVERIFY(!marked(*w, 1).isEmpty());
    QCOMPARE(markedCount(*w), int(marked(*w, 1).size()));
    QCOMPARE(logRows(QStringLiteral("frmRsvRcpt.fncGetPt")), 0);
    QCOMPARE(logRows(QStringLiteral("PATIENT.htime6")), 1);
}

KORVO_TEST_MAIN(TestRsvLookup)
#include "tst_rsvlookup.moc"
