// Short retry pauses for the tests of karvelo-cli as a program. A failed request is tried again
// after about 1 s and 2 s; a test of failures would wait through them on every case. The tests
// set KARVELO_TEST_RETRY_PAUSES to a list of seconds ("0.01,0.02"); unset, or not such a list,
// the fetcher's own pauses hold, as they do for every user.
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace karvelo {

inline std::optional<std::vector<double>> TestRetryPauses()
{
    const char* value = std::getenv("KARVELO_TEST_RETRY_PAUSES");
    if (!value || !*value) return std::nullopt;
    std::vector<double> pauses;
    std::stringstream items(value);
    for (std::string item; std::getline(items, item, ',');) {
        char* end = nullptr;
        const double seconds = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 10) return std::nullopt;
        pauses.push_back(seconds);
    }
    return pauses;
}

}  // namespace karvelo
