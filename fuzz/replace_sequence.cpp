// ReplaceSequence with five arbitrary pairs over an arbitrary text.
#include <cstdlib>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "text/replace_sequence.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::optional<int> count;
    if (input.ConsumeBool())
        count = input.ConsumeIntegral<int>();
    const int start = input.ConsumeIntegral<int>();
    const bool caseSensitive = input.ConsumeBool();
    Text parts[10];
    for (Text& part : parts)
        part = fuzz::TakeText(input, 16);
    const Text text = fuzz::RestAsText(input);
    ReplaceSequence(text, count, start, caseSensitive, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5],
                    parts[6], parts[7], parts[8], parts[9]);
    // Every pair replacing a text by itself leaves the text as it was.
    if (ReplaceSequence(text, count, start, true, parts[0], parts[0], parts[2], parts[2], parts[4], parts[4],
                        parts[6], parts[6], parts[8], parts[8]) != text)
        std::abort();
    return 0;
}
