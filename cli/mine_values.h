// What the values of `karvelo-cli mine`'s options mean: lists, whole numbers, the pause and the
// share of the seeds a machine takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"

namespace karvelo {

// "a,b,c" as its parts.
std::vector<std::string> SplitList(const std::string& list);

// A whole number of an option within its range; false with a reason otherwise.
bool ParseWhole(const std::string& option, const std::string& text, long low, long high, long& value, std::string& problem);

// The share (0 to count-1) of a seed among `count` machines.
std::uint64_t SeedShare(const std::string& seed, std::uint64_t count);

// "I/N": share I of N; false with a reason otherwise.
bool ParseShard(const std::string& text, std::uint64_t& index, std::uint64_t& count, std::string& problem);

// --delay: a plain decimal number of seconds; false with a reason otherwise.
bool ParseDelay(const std::string& text, double& seconds, std::string& problem);

}  // namespace karvelo
