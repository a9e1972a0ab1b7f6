/*
 * Reads C++ source as text, with regular expressions and bracket counting rather than a parser, to
 * find message calls and work out their numbers and parameters. callsIn drives it: read() makes
 * two copies of the source with equal offsets, constantsOf() resolves the named numbers, and each
 * sender's name is then searched for in the masked copy. argumentsAt() cuts a hit into spans,
 * which numbersOf() and givenOf() evaluate. Both return an empty list for "unknown", and a choice
 * with one unknown side is unknown as a whole. placesOf() and includesOf() stand apart, each a
 * single search over raw text.
 */
#include "msgCalls.h"

#include <QRegularExpression>

#include <optional>

namespace msgcalls {

QHash<int, int> placesOf(const QString& setupSql)
{
    // Only rows whose first value is a bare number and whose second is a quoted string match. A
    // doubled '' stays inside the string, so '%s to ''%s''' is read to its real end and counts two
    // places.
    static const QRegularExpression row(
        QStringLiteral("INSERT\\s+INTO\\s+ERR_MSG\\s*\\([^)]*\\)\\s*VALUES\\s*\\(\\s*(\\d+)\\s*,\\s*'((?:[^']|'')*)'"),
        QRegularExpression::CaseInsensitiveOption);
    QHash<int, int> out;
    for (auto m = row.globalMatch(setupSql); m.hasNext();) {
        const QRegularExpressionMatch r = m.next();
        // A number that occurs in two rows keeps the count of the later one.
        out.insert(r.captured(1).toInt(), int(r.captured(2).count(QLatin1String("%s"))));
    }
    return out;
}

namespace {

// A source with its comments blanked, and the insides of its literals too
// (masked), each character where it was: the code's shape is read from
// masked, a literal's text from code.
struct Source {
    QString code;
    QString masked;

