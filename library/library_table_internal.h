// What the table's reading, its counts and the analysis's reading share inside the library layer.
#pragma once

#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

namespace karvelo::table_detail {

bool HasTable(SQLite::Database& db, const char* name);
// The SQL condition on `k` (a keywords row) that leaves what an export writes: none excluded,
// none holding a word excluded wherever it stands.
std::string KeptKeywords(SQLite::Database& db);
// SQLite's progress handler asking a std::atomic<bool> whether to stop.
int StopAsked(void* stop);
// The sources the library holds, in order, each found by one seek of the per-source table's key
// rather than a scan of every keyword's entries.
std::vector<std::string> HeldSources(SQLite::Database& db);

}  // namespace karvelo::table_detail
