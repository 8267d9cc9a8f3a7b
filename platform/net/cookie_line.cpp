// The Netscape cookie-file line, read and written.
#include "platform/net/cookie_line.h"

#include <algorithm>
#include <vector>

#include "base/types.h"

namespace karvelo {

// Bytes below 0x20 and DEL count, and the tab counts only when allowTab is false; a whole cookie
// line is checked with true because tabs separate its fields.
bool HasControlBytes(const std::string& text, bool allowTab)
{
    return std::any_of(text.begin(), text.end(), [allowTab](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && !(allowTab && b == '\t')) || b == 0x7F;
    });
}

std::optional<std::int64_t> ParseCookieInteger(const std::string& text)
{
    // At most eighteen digits stay below the int64 limit, so the running value never overflows; a
    // lone "-" has no digits and is refused.
    if (text.empty() || text.size() > 18) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

std::optional<CookieLine> ParseNetscapeLine(std::string line)
{
    CookieLine cookie;
    const std::string httpOnlyPrefix = "#HttpOnly_";
    // The HttpOnly prefix is stripped before the comment check, so such a line is read as a cookie
    // instead of being skipped as a comment.
    if (line.compare(0, httpOnlyPrefix.size(), httpOnlyPrefix) == 0) {
        cookie.httpOnly = true;
        line.erase(0, httpOnlyPrefix.size());
    }
    if (line.empty() || line[0] == '#' || HasControlBytes(line, true)) return std::nullopt;
    std::vector<std::string> fields;
    size_t start = 0;
    // Every tab splits and empty fields are kept: six tabs give seven fields, so a value holding a
    // tab fails the count below.
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 7) return std::nullopt;
    cookie.domain = AsciiLower(fields[0]);
    // One leading dot is dropped here and written back whenever tailMatch is set, so
    // ".example.com" with TRUE reads as example.com and is written as it was.
    if (!cookie.domain.empty() && cookie.domain[0] == '.') cookie.domain.erase(0, 1);
    // An empty label ("..example.com", "a..b") is no host name; libcurl would also key such a
    // cookie apart from the one it is saved as, so a saved file would not load back the same.
    if (cookie.domain.empty() || cookie.domain.find(' ') != std::string::npos || cookie.domain[0] == '.' ||
        cookie.domain.find("..") != std::string::npos)
        return std::nullopt;
    // The flags must be exactly upper-case TRUE or FALSE, and the expiry must be a non-negative
    // whole number, 0 meaning a session cookie.
    if (fields[1] != "TRUE" && fields[1] != "FALSE") return std::nullopt;
    cookie.tailMatch = fields[1] == "TRUE";
    cookie.path = fields[2];
    if (cookie.path.empty() || cookie.path[0] != '/') return std::nullopt;
    if (fields[3] != "TRUE" && fields[3] != "FALSE") return std::nullopt;
    cookie.secure = fields[3] == "TRUE";
    auto expires = ParseCookieInteger(fields[4]);
    if (!expires || *expires < 0) return std::nullopt;
    cookie.expires = *expires;
    cookie.name = fields[5];
    cookie.value = fields[6];
    if (cookie.name.empty()) return std::nullopt;
    return cookie;
}

std::string NetscapeLine(const CookieLine& c)
{
    return (c.httpOnly ? "#HttpOnly_" : "") + std::string(c.tailMatch ? "." : "") + c.domain + "\t" +
           (c.tailMatch ? "TRUE" : "FALSE") + "\t" + c.path + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" +
           std::to_string(c.expires) + "\t" + c.name + "\t" + c.value;
}

// A session cookie (expires 0) is never lasting, and one that expires exactly at now already
// counts as gone.
bool Lasting(const CookieLine& c, std::int64_t now) { return c.expires != 0 && c.expires > now; }

}  // namespace karvelo
