// The patient register: search, numbering and save rules, the registration
// window's save, hand-back and unsaved-change question.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "patient/frmPtInfo.h"
#include "patient/frmPtRgst.h"
#include "patient/ptSave.h"
#include "reservation/frmRsvRcpt.h"
#include "reservation/frmRsvSrch.h"
#include "platform/postal/postal.h"
#include "platform/text/codepage.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/gridfit.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "tests/support/typing.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

using testsupport::Clinic;

namespace {

// The connect string is the same for each connection made here. buildClinic relies on
// KORVO_FRESH_DB having run first in the test, so the order is fresh database, then connect, then
// build.
const QString kConnect = QStringLiteral("DSN=KORVO;");

// Connects and builds a clinic with doctors 1 and 2, and tells failure by returning false so that
// the caller's QVERIFY ends the test at that point. The tweak gets the Clinic before it is built,
// which is how a case sets Ptgettype, reserved ids or patients of its own. KORVO_FRESH_DB must
// stand before the call.
bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    // GfncDbConnect tells success as -1, not 0 or true. The same convention recurs below for
    // GfncGetSysOpe, PtSave::write and fncIsChangeValue.
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.doctor(1, 2, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤"));
    // The default argument is an empty std::function, and calling one of those throws, hence the
    // test before the call.
    if (tweak)
        tweak(clinic);
    // A db::Error leaving a test slot would not be counted as an ordinary failed check. Caught
    // here, its text goes to the log and the caller sees a plain false.
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

// Writes the row straight into the table, past the numbering and save rules, so a test can hold
// numbers and names the window might refuse or alter. The number must therefore be given in its
// stored form, which is eight places except where a test wants otherwise.
void addPatient(const QString& ptid, const QString& knj, const QString& kna, const QString& lastdate = {})
{
    // An empty last visit is bound as Null, not as an empty text. The search cases count on this
    // when they check that a Null day shows as an empty cell.
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, lastdate) VALUES (?, ?, ?, ?)"),
                    {ptid, knj, kna, lastdate.isEmpty() ? QVariant() : QVariant(lastdate)});
}

// Reads one column of one patient straight from the table, so a check sees what was stored and not
// what a window shows. The column name is joined into the SQL, since a placeholder cannot stand
// for a name: pass column names written in the code, not data.
QVariant column(const QString& ptid, const QString& col)
{
    return gadoCn->scalar(QStringLiteral("SELECT ") + col + QStringLiteral(" FROM PATIENT WHERE ptid = ?"), {ptid});
}

int patientCount()
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT")).toInt();
}

// Gives the patient numbers in the order of the rows, so comparing with an expected list checks
// the sorting as well as the hits. Grid rows and columns count from 1, and column 1 holds the
// number.
QStringList listed(const frmPtInfo& w)
{
    QStringList ids;
    for (int r = 1; r <= w.grdPtInfo->rowCount(); ++r)
        ids << w.grdPtInfo->text(1, r);
    return ids;
}

// Sets all four boxes on each call, so that no condition is left over from the search before, then
// calls the button's handler directly. The list is filled when the call returns, and no event loop
// has to run.
void runSearch(frmPtInfo& w, const QString& id1, const QString& id2, const QString& knj, const QString& kna)
{
    w.txtPtId->setText(id1);
    w.txtPtId2->setText(id2);
    w.txtKnjName->setText(knj);
    w.txtKnaName->setText(kna);
    w.cmdSrchPt_Click();
}

// These globals carry the patient and the caller between windows and outlive a test, as all the
// tests share one process. A number left in gstrCurPtid would make the next frmPtRgst open as an
// edit instead of a new registration.
void resetGlobals()
{
    gstrCurPtid.clear();
    gstrSelPtid.clear();
    gblnPtRgstFromRsv = false;
}

} // namespace

// Tests the patient list, the save rules and the registration window against a real database.
// Apart from postalSearch, each test starts with KORVO_FRESH_DB and buildClinic, then calls the
// windows' handlers or sends them keys, and reads the result from the widgets or from the table
// through column(). msgbox::Script stands in for the desk: it answers the boxes from its queue and
// records them, so a count of the boxes shown also proves that no unexpected one appeared.
class TestPatients : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The date is pinned because the expected ages depend on it: a birth date of 1990/05/14
        // gives 33 on this day and 34 one day later.
        Clock::set(QDateTime(QDate(2024, 5, 13), QTime(10, 0)));
        resetGlobals();
    }
    void cleanup()
    {
        // Runs after a failed test too, and after postalSearch, which opens no connection. Hence
        // both the null test and the open test before disconnecting.
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        Clock::set({});
    }

    void search_data();
    void search();
    void longNamesReadWhole();
    void lastVisitShownAsItsDay();
    void searchRefusals();
    void clearEmptiesBothNumbers();
    void rowButtons();
    void editRereadsList();
    void searchTiming();

    void numbering_data();
    void numbering();
    void autoNumbering();
    void newNumberTakenMeanwhile();

    void registerFromList();
    void editSaves();
    void handBackToBook();
    void typedNumbers();
    void editOfDeletedPatient();
    void unsavedChangeQuestion_data();
    void unsavedChangeQuestion();
    void furigana();
    void namesSearchedAsRegistered_data();
    void namesSearchedAsRegistered();
    void customerCaptions();
    void postalSearch_data();
    void postalSearch();
    void postalFillsAddress();
    void postalCodeOneForm();
    void maskedBoxes();
    void unreadableBirthDateKept();
};

