#include "rawReads.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace rawreads {

// ---- The schema ----

QSet<QString> dayColumnsOf(const QString& schemaSql)
{
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression column(QStringLiteral("^\\s*(\\w+)\\s+(VARCHAR|CHAR|TEXT|INTEGER|NUMERIC)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression byName(
        QStringLiteral("ymd|date|day$|ym$|time\\d*$|hms$|^(start|end)t?\\d+$|dail"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression format(QStringLiteral("'(yyyy|hh:mm)"));
    static const QRegularExpression word(QStringLiteral("\\w+"));

    QSet<QString> out;
    QString pending;  // the comment lines just above
    QString comment;  // the comment of the table being read
    QStringList texts;  // its text columns
    bool inTable = false;
    auto endTable = [&] {
        for (const QString& c : std::as_const(texts))
            if (byName.match(c).hasMatch())
                out.insert(c.toLower());
        // A format the comment gives belongs to the last text column it
        // named before it ("seen the server's time ('yyyy/mm/dd hh:mm:ss')").
        for (auto f = format.globalMatch(comment); f.hasNext();) {
            const qsizetype at = f.next().capturedStart();
            QString last;
            for (auto w = word.globalMatch(comment.left(at)); w.hasNext();) {
                const QString name = w.next().captured();
                if (texts.contains(name, Qt::CaseInsensitive))
                    last = name.toLower();
            }
            if (!last.isEmpty())
                out.insert(last);
        }
        inTable = false;
    };
    for (const QString& raw : schemaSql.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("--"))) {
            (inTable ? comment : pending) += QLatin1Char(' ') + line.mid(2).trimmed();
            continue;
        }
        if (inTable) {
            const auto c = column.match(line);
            if (c.hasMatch() && c.captured(2).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) != 0 &&
                c.captured(2).compare(QLatin1String("NUMERIC"), Qt::CaseInsensitive) != 0)
                texts << c.captured(1);
            if (line.startsWith(QLatin1Char(')')))
                endTable();
            continue;
        }
        if (create.match(line).hasMatch()) {
            inTable = true;
            comment = pending;
            texts.clear();
        }
        pending.clear();
    }
    return out;
}

namespace {

// ---- The source ----

struct Literal {
    qsizetype begin = 0;  // the opening quote
    qsizetype end = 0;    // past the closing quote
    QString text;         // escapes kept as written
};

struct Source {
    QString code;    // comments blanked
    QString masked;  // comments and the insides of literals blanked
    QList<Literal> literals;
    QList<qsizetype> lineStarts;

    int lineOf(qsizetype at) const
    {
        return int(std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), at) - lineStarts.cbegin());
    }
};

// Blanks a character, keeping line breaks where they are.
QChar blank(QChar c) { return c == u'\n' ? c : QChar(u' '); }

Source read(const QString& src)
{
    Source s;
    s.code = src;
    s.masked = src;
    s.lineStarts << 0;
    const qsizetype n = src.size();
    for (qsizetype i = 0; i < n; ++i)
        if (src.at(i) == u'\n')
            s.lineStarts << i + 1;
    auto blankCode = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k) {
            s.code[k] = blank(s.code[k]);
            s.masked[k] = blank(s.masked[k]);
        }
    };
    auto blankMasked = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            s.masked[k] = blank(s.masked[k]);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = src.at(i);
        if (c == u'/' && i + 1 < n && src.at(i + 1) == u'/') {
            qsizetype e = src.indexOf(u'\n', i);
            e = e < 0 ? n : e;
            blankCode(i, e);
            i = e - 1;
        } else if (c == u'/' && i + 1 < n && src.at(i + 1) == u'*') {
            qsizetype e = src.indexOf(QLatin1String("*/"), i + 2);
            e = e < 0 ? n : e + 2;
            blankCode(i, e);
            i = e - 1;
        } else if (c == u'\'' && !(i > 0 && (src.at(i - 1).isLetterOrNumber()))) {
            qsizetype k = i + 1;
            while (k < n && src.at(k) != u'\'' && src.at(k) != u'\n') {
                if (src.at(k) == u'\\')
                    ++k;
                ++k;
            }
            blankMasked(i + 1, k);
            i = k;
        } else if (c == u'"') {
            Literal lit;
            lit.begin = i;
            if (i > 0 && src.at(i - 1) == u'R') {
                const qsizetype open = src.indexOf(u'(', i);
                const QString close = QStringLiteral(")") + src.mid(i + 1, open - i - 1) + QStringLiteral("\"");
                qsizetype e = src.indexOf(close, open);
                e = e < 0 ? n : e;
                lit.text = src.mid(open + 1, e - open - 1);
                lit.end = std::min(n, e + close.size());
            } else {
                qsizetype k = i + 1;
                while (k < n && src.at(k) != u'"') {
                    if (src.at(k) == u'\\' && k + 1 < n) {
                        lit.text += src.at(k);
                        ++k;
                    }
                    lit.text += src.at(k);
                    ++k;
                }
                lit.end = std::min(n, k + 1);
            }
            blankMasked(lit.begin + 1, lit.end - 1);
            s.literals << lit;
            i = lit.end - 1;
        }
    }
    return s;
}

