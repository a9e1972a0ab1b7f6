// The settings window: load and display under both reservation bases, the
// read-only state, the editing rules, the two lists with their dialogs and
// button states, and the closing check of the first set-up and the modal use.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/mdlPrinter.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "main/frmMain.h"
#include "main/frmSplash.h"
#include "common/pictures.h"
#include "common/programend.h"
#include "main/singleinstance.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/japanese.h"
#include "platform/widgets/maskbox.h"
#include "platform/widgets/screenfit.h"
#include "platform/widgets/startshown.h"
#include "platform/widgets/textarea.h"
#include "platform/widgets/textbox.h"
#include "settings/frmCareTypeRg.h"
#include "settings/frmDrRegist.h"
#include "settings/frmSystem.h"
#include "settings/systemSave.h"
#include "platform/widgets/gridfit.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "tests/support/tipcheck.h"

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QInputMethodEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);  // a Monday

bool buildClinic(const std::function<void(Clinic&)>& tweak = {})
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.set(QStringLiteral("Dentkana"), QStringLiteral("ﾃｽﾄｼｶ"))
        .set(QStringLiteral("Dentpost"), QStringLiteral("100-0001"))
        .set(QStringLiteral("Dentadd"), QStringLiteral("東京都千代田区"))
        .set(QStringLiteral("Denttel"), QStringLiteral("03-1234-5678"))
        .set(QStringLiteral("maxdrnum"), 5);
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return true;
}

void execute(const QString& sql, const QVariantList& params = {})
{
    db::Connection cn;
    cn.open(kConnect);
    cn.execute(sql, params);
}

void addCare(int id, const QString& name, int minutes)
{
    execute(QStringLiteral("INSERT INTO CARE_TYPE (careid, carename, caretime) VALUES (?, ?, ?)"), {id, name, minutes});
}

std::unique_ptr<frmSystem> openWindow()
{
    auto w = std::make_unique<frmSystem>();
    w->Form_Load();
    return w;
}

QStringList column(const widgets::Grid& g, int col, int firstRow = 1)
{
    QStringList out;
    for (int r = firstRow; r <= g.rowCount(); ++r)
        out << g.text(col, r);
    return out;
}

// The enabled state of five list buttons as a string "ADD MOD DEL UP DOWN" of 1/0.
QString states(std::initializer_list<QPushButton*> buttons)
{
    QString s;
    for (QPushButton* b : buttons)
        s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

QString drButtons(frmSystem& w)
{
    return states({w.cmdRsvBaseADD, w.cmdRsvBaseMOD, w.cmdRsvBaseDEL, w.cmdRsvBaseUP, w.cmdRsvBaseDOWN});
}

QString careButtons(frmSystem& w)
{
    return states({w.cmdCareTypeADD, w.cmdCareTypeMOD, w.cmdCareTypeDEL, w.cmdCareTypeUP, w.cmdCareTypeDOWN});
}

// Plays the doctor dialog: types the name and picks the count, then OK (or
// cancel when name is null). A refused OK closes the dialog by cancel.
struct DrAnswer {
    QString name;
    int count = 0;
    bool ok = true;
};

void answerDoctorDialogs(QList<DrAnswer> answers, QStringList* captions = nullptr)
{
    frmSystem::dialogHook() = [answers, captions](QDialog& d) mutable {
        auto* dlg = qobject_cast<frmDrRegist*>(&d);
        QVERIFY(dlg);
        QVERIFY(!answers.isEmpty());
        const DrAnswer a = answers.takeFirst();
        if (captions)
            *captions << dlg->windowTitle() + QLatin1Char('|') + dlg->lblKnjDr->text();
        if (!a.ok) {
            dlg->cmdClose_Click();
            return;
        }
        dlg->txtDrName->setText(a.name);
        dlg->cboDouji->setCurrentIndex(a.count);
        dlg->cmdSet_Click();
        if (dlg->result() != QDialog::Accepted)
            dlg->cmdClose_Click();
    };
}

struct CareAnswer {
    QString name;
    QString minutes;   // empty: keep the first entry
    bool ok = true;
};

void answerCareDialogs(QList<CareAnswer> answers, QStringList* offered = nullptr)
{
    frmSystem::dialogHook() = [answers, offered](QDialog& d) mutable {
        auto* dlg = qobject_cast<frmCareTypeRg*>(&d);
        QVERIFY(dlg);
        QVERIFY(!answers.isEmpty());
        const CareAnswer a = answers.takeFirst();
        if (offered) {
            offered->clear();
            for (int i = 0; i < dlg->cboCareTime->count(); ++i)
                *offered << dlg->cboCareTime->itemText(i);
        }
        if (!a.ok) {
            dlg->cmdClose_Click();
            return;
        }
        dlg->txtCareName->setText(a.name);
        if (!a.minutes.isEmpty())
            dlg->cboCareTime->setCurrentIndex(dlg->cboCareTime->findText(a.minutes));
        dlg->cmdSet_Click();
        if (dlg->result() != QDialog::Accepted)
            dlg->cmdClose_Click();
    };
}

// Shows a window and makes it the active one, as on a desk's screen.
// Where a line box draws its caret (the caret at the start: its first
// character is in sight when this lies at the box's left edge).
int caretLeft(const QLineEdit* box)
{
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
}

bool showActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// Types key by key into whatever holds the focus (a grid's first key opens
// the cell's editor, which takes the rest).
void typeKeys(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Clicks a cell of a grid.
void clickCell(widgets::Grid& g, int col, int row)
{
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.viewport()->mapFrom(&g, g.cellRect(col, row).center()));
}

// A user's move of the active cell (through the cursor rules).
bool userMove(widgets::Grid& g, int col, int row)
{
    return g.setActiveCell(col, row);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // load and display
    void windowLayout();
    void weekHeaderSpans();
    void loadDoctorClinic();
    void longBackupFolderShowsFromItsStart();
    void longNamesInTheListsShowWholeAsTips();
    void loadItemClinic();
    void loadStopsOnBadSettings_data();
    void loadStopsOnBadSettings();
    void readOnlyWhileReceptionActive();
    void noOutsideSystemRow();
    void moreStoredThanMaxKept();
    void backupFolderChooser();
    void clinicShownFromItsStart();
    void telephonesShowThirteenAndAddressScrolls();

    // editing rules
    void weekClosedColumn();
    void weekCursor_data();
    void weekCursor();
    void weekDeleteKey();
    void basisSwitchOnDoctorClinic();
    void basisSwitchOnItemClinic();
    void frameLengthSetsCareTimes();
    void miniTimeMinutes_data();
    void miniTimeMinutes();
    void postalCodeLookup();
    void kanaReadingAppends();
    void weekGridTyping_data();
    void weekGridTyping();
    void postalCodeStoredWhole_data();
    void postalCodeStoredWhole();
    void postalCodeRefusedOnLeaving();
    void collisionKeepsTypedValues();

    // doctor or item list
    void doctorListButtonStates_data();
    void doctorListButtonStates();
    void doctorAddModifyDelete();
    void doctorMoveAndDeleteRenumber();
    void doctorListFullAndBlankName();
    void itemAddAndDelete();
    void doctorListCursor();

    // care types
    void careTypeList();
    void careTypesCarryTheirStoredNumber();
    void careLengthsOffered_data();
    void careLengthsOffered();

    // closing
    void firstSetupIncompleteAsks();
    void firstSetupSavedOpensMainWindow();
    void modalWithoutDoctorsStays();
    void weekdayWithoutHoursIsIncomplete();
    void firstSetupOpensModeless();
    void firstSetupThroughTheWindow();
    void openedByTheProgram();
    void closeWithRefusedText_data();
    void closeWithRefusedText();

private:
    int m_ends = 0;
};

void TestSettings::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    ProgramEnd::setHandler([this](int) { ++m_ends; });
}

void TestSettings::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 0)));
    // Each test starts with the program running: an end an earlier test
    // asked for is forgotten.
    ProgramEnd::reset();
    m_ends = 0;
    frmSystem::dialogHook() = {};
    frmSystem::setPostalLookup({});
    frmSystem::children() = {};
}

void TestSettings::cleanup()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmMain*>(w) || qobject_cast<frmSystem*>(w) || qobject_cast<frmSplash*>(w))
            windows << w;
    qDeleteAll(windows);
    frmSystem::dialogHook() = {};
    frmSystem::setPostalLookup({});
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    SingleInstance::process().release();
    childWindows() = defaultChildWindows();
    Clock::set(QDateTime());
}

// ------------------------------------------------------------------ load ----

void TestSettings::windowLayout()
{
    frmSystem w;
    QCOMPARE(w.windowTitle(), QStringLiteral("基本設定"));
    QCOMPARE(w.size(), QSize(769, 635));   // 11535 x 9525 twips
    QCOMPARE(w.grdWeek->colCount(), 13);
    QCOMPARE(w.grdWeek->rowCount(), 8);
    QCOMPARE(column(*w.grdWeek, 1, 2), QStringList({"月", "火", "水", "木", "金", "土", "日"}));
    QCOMPARE(w.grdRsvBase->colCount(), 6);
    QVERIFY(w.grdRsvBase->isColHidden(4) && w.grdRsvBase->isColHidden(5) && w.grdRsvBase->isColHidden(6));
    QCOMPARE(w.grdCareType->text(1, 0), QStringLiteral("予約内容"));
    QCOMPARE(w.grdCareType->text(2, 0), QStringLiteral("時間(分)"));
    QVERIFY(w.cmdSave->isDefault());
    QVERIFY(w.optRsvBaseF[0]->isChecked());
    QVERIFY(w.optMiniTime[1]->isChecked());
    QVERIFY(!w.txtRsvStandard->isEnabled());
    QVERIFY(!w.cmdDetermine->isEnabled());
    // Windows that are not part of the program keep their buttons disabled.
    QVERIFY(!w.cmdWeek->isEnabled());
    QVERIFY(!w.cmdSetMail->isEnabled());
    QVERIFY(!w.cmdPtIDSet->isEnabled());
    for (const char* name : {"txtKnjName", "txtKnaName", "txtDentPost", "txtDentAdd", "txtDentTel", "txtDentFax",
                             "chkLearn", "grdCareType", "grdWeek", "grdRsvBase", "cmdWeek", "cmdDetermine",
                             "txtRsvStandard", "lblRsvStandard", "cmdPtIDSet", "cmdSetMail", "chkInitDisp",
                             "chkAppDataPrn", "chkAutoBkup", "txtBkup", "cmdBkupSet", "cmdSave", "cmdClose",
                             "cmdRsvBaseADD", "cmdCareTypeDOWN", "fraSex", "SSPanel4", "SSPanel10"})
        QVERIFY2(w.findChild<QWidget*>(QString::fromLatin1(name)), name);
}

