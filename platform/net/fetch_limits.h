// What every request may cost: time, retries and memory; and the name the program sends.
#pragma once

#include <cstddef>
#include <vector>

namespace karvelo {

// The one user agent of every request the program sends.
inline constexpr char UserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// How long a request may take, how failures are tried again, and how much of an answer is kept.
struct FetchLimits {
    long connectSeconds = 30;
    // A transfer that receives no byte at all for this long is given up.
    long stallSeconds = 30;
    // A transfer slower than this many bytes a second over lowSpeedSeconds is given up: a server
    // that trickles a byte now and then would otherwise hold the run for ever.
    long lowSpeedBytes = 100;
    long lowSpeedSeconds = 30;
    // The most one attempt may take.
    long deadlineSeconds = 120;
    // The most a request may take with all its attempts and the pauses between them; 0: no bound
    // beyond each attempt's own.
    long requestSeconds = 0;
    // The pauses before the second, third, ... attempt of a request whose failure may pass.
    std::vector<double> retryDelays = {1.0, 2.0};
    // An answer longer than this is not read further; the request fails as "answer too large".
    std::size_t bodyCap = std::size_t{64} << 20;
    // After this many requests in a row to one host failed after their retries, the host is
    // given up for the rest of the fetcher's life; 0: never.
    int hostFailureLimit = 0;
};

}  // namespace karvelo
