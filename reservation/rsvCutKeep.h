#pragma once
// A booking cut in the reservation book is, until it is pasted, out of its
// frames: they are free. What the cut takes out of the book is held in the
// database itself: the cut's own transaction writes the booking's whole record
// into RSV_CUT (its patient's number, name and key, its doctor's or item's
// number, name and key, its day, times and place, every column its frames
// held, the book's buffer entries, the desk that holds it), and the
// transaction that pastes it, puts it back into its frames or lets it go
// deletes that row. A booking is in the book or held, never both, never
// neither: no damage to a file on this machine and no kill at any moment can
// lose it.
//
// Who holds a record (RSV_CUT.owner) is told by a lock its living owner
// holds, never by a process id, which the system gives to another program once
// its owner has ended:
// - PostgreSQL: a session-level advisory lock of the desk's own connection
//   (a random 62-bit key, "pg:<key>"), let go by the server when the session
//   ends in any way (an orderly end, a kill, a lost machine once the server
//   sees the connection gone, the server's restart, a session ended from
//   another one). A desk whose session was lost while it runs opens it again
//   and takes the same key again: before its next action on the database and,
//   while it holds a booking, within a third of the lease. Where the server
//   still holds the lost session (a connection cut half-open, which the
//   server sees gone only later), the desk draws a new key and its records
//   follow it; they stay its own all along. Its mark (RSV_DESK: the server's
//   time when it last took or checked its lock) tells other desks it runs
//   meanwhile: an owner whose lock is free counts as gone only once its mark
//   is older than the lease (a minute, counted from the server's start when
//   that came later). A desk that ends in order drops its mark as it lets
//   its lock go, so that what it could not put back is free at once; one that
//   was killed leaves its bookings to the next start or book after the lease
//   (a start within it names them and the time they return, and puts them
//   back then while it runs); to a start on its own machine at once (each
//   process notes its keys beside its process lock in the kept folder),
//   whatever the server still holds of its session. A desk whose lock the
//   server holds runs while its mark is within the lease or while the server
//   heard from its session within the lease (by the server's own view of the
//   session: at work on a statement now, or done with its last one within the
//   lease): a desk inside a statement longer than the lease renews its mark
//   only after it. One whose lock the server still holds while neither is so
//   has lost its link without a close: the server ends such a session within
//   a minute (every session is opened with keep-alives,
//   platform/db/pglink.h), and a start names its bookings with that time
//   meanwhile. (The server shows a session's state to its own role only, and
//   to roles allowed to read every session's: for a desk of another role,
//   the mark alone tells.)
// - SQLite: a lock on one byte of the database file itself ("db:<byte>", see
//   keptfile::fileOwnerToken), let go by the system when the process ends.
//   It needs nothing beside the file: every process of any user that opens
//   the database sees it, whatever becomes of the folders beside it, and it
//   stays with the file when the file is moved or renamed. (Desks of an
//   earlier build locked a file in "<database>.desks/", "fs:<token>": still
//   told alive by it.)
// Where no lock can be taken, nothing is cut (message 5024): a record held
// without one would be taken by any other desk.
// A record whose owner is gone is taken over (a conditional update of the
// owner) by the first start, book or paste that finds it; a record a living
// desk holds is never taken from it. Should a desk's lock and mark both lapse
// (its server out of its reach longer than the lease) and another desk take
// its record over meanwhile, the first desk is told where its booking is now
// at its paste or at the closing of its book, and drops its copy only where
// the booking stands elsewhere:
// - held by a living desk (5034), or by a desk that is not connected now,
//   whose lease ends at the time named (5042; 5044 at the closing): kept in
//   the buffer, and pasted once the lease has passed;
// - put back into its frames (5026) or pasted at another desk, where (5040):
//   dropped;
// - let go at another desk, which answered Yes to 5021 (5041, naming the
//   desk and the time): neither in the book nor held, so the buffer keeps it
//   as a copy for the desk to book again if it wants.
// The transaction that removes a record notes how and where it went
// (RSV_CUT_GONE), which is what these boxes read. An end, a paste or a let-go
// opens a connection lost in an outage again before it gives up on a held
// booking, and says so by a fixed text where it cannot (the catalogue is out
// of reach with the database).
//
// - Every end of the program (終了, the session's signals, a box answered by
//   default) puts this desk's held bookings back into their own frames while
//   the database is still open (ProgramEnd::addBeforeClose): all frames or
//   none, each claimed only while it is still free. One whose frames were
//   taken meanwhile stays held.
// - Every start puts back what ended desks left held and names in one box
//   what cannot go back (patient, day, time, doctor or item): its frames
//   taken, its patient booked on that day again (one booking a day), its
//   patient or its doctor or item deleted or no longer the one it was cut
//   from. A busy database is told as busy (message 34); such bookings stay
//   held and are tried again.
// - Such a booking stays held until it is booked or let go: the book takes it
//   into its copy buffer at its next opening (a box names it), as a cut
//   booking waiting to be pasted; closing the book without pasting asks 5021.
// - A paste of it books what the put-back would: the patient (unless a
//   caller) still the one it was cut from, the doctor or item under its
//   number the one the book shows, and its record still held by this desk;
//   else it is refused and stays held (5025, 4972), or found standing already
//   (5026). A patient whose name was corrected at another desk is the same
//   person by her key (PATIENT.ptkey) and is pasted and put back as she is
//   now; where the patient's row or the record has no key she is told by her
//   name, and the refusal names who holds the number now (5029): the desk's
//   next paste, confirmed with that name, books her.
//
// A kept booking goes back only to what it was cut from: the patient and the
// doctor or item are told by the keys and names stored with the record (read
// in the cut's transaction), not by their numbers, which a deletion and a new
// registration, or a settings save, give to another.
//
// Earlier versions kept the record in a file on the desk's disk (one per user
// and database, platform/process/keptfile.h) with a mark in RSV_CUT holding
// only its id and time, or, earlier still, without a mark. The start moves
// such a file's records into the database: a record whose mark is there gets
// its record with it; one marked whose mark is gone stands in the book already
// and is dropped; one without a mark gets a row as an earlier version's
// record, which goes back only where its frames do not hold it whole already
// and whose noted paste is not found. A damaged file is set aside and named;
// a mark whose record no file on this machine gives is named by the time it
// was cut, once, and kept for the start of the machine that has the file.