// The hours heading of the weekly grid: 午前 and 午後 each one cell across the
// start, "～" and end columns, drawn in the middle of the three.
void TestSettings::weekHeaderSpans()
{
    frmSystem w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    widgets::Grid& g = *w.grdWeek;
    const QImage shot = g.grab().toImage();
    const QString path = qEnvironmentVariable("KORVO_SCREENSHOT_DIR");
    if (!path.isEmpty())
        shot.save(path + "/frmSystem_grdWeek.png");
    const QFontMetrics fm(g.font());
    for (const auto& [col, caption] : {std::pair{8, QStringLiteral("午前")}, std::pair{11, QStringLiteral("午後")}}) {
        QCOMPARE(g.text(col, 1), caption);
        QCOMPARE(g.cellColSpan(col, 1), 3);
        QCOMPARE(g.cellRowSpan(col, 1), 1);
        QCOMPARE(g.text(col + 1, 1), QString());
        QCOMPARE(g.text(col + 2, 1), QString());
        const QRect cell = g.cellRect(col, 1);
        QVERIFY(cell.width() >= g.colWidth(col) + g.colWidth(col + 1) + g.colWidth(col + 2) - 1);
        // The picture: the two characters side by side in the middle of the
        // three columns, no line between the columns.
        const QRect inner = cell.adjusted(2, 2, -2, -2).translated(g.viewport()->pos());
        int left = shot.width(), right = -1;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 100) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        QVERIFY2(right > left, qPrintable(caption));
        QVERIFY2(right - left + 1 <= fm.horizontalAdvance(caption) + 2,
                 qPrintable(QStringLiteral("%1: ink %2 px").arg(caption).arg(right - left + 1)));
        QVERIFY(qAbs((left + right) / 2 - inner.center().x()) <= 3);
    }
    // The other headings stay one column each.
    QCOMPARE(g.text(2, 1), QStringLiteral("休"));
    QCOMPARE(g.cellColSpan(2, 1), 1);
}

void TestSettings::loadDoctorClinic()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        c.doctor(1, 1, QStringLiteral("山田")).doctor(2, 9, QStringLiteral("佐藤"));
        c.frameCode(3);
        c.closedOnWeeks(4, {2});   // Wednesday closed in week 2 only
        c.set(QStringLiteral("prnsizef"), 1).set(QStringLiteral("carelearn"), 1);
        c.set(QStringLiteral("BkupDir"), QStringLiteral("/tmp/bk"));
    }));
    addCare(2, QStringLiteral("検診"), 30);
    addCare(1, QStringLiteral("治療"), 15);
    msgbox::Script script;
    auto w = openWindow();
    QCOMPARE(script.shown().size(), 0);

    QCOMPARE(w->txtKnjName->text(), QStringLiteral("テスト歯科"));
    QCOMPARE(w->txtKnaName->text(), QStringLiteral("ﾃｽﾄｼｶ"));
    QCOMPARE(w->txtDentPost->text(), QStringLiteral("100-0001"));
    QCOMPARE(w->txtDentFax->text(), QString());
    QCOMPARE(w->txtBkup->text(), QStringLiteral("/tmp/bk"));
    QVERIFY(w->chkLearn->isChecked());
    QVERIFY(w->OptPrnSizef[1]->isChecked());
    QVERIFY(w->optMiniTime[2]->isChecked());
    QCOMPARE(w->PfncGetMiniTime(), qint16(15));
    QVERIFY(w->optRsvBaseF[0]->isChecked());
    QCOMPARE(w->PVlngChairNum, 1);
    QCOMPARE(w->PVlngMaxDrNum, 5);
    QVERIFY(!w->PVblnPostChg);
    QCOMPARE(w->PVlngInitfAtLoad, 1);

    // The doctor list: maxdrnum + 1 rows, title row first.
    const widgets::Grid& g = *w->grdRsvBase;
    QCOMPARE(g.rowCount(), 6);
    QCOMPARE(g.text(2, 1), QStringLiteral("担当"));
    QCOMPARE(column(g, 1, 2), QStringList({"1", "2", "", "", ""}));
    QCOMPARE(column(g, 2, 2), QStringList({"山田", "佐藤", "", "", ""}));
    QCOMPARE(column(g, 3, 2), QStringList({"1人", "9人", "", "", ""}));
    QCOMPARE(column(g, 6, 2), QStringList({"0", "8", "", "", ""}));
    QCOMPARE(column(g, 5, 2), QStringList({"0", "0", "", "", ""}));
    QCOMPARE(g.activeRow(), 2);
    QCOMPARE(drButtons(*w), QStringLiteral("11101"));
    QVERIFY(!w->txtRsvStandard->isEnabled());

    // Weekly pattern: Monday first, Sunday last; Wednesday's week 2.
    const widgets::Grid& wk = *w->grdWeek;
    QCOMPARE(wk.text(8, 2), QStringLiteral("09:00"));
    QCOMPARE(wk.text(13, 2), QStringLiteral("18:00"));
    QCOMPARE(wk.text(2, 2), QStringLiteral("0"));
    QCOMPARE(wk.text(2, 8), QStringLiteral("1"));        // Sunday closed
    QCOMPARE(wk.text(8, 8), QString());                  // Null time: empty cell
    QCOMPARE(wk.text(2, 4), QStringLiteral("1"));        // Wednesday "休"
    QCOMPARE(column(wk, 4, 4).first(), QStringLiteral("1"));
    QCOMPARE(wk.text(3, 4), QStringLiteral("0"));
    QCOMPARE(wk.text(5, 4), QStringLiteral("0"));

    // Care types in careid order.
    QCOMPARE(column(*w->grdCareType, 1), QStringList({"治療", "検診"}));
    QCOMPARE(column(*w->grdCareType, 2), QStringList({"15", "30"}));
    QCOMPARE(careButtons(*w), QStringLiteral("11101"));
    QVERIFY(w->cmdSave->isEnabled());
    QVERIFY(!w->readOnly());
}

// A long backup folder shows from its first character (its drive or root),
// as every box filled from the stored settings.
void TestSettings::longBackupFolderShowsFromItsStart()
{
    KORVO_FRESH_DB(tdb);
    const QString folder = QStringLiteral("/srv/korvo/backup/clinic-main-desk/daily/database-copies/2024");
    QVERIFY(buildClinic([&](Clinic& c) {
        c.doctor(1, 1, QStringLiteral("山田"));
        c.set(QStringLiteral("BkupDir"), folder);
    }));
    msgbox::Script script;
    auto w = openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->txtBkup->text(), folder);
    QVERIFY(QFontMetrics(w->txtBkup->font()).horizontalAdvance(folder) > w->txtBkup->width());
    QCOMPARE(w->txtBkup->cursorPosition(), 0);
    QVERIFY(w->txtBkup->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <= 6);
}

// A care type's or a doctor's name wider than its column shows whole as the
// cell's tip, within the screen.
void TestSettings::longNamesInTheListsShowWholeAsTips()
{
    KORVO_FRESH_DB(tdb);
    const QString doctor = QStringLiteral("長谷川部歯科医師前田中");
    QVERIFY(buildClinic([&](Clinic& c) { c.doctor(1, 1, doctor); }));
    const QString care = QStringLiteral("定期検診と歯石除去と歯周病の検査と説明");
    addCare(1, care, 30);
    msgbox::Script script;
    auto w = openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        widgets::Grid* grid;
        int col;
        int row;
        QString name;
    } cells[] = {{w->grdCareType, frmSystem::kCareColName, 1, care},
                 {w->grdRsvBase, frmSystem::kRbColName, frmSystem::kRbRowFirst, doctor}};
    for (const auto& c : cells) {
        QCOMPARE(c.grid->text(c.col, c.row), c.name);
        c.grid->setColWidth(c.col, 40);   // narrower than any name
        QVERIFY(widgets::isCellClipped(*c.grid, c.col, c.row));
        QVERIFY(c.grid->showTip(c.col, c.row, QPoint(area.right() - 2, area.center().y())));
        QCOMPARE(c.grid->tipText(), c.name);
        QVERIFY(area.contains(c.grid->tipLabel()->frameGeometry()));
        c.grid->hideTip();
    }
}

void TestSettings::loadItemClinic()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        c.items(3, QStringLiteral("チェア"));
        c.noWeekRow(2).week(3, QStringLiteral("10:00"), QStringLiteral("12:00"));   // no Monday row
    }));
    auto w = openWindow();
    // Each weekday in its own row, also with a row missing.
    QCOMPARE(w->grdWeek->text(8, 2), QString());
    QCOMPARE(w->grdWeek->text(8, 3), QStringLiteral("10:00"));
    QCOMPARE(w->grdWeek->text(2, 8), QStringLiteral("1"));
    QVERIFY(w->optRsvBaseF[1]->isChecked());
    QCOMPARE(w->txtRsvStandard->text(), QStringLiteral("チェア"));
    QVERIFY(w->txtRsvStandard->isEnabled() && w->lblRsvStandard->isEnabled() && w->cmdDetermine->isEnabled());
    QCOMPARE(w->PVlngChairNum, 3);
    const widgets::Grid& g = *w->grdRsvBase;
    QCOMPARE(g.text(2, 1), QStringLiteral("チェア"));
    QCOMPARE(column(g, 3, 2), QStringList({"1人", "1人", "1人", "", ""}));
    QCOMPARE(column(g, 1, 2), QStringList({"1", "2", "3", "", ""}));
}

void TestSettings::loadStopsOnBadSettings_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("minitime Null") << QStringLiteral("UPDATE SYS_OPE SET minitime = NULL");
    QTest::newRow("minitime 5") << QStringLiteral("UPDATE SYS_OPE SET minitime = 5");
    QTest::newRow("rsvbasef 2") << QStringLiteral("UPDATE SYS_OPE SET rsvbasef = 2");
    QTest::newRow("maxdrnum Null") << QStringLiteral("UPDATE SYS_OPE SET maxdrnum = NULL");
    QTest::newRow("rsvmax 0") << QStringLiteral("UPDATE DOCTOR SET rsvmax = 0 WHERE drid = 1");
    QTest::newRow("rsvmax Null") << QStringLiteral("UPDATE DOCTOR SET rsvmax = NULL WHERE drid = 1");
    QTest::newRow("week flag Null") << QStringLiteral("UPDATE WEEK SET week2 = NULL WHERE day = 4");
    QTest::newRow("Initf Null") << QStringLiteral("UPDATE SYS_OPE SET Initf = NULL");
}

