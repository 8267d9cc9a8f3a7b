// The options, URL check, body collector and retry rule every transfer shares.
#include "platform/net/request_core.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "platform/net/cookie_share.h"
#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

// Longer hosts or request targets are refused before anything goes on the wire.
constexpr std::size_t MaxHostLength = 256;
constexpr std::size_t MaxTargetLength = 2048;

// Returning less than offered stops the transfer: nothing past the cap is ever buffered.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    const std::size_t offered = size * count;
    const std::size_t room = state->cap - std::min(state->cap, state->body.size());
    const std::size_t taken = std::min(offered, room);
    try {
        state->body.insert(state->body.end(), data, data + taken);
    } catch (const std::bad_alloc&) {
        state->capped = true;
        return 0;
    }
    if (taken < offered) state->capped = true;
    return taken;
}

// Ends the transfer once no byte has arrived for the stall time, however slowly bytes came before.
int WatchStall(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* state = static_cast<TransferState*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != state->received) {
        state->received = downloaded;
        state->lastByte = now;
        return 0;
    }
    if (now - state->lastByte < std::chrono::seconds(state->stallSeconds)) return 0;
    state->stalled = true;
    return 1;
}

// Built once and shared by every handle; never changed after.
curl_slist* RequestHeaders()
{
    static curl_slist* headers = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* header : {"Accept: */*", "Pragma: no-cache"}) {
            curl_slist* longer = curl_slist_append(headers, header);
            if (!longer) {
                curl_slist_free_all(headers);
                headers = nullptr;
                return;
            }
            headers = longer;
        }
    });
    return headers;
}

template <typename T>
bool Set(CURL* curl, CURLoption option, T value)
{
    return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

}  // namespace

bool FetchableUrl(const std::string& url)
{
    const std::optional<UrlParts> parts = SplitUrl(url, true);
    if (!parts) return false;
    const std::string scheme = AsciiLower(parts->scheme);
    if (scheme != "http" && scheme != "https") return false;
    if (parts->host.empty() || parts->host.size() > MaxHostLength) return false;
    const std::size_t target = parts->path.size() + (parts->query.empty() ? 0 : parts->query.size() + 1);
    return target <= MaxTargetLength;
}

bool PrepareTransfer(CURL* c, const std::string& url, const FetchLimits& limits, long timeoutMs, TransferState& state)
{
    state = TransferState();
    state.cap = limits.bodyCap;
    state.stallSeconds = std::max(1L, limits.stallSeconds);
    state.lastByte = std::chrono::steady_clock::now();
    curl_slist* headers = RequestHeaders();
    // The share also initialises libcurl and loads the cookie file.
    CURLSH* share = CookieShare();
    // Redirects are the caller's to follow, one by one, so that a redirect to a human check can
    // be seen and left alone. Proxies stay libcurl's own business: http_proxy and no_proxy apply.
    return headers && Set(c, CURLOPT_URL, url.c_str()) && Set(c, CURLOPT_PATH_AS_IS, 1L) &&
           Set(c, CURLOPT_PROTOCOLS_STR, "http,https") && Set(c, CURLOPT_FOLLOWLOCATION, 0L) &&
           Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) &&
           Set(c, CURLOPT_USERAGENT, UserAgent) && Set(c, CURLOPT_HTTPHEADER, headers) &&
           Set(c, CURLOPT_CONNECTTIMEOUT, std::max(1L, limits.connectSeconds)) &&
           Set(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes) &&
           Set(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.lowSpeedSeconds)) &&
           Set(c, CURLOPT_TIMEOUT_MS, std::max(1L, timeoutMs)) && Set(c, CURLOPT_NOSIGNAL, 1L) &&
           Set(c, CURLOPT_NOPROGRESS, 0L) && Set(c, CURLOPT_XFERINFOFUNCTION, WatchStall) &&
           Set(c, CURLOPT_XFERINFODATA, static_cast<void*>(&state)) &&
           Set(c, CURLOPT_WRITEFUNCTION, CollectBody) && Set(c, CURLOPT_WRITEDATA, static_cast<void*>(&state)) &&
           (!share || Set(c, CURLOPT_SHARE, share)) && Set(c, CURLOPT_COOKIEFILE, "");
}

CURLcode TransferCode(CURLcode code, const TransferState& state)
{
    if (code == CURLE_ABORTED_BY_CALLBACK && state.stalled) return CURLE_OPERATION_TIMEDOUT;
    return code;
}

bool TransientFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

bool TransientStatus(long status) { return status >= 500; }

double RetryPause(const FetchLimits& limits, int attempt, double hostDelaySeconds, std::mt19937& random)
{
    if (attempt < 1 || static_cast<std::size_t>(attempt) > limits.retryDelays.size()) return -1;
    std::uniform_real_distribution<double> spread(0.85, 1.15);
    return std::max(limits.retryDelays[static_cast<std::size_t>(attempt) - 1] * spread(random), hostDelaySeconds);
}

}  // namespace karvelo
