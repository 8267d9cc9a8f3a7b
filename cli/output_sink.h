// Whole output of a command, written in large blocks.
#pragma once

#include <cstdio>
#include <string>

namespace karvelo {

// Whole output, written in large blocks; false once a write failed.
class Sink {
public:
    explicit Sink(std::FILE* file) : file(file) {}
    bool Put(const std::string& text)
    {
        buffer += text;
        return buffer.size() < (1u << 16) || Flush();
    }
    bool Flush()
    {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) ok = false;
        buffer.clear();
        if (std::fflush(file) != 0) ok = false;
        return ok;
    }

private:
    std::FILE* file;
    std::string buffer;
    bool ok = true;
};

}  // namespace karvelo