// The name of the call whose argument list holds position `at` (the
// QStringLiteral and QLatin1String around a literal passed over); empty when
// it is in no call of the statement.
QString calleeAround(const Source& s, qsizetype at)
{
    static const QStringList wrappers{"QStringLiteral", "QLatin1String", "QLatin1StringView", "QString", "QStringView"};
    int depth = 0;
    for (qsizetype k = at - 1; k >= 0; --k) {
        const QChar c = s.masked.at(k);
        if (c == u')') {
            ++depth;
        } else if (c == u'(') {
            if (depth > 0) {
                --depth;
                continue;
            }
            qsizetype e = k;
            while (e > 0 && s.masked.at(e - 1).isSpace())
                --e;
            qsizetype b = e;
            while (b > 0 && (s.masked.at(b - 1).isLetterOrNumber() || s.masked.at(b - 1) == u'_'))
                --b;
            const QString name = s.masked.mid(b, e - b);
            if (!wrappers.contains(name))
                return name;
        } else if (depth == 0 && c == u'{' && k > 0) {
            // An initializer list among a call's arguments: {a, b}.
            qsizetype p = k - 1;
            while (p > 0 && s.masked.at(p).isSpace())
                --p;
            if (s.masked.at(p) != u'(' && s.masked.at(p) != u',')
                return {};
        } else if (depth == 0 && (c == u';' || c == u'{' || c == u'}')) {
            return {};
        }
    }
    return {};
}

// The calls whose texts are written to the error log or shown in a message:
// "lastday=" + value there is no SQL.
bool isMessageCall(const QString& name)
{
    static const QStringList calls{"GfncErrLog", "GfncErrLogQuiet", "GfncDlg", "GfncLogSkippedValue", "logError"};
    return calls.contains(name);
}

// The text a .arg() argument stands for: a literal, a number, or a variable
// the file binds to a literal; empty when it is none of these.
QString argumentText(const Source& s, const QString& arg)
{
    static const QRegularExpression literal(
        QStringLiteral("^(?:QStringLiteral|QLatin1String|QString|u)?\\s*\\(?\\s*\"([^\"]*)\"\\s*\\)?$"));
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_]\\w*$"));
    const QString a = arg.trimmed();
    if (const auto m = literal.match(a); m.hasMatch())
        return m.captured(1);
    if (number.match(a).hasMatch())
        return a;
    if (!name.match(a).hasMatch())
        return {};
    const QRegularExpression bound(QStringLiteral("\\b%1\\s*(?:=|\\(|\\{)\\s*(?:QStringLiteral\\s*\\(|QLatin1String\\s*\\(|"
                                                  "QString\\s*\\(|u)?\\s*\"([^\"]*)\"")
                                       .arg(a));
    if (const auto m = bound.match(s.code); m.hasMatch())
        return m.captured(1);
    // for (const QString column : {"tymd", "posdate"})
    const QRegularExpression each(QStringLiteral("\\bfor\\s*\\([^;:)]*\\b%1\\s*:\\s*\\{([^}]*)\\}").arg(a));
    if (const auto m = each.match(s.code); m.hasMatch()) {
        static const QRegularExpression first(QStringLiteral("\"([^\"]*)\""));
        if (const auto f = first.match(m.captured(1)); f.hasMatch())
            return f.captured(1);
    }
    return {};
}