#include "reservation/booking.h"
#include "reservation/weekTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// One cut booking as kept.
struct RsvKeptCut {
    QString id;               // this record among the held ones (RSV_CUT.keepid)
    QString owner;            // the desk that holds it (see above)
    // What names it.
    QString ptid;             // "XXXXXXXX" for a caller not yet registered
    QString name;             // the caller's name; the patient's as stored at the cut
    QString ptKey;            // the patient's key (PATIENT.ptkey) as stored at the cut;
                              // empty when she had none or the database has none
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
    // false: a record of an earlier version that had no mark (see above).
    bool marked = false;
    // Records of an earlier version: a paste of it noted before its
    // transaction, by the number drawn, its doctor or item and day (0: none).
    qint32 pastedRsvId = 0;
    qint32 pastedDrId = 0;
    QString pastedYmd;
};

// A paste of a kept booking refused inside its transaction (nothing changed):
// - its record is gone: the booking stands in the database already (put
//   back, or pasted at another desk) (message 5026);
inline constexpr int kRsvKeptStands = -11;
// - its record is held by another desk, which took it over as left by an
//   ended one: it waits to be pasted there (message 5034);
inline constexpr int kRsvKeptElsewhere = -14;
// - its record is gone, pasted at another desk (message 5040);
inline constexpr int kRsvKeptPasted = -21;
// - its record is gone, let go at another desk (message 5041);
inline constexpr int kRsvKeptLetGo = -22;
// - its record is held by another desk that is not connected now, within
//   its lease (message 5042);
inline constexpr int kRsvKeptAway = -23;
// - its record is gone, and nothing tells how (an older build removed it,
//   or its note has been cleared) (message 5045).
inline constexpr int kRsvKeptGone = -24;

