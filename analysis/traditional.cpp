// Traditional to simplified through OpenCC: only text that holds a traditional character is handed
// to it, as a conversion costs some microseconds and a million simplified keywords need none.
#include "analysis/traditional.h"

#include <array>
#include <atomic>
#include <mutex>

#include <opencc/opencc.h>

#include "base/utf8.h"

namespace karvelo {

namespace {

// The code points whose form is looked up and remembered: the BMP and the supplementary
// ideographic planes.
constexpr char32_t RememberedCodePoints = 0x40000;

enum : std::uint8_t { Unknown = 0, Simplified = 1, Traditional = 2 };

class Converter {
public:
    // Whether the character at hand has another simplified form; asked of OpenCC the first time.
    bool IsTraditional(char32_t code, std::string_view utf8)
    {
        if (code < 0x2E80 || code >= RememberedCodePoints)
            return false;  // below the CJK blocks nothing is converted
        std::uint8_t known = forms[code].load(std::memory_order_relaxed);
        if (known == Unknown) {
            const std::string converted = Convert(utf8);
            known = converted.empty() || converted == utf8 ? Simplified : Traditional;
            forms[code].store(known, std::memory_order_relaxed);
        }
        return known == Traditional;
    }

    // The whole text converted, so that phrases pick their characters (头发 and 发展 from 髮 and 發);
    // empty when OpenCC is not to be had.
    std::string Convert(std::string_view utf8)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!opened) {
            opened = true;
            handle = opencc_open(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
        }
        if (handle == reinterpret_cast<opencc_t>(-1))
            return {};
        char* converted = opencc_convert_utf8(handle, utf8.data(), utf8.size());
        if (!converted)
            return {};
        std::string result(converted);
        opencc_convert_utf8_free(converted);
        return result;
    }

private:
    std::array<std::atomic<std::uint8_t>, RememberedCodePoints> forms{};
    std::mutex mutex;
    bool opened = false;
    opencc_t handle = reinterpret_cast<opencc_t>(-1);
};

// Never destroyed: OpenCC's dictionaries need not be freed at exit.
Converter& converter = *new Converter;

}  // namespace

std::string FoldTraditional(std::string_view utf8)
{
    // OpenCC gives back a C string: a NUL would cut the text short.
    if (utf8.find('\0') != std::string_view::npos)
        return std::string(utf8);
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Char c = DecodeUtf8Char(utf8, at);
        if (!c.valid) {
            ++at;
            continue;
        }
        if (converter.IsTraditional(c.code, utf8.substr(at, c.length))) {
            std::string converted = converter.Convert(utf8);
            return converted.empty() ? std::string(utf8) : converted;
        }
        at += c.length;
    }
    return std::string(utf8);
}

}  // namespace karvelo
