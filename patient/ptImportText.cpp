#include "patient/ptImportText.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace ptimport {

namespace {

// The lines of the file's bytes or of its text: a line ends at CR LF, LF or
// CR alone; empty lines at the end of the file are no lines.
template <typename Text>
QList<Text> splitLines(const Text& all)
{
    QList<Text> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto c = all.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(all.sliced(start, i - start));
        if (c == u'\r' && i + 1 < all.size() && all.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < all.size())
        lines.append(all.sliced(start));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Code page 932 text of bytes, or a null text when they hold bytes that code
// page 932 does not define.
QString strictCp932(QByteArrayView bytes)
{
    QStringDecoder dec("windows-31j", QStringDecoder::Flag::Stateless);
    QString text = dec.decode(bytes);
    if (dec.hasError() || !dec.isValid())
        return QString();
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

// What the bytes of a line beyond ASCII form as UTF-8.
struct Utf8Shape {
    bool beyondAscii = false;
    bool valid = true;          // well-formed UTF-8 throughout
    bool longSequence = false;  // a sequence of three or four bytes among them
};

// As a strict UTF-8 decoder reads it: no overlong form, no surrogate, nothing
// past U+10FFFF.
Utf8Shape utf8Shape(QByteArrayView line)
{
    Utf8Shape shape;
    const auto* b = reinterpret_cast<const quint8*>(line.data());
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n;) {
        const quint8 c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        shape.beyondAscii = true;
        int more = 0;
        quint8 low = 0x80, high = 0xBF;  // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;  // no overlong form
            if (c == 0xED)
                high = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;  // nothing past U+10FFFF
        }
        bool ok = more > 0 && i + more < n && b[i + 1] >= low && b[i + 1] <= high;
        for (int k = 2; ok && k <= more; ++k)
            ok = b[i + k] >= 0x80 && b[i + k] <= 0xBF;
        if (!ok) {
            shape.valid = false;
            return shape;
        }
        shape.longSequence = shape.longSequence || more >= 2;
        i += more + 1;
    }
    return shape;
}

// A field of one line as its reader takes it, line by line: a quoted field
// may go on over the next lines.
class FieldReader {
public:
    explicit FieldReader(QStringList* fields) : m_fields(fields) { fields->clear(); }
    // Reads one more line of the record: Unclosed when a quoted field goes
    // on past its end.
    Split feed(QStringView line);

private:
    QStringList* m_fields;
    QString m_value;       // the quoted field read so far
    bool m_open = false;   // inside a quoted field
    bool m_cell = false;   // the quoted field is a spreadsheet's text cell ="…"
};

// A spreadsheet's text cell ="…" (written so that the spreadsheet keeps
// "00118" as text): its text, "" inside it being one quote; any other text
// as it stands.
QString spreadsheetText(const QString& value)
{
    if (value.size() < 3 || !value.startsWith(QLatin1String("=\"")) || !value.endsWith(QLatin1Char('"')))
        return value;
    QString text;
    for (qsizetype j = 2; j < value.size() - 1; ++j) {
        const QChar c = value.at(j);
        if (c == QLatin1Char('"')) {
            if (j + 1 >= value.size() - 1 || value.at(j + 1) != QLatin1Char('"'))
                return value;  // a quote that ends the cell early: not such a cell
            ++j;
        }
        text += c;
    }
    return text;
}

Split FieldReader::feed(QStringView line)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    if (m_open)
        m_value += QLatin1Char('\n');  // the line break inside the field
    for (;;) {
        if (!m_open) {
            qsizetype j = i;
            while (j < n && line.at(j) == QLatin1Char(' '))
                ++j;
            const bool cell = j + 1 < n && line.at(j) == QLatin1Char('=') && line.at(j + 1) == QLatin1Char('"');
            if (cell)
                ++j;
            if (j >= n || line.at(j) != QLatin1Char('"')) {
                const qsizetype comma = line.indexOf(QLatin1Char(','), i);
                if (comma < 0) {
                    m_fields->append(line.mid(i).toString());
                    return Split::Whole;
                }
                m_fields->append(line.mid(i, comma - i).toString());
                i = comma + 1;
                continue;
            }
            m_open = true;
            m_cell = cell;
            m_value.clear();
            i = j + 1;
        }
        for (;;) {
            if (i >= n)
                return Split::Unclosed;
            const QChar c = line.at(i);
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                    m_value += c;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            m_value += c;
            ++i;
        }
        m_open = false;
        while (i < n && line.at(i) == QLatin1Char(' '))
            ++i;
        m_fields->append(m_cell ? m_value : spreadsheetText(m_value));
        if (i >= n)
            return Split::Whole;
        if (line.at(i) != QLatin1Char(','))
            return Split::AfterQuote;
        ++i;
    }
}

} // namespace