void TestSettings::loadStopsOnBadSettings()
{
    QFETCH(QString, sql);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    execute(sql);
    msgbox::Script script;
    frmSystem w;
    w.Form_Load();
    QVERIFY(!script.shown().isEmpty());   // the error logger's message
    // A window filled half way saves nothing: Save stays off.
    QVERIFY(!w.cmdSave->isEnabled());
    db::Connection cn;
    cn.open(kConnect);
    const QString before = cn.scalar(QStringLiteral("SELECT dentname FROM SYS_OPE")).toString();
    const int days = cn.scalar(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")).toInt();
    w.txtKnjName->setText(QStringLiteral("別の名前"));
    w.cmdSave_Click();
    QCOMPARE(cn.scalar(QStringLiteral("SELECT dentname FROM SYS_OPE")).toString(), before);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")).toInt(), days);
    if (sql.contains(QStringLiteral("Initf")))
        return;   // the load stopped before the fill
    QCOMPARE(w.fncBlnSetDate(), 0);
    QVERIFY(!w.cmdSave->isEnabled());
    QVERIFY(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ?"),
                      {QStringLiteral("frmSystem.fncBlnSetDate")}).toInt()
            >= 1);
}

void TestSettings::readOnlyWhileReceptionActive()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    addCare(1, QStringLiteral("治療"), 30);
    execute(QStringLiteral("UPDATE ATRSV_INIT SET status = 1"));
    frmSystem::children().frmHoliday = [](frmSystem&) {};
    frmSystem::children().frmMlSet = [](frmSystem&) {};
    frmSystem::children().frmPtIDset = [](frmSystem&) {};
    auto w = openWindow();
    QVERIFY(w->readOnly());
    QWidget* off[] = {w->txtKnjName, w->txtKnaName, w->txtDentPost, w->txtDentAdd, w->txtDentTel, w->txtDentFax,
                      w->cmdWeek, w->grdWeek, w->optMiniTime[0], w->optMiniTime[3], w->grdCareType,
                      w->optRsvBaseF[0], w->optRsvBaseF[1], w->grdRsvBase, w->cmdSave, w->chkLearn,
                      w->cmdRsvBaseADD, w->cmdRsvBaseMOD, w->cmdRsvBaseDEL, w->cmdRsvBaseUP, w->cmdRsvBaseDOWN,
                      w->cmdCareTypeADD, w->cmdCareTypeMOD, w->cmdCareTypeDEL, w->cmdCareTypeUP,
                      w->cmdCareTypeDOWN};
    for (QWidget* c : off)
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QWidget* on[] = {w->chkInitDisp, w->chkAppDataPrn, w->OptPrnSizef[0], w->chkAutoBkup, w->txtBkup,
                     w->cmdBkupSet, w->cmdPtIDSet, w->cmdSetMail, w->cmdClose};
    for (QWidget* c : on)
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    // The numbering and mail windows still open; save cannot be started.
    int opened = 0;
    frmSystem::children().frmPtIDset = [&](frmSystem&) { ++opened; };
    frmSystem::children().frmMlSet = [&](frmSystem&) { ++opened; };
    w->cmdPtIDSet->click();
    w->cmdSetMail->click();
    QCOMPARE(opened, 2);
    // The values are still shown.
    QCOMPARE(w->grdRsvBase->text(2, 2), QStringLiteral("山田"));
}

// An empty ATRSV_INIT: the outside reception is not used; the window opens
// editable and nothing is logged.
void TestSettings::noOutsideSystemRow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    execute(QStringLiteral("DELETE FROM ATRSV_INIT"));
    msgbox::Script script;
    auto w = openWindow();
    QVERIFY(!w->readOnly());
    QVERIFY(w->cmdSave->isEnabled());
    QCOMPARE(script.shown().size(), 0);
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
}

void TestSettings::moreStoredThanMaxKept()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        c.set(QStringLiteral("maxdrnum"), 2);
        for (int i = 1; i <= 3; ++i)
            c.doctor(i, 1, QStringLiteral("医師%1").arg(i));
    }));
    auto w = openWindow();
    QCOMPARE(column(*w->grdRsvBase, 2, 2), QStringList({"医師1", "医師2", "医師3"}));
    QVERIFY(!w->cmdRsvBaseADD->isEnabled());
    // The save refuses the list until an entry is deleted; nothing is dropped.
    msgbox::Script script;
    w->cmdSave->click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("担当は2人")), qPrintable(script.lastText()));
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM DOCTOR WHERE drid <> 9999")).toInt(), 3);
}

void TestSettings::backupFolderChooser()
{
    frmSystem w;
    QString start;
    QString title;
    QString answer = QStringLiteral("/srv/backup");
    const FolderChooser before = GfncSetFolderChooser([&](QWidget*, const QString& t, const QString& from) {
        start = from;
        title = t;
        return answer;
    });
    w.txtBkup->setText(QStringLiteral("/old"));
    w.cmdBkupSet->click();
    QCOMPARE(start, QStringLiteral("/old"));
    QCOMPARE(title, QStringLiteral("フォルダを指定してください"));
    QCOMPARE(w.txtBkup->text(), QStringLiteral("/srv/backup"));
    answer.clear();   // cancelled: the folder stays
    w.cmdBkupSet->click();
    QCOMPARE(w.txtBkup->text(), QStringLiteral("/srv/backup"));
    GfncSetFolderChooser(before);
}

// --------------------------------------------------------- editing rules ----

// The clinic's boxes filled from the database show each value from its
// first character once the window has opened: the telephone and the fax
// whole with no prompt after them, the name from its start, and an address
// of 28 characters over the two lines of its box.
void TestSettings::clinicShownFromItsStart()
{
    KORVO_FRESH_DB(tdb);
    const QString name = QStringLiteral("医療法人社団テスト会テスト歯科クリニック東京駅前本院");
    const QString address = QStringLiteral("東京都千代田区千代田一丁目一番一号長い住所のビルの二十階");
    // Written by another program with a tab before it.
    const QString kana = QStringLiteral("\tﾃｽﾄｼｶ");
    QCOMPARE(address.size(), 28);
    QVERIFY(buildClinic([&](Clinic& c) {
        c.doctor(1, 1, QStringLiteral("山田"));
        c.set(QStringLiteral("dentname"), name)
            .set(QStringLiteral("Dentkana"), kana)
            .set(QStringLiteral("Dentadd"), address)
            .set(QStringLiteral("Denttel"), QStringLiteral("03-1234-5678"))
            .set(QStringLiteral("Dentfax"), QStringLiteral("090-1234-5678"));
    }));
    msgbox::Script script;
    auto w = openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->txtDentTel->displayText(), QStringLiteral("03-1234-5678"));
    QCOMPARE(w->txtDentFax->displayText(), QStringLiteral("090-1234-5678"));
    for (QLineEdit* box : {static_cast<QLineEdit*>(w->txtKnjName), static_cast<QLineEdit*>(w->txtDentTel),
                           static_cast<QLineEdit*>(w->txtDentFax)}) {
        if (box->hasFocus())
            continue;   // the box the window opens in may hold the caret where typing goes on
        QCOMPARE(box->cursorPosition(), 0);
        QVERIFY2(caretLeft(box) <= 6, qPrintable(box->objectName()));
    }
    QCOMPARE(w->txtKnjName->text(), name);
    // The tab a blank, as every window shows a stored name.
    QCOMPARE(w->txtKnaName->text(), QStringLiteral(" ﾃｽﾄｼｶ"));
    widgets::TextArea* add = w->txtDentAdd;
    QCOMPARE(add->text(), address);
    QCOMPARE(add->cursorPosition(), 0);
    QCOMPARE(add->verticalScrollBar()->value(), 0);
    const QTextLayout* lines = add->document()->firstBlock().layout();
    QCOMPARE(lines->lineCount(), 2);
    QVERIFY(add->document()->documentMargin() + lines->lineAt(1).rect().bottom() <= add->viewport()->height() + 1);
    QCOMPARE(add->geometry().height(), 35);   // two lines tall, as designed
    if (const QString dir = qEnvironmentVariable("KORVO_SHOT_DIR"); !dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/settings.png"));
    // Saved untouched: the values as they were.
    w->cmdSave_Click();
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT Dentadd FROM SYS_OPE")).toString(), address);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT Denttel FROM SYS_OPE")).toString(), QStringLiteral("03-1234-5678"));
    QCOMPARE(cn.scalar(QStringLiteral("SELECT Dentfax FROM SYS_OPE")).toString(), QStringLiteral("090-1234-5678"));
    QCOMPARE(cn.scalar(QStringLiteral("SELECT dentname FROM SYS_OPE")).toString(), name);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT Dentkana FROM SYS_OPE")).toString(), kana);
}

