#pragma once
// The reservation slip "ご予約票": one card for the patient with the number,
// name, day and time of the booking, the doctor, the length, the next care, a
// notice and the clinic's address, name and telephone. Two layouts of the same
// controls: dtrReserv (A5) and dtrReservA4 (A4).
//
// Report header sctRptHeader: lblReserv, lblPublishedDate, a rule. Detail
// sctDetails: a ruled table of seven rows (titles lblTitle1..7, values
// lblPatientId, lblPatientName, lblFurigana, lblNextTime, lblDrName,
// lblNextTmin, lblNextCare), lblComment1, lblDentAddress, lblDentName,
// lblDentTelFax. The data is one row of a column "dummy", so the detail prints
// once. The patient number of a caller not yet registered ("XXXXXXXX") is
// left out; the clinic name prints whole (smaller, or on two lines with the
// telephone line moved down); the patient's name prints from its first
// character with "　様" after it (report::Fit::whole). Every value prints
// whole: one that takes more lines than its row makes the row taller, and
// the table's rules and what stands under it follow.

#include "platform/report/layout.h"

#include <QDate>
#include <QTime>

class QWidget;

namespace dtrReserv {

// What the slip prints.
struct Slip {
    QString ptid;
    QString knjName;
    QString knaName;
    QDate day;
    QTime start;
    QString drName;
    bool showDrName = true;   // false under the item basis
    int minutes = 0;
    QString nextCare;
    QDate issued;
    QString dentPost;
    QString dentAdd;
    QString dentName;
    QString dentTel;
    QString dentFax;
};

// A numeric number without its leading zeros, right-aligned in eight
// positions; any other number as it is.
QString ptidText(const QString& ptid);
// "yyyy年mm月dd日(曜) hh時mm分".
QString nextTimeText(const QDate& day, const QTime& start);

// The layout without captions: A5 (dtrReserv) or A4 (dtrReservA4).
report::Report layout(bool a5);
// The layout with the slip's captions set.
report::Report build(const Slip& slip, bool a5);

// Sets our print job's paper (A5 or A4, portrait), shows the modal preview
// and restores the paper. False when the paper could not be set (logged);
// nothing is shown then.
bool show(const Slip& slip, bool a5, QWidget* parent = nullptr);

} // namespace dtrReserv
