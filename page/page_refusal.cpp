// The site's refusals: by status, by the address it sends us to, by the check page's own texts.
#include "page/page_refusal.h"

#include "page/result_page.h"
#include "page/today_markup.h"

namespace karvelo {

namespace {

// "百度安全验证", the title of the site's human check, and two texts of its body, in GBK.
const Text VerificationTitle = "\xB0\xD9\xB6\xC8\xB0\xB2\xC8\xAB\xD1\xE9\xD6\xA4";
const Text VerificationTexts[] = {
    "\xCD\xF8\xC2\xE7\xB2\xBB\xB8\xF8\xC1\xA6\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF3\xD6\xD8\xCA\xD4",  // 网络不给力，请稍后重试
    "\xCD\xCF\xB6\xAF\xD7\xF3\xB2\xE0\xBB\xAC\xBF\xE9\xCA\xB9\xCD\xBC\xC6\xAC\xCE\xAA\xD5\xFD",  // 拖动左侧滑块使图片为正
};

}  // namespace

bool IsVerificationUrl(const std::string& url)
{
    std::string lower = AsciiLower(url);
    if (const std::size_t scheme = lower.find("://"); scheme != std::string::npos) lower.erase(0, scheme + 3);
    // The query is the keyword's business: a search for "verify" is no human check.
    if (const std::size_t query = lower.find_first_of("?#"); query != std::string::npos) lower.erase(query);
    for (const char* marker : {"wappass", "captcha", "antispider", "verify"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

bool IsRefusal(long status, const Text& pageText)
{
    if (status == 403 || status == 429) return true;
    const std::string lower = AsciiLower(pageText.substr(0, 64 * 1024));
    if (const auto title = NextElement(lower, "title", 0, lower.size())) {
        const Text titleText = CleanBlockText(pageText.substr(title->contentStart, title->contentEnd - title->contentStart));
        if (titleText.rfind(VerificationTitle, 0) == 0) return true;
    }
    // The body's texts alone count only on a page without results: an answer may quote them.
    for (const Text& text : VerificationTexts)
        if (pageText.find(text) != Text::npos) return ReadPageItems(pageText).empty();
    return false;
}

}  // namespace karvelo
