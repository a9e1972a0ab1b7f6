// The daily closing and its undo on the main window: cmdDaily (guard code 18)
// and the automatic closing of one past day per tick of tmrDaily. The closing
// itself is DailyClosing, shared with the reservation book.

#include "main/frmMain.h"

#include <QPushButton>
#include <QTimer>

void frmMain::PsubWireDaily()
{
    connect(cmdDaily, &QPushButton::clicked, this, &frmMain::cmdDaily_Click);
    connect(tmrDaily, &QTimer::timeout, this, &frmMain::tmrDaily_Timer);
}

int frmMain::fncEnabledDaily()
{
    return m_daily->fncEnabledDaily(PfncShownDay());
}

void frmMain::cmdDaily_Click()
{
    PfncRunGuarded(kCmdDaily, [this] { m_daily->cmdDaily_Click(); });
}

void frmMain::tmrDaily_Timer()
{
    const msgbox::Repeating::Tick tick(m_dailyTask);
    if (!tick.runs())
        return;
    m_daily->tmrDaily_Timer();
}

QString frmMain::dailyCaption() const
{
    return cmdDaily->text();
}

void frmMain::setDailyCaption(const QString& caption)
{
    cmdDaily->setText(caption);
}

void frmMain::setDailyEnabled(bool enabled)
{
    cmdDaily->setEnabled(enabled);
}

void frmMain::todayClosingChanged(bool closed)
{
    // A closed day takes no more check-ins.
    if (closed)
        cmdRaiin->setEnabled(false);
}

void frmMain::setDailyTimerEnabled(bool enabled)
{
    if (enabled)
        tmrDaily->start();
    else
        tmrDaily->stop();
}
