// A URL's host and cookie domain, by plain text searches and cuts.
#include "cookies/site.h"

#include "surface/window_surface.h"

namespace karvelo {

Text SiteHost(const Text& url)
{
    // Only the lower-case schemes go, and wherever they stand, not just at the start.
    Text host = ReplaceText(url, "https://", {}, 1, std::nullopt, true);
    host = ReplaceText(host, "http://", {}, 1, std::nullopt, true);
    if (const int slash = FindText(host, "/", 1); slash != -1) host = TextLeft(host, slash - 1);
    // Drops a port, and cuts at the colon of a user name as well.
    if (const int colon = FindText(host, ":", 1); colon != -1) host = TextLeft(host, colon - 1);
    return ToLowerCase(host);
}

Text CookieDomain(const Text& text)
{
    const Text dot = ".";
    if (CountOccurrences(text, dot) == 1) return text;
    const Text suffix = ConcatText(dot, TextAfterLast(text, dot));
    const Text rest = TextLeft(text, TextLength(text) - TextLength(suffix));
    return ConcatText(TextAfterLast(rest, dot), suffix);
}

int CountOccurrences(const Text& text, const Text& sought, bool caseSensitive)
{
    // An empty text would be found at every position and the loop would never end.
    if (sought.empty()) return 0;
    const bool ignoreCase = !caseSensitive;
    int p = FindText(text, sought, 1, ignoreCase);
    if (p == -1) return 0;
    int count = 1;
    while (p != -1) {
        const int q = p;
        p = FindText(text, sought, q + 1, ignoreCase);
        // A start on a trail byte can step out of line with the characters; one byte on, it is back.
        if (p == -1) p = FindText(text, sought, q + 2, ignoreCase);
        if (p != -1) ++count;
        ProcessEvents();
    }
    return count;
}

Text TextAfterLast(const Text& text, const Text& separator, bool ignoreCase)
{
    if (separator.empty()) return {};
    const int p = FindTextReverse(text, separator, std::nullopt, ignoreCase);
    if (p == -1) return {};
    return TextRight(text, TextLength(text) - TextLength(separator) - p + 1);
}

}  // namespace karvelo
