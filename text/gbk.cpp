// UTF-8 <-> GBK with glibc's iconv, GB18030 for what GBK cannot hold, replacing what cannot be converted.
#include "text/gbk.h"

#include <cerrno>
#include <cstddef>

#include <iconv.h>

namespace karvelo {

namespace {

// The length of the UTF-8 sequence at the front of [at, end), or 0 when it is no valid sequence.
std::size_t Utf8SequenceLength(const unsigned char* at, const unsigned char* end)
{
    const unsigned char lead = *at;
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (static_cast<std::size_t>(end - at) < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((at[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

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

}  // namespace

Text Utf8ToGbk(const std::string& utf8)
{
    // GBK first, so every character it holds keeps its GBK bytes (GB18030 would write € as A2 E3, not 80).
    Converter gbk("GBK", "UTF-8");
    Converter gb18030("GB18030", "UTF-8");
    Text output;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0 && !gbk.Append(in, inLeft, output)) {
        const auto* at = reinterpret_cast<const unsigned char*>(in);
        const std::size_t length = Utf8SequenceLength(at, at + inLeft);
        // U+FFFD stands for text that was already lost; it stays a question mark.
        const bool lost = length == 3 && at[0] == 0xEF && at[1] == 0xBF && at[2] == 0xBD;
        if (length == 0 || lost || !gb18030.AppendWhole(at, length, output))
            output += '?';
        const std::size_t step = length == 0 ? 1 : length;
        in += step;
        inLeft -= step;
    }
    return output;
}

std::string GbkToUtf8(const Text& gbk)
{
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

}  // namespace karvelo
