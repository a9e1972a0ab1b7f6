// The registration window and what it stores: stored values it cannot show as
// its boxes would are kept, every way of pressing 登録 or closing takes what
// was typed, the postal code is stored whole, a save writes only what this
// desk changed, beside what another desk saved meanwhile, and a collision
// shows both desks' values; the window deleted while shown touches no freed
// memory.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "common/sysope.h"
#include "mail/frmRcMain.h"
#include "mail/frmRcSrch.h"
#include "patient/frmPtRgst.h"
#include "patient/frmRsvHopeSet.h"
#include "patient/ptSave.h"
#include "platform/db/connection.h"
#include "platform/postal/postal.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

#include <functional>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QString kPtid = QStringLiteral("00000042");

bool buildClinic(int numbering = 1)
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.doctor(1, 2, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤"));
    clinic.set(QStringLiteral("Ptgettype"), numbering);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

// A patient as another program wrote him: the given column holds value.
void addPatient(const QString& col = {}, const QVariant& value = {})
{
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname) VALUES (?, ?, ?)"),
                    {kPtid, QStringLiteral("古川"), QStringLiteral("ﾌﾙｶﾜ")});
    if (!col.isEmpty())
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ") + col + QStringLiteral(" = ? WHERE ptid = ?"),
                        {value, kPtid});
}

QVariant column(const QString& col, const QString& ptid = kPtid)
{
    return gadoCn->scalar(QStringLiteral("SELECT ") + col + QStringLiteral(" FROM PATIENT WHERE ptid = ?"), {ptid});
}

int patientCount()
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt();
}

bool showActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// Desk B, a connection of its own, runs the statements and closes.
void changeAtDeskB(const db::DataSource& source, const QStringList& statements)
{
    db::Connection deskB;
    deskB.open(source);
    for (const QString& sql : statements)
        deskB.execute(sql);
}

// The background of a box as drawn, beside its right edge.
QColor background(QWidget* box)
{
    const QImage shot = box->grab().toImage();
    return shot.pixelColor(shot.width() - 6, shot.height() / 2);
}

// Replaces the text of a one-line box as a person does: a click into it,
// Ctrl+A, Delete, and the keys.
void retype(QWidget* box, const QString& keys)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, keys);
}

} // namespace

class TestPtRgst : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Clock::set(QDateTime(QDate(2024, 5, 13), QTime(10, 0)));
        gstrCurPtid.clear();
        gstrSelPtid.clear();
        gblnPtRgstFromRsv = false;
    }
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        Clock::set({});
        gstrCurPtid.clear();
    }

    void storedValuesKept_data();
    void storedValuesKept();
    void birthDateReadAsTheSearchReadsIt_data();
    void birthDateReadAsTheSearchReadsIt();
    void storedPreferredTimeHandedBack_data();
    void storedPreferredTimeHandedBack();
    void typedBirthDateTakenBySave_data();
    void typedBirthDateTakenBySave();
    void postalCodeWholeOnly();
    void addressLimitBindsTyping();
    void twoDesksChangeOtherFields();
    void twoDesksChangeOneField();
    void collidedTelephoneShowsBoth();
    void numberSpeltOtherwiseAtAnotherDesk_data();
    void numberSpeltOtherwiseAtAnotherDesk();
    void collidedWeekdayPutBackWhole_data();
    void collidedWeekdayPutBackWhole();
    void addressSurvivesPostalBoxAfterCollision_data();
    void addressSurvivesPostalBoxAfterCollision();
    void everyCloseTakesTheText_data();
    void everyCloseTakesTheText();
    void deletedAtTheOtherDesk_data();
    void deletedAtTheOtherDesk();
    void numberNowHoldsAnother_data();
    void numberNowHoldsAnother();
    void nameCorrectedAtAnotherDesk_data();
    void nameCorrectedAtAnotherDesk();
    void namelessRow_data();
    void namelessRow();
    void deletedWhileShown();
};

void TestPtRgst::storedValuesKept_data()
{
    QTest::addColumn<QString>("col");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");   // what the box shows ("" not checked)

    QTest::newRow("home telephone, country code") << "htelno" << QVariant("+81-90-1234-5678") << "+81-90-1234-5678";
    QTest::newRow("contact telephone, extension") << "Mtelno" << QVariant("03-1234-5678 内線12")
                                                  << "03-1234-5678 内線12";
    QTest::newRow("work telephone, # extension") << "Jtelno" << QVariant("0312345678#12") << "0312345678#12";
    QTest::newRow("fax, brackets") << "Faxno" << QVariant("(03)1234-5678") << "(03)1234-5678";
    QTest::newRow("home telephone, full-width") << "htelno" << QVariant("０３－１２３４－５６７８")
                                                << "０３－１２３４－５６７８";
    QTest::newRow("birth date not zero-padded") << "Bymd" << QVariant("1975/1/2") << "昭和 50年01月02日";
    QTest::newRow("birth date, no day") << "Bymd" << QVariant("不明") << "不明";
    QTest::newRow("birth date with blanks around") << "Bymd" << QVariant(" 1975/1/2\t") << "昭和 50年01月02日";
    QTest::newRow("birth date with hyphens") << "Bymd" << QVariant("1975-01-02") << "1975-01-02";
    QTest::newRow("address of 90 characters") << "address" << QVariant(QString(90, QChar(0x3042))) << "";
    // A postal code is shown as its digits read it, in the box's form.
    QTest::newRow("postal code of another form") << "Postno" << QVariant("〒160-0023") << "160-0023";
    QTest::newRow("postal code with a long vowel mark") << "Postno" << QVariant("123ー4567") << "123-4567";
    QTest::newRow("postal code with a hyphen") << "Postno" << QVariant("123‐4567") << "123-4567";
    QTest::newRow("postal code with a half-width long vowel mark") << "Postno" << QVariant("123ｰ4567") << "123-4567";
    QTest::newRow("postal code, full-width with the mark") << "Postno" << QVariant("〒１２３－４５６７") << "123-4567";
    QTest::newRow("occupation not in the list") << "Jobid" << QVariant(99) << "（不明 99）";
    QTest::newRow("doctor not in the list") << "DrId" << QVariant(7) << "（不明 7）";
    // A tab or a line break another program stored shows as a blank, as every
    // window shows a stored name; the name itself is kept.
    QTest::newRow("kana name with a tab") << "knaname" << QVariant("\tﾔﾏﾀﾞ ﾀﾛｳ") << " ﾔﾏﾀﾞ ﾀﾛｳ";
    QTest::newRow("workplace with a line break") << "Jname" << QVariant("青空\r\n商事") << "青空 商事";
}

