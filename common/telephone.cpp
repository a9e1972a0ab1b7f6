#include "common/telephone.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/widgets/maskbox.h"

#include <QRegularExpression>
#include <QVariant>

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
        return GfncMsgText(why == widgets::MaskBox::Refusal::TooLong ? kMsgTelTooLong : kMsgTelNotTaken, {detail});
    });
    // The whole number, as the booking dialog has always checked it.
    box->setEntryCheck([](const QString& value) {
        if (!GfncTelForm(value).isNull())
            return QString();
        const QString told = GfncMsgText(kMsgTelInvalid, {QStringLiteral("電話番号")});
        return told.isEmpty() ? QStringLiteral("電話番号が正しくありません。") : told;
    });
}

QString GfncTelHalfWidth(const QString& strTel)
{
    return widgets::MaskBox::telephoneHalfWidth(strTel);
}
