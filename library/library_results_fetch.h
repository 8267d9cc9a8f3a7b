// Fetching the result lists a library lacks: which keywords are asked, and how, the same for the
// command line and the workbench.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/library.h"
#include "mine/mine_engine.h"

namespace karvelo {

struct ResultsFetchPlan {
    std::vector<std::string> keywords;  // to ask this time, hottest first
    long waiting = 0;                   // keywords wanting a list, --max or not
};

// The keywords without a list (or, with `olderThanDays`, with one at least that old; 0 asks every
// list again, even one fetched this very second), at most `max` of them.
bool PlanResultsFetch(Library& library, std::optional<long> olderThanDays, long max, ResultsFetchPlan& plan,
                      LibraryProblem& problem);

// The engine options that ask each keyword's first question-site page once, keeping its list in
// `store`, with the pause `delaySeconds` between two requests to the host.
MineOptions ResultsFetchOptions(std::vector<std::string> keywords, double delaySeconds, MineStore& store);

// Where a result page whose question ids cannot be read is saved: $XDG_CACHE_HOME/karvelo/result-pages,
// ~/.cache/karvelo/result-pages without it.
std::string ResultPagesFolder();

}  // namespace karvelo