// The literal's text with the place markers a .arg() chain after it fills
// put in; an argument the file does not tell is an opaque mark.
QString filledText(const Source& s, const Literal& lit, const QString& opaque)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d+)"));
    static const QRegularExpression argCall(QStringLiteral("^\\s*\\)?\\s*\\.\\s*arg\\s*\\("));
    QList<int> numbers;
    for (auto m = marker.globalMatch(lit.text); m.hasNext();)
        numbers << m.next().captured(1).toInt();
    if (numbers.isEmpty())
        return lit.text;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList args;
    qsizetype at = lit.end;
    for (;;) {
        const auto m = argCall.match(s.masked.mid(at, 200));
        if (!m.hasMatch())
            break;
        qsizetype k = at + m.capturedEnd();
        qsizetype from = k;
        int depth = 0;
        for (; k < s.masked.size(); ++k) {
            const QChar c = s.masked.at(k);
            if (c == u'(') {
                ++depth;
            } else if (c == u')' && depth-- == 0) {
                break;
            } else if (c == u',' && depth == 0) {
                args << s.code.mid(from, k - from);
                from = k + 1;
            }
        }
        args << s.code.mid(from, k - from);
        at = k + 1;
    }
    QHash<int, QString> fill;
    for (int i = 0; i < numbers.size() && i < args.size(); ++i) {
        const QString t = argumentText(s, args.at(i));
        fill.insert(numbers.at(i), t.isEmpty() ? opaque : t);
    }
    QString out;
    qsizetype last = 0;
    for (auto m = marker.globalMatch(lit.text); m.hasNext();) {
        const auto x = m.next();
        out += lit.text.mid(last, x.capturedStart() - last);
        QString f = fill.value(x.captured(1).toInt(), x.captured());
        // "start%1" filled by a number the code counts (a loop's k): one of
        // the columns start1, start2, ... (columnsPattern), kept as written.
        if (f == opaque && x.capturedStart() > 0 && lit.text.at(x.capturedStart() - 1).isLetterOrNumber())
            f = x.captured();
        out += f;
        last = x.capturedEnd();
    }
    return out + lit.text.mid(last);
}

// ---- SQL ----

// The SQL of a file: its literals read as one text, adjacent literals joined
// by a line break, literals with other code between them by an opaque mark
// (a value the code computes: a reader's SQL, a variable), a bare name a
// reader takes (GfncStoredDaySql("tymd", ...)) left out.
struct Sql {
    QString text;
    QList<int> lineAt;
    QList<qsizetype> literalAt;  // where each literal starts in text
};

const QString kOpaque = QStringLiteral("\x01");

Sql sqlOf(const Source& s)
{
    static const QRegularExpression glue(QStringLiteral(
        "^(?:\\s|\\+|\\(|\\)|QStringLiteral|QLatin1StringView|QLatin1String|QStringView|QString|u8|u|R|L)*$"));
    static const QRegularExpression bareName(QStringLiteral("^\\s*(?:\\w+\\.)?\\w+\\s*$"));
    Sql out;
    for (qsizetype i = 0; i < s.literals.size(); ++i) {
        const Literal& l = s.literals.at(i);
        QString part;
        if (i > 0)
            part = glue.match(s.masked.mid(s.literals.at(i - 1).end, l.begin - s.literals.at(i - 1).end)).hasMatch()
                       ? QStringLiteral("\n")
                       : QStringLiteral("\n") + kOpaque + QStringLiteral("\n");
        out.literalAt << out.text.size() + part.size();
        const QString callee = calleeAround(s, l.begin);
        if ((bareName.match(l.text).hasMatch() && callee.startsWith(QLatin1String("Gfnc"))) || isMessageCall(callee))
            part += kOpaque;
        else
            part += filledText(s, l, kOpaque);
        out.text += part;
        const int line = s.lineOf(l.begin);
        for (qsizetype k = 0; k < part.size(); ++k)
            out.lineAt << line;
    }
    return out;
}

