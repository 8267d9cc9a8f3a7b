// Keyword mining over many seeds and several sources: the engine behind `karvelo-cli mine` and
// the workbench window. Every text is UTF-8, from the answer to the caller; only the requests to
// hosts that want GBK carry GBK bytes.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "mine/keyword_key.h"
#include "mine/mine_limits.h"
#include "mine/mine_store.h"
#include "mine/source_table.h"

namespace karvelo {

// The sources by their command-line names, in the order the help lists them (MineSources' ids).
inline const std::vector<std::string>& MineSourceNames = MineSourceIds();

struct MineOptions {
    std::vector<std::string> seeds;
    std::vector<std::string> sources = {"zhidao", "baidu"};
    int pages = DefaultMinePages;  // question-site pages per seed, MinMinePages to MaxMinePages
    bool letters = false;   // also "seed a".."seed z", "seed 0".."seed 9" at the suggestion sources
    int depth = DefaultMineDepth;  // MinMineDepth to MaxMineDepth, breadth first
    long max = DefaultMineMax;     // stop once this many keywords were output
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::string> known;      // never output, never expanded
    double delaySeconds = DefaultMineDelaySeconds;  // between two requests to the same host
    std::string stateFile;        // empty: not resumable
    // Keywords an earlier run already wrote where this run's output goes (an output file that is
    // appended to): they count as output and are not reported again.
    std::vector<std::string> alreadyOutput;
    // Keeps every finished request and reads back earlier answers (the keyword library); none:
    // nothing outlives the run. Keywords it holds already are not output, only mined further.
    MineStore* store = nullptr;
    // The pauses before a failed request's second, third, ... attempt; none: the fetcher's own.
    // Only tests set them, so as not to wait through the seconds a real host is given.
    std::optional<std::vector<double>> retryPauses;
    // Set when the run is to fetch result lists: a first result page that shows results whose
    // question ids cannot be read (the site's markup changed) is then a failed request, and the
    // page is saved into this folder for a look. Empty: a mining run, where such a page still
    // gives its keywords and keeps no list.
    std::string resultPagesFolder;
};

struct MinedKeyword {
    std::string keyword;       // as first found, trimmed
    std::string source; // one of MineSourceNames
    std::string seed;          // the seed typed by the user that it descends from
    std::string parent;        // the keyword it was expanded from; at level 1 the seed itself
    int depth = 1;      // the level that found it; 1: found from a seed
    std::string answer;        // only from zhidao
    int rank = 0;       // 1-based place in its answer: the list's position, or the question site's result number
};

struct MineProgress {
    long requestsDone = 0;    // of the whole run; never goes down
    long requestsQueued = 0;  // known to be still ahead (later levels are not known yet)
    long keywords = 0;
    long failures = 0;        // failed requests; refusals are not failures
    std::vector<std::string> refusedHosts;
    int level = 1;            // the level being mined, 1-based
    long levelDone = 0;       // requests of this level done
    long levelTotal = 0;      // requests of this level
    long knownSkipped = 0;    // found keywords left out because the known list holds them
    long heldBefore = 0;      // found keywords the store held already: met again, not output again
    std::vector<std::string> givenUpHosts;  // among refusedHosts: those dropped for failing, not refusing
};

// Why a run could not start: the kind, for a front end to say in its own words.
enum class MineSetupFault { None, StateFile, Network };

struct MineReport {
    std::map<std::string, long> requestsPerSource;
    long failed = 0;                      // failed requests; refusals are counted apart
    long refused = 0;
    long keywords = 0;
    bool stoppedByMax = false;
    bool stopped = false;                 // Stop() ended the run
    std::vector<std::string> refusedHosts;
    std::vector<std::string> failures;    // one line each: the request and its reason
    bool stateFileFailed = false;         // the state file could not be kept up to date
    std::string setupProblem;             // why the run could not start at all (an unusable state file)
    MineSetupFault setupFault = MineSetupFault::None;
    bool outputFailed = false;            // writeKeyword said a keyword could not be kept; the run stopped
    long replayed = 0;                    // requests answered from the state file, not sent again
    long skipped = 0;                     // requests never sent because their host refused
    long knownSkipped = 0;                // found keywords left out because the known list holds them
    long heldBefore = 0;                  // found keywords the store held already: met again, not output again
    long droppedLong = 0;                 // found keywords over MaxKeywordBytes, dropped
    long excludedSeeds = 0;               // seeds the store holds as excluded, never asked about
    long recalled = 0;                    // requests answered from the store, not sent again
    bool storeFailed = false;             // the store could not keep a request; the run stopped
    // Hosts given up after MineHostFailureLimit failed requests in a row: dropped like refusing
    // ones (in refusedHosts, their failed requests counted as refused), listed here as well so that
    // a front-end can say they did not answer rather than that they asked for a human check.
    std::vector<std::string> givenUpHosts;
    // By givenUpHosts: how many requests in a row failed, and the last one's error ("HTTP 500").
    struct GivenUp {
        std::string host;
        long failures = 0;
        std::string last;
        bool operator==(const GivenUp&) const = default;
    };
    std::vector<GivenUp> givenUp;
};

class MineEngine {
public:
    explicit MineEngine(MineOptions options);

    // Each keyword the moment it is found; on the thread that calls Run. Seeds are never reported.
    std::function<void(const MinedKeyword&)> onKeyword;
    // After every completed request, and at the end.
    std::function<void(const MineProgress&)> onProgress;
    // When set, takes onKeyword's place: false when the keyword could not be kept (a full disk),
    // which stops the run with outputFailed, before the keyword is recorded as written.
    std::function<bool(const MinedKeyword&)> writeKeyword;

    // Runs to the end, or until Stop(); returns what happened.
    MineReport Run();
    // From any thread: Run returns within a second, keeping everything found.
    void Stop() { stopRequested = true; }

private:
    MineOptions options;
    std::atomic<bool> stopRequested{false};
};

// The unknown source names of a list, for a usage error.
std::vector<std::string> UnknownMineSources(const std::vector<std::string>& names);

// A file of keywords, one a line, in UTF-8 (with or without its mark), UTF-16 with its mark, or
// GBK, read into UTF-8: seeds files and known lists alike. Lines are cleaned as found keywords are; empty ones go.
struct KeywordFile {
    bool readable = false;
    std::string problem;   // when not readable: why (a directory, a FIFO, no text, ...), with the path
    std::string encoding;  // what it was read as
    std::vector<std::string> keywords;
};
KeywordFile ReadKeywordFile(const std::string& path);

// The keywords of a known-list file (ReadKeywordFile); nothing when unreadable.
std::vector<std::string> ReadKnownList(const std::string& path, bool& readable);
std::vector<std::string> ReadKnownList(const std::string& path, bool& readable, std::string& problem);

}  // namespace karvelo
