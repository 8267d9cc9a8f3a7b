// TextToNumber over arbitrary texts: always a number, never NaN.
#include <cmath>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "text/text.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const Text text = fuzz::RestAsText(input);
    const double value = TextToNumber(text);
    if (std::isnan(value))
        std::abort();
    // The integer part the page-count box gives; must not trap on huge values.
    (void)TruncateToInteger(value);
    return 0;
}
