// NumberToText over arbitrary numbers: integers read back unchanged, doubles to 13 digits.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "text/text.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int whole = input.ConsumeIntegral<int>();
    // Integers must survive the round trip exactly, the limits of int included.
    if (TextToNumber(NumberToText(whole)) != whole)
        std::abort();
    double value = 0;
    // With fewer bytes left than a double holds, value stays 0; otherwise any bit pattern is
    // taken, NaN and infinities included.
    const auto bytes = input.ConsumeBytes<std::uint8_t>(sizeof value);
    if (bytes.size() == sizeof value)
        std::memcpy(&value, bytes.data(), sizeof value);
    const Text written = NumberToText(value);
    if (std::isfinite(value)) {
        const double back = TextToNumber(written);
        // A relative error up to 1e-12 is allowed, and values of magnitude 1e-300 or less are not
        // checked.
        if (std::fabs(back - value) > std::fabs(value) * 1e-12 && std::fabs(value) > 1e-300)
            std::abort();
    }
    return 0;
}