// Where a held booking is now, as a desk that shows it cut is told.
struct RsvKeptWhere {
    enum Kind {
        Held,         // held by this desk, or left by an ended one: this desk may paste it
        InBook,       // put back into its own frames
        Pasted,       // pasted at another desk (place)
        LetGo,        // let go at another desk (desk, at)
        Elsewhere,    // held by another living desk
        Away,         // held by a desk not connected now, whose lease ends at at
        Gone,         // not held, and nothing tells where it went
        Unreachable,  // the database cannot be reached
    };
    Kind kind = Gone;
    QString at;     // LetGo: "yyyy/MM/dd HH:mm:ss"; Away: "HH:mm:ss", the lease's end
    QString desk;   // LetGo: the machine that let it go
    QString place;  // InBook, Pasted: "2024/05/14 14:00～15:00　山田"
};

// What a desk does with its copy of a held booking after a box of where it is.
enum class RsvKeptCopy {
    Keep,    // still held for this desk (or to be, once a lease has passed)
    Drop,    // it stands elsewhere: in the book, or held by a living desk
    AsCopy,  // it is nowhere: the buffer keeps it as a copy
};
// - its patient's number now names another, or (without keys) the patient's
//   name changed (messages 5025, 5029);
inline constexpr int kRsvKeptOtherPatient = -12;
// - the doctor or item booked holds another name than the book shows: the
//   one shown is gone (message 4972, as for one removed).
inline constexpr int kRsvKeptOtherDoctor = -13;

class RsvCutKeep {
public:
    // The file in which an earlier version kept this user's cut bookings for
    // the database of gadoCn (read once by the start, see above).
    static QString file();

