#pragma once
// Helpers shared by the parts of the clinic calendar window.

#include "platform/db/connection.h"

#include <QColor>
#include <QDate>
#include <QString>

namespace holidayui {

inline const QString kYmd = QStringLiteral("yyyy/MM/dd");
inline const QString kTitle = QStringLiteral("祝祭日・その他");

extern const QColor kRed;
extern const QColor kBlue;

// The day list of a kind ("Holiday", "Other", "Open") for the date's weekday:
// "...Sunday" on a Sunday, "...Saturday" on a Saturday, else "Holiday",
// "Other" or "OpenDay".
QString listOf(const QString& kind, const QDate& day);

// Logs an error of a procedure of the window ("frmHoliday." + name, message 1).
void logError(const char* code, const char* name, const QString& text);
// A database error: busy says "try again" (message 34), any other is logged.
void reportDbError(const char* code, const char* name, const db::Error& e);

} // namespace holidayui
