// A scripting-style regular-expression object over Boost.Regex, working on GBK bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace karvelo {

// One match: its text, where it starts, and its captured groups.
struct RegexMatch {
    std::string value;
    // Characters before the match, one per single-byte and one per double-byte character.
    int firstIndex = 0;
    // The byte offset of the match in the subject.
    std::size_t byteOffset = 0;
    // One entry per group in the order of their opening brackets; a group that took no part is empty.
    std::vector<std::string> subMatches;
    std::vector<std::optional<std::size_t>> subMatchOffsets;
};

// The matches of one Execute, in subject order.
class MatchCollection {
public:
    explicit MatchCollection(std::vector<RegexMatch> items = {});
    int Count() const;
    // The member at a 0-based index, or null outside the collection.
    const RegexMatch* Item(int index) const;

private:
    std::vector<RegexMatch> items_;
};

// The flags and pattern of one expression; Execute and Replace run it over a subject.
// A bad pattern or a match past the engine's limits gives no value rather than an exception.
class RegexEngine {
public:
    bool ignoreCase = false;
    // "^" and "$" also match at line breaks.
    bool multiline = false;
    // Execute finds, and Replace replaces, every match rather than the first.
    bool global = false;
    std::string pattern;

    std::optional<MatchCollection> Execute(const std::string& subject) const;
    // The subject with the matches replaced; "$1", "$&", "$$" and the like work in the replacement,
    // every other character, a backslash too, passes through as written.
    std::optional<std::string> Replace(const std::string& subject, const std::string& replacement) const;
};

// A pattern in Perl syntax over single bytes, "." crossing line breaks, letters folded only in the
// ASCII range: how result pages are searched. Its matches are positions, never copies of the text.
class BytePattern {
public:
    struct Group {
        std::size_t start = 0;  // from the beginning of the whole subject
        std::size_t length = 0;
        bool matched = false;
    };
    enum class Outcome { Found, NotFound, GaveUp };

    // Nothing when the pattern is not valid Perl syntax.
    static std::optional<BytePattern> Compile(const std::string& pattern, bool ignoreCase);

    // The leftmost match in subject[from, end), that range read as a text of its own (anchors and
    // word boundaries see its ends); GaveUp when the engine hit its limits on memory or complexity.
    Outcome Search(const std::string& subject, std::size_t from, std::size_t end, std::vector<Group>& groups) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled;
};

}  // namespace karvelo