// The fixture of the search cases.
static void searchFixture()
{
    // The first patient is the one given a last visit. The others have Null there, which the
    // search test reads back as an empty cell in the second row.
    addPatient(QStringLiteral("00000001"), QStringLiteral("山田太郎"), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"),
               QStringLiteral("2024/05/01"));
    addPatient(QStringLiteral("00000002"), QStringLiteral("山田花子"), QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ"));
    addPatient(QStringLiteral("00000007"), QStringLiteral("佐藤一郎"), QStringLiteral("ｻﾄｳ ｲﾁﾛｳ"));
    // A full-width percent in the kanji name and a half-width one in the kana. Both have to be
    // found as the characters they are, while in an SQL LIKE pattern a bare % would match each
    // row.
    addPatient(QStringLiteral("00000010"), QStringLiteral("１００％田中"), QStringLiteral("ﾀﾅｶ%"));
    addPatient(QStringLiteral("00000011"), QStringLiteral("田中"), QStringLiteral("ﾀﾅｶ_ｼﾞﾛｳ"));
    // A quote in the kanji name and a single backslash at the end of the kana (the literal's two
    // are one character). The quote would end an SQL string put together by hand, and the
    // backslash is a common escape character in LIKE.
    addPatient(QStringLiteral("00000012"), QStringLiteral("O'Brien"), QStringLiteral("ｵﾌﾞﾗｲｴﾝ\\"));
    addPatient(QStringLiteral("00000020"), QStringLiteral("山本"), QStringLiteral("ﾔﾏﾓﾄ"));
    // Differs from the kana of 00000011 just where that one has an underscore. If a search for
    // "ﾀﾅｶ_" took the underscore as LIKE's one-character wildcard, this row and 00000010 would
    // come up as well.
    addPatient(QStringLiteral("00000021"), QStringLiteral("鈴木"), QStringLiteral("ﾀﾅｶXｼﾞﾛｳ"));
}

// One row is one search: the two number boxes, a part of the kanji name, a part of the kana, and
// the numbers expected in list order. An empty box puts no condition on the search.
void TestPatients::search_data()
{
    QTest::addColumn<QString>("id1");
    QTest::addColumn<QString>("id2");
    QTest::addColumn<QString>("knj");
    QTest::addColumn<QString>("kna");
    QTest::addColumn<QStringList>("expected");

    const QStringList yama{"00000001", "00000002", "00000020"};
    QTest::newRow("kana part, number order") << "" << "" << "" << "ﾔﾏ" << yama;
    // Patient 00000020 is among the hits, so the upper end belongs to the range.
    QTest::newRow("range and kanji part") << "1" << "20" << "山" << "" << yama;
    // Taken as an open range up to 7, this would also give 00000001 and 00000002. A single number
    // in either box means that one patient.
    QTest::newRow("lone upper end is one number") << "" << "7" << "" << "" << QStringList{"00000007"};
    QTest::newRow("lone lower end") << "10" << "" << "" << "" << QStringList{"00000010"};
    // The typed ends have to be brought to the stored eight places first. Compared as text,
    // "00000007" sorts before "05" and would drop out of the range.
    QTest::newRow("padded range") << "05" << "10" << "" << "" << QStringList{"00000007", "00000010"};
    QTest::newRow("percent is literal") << "" << "" << "" << "%" << QStringList{"00000010"};
    QTest::newRow("underscore is literal") << "" << "" << "" << "ﾀﾅｶ_" << QStringList{"00000011"};
    QTest::newRow("backslash is literal") << "" << "" << "" << "\\" << QStringList{"00000012"};
    QTest::newRow("quote is literal") << "" << "" << "O'B" << "" << QStringList{"00000012"};
    QTest::newRow("full-width percent") << "" << "" << "％" << "" << QStringList{"00000010"};
    QTest::newRow("no hit") << "" << "" << "存在しない" << "" << QStringList{};
    // The conditions narrow each other: 田 alone is in the names of 00000001, 00000002, 00000010
    // and 00000011, and ﾊﾅｺ leaves the second. Both parts also show that a match may lie inside or
    // at the end of a name, not just at its start.
    QTest::newRow("kanji and kana both") << "" << "" << "田" << "ﾊﾅｺ" << QStringList{"00000002"};
}

void TestPatients::search()
{
    QFETCH(QString, id1);
    QFETCH(QString, id2);
    QFETCH(QString, knj);
    QFETCH(QString, kna);
    QFETCH(QStringList, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    searchFixture();
    msgbox::Script script;
    frmPtInfo w;
    runSearch(w, id1, id2, knj, kna);
    // A search that finds nothing is told by the empty list alone. Even the "no hit" row shows no
    // box.
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(listed(w), expected);
    // The buttons that need a patient follow the result: enabled with at least one row, disabled
    // with none.
    QCOMPARE(w.cmdPtInf->isEnabled(), !expected.isEmpty());
    QCOMPARE(w.cmdPtRsvHst->isEnabled(), !expected.isEmpty());
    // value(0) gives an empty text for an empty list where at(0) would assert, so the "no hit" row
    // passes through here unharmed. When the first hit is 00000001, the second row is 00000002 in
    // these cases, and its last visit is Null.
    if (expected.value(0) == QLatin1String("00000001")) {
        QCOMPARE(w.grdPtInfo->text(2, 1), QStringLiteral("山田太郎"));
        QCOMPARE(w.grdPtInfo->text(3, 1), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"));
        QCOMPARE(w.grdPtInfo->text(4, 1), QStringLiteral("2024/05/01"));
        QCOMPARE(w.grdPtInfo->text(4, 2), QString());   // Null shows empty
    }
}

// The list shows a last visit as the day it means, however the row spells
// it; a text that is no day is shown as it is stored.
void TestPatients::lastVisitShownAsItsDay()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    addPatient(QStringLiteral("00000001"), QStringLiteral("一"), QStringLiteral("ｲﾁ"), QStringLiteral("2024/5/3"));
    addPatient(QStringLiteral("00000002"), QStringLiteral("二"), QStringLiteral("ﾆ"), QStringLiteral("2024/5/20 "));
    addPatient(QStringLiteral("00000003"), QStringLiteral("三"), QStringLiteral("ｻﾝ"), QStringLiteral("2024/5/0a"));
    msgbox::Script script;
    frmPtInfo w;
    runSearch(w, "1", "3", "", "");
    QCOMPARE(listed(w), (QStringList{"00000001", "00000002", "00000003"}));
    // "2024/5/3" gains its zeros and "2024/5/20 " loses its blank, while "2024/5/0a" cannot be
    // read as a day and comes through unaltered, so the desk can see what the row really holds.
    QCOMPARE(w.grdPtInfo->text(4, 1), QStringLiteral("2024/05/03"));
    QCOMPARE(w.grdPtInfo->text(4, 2), QStringLiteral("2024/05/20"));
    QCOMPARE(w.grdPtInfo->text(4, 3), QStringLiteral("2024/5/0a"));
}

// A name of 20 characters, the most the register holds, can be read whole
// in the list: the name column widens into the grid's room, and what it still
// clips shows whole as the cell's tip, which lies within the screen.
void TestPatients::longNamesReadWhole()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString knj = QStringLiteral("長谷川部歯科医院前田中山本小林佐藤太郎");   // 20 characters
    const QString kna = QStringLiteral("ﾊｾｶﾞﾜﾍﾞ ｼｶｲｲﾝﾏｴﾀﾞﾅｶﾔﾏﾓﾄｺﾊﾞﾔｼｻﾄｳﾀﾛ");   // 32 characters
    addPatient(QStringLiteral("00000001"), knj, kna);
    msgbox::Script script;
    frmPtInfo w;
    // The window has to be on screen before the search: whether a cell is clipped depends on the
    // column widths the grid gets from its laid-out size.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    runSearch(w, "1", "", "", "");
    QCOMPARE(listed(w), QStringList{QStringLiteral("00000001")});
    widgets::Grid& g = *w.grdPtInfo;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& [col, name] : {std::pair{2, knj}, std::pair{3, kna}}) {
        QCOMPARE(g.text(col, 1), name);
        // Which of the two names is clipped depends on the fonts of the machine, so both outcomes
        // pass: either the column shows the name whole, or the tip has to.
        if (!widgets::isCellClipped(g, col, 1))
            continue;   // shown whole in its column
        QVERIFY(g.tipsEnabled());
        // The grid counts cells from 1 and its model from 0, hence index(0, col - 1) for the cell
        // at col, row 1. The tip is asked for at the middle of that cell in screen coordinates, as
        // if the mouse rested there.
        QVERIFY(g.showTip(col, 1, g.viewport()->mapToGlobal(g.visualRect(g.model()->index(0, col - 1)).center())));
        QCOMPARE(g.tipText(), name);
        QVERIFY(area.contains(g.tipLabel()->frameGeometry()));
        g.hideTip();
    }
    // The desk may widen a column by dragging its border.
    QCOMPARE(g.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    // Saves a picture of the list when the variable names a folder. It has no part in the test's
    // result.
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        w.grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/patient-list.png"));
}

void TestPatients::searchRefusals()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    searchFixture();
    msgbox::Script script;
    frmPtInfo w;
    // Fills the list with two rows first, so that the refused searches below have something to
    // lose.
    runSearch(w, "", "", "", "ﾔﾏﾀﾞ");
    QCOMPARE(listed(w).size(), 2);

    // All boxes empty: message 4, the list stays.
    runSearch(w, "", "", "", "");
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("検索条件")));
    QCOMPARE(listed(w).size(), 2);
    // The records behind the list stay along with its rows. Clearing the search is what drops
    // them, as clearEmptiesBothNumbers checks.
    QVERIFY(w.PVadoPtInfo);

    // The range is compared as numbers: "5" to "10" searches without a
    // question, "10" to "5" asks message 3 and No keeps the list.
    runSearch(w, "5", "10", "", "");
    // The script counts from its construction on, so a total still at 1 means that this search
    // asked nothing.
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(listed(w), (QStringList{"00000007", "00000010"}));
    // 7 is the answer No and 6 is Yes, the values of the Windows message box. The answer has to be
    // queued before the click, because the box is answered while the handler runs.
    script.queue(7);
    runSearch(w, "10", "5", "", "");
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(listed(w), (QStringList{"00000007", "00000010"}));
}

