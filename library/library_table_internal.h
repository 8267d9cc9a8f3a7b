// What the table's reading, its counts and the analysis's reading share inside the library layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_table.h"

namespace karvelo::table_detail {

bool HasTable(SQLite::Database& db, const char* name);
// The SQL condition on `k` (a keywords row) that leaves what an export writes: none excluded,
// none holding a word excluded wherever it stands.
std::string KeptKeywords(SQLite::Database& db);
// While it lives, a `stop` set ends the statement the connection is running (SQLite throws); with
// no `stop`, nothing.
class StopHandler {
public:
    StopHandler(SQLite::Database& db, const std::atomic<bool>* stop);
    ~StopHandler();
    StopHandler(const StopHandler&) = delete;
    StopHandler& operator=(const StopHandler&) = delete;

private:
    SQLite::Database& db;
    const bool set;
};
// The sources the library holds, in order, each found by one seek of the per-source table's key
// rather than a scan of every keyword's entries.
std::vector<std::string> HeldSources(SQLite::Database& db);

// What a sort reads (library_table_keys.cpp).
// The column each keyword's key is read from for a sort done in memory.
const char* KeyExpression(LibraryTableSort sort);
// The same as SQLite orders it (texts with ASCII letters folded).
std::string SortExpression(LibraryTableSort sort);
bool IsNumberSort(LibraryTableSort sort);
bool FoldsCase(LibraryTableSort sort);
using HeatRule = std::function<int(const std::vector<std::pair<std::string, int>>&)>;
// Each id's heat by the rule, paired with the id, from every source's best position; sorts `ids`.
std::vector<std::pair<std::int64_t, std::int64_t>> HeatKeys(SQLite::Database& db, std::vector<std::int64_t>& ids,
                                                            const HeatRule& rule);
// The memo's heat as the library is now: kept when nothing was written since it was worked out.
// Throws what SQLite throws (a stop asked ends it so).
void FreshenMemo(SQLite::Database& db, const HeatRule& rule, LibraryTableMemo& memo);
// Each id's heat from the memo (freshened first through `db`, the memo's own reader), paired with
// the id, in the order of `ids`.
std::vector<std::pair<std::int64_t, std::int64_t>> MemoHeatKeys(SQLite::Database& db, const std::vector<std::int64_t>& ids,
                                                                const HeatRule& rule, LibraryTableMemo& memo);

// The filter (library_table_filter.cpp).
// The SQL condition on `k` (and `a`, with the analysis joined) that a row holds the text in any
// column, or names one of `sources` matching sources (bound as :source0...); the text is bound as
// :text, as TextFilterNeedle gives it.
std::string TextFilter(SQLite::Database& db, const std::string& containing, bool analysis, std::size_t sources);
std::string TextFilterNeedle(const std::string& containing);
// Makes karvelo_holds_text, which the filter asks, known to a connection (TextFilter does it too).
void RegisterHoldsText(SQLite::Database& db);
// A LIKE pattern for texts that start with `text`, its own % and _ taken as themselves (ESCAPE '\\').
std::string LikeStartsWith(const std::string& text);

}  // namespace karvelo::table_detail
