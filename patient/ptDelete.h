#pragma once
// Deleting a patient: the outside telephone system's busy test, the questions,
// the list of the bookings that the deletion cancels, the release of the
// patient's coming frames and the deletion of the visit history and the patient
// row. The patient list's delete button runs it.
//
// Every question is asked before the transaction begins; the list, the release
// and the deletions run in one short transaction on the main connection, and
// the list is previewed after the commit. No lock is held while a message or
// the preview is on screen, so other desks can book meanwhile.
//
// Two desks deleting the same patient: the one that comes second, before its
// questions or after them, is told that the patient is gone, writes nothing
// and is shown no list; the list is shown only when this deletion released
// frames.
//
// Frames that start at or before the present minute keep the deleted number.

#include "common/mdlDB.h"
#include "platform/report/data.h"

#include <QDateTime>
#include <QString>

class QWidget;

namespace ptdelete {

enum class Result {
    Nothing,   // no patient number given
    LineBusy,  // the outside system's line is busy: message 56 shown, nothing changed
    Declined,  // the user said No to message 15 or 22; nothing changed
    Deleted,   // committed
    Gone,      // another desk deleted the patient meanwhile: said so (message 4771), nothing changed
    NotShown,  // the number holds another name than the list showed: another patient took it, or the
               // name was corrected (message 4975), nothing changed
    Failed,    // rolled back; the cause was logged
    Busy,      // rolled back; the database was busy (message 34 shown)
    // the commit's answer was lost and could not be read back: deleted or
    // not, the desk has been told to look; the list of the bookings it
    // released is shown as after a deletion, for the desk to keep
    Unconfirmed,
};

// The list of the patient's bookings that start after `now` (their first
// frames, read as common/bookingFrames.h reads them: the outside system's
// bookings without a number or with startf Null too, each once), in time order: "yyyy年mm月dd日 hh:mm", chart number, kanji name and
// telephone. Throws db::Error.
report::ReportData fncCancelledList(db::Connection& cn, const QString& ptid, const QDateTime& now);

// The whole deletion of the patient the list shows as ptid with the name
// shownName and the key shownKey (PATIENT.ptkey read with it; empty: none). atrsvf is SYS_OPE.Atrsvf of the caller's settings copy (1: test
// the outside system's line first). The list is previewed over parent.
//
// A number is not a person: the question about coming bookings (22) is asked
// only of the patient shown, and the deletion's transaction deletes and
// releases only while the number still holds that patient (common/identity.h);
// otherwise NotShown, with nothing changed. After Deleted, Gone and NotShown
// the caller shows its list again.
Result PfncDeletePatient(const QString& ptid, const QString& shownName, const QString& shownKey, int atrsvf,
                         QWidget* parent = nullptr);

} // namespace ptdelete
