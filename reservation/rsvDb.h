#pragma once
// The reservation book's own small database layer: wrappers over the main
// connection gadoCn that log under the book's codes, and two readers (the
// book's settings copy and the last day that has frames).
//
// Results: -1 done; 0 failed (logged through GfncErrLog, except where said);
// 103 (kBusy) only from fncDBOpenRecordset, fncDBBiginTran and
// fncDBCommitTran, not logged: the database was busy, locked (another desk
// holds its write lock) or lost, and the caller says "busy, try again"
// (message 34); -9 only from the readers: nothing usable found.
//
// Differences from the shared wrappers of mdlDB.h that callers must keep apart:
//  - begin, commit, rollback and open return 0 silently when gadoCn is not open;
//  - fncDBExecute logs every failure, busy ones too, and returns 0.

#include "common/mdlDB.h"
#include "common/sysope.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class RsvDb {
public:
    static int fncDBBiginTran();     // code 3398; 103 busy
    // code 3399; 103 busy; kCommitUnknown after telling the desk so, with
    // check (GfncTellUnconfirmed)
    static int fncDBCommitTran(const QString& check);
    static int fncDBRollBackTran();  // code 3400

    // Opens rs as a snapshot of strSQL (values bound from params) on gadoCn.
    // A recordset already in rs is closed first. -1 opened; 103 busy (rs
    // empty, nothing shown); 0 other failure (rs empty; logged, code 3401;
    // silent when gadoCn is not open).
    static int fncDBOpenRecordset(RecordsetPtr& rs, const QString& strSQL, int cursorType, int lockType,
                                  const QVariantList& params = {});
    // An empty rs is closed at once (-1). Else closes and empties it; a failed
    // close is logged (code 3402), returns 0 and leaves rs as it was.
    static int fncDBCloseRecordset(RecordsetPtr& rs);

    // Runs a statement with bound values on gadoCn. -1, or 0 after logging any
    // failure (code 3403), busy ones and a connection not open included.
    static int fncDBExecute(const QString& strSQL, const QVariantList& params = {});

    // READ UNCOMMITTED (code 3406) and REPEATABLE READ (code 3408) on gadoCn,
    // mapped per engine. -1, or 0 after logging.
    static int fncDBIsoLation0();
    static int fncDBIsoLation2();

    // The book's settings reader: empties rec, sets READ UNCOMMITTED and reads
    // the SYS_OPE row into the fields the book uses, column by column (see
    // rsvDb.cpp); the run-state and maintenance fields (myadd, Exitf, maxdrnum,
    // Lastcimkymd, dbbklocaldir, removaldir, pellgbsver) and the passwords
    // (mlpwd, dronlypwd, adminonlypwd) stay empty or 0. -1 read; 0 when
    // nothing could be read: no row (silent), a busy database (message 34
    // shown), any other failure (logged, code 3415). On failure rec stays empty.
    // read: the rows of sysOpeSql() already read (a query run with others).
    static int fncDBGetSysOpe(SysOpeRec& rec, QSqlQuery* read = nullptr);
    static const QString& sysOpeSql();

    // The last day that has frame rows, as "YYYY/MM/DD". -1 found; -9 RESERV
    // has no rows (strYmd unchanged); 0 failed (busy: message 34 shown; else
    // logged, code 3418).
    static int fncDBReservGetLastYmd(QString& strYmd);
};
