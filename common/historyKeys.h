#pragma once
// Which outgoing list entry (OT_LIST) a send-history row (RC_LOG.entkey)
// records, named as a desk's claim on the entry (MAIL_CLAIM.entkey) names it;
// and the upgrade step that gives the rows written before the history had the
// key theirs, where the entry can be told.

#include "platform/db/connection.h"

#include <QString>
#include <QVariantList>

// The name of an entry from its key columns as read, in this order: recid,
// rcid, type, ptid, oymd, tymd, Stime, Msgid. Each value gives its length and
// its text, a Null "-" (so that Null stays apart from the empty text).
QString GfncEntryKey(const QVariantList& keyValues);

// The upgrade step (db::UpgradeStep) for history rows without their entry's
// key: a row gets the key of the entry it records when that entry can be told
// from the row's own columns and no other row or entry could be meant.
// - The entry was attempted (Status 3, type 1 or 3) for the row's patient,
//   and its lastdail is the row's hdate: the moment of an attempt is written
//   to both.
// - Or the entry has no lastdail and the row has ope 99 on the entry's day: a
//   day's unsent entry recorded before lastdail was written for it.
// A row that more than one entry could be, an entry that more than one row
// could record (rows of one patient and moment alike), and an entry whose key
// another row holds already keep no key. Only a database of this system (its
// settings, patients, history and entries there, the history with its key
// column) is looked at. Returns the rows given (with dryRun: to be given) a
// key; a second run finds none. Throws db::Error.
int GfncKeyOldHistoryRows(db::Connection& cn, bool dryRun);
