// The analysis of a keyword library: its keywords read with their seeds and sources, and the
// results kept in it (table keyword_analysis), replacing the previous ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/analyser.h"
#include "library/library.h"

namespace karvelo {

// What the analysis needs from a library: every keyword that is not excluded, in the order it was
// first found, with its seed and each source's best position; and what the user excluded, to keep
// the same keywords out of the lists analysed beside it.
struct LibraryKeywordSet {
    std::vector<KeywordRow> rows;
    std::unordered_map<std::string, std::int64_t> ids;  // keyword text -> its id in the library
    std::unordered_set<std::string> excludedKeys;
    std::vector<std::string> excludedWords;             // keys; any keyword holding one is excluded

    // Whether a keyword from a list is one the library's user excluded.
    bool Excludes(const std::string& keyword) const;
};

bool ReadLibraryKeywordSet(Library& library, LibraryKeywordSet& set, LibraryProblem& problem);
// Only what the user excluded (`excludedKeys`, `excludedWords`), for a reader that takes the
// keywords one at a time afterwards.
bool ReadLibraryExclusions(Library& library, LibraryKeywordSet& set, LibraryProblem& problem);

// The same keywords one at a time, with their ids, as ReadLibraryKeywordSet reads them: a reader
// that analyses as it goes need not hold a million rows at once. The excluded ones' keys go to
// `excluded` when given.
bool ForEachLibraryKeywordRow(Library& library, const std::function<void(std::int64_t, KeywordRow&&)>& each,
                              std::unordered_set<std::string>* excluded, LibraryProblem& problem);

struct ResultGrouping;

// Replaces the library's stored analysis with the analyser's results for the library's own
// keywords (`idOf`: the library id of the analyser's keyword at each place, 0 for one from a list
// beside it), in one transaction. `stored` says how many rows were written. With `byResults`,
// each keeps its result group and overlap beside its word group.
bool StoreLibraryAnalysis(Library& library, const Analyser& analyser, const std::vector<std::int64_t>& idOf,
                          int minGroup, long& stored, LibraryProblem& problem, const ResultGrouping* byResults = nullptr);

}  // namespace karvelo
