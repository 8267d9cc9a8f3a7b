// Fetching one result page of the site's search.
#pragma once

#include "page/search_url.h"
#include "platform/net/fetch_limits.h"
#include "text/text.h"

namespace karvelo {

// Percent-encodes every byte; with keepSafe, the bytes , - . / 0-9 A-Z a-z stay as they are.
// Lets the window handle its waiting input after every byte.
Text UrlEncodeBytes(const Text& text, bool keepSafe = false);

// Fetches the page at the current offset for the keyword box, stores it and extracts its items.
// A page whose failure may pass is tried again within the limits (by default twice more, after
// about 1 s and 2 s); a refusal by the site is recorded in the run's report and nothing is
// extracted from it. The window keeps working while it waits.
void FetchResultPage(const FetchLimits& limits);

}  // namespace karvelo
