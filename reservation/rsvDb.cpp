/*
 * Wraps the calls the reservation book makes on the shared connection gadoCn, turning db::Error
 * into integer results, and builds two readers on top: the book's settings and its last frame day.
 * Transaction steps and isolation changes go through two helpers that log under the calling
 * method's code and name. Both readers first set READ UNCOMMITTED and give up if that fails. A
 * begin, its statements and its commit or rollback all work on that one connection, so they must
 * follow each other there.
 */
#include "reservation/rsvDb.h"

#include "common/mdlCOM.h"
#include "common/mdlFrame.h"

namespace {

void logFailure(const char* code, const char* name, const QString& description)
{
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {description});
}

bool connected()
{
    return gadoCn && gadoCn->isOpen();
}

// busyIsTold: a busy database gives kBusy unlogged, for the caller to say
// "try again" (message 34).
template <typename Step>
int transactionStep(const char* code, const char* name, Step step, bool busyIsTold = false)
{
    // Leaves before the step runs, because the step is handed *gadoCn and the pointer may be null.
    if (!connected())
        return 0;
    try {
        step(*gadoCn);
        return -1;
    } catch (const db::Error& e) {
        // Only begin and commit pass busyIsTold. A busy rollback falls through, is logged and
        // gives 0, so its caller never sees kBusy.
        if (busyIsTold && e.busy())
            return kBusy;
        logFailure(code, name, e.text());
        return 0;
    }
}

// A missing connection is thrown into this function's own handler, so that it is logged under the
// caller's code just like an error from setIsolation itself.
int setIsolation(db::Isolation level, const char* code, const char* name)
{
    try {
        // A session lost with the server out of reach takes the level when
        // it is opened again.
        if (!gadoCn || !(gadoCn->isOpen() || gadoCn->lost()))
            throw db::Error(QStringLiteral("コネクション状態"));
        gadoCn->setIsolation(level);
        return -1;
    } catch (const db::Error& e) {
        logFailure(code, name, e.text());
        return 0;
    }
}

} // namespace

int RsvDb::fncDBBiginTran()
{
    return transactionStep("3398", "frmRsvRcpt.fncDBBiginTran", [](db::Connection& cn) { cn.begin(); }, true);
}

int RsvDb::fncDBCommitTran(const QString& check)
{
    // Stays Kept when the step never ran or threw, so the return below then passes 0 or kBusy
    // through unchanged.
    db::Commit done = db::Commit::Kept;
    const int r = transactionStep("3399", "frmRsvRcpt.fncDBCommitTran", [&](db::Connection& cn) {
        done = db::Transaction(cn, db::Transaction::begun).commit(GfncTellUnconfirmed(check));
    }, true);
    return r == -1 && done == db::Commit::Unconfirmed ? kCommitUnknown : r;
}

int RsvDb::fncDBRollBackTran()
{
    return transactionStep("3400", "frmRsvRcpt.fncDBRollBackTran", [](db::Connection& cn) { cn.rollback(); });
}

int RsvDb::fncDBOpenRecordset(RecordsetPtr& rs, const QString& strSQL, int cursorType, int lockType,
                              const QVariantList& params)
{
    if (!connected())
        return 0;
    try {
        // The old recordset is moved out of rs before it is closed. If that close throws, the
        // error ends in the handler below like a failed open, and the new statement is not run.
        if (rs) {
            RecordsetPtr old = std::move(rs);
            if (old->isOpen())
                old->close();
        }
        // Opened under a local pointer and handed over only afterwards, so the caller never holds
        // a recordset whose open failed.
        auto fresh = std::make_shared<db::Recordset>();
        fresh->open(*gadoCn, strSQL, params, cursorType, lockType);
        rs = std::move(fresh);
        return -1;
    } catch (const db::Error& e) {
        rs.reset();
        if (e.busy())
            return kBusy;
        logFailure("3401", "frmRsvRcpt.fncDBOpenRecordset", e.text());
        return 0;
    }
}

int RsvDb::fncDBCloseRecordset(RecordsetPtr& rs)
{
    if (!rs)
        return -1;
    try {
        if (rs->isOpen())
            rs->close();
        rs.reset();
        return -1;
    } catch (const db::Error& e) {
        logFailure("3402", "frmRsvRcpt.fncDBCloseRecordset", e.text());
        return 0;
    }
}

int RsvDb::fncDBExecute(const QString& strSQL, const QVariantList& params)
{
    try {
        if (!connected())
            throw db::Error(QStringLiteral("コネクション状態"));
        gadoCn->execute(strSQL, params);
        return -1;
    } catch (const db::Error& e) {
        logFailure("3403", "frmRsvRcpt.fncDBExecute", e.text());
        return 0;
    }
}

int RsvDb::fncDBIsoLation0()
{
    return setIsolation(db::Isolation::ReadUncommitted, "3406", "frmRsvRcpt.fncDBIsoLation0");
}

int RsvDb::fncDBIsoLation2()
{
    return setIsolation(db::Isolation::RepeatableRead, "3408", "frmRsvRcpt.fncDBIsoLation2");
}

