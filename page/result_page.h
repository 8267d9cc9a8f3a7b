// A fetched result page read without a window: its charset, whether the site refused, its items.
// The parts live beside it (today's markup, entities, refusals); this header gathers them for callers.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "page/page_item.h"
#include "page/page_refusal.h"
#include "page/today_markup.h"
#include "text/charset.h"  // DropControlCharacters, for the callers that clean items

namespace karvelo {

// The body as GBK page text up to its first NUL; a page declared UTF-8 (Content-Type header or
// <meta charset>) is converted first, losing its control characters on the way.
Text PageTextFromBody(const Bytes& body, const std::string& contentType);

// The page's items in page order: the classic title and answer patterns first; when they find no
// title, today's result blocks.
std::vector<PageItem> ReadPageItems(const Text& pageText);

}  // namespace karvelo
