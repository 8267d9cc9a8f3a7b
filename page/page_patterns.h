// Turning a result page into titles and answers: the patterns and the matches they find.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "page/page_item.h"
#include "platform/regex/regex_engine.h"
#include "text/text.h"

namespace karvelo {

// Positions of one match's groups within the text it was found in; group 0 is the whole match.
struct SearchResult {
    struct Group {
        int start = 0;
        int length = 0;
        bool matched = false;
    };
    std::vector<Group> groups;
};

using MatchList = std::vector<SearchResult>;

// The answer snippet and the question title of a search result; group 1 holds the text.
inline constexpr char AnswerPattern[] = "<dd class=\"dd answer\"><i class=\"i-answer-text\">(.*?)</dd>";
inline constexpr char TitlePattern[] = "st:0\">(.*?)</a>";

// The highlighting markup removed from a title and from an answer, in this order.
Text CleanTitle(const Text& title);
Text CleanAnswer(const Text& answer);

// Compiled as the page is searched: Perl syntax over bytes, letters compared without case.
std::optional<BytePattern> CompilePagePattern(const char* pattern);

// AnswerPattern and TitlePattern, compiled once on first use and shared by every page and thread
// from then on (a search never changes a compiled pattern); null only if the engine refused them.
const BytePattern* AnswerPagePattern();
const BytePattern* TitlePagePattern();

// Every non-overlapping match in text order. When the engine gives up, the matches found so far.
MatchList FindAllMatches(const BytePattern& pattern, const Text& text);

// Matches of a pattern that ends in the given closing tag, searched only up to the page's last one.
MatchList FindPageMatches(const BytePattern& pattern, const Text& pageText, const char* closing);

// No page lists more items than this; the site shows ten.
inline constexpr std::size_t MaxItemsPerPage = 1000;

// The classic items: title i with answer i (empty when there is none), cleaned, at most
// MaxItemsPerPage of them.
std::vector<PageItem> ItemsFromMatches(const MatchList& titles, const MatchList& answers, const Text& pageText);

// The text of a group cut out of the text the result was found in; empty when the group did not match.
Text GroupText(const SearchResult& result, const Text& text, int group);

}  // namespace karvelo
