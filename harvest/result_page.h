// A fetched result page read without a window: its charset, whether the site refused, its items.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "text/charset.h"  // DropControlCharacters, for the callers that clean items

namespace karvelo {

// One search result: its question title (the long-tail keyword) and its answer snippet, cleaned.
struct PageItem {
    Text title;
    Text answer;
};

// The body as GBK page text up to its first NUL; a page declared UTF-8 (Content-Type header or
// <meta charset>) is converted first.
Text PageTextFromBody(const Bytes& body, const std::string& contentType);

// Whether a redirect target leads to the site's human check (wappass, captcha, antispider, verify).
bool IsVerificationUrl(const std::string& url);
// Whether an answer is the site's human check or a refusal: 403, 429, or a verification page.
bool IsRefusal(long status, const Text& pageText);

// Today's result blocks: the title of each block's "ti" anchor with the answer of its own block
// (empty when it has none); advertisement blocks skipped; tags dropped, entities decoded.
std::vector<PageItem> ReadTodayItems(const Text& pageText);

// The page's items in page order: the classic title and answer patterns first; when they find no
// title, today's result blocks.
std::vector<PageItem> ReadPageItems(const Text& pageText);

}  // namespace karvelo
