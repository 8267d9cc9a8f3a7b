// A URL's host and cookie domain, worked out on the raw text.
#pragma once

#include "text/text.h"

namespace karvelo {

// The lower-cased host: schemes removed wherever they stand, then cut at the first "/" and ":".
Text SiteHost(const Text& url);
// Everything after the second-to-last dot; the text itself with one dot; "." with none.
Text CookieDomain(const Text& text);
// Occurrences of sought, overlapping ones included, ignoring case unless caseSensitive.
// Lets the window handle its messages once per occurrence. An empty sought text occurs 0 times.
int CountOccurrences(const Text& text, const Text& sought, bool caseSensitive = false);
// What follows the last occurrence of separator; empty when there is none or the separator is empty.
Text TextAfterLast(const Text& text, const Text& separator, bool ignoreCase = false);

}  // namespace karvelo