void TestPatients::clearEmptiesBothNumbers()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    searchFixture();
    msgbox::Script script;
    frmPtInfo w;
    // Finds 00000001, 00000002 and 00000007. The number range is set on purpose, so that the name
    // search at the end would show if either end of it survived the clearing.
    runSearch(w, "1", "7", "", "");
    QCOMPARE(listed(w).size(), 3);
    w.cmdDelPtSrch_Click();
    QCOMPARE(w.grdPtInfo->rowCount(), 0);
    QVERIFY(!w.PVadoPtInfo);
    QVERIFY(!w.cmdPtInf->isEnabled());
    QCOMPARE(w.txtPtId->text(), QString());
    QCOMPARE(w.txtPtId2->text(), QString());
    // A name search afterwards is not held to the earlier number.
    w.txtKnaName->setText(QStringLiteral("ﾔﾏﾀﾞ"));
    w.cmdSrchPt_Click();
    QCOMPARE(listed(w), (QStringList{"00000001", "00000002"}));
}

void TestPatients::rowButtons()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    searchFixture();
    // Has to be written before the window is made: PVblnAtrsvActive is checked right after
    // construction, with no search or other call in between that could read it.
    gadoCn->execute(QStringLiteral("UPDATE ATRSV_INIT SET status = 1"));
    msgbox::Script script;
    frmPtInfo w;
    QVERIFY(w.PVblnAtrsvActive);
    QVERIFY(!w.cmdPtInf->isEnabled() && !w.cmdDelPt->isEnabled() && !w.cmdPtRsvHst->isEnabled());
    QVERIFY(w.cmdPtGet->isEnabled());
    runSearch(w, "", "", "山", "");
    QVERIFY(w.cmdPtInf->isEnabled() && w.cmdPtRsvHst->isEnabled());
    // With ATRSV_INIT's status at 1, deletion stays disabled even though the list now has rows to
    // delete.
    QVERIFY(!w.cmdDelPt->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("患者情報"));
}

void TestPatients::editRereadsList()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    searchFixture();
    msgbox::Script script;
    frmPtInfo w;
    runSearch(w, "", "", "", "ﾔﾏ");
    QCOMPARE(listed(w).size(), 3);
    // Column 1, row 2: in the list of 00000001, 00000002 and 00000020 this is 00000002.
    w.grdPtInfo->setActiveCell(1, 2);
    QString opened;
    // Starts as the opposite of what is expected, so the check below fails if the hook is not
    // called or the flag is not set for it.
    bool fromRsv = true;
    // Takes the place of the registration window. It notes the globals as that window would find
    // them, then changes the patient's kana so that she no longer matches the search for ﾔﾏ. If
    // the list is read again with the same condition, her row has to disappear.
    w.openRegistration = [&](QWidget*) {
        opened = gstrCurPtid;
        fromRsv = gblnPtRgstFromRsv;
        gadoCn->execute(QStringLiteral("UPDATE PATIENT SET knaname = ? WHERE ptid = ?"),
                        {QStringLiteral("ｽｽﾞｷ ﾊﾅｺ"), opened});
    };
    w.cmdPtInf_Click();
    QCOMPARE(opened, QStringLiteral("00000002"));
    QVERIFY(!fromRsv);
    // The flag is false just while the registration is open and true again afterwards. init() left
    // it false, so it is the handler that sets it.
    QVERIFY(gblnPtRgstFromRsv);
    QCOMPARE(listed(w), (QStringList{"00000001", "00000020"}));
    // The active row stays at position 2 after the list is read again, though another patient,
    // 00000020, now stands there.
    QCOMPARE(w.grdPtInfo->activeRow(), 2);

    // A new registration does not read the list again.
    w.openRegistration = [&](QWidget*) {
        // gstrCurPtid has to be empty here, for the click before left 00000002 in it and the
        // registration would open that patient for editing. The patient added below matches ﾔﾏ, so
        // a list read again would have three rows.
        opened = gstrCurPtid;
        addPatient(QStringLiteral("00000030"), QStringLiteral("山川"), QStringLiteral("ﾔﾏｶﾜ"));
    };
    w.cmdAddPt_Click();
    QCOMPARE(opened, QString());
    QCOMPARE(listed(w).size(), 2);
}

void TestPatients::searchTiming()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Times a register of 100000 patients. The times are logged for the reader and not checked,
    // since they depend on the machine; what can fail the test is a wrong number of rows.
    const int count = 100000;
    {
        static const QStringList family{"ﾔﾏﾀﾞ", "ｻﾄｳ", "ｽｽﾞｷ", "ﾀﾅｶ", "ﾜﾀﾅﾍﾞ", "ｲﾄｳ", "ﾅｶﾑﾗ", "ｺﾊﾞﾔｼ"};
        static const QStringList kanji{"山田", "佐藤", "鈴木", "田中", "渡辺", "伊藤", "中村", "小林"};
        // One transaction around the inserts, and one prepared statement for them: committing
        // 100000 rows one by one would take far longer than the searches being timed.
        db::Transaction tx(*gadoCn);
        QSqlQuery q = gadoCn->prepare(
            QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, lastdate) VALUES (?, ?, ?, ?)"));
        for (int i = 1; i <= count; ++i) {
            // The eight families take turns, so each has 100000 / 8 = 12500 patients. Patient 10
            // has f = 2 and becomes 00000010, 鈴木10, ｽｽﾞｷ 10. The two lists must keep the same
            // length and order.
            const int f = i % family.size();
            gadoCn->run(q, {QString::number(i).rightJustified(8, QLatin1Char('0')),
                            kanji.at(f) + QString::number(i), family.at(f) + QStringLiteral(" ") + QString::number(i),
                            QStringLiteral("2024/05/01")});
        }
        testsupport::commit(tx);
    }
    msgbox::Script script;
    frmPtInfo w;
    struct Case {
        const char* id1;
        const char* id2;
        QString knj;
        QString kna;
        int rows;
    };
    // The 14 for 渡辺999 are the numbers that begin with 999 and leave 4 when divided by 8: 9996,
    // and 99900 to 99996 in steps of 8, which are 13. The range of 50000 to 51000 has 1001 numbers
    // because both ends count.
    const QList<Case> cases{
        {"", "", {}, QStringLiteral("12345"), 1},
        {"", "", QStringLiteral("渡辺999"), {}, 14},
        {"50000", "51000", {}, {}, 1001},
        {"", "", {}, QStringLiteral("ｽｽﾞｷ"), count / 8},
        {"1", "99999999", {}, {}, count},
    };
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        // The handler both queries and fills the grid before it returns, so the time measured
        // covers the two together.
        runSearch(w, QString::fromLatin1(c.id1), QString::fromLatin1(c.id2), c.knj, c.kna);
        const qint64 ms = t.elapsed();
        qInfo("%s %s %s %s: %d rows in %lld ms", c.id1, c.id2, qPrintable(c.knj), qPrintable(c.kna),
              w.grdPtInfo->rowCount(), ms);
        QCOMPARE(w.grdPtInfo->rowCount(), c.rows);
    }
    QCOMPARE(script.shown().size(), 0);
}

