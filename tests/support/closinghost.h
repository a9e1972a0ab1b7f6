#pragma once
// A daily closing's window with nothing on screen: it keeps the settings the
// closing reads and its button caption, ignores the rest and makes no backup.

#include "common/dailyClosing.h"

namespace testsupport {

struct QuietClosingHost : DailyClosingHost {
    SysOpeRec settings;
    QString caption = kCaptionDaily;
    SysOpeRec& dailySettings() override { return settings; }
    QString dailyCaption() const override { return caption; }
    void setDailyCaption(const QString& c) override { caption = c; }
    void setDailyEnabled(bool) override {}
    void setDailyTimerEnabled(bool) override {}
    int setMaxDay() override { return -1; }
    void repaintWindow() override {}
    int startBackup(const QString&) override { return -1; }
};

} // namespace testsupport
