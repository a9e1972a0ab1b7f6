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
//   again (one booking a day), its patient or its doctor or item deleted or
//   no longer the one it was cut from. A busy database is told as busy
//   (message 34); such bookings stay kept and are tried again.
// - Such a booking stays kept until it is booked or let go: the book takes it
//   into its copy buffer at its next opening (a box names it), as a cut
//   booking waiting to be pasted; closing the book without pasting asks 5021.
// - A paste of it books what the put-back would: the patient (unless a
//   caller) still under its number with the name the desk was asked about,
//   the doctor or item under its number with the name the book shows, and
//   its mark still there; else it is refused and stays kept (5025, 4972), or
//   found standing already (5026).
//
// The mark in the database is the one truth of whether a booking is out of
// its frames: the book offers only a record whose mark is there, and the
// transaction that pastes it, puts it back or lets it go deletes the mark or
// finds it gone and does nothing. A record the disk could not drop after such
// a change (a full disk, a folder that cannot be written) is therefore never
// offered or put back again, and the next start drops it.
//
// A kept file that cannot be read, or cannot be written while it holds
// bookings, or is damaged, is told (at the start, at the book's opening and
// on its 20-second tick), naming every booking still readable in it and every
// booking this desk holds cut. A damaged file is set aside whole, and its
// records that are still whole stay kept in a new file
// (platform/process/keptfile.h, keepWhole); a file set aside at an end, where
// nobody is asked anything, is told at the next start.
//
// The desk keeps its own copy of every record it holds (cut or taken): a
// record the file lost while the desk holds it (the file damaged, emptied or
// removed) is written again from that copy at the next read or change of the
// file (the 20-second tick at the latest), and the end puts it back from that
// copy when the file cannot be read at all. While the desk holds records the
// file is watched, so that a lost record is written again as soon as the
// desk's event loop runs; only a kill in that moment leaves the booking's mark
// without its record, and then nothing can name it.
//
// A kept booking goes back only to what it was cut from: the patient and the
// doctor or item are told by the names stored with the record (read in the
// cut's transaction), not by their numbers, which a deletion and a new
// registration, or a settings save, give to another.
//
// A kill at any moment neither loses nor repeats a booking. The cut writes a
// mark (a row of RSV_CUT keyed by the record's id) in its own transaction,
// and the transaction that pastes the booking, puts it back or lets it go
// deletes it. A record whose mark is there is a booking out of its frames; a
// record without its mark was written for a change that never committed (the
// cut) or that did (the paste, the put-back, the let-go), and in either case
// the booking is where the database holds it: the record is dropped without
// a change. No number tells it, so a pasted booking that another desk moved
// since is still known as pasted.
//
// Records written by an earlier version have no mark. The start reads them
// as before, by the frames: a booking stands only where its frames hold every
// column the cut cleared as the record holds it (a caller's name and
// telephone included); a paste noted with its number stands under that
// number. One that stands is dropped; one whose noted paste is not found
// (it may have been moved since) is kept and named rather than put back;
// the rest get their mark and go on as records of this version.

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
    QString name;             // the caller's name; the patient's as stored at the cut
    QString drName;           // the doctor's or item's name as stored at the cut
                              // (as the book showed it, in an earlier version's record)
    QString drKey;            // and its key (DOCTOR.drkey); empty when it had none
                              // or in an earlier version's record (told by the name)
    QString ymd;              // "yyyy/MM/dd"
    QString stime;            // "HH:mm", the first frame's start
    QString etime;            // "HH:mm", the last frame's end
    // Its frames as RESERV held them before the cut, in time order.
    QList<RsvFrameRow> frames;
    // The book's copy buffer entries of the booking (what a paste books).
    QList<RsvCellRec> cells;
    // Its mark in the database was written with it (see above); false for a
    // record of an earlier version until the start gives it one.
    bool marked = false;
    // Records of an earlier version: a paste of it noted before its
    // transaction, by the number drawn, its doctor or item and day (0: none).
    qint32 pastedRsvId = 0;
    qint32 pastedDrId = 0;
    QString pastedYmd;
};