// ---- numbering rules (the save without its window) ----

void TestPatients::numbering_data()
{
    // Each row is one call of PtSave::check. The message is the number of the box the caller is to
    // show, 0 when the input may be saved. The last column is the number as check leaves it: it is
    // padded to eight places in mode 2 once it has passed the tests for empty and blank.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("kana");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("stored");   // the number after the check

    // The kana is tested before the mode: with both wrong, the answer is 37 and not 58.
    QTest::newRow("empty kana first, even unset mode") << 0 << "" << " " << true << 37 << "";
    QTest::newRow("mode unset") << 0 << "123" << "ｱ" << true << 58 << "123";
    // Blanks alone count as no number (37), while blanks among or after digits make a bad one
    // (16). In these three rows the number is left as typed, so the desk sees what was refused.
    QTest::newRow("mode 2 empty") << 2 << "  " << "ｱ" << true << 37 << "  ";
    QTest::newRow("mode 2 inner blank") << 2 << "12 3" << "ｱ" << true << 16 << "12 3";
    QTest::newRow("mode 2 trailing blank") << 2 << "123 " << "ｱ" << true << 16 << "123 ";
    // 99999999 and 99999998 are refused as reserved numbers. Seven nines are not: padded, they
    // become 09999999.
    QTest::newRow("mode 2 eight nines") << 2 << "99999999" << "ｱ" << true << 98 << "99999999";
    QTest::newRow("mode 2 nines and eight") << 2 << "99999998" << "ｱ" << true << 98 << "99999998";
    QTest::newRow("mode 2 seven nines padded") << 2 << "9999999" << "ｱ" << true << 0 << "09999999";
    QTest::newRow("mode 2 padded") << 2 << "123" << "ｱ" << true << 0 << "00000123";
    // "5" is padded before it is looked up, otherwise it would not meet the stored 00000005. The
    // next row has the same number with isNew false: a patient being edited is not in the way of
    // her own number.
    QTest::newRow("mode 2 in use") << 2 << "5" << "ｱ" << true << 100 << "00000005";
    QTest::newRow("mode 2 edit of a number in use") << 2 << "00000005" << "ｱ" << false << 0 << "00000005";
    // The clinic holds this reserved id as "9000" and the other as "00009001". Both have to be
    // recognised, so the comparison cannot depend on how the setting was spelled.
    QTest::newRow("mode 2 reserved doctor id") << 2 << "9000" << "ｱ" << true << 98 << "00009000";
    QTest::newRow("mode 2 reserved admin id") << 2 << "00009001" << "ｱ" << true << 98 << "00009001";
    QTest::newRow("mode 1 reserved id from the book") << 1 << "00009000" << "ｱ" << true << 98 << "00009000";
    // In mode 1 a number handed over from the book is not padded, and an empty one passes because
    // write() draws it later. Reserved ids are refused in this mode too.
    QTest::newRow("mode 1 number from the book kept") << 1 << "123" << "ｱ" << true << 0 << "123";
    QTest::newRow("mode 1 empty") << 1 << "" << "ｱ" << true << 0 << "";
    QTest::newRow("mode 3 as mode 1") << 3 << "" << "ｱ" << true << 0 << "";
}

void TestPatients::numbering()
{
    QFETCH(int, mode);
    QFETCH(QString, ptid);
    QFETCH(QString, kana);
    QFETCH(bool, isNew);
    QFETCH(int, message);
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&](Clinic& c) {
        // One reserved id is given in four places and one in eight, which the rows on reserved ids
        // rely on.
        c.set(QStringLiteral("Ptgettype"), mode).reservedIds(QStringLiteral("9000"), QStringLiteral("00009001"));
        c.patient(QStringLiteral("00000005"));
    }));
    SysOpeRec sys;
    QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
    patient::PtSave saver(sys);
    patient::PtInput in;
    in.ptid = ptid;
    in.knaname = kana;
    patient::Focus focus;
    QString param;
    msgbox::Script script;
    // check reports through its return value, the focus and the text for the message, and shows no
    // box itself. It may rewrite in.ptid, so the number is compared after the call and not before.
    QCOMPARE(saver.check(in, isNew, &focus, &param), message);
    QCOMPARE(in.ptid, stored);
    QCOMPARE(script.shown().size(), 0);
    // Message 37 serves both the kana and the number, so the kana of the row tells which box
    // should get the focus. Where nothing is refused the focus is not looked at.
    if (message == 37 && kana.trimmed().isEmpty())
        QCOMPARE(focus, patient::Focus::KnaName);
    else if (message != 0)
        QCOMPARE(focus, patient::Focus::PtId);
    if (message == 98)
        QCOMPARE(param, QStringLiteral("No.が専用ID"));
}

void TestPatients::autoNumbering()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        // The doctor's reserved id is put right after the highest number in use, 00000010, so that
        // the very next draw runs into it.
        c.set(QStringLiteral("Ptgettype"), 1).reservedIds(QStringLiteral("00000011"), QStringLiteral("99999999"));
        c.patient(QStringLiteral("00000010"));
    }));
    SysOpeRec sys;
    QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
    patient::PtSave saver(sys);
    msgbox::Script script;
    QStringList drawn;
    // Twice, to show that the second draw goes on from the patient the first one stored: 10 is in
    // use, 11 is reserved, so 12 and then 13.
    for (int i = 0; i < 2; ++i) {
        patient::PtInput in;
        in.knaname = QStringLiteral("ｱｲｳ");
        // write() draws the number when in.ptid is empty in this mode and puts it into in.ptid,
        // which is how the caller learns it.
        QCOMPARE(saver.write(in, true), -1);
        drawn << in.ptid;
    }
    // 11 is the doctor's reserved id.
    QCOMPARE(drawn, (QStringList{"00000012", "00000013"}));
    QCOMPARE(column(QStringLiteral("00000012"), QStringLiteral("knaname")).toString(), QStringLiteral("ｱｲｳ"));
    QVERIFY(!gadoCn->inTransaction());
    QCOMPARE(script.shown().size(), 0);
}

void TestPatients::newNumberTakenMeanwhile()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    addPatient(QStringLiteral("00000123"), QStringLiteral("先客"), QStringLiteral("ｾﾝｷｬｸ"));
    SysOpeRec sys;
    QCOMPARE(GfncGetSysOpe(sys, gadoCn), -1);
    patient::PtSave saver(sys);
    patient::PtInput in;
    in.ptid = QStringLiteral("00000123");   // typed in the book
    in.knaname = QStringLiteral("ｱﾄｷｬｸ");
    msgbox::Script script;
    // check() is not called here: write() has to find out by itself that the number is taken, as
    // when another desk stores it between the check and the save.
    QCOMPARE(saver.write(in, true), 100);
    // The other patient's row is left alone.
    QCOMPARE(column(QStringLiteral("00000123"), QStringLiteral("knaname")).toString(), QStringLiteral("ｾﾝｷｬｸ"));
    // A refused save must end its transaction as well, or the next save on the shared connection
    // would start inside it.
    QVERIFY(!gadoCn->inTransaction());
}

