// DecodeTextFile over arbitrary file contents: a refusal says why, a decoded text is UTF-8 without NUL,
// and the control-character rule drops the same characters whether it reads UTF-8 or GBK.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/charset.h"
#include "text/gbk.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DecodedText decoded = DecodeTextFile(bytes);
    if (!decoded.ok) {
        if (decoded.problem.empty() || !decoded.utf8.empty()) std::abort();
        return 0;
    }
    if (!decoded.problem.empty() || decoded.encoding.empty()) std::abort();
    if (!IsValidUtf8(decoded.utf8) || decoded.utf8.find('\0') != std::string::npos) std::abort();
    const std::string clean = DropControlCharactersUtf8(decoded.utf8);
    if (!IsValidUtf8(clean) || DropControlCharactersUtf8(clean) != clean) std::abort();
    if (DropControlCharacters(Utf8ToGbk(decoded.utf8).bytes) != Utf8ToGbk(clean).bytes) std::abort();
    return 0;
}
