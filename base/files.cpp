// Whole-file writes.
#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvelo {

namespace {

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, bytes + done, size - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteParts(int fd, std::initializer_list<Bytes> parts)
{
    for (const Bytes& part : parts) {
        if (!WriteAll(fd, part.data(), part.size())) {
            return false;
        }
    }
    return true;
}

// New files get the mode the user's umask allows, as an ordinary create would.
mode_t ReadCreationMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
            return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

// Read once: the word list is rewritten after every item, and the umask does not change under us.
mode_t CreationMode()
{
    static const mode_t mode = ReadCreationMode();
    return mode;
}

// The name a write lands on: symbolic links followed to the name they end at, which may not exist
// yet. Empty for a loop of links.
std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return {};
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) {
            target = path.substr(0, slash + 1) + target;
        }
        path = std::move(target);
    }
    return {};
}

// The temporary name beside `name` without the six characters mkstemp fills in.
std::string TemporaryPrefix(const std::string& name) { return "." + name.substr(0, 200) + "."; }

bool IsTemporaryName(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// Removes the temporary files an earlier process left beside the target when it was killed between
// creating one and renaming it. Only our own regular files of that exact name go, and only those no
// writer holds: every writer locks its temporary file for as long as it uses it.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        return;
    }
    const int dir = dirfd(listing);
    const std::string prefix = TemporaryPrefix(name);
    while (const dirent* entry = readdir(listing)) {
        const std::string entryName = entry->d_name;
        struct stat before {};
        if (!IsTemporaryName(entryName, prefix) ||
            fstatat(dir, entryName.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
            before.st_uid != geteuid()) {
            continue;
        }
        const int fd = openat(dir, entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat now {};
        // Still the same file under that name, and nobody writing it.
        if (fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dir, entryName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
            unlinkat(dir, entryName.c_str(), 0);
        }
        close(fd);
    }
    closedir(listing);
}

// Once per target and process: a killed run's leftovers go at the next run's first save.
void RemoveStaleTemporariesOnce(const std::string& folder, const std::string& name)
{
    // Never destroyed: the cookie file is saved by an exit handler, after static objects are gone.
    static auto* guard = new std::mutex;
    static auto* done = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(*guard);
    if (done->insert(folder + name).second) {
        RemoveStaleTemporaries(folder, name);
    }
}

// A new temporary file beside the target, locked so that no cleanup takes it while it is in use.
int CreateTemporary(std::string& temporary, const std::string& pattern)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        temporary = pattern;
        const int fd = mkstemp(temporary.data());
        if (fd < 0) {
            return -1;
        }
        struct stat info {};
        // A cleanup of another process may have taken the file between its creation and the lock.
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

GrowingFile::Stamp StampOf(const struct stat& info)
{
    GrowingFile::Stamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace

int ReplacementFileMode(const Text& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return static_cast<int>(info.st_mode & 07777);
    // Read afresh: unlike the word list's many writes, a caller asking this one may follow a umask
    // changed since the first.
    return static_cast<int>(ReadCreationMode());
}

bool WriteFileBytes(const Text& path, std::initializer_list<Bytes> parts, FileWrite how)
{
    if (path.empty()) {
        return false;
    }
    try {
        // Write through a symbolic link to the file it names, so the link itself survives; a link to a
        // missing file creates that file, when its folder exists.
        const std::string target = FollowLinks(path);
        if (target.empty()) {
            return false;
        }
        struct stat info {};
        const bool exists = lstat(target.c_str(), &info) == 0;

        mode_t mode = CreationMode();
        if (exists) {
            if (S_ISDIR(info.st_mode)) {
                errno = EISDIR;
                return false;
            }
            // A pipe with no reader would block the caller for ever, and a device is no file to keep.
            if (!S_ISREG(info.st_mode) && !how.replaceSpecial) {
                errno = EINVAL;
                return false;
            }
            // A file the user may not write stays as it is, even though its folder would allow a rename.
            if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
                return false;
            }
            if (S_ISREG(info.st_mode)) {
                mode = info.st_mode & 07777;
            }
        }
        if (how.mode >= 0) {
            mode = static_cast<mode_t>(how.mode);
        }

        // The new content goes to a file beside the target and replaces it in one rename,
        // so a failure part-way or a crash leaves the old file whole.
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (name.empty()) {
            return false;
        }
        RemoveStaleTemporariesOnce(folder, name);
        // A shortened name keeps the temporary file within the length a folder entry allows.
        std::string temporary;
        const int fd = CreateTemporary(
            temporary, (slash == std::string::npos ? std::string() : folder) + TemporaryPrefix(name) + "XXXXXX");
        if (fd < 0) {
            return false;
        }
        // No fsync: the rename alone keeps a killed or failed write from leaving a torn file, and
        // two syncs per item cost more than fetching the page the item came from.
        bool ok = fchmod(fd, mode) == 0 && WriteParts(fd, parts);
        ok = ok && (!how.sync || fsync(fd) == 0);
        ok = (close(fd) == 0) && ok;
        ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
        if (!ok) {
            // The caller reports why; the clean-up must not change that.
            const int error = errno;
            unlink(temporary.c_str());
            errno = error;
            return false;
        }
        if (how.sync) {
            const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

GrowingFile::~GrowingFile() { Forget(); }

void GrowingFile::Forget()
{
    written.reset();
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

bool GrowingFile::Update(const Text& newPath, std::size_t kept, const Text& tail)
{
    try {
        const bool grows = newPath == path && kept == content.size() && written;
        if (newPath != path) {
            Forget();
            path = newPath;
        }
        content.resize(std::min(kept, content.size()));
        content += tail;
        return grows ? Append(tail) : ReplaceWhole();
    } catch (const std::exception&) {
        Forget();
        return false;
    }
}

bool GrowingFile::Append(const Text& tail)
{
    // What stands at the path now, through a link like every write: it must be the file we left.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || StampOf(info) != *written) {
        // Someone else has written, replaced or removed the file since: start again from the whole text.
        return ReplaceWhole();
    }
    // One write call: a kill lands before or after an item's few bytes, never inside them (the kernel
    // could cut a tail that spans pages only at a page boundary), so the earlier text stays whole.
    if (WriteAll(descriptor, tail.data(), tail.size()) && fstat(descriptor, &info) == 0) {
        written = StampOf(info);
        return true;
    }
    // A full disk or a size limit: take back what part of the tail went in, so the file holds the last
    // whole text; the next update replaces it whole.
    const int ignored = ftruncate(descriptor, static_cast<off_t>(written->size));
    (void)ignored;
    Forget();
    return false;
}

bool GrowingFile::ReplaceWhole()
{
    Forget();
    if (!WriteFileBytes(path, {Bytes(content.begin(), content.end())})) {
        return false;
    }
    // Not blocking: whatever stands at the path by now may be a pipe with no reader.
    descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == static_cast<off_t>(content.size())) {
        written = StampOf(info);
    } else {
        Forget();
    }
    return true;
}

}  // namespace karvelo