// ---- the registration window ----

void TestPatients::registerFromList()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    msgbox::Script script;
    // gstrCurPtid is empty after init(), which makes this a new registration. In numbering mode 1
    // the number is drawn at the save, so its box is disabled and stays empty.
    frmPtRgst w;
    w.show();
    QVERIFY(!w.txtPtId->isEnabled());
    QCOMPARE(w.cmbDr->count(), 3);   // 指定なし and the two doctors, not 9999
    QCOMPARE(w.cmbDr->currentIndex(), 0);
    QCOMPARE(w.cboJob->currentIndex(), -1);

    w.txtKnjName->setText(QStringLiteral("新井"));
    w.txtKnaName->setText(QStringLiteral("ｱﾗｲ"));
    w.optWoman->setChecked(true);
    w.txtBymd->setDate(QDate(1990, 5, 14));
    // One day short of the 34th birthday on the pinned date, so a plain difference of the years
    // would give a wrong 34.
    QCOMPARE(w.txtAge->text(), QStringLiteral("33"));
    w.cmbDr->setCurrentIndex(2);
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("00000001")));
    QVERIFY(w.isVisible());   // cleared for the next patient
    QCOMPARE(w.txtKnaName->text(), QString());
    QCOMPARE(w.txtPtId->text(), QString());
    QVERIFY(w.optMan->isChecked());
    QVERIFY(w.txtBymd->isEmpty());
    QCOMPARE(w.cmbDr->currentIndex(), 0);
    // The number is handed back just when the book opened the window. From the list gstrSelPtid
    // stays empty, unlike in handBackToBook.
    QCOMPARE(gstrSelPtid, QString());

    const QString id = QStringLiteral("00000001");
    QCOMPARE(column(id, "KnjName").toString(), QStringLiteral("新井"));
    QCOMPARE(column(id, "Gender").toInt(), 1);
    QCOMPARE(column(id, "Bymd").toString(), QStringLiteral("1990/05/14"));
    QCOMPARE(column(id, "DrId").toInt(), 2);
    // Empty address, mail and occupation are Null; empty texts elsewhere stay empty.
    QVERIFY(column(id, "address").isNull());
    QVERIFY(column(id, "atmlad").isNull());
    QVERIFY(column(id, "Jobid").isNull());
    QVERIFY(column(id, "lastdate").isNull());
    QCOMPARE(column(id, "htelno").toString(), QString());
    // Checked beside the empty text above because toString() gives an empty text for Null too.
    QVERIFY(!column(id, "htelno").isNull());
    QCOMPARE(column(id, "Timezone").toInt(), 3);   // the table's default

    // The next registration draws the number after it; closing asks nothing.
    w.txtKnaName->setText(QStringLiteral("ｲｲﾀﾞ"));
    w.cmdSave_Click();
    QVERIFY(script.lastText().contains(QStringLiteral("00000002")));
    // A name is typed and the window closed without saving. For a new registration that asks
    // nothing and stores nothing: the boxes stay at the two save notices, and the patients at two.
    // An edited patient does bring up the question, see unsavedChangeQuestion.
    w.txtKnaName->setText(QStringLiteral("ﾏﾀﾞ"));
    w.cmdClose_Click();
    QVERIFY(!w.isVisible());
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(patientCount(), 2);
}

void TestPatients::editSaves()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 2); }));
    // Inserted directly so as to fill columns the window has no boxes for (hopef2, htime2,
    // lastdate, Outtype). A save that rewrote the whole row would empty them.
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, knaname, Jobid, DrId, address, hopef2, htime2, "
                                   "lastdate, Outtype) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {"00000042", "古川", "ﾌﾙｶﾜ", 3, 1, "東京都", 1, "10:00", "2024/04/01", 1});
    // Has to be set before the window is made, for this is what opens it on a stored patient.
    gstrCurPtid = QStringLiteral("00000042");
    msgbox::Script script;
    frmPtRgst w;
    w.show();
    // In mode 2 a new patient's number is typed, but the number of a stored patient cannot be
    // changed.
    QVERIFY(!w.txtPtId->isEnabled());
    QCOMPARE(w.cboJob->currentData().toInt(), 3);
    QCOMPARE(w.cmbDr->currentData().toInt(), 1);
    // 1 means unchanged and -1 changed. Here it shows that loading a patient does not by itself
    // count as a change.
    QCOMPARE(w.fncIsChangeValue(), 1);

    w.imtAddress->clear();
    w.QWidget::setFocus();
    // The list has no entry for "no occupation"; the Delete key takes the choice away. The index
    // becomes -1, and the save stores that as Null.
    int key = Qt::Key_Delete;
    w.cboJob_KeyDown(key, 0);
    QCOMPARE(w.cboJob->currentIndex(), -1);
    w.txtKnjName->setText(QStringLiteral("古川二"));
    QCOMPARE(w.fncIsChangeValue(), -1);
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);   // message 24, no 100 for its own number
    QVERIFY(script.lastText().contains(QStringLiteral("00000042")));
    QVERIFY(!w.isVisible());
    QCOMPARE(column("00000042", "KnjName").toString(), QStringLiteral("古川二"));
    QVERIFY(column("00000042", "Jobid").isNull());
    QVERIFY(column("00000042", "address").isNull());
    // Columns the window does not edit are kept.
    QCOMPARE(column("00000042", "lastdate").toString(), QStringLiteral("2024/04/01"));
    QCOMPARE(column("00000042", "Outtype").toInt(), 1);
    QCOMPARE(column("00000042", "hopef2").toInt(), 1);
    QCOMPARE(column("00000042", "htime2").toString(), QStringLiteral("10:00"));
    QCOMPARE(patientCount(), 1);
}

void TestPatients::handBackToBook()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    // Together with the number given to the constructor, this is how the book opens the window.
    gblnPtRgstFromRsv = true;
    gstrSelPtid.clear();
    msgbox::Script script;
    frmPtRgst w(nullptr, QStringLiteral("777"));
    w.show();
    QCOMPARE(w.txtPtId->text(), QStringLiteral("777"));
    QVERIFY(!w.txtPtId->isEnabled());
    w.txtKnaName->setText(QStringLiteral("ﾖﾔｸ"));
    w.cmdSave_Click();
    // Opened from the book, the window closes after the save. From the list it is cleared and
    // stays open for the next patient.
    QVERIFY(!w.isVisible());
    QCOMPARE(gstrSelPtid, QStringLiteral("777"));   // kept as typed in the book
    QCOMPARE(column("777", "knaname").toString(), QStringLiteral("ﾖﾔｸ"));
}

