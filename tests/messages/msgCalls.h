#pragma once
// Finds, in the program's C++ sources, the places that show or log a message
// of the catalogue (the ERR_MSG rows of the set-up script): each call of a
// function that shows one, with the message's number and the parameters it
// is given for the message's "%s" places, as far as the source says them.

#include <QHash>
#include <QList>
#include <QString>

namespace msgcalls {

// The "%s" places of each catalogue message of a set-up script, by number.
QHash<int, int> placesOf(const QString& setupSql);

// A function that shows a message, or hands one on to a function that does.
struct Sender {
    QString name;
    // The argument that gives the number. GfncDlg: -1, the first argument,
    // or the second when the first is a title (a literal, or a name with
    // "title" in it).
    int numberArg = 0;
    // The argument that gives the parameters (the one after the number when
    // -1); -2: none, the sender gives `fixed` parameters itself.
    int paramsArg = -1;
    int fixed = 0;
    // Only calls in this source file count (a helper of that file); empty:
    // calls everywhere.
    QString file;
    // What opens the arguments: "(" for a call, "{" for a braced value the
    // number and parameters are kept in ("return {kMsgRequired, {name}};").
    QChar open = u'(';
};

// One way the parameters are given.
struct Given {
    int count = 0;     // the parameters
    int carried = 0;   // the "%s" places their literals bring (filled by the parameters after them)
    bool operator==(const Given& o) const { return count == o.count && carried == o.carried; }
};

struct Call {
    int line = 0;
    QString sender;
    QString number;        // the number as written
    QList<int> numbers;    // what it is: one, or each of a choice; empty when the source does not say
    QString params;        // the parameters as written; empty when none are given
    QList<Given> given;    // each way they are given; empty when the source does not say
};

// The whole numbers a source names (constexpr or const, of an integer type,
// at any scope), by their names without qualification: the value, or each
// value of a choice ("full ? 4122 : 4121"); empty for a name given two values
// (in two scopes) or one the source does not say. A name the source uses and
// does not define is looked up in included (the constants of the headers it
// includes).
QHash<QString, QList<int>> constantsOf(const QString& source, const QHash<QString, QList<int>>& included = {});

// The project headers a source includes (#include "..."), as written.
QStringList includesOf(const QString& source);

// The calls of the senders in one source (file: its path, for the senders of
// one file), its numbers read with its own constants and those of included.
QList<Call> callsIn(const QString& source, const QString& file, const QList<Sender>& senders,
                    const QHash<QString, QList<int>>& included);

} // namespace msgcalls
