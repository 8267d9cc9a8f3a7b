// FindTextReverse over arbitrary texts: a match it reports lies wholly before the start position.
#include <cstdlib>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "text/text.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::optional<int> start;
    if (input.ConsumeBool())
        start = input.ConsumeIntegral<int>();
    const bool ignoreCase = input.ConsumeBool();
    const Text sought = fuzz::TakeText(input, 64);
    const Text text = fuzz::RestAsText(input);
    const int found = FindTextReverse(text, sought, start, ignoreCase);
    if (found == -1 || sought.empty())
        return 0;
    const auto at = static_cast<std::size_t>(found) - 1;
    // The match must end before the byte at the 1-based start; a missing start, or one outside 1
    // to the text's length, leaves the whole text. With start 5, end is 4, so a 2-byte match may
    // begin at offset 2 at most.
    std::size_t end = text.size();
    if (start && *start >= 1 && static_cast<std::size_t>(*start) - 1 < end)
        end = static_cast<std::size_t>(*start) - 1;
    if (found < 1 || at + sought.size() > end)
        std::abort();
    // Exact bytes are compared only when case matters.
    if (!ignoreCase && text.compare(at, sought.size(), sought) != 0)
        std::abort();
    return 0;
}
