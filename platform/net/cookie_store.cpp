// The cookie store: libcurl's cookie engine in one share, loaded from and saved to a file.
#include "platform/net/cookie_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "base/files.h"
#include "platform/net/cookie_share.h"
#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

// A cookie file bigger than this is not one we wrote; it is treated as corrupt.
constexpr std::uintmax_t MaxCookieFileBytes = 16u << 20;

struct Store {
    CURLSH* share = nullptr;
    CURL* handle = nullptr;  // attached to the share; carries the cookie-list calls
};

Store* store = nullptr;
bool globalReady = false;
bool saveAtExitRegistered = false;

// One cookie as the Netscape format lists it.
struct CookieLine {
    bool httpOnly = false;
    std::string domain;  // lower-case, without a leading dot
    bool tailMatch = false;
    std::string path;
    bool secure = false;
    std::int64_t expires = 0;  // 0: a session cookie
    std::string name;
    std::string value;
};

bool HasControlBytes(const std::string& text, bool allowTab)
{
    return std::any_of(text.begin(), text.end(), [allowTab](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && !(allowTab && b == '\t')) || b == 0x7F;
    });
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::int64_t> ParseInteger(const std::string& text)
{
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
    if (line.compare(0, httpOnlyPrefix.size(), httpOnlyPrefix) == 0) {
        cookie.httpOnly = true;
        line.erase(0, httpOnlyPrefix.size());
    }
    if (line.empty() || line[0] == '#' || HasControlBytes(line, true)) return std::nullopt;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 7) return std::nullopt;
    cookie.domain = AsciiLower(fields[0]);
    if (!cookie.domain.empty() && cookie.domain[0] == '.') cookie.domain.erase(0, 1);
    // An empty label ("..example.com", "a..b") is no host name; libcurl would also key such a
    // cookie apart from the one it is saved as, so a saved file would not load back the same.
    if (cookie.domain.empty() || cookie.domain.find(' ') != std::string::npos || cookie.domain[0] == '.' ||
        cookie.domain.find("..") != std::string::npos)
        return std::nullopt;
    if (fields[1] != "TRUE" && fields[1] != "FALSE") return std::nullopt;
    cookie.tailMatch = fields[1] == "TRUE";
    cookie.path = fields[2];
    if (cookie.path.empty() || cookie.path[0] != '/') return std::nullopt;
    if (fields[3] != "TRUE" && fields[3] != "FALSE") return std::nullopt;
    cookie.secure = fields[3] == "TRUE";
    auto expires = ParseInteger(fields[4]);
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

bool Lasting(const CookieLine& c, std::int64_t now) { return c.expires != 0 && c.expires > now; }

bool AddToStore(Store& s, const CookieLine& cookie)
{
    const std::string line = NetscapeLine(cookie);
    return curl_easy_setopt(s.handle, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

// Session cookies stay behind, and so does anything that is not a well-formed cookie line.
void LoadFile(Store& s, const std::string& path)
{
    if (path.empty()) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > MaxCookieFileBytes) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::int64_t now = std::time(nullptr);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto cookie = ParseNetscapeLine(line);
        if (cookie && Lasting(*cookie, now)) AddToStore(s, *cookie);
    }
}

void SaveAtExit()
{
    if (store) SaveCookieStore();
}

Store* EnsureStore()
{
    if (store) return store;
    if (!globalReady) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        globalReady = true;
    }
    auto fresh = std::unique_ptr<Store>(new (std::nothrow) Store);
    if (!fresh) return nullptr;
    fresh->share = curl_share_init();
    if (!fresh->share) return nullptr;
    fresh->handle = curl_easy_init();
    if (!fresh->handle || curl_share_setopt(fresh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK ||
        curl_easy_setopt(fresh->handle, CURLOPT_SHARE, fresh->share) != CURLE_OK) {
        if (fresh->handle) curl_easy_cleanup(fresh->handle);
        curl_share_cleanup(fresh->share);
        return nullptr;
    }
    LoadFile(*fresh, CookieStorePath());
    store = fresh.release();
    if (!saveAtExitRegistered) saveAtExitRegistered = std::atexit(SaveAtExit) == 0;
    return store;
}