    int lineOf(qsizetype at) const { return int(code.left(at).count(u'\n')) + 1; }
};

// Blanking replaces characters and never removes them, so a position found in masked is also valid
// in code and in the original source.
Source read(const QString& src)
{
    Source s{src, src};
    const qsizetype n = src.size();
    // Line breaks survive the blanking because lineOf() counts them. The bound on n lets callers
    // pass an end beyond the text.
    auto blank = [&](QString& text, qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (text.at(k) != u'\n')
                text[k] = u' ';
    };
    // One pass from left to right, jumping over each comment or literal as it is met: a "//"
    // inside a string starts no comment, and a quote inside a comment starts no string.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = src.at(i);
        if (c == u'/' && i + 1 < n && (src.at(i + 1) == u'/' || src.at(i + 1) == u'*')) {
            const bool line = src.at(i + 1) == u'/';
            qsizetype e = line ? src.indexOf(u'\n', i) : src.indexOf(QLatin1String("*/"), i + 2);
            e = e < 0 ? n : (line ? e : e + 2);
            blank(s.code, i, e);
            blank(s.masked, i, e);
            i = e - 1;
        } else if (c == u'"' && i > 0 && src.at(i - 1) == u'R') {
            const qsizetype open = src.indexOf(u'(', i);
            // A raw string ends only at its own delimiter: R"x(a"b)x" is closed by )x", so the
            // quote after a does not end it.
            const QString close = u')' + src.mid(i + 1, open - i - 1) + u'"';
            qsizetype e = src.indexOf(close, open);
            e = e < 0 ? n : e + close.size();
            blank(s.masked, i + 1, e - 1);
            i = e - 1;
        } else if (c == u'"' || (c == u'\'' && !(i > 0 && src.at(i - 1).isLetterOrNumber()))) {
            // A single quote right after a letter or digit does not get here, so the separator in
            // 1'000 opens no literal.
            qsizetype k = i + 1;
            // A backslash takes the next character with it, so \" does not end the string. The
            // line break is a stop too, which keeps an unclosed quote from swallowing the lines
            // below.
            while (k < n && src.at(k) != c && src.at(k) != u'\n')
                k += src.at(k) == u'\\' ? 2 : 1;
            blank(s.masked, i + 1, k);
            i = k;
        }
    }
    return s;
}

// A half-open range, end not included, of positions in the whole source and not in some cut-out
// piece, so it can be applied to code and masked alike.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

bool isOpen(QChar c) { return c == u'(' || c == u'[' || c == u'{'; }
bool isClose(QChar c) { return c == u')' || c == u']' || c == u'}'; }

// A span of nothing but spaces comes back with begin equal to end, which callers test for as
// "empty".
Span trimmed(const QString& text, Span s)
{
    while (s.begin < s.end && text.at(s.begin).isSpace())
        ++s.begin;
    while (s.end > s.begin && text.at(s.end - 1).isSpace())
        --s.end;
    return s;
}

// Calls visit with each position of s where no bracket opened within s is
// open (the brackets aside), until it returns false.
template <typename Visit>
void atTopLevel(const QString& masked, Span s, Visit visit)
{
    // The three bracket kinds share one counter; whether a closing bracket is of the same kind as
    // the opening one is not checked.
    int depth = 0;
    for (qsizetype k = s.begin; k < s.end; ++k) {
        const QChar c = masked.at(k);
        if (isOpen(c))
            ++depth;
        else if (isClose(c))
            --depth;
        else if (depth == 0 && !visit(k))
            return;
    }
}

// The parts of s split at the separator where no bracket is open.
QList<Span> splitTop(const QString& masked, Span s, QChar separator)
{
    QList<Span> parts;
    qsizetype from = s.begin;
    atTopLevel(masked, s, [&](qsizetype k) {
        if (masked.at(k) == separator) {
            parts << trimmed(masked, {from, k});
            from = k + 1;
        }
        return true;
    });
    const Span last = trimmed(masked, {from, s.end});
    // A blank span without a separator gives no parts, so "f()" has zero arguments and not one
    // empty one. Once a separator has been seen, the last part is kept even when blank.
    if (!parts.isEmpty() || last.begin < last.end)
        parts << last;
    return parts;
}

// The arguments of the call whose "(" is at open, and the position of its ")".
QList<Span> argumentsAt(const QString& masked, qsizetype open, qsizetype* close)
{
    // The bracket at open is counted as well, so depth returns to 0 exactly at its partner. If
    // there is none, close is set to the size of the text and no arguments are returned.
    int depth = 0;
    for (qsizetype k = open; k < masked.size(); ++k) {
        const QChar c = masked.at(k);
        if (isOpen(c)) {
            ++depth;
        } else if (isClose(c) && --depth == 0) {
            *close = k;
            return splitTop(masked, {open + 1, k}, u',');
        }
    }
    *close = masked.size();
    return {};
}

// "a ? b : c" where no bracket is open: the spans of b and c.
std::optional<std::pair<Span, Span>> choice(const QString& masked, Span s)
{
    // Counts the "?" still waiting for their ":". In "a ? b ? c : d : e" the first ":" only brings
    // it from 2 to 1, the second to 0, so the split is "b ? c : d" and "e". Nested choices are
    // left to the caller's recursion.
    int questions = 0;
    qsizetype question = -1;
    std::optional<std::pair<Span, Span>> out;
    atTopLevel(masked, s, [&](qsizetype k) {
        const QChar c = masked.at(k);
        if (c == u'?') {
            if (question < 0)
                question = k;
            ++questions;
        } else if (c == u':' && question >= 0) {
            // Either colon of a "::" has the other one beside it, so "ok ? A::kB : 9" is split at
            // the single colon.
            const bool scope = (k + 1 < s.end && masked.at(k + 1) == u':') || (k > s.begin && masked.at(k - 1) == u':');
            if (!scope && --questions == 0)
                out = std::pair{trimmed(masked, {question + 1, k}), trimmed(masked, {k + 1, s.end})};
        }
        return !out;
    });
    return out;
}

// A whole number: a literal, a named constant (qualified or not) or a choice
// of them. Empty when the source does not say.
QList<int> numbersOf(const QString& masked, Span s, const QHash<QString, QList<int>>& local,
                     const QHash<QString, QList<int>>& included, int depth = 0)
{
    s = trimmed(masked, s);
    // The depth limit ends the recursion on deeply nested choices; beyond it the number counts as
    // unknown.
    if (depth > 8 || s.begin >= s.end)
        return {};
    if (const auto c = choice(masked, s)) {
        const QList<int> a = numbersOf(masked, c->first, local, included, depth + 1);
        const QList<int> b = numbersOf(masked, c->second, local, included, depth + 1);
        // Half an answer would hide the unknown side from the caller, so "x ? 5 : n" with n
        // unknown gives nothing, while "x ? 5 : 9" gives 5 and 9.
        return a.isEmpty() || b.isEmpty() ? QList<int>{} : a + b;
    }
    const QString text = masked.mid(s.begin, s.end - s.begin);
    static const QRegularExpression literal(QStringLiteral("^\\d+$"));
    // Only the last part of a qualified name is captured, since constants are kept by bare name.
    // Something like "r.msgNo" or "kA + 1" does not match and stays unknown.
    static const QRegularExpression name(QStringLiteral("^(?:\\w+\\s*::\\s*)*(\\w+)$"));
    if (literal.match(text).hasMatch())
        return {text.toInt()};
    const QRegularExpressionMatch m = name.match(text);
    if (!m.hasMatch())
        return {};
    const QString bare = m.captured(1);
    // contains() matters here: a name the source defines without a known value is stored with an
    // empty list, and must not fall through to a header's constant of the same name.
    return local.contains(bare) ? local.value(bare) : included.value(bare);
}

// The parameters: none, a braced list (of QVariantList, QStringList or
// none) or a choice of them. Empty when the source does not say.
QList<Given> givenOf(const Source& src, Span s, int depth = 0)
{
    s = trimmed(src.masked, s);
    if (depth > 8)
        return {};
    // No parameters is a known answer, one way with a count of 0, and differs from the empty list
    // that means unknown.
    if (s.begin >= s.end)
        return {Given{}};
    if (const auto c = choice(src.masked, s)) {
        const QList<Given> a = givenOf(src, c->first, depth + 1);
        const QList<Given> b = givenOf(src, c->second, depth + 1);
        return a.isEmpty() || b.isEmpty() ? QList<Given>{} : a + b;
    }
    const QString text = src.masked.mid(s.begin, s.end - s.begin);
    static const QRegularExpression list(QStringLiteral("^(?:QVariantList|QStringList)?\\s*[{(]"));
    if (!list.match(text).hasMatch() || !isClose(text.back()))
        return {};
    const qsizetype open = src.masked.indexOf(QRegularExpression(QStringLiteral("[{(]")), s.begin);
    qsizetype close = 0;
    const QList<Span> items = argumentsAt(src.masked, open, &close);
    // The first bracket must close at the very end of the span. "QVariantList{a} << f(b)" passes
    // the pattern above and ends in a bracket, but its list closes early, so its count is not
    // known.
    if (close != s.end - 1)
        return {};
    Given g;
    g.count = int(items.size());
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\]|\\\\.)*\""));
    // The literals are read from code because masked has their insides blanked. For
    // {QStringLiteral("ID:%s"), id} the count is 2 and carried is 1.
    for (const Span& item : items)
        for (auto m = literal.globalMatch(src.code.mid(item.begin, item.end - item.begin)); m.hasNext();)
            g.carried += int(m.next().captured().count(QLatin1String("%s")));
    return {g};
}

