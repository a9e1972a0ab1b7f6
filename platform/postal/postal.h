#pragma once
// Postal code to address, over the postal-code CSV that the national postal
// service publishes (KEN_ALL.CSV: code page 932, one line per code and town,
// fields quoted; field 3 the seven-digit code, fields 7 to 9 prefecture, city
// and town in kanji). A town name too long for one line continues on the next
// lines of the same code until its bracket closes; those lines are joined.
// The town "以下に掲載がない場合" stands for the whole city and is dropped, and
// a bracketed note after the town ("（次のビルを除く）", "（１～３丁目）") is
// left out of the address.
//
// The file is read once per process, at the first lookup: the registration
// window's load does a first lookup so that a later one answers at once. The
// file is the one setCsvFile() names, else the environment variable
// KORVO_POSTAL_CSV, else "postal/KEN_ALL.CSV" beside the program. A sample of
// the format is in platform/postal/sample/KEN_ALL_SAMPLE.CSV.
//
// Kept to this header so that every program and test that includes it has it
// without a library of its own.

#include "platform/text/codepage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

namespace postal {

struct Data {
    QString file;
    bool loaded = false;
    bool available = false;   // the file was found and read
    QHash<QString, QStringList> addresses;   // 7-digit code -> addresses in file order
};

inline Data& data()
{
    static Data d;
    return d;
}

// Names the CSV file; the next lookup reads it (again).
inline void setCsvFile(const QString& path)
{
    Data& d = data();
    d = Data();
    d.file = path;
}

inline QString csvFile()
{
    const Data& d = data();
    if (!d.file.isEmpty())
        return d.file;
    const QString env = qEnvironmentVariable("KORVO_POSTAL_CSV");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("postal/KEN_ALL.CSV"));
}

// The digits of a code as typed ("160-0023" -> "1600023").
inline QString normalize(const QString& code)
{
    QString digits;
    for (QChar c : code)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

namespace detail {

// The fields of one CSV line; quotes enclose fields, "" is a quote.
inline QStringList splitCsv(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    fields << field;
    return fields;
}

inline QString townOf(const QString& town)
{
    if (town == QStringLiteral("以下に掲載がない場合"))
        return {};
    const int bracket = town.indexOf(QChar(0xFF08));   // （
    return bracket >= 0 ? town.left(bracket) : town;
}

inline void load()
{
    Data& d = data();
    if (d.loaded)
        return;
    d.loaded = true;
    QFile f(csvFile());
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString all = text::fromCp932(f.readAll());
    QString code, head, town;   // a town still open over several lines
    auto flush = [&] {
        if (!code.isEmpty())
            d.addresses[code].append(head + townOf(town));
        code.clear();
    };
    for (const QStringView lineView : QStringView(all).split(QLatin1Char('\n'))) {
        const QString line = lineView.toString();
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = splitCsv(line);
        if (fields.size() < 9)
            continue;
        const QString lineCode = fields.at(2).trimmed();
        const QString lineTown = fields.at(8);
        if (!code.isEmpty() && lineCode == code && town.count(QChar(0xFF08)) > town.count(QChar(0xFF09))) {
            town += lineTown;   // continues the open bracket
            continue;
        }
        flush();
        code = lineCode;
        head = fields.at(6) + fields.at(7);
        town = lineTown;
    }
    flush();
    d.available = true;
}

} // namespace detail

// Whether the CSV could be read (read now if it was not yet).
inline bool available()
{
    detail::load();
    return data().available;
}

// The addresses of a postal code (hyphen and blanks allowed), in file order;
// empty when the code is unknown, not seven digits, or the CSV is missing.
inline QStringList search(const QString& code)
{
    detail::load();
    const QString digits = normalize(code);
    if (digits.size() != 7)
        return {};
    QStringList found = data().addresses.value(digits);
    found.removeDuplicates();
    return found;
}

} // namespace postal
