// Test helpers: write GBK expectations as readable UTF-8, and read whole files.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "text/gbk.h"

namespace karvelo::testsupport {

// The GBK bytes of a UTF-8 literal: Gbk("怎么") is "\xD4\xF5\xC3\xB4".
inline std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8).bytes; }
inline std::string Utf8(const std::string& gbk) { return GbkToUtf8(GbkText{gbk}); }

// The whole file, or nothing when it cannot be read.
inline std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace karvelo::testsupport
