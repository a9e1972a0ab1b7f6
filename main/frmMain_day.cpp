// The shown day, the doctor choice, the clock and the clinic name of the main
// window. For now: the clock shows the time, the date box holds the shown day
// with today as its earliest day, and the doctor list its choice; the bounds
// from the frames, the change of day and the clinic name's font size are still
// to come.

#include "main/frmMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDayType.h"
#include "main/childwindows.h"
#include "platform/widgets/datebox.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

void frmMain::PsubWireDay()
{
    connect(cboDispYmd, &widgets::DateBox::changed, this, &frmMain::cboDispYmd_Change);
    connect(cmdToday, &QPushButton::clicked, this, &frmMain::cmdToday_Click);
    connect(cboDispDoctor, &QComboBox::currentIndexChanged, this, &frmMain::cboDispDoctor_Click);
}

void frmMain::tmrUpdateTime_Timer()
{
    pnlTime->setText(Clock::now().toString(QStringLiteral("HH:mm")));
}

QDate frmMain::fncGetRsvMinDay()
{
    return Clock::today();
}

int frmMain::PfncSetMaxDay()
{
    PVdteMaxDay = cboDispYmd->maxDate();
    return -1;
}

void frmMain::PsubSetDentName(const QVariant& name)
{
    sspDentname->setText(GfncNz(name).toString());
}

int frmMain::fncEnabledDrSch()
{
    const int drid = PfncSelectedDrId();
    const QDate shown = PfncShownDay();
    cmdDrSch->setEnabled(bool(childWindows().frmDrInfoCal) && drid >= 0 && drid != 9999 && shown.isValid()
                         && shown >= Clock::today());
    return -1;
}

void frmMain::cmdToday_Click()
{
    if (PfncShownDay() != Clock::today())
        PsubSetShownDay(Clock::today());
    fncEnabledRaiin();
    fncEnabledDaily();
    fncEnabledDrSch();
}

void frmMain::cboDispDoctor_Click()
{
    if (!PVblnLoaded)
        return;
    if (fncRedrawRsvStat() == -1) {
        fncEnabledDrSch();
        fncEnabledRaiin();
    }
}

void frmMain::cboDispYmd_Change()
{
    if (cboDispYmd->isEmpty())
        return;
    if (fncRedrawRsvStat() != -1)
        return;
    if (loadMemoOfShownDay() != -1)
        return;
    fncEnabledRaiin();
    fncEnabledDaily();
    fncEnabledDrSch();
}

QDate frmMain::PfncShownDay() const
{
    return cboDispYmd->date();
}

void frmMain::PsubSetShownDay(const QDate& day)
{
    cboDispYmd->setDate(day);
}

void frmMain::PsubSetMinDay(const QDate& day)
{
    cboDispYmd->setMinDate(day);
}

int frmMain::PfncSetHolidayMarks()
{
    return GfncSetHoliday(*cboDispYmd, PfncShownDay()) == -1 ? -1 : 0;
}

int frmMain::PfncSelectedDrId() const
{
    if (cboDispDoctor->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int drid = cboDispDoctor->currentData().toInt(&ok);
    return ok ? drid : -1;
}
