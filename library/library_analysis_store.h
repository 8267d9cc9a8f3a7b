// What the analysis reads from a library and keeps in it (table keyword_analysis), as plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"

namespace karvelo {

// A keyword as the analysis sees it: its seed, its key, and each source's best position.
struct LibraryAnalysisKeyword {
    std::int64_t id = 0;
    std::string text;
    std::string seed;
    std::string key;
    bool excluded = false;
    std::vector<std::pair<std::string, int>> sources;  // source, best position (0: unknown)
};

// Every keyword, excluded ones too, in the order first found.
bool ForEachLibraryAnalysisKeyword(Library& library, const std::function<void(LibraryAnalysisKeyword&&)>& each,
                                   LibraryProblem& problem);

// The keys of the keywords excluded one by one.
bool ReadExcludedKeys(Library& library, std::vector<std::string>& keys, LibraryProblem& problem);

// The words excluded with everything that holds them (keys), in order.
bool ReadContainingExclusions(Library& library, std::vector<std::string>& words, LibraryProblem& problem);

// One keyword's kept analysis.
struct StoredKeywordAnalysis {
    std::int64_t keywordId = 0;
    std::string group;
    std::string intents;  // joined by "|"
    int heat = 0;
    std::string words;    // joined by " "
    std::string duplicateOf;
    std::string resultGroup;  // the leader of its result-overlap group; empty: not grouped so
    int resultOverlap = 0;    // results it shares with that leader
};

// Replaces the whole kept analysis with these rows, in one transaction.
bool ReplaceKeywordAnalysis(Library& library, const std::vector<StoredKeywordAnalysis>& rows, int minGroup,
                            LibraryProblem& problem);
// The same from rows made one at a time (`rowAt` false: no row for that place), so that a
// million are never held together; `stored` says how many were written.
bool ReplaceKeywordAnalysis(Library& library, std::size_t count,
                            const std::function<bool(std::size_t, StoredKeywordAnalysis&)>& rowAt, int minGroup,
                            long& stored, LibraryProblem& problem);

}  // namespace karvelo
