#include "common/records.h"

#include "common/mdlCOM.h"
#include "common/mdlFrame.h"

#include <cmath>
#include <limits>

namespace recordfield {

qint32 toInt32(const QVariant& value, const QString& column)
{
    const auto mismatch = [&] { return db::Error(column + QStringLiteral(": 型が一致しません。")); };
    const auto overflow = [&] { return db::Error(column + QStringLiteral(": オーバーフローしました。")); };
    const auto fromDouble = [&](double d) -> qint32 {
        if (!std::isfinite(d))
            throw overflow();
        const double r = std::nearbyint(d);  // half to even, as the old client rounded
        if (r < std::numeric_limits<qint32>::min() || r > std::numeric_limits<qint32>::max())
            throw overflow();
        return static_cast<qint32>(r);
    };
    const auto fromWide = [&](qint64 n) -> qint32 {
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            throw overflow();
        return static_cast<qint32>(n);
    };
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return fromWide(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        if (n > qulonglong(std::numeric_limits<qint32>::max()))
            throw overflow();
        return static_cast<qint32>(n);
    }
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString t = value.toString().trimmed();
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (ok)
            return fromWide(n);
        const double d = t.toDouble(&ok);
        if (ok)
            return fromDouble(d);
        throw mismatch();
    }
    default:
        throw mismatch();
    }
}

} // namespace recordfield

namespace {

using recordfield::number;
using recordfield::text;

const recordfield::Field<ReservRec> kReservFields[] = {
    number<ReservRec>("DrId", &ReservRec::DrId),
    text<ReservRec>("tymd", &ReservRec::tymd),
    text<ReservRec>("Stime", &ReservRec::Stime),
    text<ReservRec>("etime", &ReservRec::etime),
    number<ReservRec>("Ttno", &ReservRec::Ttno),
    number<ReservRec>("firstf", &ReservRec::firstf),
    text<ReservRec>("ptid", &ReservRec::ptid),
    number<ReservRec>("startf", &ReservRec::startf),
    number<ReservRec>("Status", &ReservRec::Status),
    number<ReservRec>("NextTmin", &ReservRec::NextTmin),
    text<ReservRec>("NextCare", &ReservRec::NextCare),
    text<ReservRec>("Memo", &ReservRec::Memo),
    text<ReservRec>("fTelNo", &ReservRec::fTelNo),
    text<ReservRec>("fName", &ReservRec::fName),
    number<ReservRec>("fAge", &ReservRec::fAge),
    text<ReservRec>("ludate", &ReservRec::ludate),
    text<ReservRec>("gid", &ReservRec::gid),
    number<ReservRec>("RsvId", &ReservRec::RsvId),
    number<ReservRec>("gikf", &ReservRec::gikf),
    text<ReservRec>("posdate", &ReservRec::posdate),
    number<ReservRec>("careid", &ReservRec::careid),
};
static_assert(std::size(kReservFields) == 21);

using P = PatientRec;
const recordfield::Field<P> kPatientFields[] = {
    text<P>("ptid", &P::ptid),
    text<P>("ChartNo", &P::ChartNo),
    text<P>("KnjName", &P::KnjName),
    text<P>("knaname", &P::knaname),
    text<P>("Postno", &P::Postno),
    text<P>("address", &P::address),
    text<P>("htelno", &P::htelno),
    text<P>("Mtelno", &P::Mtelno),
    text<P>("Faxno", &P::Faxno),
    number<P>("Gender", &P::Gender),
    text<P>("Bymd", &P::Bymd),
    number<P>("Jobid", &P::Jobid),
    text<P>("Jname", &P::Jname),
    text<P>("Jtelno", &P::Jtelno),
    number<P>("DrId", &P::DrId),
    text<P>("Hygienist", &P::Hygienist),
    number<P>("Nextrecall", &P::Nextrecall),
    number<P>("hopef1", &P::hopef1),
    number<P>("hopef2", &P::hopef2),
    number<P>("hopef3", &P::hopef3),
    number<P>("hopef4", &P::hopef4),
    number<P>("hopef5", &P::hopef5),
    number<P>("hopef6", &P::hopef6),
    number<P>("hopef7", &P::hopef7),
    number<P>("hzone1", &P::hzone1),
    number<P>("hzone2", &P::hzone2),
    number<P>("hzone3", &P::hzone3),
    number<P>("hzone4", &P::hzone4),
    number<P>("hzone5", &P::hzone5),
    number<P>("hzone6", &P::hzone6),
    number<P>("hzone7", &P::hzone7),
    text<P>("htime1", &P::htime1),
    text<P>("htime2", &P::htime2),
    text<P>("htime3", &P::htime3),
    text<P>("htime4", &P::htime4),
    text<P>("htime5", &P::htime5),
    text<P>("htime6", &P::htime6),
    text<P>("htime7", &P::htime7),
    number<P>("hcond1", &P::hcond1),
    number<P>("hcond2", &P::hcond2),
    number<P>("hcond3", &P::hcond3),
    number<P>("hcond4", &P::hcond4),
    number<P>("hcond5", &P::hcond5),
    number<P>("hcond6", &P::hcond6),
    number<P>("hcond7", &P::hcond7),
    number<P>("Outtype", &P::Outtype),
    text<P>("attelno", &P::attelno),
    text<P>("atmlad", &P::atmlad),
    number<P>("Conff", &P::Conff),
    number<P>("Timezone", &P::Timezone),
    number<P>("Comef", &P::Comef),
    number<P>("recallf", &P::recallf),
    number<P>("Canf", &P::Canf),
    text<P>("lastdate", &P::lastdate),
    text<P>("Nextdate", &P::Nextdate),
    number<P>("Nexttime", &P::Nexttime),
    text<P>("cwtelno", &P::cwtelno),
    number<P>("Psid", &P::Psid),
    number<P>("htype", &P::htype),
    number<P>("hcode", &P::hcode),
    number<P>("genbono", &P::genbono),
    number<P>("attelkbn", &P::attelkbn),
    number<P>("cwtelkbn", &P::cwtelkbn),
};
static_assert(std::size(kPatientFields) == 63);

const recordfield::Field<DoctorRec> kDoctorFields[] = {
    number<DoctorRec>("DrId", &DoctorRec::DrId),
    text<DoctorRec>("DrName", &DoctorRec::DrName),
    number<DoctorRec>("rsvmax", &DoctorRec::rsvmax),
    number<DoctorRec>("dispno", &DoctorRec::dispno),
};

void logFailure(const char* code, const char* name, const QString& description)
{
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {description});
}

