// Creating a keyword library, removing what killed creators left, and the schema: the tables a
// new library is made with and the migrations that bring an older one forward.
#include "library/library_create.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

namespace karvelo {

namespace {

const char* const Schema[] = {
    "CREATE TABLE library_info(name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
    "CREATE TABLE runs("
    " id INTEGER PRIMARY KEY,"
    " uuid TEXT NOT NULL UNIQUE,"
    " kind TEXT NOT NULL DEFAULT 'mine',"
    " started INTEGER NOT NULL,"
    " ended INTEGER,"
    " settings TEXT NOT NULL DEFAULT '{}',"
    " new_keywords INTEGER NOT NULL DEFAULT 0,"
    " known_keywords INTEGER NOT NULL DEFAULT 0,"
    " requests INTEGER NOT NULL DEFAULT 0,"
    " failed INTEGER NOT NULL DEFAULT 0,"
    " ending TEXT)",
    "CREATE TABLE keywords("
    " id INTEGER PRIMARY KEY,"
    " key TEXT NOT NULL UNIQUE,"
    " text TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'new' CHECK (status IN ('new', 'kept', 'excluded')),"
    " first_seen INTEGER NOT NULL,"
    " last_seen INTEGER NOT NULL,"
    " times_seen INTEGER NOT NULL DEFAULT 0,"
    " source TEXT NOT NULL DEFAULT '',"
    " parent TEXT NOT NULL DEFAULT '',"
    " seed TEXT NOT NULL DEFAULT '',"
    " level INTEGER NOT NULL DEFAULT 0,"
    " answer TEXT NOT NULL DEFAULT '',"
    " first_run INTEGER REFERENCES runs(id),"
    " sources INTEGER NOT NULL DEFAULT 0,"
    " best_rank INTEGER)",
    // Per source: the best position in its list and how often it named the keyword.
    "CREATE TABLE keyword_sources("
    " source TEXT NOT NULL,"
    " keyword_id INTEGER NOT NULL REFERENCES keywords(id),"
    " best_rank INTEGER,"
    " times INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (source, keyword_id)) WITHOUT ROWID",
    // What each run saw: the share of the totals above that came from it, so a merge adds every
    // run's share once however often the same file is merged.
    "CREATE TABLE sightings("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " keyword_id INTEGER NOT NULL REFERENCES keywords(id),"
    " source TEXT NOT NULL,"
    " best_rank INTEGER,"
    " times INTEGER NOT NULL,"
    " first_seen INTEGER NOT NULL,"
    " last_seen INTEGER NOT NULL,"
    " PRIMARY KEY (run_id, keyword_id, source)) WITHOUT ROWID",
    "CREATE TABLE requests("
    " id INTEGER PRIMARY KEY,"
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " seq INTEGER NOT NULL,"
    " source TEXT NOT NULL,"
    " query TEXT NOT NULL,"
    " query_text TEXT NOT NULL,"
    " page INTEGER NOT NULL,"
    " time INTEGER NOT NULL,"
    " outcome TEXT NOT NULL,"
    " items TEXT NOT NULL DEFAULT '[]',"
    " UNIQUE (run_id, seq))",
    "CREATE INDEX requests_by_query ON requests(source, query, page, time)",
    // Words the user excluded; `containing` also excludes every keyword holding the word.
    "CREATE TABLE exclusions(word TEXT NOT NULL, containing INTEGER NOT NULL, PRIMARY KEY (word, containing)) WITHOUT ROWID",
};

// Forward migrations: entry i brings a library from schema i+1 to i+2. A new library is made at
// schema 1 and brought forward by all of them, so both roads give the same tables.
const std::vector<std::vector<const char*>> Migrations = {
    // 2: the results of the last `analyse --library`, one row a keyword, replaced whole by the next.
    {"CREATE TABLE keyword_analysis("
     " keyword_id INTEGER PRIMARY KEY REFERENCES keywords(id),"
     " group_name TEXT NOT NULL,"
     " intents TEXT NOT NULL DEFAULT '',"
     " heat INTEGER NOT NULL DEFAULT 0,"
     " words TEXT NOT NULL DEFAULT '',"
     " duplicate_of TEXT NOT NULL DEFAULT '',"
     " analysed INTEGER NOT NULL,"
     " min_group INTEGER NOT NULL)"},
    // 3: each keyword's result list (the question ids of its first result page) and when it was
    // fetched; an empty list is a list row without items. The analysis keeps its result group beside
    // the word group.
    {"CREATE TABLE result_lists(key TEXT PRIMARY KEY, keyword TEXT NOT NULL, fetched INTEGER NOT NULL) WITHOUT ROWID",
     "CREATE TABLE result_list_items("
     " key TEXT NOT NULL REFERENCES result_lists(key),"
     " rank INTEGER NOT NULL,"
     " question_id TEXT NOT NULL,"
     " PRIMARY KEY (key, rank)) WITHOUT ROWID",
     "CREATE INDEX result_lists_by_time ON result_lists(fetched)",
     "ALTER TABLE keyword_analysis ADD COLUMN result_group TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE keyword_analysis ADD COLUMN result_overlap INTEGER NOT NULL DEFAULT 0"},
};


std::string Quoted(const std::string& path) { return "'" + path + "'"; }

LibraryProblem Problem(LibraryFault fault, std::string message) { return {fault, std::move(message)}; }

// A write-ahead log left at the path by a killed program whose library was then removed would be
// played into the new library as if it were its own, and damage it. It is kept aside under another
// name, not deleted, and the shared-memory index beside it goes (it is rebuilt from the log).
void SetAsideStaleLog(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 || errno != ENOENT) return;
    const std::string log = path + "-wal";
    if (stat(log.c_str(), &info) == 0) {
        const std::string aside = log + ".stale-" + Library::NewUuid().substr(0, 12);
        std::rename(log.c_str(), aside.c_str());
    }
    std::remove((path + "-shm").c_str());
}

constexpr char NewSuffix[] = ".new-";
constexpr std::size_t NewIdLength = 12;

// Whether `name` is `base` + ".new-" + 12 hex digits (+ "-journal"): a library being made, or
// what a creator killed while making it left.
bool IsNewLibraryName(const std::string& name, const std::string& base, bool& journal)
{
    const std::string prefix = base + NewSuffix;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    journal = rest.size() == NewIdLength + 8 && rest.compare(NewIdLength, 8, "-journal") == 0;
    if (rest.size() != NewIdLength && !journal) return false;
    for (std::size_t i = 0; i < NewIdLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return false;
    return true;
}

// Removes what creators killed while making a library at `path` left beside it. A creator holds a
// lock on its file until it is done, so one still at work is never touched; nothing else is.
void RemoveCreationLeftovers(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> files;
    std::vector<std::string> journals;
    while (const dirent* entry = readdir(dir)) {
        bool journal = false;
        if (IsNewLibraryName(entry->d_name, base, journal)) (journal ? journals : files).push_back(entry->d_name);
    }
    closedir(dir);
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (const std::string& name : files) {
        const std::string file = prefix + name;
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::remove((file + "-journal").c_str());
            std::remove(file.c_str());
        }
        close(fd);
    }
    // A journal whose library file is gone belongs to no creator any more.
    for (const std::string& name : journals) {
        const std::string journal = prefix + name;
        const std::string file = journal.substr(0, journal.size() - 8);
        struct stat info {};
        if (stat(file.c_str(), &info) != 0 && errno == ENOENT) std::remove(journal.c_str());
    }
}

}  // namespace