// Decides for a sender with numberArg -1 which argument holds the number: in (kTitle, 15) the
// first is a title, so the second is taken; in (kMsgBusy, {x}) the first is the number.
bool isTitle(const Source& src, Span s)
{
    const QString text = src.code.mid(s.begin, s.end - s.begin).trimmed();
    return text.startsWith(u'"') || text.startsWith(QLatin1String("QStringLiteral"))
           || text.startsWith(QLatin1String("QString")) || text.contains(QLatin1String("title"), Qt::CaseInsensitive);
}

// Whether the name at `at` is being declared or defined, not called: a type
// or a qualification's type stands before it ("int GfncDlg(", "int A::ask(").
bool isDeclared(const QString& masked, qsizetype at)
{
    qsizetype k = at;
    auto skipSpace = [&] {
        while (k > 0 && masked.at(k - 1).isSpace())
            --k;
    };
    auto word = [&] {
        const qsizetype end = k;
        while (k > 0 && (masked.at(k - 1).isLetterOrNumber() || masked.at(k - 1) == u'_'))
            --k;
        return masked.mid(k, end - k);
    };
    skipSpace();
    // Steps back over each "A::" before looking for a type, so that "int A::ask(" is judged by
    // "int" and not by "A".
    while (k >= 2 && masked.at(k - 1) == u':' && masked.at(k - 2) == u':') {
        k -= 2;
        skipSpace();
        word();
        skipSpace();
    }
    // A reference, pointer or template type written onto the name's type
    // ("QString& f(", "QList<int> f("), not "a && f(" or "a > f(".
    if (k >= 2 && (masked.at(k - 1) == u'&' || masked.at(k - 1) == u'*' || masked.at(k - 1) == u'>')
        && (masked.at(k - 2).isLetterOrNumber() || masked.at(k - 2) == u'>'))
        return true;
    const QString before = word();
    // These words may stand directly before a call; any other word there is taken for a type.
    // Punctuation before the name leaves the word empty, which means a call.
    static const QStringList calls{"return", "else", "case", "co_return", "throw"};
    return !before.isEmpty() && !calls.contains(before);
}

} // namespace

