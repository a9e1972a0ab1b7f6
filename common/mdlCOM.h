#pragma once
// Messages of the catalogue and the error log.

#include <QString>
#include <QVariantList>

// Logs a caught failure: the catalogue message intMsgNo with its parameters and
// the error code, shown to the user and written to ERR_LOG_GUI. Returns -1 when
// the log row was written, else 0.
int GfncErrLog(const QString& strErrCode, const QString& strFName, int intMsgNo, const QVariantList& params = {});
