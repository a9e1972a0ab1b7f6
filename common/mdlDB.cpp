#include "common/mdlDB.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/msgbox.h"
#include "common/requiredtables.h"
#include "common/tables.h"

#include <QDebug>

ConnectionPtr gadoCn;
ConnectionPtr gadoMDSCn;
ConnectionPtr gadoCliCn;

namespace {

const QString kNoConnection = QStringLiteral("コネクション状態");

void logFailure(const char* code, const char* name, const QString& description)
{
    GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {description});
}

// A database that takes no writes (read-only, or its storage full) is said to
// the user once, in the catalogue's words; the driver's own text goes to the
// error log only (to the program's warnings when the log cannot take it).
// Met inside a transaction of the main connection, the box and the row wait
// for its end, as the error log's do: no box holds the transaction open.
int storageFailure(const db::Error& e, const char* code, const char* name)
{
    const int msgNo = e.storageKind() == db::Error::Storage::Full ? 4122 : 4121;
    const QString text = e.driverText() + QStringLiteral("\r(") + QLatin1String(code) + QLatin1Char(')');
    const QString fname = QLatin1String(name);
    GfncWhenTransactionEnds([msgNo, text, fname] {
        GfncDlg(msgNo);
        try {
            if (!gadoCn || !gadoCn->isOpen() || gadoCn->inTransaction())
                throw db::Error(QStringLiteral("log deferred"));
            gadoCn->execute(QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES (?, ?, ?)"),
                            {Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), fname, text});
        } catch (const db::Error&) {
            qWarning().noquote() << fname << text;
        }
    });
    return 0;
}

// Maps a caught failure to 103 (busy, unlogged) or 0 (logged under code/name).
int fail(const db::Error& e, const char* code, const char* name)
{
    if (e.busy())
        return kBusy;
    if (e.storageKind() != db::Error::Storage::None)
        return storageFailure(e, code, name);
    logFailure(code, name, e.text());
    return 0;
}

// The transaction wrappers, like the other wrappers, give 103 unlogged when
// another desk holds the database past the busy time-out (or the connection
// was lost), so that the caller can say "busy, try again"; every other failure
// is logged under its code.
template <typename Step>
int transactionStep(ConnectionPtr& cn, const char* emptyCode, const char* failCode, const char* name, Step step)
{
    if (!cn) {
        logFailure(emptyCode, name, kNoConnection);
        return 0;
    }
    try {
        step(*cn);
        return -1;
    } catch (const db::Error& e) {
        return fail(e, failCode, name);
    }
}

} // namespace

namespace {
bool g_foreign = false;
} // namespace

const QStringList& GfncRequiredTables()
{
    return korvoRequiredTables();
}

bool GfncDbForeign()
{
    return g_foreign;
}

int GfncDbConnect(const QString& strConnect)
{
    g_foreign = false;
    try {
        gadoCn = std::make_shared<db::Connection>();
        registerTableKeys();
        gadoCn->open(strConnect, GfncRequiredTables());
        return -1;
    } catch (const db::Error& e) {
        if (!e.missingTables().isEmpty()) {
            g_foreign = true;
            qWarning().noquote() << QStringLiteral("GfncDbConnect:") << e.text();
            return 0;
        }
        logFailure("200", "GfncDbConnect", e.text());
        return 0;
    }
}

int GfncDbDisconnect()
{
    try {
        if (!gadoCn)
            throw db::Error(QStringLiteral("接続は開いていません"));
        gadoCn->close();
        gadoCn.reset();
        return -1;
    } catch (const db::Error& e) {
        logFailure("201", "GfncDbDisconnect", e.text());
        return 0;
    }
}

int GfncBiginTran(ConnectionPtr& cn)
{
    return transactionStep(cn, "202", "203", "GfncBiginTran", [](db::Connection& c) { c.begin(); });
}

int GfncRollBackTran(ConnectionPtr& cn)
{
    return transactionStep(cn, "204", "205", "GfncRollBackTran", [](db::Connection& c) { c.rollback(); });
}