QHash<QString, QList<int>> constantsOf(const QString& source, const QHash<QString, QList<int>>& included)
{
    // "constexpr int kA = 8, kB{9};": each declarator a name and its value.
    static const QRegularExpression constant(QStringLiteral(
        "\\b(?:constexpr|const)\\s+(?:int|qint16|qint32|qint64|short|long|unsigned)\\s+(\\w+\\s*(?:=|\\{)[^;]*);"));
    static const QRegularExpression declarator(QStringLiteral("^(\\w+)\\s*(?:=\\s*(.+)|\\{(.*)\\})$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    const Source src = read(source);
    QHash<QString, QList<Span>> defined;
    for (auto m = constant.globalMatch(src.masked); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        for (const Span& part : splitTop(src.masked, {c.capturedStart(1), c.capturedEnd(1)}, u',')) {
            const QRegularExpressionMatch d = declarator.match(src.masked.mid(part.begin, part.end - part.begin));
            if (!d.hasMatch())
                continue;
            // A group that took no part in the match starts at -1, which tells "= value" (group 2)
            // from "{value}" (group 3).
            const int group = d.capturedStart(2) >= 0 ? 2 : 3;
            defined[d.captured(1)] << Span{part.begin + d.capturedStart(group), part.begin + d.capturedEnd(group)};
        }
    }
    // A constant may be given as another one, or a choice of them. A name
    // given two values (in two scopes), or one the source does not say, is
    // no known number: it is kept empty.
    QHash<QString, QList<int>> out;
    // The hash has no useful order, so a constant may be visited before the one it refers to. Each
    // pass recomputes the values with what the previous ones found: with kB = kA and kA = 5, kB is
    // settled by the second pass at the latest.
    for (int pass = 0; pass < 4; ++pass) {
        for (auto it = defined.cbegin(); it != defined.cend(); ++it) {
            QList<int> value;
            for (const Span& s : it.value()) {
                const QList<int> v = numbersOf(src.masked, s, out, included);
                // Two definitions that agree keep their value; 5 in one scope and 7 in another
                // leave the name empty.
                if (v.isEmpty() || (!value.isEmpty() && v != value)) {
                    value.clear();
                    break;
                }
                value = v;
            }
            out.insert(it.key(), value);
        }
    }
    return out;
}

QStringList includesOf(const QString& source)
{
    // Searches the raw source, since the path is itself a quoted text that masked would blank.
    // Includes in angle brackets do not match.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList out;
    for (auto m = include.globalMatch(source); m.hasNext();)
        out << m.next().captured(1);
    return out;
}

QList<Call> callsIn(const QString& source, const QString& file, const QList<Sender>& senders,
                    const QHash<QString, QList<int>>& included)
{
    const Source src = read(source);
    const QHash<QString, QList<int>> local = constantsOf(source, included);
    QList<Call> calls;
    // A name may be listed twice with different number arguments, and one call in the source then
    // gives two entries, one for each message it carries.
    for (const Sender& sender : senders) {
        if (!sender.file.isEmpty() && sender.file != file)
            continue;
        // Escaping is needed because the opening "(" or "{" has a meaning of its own in a pattern.
        // The match ends with that bracket, so capturedEnd() - 1 below is its position.
        const QRegularExpression at(QStringLiteral("\\b%1\\s*%2")
                                        .arg(QRegularExpression::escape(sender.name),
                                             QRegularExpression::escape(QString(sender.open))));
        for (auto m = at.globalMatch(src.masked); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            if (isDeclared(src.masked, hit.capturedStart()))
                continue;
            qsizetype close = 0;
            const QList<Span> args = argumentsAt(src.masked, hit.capturedEnd() - 1, &close);
            int numberArg = sender.numberArg;
            if (numberArg < 0)
                numberArg = args.size() >= 2 && isTitle(src, args.at(0)) ? 1 : 0;
            // Also drops "return {};", which has no arguments and so no number.
            if (numberArg >= args.size())
                continue;
            Call call;
            call.line = src.lineOf(hit.capturedStart());
            call.sender = sender.name;
            const Span number = args.at(numberArg);
            // Taken from code so that literals stay readable, and put on one line so that a call
            // wrapped over several lines compares equal to its plain spelling.
            call.number = src.code.mid(number.begin, number.end - number.begin).simplified();
            call.numbers = numbersOf(src.masked, number, local, included);
            if (sender.paramsArg == -2) {
                call.given = {Given{sender.fixed, 0}};
            } else {
                const int paramsArg = sender.paramsArg < 0 ? numberArg + 1 : sender.paramsArg;
                // A missing argument becomes an empty span, which givenOf() reads as no parameters
                // given.
                const Span params = paramsArg < args.size() ? args.at(paramsArg) : Span{};
                call.params = src.code.mid(params.begin, params.end - params.begin).simplified();
                call.given = givenOf(src, params);
            }
            calls << call;
        }
    }
    // The calls were gathered sender by sender. The order of calls on the same line is not fixed
    // by this sort.
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.line < b.line; });
    return calls;
}

} // namespace msgcalls
