// Times the frame generator on a large clinic (10 doctors with 3 places each,
// 10-minute frames, 09:00-13:00 and 14:30-19:00, a 180-day horizon) and a plain
// prepared INSERT of the same frame rows in one transaction on a second, empty
// database of the same engine, and prints both rates and their ratio.
//
//   bench_frames                          # SQLite
//   KORVO_TEST_ENGINE=postgres KORVO_TEST_PGHOST=/tmp/pg KORVO_TEST_PGUSER=postgres bench_frames
//
// Exit status 0 when the generator reaches at least half the plain rate, 2 when
// it does not, 1 when the benchmark could not run.

#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream out(stdout);

testsupport::Clinic largeClinic()
{
    testsupport::Clinic c;
    c.frameCode(4).horizon(180).weekdays(QStringLiteral("09:00"), QStringLiteral("13:00"), QStringLiteral("14:30"),
                                         QStringLiteral("19:00"));
    for (int drid = 1; drid <= 10; ++drid)
        c.doctor(drid, 3);
    return c;
}

double rate(qint64 rows, qint64 ns)
{
    return ns > 0 ? double(rows) * 1e9 / double(ns) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!testsupport::engineAvailable()) {
        out << "PostgreSQL needs KORVO_TEST_PGHOST\n";
        return 1;
    }
    const QDate base = Clock::today();
    QList<QVariantList> rows;
    qint64 generatorNs = 0;
    qint64 doctorDays = 0;
    try {
        // The generator, inside one transaction as the daily closing runs it.
        testsupport::TestDatabase generated;
        if (!generated.ok())
            throw db::Error(generated.error());
        if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
            throw db::Error(QStringLiteral("cannot connect"));
        largeClinic().build();
        QElapsedTimer t;
        t.start();
        if (GfncBiginTran(gadoCn) != -1)
            throw db::Error(QStringLiteral("cannot begin"));
        if (GfncCrateReseave(base) != -1) {
            GfncRollBackTran(gadoCn);
            throw db::Error(QStringLiteral("the generator failed"));
        }
        if (GfncCommitTran(gadoCn) != -1)
            throw db::Error(QStringLiteral("cannot commit"));
        generatorNs = t.nsecsElapsed();

        doctorDays = gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM DR_SCH")).toLongLong();
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, ludate FROM RESERV "
                                                   "ORDER BY tymd, drid, stime, ttno"));
        while (q.next())
            rows.append(FrameWriter::row(q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                                         q.value(3).toString(), q.value(4).toInt(), q.value(5).toString()));
        q.finish();
        GfncDbDisconnect();
    } catch (const db::Error& e) {
        out << "generator run failed: " << e.text() << "\n";
        return 1;
    }

    qint64 plainNs = 0;
    try {
        // The same rows, one prepared single-row INSERT reused, one transaction.
        testsupport::TestDatabase plain;
        if (!plain.ok())
            throw db::Error(plain.error());
        db::Connection cn;
        cn.open(plain.source());
        QString marks;
        const QStringList columns = FrameWriter::columns();
        for (int i = 0; i < columns.size(); ++i)
            marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
        QElapsedTimer t;
        t.start();
        cn.begin();
        QSqlQuery insert = cn.prepare(QStringLiteral("INSERT INTO RESERV (") + columns.join(QStringLiteral(", "))
                                      + QStringLiteral(") VALUES (") + marks + QLatin1Char(')'));
        for (const QVariantList& row : rows)
            cn.run(insert, row);
        cn.commit();
        plainNs = t.nsecsElapsed();
    } catch (const db::Error& e) {
        out << "plain insert failed: " << e.text() << "\n";
        return 1;
    }

    const double generatorRate = rate(rows.size(), generatorNs);
    const double plainRate = rate(rows.size(), plainNs);
    const double ratio = plainRate > 0 ? generatorRate / plainRate : 0;
    out << "engine            " << testsupport::engineName() << "\n"
        << "frames            " << rows.size() << " (plus " << doctorDays << " doctor day rows)\n"
        << QStringLiteral("generator         %1 s, %2 frames/s\n").arg(generatorNs / 1e9, 0, 'f', 3).arg(generatorRate, 0, 'f', 0)
        << QStringLiteral("plain INSERT      %1 s, %2 frames/s\n").arg(plainNs / 1e9, 0, 'f', 3).arg(plainRate, 0, 'f', 0)
        << QStringLiteral("ratio             %1 (target >= 0.5)\n").arg(ratio, 0, 'f', 2);
    out.flush();
    return ratio >= 0.5 ? 0 : 2;
}
