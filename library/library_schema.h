// What a library's tables, columns and indexes are at each schema version, and the check that a
// file holds exactly that before anything is written to it.
#pragma once

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace karvelo {

struct SchemaTable {
    const char* name;
    std::vector<const char*> columns;
};

// What one schema version added to the one before it: its new tables (whole), the columns it
// added to older tables, and its new indexes. A version's whole schema is every step up to it.
struct SchemaStep {
    int version;
    std::vector<SchemaTable> tables;
    std::vector<SchemaTable> addedColumns;
    std::vector<const char*> indexes;
    // Indexes early builds of this version made and later ones no longer do: allowed, not needed.
    std::vector<const char*> formerIndexes = {};
};

// One entry a version, oldest first; a new version is one more entry here (with its migration).
const std::vector<SchemaStep>& SchemaSteps();

// Empty when the database holds exactly the tables, columns and indexes of `version`; else what
// differs first, in words ("table keywords has no column answer").
std::string SchemaDifference(SQLite::Database& database, int version);

}  // namespace karvelo
