#pragma once
// A number is not a person: a patient's, doctor's or item's number can be freed
// by a deletion and given to someone else while a desk still shows the one it
// read. Whatever acts on such a number asks here, inside its transaction,
// whether the row under it is still the one the desk was shown.
// - Each by the key of its row (PATIENT.ptkey, DOCTOR.drkey), which this
//   program gives every row it inserts and keeps through every update: the
//   same key is the same one whatever it is called now (a corrected name is
//   the same person, a nameless one too), another key another one.
// - A row another program wrote without a key gets one as it is written,
//   from the database itself (common/keyTriggers.h), so what a desk read
//   holds a key and no reader looks for keyless rows. A row without the key
//   the desk read is someone else, whatever its name: another program
//   replaced it.
// - Only where the desk read no key (a database without the key column) is
//   the name the desk was shown compared, without the blanks around it; an
//   empty name, stored or shown, tells nobody and matches nothing (Other).
//
// With lock the row is taken against a change at another desk for the rest of
// the transaction: a patient's row is written (a deletion at another desk
// waits, or this transaction waits for it and, on PostgreSQL, gets a
// serialization conflict: busy), a doctor's or item's row read under a shared
// lock on PostgreSQL (SQLite's write transaction holds the database already).
// Every function throws db::Error.

#include "platform/db/connection.h"

#include <QString>

namespace identity {

enum class Held {
    Same,   // the number holds the one shown
    Gone,   // no row under the number
    Other,  // the row holds another name: another person, or a name changed
};

// PATIENT ptid, shown as shownName with the key shownKey (empty: none read).
Held patient(db::Connection& cn, const QString& ptid, const QString& shownName, const QString& shownKey, bool lock);

// DOCTOR drid (a doctor or an item), shown as shownName with the key shownKey
// (empty: none read).
Held doctor(db::Connection& cn, qint32 drid, const QString& shownName, const QString& shownKey, bool lock);

// A new doctor's or item's key, unique to its row (DOCTOR.drkey): what every
// insert of a DOCTOR row writes.
QString newDoctorKey();

// A new patient's key, unique to her row (PATIENT.ptkey): what every insert of
// a PATIENT row writes.
QString newPatientKey();

// Gives every PATIENT and DOCTOR row without a key (Null, or nothing but
// blanks by the one rule of common/blanks.h) one of its own, all of a table in
// one statement whatever their number, each row only while it has none, so
// that two desks starting at once agree on the one stored first. After many
// rows at once PostgreSQL's statistics of the table are taken again, so that
// its lookups stay as quick as before. Only the start's upgrade calls it: the
// rows written keyless before the database keyed rows as they are written
// (common/keyTriggers.h). With dryRun nothing is written. Returns the rows
// keyed (or, dry, lacking a key). Throws db::Error.
int giveKeys(db::Connection& cn, bool dryRun = false);

// The SQL expression of a new key made by the database as it writes a row:
// random like newPatientKey's.
QString newKeySql(const db::Connection& cn);

// The name as stored: Null read as empty.
QString storedName(const QVariant& v);

} // namespace identity
