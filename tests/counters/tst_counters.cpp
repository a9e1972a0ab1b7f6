// Counters and patient numbers: the outgoing-list counter and its wrap, the
// next patient number with reserved ids, the search below the top of the range,
// and numbers that frames or visit history still carry; the lock row of the
// patient numbers and its upgrade.

#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "tests/support/clinic.h"
#include "platform/db/script.h"
#include "platform/db/upgrade.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::Clinic;

namespace {

// Counts the log rows written under exactly this fname whose text ends in the code in parentheses.
// The pattern has no % after it, so "506" matches a text ending in "(506)" but not one where more
// text follows.
int logRows(const QString& fname, const QString& code)
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ? AND errstr LIKE ?"),
                          {fname, QStringLiteral("%(") + code + QStringLiteral(")")})
        .toInt();
}

// Adds numbers as patients ("P"), as booked frames of deleted patients ("R") or
// as visit history ("H"): each entry "P00000001-00000120" or "R00000005"; a
// text that is not eight digits is stored as it is ("RATCALL").
void addNumbers(const QStringList& entries)
{
    db::Transaction tx(*gadoCn);
    QSqlQuery patient = gadoCn->prepare(QStringLiteral("INSERT INTO PATIENT (ptid) VALUES (?)"));
    QSqlQuery frame = gadoCn->prepare(QStringLiteral(
        "INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, firstf) VALUES (1, '2024/05/01', '09:00', '09:30', ?, ?, 1)"));
    QSqlQuery history = gadoCn->prepare(
        QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvkbn) VALUES (?, '2024/05/01 09:00', 0)"));
    int frameNo = 0;
    // The first character picks the table and the rest is the number or range, so an entry must
    // not be empty. A kind other than P or R goes to the visit history.
    for (const QString& e : entries) {
        const QChar kind = e.front();
        const QStringList range = e.mid(1).split(QLatin1Char('-'));
        bool numeric = false;
        const int from = range.front().toInt(&numeric);
        // A text that converts to an integer still counts as a number only at eight characters.
        // "H1234567" has seven and is stored as it stands, while "H0000000A" has nine after the
        // kind is not cut off but fails the conversion anyway.
        numeric = numeric && range.front().size() == 8;
        const int to = range.size() > 1 ? range.back().toInt() : from;
        // A range runs with both ends included and is padded back to eight digits, so 5 becomes
        // "00000005". A plain text makes a single pass with from as its only value.
        for (int n = from; numeric ? n <= to : n == from; ++n) {
            const QString ptid = numeric ? QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')) : range.front();
            if (kind == QLatin1Char('P'))
                gadoCn->run(patient, {ptid});
            else if (kind == QLatin1Char('R')) {
                // The frames share doctor, day and start, so the running ttno alone tells them
                // apart. It restarts at 1 on each call, so a second call with R entries on the
                // same database would repeat places.
                gadoCn->run(frame, {++frameNo, ptid});  // one place each
            } else
                gadoCn->run(history, {ptid});
            if (!numeric)
                break;
        }
    }
    testsupport::commit(tx);
}

} // namespace

