// The week book of the reservation book: rows and captions taken from the
// shown week, and the print from the book's button.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlPrinter.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "common/pictures.h"
#include "platform/report/output.h"
#include "reservation/frmRsvRcpt.h"
#include "reservation/weekPrint.h"
#include "tests/support/clinic.h"
#include "tests/support/reportcheck.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>

using testsupport::Clinic;

namespace {

const QDate kToday(2024, 5, 13);  // a Monday
const QString kLongName = QStringLiteral("寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末");

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// Doctor 1 with three places (or as many as asked), 30-minute frames from
// today on.
bool buildClinic(int places = 3)
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(30)
        .lastDay(kToday.addDays(-1))
        .doctor(1, places, QStringLiteral("山田"))
        .patient(QStringLiteral("00000001"), QStringLiteral("歯科太郎"))
        .patient(QStringLiteral("00000002"), QStringLiteral("歯科花子"))
        .patient(QStringLiteral("00000003"), kLongName);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return Clinic::generateFrames(kToday) == -1;
}

void book(const QDate& day, const QString& stime, int ttno, const QString& ptid, int rsvid, int startf,
          const QVariant& fname = {})
{
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, firstf = 1, status = 0, "
                                   "gid = 'G', nexttmin = 30, fname = ? "
                                   "WHERE drid = 1 AND tymd = ? AND stime = ? AND ttno = ?"),
                    {ptid, rsvid, startf, fname, ymd(day), stime, ttno});
}

std::unique_ptr<frmRsvRcpt> openBook()
{
    auto w = std::make_unique<frmRsvRcpt>(nullptr);
    w->Form_Load();
    if (w->isUnloaded())
        return w;
    w->show();
    (void)QTest::qWaitFor([&] { return !w->PVblnFirstActivate; }, 2000);
    const int doctor = w->cboDoctor->findText(QStringLiteral("山田"));
    if (doctor >= 0 && w->cboDoctor->currentIndex() != doctor)
        w->cboDoctor->setCurrentIndex(doctor);
    return w;
}

// The week book opened by the desk, every document it shows caught in shown.
struct BookPrints {
    BookPrints()
    {
        report::setPreviewHook([this](const report::ReportDocument& doc) { shown.append(doc); });
        w = openBook();
    }
    ~BookPrints() { report::setPreviewHook({}); }
    BookPrints(const BookPrints&) = delete;
    BookPrints& operator=(const BookPrints&) = delete;
    QList<report::ReportDocument> shown;
    msgbox::Script script;
    std::unique_ptr<frmRsvRcpt> w;
};

// The data row of a frame (day, start, place) in the shown week; -1 if none.
int dataRow(frmRsvRcpt& w, const QDate& day, const QString& stime, int ttno)
{
    qint32 col = 0, row = 0;
    if (!w.PVudtRsvWeek.fncGetCellPos(day, QTime::fromString(stime, QStringLiteral("HH:mm")), ttno,
                                      w.PVudtRsvWeek.maxRow(), col, row))
        return -1;
    return row - 2;  // grid row 2 is table row 1, the first data row
}

// The printed start column page by page: a slot's rows are its labelled
// first row and the blank rows under it. Empty when every page begins with a
// labelled row and ends with a whole slot of `places` rows; else what is wrong.
QString slotBreaks(const report::ReportDocument& doc, int places)
{
    for (int p = 0; p < doc.pageCount(); ++p) {
        const QStringList times = doc.pages.at(p).texts(QStringLiteral("txtSTime"));
        if (times.isEmpty() || times.first().trimmed().isEmpty())
            return QStringLiteral("page %1 begins inside a slot").arg(p + 1);
        if (times.size() % places != 0)
            return QStringLiteral("page %1 holds %2 rows").arg(p + 1).arg(times.size());
    }
    return {};
}

QString dayColumn(const QDate& day)
{
    return QStringLiteral("KnjName%1").arg(kToday.daysTo(day) + 1);
}

} // namespace

class TestWeekPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cellText_data();
    void cellText();
    void captions();
    void rowsOfTheWeek();
    void printFromTheBook();
    void longDoctorNamesPrintFromTheirFirstCharacter_data();
    void longDoctorNamesPrintFromTheirFirstCharacter();
    void slotsNeverStraddlePages_data();
    void slotsNeverStraddlePages();
    void namesWithLineBreaksPrintOnOneLine();
};

void TestWeekPrint::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
}

void TestWeekPrint::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 5)));
    childWindows() = defaultChildWindows();
}

void TestWeekPrint::cleanup()
{
    report::setPreviewHook({});
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    Clock::set(QDateTime());
}

void TestWeekPrint::cellText_data()
{
    QTest::addColumn<QString>("ptid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free frame") << "" << "" << "";
    QTest::newRow("registered") << "00000001" << "歯科太郎" << "歯科太郎";
    QTest::newRow("unregistered, named") << "XXXXXXXX" << "山本" << "★ 山本";
    QTest::newRow("unregistered, no name") << "XXXXXXXX" << "" << "★ 新規患者";
    // A name prints on one line: a caller stored as a line break is a new
    // patient, a break or control character inside a name a blank.
    QTest::newRow("unregistered, a line break only") << "XXXXXXXX" << "\n" << "★ 新規患者";
    QTest::newRow("unregistered, CR LF only") << "XXXXXXXX" << "\r\n" << "★ 新規患者";
    QTest::newRow("unregistered, breaks at the ends") << "XXXXXXXX" << "\n山本\n" << "★ 山本";
    QTest::newRow("registered, a break inside") << "00000001" << "山田\n太郎" << "山田 太郎";
    QTest::newRow("registered, a bell inside") << "00000001" << "山田\u0007太郎" << "山田 太郎";
}

void TestWeekPrint::cellText()
{
    QFETCH(QString, ptid);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    RsvCellRec cell;
    cell.ptid = ptid;
    cell.KnjName = name;
    QCOMPARE(weekPrint::cellText(cell), expected);
}

void TestWeekPrint::captions()
{
    QCOMPARE(weekPrint::dayHeading(QDate(2025, 3, 27)), QStringLiteral("03/27(木)"));
    QCOMPARE(weekPrint::dayHeading(QDate(2024, 5, 19)), QStringLiteral("05/19(日)"));
    QCOMPARE(weekPrint::longDate(QDate(2024, 5, 3)), QStringLiteral("2024年05月03日"));
    SysOpeRec ope;
    ope.rsvbasef = 0;
    ope.rsvstdstr = QStringLiteral("チェア");
    QCOMPARE(weekPrint::drLabel(ope, QStringLiteral("山田")), QStringLiteral("担当　山田"));
    ope.rsvbasef = 1;
    QCOMPARE(weekPrint::drLabel(ope, QStringLiteral("チェア1")), QStringLiteral("チェア　チェア1"));
}