void TestPatients::typedNumbers()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 2); }));
    addPatient(QStringLiteral("00000123"), QStringLiteral("先客"), QStringLiteral("ｾﾝｷｬｸ"));
    msgbox::Script script;
    frmPtRgst w;
    w.show();
    QVERIFY(w.txtPtId->isEnabled());
    // "123" is padded to 00000123 before it is looked up, so it meets the stored patient, and the
    // box shows the padded number after the refusal.
    w.txtPtId->setText(QStringLiteral("123"));
    w.txtKnaName->setText(QStringLiteral("ｱﾄｷｬｸ"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);   // message 100
    QCOMPARE(w.txtPtId->text(), QStringLiteral("00000123"));
    QCOMPARE(column("00000123", "knaname").toString(), QStringLiteral("ｾﾝｷｬｸ"));
    QVERIFY(w.isVisible());

    // Only the number is typed anew. That 00000124 is stored with the kana entered before shows
    // that the refusal kept the rest of the input.
    w.txtPtId->setText(QStringLiteral("124"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 2);   // message 23
    QVERIFY(script.lastText().contains(QStringLiteral("00000124")));
    QCOMPARE(column("00000124", "knaname").toString(), QStringLiteral("ｱﾄｷｬｸ"));
    QCOMPARE(w.txtPtId->text(), QString());
    QCOMPARE(patientCount(), 2);
}

void TestPatients::editOfDeletedPatient()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    addPatient(QStringLiteral("00000008"), QStringLiteral("消去"), QStringLiteral("ｼｮｳｷｮ"), QStringLiteral("2024/01/01"));
    gstrCurPtid = QStringLiteral("00000008");
    msgbox::Script script;
    frmPtRgst w;
    w.show();
    // Deleted after the window has loaded the patient, as another desk could do. The save then
    // finds no row to update, and must not turn into an insert.
    gadoCn->execute(QStringLiteral("DELETE FROM PATIENT WHERE ptid = ?"), {QStringLiteral("00000008")});
    w.txtKnjName->setText(QStringLiteral("消去二"));
    w.cmdSave_Click();
    // Not brought back: the box says it was deleted, and the window stays.
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("削除")));
    QVERIFY(w.isVisible());
    QCOMPARE(patientCount(), 0);
}

void TestPatients::unsavedChangeQuestion_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("answer");   // 0: no question expected
    QTest::addColumn<bool>("staysOpen");

    QTest::newRow("no change") << "" << 0 << false;
    QTest::newRow("birth date cleared, No keeps it open") << "bymd" << 7 << true;
    QTest::newRow("name, No keeps it open") << "name" << 7 << true;
    QTest::newRow("name, Yes closes") << "name" << 6 << false;
    QTest::newRow("sex") << "sex" << 7 << true;
    QTest::newRow("doctor") << "doctor" << 7 << true;
}

void TestPatients::unsavedChangeQuestion()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(bool, staysOpen);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, knaname, Bymd, DrId) VALUES (?, ?, ?, ?)"),
                    {"00000003", "ﾐｳﾗ", "1980/01/02", 1});
    gstrCurPtid = QStringLiteral("00000003");
    // Without an expected question the queue stays empty. 6 is Yes, close without saving, and 7 is
    // No, go on editing.
    msgbox::Script script(answer ? QList<int>{answer} : QList<int>{});
    frmPtRgst w;
    w.show();
    QCOMPARE(w.txtAge->text(), QStringLiteral("44"));
    // One field is changed at a time, so each has to be noticed by itself. The name differs by a
    // trailing blank alone, which still counts as a change, and the doctor goes from 1 to the
    // entry for none.
    if (change == QLatin1String("bymd"))
        w.txtBymd->clear();
    else if (change == QLatin1String("name"))
        w.txtKnaName->setText(QStringLiteral("ﾐｳﾗ "));
    else if (change == QLatin1String("sex"))
        w.optWoman->setChecked(true);
    else if (change == QLatin1String("doctor"))
        w.cmbDr->setCurrentIndex(0);
    w.cmdClose_Click();
    QCOMPARE(script.shown().size(), answer ? 1 : 0);
    QCOMPARE(w.isVisible(), staysOpen);
}

// The longest names the registration takes (30 full-width characters, 30
// half-width kana) are typed whole into every box that searches for them.
void TestPatients::namesSearchedAsRegistered_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");        // the search box's object name
    QTest::addColumn<bool>("kana");
    // The object names are matched exactly, capitals included, and the book spells its two boxes
    // differently from the other windows.
    const struct {
        const char* window;
        const char* kanji;
        const char* kana;
    } boxes[] = {{"patient list", "txtKnjName", "txtKnaName"},
                 {"book", "txtKnjname", "txtknaname"},
                 {"reservation search", "txtKnjName", "txtKnaName"}};
    for (const auto& b : boxes) {
        QTest::newRow(qPrintable(QStringLiteral("%1, kanji").arg(QLatin1String(b.window))))
            << QString::fromLatin1(b.window) << QString::fromLatin1(b.kanji) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, kana").arg(QLatin1String(b.window))))
            << QString::fromLatin1(b.window) << QString::fromLatin1(b.kana) << true;
    }
}

void TestPatients::namesSearchedAsRegistered()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(bool, kana);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Both texts run past the limit, with 32 full-width characters and 33 half-width ones (a
    // voiced mark counts as a character), so what remains in the box is cut by the box itself.
    const QString kanji = QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る");
    const QString reading = QStringLiteral("ｼﾞｭｹﾞﾑｼﾞｭｹﾞﾑｺﾞｺｳﾉｽﾘｷﾚｶｲｼﾞｬﾘｽｲｷﾞｮﾉ");
    frmPtRgst rgst;
    widgets::TextBox* stored = kana ? rgst.txtKnaName : rgst.txtKnjName;
    testsupport::typeKeys(stored, kana ? reading : kanji);
    // The limits are in Shift JIS bytes: a full-width character takes two and a half-width kana
    // one, so 30 characters are 60 bytes of kanji or 30 bytes of kana.
    QCOMPARE(text::sjisByteCount(stored->text()), kana ? patient::kKanaNameBytes : patient::kKanjiNameBytes);

    std::unique_ptr<QWidget> w;
    if (window == QLatin1String("patient list"))
        w = std::make_unique<frmPtInfo>();
    else if (window == QLatin1String("book"))
        w = std::make_unique<frmRsvRcpt>(nullptr);
    else
        w = std::make_unique<frmRsvSrch>();
    auto* search = w->findChild<widgets::TextBox*>(box);
    QVERIFY(search);
    // What is typed is the text as the registration box kept it. A search box with a smaller limit
    // would cut it, and the comparison below would differ.
    testsupport::typeKeys(search, stored->text());
    QCOMPARE(search->text(), stored->text());
}

void TestPatients::furigana()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    msgbox::Script script;
    frmPtRgst w;
    w.txtKnjName_Furigana(QStringLiteral("ﾔﾏﾀﾞ"));
    // The readings are added one after the other, not replaced, and 山 is left out because the kana
    // box takes half-width text.
    w.txtKnjName_Furigana(QStringLiteral(" ﾀﾛｳ山"));   // only blanks and half-width kana
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"));
    // The reading fills the box up to what the box and the save take, no
    // less.
    QCOMPARE(w.txtKnaName->maxBytes(), patient::kKanaNameBytes);
    // ﾔﾏﾀﾞ ﾀﾛｳ already fills 8 bytes, so 22 of these 25 characters still fit and the last three,
    // ﾇﾈﾉ, are dropped.
    w.txtKnjName_Furigana(QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉ"));
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆ"));   // 30 bytes

    // The input method's reading, committed as kanji.
    w.txtKnaName->setText(QString());
    // The input method sends the reading as preedit text and then commits the kanji, which no
    // longer tell how they are read. The window therefore has to remember the preedit text and
    // turn it into half-width kana when the commit arrives.
    QInputMethodEvent pre(QStringLiteral("やまだ"), {});
    QApplication::sendEvent(w.txtKnjName, &pre);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("山田"));
    QApplication::sendEvent(w.txtKnjName, &commit);
    QCOMPARE(w.txtKnjName->text(), QStringLiteral("山田"));
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ﾔﾏﾀﾞ"));
    // The 30 hiragana follow the 4 bytes of ﾔﾏﾀﾞ, so 26 of them fit and the reading ends with ﾊ.
    QInputMethodEvent longer(QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ"), {});
    QApplication::sendEvent(w.txtKnjName, &longer);
    QApplication::sendEvent(w.txtKnjName, &commit);
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ﾔﾏﾀﾞｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊ"));   // 30 bytes
}

