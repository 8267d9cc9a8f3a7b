// Inside the net library only: Set-Cookie data read against the URL it came with, and the rules
// for which cookies go with a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/types.h"
#include "platform/net/cookie_line.h"

namespace karvelo {

// A URL as cookies see it: lower-case scheme and host, a path that starts with "/".
struct CookieUrl {
    std::string scheme;
    std::string host;
    std::string path;
};

std::optional<CookieUrl> SplitCookieUrl(const Text& url);

// The cookie that Set-Cookie data such as "k=v; expires=...; path=/; domain=d" sets for url, its
// expiry as of now (a moment in the past written as 1, since 0 means a session cookie). Nothing
// for data without a name, with control bytes, or for a domain the URL's host may not set.
std::optional<CookieLine> ParseSetCookie(const CookieUrl& url, const std::string& data, std::int64_t now);

bool DomainMatches(const CookieLine& cookie, const std::string& host);
bool PathMatches(const std::string& cookiePath, const std::string& requestPath);

}  // namespace karvelo
