// The patient windows beyond the list and the registration: the list of
// cancelled reservations, patient deletion, the patient-number mode, the visit
// history, preferred days and times, and the CSV import.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlPrinter.h"
#include "common/msgbox.h"
#include "platform/report/report.h"
#include "reports/dtrDelRsv.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

const QDate kToday(2024, 5, 14); // a Tuesday

// Captures what would be previewed.
class Capture {
public:
    Capture()
    {
        m_old = report::setPreviewHook([this](const report::ReportDocument& doc) { docs.append(doc); });
    }
    ~Capture() { report::setPreviewHook(m_old); }
    QList<report::ReportDocument> docs;

private:
    report::PreviewHook m_old;
};

int countItems(const report::Page& page, const QString& name)
{
    return int(page.find(name).size());
}

} // namespace

class TestPatients2 : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::set(QDateTime(kToday, QTime(10, 0))); }
    void cleanup()
    {
        if (gadoCn)
            GfncDbDisconnect();
        Clock::set(QDateTime());
    }

    // ---- the cancelled-reservations list ----
    void delRsvPaging_data();
    void delRsvPaging();
    void delRsvSortsFillersLast();
    void delRsvHeaderAndPaper();
    void delRsvEmptyNotShownUnlessAsked();
    void delRsvTexts();
};

void TestPatients2::delRsvPaging_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("lastPageFilled");
    QTest::newRow("empty") << 0 << 1 << 0;
    QTest::newRow("one") << 1 << 1 << 1;
    QTest::newRow("one page exactly") << 46 << 1 << 46;
    QTest::newRow("one more") << 47 << 2 << 1;
    QTest::newRow("two pages exactly") << 92 << 2 << 46;
}

void TestPatients2::delRsvPaging()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(int, lastPageFilled);
    report::ReportData list = dtrDelRsv::newList();
    for (int i = 0; i < rows; ++i)
        dtrDelRsv::addRow(list, dtrDelRsv::dateTimeText(kToday, QStringLiteral("10:00")),
                          QString::number(i + 1), QStringLiteral("患者"), QStringLiteral("0312345678"));
    const report::ReportDocument doc = dtrDelRsv::build(list, kToday).paginate();
    QCOMPARE(doc.pageCount(), pages);
    for (int p = 0; p < pages; ++p) {
        const report::Page& page = doc.pages.at(p);
        const int ruled = rows == 0 ? 0 : dtrDelRsv::kRowsPerPage;
        // Every page shows the full grid of 46 rows, each with its four cells.
        QCOMPARE(countItems(page, QStringLiteral("Shape2")), ruled);
        QCOMPARE(countItems(page, QStringLiteral("Shape7")), ruled);
        QCOMPARE(page.texts(QStringLiteral("lblDelRsv")), QStringList{QStringLiteral("予約破棄データ一覧")});
        const QStringList ids = page.texts(QStringLiteral("txtPatientName"));
        const int filled = int(std::count_if(ids.begin(), ids.end(), [](const QString& s) { return !s.isEmpty(); }));
        QCOMPARE(filled, p == pages - 1 ? lastPageFilled : dtrDelRsv::kRowsPerPage);
        // Filled rows come first; the rows end inside the page's printable height.
        for (int i = 0; i < filled; ++i)
            QVERIFY(!ids.at(i).isEmpty());
        const auto boxes = page.find(QStringLiteral("Shape2"));
        if (!boxes.isEmpty())
            QVERIFY(boxes.last()->rect.bottom() < doc.paperSize.height() - 1550);
    }
}

