#pragma once
// Numbers handed out by the program: the list-entry counter of OT_ID and the
// patient numbers of automatic numbering.

#include "common/mdlDB.h"

#include <QSet>
#include <QString>

// Draws the next outgoing-list entry id (1 to 2147483647; after 2147483647 the
// counter starts again at 1) with one atomic statement on gadoCn, creating the
// counter row when OT_ID is empty. Inside the caller's transaction the drawn
// value stays locked until the caller ends it. -1 on failure (logged).
int GfncGetRecID();

// Takes the lock of the patient numbers (the one row of PT_ID) on cn for its
// open transaction, waiting while another desk holds it. Every transaction
// that draws a new patient number or inserts a new patient takes it before it
// reads which numbers are in use, and keeps it until it ends, so that the
// numbers it reads are the numbers stored: two desks never draw, or store, one
// number twice. Only those take it: a save of a patient already stored never
// waits for it (a long import holds it to its end). Outside a transaction it
// does nothing. Throws db::Error (the lock row missing included; busy after
// the busy time-out); on PostgreSQL the transaction reads committed data (a
// REPEATABLE READ transaction fails as busy when another desk stored a number
// since it began).
void GfncLockPtid(db::Connection& cn);

// The next free patient number as eight digits into strPtid (emptied first):
// one above the highest number in use, passing over the reserved ids of the
// settings (dronlyid, adminonlyid: their first eight characters), and below
// the top of the range when the numbers above are used up. A number counts as
// in use while a patient holds it or while any row of RESERV, PT_RSV_HST,
// OT_LIST or RC_LOG still carries it (8-digit numbers only), so a deleted
// patient's number never passes to a new patient. The settings are read on gadoCn, the numbers in use
// on cn, under the lock of GfncLockPtid taken on cn first: inside the caller's
// transaction the number stays the caller's until it ends (the caller stores it
// in that transaction). -1 when strPtid holds the number; kBusy when the
// database stayed busy past its time-out (a wait, not logged: the caller shows
// message 34); 0 on any other failure (logged).
int GfncGetMaxPtid(QString& strPtid, ConnectionPtr& cn);

// The numbers among strPtids (8-digit numbers; other texts are never
// carried) that rows of RESERV, PT_RSV_HST, OT_LIST or RC_LOG still carry: a
// deleted patient's past frames and visits, pending mail and send history keep
// its number, and such a number stays in use, so that a new patient never
// inherits those rows. The one check of a new number for the registration and
// the import alike. GfncGetMaxPtid never draws one;
// a typed number is refused the same way. Read on cn, in one statement a table
// (the range of the numbers asked for); inside a transaction that holds the
// lock of GfncLockPtid the answer holds until it ends. Throws db::Error.
QSet<QString> GfncPtidsCarried(db::Connection& cn, const QSet<QString>& strPtids);

// As GfncGetMaxPtid, for a caller whose open transaction on cn holds the lock
// of GfncLockPtid already: a bulk import that draws its numbers one after
// another takes the lock once.
int GfncGetNextPtid(QString& strPtid, ConnectionPtr& cn);

// The highest free number below the top of the range (99999999), as above,
// read on gadoCn; 0 when none is left or on a failure (both logged). The
// reserved ids must be numbers.
int GfncGetPtID(const QString& strDrOnlyId, const QString& strAdminOnlyId);

// The numbers of a bulk import's new patients, one after another, as
// GfncGetNextPtid draws them (same results), for a caller whose open
// transaction on cn holds the lock of GfncLockPtid and stores each number
// before it asks for the next. Only the first number is read from the
// database: while the numbers drawn lie above every number in use, the next
// is the next one up that is not reserved; past the top of the range each is
// drawn as GfncGetNextPtid draws it.
class GclsPtidSequence {
public:
    int next(QString& strPtid, ConnectionPtr& cn);
    // Whether the next number is read from the database: the rows stored
    // with the numbers drawn so far must be there by then.
    bool readsDatabase() const;

private:
    bool m_above = false;
    int m_last = 0;
    QString m_drOnly, m_adminOnly;
};
