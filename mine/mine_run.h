// The inside of a mining run, shared by the files that carry it out: the level and its requests
// (mine_engine.cpp) and what is done with each answer (mine_answers.cpp). Not for other layers.
#pragma once

#include "mine/mine_engine.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include "page/result_list.h"
#include "page/result_page.h"
#include "mine/mine_state.h"
#include "mine/sources.h"
#include "platform/net/multi_fetch.h"
#include "text/charset.h"
#include "text/gbk.h"
#include "text/text.h"

namespace karvelo::mine_run {

// Saves a result page whose list could not be read into the folder; its path, empty on failure.
std::string SaveUnreadablePage(const std::string& folder, const std::string& url, const Bytes& body);

// How long one wait on the network may last, so that Stop() is seen quickly.
constexpr int StepMilliseconds = 100;

// A keyword of a level: what is asked about, and the index of the seed it descends from.
struct Entry {
    std::string keyword;
    std::uint32_t seed = 0;
};

// One request of a level. A level's requests are never stored: each is a number, counted over
// the level's keywords times the requests per keyword, and made into a request when it is sent,
// so that a level of many thousand keywords costs no memory and no time before it starts.
struct Job {
    std::size_t source = 0;  // index into the run's sources
    std::size_t entry = 0;   // index into the level
    int variant = 0;         // question site: the page; suggestions: 0 the keyword, k the k-th letter
};

inline const std::string Letters = "abcdefghijklmnopqrstuvwxyz0123456789";

// Requests queued ahead in the fetcher for each host; the rest wait as numbers.
constexpr std::size_t FeedAhead = 2;
// Long loops of preparation look for Stop() this often.
constexpr std::size_t StopCheckEvery = 512;
// Bodies larger than this are cut off as they arrive; a result page is far smaller.
constexpr std::size_t BodyCap = std::size_t{4} << 20;

// A hostile host costs bounded time and memory: every request ends within its deadline with its
// retries, a host whose requests keep failing is given up, and bodies are cut off as they arrive.
inline FetchLimits MineFetchLimits(const MineOptions& options)
{
    FetchLimits limits;
    if (options.retryPauses) limits.retryDelays = *options.retryPauses;
    limits.bodyCap = std::max(BodyCap, MaxSuggestionAnswerBytes + 1);
    limits.hostFailureLimit = MineHostFailureLimit;
    limits.requestSeconds = MineRequestSeconds;
    return limits;
}

class MineRun {
public:
    MineRun(const MineOptions& options, MineEngine& engine, const std::atomic<bool>& stopRequested)
        : options(options), engine(engine), stopRequested(stopRequested), fetch(options.delaySeconds, MineFetchLimits(options))
    {
        fetch.stopRedirect = [](const std::string& url) { return IsVerificationUrl(url); };
    }

    MineReport Go();

private:
    // Where one source stands in the current level.
    struct Cursor {
        std::size_t entry = 0;
        int variant = 0;
    };

    bool Prepare();
    bool RunLevel();
    bool Replay();
    void Feed();
    void DropRest(std::size_t source);
    void Handle(const Job& job, const std::string& url, FetchResult& result);
    void Complete(const Job& job, const std::string& url, const std::vector<PageItem>& items);
    bool ReadList(const Job& job, const std::string& url, const Bytes& body, const Text& pageText);
    void Process(const Job& job, const std::vector<PageItem>& items);
    void Consider(const Job& job, const PageItem& item, int rank);
    void Refuse(const Job& job, const std::string& url, const std::string& reason);
    void Fail(const Job& job, const std::string& url, const std::string& reason);
    MineStore::Request StoreRequest(const Job& job, const std::string& outcome) const;
    bool Recall(const Job& job);
    bool Keep(const Job& job, const std::vector<PageItem>& items, const std::string& outcome);
    void GiveUp(const Job& job, const std::string& url, const std::string& reason, const std::string& last);
    void DropHost(const Job& job);
    bool Done(const Job& job) const;  // where its source's requests of this level end
    void Advance(Cursor& cursor, std::size_t source) const;
    std::uint64_t Tag(const Job& job) const;
    std::optional<Job> FromTag(std::uint64_t tag) const;
    long Remaining(std::size_t source) const;
    std::string Query(const Job& job) const;
    std::string Url(const Job& job) const;
    const std::string& Source(const Job& job) const { return sources[job.source]; }
    const std::string& Host(const Job& job) const { return sourceHosts[job.source]; }
    bool Passes(const std::string& key) const;
    void Progress();
    bool Ending() const { return ending || stopRequested; }
    // In long loops: true once Stop() was called, looked at every StopCheckEvery steps.
    bool StopSeen(std::size_t step) const { return step % StopCheckEvery == 0 && stopRequested; }

    const MineOptions& options;
    MineEngine& engine;
    const std::atomic<bool>& stopRequested;
    MultiFetch fetch;
    std::optional<MineState> state;
    MineReport report;
    MineProgress progress;
    int depth = 1;  // the level being mined: what it finds is at this depth
    int maxDepth = 1;
    int pages = 1;
    bool ending = false;
    std::vector<std::string> sources;
    std::vector<std::string> sourceHosts;
    std::vector<int> variants;  // requests per keyword, by source
    std::vector<std::size_t> firstVariant;  // where each source's requests start within a keyword's
    std::size_t perKeyword = 0;
    std::vector<Cursor> cursors;
    std::set<std::string> droppedHosts;
    std::vector<std::string> seeds;        // the distinct seeds as typed, cleaned
    std::vector<Entry> level;       // the keywords being mined
    std::vector<Entry> next;        // this level's new keywords, to be mined at the next one
    std::unordered_set<std::string> seen;       // keys of seeds and of everything found
    std::unordered_set<std::string> knownKeys;  // keys of the known keywords
    std::unordered_set<std::string> written;    // keys an earlier run already output
    // Hashes of this run's request URLs, so that none is sent twice; a hash, not the URL, keeps
    // a large run small, and a clash of 64-bit hashes is too rare to matter. The same for the
    // overlong keywords dropped, so each is counted once.
    std::unordered_set<std::size_t> asked;
    std::unordered_set<std::size_t> droppedLong;
    std::vector<std::string> includeKeys;
    std::vector<std::string> excludeKeys;
    // What the store knew of the keywords of the request being processed, before keeping it.
    std::unordered_map<std::string, MineStore::Known> kept;
    // The result list of the answer being completed, for the store.
    std::optional<std::vector<std::string>> answerList;
};

}  // namespace karvelo::mine_run
