// karvelo-cli library FILE export.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

// The arguments after "export"; the exit status.
int RunLibraryExport(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace karvelo