LibraryProblem CreateLibrary(const std::string& path)
{
    RemoveCreationLeftovers(path);
    const std::string temporary = path + NewSuffix + Library::NewUuid().substr(0, NewIdLength);
    // Held until the temporary file is gone, so no other program takes it for a leftover.
    const int lock = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (lock < 0) {
        const int error = errno;
        return Problem(error == EROFS || error == EACCES || error == EPERM ? LibraryFault::ReadOnly
                       : error == ENOSPC                                   ? LibraryFault::DiskFull
                                                                            : LibraryFault::Unwritable,
                       "cannot create the library " + Quoted(path) + ": " + std::strerror(error));
    }
    flock(lock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};
    auto fail = [&](const std::string& why) {
        std::remove(temporary.c_str());
        std::remove((temporary + "-journal").c_str());
        return Problem(why.find("full") != std::string::npos ? LibraryFault::DiskFull : LibraryFault::Unwritable,
                       "cannot create the library " + Quoted(path) + ": " + why);
    };
    try {
        {
            SQLite::Database database(temporary, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            database.exec("PRAGMA journal_mode = DELETE");
            database.exec("BEGIN");
            for (const char* statement : Schema)
                database.exec(statement);
            for (const auto& step : Migrations)
                for (const char* statement : step)
                    database.exec(statement);
            SQLite::Statement info(database, "INSERT INTO library_info(name, value) VALUES ('uuid', ?)");
            info.bind(1, Library::NewUuid());
            info.exec();
            database.exec("PRAGMA application_id = " + std::to_string(Library::ApplicationId));
            database.exec("PRAGMA user_version = " + std::to_string(Library::SchemaVersion));
            database.exec("COMMIT");
            database.exec("PRAGMA journal_mode = WAL");
        }
        const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const int synced = fsync(fd);
            close(fd);
            if (synced != 0) return fail(std::strerror(errno));
        }
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    SetAsideStaleLog(path);
    if (link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        const std::string why = std::strerror(errno);
        return fail(why);
    }
    std::remove(temporary.c_str());
    return {};
}


void MigrateLibrary(SQLite::Database& db)
{
    const int now = db.execAndGet("PRAGMA user_version").getInt();
    for (int from = now; from < Library::SchemaVersion; ++from)
        for (const char* statement : Migrations[static_cast<std::size_t>(from - 1)])
            db.exec(statement);
    db.exec("PRAGMA user_version = " + std::to_string(Library::SchemaVersion));
}

}  // namespace karvelo
