// A scripting-style regular-expression object over Boost.Regex, working on GBK bytes.
#include "platform/regex/regex_engine.h"

#include <exception>
#include <locale>
#include <utility>

#include <boost/regex.hpp>

#include "base/types.h"

namespace karvelo {

namespace {

// Whether the pattern holds a comment group "(?#...)" outside a character class. The scripting
// engine's syntax has none, and Boost 1.74's parser never returns on one that follows a possessive
// quantifier ("c*+(?#)x"), so such a pattern is refused like any other syntax error.
bool HasCommentGroup(const std::string& pattern)
{
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
            // A "]" straight after "[" or "[^" is a literal, not the end of the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
                ++i;
            }
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') {
                ++i;
            }
        } else if (c == '(' && pattern.compare(i + 1, 2, "?#") == 0) {
            return true;
        }
    }
    return false;
}

std::optional<boost::regex> Compile(const RegexEngine& engine)
{
    if (HasCommentGroup(engine.pattern)) {
        return std::nullopt;
    }
    namespace rc = boost::regex_constants;
    // "." never crosses a line break, as in the scripting engine, which has no single-line mode;
    // Boost's "^" and "$" match at every line unless told not to.
    rc::syntax_option_type flags = rc::ECMAScript | rc::no_mod_s;
    if (!engine.multiline) {
        flags |= rc::no_mod_m;
    }
    if (engine.ignoreCase) {
        flags |= rc::icase;
    }
    try {
        boost::regex expression;
        // The classic locale keeps bytes of 0x80 and above, the halves of GBK characters,
        // out of \s, \w and case folding whatever the process's global locale is.
        expression.imbue(std::locale::classic());
        expression.assign(engine.pattern, flags);
        return expression;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Counts characters up to a byte offset the way UTF-16 would count the same text.
int CharactersBefore(const std::string& subject, std::size_t offset, std::size_t& scanned, int& counted)
{
    while (scanned < offset) {
        scanned += IsLeadByte(static_cast<unsigned char>(subject[scanned])) ? 2 : 1;
        ++counted;
    }
    return counted;
}

// A backslash in a Boost format string starts an escape; doubling it keeps it literal.
std::string EscapeBackslashes(const std::string& replacement)
{
    std::string escaped;
    escaped.reserve(replacement.size());
    for (char c : replacement) {
        if (c == '\\') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

}  // namespace

MatchCollection::MatchCollection(std::vector<RegexMatch> items) : items_(std::move(items)) {}

int MatchCollection::Count() const
{
    return static_cast<int>(items_.size());
}

const RegexMatch* MatchCollection::Item(int index) const
{
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &items_[static_cast<std::size_t>(index)];
}

std::optional<MatchCollection> RegexEngine::Execute(const std::string& subject) const
{
    const std::optional<boost::regex> expression = Compile(*this);
    if (!expression) {
        return std::nullopt;
    }
    try {
        std::vector<RegexMatch> found;
        std::size_t scanned = 0;
        int counted = 0;
        for (boost::sregex_iterator it(subject.begin(), subject.end(), *expression), end; it != end; ++it) {
            const boost::smatch& match = *it;
            RegexMatch item;
            item.value = match.str(0);
            item.byteOffset = static_cast<std::size_t>(match[0].first - subject.begin());
            item.firstIndex = CharactersBefore(subject, item.byteOffset, scanned, counted);
            for (std::size_t group = 1; group < match.size(); ++group) {
                if (match[group].matched) {
                    item.subMatches.push_back(match.str(group));
                    item.subMatchOffsets.emplace_back(static_cast<std::size_t>(match[group].first - subject.begin()));
                } else {
                    item.subMatches.emplace_back();
                    item.subMatchOffsets.emplace_back();
                }
            }
            found.push_back(std::move(item));
            if (!global) {
                break;
            }
        }
        return MatchCollection(std::move(found));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> RegexEngine::Replace(const std::string& subject, const std::string& replacement) const
{
    const std::optional<boost::regex> expression = Compile(*this);
    if (!expression) {
        return std::nullopt;
    }
    namespace rc = boost::regex_constants;
    const rc::match_flag_type flags = global ? rc::format_default : rc::format_first_only;
    try {
        return boost::regex_replace(subject, *expression, EscapeBackslashes(replacement), flags);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct BytePattern::Compiled {
    boost::regex expression;
};

std::optional<BytePattern> BytePattern::Compile(const std::string& pattern, bool ignoreCase)
{
    try {
        auto compiled = std::make_shared<Compiled>();
        // The classic locale keeps case folding to ASCII letters whatever the program's locale.
        compiled->expression.imbue(std::locale::classic());
        compiled->expression.assign(pattern, boost::regex::perl | (ignoreCase ? boost::regex::icase : boost::regex::perl));
        BytePattern result;
        result.compiled = std::move(compiled);
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BytePattern::Outcome BytePattern::Search(const std::string& subject, std::size_t from, std::size_t end,
                                         std::vector<Group>& groups) const
{
    groups.clear();
    if (!compiled || from > end || end > subject.size()) return Outcome::NotFound;
    try {
        boost::match_results<std::string::const_iterator> found;
        const auto begin = subject.begin();
        if (!boost::regex_search(begin + static_cast<std::ptrdiff_t>(from), begin + static_cast<std::ptrdiff_t>(end),
                                 found, compiled->expression))
            return Outcome::NotFound;
        for (std::size_t group = 0; group < found.size(); ++group) {
            Group entry;
            entry.matched = found[group].matched;
            if (entry.matched) {
                entry.start = static_cast<std::size_t>(found[group].first - begin);
                entry.length = static_cast<std::size_t>(found[group].length());
            }
            groups.push_back(entry);
        }
        return Outcome::Found;
    } catch (const std::exception&) {
        return Outcome::GaveUp;
    }
}

}  // namespace karvelo
