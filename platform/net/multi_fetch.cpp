// MultiFetch over libcurl's multi interface, sharing the cookie store with every other fetch.
#include "platform/net/multi_fetch.h"

#include <algorithm>
#include <new>
#include <utility>

#include <curl/curl.h>

#include "platform/net/cookie_share.h"
#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

// Longer hosts or request targets are refused before anything goes on the wire.
constexpr std::size_t MaxHostLength = 256;
constexpr std::size_t MaxTargetLength = 2048;
constexpr int MaxRedirects = 20;
constexpr const char* UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

// Failures that may pass by themselves: worth another try after a pause.
bool Passing(CURLcode code)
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

// The URL as the transfer will see it: http or https, a host and a target within bounds.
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

}  // namespace

struct MultiFetch::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string host;  // the key of the host that holds it
    Bytes body;
    std::size_t cap = 0;
    bool overCap = false;

    ~Transfer()
    {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

namespace {

// Returning less than offered stops the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<MultiFetch::Transfer*>(user);
    const std::size_t offered = size * count;
    if (transfer->body.size() + offered > transfer->cap) {
        transfer->overCap = true;
        return 0;
    }
    try {
        transfer->body.insert(transfer->body.end(), data, data + offered);
    } catch (const std::bad_alloc&) {
        transfer->overCap = true;
        return 0;
    }
    return offered;
}

template <typename T>
bool Set(CURL* curl, CURLoption option, T value)
{
    return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

}  // namespace

MultiFetch::MultiFetch(double delaySeconds, FetchLimits limits)
    : delaySeconds(std::max(0.0, delaySeconds)), limits(std::move(limits)), random(std::random_device{}())
{
    // The share also initialises libcurl and loads the cookie file.
    CookieShare();
    multi = curl_multi_init();
}

MultiFetch::~MultiFetch()
{
    Clear();
    if (multi) curl_multi_cleanup(Multi(multi));
}

std::string MultiFetch::HostOf(const std::string& url)
{
    const std::optional<UrlParts> parts = SplitUrl(url, true);
    return parts ? AsciiLower(parts->host) : std::string();
}

void MultiFetch::Add(std::uint64_t tag, const std::string& url)
{
    Request request;
    request.tag = tag;
    request.url = url;
    request.current = url;
    request.host = HostOf(url);
    if (!multi || !FetchableUrl(url)) {
        FetchResult result;
        result.tag = tag;
        result.url = url;
        result.host = request.host;
        result.error = multi ? "URL not fetched" : "no transfer handle";
        unfetchable.push_back(std::move(result));
        return;
    }
    hosts[request.host].queue.push_back(std::move(request));
}

std::vector<std::uint64_t> MultiFetch::DropHost(const std::string& host)
{
    std::vector<std::uint64_t> tags;
    const auto found = hosts.find(host);
    if (found == hosts.end()) return tags;
    Host& h = found->second;
    if (h.holding) tags.push_back(h.holding->tag);
    for (const Request& request : h.queue)
        tags.push_back(request.tag);
    if (h.transfer) Release(h.transfer);
    hosts.erase(found);
    return tags;
}

void MultiFetch::Clear()
{
    while (!transfers.empty())
        Release(transfers.begin()->second.get());
    hosts.clear();
    unfetchable.clear();
}

std::size_t MultiFetch::Pending() const
{
    std::size_t pending = unfetchable.size();
    for (const auto& [name, host] : hosts)
        pending += host.queue.size() + (host.holding ? 1 : 0);
    return pending;
}

std::size_t MultiFetch::PendingFor(const std::string& host) const
{
    const auto found = hosts.find(host);
    return found == hosts.end() ? 0 : found->second.queue.size() + (found->second.holding ? 1 : 0);
}

void MultiFetch::Release(Transfer* transfer)
{
    const auto found = transfers.find(transfer->easy);
    if (found == transfers.end()) return;
    curl_multi_remove_handle(Multi(multi), transfer->easy);
    const auto host = hosts.find(transfer->host);
    if (host != hosts.end() && host->second.transfer == transfer) host->second.transfer = nullptr;
    transfers.erase(found);
}

bool MultiFetch::Start(Host& host, std::vector<FetchResult>& done)
{
    Request& request = *host.holding;
    auto transfer = std::make_unique<Transfer>();
    transfer->host = request.host;
    transfer->cap = limits.bodyCap;
    transfer->easy = curl_easy_init();
    CURL* c = transfer->easy;
    bool ready = c != nullptr;
    for (const char* header : {"Accept: */*", "Pragma: no-cache"}) {
        if (!ready) break;
        curl_slist* longer = curl_slist_append(transfer->headers, header);
        ready = longer != nullptr;
        if (longer) transfer->headers = longer;
    }
    CURLSH* share = CookieShare();
    // Redirects are followed here, one by one, so that a redirect to a human check can be seen
    // and left alone. Proxies stay libcurl's own business: http_proxy and no_proxy apply.
    ready = ready && Set(c, CURLOPT_URL, request.current.c_str()) && Set(c, CURLOPT_PATH_AS_IS, 1L) &&
            Set(c, CURLOPT_PROTOCOLS_STR, "http,https") && Set(c, CURLOPT_FOLLOWLOCATION, 0L) &&
            Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) &&
            Set(c, CURLOPT_USERAGENT, UserAgent) && Set(c, CURLOPT_HTTPHEADER, transfer->headers) &&
            Set(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds) &&
            Set(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes) &&
            Set(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds) &&
            Set(c, CURLOPT_TIMEOUT, limits.deadlineSeconds) && Set(c, CURLOPT_NOSIGNAL, 1L) &&
            Set(c, CURLOPT_WRITEFUNCTION, Collect) && Set(c, CURLOPT_WRITEDATA, static_cast<void*>(transfer.get())) &&
            (!share || Set(c, CURLOPT_SHARE, share)) && Set(c, CURLOPT_COOKIEFILE, "") &&
            curl_multi_add_handle(Multi(multi), c) == CURLM_OK;
    ++request.attempts;
    if (!ready) {
        FetchResult result;
        result.error = "out of memory";
        EndRequest(host, std::move(result), done);
        return false;
    }
    host.transfer = transfer.get();
    transfers.emplace(c, std::move(transfer));
    return true;
}

