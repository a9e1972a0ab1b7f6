#pragma once
// A booking cut in the reservation book is, until it is pasted, nowhere but in
// the book's copy buffer: its frames are free. So that no end of the program
// loses it, it is written down on this machine's disk before the database lets
// its frames go (one file per user and database, platform/process/keptfile.h),
// and dropped from there when it is pasted, put back into its own frames, or
// the desk lets it go when the book closes (message 5021 answered Yes).
//
// - Every end of the program (終了, the session's signals, a box answered by
//   default) puts this desk's kept bookings back into their own frames while
//   the database is still open (ProgramEnd::addBeforeClose): all frames or
//   none, each claimed only while it is still free. A booking whose frames
//   were taken meanwhile stays on the disk.
// - The next start puts back what an ended desk left (a record whose owner's
//   lock is free) and names in one box what cannot go back (patient, day,
//   time, doctor or item): its frames taken, its patient booked on that day
//   again (one booking a day), or its patient deleted.
// - Such a booking stays kept until it is booked or let go: the book takes it
//   into its copy buffer at its next opening (a box names it), as a cut
//   booking waiting to be pasted; closing the book without pasting asks 5021.
//
// A kill at any moment neither loses nor repeats a booking: a record whose
// booking still stands in its frames (the cut did not commit, or a put-back
// did and the record was not yet dropped) is dropped without a change, and a
// paste is noted with the number it draws before its transaction, so that a
// record whose paste committed is dropped rather than put back a second time.

#include "reservation/booking.h"
#include "reservation/weekTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// One cut booking as kept.
struct RsvKeptCut {
    QString id;               // this record among the file's
    QString owner;            // the desk that keeps it (keptfile::ownerToken)
    // What names it.
    QString ptid;             // "XXXXXXXX" for a caller not yet registered
    QString name;             // the patient's or the caller's name
    QString drName;           // the doctor or item as the book showed it
    QString ymd;              // "yyyy/MM/dd"
    QString stime;            // "HH:mm", the first frame's start
    QString etime;            // "HH:mm", the last frame's end
    // Its frames as RESERV held them before the cut, in time order.
    QList<RsvFrameRow> frames;
    // The book's copy buffer entries of the booking (what a paste books).
    QList<RsvCellRec> cells;
    // A paste of it in hand: the number drawn for the pasted booking, its
    // doctor or item and day (0: no paste begun).
    qint32 pastedRsvId = 0;
    qint32 pastedDrId = 0;
    QString pastedYmd;
};

class RsvCutKeep {
public:
    // The file of this user's kept cut bookings for the database of gadoCn.
    static QString file();

    // Writes k down (a new id, this desk as its owner, frames the rows the
    // cut read) and has the end of the program put it back. -1 written; else
    // the message that says it could not be (5024). No box here: it runs
    // inside the cut's transaction.
    static int keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames);

    // Drops the record id (pasted, put back, let go). true when it is not
    // in the file any more.
    static bool drop(const QString& id);

    // Notes, before a paste's transaction, the number drawn for it.
    static bool notePaste(const QString& id, qint32 rsvid, qint32 drid, const QString& ymd);

    // Puts k back into its own frames in one transaction: every frame still
    // free (ptid Null or empty) or nothing. -1 back, or its booking stands
    // already (in its frames, or pasted under the noted number); 1 not put
    // back: a frame is taken, its patient has another booking that day under
    // one booking a day, or its patient was deleted; kBusy the database was
    // busy; 0 another failure (logged quietly, code 3460). Nothing is shown.
    static int putBack(const RsvKeptCut& k);

    // The end of the program: every booking this desk keeps, put back; those
    // put back dropped. Returns how many stay kept.
    static int putBackMine();

    // The book's opening: the first kept booking that no living desk holds
    // (this desk's own included), taken over by this desk. false: none.
    static bool takeWaiting(RsvKeptCut& out);

    // Every kept booking, as the file holds it now.
    static QList<RsvKeptCut> all();

    // The book's box naming the booking it took into its copy buffer (5023).
    static void tellTaken(const RsvKeptCut& k);

    // "ID 00000001　鈴木 花子" or "★ name" (a caller not yet registered).
    static QString who(const RsvKeptCut& k);
    // "2024/05/14 11:00～12:00　山田".
    static QString when(const RsvKeptCut& k);
};

// The start: the bookings that ended desks left cut are put back where their
// frames are free; the rest are named in one box (message 5022) and stay kept
// for the book. A kept file that could not be read is named (it was set aside
// whole). Returns how many stay kept.
int GfncPutBackKeptCuts();
