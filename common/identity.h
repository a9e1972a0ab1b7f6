#pragma once
// A number is not a person: a patient's, doctor's or item's number can be freed
// by a deletion and given to someone else while a desk still shows the one it
// read. Whatever acts on such a number asks here, inside its transaction,
// whether the row under it is still the one the desk was shown.
// - Each by the key of its row (PATIENT.ptkey, DOCTOR.drkey), which this
//   program gives every row it inserts and keeps through every update: the
//   same key is the same one whatever it is called now (a corrected name is
//   the same person), another key another one.
// - Where the desk read no key or the row has none (written by another
//   program) by the name the desk was shown, compared without the blanks
//   around it; an empty name, stored or shown, tells nobody and matches
//   nothing (Other). A name corrected at another desk on such a row refuses
//   once: the desk reads the row again and can act on it then.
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

// The name as stored: Null read as empty.
QString storedName(const QVariant& v);

} // namespace identity