// The items of the select list of the statement whose clause starts at `at`
// (the nearest SELECT before it at the same depth), or after the SELECT at
// `at` itself; empty when there is none.
QStringList selectItems(const QString& text, qsizetype at, bool backwards)
{
    static const QRegularExpression select(QStringLiteral("\\bSELECT\\s+(?:DISTINCT\\s+)?"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression from(QStringLiteral("^FROM\\b"), QRegularExpression::CaseInsensitiveOption);
    qsizetype start = -1;
    if (backwards) {
        int depth = 0;
        for (qsizetype k = at - 1; k >= 0 && start < 0; --k) {
            const QChar c = text.at(k);
            if (c == u')') {
                ++depth;
            } else if (c == u'(') {
                if (depth-- == 0)
                    return {};
            } else if (depth == 0 && (k == 0 || !text.at(k - 1).isLetterOrNumber())) {
                const auto m = select.match(text, k, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption);
                if (m.hasMatch())
                    start = m.capturedEnd();
            }
        }
    } else {
        const auto m = select.match(text, at);
        if (m.hasMatch())
            start = m.capturedEnd();
    }
    if (start < 0)
        return {};
    QStringList items;
    int depth = 0;
    qsizetype from0 = start;
    for (qsizetype k = start; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth-- == 0)
                break;
        } else if (depth == 0 && c == u',') {
            items << text.mid(from0, k - from0);
            from0 = k + 1;
        } else if (depth == 0 && (k == 0 || !text.at(k - 1).isLetterOrNumber()) &&
                   from.match(QStringView(text).mid(k)).hasMatch()) {
            items << text.mid(from0, k - from0);
            return items;
        }
    }
    return {};
}

QString columnsPattern(const QSet<QString>& columns)
{
    static const QRegularExpression numbered(QStringLiteral("^(\\w*[A-Za-z_])\\d+$"));
    QStringList names(columns.cbegin(), columns.cend());
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList stems;  // start1, start2: "start%1" as a loop builds them
    for (QString& n : names) {
        if (const auto m = numbered.match(n); m.hasMatch() && !stems.contains(m.captured(1)))
            stems << m.captured(1);
        n = QRegularExpression::escape(n);
    }
    for (const QString& stem : std::as_const(stems))
        names.prepend(QRegularExpression::escape(stem) + QStringLiteral("%\\d"));
    return names.isEmpty() ? QStringLiteral("(?!)") : names.join(QLatin1Char('|'));
}

// A value taken as its text, and the calls that cut it.
const QString kAsText = QStringLiteral("(?:\\s*\\.\\s*toString\\s*\\(\\s*\\))?");
const QString kCutCall = QStringLiteral("\\s*\\.\\s*(?<how>trimmed|simplified|toInt|toLongLong|toUInt|left|mid|right|"
                                        "sliced|chopped|compare|split|section|startsWith|endsWith)\\s*\\(");
// The calls that parse a text by a rule of their own: Qt's, the program's
// strict "hh:mm" and the date box's typing rule, a regular expression, and
// (added per file) the file's own functions that do one of these.
const QString kParsers =
    QStringLiteral("Q(?:Date|Time|DateTime)\\s*::\\s*fromString|GfncTimeToMinutes|readDay|parseEraDate");

// The call that parses what follows it: one of parsers, or a regular
// expression's match.
QString parseCall(const QString& parsers)
{
    return QStringLiteral("(?:\\b(?:[A-Za-z_]\\w*\\s*::\\s*)*(?<how>%1)|\\.\\s*(?<method>match|globalMatch))\\s*\\(\\s*")
        .arg(parsers);
}

// The patterns that name the columns, made once for a set of columns.
struct Patterns {
    explicit Patterns(const QString& cols)
    {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        left = QRegularExpression(
            QStringLiteral("(?<![\\w.%])(?:\\w+\\.)?(%1)\\s*(<>|!=|<=|>=|=|<|>|\\|\\||NOT\\s+IN\\b|IN\\b|NOT\\s+BETWEEN\\b|"
                           "BETWEEN\\b|NOT\\s+LIKE\\b|LIKE\\b)")
                .arg(cols),
            ci);
        right = QRegularExpression(QStringLiteral("(<>|!=|<=|>=|=|<|>|\\|\\|)\\s*(?:\\w+\\.)?(%1)(?![\\w])").arg(cols), ci);
        argColumn = QRegularExpression(QStringLiteral("^\\s*(DISTINCT\\s+)?(?:\\w+\\.)?(%1)(?![\\w])").arg(cols), ci);
        orderColumn = QRegularExpression(QStringLiteral("(?<![\\w])(?:\\w+\\.)?(%1)(?![\\w])").arg(cols), ci);
        bareColumn = QRegularExpression(QStringLiteral("^\\s*(?:\\w+\\.)?(%1)\\s*$").arg(cols), ci);
        // A value read from a column: by name from a row (the name maybe
        // built by .arg(), "htime%1"), a field or a variable named after the
        // column, or by position from a query whose SELECT names the column
        // there.
        read = QStringLiteral("(?:\\b(?:value|text|textOf|valueOf|stringOf)\\s*\\(\\s*(?:[\\w.>*-]+\\s*,\\s*)?"
                              "(?:QStringLiteral\\s*\\(\\s*|QLatin1String\\s*\\(\\s*)?\"(?:\\w+\\.)?(?<byName>%1)\"\\s*\\)?"
                              "(?:\\s*\\.\\s*arg\\s*\\([^()]*\\))?\\s*\\)|(?<![\\w\"])(?<field>%1)\\b(?!\\s*\\()|"
                              "\\bvalue\\s*\\(\\s*(?<at>\\d+)\\s*\\))")
                   .arg(cols);
        cut = QRegularExpression(read + kAsText + kCutCall, ci);
    }
    QRegularExpression left, right, argColumn, orderColumn, bareColumn, cut;
    QString read;
};