// The telephone and fax boxes show a number of their 13 places whole, digits
// only ("0120123456789") or with hyphens ("011-1234-5678"), side by side left
// of the weekly pattern; a longer one (an extension) from its start, whole as
// the box's tip; an address longer than the two lines of its box scrolls.
void TestSettings::telephonesShowThirteenAndAddressScrolls()
{
    // In the program's own fonts.
    const QFont font = QApplication::font();
    widgets::installJapaneseInterface();
    const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
    KORVO_FRESH_DB(tdb);
    const QString tel = QStringLiteral("011-1234-5678");
    const QString digits = QStringLiteral("0120123456789");
    const QString extension = QStringLiteral("0120-123-456 内線 1234");
    const QString address = QStringLiteral("北海道札幌市中央区北一条西二丁目三番地四号札幌駅前通り沿いの長い名前のビルディング二十階東側受付");
    QCOMPARE(address.size(), 48);
    QVERIFY(buildClinic([&](Clinic& c) {
        c.doctor(1, 1, QStringLiteral("山田"));
        c.set(QStringLiteral("Dentadd"), address)
            .set(QStringLiteral("Denttel"), tel)
            .set(QStringLiteral("Dentfax"), digits);
    }));
    msgbox::Script script;
    auto w = openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    if (const QString dir = qEnvironmentVariable("KORVO_SHOT_DIR"); !dir.isEmpty())
        w->grab().save(dir + QStringLiteral("/settings-clinic.png"));
    QCOMPARE(w->txtDentTel->displayText(), tel);
    QCOMPARE(w->txtDentFax->displayText(), digits);
    for (widgets::MaskBox* box : {w->txtDentTel, w->txtDentFax}) {
        for (const QString& number : {tel, digits}) {
            QVERIFY2(box->width() >= widgets::lineBoxWidthFor(box, number), qPrintable(box->objectName()));
            box->setText(number);
            QVERIFY2(widgets::showsWhole(box), qPrintable(number));
            QCOMPARE(box->cursorPosition(), 0);
        }
        // Longer than the box: its start, whole as the tip.
        box->setText(extension);
        QVERIFY(!widgets::showsWhole(box));
        QCOMPARE(box->cursorPosition(), 0);
        QCOMPARE(testsupport::tipAt(box), extension);
    }
    const QRect telBox = w->txtDentTel->geometry();
    const QRect faxLabel = w->Label13->geometry();
    const QRect faxBox = w->txtDentFax->geometry();
    QVERIFY(telBox.right() < faxLabel.left());
    QVERIFY(faxLabel.right() < faxBox.left());
    QVERIFY(QFontMetrics(w->Label13->font()).horizontalAdvance(w->Label13->text()) <= faxLabel.width());
    QVERIFY(faxBox.right() < w->SSPanel10->geometry().left());
    widgets::TextArea* add = w->txtDentAdd;
    QCOMPARE(add->text(), address);
    QCOMPARE(add->geometry().height(), 35);   // two lines tall, as designed
    QVERIFY(add->verticalScrollBar()->isVisible());
    QVERIFY(add->verticalScrollBar()->maximum() > 0);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestSettings::weekClosedColumn()
{
    frmSystem w;
    widgets::Grid& g = *w.grdWeek;
    const int wed = 4;
    auto weeks = [&] {
        QString s;
        for (int c = 3; c <= 7; ++c)
            s += g.text(c, wed);
        return s;
    };
    g.setText(2, wed, QStringLiteral("1"));
    w.grdWeek_ButtonClicked(2, wed, 1);
    QCOMPARE(weeks(), QStringLiteral("11111"));
    g.setText(5, wed, QStringLiteral("0"));
    w.grdWeek_ButtonClicked(5, wed, 0);
    QCOMPARE(g.text(2, wed), QStringLiteral("1"));
    for (int c : {3, 4, 6, 7}) {
        g.setText(c, wed, QStringLiteral("0"));
        w.grdWeek_ButtonClicked(c, wed, 0);
    }
    QCOMPARE(g.text(2, wed), QStringLiteral("0"));
    g.setText(6, wed, QStringLiteral("1"));
    w.grdWeek_ButtonClicked(6, wed, 1);
    QCOMPARE(g.text(2, wed), QStringLiteral("1"));
    // Unticking "休" clears every week at once.
    g.setText(2, wed, QStringLiteral("0"));
    w.grdWeek_ButtonClicked(2, wed, 0);
    QCOMPARE(weeks(), QStringLiteral("00000"));
    // Other weekdays are untouched.
    QCOMPARE(g.text(2, 3), QStringLiteral("0"));
}

void TestSettings::weekCursor_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("lands");
    QTest::newRow("right from morning start") << QPoint(8, 2) << QPoint(9, 2) << QPoint(10, 2);
    QTest::newRow("right from afternoon start") << QPoint(11, 3) << QPoint(12, 3) << QPoint(13, 3);
    QTest::newRow("left from morning end") << QPoint(10, 2) << QPoint(9, 2) << QPoint(8, 2);
    QTest::newRow("left from afternoon end") << QPoint(13, 5) << QPoint(12, 5) << QPoint(11, 5);
    QTest::newRow("wrap to next weekday") << QPoint(13, 2) << QPoint(1, 3) << QPoint(2, 3);
    QTest::newRow("wrap back to row above") << QPoint(2, 3) << QPoint(1, 3) << QPoint(13, 2);
    QTest::newRow("left from Monday stays") << QPoint(2, 2) << QPoint(1, 2) << QPoint(2, 2);
    QTest::newRow("heading row refused") << QPoint(5, 2) << QPoint(5, 1) << QPoint(5, 2);
    QTest::newRow("separator refused") << QPoint(5, 4) << QPoint(9, 6) << QPoint(5, 4);
    QTest::newRow("label refused") << QPoint(8, 4) << QPoint(1, 6) << QPoint(8, 4);
    QTest::newRow("plain move") << QPoint(3, 2) << QPoint(11, 7) << QPoint(11, 7);
}

void TestSettings::weekCursor()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QPoint, lands);
    frmSystem w;
    widgets::Grid& g = *w.grdWeek;
    QVERIFY(userMove(g, from.x(), from.y()));
    QCOMPARE(QPoint(w.PVintWeekCol, w.PVintWeekRow), from);
    userMove(g, to.x(), to.y());
    QCOMPARE(QPoint(g.activeCol(), g.activeRow()), lands);
    QCOMPARE(QPoint(w.PVintWeekCol, w.PVintWeekRow), lands);
}

void TestSettings::weekDeleteKey()
{
    frmSystem w;
    widgets::Grid& g = *w.grdWeek;
    g.setText(8, 2, QStringLiteral("09:00"));
    g.setText(10, 2, QStringLiteral("12:00"));
    // Right after opening nothing is remembered: Delete clears nothing.
    int key = 46;
    w.grdWeek_KeyDown(key, 0);
    QCOMPARE(g.text(8, 2), QStringLiteral("09:00"));
    // On a time cell it clears it, also after a refused move.
    QVERIFY(userMove(g, 10, 2));
    userMove(g, 10, 1);   // heading row: refused
    QTest::keyClick(&g, Qt::Key_Delete);
    QCOMPARE(g.text(10, 2), QString());
    QCOMPARE(g.text(8, 2), QStringLiteral("09:00"));
    // On a check box cell nothing changes.
    QVERIFY(userMove(g, 2, 8));
    key = 46;
    w.grdWeek_KeyDown(key, 0);
    QCOMPARE(g.text(2, 8), QStringLiteral("0"));
}

void TestSettings::basisSwitchOnDoctorClinic()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 3, QStringLiteral("山田")).doctor(2, 1, QStringLiteral("佐藤")); }));
    auto w = openWindow();
    w->txtRsvStandard->setText(QStringLiteral("ユニット"));
    w->optRsvBaseF[1]->click();
    const widgets::Grid& g = *w->grdRsvBase;
    QCOMPARE(g.text(2, 1), QStringLiteral("ユニット"));
    QCOMPARE(column(g, 2, 2), QStringList({"", "", "", "", ""}));
    QVERIFY(w->txtRsvStandard->isEnabled() && w->cmdDetermine->isEnabled() && w->lblRsvStandard->isEnabled());
    QCOMPARE(drButtons(*w), QStringLiteral("10000"));
    QCOMPARE(w->PVlngChairNum, 0);
    // A new word reaches the title only through "決定".
    w->txtRsvStandard->setText(QStringLiteral("チェア"));
    QCOMPARE(g.text(2, 1), QStringLiteral("ユニット"));
    w->cmdDetermine->click();
    QCOMPARE(g.text(2, 1), QStringLiteral("チェア"));
    // Back to the stored basis: the stored doctors with their counts.
    w->optRsvBaseF[0]->click();
    QCOMPARE(g.text(2, 1), QStringLiteral("担当"));
    QCOMPARE(column(g, 2, 2), QStringList({"山田", "佐藤", "", "", ""}));
    QCOMPARE(column(g, 3, 2), QStringList({"3人", "1人", "", "", ""}));
    QCOMPARE(column(g, 6, 2), QStringList({"2", "0", "", "", ""}));
    QVERIFY(!w->txtRsvStandard->isEnabled());
    QCOMPARE(drButtons(*w), QStringLiteral("11101"));
}

void TestSettings::basisSwitchOnItemClinic()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.items(3, QStringLiteral("チェア")); }));
    auto w = openWindow();
    w->optRsvBaseF[0]->click();
    QCOMPARE(column(*w->grdRsvBase, 2, 2), QStringList({"", "", "", "", ""}));
    w->optRsvBaseF[1]->click();
    const widgets::Grid& g = *w->grdRsvBase;
    for (int r = 2; r <= 4; ++r)
        QVERIFY(!g.text(2, r).isEmpty());
    QCOMPARE(g.text(2, 5), QString());
    QCOMPARE(column(g, 3, 2), QStringList({"1人", "1人", "1人", "", ""}));
    QCOMPARE(column(g, 6, 2), QStringList({"", "", "", "", ""}));   // left empty after a switch
    QCOMPARE(column(g, 1, 2), QStringList({"1", "2", "3", "", ""}));
    QCOMPARE(w->PVlngChairNum, 3);
}

void TestSettings::frameLengthSetsCareTimes()
{
    frmSystem w;
    widgets::Grid& g = *w.grdCareType;
    g.setRowCount(2);
    g.setText(1, 1, QStringLiteral("治療"));
    g.setText(2, 1, QStringLiteral("60"));
    g.setText(1, 2, QStringLiteral("検診"));
    g.setText(2, 2, QStringLiteral("30"));
    w.optMiniTime[2]->click();   // 15 minutes
    QCOMPARE(column(g, 2), QStringList({"15", "15"}));
    w.optMiniTime[0]->click();
    QCOMPARE(column(g, 2), QStringList({"60", "60"}));
}

void TestSettings::miniTimeMinutes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("minutes");
    QTest::newRow("60") << 0 << 60;
    QTest::newRow("30") << 1 << 30;
    QTest::newRow("15") << 2 << 15;
    QTest::newRow("10") << 3 << 10;
}

void TestSettings::miniTimeMinutes()
{
    QFETCH(int, index);
    QFETCH(int, minutes);
    frmSystem w;
    w.optMiniTime[index]->click();
    QCOMPARE(int(w.PfncGetMiniTime()), minutes);
}

void TestSettings::postalCodeLookup()
{
    frmSystem w;
    int lookups = 0;
    frmSystem::setPostalLookup([&](const QString& code, QString* address) {
        ++lookups;
        *address = code == QStringLiteral("100-0001") ? QStringLiteral("東京都千代田区千代田") : QString();
        return true;
    });
    w.txtDentAdd->setText(QStringLiteral("古い住所"));
    w.PVblnPostChg = false;
    // Leaving without typing looks nothing up, nor does a code the window
    // put into the box itself.
    w.txtDentPost_LostFocus();
    w.txtDentPost->setText(QStringLiteral("100-0001"));
    QVERIFY(!w.PVblnPostChg);
    w.txtDentPost_LostFocus();
    QCOMPARE(lookups, 0);
    QCOMPARE(w.txtDentAdd->text(), QStringLiteral("古い住所"));
    w.txtDentPost->clear();
    QTest::keyClicks(w.txtDentPost, QStringLiteral("1000001"));
    QVERIFY(w.PVblnPostChg);
    w.txtDentPost_LostFocus();
    QCOMPARE(lookups, 1);
    QCOMPARE(w.txtDentAdd->text(), QStringLiteral("東京都千代田区千代田"));
    QCOMPARE(w.txtDentAdd->cursorPosition(), int(w.txtDentAdd->text().size()));
    QVERIFY(!w.PVblnPostChg);
    // An unknown code clears the address.
    w.txtDentPost->clear();
    QTest::keyClicks(w.txtDentPost, QStringLiteral("9999999"));
    w.txtDentPost_LostFocus();
    QCOMPARE(w.txtDentAdd->text(), QString());
    // A failed lookup keeps the address and tries again next time.
    frmSystem::setPostalLookup([&](const QString&, QString*) { return false; });
    w.txtDentAdd->setText(QStringLiteral("手入力"));
    w.txtDentPost->clear();
    QTest::keyClicks(w.txtDentPost, QStringLiteral("1000001"));
    w.txtDentPost_LostFocus();
    QCOMPARE(w.txtDentAdd->text(), QStringLiteral("手入力"));
    QVERIFY(w.PVblnPostChg);
}

