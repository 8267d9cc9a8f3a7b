// Reading a whole file or stream with a cap.
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace karvelo {

namespace {

// Sets the reason and returns false, so each failure can be returned in one statement.
bool Refuse(std::string& problem, std::string why)
{
    problem = std::move(why);
    return false;
}

}  // namespace

std::string SizeText(std::size_t bytes)
{
    // The largest unit that divides the count exactly is used, so 3 << 20 gives "3 MiB" but 1536
    // gives "1536 bytes".
    if (bytes >= (std::size_t{1} << 30) && bytes % (std::size_t{1} << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool ReadWholeStream(int fd, const std::string& name, std::string& bytes, std::string& problem, std::size_t maxBytes)
{
    // Clearing keeps any capacity that ReadWholeFile reserved before calling.
    bytes.clear();
    try {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A read cut short by a signal is retried rather than reported.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Refuse(problem, "cannot read " + name + ": " + std::strerror(errno));
            if (got == 0) return true;
            // The cap is checked before appending, so `bytes` never exceeds it: with maxBytes 100,
            // 90 held and 20 more read, the read is refused.
            if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
                return Refuse(problem, name + " is larger than " + SizeText(maxBytes));
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
        return Refuse(problem, name + " is too large to read into memory");
    }
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& problem, std::size_t maxBytes)
{
    bytes.clear();
    const std::string name = path.empty() ? std::string("the empty path") : path;
    struct stat info {};
    // A failed stat is not refused here; the open below reports why.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Refuse(problem, name + (S_ISDIR(info.st_mode) ? " is a directory" : " is not a regular file"));
    // Non-blocking, so a FIFO put in the file's place meanwhile opens at once; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Refuse(problem, "cannot read " + name + ": " + std::strerror(errno));
    bool read = false;
    // Checked again on the open descriptor, since the path may name something else by now.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = name + (S_ISDIR(info.st_mode) ? " is a directory" : " is not a regular file");
    } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        problem = name + " is larger than " + SizeText(maxBytes);
    } else {
        try {
            if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
            read = ReadWholeStream(fd, name, bytes, problem, maxBytes);
        } catch (const std::bad_alloc&) {
            problem = name + " is too large to read into memory";
        }
    }
    ::close(fd);
    // The descriptor is closed on every path; false always comes with `problem` set.
    return read;
}

}  // namespace karvelo
