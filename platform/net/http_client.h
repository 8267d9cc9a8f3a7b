// One HTTP GET at a time, as the harvest fetches every result page.
#pragma once

#include <functional>
#include <string>

#include "base/types.h"
#include "platform/net/fetch_limits.h"

namespace karvelo {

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
    // Called about every 50 ms while the transfer or a retry waits; false abandons it.
    std::function<bool()> idle;
    // Asked before a redirect is followed; true leaves it unfollowed.
    std::function<bool(const std::string& location)> stopRedirect;
};

// GETs url (http or https) with HTTP/1.0 and the program's user agent, cookies from the shared
// store, redirects followed, passing failures tried again within the limits. The outcome of the
// last attempt: its body whatever its status, the bytes received so far when the transfer broke
// off. One request of the mining fetcher, so both share every rule.
FetchOutcome HttpFetch(const Text& url, const FetchControl& control = {}, const FetchLimits& limits = {});

// HttpFetch's body alone; empty when nothing could be fetched.
Bytes HttpGet(const Text& url, const FetchLimits& limits = {});

// Why this thread's last HttpGet or HttpFetch came back short, for diagnostics; empty after a
// whole fetch.
Text LastHttpError();

}  // namespace karvelo
