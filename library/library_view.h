// What a window showing a library reads from it while runs add to it, as plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"

namespace karvelo {

// A keyword one run met, with the best position the library holds for each source that run saw
// it from.
struct RunKeywordSightings {
    std::string text;
    std::string seed;
    std::vector<std::pair<std::string, int>> sources;  // source, best position (0: unknown)
};

// The keywords run `runId` met at or after `since` (seconds, UTC) that are not excluded, in the
// order first found. Sources that saw a keyword only before the run are not among its sources.
bool ForEachRunSighting(Library& library, std::int64_t runId, std::int64_t since,
                        const std::function<void(RunKeywordSightings&&)>& each, LibraryProblem& problem);

}  // namespace karvelo
