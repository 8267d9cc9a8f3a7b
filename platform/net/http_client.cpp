// HttpGet over libcurl, with the cookie store shared by every fetch.
#include "platform/net/http_client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string>

#include <curl/curl.h>

#include "platform/net/cookie_share.h"
#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

constexpr long DefaultTimeoutSeconds = 30;
constexpr std::size_t DefaultBodyCap = std::size_t{64} << 20;
// Longer hosts or request targets are refused before anything goes on the wire.
constexpr std::size_t MaxHostLength = 256;
constexpr std::size_t MaxTargetLength = 2048;
constexpr long MaxRedirects = 20;
constexpr const char* UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

long connectTimeout = DefaultTimeoutSeconds;
long stallTimeout = DefaultTimeoutSeconds;
std::size_t bodyCap = DefaultBodyCap;
Text lastError;

struct Sink {
    Bytes bytes;
    std::size_t cap;
};

// Returning less than offered stops the transfer; what was kept is still returned.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t offered = size * count;
    const std::size_t taken = std::min(offered, sink->cap - std::min(sink->cap, sink->bytes.size()));
    try {
        sink->bytes.insert(sink->bytes.end(), data, data + taken);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return taken;
}

struct StallWatch {
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
    curl_off_t received = 0;
    long limitSeconds;
};

// Ends the transfer once no byte has arrived for the stall time, however slowly bytes came before.
int WatchStall(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<StallWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != watch->received) {
        watch->received = downloaded;
        watch->lastByte = now;
        return 0;
    }
    return now - watch->lastByte >= std::chrono::seconds(watch->limitSeconds) ? 1 : 0;
}

// The URL as the transfer will see it: http or https, a host and a target within bounds.
bool FetchableUrl(const Text& url)
{
    const std::optional<UrlParts> parts = SplitUrl(url, true);
    if (!parts) return false;
    if (parts->scheme != "http" && parts->scheme != "https") return false;
    if (parts->host.size() > MaxHostLength) return false;
    const std::size_t target = parts->path.size() + (parts->query.empty() ? 0 : parts->query.size() + 1);
    return target <= MaxTargetLength;
}

template <typename T>
bool Set(CURL* curl, CURLoption option, T value)
{
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK) lastError = curl_easy_strerror(code);
    return code == CURLE_OK;
}

}  // namespace

void SetHttpTimeoutsForTesting(long connectSeconds, long stallSeconds)
{
    connectTimeout = connectSeconds > 0 ? connectSeconds : DefaultTimeoutSeconds;
    stallTimeout = stallSeconds > 0 ? stallSeconds : DefaultTimeoutSeconds;
}

void SetHttpBodyCapForTesting(std::size_t bytes) { bodyCap = bytes > 0 ? bytes : DefaultBodyCap; }

Text LastHttpError() { return lastError; }

Bytes HttpGet(const Text& url)
{
    // The share also loads the cookie file, before the first request can need it.
    CURLSH* share = CookieShare();
    lastError = "URL not fetched";
    if (!FetchableUrl(url)) return {};
    lastError = "out of memory";
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const char* header : {"Accept: */*", "Pragma: no-cache"}) {
        curl_slist* longer = curl_slist_append(headers.get(), header);
        if (!longer) return {};
        headers.release();
        headers.reset(longer);
    }
    Sink sink{{}, bodyCap};
    StallWatch stall;
    stall.limitSeconds = stallTimeout;
    CURL* c = curl.get();
    // Proxies stay libcurl's own business: http_proxy, https_proxy and no_proxy apply.
    const bool ready =
        Set(c, CURLOPT_URL, url.c_str()) && Set(c, CURLOPT_PATH_AS_IS, 1L) &&
        Set(c, CURLOPT_PROTOCOLS_STR, "http,https") && Set(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
        Set(c, CURLOPT_FOLLOWLOCATION, 1L) && Set(c, CURLOPT_MAXREDIRS, MaxRedirects) &&
        Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) &&
        Set(c, CURLOPT_USERAGENT, UserAgent) && Set(c, CURLOPT_HTTPHEADER, headers.get()) &&
        Set(c, CURLOPT_CONNECTTIMEOUT, connectTimeout) &&
        Set(c, CURLOPT_NOPROGRESS, 0L) && Set(c, CURLOPT_XFERINFOFUNCTION, WatchStall) &&
        Set(c, CURLOPT_XFERINFODATA, static_cast<void*>(&stall)) &&
        Set(c, CURLOPT_NOSIGNAL, 1L) && Set(c, CURLOPT_WRITEFUNCTION, Collect) &&
        Set(c, CURLOPT_WRITEDATA, static_cast<void*>(&sink)) &&
        (!share || Set(c, CURLOPT_SHARE, share)) && Set(c, CURLOPT_COOKIEFILE, "");
    if (!ready) return {};
    // Any failure keeps what arrived before it: nothing for a refused connection, a prefix for a
    // broken or capped body.
    const CURLcode code = curl_easy_perform(c);
    lastError = code == CURLE_OK ? "" : curl_easy_strerror(code);
    return std::move(sink.bytes);
}

}  // namespace karvelo
