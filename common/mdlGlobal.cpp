/*
 * Holds the single copy of the values windows share; two also have get and set functions, which
 * add no check or lock.
 */
#include "common/mdlGlobal.h"

QString gstrSelPtid;
QString gstrCurPtid;
bool gblnPtRgstFromRsv = false;
qint32 glngCareRgRet = 0;
// Invalid until a day is assigned.
QDate gdteDrInfoCalDate;
bool gblnDrInfoCalFromMain = false;
// Starts empty: size it before indexing 0-7.
QVector<AbsenceTimeRec> gudtAbsenceTime;
bool gblnSettingChanged = false;
qint32 glngRsvSpredSize = 0;
qint16 gintOldPaperSize = 0;
qint16 gintOldOrientation = 0;

void GfncLetSelPtid(const QString& strPtid)
{
    gstrSelPtid = strPtid;
}

QString GfncGetSelPtid()
{
    return gstrSelPtid;
}

void GfncLetCareRgRet(qint32 lngRet)
{
    glngCareRgRet = lngRet;
}

qint32 GfncGetCareRgRet()
{
    return glngCareRgRet;
}
