// What a user does with a whole library: its figures, export, import of word lists, merging
// another library in, and excluding keywords.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"
#include "library/word_list_reader.h"

namespace karvelo {

struct LibraryRunSummary {
    std::int64_t id = 0;
    std::string kind;
    std::int64_t started = 0;
    std::int64_t ended = 0;  // 0: never ended (killed, or still running)
    std::string ending;
    std::string settings;    // JSON
    long newKeywords = 0;
    long knownKeywords = 0;
    long requests = 0;
    long failed = 0;
};

struct LibraryStats {
    long keywords = 0;
    std::map<std::string, long> perStatus;  // new, kept, excluded
    std::map<std::string, long> perSource;  // keywords each source named
    std::map<int, long> perLevel;           // by level of first discovery (0: imported)
    long requests = 0;
    std::vector<LibraryRunSummary> runs;    // oldest first
};

bool ReadLibraryStats(Library& library, LibraryStats& stats, LibraryProblem& problem);

// One exported keyword.
struct LibraryKeyword {
    std::string text;
    std::string source;  // of its first discovery
    std::string seed;
    std::string parent;
    int level = 0;
    std::string answer;
    std::int64_t firstSeen = 0;
    std::int64_t lastSeen = 0;
    long sources = 0;    // how many sources named it
    int bestRank = 0;    // best position in any source's list; 0: none
    std::string status;
    // Its kept analysis, read with LibraryFilter::withAnalysis; analysed false: none kept for it.
    bool analysed = false;
    std::string group;
    std::string intents;      // joined by "|"
    int heat = 0;
    std::string resultGroup;  // empty: in no result group
};

struct LibraryFilter {
    std::optional<std::int64_t> run;    // keywords that run met
    std::optional<std::int64_t> since;  // first seen at or after
    std::string source;                 // keywords that source named
    bool withExcluded = false;
    bool withAnalysis = false;          // each keyword's kept analysis too
};

// Each keyword in order of first discovery; `each` returning false stops with false (the
// output could not be written) and leaves `problem` empty.
bool ForEachLibraryKeyword(Library& library, const LibraryFilter& filter,
                           const std::function<bool(const LibraryKeyword&)>& each, LibraryProblem& problem);

// What the library keeps of the last `analyse --library`.
struct KeptAnalysisState {
    bool held = false;          // the library holds an analysis
    bool resultGroups = false;  // some keyword of it has a result group
    std::int64_t analysed = 0;  // when it was made
    std::int64_t lastRun = 0;   // when the last run ended (one never ended: when it started); 0: no run
    bool lastRunEnded = true;
    // A run changed the keywords after the analysis was made.
    bool Older() const { return held && lastRun > analysed; }
};

bool ReadKeptAnalysisState(Library& library, KeptAnalysisState& state, LibraryProblem& problem);

struct ImportCounts {
    long added = 0;     // new to the library
    long already = 0;   // held already; now kept
    long excluded = 0;  // excluded by the user, left so
    long refused = 0;   // refused by the keyword rule (over MaxKeywordBytes, not text)
};

// Each keyword a list refuses: the file, the line, and why.
using ImportRefusal = std::function<void(const std::string& path, long line, const std::string& why)>;

// Adds the keywords of word lists (opened; see WordListReader) with status kept and source
// "import", as one run of kind "import", all in one transaction: an import that is stopped (a
// kill, a full disk) leaves the library as it was, and no run behind. Each keyword passes the
// one keyword rule; a keyword it refuses is told to `refused` with its line. False with
// `inputProblem` when a list could not be read on (nothing is kept then either).
bool ImportWordLists(Library& library, std::vector<WordListReader>& lists, const std::string& settingsJson,
                     ImportCounts& counts, const ImportRefusal& refused, LibraryProblem& problem,
                     std::string& inputProblem);

// The same for keywords (UTF-8) already in memory.
bool ImportLibraryKeywords(Library& library, const std::vector<std::string>& keywords, const std::string& settingsJson,
                           ImportCounts& counts, LibraryProblem& problem);

struct MergeCounts {
    long runs = 0;        // runs carried over
    long requests = 0;
    long keywords = 0;    // new to this library
    long updated = 0;     // sightings that changed a keyword here
    long resultLists = 0; // result lists new here or newer than the ones here
};

// Unites the library at otherPath into this one; the other file is only read. Merging a file
// again adds only what it gained since. A fault in the other file is named as that file's, and
// leaves this one as it was; a keyword holding a word either file excludes is excluded. `fresh`
// says this library was made by the caller a moment ago and no one else reads it yet.
bool MergeLibrary(Library& library, const std::string& otherPath, MergeCounts& counts, LibraryProblem& problem,
                  bool fresh = false);
// Whether the library at otherPath can be merged: one, of a version this program reads, and with
// `whole`, every page readable (a full read of it).
bool CheckMergeSource(const std::string& otherPath, bool whole, LibraryProblem& problem);

// Marks keywords excluded: equal to a word, or with `containing` also every keyword holding it,
// now and later. Words the library does not hold yet are kept as excluded so no run outputs them.
bool ExcludeLibraryKeywords(Library& library, const std::vector<std::string>& words, bool containing, long& marked,
                            LibraryProblem& problem);

}  // namespace karvelo
