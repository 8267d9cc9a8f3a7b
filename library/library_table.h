// What a table over a library asks of it: which keywords a filter leaves, in the order asked, and
// the rows of one stretch of that order. A window holds the ids, never the library itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"

namespace karvelo {

// What the table can be sorted by.
enum class LibraryTableSort { Found, Keyword, Source, Seed, Parent, Level, Answer, FirstSeen, Sources, Group, Intents, Heat };

struct LibraryTableQuery {
    // Rows whose keyword, seed, parent, answer, first source, kept group or intents hold this text
    // (letters of any case); sources given here match by their engine names too.
    std::string containing;
    std::vector<std::string> sourcesMatching;  // engine names whose shown title holds `containing`
    std::int64_t onlyRun = 0;                  // only the keywords this run met; 0: all
    std::int64_t foundByRun = 0;               // only the keywords this run found first; 0: all, -1: none
    // Only keywords the kept analysis put in one of these groups (a group of the first level also
    // takes every page under it, "过户" taking "过户 › 费用"); empty: any.
    std::vector<std::string> groups;
    std::string intent;  // only keywords the kept analysis gave this intent; empty: any
    LibraryTableSort sort = LibraryTableSort::Found;
    bool descending = false;
    std::size_t limit = 0;  // only the first this many; 0: all
    // A keyword's heat from each source's best position (0: unknown), for sorting by heat as the
    // window shows it; without it the heat the last analysis kept is sorted by.
    std::function<int(const std::vector<std::pair<std::string, int>>&)> heat;
};

// One row of the table, as the library holds it.
struct LibraryTableRow {
    std::int64_t id = 0;
    std::string text;
    std::string source;  // of its first discovery
    std::string seed;
    std::string parent;
    int level = 0;
    std::string answer;
    std::int64_t firstSeen = 0;
    long sources = 0;
    std::int64_t firstRun = 0;  // the run that found it; 0: none (merged from elsewhere)
    bool metByRun = false;      // the run asked about met it
    // Each source that named it, with its best position (0: unknown), for its heat.
    std::vector<std::pair<std::string, int>> sightings;
    // The kept analysis of it; analysed false: none.
    bool analysed = false;
    std::string group;
    std::string intents;  // joined by "|"
    int heat = 0;
};

// What one reader keeps between questions about its library: each keyword's heat by the table's
// rule, worked out once and used again while nothing is written to the library. It belongs to
// the Library it was worked out with (a change is told by that connection's data_version), and
// to one rule.
struct LibraryTableMemo {
    std::int64_t version = -1;  // none worked out yet
    std::vector<int> heat;      // by keyword id
};

// The ids of the kept keywords the query leaves, in its order (ties in the order found, either
// way). A `stop` set meanwhile ends the reading early: false with no problem. With `second`,
// another reader of the same library, a filter reads half of the rows through it on a thread of
// its own. A sort by heat worked out by a rule takes its heat from `memo` when given, working it
// out first if the library changed since; the memo belongs to `second` when given, else to
// `library`.
bool SelectLibraryTable(Library& library, const LibraryTableQuery& query, std::vector<std::int64_t>& ids,
                        const std::atomic<bool>* stop, LibraryProblem& problem, LibraryTableMemo* memo = nullptr,
                        Library* second = nullptr);

// Works out the memo's heat by `rule` now, unless the library is as it was then: so the first sort
// by heat is as quick as the next. A `stop` set meanwhile ends it early: false with no problem.
bool WarmLibraryTableMemo(Library& library, const std::function<int(const std::vector<std::pair<std::string, int>>&)>& rule,
                          LibraryTableMemo& memo, const std::atomic<bool>* stop, LibraryProblem& problem);

// What the kept analysis says of the kept keywords as a whole, for a panel beside the table.
struct LibraryAnalysisCounts {
    long analysed = 0;                                 // kept keywords the analysis holds
    std::vector<std::pair<std::string, long>> groups;  // biggest first, 其他 last
    std::vector<std::pair<std::string, long>> intents; // most first
};

// The counts of the last kept analysis over the keywords a table shows (none excluded). A `stop`
// set meanwhile ends it early: false with no problem.
bool ReadLibraryAnalysisCounts(Library& library, LibraryAnalysisCounts& counts, const std::atomic<bool>* stop,
                               LibraryProblem& problem);

// How many keywords the library holds, excluded ones among them: a count its key's index gives
// without reading the keywords.
bool CountLibraryKeywords(Library& library, long& count, LibraryProblem& problem);

// The rows of these ids, in the order given (an id no longer held is left out); `run` marks the
// rows that run met.
bool ReadLibraryTableRows(Library& library, const std::vector<std::int64_t>& ids, std::int64_t run,
                          std::vector<LibraryTableRow>& rows, LibraryProblem& problem);

}  // namespace karvelo
