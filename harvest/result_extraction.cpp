// Finding titles and answers on a result page with Boost.Regex, and listing them item by item.
#include "harvest/result_extraction.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include "surface/window_surface.h"
#include "cookies/cookie_clearing.h"
#include "harvest/search_request.h"
#include "harvest/word_list.h"
#include "text/replace_sequence.h"

namespace karvelo {

namespace {

// Status texts in GBK.
const Text MinedPrefix = "\xD2\xD1\xCD\xDA\xBE\xF2";        // 已挖掘
const Text MinedSuffix = "\xB8\xF6\xB4\xCA";                // 个词
const Text CookiesCleared = "Cookie\xC7\xE5\xB3\xFD\xCD\xEA\xB1\xCF";  // Cookie清除完毕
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

// Every match of a pattern ends with its closing tag, so nothing past the last one can match. Leaving
// that tail out spares the engine minutes of hopeless searching on a page flooded with opening tags.
MatchList FindPageMatches(const std::optional<BytePattern>& pattern, const Text& pageText, const char* closing)
{
    if (!pattern)
        return {};
    const std::size_t end = EndOfLastClosingTag(pageText, closing);
    if (end == pageText.size())
        return FindAllMatches(*pattern, pageText);
    try {
        return FindAllMatches(*pattern, pageText.substr(0, end));
    } catch (const std::exception&) {
        return {};  // no memory left for the copy
    }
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

MatchList FindAllMatches(const BytePattern& pattern, const Text& text)
{
    MatchList matches;
    if (text.empty())
        return matches;
    std::vector<BytePattern::Group> found;
    std::size_t from = 0;
    // Each search starts afresh where the previous match ended, as if the text began there. When the
    // engine gives up (too complex, out of memory), what was found before is kept.
    while (from <= text.size() && pattern.Search(text, from, text.size(), found) == BytePattern::Outcome::Found) {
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
            if (matchEnd == text.size())
                break;
            from = matchEnd + 1;
        } else {
            from = matchEnd;
        }
    }
    return matches;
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

int ExtractResults(const Text& pageText)
{
    HarvestState& state = TheHarvestState();
    const std::optional<BytePattern> answerPattern = CompilePagePattern(AnswerPattern);
    const std::optional<BytePattern> titlePattern = CompilePagePattern(TitlePattern);
    // The matches hold positions only; those found in a leading part of the page are positions in the page.
    state.answerMatches = FindPageMatches(answerPattern, pageText, "</dd>");
    state.titleMatches = FindPageMatches(titlePattern, pageText, "</a>");

    const int count = static_cast<int>(state.titleMatches.size());
    for (int i = 0; i < count; ++i) {
        // Once the window is gone, none of its controls may be touched.
        if (SurfaceClosing())
            break;
        const auto index = static_cast<std::size_t>(i);
        const Text title = CleanTitle(GroupText(state.titleMatches[index], pageText, 1));
        // A title without an answer of its own gets an empty answer line, so the lists stay line for line.
        const Text answer = index < state.answerMatches.size()
                                ? CleanAnswer(GroupText(state.answerMatches[index], pageText, 1))
                                : Text();
        AppendControlText(Control::编辑框1, title + "\r\n");
        AppendControlText(Control::编辑框2, answer + "\r\n");
        SaveWordList();

        ClearCanvas(Control::画板1);
        WriteCanvas(Control::画板1, ConcatText(MinedPrefix, NumberToText(state.resultOffset + 10.0), MinedSuffix));

        // The box is read again at every item: the last-page test follows what it holds now.
        const double pages = TextToNumber(ReadControlText(Control::编辑框4));
        if (std::fabs(pages - state.pageIndex) <= 1e-7) {
            Text url = SiteWwwUrl;
            ClearSiteCookies(url);
            if (SurfaceClosing())
                break;
            ClearCanvas(Control::画板2);
            WriteCanvas(Control::画板2, CookiesCleared);
        }
    }
    return count;
}

}  // namespace karvelo