// Opened and closed without an edit: no question. A name-only save: the value
// as it was stored.
void TestPtRgst::storedValuesKept()
{
    QFETCH(QString, col);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(col, stored);
    gstrCurPtid = kPtid;
    msgbox::Script script;
    {
        frmPtRgst w;
        QVERIFY(showActive(w));
        if (!shown.isEmpty()) {
            const QMap<QString, QString> boxes{
                {"htelno", w.txtHtelno->displayText()}, {"Mtelno", w.imMtelno->displayText()},
                {"Jtelno", w.txtJtelNo->displayText()}, {"Faxno", w.txtFaxno->displayText()},
                {"Bymd", w.txtBymd->text()},           {"Postno", w.txtPostNo->displayText()},
                {"Jobid", w.cboJob->currentText()},    {"DrId", w.cmbDr->currentText()},
                {"knaname", w.txtKnaName->text()},     {"Jname", w.txtJname->text()}};
            QCOMPARE(boxes.value(col), shown);
        }
        if (col == QLatin1String("address"))
            QCOMPARE(w.imtAddress->toPlainText(), stored.toString());
        if (col == QLatin1String("Bymd"))
            QCOMPARE(w.txtAge->text(), w.txtBymd->isEmpty() ? QString() : QStringLiteral("49"));
        QCOMPARE(w.fncIsChangeValue(), 1);
        w.cmdClose_Click();
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(script.shown().size(), 0);   // no message 38

    frmPtRgst w;
    QVERIFY(showActive(w));
    w.txtKnjName->setText(QStringLiteral("古川一郎"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);   // message 24
    QVERIFY(script.lastText().contains(kPtid));
    QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川一郎"));
    QCOMPARE(column(col).toString(), stored.toString());
}

void TestPtRgst::birthDateReadAsTheSearchReadsIt_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("aDay");   // the stored value is 1978/03/15 to the readers
    QTest::newRow("as written") << "1978/03/15" << true;
    QTest::newRow("not zero-padded") << "1978/3/15" << true;
    QTest::newRow("a blank before") << " 1978/3/15" << true;
    QTest::newRow("a full-width blank after") << "1978/3/15\u3000" << true;
    QTest::newRow("hyphens") << "1978-03-15" << false;
    QTest::newRow("eight digits") << "19780315" << false;
    QTest::newRow("era and dots") << "S53.3.15" << false;
    QTest::newRow("a blank inside") << "1978/ 3/15" << false;
    QTest::newRow("full-width digits") << "１９７８/０３/１５" << false;
}

// The window shows a stored birth date as the day the recall search finds the
// patient by (birth date, birthday, age); a value that is no day to the
// readers is shown as it stands, with no age, and found by none of them.
void TestPtRgst::birthDateReadAsTheSearchReadsIt()
{
    QFETCH(QString, stored);
    QFETCH(bool, aDay);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(QStringLiteral("Bymd"), stored);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET atmlad = 'a@x.jp' WHERE ptid = ?"), {kPtid});
    gstrCurPtid = kPtid;
    msgbox::Script script;
    {
        frmPtRgst w;
        QVERIFY(showActive(w));
        QCOMPARE(w.txtBymd->date(), aDay ? QDate(1978, 3, 15) : QDate());
        QCOMPARE(w.txtBymd->text(), aDay ? QStringLiteral("昭和 53年03月15日") : stored);
        QCOMPARE(w.txtAge->text(), aDay ? QStringLiteral("46") : QString());
        QCOMPARE(w.fncIsChangeValue(), 1);
        w.cmdClose_Click();
    }
    const std::function<void(frmRcSrch&)> criteria[] = {
        [](frmRcSrch& s) { s.txtBirth->setDate(QDate(1978, 3, 15)); },
        [](frmRcSrch& s) { s.txtBirthDay->setDate(QDate(2000, 3, 15)); },
        [](frmRcSrch& s) { s.txtAgeStart->setText(QStringLiteral("46")); },
    };
    for (const auto& criterion : criteria) {
        frmRcMain main;
        frmRcSrch search(main);
        criterion(search);
        search.cmdSarch_Click();
        QCOMPARE(main.grdAtRcl->rowCount(), aDay ? 1 : 0);
    }
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(column(QStringLiteral("Bymd")).toString(), stored);
}

void TestPtRgst::storedPreferredTimeHandedBack_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");   // in the preferred-times window
    QTest::addColumn<bool>("taken");      // OK closes the window
    QTest::newRow("another spelling") << "0900" << "09:00" << true;
    QTest::newRow("a blank after") << "9:00 " << "09:00" << true;
    QTest::newRow("no time") << "9:60" << "9:60" << false;
    QTest::newRow("no time, longer than a time") << "10:00:60" << "10:00:60" << false;
}

// Wednesday's stored time goes through the preferred-times window and back
// unedited: the window shows it as the readers read it (one that is no time
// whole, refused by OK for correction), and the save stores nothing new.
void TestPtRgst::storedPreferredTimeHandedBack()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(bool, taken);
    if (testsupport::engine() == db::Engine::PostgreSQL && stored.size() > 5)
        QSKIP("PATIENT.htime holds five characters on PostgreSQL");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient();
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET hopef4 = 1, hzone4 = 3, htime4 = ?, hcond4 = 2 WHERE ptid = ?"),
                    {stored, kPtid});
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    QString seen;
    int answer = 0;
    frmRsvHopeSet::showHook() = [&](frmRsvHopeSet& dlg) {
        seen = dlg.txtHTime[3]->text();
        dlg.cmdSave_Click();
        if (dlg.txtIdbtn != 6)
            dlg.cmdClose_Click();
        answer = dlg.txtIdbtn;
    };
    w.cmdHopeSet->click();
    frmRsvHopeSet::showHook() = nullptr;
    QCOMPARE(seen, shown);
    QCOMPARE(answer, taken ? 6 : 7);
    QCOMPARE(script.shown().size(), taken ? 0 : 1);   // message 37
    QCOMPARE(w.PVudtHope.htime[3], stored);
    QCOMPARE(w.fncIsChangeValue(), 1);
    w.txtKnjName->setText(QStringLiteral("古川一郎"));
    w.cmdSave_Click();
    QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川一郎"));
    QCOMPARE(column(QStringLiteral("htime4")).toString(), stored);
}

