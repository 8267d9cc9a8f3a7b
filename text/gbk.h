// Conversion between UTF-8, as the miner, the library and the window toolkit hold text, and the GBK
// the classic harvest, its word list and some hosts' requests work in. What GBK cannot hold is
// written in GB18030, its superset, so no character is lost on the way in.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace karvelo {

// GBK bytes (GB18030 where GBK lacks a character), as a type of its own: where GBK meets UTF-8
// the compiler sees it. Inside the classic harvest the bytes travel on as `Text`.
struct GbkText {
    std::string bytes;
    bool operator==(const GbkText&) const = default;
};

// Every character GBK holds gets its GBK bytes; any other its GB18030 sequence (four bytes for
// emoji and rare CJK). A byte that is no UTF-8, and U+FFFD itself, become '?'.
GbkText Utf8ToGbk(std::string_view utf8);
// Whether the UTF-8 text has a GBK (or GB18030) form throughout: false when it holds a character
// the conversion can only write as '?' (U+FFFD, a few private-use characters) or bytes no UTF-8.
bool HasGbkForm(std::string_view utf8);
// The characters Utf8ToGbk writes as '?' although they are well-formed.
bool HasNoGbkCharacter(char32_t code);
// Reads GBK and the GB18030 sequences beyond it; a byte that starts no character becomes U+FFFD.
std::string GbkToUtf8(const GbkText& gbk);

// Whether every byte forms a GBK two-byte or GB18030 four-byte character (or is ASCII): what a
// reader asks before taking a line that is no UTF-8 for GBK.
bool IsStrictGbk(std::string_view bytes);

}  // namespace karvelo
