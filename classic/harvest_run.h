// The one harvest record and the page loop behind the start button.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page/page_patterns.h"
#include "platform/net/fetch_limits.h"
#include "text/text.h"

namespace karvelo {

struct HarvestState {
    int resultOffset = 0;
    int pageIndex = 0;
    Text pageText;
    MatchList answerMatches;
    MatchList titleMatches;
};

// A page the run could not use, and why (curl's error text, an HTTP status, the site's refusal).
struct PageProblem {
    int page = 0;
    std::string reason;
};

// What the last run came to, for the message at its end and for the command line.
struct HarvestReport {
    bool started = false;      // false when a check stopped the run before its first page
    int pagesRequested = 0;    // pages the run asked the site for
    int pagesFetched = 0;      // of those, pages that arrived
    std::vector<PageProblem> failedPages;
    std::optional<PageProblem> refusedPage;  // the run stops at the page the site refused
    int keywords = 0;
    bool wordListSaveFailed = false;
    std::vector<Text> cookiesLeft;  // names of the site's cookies the clearing could not remove
};

// The process-wide record; it exists from InitHarvestState until ReleaseHarvestState.
HarvestState& TheHarvestState();

// The report of the run going on, or of the last one.
HarvestReport& TheHarvestReport();

void InitHarvestState();
void ReleaseHarvestState();
// Click handler of the start button: runs the whole harvest synchronously. A start while a run
// waits on the window does nothing, and a closed window stops the run at its next step. A run
// that could not fetch a page, was refused by the site or could not save the word list ends with
// one message that says so. Every page is fetched within the limits.
void RunHarvest(const FetchLimits& limits = {});

}  // namespace karvelo