void TestPtRgst::typedBirthDateTakenBySave_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");   // "": refused, nothing saved
    for (const char* way : {"Alt+S", "click", "click, no window active"}) {
        for (bool existing : {false, true}) {
            const QString who = existing ? QStringLiteral("existing") : QStringLiteral("new");
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(way, who)))
                << way << existing << "S50/1/2" << "1975/01/02";
            QTest::newRow(qPrintable(QStringLiteral("%1, %2, wrong date").arg(way, who)))
                << way << existing << "S50/13/45" << "";
        }
    }
}

// The date typed and not yet left: 登録 by its shortcut or by a click takes it;
// a wrong one stops the save for correction, with nothing saved and no notice
// of a save. Also when a box shown over the window and closed again left no
// window active: the click on 登録 then moves no focus, and the typed day is
// still taken (or refused) before the save.
void TestPtRgst::typedBirthDateTakenBySave()
{
    QFETCH(QString, way);
    QFETCH(bool, existing);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (existing) {
        addPatient(QStringLiteral("Bymd"), QStringLiteral("1980/02/03"));
        gstrCurPtid = kPtid;
    }
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
    QSignalSpy refused(w.txtBymd, &widgets::DateBox::refused);
    QLineEdit* edit = w.txtBymd->lineEdit();
    w.txtBymd->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    const bool noWindow = way.contains(QStringLiteral("no window"));
    if (noWindow) {
        // A box over the window, closed: no window of the program is active.
        QWidget box;
        box.resize(200, 80);
        QVERIFY(showActive(box));
        box.close();
        if (QApplication::activeWindow())
            QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY(!QApplication::activeWindow());
        QCOMPARE(w.txtBymd->text(), typed);   // nothing taken as the window lost the focus
    }
    if (way == QLatin1String("Alt+S"))
        QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier);
    else
        QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    const QString ptid = existing ? kPtid : QStringLiteral("00000001");
    if (!stored.isEmpty()) {
        QTRY_COMPARE(script.shown().size(), 1);   // message 23 or 24
        QCOMPARE(column(QStringLiteral("Bymd"), ptid).toString(), stored);
        QCOMPARE(refused.count(), 0);
        return;
    }
    QTest::qWait(300);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(patientCount(), existing ? 1 : 0);
    if (existing)
        QCOMPARE(column(QStringLiteral("Bymd"), ptid).toString(), QStringLiteral("1980/02/03"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtBymd->text(), typed);
    if (noWindow)
        QTRY_COMPARE(w.focusWidget(), static_cast<QWidget*>(edit));   // the window's focus, once it is active
    else
        QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ﾀﾅｶ"));
}

// A half-typed code is refused (on leaving the box, and by the save); seven
// digits are stored "160-0023".
void TestPtRgst::postalCodeWholeOnly()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
    w.imtAddress->setPlainText(QStringLiteral("手入力の住所"));
    QSignalSpy refused(w.txtPostNo, &widgets::MaskBox::refused);
    w.txtPostNo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.txtPostNo->hasFocus());
    QTest::keyClicks(w.txtPostNo, QStringLiteral("160"));
    QTest::keyClick(w.txtPostNo, Qt::Key_Tab);
    QCOMPARE(refused.count(), 1);
    QTRY_VERIFY(w.txtPostNo->hasFocus());
    QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("手入力の住所"));   // no lookup of a half code
    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(patientCount(), 0);
    // Set so by the program, the save itself refuses it (message 16).
    w.txtPostNo->setText(QStringLiteral("160"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("郵便番号")));
    QCOMPARE(patientCount(), 0);
    // Whole: stored in its one form.
    w.txtPostNo->setText(QString());
    w.txtPostNo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.txtPostNo->hasFocus());
    QTest::keyClicks(w.txtPostNo, QStringLiteral("1600023"));
    QTest::keyClick(w.txtPostNo, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(patientCount(), 1);
    QCOMPARE(column(QStringLiteral("Postno"), QStringLiteral("00000001")).toString(), QStringLiteral("160-0023"));
}

// The address box's 80 characters bind typing: a longer stored address is
// kept and can be shortened, but nothing typed lengthens it.
void TestPtRgst::addressLimitBindsTyping()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString longer = QString(90, QChar(0x3042));
    addPatient(QStringLiteral("address"), longer);
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    QCOMPARE(w.imtAddress->toPlainText(), longer);
    w.imtAddress->setFocus();
    w.imtAddress->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.imtAddress, QStringLiteral("12"));
    QCOMPARE(w.imtAddress->toPlainText(), longer);
    QTest::keyClick(w.imtAddress, Qt::Key_Backspace);
    QCOMPARE(w.imtAddress->toPlainText().size(), 89);
    w.cmdSave_Click();
    QCOMPARE(column(QStringLiteral("address")).toString(), QString(89, QChar(0x3042)));
    // A new address typed stops at 80.
    gstrCurPtid.clear();
    frmPtRgst fresh;
    QVERIFY(showActive(fresh));
    fresh.imtAddress->setFocus();
    QTest::keyClicks(fresh.imtAddress, QString(85, QLatin1Char('a')));
    QCOMPARE(fresh.imtAddress->toPlainText().size(), 80);
}