void TestWeekPrint::rowsOfTheWeek()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate tuesday = kToday.addDays(1), wednesday = kToday.addDays(2);
    // Three frames on place 2 today; a booking whose time has passed; two
    // patients not yet registered.
    book(kToday, QStringLiteral("10:00"), 2, QStringLiteral("00000001"), 50, 0);
    book(kToday, QStringLiteral("10:30"), 2, QStringLiteral("00000001"), 50, 1);
    book(kToday, QStringLiteral("11:00"), 2, QStringLiteral("00000001"), 50, 1);
    book(kToday, QStringLiteral("09:00"), 1, QStringLiteral("00000002"), 51, 0);
    book(tuesday, QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 52, 0, QStringLiteral("山本"));
    book(wednesday, QStringLiteral("09:00"), 3, QStringLiteral("XXXXXXXX"), 53, 0);
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(!w->isUnloaded());
    QCOMPARE(w->PVudtRsvWeek.cell(1, 0).tymd, kToday);

    const report::ReportData data = weekPrint::rows(w->PVudtRsvWeek);
    QCOMPARE(data.rowCount(), w->PVudtRsvWeek.maxRow() - 1);
    QCOMPARE(data.rowCount() % 3, 0);
    // Only the first place row of a slot shows its start.
    const int first = dataRow(*w, kToday, QStringLiteral("09:00"), 1);
    QVERIFY(first >= 0);
    QCOMPARE(data.value(first, QStringLiteral("STime")).toString(), QStringLiteral("09:00"));
    QCOMPARE(data.value(first + 1, QStringLiteral("STime")).toString(), QStringLiteral("     "));
    QCOMPARE(data.value(first + 2, QStringLiteral("STime")).toString(), QStringLiteral("     "));
    QCOMPARE(data.value(first + 3, QStringLiteral("STime")).toString(), QStringLiteral("09:30"));

    // The three frames of one booking carry its name; the places beside it
    // stay empty.
    for (const char* t : {"10:00", "10:30", "11:00"}) {
        const int r = dataRow(*w, kToday, QString::fromLatin1(t), 2);
        QCOMPARE(data.value(r, dayColumn(kToday)).toString(), QStringLiteral("歯科太郎"));
        QCOMPARE(data.value(r - 1, dayColumn(kToday)).toString(), QString());
        QCOMPARE(data.value(r + 1, dayColumn(kToday)).toString(), QString());
    }
    QCOMPARE(data.value(dataRow(*w, kToday, QStringLiteral("11:30"), 2), dayColumn(kToday)).toString(), QString());
    // A past booking still prints; a past free frame prints empty.
    QCOMPARE(data.value(first, dayColumn(kToday)).toString(), QStringLiteral("歯科花子"));
    QCOMPARE(data.value(first + 1, dayColumn(kToday)).toString(), QString());
    QCOMPARE(data.value(dataRow(*w, tuesday, QStringLiteral("09:00"), 1), dayColumn(tuesday)).toString(),
             QStringLiteral("★ 山本"));
    QCOMPARE(data.value(dataRow(*w, wednesday, QStringLiteral("09:00"), 3), dayColumn(wednesday)).toString(),
             QStringLiteral("★ 新規患者"));
    // A day without bookings is empty in every row.
    const QString thursday = dayColumn(kToday.addDays(3));
    for (int r = 0; r < data.rowCount(); ++r)
        QVERIFY2(data.value(r, thursday).toString().isEmpty(), qPrintable(QString::number(r)));
    QVERIFY(script.shown().isEmpty());
}

void TestWeekPrint::printFromTheBook()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    book(kToday.addDays(1), QStringLiteral("14:00"), 1, QStringLiteral("00000003"), 60, 0);
    BookPrints desk;
    QVERIFY(!desk.w->isUnloaded());
    QVERIFY(desk.w->cmdRsvWeekPrt->isEnabled());
    const QString doctor = desk.w->cboDoctor->currentText();

    desk.w->cmdRsvWeekPrt->click();
    QCOMPARE(desk.shown.size(), 1);
    const report::ReportDocument& doc = desk.shown.first();
    QCOMPARE(doc.title, QStringLiteral("週間予約状況表"));
    QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Landscape);
    // The job's paper is back to A4 portrait afterwards.
    QCOMPARE(GfncPrinterOrientation(), QPageLayout::Portrait);

    // More rows than one page: every page has the full header.
    QVERIFY(doc.pageCount() > 1);
    for (const report::Page& p : doc.pages) {
        QCOMPARE(p.texts(QStringLiteral("lblExmSchedule")), QStringList{QStringLiteral("週間予約状況表")});
        QCOMPARE(p.texts(QStringLiteral("lblDay1")), QStringList{QStringLiteral("05/13(月)")});
        QCOMPARE(p.texts(QStringLiteral("lblDay7")), QStringList{QStringLiteral("05/19(日)")});
    }
    const report::Page& p = doc.pages.first();
    QCOMPARE(p.texts(QStringLiteral("lblPublishedDate")).value(0), QStringLiteral("発行日　2024年05月13日"));
    QCOMPARE(p.texts(QStringLiteral("lblDrName")).value(0), QStringLiteral("担当　") + doctor);
    QCOMPARE(p.texts(QStringLiteral("lblPeriod")).value(0), QStringLiteral("2024年05月13日　～　2024年05月19日"));
    int rows = 0;
    for (const report::Page& page : doc.pages)
        rows += int(page.find(QStringLiteral("txtSTime")).size());
    QCOMPARE(rows, desk.w->PVudtRsvWeek.maxRow() - 1);

    // A long name makes its row taller, and the row's rules with it.
    const report::PageItem* grown = nullptr;
    const report::Page* grownPage = nullptr;
    for (const report::Page& page : doc.pages)
        for (const report::PageItem* i : page.find(QStringLiteral("txtKnjName2")))
            if (i->text == kLongName) {
                grown = i;
                grownPage = &page;
            }
    QVERIFY(grown);
    QVERIFY(grown->rect.height() > 240);
    bool ruleGrown = false;
    for (const report::PageItem* l : grownPage->find(QStringLiteral("linCol1")))
        if (l->rect.top() < grown->rect.top() && l->rect.bottom() >= grown->rect.bottom())
            ruleGrown = true;
    QVERIFY(ruleGrown);
    QCOMPARE(slotBreaks(doc, 3), QString());
    QVERIFY(desk.script.shown().isEmpty());

    if (qEnvironmentVariableIsSet("KORVO_WEEK_PDF"))
        report::writePdf(doc, qEnvironmentVariable("KORVO_WEEK_PDF"));

    // Settings that cannot be read again: nothing is shown.
    gadoCn->execute(QStringLiteral("DELETE FROM SYS_OPE"));
    desk.w->cmdRsvWeekPrt->click();
    QCOMPARE(desk.shown.size(), 1);
    QCOMPARE(GfncPrinterOrientation(), QPageLayout::Portrait);
}

