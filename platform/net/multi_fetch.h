// Many GETs at once over libcurl's multi interface: hosts in parallel, one request at a time per
// host, a pause between two requests to the same host, retries of passing failures, and a host
// that keeps failing given up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/types.h"
#include "platform/net/fetch_limits.h"

namespace karvelo {

// How one request ended, after its redirects and retries.
struct FetchResult {
    std::uint64_t tag = 0;
    std::string url;             // as added
    std::string host;            // the host that request was queued under
    bool answered = false;       // an HTTP answer arrived; status and body are the last one's
    long status = 0;
    std::string contentType;
    std::string stoppedRedirect; // a redirect target that stopRedirect kept the request from following
    Bytes body;
    std::string error;           // why no answer arrived: curl's error text, "HTTP 503", ...
    int attempts = 0;            // 0: refused before anything was sent
    bool capped = false;         // the answer went past the body cap ("answer too large"); body holds the cap's worth
    // Set on the failed requests that made the fetcher give their host up, with the reason, such
    // as "3 failed requests in a row"; the host's queue then waits for DropHost and never starts.
    std::string hostGivenUp;
};

class MultiFetch {
public:
    explicit MultiFetch(double delaySeconds, FetchLimits limits = {});
    ~MultiFetch();
    MultiFetch(const MultiFetch&) = delete;
    MultiFetch& operator=(const MultiFetch&) = delete;

    // The limits of requests that start from now on.
    void SetLimits(FetchLimits newLimits) { limits = std::move(newLimits); }

    // False when libcurl could not give a multi handle; nothing is fetched then.
    bool Ready() const { return multi != nullptr; }

    // Asked for every redirect target; true leaves the redirect unfollowed and ends the request.
    std::function<bool(const std::string& url)> stopRedirect;

    // Queues a GET behind the others for the same host. A URL that cannot be fetched (no http
    // or https, no host, too long) ends at the next Step with an error and nothing sent.
    void Add(std::uint64_t tag, const std::string& url);
    // Forgets what is queued for the host and ends what is in flight to it; their tags.
    std::vector<std::uint64_t> DropHost(const std::string& host);
    // Hosts given up after too many failed requests in a row, in the order they were.
    const std::vector<std::string>& GivenUpHosts() const { return givenUp; }
    // Forgets everything queued and in flight.
    void Clear();

    // Requests queued, waiting for a retry or in flight; those of a given-up host not.
    std::size_t Pending() const;
    // Those of them for one host.
    std::size_t PendingFor(const std::string& host) const;
    bool Idle() const { return Pending() == 0; }

    // Starts what may start and moves transfers on, waiting at most waitMs for something to
    // happen; returns the requests that ended meanwhile.
    std::vector<FetchResult> Step(int waitMs);

    // The lower-case host of an http or https URL; empty when there is none.
    static std::string HostOf(const std::string& url);

    // One transfer in flight; defined with the implementation.
    struct Transfer;

private:
    using Clock = std::chrono::steady_clock;

    struct Request {
        std::uint64_t tag = 0;
        std::string url;      // as added
        std::string current;  // after redirects
        std::string host;
        int attempts = 0;
        int redirects = 0;
        Clock::time_point firstStart{};  // of its first attempt, for the deadline of the whole request
    };

    struct Host {
        std::deque<Request> queue;
        // The request that holds the host: in flight, or waiting for its retry.
        std::optional<Request> holding;
        Transfer* transfer = nullptr;
        Clock::time_point notBefore{};  // next start, for the pause or the retry
        // Failed requests in a row, kept back until the host answers again, runs out of work or
        // is given up: so that failures that give a host up are all reported as such.
        std::vector<FetchResult> failedInARow;
        bool givenUp = false;
    };

    void StartDue(Clock::time_point now, bool fed, std::vector<FetchResult>& done);
    bool Start(Host& host, std::vector<FetchResult>& done);
    void Finish(Transfer* transfer, int code, std::vector<FetchResult>& done);
    void Release(Transfer* transfer);
    void EndRequest(Host& host, FetchResult result, std::vector<FetchResult>& done);
    void RetryOrEnd(Host& host, FetchResult result, std::vector<FetchResult>& done);
    void Report(Host& host, FetchResult result, bool failed, std::vector<FetchResult>& done);
    static void ReleaseFailures(Host& host, std::vector<FetchResult>& done);
    int MillisecondsToNextStart(Clock::time_point now) const;

    double delaySeconds;
    FetchLimits limits;
    void* multi = nullptr;  // CURLM*, kept out of the header
    std::map<std::string, Host> hosts;
    std::map<void*, std::unique_ptr<Transfer>> transfers;  // by easy handle
    std::vector<FetchResult> unfetchable;
    std::vector<std::string> givenUp;
    std::mt19937 random;
};

}  // namespace karvelo