// Desk B saves the address and a preferred weekday while desk A's window is
// open on the same patient; A corrects the name and adds another weekday:
// both desks' changes are stored.
void TestPtRgst::twoDesksChangeOtherFields()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(QStringLiteral("address"), QStringLiteral("東京都新宿区"));
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("UPDATE PATIENT SET address = ?, hopef3 = 1, hzone3 = 1 WHERE ptid = ?"),
                  {QStringLiteral("大阪府大阪市"), kPtid});

    w.txtKnjName->setText(QStringLiteral("古河"));
    w.PVudtHope.hopef[5] = 1;   // as the preferred-times window hands it back
    w.PVudtHope.hzone[5] = 2;
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);   // message 24
    QVERIFY(script.lastText().contains(kPtid));
    QVERIFY(!w.isVisible());
    QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古河"));
    QCOMPARE(column(QStringLiteral("address")).toString(), QStringLiteral("大阪府大阪市"));
    QCOMPARE(column(QStringLiteral("hopef3")).toInt(), 1);
    QCOMPARE(column(QStringLiteral("hzone3")).toInt(), 1);
    QCOMPARE(column(QStringLiteral("hopef6")).toInt(), 1);
    QCOMPARE(column(QStringLiteral("hzone6")).toInt(), 2);
}

// Both desks change the employer, the sex and Wednesday's preferred time: A's
// save is refused with a box naming each with both values as the window shows
// them, nothing of A is written; A's window shows B's address and keeps what
// A typed, and A's next save, now knowing, stores A's values.
void TestPtRgst::twoDesksChangeOneField()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient();
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("UPDATE PATIENT SET Jname = ?, address = ?, Gender = 1, hopef4 = 1, hzone4 = 2 "
                                 "WHERE ptid = ?"),
                  {QStringLiteral("Ｂ商事"), QStringLiteral("大阪府"), kPtid});

    w.txtJname->setText(QStringLiteral("Ａ商事"));
    w.txtEmail->setText(QStringLiteral("a@example.jp"));
    w.optWoman->setChecked(true);   // the same change: no collision
    w.PVudtHope.hopef[3] = 1;       // as the preferred-times window hands it back
    w.PVudtHope.hzone[3] = 3;
    w.PVudtHope.htime[3] = QStringLiteral("10:00");
    w.PVudtHope.hcond[3] = 1;
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    const QString told = script.lastText();
    QVERIFY2(told.contains(QStringLiteral("・勤務先名称：他の端末「Ｂ商事」／この端末「Ａ商事」")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("・予約希望日時（水曜）：他の端末「午後」／この端末「10:00以前」")),
             qPrintable(told));
    QVERIFY(!told.contains(QStringLiteral("E-Mail")));
    QVERIFY(!told.contains(QStringLiteral("性別")));
    QVERIFY(w.txtJname->toolTip().contains(QStringLiteral("Ｂ商事")));
    QVERIFY(w.cmdHopeSet->toolTip().contains(QStringLiteral("午後")));
    QCOMPARE(column(QStringLiteral("Jname")).toString(), QStringLiteral("Ｂ商事"));
    QVERIFY(column(QStringLiteral("atmlad")).toString().isEmpty());
    QCOMPARE(column(QStringLiteral("address")).toString(), QStringLiteral("大阪府"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtJname->text(), QStringLiteral("Ａ商事"));
    QCOMPARE(w.txtEmail->text(), QStringLiteral("a@example.jp"));
    QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("大阪府"));

    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 2);   // message 24
    QVERIFY(script.lastText().contains(kPtid));
    QCOMPARE(column(QStringLiteral("Jname")).toString(), QStringLiteral("Ａ商事"));
    QCOMPARE(column(QStringLiteral("atmlad")).toString(), QStringLiteral("a@example.jp"));
    QCOMPARE(column(QStringLiteral("address")).toString(), QStringLiteral("大阪府"));
    QCOMPARE(column(QStringLiteral("htime4")).toString(), QStringLiteral("10:00"));
    QCOMPARE(column(QStringLiteral("hzone4")).toInt(), 3);
}

void TestPtRgst::collidedWeekdayPutBackWhole_data()
{
    QTest::addColumn<QString>("other");   // desk B's change of Wednesday, stored "10:00以前"
    QTest::addColumn<QString>("otherShown");
    QTest::newRow("zone only") << "hzone4 = 1" << "午前";
    QTest::newRow("zone, time and condition") << "hzone4 = 1, htime4 = NULL, hcond4 = 0" << "午前";
    QTest::newRow("time only") << "htime4 = '11:00'" << "11:00以前";
    QTest::newRow("not wanted any more") << "hopef4 = 0" << "希望なし";
}

// Wednesday is stored "10:00以前"; desk A picks "15:00以降" in the
// preferred-times window while desk B changes Wednesday: one item in the box,
// A's window keeps A's whole weekday, and A's next 登録 stores exactly it.
void TestPtRgst::collidedWeekdayPutBackWhole()
{
    QFETCH(QString, other);
    QFETCH(QString, otherShown);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient();
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET hopef4 = 1, hzone4 = 3, htime4 = '10:00', hcond4 = 1 "
                                   "WHERE ptid = ?"),
                    {kPtid});
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));

    // The preferred-times window worked with the mouse and the keys.
    bool worked = false;
    frmRsvHopeSet::showHook() = [&worked](frmRsvHopeSet& dlg) {
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        if (!QTest::qWaitForWindowActive(&dlg))
            return;
        const int wed = 3;
        if (!dlg.optHopeTime[wed]->isChecked() || dlg.txtHTime[wed]->text() != QLatin1String("10:00"))
            return;
        retype(dlg.txtHTime[wed], QStringLiteral("15:00"));
        QTest::mouseClick(dlg.cmbHZone[wed], Qt::LeftButton);
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        dlg.cmbHZone[wed]->setFocus();
        QTest::keyClick(dlg.cmbHZone[wed], Qt::Key_Down);   // 以前 -> 以降
        QTest::mouseClick(dlg.cmdSave, Qt::LeftButton);
        worked = dlg.txtIdbtn == 6;
    };
    QTest::mouseClick(w.cmdHopeSet, Qt::LeftButton);
    frmRsvHopeSet::showHook() = nullptr;
    QVERIFY(worked);
    QCOMPARE(w.PVudtHope.htime[3], QStringLiteral("15:00"));
    QCOMPARE(w.PVudtHope.hcond[3], 2);

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("UPDATE PATIENT SET ") + other + QStringLiteral(" WHERE ptid = ?"), {kPtid});
    const QVariantList bStored{column("hopef4"), column("hzone4"), column("htime4"), column("hcond4")};

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 1);
    const QString told = script.lastText();
    const QString line = QStringLiteral("・予約希望日時（水曜）：他の端末「%1」／この端末「15:00以降」").arg(otherShown);
    QVERIFY2(told.contains(line), qPrintable(told));
    QCOMPARE(told.count(QStringLiteral("予約希望日時")), 1);
    QCOMPARE(QVariantList({column("hopef4"), column("hzone4"), column("htime4"), column("hcond4")}), bStored);
    // The window holds A's Wednesday whole.
    QCOMPARE(w.PVudtHope.hopef[3], 1);
    QCOMPARE(w.PVudtHope.hzone[3], 3);
    QCOMPARE(w.PVudtHope.htime[3], QStringLiteral("15:00"));
    QCOMPARE(w.PVudtHope.hcond[3], 2);

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 2);   // message 24
    QVERIFY2(script.lastText().contains(kPtid), qPrintable(script.lastText()));
    QCOMPARE(column("hopef4").toInt(), 1);
    QCOMPARE(column("hzone4").toInt(), 3);
    QCOMPARE(column("htime4").toString(), QStringLiteral("15:00"));
    QCOMPARE(column("hcond4").toInt(), 2);
}