// A paste of a kept booking refused inside its transaction (nothing changed):
// - its mark is gone: the booking stands in the database already (put back,
//   or pasted at another desk) (message 5026);
inline constexpr int kRsvKeptStands = -11;
// - its patient's number now names another, or the patient's name changed
//   (message 5025);
inline constexpr int kRsvKeptOtherPatient = -12;
// - the doctor or item booked holds another name than the book shows: the
//   one shown is gone (message 4972, as for one removed).
inline constexpr int kRsvKeptOtherDoctor = -13;

class RsvCutKeep {
public:
    // The file of this user's kept cut bookings for the database of gadoCn.
    static QString file();

    // Inside the cut's transaction, once the frames are cleared: writes k
    // down (a new id, this desk as its owner, frames the rows the cut read,
    // the names of its patient and of its doctor or item as stored), its mark
    // in the database first, and has the end of the program put it back. -1
    // written; else the message that says it could not be (5024). No box
    // here. Throws db::Error (the mark or the names not written or read).
    static int keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames);

    // Drops the record id from the disk (its change committed). true when it
    // is not in the file any more.
    static bool drop(const QString& id);

    // Inside the transaction of a paste of the kept record id: its mark goes
    // with the paste. false: it was not there. Throws db::Error.
    static bool unmark(db::Connection& cn, const QString& id);

    // Inside the transaction of a paste of the kept record id, its frames
    // claimed: -1 it is pasted as itself, its mark deleted (unmark); else
    // kRsvKeptStands, kRsvKeptOtherPatient or kRsvKeptOtherDoctor, for the
    // booking to be rolled back. clip is the buffer's first entry (its patient
    // number and name as the desk was asked about them); drid, drName and
    // drKey the doctor or item booked as the book shows it (its key read with
    // the name, empty: none). Throws db::Error.
    static int pasteAsItself(db::Connection& cn, const QString& id, const RsvCellRec& clip, qint32 drid,
                             const QString& drName, const QString& drKey);

    // The box of a paste refused by pasteAsItself (after its transaction),
    // naming the booking; for kRsvKeptOtherDoctor the doctor or item by the
    // word of the basis ("担当" or the item word) and the name the book shows.
    static void tellPasteRefused(int refusal, const RsvCellRec& clip, const QString& drWord,
                                 const QString& drName);

    // The desk lets the kept record id go (5021 answered Yes, its patient
    // deleted): its mark is deleted in a transaction of its own, then the
    // record leaves the disk, also when the mark could not be deleted (the
    // desk let it go; a mark without its record is never read).
    static void letGo(const QString& id);

    // Puts k back into its own frames in one transaction: every frame still
    // free (ptid Null or empty) or nothing; a cancelled booking on a day
    // closed meanwhile gets the history row the closing writes. -1 back, or
    // its booking stands already (its mark is gone; for a record of an
    // earlier version: its frames hold it whole, or its noted paste stands);
    // 1 not put back: a frame is taken, its patient has another booking that
    // day under one booking a day, its patient or its doctor or item is gone
    // or holds another name, or (an earlier version's record) its noted paste
    // is not found; kBusy the database was busy; 0 another failure (logged
    // quietly, code 3460). Nothing is shown.
    static int putBack(const RsvKeptCut& k);

    // The end of the program: every booking this desk keeps, put back; those
    // put back dropped. Returns how many stay kept.
    static int putBackMine();

    // The book's opening: the first kept booking with its mark that no living
    // desk holds (this desk's own included), taken over by this desk. false:
    // none. A record without its mark waits for the next start. A record
    // whose mark the database no longer holds stands there already: it is
    // dropped, never offered.
    static bool takeWaiting(RsvKeptCut& out);

    // While the book is open: the kept file read as it stands (a damaged one
    // set aside, its whole records kept) and told when it was set aside,
    // cannot be read, or could not be written while it holds bookings; a
    // lasting trouble once.
    static void watch();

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
// frames are free, also when the file cannot be written (their marks decide);
// the rest are named in one box (message 5022) and stay kept for the book. A
// busy database is told once (message 34) and leaves the rest kept as they
// are. A damaged kept file, this start's or one an earlier run set aside
// untold, is named in a box with every record still readable in it (its whole
// records stay kept); a file that cannot be opened is told (5027) and left as
// it is; one that cannot be written while bookings stay kept in it is told
// naming them (5028). Returns how many stay kept.
int GfncPutBackKeptCuts();