void TestWeekPrint::longDoctorNamesPrintFromTheirFirstCharacter_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("15 kanji") << QStringLiteral("長谷川左衛門之助太郎右衛門次郎");
    QTest::newRow("50 letters") << QStringLiteral("Maximilian Alexander Christopher Montgomery Smithson Jr");
}

// The doctor of the week book's heading prints whole from the word "担当"
// on: smaller or on two lines beside the title, never clipped at its start or
// through a glyph.
void TestWeekPrint::longDoctorNamesPrintFromTheirFirstCharacter()
{
    QFETCH(QString, name);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {name});
    BookPrints desk;
    QVERIFY(!desk.w->isUnloaded());
    const int entry = desk.w->cboDoctor->findText(name);
    QVERIFY(entry >= 0);
    desk.w->cboDoctor->setCurrentIndex(entry);
    desk.w->cmdRsvWeekPrt->click();
    QCOMPARE(desk.shown.size(), 1);
    const QString label = QStringLiteral("担当　") + name;
    for (const report::Page& page : desk.shown.first().pages) {
        const QList<const report::PageItem*> found = page.find(QStringLiteral("lblDrName"));
        QCOMPARE(found.size(), 1);
        const report::PageItem& doctor = *found.first();
        const QString whole = testsupport::pageItemPrintsWhole(doctor, doctor.text);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        QCOMPARE(doctor.text, label);
        // Beside the title, inside the page's right margin, over the period.
        QVERIFY(doctor.rect.right() <= 1440 + 12480);
        QVERIFY(doctor.rect.bottom() <= 1440 + 1134);
    }
    QCOMPARE(desk.shown.first().pages.first().texts(QStringLiteral("lblDrName")).value(0), label);
    if (qEnvironmentVariableIsSet("KORVO_WEEK_PNG"))
        report::renderPage(desk.shown.first(), 0, 150)
            .save(qEnvironmentVariable("KORVO_WEEK_PNG") + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + QStringLiteral(".png"));
}

void TestWeekPrint::slotsNeverStraddlePages_data()
{
    QTest::addColumn<int>("places");
    QTest::addColumn<bool>("longNames");
    // 15 rows fit a page: two places split the slot at 12:30 on a plain
    // week; grown rows move the breaks elsewhere.
    QTest::newRow("two places") << 2 << false;
    QTest::newRow("two places, long names") << 2 << true;
    QTest::newRow("four places, long names") << 4 << true;
}

