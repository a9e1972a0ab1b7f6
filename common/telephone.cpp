#include "common/telephone.h"

#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/widgets/maskbox.h"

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

void GsubSetTelBox(widgets::MaskBox* box, int intMaxChars)
{
    box->setMask(QStringLiteral("#############;_"));
    box->setTelephoneForm(intMaxChars);
    box->setTypingRefusal([](widgets::MaskBox::Refusal why, const QString& detail) {
        return catalogueText(why == widgets::MaskBox::Refusal::TooLong ? kMsgTelTooLong : kMsgTelNotTaken, detail);
    });
}

QString GfncTelHalfWidth(const QString& strTel)
{
    return widgets::MaskBox::telephoneHalfWidth(strTel);
}