void TestPatients2::delRsvSortsFillersLast()
{
    report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithRsvId | dtrDelRsv::kWithTymd);
    const QList<QPair<QDate, QString>> rows{{kToday.addDays(3), QStringLiteral("09:00")},
                                           {kToday, QStringLiteral("15:30")},
                                           {kToday.addDays(1), QStringLiteral("09:00")},
                                           {kToday, QStringLiteral("09:30")}};
    int n = 0;
    for (const auto& r : rows) {
        ++n;
        dtrDelRsv::addRow(list, dtrDelRsv::eraDateTimeText(r.first, r.second), QString::number(n),
                          QStringLiteral("名前"), {}, n,
                          QDateTime(r.first, QTime::fromString(r.second, QStringLiteral("hh:mm"))));
    }
    const report::ReportDocument doc = dtrDelRsv::build(list, kToday).paginate();
    QCOMPARE(doc.pageCount(), 1);
    const QStringList dates = doc.pages.first().texts(QStringLiteral("txtReserveTime"));
    QCOMPARE(dates.size(), 46);
    QCOMPARE(dates.mid(0, 4), (QStringList{QStringLiteral("令和6年5月14日 09:30"), QStringLiteral("令和6年5月14日 15:30"),
                                           QStringLiteral("令和6年5月15日 09:00"),
                                           QStringLiteral("令和6年5月17日 09:00")}));
    QVERIFY(dates.mid(4).join(QString()).isEmpty());
    QCOMPARE(doc.pages.first().texts(QStringLiteral("txtPatientName")).mid(0, 4),
             (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")}));
}

void TestPatients2::delRsvHeaderAndPaper()
{
    KORVO_FRESH_DB(tdb);
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
    // Whatever the job's paper was, it is the same after the preview.
    QCOMPARE(GfncSetPrinter(kPaperA5, kLandscape), -1);
    Capture capture;
    report::ReportData list = dtrDelRsv::newList();
    dtrDelRsv::addRow(list, QStringLiteral("x"), QStringLiteral("00000001"), QStringLiteral("名前"), {});
    QCOMPARE(dtrDelRsv::show(list, false), dtrDelRsv::ShowResult::Shown);
    QCOMPARE(capture.docs.size(), 1);
    const report::ReportDocument& doc = capture.docs.first();
    QCOMPARE(doc.title, QStringLiteral("予約破棄データ一覧"));
    QCOMPARE(doc.pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(doc.pageLayout.orientation(), QPageLayout::Portrait);
    QCOMPARE(doc.previewSize, QSize(12675, 9690));
    QCOMPARE(doc.pages.first().texts(QStringLiteral("lblToday")),
             QStringList{QStringLiteral("発行年月日  2024年05月14日")});
    QCOMPARE(doc.pages.first().texts(QStringLiteral("lblRsvDate")), QStringList{QStringLiteral("予約日時")});
    QCOMPARE(GfncPrinterPageSize().id(), QPageSize::A5);
    QCOMPARE(GfncPrinterOrientation(), QPageLayout::Landscape);
    QCOMPARE(GfncSetPrinter(kPaperA4, kPortrait), -1);
}

void TestPatients2::delRsvEmptyNotShownUnlessAsked()
{
    Capture capture;
    QCOMPARE(dtrDelRsv::show(dtrDelRsv::newList(dtrDelRsv::kWithTymd), false), dtrDelRsv::ShowResult::Empty);
    QVERIFY(capture.docs.isEmpty());
    QCOMPARE(dtrDelRsv::show(dtrDelRsv::newList(), true), dtrDelRsv::ShowResult::Shown);
    QCOMPARE(capture.docs.size(), 1);
    QCOMPARE(capture.docs.first().pageCount(), 1);
    QVERIFY(capture.docs.first().pages.first().texts(QStringLiteral("txtReserveTime")).isEmpty());
}

void TestPatients2::delRsvTexts()
{
    QCOMPARE(dtrDelRsv::dateTimeText(QDate(2024, 1, 5), QStringLiteral("09:05")),
             QStringLiteral("2024年01月05日 09:05"));
    QCOMPARE(dtrDelRsv::eraDateTimeText(QDate(2019, 5, 1), QStringLiteral("14:00")),
             QStringLiteral("令和1年5月1日 14:00"));
    // Texts longer than their fields are cut, as the list's fields hold no more.
    report::ReportData list = dtrDelRsv::newList();
    dtrDelRsv::addRow(list, {}, QStringLiteral("1234567890"), QString(25, QChar(0x3042)), QStringLiteral("090123456789"));
    QCOMPARE(list.value(0, QStringLiteral("ptid")).toString(), QStringLiteral("12345678"));
    QCOMPARE(list.value(0, QStringLiteral("knjname")).toString().size(), 20);
    QCOMPARE(list.value(0, QStringLiteral("telno")).toString(), QStringLiteral("09012345678"));
}

KORVO_TEST_MAIN(TestPatients2)
#include "tst_patients2.moc"