// Both desks change the home telephone: A's 登録 is refused with a box that
// names the field with B's number and A's; A's window keeps A's number, marked,
// with B's as its tip. A change made meanwhile at a third moment is met the
// same way, with the newest number; then A's next 登録, now knowing, stores
// A's number.
void TestPtRgst::numberSpeltOtherwiseAtAnotherDesk_data()
{
    QTest::addColumn<QString>("col");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("spelt");   // the same number, as another program writes it meanwhile
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");   // "": a collision, nothing written
    QTest::newRow("home telephone") << "htelno" << "txtHtelno" << "03-1111-2222" << "０３（１１１１）２２２２"
                                    << "090-1234-5678" << "090-1234-5678";
    QTest::newRow("fax without hyphens") << "Faxno" << "txtFaxno" << "03-1111-2222" << "0311112222"
                                         << "03-1111-3333" << "03-1111-3333";
    QTest::newRow("postal code") << "Postno" << "txtPostNo" << "160-0023" << "〒1600023" << "1000001"
                                 << "100-0001";
    QTest::newRow("another number collides") << "Mtelno" << "imMtelno" << "03-1111-2222" << "03-1111-2223"
                                             << "090-1234-5678" << "";
}

// Another program stores the patient's number in another spelling while the
// desk shows her: the same number is no change at the other desk, so the
// desk's change of it is saved without a collision box.
void TestPtRgst::numberSpeltOtherwiseAtAnotherDesk()
{
    QFETCH(QString, col);
    QFETCH(QString, box);
    QFETCH(QString, stored);
    QFETCH(QString, spelt);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(col, stored);
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    auto* edit = w.findChild<QLineEdit*>(box);
    QVERIFY(edit);
    retype(edit, typed);

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("UPDATE PATIENT SET ") + col + QStringLiteral(" = ? WHERE ptid = ?"), {spelt, kPtid});

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 1);
    if (saved.isEmpty()) {
        QVERIFY2(script.lastText().contains(QStringLiteral("「") + spelt + QStringLiteral("」")),
                 qPrintable(script.lastText()));
        QCOMPARE(column(col).toString(), spelt);
    } else {
        QVERIFY2(script.lastText().contains(kPtid), qPrintable(script.lastText()));   // message 24
        QCOMPARE(column(col).toString(), saved);
    }
}

void TestPtRgst::collidedTelephoneShowsBoth()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(QStringLiteral("htelno"), QStringLiteral("03-1111-2222"));
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    const QColor unmarked = background(w.txtHtelno);
    retype(w.txtHtelno, QStringLiteral("090-1234-5678"));

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("UPDATE PATIENT SET htelno = ? WHERE ptid = ?"), {QStringLiteral("03-3333-4444"), kPtid});

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 1);
    QString told = script.lastText();
    QVERIFY2(told.contains(QStringLiteral("自宅TEL")) && told.contains(QStringLiteral("「03-3333-4444」"))
                 && told.contains(QStringLiteral("「090-1234-5678」")),
             qPrintable(told));
    QCOMPARE(column(QStringLiteral("htelno")).toString(), QStringLiteral("03-3333-4444"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtHtelno->value(), QStringLiteral("090-1234-5678"));
    QVERIFY2(w.txtHtelno->toolTip().contains(QStringLiteral("03-3333-4444")), qPrintable(w.txtHtelno->toolTip()));
    QVERIFY(background(w.txtHtelno) != unmarked);
    QCOMPARE(background(w.imMtelno), unmarked);   // only the collided field
    const QString path = qEnvironmentVariable("KORVO_SCREENSHOT_DIR");
    if (!path.isEmpty())
        w.grab().save(path + QStringLiteral("/frmPtRgst-collided.png"));

    deskB.execute(QStringLiteral("UPDATE PATIENT SET htelno = ? WHERE ptid = ?"), {QStringLiteral("03-5555-6666"), kPtid});
    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 2);
    told = script.lastText();
    QVERIFY2(told.contains(QStringLiteral("「03-5555-6666」")) && told.contains(QStringLiteral("「090-1234-5678」")),
             qPrintable(told));
    QCOMPARE(w.txtHtelno->value(), QStringLiteral("090-1234-5678"));
    QVERIFY(w.txtHtelno->toolTip().contains(QStringLiteral("03-5555-6666")));

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 3);   // message 24
    QVERIFY(script.lastText().contains(kPtid));
    QCOMPARE(column(QStringLiteral("htelno")).toString(), QStringLiteral("090-1234-5678"));
    QVERIFY(!w.isVisible());
    QVERIFY(w.txtHtelno->toolTip().isEmpty());
    QCOMPARE(background(w.txtHtelno), unmarked);
}

