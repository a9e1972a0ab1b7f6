#pragma once
// The shared record readers: one booking, patient or doctor into a record, and
// the existence tests on RESERV. A reader writes a field only when its column is
// not Null, so a Null column leaves the field as it was: pass an empty record.
// Results: -1 found, 1 no row, 0 failure (logged; for a busy database message 34
// "busy, try again" is shown here instead, so callers never see 103).

#include "common/mdlDB.h"

#include <QDate>
#include <QString>

#include <cstddef>

struct ReservRec {
    qint32 DrId = 0;
    QString tymd;
    QString Stime;
    QString etime;
    qint32 Ttno = 0;
    qint32 firstf = 0;
    QString ptid;
    qint32 startf = 0;
    qint32 Status = 0;
    qint32 NextTmin = 0;
    QString NextCare;
    QString Memo;
    QString fTelNo;
    QString fName;
    qint32 fAge = 0;
    QString ludate;
    QString gid;
    qint32 RsvId = 0;
    qint32 gikf = 0;
    QString posdate;
    qint32 careid = 0;

    bool operator==(const ReservRec&) const = default;
};

struct PatientRec {
    QString ptid;
    QString ChartNo;
    QString KnjName;
    QString knaname;
    QString Postno;
    QString address;
    QString htelno;
    QString Mtelno;
    QString Faxno;
    qint32 Gender = 0;
    QString Bymd;
    qint32 Jobid = 0;
    QString Jname;
    QString Jtelno;
    qint32 DrId = 0;
    QString Hygienist;
    qint32 Nextrecall = 0;
    qint32 hopef1 = 0, hopef2 = 0, hopef3 = 0, hopef4 = 0, hopef5 = 0, hopef6 = 0, hopef7 = 0;
    qint32 hzone1 = 0, hzone2 = 0, hzone3 = 0, hzone4 = 0, hzone5 = 0, hzone6 = 0, hzone7 = 0;
    QString htime1, htime2, htime3, htime4, htime5, htime6, htime7;
    qint32 hcond1 = 0, hcond2 = 0, hcond3 = 0, hcond4 = 0, hcond5 = 0, hcond6 = 0, hcond7 = 0;
    qint32 Outtype = 0;
    QString attelno;
    QString atmlad;
    qint32 Conff = 0;
    qint32 Timezone = 0;
    qint32 Comef = 0;
    qint32 recallf = 0;
    qint32 Canf = 0;
    QString lastdate;
    QString Nextdate;
    qint32 Nexttime = 0;
    QString cwtelno;
    qint32 Psid = 0;
    qint32 htype = 0;
    qint32 hcode = 0;
    qint32 genbono = 0;
    qint32 attelkbn = 0;
    qint32 cwtelkbn = 0;

    bool operator==(const PatientRec&) const = default;
};

struct DoctorRec {
    qint32 DrId = 0;
    QString DrName;
    qint32 rsvmax = 0;
    qint32 dispno = 0;

    bool operator==(const DoctorRec&) const = default;
};

// Every frame row of booking lngRsvId, in the order the database returns them
// (by start time): each row overwrites the fields whose columns are not Null.
int GfncGetReservRsvId(ReservRec& rec, qint32 lngRsvId, ConnectionPtr& cn);
int GfncGetPatient(const QString& strPtid, PatientRec& rec, ConnectionPtr& cn);
int GfncGetDoctor(qint32 lngDrId, DoctorRec& rec, ConnectionPtr& cn);

// Whether RESERV holds any row on the day (-1) or none (1); 0 on failure.
int GfncIsReserv(const QDate& dteYmd, ConnectionPtr& cn);
// Whether RESERV holds any row before the day (-1) or none (1); 0 on failure.
int GfncIsReserv2(const QDate& dteYmd, ConnectionPtr& cn);

// The absence range intIdx (0-7) of the current DR_SCH row of rs: Startt<n> and
// Endt<n> with n = intIdx + 1, Null as the empty text. -1 when taken; 0 (texts
// untouched) for an index out of range or no recordset, or after a logged failure.
int GfncGetStEtFromDrSch(int intIdx, const RecordsetPtr& rs, QString& strSt, QString& strEt);

// Whether the frame (doctor or item, day, start, end, place; texts compared as
// passed) is absent from RESERV: -1 absent, 0 present or on failure. Reads on
// gadoCn.
int GfncIsRservRecEOF(qint32 lngDrId, const QString& strYmd, const QString& strSt, const QString& strEt, int intTtno);

// Reading columns into record fields, shared by the readers of these records and
// of the settings record.
namespace recordfield {

// The 32-bit integer of a non-Null column value, converted as the old client did:
// texts holding numbers are accepted and fractions rounded half to even. Throws
// db::Error naming the column (never its value) when it does not convert.
qint32 toInt32(const QVariant& value, const QString& column);

// One field of a record and the column it is read from: a text or an integer.
template <typename Rec>
struct Field {
    const char* column;
    QString Rec::*text;
    qint32 Rec::*number;
};
template <typename Rec>
constexpr Field<Rec> text(const char* column, QString Rec::*field)
{
    return {column, field, nullptr};
}
template <typename Rec>
constexpr Field<Rec> number(const char* column, qint32 Rec::*field)
{
    return {column, nullptr, field};
}

// Copies each non-Null column of rs's current row into its field, in field order.
// A missing column or a value that does not convert throws db::Error; the fields
// before it keep what they were given.
template <typename Rec, std::size_t N>
void readRow(const db::Recordset& rs, Rec& rec, const Field<Rec> (&fields)[N])
{
    for (const Field<Rec>& f : fields) {
        const QString column = QString::fromLatin1(f.column);
        const QVariant v = rs.value(column);
        if (v.isNull())
            continue;
        if (f.text)
            rec.*(f.text) = v.toString();
        else
            rec.*(f.number) = toInt32(v, column);
    }
}

} // namespace recordfield
