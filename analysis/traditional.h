// Traditional Chinese characters as their simplified forms, so that one search typed either way is
// one keyword to the analysis.
#pragma once

#include <string>
#include <string_view>

namespace karvelo {

// `utf8` with its traditional characters and phrases in simplified form (OpenCC's t2s), or as it
// is when it holds none, or when OpenCC's data cannot be loaded. Safe from several threads.
std::string FoldTraditional(std::string_view utf8);

}  // namespace karvelo