// A time typed into the week grid, its editor still open, and how the desk
// goes on: each way takes the typed time first. A time of day is taken (in
// its "hh:mm" form) and a save stores it; anything else is refused with
// message 16 naming the weekday and the cell, which shows its former value
// again and is the active cell; a refused time stops the save.
void TestSettings::weekGridTyping_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("shown");    // Tuesday's cell afterwards
    QTest::addColumn<QString>("stored");   // its WEEK column afterwards
    QTest::addColumn<QString>("told");     // the one box shown; empty: none
    QTest::newRow("taken, Alt+S") << 10 << "10:30" << "Alt+S" << "10:30" << "10:30" << "登録しました。";
    QTest::newRow("taken, click on 登録") << 10 << "1030" << "click" << "10:30" << "10:30" << "登録しました。";
    QTest::newRow("taken, Enter") << 8 << "9:30" << "Enter" << "09:30" << "09:00" << "";
    QTest::newRow("taken, Tab") << 8 << "9:30" << "Tab" << "09:30" << "09:00" << "";
    QTest::newRow("refused, Alt+S") << 10 << "25:00" << "Alt+S" << "12:00" << "12:00"
                                    << "火曜日の午前終了時間入力が正しくありません。";
    QTest::newRow("refused, click on 登録") << 13 << "9:" << "click" << "18:00" << "18:00"
                                           << "火曜日の午後終了時間入力が正しくありません。";
    QTest::newRow("refused, Enter") << 8 << "24:00" << "Enter" << "09:00" << "09:00"
                                    << "火曜日の午前開始時間入力が正しくありません。";
    QTest::newRow("refused, Tab") << 11 << "9" << "Tab" << "14:00" << "14:00"
                                  << "火曜日の午後開始時間入力が正しくありません。";
}

void TestSettings::weekGridTyping()
{
    QFETCH(int, col);
    QFETCH(QString, typed);
    QFETCH(QString, way);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    QFETCH(QString, told);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    msgbox::Script script;
    auto w = openWindow();
    QVERIFY(showActive(*w));
    widgets::Grid& g = *w->grdWeek;
    const int tuesday = 3;
    clickCell(g, col, tuesday);
    QTRY_VERIFY(g.hasFocus());
    QCOMPARE(g.activeCol(), col);
    typeKeys(typed);
    QVERIFY(g.isEditing());
    QWidget* editor = QApplication::focusWidget();
    if (way == QLatin1String("Alt+S"))
        QTest::keyClick(editor, Qt::Key_S, Qt::AltModifier);
    else if (way == QLatin1String("click"))
        QTest::mouseClick(w->cmdSave, Qt::LeftButton);
    else if (way == QLatin1String("Enter"))
        QTest::keyClick(editor, Qt::Key_Return);
    else
        QTest::keyClick(editor, Qt::Key_Tab);
    if (!told.isEmpty())
        QTRY_COMPARE(script.shown().size(), 1);   // Alt+S presses after a short animation
    QTest::qWait(200);
    QCOMPARE(script.shown().size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QCOMPARE(script.lastText(), told);
    QCOMPARE(g.text(col, tuesday), shown);
    if (told.contains(QStringLiteral("正しくありません"))) {
        QVERIFY(!g.isEditing());
        QCOMPARE(g.activeCol(), col);
        QCOMPARE(g.activeRow(), tuesday);
    }
    const char* columns[14] = {};
    columns[8] = "start1";
    columns[10] = "end1";
    columns[11] = "start2";
    columns[13] = "end2";
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT %1 FROM WEEK WHERE day = 3").arg(QLatin1String(columns[col]))).toString(),
             stored);
}

void TestSettings::postalCodeStoredWhole_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("seven digits") << QStringLiteral("1000001");
    QTest::newRow("a hyphen") << QStringLiteral("100\u20100001");
    QTest::newRow("the postal mark") << QStringLiteral("〒100-0001");
}

// The clinic's postal code takes the patient's form: a stored code is shown
// as its digits read it ("100-0001", whatever dash or mark another program
// wrote), "1600023" typed is stored "160-0023", a code typed in part is
// refused for correction, and a stored code nobody edited is kept as it is.
void TestSettings::postalCodeStoredWhole()
{
    QFETCH(QString, stored);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([&stored](Clinic& c) {
        c.doctor(1, 2, QStringLiteral("山田")).set(QStringLiteral("Dentpost"), stored);
    }));
    db::Connection cn;
    cn.open(kConnect);
    auto post = [&cn] { return cn.scalar(QStringLiteral("SELECT Dentpost FROM SYS_OPE")).toString(); };
    auto w = openWindow();
    QCOMPARE(w->txtDentPost->text(), QStringLiteral("100-0001"));
    msgbox::Script script;
    // Saved without touching the box: the stored spelling stays.
    w->txtKnaName->setText(QStringLiteral("ﾃｽﾄｼｶｲｲﾝ"));
    w->cmdSave_Click();
    QCOMPARE(script.lastText(), QStringLiteral("登録しました。"));
    QCOMPARE(post(), stored);

    script.clear();
    w->txtDentPost->clear();
    QTest::keyClicks(w->txtDentPost, QStringLiteral("160"));
    w->cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.lastText(), QStringLiteral("郵便番号が正しくありません。"));
    QCOMPARE(post(), stored);
    QCOMPARE(w->txtDentPost->value(), QStringLiteral("160-"));   // kept for correction

    script.clear();
    w->txtDentPost->clear();
    QTest::keyClicks(w->txtDentPost, QStringLiteral("1600023"));
    w->cmdSave_Click();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(post(), QStringLiteral("160-0023"));
    QCOMPARE(w->txtDentPost->text(), QStringLiteral("160-0023"));
}

// The clinic's postal code is refused on leaving the box when it is typed
// only in part, as the patient's is: the desk is told, the code stays for
// correction with the focus, and nothing is looked up; a whole code is looked
// up on leaving.
void TestSettings::postalCodeRefusedOnLeaving()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    QStringList lookups;
    frmSystem::setPostalLookup([&](const QString& code, QString* address) {
        lookups << code;
        *address = QStringLiteral("東京都新宿区四谷");
        return true;
    });
    auto w = openWindow();
    QVERIFY(showActive(*w));
    QSignalSpy refused(w->txtDentPost, &widgets::MaskBox::refused);
    QTest::mouseClick(w->txtDentPost, Qt::LeftButton);
    QTRY_VERIFY(w->txtDentPost->hasFocus());
    QTest::keyClick(w->txtDentPost, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->txtDentPost, QStringLiteral("160"));
    QTest::keyClick(w->txtDentPost, Qt::Key_Tab);
    QCOMPARE(refused.count(), 1);
    QTRY_VERIFY(w->txtDentPost->hasFocus());
    QCOMPARE(w->txtDentPost->value(), QStringLiteral("160-"));
    QCOMPARE(lookups, QStringList{});
    QCOMPARE(w->txtDentAdd->text(), QStringLiteral("東京都千代田区"));

    QTest::keyClick(w->txtDentPost, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->txtDentPost, QStringLiteral("1600023"));
    QTest::keyClick(w->txtDentPost, Qt::Key_Tab);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(lookups, QStringList{QStringLiteral("160-0023")});
    QCOMPARE(w->txtDentAdd->text(), QStringLiteral("東京都新宿区四谷"));
    QTRY_VERIFY(w->txtDentAdd->hasFocus());
}

// Two desks change the clinic's telephone and Tuesday's morning end. The
// second desk saves with Alt+S while the time is still in the grid's editor:
// nothing is written, one box names both values of each, the window keeps
// the typed telephone and time with the other desk's values as their tips,
// and the next save stores the typed ones. The other desk saves through its
// own connection.
void TestSettings::collisionKeepsTypedValues()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    auto stored = [] {
        db::Connection cn;
        cn.open(kConnect);
        return cn.scalar(QStringLiteral("SELECT Denttel FROM SYS_OPE")).toString() + QLatin1Char('|')
               + cn.scalar(QStringLiteral("SELECT end1 FROM WEEK WHERE day = 3")).toString();
    };
    msgbox::Script script;
    auto a = openWindow();
    QVERIFY(showActive(*a));

    ConnectionPtr deskA = gadoCn;
    ConnectionPtr deskB = std::make_shared<db::Connection>();
    deskB->open(kConnect);
    gadoCn = deskB;
    {
        frmSystem b;
        b.Form_Load();
        b.txtDentTel->setText(QStringLiteral("03-1111-1111"));
        b.grdWeek->setText(frmSystem::kWeekColEnd1, 3, QStringLiteral("11:00"));
        b.cmdSave_Click();
    }
    gadoCn = deskA;
    QCOMPARE(script.lastText(), QStringLiteral("登録しました。"));
    QCOMPARE(stored(), QStringLiteral("03-1111-1111|11:00"));

    script.clear();
    QTest::mouseClick(a->txtDentTel, Qt::LeftButton);
    QTRY_VERIFY(a->txtDentTel->hasFocus());
    QTest::keyClick(a->txtDentTel, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(a->txtDentTel, QStringLiteral("03-2222-2222"));
    widgets::Grid& g = *a->grdWeek;
    clickCell(g, frmSystem::kWeekColEnd1, 3);
    QTRY_VERIFY(g.hasFocus());
    typeKeys(QStringLiteral("10:30"));
    QVERIFY(g.isEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("・電話番号：他の端末「03-1111-1111」／この端末「03-2222-2222」\n"
                                                       "・火曜日の時間：他の端末「午前 09:00～11:00 午後 14:00～18:00」"
                                                       "／この端末「午前 09:00～10:30 午後 14:00～18:00」")),
             qPrintable(script.lastText()));
    QCOMPARE(stored(), QStringLiteral("03-1111-1111|11:00"));
    QCOMPARE(a->txtDentTel->text(), QStringLiteral("03-2222-2222"));
    QCOMPARE(a->txtDentTel->toolTip(), QStringLiteral("他の端末で保存された値：「03-1111-1111」"));
    QCOMPARE(g.text(frmSystem::kWeekColEnd1, 3), QStringLiteral("10:30"));
    QVERIFY(g.showTip(frmSystem::kWeekColEnd1, 3, QPoint(10, 10)));
    QCOMPARE(g.tipText(), QStringLiteral("他の端末で保存された値：「午前 09:00～11:00 午後 14:00～18:00」"));
    QVERIFY(!g.showTip(frmSystem::kWeekColEnd1, 4, QPoint(10, 10)));   // Wednesday collided nowhere

    script.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(script.shown().size(), 1);
    QCOMPARE(script.lastText(), QStringLiteral("登録しました。"));
    QCOMPARE(stored(), QStringLiteral("03-2222-2222|10:30"));
    QCOMPARE(a->txtDentTel->text(), QStringLiteral("03-2222-2222"));
    QCOMPARE(a->txtDentTel->toolTip(), QString());
    QVERIFY(!g.showTip(frmSystem::kWeekColEnd1, 3, QPoint(10, 10)));
    deskB->close();
}

