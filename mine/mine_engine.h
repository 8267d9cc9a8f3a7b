// Keyword mining over many seeds and several sources: the engine behind `karvelo-cli mine` and
// the workbench window. Texts are GBK (GB18030 where GBK cannot hold a character), like the
// rest of the core; front-ends convert at their own surface.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/types.h"

namespace karvelo {

// The sources by their command-line names, in the order the help lists them.
inline const std::vector<std::string> MineSourceNames = {"zhidao", "baidu", "so", "sogou", "bing"};

struct MineOptions {
    std::vector<Text> seeds;
    std::vector<std::string> sources = {"zhidao", "baidu"};
    int pages = 1;          // question-site pages per seed, 1 to 76
    bool letters = false;   // also "seed a".."seed z", "seed 0".."seed 9" at the suggestion sources
    int depth = 1;          // 1 to 5, breadth first
    long max = 10000;       // stop once this many keywords were output
    std::vector<Text> include;
    std::vector<Text> exclude;
    std::vector<Text> known;      // never output, never expanded
    double delaySeconds = 1.0;    // between two requests to the same host
    std::string stateFile;        // empty: not resumable
    // Keywords an earlier run already wrote where this run's output goes (an output file that is
    // appended to): they count as output and are not reported again.
    std::vector<Text> alreadyOutput;
};

struct MinedKeyword {
    Text keyword;       // as first found, trimmed
    std::string source; // one of MineSourceNames
    Text seed;          // the keyword it was found from
    int depth = 1;      // 1: found from a seed
    Text answer;        // only from zhidao
};

struct MineProgress {
    long requestsDone = 0;
    long requestsQueued = 0;
    long keywords = 0;
    long failures = 0;
    std::vector<std::string> refusedHosts;
};

struct MineReport {
    std::map<std::string, long> requestsPerSource;
    long failed = 0;
    long refused = 0;
    long keywords = 0;
    bool stoppedByMax = false;
    bool stopped = false;                 // Stop() ended the run
    std::vector<std::string> refusedHosts;
    std::vector<std::string> failures;    // one line each: the request and its reason
    bool stateFileFailed = false;         // the state file could not be kept up to date
    std::string setupProblem;             // why the run could not start at all (an unusable state file)
    bool outputFailed = false;            // writeKeyword said a keyword could not be kept; the run stopped
    long replayed = 0;                    // requests answered from the state file, not sent again
    long skipped = 0;                     // requests never sent because their host refused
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

// The key under which two keywords count as the same: trimmed, inner white space one space,
// full-width ASCII half-width, ASCII letters lower case.
Text KeywordKey(const Text& keyword);

// The keywords of a known-list file, UTF-8 or GBK (detected), one a line; nothing when unreadable.
std::vector<Text> ReadKnownList(const std::string& path, bool& readable);

}  // namespace karvelo
