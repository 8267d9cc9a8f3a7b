// Set-Cookie data and the matching rules of domains and paths.
#include "platform/net/set_cookie.h"

#include <ctime>
#include <sstream>
#include <vector>

#include <curl/curl.h>

#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

// Strips spaces and tabs from both ends; a string holding nothing else becomes empty, which
// ParseSetCookie then reads as a missing name or an absent attribute value.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The folder part of the request path, as a cookie without a path attribute gets it.
std::string DefaultPath(const std::string& requestPath)
{
    // Cuts at the last slash and drops it: "/a/b/c" gives "/a/b", while "/a" or a path without a
    // slash gives "/". Without the trailing slash, PathMatches still accepts "/a/b" itself as well
    // as "/a/b/x".
    const size_t slash = requestPath.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return requestPath.substr(0, slash);
}

}  // namespace

std::optional<CookieUrl> SplitCookieUrl(const Text& url)
{
    // Without pathAsIs, libcurl resolves "." and ".." segments, so the default cookie path comes
    // from the normalised path.
    const std::optional<UrlParts> split = SplitUrl(url, false);
    if (!split) return std::nullopt;
    // Scheme and host are lower-cased here, and the Domain attribute below, so DomainMatches can
    // compare bytes exactly.
    CookieUrl parts{AsciiLower(split->scheme), AsciiLower(split->host), split->path};
    if (parts.path.empty() || parts.path[0] != '/') parts.path = "/";
    return parts;
}

bool DomainMatches(const CookieLine& c, const std::string& host)
{
    // Exact equality serves host-only cookies and domain cookies set for the host itself.
    if (host == c.domain) return true;
    return c.tailMatch && host.size() > c.domain.size() &&
           host.compare(host.size() - c.domain.size(), c.domain.size(), c.domain) == 0 &&
           host[host.size() - c.domain.size() - 1] == '.';
}

bool PathMatches(const std::string& cookiePath, const std::string& requestPath)
{
    // With a request path shorter than the cookie path, compare sees fewer characters and reports
    // a difference, so that case fails here.
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // The prefix must end on a segment boundary: cookie path "/a" matches "/a" and "/a/x" but not
    // "/ab". cookiePath must not be empty; ParseSetCookie always gives one starting with "/".
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::optional<CookieLine> ParseSetCookie(const CookieUrl& url, const std::string& data, std::int64_t now)
{
    // A tab or line break would split the cookie's line in the store.
    if (HasControlBytes(data, false)) return std::nullopt;
    // getline adds no trailing empty segment for data ending in ";", and empty data gives no
    // segment at all.
    std::vector<std::string> segments;
    std::stringstream split(data);
    for (std::string segment; std::getline(split, segment, ';');) segments.push_back(segment);
    if (segments.empty()) return std::nullopt;
    // The first segment must hold "=": a bare "k" sets nothing.
    const size_t equals = segments[0].find('=');
    if (equals == std::string::npos) return std::nullopt;

    CookieLine cookie;
    cookie.name = Trim(segments[0].substr(0, equals));
    cookie.value = Trim(segments[0].substr(equals + 1));
    if (cookie.name.empty()) return std::nullopt;
    // These defaults hold unless attributes override them: a host-only cookie for the request's
    // host, on the folder of its path.
    cookie.domain = url.host;
    cookie.path = DefaultPath(url.path);
    // Both are collected first so that Max-Age takes precedence over Expires, whatever their order
    // in the data.
    std::optional<std::int64_t> expires, maxAge;
    for (size_t i = 1; i < segments.size(); ++i) {
        const size_t eq = segments[i].find('=');
        // Attribute names are matched case-insensitively. An attribute without "=" (Secure,
        // HttpOnly) gets an empty value, because substr(0, npos) takes the whole segment.
        const std::string key = AsciiLower(Trim(segments[i].substr(0, eq)));
        const std::string value = eq == std::string::npos ? std::string() : Trim(segments[i].substr(eq + 1));
        if (key == "expires") {
            // curl_getdate gives -1 for a date it cannot read, and that attribute is then ignored.
            const time_t when = curl_getdate(value.c_str(), nullptr);
            if (when != -1) expires = when;
        } else if (key == "max-age") {
            if (auto seconds = ParseCookieInteger(value)) maxAge = seconds;
        } else if (key == "domain") {
            std::string domain = AsciiLower(value);
            // A leading dot is dropped, so ".example.com" and "example.com" set the same cookie.
            // An empty domain leaves the cookie host-only.
            if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
            if (domain.empty()) continue;
            cookie.domain = domain;
            cookie.tailMatch = true;
        } else if (key == "path") {
            // A path that does not start with "/" is ignored and the default path is kept.
            if (!value.empty() && value[0] == '/') cookie.path = value;
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        }
    }
    // A host may set cookies for itself and the domains above it, never for another.
    if (cookie.tailMatch && !DomainMatches(cookie, url.host)) return std::nullopt;
    // The ends were already trimmed, so this refuses only a space or tab inside the domain.
    if (cookie.domain.find_first_of(" \t") != std::string::npos) return std::nullopt;

    // With now = 1000, Max-Age=60 gives 1060, while Max-Age=0 or below gives 1, already past. An
    // Expires at or before the epoch also gives 1. With neither attribute, expires keeps
    // CookieLine's default.
    if (maxAge)
        cookie.expires = *maxAge <= 0 ? 1 : now + *maxAge;
    else if (expires)
        cookie.expires = *expires <= 0 ? 1 : *expires;
    return cookie;
}

}  // namespace karvelo
