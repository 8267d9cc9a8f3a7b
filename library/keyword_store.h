// Inside the library: the statements that add keywords and sightings, shared by runs, imports
// and merges so that all three keep the totals the same way.
#pragma once

#include <cstdint>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_run.h"

namespace karvelo {

// How a keyword was first found.
struct Discovery {
    std::string text;
    std::string source;
    std::string parent;
    std::string seed;
    std::string answer;
    int level = 0;
    std::int64_t time = 0;
    std::int64_t runId = 0;  // 0: none
    std::string status = "new";
    std::int64_t lastSeen = 0;  // 0: time
};

class KeywordStore {
public:
    explicit KeywordStore(SQLite::Database& database);

    // The keyword's row and status; Unknown (and id 0) when the library does not hold it.
    KeywordStatus Find(const std::string& key, std::int64_t& id, std::int64_t* firstRun = nullptr);
    // A new keyword row; its id.
    std::int64_t Insert(const std::string& key, const Discovery& discovery);
    // A new keyword row with its first sighting by a source in a run (as AddSighting would add it
    // once), in three statements where Insert and AddSighting take six; its id.
    std::int64_t InsertSeen(const std::string& key, const Discovery& discovery, int rank);
    // InsertSeen for a keyword the library may hold already: 0, and nothing written, when it does.
    // One statement fewer than Find and InsertSeen for each new keyword, which an import of a
    // million keywords feels.
    std::int64_t InsertSeenIfNew(const std::string& key, const Discovery& discovery, int rank);
    // InsertSeenIfNew without the first sighting: one statement a new keyword, for an import of
    // many. AddFirstSightings adds those of the keywords after `afterId` up to `lastId` as a set,
    // which must be done before anything else adds a sighting of theirs.
    std::int64_t InsertIfNewSeenLater(const std::string& key, const Discovery& discovery, int rank);
    void AddFirstSightings(std::int64_t afterId, std::int64_t lastId, const Discovery& discovery, int rank);
    // Takes an earlier discovery's text, origin and answer when it is earlier than the kept one.
    void TakeEarlierDiscovery(std::int64_t id, const Discovery& discovery);
    // Raises a keyword's status: excluded over kept over new.
    void RaiseStatus(std::int64_t id, const std::string& status);
    // Adds `times` sightings by a source in a run: the run's share, the source's best position and
    // count, and the keyword's totals. rank 0: no position.
    void AddSighting(std::int64_t runId, std::int64_t id, const std::string& source, int rank, long times,
                     std::int64_t first, std::int64_t last);

private:
    // The run's and the source's first sighting of a keyword just added; its id.
    std::int64_t AddFirstSighting(std::int64_t id, const Discovery& discovery, int rank);

    SQLite::Database& database;
    SQLite::Statement find;
    SQLite::Statement insert;
    SQLite::Statement insertSeen;
    SQLite::Statement insertSeenIfNew;
    SQLite::Statement firstSource;
    SQLite::Statement earlier;
    SQLite::Statement raise;
    SQLite::Statement sighting;
    SQLite::Statement sourceKnown;
    SQLite::Statement source;
    SQLite::Statement totals;
};

KeywordStatus StatusFromText(const std::string& status);

// The keyword rule as SQL functions on a connection, so a whole table of keywords passes it in one
// statement: merge_keyword_key(text) is the key of the keyword as the rule takes it in, NULL when
// the rule refuses it (or leaves no key); merge_keyword_text(text) the text it keeps, NULL when it
// refuses it.
void RegisterKeywordRule(SQLite::Database& database);

// Marks excluded every keyword holding a word excluded with `containing`; how many it marked.
long ApplyContainingExclusions(SQLite::Database& database);

}  // namespace karvelo
