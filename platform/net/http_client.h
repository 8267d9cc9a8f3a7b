// One synchronous HTTP GET, as the harvest fetches every result page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/types.h"

namespace karvelo {

// GETs url (http or https) with HTTP/1.0 and the program's user agent, cookies from the shared
// store, redirects followed. Returns the final response's body whatever its status; the bytes
// received so far when the transfer breaks off; empty when nothing could be fetched.
Bytes HttpGet(const Text& url);

// What one GET brought back, whatever became of it.
struct FetchOutcome {
    Bytes body;                   // the final answer's body, or what arrived of it
    long status = 0;              // the final answer's HTTP status; 0 when none came
    std::string contentType;      // the final answer's Content-Type header
    std::string stoppedRedirect;  // a Location that FetchControl::stopRedirect kept us from following
    std::string error;            // why the transfer broke off; empty when it ended normally
    bool sent = false;            // false when the URL was refused before anything went out
    bool capped = false;          // the body was larger than we keep, and was cut
};

// What the caller may do while a fetch runs.
struct FetchControl {
    // Called about every 50 ms while the transfer waits; false abandons it.
    std::function<bool()> idle;
    // Asked before a redirect is followed; true leaves it unfollowed.
    std::function<bool(const std::string& location)> stopRedirect;
};

// HttpGet with everything the answer said, for callers that judge the answer.
FetchOutcome HttpFetch(const Text& url, const FetchControl& control = {});

// Why the last HttpGet came back short, for diagnostics; empty after a whole fetch.
Text LastHttpError();

// Tests only: seconds allowed to connect and to go without receiving a byte; 0 restores 30.
void SetHttpTimeoutsForTesting(long connectSeconds, long stallSeconds);
// Tests only: the seconds a transfer may run below 100 bytes/s, and the most it may take in all;
// 0 restores 30 and 120.
void SetHttpLimitsForTesting(long floorSeconds, long deadlineSeconds);
// Tests only: the most body bytes kept; 0 restores 64 MiB.
void SetHttpBodyCapForTesting(std::size_t bytes);

}  // namespace karvelo