QString columnsPattern(const QSet<QString>& columns);

const Patterns& patternsFor(const QSet<QString>& columns)
{
    static QHash<QString, std::shared_ptr<Patterns>> made;
    const QString cols = columnsPattern(columns);
    auto& p = made[cols];
    if (!p)
        p = std::make_shared<Patterns>(cols);
    return *p;
}

QList<Hit> sqlReadings(const Sql& sql, const QSet<QString>& columns)
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    const Patterns& pt = patternsFor(columns);
    const QRegularExpression& left = pt.left;
    const QRegularExpression& right = pt.right;
    const QRegularExpression& argColumn = pt.argColumn;
    const QRegularExpression& orderColumn = pt.orderColumn;
    static const QRegularExpression call(QStringLiteral("\\b([A-Za-z_]\\w*)\\s*\\("));
    static const QRegularExpression order(
        QStringLiteral("\\b(ORDER|GROUP)\\s+BY\\s+((?:[^\\n()]|\\([^()\\n]*\\))*?)(?=\\bLIMIT\\b|\\bOFFSET\\b|\\bUNION\\b|"
                       "\\bHAVING\\b|\\bORDER\\b|\\)|$)"),
        ci | QRegularExpression::MultilineOption);
    static const QRegularExpression position(QStringLiteral("^\\s*(\\d+)\\b"));
    static const QRegularExpression keyword(QStringLiteral("\\b(SELECT|INSERT|UPDATE|DELETE|SET|WHERE|FROM)\\b"), ci);
    // Words before "(" that open no function (lists, subqueries), and the
    // words before a table's name followed by its column list (an INSERT's,
    // an index's).
    static const QStringList notCalls{"IN",     "VALUES", "KEY",  "EXISTS", "USING", "AS",   "AND",   "OR",
                                      "NOT",    "WHERE",  "SELECT", "BY",   "COUNT", "ON",   "INTO",  "TABLE",
                                      "INDEX",  "THEN",   "ELSE", "WHEN",   "JOIN",  "FROM", "UPDATE", "RETURNING"};
    static const QStringList beforeTable{"INTO", "TABLE", "ON", "INDEX", "JOIN", "FROM", "UPDATE", "WITH", "RECURSIVE"};
    static const QRegularExpression before(QStringLiteral("(\\w+)\\s+$"));
    static const QRegularExpression assigned(QStringLiteral(",\\s*$"));
    static const QRegularExpression assignsNext(QStringLiteral("^\\s*\\?\\s*,"));
    const QString& text = sql.text;

    // Where an UPDATE's SET clause runs: from SET to the next keyword.
    QList<QPair<qsizetype, qsizetype>> sets;
    {
        qsizetype setStart = -1;
        for (auto it = keyword.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (setStart >= 0) {
                sets.append({setStart, m.capturedStart()});
                setStart = -1;
            }
            if (m.captured(1).compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0)
                setStart = m.capturedEnd();
        }
        if (setStart >= 0)
            sets.append({setStart, text.size()});
    }
    auto inSet = [&](qsizetype at) {
        return std::any_of(sets.cbegin(), sets.cend(), [&](const auto& s) { return at >= s.first && at < s.second; });
    };
    auto simplified = [](const QString& op) { return op.simplified().toUpper(); };
    auto lineAt = [&](qsizetype at) { return sql.lineAt.value(at); };
    QList<Hit> hits;
    for (auto it = left.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString op = simplified(m.captured(2));
        // An assignment: in a SET clause, or in a list of them ("a = ?, b = ?")
        // handed to a writer.
        if (op == QLatin1String("=") &&
            (inSet(m.capturedStart()) ||
             assigned.match(QStringView(text).left(m.capturedStart()).right(40)).hasMatch() ||
             assignsNext.match(QStringView(text).mid(m.capturedEnd(), 40)).hasMatch()))
            continue;
        hits.append({lineAt(m.capturedStart()), m.captured(1).toLower() + QLatin1Char(' ') + op});
    }
    for (auto it = right.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        hits.append({lineAt(m.capturedStart()), simplified(m.captured(1)) + QLatin1Char(' ') + m.captured(2).toLower()});
    }
    // A column as an argument of a function: SUBSTR(tymd, ...), COALESCE(x,
    // tymd), MIN(DISTINCT tymd).
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(1).toUpper();
        if (notCalls.contains(name))
            continue;
        const auto b = before.match(QStringView(text).left(m.capturedStart()).right(40));
        if (b.hasMatch() && beforeTable.contains(b.captured(1).toUpper()))
            continue;  // INSERT INTO T (a, b), ON T (a), TABLE T (...)
        int depth = 0;
        qsizetype from = m.capturedEnd();
        for (qsizetype k = from; k <= text.size(); ++k) {
            const QChar c = k < text.size() ? text.at(k) : QChar(u')');
            if (c == u'(') {
                ++depth;
            } else if ((c == u')' && depth == 0) || (c == u',' && depth == 0)) {
                const auto a = argColumn.match(QStringView(text).mid(from, k - from));
                if (a.hasMatch())
                    hits.append({lineAt(from), name + QLatin1Char('(') +
                                                   (a.capturedLength(1) ? QStringLiteral("DISTINCT ") : QString()) +
                                                   a.captured(2).toLower() + QLatin1Char(')')});
                if (c == u')')
                    break;
                from = k + 1;
            } else if (c == u')') {
                --depth;
            }
        }
    }
    for (auto it = order.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString by = simplified(m.captured(1)) + QStringLiteral(" BY ");
        for (auto c = orderColumn.globalMatch(m.captured(2)); c.hasNext();)
            hits.append({lineAt(m.capturedStart()), by + c.next().captured(1).toLower()});
        // ORDER BY 1: the first item of the statement's select list.
        QStringList items;
        bool itemsRead = false;
        for (const QString& item : m.captured(2).split(QLatin1Char(','))) {
            const auto p = position.match(item);
            if (!p.hasMatch())
                continue;
            if (!itemsRead) {
                items = selectItems(text, m.capturedStart(), true);
                itemsRead = true;
            }
            const QString selected = items.value(p.captured(1).toInt() - 1);
            if (selected.contains(kOpaque))
                continue;
            if (const auto c = orderColumn.match(selected); c.hasMatch())
                hits.append({lineAt(m.capturedStart()),
                             by + p.captured(1) + QStringLiteral(" (") + c.captured(1).toLower() + QLatin1Char(')')});
        }
    }
    return hits;
}

