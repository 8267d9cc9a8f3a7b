// The key a keyword is kept under in the library, computed from UTF-8.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "base/types.h"
#include "library/library.h"
#include "mine/keyword_key.h"
#include "text/gbk.h"

namespace karvelo {

// The mining key works on GBK; this gives the same key straight from UTF-8, without two
// conversions a keyword, which would cost more than the database work of a request. A test holds
// it equal to the converted key for every character.
std::string LibraryKey(std::string_view utf8)
{
    // The euro sign is GBK's one single byte above 0x7F, and the mining key steps over it with
    // the byte after it as one character; only the GBK text itself says what that gives.
    if (utf8.find("\xE2\x82\xAC") != std::string_view::npos) return GbkToUtf8(KeywordKey(Utf8ToGbk(std::string(utf8))));
    // Characters the GBK conversion cannot hold and writes as '?'.
    static constexpr char32_t unmapped[] = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794,
                                            0xE795, 0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B,
                                            0xE82C, 0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864, 0xFFFD};
    std::string key;
    key.reserve(utf8.size());
    bool space = false;
    auto put = [&](std::string_view bytes) {
        if (space && !key.empty()) key += ' ';
        space = false;
        key += bytes;
    };
    const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = at + utf8.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            if (lead == ' ' || lead == '\t' || lead == '\r' || lead == '\n' || lead == '\f' || lead == '\v')
                space = true;
            else {
                const char lower = AsciiLower(static_cast<char>(lead));
                put(std::string_view(&lower, 1));
            }
            ++at;
            continue;
        }
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || static_cast<std::size_t>(end - at) < length) length = 0;
        for (std::size_t i = 1; i < length; ++i)
            if ((at[i] & 0xC0) != 0x80) length = 0;
        if (length == 0) {
            put("?");
            ++at;
            continue;
        }
        char32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t i = 1; i < length; ++i)
            code = (code << 6) | (at[i] & 0x3F);
        const std::string_view bytes(reinterpret_cast<const char*>(at), length);
        at += length;
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
            std::find(std::begin(unmapped), std::end(unmapped), code) != std::end(unmapped)) {
            put("?");
        } else if (code == 0x3000 || code == 0xA0) {
            space = true;
        } else if (code >= 0xE0000 && code <= 0xE007F) {
            // Tag characters do not survive the conversion at all.
        } else if ((code >= 0xFF01 && code <= 0xFF5D && code != 0xFF04) || code == 0xFFE3 || code == 0xFFE5) {
            // The full-width forms of ASCII, as GBK holds them at A3A1..A3FE.
            const char ascii = code == 0xFFE3 ? '~' : code == 0xFFE5 ? '$' : static_cast<char>(code - 0xFEE0);
            const char lower = AsciiLower(ascii);
            put(std::string_view(&lower, 1));
        } else {
            put(bytes);
        }
    }
    return key;
}

}  // namespace karvelo
