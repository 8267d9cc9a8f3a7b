// Whole-file writes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "base/types.h"
#include "base/user_folders.h"  // RunDirectory, which lived here before

namespace karvelo {

// How a file is replaced: the mode it gets (-1: an existing file keeps its own, a new one follows
// the umask), and whether its data reaches the disk before the call returns.
struct FileWrite {
    int mode = -1;
    bool sync = false;
    // A pipe, device or socket at the path is replaced by the new file instead of refused.
    bool replaceSpecial = false;
};

// The mode a file written at the path gets: the mode of the regular file it replaces, else what the
// umask allows a new one. Read without touching the umask, which other threads may rely on.
int ReplacementFileMode(const Text& path);

// Replaces the file with the parts in order; the old file stays whole when this fails, and errno
// says why. A symbolic link at the path stays and the file it names is written, created when it is
// missing and its folder exists. The first write of a file in a process also removes the temporary files that a killed
// earlier process left beside it.
bool WriteFileBytes(const Text& path, std::initializer_list<Bytes> parts, FileWrite how = {});

// A file kept equal to a text that mostly grows at its end, as the word list does after every item.
// When the file at the path is still the one this object last wrote (same device, inode, size and
// change times) and the new text only adds to its end, the new end is appended in one write, so the
// file goes straight from the old whole text to the new one. Anything else replaces it with
// WriteFileBytes. The file stays open between updates, for appending.
class GrowingFile {
public:
    GrowingFile() = default;
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;
    ~GrowingFile();

    // The file at path is to hold the first `kept` bytes of Content(), followed by `tail`; true when it
    // now does. Content() becomes that text either way.
    bool Update(const Text& path, std::size_t kept, const Text& tail);
    // What the file should hold after the last Update.
    const Text& Content() const { return content; }

    // Who the file is and when it last changed, as the last write left it.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;   // nanoseconds
        bool operator==(const Stamp&) const = default;
    };

private:
    bool Append(const Text& tail);
    bool ReplaceWhole();
    void Forget();

    Text path;
    Text content;
    // What the last successful write left, and that file opened for appending; none, and -1, when the
    // file's state is unknown.
    std::optional<Stamp> written;
    int descriptor = -1;
};

}  // namespace karvelo
