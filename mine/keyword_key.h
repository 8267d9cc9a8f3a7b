// When two keywords count as the same, and how a found keyword is cleaned before it is kept.
#pragma once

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

}  // namespace karvelo