void TestWeekPrint::slotsNeverStraddlePages()
{
    QFETCH(int, places);
    QFETCH(bool, longNames);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(places));
    if (longNames) {
        book(kToday.addDays(1), QStringLiteral("09:30"), 1, QStringLiteral("00000003"), 60, 0);
        book(kToday.addDays(2), QStringLiteral("15:00"), places, QStringLiteral("00000003"), 61, 0);
    }
    BookPrints desk;
    QVERIFY(!desk.w->isUnloaded());
    desk.w->cmdRsvWeekPrt->click();
    QCOMPARE(desk.shown.size(), 1);
    const report::ReportDocument& doc = desk.shown.first();
    QVERIFY(doc.pageCount() > 1);
    QCOMPARE(slotBreaks(doc, places), QString());
    // Every row is printed once, in order.
    QStringList printed;
    for (const report::Page& page : doc.pages)
        printed << page.texts(QStringLiteral("txtSTime"));
    QCOMPARE(printed.size(), desk.w->PVudtRsvWeek.maxRow() - 1);
    QCOMPARE(printed.first(), QStringLiteral("09:00"));
    QVERIFY(printed.contains(QStringLiteral("12:30")) || printed.contains(QStringLiteral("13:00")));
    // Nothing runs into the bottom margin.
    for (const report::Page& page : doc.pages)
        for (const report::PageItem* row : page.find(QStringLiteral("linRow")))
            QVERIFY(row->rect.bottom() <= doc.paperSize.height() - 1440);
    QVERIFY(desk.script.shown().isEmpty());
    if (qEnvironmentVariableIsSet("KORVO_WEEK_PDF"))
        for (int p = 0; p < doc.pageCount(); ++p)
            report::renderPage(doc, p, 48).save(qEnvironmentVariable("KORVO_WEEK_PDF")
                                                + QStringLiteral("-%1-%2.png").arg(places).arg(p + 1));
}

// A caller stored as a line break alone prints as one stored without a name,
// "★", a blank and "新規患者", with no empty line; a name with a line break
// inside prints whole with a blank there, as the same name with a blank.
void TestWeekPrint::namesWithLineBreaksPrintOnOneLine()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(1));
    book(kToday.addDays(1), QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 60, 0, QStringLiteral("\n"));
    book(kToday.addDays(2), QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 61, 0);
    book(kToday.addDays(3), QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 62, 0, QStringLiteral("山田\n太郎"));
    book(kToday.addDays(4), QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 63, 0, QStringLiteral("山田 太郎"));
    BookPrints desk;
    QVERIFY(!desk.w->isUnloaded());
    desk.w->cmdRsvWeekPrt->click();
    QCOMPARE(desk.shown.size(), 1);
    const report::ReportDocument& doc = desk.shown.first();
    QList<const report::PageItem*> names;
    for (const report::PageItem& item : doc.pages.first().items)
        if (item.text.startsWith(QStringLiteral("★")))
            names << &item;
    std::sort(names.begin(), names.end(), [](auto* a, auto* b) { return a->rect.x() < b->rect.x(); });
    QCOMPARE(names.size(), 4);
    for (int i : {0, 2}) {
        const report::PageItem& broken = *names.at(i);
        const report::PageItem& plain = *names.at(i + 1);
        QCOMPARE(broken.text, i == 0 ? QStringLiteral("★ 新規患者") : QStringLiteral("★ 山田 太郎"));
        QCOMPARE(broken.text, plain.text);
        QCOMPARE(broken.font, plain.font);
        QCOMPARE(broken.wordWrap, plain.wordWrap);
        QCOMPARE(broken.rect.size(), plain.rect.size());
        const QString whole = testsupport::pageItemPrintsWhole(broken, broken.text);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
    }
    if (qEnvironmentVariableIsSet("KORVO_WEEK_PDF"))
        report::renderPage(doc, 0, 96).save(qEnvironmentVariable("KORVO_WEEK_PDF") + QStringLiteral("-breaks.png"));
}

KORVO_TEST_MAIN(TestWeekPrint)
#include "tst_weekprint.moc"
