// A URL split by libcurl's own parser, as every fetch and the cookie store see it.
#pragma once

#include <optional>
#include <string>

#include "base/types.h"

namespace karvelo {

struct UrlParts {
    std::string scheme;  // as written; callers fold case where it matters
    std::string host;
    std::string path;   // may be empty
    std::string query;  // without the "?"
};

// Nothing for a URL that holds a NUL, has no host, or that libcurl cannot parse. With pathAsIs,
// "." and ".." segments stay as the request will send them.
std::optional<UrlParts> SplitUrl(const Text& url, bool pathAsIs);

}  // namespace karvelo
