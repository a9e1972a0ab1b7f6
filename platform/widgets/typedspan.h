#pragma once
// What an edit typed or pasted: the part of the edited text that lies between
// the common start and the common end of the text before the edit and after it.

#include <QString>

#include <algorithm>

namespace widgets {

struct TypedSpan {
    qsizetype prefix = 0;  // characters kept at the start
    qsizetype suffix = 0;  // characters kept at the end
};

// The span of `input` that differs from `before`; the common start never
// reaches past the cursor `pos`, so that a typed character equal to the one
// after it is taken as typed.
inline TypedSpan typedSpan(const QString& before, const QString& input, int pos)
{
    TypedSpan s;
    const qsizetype maxPrefix = std::min(before.size(), input.size());
    while (s.prefix < maxPrefix && before[s.prefix] == input[s.prefix])
        ++s.prefix;
    if (s.prefix > pos)
        s.prefix = pos;
    while (s.suffix < before.size() - s.prefix && s.suffix < input.size() - s.prefix
           && before[before.size() - 1 - s.suffix] == input[input.size() - 1 - s.suffix])
        ++s.suffix;
    return s;
}

} // namespace widgets
