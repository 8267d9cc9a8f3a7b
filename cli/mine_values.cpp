// What the values of `karvelo-cli mine`'s options mean, each checked strictly so that a mistyped
// or empty value is named instead of taken for something else.
#include "cli/mine_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "mine/keyword_key.h"
#include "mine/mine_limits.h"
#include "text/gbk.h"

namespace karvelo {

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> names;
    std::stringstream stream(list);
    std::string name;
    while (std::getline(stream, name, ','))
        names.push_back(name);
    return names;
}

// A whole number of an option within its range; false with a reason otherwise.
bool ParseWhole(const std::string& option, const std::string& text, long low, long high, long& value, std::string& problem)
{
    const bool digits = !text.empty() && text.size() <= 12 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        problem = option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + "; '" +
                  text + "' is not a number";
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high) {
        problem = option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + "; " +
                  text + " is not in that range";
        return false;
    }
    return true;
}

// The share of a seed among N: FNV-1a (64 bits) over its key's bytes, so that every machine given
// the same list and N agrees on it, whatever order the seeds come in. The bytes are the key's GBK
// form, as they were when the miner worked in GBK, so that shares never move between versions.
std::uint64_t SeedShare(const std::string& seed, std::uint64_t count)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : Utf8ToGbk(KeywordKey(CleanKeyword(seed))).bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash % count;
}

// "I/N": share I of N, I from 0 to N-1 (N itself stands for 0, for runners that count from 1).
bool ParseShard(const std::string& text, std::uint64_t& index, std::uint64_t& count, std::string& problem)
{
    const std::size_t slash = text.find('/');
    long i = 0, n = 0;
    problem.clear();
    if (slash == std::string::npos || !ParseWhole("--shard", text.substr(slash + 1), 1, 1000000, n, problem) ||
        !ParseWhole("--shard", text.substr(0, slash), 0, n, i, problem)) {
        problem = "--shard takes I/N: share I (0 to N-1) of N, e.g. --shard 0/4; not '" + text + "'";
        return false;
    }
    index = static_cast<std::uint64_t>(i % n);
    count = static_cast<std::uint64_t>(n);
    return true;
}

// A plain decimal number of seconds: digits with an optional fraction, nothing else (no sign, no
// space, no hex, not empty), so an empty shell variable never removes the pause.
bool ParseDelay(const std::string& text, double& seconds, std::string& problem)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0 || i != text.size() || text.size() > 20) {
        problem = "--delay takes a decimal number of seconds from 0 to 86400, like 1 or 0.5; '" + text +
                  "' is not one";
        return false;
    }
    seconds = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(seconds) || seconds > MaxMineDelaySeconds) {
        problem = "--delay takes a decimal number of seconds from 0 to 86400; " + text + " is more";
        return false;
    }
    return true;
}

}  // namespace karvelo