// ---- C++ ----

// Where the block opened at `open` ends (past its closing brace).
qsizetype blockEnd(const Source& s, qsizetype open)
{
    int depth = 0;
    for (qsizetype k = open; k < s.masked.size(); ++k) {
        if (s.masked.at(k) == u'{')
            ++depth;
        else if (s.masked.at(k) == u'}' && --depth == 0)
            return k + 1;
    }
    return s.masked.size();
}

// The file's own functions of one text that cut it or parse it by a rule of
// their own: a stored value handed to one is read there.
QStringList localParsers(const Source& s)
{
    static const QRegularExpression def(QStringLiteral(
        "(?<![\\w.>])(?<name>[A-Za-z_]\\w*)\\s*\\(\\s*(?:const\\s+)?(?:QString|QVariant|QStringView)\\s*&?\\s*"
        "(?<param>[A-Za-z_]\\w*)\\s*\\)\\s*(?:const\\s*)?\\{"));
    QStringList out;
    for (auto it = def.globalMatch(s.masked); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(QStringLiteral("name"));
        const qsizetype open = m.capturedEnd() - 1;
        const QString body = s.masked.mid(open, blockEnd(s, open) - open);
        const QString p = QStringLiteral("(?<![\\w.>])") + m.captured(QStringLiteral("param")) + QStringLiteral("\\b");
        // (A number read of a value, "v.toLongLong()", is no reading of a
        // text: such a function converts numbers.)
        static const QString textCut = QString(kCutCall).remove(QStringLiteral("toInt|toLongLong|toUInt|"));
        const QRegularExpression cuts(p + kAsText + textCut);
        const QRegularExpression parses(parseCall(kParsers) + p);
        if ((cuts.match(body).hasMatch() || parses.match(body).hasMatch()) && !out.contains(name))
            out << name;
    }
    return out;
}

