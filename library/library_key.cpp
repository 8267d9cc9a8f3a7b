// The key a keyword is kept under in the library: the miner's own key, so that both always agree.
#include <string>
#include <string_view>

#include "library/library.h"
#include "mine/keyword_key.h"

namespace karvelo {

std::string LibraryKey(std::string_view utf8) { return KeywordKey(utf8); }

}  // namespace karvelo
