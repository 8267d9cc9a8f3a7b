// The one harvest record and the page loop behind the start button.
#pragma once

#include <vector>

#include "text/text.h"

namespace karvelo {

// Positions of one match's groups within the text it was found in; group 0 is the whole match.
struct SearchResult {
    struct Group {
        int start = 0;
        int length = 0;
        bool matched = false;
    };
    std::vector<Group> groups;
};

using MatchList = std::vector<SearchResult>;

struct HarvestState {
    int resultOffset = 0;
    int pageIndex = 0;
    Text pageText;
    MatchList answerMatches;
    MatchList titleMatches;
};

// The process-wide record; it exists from InitHarvestState until ReleaseHarvestState.
HarvestState& TheHarvestState();

void InitHarvestState();
void ReleaseHarvestState();
// Click handler of the start button: runs the whole harvest synchronously. A start while a run
// waits on the window does nothing, and a closed window stops the run at its next step.
void RunHarvest();

}  // namespace karvelo