QList<Hit> cppReadings(const Source& s, const Sql& sql, const QSet<QString>& columns)
{
    const Patterns& pt = patternsFor(columns);
    const QRegularExpression& cut = pt.cut;
    const QRegularExpression& bareColumn = pt.bareColumn;
    static const QRegularExpression startsStatement(QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE|WITH)\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
    QString parsers = kParsers;
    for (const QString& name : localParsers(s))
        parsers += QLatin1Char('|') + name;
    const QString parseBefore = parseCall(parsers);
    const QRegularExpression parse(parseBefore + QStringLiteral("(?:\\w+\\s*(?:\\.|->)\\s*)*") + pt.read + kAsText,
                                   QRegularExpression::CaseInsensitiveOption);

    // The column a value read by position stands for.
    auto columnAt = [&](qsizetype codeAt, int index) -> QString {
        for (qsizetype i = s.literals.size() - 1; i >= 0; --i) {
            if (s.literals.at(i).begin >= codeAt)
                continue;
            // Not past the end of a function: a query read elsewhere.
            if (s.masked.mid(s.literals.at(i).begin, codeAt - s.literals.at(i).begin).contains(QLatin1String("\n}")))
                return {};
            const auto st = startsStatement.match(s.literals.at(i).text);
            if (!st.hasMatch())
                continue;
            if (st.captured(1).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) != 0)
                return {};
            const QString item = selectItems(sql.text, sql.literalAt.at(i), false).value(index);
            const auto c = bareColumn.match(item);
            return c.hasMatch() ? c.captured(1).toLower() : QString();
        }
        return {};
    };
    // The column of a match of pt.read; empty when it reads none.
    auto columnOf = [&](const QRegularExpressionMatch& m) -> QString {
        QString column = m.captured(QStringLiteral("byName")).toLower();
        if (column.isEmpty()) {
            const qsizetype f = m.capturedStart(QStringLiteral("field"));
            if (f >= 0 && s.masked.at(f) != u' ')  // not a word inside a literal
                column = m.captured(QStringLiteral("field")).toLower();
        }
        if (column.isEmpty() && m.capturedStart(QStringLiteral("at")) >= 0)
            column = columnAt(m.capturedStart(), m.captured(QStringLiteral("at")).toInt());
        return column;
    };
    auto howOf = [](const QRegularExpressionMatch& m) {
        QString how = m.captured(QStringLiteral("how"));
        if (how.isEmpty())
            how = m.captured(QStringLiteral("method"));
        how.remove(QLatin1Char(' '));
        return how;
    };
    QList<Hit> hits;
    QSet<qsizetype> seen;  // a place found both ways counts once, as found first
    auto add = [&](qsizetype at, const QString& form) {
        if (!seen.contains(at)) {
            seen.insert(at);
            hits.append({s.lineOf(at), form});
        }
    };
    for (const QRegularExpression* re : {&cut, &parse}) {
        for (auto it = re->globalMatch(s.code); it.hasNext();) {
            const auto m = it.next();
            const qsizetype at = m.capturedStart();
            const QString column = columnOf(m);
            if (column.isEmpty() || s.masked.at(at) == u' ')
                continue;
            add(at, howOf(m) + QLatin1Char('(') + column + QLatin1Char(')'));
        }
    }

    // A value read into a variable or a member as it is stored, and cut or
    // parsed later: a variable up to the end of its function, a member (by
    // its name, on any object) in the rest of the file.
    static const QRegularExpression memberPart(QStringLiteral("(?:\\.|->)\\s*([A-Za-z_]\\w*)$"));
    const QRegularExpression bind(QStringLiteral("(?<![\\w.>])(?<lhs>[A-Za-z_]\\w*(?:\\s*(?:\\.|->)\\s*[A-Za-z_]\\w*)*)"
                                                 "\\s*=\\s*(?:\\w+\\s*(?:\\.|->)\\s*)*") +
                                      pt.read + kAsText + QStringLiteral("\\s*;"),
                                  QRegularExpression::CaseInsensitiveOption);
    for (auto it = bind.globalMatch(s.code); it.hasNext();) {
        const auto b = it.next();
        const QString column = columnOf(b);
        if (column.isEmpty() || s.masked.at(b.capturedStart()) == u' ')
            continue;
        const QString lhs = b.captured(QStringLiteral("lhs"));
        const auto member = memberPart.match(lhs);
        qsizetype to = s.code.size();
        QString name;
        if (member.hasMatch()) {
            name = QStringLiteral("(?<![\\w])(?:[A-Za-z_]\\w*\\s*(?:\\.|->)\\s*)+") + member.captured(1) +
                   QStringLiteral("\\b(?!\\s*\\()");
        } else {
            const qsizetype end = s.masked.indexOf(QLatin1String("\n}"), b.capturedEnd());
            to = end < 0 ? s.code.size() : end;
            name = QStringLiteral("(?<![\\w.>])") + lhs + QStringLiteral("\\b(?!\\s*\\()");
        }
        const QRegularExpression cutLater(name + kAsText + kCutCall);
        const QRegularExpression parseLater(parseBefore + name);
        const QString later = s.code.left(to);
        for (const QRegularExpression* re : {&cutLater, &parseLater}) {
            for (auto m = re->globalMatch(later, b.capturedEnd()); m.hasNext();) {
                const auto u = m.next();
                if (s.masked.at(u.capturedStart()) != u' ')
                    add(u.capturedStart(), howOf(u) + QLatin1Char('(') + column + QLatin1Char(')'));
            }
        }
    }
    return hits;
}

} // namespace

