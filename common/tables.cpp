/*
 * Tells the db layer, by table name and without a connection, which columns identify a row.
 */
#include "common/tables.h"

#include "platform/db/recordset.h"

void registerTableKeys()
{
    using db::setTableKey;
    // RsvId is no key here, since one booking can hold several frame rows; these five columns
    // together name a single frame.
    setTableKey(QStringLiteral("RESERV"), {"drid", "tymd", "stime", "etime", "ttno"});
    setTableKey(QStringLiteral("DR_SCH"), {"drid", "tymd"});
    setTableKey(QStringLiteral("PATIENT"), {"ptid"});
    setTableKey(QStringLiteral("MEMO"), {"ymd"});
    setTableKey(QStringLiteral("DOCTOR"), {"drid"});
    setTableKey(QStringLiteral("ERR_MSG"), {"msgid"});
    // Single-row tables.
    for (const char* t : {"SYS_OPE", "RSV_ID", "OT_ID", "RC_ID"})
        setTableKey(QString::fromLatin1(t), {});
}
