#include "platform/text/codepage.h"

#include "platform/text/charclass.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace text {

namespace {

// Length in UTF-16 units of the code point at s[i], and its value.
char32_t codePointAt(QStringView s, qsizetype i, int* units)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, s[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

const char* const kCp932 = "windows-31j";
const char* const kJis = "ISO-2022-JP";

// Characters of JIS X 0208 that the ISO-2022-JP converter knows only in the
// form a Windows code page gives them: the JIS character (the one a mail reader
// shows for the code) beside the form the converter writes and reads.
struct JisPair {
    char16_t jis;     // the character of JIS X 0208 at that code
    char16_t vendor;  // the converter's character for the same code
};
constexpr JisPair kJisPairs[] = {
    {0x301C, 0xFF5E},  // 〜 wave dash, 1-33 (0x2141)
    {0x2016, 0x2225},  // ‖ double vertical line, 1-34 (0x2142)
    {0x2014, 0x2015},  // — em dash, 1-29 (0x213D)
    {0x2212, 0xFF0D},  // − minus sign, 1-61 (0x215D)
    {0x00A2, 0xFFE0},  // ¢ cent sign, 1-81 (0x2171)
    {0x00A3, 0xFFE1},  // £ pound sign, 1-82 (0x2172)
    {0x00AC, 0xFFE2},  // ¬ not sign, 2-44 (0x224C)
};

// The pair a character belongs to (as either form), or null.
const JisPair* jisPairOf(char32_t cp)
{
    for (const JisPair& p : kJisPairs)
        if (cp == p.jis || cp == p.vendor)
            return &p;
    return nullptr;
}

} // namespace

int sjisCharBytes(char32_t cp)
{
    if (cp < 0x80)
        return 1;
    if (cp >= 0xFF61 && cp <= 0xFF9F)
        return 1;
    return 2;
}

int sjisByteCount(QStringView s)
{
    int bytes = 0;
    for (qsizetype i = 0; i < s.size();) {
        int units = 0;
        bytes += sjisCharBytes(codePointAt(s, i, &units));
        i += units;
    }
    return bytes;
}

QString sjisLeft(const QString& s, int bytes)
{
    if (bytes <= 0)
        return {};
    int used = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        int units = 0;
        const int n = sjisCharBytes(codePointAt(s, i, &units));
        if (used + n > bytes)
            break;
        used += n;
        i += units;
    }
    return s.left(i);
}

QByteArray toCp932(QStringView s)
{
    QByteArray out;
    out.reserve(s.size() * 2);
    for (qsizetype i = 0; i < s.size();) {
        int units = 0;
        codePointAt(s, i, &units);
        // One encoder per character: its error flag tells a character without
        // a code, which becomes '?' (the encoder's own substitute is a two-byte
        // code that reads back as something else).
        QStringEncoder enc(kCp932, QStringConverter::Flag::Stateless);
        const QByteArray b = enc.encode(s.mid(i, units));
        out += enc.hasError() ? QByteArray("?") : b;
        i += units;
    }
    return out;
}

QString fromCp932(const QByteArray& bytes)
{
    QStringDecoder dec(kCp932);
    return dec.decode(bytes);
}

bool isCp932Encodable(QStringView s)
{
    QStringEncoder enc(kCp932, QStringConverter::Flag::Stateless);
    const QByteArray b = enc.encode(s);
    return !enc.hasError();
}

