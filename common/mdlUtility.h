#pragma once
// Shared helpers of the module mdlUtility. For "general values" (QVariant:
// unassigned, Null or a value) see common/mdlCOM.h.

#include "common/mdlDB.h"

#include <QString>
#include <QVariant>
#include <QtCore/qnamespace.h>

class QComboBox;

// One row of the message catalogue ERR_MSG.
struct ErrMsgRec {
    qint16 Msgid = 0;
    QString msgstr;
    qint16 Buttons = 0;
    bool operator==(const ErrMsgRec&) const = default;
};

// Reads catalogue row intMsgNo into rec: -1 found (rec emptied, then filled; a
// Null column leaves its field empty), 1 no such row (rec untouched), 0 failure
// (logged; busy: message 34 shown).
int GfncGetErrMsg(int intMsgNo, ErrMsgRec& rec, ConnectionPtr& cn);

// Null or unassigned -> def; every other value (the empty text too) unchanged.
QVariant GfncNzDef(const QVariant& value, const QVariant& def);
// The empty text or unassigned -> def; Null stays Null; anything else unchanged.
QVariant GfncEmptyDef(const QVariant& value, const QVariant& def);

// Fills the combo box with the doctors (or items) in display order, the
// all-doctors row 9999 included where DOCTOR has it: text drname, item data
// drid, and under kDrComboKeyRole the key read with the name (DOCTOR.drkey;
// empty where the row has none); the first entry is selected as soon as it
// is added. Reads on gadoCn. Throws db::Error when the doctors cannot be read
// (the caller logs it).
inline constexpr int kDrComboKeyRole = Qt::UserRole + 1;
void GfncSetDrCombo(QComboBox* cbo);
// Selects the first entry whose item data equals lngData; none: no change.
void GfncSetCboItemData(QComboBox* cbo, qint32 lngData);

// Age in whole years on Clock::today() of a birth date (a QDate, or a stored
// text as GfncStoredDate reads it); 0 for Null or unassigned. A 29 February
// birthday counts from 1 March in common years. Throws std::invalid_argument
// for a value that is no date (the caller logs it).
int GfncCalcAge(const QVariant& birthDate);

// Null -> Null; else the value's text with every occurrence of strFind
// (non-empty) replaced in one left-to-right pass.
QVariant GfncReplaceStr(const QVariant& value, const QString& strFind, const QString& strReplace);

// Keeps only blanks (U+0020, U+3000) and half-width katakana U+FF66 to U+FF9F.
QString GfncHalfKanaOnly(const QString& strText);

// " WHERE cond" for an empty clause, else "clause And cond".
QString GfncAddWhere(const QString& strWhere, const QString& strCond);

// Counts a recordset's rows by walking it only when it cannot report its own
// record count. Our recordsets always know it: the count stays 0 and the caller
// takes rs->recordCount(). -1, or 0 after a logged failure (no recordset).
int GfncGetRstCount(const RecordsetPtr& rs, qint32& lngCount);
