// Up to five find-and-replace pairs applied one after the other.
#pragma once

#include "text/text.h"

namespace karvelo {

// count: not given replaces every occurrence; start 0 stands for 1.
Text ReplaceSequence(const Text& text, std::optional<int> count, int start, bool caseSensitive,
                     const Text& find1, const Text& replacement1,
                     const Text& find2 = {}, const Text& replacement2 = {},
                     const Text& find3 = {}, const Text& replacement3 = {},
                     const Text& find4 = {}, const Text& replacement4 = {},
                     const Text& find5 = {}, const Text& replacement5 = {});

}  // namespace karvelo
