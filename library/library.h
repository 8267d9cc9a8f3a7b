// The keyword library: one SQLite file that keeps every mined keyword, every request and every
// run, grown across runs and merged across machines. Texts are UTF-8 here; keywords are keyed by
// the same normalised key that mining uses to tell two keywords apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace karvelo {

// What went wrong with a library, as far as the caller has to act on it. The kind alone is
// enough to word the problem in another language; `message` is the English with the details.
enum class LibraryFault {
    None,
    Missing,     // no file at the path (and none was to be made)
    NotLibrary,  // something else than a library (a foreign file), left as it was
    Damaged,     // a library whose contents or tables cannot be read as ours
    Newer,       // a library from a newer version of the program
    ReadOnly,    // the file or its folder cannot be written
    DiskFull,    // a change could not be kept: the disk is full
    Unwritable,  // a change could not be kept for another reason (an I/O error)
    Busy,        // another program held the library longer than we waited
};

struct LibraryProblem {
    LibraryFault fault = LibraryFault::None;
    std::string message;  // names the file
    explicit operator bool() const { return fault != LibraryFault::None; }
};

// Seconds since 1970 (UTC), now; and as "2026-12-12T21:55:00Z".
std::int64_t LibraryNow();
std::string LibraryTimeText(std::int64_t seconds);
// "2026-12-12", "2026-12-12T21:55:00Z" or "2026-12-12 21:55[:00]" (UTC); false when none of these.
bool ParseLibraryTime(std::string_view text, std::int64_t& seconds);

// $XDG_DATA_HOME/karvelo/library.sqlite (~/.local/share when XDG_DATA_HOME is unset).
std::string DefaultLibraryPath();

class Library {
public:
    // The schema this program writes; files with a lower one are brought forward on opening for writing.
    static constexpr int SchemaVersion = 3;
    // "KRVL": tells a library from any other SQLite file.
    static constexpr std::int32_t ApplicationId = 0x4B52564C;

    enum class Access {
        Read,    // never changed; missing is a fault
        Write,   // changed; missing is a fault
        Create,  // changed; made when missing
    };

    // Opens a library. A file that is not one, a damaged one or a newer one is refused with the
    // file left exactly as it was: it is checked read-only before anything may write to it.
    static std::unique_ptr<Library> Open(const std::string& path, Access access, LibraryProblem& problem);

    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& Path() const { return path; }
    // This library's own identity, carried by nothing else.
    const std::string& Uuid() const { return uuid; }

    // Runs `work` in one write transaction, taken at once so two writers never deadlock, and
    // tried again while another program holds the library. `work` may run more than once and must
    // change nothing but the database. False, with the problem, when it could not be committed.
    bool Write(const std::function<void()>& work, LibraryProblem& problem);
    // The same for work that cannot be run twice (it reads a stream): only taking the
    // transaction is tried again, and `work` runs once.
    bool WriteOnce(const std::function<void()>& work, LibraryProblem& problem);
    // Runs `work` (reads only), turning database errors into a problem.
    bool Read(const std::function<void()>& work, LibraryProblem& problem);

    // The problem an exception from the database stands for, naming this library.
    LibraryProblem ProblemFrom(const std::exception& error) const;

    // Whether every page of the file reads as it should (a full check, as long as a read of it all).
    bool CheckWhole(LibraryProblem& problem);

    // A new random identity for a run or a library: 32 hex digits.
    static std::string NewUuid();

private:
    friend struct LibraryAccess;
    Library(std::string path, std::unique_ptr<SQLite::Database> database);
    // Write and WriteOnce: `again`, the work runs again when it met another program's lock.
    bool Transact(const std::function<void()>& work, bool again, LibraryProblem& problem);

    std::string path;
    std::string uuid;
    std::unique_ptr<SQLite::Database> database;
    bool immutable = false;  // opened as unchanging (a read-only disk)
};

}  // namespace karvelo