std::vector<CookieLine> ListCookies(Store& s)
{
    std::vector<CookieLine> cookies;
    struct curl_slist* list = nullptr;
    if (curl_easy_getinfo(s.handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return cookies;
    for (auto* item = list; item; item = item->next)
        if (auto cookie = ParseNetscapeLine(item->data)) cookies.push_back(std::move(*cookie));
    curl_slist_free_all(list);
    return cookies;
}

struct CookieUrl {
    std::string scheme;
    std::string host;
    std::string path;
};

std::optional<CookieUrl> SplitCookieUrl(const Text& url)
{
    const std::optional<UrlParts> split = SplitUrl(url, false);
    if (!split) return std::nullopt;
    CookieUrl parts{AsciiLower(split->scheme), AsciiLower(split->host), split->path};
    if (parts.path.empty() || parts.path[0] != '/') parts.path = "/";
    return parts;
}

bool DomainMatches(const CookieLine& c, const std::string& host)
{
    if (host == c.domain) return true;
    return c.tailMatch && host.size() > c.domain.size() &&
           host.compare(host.size() - c.domain.size(), c.domain.size(), c.domain) == 0 &&
           host[host.size() - c.domain.size() - 1] == '.';
}

bool PathMatches(const std::string& cookiePath, const std::string& requestPath)
{
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The folder part of the request path, as a cookie without a path attribute gets it.
std::string DefaultPath(const std::string& requestPath)
{
    const size_t slash = requestPath.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return requestPath.substr(0, slash);
}

}  // namespace

CURLSH* CookieShare()
{
    Store* s = EnsureStore();
    return s ? s->share : nullptr;
}

Text CookieStorePath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/karvelo/cookies.txt";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/karvelo/cookies.txt";
    return {};
}

bool ReadCookieString(const Text& url, int capacity, Text& cookies)
{
    Store* s = EnsureStore();
    auto parts = SplitCookieUrl(url);
    if (!s || !parts) return false;
    const std::int64_t now = std::time(nullptr);
    std::vector<CookieLine> applying;
    for (auto& c : ListCookies(*s)) {
        if (c.httpOnly || (c.secure && parts->scheme != "https")) continue;
        if (c.expires != 0 && c.expires <= now) continue;
        if (DomainMatches(c, parts->host) && PathMatches(c.path, parts->path)) applying.push_back(std::move(c));
    }
    // The order a request sends them in: the most specific path first.
    std::stable_sort(applying.begin(), applying.end(), [](const CookieLine& a, const CookieLine& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        if (a.domain.size() != b.domain.size()) return a.domain.size() > b.domain.size();
        return a.name.size() > b.name.size();
    });
    std::string joined;
    for (const auto& c : applying) {
        if (!joined.empty()) joined += "; ";
        joined += c.name + "=" + c.value;
    }
    if (joined.empty() || capacity < 1 || joined.size() + 1 > static_cast<size_t>(capacity)) return false;
    cookies = joined;
    return true;
}

std::vector<StoredCookie> CookiesForUrl(const Text& url)
{
    std::vector<StoredCookie> found;
    Store* s = EnsureStore();
    auto parts = SplitCookieUrl(url);
    if (!s || !parts) return found;
    const std::int64_t now = std::time(nullptr);
    for (auto& c : ListCookies(*s)) {
        if (c.secure && parts->scheme != "https") continue;
        if (c.expires != 0 && c.expires <= now) continue;
        if (DomainMatches(c, parts->host) && PathMatches(c.path, parts->path))
            found.push_back({c.name, c.domain, c.path, !c.tailMatch, c.httpOnly});
    }
    return found;
}

bool RemoveCookie(const StoredCookie& cookie)
{
    Store* s = EnsureStore();
    if (!s) return false;
    auto same = [&cookie](const CookieLine& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path &&
               c.tailMatch == !cookie.hostOnly;
    };
    for (const auto& c : ListCookies(*s)) {
        if (!same(c)) continue;
        CookieLine expired = c;
        // A moment long past: the store drops the cookie it replaces.
        expired.expires = 1;
        AddToStore(*s, expired);
    }
    const std::int64_t now = std::time(nullptr);
    for (const auto& c : ListCookies(*s))
        if (same(c) && (c.expires == 0 || c.expires > now)) return false;
    return true;
}

bool SetCookieForUrl(const Text& url, const Text& data)
{
    Store* s = EnsureStore();
    auto parts = SplitCookieUrl(url);
    // A tab or line break would split the cookie's line in the store.
    if (!s || !parts || HasControlBytes(data, false)) return false;

    std::vector<std::string> segments;
    std::stringstream split(data);
    for (std::string segment; std::getline(split, segment, ';');) segments.push_back(segment);
    if (segments.empty()) return false;
    const size_t equals = segments[0].find('=');
    if (equals == std::string::npos) return false;

    CookieLine cookie;
    cookie.name = Trim(segments[0].substr(0, equals));
    cookie.value = Trim(segments[0].substr(equals + 1));
    if (cookie.name.empty()) return false;
    cookie.domain = parts->host;
    cookie.path = DefaultPath(parts->path);
    std::optional<std::int64_t> expires, maxAge;
    for (size_t i = 1; i < segments.size(); ++i) {
        const size_t eq = segments[i].find('=');
        const std::string key = AsciiLower(Trim(segments[i].substr(0, eq)));
        const std::string value = eq == std::string::npos ? std::string() : Trim(segments[i].substr(eq + 1));
        if (key == "expires") {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            if (when != -1) expires = when;
        } else if (key == "max-age") {
            if (auto seconds = ParseInteger(value)) maxAge = seconds;
        } else if (key == "domain") {
            std::string domain = AsciiLower(value);
            if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
            if (domain.empty()) continue;
            cookie.domain = domain;
            cookie.tailMatch = true;
        } else if (key == "path") {
            if (!value.empty() && value[0] == '/') cookie.path = value;
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        }
    }
    // A host may set cookies for itself and the domains above it, never for another.
    if (cookie.tailMatch && !DomainMatches(cookie, parts->host)) return false;
    if (cookie.domain.find_first_of(" \t") != std::string::npos) return false;

    // 0 would mean a session cookie, so a past moment is written as 1.
    const std::int64_t now = std::time(nullptr);
    if (maxAge)
        cookie.expires = *maxAge <= 0 ? 1 : now + *maxAge;
    else if (expires)
        cookie.expires = *expires <= 0 ? 1 : *expires;
    return AddToStore(*s, cookie);
}

bool SaveCookieStore()
{
    Store* s = EnsureStore();
    const std::string path = CookieStorePath();
    if (!s || path.empty()) return false;
    const std::filesystem::path target(path);
    const std::string folder = target.parent_path().string();
    std::error_code error;
    std::filesystem::create_directories(target.parent_path().parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;

    std::string text = "# Netscape HTTP Cookie File\n# Karvelo's cookie store; rewritten whole at every save.\n\n";
    const std::int64_t now = std::time(nullptr);
    for (const auto& c : ListCookies(*s))
        if (Lasting(c, now)) text += NetscapeLine(c) + "\n";

    // Owner-only, and synced: the file is written once a run and holds the user's session.
    const std::string_view bytes(text);
    return WriteFileBytes(path, {Bytes(bytes.begin(), bytes.end())}, FileWrite{0600, true, true});
}

void ResetCookieStoreForTesting()
{
    if (!store) return;
    curl_easy_cleanup(store->handle);
    curl_share_cleanup(store->share);
    delete store;
    store = nullptr;
}

}  // namespace karvelo
