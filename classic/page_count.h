// How many pages a run asks for, read from the text of the page-count box.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace karvelo {

// The box's number truncated toward zero, of which only the low 32 bits count: 5.7 gives 5,
// 2^32 + 5 gives 5, and a text that is no number gives 0. A result of 0 or less asks for no page.
inline std::int32_t RequestedPageCount(const Text& box)
{
    const auto truncated = static_cast<std::uint64_t>(TruncateToInteger(TextToNumber(box)));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(truncated));
}

}  // namespace karvelo