void TestPtRgst::addressSurvivesPostalBoxAfterCollision_data()
{
    QTest::addColumn<QString>("typedAddress");   // added to the address here; "": none
    QTest::newRow("the other desk's address") << "";
    QTest::newRow("the address typed here") << " 5F";
}

// Desk B saves the patient's move (postal code, address) and a telephone
// while desk A changes the telephone too. A's refused save shows B's postal
// code and address again (with A's own address where A typed one): passing
// through the postal-code box afterwards (a click, Tab) looks nothing up, and
// the next save keeps that address.
void TestPtRgst::addressSurvivesPostalBoxAfterCollision()
{
    QFETCH(QString, typedAddress);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString before = QStringLiteral("東京都新宿区西新宿二丁目8番1号");
    const QString moved = QStringLiteral("東京都千代田区千代田1番1号 丸の内ビル");
    addPatient(QStringLiteral("address"), before);
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Postno = ? WHERE ptid = ?"), {QStringLiteral("160-0023"), kPtid});
    postal::setCsvFile(QStringLiteral(KORVO_POSTAL_SAMPLE));
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    retype(w.txtHtelno, QStringLiteral("090-1234-5678"));
    if (!typedAddress.isEmpty()) {
        QTest::mouseClick(w.imtAddress->viewport(), Qt::LeftButton);
        QTRY_VERIFY(w.imtAddress->hasFocus());
        QTest::keyClick(w.imtAddress, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w.imtAddress, typedAddress);
    }
    const QString address = typedAddress.isEmpty() ? moved : before + typedAddress;

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("UPDATE PATIENT SET Postno = ?, address = ?, htelno = ? WHERE ptid = ?"),
                  {QStringLiteral("100-0001"), moved, QStringLiteral("03-3333-4444"), kPtid});
    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 1);
    QCOMPARE(w.txtPostNo->displayText(), QStringLiteral("100-0001"));
    QCOMPARE(w.imtAddress->toPlainText(), address);

    QTest::mouseClick(w.txtPostNo, Qt::LeftButton);
    QTRY_VERIFY(w.txtPostNo->hasFocus());
    QTest::keyClick(w.txtPostNo, Qt::Key_Tab);
    QTRY_VERIFY(!w.txtPostNo->hasFocus());
    QCOMPARE(w.imtAddress->toPlainText(), address);

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 2);   // message 24
    QVERIFY(script.lastText().contains(kPtid));
    QCOMPARE(column(QStringLiteral("address")).toString(), address);
    QCOMPARE(column(QStringLiteral("Postno")).toString(), QStringLiteral("100-0001"));
    QCOMPARE(column(QStringLiteral("htelno")).toString(), QStringLiteral("090-1234-5678"));
    postal::setCsvFile(QStringLiteral("/nonexistent/KEN_ALL.CSV"));
}

void TestPtRgst::everyCloseTakesTheText_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("box");        // "date" or "postal"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("answer");         // to message 38; 0: not asked
    QTest::addColumn<bool>("staysOpen");
    for (const char* way : {"Esc", "close box", "閉じる"}) {
        const QString w = QString::fromUtf8(way);
        QTest::newRow(qPrintable(w + QStringLiteral(", birth date, No keeps it")))
            << w << "date" << "S50/1/2" << true << int(msgbox::No) << true;
        QTest::newRow(qPrintable(w + QStringLiteral(", birth date, Yes closes")))
            << w << "date" << "S50/1/2" << true << int(msgbox::Yes) << false;
        QTest::newRow(qPrintable(w + QStringLiteral(", wrong date, Yes closes")))
            << w << "date" << "S50/13/45" << true << int(msgbox::Yes) << false;
        QTest::newRow(qPrintable(w + QStringLiteral(", half postal code, Yes closes")))
            << w << "postal" << "160" << true << int(msgbox::Yes) << false;
        QTest::newRow(qPrintable(w + QStringLiteral(", wrong date, new patient")))
            << w << "date" << "S50/13/45" << false << 0 << false;
    }
}

// Esc, the title bar's close and 閉じる close alike, with the text still in
// the box that has the focus: a day is taken and message 38 asks for it
// (No keeps the window open with the day); a text the box refuses is asked
// for and discarded by closing, never keeping the window open. A new
// patient's window asks nothing.
void TestPtRgst::everyCloseTakesTheText()
{
    QFETCH(QString, way);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(bool, existing);
    QFETCH(int, answer);
    QFETCH(bool, staysOpen);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (existing) {
        addPatient(QStringLiteral("Bymd"), QStringLiteral("1980/02/03"));
        gstrCurPtid = kPtid;
    }
    msgbox::Script script(answer ? QList<int>{answer} : QList<int>{});
    frmPtRgst w;
    QVERIFY(showActive(w));
    QWidget* target = box == QLatin1String("date") ? static_cast<QWidget*>(w.txtBymd->lineEdit()) : w.txtPostNo;
    if (box == QLatin1String("date")) {
        retype(target, typed);
    } else {
        QTest::mouseClick(target, Qt::LeftButton);
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClicks(target, typed);
    }
    if (way == QLatin1String("Esc"))
        QTest::keyClick(target, Qt::Key_Escape);
    else if (way == QLatin1String("close box"))
        w.close();
    else
        QTest::mouseClick(w.cmdClose, Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(script.shown().size(), answer ? 1 : 0);
    if (answer)
        QVERIFY(script.shown().first().text.contains(QStringLiteral("保存せずに閉じますか")));   // message 38
    QCOMPARE(w.isVisible(), staysOpen);
    if (staysOpen)
        QCOMPARE(w.txtBymd->date(), QDate(1975, 1, 2));   // taken
    QCOMPARE(patientCount(), existing ? 1 : 0);
    if (existing)
        QCOMPARE(column(QStringLiteral("Bymd")).toString(), QStringLiteral("1980/02/03"));
}

void TestPtRgst::deletedAtTheOtherDesk_data()
{
    QTest::addColumn<QString>("typed");   // e-mail typed before 登録; "": no edit
    QTest::newRow("with an edit") << "furukawa@example.jp";
    QTest::newRow("without an edit") << "";
}

// A patient deleted at desk B: desk A's 登録, with or without an edit, says
// so (message 4786) and does not bring the patient back; what A typed stays.
void TestPtRgst::deletedAtTheOtherDesk()
{
    QFETCH(QString, typed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient();
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    if (!typed.isEmpty())
        retype(w.txtEmail, typed);

    db::Connection deskB;
    deskB.open(tdb.source());
    deskB.execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {kPtid});

    QTest::mouseClick(w.cmdSave, Qt::LeftButton);
    QTRY_COMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("この患者は他の端末で削除されている")),   // message 4786
             qPrintable(script.lastText()));
    QCOMPARE(patientCount(), 0);
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtEmail->text(), typed);
}

