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

// The character that starts at text[at] (at < text.size()). Inline: the analysis steps through
// every character of a million keywords several times.
inline Utf8Char DecodeUtf8Char(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {};
    }
    if (text.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // A complete sequence with a value no character may have is one error, not several.
    if (overlong || surrogate || code > 0x10FFFF) return {code, length, false};
    return {code, length, true};
}

// Whether the bytes are well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value (below 0x110000, no surrogate).
void AppendUtf8(std::string& out, char32_t code);

}  // namespace karvelo
