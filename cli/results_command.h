// karvelo-cli library FILE results: fetching the result lists the library's keywords lack.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

// The action's arguments after "results"; the exit status.
int RunLibraryResults(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace karvelo
