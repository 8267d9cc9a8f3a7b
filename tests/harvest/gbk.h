// Test helpers: write GBK expectations as readable UTF-8, and read whole files.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <iconv.h>

namespace karvelo::testsupport {

// Converts between encodings; the tests only pass texts that convert cleanly.
inline std::string Recode(const char* to, const char* from, const std::string& input)
{
    iconv_t converter = iconv_open(to, from);
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    output.resize(output.size() - outLeft);
    return output;
}

// The GBK bytes of a UTF-8 literal: Gbk("怎么") is "\xD4\xF5\xC3\xB4".
inline std::string Gbk(const std::string& utf8) { return Recode("GBK", "UTF-8", utf8); }
inline std::string Utf8(const std::string& gbk) { return Recode("UTF-8", "GBK", gbk); }

// The whole file, or nothing when it cannot be read.
inline std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace karvelo::testsupport
