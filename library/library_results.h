// Result lists kept in the library: per keyword the question ids its first result page showed,
// in rank order, and when that page was fetched. An empty list is kept too: the site showed nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/library.h"
#include "mine/mine_store.h"

namespace SQLite {
class Database;
}

namespace karvelo {

struct StoredResultList {
    std::string keyword;                   // as it was asked
    std::string key;                       // KeywordKey of it
    std::int64_t fetched = 0;              // seconds since 1970, UTC
    std::vector<std::string> questionIds;  // rank order; empty: the site showed no result
};

// Keeps a keyword's list, replacing the one it had, in one transaction.
bool StoreResultList(Library& library, const std::string& keyword, const std::vector<std::string>& questionIds,
                     std::int64_t fetched, LibraryProblem& problem);

// Every kept list, in key order; `each` returning false stops with false and no problem.
bool ForEachResultList(Library& library, const std::function<bool(const StoredResultList&)>& each,
                       LibraryProblem& problem);

// The library's keywords (neither excluded nor held by a word excluded wherever it appears) that
// have no list, or one fetched at or before `fetchedBefore` (negative: only those without), hottest first: by
// the last analysis's heat, then how many sources named them, how often, how high.
bool ReadKeywordsWantingResults(Library& library, std::int64_t fetchedBefore, std::vector<std::string>& keywords,
                                LibraryProblem& problem);

// The library as the store of a run that fetches result lists: nothing read back, no keyword
// held, each first page's list kept the moment it arrives, so a killed run loses no finished list.
class LibraryResultsStore : public MineStore {
public:
    explicit LibraryResultsStore(Library& library) : library(library) {}

    bool Recall(const Request&, std::vector<PageItem>&) override { return false; }
    Known Status(const std::string&) override { return Known::No; }
    bool Keep(const Request& request, const std::vector<PageItem>& items, std::vector<Finding>& findings) override;

    long Kept() const { return kept; }
    long KeptEmpty() const { return keptEmpty; }
    const LibraryProblem& Problem() const { return problem; }

private:
    Library& library;
    long kept = 0;
    long keptEmpty = 0;
    LibraryProblem problem;
};

// Inside library/: keeps a list within a transaction already open, and carries the lists of
// another library, attached as `other`, over: the newer list wins, an equal one is the same fetch
// merged again, items are numbered from 1 in the other list's order. How many lists were written.
namespace library_results {
void Keep(SQLite::Database& db, const std::string& keyword, const std::vector<std::string>& questionIds,
          std::int64_t fetched);
bool HasTables(SQLite::Database& db);
long Merge(SQLite::Database& db);
}  // namespace library_results

}  // namespace karvelo
