#include "common/telephone.h"

#include "common/blanks.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/widgets/maskbox.h"

#include <QVariant>

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The signs written between the digits of a number.
bool isTelSign(QChar c)
{
    switch (c.unicode()) {
    case u'-':
    case u'+':
    case u'(':
    case u')':
    case u'#':
    case u' ':
        return true;
    default:
        return false;
    }
}

// The length of the extension's word at t[i] ("内線", "ext", "ext.", "x"),
// 0 when none stands there. A letter before it makes it part of another word
// ("fax").
qsizetype extensionWord(QStringView t, qsizetype i)
{
    if (t.mid(i).startsWith(u"内線"))
        return 2;
    if (i > 0 && t.at(i - 1).isLetter())
        return 0;
    if (t.mid(i).startsWith(u"ext", Qt::CaseInsensitive))
        return i + 3 < t.size() && t.at(i + 3) == QLatin1Char('.') ? 4 : 3;
    if (t.at(i) == QLatin1Char('x') || t.at(i) == QLatin1Char('X'))
        return 1;
    return 0;
}

// The length of the index written in front of a number at t[i], the first
// digit of the text: one digit 1 to 9 against a word ("電話1:", "TEL2 "), or
// one or two digits, not 0 first and not after "+", that the number's own
// digits follow after a sign or a word, starting with 0 ("1) 03-…",
// "(1)03-…", "No.1 03-…", "TEL 1: 03-…"). 0 when the digits there are the
// number's ("(03)1234-5678", "1234-5678", "+81-3-…").
qsizetype indexLength(QStringView t, qsizetype i)
{
    qsizetype end = i;
    while (end < t.size() && isDigit(t.at(end)))
        ++end;
    if (t.at(i) == QLatin1Char('0') || end - i > 2)
        return 0;
    if (end - i == 1 && i > 0 && t.at(i - 1).isLetter())
        return 1;
    if (i > 0 && t.at(i - 1) == QLatin1Char('+'))
        return 0;
    qsizetype next = end;
    while (next < t.size() && !isDigit(t.at(next)))
        ++next;
    return next < t.size() && t.at(next) == QLatin1Char('0') ? end - i : 0;
}

// Whether a character between groups of digits joins them into one number
// however it is read: a sign, or "." and "/" ("03.1234.5678").
bool joinsGroups(QChar c)
{
    return isTelSign(c) || c == QLatin1Char('.') || c == QLatin1Char('/');
}

} // namespace

TelReading GfncReadTel(QStringView text)
{
    TelReading r;
    const QString t = widgets::MaskBox::telephoneHalfWidth(text.toString());
    const qsizetype n = t.size();
    r.digits.reserve(n);
    // A word stood after the number's digits: digits after it are apart.
    bool wordAfter = false;
    for (qsizetype i = 0; i < n;) {
        const QChar c = t.at(i);
        if (isDigit(c)) {
            if (r.digits.isEmpty()) {
                if (const qsizetype index = indexLength(t, i); index > 0) {
                    r.words = true;
                    i += index;
                    continue;
                }
            }
            r.second = r.second || wordAfter;
            r.digits += c;
            ++i;
            continue;
        }
        if (!r.digits.isEmpty()) {
            if (const qsizetype word = extensionWord(t, i); word > 0) {
                qsizetype j = i + word;
                if (j < n && t.at(j) == QLatin1Char(' '))
                    ++j;
                if (j < n && isDigit(t.at(j))) {
                    while (j < n && isDigit(t.at(j)))
                        r.extension += t.at(j++);
                    // Whatever follows the extension is no part of the number;
                    // digits in it are another number's.
                    if (j < n)
                        r.words = true;
                    for (; j < n && !r.second; ++j)
                        r.second = isDigit(t.at(j));
                    return r;
                }
            }
        }
        if (!isTelSign(c)) {
            r.words = true;
            wordAfter = wordAfter || (!r.digits.isEmpty() && !joinsGroups(c));
        }
        ++i;
    }
    return r;
}

QString GfncPostDigits(QStringView text)
{
    QString digits;
    for (QChar c : widgets::MaskBox::telephoneHalfWidth(text.toString()))
        if (isDigit(c))
            digits += c;
    return digits;
}

QString GfncPostStoredForm(const QString& text)
{
    const QString digits = GfncPostDigits(text);
    if (digits.size() != 7)
        return GfncWithoutBlanks(text);
    return digits.left(3) + QLatin1Char('-') + digits.mid(3);
}

bool GfncSameTel(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    const QString x = a.toString();
    const QString y = b.toString();
    const TelReading p = GfncReadTel(x);
    const TelReading q = GfncReadTel(y);
    if (p.digits.isEmpty() && q.digits.isEmpty())
        return GfncWithoutBlanks(QStringView(x)) == GfncWithoutBlanks(QStringView(y));
    return p.digits == q.digits && p.extension == q.extension;
}

bool GfncSamePost(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return GfncPostStoredForm(a.toString()) == GfncPostStoredForm(b.toString());
}

void GsubNumbersAsStored(std::optional<db::Row>& loaded, std::optional<db::Row>& wanted, const db::Row& stored,
                         const QStringList& telColumns, const QStringList& postColumns)
{
    if (!loaded)
        return;
    for (auto it = loaded->begin(); it != loaded->end(); ++it) {
        const bool tel = telColumns.contains(it.key(), Qt::CaseInsensitive);
        if (!tel && !postColumns.contains(it.key(), Qt::CaseInsensitive))
            continue;
        const auto now = stored.constFind(it.key());
        if (now == stored.constEnd() || db::sameValue(it.value(), *now))
            continue;
        if (!(tel ? GfncSameTel(it.value(), *now) : GfncSamePost(it.value(), *now)))
            continue;
        if (wanted) {
            const auto w = wanted->find(it.key());
            if (w != wanted->end() && db::sameValue(*w, it.value()))
                *w = *now;
        }
        it.value() = *now;
    }
}

QString GfncTelForm(const QString& typed)
{
    const QString t = GfncWithoutBlanks(widgets::MaskBox::telephoneHalfWidth(typed));
    if (t.isEmpty())
        return QStringLiteral("");
    const TelReading r = GfncReadTel(t);
    return !r.digits.isEmpty() && !r.words ? t : QString();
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
