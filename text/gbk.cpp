// UTF-8 <-> GBK with glibc's iconv, replacing what cannot be converted instead of stopping.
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

// Runs iconv over the whole input; at a byte it cannot take, `skip` says how many bytes to pass
// over and `replacement` what to write instead.
template <typename Skip>
std::string Convert(const char* to, const char* from, const std::string& input, const std::string& replacement,
                    Skip skip)
{
    std::string output;
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return output;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: an unconvertible character, a bad byte, or a cut-off sequence at the end.
        const std::size_t step = skip(reinterpret_cast<const unsigned char*>(in),
                                      reinterpret_cast<const unsigned char*>(in) + inLeft);
        output += replacement;
        in += step;
        inLeft -= step;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return output;
}

}  // namespace

Text Utf8ToGbk(const std::string& utf8)
{
    return Convert("GBK", "UTF-8", utf8, "?", [](const unsigned char* at, const unsigned char* end) {
        const std::size_t length = Utf8SequenceLength(at, end);
        return length == 0 ? std::size_t{1} : length;
    });
}

std::string GbkToUtf8(const Text& gbk)
{
    return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD",
                   [](const unsigned char*, const unsigned char*) { return std::size_t{1}; });
}

}  // namespace karvelo
