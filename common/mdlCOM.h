#pragma once
// Messages of the catalogue, the error log and the small helpers of the module
// mdlCOM.
//
// General values. Where a helper takes a "general value" (a database field or a
// control's value) it is a QVariant, and three states are told apart:
//   - unassigned (never given a value): an invalid QVariant, QVariant();
//   - Null: a QVariant of some type holding no value, as the database layer
//     returns for a Null column, e.g. QVariant(QMetaType::fromType<QString>())
//     or GvarNull();
//   - a value: anything else, the empty text QString("") included.

#include "common/msgbox.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

// The Null value, and the tests for the three states.
QVariant GvarNull();
inline bool GfncIsUnassigned(const QVariant& v) { return !v.isValid(); }
inline bool GfncIsNull(const QVariant& v) { return v.isValid() && v.isNull(); }

// Shows catalogue message intMsgNo with its parameters in a box captioned
// "Morvel" with the catalogue row's button style and returns the button
// pressed (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No), or 0 when
// nothing was shown (the number is missing, or a failure was logged).
// Parameters are turned into text (numbers in decimal) and fill the "%s"
// places in order; "\n" in the text is a line break. A text parameter shows
// on one line (text::asOneLine): a stored name with a line break, a tab or a
// control character in it never splits the box's lines. A parameter of many
// lines is a QStringList: each of its texts on one line, a line each. Once
// the program's end has begun, a question is answered with its stopping
// button (msgbox.h): the set's declining one, or stops where the caller names
// another.
int GfncDlg(int intMsgNo, const QVariantList& params = {}, msgbox::StopsWith stops = {});

// The text of catalogue message intMsgNo with its parameters, as GfncDlg
// fills it, for a notice that is no box (a refused keystroke), its line breaks
// "\n"; empty when the catalogue has no such row or cannot be read, which is
// not logged.
QString GfncMsgText(int intMsgNo, const QVariantList& params = {});
// The same; the title is not shown (every catalogue box is captioned "Morvel").
int GfncDlg(const QString& strTitle, int intMsgNo, const QVariantList& params = {}, msgbox::StopsWith stops = {});

// Logs a caught failure: the catalogue message intMsgNo with its parameters, a
// line break and the error code in parentheses, shown to the user and written to
// ERR_LOG_GUI. Returns -1 when the log row was written (or, while a transaction
// is open on the main connection, kept to be written when it ends, whatever its
// outcome), else 0. The logger's own failures are shown, never logged.
int GfncErrLog(const QString& strErrCode, const QString& strFName, int intMsgNo, const QVariantList& params = {});

// Writes a row to ERR_LOG_GUI without a box: text, a line break and the code in
// parentheses, under the name strFName. While a transaction is open on the main
// connection the row waits for its end. A row that cannot be written goes to the
// program's warnings.
void GfncErrLogQuiet(const QString& strErrCode, const QString& strFName, const QString& text);

// Runs action once the transaction open on the main connection has ended (at
// once when none is open), after the log rows kept for that end: a box that
// reports a failure met inside a transaction is shown only after it.
void GfncWhenTransactionEnds(std::function<void()> action);

// Replaces the first occurrence of strFind in strText (exact comparison; an
// empty strFind is found at the start). -1, or 0 after a logged failure.
int GfncReplace(QString strText, QString strFind, QString strReplace, QString& strResult);
// Replaces every occurrence, searching again from the start after each
// replacement: strFind must be non-empty and must not occur in strReplace.
int GfncReplaceAll(QString strText, QString strFind, QString strReplace, QString& strResult);

// Null or unassigned -> the empty text; every other value unchanged.
QVariant GfncNz(const QVariant& value);

// Moves the keyboard focus as the listed virtual keys pressed together would:
// 9 (Tab) to the next control of the focused window, 16 and 9 (Shift+Tab) to the
// previous one. No key stroke is injected; other codes move nothing. A code
// outside 0-255 is a logged failure. -1, or 0 after a logged failure.
int GfncSendKeys(const QList<int>& keys);
