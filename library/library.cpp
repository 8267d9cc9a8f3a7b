// Opening, checking, creating and migrating a keyword library; write transactions that wait for
// another program instead of failing.
#include "library/library.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "base/user_folders.h"
#include "base/types.h"
#include "mine/keyword_key.h"
#include "text/gbk.h"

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
        return Problem(errno == EACCES ? LibraryFault::Unwritable : LibraryFault::NotLibrary,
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

// Makes a new library beside `path` and links it into place, so the path never holds half a
// library, and a library another program made at the same moment is kept rather than replaced.
LibraryProblem CreateLibrary(const std::string& path)
{
    const std::string temporary = path + ".new-" + Library::NewUuid().substr(0, 12);
    auto fail = [&](const std::string& why) {
        std::remove(temporary.c_str());
        std::remove((temporary + "-journal").c_str());
        return Problem(LibraryFault::Unwritable, "cannot create the library " + Quoted(path) + ": " + why);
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

// "file:…?immutable=1" for a path, with the characters a URI gives meaning to escaped.
std::string ImmutableUri(const std::string& path)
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
    return uri + "?immutable=1";
}

// Whether commits wait in the library's write-ahead log, which an unchanging open would not see.
bool HasWriteAheadLog(const std::string& path)
{
    struct stat info {};
    return stat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

bool IsBusy(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

}  // namespace

// The mining key works on GBK; this gives the same key straight from UTF-8, without two
// conversions a keyword, which would cost more than the database work of a request. A test holds
// it equal to the converted key for every character.
std::string LibraryKey(std::string_view utf8)
{
    // The euro sign is GBK's one single byte above 0x7F, and the mining key steps over it with
    // the byte after it as one character; only the GBK text itself says what that gives.
    if (utf8.find("\xE2\x82\xAC") != std::string_view::npos) return GbkToUtf8(KeywordKey(Utf8ToGbk(std::string(utf8))));
    // Characters the GBK conversion cannot hold and writes as '?'.
    static constexpr char32_t unmapped[] = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794,
                                            0xE795, 0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B,
                                            0xE82C, 0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864, 0xFFFD};
    std::string key;
    key.reserve(utf8.size());
    bool space = false;
    auto put = [&](std::string_view bytes) {
        if (space && !key.empty()) key += ' ';
        space = false;
        key += bytes;
    };
    const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = at + utf8.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            if (lead == ' ' || lead == '\t' || lead == '\r' || lead == '\n' || lead == '\f' || lead == '\v')
                space = true;
            else {
                const char lower = AsciiLower(static_cast<char>(lead));
                put(std::string_view(&lower, 1));
            }
            ++at;
            continue;
        }
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || static_cast<std::size_t>(end - at) < length) length = 0;
        for (std::size_t i = 1; i < length; ++i)
            if ((at[i] & 0xC0) != 0x80) length = 0;
        if (length == 0) {
            put("?");
            ++at;
            continue;
        }
        char32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t i = 1; i < length; ++i)
            code = (code << 6) | (at[i] & 0x3F);
        const std::string_view bytes(reinterpret_cast<const char*>(at), length);
        at += length;
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
            std::find(std::begin(unmapped), std::end(unmapped), code) != std::end(unmapped)) {
            put("?");
        } else if (code == 0x3000 || code == 0xA0) {
            space = true;
        } else if (code >= 0xE0000 && code <= 0xE007F) {
            // Tag characters do not survive the conversion at all.
        } else if ((code >= 0xFF01 && code <= 0xFF5D && code != 0xFF04) || code == 0xFFE3 || code == 0xFFE5) {
            // The full-width forms of ASCII, as GBK holds them at A3A1..A3FE.
            const char ascii = code == 0xFFE3 ? '~' : code == 0xFFE5 ? '$' : static_cast<char>(code - 0xFEE0);
            const char lower = AsciiLower(ascii);
            put(std::string_view(&lower, 1));
        } else {
            put(bytes);
        }
    }
    return key;
}

std::int64_t LibraryNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string LibraryTimeText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&time, &parts)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool ParseLibraryTime(std::string_view text, std::int64_t& seconds)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char rest[8] = {};
    const std::string copy(text);
    int fields = 0;
    if (copy.size() == 10)
        fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3 ? 3 : 0;
    else if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%7s", &year, &month, &day, &hour, &minute, &second, rest) >= 6)
        fields = 6;
    else if (copy.size() == 16 && std::sscanf(copy.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d", &year, &month, &day, &hour, &minute) == 5)
        fields = 5;
    if (fields == 0) return false;
    if (rest[0] != '\0' && std::string(rest) != "Z") return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) return false;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    seconds = static_cast<std::int64_t>(timegm(&parts));
    return true;
}

