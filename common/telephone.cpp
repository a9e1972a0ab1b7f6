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

// Whether the words before t[i] end in the word of a numbering ("No",
// "No.", "№", "#"), blanks after it aside: "No.1 1234-5678".
bool numberingWordBefore(QStringView t, qsizetype i)
{
    while (i > 0 && t.at(i - 1) == QLatin1Char(' '))
        --i;
    const QStringView before = t.left(i);
    return before.endsWith(u"no", Qt::CaseInsensitive) || before.endsWith(u"no.", Qt::CaseInsensitive)
           || before.endsWith(u'\u2116') || before.endsWith(u'#');
}

// What the first digits of a text, at t[i], are.
enum class Lead {
    Number,  // the number's own
    Index,   // the index of a list or of a word in front of it
    Unsure   // either
};

// One or two digits, not 0 first and not after "+", that more digits follow
// are an index when they are marked as one: one digit against a word
// ("電話1", "TEL2 "), the word of a numbering before them ("No.1 ", "#2 "),
// or a list's mark after them ("1) ", "(1)", "1:", "1. "). Unmarked, they are
// an index when the number's own digits start with 0 ("1 03-1234-5678",
// "自宅 1 03-…": a number with its area code), the number's own when only a
// dash, dot or slash joins them to the next digits ("12-3456",
// "81-3-1234-5678"), and either when a blank or a word stands between
// ("1 1234-5678"). An index is never joined to the number.
Lead leadOf(QStringView t, qsizetype i, qsizetype* length)
{
    qsizetype end = i;
    while (end < t.size() && isDigit(t.at(end)))
        ++end;
    *length = end - i;
    if (t.at(i) == QLatin1Char('0') || end - i > 2 || (i > 0 && t.at(i - 1) == QLatin1Char('+')))
        return Lead::Number;
    qsizetype next = end;
    while (next < t.size() && !isDigit(t.at(next)))
        ++next;
    if (next >= t.size())
        return Lead::Number;  // the text's only digits
    if ((end - i == 1 && i > 0 && t.at(i - 1).isLetter()) || numberingWordBefore(t, i))
        return Lead::Index;
    qsizetype mark = end;
    while (mark < next && t.at(mark) == QLatin1Char(' '))
        ++mark;
    if (mark < next) {
        const QChar c = t.at(mark);
        if (c == QLatin1Char(')') || c == QLatin1Char(':')
            || (c == QLatin1Char('.') && mark + 1 < t.size() && !isDigit(t.at(mark + 1))))
            return Lead::Index;
    }
    if (t.at(next) == QLatin1Char('0'))
        return Lead::Index;
    for (qsizetype k = end; k < next; ++k) {
        const QChar c = t.at(k);
        if (c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char('/'))
            return Lead::Unsure;
    }
    return Lead::Number;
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
                qsizetype length = 0;
                const Lead lead = leadOf(t, i, &length);
                if (lead == Lead::Index) {
                    r.words = true;
                    i += length;
                    continue;
                }
                r.unsure = lead == Lead::Unsure;
            }
            if (wordAfter && !r.second) {
                r.second = true;
                r.first = r.digits.size();
            }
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
                    if (!r.second)
                        r.first = r.digits.size();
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
    if (!r.second)
        r.first = r.digits.size();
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
