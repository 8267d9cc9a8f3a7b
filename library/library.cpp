// Opening and checking a keyword library (made and migrated by library_create); write
// transactions that wait for another program instead of failing.
#include "library/library.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"
#include "library/library_create.h"
#include "library/library_schema.h"

namespace karvelo {

namespace {

// How long one statement waits for another program's lock, and how often a whole transaction is
// tried again after that.
constexpr int BusyMilliseconds = 10000;
constexpr int WriteAttempts = 6;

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
    return library.Write([&] { MigrateLibrary(db); }, problem);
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

bool Library::Write(const std::function<void()>& work, LibraryProblem& problem) { return Transact(work, true, problem); }

bool Library::WriteOnce(const std::function<void()>& work, LibraryProblem& problem)
{
    return Transact(work, false, problem);
}

bool Library::Transact(const std::function<void()>& work, bool again, LibraryProblem& problem)
{
    for (int attempt = 1;; ++attempt) {
        bool begun = false;
        try {
            database->exec("BEGIN IMMEDIATE");
            begun = true;
            work();
            database->exec("COMMIT");
            return true;
        } catch (const std::exception& error) {
            if (begun) database->tryExec("ROLLBACK");
            // Taking the transaction is always tried again; the work only when it may run twice.
            const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
            if (sqlite && IsBusy(sqlite->getErrorCode()) && (!begun || again) && attempt < WriteAttempts) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
                continue;
            }
            problem = ProblemFrom(error);
            return false;
        } catch (...) {
            if (begun) database->tryExec("ROLLBACK");
            throw;
        }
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
