#include "common/records.h"

int GfncGetReservRsvId(ReservRec&, qint32, ConnectionPtr&) { return 0; }
int GfncGetPatient(const QString&, PatientRec&, ConnectionPtr&) { return 0; }
int GfncGetDoctor(qint32, DoctorRec&, ConnectionPtr&) { return 0; }
int GfncIsReserv(const QDate&, ConnectionPtr&) { return 0; }
int GfncIsReserv2(const QDate&, ConnectionPtr&) { return 0; }
int GfncGetStEtFromDrSch(int, const RecordsetPtr&, QString&, QString&) { return 0; }
int GfncIsRservRecEOF(qint32, const QString&, const QString&, const QString&, int) { return 0; }
