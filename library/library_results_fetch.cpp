// Fetching the result lists a library lacks.
#include "library/library_results_fetch.h"

#include <cstdlib>

#include "library/library_results.h"

namespace karvelo {

bool PlanResultsFetch(Library& library, std::optional<long> olderThanDays, long max, ResultsFetchPlan& plan,
                      LibraryProblem& problem)
{
    // With olderThanDays the cutoff is now minus that many days (7 gives now − 604800), so 0 makes
    // every list fetched up to this second count as wanting; without it, −1 asks only for keywords
    // that have no list at all.
    const std::int64_t fetchedBefore = olderThanDays ? LibraryNow() - *olderThanDays * 86400 : -1;
    plan = {};
    if (!ReadKeywordsWantingResults(library, fetchedBefore, plan.keywords, problem))
        return false;
    // The count is taken before the plan is cut to max, so waiting still reports every keyword
    // wanting a list; a negative max keeps them all.
    plan.waiting = static_cast<long>(plan.keywords.size());
    if (max >= 0 && plan.waiting > max)
        plan.keywords.resize(static_cast<std::size_t>(max));
    return true;
}

MineOptions ResultsFetchOptions(std::vector<std::string> keywords, double delaySeconds, MineStore& store)
{
    MineOptions options;
    options.seeds = std::move(keywords);
    options.sources = {"zhidao"};
    // Only the first result page of each keyword is asked for, since only that page's question ids
    // become its list.
    options.pages = 1;
    options.depth = 1;
    options.max = MaxMineMax;
    options.delaySeconds = delaySeconds;
    options.store = &store;
    options.resultPagesFolder = ResultPagesFolder();
    return options;
}

std::string ResultPagesFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    // XDG_CACHE_HOME is used only when it is an absolute path; otherwise HOME/.cache is used,
    // falling back to /tmp/.cache when HOME is unset or empty.
    if (cache && *cache == '/') {
        folder = cache;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home && *home ? home : "/tmp") + "/.cache";
    }
    return folder + "/karvelo/result-pages";
}

}  // namespace karvelo
