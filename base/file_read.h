// Reading a whole file, or a whole stream, into memory: the one reader, with a stated cap.
#pragma once

#include <cstddef>
#include <string>

namespace karvelo {

// What every whole-file read is capped at unless its caller states less: no list, state file or
// dictionary a person keeps comes near it, and reading more would only exhaust memory.
inline constexpr std::size_t MaxWholeFileBytes = std::size_t{1} << 30;

// The bytes of the regular file at `path`, at most `maxBytes` of them. A folder, a device or a
// FIFO is refused by its name before it is opened (opening some has effects of their own); a file
// over the cap is refused before it is read. False, with a reason that names the file, otherwise.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& problem,
                   std::size_t maxBytes = MaxWholeFileBytes);

// Everything a descriptor (stdin, a pipe) gives until its end, refused once it passes `maxBytes`,
// so an endless stream (/dev/zero) fails at the cap. `name` goes into the reason.
bool ReadWholeStream(int fd, const std::string& name, std::string& bytes, std::string& problem,
                     std::size_t maxBytes = MaxWholeFileBytes);

// "1 GiB", "16 MiB", "512 KiB": a cap said to a person.
std::string SizeText(std::size_t bytes);

}  // namespace karvelo
