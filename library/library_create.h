// Inside library/: making a new library file beside its path and linking it into place, with
// what killed creators left removed first; and the forward migrations an older file is brought by.
#pragma once

#include <string>

#include "library/library.h"

namespace SQLite {
class Database;
}

namespace karvelo {

// Makes a new library at `path`, so the path never holds half a library, and a library another
// program made at the same moment is kept rather than replaced.
LibraryProblem CreateLibrary(const std::string& path);

// Brings a library's tables from its schema version to Library::SchemaVersion, inside the
// caller's transaction.
void MigrateLibrary(SQLite::Database& db);

}  // namespace karvelo
