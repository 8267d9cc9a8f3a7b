// Listing a fetched result page into the window.
#pragma once

#include "text/text.h"

namespace karvelo {

// Lists the page's items, rewrites the word-list file after each, and clears the site's cookies
// on the last requested page. Pages the classic patterns find no title on are read as today's
// result blocks. Returns the number of items listed.
int ExtractResults(const Text& pageText);

}  // namespace karvelo
