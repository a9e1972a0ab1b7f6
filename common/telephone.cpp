#include "common/telephone.h"

#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/widgets/maskbox.h"

#include <QRegularExpression>
#include <QVariant>

namespace {

// The catalogue text with its line breaks and "%s" filled; empty when the
// catalogue has no such row (the box then only beeps).
QString catalogueText(int msgNo, const QString& param)
{
    ErrMsgRec row;
    if (GfncGetErrMsg(msgNo, row, gadoCn) != -1)
        return QString();
    QString text = row.msgstr;
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, param);
    return text;
}

} // namespace

QString GfncTelForm(const QString& typed)
{
    const QString t = widgets::MaskBox::telephoneHalfWidth(typed).trimmed();
    if (t.isEmpty())
        return QStringLiteral("");
    static const QRegularExpression form(
        QStringLiteral("^[0-9+\\-() #]*[0-9][0-9+\\-() #]*(?:(?:内線|[Ee][Xx][Tt]\\.?|[Xx]) ?[0-9]+)?$"));
    return form.match(t).hasMatch() ? t : QString();
}

void GsubSetTelBox(widgets::MaskBox* box, int intMaxChars)
{
    box->setMask(QStringLiteral("#############;_"));
    box->setTelephoneForm(intMaxChars);
    box->setTypingRefusal([](widgets::MaskBox::Refusal why, const QString& detail) {
        return catalogueText(why == widgets::MaskBox::Refusal::TooLong ? kMsgTelTooLong : kMsgTelNotTaken, detail);
    });
    // The whole number, as the booking dialog has always checked it.
    box->setEntryCheck([](const QString& value) {
        if (!GfncTelForm(value).isNull())
            return QString();
        const QString told = catalogueText(kMsgTelInvalid, QStringLiteral("電話番号"));
        return told.isEmpty() ? QStringLiteral("電話番号が正しくありません。") : told;
    });
}

QString GfncTelHalfWidth(const QString& strTel)
{
    return widgets::MaskBox::telephoneHalfWidth(strTel);
}