void MultiFetch::StartDue(Clock::time_point now, std::vector<FetchResult>& done)
{
    for (auto& [name, host] : hosts) {
        if (host.transfer || now < host.notBefore) continue;
        if (!host.holding) {
            if (host.queue.empty()) continue;
            host.holding = std::move(host.queue.front());
            host.queue.pop_front();
        }
        Start(host, done);
    }
    // Hosts with nothing left are forgotten, pause and all; a later request starts at once.
    for (auto it = hosts.begin(); it != hosts.end();) {
        const Host& host = it->second;
        if (!host.transfer && !host.holding && host.queue.empty() && now >= host.notBefore)
            it = hosts.erase(it);
        else
            ++it;
    }
}

void MultiFetch::EndRequest(Host& host, FetchResult result, std::vector<FetchResult>& done)
{
    const Request& request = *host.holding;
    result.tag = request.tag;
    result.url = request.url;
    result.host = request.host;
    result.attempts = request.attempts;
    host.holding.reset();
    host.transfer = nullptr;
    host.notBefore = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delaySeconds));
    done.push_back(std::move(result));
}

void MultiFetch::RetryOrEnd(Host& host, FetchResult result, std::vector<FetchResult>& done)
{
    Request& request = *host.holding;
    const std::size_t attempt = static_cast<std::size_t>(request.attempts);
    if (attempt > limits.retryDelays.size()) {
        EndRequest(host, std::move(result), done);
        return;
    }
    // A little spread, so that retries of several requests do not arrive together.
    std::uniform_real_distribution<double> spread(0.85, 1.15);
    const double pause = std::max(limits.retryDelays[attempt - 1] * spread(random), delaySeconds);
    request.current = request.url;
    request.redirects = 0;
    host.transfer = nullptr;
    host.notBefore = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause));
}

void MultiFetch::Finish(Transfer* transfer, int codeValue, std::vector<FetchResult>& done)
{
    const auto code = static_cast<CURLcode>(codeValue);
    const auto hostIt = hosts.find(transfer->host);
    if (hostIt == hosts.end() || !hostIt->second.holding) {
        Release(transfer);
        return;
    }
    Host& host = hostIt->second;
    FetchResult result;
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;
    char* location = nullptr;
    std::string redirect;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        redirect = location;
    result.status = status;
    result.body = std::move(transfer->body);
    const bool overCap = transfer->overCap;
    Release(transfer);

    if (code != CURLE_OK) {
        result.answered = false;
        result.error = overCap ? "answer too large" : curl_easy_strerror(code);
        result.body.clear();
        if (Passing(code))
            RetryOrEnd(host, std::move(result), done);
        else
            EndRequest(host, std::move(result), done);
        return;
    }
    result.answered = true;
    if (status >= 300 && status < 400 && !redirect.empty()) {
        Request& request = *host.holding;
        if (stopRedirect && stopRedirect(redirect)) {
            result.stoppedRedirect = redirect;
            EndRequest(host, std::move(result), done);
        } else if (request.redirects >= MaxRedirects) {
            result.answered = false;
            result.error = "too many redirects";
            EndRequest(host, std::move(result), done);
        } else if (!FetchableUrl(redirect)) {
            result.answered = false;
            result.error = "redirect to a URL that is not fetched: " + redirect;
            EndRequest(host, std::move(result), done);
        } else {
            ++request.redirects;
            request.current = redirect;
            // The same attempt goes on at once; a redirect is no new request to the host.
            --request.attempts;
            Start(host, done);
        }
        return;
    }
    if (status >= 500) {
        result.error = "HTTP " + std::to_string(status);
        RetryOrEnd(host, std::move(result), done);
        return;
    }
    EndRequest(host, std::move(result), done);
}

int MultiFetch::MillisecondsToNextStart(Clock::time_point now) const
{
    int soonest = -1;
    for (const auto& [name, host] : hosts) {
        if (host.transfer || (!host.holding && host.queue.empty())) continue;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(host.notBefore - now).count();
        const int ms = static_cast<int>(std::clamp<long long>(wait, 0, 1 << 30));
        soonest = soonest < 0 ? ms : std::min(soonest, ms);
    }
    return soonest;
}

std::vector<FetchResult> MultiFetch::Step(int waitMs)
{
    std::vector<FetchResult> done = std::move(unfetchable);
    unfetchable.clear();
    if (!multi) return done;

    auto collect = [&] {
        int running = 0;
        curl_multi_perform(Multi(multi), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(multi), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto found = transfers.find(message->easy_handle);
            if (found != transfers.end()) Finish(found->second.get(), message->data.result, done);
        }
    };

    StartDue(Clock::now(), done);
    collect();
    if (done.empty() && Pending() > 0) {
        int wait = std::max(0, waitMs);
        const int nextStart = MillisecondsToNextStart(Clock::now());
        if (nextStart >= 0) wait = std::min(wait, nextStart);
        if (wait > 0) curl_multi_poll(Multi(multi), nullptr, 0, wait, nullptr);
        collect();
    }
    StartDue(Clock::now(), done);
    return done;
}

}  // namespace karvelo