FileText fncFileText(QByteArray all)
{
    // A DOS end-of-file mark (0x1A) after the last line is the file's end,
    // with the line ends around it; one with text after it is a character
    // of its line.
    {
        qsizetype end = all.size();
        while (end > 0 && (all.at(end - 1) == '\r' || all.at(end - 1) == '\n' || all.at(end - 1) == '\x1A'))
            --end;
        if (const qsizetype mark = all.indexOf('\x1A', end); mark >= 0)
            all.truncate(mark);
    }
    FileText out;
    // One decoder for the whole file; only a file that fails is decoded
    // again line by line (CR and LF are never part of a code page 932
    // character).
    QString whole = strictCp932(all);
    const QList<QByteArrayView> lines = splitLines(QByteArrayView(all));
    qsizetype firstBeyond = -1, firstNeither = -1, firstUtf8 = -1, firstCp932 = -1;
    qsizetype utf8Lines = 0, cp932Lines = 0;
    bool utf8Throughout = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Utf8Shape shape = utf8Shape(lines.at(i));
        if (!shape.beyondAscii)
            continue;
        if (firstBeyond < 0)
            firstBeyond = i;
        utf8Throughout = utf8Throughout && shape.valid;
        const bool cp932 = !whole.isNull() || !strictCp932(lines.at(i)).isNull();
        if (shape.valid && (shape.longSequence || !cp932)) {
            if (utf8Lines++ == 0)
                firstUtf8 = i;
        } else if (!shape.valid && cp932) {
            if (cp932Lines++ == 0)
                firstCp932 = i;
        } else if (!shape.valid && firstNeither < 0) {
            firstNeither = i;
        }
    }
    const auto refuse = [&out](FileText::Refusal why, qsizetype line) {
        out.refusal = why;
        out.line = int(line + 1);
        return out;
    };
    if (utf8Throughout && firstBeyond >= 0)
        return refuse(FileText::Refusal::Utf8, firstBeyond);
    if (all.startsWith("\xEF\xBB\xBF"))
        return refuse(FileText::Refusal::NotCp932, 0);
    if (firstNeither >= 0)
        return refuse(FileText::Refusal::NotCp932, firstNeither);
    if (utf8Lines > 0 && cp932Lines > 0) {
        // The line of the fewer kind is the one that stands out.
        out.lineUtf8 = utf8Lines < cp932Lines || (utf8Lines == cp932Lines && firstUtf8 > firstCp932);
        return refuse(FileText::Refusal::Mixed, out.lineUtf8 ? firstUtf8 : firstCp932);
    }
    if (whole.isNull())
        return refuse(FileText::Refusal::NotCp932, firstBeyond < 0 ? 0 : firstBeyond);
    out.text = std::move(whole);
    return out;
}

QStringList fncTextLines(const QString& text)
{
    return splitLines(text);
}

Split fncSplitFields(QStringView line, QStringList* fields)
{
    FieldReader reader(fields);
    return reader.feed(line);
}

QList<Record> fncRecords(const QStringList& lines)
{
    QList<Record> records;
    records.reserve(lines.size());
    QStringList alone;
    for (qsizetype i = 0; i < lines.size();) {
        Record r;
        r.line = i;
        FieldReader reader(&r.fields);
        r.read = reader.feed(lines.at(i));
        if (r.read == Split::Unclosed) {
            const qsizetype before = r.fields.size();
            Split joined = Split::Unclosed;
            qsizetype next = i + 1;
            for (; joined == Split::Unclosed && next < lines.size(); ++next) {
                // A line of nine fields without a quote is another patient's.
                const QString& line = lines.at(next);
                if (!line.contains(QLatin1Char('"')) && fncSplitFields(line, &alone) == Split::Whole
                    && alone.size() >= kFieldCount)
                    break;
                joined = reader.feed(line);
            }
            if (joined == Split::Whole) {
                r.read = Split::Whole;
                r.lines = next - i;
            } else {
                r.fields.resize(before);
            }
        }
        i += r.lines;
        records.append(std::move(r));
    }
    return records;
}

} // namespace ptimport
