// One regular expression run over one text, and the blank-line cleanup of the word list.
#pragma once

#include <optional>

#include "platform/regex/regex_engine.h"
#include "text/text.h"

namespace karvelo {

// Every index is 1-based. A failed request gives the empty value of its kind, never an exception.
class PatternObject {
public:
    // Runs the pattern over the subject; true when the run gave a match collection, even an empty one.
    bool Search(const Text& pattern, const Text& subject, bool caseSensitive = false, bool multiline = true,
                bool global = true);
    Text PatternText() const;
    // The last subject with the last search's matches replaced; "$1", "$&" and "$$" work in the replacement.
    Text ReplaceMatches(const Text& replacement);
    int MatchCount() const;
    // position, when given, receives the match's 0-based byte offset in the subject (-1 when there is none).
    Text MatchText(int index, int* position = nullptr) const;
    // position, when given, receives the group's 0-based byte offset (-1 when the group took no part).
    Text SubmatchText(int matchIndex, int groupIndex, int* position = nullptr) const;
    // The number of groups, read from the first match; 0 when nothing matched.
    int SubmatchCount() const;

private:
    std::optional<RegexEngine> engine;
    std::optional<MatchCollection> matches;
    Text subject;
};

// Cuts one CR LF from each end of the caller's text, then returns it without the blank lines inside.
Text RemoveBlankLines(Text& text);

namespace detail {
// The blank-line removal by a plain scan, for texts whose whitespace runs are past the engine's limits.
Text RemoveBlankLinesByScan(const Text& text);
}

}  // namespace karvelo
