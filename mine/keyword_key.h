// When two keywords count as the same, and how a found keyword is cleaned before it is kept: one
// key for the miner, the library and the analysis, computed on UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace karvelo {

// The key under which two keywords count as the same: trimmed, inner white space one space,
// full-width ASCII half-width, ASCII letters lower case. The library keeps keywords under it.
std::string KeywordKey(std::string_view keyword);

// White space (ASCII, the full-width space and the no-break space) cut from both ends.
std::string TrimKeyword(std::string_view text);

// A found keyword as it is output: bytes that are no UTF-8 become '?', control characters are
// dropped (line breaks and tabs become spaces), then it is trimmed.
std::string CleanKeyword(std::string_view raw);

// The one rule for a keyword coming in, whichever way (found by mining, imported, merged): cleaned
// as CleanKeyword cleans it, and no longer than MaxKeywordBytes once clean.
enum class KeywordVerdict { Accepted, Empty, TooLong };
KeywordVerdict AcceptKeyword(std::string_view raw, std::string& clean);

// A seed typed or pasted, cleaned the same way: a NUL or another control character dropped, a
// no-break space, tab or line break a space, a byte-order mark dropped, then trimmed.
std::string CleanSeedUtf8(std::string_view utf8);

}  // namespace karvelo
