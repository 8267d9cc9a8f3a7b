// What the table's reading and its counts share inside the library layer.
#pragma once

#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace karvelo::table_detail {

bool HasTable(SQLite::Database& db, const char* name);
// The SQL condition on `k` (a keywords row) that leaves what an export writes: none excluded,
// none holding a word excluded wherever it stands.
std::string KeptKeywords(SQLite::Database& db);
// SQLite's progress handler asking a std::atomic<bool> whether to stop.
int StopAsked(void* stop);

}  // namespace karvelo::table_detail
