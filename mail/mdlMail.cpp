#include "mail/mdlMail.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "mail/mdlReCall.h"
#include "platform/text/codepage.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>

#include <limits>

SysOpeRec gudtSysOpe;
RcLogRec gudtRcLog;
QString gstrMailSubject;
qint16 gintMailLogSeq = 0;
smtp::Message gudtMailMessage;

namespace {

QPointer<QListWidget> gStatList;

qint16 toShort(const QVariant& v)
{
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max())
        throw db::Error(QStringLiteral("MAIL_MSG: 数値が範囲外です (%1)").arg(v.toString()));
    return qint16(n);
}

// A statement of the mail modules; a busy database says so once.
int execute(const QString& sql, const QVariantList& params)
{
    const int rc = GfncExecute(sql, gadoCn, params);
    if (rc == kBusy)
        GfncDlg(34);
    return rc;
}

} // namespace

int GfncGetMailMsg(int intType, int intMsgid, int intPtn, MailMsgRec& rec)
{
    RecordsetPtr rs;
    try {
        if (GfncOpenRecordset(rs,
                              QStringLiteral("SELECT * FROM MAIL_MSG WHERE type = ? AND msgid = ? AND ptn = ?"), 3, 1,
                              gadoCn, {intType, intMsgid, intPtn}) != -1)
            return 0;
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            return 0;
        }
        MailMsgRec r = rec;  // copied back only when every column was read
        const auto num = [&](const char* name, qint16& field) {
            const QVariant v = rs->value(QLatin1String(name));
            if (!v.isNull())
                field = toShort(v);
        };
        const auto txt = [&](const char* name, QString& field) {
            const QVariant v = rs->value(QLatin1String(name));
            if (!v.isNull())
                field = v.toString();
        };
        num("type", r.type);
        num("msgid", r.msgid);
        num("ptn", r.ptn);
        txt("Subject", r.Subject);
        txt("text1", r.text1);
        txt("text2", r.text2);
        txt("text3", r.text3);
        num("Name", r.Name);
        num("Time", r.Time);
        num("sign", r.sign);
        rec = r;
        GfncCloseRecordset(rs);
        return -1;
    } catch (const db::Error& e) {
        if (rs)
            GfncCloseRecordset(rs);
        GfncErrLog(QStringLiteral("550"), QStringLiteral("GfncGetMailMsg"), 1, {e.text()});
        return 0;
    }
}

int GfncSetSign(QLabel* lbl)
{
    try {
        SysOpeRec sys;
        if (GfncGetSysOpe(sys, gadoCn) != -1)
            return 0;
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM ATRSV_INIT"), 3, 1, gadoCn);
        if (rc == kBusy)
            GfncDlg(34);
        if (rc != -1)
            return 0;
        const bool any = !rs->eof();
        GfncCloseRecordset(rs);
        if (!any)
            return 0;
        if (lbl)
            lbl->setText(sys.mailfooter + QStringLiteral("\r\n"));
        return -1;
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("552"), QStringLiteral("GfncSetSign"), 1, {e.text()});
        return 0;
    }
}

int GfncLenByte(const QVariant& varText)
{
    QString why;
    if (!varText.isValid() || varText.isNull()) {
        why = QStringLiteral("Null");
    } else {
        const QString s = varText.toString();
        if (s.size() > 32767) {
            why = QStringLiteral("文字数が多すぎます");
        } else {
            const int n = text::sjisByteCount(s);
            if (n <= 32767)
                return n;
            why = QStringLiteral("バイト数が多すぎます");
        }
    }
    GfncErrLog(QStringLiteral("553"), QStringLiteral("GfncLenByte"), 1, {why});
    return 0;
}

int GfncGetMailTls(ConnectionPtr& cn, int& intTls)
{
    intTls = 1;
    try {
        const QVariant v = cn->scalar(QStringLiteral("SELECT mltls FROM SYS_OPE ORDER BY dentname LIMIT 1"));
        if (!v.isNull() && v.toInt() == 0)
            intTls = 0;
        return -1;
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(34);
            return 0;
        }
        GfncErrLog(QStringLiteral("2302"), QStringLiteral("GfncGetMailTls"), 1, {e.text()});
        return 0;
    }
}

bool GfncMailPlainAllowed(const QString& strSmtp)
{
    QString host;
    if (!smtp::splitHostPort(strSmtp, &host, nullptr) || !smtp::isLocalHost(host))
        return false;
    int tls = 1;
    if (GfncGetMailTls(gadoCn, tls) != -1)
        return false;
    return tls == 0;
}

void GsubSetStatList(QListWidget* lst)
{
    gStatList = lst;
}

int PfncAddStat(const QString& strText)
{
    if (gStatList) {
        gStatList->addItem(Clock::now().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + strText);
        gStatList->scrollToBottom();
        gStatList->repaint();
    }
    return -1;
}