void TestSettings::kanaReadingAppends()
{
    frmSystem w;
    w.txtKnaName->setText(QStringLiteral("ﾃｽﾄ"));
    w.txtKnjName_Furigana(QStringLiteral("ｼｶ"));
    w.txtKnjName_Furigana(QStringLiteral("ｲｲﾝ"));
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ﾃｽﾄｼｶｲｲﾝ"));

    // Typing the name through the input method: each converted word's reading
    // is appended; a word committed as kana is its own reading.
    w.txtKnaName->setText(QString());
    auto compose = [&](const QString& preedit, const QString& commit) {
        QInputMethodEvent e(preedit, {});
        if (!commit.isEmpty())
            e.setCommitString(commit);
        QApplication::sendEvent(w.txtKnjName, &e);
    };
    compose(QStringLiteral("さくら"), {});
    compose(QStringLiteral("桜"), {});
    compose({}, QStringLiteral("桜"));
    compose(QStringLiteral("しか"), {});
    compose({}, QStringLiteral("歯科"));
    compose({}, QStringLiteral("クリニック"));
    QCOMPARE(w.txtKnjName->text(), QStringLiteral("桜歯科クリニック"));
    QCOMPARE(w.txtKnaName->text(), QStringLiteral("ｻｸﾗｼｶｸﾘﾆｯｸ"));
}

// -------------------------------------------------- doctor or item list ----

void TestSettings::doctorListButtonStates_data()
{
    QTest::addColumn<int>("doctors");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("buttons");   // ADD MOD DEL UP DOWN
    QTest::newRow("empty") << 0 << 2 << "10000";
    QTest::newRow("single") << 1 << 2 << "11100";
    QTest::newRow("first of three") << 3 << 2 << "11101";
    QTest::newRow("middle of three") << 3 << 3 << "11111";
    QTest::newRow("last of three") << 3 << 4 << "11110";
    QTest::newRow("full, first") << 5 << 2 << "01101";
    QTest::newRow("full, last row") << 5 << 6 << "01110";
}

void TestSettings::doctorListButtonStates()
{
    QFETCH(int, doctors);
    QFETCH(int, row);
    QFETCH(QString, buttons);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([doctors](Clinic& c) {
        for (int i = 1; i <= doctors; ++i)
            c.doctor(i, 1, QStringLiteral("医師%1").arg(i));
    }));
    auto w = openWindow();
    w->PfncChkDrEdBtn(row);
    QCOMPARE(drButtons(*w), buttons);
}

void TestSettings::doctorAddModifyDelete()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    auto w = openWindow();
    widgets::Grid& g = *w->grdRsvBase;
    msgbox::Script script;

    // Add: the first free row, count from the dialog, no drid.
    QStringList captions;
    answerDoctorDialogs({{QStringLiteral("　佐藤"), 3}}, &captions);
    w->cmdRsvBaseADD->click();
    QCOMPARE(captions, QStringList({"担当者情報|担当者："}));
    QCOMPARE(g.text(2, 3), QStringLiteral("　佐藤"));   // leading blank kept
    QCOMPARE(g.text(1, 3), QString());
    QCOMPARE(g.text(3, 3), QStringLiteral("4人"));
    QCOMPARE(g.text(4, 3), QStringLiteral("2"));
    QCOMPARE(g.text(5, 3), QStringLiteral("0"));
    QCOMPARE(g.text(6, 3), QStringLiteral("3"));
    QCOMPARE(g.activeRow(), 2);   // the active cell stays
    QCOMPARE(drButtons(*w), QStringLiteral("11101"));

    // Add and cancel: nothing changes.
    answerDoctorDialogs({{QString(), 0, false}});
    w->cmdRsvBaseADD->click();
    QCOMPARE(g.text(2, 4), QString());

    // Modify and cancel: no mark.
    answerDoctorDialogs({{QString(), 0, false}});
    w->cmdRsvBaseMOD->click();
    QCOMPARE(g.text(5, 2), QStringLiteral("0"));
    // Changing the count rewrites the caption without a mark.
    answerDoctorDialogs({{QStringLiteral("山田"), 4}});
    w->cmdRsvBaseMOD->click();
    QCOMPARE(g.text(3, 2), QStringLiteral("5人"));
    QCOMPARE(g.text(6, 2), QStringLiteral("4"));
    QCOMPARE(g.text(5, 2), QStringLiteral("0"));
    // A rename under the same count sets the mark.
    answerDoctorDialogs({{QStringLiteral("山田太郎"), 4}});
    w->cmdRsvBaseMOD->click();
    QCOMPARE(g.text(2, 2), QStringLiteral("山田太郎"));
    QCOMPARE(g.text(5, 2), QStringLiteral("1"));
    QCOMPARE(script.shown().size(), 0);
    // A name another program stored with a tab shows it as a blank; OK with
    // the name untouched keeps it as stored, and marks no rename.
    g.setText(2, 2, QStringLiteral("\t山田"));
    g.setText(5, 2, QStringLiteral("0"));
    QString shownName;
    frmSystem::dialogHook() = [&](QDialog& d) {
        auto* dlg = qobject_cast<frmDrRegist*>(&d);
        shownName = dlg->txtDrName->text();
        dlg->cmdSet_Click();
    };
    w->cmdRsvBaseMOD->click();
    QCOMPARE(shownName, QStringLiteral(" 山田"));
    QCOMPARE(g.text(2, 2), QStringLiteral("\t山田"));
    QCOMPARE(g.text(5, 2), QStringLiteral("0"));

    // Deleting the only other entry, then the last one.
    userMove(g, 2, 3);
    QCOMPARE(g.activeRow(), 3);
    w->cmdRsvBaseDEL->click();
    QCOMPARE(g.text(2, 3), QString());
    QCOMPARE(g.activeRow(), 2);
    QCOMPARE(g.rowCount(), 6);
    w->cmdRsvBaseDEL->click();
    QCOMPARE(g.text(2, 2), QString());
    QCOMPARE(g.activeRow(), 2);
    QCOMPARE(drButtons(*w), QStringLiteral("10000"));
}

void TestSettings::doctorMoveAndDeleteRenumber()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        for (int i = 1; i <= 5; ++i)
            c.doctor(i, i, QStringLiteral("医師%1").arg(i));
    }));
    auto w = openWindow();
    widgets::Grid& g = *w->grdRsvBase;
    // Down twice and up twice restores the order; marks on both swapped rows.
    w->cmdRsvBaseDOWN->click();
    w->cmdRsvBaseDOWN->click();
    QCOMPARE(column(g, 2, 2), QStringList({"医師2", "医師3", "医師1", "医師4", "医師5"}));
    QCOMPARE(column(g, 1, 2), QStringList({"2", "3", "1", "4", "5"}));
    QCOMPARE(column(g, 3, 2), QStringList({"2人", "3人", "1人", "4人", "5人"}));
    QCOMPARE(column(g, 4, 2), QStringList({"1", "2", "3", "4", "5"}));
    QCOMPARE(g.activeRow(), 4);
    w->cmdRsvBaseUP->click();
    w->cmdRsvBaseUP->click();
    QCOMPARE(column(g, 2, 2), QStringList({"医師1", "医師2", "医師3", "医師4", "医師5"}));
    QCOMPARE(column(g, 5, 2), QStringList({"1", "1", "1", "0", "0"}));
    QCOMPARE(g.activeRow(), 2);
    QVERIFY(!w->cmdRsvBaseUP->isEnabled());

    // Deleting the entry in row 3 of five.
    userMove(g, 2, 3);
    w->cmdRsvBaseDEL->click();
    QCOMPARE(column(g, 2, 2), QStringList({"医師1", "医師3", "医師4", "医師5", ""}));
    QCOMPARE(column(g, 4, 2).mid(1, 3), QStringList({"2", "3", "4"}));
    QCOMPARE(column(g, 5, 2).mid(1, 3), QStringList({"1", "1", "1"}));
    QCOMPARE(g.activeRow(), 3);
    QVERIFY(w->cmdRsvBaseADD->isEnabled());
    // Deleting the last entry moves the cursor to the one above.
    userMove(g, 2, 5);
    w->cmdRsvBaseDEL->click();
    QCOMPARE(g.activeRow(), 4);
    QVERIFY(!w->cmdRsvBaseDOWN->isEnabled());
}

void TestSettings::doctorListFullAndBlankName()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        for (int i = 1; i <= 4; ++i)
            c.doctor(i, 1, QStringLiteral("医師%1").arg(i));
    }));
    auto w = openWindow();
    msgbox::Script script;
    // Blanks only: message 4 naming "担当", the dialog stays with an empty box.
    QString boxAfter;
    frmSystem::dialogHook() = [&](QDialog& d) {
        auto* dlg = qobject_cast<frmDrRegist*>(&d);
        dlg->txtDrName->setText(QStringLiteral("　　"));
        dlg->cmdSet_Click();
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        boxAfter = dlg->txtDrName->text() + QLatin1Char('|');
        dlg->txtDrName->setText(QStringLiteral("医師5"));
        dlg->cmdSet_Click();
    };
    w->cmdRsvBaseADD->click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.shown().first().text.contains(QStringLiteral("担当")));
    QCOMPARE(boxAfter, QStringLiteral("|"));
    QCOMPARE(w->grdRsvBase->text(2, 6), QStringLiteral("医師5"));
    // maxdrnum entries: add is disabled.
    QVERIFY(!w->cmdRsvBaseADD->isEnabled());
}

void TestSettings::itemAddAndDelete()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.items(2, QStringLiteral("チェア")); }));
    auto w = openWindow();
    widgets::Grid& g = *w->grdRsvBase;
    w->txtRsvStandard->setText(QStringLiteral("ユニット"));   // typed, not saved
    QStringList captions;
    answerDoctorDialogs({{QStringLiteral("ユニット３"), 5}}, &captions);
    w->cmdRsvBaseADD->click();
    QCOMPARE(captions, QStringList({"ユニット情報|ユニット："}));
    QCOMPARE(g.text(3, 4), QStringLiteral("1人"));
    QCOMPARE(g.text(6, 4), QStringLiteral("0"));
    QCOMPARE(w->PVlngChairNum, 3);
    w->cmdRsvBaseDEL->click();
    QCOMPARE(w->PVlngChairNum, 2);
    QCOMPARE(column(g, 2, 2).mid(0, 3).last(), QString());

    // A stored word with a line break and a control character: the dialog's
    // caption and title show them as blanks.
    captions.clear();
    w->txtRsvStandard->setText(QStringLiteral("ユニ\nット\u0007台"));
    answerDoctorDialogs({{QStringLiteral("ユニット３"), 5}}, &captions);
    w->cmdRsvBaseADD->click();
    QCOMPARE(captions, QStringList({"ユニ ット 台情報|ユニ ット 台："}));
}

