#pragma once
// A number is not a person: a patient's, doctor's or item's number can be freed
// by a deletion and given to someone else while a desk still shows the one it
// read. Whatever acts on such a number asks here, inside its transaction,
// whether the row under it is still the one the desk was shown.
// - A patient by the name the desk was shown, compared without the blanks
//   around it (the row has nothing that tells a person better). A name
//   corrected at another desk therefore refuses once too: the desk reads the
//   row again and can act on it then.
// - A doctor or item by its key (DOCTOR.drkey), which this program gives every
//   row it inserts and keeps through a rename: the same key is the same one
//   whatever it is called now, another key another one. Where the desk read no
//   key or the row has none (written by another program, or before the
//   database had the keys) by its name, as a patient.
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

// PATIENT ptid, shown as shownName.
Held patient(db::Connection& cn, const QString& ptid, const QString& shownName, bool lock);

// DOCTOR drid (a doctor or an item), shown as shownName with the key shownKey
// (empty: none read).
Held doctor(db::Connection& cn, qint32 drid, const QString& shownName, const QString& shownKey, bool lock);

// A new doctor's or item's key, unique to its row (DOCTOR.drkey): what every
// insert of a DOCTOR row writes.
QString newDoctorKey();

// The name as stored: Null read as empty.
QString storedName(const QVariant& v);

} // namespace identity