int GfncMakeMail(const QString& strName)
{
    gudtMailMessage = smtp::Message{};
    gudtMailMessage.to = gudtPatient.atmlad;
    gudtMailMessage.from = gudtSysOpe.myadd;

    MailMsgRec msg;
    const int kind = gudtOtList.type == 1 ? 7 : gudtOtList.msgid;
    if (gudtOtList.type == 1 || gudtOtList.type == 3) {
        if (GfncGetMailMsg(3, kind, 1, msg) != -1)
            return 0;
        gudtMailMessage.subject = msg.Subject;
        gstrMailSubject = msg.Subject;
    }

    const QString crlf = QStringLiteral("\r\n");
    QString b;
    if (gudtOtList.type == 1) {
        b = msg.text1;
        if (msg.Name == 1)
            b += strName + QStringLiteral("様");
        b += msg.text2;
        if (msg.Time == 1) {
            const QDate d = QDate::fromString(gudtOtList.tymd, QStringLiteral("yyyy/MM/dd"));
            const QString mmdd = d.isValid() ? d.toString(QStringLiteral("MMdd")) : QStringLiteral("    ");
            const QString hm = gudtOtList.Stime;
            b += mmdd.left(2) + QStringLiteral("月") + mmdd.right(2) + QStringLiteral("日") + hm.left(2) +
                 QStringLiteral("時") + hm.right(2) + QStringLiteral("分");
        }
        b += msg.text3 + crlf + crlf;
    } else if (gudtOtList.type == 3) {
        b = msg.text1;
        if (msg.Name == 1)
            b += strName + QStringLiteral("様");
        b += msg.text2 + crlf + crlf;
    }
    if (msg.sign == 1)
        b += gudtSysOpe.mailfooter;
    QString body;
    if (GfncReplaceAll(b, QStringLiteral("\\n"), crlf, body) != -1)
        return 0;
    gudtMailMessage.body = body + crlf;
    return -1;
}

int GfncSmtpSend()
{
    int result = -1;
    const QString now = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    gudtOtList.status = 3;
    gudtOtList.lastdail = now;

    MailLogRec mlog;
    mlog.type = gudtOtList.type;
    mlog.ptid = gudtOtList.ptid;
    gintMailLogSeq = 0;
    gudtRcLog = RcLogRec{now, QString(), gudtOtList.ptid, 0, 3, now, 1, gudtPatient.atmlad, QString()};

    const int timeout = qBound(30000, gudtSysOpe.mlsvto, 300000);
    if (GfncMakeMail(gudtPatient.KnjName) != -1) {
        PfncAddStat(QStringLiteral("メールの作成エラー"));
        result = 0;
    } else {
        gudtRcLog.Subject = gstrMailSubject;
        PfncAddStat(QStringLiteral("SMTPサーバーへ接続中..."));
        smtp::Server server;
        server.host = gudtSysOpe.Smtp.trimmed();
        server.auth = (gudtSysOpe.Pop == QLatin1String("on"));
        if (server.auth) {
            server.user = gudtSysOpe.mluser;
            server.password = gudtSysOpe.mlpwd;
        }
        server.security = GfncMailPlainAllowed(server.host) ? smtp::Security::Plain : smtp::Security::Tls;
        server.timeoutMs = timeout;
        bool ok = false;
        const QByteArray composed = smtp::compose(gudtMailMessage, Clock::now(), &ok);
        const smtp::Result r = smtp::send(server, gudtMailMessage, composed, [](smtp::Stage stage) {
            if (stage == smtp::Stage::LoggedIn) {
                gudtRcLog.Connectf = 1;
                PfncAddStat(QStringLiteral("メッセージ送信中..."));
            } else {
                PfncAddStat(QStringLiteral("SMTPサーバー切断中..."));
            }
        });
        server.password.fill(QLatin1Char('\0'));
        if (r.loggedIn)
            gudtRcLog.Connectf = 1;
        if (r.ok) {
            PfncAddStat(QStringLiteral("送信完了しました"));
        } else {
            // Every failure counts as not sent: a mail the server never took is
            // recorded as failed, whatever the cause.
            PfncAddStat(QStringLiteral("システムエラー"));
            result = 0;
        }
    }

    if (result != -1)
        gudtRcLog.ope = 99;
    if (PfncInsRcLog(gudtRcLog) != -1)
        result = 0;
    return result;
}

int PfncInsRcLog(const RcLogRec& rec)
{
    return execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, "
                                  "Subject) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {rec.hdate, rec.rcnote, rec.ptid, rec.Connectf, rec.ope, rec.odate, rec.Outtype, rec.mailadd,
                    rec.Subject}) == -1
               ? -1
               : 0;
}

int PfncInsMailLog(const MailLogRec& rec)
{
    return execute(QStringLiteral("INSERT INTO MAIL_LOG (type, ptid, logymd, errcode, errtext, loghms, seqno) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {rec.type, rec.ptid, rec.date, rec.code, rec.text, rec.time, rec.seq}) == -1
               ? -1
               : 0;
}

int PfncWriteMailLog(const QString& strText, qint32 lngCode, MailLogRec& rec)
{
    const QDateTime now = Clock::now();
    rec.date = now.toString(QStringLiteral("yyyy/MM/dd"));
    rec.time = now.toString(QStringLiteral("HH:mm:ss"));
    rec.code = lngCode;
    rec.text = strText;
    rec.seq = gintMailLogSeq++;
    return PfncInsMailLog(rec);
}
