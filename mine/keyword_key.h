// When two keywords count as the same, and how a found keyword is cleaned before it is kept.
#pragma once

#include <string>
#include <string_view>

#include "base/types.h"

namespace karvelo {

// The key under which two keywords count as the same: trimmed, inner white space one space,
// full-width ASCII half-width, ASCII letters lower case.
Text KeywordKey(const Text& keyword);

// White space (ASCII and the full-width space) cut from both ends.
Text TrimKeyword(const Text& text);

// A found keyword as it is output: control characters dropped (line breaks and tabs become
// spaces), then trimmed.
Text CleanKeyword(const Text& raw);

// A seed typed or pasted, in UTF-8, cleaned the same way before it is converted to GBK: a NUL or
// another control character dropped, a no-break space, tab or line break a space, then trimmed.
// So a seed holding one is mined as the text it looks like, not refused for want of a GBK form.
std::string CleanSeedUtf8(std::string_view utf8);

}  // namespace karvelo