void TestPtRgst::numberNowHoldsAnother_data()
{
    QTest::addColumn<QString>("key");          // the shown row's key ("": none, written by another program)
    QTest::addColumn<QStringList>("change");   // what desk B does while A's window is open
    QTest::addColumn<QString>("nowName");
    const QStringList another{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000042'"),
                              QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, htelno, ptkey) "
                                             "VALUES ('00000042', '別人花子', 'ﾍﾞﾂｼﾞﾝﾊﾅｺ', '06-1234-5678', 'key-b')")};
    QTest::newRow("number given to another patient") << "key-a" << another << QStringLiteral("別人花子");
    QTest::newRow("number given to another patient, row without a key") << "" << another << QStringLiteral("別人花子");
    QTest::newRow("the same name under another key")
        << "key-a"
        << QStringList{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000042'"),
                       QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, htelno, ptkey) "
                                      "VALUES ('00000042', '古川', 'ﾌﾙｶﾜ', '06-1234-5678', 'key-b')")}
        << QStringLiteral("古川");
    // Another program replaces her row by a stranger of the same name without
    // a key: not the patient whose key the window read.
    QTest::newRow("the same name, row rewritten without a key")
        << "key-a"
        << QStringList{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000042'"),
                       QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, htelno) "
                                      "VALUES ('00000042', '古川', 'ﾌﾙｶﾜ', '06-1234-5678')")}
        << QStringLiteral("古川");
}