void TestSettings::doctorListCursor()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 1, QStringLiteral("山田")).doctor(2, 2, QStringLiteral("佐藤")); }));
    auto w = openWindow();
    widgets::Grid& g = *w->grdRsvBase;
    QVERIFY(!userMove(g, 2, 1));   // title row
    QVERIFY(!userMove(g, 2, 4));   // free row
    QCOMPARE(g.activeRow(), 2);
    QVERIFY(userMove(g, 3, 3));
    QCOMPARE(int(w->PVintRsvBaseRow), 3);
    QCOMPARE(drButtons(*w), QStringLiteral("11110"));
}

// ------------------------------------------------------------ care types ----

void TestSettings::careTypeList()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 1, QStringLiteral("山田")); }));
    auto w = openWindow();
    widgets::Grid& g = *w->grdCareType;
    msgbox::Script script;
    QCOMPARE(g.rowCount(), 0);
    QCOMPARE(careButtons(*w), QStringLiteral("10000"));

    // Add and cancel leaves the list as it was.
    answerCareDialogs({{QString(), QString(), false}});
    w->cmdCareTypeADD->click();
    QCOMPARE(g.rowCount(), 0);

    // A confirmed add: one row with the frame length.
    answerCareDialogs({{QStringLiteral("治療"), QString()}});
    w->cmdCareTypeADD->click();
    QCOMPARE(g.rowCount(), 1);
    QCOMPARE(g.text(1, 1), QStringLiteral("治療"));
    QCOMPARE(g.text(2, 1), QStringLiteral("30"));
    QCOMPARE(careButtons(*w), QStringLiteral("11100"));

    // A blank name is refused with message 4; the name box is emptied.
    QString boxAfter;
    frmSystem::dialogHook() = [&](QDialog& d) {
        auto* dlg = qobject_cast<frmCareTypeRg*>(&d);
        dlg->txtCareName->setText(QStringLiteral("  "));
        dlg->cmdSet_Click();
        boxAfter = dlg->txtCareName->text() + QLatin1Char('|');
        dlg->txtCareName->setText(QStringLiteral(" 検診"));
        dlg->cboCareTime->setCurrentIndex(dlg->cboCareTime->findText(QStringLiteral("90")));
        dlg->cmdSet_Click();
    };
    w->cmdCareTypeADD->click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.shown().first().text.contains(QStringLiteral("予約内容")));
    QCOMPARE(boxAfter, QStringLiteral("|"));
    QCOMPARE(column(g, 1), QStringList({"治療", " 検診"}));
    QCOMPARE(column(g, 2), QStringList({"30", "90"}));
    QCOMPARE(g.activeRow(), 1);
    QCOMPARE(careButtons(*w), QStringLiteral("11101"));

    // Down and up keep names and lengths together.
    w->cmdCareTypeDOWN->click();
    QCOMPARE(column(g, 1), QStringList({" 検診", "治療"}));
    QCOMPARE(column(g, 2), QStringList({"90", "30"}));
    QCOMPARE(careButtons(*w), QStringLiteral("11110"));
    w->cmdCareTypeUP->click();
    QCOMPARE(column(g, 1), QStringList({"治療", " 検診"}));

    // Modify shows the row's values; cancel changes nothing.
    QString shown;
    frmSystem::dialogHook() = [&](QDialog& d) {
        auto* dlg = qobject_cast<frmCareTypeRg*>(&d);
        shown = dlg->txtCareName->text() + QLatin1Char('|') + dlg->cboCareTime->currentText();
        dlg->cmdClose_Click();
    };
    userMove(g, 1, 2);
    w->cmdCareTypeMOD->click();
    QCOMPARE(shown, QStringLiteral(" 検診|90"));
    QCOMPARE(column(g, 2), QStringList({"30", "90"}));
    // A stored length the frame length does not offer is added to the list
    // in its place, so the row can still be changed.
    g.setText(2, 2, QStringLiteral("45"));
    QStringList offered;
    frmSystem::dialogHook() = [&](QDialog& d) {
        auto* dlg = qobject_cast<frmCareTypeRg*>(&d);
        shown = dlg->txtCareName->text() + QLatin1Char('|') + dlg->cboCareTime->currentText();
        for (int i = 0; i < dlg->cboCareTime->count(); ++i)
            offered << dlg->cboCareTime->itemText(i);
        dlg->txtCareName->setText(QStringLiteral("検診2"));
        dlg->cmdSet_Click();
    };
    w->cmdCareTypeMOD->click();
    QCOMPARE(shown, QStringLiteral(" 検診|45"));
    QCOMPARE(offered.mid(0, 3), QStringList({"30", "45", "60"}));
    QCOMPARE(column(g, 1), QStringList({"治療", "検診2"}));
    QCOMPARE(column(g, 2), QStringList({"30", "45"}));
    QCOMPARE(script.shown().size(), 1);

    // Deleting both leaves an empty list with only add.
    w->cmdCareTypeDEL->click();
    QCOMPARE(g.rowCount(), 1);
    QCOMPARE(g.activeRow(), 1);
    w->cmdCareTypeDEL->click();
    QCOMPARE(g.rowCount(), 0);
    QCOMPARE(careButtons(*w), QStringLiteral("10000"));
}

// Each row of the care list carries the number it was stored under through
// deleting, moving and adding, and the window's save moves the bookings with it.
void TestSettings::careTypesCarryTheirStoredNumber()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 1, QStringLiteral("山田")); }));
    addCare(1, QStringLiteral("治療"), 30);
    addCare(2, QStringLiteral("検診"), 30);
    addCare(3, QStringLiteral("抜歯"), 60);
    // Past bookings name care types too.
    for (int c = 1; c <= 3; ++c)
        execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, rsvid, firstf, careid) "
                               "VALUES (1, '2024/04/01', ?, ?, 1, '00000001', ?, 1, ?)"),
                {QStringLiteral("%1:00").arg(8 + c, 2, 10, QLatin1Char('0')),
                 QStringLiteral("%1:30").arg(8 + c, 2, 10, QLatin1Char('0')), c, c});
    auto w = openWindow();
    widgets::Grid& g = *w->grdCareType;
    userMove(g, 1, 1);
    w->cmdCareTypeDEL->click();       // 治療 goes
    w->cmdCareTypeDOWN->click();      // 抜歯 before 検診
    answerCareDialogs({{QStringLiteral("矯正"), QString()}});
    w->cmdCareTypeADD->click();
    QCOMPARE(column(g, 1), QStringList({"抜歯", "検診", "矯正"}));
    QStringList ids;
    for (const settingsave::CareRow& r : w->PfncReadInput().care)
        ids << r.careid.toString();
    QCOMPARE(ids, QStringList({"3", "2", ""}));

    msgbox::Script script;
    w->cmdSave->click();
    QVERIFY2(script.lastText().contains(QStringLiteral("登録しました")), qPrintable(script.lastText()));
    db::Connection cn;
    cn.open(kConnect);
    QSqlQuery q = cn.query(QStringLiteral("SELECT R.stime, C.carename FROM RESERV R LEFT OUTER JOIN CARE_TYPE C "
                                          "ON R.careid = C.careid WHERE R.tymd = '2024/04/01' ORDER BY R.stime"));
    QStringList named;
    while (q.next())
        named << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    QCOMPARE(named, QStringList({"09:00 ", "10:00 検診", "11:00 抜歯"}));
    // The window reads the list again: its rows carry the new numbers.
    ids.clear();
    for (const settingsave::CareRow& r : w->PfncReadInput().care)
        ids << r.careid.toString();
    QCOMPARE(ids, QStringList({"1", "2", "3"}));
}

void TestSettings::careLengthsOffered_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("60") << 0 << QStringList({"60", "120", "180"}) << 3;
    QTest::newRow("30") << 1 << QStringList({"30", "60", "90"}) << 6;
    QTest::newRow("15") << 2 << QStringList({"15", "30", "45"}) << 12;
    QTest::newRow("10") << 3 << QStringList({"10", "20", "30"}) << 18;
}

void TestSettings::careLengthsOffered()
{
    QFETCH(int, option);
    QFETCH(QStringList, first);
    QFETCH(int, count);
    frmSystem w;
    w.optMiniTime[option]->click();
    frmCareTypeRg dlg(w, 1);
    QCOMPARE(dlg.cboCareTime->count(), count);
    QCOMPARE(dlg.cboCareTime->itemText(count - 1), QStringLiteral("180"));
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(dlg.cboCareTime->itemText(i), first.at(i));
    QCOMPARE(dlg.cboCareTime->currentText(), first.first());
}

// --------------------------------------------------------------- closing ----

void TestSettings::firstSetupIncompleteAsks()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(GfncDbConnect(kConnect) == -1);   // the set-up script's clinic: not set up
    frmSystem::openFirstSetup();
    QPointer<frmSystem> w;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmSystem*>(t))
            w = s;
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QCOMPARE(w->PVlngInitfAtLoad, 0);
    {
        // No: the window stays.
        msgbox::Script script({msgbox::No});
        QVERIFY(!w->close());
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.shown().first().text.contains(QStringLiteral("基本設定が完了していません")));
        QVERIFY(w->isVisible());
        QCOMPARE(m_ends, 0);
    }
    {
        // Yes: the connection closes and the program ends.
        msgbox::Script script({msgbox::Yes});
        w->cmdClose->click();
        QCOMPARE(m_ends, 1);
        QVERIFY(!gadoCn || !gadoCn->isOpen());
    }
    QTRY_VERIFY(!w);   // deleted on close
}

void TestSettings::firstSetupSavedOpensMainWindow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Initf"), 0).doctor(1, 1, QStringLiteral("山田")); }));
    auto* w = new frmSystem();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setFirstSetup(true);
    w->Form_Load();
    w->show();
    QCOMPARE(w->PVlngInitfAtLoad, 0);
    // Complete but not yet saved: the window closes without a main window.
    {
        msgbox::Script script;
        QPointer<frmSystem> guard(w);
        // The save of the first set-up writes Initf 1.
        execute(QStringLiteral("UPDATE SYS_OPE SET Initf = 1"));
        QVERIFY(w->close());
        QCOMPARE(script.shown().size(), 0);
        QTRY_VERIFY(!guard);
    }
    frmMain* main = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(t))
            main = m;
    QVERIFY(main);
    QVERIFY(main->isVisible());
}

