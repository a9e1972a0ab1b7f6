#include "tests/support/clinic.h"

#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "tests/support/testdb.h"

namespace testsupport {

namespace {

QVariant timeOrNull(const QString& t)
{
    return t.isEmpty() ? QVariant() : QVariant(t);
}

} // namespace

Clinic::Clinic()
{
    m_settings.insert(QStringLiteral("Initf"), 1);
    m_settings.insert(QStringLiteral("dentname"), QStringLiteral("テスト歯科"));
    m_settings.insert(QStringLiteral("minitime"), 2);
    m_settings.insert(QStringLiteral("maxrsv"), 14);
    m_settings.insert(QStringLiteral("rsvbasef"), 0);
    m_settings.insert(QStringLiteral("chairnum"), 0);
    m_settings.insert(QStringLiteral("lastday"), QVariant());
}

Clinic& Clinic::name(const QString& dentname)
{
    return set(QStringLiteral("dentname"), dentname);
}

Clinic& Clinic::frameCode(int minitime)
{
    return set(QStringLiteral("minitime"), minitime);
}

Clinic& Clinic::horizon(int maxrsv)
{
    return set(QStringLiteral("maxrsv"), maxrsv);
}

Clinic& Clinic::lastDay(const QDate& day)
{
    return set(QStringLiteral("lastday"), ymd(day));
}

Clinic& Clinic::reservedIds(const QString& dronlyid, const QString& adminonlyid)
{
    set(QStringLiteral("dronlyid"), dronlyid);
    return set(QStringLiteral("adminonlyid"), adminonlyid);
}

Clinic& Clinic::set(const QString& column, const QVariant& value)
{
    // Column names are fixed texts of the tests, never outside input.
    m_settings.insert(column, value);
    return *this;
}

Clinic& Clinic::doctor(int drid, int rsvmax, const QString& drname)
{
    m_doctors.append({drid, rsvmax, drname.isEmpty() ? QStringLiteral("医師%1").arg(drid) : drname});
    return *this;
}

Clinic& Clinic::items(int count, const QString& word)
{
    m_doctors.clear();
    for (int i = 1; i <= count; ++i)
        m_doctors.append({i, 1, word + QString::number(i)});
    set(QStringLiteral("rsvbasef"), 1);
    set(QStringLiteral("rsvstdstr"), word);
    return set(QStringLiteral("chairnum"), count);
}

Clinic& Clinic::withoutAllRow()
{
    m_allRow = false;
    return *this;
}

Clinic& Clinic::week(int day, const QString& start1, const QString& end1, const QString& start2,
                     const QString& end2)
{
    return weekRow(day, 0, {0, 0, 0, 0, 0}, start1, end1, start2, end2);
}

Clinic& Clinic::weekdays(const QString& start1, const QString& end1, const QString& start2, const QString& end2)
{
    for (int day = 2; day <= 7; ++day)
        week(day, start1, end1, start2, end2);
    return *this;
}

Clinic& Clinic::closedWeekday(int day)
{
    return weekRow(day, 1, {1, 1, 1, 1, 1});
}

Clinic& Clinic::closedOnWeeks(int day, const QList<int>& weeks, const QString& start1, const QString& end1,
                              const QString& start2, const QString& end2)
{
    QList<QVariant> flags{0, 0, 0, 0, 0};
    for (int w : weeks)
        if (w >= 1 && w <= 5)
            flags[w - 1] = 1;
    return weekRow(day, 2, flags, start1, end1, start2, end2);
}

Clinic& Clinic::weekRow(int day, const QVariant& closef, const QList<QVariant>& weeks, const QString& start1,
                        const QString& end1, const QString& start2, const QString& end2)
{
    WeekRow row;
    row.closef = closef;
    row.weeks = weeks;
    while (row.weeks.size() < 5)
        row.weeks.append(0);
    row.start1 = start1;
    row.end1 = end1;
    row.start2 = start2;
    row.end2 = end2;
    m_week.insert(day, row);
    return *this;
}

Clinic& Clinic::noWeekRow(int day)
{
    WeekRow row;
    row.present = false;
    m_week.insert(day, row);
    return *this;
}

Clinic& Clinic::holiday(const QDate& day, const QVariant& htype, const QString& hname)
{
    m_holidays.append({day, htype, hname});
    return *this;
}

Clinic& Clinic::openDay(const QDate& day, int htype, const QString& hname)
{
    m_openDays.append({day, htype, hname});
    return *this;
}

Clinic& Clinic::patient(const QString& ptid, const QString& knjname)
{
    m_patients.append({ptid, knjname});
    return *this;
}

void Clinic::build(db::Connection& cn) const
{
    db::Transaction tx(cn);
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        cn.execute(QStringLiteral("UPDATE SYS_OPE SET ") + it.key() + QStringLiteral(" = ?"), {it.value()});

    if (!m_doctors.isEmpty()) {
        QSqlQuery insert = cn.prepare(
            QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) VALUES (?, ?, ?, ?, 0, 0)"));
        int dispno = 0;
        for (const Doctor& d : m_doctors)
            cn.run(insert, {d.drid, d.drname, d.rsvmax, ++dispno});
        if (m_allRow)
            cn.run(insert, {9999, QStringLiteral("全員"), 1, 9999});
    }

    for (auto it = m_week.cbegin(); it != m_week.cend(); ++it) {
        cn.execute(QStringLiteral("DELETE FROM WEEK WHERE day = ?"), {it.key()});
        const WeekRow& r = it.value();
        if (!r.present)
            continue;
        cn.execute(QStringLiteral("INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, "
                                  "start2, end2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {it.key(), r.closef, r.weeks[0], r.weeks[1], r.weeks[2], r.weeks[3], r.weeks[4],
                    timeOrNull(r.start1), timeOrNull(r.end1), timeOrNull(r.start2), timeOrNull(r.end2)});
    }

    for (const DatedDay& h : m_holidays)
        cn.execute(QStringLiteral("INSERT INTO HOLIDAY (hymd, hname, htype) VALUES (?, ?, ?)"),
                   {ymd(h.day), h.hname, h.htype});
    for (const DatedDay& o : m_openDays)
        cn.execute(QStringLiteral("INSERT INTO OPENDAY (hymd, hname, htype) VALUES (?, ?, ?)"),
                   {ymd(o.day), o.hname, o.htype});
    for (const auto& p : m_patients)
        cn.execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES (?, ?)"),
                   {p.first, p.second.isEmpty() ? QVariant() : QVariant(p.second)});
    testsupport::commit(tx);
}

void Clinic::build() const
{
    if (!gadoCn)
        throw db::Error(QStringLiteral("no main connection"));
    build(*gadoCn);
}

int Clinic::generateFrames(const QDate& base)
{
    if (!gadoCn)
        return 0;
    if (GfncBiginTran(gadoCn) != -1)
        return 0;
    const int result = GfncCrateReseave(base);
    if (result == -1)
        return GfncCommitTran(gadoCn, QString()) == -1 ? -1 : 0;
    GfncRollBackTran(gadoCn);
    return result;
}

QString Clinic::patientName(const QString& ptid)
{
    const QVariant v = gadoCn->scalar(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {ptid});
    return v.isNull() ? QString() : v.toString();
}

} // namespace testsupport