// Desk A's window is open on 00000042 古川; desk B gives the number to another
// patient (or another program rewrites the row without her key) and A types an
// employer and saves: nothing is written into the row, A is told by name that
// the number is not the patient shown, and the window shows the row as it is
// now; a save from there, the desk having read it, is stored.
void TestPtRgst::numberNowHoldsAnother()
{
    QFETCH(QString, key);
    QFETCH(QStringList, change);
    QFETCH(QString, nowName);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient();
    if (!key.isEmpty())
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = ? WHERE ptid = ?"), {key, kPtid});
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    changeAtDeskB(tdb.source(), change);
    w.txtJname->setText(QStringLiteral("Ａ商事"));
    w.txtEmail->setText(QStringLiteral("furukawa@example.jp"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("ID 00000042 は、表示していた 古川 様ではなくなっています")),
             qPrintable(script.lastText()));
    QVERIFY2(script.lastText().contains(QStringLiteral("登録していません")), qPrintable(script.lastText()));
    QCOMPARE(column(QStringLiteral("KnjName")).toString(), nowName);
    QVERIFY(column(QStringLiteral("Jname")).isNull() || column(QStringLiteral("Jname")).toString().isEmpty());
    QVERIFY(column(QStringLiteral("atmlad")).isNull());
    QCOMPARE(column(QStringLiteral("htelno")).toString(), QStringLiteral("06-1234-5678"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.txtKnjName->text(), nowName);
    QVERIFY(w.txtJname->text().isEmpty());

    // Read again: the desk acts on who holds the number now.
    w.txtJname->setText(QStringLiteral("Ａ商事"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 2);   // message 24
    QVERIFY(script.lastText().contains(kPtid));
    QCOMPARE(column(QStringLiteral("Jname")).toString(), QStringLiteral("Ａ商事"));
    QCOMPARE(column(QStringLiteral("KnjName")).toString(), nowName);
    QCOMPARE(column(QStringLiteral("htelno")).toString(), QStringLiteral("06-1234-5678"));
}

void TestPtRgst::nameCorrectedAtAnotherDesk_data()
{
    QTest::addColumn<bool>("typedName");   // desk A corrects the name too, otherwise
    QTest::addColumn<bool>("keyless");     // her row was written by another program without a key
    QTest::newRow("A types other fields") << false << false;
    QTest::newRow("A corrects the name too") << true << false;
    QTest::newRow("row without a key, A types other fields") << false << true;
    QTest::newRow("row without a key, A corrects the name too") << true << true;
}

// Desk A's window is open on 00000042 古川 (registered here: a key of her
// own; or written by another program without one, which the window's read
// gives her); desk B corrects her name to 古川花子. She is the same patient: A's
// save meets B's correction as any change of another desk, field by field.
// What A typed in other boxes is stored beside B's name; a name A typed too
// is a collision that names both and keeps A's typing, and A's second save
// stores it.
void TestPtRgst::nameCorrectedAtAnotherDesk()
{
    QFETCH(bool, typedName);
    QFETCH(bool, keyless);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    {
        SysOpeRec sys;
        QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
        patient::PtInput in;
        in.ptid = kPtid;
        in.KnjName = QStringLiteral("古川");
        in.knaname = QStringLiteral("ﾌﾙｶﾜ");
        QCOMPARE(patient::PtSave(sys).write(in, true), -1);
    }
    if (keyless)
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET ptkey = NULL WHERE ptid = ?"), {kPtid});
    QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川"));
    const qsizetype before = script.shown().size();

    gstrCurPtid = kPtid;
    frmPtRgst w;
    QVERIFY(showActive(w));
    // Her key: her own, or the one the window's read gave her.
    const QString key = column(QStringLiteral("ptkey")).toString();
    QVERIFY(!key.isEmpty());
    {
        db::Connection deskB;
        deskB.open(tdb.source());
        deskB.execute(QStringLiteral("UPDATE PATIENT SET KnjName = '古川花子' WHERE ptid = ?"), {kPtid});
    }
    w.txtJname->setText(QStringLiteral("Ａ商事"));
    w.txtEmail->setText(QStringLiteral("furukawa@example.jp"));
    if (typedName)
        w.txtKnjName->setText(QStringLiteral("古川はな"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), before + 1);
    QVERIFY2(!script.lastText().contains(QStringLiteral("ではなくなっています")), qPrintable(script.lastText()));
    if (!typedName) {
        QVERIFY(script.lastText().contains(kPtid));   // message 24
        QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川花子"));
        QCOMPARE(column(QStringLiteral("Jname")).toString(), QStringLiteral("Ａ商事"));
        QCOMPARE(column(QStringLiteral("atmlad")).toString(), QStringLiteral("furukawa@example.jp"));
    } else {
        const QString told = script.lastText();
        QVERIFY2(told.contains(QStringLiteral("他の端末「古川花子」／この端末「古川はな」")), qPrintable(told));
        QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川花子"));
        QVERIFY(column(QStringLiteral("atmlad")).isNull());
        QVERIFY(w.isVisible());
        QCOMPARE(w.txtKnjName->text(), QStringLiteral("古川はな"));
        QCOMPARE(w.txtJname->text(), QStringLiteral("Ａ商事"));
        QCOMPARE(w.txtEmail->text(), QStringLiteral("furukawa@example.jp"));
        w.cmdSave_Click();
        QCOMPARE(script.shown().size(), before + 2);   // message 24
        QVERIFY(script.lastText().contains(kPtid));
        QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川はな"));
        QCOMPARE(column(QStringLiteral("Jname")).toString(), QStringLiteral("Ａ商事"));
        QCOMPARE(column(QStringLiteral("atmlad")).toString(), QStringLiteral("furukawa@example.jp"));
    }
    // Through every correction the key stays hers.
    QCOMPARE(column(QStringLiteral("ptkey")).toString(), key);
}

void TestPtRgst::namelessRow_data()
{
    QTest::addColumn<QStringList>("change");   // what desk B does while A's window is open
    QTest::addColumn<bool>("saved");
    QTest::newRow("left alone") << QStringList{} << true;
    QTest::newRow("another desk's change elsewhere") << QStringList{QStringLiteral("UPDATE PATIENT SET lastdate = "
                                                                                   "'2024/05/01' WHERE ptid = '00000042'")}
                                                     << true;
    QTest::newRow("number given to another nameless patient")
        << QStringList{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000042'"),
                       QStringLiteral("INSERT INTO PATIENT (ptid, knaname, htelno) VALUES ('00000042', 'ﾍﾞﾂｼﾞﾝ', "
                                      "'06-1234-5678')")}
        << false;
}

// A row another program wrote without a name or a key: the window's read
// gives it a key, which tells her from then on. Her name can be written
// whatever another desk changed meanwhile; a number given to another
// nameless patient meanwhile is refused by number.
void TestPtRgst::namelessRow()
{
    QFETCH(QStringList, change);
    QFETCH(bool, saved);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, knaname) VALUES (?, ?)"), {kPtid, QStringLiteral("ﾌﾙｶﾜ")});
    gstrCurPtid = kPtid;
    msgbox::Script script;
    frmPtRgst w;
    QVERIFY(showActive(w));
    changeAtDeskB(tdb.source(), change);
    w.txtKnjName->setText(QStringLiteral("古川"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    if (saved) {
        QVERIFY2(script.lastText().contains(kPtid), qPrintable(script.lastText()));   // message 24
        QCOMPARE(column(QStringLiteral("KnjName")).toString(), QStringLiteral("古川"));
    } else {
        QVERIFY2(script.lastText().startsWith(QStringLiteral("ID 00000042 は、表示していた")), qPrintable(script.lastText()));
        QVERIFY(column(QStringLiteral("KnjName")).isNull());
        QCOMPARE(column(QStringLiteral("knaname")).toString(), QStringLiteral("ﾍﾞﾂｼﾞﾝ"));
    }
}

// The window deleted while shown (the program ending, a closing that closes
// windows) with a changed postal code in the box that has the focus: nothing
// of the window runs on it as it goes. Where valgrind is installed (as
// scripts/bootstrap installs it), the test runs itself again under it, so that
// a touch of freed memory fails it.
void TestPtRgst::deletedWhileShown()
{
    const char* const underValgrind = "KORVO_TEST_UNDER_VALGRIND";
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (!qEnvironmentVariableIsSet(underValgrind) && !valgrind.isEmpty()) {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(underValgrind), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        run.start(valgrind, {QStringLiteral("--error-exitcode=99"), QStringLiteral("--undef-value-errors=no"),
                             QStringLiteral("--leak-check=no"), QCoreApplication::applicationFilePath(),
                             QStringLiteral("deletedWhileShown")});
        QVERIFY(run.waitForFinished(240000));
        if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            qWarning().noquote() << QString::fromLocal8Bit(run.readAll());
            QFAIL("memory errors under valgrind (above)");
        }
        qInfo() << "under valgrind in" << took.elapsed() << "ms";
    } else if (valgrind.isEmpty()) {
        qInfo("valgrind is not installed (scripts/bootstrap installs it): run without the memory check");
    }
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(QStringLiteral("Postno"), QStringLiteral("160-0023"));
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET address = ? WHERE ptid = ?"),
                    {QStringLiteral("東京都新宿区西新宿二丁目8番1号"), kPtid});
    gstrCurPtid = kPtid;
    postal::setCsvFile(QStringLiteral(KORVO_POSTAL_SAMPLE));
    msgbox::Script script;
    auto* w = new frmPtRgst;
    QVERIFY(showActive(*w));
    QTest::mouseClick(w->txtPostNo, Qt::LeftButton);
    QTRY_VERIFY(w->txtPostNo->hasFocus());
    w->txtPostNo->selectAll();
    QTest::keyClicks(w->txtPostNo, QStringLiteral("1000001"));
    QCOMPARE(w->txtPostNo->displayText(), QStringLiteral("100-0001"));
    delete w;
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(column(QStringLiteral("address")).toString(), QStringLiteral("東京都新宿区西新宿二丁目8番1号"));
    postal::setCsvFile(QStringLiteral("/nonexistent/KEN_ALL.CSV"));
}

KORVO_TEST_MAIN(TestPtRgst)
#include "tst_ptrgst.moc"
