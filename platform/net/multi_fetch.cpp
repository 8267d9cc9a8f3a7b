// The mining fetcher: libcurl's multi interface, one transfer per host at a time.
#include "platform/net/multi_fetch.h"

#include <algorithm>
#include <utility>

#include <curl/curl.h>

#include "platform/net/cookie_share.h"
#include "platform/net/request_core.h"
#include "platform/net/url_parts.h"

namespace karvelo {

namespace {

CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

// Converts fractional seconds to the steady clock's own ticks, truncating toward zero; 1.5 becomes
// one and a half seconds of ticks, so pauses such as 0.85 s are not rounded to whole seconds.
std::chrono::steady_clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Owns one easy handle; the destructor cleans it up, so the handle must leave the multi handle
// first, which Release does before erasing the owning map entry.
struct MultiFetch::Transfer {
    CURL* easy = nullptr;
    std::string host;  // the key of the host that holds it
    TransferState state;

    ~Transfer()
    {
        if (easy) curl_easy_cleanup(easy);
    }
};

// A negative host delay is treated as none. The multi handle may stay null when libcurl cannot
// give one; Add and Step then only report requests as unfetched.
MultiFetch::MultiFetch(double delaySeconds, FetchLimits limits)
    : delaySeconds(std::max(0.0, delaySeconds)), limits(std::move(limits)), random(std::random_device{}())
{
    // The share also initialises libcurl and loads the cookie file.
    CookieShare();
    multi = curl_multi_init();
}

MultiFetch::~MultiFetch()
{
    // Every easy handle is removed from the multi handle before the multi handle itself is cleaned
    // up.
    Clear();
    if (multi) curl_multi_cleanup(Multi(multi));
}

std::string MultiFetch::HostOf(const std::string& url)
{
    const std::optional<UrlParts> parts = SplitUrl(url, true);
    return parts ? AsciiLower(parts->host) : std::string();
}

// The host entry is created on the first request for that host. A refused URL never reaches a host
// queue: its result, with zero attempts, waits in unfetchable until the next Step returns it.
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

// Erasing the host also forgets its pause and any failures kept back for it; the host stays in the
// given-up list if it was there.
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
    // Release erases the entry it is given, so taking the first entry each time empties the map.
    while (!transfers.empty())
        Release(transfers.begin()->second.get());
    hosts.clear();
    unfetchable.clear();
}

// Kept-back failures count as pending so that Step keeps running until they are released; a
// given-up host adds nothing, even with a queue.
std::size_t MultiFetch::Pending() const
{
    std::size_t pending = unfetchable.size();
    for (const auto& [name, host] : hosts)
        pending += host.givenUp ? 0 : host.queue.size() + (host.holding ? 1 : 0) + host.failedInARow.size();
    return pending;
}

std::size_t MultiFetch::PendingFor(const std::string& host) const
{
    const auto found = hosts.find(host);
    if (found == hosts.end()) return 0;
    const Host& h = found->second;
    return h.queue.size() + (h.holding ? 1 : 0);
}

// Ignores a transfer already released. The host's pointer is cleared only if it still names this
// transfer; the erase then destroys the Transfer, so the caller must not touch it afterwards.
void MultiFetch::Release(Transfer* transfer)
{
    const auto found = transfers.find(transfer->easy);
    if (found == transfers.end()) return;
    curl_multi_remove_handle(Multi(multi), transfer->easy);
    const auto host = hosts.find(transfer->host);
    if (host != hosts.end() && host->second.transfer == transfer) host->second.transfer = nullptr;
    transfers.erase(found);
}

// Needs a holding request and no transfer on the host. The request clock starts only at the very
// first attempt, not at retries or redirects. With deadlineSeconds 120, requestSeconds 60 and 50 s
// already spent, the timeout becomes 10000 ms; it never drops below 1 ms.
bool MultiFetch::Start(Host& host, std::vector<FetchResult>& done)
{
    Request& request = *host.holding;
    const auto now = Clock::now();
    if (request.attempts == 0 && request.redirects == 0) request.firstStart = now;
    long timeoutMs = limits.deadlineSeconds * 1000;
    if (limits.requestSeconds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            request.firstStart + std::chrono::seconds(limits.requestSeconds) - now);
        timeoutMs = std::min<long>(timeoutMs, static_cast<long>(std::max<long long>(1, left.count())));
    }
    // Heap allocation keeps the state's address fixed while the pointer moves into the map, since
    // PrepareTransfer hands that address to libcurl's callbacks.
    auto transfer = std::make_unique<Transfer>();
    transfer->host = request.host;
    transfer->easy = curl_easy_init();
    CURL* c = transfer->easy;
    const bool ready = c && PrepareTransfer(c, request.current, limits, timeoutMs, transfer->state) &&
                       curl_multi_add_handle(Multi(multi), c) == CURLM_OK;
    // Counted before the check, so a transfer that could not be prepared counts as a failed
    // attempt; the unique pointer then cleans up the easy handle on return.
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

// Start's result is not needed here: when it fails, EndRequest has already reported the request.
void MultiFetch::StartDue(Clock::time_point now, bool fed, std::vector<FetchResult>& done)
{
    for (auto& [name, host] : hosts) {
        if (host.transfer || host.givenUp) continue;
        // Once the caller has had its chance to add more, a host out of work reports its failures.
        if (fed && !host.holding && host.queue.empty()) ReleaseFailures(host, done);
        if (now < host.notBefore) continue;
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
        // A host is forgotten only once its pause has run out, so a quick follow-up request still
        // waits out the delay.
        if (!host.givenUp && !host.transfer && !host.holding && host.queue.empty() &&
            host.failedInARow.empty() && now >= host.notBefore)
            it = hosts.erase(it);
        else
            ++it;
    }
}

void MultiFetch::ReleaseFailures(Host& host, std::vector<FetchResult>& done)
{
    for (FetchResult& failed : host.failedInARow)
        done.push_back(std::move(failed));
    host.failedInARow.clear();
}

// Order is kept: on success the earlier failures go out before this result. With hostFailureLimit
// 3, the third failure in a row marks all three with "3 failed requests in a row" and gives the
// host up.
void MultiFetch::Report(Host& host, FetchResult result, bool failed, std::vector<FetchResult>& done)
{
    if (limits.hostFailureLimit <= 0) {
        done.push_back(std::move(result));
        return;
    }
    if (!failed) {
        // The host answered: the failures before were its own, not the host's.
        ReleaseFailures(host, done);
        done.push_back(std::move(result));
        return;
    }
    const std::string name = result.host;
    host.failedInARow.push_back(std::move(result));
    if (static_cast<int>(host.failedInARow.size()) < limits.hostFailureLimit) return;
    const std::string reason = std::to_string(host.failedInARow.size()) + " failed requests in a row";
    for (FetchResult& each : host.failedInARow)
        each.hostGivenUp = reason;
    ReleaseFailures(host, done);
    host.givenUp = true;
    givenUp.push_back(name);
}

// Everything is copied from the holding request before it is reset. Only requests that were sent
// can fail: a stopped redirect, a capped body, or an answer below 500 does not count against the
// host.
void MultiFetch::EndRequest(Host& host, FetchResult result, std::vector<FetchResult>& done)
{
    const Request& request = *host.holding;
    result.tag = request.tag;
    result.url = request.url;
    result.host = request.host;
    result.attempts = request.attempts;
    const bool failed = result.attempts > 0 && result.stoppedRedirect.empty() &&
                        (result.answered ? TransientStatus(result.status) : !result.capped);
    host.holding.reset();
    host.transfer = nullptr;
    host.notBefore = Clock::now() + Seconds(delaySeconds);
    Report(host, std::move(result), failed, done);
}

// The pause depends on the attempts already made: with retryDelays {1, 2}, after attempt 1 it is
// about 0.85 to 1.15 s (never under the host delay), and after attempt 3 RetryPause gives -1 and
// the request ends. On a retry the failed result is dropped, the redirect chain starts over from
// the added URL, and StartDue restarts it once notBefore passes.
void MultiFetch::RetryOrEnd(Host& host, FetchResult result, std::vector<FetchResult>& done)
{
    Request& request = *host.holding;
    const double pause = RetryPause(limits, request.attempts, delaySeconds, random);
    const auto next = Clock::now() + Seconds(std::max(0.0, pause));
    const bool pastDeadline =
        limits.requestSeconds > 0 && next >= request.firstStart + std::chrono::seconds(limits.requestSeconds);
    if (pause < 0 || pastDeadline) {
        EndRequest(host, std::move(result), done);
        return;
    }
    request.current = request.url;
    request.redirects = 0;
    host.transfer = nullptr;
    host.notBefore = next;
}

// A stall abort is reported as a timeout so that it is retried. Status, content type and redirect
// target are read before Release, which destroys the easy handle.
void MultiFetch::Finish(Transfer* transfer, int codeValue, std::vector<FetchResult>& done)
{
    const CURLcode code = TransferCode(static_cast<CURLcode>(codeValue), transfer->state);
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
    result.body = std::move(transfer->state.body);
    result.capped = transfer->state.capped;
    Release(transfer);

    if (code != CURLE_OK) {
        // What arrived before the break stays in the body, for callers that read a broken page.
        result.answered = false;
        result.error = result.capped ? "answer too large" : curl_easy_strerror(code);
        if (TransientFailure(code) && !result.capped)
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
            result.body.clear();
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
    // The answer counts as received, but 5xx is retried; when retries run out, EndRequest still
    // counts it as a failure of the host.
    if (TransientStatus(status)) {
        result.error = "HTTP " + std::to_string(status);
        RetryOrEnd(host, std::move(result), done);
        return;
    }
    EndRequest(host, std::move(result), done);
}

// Gives -1 when no host is waiting to start. Otherwise it gives the shortest wait, rounded up: a
// start 2.3 ms away gives 3, and a start already due gives 0.
int MultiFetch::MillisecondsToNextStart(Clock::time_point now) const
{
    int soonest = -1;
    for (const auto& [name, host] : hosts) {
        if (host.transfer || host.givenUp || (!host.holding && host.queue.empty())) continue;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(host.notBefore - now).count();
        const int ms = static_cast<int>(std::clamp<long long>(wait, 0, 1 << 30));
        soonest = soonest < 0 ? ms : std::min(soonest, ms);
    }
    return soonest;
}

// Refused URLs are returned first. The first StartDue may release kept-back failures, since the
// caller has had its chance to add; the last one starts retries and the next requests without
// releasing any.
std::vector<FetchResult> MultiFetch::Step(int waitMs)
{
    std::vector<FetchResult> done = std::move(unfetchable);
    unfetchable.clear();
    if (!multi) return done;

    // Finish runs only for handles still in the map; a handle already released is skipped.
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

    StartDue(Clock::now(), true, done);
    collect();
    // The wait happens only when nothing has ended yet. It is shortened to the next due start so
    // that a pause or retry is not overslept; a wait of zero skips polling.
    if (done.empty() && Pending() > 0) {
        int wait = std::max(0, waitMs);
        const int nextStart = MillisecondsToNextStart(Clock::now());
        if (nextStart >= 0) wait = std::min(wait, nextStart);
        if (wait > 0) curl_multi_poll(Multi(multi), nullptr, 0, wait, nullptr);
        collect();
    }
    StartDue(Clock::now(), false, done);
    return done;
}

}  // namespace karvelo