QList<Hit> holderReadings(const QString& source)
{
    using Form = QString (*)(const QRegularExpressionMatch&);
    static const QString column = QStringLiteral("(?<![\\w.])((?:[\\w%]+\\.)?ptid)");
    static const auto re = [](const QString& p) {
        return QRegularExpression(p, QRegularExpression::CaseInsensitiveOption);
    };
    static const QList<std::pair<QRegularExpression, Form>> sql{
        {re(column + QStringLiteral("\\s+IS\\s+(NOT\\s+)?NULL\\b")),
         [](const QRegularExpressionMatch& m) {
             return m.captured(1) + (m.captured(2).isEmpty() ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
         }},
        {re(column + QStringLiteral("\\s*(=|<>|!=)\\s*''")),
         [](const QRegularExpressionMatch& m) { return m.captured(1) + QLatin1Char(' ') + m.captured(2) + QStringLiteral(" ''"); }},
        {re(QStringLiteral("\\bCOALESCE\\s*\\(\\s*") + column + QStringLiteral("\\s*,\\s*''\\s*\\)")),
         [](const QRegularExpressionMatch& m) { return QStringLiteral("COALESCE(") + m.captured(1) + QStringLiteral(", '')"); }},
        {re(column + QStringLiteral("\\s+(NOT\\s+)?IN\\s*\\(\\s*'")),
         [](const QRegularExpressionMatch& m) {
             return m.captured(1) + (m.captured(2).isEmpty() ? QStringLiteral(" IN ('...')") : QStringLiteral(" NOT IN ('...')"));
         }},
    };
    static const QRegularExpression mark(QStringLiteral("XXXXXXXX|\\b(?:ATCALL|CNFRM|GIDNCE|RECALL|CANCELL)\\b"));
    const Source s = read(source);
    QList<Hit> hits;
    for (const Literal& l : s.literals) {
        const int line = s.lineOf(l.begin);
        for (const auto& [pattern, form] : sql)
            for (auto it = pattern.globalMatch(l.text); it.hasNext();)
                hits.append({line, form(it.next())});
        for (auto it = mark.globalMatch(l.text); it.hasNext();)
            hits.append({line, it.next().captured()});
    }
    return hits;
}

QList<Hit> rawReadings(const QString& source, const QSet<QString>& columns, bool cppReads,
                       const QSet<QString>& storedNames)
{
    const Source s = read(source);
    const Sql sql = sqlOf(s);
    QList<Hit> hits = sqlReadings(sql, columns);
    if (cppReads)
        hits += cppReadings(s, sql, columns + storedNames);
    return hits;
}

} // namespace rawreads
