// Inside the net library only: what every transfer shares, whoever drives it. One place sets the
// options, checks the URL, collects the body under its cap and tells a passing failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <random>
#include <string>

#include <curl/curl.h>

#include "base/types.h"
#include "platform/net/fetch_limits.h"

namespace karvelo {

// The URL as a transfer will see it: http or https in any case, a host, and a host and target
// within bounds.
bool FetchableUrl(const std::string& url);

// Redirects followed for one request before it fails.
inline constexpr int MaxRedirects = 20;

// What one transfer gathers while it runs.
struct TransferState {
    Bytes body;
    std::size_t cap = 0;
    bool capped = false;  // the answer went past the cap; reading stopped there
    // The stall watch: the last moment a byte arrived.
    std::chrono::steady_clock::time_point lastByte{};
    curl_off_t received = 0;
    long stallSeconds = 0;
    bool stalled = false;
};

// Sets every option of a GET of url (no redirect followed by libcurl) on a fresh or reset handle:
// HTTP/1.0, the program's headers and user agent, the limits, the cookie share, the body
// collector and stall watch writing into state. timeoutMs bounds this attempt. False when libcurl
// refused an option.
bool PrepareTransfer(CURL* curl, const std::string& url, const FetchLimits& limits, long timeoutMs,
                     TransferState& state);

// The result code of a finished transfer, with the stall watch's end told as a time-out.
CURLcode TransferCode(CURLcode code, const TransferState& state);

// Failures that may pass by themselves: worth another try after a pause.
bool TransientFailure(CURLcode code);
bool TransientStatus(long status);

// The pause before attempt number `attempt + 1` after `attempt` attempts; negative when the limits
// allow no further attempt. Spread a little, so that several clients' retries do not arrive
// together, and never shorter than the pause between two requests to one host.
double RetryPause(const FetchLimits& limits, int attempt, double hostDelaySeconds, std::mt19937& random);

}  // namespace karvelo
