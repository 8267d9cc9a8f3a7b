// Where the program lives, and whole-file writes.
#include "base/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvelo {

namespace {

Text ReadRunDirectory()
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(length));
    const std::size_t slash = buffer.rfind('/');
    return slash == std::string::npos ? Text{} : buffer.substr(0, slash);
}

bool WriteAll(int fd, const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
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
        if (!WriteAll(fd, part)) {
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

}  // namespace

Text RunDirectory()
{
    static const Text directory = ReadRunDirectory();
    return directory;
}

bool WriteFileBytes(const Text& path, std::initializer_list<Bytes> parts, FileWrite how)
{
    if (path.empty()) {
        return false;
    }
    try {
        // Write through a symbolic link to the file it names, so the link itself survives.
        std::string target = path;
        struct stat info {};
        bool exists = lstat(path.c_str(), &info) == 0;
        if (exists && S_ISLNK(info.st_mode)) {
            char* resolved = realpath(path.c_str(), nullptr);
            if (resolved) {
                target = resolved;
                std::free(resolved);
            }
            exists = stat(target.c_str(), &info) == 0;
        }

        mode_t mode = CreationMode();
        if (exists) {
            if (S_ISDIR(info.st_mode)) {
                return false;
            }
            // A pipe with no reader would block the caller for ever, and a device is no file to keep.
            if (!S_ISREG(info.st_mode) && !how.replaceSpecial) {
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
        // A shortened name keeps the temporary file within the length a folder entry allows.
        std::string temporary =
            (slash == std::string::npos ? std::string() : folder) + "." + name.substr(0, 200) + ".XXXXXX";
        const int fd = mkstemp(temporary.data());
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
            unlink(temporary.c_str());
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

}  // namespace karvelo
