// karvelo-cli library FILE results: each kept keyword's first result page of the question site,
// asked with the mining engine's pauses, retries and refusals, its list kept as it arrives.
#include "cli/results_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

#include "cli/exit_status.h"
#include "cli/stoppable_engine.h"
#include "cli/library_exit.h"
#include "cli/mine_summary.h"
#include "cli/mine_values.h"
#include "cli/test_pauses.h"
#include "library/library.h"
#include "library/library_results.h"
#include "library/library_results_fetch.h"
#include "mine/mine_engine.h"
#include "platform/net/cookie_store.h"

namespace karvelo {

namespace {

// An empty olderThanDays means no age is passed to PlanResultsFetch.
struct Settings {
    double delaySeconds = DefaultMineDelaySeconds;
    long max = MaxMineMax;
    std::optional<long> olderThanDays;
};

// Returns nothing when every argument is good, else the exit status of a usage error. Options come
// in pairs with their values, and when one is repeated the last value wins: "--max 5 --max 9"
// leaves max at 9.
std::optional<int> ParseArguments(const std::vector<std::string>& arguments, Settings& settings)
{
    std::string problem;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option != "--delay" && option != "--max" && option != "--older-than")
            return LibraryUsageError("results takes --delay S, --max N and --older-than DAYS, not '" + option + "'");
        // Checked before the value is taken, so an option that ends the list is named instead of
        // read past the end.
        if (i + 1 >= arguments.size()) return LibraryUsageError(option + " needs a value");
        const std::string& value = arguments[++i];
        long number = 0;
        if (option == "--delay") {
            if (!ParseDelay(value, settings.delaySeconds, problem)) return LibraryUsageError(problem);
        } else if (option == "--max") {
            if (!ParseWhole(option, value, 1, MaxMineMax, number, problem)) return LibraryUsageError(problem);
            settings.max = number;
        } else {
            // 0 is accepted as a number of days.
            if (!ParseWhole(option, value, 0, 100000, number, problem)) return LibraryUsageError(problem);
            settings.olderThanDays = number;
        }
    }
    return std::nullopt;
}

// One line on a terminal, rewritten in place; nothing on a pipe or file.
class ResultsProgress {
public:
    // `total` is the number of keywords asked in this run; it appears in the line and also ends
    // the throttling below.
    explicit ResultsProgress(long total) : total(total), shown(isatty(STDERR_FILENO) == 1) {}

    void Update(const MineProgress& progress, long kept)
    {
        if (!shown) return;
        const auto now = std::chrono::steady_clock::now();
        // Once every request is done, the 100 ms limit no longer applies, so the last count drawn
        // is the final one.
        if (now - last < std::chrono::milliseconds(100) && progress.requestsDone < total) return;
        last = now;
        std::fprintf(stderr, "\r\x1b[Klibrary results: %ld of %ld keywords asked; %ld lists kept; %ld failures",
                     progress.requestsDone, total, kept, progress.failures);
        std::fflush(stderr);
        drawn = true;
    }

    void Clear()
    {
        if (drawn) std::fputs("\r\x1b[K", stderr);
        drawn = false;
    }

private:
    long total;
    bool shown;
    bool drawn = false;
    std::chrono::steady_clock::time_point last{};
};

MineReport RunEngine(MineOptions options, const LibraryResultsStore& store, long total)
{
    MineEngine engine(std::move(options));
    ResultsProgress progress(total);
    // The callback holds `progress` and `store` by reference. Both outlive it, because
    // RunStoppableEngine returns before either goes out of scope.
    engine.onProgress = [&](const MineProgress& state) { progress.Update(state, store.Kept()); };
    const MineReport report = RunStoppableEngine(engine);
    progress.Clear();
    return report;
}

void PrintResultsSummary(const MineReport& report, const LibraryResultsStore& store, long asked, long waiting)
{
    // Requests of all sources are summed into one count.
    long requests = 0;
    for (const auto& [source, count] : report.requestsPerSource)
        requests += count;
    // With 500 keywords waiting and 120 lists kept, this reads "380 of 500 keywords still without
    // a list".
    std::fprintf(stderr,
                 "library results: %ld lists kept (%ld of them empty: no result); %ld requests; failed %ld, refused "
                 "%ld; %ld of %ld keywords still without a list\n",
                 store.Kept(), store.KeptEmpty(), requests, report.failed, report.refused,
                 waiting - store.Kept(), waiting);
    // `asked` falls short of `waiting` only when --max cut the plan, e.g. --max 100 over 500
    // waiting keywords.
    if (asked < waiting)
        std::fprintf(stderr, "library results: --max asked %ld of them this time; run again to go on\n", asked);
    constexpr std::size_t shownFailures = 20;
    for (std::size_t i = 0; i < report.failures.size() && i < shownFailures; ++i)
        std::fprintf(stderr, "library results: %s\n", Shown(report.failures[i]).c_str());
    if (report.failures.size() > shownFailures)
        std::fprintf(stderr, "library results: ... and %zu more\n", report.failures.size() - shownFailures);
    for (const std::string& host : report.refusedHosts)
        if (std::find(report.givenUpHosts.begin(), report.givenUpHosts.end(), host) != report.givenUpHosts.end())
            std::fprintf(stderr,
                         "library results: %s stopped answering and was not asked again; run again later: the lists "
                         "kept stay, the rest are asked then.\n",
                         host.c_str());
        else
            std::fprintf(stderr,
                     "library results: %s refused the run and was not asked again; it asks for a human check. Wait "
                     "a while, or complete the check in a browser, then run again: the lists kept stay, the rest "
                     "are asked then.\n",
                     host.c_str());
}

}  // namespace

int RunLibraryResults(const std::string& path, const std::vector<std::string>& arguments)
{
    Settings settings;
    if (auto status = ParseArguments(arguments, settings)) return *status;
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Write, problem);
    if (!library) return LibraryFailure(problem);
    ResultsFetchPlan plan;
    if (!PlanResultsFetch(*library, settings.olderThanDays, settings.max, plan, problem)) return LibraryFailure(problem);
    // Copied here because plan.keywords is moved into the engine's options below, after which only
    // these copies are safe to use.
    const long waiting = plan.waiting;
    if (plan.keywords.empty()) {
        std::fprintf(stderr, "library results: every keyword of %s has its result list\n", path.c_str());
        return ExitOk;
    }
    // Taken before the move, for the progress total and the summary.
    const long asked = static_cast<long>(plan.keywords.size());

    LibraryResultsStore store(*library);
    MineOptions options = ResultsFetchOptions(std::move(plan.keywords), settings.delaySeconds, store);
    options.retryPauses = TestRetryPauses();
    const MineReport report = RunEngine(std::move(options), store, asked);
    // Saved before the exit status is chosen, so the cookies of a refused, failed or stopped run
    // are kept for the next one.
    SaveCookieStore();
    PrintResultsSummary(report, store, asked, waiting);
    // A store failure is checked first and takes precedence over every other outcome; after it
    // come a stop signal, then refusals, then failures, then a stop without a signal.
    if (report.storeFailed) {
        std::fprintf(stderr, "library results: %s; the run stopped, and every list fetched before it is kept\n",
                     store.Problem().message.c_str());
        return LibraryExitStatus(store.Problem().fault);
    }
    if (EngineStopSignal()) return ExitSignalBase + static_cast<int>(EngineStopSignal());
    if (report.refused > 0) return ExitRefused;
    if (report.failed > 0) return ExitFailed;
    // A stop that came with no recorded signal is given the same status as an interrupt.
    if (report.stopped) return ExitSignalBase + SIGINT;
    return ExitOk;
}

}  // namespace karvelo
