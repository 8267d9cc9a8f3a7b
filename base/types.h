// The byte-string types every layer shares, where a GBK character begins, and ASCII blanks and case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karvelo {

// The classic harvest's text: GBK bytes, never holding a NUL; the empty string stands for a
// missing text too. Mining, the library and the analysis hold UTF-8 in std::string instead.
using Text = std::string;
// Counted bytes that may hold NUL.
using Bytes = std::vector<std::uint8_t>;

// Scanning forward, a byte of 0x80 or above starts a double-byte character and takes the next
// byte with it, whatever that is. GB18030's four-byte characters step as two such pairs.
constexpr bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

// The six ASCII blanks: space, tab, line feed, vertical tab, form feed, carriage return. Only these:
// a byte of a double-byte character is never taken for one.
inline constexpr char AsciiBlanks[] = " \t\n\v\f\r";
constexpr bool IsAsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A to Z become a to z; every other byte stays, so GBK halves are never touched.
constexpr char AsciiLower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

inline std::string AsciiLower(std::string text)
{
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

}  // namespace karvelo
