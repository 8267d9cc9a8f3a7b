// Reading the question ids of a result page: the title links of the classic markup or of today's
// result blocks.
#include "page/result_list.h"

#include <algorithm>
#include <optional>

#include "page/page_patterns.h"
#include "page/today_markup.h"

namespace karvelo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Ids are numbers of a few to twenty digits; a longer run is no id.
constexpr std::size_t LongestQuestionId = 24;

// The value of the href attribute among a tag's lower-cased attributes; empty when there is none.
std::string HrefOf(const std::string& attributes)
{
    for (std::size_t at = attributes.find("href"); at != std::string::npos; at = attributes.find("href", at + 4)) {
        if (at > 0 && !IsAsciiBlank(attributes[at - 1])) continue;
        std::size_t p = at + 4;
        while (p < attributes.size() && IsAsciiBlank(attributes[p])) ++p;
        if (p >= attributes.size() || attributes[p] != '=') continue;
        ++p;
        while (p < attributes.size() && IsAsciiBlank(attributes[p])) ++p;
        if (p >= attributes.size()) return {};
        if (attributes[p] == '"' || attributes[p] == '\'') {
            const std::size_t end = attributes.find(attributes[p], p + 1);
            return attributes.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        }
        std::size_t end = p;
        while (end < attributes.size() && !IsAsciiBlank(attributes[end]) && attributes[end] != '>') ++end;
        return attributes.substr(p, end - p);
    }
    return {};
}

class ListBuilder {
public:
    void Add(const std::string& id)
    {
        if (id.empty() || list.size() >= ResultListLength) return;
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
    bool Full() const { return list.size() >= ResultListLength; }
    std::vector<std::string> list;
};

// The classic markup: each title match ends the opening tag of its link, whose href names the question.
bool ReadClassicIds(const Text& pageText, const std::string& lower, ListBuilder& ids)
{
    const BytePattern* titlePattern = TitlePagePattern();
    if (!titlePattern) return false;
    const MatchList titles = FindPageMatches(*titlePattern, pageText, "</a>");
    for (const SearchResult& title : titles) {
        if (ids.Full() || title.groups.empty() || !title.groups[0].matched) break;
        const auto start = static_cast<std::size_t>(title.groups[0].start);
        const std::size_t anchor = lower.rfind("<a", start);
        if (anchor == std::string::npos) continue;
        // The tag ends at the match's quote: `st:0"` then `>`.
        const std::size_t tagEnd = std::min(lower.size(), start + 5);
        ids.Add(QuestionIdOfLink(HrefOf(lower.substr(anchor + 2, tagEnd - anchor - 2))));
    }
    return !titles.empty();
}

// Today's result blocks: the href of each block's "ti" link, advertisement blocks left out.
bool ReadTodayIds(const std::string& lower, ListBuilder& ids)
{
    bool anyTitle = false;
    std::size_t from = 0;
    for (std::size_t blocks = 0; blocks < MaxItemsPerPage && !ids.Full(); ++blocks) {
        const std::optional<Element> block = NextElement(lower, "dl", from, lower.size());
        if (!block) break;
        from = block->end > block->contentStart ? block->end : block->contentStart;
        if (HasClass(lower.substr(block->attributesStart, block->attributesEnd - block->attributesStart), "ec-oad"))
            continue;
        // The block's "ti" link names its question; a block whose title link lost that class is
        // still read by its first link to a question.
        std::string firstQuestion;
        bool titled = false;
        for (std::size_t at = block->contentStart;;) {
            const std::optional<Element> link = NextElement(lower, "a", at, block->contentEnd);
            if (!link) break;
            const std::string attributes = lower.substr(link->attributesStart, link->attributesEnd - link->attributesStart);
            if (HasClass(attributes, "ti")) {
                titled = true;
                ids.Add(QuestionIdOfLink(HrefOf(attributes)));
                break;
            }
            if (firstQuestion.empty()) firstQuestion = QuestionIdOfLink(HrefOf(attributes));
            at = link->end > link->contentStart ? link->end : link->contentStart;
        }
        if (!titled && !firstQuestion.empty()) ids.Add(firstQuestion);
        anyTitle = anyTitle || titled || !firstQuestion.empty();
    }
    return anyTitle;
}

// Whether the page links a question anywhere: a page of results does, a page of none does not.
bool LinksAQuestion(const std::string& lower)
{
    for (std::size_t at = lower.find("/question/"); at != std::string::npos; at = lower.find("/question/", at + 1))
        if (at + 10 < lower.size() && IsDigit(lower[at + 10])) return true;
    return false;
}

}  // namespace

std::string QuestionIdOfLink(const std::string& href)
{
    std::string link = AsciiLower(href);
    std::size_t path = 0;
    if (link.rfind("//", 0) == 0) {
        path = 2;
    } else if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) {
        path = link.find("//") + 2;
    }
    if (path > 0) {
        // Another site's page with a question path of its own is no question of this site.
        const std::size_t hostEnd = link.find('/', path);
        if (hostEnd == std::string::npos) return {};
        const std::string host = link.substr(path, hostEnd - path);
        if (host != "zhidao.baidu.com" && !(host.size() > 17 && host.ends_with(".zhidao.baidu.com"))) return {};
        path = hostEnd;
    }
    static const std::string prefix = "/question/";
    if (link.compare(path, prefix.size(), prefix) != 0) return {};
    const std::size_t digits = path + prefix.size();
    std::size_t end = digits;
    while (end < link.size() && IsDigit(link[end])) ++end;
    if (end == digits || end - digits > LongestQuestionId) return {};
    // Only the page itself: "123.html", "123", "123?fr=...", never "123/answers" or "123abc".
    if (end < link.size() && link[end] != '.' && link[end] != '?' && link[end] != '#') return {};
    if (end < link.size() && link[end] == '.' && link.compare(end, 4, ".htm") != 0) return {};
    return link.substr(digits, end - digits);
}

ResultList ReadResultList(const Text& pageText)
{
    const std::string lower = AsciiLower(pageText);
    ListBuilder ids;
    bool titled = ReadClassicIds(pageText, lower, ids);
    if (!titled) titled = ReadTodayIds(lower, ids);
    ResultList result;
    result.questionIds = std::move(ids.list);
    if (!result.questionIds.empty())
        result.reading = ResultList::Reading::Read;
    else if (titled || LinksAQuestion(lower))
        result.reading = ResultList::Reading::Unreadable;
    else
        result.reading = ResultList::Reading::NoResults;
    return result;
}

}  // namespace karvelo
