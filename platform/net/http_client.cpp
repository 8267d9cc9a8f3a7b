// HttpGet over libcurl, with the cookie store shared by every fetch.
#include "platform/net/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <curl/curl.h>

#include "platform/net/cookie_share.h"
#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

constexpr long DefaultTimeoutSeconds = 30;
// A page that crawls below this speed for the floor time, or takes longer than the deadline, is
// given up: a server that trickles a byte now and then would otherwise hold the run for ever.
constexpr long FloorBytesPerSecond = 100;
constexpr long DefaultFloorSeconds = 30;
constexpr long DefaultDeadlineSeconds = 120;
constexpr std::size_t DefaultBodyCap = std::size_t{64} << 20;
// Longer hosts or request targets are refused before anything goes on the wire.
constexpr std::size_t MaxHostLength = 256;
constexpr std::size_t MaxTargetLength = 2048;
constexpr long MaxRedirects = 20;
constexpr const char* UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

long connectTimeout = DefaultTimeoutSeconds;
long stallTimeout = DefaultTimeoutSeconds;
long floorSeconds = DefaultFloorSeconds;
long deadlineSeconds = DefaultDeadlineSeconds;
std::size_t bodyCap = DefaultBodyCap;
Text lastError;

struct Sink {
    Bytes bytes;
    std::size_t cap;
    bool capped = false;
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
    if (taken < offered) sink->capped = true;
    return taken;
}

// Watches the answers' headers: the final Content-Type, and the redirects the caller will not follow.
struct HeaderWatch {
    const FetchControl* control = nullptr;
    long status = 0;
    std::string contentType;
    std::string stoppedRedirect;
};

std::string Trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::size_t WatchHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* watch = static_cast<HeaderWatch*>(user);
    const std::size_t length = size * count;
    try {
        const std::string line(data, length);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new answer begins (after a redirect): what the last one said no longer counts.
            const std::size_t space = line.find(' ');
            watch->status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
            watch->contentType.clear();
            return length;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) return length;
        const std::string name = AsciiLower(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        if (name == "content-type") {
            watch->contentType = value;
        } else if (name == "location" && watch->status >= 300 && watch->status < 400 && watch->control &&
                   watch->control->stopRedirect && watch->control->stopRedirect(value)) {
            watch->stoppedRedirect = value;
            return 0;  // ends the transfer before libcurl follows it
        }
    } catch (const std::exception&) {
        return 0;
    }
    return length;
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

void SetHttpLimitsForTesting(long floor, long deadline)
{
    floorSeconds = floor > 0 ? floor : DefaultFloorSeconds;
    deadlineSeconds = deadline > 0 ? deadline : DefaultDeadlineSeconds;
}

void SetHttpBodyCapForTesting(std::size_t bytes) { bodyCap = bytes > 0 ? bytes : DefaultBodyCap; }

Text LastHttpError() { return lastError; }

namespace {

// Runs the transfer on a multi handle so the caller's idle work goes on while it waits.
CURLcode Perform(CURL* curl, const FetchControl& control, bool& abandoned)
{
    if (!control.idle) return curl_easy_perform(curl);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            break;
        }
        if (!control.idle()) {
            abandoned = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

}  // namespace

Bytes HttpGet(const Text& url) { return HttpFetch(url).body; }

FetchOutcome HttpFetch(const Text& url, const FetchControl& control)
{
    FetchOutcome outcome;
    // The share also loads the cookie file, before the first request can need it.
    CURLSH* share = CookieShare();
    lastError = "URL not fetched";
    outcome.error = lastError;
    if (!FetchableUrl(url)) return outcome;
    lastError = "out of memory";
    outcome.error = lastError;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return outcome;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const char* header : {"Accept: */*", "Pragma: no-cache"}) {
        curl_slist* longer = curl_slist_append(headers.get(), header);
        if (!longer) return outcome;
        headers.release();
        headers.reset(longer);
    }
    Sink sink{{}, bodyCap};
    StallWatch stall;
    stall.limitSeconds = stallTimeout;
    HeaderWatch headerWatch;
    headerWatch.control = &control;
    CURL* c = curl.get();
    // Proxies stay libcurl's own business: http_proxy, https_proxy and no_proxy apply.
    const bool ready =
        Set(c, CURLOPT_URL, url.c_str()) && Set(c, CURLOPT_PATH_AS_IS, 1L) &&
        Set(c, CURLOPT_PROTOCOLS_STR, "http,https") && Set(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
        Set(c, CURLOPT_FOLLOWLOCATION, 1L) && Set(c, CURLOPT_MAXREDIRS, MaxRedirects) &&
        Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) &&
        Set(c, CURLOPT_USERAGENT, UserAgent) && Set(c, CURLOPT_HTTPHEADER, headers.get()) &&
        Set(c, CURLOPT_CONNECTTIMEOUT, connectTimeout) &&
        Set(c, CURLOPT_LOW_SPEED_LIMIT, FloorBytesPerSecond) && Set(c, CURLOPT_LOW_SPEED_TIME, floorSeconds) &&
        Set(c, CURLOPT_TIMEOUT, deadlineSeconds) &&
        Set(c, CURLOPT_NOPROGRESS, 0L) && Set(c, CURLOPT_XFERINFOFUNCTION, WatchStall) &&
        Set(c, CURLOPT_XFERINFODATA, static_cast<void*>(&stall)) &&
        Set(c, CURLOPT_HEADERFUNCTION, WatchHeader) && Set(c, CURLOPT_HEADERDATA, static_cast<void*>(&headerWatch)) &&
        Set(c, CURLOPT_NOSIGNAL, 1L) && Set(c, CURLOPT_WRITEFUNCTION, Collect) &&
        Set(c, CURLOPT_WRITEDATA, static_cast<void*>(&sink)) &&
        (!share || Set(c, CURLOPT_SHARE, share)) && Set(c, CURLOPT_COOKIEFILE, "");
    if (!ready) {
        outcome.error = lastError;
        return outcome;
    }
    outcome.sent = true;
    // Any failure keeps what arrived before it: nothing for a refused connection, a prefix for a
    // broken or capped body.
    bool abandoned = false;
    const CURLcode code = Perform(c, control, abandoned);
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) outcome.status = status;
    outcome.contentType = headerWatch.contentType;
    outcome.stoppedRedirect = headerWatch.stoppedRedirect;
    if (!outcome.stoppedRedirect.empty()) {
        // Not a failure: the answer said where it wanted us to go, and the caller declined.
        outcome.status = headerWatch.status;
        outcome.error.clear();
    } else if (abandoned) {
        outcome.error = "stopped";
    } else {
        outcome.error = code == CURLE_OK ? "" : curl_easy_strerror(code);
    }
    outcome.capped = sink.capped;
    lastError = outcome.error;
    outcome.body = std::move(sink.bytes);
    return outcome;
}

}  // namespace karvelo
