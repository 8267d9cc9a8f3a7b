// Conversion between UTF-8, as the terminal and the window toolkit hold text, and the GBK the harvest works in.
// What GBK cannot hold is written in GB18030, its superset, so no character is lost on the way in.
#pragma once

#include <string>

#include "text/text.h"

namespace karvelo {

// Every character GBK holds gets its GBK bytes; any other its GB18030 sequence (four bytes for
// emoji and rare CJK). A byte that is no UTF-8, and U+FFFD itself, become '?'.
Text Utf8ToGbk(const std::string& utf8);
// Reads GBK and the GB18030 sequences beyond it; a byte that starts no character becomes U+FFFD.
std::string GbkToUtf8(const Text& gbk);

}  // namespace karvelo
