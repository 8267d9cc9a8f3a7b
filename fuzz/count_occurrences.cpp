// CountOccurrences and TextAfterLast over arbitrary texts on the in-memory window.
#include <cstdlib>

#include "surface/headless_surface.h"
#include "cookies/site.h"
#include "fuzz/fuzz_support.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool caseSensitive = input.ConsumeBool();
    const Text sought = fuzz::TakeText(input, 32);
    const Text text = fuzz::RestAsText(input);
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    const int count = CountOccurrences(text, sought, caseSensitive);
    // Overlapping occurrences included, there cannot be more than one per starting byte.
    if (count < 0 || static_cast<std::size_t>(count) > text.size() || (sought.empty() && count != 0))
        std::abort();
    const Text after = TextAfterLast(text, sought, !caseSensitive);
    if (after.size() > text.size())
        std::abort();
    InstallWindowSurface(nullptr);
    return 0;
}