// Each test makes a database of its own, connects to it, lays the rows it needs and then draws
// numbers. The Gfnc calls that return a status give -1 for success, 0 for failure and kBusy for a
// lock held elsewhere, whereas GfncGetRecID and GfncGetPtID return the number itself.
class TestCounters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also when a QCOMPARE has left
    // the test early, so no connection reaches the next database.
    void cleanup()
    {
        // gadoCn can be null here: upgradeLeavesOtherDatabases works on a connection of its own
        // and never opens the global one.
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    void listEntryCounter_data()
    {
        QTest::addColumn<QVariant>("stored");  // invalid: no row
        QTest::addColumn<int>("drawn");
        QTest::newRow("empty table") << QVariant() << 1;
        QTest::newRow("41") << QVariant(41) << 42;
        QTest::newRow("wrap at 2147483647") << QVariant(2147483647) << 1;
        QTest::newRow("2147483646") << QVariant(2147483646) << 2147483647;
        // A typed null is still a valid QVariant, so this case inserts a row holding NULL. The
        // plain QVariant() of the first case is invalid and inserts none.
        QTest::newRow("Null") << QVariant(QMetaType::fromType<int>()) << 1;
    }
    void listEntryCounter()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, drawn);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // Clears whatever the fresh database holds, so that the row under test is the only one.
        gadoCn->execute(QStringLiteral("DELETE FROM OT_ID"));
        if (stored.isValid())
            gadoCn->execute(QStringLiteral("INSERT INTO OT_ID (recid) VALUES (?)"), {stored});

        QCOMPARE(GfncGetRecID(), drawn);
        // The draw has to leave exactly one row: it creates one in an empty table and updates the
        // existing one otherwise.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM OT_ID")).toInt(), 1);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT recid FROM OT_ID")).toInt(), drawn);
        // The second draw shows that the first was stored. From 2147483646 the draws are
        // 2147483647 and then 1; the case is split because drawn + 1 would overflow an int.
        QCOMPARE(GfncGetRecID(), drawn == 2147483647 ? 1 : drawn + 1);
    }

    // A draw inside the caller's transaction is undone with it.
    void counterFollowsTheCallersTransaction()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncGetRecID(), 1);
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncGetRecID(), 2);
        QCOMPARE(GfncRollBackTran(gadoCn), -1);
        // The 2 drawn inside the transaction was rolled back, so it comes out again; the 1 drawn
        // before the transaction stays used.
        QCOMPARE(GfncGetRecID(), 2);
    }

    void counterFailureIsLogged()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        gadoCn->execute(QStringLiteral("DROP TABLE OT_ID"));
        // Here -1 means failure, unlike the status calls around it, because a successful draw
        // returns a number from 1 up.
        QCOMPARE(GfncGetRecID(), -1);
        QCOMPARE(logRows(QStringLiteral("mdlUtility.GfncGetRecID"), QStringLiteral("506")), 1);
    }

    void nextPatientNumber_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("dronlyid");
        QTest::addColumn<QString>("adminonlyid");
        QTest::addColumn<QString>("ptid");
        // These two ids lie far above the low numbers, so cases that use them as reserved ids are
        // not affected by them.
        const QString top = QStringLiteral("99999999");
        const QString belowTop = QStringLiteral("99999998");
        QTest::newRow("no patient") << QStringList{} << top << belowTop << "00000001";
        QTest::newRow("highest 41") << QStringList{"P00000001-00000041"} << top << belowTop << "00000042";
        QTest::newRow("42 reserved") << QStringList{"P00000041"} << "00000042" << belowTop << "00000043";
        QTest::newRow("42 and 43 reserved") << QStringList{"P00000041"} << "00000042" << "00000043" << "00000044";
        // Above the highest number a reserved id is compared as text: "42" is not "00000042", so
        // 42 is given out.
        QTest::newRow("reserved id of two characters") << QStringList{"P00000041"} << "42" << belowTop << "00000042";
        // Only the first eight characters count: "000000429" is read as "00000042", so 42 is
        // skipped.
        QTest::newRow("reserved id longer than eight")
            << QStringList{"P00000041"} << "000000429" << belowTop << "00000043";
        // Numbers of deleted patients that bookings or visit history still carry.
        QTest::newRow("carried by a frame") << QStringList{"P00000001-00000003", "R00000005"} << top << belowTop
                                            << "00000006";
        QTest::newRow("carried by visit history")
            << QStringList{"P00000001-00000003", "H00000009"} << top << belowTop << "00000010";
        QTest::newRow("pseudo numbers do not count")
            << QStringList{"P00000001-00000003", "RATCALL", "RXXXXXXXX", "RCANCELL", "H1234567", "H0000000A"} << top
            << belowTop << "00000004";
        // The example of the allocator: the top is used, so the search goes below it.
        QTest::newRow("below the top")
            << QStringList{"P00000001-00000120", "P00050000", "P99999999"} << "99999998" << "00049999" << "99999997";
        QTest::newRow("only the top held") << QStringList{"P99999999"} << "00000001" << "00000002" << "99999998";
        // Going down from the top, 99999998 to 99999995 are each held by a frame, a patient or a
        // visit, which leaves 99999994.
        QTest::newRow("below the top past carried numbers")
            << QStringList{"P99999999", "R99999998", "P99999997", "H99999996", "R99999995"} << "00000001"
            << "00000002" << "99999994";
        // 99999998 is reserved, 99999997 is a patient and 99999996 is reserved, so the search ends
        // at 99999995.
        QTest::newRow("below the top past reserved numbers")
            << QStringList{"P99999999", "P99999997"} << "99999998" << "99999996" << "99999995";
        // Below the top the reserved ids are compared by value, so blanks and extra zeros do not
        // matter: both 99999998 and 99999997 are skipped. This differs from the text comparison
        // used above the highest number.
        QTest::newRow("reserved id read as a number below the top")
            << QStringList{"P99999999"} << "99999998 " << " 0099999997" << "99999996";
        // 1200 patients fill the range down to 99998800. The next number is carried by two frames
        // and the one after it by visit history, so a number found twice must not upset the walk
        // down to 99998797.
        QTest::newRow("below the top across pages")
            << QStringList{"P99998800-99999999", "R99998799", "R99998799", "H99998798"} << "00000001" << "00000002"
            << "99998797";
    }
    void nextPatientNumber()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QString, dronlyid);
        QFETCH(QString, adminonlyid);
        QFETCH(QString, ptid);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().reservedIds(dronlyid, adminonlyid).build();
        addNumbers(numbers);

        // A value left over from before must be replaced by the draw, on failure as well, so the
        // tests start from a text that is no number.
        QString got = QStringLiteral("stale");
        QCOMPARE(GfncGetMaxPtid(got, gadoCn), -1);
        QCOMPARE(got, ptid);
    }

    // An empty reserved id does no harm while numbers are counted up as text, 41 giving 42. Once
    // 99999999 is taken, the downward search needs the ids as numbers, so the draw fails, clears
    // the result and logs 510 under GfncGetPtID.
    void emptyReservedIdFailsOnlyBelowTheTop()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().reservedIds(QString(), QStringLiteral("00000002")).build();
        addNumbers({QStringLiteral("P00000041")});
        QString got;
        QCOMPARE(GfncGetMaxPtid(got, gadoCn), -1);
        QCOMPARE(got, QStringLiteral("00000042"));

        addNumbers({QStringLiteral("P99999999")});
        got = QStringLiteral("stale");
        QCOMPARE(GfncGetMaxPtid(got, gadoCn), 0);
        QVERIFY(got.isEmpty());
        QCOMPARE(logRows(QStringLiteral("mdlUtility.GfncGetPtID"), QStringLiteral("510")), 1);
    }

    void highestNumberNotANumberIsLogged()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // "ABC" sorts after "00000007" and so is the highest patient number, with nothing to count
        // on from. Such texts are passed over in frames and visit history, but in PATIENT they
        // make the draw fail.
        Clinic().patient(QStringLiteral("00000007")).patient(QStringLiteral("ABC")).build();
        QString got;
        QCOMPARE(GfncGetMaxPtid(got, gadoCn), 0);
        QVERIFY(got.isEmpty());
        QCOMPARE(logRows(QStringLiteral("GfncGetMaxPtid"), QStringLiteral("519")), 1);
    }

    // A database of the earlier version gets the lock row of the patient
    // numbers at its upgrade; then the draw takes it.
    void upgradeAddsTheNumberLock()
    {
        // Built from the earlier script instead of KORVO_FRESH_DB, so that PT_ID is missing until
        // the upgrade below.
        testsupport::TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().patient(QStringLiteral("00000007")).build();
        QVERIFY(!db::tableExists(*gadoCn, QStringLiteral("PT_ID")));
        QFile script(QStringLiteral(KORVO_SQL_FILE));
        QVERIFY(script.open(QIODevice::ReadOnly));
        const db::UpgradeResult r = db::upgradeDatabase(*gadoCn, QString::fromUtf8(script.readAll()));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(db::tableExists(*gadoCn, QStringLiteral("PT_ID")));
        // The table alone is not enough: the draw needs its row, as drawWithoutTheLockRowFails
        // shows.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PT_ID")).toInt(), 1);

        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QString got;
        QCOMPARE(GfncGetMaxPtid(got, gadoCn), -1);
        QCOMPARE(got, QStringLiteral("00000008"));
        QCOMPARE(GfncRollBackTran(gadoCn), -1);
    }

    // A database that is not this system's gets no table.
    void upgradeLeavesOtherDatabases()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("other.sql"));
        {
            // The inner block closes the file, which writes it out before TestDatabase reads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("CREATE TABLE PATIENT (\n    ptid VARCHAR(8)\n);\n");
        }
        testsupport::TestDatabase tdb(file);
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        db::Connection cn;
        cn.open(tdb.source());
        QFile script(QStringLiteral(KORVO_SQL_FILE));
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QStringList statements = db::splitScript(QString::fromUtf8(script.readAll()));
        // A return of 0 means no table was added; this must hold with the last argument given and
        // with its default.
        QCOMPARE(db::addMissingTable(cn, statements, QStringLiteral("PT_ID"), true), 0);
        QCOMPARE(db::addMissingTable(cn, statements, QStringLiteral("PT_ID")), 0);
        QVERIFY(!db::tableExists(cn, QStringLiteral("PT_ID")));
        // The table was created as PATIENT, so this also shows that tableExists ignores case.
        QVERIFY(db::tableExists(cn, QStringLiteral("patient")));
    }

    // Without its lock row the draw fails, logged, instead of drawing unguarded.
    void drawWithoutTheLockRowFails()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().build();
        // With the lock row in place this clinic without patients would get 00000001, so the
        // missing row is the only cause of the failure.
        gadoCn->execute(QStringLiteral("DELETE FROM PT_ID"));
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QString got = QStringLiteral("stale");
        QCOMPARE(GfncGetMaxPtid(got, gadoCn), 0);
        QVERIFY(got.isEmpty());
        QCOMPARE(GfncRollBackTran(gadoCn), -1);
        // Counted after the roll-back, so the log entry must survive the transaction in which the
        // draw failed.
        QCOMPARE(logRows(QStringLiteral("GfncGetMaxPtid"), QStringLiteral("519")), 1);
    }

    // Another desk's open transaction holds the lock past the busy wait: the
    // draw is busy, unlogged (its caller says busy), and draws nothing. On
    // SQLite that desk holds the database's one write lock: the draw's own
    // transaction is what cannot begin, busy the same way.
    void drawWhileAnotherDeskHoldsTheLock()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        Clinic().patient(QStringLiteral("00000007")).build();
        db::Connection other;
        other.open(tdb.source());
        other.begin();
        // Takes the same lock a draw takes and keeps it until the roll-back further down.
        GfncLockPtid(other);
        // Records the message boxes shown from here on, so that the test can tell that none
        // appeared.
        msgbox::Script script;
        const int begun = GfncBiginTran(gadoCn);
        if (testsupport::engine() == db::Engine::SQLite) {
            QCOMPARE(begun, kBusy);
        } else {
            QCOMPARE(begun, -1);
            QString got = QStringLiteral("stale");
            QCOMPARE(GfncGetMaxPtid(got, gadoCn), kBusy);
            QVERIFY(got.isEmpty());
            QCOMPARE(GfncRollBackTran(gadoCn), -1);
        }
        // Releases the lock before the checks, which read through the other connection.
        other.rollback();
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    }

    void freeNumberBelowTheTop()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // No number in use at all: 1.
        QCOMPARE(GfncGetPtID(QStringLiteral("99999999"), QStringLiteral("99999998")), 1);
        addNumbers({QStringLiteral("P00000003-00000005")});
        // Above the highest number first.
        QCOMPARE(GfncGetPtID(QStringLiteral("00000006"), QStringLiteral("99999998")), 7);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
KORVO_TEST_MAIN(TestCounters)
#include "tst_counters.moc"
