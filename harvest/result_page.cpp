// Reading a fetched result page without a window.
#include "harvest/result_page.h"

#include "harvest/result_extraction.h"

namespace karvelo {

Text PageTextFromBody(const Bytes& body, const std::string&) { return BytesToText(body); }

bool IsVerificationUrl(const std::string&) { return false; }

bool IsRefusal(long status, const Text&) { return status == 403 || status == 429; }

std::vector<PageItem> ReadPageItems(const Text& pageText)
{
    std::vector<PageItem> items;
    const std::optional<BytePattern> answerPattern = CompilePagePattern(AnswerPattern);
    const std::optional<BytePattern> titlePattern = CompilePagePattern(TitlePattern);
    if (!answerPattern || !titlePattern) return items;
    const MatchList answers = FindAllMatches(*answerPattern, pageText);
    const MatchList titles = FindAllMatches(*titlePattern, pageText);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        PageItem item;
        item.title = CleanTitle(GroupText(titles[i], pageText, 1));
        if (i < answers.size()) item.answer = CleanAnswer(GroupText(answers[i], pageText, 1));
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace karvelo
