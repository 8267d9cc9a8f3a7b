// Where the program lives, and whole-file writes.
#pragma once

#include <initializer_list>

#include "text/text.h"

namespace karvelo {

// The folder of the running executable, without a trailing '/'.
Text RunDirectory();
// Replaces the file with the parts in order; the old file stays whole when this fails.
bool WriteFileBytes(const Text& path, std::initializer_list<Bytes> parts);

}  // namespace karvelo
