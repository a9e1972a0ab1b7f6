#pragma once
// The text of a patient import file before any of it is read as a patient:
// its encoding, its lines, its records and the fields of a record.
//
// Encoding. Every line is judged on its own. A line of ASCII alone is either
// encoding's. A line whose bytes beyond ASCII form UTF-8 sequences of three
// or four bytes (kana, kanji), or UTF-8 that code page 932 does not define,
// is UTF-8; one whose bytes do not form UTF-8 is code page 932; one of two-byte
// UTF-8 sequences that code page 932 also defines (half-width katakana in
// pairs: ﾅｶ is C5 B6, "Ŷ"; or "é", C3 A9, ﾃｩ) may be either. The file is
// refused, naming a line, before anything of it is read:
//   - when every line reads as UTF-8 (and one holds more than ASCII): the
//     first line beyond ASCII; which of the two a file of lines that may be
//     either is cannot be told, so it is refused rather than stored in the
//     wrong characters;
//   - when a line is neither, or the file starts with a UTF-8 byte-order mark
//     and is not UTF-8 throughout: that line (the first);
//   - when lines of UTF-8 stand beside lines of code page 932: the first line
//     of the fewer kind (of the later kind when as many), with both kinds.
// Otherwise the file is code page 932 text.
//
// Lines end at CR LF, LF or CR alone; empty lines at the end are no lines. A
// DOS end-of-file mark (0x1A) after the last line is the file's end.
//
// Records and fields. A field whose first character other than blanks is a
// double quote is quoted: its text runs to the next quote that is not doubled
// ("" stands for one quote), commas inside it belong to it, and only blanks
// may stand between its closing quote and the next comma. A field that starts
// with =" is a spreadsheet's text cell, quoted the same way from that quote,
// and a quoted field that holds one (="" ""00118"" "") is its text too. Any
// other field is the text up to the next comma, a quote inside it being text.
// A quoted field may hold line breaks (a spreadsheet's Alt+Enter): a quote
// that its line does not close goes on over the next lines up to the one that
// closes it, each break in the field a "\n", when that line reads on whole
// after its closing quote and no line before it is a line of nine fields
// without a quote (another patient's). Else the line alone is a record that
// cannot be read whole.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace ptimport {

// The fields of a patient's line; anything after them is not read.
constexpr qsizetype kFieldCount = 9;

// What a file's bytes read as.
struct FileText {
    enum class Refusal {
        None,
        NotCp932,  // line: the first line that reads neither as code page 932 nor as UTF-8
        Utf8,      // line: the first line beyond ASCII of a file that is UTF-8 throughout
        Mixed,     // line: the first line of the fewer kind, lineUtf8 its kind
    };
    Refusal refusal = Refusal::None;
    int line = 0;           // from 1
    bool lineUtf8 = false;  // Mixed: the line named is UTF-8 (else code page 932)
    QString text;           // the file's text when it is not refused
};
FileText fncFileText(QByteArray bytes);

// The lines of a text (see above).
QStringList fncTextLines(const QString& text);

// How the fields of a record were read.
enum class Split {
    Whole,     // every field read
    Unclosed,  // a quote that is not closed
    AfterQuote // text after a closing quote
};

// One record of the file: one line, or more when a quoted field holds line
// breaks.
struct Record {
    QStringList fields;  // what was read (before the fault when not Whole)
    Split read = Split::Whole;
    qsizetype line = 0;   // its first line, from 0
    qsizetype lines = 1;  // how many lines it spans
};

// The records of the lines, in order.
QList<Record> fncRecords(const QStringList& lines);

// The fields of one line read alone.
Split fncSplitFields(QStringView line, QStringList* fields);

} // namespace ptimport
