// The one UTF-8 decoder: what character a byte string holds at a place, strictly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace karvelo {

// One character read from UTF-8. An ill-formed sequence (a stray or missing continuation byte, an
// overlong form, a surrogate, a value past U+10FFFF) is not valid; its length then says how far
// it reaches: the whole sequence when its lead and continuation bytes are all there and only the
// value is wrong, else the one byte.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 1;
    bool valid = false;
};

// The character that starts at text[at] (at < text.size()).
Utf8Char DecodeUtf8Char(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value (below 0x110000, no surrogate).
void AppendUtf8(std::string& out, char32_t code);

}  // namespace karvelo
