// UTF-8 <-> GBK with glibc's iconv, GB18030 for what GBK cannot hold, replacing what cannot be converted.
#include "text/gbk.h"

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include <iconv.h>

#include "base/utf8.h"

namespace karvelo {

namespace {

// The length of the one GB18030 character GBK leaves undefined that could start at `at`: four bytes
// (lead, digit, lead, digit) or two; whether it is defined is for the converter to say.
std::size_t Gb18030SequenceLength(const unsigned char* at, const unsigned char* end)
{
    const auto left = static_cast<std::size_t>(end - at);
    if (left < 2 || at[0] < 0x81 || at[0] > 0xFE)
        return 0;
    if (at[1] >= 0x30 && at[1] <= 0x39) {
        if (left < 4 || at[2] < 0x81 || at[2] > 0xFE || at[3] < 0x30 || at[3] > 0x39)
            return 0;
        return 4;
    }
    return at[1] >= 0x40 && at[1] != 0x7F && at[1] != 0xFF ? 2 : 0;
}

// One iconv conversion, opened lazily and closed with its owner.
class Converter {
public:
    Converter(const char* to, const char* from) : to(to), from(from) {}
    ~Converter()
    {
        if (handle != invalid)
            iconv_close(handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the input as far as it can and appends the result; false when it stopped early,
    // with `in` and `inLeft` at the byte it could not take.
    bool Append(char*& in, std::size_t& inLeft, std::string& output)
    {
        if (handle == invalid) {
            handle = iconv_open(to, from);
            if (handle == invalid)
                return false;
        }
        char buffer[4096];
        for (;;) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t done = iconv(handle, &in, &inLeft, &out, &outLeft);
            const int error = errno;
            output.append(buffer, static_cast<std::size_t>(out - buffer));
            if (done != static_cast<std::size_t>(-1) && inLeft == 0) {
                // Flushes any shift state, then makes ready for the next call.
                out = buffer;
                outLeft = sizeof buffer;
                iconv(handle, nullptr, nullptr, &out, &outLeft);
                output.append(buffer, static_cast<std::size_t>(out - buffer));
                return true;
            }
            if (done == static_cast<std::size_t>(-1) && error == E2BIG)
                continue;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
            return false;
        }
    }

    // Converts exactly these bytes as a whole; false, appending nothing, when that fails.
    bool AppendWhole(const unsigned char* at, std::size_t length, std::string& output)
    {
        std::string converted;
        char* in = const_cast<char*>(reinterpret_cast<const char*>(at));
        std::size_t inLeft = length;
        if (!Append(in, inLeft, converted))
            return false;
        output += converted;
        return true;
    }

private:
    static inline const iconv_t invalid = reinterpret_cast<iconv_t>(-1);
    const char* to;
    const char* from;
    iconv_t handle = invalid;
};

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool HasNoGbkCharacter(char32_t code)
{
    // What neither glibc's GBK nor its GB18030 converts; U+FFFD stands for text already lost.
    static constexpr char32_t unmapped[] = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794, 0xE795,
                                            0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B, 0xE82C, 0xE831,
                                            0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864};
    if (code == 0xFFFD) return true;
    return code >= 0xE78D && code <= 0xE864 && std::find(std::begin(unmapped), std::end(unmapped), code) != std::end(unmapped);
}

bool HasGbkForm(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = DecodeUtf8Char(utf8, i);
        if (!c.valid || HasNoGbkCharacter(c.code)) return false;
        i += c.length;
    }
    return true;
}

GbkText Utf8ToGbk(std::string_view utf8)
{
    // ASCII is the same in both; most keywords and every URL part are, and need no converter.
    if (IsAscii(utf8)) return {std::string(utf8)};
    // GBK first, so every character it holds keeps its GBK bytes (GB18030 would write € as A2 E3, not 80).
    Converter gbk("GBK", "UTF-8");
    Converter gb18030("GB18030", "UTF-8");
    std::string output;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0 && !gbk.Append(in, inLeft, output)) {
        const auto* at = reinterpret_cast<const unsigned char*>(in);
        const Utf8Char c = DecodeUtf8Char(std::string_view(in, inLeft), 0);
        // U+FFFD stands for text that was already lost; it stays a question mark.
        const bool lost = c.valid && c.code == 0xFFFD;
        if (!c.valid || lost || !gb18030.AppendWhole(at, c.length, output))
            output += '?';
        in += c.length;
        inLeft -= c.length;
    }
    return {std::move(output)};
}

std::string GbkToUtf8(const GbkText& text)
{
    const std::string& gbk = text.bytes;
    if (IsAscii(gbk)) return gbk;
    Converter fromGbk("UTF-8", "GBK");
    Converter fromGb18030("UTF-8", "GB18030");
    std::string output;
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    while (inLeft > 0 && !fromGbk.Append(in, inLeft, output)) {
        const auto* at = reinterpret_cast<const unsigned char*>(in);
        std::size_t step = Gb18030SequenceLength(at, at + inLeft);
        if (step == 0 || !fromGb18030.AppendWhole(at, step, output)) {
            output += "\xEF\xBF\xBD";
            step = 1;
        }
        in += step;
        inLeft -= step;
    }
    return output;
}

bool IsStrictGbk(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t left = bytes.size() - i;
        if (lead < 0x81 || lead > 0xFE || left < 2) return false;
        const unsigned char trail = byte(i + 1);
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) {
            i += 2;
        } else if (trail >= 0x30 && trail <= 0x39 && left >= 4 && byte(i + 2) >= 0x81 && byte(i + 2) <= 0xFE &&
                   byte(i + 3) >= 0x30 && byte(i + 3) <= 0x39) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace karvelo