namespace {

// Whether (row byte, cell byte) is a character of JIS X 0208 (1990), rows 1 to
// 8 as assigned and the kanji of rows 16 to 84; everything else that an encoder
// may write in the two-byte set (row 13, rows 89 to 92 and beyond) is an
// extension of one vendor or another.
bool isJisX0208(uchar row, uchar cell)
{
    const auto in = [cell](int from, int to) { return cell >= from && cell <= to; };
    switch (row) {
    case 0x21:
        return in(0x21, 0x7E);
    case 0x22:
        return in(0x21, 0x2E) || in(0x3A, 0x41) || in(0x4A, 0x50) || in(0x5C, 0x6A) || in(0x72, 0x79) ||
               cell == 0x7E;
    case 0x23:
        return in(0x30, 0x39) || in(0x41, 0x5A) || in(0x61, 0x7A);
    case 0x24:
        return in(0x21, 0x73);
    case 0x25:
        return in(0x21, 0x76);
    case 0x26:
        return in(0x21, 0x38) || in(0x41, 0x58);
    case 0x27:
        return in(0x21, 0x41) || in(0x51, 0x71);
    case 0x28:
        return in(0x21, 0x40);
    case 0x4F:
        return in(0x21, 0x53);
    case 0x74:
        return in(0x21, 0x26);
    default:
        return row >= 0x30 && row <= 0x73 && in(0x21, 0x7E);
    }
}

// One character (one or two UTF-16 units) that is not ASCII and not a
// half-width katakana: carried when the encoder writes it as a JIS X 0208
// character that reads back as itself.
bool jisCarriesWide(QStringView ch)
{
    // The answer per character is kept: the editors ask again at every key.
    thread_local QHash<QString, bool> known;
    if (ch.size() == 1 && jisPairOf(ch[0].unicode()))
        return true;  // a JIS X 0208 character in either of its forms
    const QString key = ch.toString();
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    QStringEncoder enc(kJis);
    const QByteArray b = enc.encode(ch);
    bool carried = !enc.hasError() && b.size() == 5 && b.startsWith("\x1b$B") && isJisX0208(uchar(b[3]), uchar(b[4]));
    if (carried) {
        QStringDecoder dec(kJis);
        carried = QString(dec.decode(b)) == ch;
    }
    known.insert(key, carried);
    return carried;
}

// The text with its half-width katakana (and their marks) written full-width.
QString widenHalfKana(QStringView s)
{
    QString wide;
    wide.reserve(s.size());
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        const bool kana = i < s.size() && isHalfKana(s[i].unicode());
        if (kana && runStart < 0)
            runStart = i;
        if (!kana) {
            if (runStart >= 0) {
                wide += toFullWidth(s.mid(runStart, i - runStart), Convert::Katakana);
                runStart = -1;
            }
            if (i < s.size())
                wide += s[i];
        }
    }
    return wide;
}

} // namespace

bool iso2022JpCarries(QStringView s)
{
    const QString wide = widenHalfKana(s);
    for (qsizetype i = 0; i < wide.size();) {
        int units = 0;
        const char32_t cp = codePointAt(wide, i, &units);
        if (cp >= 0x80 && !jisCarriesWide(QStringView(wide).mid(i, units)))
            return false;
        i += units;
    }
    return true;
}

QByteArray toIso2022Jp(QStringView s, bool* ok)
{
    // Half-width katakana and their marks have no place in ISO-2022-JP.
    const QString wide = widenHalfKana(s);
    // A character that ISO-2022-JP does not carry becomes '?'.
    bool allEncoded = true;
    QString text;
    text.reserve(wide.size() + 1);
    for (qsizetype i = 0; i < wide.size();) {
        int units = 0;
        const char32_t cp = codePointAt(wide, i, &units);
        const QStringView ch = QStringView(wide).mid(i, units);
        if (const JisPair* pair = jisPairOf(cp)) {
            text += QChar(pair->vendor);  // the form the converter writes at the JIS code
        } else if (cp < 0x80 || jisCarriesWide(ch)) {
            text += ch;
        } else {
            text += QLatin1Char('?');
            allEncoded = false;
        }
        i += units;
    }
    if (ok)
        *ok = allEncoded;
    // The encoder does not write the closing switch back to ASCII at the end of
    // its input, so one ASCII character is encoded after the text (which makes
    // it switch back) and then dropped again.
    text += QLatin1Char('X');
    QStringEncoder enc(kJis);
    QByteArray out = enc.encode(text);
    out.chop(1);
    return out;
}

QString fromIso2022Jp(const QByteArray& bytes)
{
    QStringDecoder dec(kJis);
    QString s = dec.decode(bytes);
    // The codes the converter reads as a Windows form are the JIS characters.
    for (QChar& c : s)
        if (const JisPair* pair = jisPairOf(c.unicode()))
            c = QChar(pair->jis);
    return s;
}