void TestSettings::modalWithoutDoctorsStays()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.withoutAllRow(); }));
    auto w = openWindow();
    QVERIFY(showActive(*w));
    // A time still in the week grid's editor is taken into its cell before
    // the window closes, so that the window kept open shows it; the change
    // is asked about first (message 38).
    clickCell(*w->grdWeek, frmSystem::kWeekColEnd1, 2);
    QTRY_VERIFY(w->grdWeek->hasFocus());
    typeKeys(QStringLiteral("1030"));
    QVERIFY(w->grdWeek->isEditing());
    msgbox::Script script({msgbox::Yes, msgbox::OK});
    QVERIFY(!w->close());
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.shown().first().text.contains(QStringLiteral("保存せずに閉じますか")));
    QVERIFY(script.shown().last().text.contains(QStringLiteral("担当")));
    QVERIFY(w->isVisible());
    QCOMPARE(w->grdWeek->text(frmSystem::kWeekColEnd1, 2), QStringLiteral("10:30"));
    // A window that cannot save (outside reception active) lets the user go.
    execute(QStringLiteral("UPDATE ATRSV_INIT SET status = 1"));
    QCOMPARE(w->fncBlnSetDate(), -1);
    script.clear();
    QVERIFY(w->close());
    QCOMPARE(script.shown().size(), 0);
}

void TestSettings::weekdayWithoutHoursIsIncomplete()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) {
        c.set(QStringLiteral("Initf"), 0).doctor(1, 1, QStringLiteral("山田"));
        // Saturday closed in weeks 1-4 only, no hours.
        c.weekRow(7, 2, {1, 1, 1, 1, 0});
    }));
    {
        auto w = openWindow();
        w->show();
        msgbox::Script script({msgbox::No});
        QVERIFY(!w->close());
        QCOMPARE(script.shown().size(), 1);
    }
    // Hours of blanks alone are no hours, as the frame generator reads them.
    execute(QStringLiteral("UPDATE WEEK SET start1 = ' ', end1 = '\u3000', start2 = '', end2 = NULL WHERE day = 7"));
    {
        auto w = openWindow();
        w->show();
        msgbox::Script script({msgbox::No});
        QVERIFY(!w->close());
        QCOMPARE(script.shown().size(), 1);
    }
    // Closed in every week, no hours: complete.
    execute(QStringLiteral("UPDATE WEEK SET week5 = 1, CLOSEF = 1 WHERE day = 7"));
    auto w = openWindow();
    w->show();
    msgbox::Script script;
    QVERIFY(w->close());
    QCOMPARE(script.shown().size(), 0);
}

void TestSettings::firstSetupOpensModeless()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Initf"), 0); }));
    frmSystem::openFirstSetup();
    frmSystem* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmSystem*>(t))
            w = s;
    QVERIFY(w);
    QVERIFY(w->firstSetup());
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w->txtKnjName->text(), QStringLiteral("テスト歯科"));
}

// A new clinic set up through the window: names, a doctor and a care type
// entered, saved, and the main window takes over when the window closes.
void TestSettings::firstSetupThroughTheWindow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(GfncDbConnect(kConnect) == -1);
    frmSystem::openFirstSetup();
    QPointer<frmSystem> w;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmSystem*>(t))
            w = s;
    QVERIFY(w);
    QCOMPARE(w->txtKnjName->text(), QString());
    QCOMPARE(drButtons(*w), QStringLiteral("10000"));
    w->txtKnjName->setText(QStringLiteral("さくら歯科"));
    w->txtKnaName->setText(QStringLiteral("ｻｸﾗｼｶ"));
    answerDoctorDialogs({{QStringLiteral("山田"), 1}});
    w->cmdRsvBaseADD->click();
    answerCareDialogs({{QStringLiteral("治療"), QStringLiteral("60")}});
    w->cmdCareTypeADD->click();
    msgbox::Script script;
    w->cmdSave->click();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.shown().first().text.contains(QStringLiteral("登録しました")), qPrintable(script.lastText()));
    // The window shows what is stored.
    QCOMPARE(w->grdRsvBase->text(1, 2), QStringLiteral("1"));
    QCOMPARE(w->grdRsvBase->text(2, 2), QStringLiteral("山田"));
    QCOMPARE(w->grdCareType->text(2, 1), QStringLiteral("60"));
    QVERIFY(!w->PVblnPostChg);
    script.clear();
    QVERIFY(w->close());
    QTRY_VERIFY(!w);
    bool mainShown = false;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(t))
            mainShown = m->isVisible();
    QVERIFY(mainShown);
}

// The two entries of the program's window table, as main/childwindows.cpp
// has them: the start-up window hands a clinic that is not set up to the
// settings window, and the main window's settings command shows it modally.
void TestSettings::openedByTheProgram()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.set(QStringLiteral("Initf"), 0).doctor(1, 1, QStringLiteral("山田")); }));
    GfncDbDisconnect();
    childWindows() = defaultChildWindows();
    childWindows().frmSystem = [](frmMain& main) { frmSystem::openModal(&main); };
    childWindows().frmSystemFirstSetup = [] { frmSystem::openFirstSetup(); };

    msgbox::Script script;
    QPointer<frmSplash> splash = new frmSplash();
    QVERIFY(splash->Form_Load());
    splash->tmrSplash_Timer();
    QTRY_VERIFY(splash.isNull());
    QPointer<frmSystem> first;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmSystem*>(t))
            first = s;
    QVERIFY(first);
    QVERIFY(first->isVisible() && first->firstSetup());
    QCOMPARE(script.shown().size(), 0);

    // Saved elsewhere meanwhile: closing hands over to the main window.
    execute(QStringLiteral("UPDATE SYS_OPE SET Initf = 1"));
    QVERIFY(first->close());
    QTRY_VERIFY(!first);
    frmMain* main = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(t))
            main = m;
    QVERIFY(main);

    // The settings command: a modal window over the main window, closed by Esc.
    bool sawModal = false;
    QTimer::singleShot(0, [&] {
        auto* modal = qobject_cast<frmSystem*>(QApplication::activeModalWidget());
        sawModal = modal && modal->isModal() && !modal->firstSetup();
        if (modal)
            modal->cmdClose->click();
    });
    QVERIFY(main->fncCmdSystem());
    QVERIFY(sawModal);
    childWindows() = defaultChildWindows();
}

// 閉じる, Esc and the title bar's close, with a postal code typed in part
// ("160") in its box or a refused time ("25:00") still in the week grid's
// editor: the typed text is taken without a refusal told, message 38 asks
// about the change, Yes closes with nothing stored, No keeps the window open
// with the refused text where it was typed. Closed without an edit, the
// window asks nothing.
void TestSettings::closeWithRefusedText_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("what");     // "postal", "grid" or "nothing"
    QTest::addColumn<int>("answer");       // to message 38; 0: not asked
    for (const char* way : {"閉じる", "Esc", "close box"}) {
        const QString w = QString::fromUtf8(way);
        for (const char* what : {"postal", "grid"}) {
            QTest::newRow(qPrintable(w + QLatin1Char(' ') + QLatin1String(what) + QStringLiteral(", Yes")))
                << w << what << int(msgbox::Yes);
            QTest::newRow(qPrintable(w + QLatin1Char(' ') + QLatin1String(what) + QStringLiteral(", No")))
                << w << what << int(msgbox::No);
        }
        QTest::newRow(qPrintable(w + QStringLiteral(" without an edit"))) << w << "nothing" << 0;
    }
}

void TestSettings::closeWithRefusedText()
{
    QFETCH(QString, way);
    QFETCH(QString, what);
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic([](Clinic& c) { c.doctor(1, 2, QStringLiteral("山田")); }));
    msgbox::Script script(answer ? QList<int>{answer} : QList<int>{});
    auto w = openWindow();
    QVERIFY(showActive(*w));
    widgets::Grid& g = *w->grdWeek;
    const int tuesday = 3, end1 = 10;
    QWidget* typedIn = nullptr;
    if (what == QLatin1String("postal")) {
        QTest::mouseClick(w->txtDentPost, Qt::LeftButton);
        QTRY_VERIFY(w->txtDentPost->hasFocus());
        QTest::keyClick(w->txtDentPost, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->txtDentPost, QStringLiteral("160"));
        typedIn = w->txtDentPost;
    } else if (what == QLatin1String("grid")) {
        clickCell(g, end1, tuesday);
        QTRY_VERIFY(g.hasFocus());
        typeKeys(QStringLiteral("25:00"));
        QVERIFY(g.isEditing());
        typedIn = QApplication::focusWidget();
    } else {
        QTest::mouseClick(w->txtDentPost, Qt::LeftButton);
        QTRY_VERIFY(w->txtDentPost->hasFocus());
        typedIn = w->txtDentPost;
    }
    if (way == QLatin1String("Esc"))
        QTest::keyClick(typedIn, Qt::Key_Escape);
    else if (way == QLatin1String("close box"))
        w->close();
    else
        QTest::mouseClick(w->cmdClose, Qt::LeftButton);
    QTest::qWait(100);

    if (what == QLatin1String("grid") && way == QLatin1String("Esc")) {
        // Esc in the cell's editor ends the edit without its text; the next
        // Esc closes the window, which has nothing to ask.
        QVERIFY(!g.isEditing());
        QCOMPARE(g.text(end1, tuesday), QStringLiteral("12:00"));
        QVERIFY(w->isVisible());
        QCOMPARE(script.shown().size(), 0);
        return;
    }
    QCOMPARE(script.shown().size(), answer ? 1 : 0);
    if (answer)
        QVERIFY2(script.lastText().contains(QStringLiteral("保存せずに閉じますか")), qPrintable(script.lastText()));
    const bool staysOpen = answer == msgbox::No;
    QCOMPARE(w->isVisible(), staysOpen);
    if (staysOpen && what == QLatin1String("postal")) {
        QCOMPARE(w->txtDentPost->value(), QStringLiteral("160-"));
        QVERIFY(w->txtDentPost->hasRefusedEntry());
    }
    if (staysOpen && what == QLatin1String("grid")) {
        QVERIFY(g.isEditing());
        QCOMPARE(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(), QStringLiteral("25:00"));
        // The refused time is told only when the desk goes on: 登録 stops on it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(script.shown().size(), 2);
        QCOMPARE(script.lastText(), QStringLiteral("火曜日の午前終了時間入力が正しくありません。"));
        QCOMPARE(g.text(end1, tuesday), QStringLiteral("12:00"));
    }
    db::Connection cn;
    cn.open(kConnect);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT Dentpost FROM SYS_OPE")).toString(), QStringLiteral("100-0001"));
    QCOMPARE(cn.scalar(QStringLiteral("SELECT end1 FROM WEEK WHERE day = 3")).toString(), QStringLiteral("12:00"));
}

KORVO_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
