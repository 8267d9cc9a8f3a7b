// Where the program lives, and whole-file writes.
#pragma once

#include <initializer_list>

#include "base/types.h"

namespace karvelo {

// The folder of the running executable, without a trailing '/'.
Text RunDirectory();
// How a file is replaced: the mode it gets (-1: an existing file keeps its own, a new one follows
// the umask), and whether its data reaches the disk before the call returns.
struct FileWrite {
    int mode = -1;
    bool sync = false;
    // A pipe, device or socket at the path is replaced by the new file instead of refused.
    bool replaceSpecial = false;
};

// Replaces the file with the parts in order; the old file stays whole when this fails.
bool WriteFileBytes(const Text& path, std::initializer_list<Bytes> parts, FileWrite how = {});

}  // namespace karvelo
