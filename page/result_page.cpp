// Reading a fetched result page without a window: its charset, then the items of the classic
// markup or of today's result blocks.
#include "page/result_page.h"

#include "page/page_patterns.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

bool IsUtf8Name(const std::string& charset) { return charset == "utf-8" || charset == "utf8"; }

}  // namespace

Text PageTextFromBody(const Bytes& body, const std::string& contentType)
{
    Text text = BytesToText(body);
    std::string charset = CharsetFromContentType(contentType);
    if (charset.empty()) charset = CharsetFromMeta(text);
    if (!IsUtf8Name(charset)) return text;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return Utf8ToGbk(DropControlCharactersUtf8(text)).bytes;
}

std::vector<PageItem> ReadPageItems(const Text& pageText)
{
    const BytePattern* answerPattern = AnswerPagePattern();
    const BytePattern* titlePattern = TitlePagePattern();
    if (!answerPattern || !titlePattern) return {};
    const MatchList titles = FindPageMatches(*titlePattern, pageText, "</a>");
    if (titles.empty()) return ReadTodayItems(pageText);
    return ItemsFromMatches(titles, FindPageMatches(*answerPattern, pageText, "</dd>"), pageText);
}

}  // namespace karvelo
