// The library's own way to its database: only library/ (and tests that inspect a file) include
// this, so every statement the program runs on a library is written here.
#pragma once

#include "library/library.h"

namespace SQLite {
class Database;
}

namespace karvelo {

struct LibraryAccess {
    static SQLite::Database& Database(Library& library) { return *library.database; }
};

}  // namespace karvelo
