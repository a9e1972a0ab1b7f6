#pragma once
// The database connections of the program and the wrappers every window uses:
// transactions, isolation levels, statements and recordsets. Every wrapper
// returns -1 on success, 0 on a failure it has logged, and 103 (not logged) when
// the database was busy, locked or lost, so that the caller can say "try again".

#include "platform/db/connection.h"
#include "platform/db/recordset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

using db::ConnectionPtr;
using db::RecordsetPtr;

// The main connection: opened at start-up, closed at shutdown.
extern ConnectionPtr gadoCn;
// The report connection and the client-cursor connection: further connections to
// the same data source, opened around a report's queries and around a daily
// closing's reads. On SQLite (WAL mode) their reads never wait on the main
// connection's write lock.
extern ConnectionPtr gadoMDSCn;
extern ConnectionPtr gadoCliCn;

inline constexpr int kBusy = 103;
// A commit whose answer was lost with the connection and whose fate could not
// be read back (the database out of reach): it may have been kept or not.
inline constexpr int kCommitUnknown = 104;

// What the desk is told of such a commit: a fixed text (the catalogue is out
// of reach with the database), never "failed" nor "busy", ending with check:
// what the desk is to look at once the database can be read, and where
// ("予約表を開き直し、…を確かめてください。").
QString GfncOutcomeUnknownText(const QString& check);
// The way every writer tells it (db::Transaction::commit): that text, shown
// once the transaction of the main connection has ended.
db::TellUnconfirmed GfncTellUnconfirmed(const QString& check);

// Opens the main connection. A database that lacks the tables the program
// needs (another program's) is left untouched: nothing is sent that writes,
// the failure is not logged (there is no log to write to), and
// GfncDbForeign() tells the caller so.
int GfncDbConnect(const QString& strConnect);
int GfncDbDisconnect();
// Whether the last GfncDbConnect met a database that is not this program's.
bool GfncDbForeign();
// The tables a database must hold to be taken for this program's.
const QStringList& GfncRequiredTables();

// Begin, roll back, commit: -1 done, 103 busy (another desk holds the database
// past the busy time-out; nothing is logged and nothing was written), 0 any
// other failure (logged). A commit that fails has ended the transaction.
// A commit whose answer was lost and could not be read back gives
// kCommitUnknown (not logged) after telling the desk so, with check
// (GfncTellUnconfirmed).
int GfncBiginTran(ConnectionPtr& cn);
int GfncRollBackTran(ConnectionPtr& cn);
int GfncCommitTran(ConnectionPtr& cn, const QString& check);

// READ UNCOMMITTED and REPEATABLE READ, mapped per engine.
int GfncIsoLation0(ConnectionPtr& cn);
int GfncIsoLation2(ConnectionPtr& cn);

// Runs a statement; every value is bound through params.
int GfncExecute(const QString& strSQL, ConnectionPtr& cn, const QVariantList& params = {});

// Opens rs as a snapshot of the query. cursorType and lockType keep the codes of
// the old client: lock 1 is read-only, 2 and 3 allow changes through rs.
int GfncOpenRecordset(RecordsetPtr& rs, const QString& strSQL, int cursorType, int lockType, ConnectionPtr& cn,
                      const QVariantList& params = {});
int GfncCloseRecordset(RecordsetPtr& rs);

// Typed text as a LIKE pattern for ESCAPE '\' that matches the text itself:
// "%", "_" and "\" in it are no wildcards.
QString GfncLikeEscape(const QString& text);

int GfncSetMDSCn();
int GfncNonMDSCn();
int GfncSetCliCn();
int GfncNonCliCn();