// Also used by the week table's prefetch, whose finished query comes back to fncDBGetSysOpe as
// held. That reader finds values by column name, so the order here is free, but a name dropped
// here must go from the reader too.
const QString& RsvDb::sysOpeSql()
{
    // The columns the book uses, by name: the mail and operator passwords are
    // never read into the book's copy.
    static const QString sql =
        QStringLiteral("SELECT dentname, Dentkana, Micode, Dentpost, Dentadd, Denttel, Dentfax, Smtp, Pop, "
                       "mluser, Atrsvf, Initf, minitime, recaref, Lastym, maxrsv, rsvbasef, chairnum, lastday, "
                       "mlsvto, Ptgettype, Lastacmkymd, mcrf, mcrport, carelearn, dronlyid, adminonlyid, "
                       "initdispf, defprnf, prnsizef, BkupDir, autobkupf, mailfooter, modef, rsvstdstr "
                       "FROM SYS_OPE");
    return sql;
}

int RsvDb::fncDBGetSysOpe(SysOpeRec& rec, QSqlQuery* held)
{
    rec = SysOpeRec();
    if (fncDBIsoLation0() != -1)
        return 0;
    RecordsetPtr rs;
    int result = 0;
    // Filled in place of rec, so a column that throws halfway or a failed close leaves the caller
    // with the empty record and not a mix.
    SysOpeRec read;
    try {
        int opened = 0;
        // A held query is used only while the connection is open. Otherwise the call goes to
        // fncDBOpenRecordset, which gives 0 without logging when the connection is closed.
        if (held && connected()) {
            rs = std::make_shared<db::Recordset>();
            rs->open(*gadoCn, *held, sysOpeSql());
            opened = -1;
        } else {
            opened = fncDBOpenRecordset(rs, sysOpeSql(), 3, 1);
        }
        // rs is empty after a busy open, so the test for -1 must come before eof(). The result
        // then keeps its 0, as it does when the table has no row.
        if (opened == kBusy)
            GfncDlg(QStringLiteral("予約受付"), 34);
        if (opened == -1 && !rs->eof()) {
            const db::Recordset& r = *rs;
            auto text = [&r](const char* name) { return r.text(QString::fromLatin1(name)); };
            auto number = [&r](const char* name) { return qint32(r.integer(QString::fromLatin1(name), 0)); };
            read.dentname = text("dentname");
            read.Dentkana = text("Dentkana");
            read.Micode = text("Micode");
            read.Dentpost = text("Dentpost");
            read.Dentadd = text("Dentadd");
            read.Denttel = text("Denttel");
            read.Dentfax = text("Dentfax");
            read.Smtp = text("Smtp");
            read.Pop = text("Pop");
            read.mluser = text("mluser");
            read.Atrsvf = number("Atrsvf");
            read.Initf = number("Initf");
            read.minitime = number("minitime");
            read.recaref = number("recaref");
            read.Lastym = text("Lastym");
            read.maxrsv = number("maxrsv");
            read.rsvbasef = number("rsvbasef");
            read.chairnum = number("chairnum");
            read.lastday = text("lastday");
            read.mlsvto = number("mlsvto");
            read.Ptgettype = number("Ptgettype");
            read.Lastacmkymd = text("Lastacmkymd");
            read.mcrf = number("mcrf");
            read.mcrport = number("mcrport");
            read.carelearn = number("carelearn");
            read.dronlyid = text("dronlyid");
            read.adminonlyid = text("adminonlyid");
            read.initdispf = number("initdispf");
            read.defprnf = number("defprnf");
            read.prnsizef = number("prnsizef");
            read.BkupDir = text("BkupDir");
            read.autobkupf = number("autobkupf");
            read.mailfooter = text("mailfooter");
            read.modef = number("modef");
            read.rsvstdstr = text("rsvstdstr");
            result = -1;
        }
    } catch (const db::Error& e) {
        // The description names a column at most, never a settings value.
        logFailure("3415", "frmRsvRcpt.fncDBGetSysOpe", e.text());
        result = 0;
    }
    // Runs after a caught error too; an rs that was never filled counts as closed. A close that
    // fails turns a finished read into 0.
    if (fncDBCloseRecordset(rs) != -1)
        result = 0;
    if (result == -1)
        rec = read;
    return result;
}

int RsvDb::fncDBReservGetLastYmd(QString& strYmd)
{
    if (fncDBIsoLation0() != -1)
        return 0;
    try {
        if (!gadoCn || !gadoCn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        // The last frame day however its rows spell it ("2024/9/1" sorts
        // after "2024/12/31" as text).
        const QDate last = GfncLatestStoredDay(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
        if (!last.isValid())
            return -9;
        // Written with padding whatever the row's spelling: a stored "2024/9/1" comes back as
        // "2024/09/01".
        strYmd = last.toString(QStringLiteral("yyyy/MM/dd"));
        return -1;
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(QStringLiteral("予約受付"), 34);
            return 0;
        }
        logFailure("3418", "frmRsvRcpt.fncDBReservGetLastYmd", e.text());
        return 0;
    }
}
