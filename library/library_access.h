// The library's own way to its database: only library/ (and tests that inspect a file) include
// this, so every statement the program runs on a library is written here.
#pragma once

#include <string>

#include "library/library.h"

namespace SQLite {
class Database;
}

namespace karvelo {

struct LibraryAccess {
    static SQLite::Database& Database(Library& library) { return *library.database; }
    // The URI that opens the library read-only as it was opened, for ATTACH on another one.
    static std::string ReadOnlyUri(const Library& library);
};

}  // namespace karvelo