QString GfncOutcomeUnknownText(const QString& check)
{
    return QStringLiteral("データベースとの接続が途中で切れたため、今の操作がデータベースに記録されたかどうかを"
                          "確かめられませんでした。\rデータベースにつながってから、")
           + check;
}

db::TellUnconfirmed GfncTellUnconfirmed(const QString& check)
{
    return [check] {
        GfncWhenTransactionEnds([check] { msgbox::show(GfncOutcomeUnknownText(check), 48, msgbox::kTitle); });
    };
}

int GfncCommitTran(ConnectionPtr& cn, const QString& check)
{
    if (!cn) {
        logFailure("206", "GfncCommitTran", kNoConnection);
        return 0;
    }
    db::Transaction tx(*cn, db::Transaction::begun);
    try {
        return tx.commit(GfncTellUnconfirmed(check)) == db::Commit::Kept ? -1 : kCommitUnknown;
    } catch (const db::Error& e) {
        return fail(e, "207", "GfncCommitTran");
    }
}

static int setIsolation(ConnectionPtr& cn, db::Isolation level, const char* code, const char* name)
{
    try {
        if (!cn)
            throw db::Error(kNoConnection);
        cn->setIsolation(level);
        return -1;
    } catch (const db::Error& e) {
        return fail(e, code, name);
    }
}

int GfncIsoLation0(ConnectionPtr& cn)
{
    return setIsolation(cn, db::Isolation::ReadUncommitted, "208", "GfncIsoLation0");
}

int GfncIsoLation2(ConnectionPtr& cn)
{
    return setIsolation(cn, db::Isolation::RepeatableRead, "210", "GfncIsoLation2");
}

int GfncExecute(const QString& strSQL, ConnectionPtr& cn, const QVariantList& params)
{
    try {
        if (!cn)
            throw db::Error(kNoConnection);
        cn->execute(strSQL, params);
        return -1;
    } catch (const db::Error& e) {
        return fail(e, "212", "GfncExecute");
    }
}

int GfncOpenRecordset(RecordsetPtr& rs, const QString& strSQL, int cursorType, int lockType, ConnectionPtr& cn,
                      const QVariantList& params)
{
    if (!cn)
        return 0;
    try {
        if (rs) {
            // Closed without asking whether it is open, as the callers expect: a
            // recordset already closed by its owner is a failure here.
            RecordsetPtr old = std::move(rs);
            old->close();
        }
        auto fresh = std::make_shared<db::Recordset>();
        fresh->open(*cn, strSQL, params, cursorType, lockType);
        rs = std::move(fresh);
        return -1;
    } catch (const db::Error& e) {
        rs.reset();
        return fail(e, "213", "GfncOpenRecordset");
    }
}

int GfncCloseRecordset(RecordsetPtr& rs)
{
    if (!rs)
        return -1;
    RecordsetPtr old = std::move(rs);
    try {
        old->close();
        return -1;
    } catch (const db::Error& e) {
        logFailure("214", "GfncCloseRecordset", e.text());
        return 0;
    }
}

static int openSide(ConnectionPtr& cn, const char* code, const char* name)
{
    try {
        cn = std::make_shared<db::Connection>();
        cn->open(QStringLiteral("DSN=KORVO"));
        return -1;
    } catch (const db::Error& e) {
        logFailure(code, name, e.text());
        return 0;
    }
}

static int closeSide(ConnectionPtr& cn, const char* code, const char* name)
{
    try {
        if (!cn)
            throw db::Error(QStringLiteral("接続は開いていません"));
        cn->close();
        cn.reset();
        return -1;
    } catch (const db::Error& e) {
        logFailure(code, name, e.text());
        return 0;
    }
}

int GfncSetMDSCn()
{
    return openSide(gadoMDSCn, "500", "mdlUtility.GfncSetMDSCn");
}

int GfncNonMDSCn()
{
    return closeSide(gadoMDSCn, "501", "mdlUtility.GfncNonMDSCn");
}

int GfncSetCliCn()
{
    return openSide(gadoCliCn, "511", "mdlUtility.GfncSetCliCn");
}

int GfncNonCliCn()
{
    return closeSide(gadoCliCn, "512", "mdlUtility.GfncNonCliCn");
}

QString GfncLikeEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
