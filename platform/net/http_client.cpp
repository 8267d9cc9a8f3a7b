// HttpFetch as one request of the mining fetcher.
#include "platform/net/http_client.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/net/multi_fetch.h"

namespace karvelo {

namespace {

thread_local Text lastError;

// How long one step waits for the transfer when nobody needs to work meanwhile.
constexpr int QuietStepMs = 1000;
constexpr int IdleStepMs = 50;

// One fetcher a thread, kept between requests: a multi handle costs a socket pair and its set-up
// at every page otherwise. Empty between two requests.
MultiFetch& ThreadFetcher(const FetchLimits& limits)
{
    thread_local MultiFetch fetch(0, limits);
    fetch.SetLimits(limits);
    return fetch;
}

// Set while this thread's fetcher is in use: a fetch started from the idle callback of another
// (the window handling input while it waits) gets a fetcher of its own.
thread_local bool threadFetcherBusy = false;

class BusyMark {
public:
    explicit BusyMark(bool mark) : mark(mark) { if (mark) threadFetcherBusy = true; }
    ~BusyMark() { if (mark) threadFetcherBusy = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    bool mark;
};

}  // namespace

Text LastHttpError() { return lastError; }

Bytes HttpGet(const Text& url, const FetchLimits& limits) { return HttpFetch(url, {}, limits).body; }

FetchOutcome HttpFetch(const Text& url, const FetchControl& control, const FetchLimits& limits)
{
    FetchOutcome outcome;
    std::optional<MultiFetch> own;
    const bool nested = threadFetcherBusy;
    if (nested) own.emplace(0, limits);
    MultiFetch& fetch = nested ? *own : ThreadFetcher(limits);
    const BusyMark busy(!nested);
    fetch.Clear();
    fetch.stopRedirect = control.stopRedirect;
    fetch.Add(0, url);
    std::optional<FetchResult> result;
    while (!result) {
        std::vector<FetchResult> done = fetch.Step(control.idle ? IdleStepMs : QuietStepMs);
        if (!done.empty()) {
            result = std::move(done.front());
        } else if (fetch.Idle()) {
            outcome.error = lastError = "no transfer handle";
            return outcome;
        } else if (control.idle && !control.idle()) {
            fetch.Clear();
            outcome.sent = true;
            outcome.error = lastError = "stopped";
            return outcome;
        }
    }
    fetch.Clear();
    fetch.stopRedirect = nullptr;
    outcome.sent = result->attempts > 0;
    outcome.status = result->status;
    outcome.contentType = std::move(result->contentType);
    outcome.stoppedRedirect = std::move(result->stoppedRedirect);
    outcome.capped = result->capped;
    // An answer that came whole ended normally, whatever its status said.
    outcome.error = result->answered ? std::string() : std::move(result->error);
    outcome.body = std::move(result->body);
    lastError = outcome.error;
    return outcome;
}

}  // namespace karvelo