// A busy database is not logged by the layer: tell the user to try again.
void reportBusy(int status)
{
    if (status == kBusy)
        GfncDlg(34);
}

// Opens sql and reads its first row (or, with allRows, every row in turn) into
// rec. -1 found, 1 no row, 0 failure.
template <typename Rec, std::size_t N>
int readRecord(Rec& rec, const QString& sql, const QVariantList& params, ConnectionPtr& cn,
               const recordfield::Field<Rec> (&fields)[N], bool allRows, const char* code, const char* name)
{
    int result = 0;
    RecordsetPtr rs;
    try {
        const int opened = GfncOpenRecordset(rs, sql, 3, 1, cn, params);
        if (opened != -1) {
            reportBusy(opened);
        } else if (rs->eof()) {
            result = 1;
        } else {
            do {
                recordfield::readRow(*rs, rec, fields);
                rs->moveNext();
            } while (allRows && !rs->eof());
            result = -1;
        }
    } catch (const db::Error& e) {
        logFailure(code, name, e.text());
        result = 0;
    }
    if (rs && GfncCloseRecordset(rs) != -1)
        result = 0;
    return result;
}

// -1 when sql finds a row, 1 when it finds none, 0 on failure.
int anyRow(const QString& sql, const QVariantList& params, ConnectionPtr& cn, const char* code, const char* name)
{
    int result = 0;
    RecordsetPtr rs;
    try {
        const int opened = GfncOpenRecordset(rs, sql, 3, 1, cn, params);
        reportBusy(opened);
        if (opened == -1)
            result = rs->eof() ? 1 : -1;
    } catch (const db::Error& e) {
        logFailure(code, name, e.text());
        result = 0;
    }
    if (rs)
        GfncCloseRecordset(rs);
    return result;
}

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