    // Inside the cut's transaction, once the frames are cleared: holds k (a
    // new id, this desk as its owner, frames the rows the cut read, the names
    // and keys of its patient and of its doctor or item as stored) as a row of
    // RSV_CUT, and has the end of the program put it back. -1 held; else the
    // message that says it could not be (5024: no database, or no lock of
    // this desk can be taken, see above). No box here.
    // Throws db::Error (the record not written or the names not read).
    static int keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames);

    // The desk no longer holds the record id (its change committed, or the
    // cut rolled back): the end has nothing of it to put back.
    static void drop(const QString& id);

    // Inside the transaction of a change of the held record id: the record
    // goes with it. false: it was not there. Throws db::Error.
    static bool unmark(db::Connection& cn, const QString& id);

    // Inside the transaction of a paste of the held record id, its frames
    // claimed: -1 it is pasted as itself, its record deleted (one left by a
    // desk that has ended is this desk's to paste); else kRsvKeptStands,
    // kRsvKeptPasted, kRsvKeptLetGo, kRsvKeptGone, kRsvKeptElsewhere,
    // kRsvKeptAway, kRsvKeptOtherPatient or kRsvKeptOtherDoctor, for the
    // booking to be rolled back. clip is the buffer's first entry (its patient
    // number and name as the desk was asked about them); drid, drName and
    // drKey the doctor or item booked as the book shows it (its key read with
    // the name, empty: none); ymd and stime the day and start pasted on, noted
    // for a desk that still shows the booking cut. Throws db::Error.
    static int pasteAsItself(db::Connection& cn, const QString& id, const RsvCellRec& clip, qint32 drid,
                             const QString& drName, const QString& drKey, const QString& ymd = {},
                             const QString& stime = {});

    // The box of a paste refused by pasteAsItself (after its transaction),
    // naming the booking; for kRsvKeptOtherDoctor the doctor or item by the
    // word of the basis ("担当" or the item word) and the name the book shows.
    // For kRsvKeptOtherPatient it names who holds the number now; where that
    // may be the same person under a corrected name (no key tells), the held
    // record id and clip take her name as now, so that the desk's next paste,
    // confirmed with it, books her. true when clip was changed so.
    static bool tellPasteRefused(int refusal, RsvCellRec& clip, const QString& drWord, const QString& drName,
                                 const QString& id = {});
    // What the desk does with its copy after a paste refused so.
    static RsvKeptCopy copyAfter(int refusal);
    // A paste of the held record id refused for a reason of its own (one
    // booking a day, a frame taken, a busy database): -1 when the record is
    // still this desk's (or the database cannot tell); else where it went, as
    // the refusal pasteAsItself gives, for tellPasteRefused to name.
    static int refusalIfMoved(const QString& id);

    // Where the held record id is now (see above), the connection opened
    // again where it was lost.
    static RsvKeptWhere where(const QString& id);
    // The closing of the book with the held record id in its buffer: true
    // when it is this desk's to let go (or nothing tells where it went), for
    // the book to ask 5021. Else the box that names where it is (none where
    // it stands elsewhere) has been shown, and the book closes: the record
    // stays as it is.
    static bool askLetGo(const QString& id, const RsvCellRec& clip);
    // A paste of a held booking that found the database out of reach (a
    // fixed text naming it).
    static void tellUnreachable(const RsvCellRec& clip);

    // The desk lets the held record id go (5021 answered Yes, its patient
    // deleted): its record is deleted in a transaction of its own (the
    // connection opened again where it was lost), noted as let go here, where
    // this desk holds it or its holder has ended.
    static void letGo(const QString& id);

    // Puts k back into its own frames in one transaction, its record deleted
    // with it: every frame still free (ptid Null or empty) or nothing; a
    // cancelled booking on a day closed meanwhile gets the history row the
    // closing writes. -1 back, or its booking stands already (its record is
    // gone or held by another desk; for a record of an earlier version: its
    // frames hold it whole, or its noted paste stands); 1 not put back: a
    // frame is taken, its patient has another booking that day under one
    // booking a day, its patient or its doctor or item is gone or another,
    // or (an earlier version's record) its noted paste is not found; kBusy
    // the database was busy; 0 another failure (logged quietly, code 3460).
    // Nothing is shown, but for kCommitUnknown: the commit's answer was lost
    // and could not be read back, and the desk is told to look at it (held
    // still: put back again, its record found gone gives -1).
    static int putBack(const RsvKeptCut& k);

    // The end of the program: every booking this desk holds, put back, the
    // connection opened again where it was lost; on PostgreSQL the desk's mark
    // dropped, so that what stays held is free once its session ends. Returns
    // how many stay held.
    static int putBackMine();

    // The book's opening: the first held booking that no living desk holds
    // (this desk's own included) and the book does not hold, taken over by
    // this desk. false: none.
    static bool takeWaiting(RsvKeptCut& out);

    // Every held booking, as the database holds it now, in the order of day
    // and time.
    static QList<RsvKeptCut> all();

    // The book's box naming the booking it took into its copy buffer (5023).
    static void tellTaken(const RsvKeptCut& k);

    // "ID 00000001　鈴木 花子" or "★ name" (a caller not yet registered;
    // "★ 新規患者" when no name was typed), the name on one line
    // (text::asOneLine), as every box names a booking's patient.
    static QString who(const RsvKeptCut& k);
    static QString who(const QString& ptid, const QString& name);
    // "2024/05/14 11:00～12:00　山田", the doctor's name on one line.
    static QString when(const RsvKeptCut& k);

    // This desk's name as an owner of held records, its lock taken (see
    // above). Throws db::Error.
    static QString owner(db::Connection& cn);
    // Whether the desk named owner still runs (its lock is held, or on
    // PostgreSQL its mark is within the lease; see above). This desk is
    // alive. Throws db::Error.
    static bool ownerAlive(db::Connection& cn, const QString& owner);
    // The connection opened again where it was lost, and on PostgreSQL this
    // desk's lock checked, taken again after a lost session (its records
    // following a new key where the server still holds the old session), and
    // its mark renewed. Runs by itself while the desk holds a booking; an
    // action on a held booking calls it first. false: the database cannot be
    // reached. Never throws.
    static bool renew();
};

// The start: an earlier version's kept file moved into the database; the
// bookings that ended desks left held are put back where their frames are
// free; the rest are named in one box (message 5022) and stay held for the
// book. Those of desks not connected now whose lease has not passed are named
// with the time it ends (message 5043), and put back then while the program
// runs. A busy database is told once (message 34) and leaves the rest held as
// they are. A damaged file of an earlier version is named in a box with every
// record still readable in it. Returns how many stay held.
int GfncPutBackKeptCuts();
