// Opening, checking, creating and migrating a keyword library; write transactions that wait for
// another program instead of failing.
#include "library/library.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"
#include "library/library_schema.h"


namespace karvelo {

namespace {

// How long one statement waits for another program's lock, and how often a whole transaction is
// tried again after that.
constexpr int BusyMilliseconds = 10000;
constexpr int WriteAttempts = 6;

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

// Whether anything is at the path, and whether that is a plain file.
void LookAt(const std::string& path, bool& exists, bool& regular)
{
    struct stat info {};
    exists = stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
    regular = exists && S_ISREG(info.st_mode);
}

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// The first check, on the bytes alone, so that no database engine ever opens a file that is not
// one of ours: an SQLite file with our application id.
LibraryProblem CheckHeader(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Problem(errno == EACCES ? LibraryFault::ReadOnly : LibraryFault::NotLibrary,
                       "cannot read the library " + Quoted(path) + ": " + std::strerror(errno));
    std::array<unsigned char, 100> header{};
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = read(fd, header.data() + got, header.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    static const char magic[] = "SQLite format 3";
    if (got < header.size() || std::memcmp(header.data(), magic, sizeof magic) != 0)
        return Problem(LibraryFault::NotLibrary, Quoted(path) + " is not a Karvelo keyword library");
    if (BigEndian32(header.data() + 68) != static_cast<std::uint32_t>(Library::ApplicationId))
        return Problem(LibraryFault::NotLibrary, Quoted(path) + " is an SQLite database but not a Karvelo keyword library");
    return {};
}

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

// Makes a new library beside `path` and links it into place, so the path never holds half a
// library, and a library another program made at the same moment is kept rather than replaced.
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

// "file:…?QUERY" for a path, with the characters a URI gives meaning to escaped.
std::string FileUri(const std::string& path, const char* query)
{
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c >= 0x80 || std::strchr("/._-~", c)) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "?" + query;
}

std::string ImmutableUri(const std::string& path) { return FileUri(path, "immutable=1"); }

// Whether commits wait in the library's write-ahead log, which an unchanging open would not see.
bool HasWriteAheadLog(const std::string& path)
{
    struct stat info {};
    return stat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

bool IsBusy(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

}  // namespace

std::string Library::NewUuid()
{
    // From the kernel each time: a forked process must never repeat its parent's identities.
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        std::random_device device;
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    char text[33];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

Library::Library(std::string path, std::unique_ptr<SQLite::Database> database)
    : path(std::move(path)), database(std::move(database))
{
}

Library::~Library() = default;

namespace {

// The problem an error of the read-only look stands for.
LibraryProblem ProblemOfLook(const std::string& path, const SQLite::Exception& error)
{
    const int code = error.getErrorCode() & 0xFF;
    if (IsBusy(code))
        return Problem(LibraryFault::Busy, "the library " + Quoted(path) + " stayed locked by another program");
    if (code == SQLITE_READONLY)
        // A WAL library needs its shared-memory file beside it even to be read; a read-only file
        // or folder that cannot take one is no damage.
        return Problem(LibraryFault::ReadOnly,
                       "cannot use the library " + Quoted(path) + ": it or its folder is read-only (" + error.what() + ")");
    if (code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_IOERR)
        return Problem(LibraryFault::Unwritable, "cannot read the library " + Quoted(path) + ": " + error.what());
    return Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library: " + error.what());
}

// The library looked at read-only, before anything may write to it: its schema version, and
// whether it is whole. A library only to be read on a read-only disk or folder is looked at (and
// later opened) as unchanging, which needs no shared-memory file, when nothing waits in its log.
LibraryProblem LookBeforeOpening(const std::string& path, Library::Access access, int& version, bool& immutable)
{
    immutable = false;
    for (;;) {
        try {
            SQLite::Database reader(immutable ? ImmutableUri(path) : path,
                                    SQLite::OPEN_READONLY | (immutable ? SQLite::OPEN_URI : 0), BusyMilliseconds);
            version = reader.execAndGet("PRAGMA user_version").getInt();
            if (version > Library::SchemaVersion)
                return Problem(LibraryFault::Newer, Quoted(path) + " was written by a newer version of Karvelo (library schema " +
                                                        std::to_string(version) + "; this one reads up to " +
                                                        std::to_string(Library::SchemaVersion) + ")");
            if (version < 1)
                return Problem(LibraryFault::Damaged,
                               Quoted(path) + " is a damaged Karvelo keyword library (it has no schema version)");
            // A table, column or index that differs from what the version says would fail halfway
            // through a write, or be migrated into a mess; so the file is refused untouched.
            const std::string difference = SchemaDifference(reader, version);
            if (!difference.empty())
                return Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library (" + difference +
                                                          ")");
            if (access != Library::Access::Read) {
                const std::string check = reader.execAndGet("PRAGMA quick_check(1)").getString();
                if (check != "ok")
                    return Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library: " + check);
            }
            return {};
        } catch (const SQLite::Exception& error) {
            const int code = error.getErrorCode() & 0xFF;
            // Looked at for writing too, so a read-only library is told as one (after its schema).
            if (!immutable && (code == SQLITE_READONLY || code == SQLITE_CANTOPEN) && !HasWriteAheadLog(path)) {
                immutable = true;
                continue;
            }
            return ProblemOfLook(path, error);
        }
    }
}

// A library to be written whose file or folder cannot be, said as such before SQLite's own words
// ("unable to open database file") can stand for it.
LibraryProblem CheckWritable(const std::string& path, bool lookedImmutable)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat info {};
    const bool indexThere = stat((path + "-shm").c_str(), &info) == 0;
    // Worded as the other read-only cases are.
    int error = 0;
    if (access(path.c_str(), W_OK) != 0)
        error = errno;
    else if (access(folder.c_str(), W_OK) != 0 && (!indexThere || lookedImmutable))
        error = errno;
    else if (lookedImmutable)
        error = EROFS;
    if (error == 0) return {};
    return Problem(LibraryFault::ReadOnly, "cannot use the library " + Quoted(path) + ": it or its folder is read-only (" +
                                               std::strerror(error) + ")");
}

// Brings a library written at an older schema forward, in one transaction.
bool BringForward(Library& library, SQLite::Database& db, LibraryProblem& problem)
{
    return library.Write(
        [&] {
            const int now = db.execAndGet("PRAGMA user_version").getInt();
            for (int from = now; from < Library::SchemaVersion; ++from)
                for (const char* statement : Migrations[static_cast<std::size_t>(from - 1)])
                    db.exec(statement);
            db.exec("PRAGMA user_version = " + std::to_string(Library::SchemaVersion));
        },
        problem);
}

}  // namespace

std::unique_ptr<Library> Library::Open(const std::string& path, Access access, LibraryProblem& problem)
{
    problem = {};
    bool exists = false;
    bool regular = false;
    LookAt(path, exists, regular);
    if (!exists) {
        if (access != Access::Create) {
            problem = Problem(LibraryFault::Missing, "there is no library " + Quoted(path));
            return nullptr;
        }
        problem = CreateLibrary(path);
        if (problem) return nullptr;
        LookAt(path, exists, regular);
    }
    if (!regular) {
        problem = Problem(LibraryFault::NotLibrary, Quoted(path) + " is not a Karvelo keyword library (not a regular file)");
        return nullptr;
    }
    problem = CheckHeader(path);
    if (problem) return nullptr;
    int version = 0;
    bool immutable = false;
    {
        struct stat info {};
        const bool hadLog = stat((path + "-wal").c_str(), &info) == 0;
        const bool hadIndex = stat((path + "-shm").c_str(), &info) == 0;
        problem = LookBeforeOpening(path, access, version, immutable);
        if (problem) {
            // A refused file is left as it was found: the log and index the look made beside it go.
            if (!hadLog && stat((path + "-wal").c_str(), &info) == 0 && info.st_size == 0) std::remove((path + "-wal").c_str());
            if (!hadIndex) std::remove((path + "-shm").c_str());
            return nullptr;
        }
    }
    if (access != Access::Read) {
        problem = CheckWritable(path, immutable);
        if (problem) return nullptr;
    }

    std::unique_ptr<Library> library;
    try {
        // A library written to may have another one attached read-only by URI (a merge); its own
        // path then must not read as one.
        const int flags = access == Access::Read ? SQLite::OPEN_READONLY | (immutable ? SQLite::OPEN_URI : 0)
                                                 : SQLite::OPEN_READWRITE | SQLite::OPEN_URI;
        const std::string name = immutable                     ? ImmutableUri(path)
                                 : path.compare(0, 5, "file:") == 0 ? "./" + path
                                                                    : path;
        auto database = std::make_unique<SQLite::Database>(name, flags, BusyMilliseconds);
        library.reset(new Library(path, std::move(database)));
        library->immutable = immutable;
        SQLite::Database& db = *library->database;
        db.exec("PRAGMA foreign_keys = ON");
        if (access != Access::Read) {
            // WAL: readers never wait for the writer; NORMAL keeps every commit across a killed
            // process, which is the crash this file has to survive.
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("PRAGMA synchronous = NORMAL");
            // A run commits every request; checkpoints every 32 MiB of log instead of every 4 MiB
            // write each much-changed page back to the file once where they would write it eight times.
            db.exec("PRAGMA wal_autocheckpoint = 8192");
        }
        library->uuid = db.execAndGet("SELECT value FROM library_info WHERE name = 'uuid'").getString();
    } catch (const std::exception& error) {
        problem = library ? library->ProblemFrom(error)
                          : Problem(LibraryFault::Unwritable, "cannot open the library " + Quoted(path) + ": " + error.what());
        return nullptr;
    }
    if (access != Access::Read && version < SchemaVersion && !BringForward(*library, *library->database, problem))
        return nullptr;
    return library;
}

std::string LibraryAccess::ReadOnlyUri(const Library& library)
{
    return FileUri(library.path, library.immutable ? "immutable=1" : "mode=ro");
}

LibraryProblem Library::ProblemFrom(const std::exception& error) const
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    const int code = sqlite ? sqlite->getErrorCode() & 0xFF : SQLITE_ERROR;
    switch (code) {
    case SQLITE_FULL:
        return Problem(LibraryFault::DiskFull, "the library " + Quoted(path) + " could not be written: the disk is full");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return Problem(LibraryFault::ReadOnly, "the library " + Quoted(path) + " could not be written: it is read-only (" +
                                                     error.what() + ")");
    case SQLITE_IOERR:
        return Problem(LibraryFault::Unwritable, "the library " + Quoted(path) + " could not be written: " + error.what());
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library: " + error.what());
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Problem(LibraryFault::Busy, "the library " + Quoted(path) + " stayed locked by another program");
    default:
        return Problem(LibraryFault::Unwritable, "the library " + Quoted(path) + " could not be used: " + error.what());
    }
}

bool Library::Write(const std::function<void()>& work, LibraryProblem& problem)
{
    for (int attempt = 1;; ++attempt) {
        try {
            database->exec("BEGIN IMMEDIATE");
            try {
                work();
                database->exec("COMMIT");
                return true;
            } catch (...) {
                database->tryExec("ROLLBACK");
                throw;
            }
        } catch (const SQLite::Exception& error) {
            if (IsBusy(error.getErrorCode()) && attempt < WriteAttempts) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
                continue;
            }
            problem = ProblemFrom(error);
            return false;
        } catch (const std::exception& error) {
            problem = ProblemFrom(error);
            return false;
        }
    }
}

bool Library::WriteOnce(const std::function<void()>& work, LibraryProblem& problem)
{
    for (int attempt = 1;; ++attempt) {
        try {
            database->exec("BEGIN IMMEDIATE");
            break;
        } catch (const SQLite::Exception& error) {
            if (IsBusy(error.getErrorCode()) && attempt < WriteAttempts) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
                continue;
            }
            problem = ProblemFrom(error);
            return false;
        }
    }
    try {
        work();
        database->exec("COMMIT");
        return true;
    } catch (const std::exception& error) {
        database->tryExec("ROLLBACK");
        problem = ProblemFrom(error);
        return false;
    }
}

bool Library::CheckWhole(LibraryProblem& problem)
{
    return Read(
        [&] {
            const std::string check = database->execAndGet("PRAGMA quick_check(1)").getString();
            if (check != "ok") problem = Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library: " + check);
        },
        problem) && !problem;
}

bool Library::Read(const std::function<void()>& work, LibraryProblem& problem)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        problem = ProblemFrom(error);
        return false;
    }
}

}  // namespace karvelo