int GfncGetReservRsvId(ReservRec& rec, qint32 lngRsvId, ConnectionPtr& cn)
{
    // The frames of a booking in start order, so that the last row read is its
    // last frame.
    // Starts in the order of the times they mean ("9:40" before "10:00").
    return readRecord(rec,
                      QStringLiteral("SELECT * FROM RESERV WHERE rsvid = ? ORDER BY tymd, ")
                          + GfncStoredMinutesSql(QStringLiteral("stime")) + QStringLiteral(", ttno"),
                      {lngRsvId}, cn, kReservFields, true, "545", "GfncGetReservRsvId");
}

int GfncGetPatient(const QString& strPtid, PatientRec& rec, ConnectionPtr& cn)
{
    return readRecord(rec, QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {strPtid}, cn, kPatientFields,
                      false, "522", "GfncGetPatient");
}

int GfncGetDoctor(qint32 lngDrId, DoctorRec& rec, ConnectionPtr& cn)
{
    return readRecord(rec, QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?"), {lngDrId}, cn, kDoctorFields,
                      false, "530", "GfncGetDoctor");
}

int GfncIsReserv(const QDate& dteYmd, ConnectionPtr& cn)
{
    // The day however its rows spell it ("2024/5/13").
    QVariantList params;
    const QString where = GfncStoredDaySql(QStringLiteral("tymd"), dteYmd, params);
    return anyRow(QStringLiteral("SELECT drid FROM RESERV WHERE ") + where + QStringLiteral(" LIMIT 1"), params, cn,
                  "526", "GfncIsReserv");
}

int GfncIsReserv2(const QDate& dteYmd, ConnectionPtr& cn)
{
    // Days before dteYmd however their rows spell them.
    QVariantList params;
    QString where;
    try {
        if (!cn || !cn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        where = GfncStoredDayRangeSql(*cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), QDate(),
                                      dteYmd.addDays(-1), params);
    } catch (const db::Error& e) {
        logFailure("543", "GfncIsReserv2", e.text());
        return 0;
    }
    return anyRow(QStringLiteral("SELECT drid FROM RESERV WHERE ") + where + QStringLiteral(" LIMIT 1"), params, cn,
                  "543", "GfncIsReserv2");
}

int GfncGetStEtFromDrSch(int intIdx, const RecordsetPtr& rs, QString& strSt, QString& strEt)
{
    if (intIdx < 0 || intIdx > 7 || !rs)
        return 0;
    strSt.clear();
    strEt.clear();
    try {
        const QString n = QString::number(intIdx + 1);
        strSt = rs->text(QStringLiteral("Startt") + n);
        strEt = rs->text(QStringLiteral("Endt") + n);
        return -1;
    } catch (const db::Error& e) {
        logFailure("548", "GfncGetStEtFromDrSch", e.text());
        return 0;
    }
}

int GfncIsRservRecEOF(qint32 lngDrId, const QString& strYmd, const QString& strSt, const QString& strEt, int intTtno)
{
    // The frame however its row spells the day and the times.
    const QDate day = GfncStoredDate(strYmd);
    QVariantList params{lngDrId};
    const QString theDay = day.isValid() ? GfncStoredDaySql(QStringLiteral("tymd"), day, params)
                                         : (params << strYmd, QStringLiteral("tymd = ?"));
    const QString start = GfncStoredTimeSql(QStringLiteral("stime"), strSt, params);
    const QString end = GfncStoredTimeSql(QStringLiteral("etime"), strEt, params);
    params << intTtno;
    const int found = anyRow(QStringLiteral("SELECT drid FROM RESERV WHERE drid = ? AND ") + theDay
                                 + QStringLiteral(" AND ") + start + QStringLiteral(" AND ") + end
                                 + QStringLiteral(" AND ttno = ?"),
                             params, gadoCn, "549", "GfncIsRservRecEOF");
    return found == 1 ? -1 : 0;
}