void TestPatients::customerCaptions()
{
    KORVO_FRESH_DB(tdb);
    // modef 2 changes the wording from patients to customers. Ptgettype is left out on purpose,
    // for the refusal of the save at the end needs the numbering unset.
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("modef"), 2).items(3); }));
    msgbox::Script script;
    frmPtInfo list;
    QCOMPARE(list.windowTitle(), QStringLiteral("お客様情報"));
    frmPtRgst w;
    QCOMPARE(w.windowTitle(), QStringLiteral("お客様登録"));
    QVERIFY(!w.cmbDr->isEnabled());   // by item
    // The era caption names every era the date box takes, and fits its label.
    auto* era = w.findChild<QLabel*>(QStringLiteral("Label9"));
    QVERIFY(era);
    QCOMPARE(era->text(), QStringLiteral("（M:明治 T:大正 S:昭和 H:平成 R:令和）"));
    // Compares the width the text needs with the width the label has, as a caption that is too
    // long would be cut without notice.
    QVERIFY2(era->sizeHint().width() <= era->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(era->sizeHint().width()).arg(era->width())));
    // Mode unset (0): every save refused with 58.
    w.txtKnaName->setText(QStringLiteral("ｱ"));
    w.cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.lastText().contains(QStringLiteral("採番")));
    QCOMPARE(patientCount(), 0);
}

void TestPatients::postalSearch_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");
    // Expected is the prefecture, city and town joined into one text. A code may give several
    // towns, or none, and then the list is empty. The hyphen makes no difference, but a code short
    // of seven digits finds nothing.
    QTest::newRow("bracketed note left out") << "160-0023" << QStringList{"東京都新宿区西新宿"};
    QTest::newRow("digits only") << "1000001" << QStringList{"東京都千代田区千代田"};
    QTest::newRow("whole city") << "100-0000" << QStringList{"東京都千代田区"};
    QTest::newRow("town over two lines, then another town")
        << "604-8001" << QStringList{"京都府京都市中京区油屋町", "京都府京都市中京区東洞院町"};
    QTest::newRow("unknown") << "999-9999" << QStringList{};
    QTest::newRow("short") << "160-002" << QStringList{};
}

void TestPatients::postalSearch()
{
    QFETCH(QString, code);
    QFETCH(QStringList, expected);
    // The file is set for the whole process, not for one window, so tests that need the sample set
    // it themselves and point it elsewhere when they are done with it.
    postal::setCsvFile(QStringLiteral(KORVO_POSTAL_SAMPLE));
    QVERIFY(postal::available());
    QCOMPARE(postal::search(code), expected);
    postal::setCsvFile(QStringLiteral("/nonexistent/KEN_ALL.CSV"));
    QVERIFY(!postal::available());
    // Searched for again after the file is gone: the answer must not come from data read earlier.
    QCOMPARE(postal::search(code), QStringList{});
}

// Leaving the postal-code box after typing a code fills the address; leaving
// it without typing keeps the address, and so does a code the program set.
void TestPatients::postalFillsAddress()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    msgbox::Script script;
    postal::setCsvFile(QStringLiteral(KORVO_POSTAL_SAMPLE));
    // Types a code into the emptied box, then Tab.
    auto typeCode = [](frmPtRgst& w, const QString& code) {
        QTest::mouseClick(w.txtPostNo, Qt::LeftButton);
        // A check that fails inside this lambda returns from the lambda and not from the test. The
        // test is marked as failed all the same.
        QTRY_VERIFY(w.txtPostNo->hasFocus());
        // Selecting and deleting by keys, not by clear(), keeps the whole change the desk's own: a
        // code set by the program does not start a lookup.
        QTest::keyClick(w.txtPostNo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.txtPostNo, Qt::Key_Delete);
        QTest::keyClicks(w.txtPostNo, code);
        QTest::keyClick(w.txtPostNo, Qt::Key_Tab);
        QTRY_VERIFY(!w.txtPostNo->hasFocus());
    };
    // Enters and leaves the box without typing, to tell a mere loss of focus from a change.
    auto passThrough = [](frmPtRgst& w) {
        QTest::mouseClick(w.txtPostNo, Qt::LeftButton);
        QTRY_VERIFY(w.txtPostNo->hasFocus());
        QTest::keyClick(w.txtPostNo, Qt::Key_Tab);
        QTRY_VERIFY(!w.txtPostNo->hasFocus());
    };
    {
        frmPtRgst w;
        w.show();
        // Focus moves just within an active window. Without this the box would neither gain nor
        // lose the focus, and the lookup on leaving it would not run.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.imtAddress->setPlainText(QStringLiteral("手入力の住所"));
        passThrough(w);   // no change: kept
        QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("手入力の住所"));
        typeCode(w, QStringLiteral("1600023"));
        QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("東京都新宿区西新宿"));
        w.imtAddress->setPlainText(QStringLiteral("東京都新宿区西新宿２丁目"));
        passThrough(w);   // leaving again without a change keeps the typed address
        QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("東京都新宿区西新宿２丁目"));
        w.txtPostNo->setText(QStringLiteral("100-0001"));
        passThrough(w);   // set by the program: no lookup
        QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("東京都新宿区西新宿２丁目"));
        typeCode(w, QStringLiteral("9999999"));   // unknown code clears it
        QCOMPARE(w.imtAddress->toPlainText(), QString());
    }
    // Without the data the address stays as typed.
    postal::setCsvFile(QStringLiteral("/nonexistent/KEN_ALL.CSV"));
    // A second window, now without postal data. Nothing can be looked up, so the address stays,
    // whereas an unknown code with the data at hand clears it.
    frmPtRgst w;
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.imtAddress->setPlainText(QStringLiteral("手入力の住所"));
    typeCode(w, QStringLiteral("1600023"));
    QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("手入力の住所"));
    QCOMPARE(script.shown().size(), 0);
}

