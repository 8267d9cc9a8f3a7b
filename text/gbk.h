// Conversion between UTF-8, as the terminal and the window toolkit hold text, and the GBK the harvest works in.
#pragma once

#include <string>

#include "text/text.h"

namespace karvelo {

// A character GBK cannot hold, or a byte that is no UTF-8, becomes '?'.
Text Utf8ToGbk(const std::string& utf8);
// A byte that starts no GBK character becomes U+FFFD.
std::string GbkToUtf8(const Text& gbk);

}  // namespace karvelo
