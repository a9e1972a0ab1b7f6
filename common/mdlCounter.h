#pragma once
// Numbers handed out by the program: the list-entry counter of OT_ID and the
// patient numbers of automatic numbering.

#include "common/mdlDB.h"

#include <QString>

// Draws the next outgoing-list entry id (1 to 2147483647; after 2147483647 the
// counter starts again at 1) with one atomic statement on gadoCn, creating the
// counter row when OT_ID is empty. Inside the caller's transaction the drawn
// value stays locked until the caller ends it. -1 on failure (logged).
int GfncGetRecID();

// The next free patient number as eight digits into strPtid (emptied first):
// one above the highest number in use, passing over the reserved ids of the
// settings (dronlyid, adminonlyid: their first eight characters), and below
// the top of the range when the numbers above are used up. A number counts as
// in use while a patient holds it or while any RESERV or PT_RSV_HST row still
// carries it (8-digit numbers only), so a deleted patient's number never
// passes to a new patient. The settings are read on gadoCn, the numbers in use
// on cn. -1 when strPtid holds the number; 0 on a failure (logged).
int GfncGetMaxPtid(QString& strPtid, ConnectionPtr& cn);

// The highest free number below the top of the range (99999999), as above,
// read on gadoCn; 0 when none is left or on a failure (both logged). The
// reserved ids must be numbers.
int GfncGetPtID(const QString& strDrOnlyId, const QString& strAdminOnlyId);
