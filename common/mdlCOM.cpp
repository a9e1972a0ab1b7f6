#include "common/mdlCOM.h"

#include "common/clock.h"
#include "common/mdlDB.h"

#include <QDebug>

int GfncErrLog(const QString& strErrCode, const QString& strFName, int intMsgNo, const QVariantList& params)
{
    QStringList texts;
    for (const QVariant& p : params)
        texts << p.toString();
    const QString text = texts.join(QLatin1Char(' ')) + QStringLiteral("\r(") + strErrCode + QLatin1Char(')');
    qWarning().noquote() << strFName << text;
    if (!gadoCn || !gadoCn->isOpen())
        return 0;
    try {
        gadoCn->execute(QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES (?, ?, ?)"),
                        {Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), strFName, text});
        return -1;
    } catch (const db::Error&) {
        return 0;
    }
}

QVariant GvarNull()
{
    return QVariant::fromValue(nullptr);
}

int GfncDlg(int, const QVariantList&) { return 0; }
int GfncDlg(const QString&, int intMsgNo, const QVariantList& params) { return GfncDlg(intMsgNo, params); }
int GfncReplace(QString strText, QString, QString, QString& strResult) { strResult = strText; return -1; }
int GfncReplaceAll(QString strText, QString, QString, QString& strResult) { strResult = strText; return -1; }
QVariant GfncNz(const QVariant& value) { return value; }
int GfncSendKeys(const QList<int>&) { return -1; }