std::string DefaultLibraryPath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder = data && *data == '/' ? std::string(data) : HomeFolder() + "/.local/share";
    return folder + "/karvelo/library.sqlite";
}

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

    // Looked at read-only first: only a library we recognise as a whole is ever written to.
    int version = 0;
    // A library only to be read on a read-only disk or folder: opened as unchanging, which needs
    // no shared-memory file, when nothing waits in its write-ahead log.
    bool immutable = false;
retry:
    try {
        SQLite::Database reader(immutable ? ImmutableUri(path) : path,
                                SQLite::OPEN_READONLY | (immutable ? SQLite::OPEN_URI : 0), BusyMilliseconds);
        version = reader.execAndGet("PRAGMA user_version").getInt();
        if (version > SchemaVersion) {
            problem = Problem(LibraryFault::Newer, Quoted(path) + " was written by a newer version of Karvelo (library schema " +
                                                       std::to_string(version) + "; this one reads up to " +
                                                       std::to_string(SchemaVersion) + ")");
            return nullptr;
        }
        const int tables = reader.execAndGet(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
            "('library_info', 'runs', 'keywords', 'keyword_sources', 'sightings', 'requests', 'exclusions')").getInt();
        if (version < 1 || tables != 7) {
            problem = Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library (its tables are incomplete)");
            return nullptr;
        }
        if (access != Access::Read) {
            const std::string check = reader.execAndGet("PRAGMA quick_check(1)").getString();
            if (check != "ok") {
                problem = Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library: " + check);
                return nullptr;
            }
        }
    } catch (const SQLite::Exception& error) {
        const int code = error.getErrorCode() & 0xFF;
        if (access == Access::Read && !immutable && (code == SQLITE_READONLY || code == SQLITE_CANTOPEN) &&
            !HasWriteAheadLog(path)) {
            immutable = true;
            goto retry;
        }
        if (IsBusy(code))
            problem = Problem(LibraryFault::Busy, "the library " + Quoted(path) + " stayed locked by another program");
        else if (code == SQLITE_READONLY)
            // A WAL library needs its shared-memory file beside it even to be read; a read-only file
            // or folder that cannot take one is no damage.
            problem = Problem(LibraryFault::Unwritable, "cannot use the library " + Quoted(path) +
                                                            ": it or its folder is read-only (" + error.what() + ")");
        else if (code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_IOERR)
            problem = Problem(LibraryFault::Unwritable, "cannot read the library " + Quoted(path) + ": " + error.what());
        else
            problem = Problem(LibraryFault::Damaged, Quoted(path) + " is a damaged Karvelo keyword library: " + error.what());
        return nullptr;
    }

    std::unique_ptr<Library> library;
    try {
        const int flags = access == Access::Read ? SQLite::OPEN_READONLY | (immutable ? SQLite::OPEN_URI : 0)
                                                 : SQLite::OPEN_READWRITE;
        auto database = std::make_unique<SQLite::Database>(immutable ? ImmutableUri(path) : path, flags, BusyMilliseconds);
        library.reset(new Library(path, std::move(database)));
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
    if (access != Access::Read && version < SchemaVersion) {
        const bool migrated = library->Write(
            [&] {
                SQLite::Database& db = *library->database;
                const int now = db.execAndGet("PRAGMA user_version").getInt();
                for (int from = now; from < SchemaVersion; ++from)
                    for (const char* statement : Migrations[static_cast<std::size_t>(from - 1)])
                        db.exec(statement);
                db.exec("PRAGMA user_version = " + std::to_string(SchemaVersion));
            },
            problem);
        if (!migrated) return nullptr;
    }
    return library;
}

LibraryProblem Library::ProblemFrom(const std::exception& error) const
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    const int code = sqlite ? sqlite->getErrorCode() & 0xFF : SQLITE_ERROR;
    switch (code) {
    case SQLITE_FULL:
        return Problem(LibraryFault::Unwritable, "the library " + Quoted(path) + " could not be written: the disk is full");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return Problem(LibraryFault::Unwritable, "the library " + Quoted(path) + " could not be written: it is read-only (" +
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
