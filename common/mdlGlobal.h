#pragma once
// Values that windows hand to each other in memory. Plain variables of the one
// user-interface thread; each starts as 0, false, the empty text or an empty list.

#include <QDate>
#include <QString>
#include <QVector>

// One absence range of a doctor day: "hh:mm" texts or empty.
struct AbsenceTimeRec {
    QString Startt;
    QString Endt;
    bool operator==(const AbsenceTimeRec&) const = default;
};

extern QString gstrSelPtid;            // patient number between the reservation book and the registration
extern QString gstrCurPtid;            // the patient the patient windows work on ("" = new patient)
extern bool gblnPtRgstFromRsv;         // the registration was opened by the reservation book
extern qint32 glngCareRgRet;           // care-type dialog: 1 registered, 2 closed by its button
extern QDate gdteDrInfoCalDate;        // day handed to the doctor schedule calendar
extern bool gblnDrInfoCalFromMain;     // the calendar was opened by the main window
extern QVector<AbsenceTimeRec> gudtAbsenceTime;  // the 8 absence ranges (indexes 0-7)
extern bool gblnSettingChanged;        // settings or calendar changed while the settings window was open
extern qint32 glngRsvSpredSize;        // zoom of the week grid in percent
extern qint16 gintOldPaperSize;        // paper size before the last printer change
extern qint16 gintOldOrientation;      // orientation before the last printer change

void GfncLetSelPtid(const QString& strPtid);
QString GfncGetSelPtid();
void GfncLetCareRgRet(qint32 lngRet);
qint32 GfncGetCareRgRet();