static bool isAscii(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

namespace {

// An RFC 2047 line holds at most 76 characters. The first line of the value
// already holds `used` of them (the field name, say "Subject: "); each further
// line starts with the fold's white space.
int firstWordRoom(int used)
{
    return qBound(0, kMailHeaderLine - used, kMailHeaderLine - 1);
}

int nextWordRoom(const QByteArray& fold)
{
    const int lead = fold.startsWith("\r\n") ? int(fold.size()) - 2 : 1;
    return qBound(0, kMailHeaderLine - lead, kMailHeaderLine - 1);
}

// The bytes an encoded word of `room` characters carries, with `overhead`
// characters for its charset head and tail: whole groups of Base64.
int rawBytesFor(int room, int overhead)
{
    return qMax(3, (room - overhead) / 4 * 3);
}

} // namespace

QByteArray encodeMailHeader(QStringView s, const QByteArray& fold, int used)
{
    if (isAscii(s) && used + s.size() <= kMailHeaderLine)
        return s.toLatin1();

    // "=?ISO-2022-JP?B?" and "?=" take 18 characters of a word; the rest is
    // Base64, whole groups of four for three bytes (42 bytes in a word of 75).
    const QByteArray head = "=?ISO-2022-JP?B?";
    const int overhead = int(head.size()) + 2;
    int maxRaw = rawBytesFor(firstWordRoom(used), overhead);
    const int nextRaw = rawBytesFor(nextWordRoom(fold), overhead);
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = start;
        QByteArray best;
        while (end < s.size()) {
            int units = 0;
            codePointAt(s, end, &units);
            const QByteArray raw = toIso2022Jp(s.mid(start, end + units - start));
            if (raw.size() > maxRaw && end > start)
                break;
            best = raw;
            end += units;
            if (raw.size() > maxRaw)
                break;   // one character that cannot fit alone: it goes by itself
        }
        words.append(head + best.toBase64() + "?=");
        start = end;
        maxRaw = nextRaw;
    }
    return words.join(fold);
}

QByteArray encodeMailHeaderUtf8(QStringView s, const QByteArray& fold, int used)
{
    if (isAscii(s) && used + s.size() <= kMailHeaderLine)
        return s.toLatin1();

    // "=?UTF-8?B?" and "?=" take 12 characters of a word; the 63 left of a
    // word of 75 hold 15 groups of Base64, 45 bytes.
    const QByteArray head = "=?UTF-8?B?";
    const int overhead = int(head.size()) + 2;
    int maxRaw = rawBytesFor(firstWordRoom(used), overhead);
    const int nextRaw = rawBytesFor(nextWordRoom(fold), overhead);
    QList<QByteArray> words;
    QByteArray raw;
    for (qsizetype i = 0; i < s.size();) {
        int units = 0;
        codePointAt(s, i, &units);
        const QByteArray ch = s.mid(i, units).toUtf8();
        if (!raw.isEmpty() && raw.size() + ch.size() > maxRaw) {
            words.append(head + raw.toBase64() + "?=");
            raw.clear();
            maxRaw = nextRaw;
        }
        raw += ch;
        i += units;
    }
    if (!raw.isEmpty())
        words.append(head + raw.toBase64() + "?=");
    return words.join(fold);
}

QString decodeMailHeader(const QByteArray& value)
{
    static const QRegularExpression word(
        QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
    const QString text = QString::fromLatin1(value);
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += between;
        const QByteArray charset = m.captured(1).toLatin1();
        const QByteArray data = m.captured(3).toLatin1();
        QByteArray raw;
        if (m.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
            raw = QByteArray::fromBase64(data);
        } else {
            QByteArray q = data;
            q.replace('_', ' ');
            raw = QByteArray::fromPercentEncoding(q, '=');
        }
        if (charset.compare("ISO-2022-JP", Qt::CaseInsensitive) == 0) {
            out += fromIso2022Jp(raw);
        } else {
            QStringDecoder dec(charset.constData());
            out += dec.isValid() ? QString(dec.decode(raw)) : QString::fromLatin1(raw);
        }
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    out += text.mid(pos);
    return out;
}

} // namespace text