// The postal code is stored "999-9999" whichever way it was typed, and a code
// stored in the older seven-digit form shows, looks up and compares as the same.
void TestPatients::postalCodeOneForm()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    postal::setCsvFile(QStringLiteral(KORVO_POSTAL_SAMPLE));
    msgbox::Script script;
    {
        // Typed as seven digits into a new patient's box, then on with Tab.
        frmPtRgst w;
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
        w.txtPostNo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w.txtPostNo->hasFocus());
        // Entered with Tab, the empty box shows its mask with the cursor at the first place, so
        // seven digits can be typed straight on and the mask supplies the hyphen.
        QCOMPARE(w.txtPostNo->displayText(), QStringLiteral("___-____"));
        QCOMPARE(w.txtPostNo->cursorPosition(), 0);
        QTest::keyClicks(w.txtPostNo, QStringLiteral("1600023"));
        QCOMPARE(w.txtPostNo->displayText(), QStringLiteral("160-0023"));
        QTest::keyClick(w.txtPostNo, Qt::Key_Tab);
        QTRY_VERIFY(w.imtAddress->hasFocus());
        QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("東京都新宿区西新宿"));
        w.cmdSave_Click();
        QCOMPARE(column(QStringLiteral("00000001"), QStringLiteral("Postno")).toString(), QStringLiteral("160-0023"));
        QCOMPARE(column(QStringLiteral("00000001"), QStringLiteral("address")).toString(),
                 QStringLiteral("東京都新宿区西新宿"));
    }
    // Stored by an earlier version without the hyphen.
    addPatient(QStringLiteral("00000042"), QStringLiteral("佐藤"), QStringLiteral("ｻﾄｳ"));
    // Written directly, because a save through the window would store the code with its hyphen.
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET Postno = '1600023' WHERE ptid = '00000042'"));
    gstrCurPtid = QStringLiteral("00000042");
    // Forgets the notice of the first save, so that the count at the end is that of the second
    // window alone.
    script.clear();
    {
        frmPtRgst w;
        QCOMPARE(w.txtPostNo->displayText(), QStringLiteral("160-0023"));
        QCOMPARE(w.fncIsChangeValue(), 1);   // shown otherwise, but no change
        // The window is not shown here, so its handlers are called in the order the events would
        // come. LostFocus looks an address up just after a Change, so leaving out the first call
        // would leave the address empty.
        w.txtPostNo_Change();
        w.txtPostNo_LostFocus();
        QCOMPARE(w.imtAddress->toPlainText(), QStringLiteral("東京都新宿区西新宿"));
        // A save of another field leaves the code as it was stored; a code
        // typed is stored in the one form.
        w.txtKnjName->setText(QStringLiteral("佐藤花子"));
        w.cmdSave_Click();
        QCOMPARE(column(QStringLiteral("00000042"), QStringLiteral("Postno")).toString(), QStringLiteral("1600023"));
    }
    QCOMPARE(script.shown().size(), 1);   // the save's notice, no question
    resetGlobals();
    // The file setting outlives the test, so it is taken off the sample again for the tests that
    // follow.
    postal::setCsvFile(QStringLiteral("/nonexistent/KEN_ALL.CSV"));
}

// The telephone boxes: 13 places of digits and hyphens, and the telephone
// form for what they cannot hold; stored as typed.
void TestPatients::maskedBoxes()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    msgbox::Script script;
    frmPtRgst w;
    for (widgets::MaskBox* box : {w.txtHtelno, w.imMtelno, w.txtFaxno, w.txtJtelNo}) {
        // In a Qt input mask # takes a digit or a sign and may stay blank, and the part after the
        // semicolon is the character shown for blanks. The postal code's 9 takes digits and
        // requires them.
        QCOMPARE(box->inputMask(), QStringLiteral("#############;_"));
        QCOMPARE(box->displayText(), QStringLiteral("_____________"));
    }
    QCOMPARE(w.txtPostNo->inputMask(), QStringLiteral("999-9999;_"));
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.txtKnaName->setText(QStringLiteral("ｽｽﾞｷ"));
    w.txtHtelno->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.txtHtelno->hasFocus());
    QTest::keyClicks(w.txtHtelno, QStringLiteral("03-1234-5678"));
    w.txtJtelNo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.txtJtelNo->hasFocus());
    // Parentheses do not fit the mask's places, so this number shows that the box gives way to a
    // free telephone form instead of dropping them.
    QTest::keyClicks(w.txtJtelNo, QStringLiteral("(045)123-4567"));   // typed on past the places
    w.cmdSave_Click();
    QCOMPARE(column(QStringLiteral("00000001"), QStringLiteral("htelno")).toString(), QStringLiteral("03-1234-5678"));
    QCOMPARE(column(QStringLiteral("00000001"), QStringLiteral("Jtelno")).toString(), QStringLiteral("(045)123-4567"));
    // An untouched masked box may be stored as Null or as an empty text, but the blanks and the
    // hyphen of its mask must not reach the table.
    QVERIFY(column(QStringLiteral("00000001"), QStringLiteral("Postno")).isNull()
            || column(QStringLiteral("00000001"), QStringLiteral("Postno")).toString().isEmpty());
    QVERIFY(column(QStringLiteral("00000001"), QStringLiteral("Faxno")).isNull()
            || column(QStringLiteral("00000001"), QStringLiteral("Faxno")).toString().isEmpty());
    // Saves a picture of the window when a folder is given. The result of the test does not depend
    // on it.
    const QString path = qEnvironmentVariable("KORVO_SCREENSHOT_DIR");
    if (!path.isEmpty())
        w.grab().save(path + "/frmPtRgst.png");
}

// A birth date the box cannot read stays as typed, with the focus back in the
// box for correction; the corrected date gives the age.
void TestPatients::unreadableBirthDateKept()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Ptgettype"), 1); }));
    msgbox::Script script;
    frmPtRgst w;
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The spy has to exist before the first key is sent, since it counts from its construction on.
    QSignalSpy refused(w.txtBymd, &widgets::DateBox::refused);
    w.txtBymd->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.txtBymd->lineEdit()->hasFocus());
    // Year 50 of the Showa era is 1975. The era and year are readable, but there is no month 13.
    QTest::keyClicks(w.txtBymd->lineEdit(), QStringLiteral("S50/13/45"));
    QTest::keyClick(w.txtBymd->lineEdit(), Qt::Key_Tab);
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.first().first().toString().contains(QStringLiteral("読めません")));
    QTRY_VERIFY(w.txtBymd->lineEdit()->hasFocus());
    QCOMPARE(w.txtBymd->text(), QStringLiteral("S50/13/45"));
    // isEmpty() speaks of the date and not of the text: the box still shows what was typed but
    // holds no date, and so there is no age.
    QVERIFY(w.txtBymd->isEmpty());
    QCOMPARE(w.txtAge->text(), QString());
    // Enter on the same text: refused again, and the window's default button
    // (登録) does not save a patient without the date typed.
    w.txtKnaName->setText(QStringLiteral("ﾀﾅｶ"));
    // Return both ends the input in the box and would press the window's default button. The kana
    // is filled in beforehand, so the birth date is what has to stop the save here.
    QTest::keyClick(w.txtBymd->lineEdit(), Qt::Key_Return);
    QCOMPARE(refused.count(), 2);
    QCOMPARE(patientCount(), 0);
    QCOMPARE(w.txtBymd->text(), QStringLiteral("S50/13/45"));
    QVERIFY(w.txtBymd->lineEdit()->hasFocus());
    // Corrected where it was wrong: taken, and the age follows.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(w.txtBymd->lineEdit(), Qt::Key_Backspace);
    // Five backspaces have taken away "13/45" and left "S50/", so the text is now S50/12/15, which
    // is 1975/12/15.
    QTest::keyClicks(w.txtBymd->lineEdit(), QStringLiteral("12/15"));
    QTest::keyClick(w.txtBymd->lineEdit(), Qt::Key_Tab);
    QTRY_VERIFY(!w.txtBymd->lineEdit()->hasFocus());
    QCOMPARE(w.txtBymd->date(), QDate(1975, 12, 15));
    QCOMPARE(w.txtAge->text(), QStringLiteral("48"));   // on 2024/05/13
    QCOMPARE(refused.count(), 2);
    // The refusals came through the box's own signal. No message box was opened for them.
    QCOMPARE(script.shown().size(), 0);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
KORVO_TEST_MAIN(TestPatients)
#include "tst_patients.moc"
