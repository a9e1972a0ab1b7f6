#pragma once
// The settings record: the in-memory image of the one row of SYS_OPE. Every
// window that needs settings keeps its own copy and refreshes it when it needs
// current values.

#include "common/mdlDB.h"

#include <QString>

struct SysOpeRec {
    QString dentname;
    QString Dentkana;
    QString Micode;
    QString Dentpost;
    QString Dentadd;
    QString Denttel;
    QString Dentfax;
    QString Smtp;
    QString Pop;
    QString mluser;
    QString mlpwd;  // secret: never logged or shown
    qint32 Atrsvf = 0;
    qint32 Initf = 0;
    qint32 minitime = 0;
    qint32 recaref = 0;
    QString Lastym;
    qint32 maxrsv = 0;
    qint32 rsvbasef = 0;
    qint32 chairnum = 0;
    QString lastday;
    QString myadd;
    qint32 Exitf = 0;
    qint32 mlsvto = 0;
    qint32 Ptgettype = 0;
    QString Lastacmkymd;
    qint32 mcrf = 0;
    qint32 mcrport = 0;
    qint32 maxdrnum = 0;
    QString Lastcimkymd;
    QString dbbklocaldir;
    QString removaldir;
    qint32 carelearn = 0;
    QString pellgbsver;
    QString dronlyid;
    QString adminonlyid;
    QString dronlypwd;     // secret: never logged or shown
    QString adminonlypwd;  // secret: never logged or shown
    qint32 initdispf = 0;
    qint32 defprnf = 0;
    qint32 prnsizef = 0;
    QString BkupDir;
    qint32 autobkupf = 0;
    QString mailfooter;
    qint32 modef = 0;
    QString rsvstdstr;

    bool operator==(const SysOpeRec&) const = default;
};

// Fills rec from the first row of SYS_OPE (the record is emptied first; a Null
// column gives an empty text or 0). -1 when read, 0 on any failure: logged, or
// for a busy database message 34 ("busy, try again") shown here, so the caller
// never sees 103. On a failure the fields read before it keep their
// values, the rest stay empty.
int GfncGetSysOpe(SysOpeRec& rec, ConnectionPtr& cn);

// Stores the mode `wanted` (and nothing else) in SYS_OPE in a transaction of its
// own, against `loaded`, the mode the window showed: when another desk stored a
// third mode meanwhile nothing is written and the result is kPtgettypeChanged
// (shown by the caller, after the transaction). -1 when committed, 0 otherwise
// (failures logged; busy: message 34 shown). The result is what the commit said:
// a failure to set READ UNCOMMITTED afterwards is reported but does not turn a
// committed change into 0.
inline constexpr int kPtgettypeChanged = 2;
int GfncUpdtPtgettype(qint32 loaded, qint32 wanted, ConnectionPtr& cn);
