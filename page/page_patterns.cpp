// Finding titles and answers on a result page with Boost.Regex.
#include "page/page_patterns.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include "page/today_markup.h"
#include "text/charset.h"
#include "text/replace_sequence.h"

namespace karvelo {

namespace {

const Text AnswerPrefix = "\xB4\xF0\xA3\xBA";               // 答：

// Where the last occurrence of an ASCII closing tag ends, letters compared without case; 0 when none.
std::size_t EndOfLastClosingTag(const Text& text, const char* closing)
{
    const std::size_t length = std::strlen(closing);
    for (std::size_t end = text.size(); end >= length; --end) {
        std::size_t i = 0;
        while (i < length && AsciiLower(text[end - length + i]) == closing[i])
            ++i;
        if (i == length)
            return end;
    }
    return 0;
}

}  // namespace

Text CleanTitle(const Text& title)
{
    return ReplaceSequence(title, std::nullopt, 0, false, "</em>", {}, "<em>", {});
}

Text CleanAnswer(const Text& answer)
{
    // The tags go first, so a prefix split by highlighting ("答<em>：</em>") is whole again when it is sought.
    return ReplaceSequence(answer, std::nullopt, 0, false, "</i>", {}, "</em>", {}, "<em>", {}, "...", {},
                           AnswerPrefix, {});
}

std::optional<BytePattern> CompilePagePattern(const char* pattern) { return BytePattern::Compile(pattern, true); }

const BytePattern* AnswerPagePattern()
{
    static const std::optional<BytePattern> pattern = CompilePagePattern(AnswerPattern);
    return pattern ? &*pattern : nullptr;
}

const BytePattern* TitlePagePattern()
{
    static const std::optional<BytePattern> pattern = CompilePagePattern(TitlePattern);
    return pattern ? &*pattern : nullptr;
}

namespace {

// The matches in text[0, end), each search starting where the previous match ended as if the text
// began there. When the engine gives up (too complex, out of memory), what was found before is kept.
MatchList FindMatchesUpTo(const BytePattern& pattern, const Text& text, std::size_t end)
{
    MatchList matches;
    if (text.empty())
        return matches;
    std::vector<BytePattern::Group> found;
    std::size_t from = 0;
    while (from <= end && pattern.Search(text, from, end, found) == BytePattern::Outcome::Found) {
        SearchResult result;
        for (const BytePattern::Group& group : found) {
            SearchResult::Group entry;
            entry.matched = group.matched;
            if (entry.matched) {
                entry.start = static_cast<int>(group.start);
                entry.length = static_cast<int>(group.length);
            }
            result.groups.push_back(entry);
        }
        matches.push_back(std::move(result));
        const std::size_t matchEnd = found[0].start + found[0].length;
        // An empty match would be found again at the same place for ever.
        if (found[0].length == 0) {
            if (matchEnd == end)
                break;
            from = matchEnd + 1;
        } else {
            from = matchEnd;
        }
    }
    return matches;
}

}  // namespace

MatchList FindAllMatches(const BytePattern& pattern, const Text& text)
{
    return FindMatchesUpTo(pattern, text, text.size());
}

// Every match of a pattern ends with its closing tag, so nothing past the last one can match. Leaving
// that tail out spares the engine minutes of hopeless searching on a page flooded with opening tags.
MatchList FindPageMatches(const BytePattern& pattern, const Text& pageText, const char* closing)
{
    return FindMatchesUpTo(pattern, pageText, EndOfLastClosingTag(pageText, closing));
}

std::vector<PageItem> ItemsFromMatches(const MatchList& titles, const MatchList& answers, const Text& pageText)
{
    std::vector<PageItem> items;
    for (std::size_t i = 0; i < titles.size() && i < MaxItemsPerPage; ++i) {
        PageItem item;
        item.title = DropControlCharacters(CleanTitle(GroupText(titles[i], pageText, 1)));
        // A title without an answer of its own gets an empty answer line, so the lists stay line for line.
        if (i < answers.size())
            item.answer = DropControlCharacters(CleanAnswer(GroupText(answers[i], pageText, 1)));
        items.push_back(std::move(item));
    }
    return items;
}

Text GroupText(const SearchResult& result, const Text& text, int group)
{
    if (group < 0 || static_cast<std::size_t>(group) >= result.groups.size())
        return {};
    const SearchResult::Group& entry = result.groups[static_cast<std::size_t>(group)];
    if (!entry.matched || entry.length < 1 || entry.start < 0)
        return {};
    const auto start = static_cast<std::size_t>(entry.start);
    if (start >= text.size())
        return {};
    return text.substr(start, static_cast<std::size_t>(entry.length));
}

}  // namespace karvelo
