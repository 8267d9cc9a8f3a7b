// FindText over arbitrary texts: a position it reports holds the sought bytes, at or after start.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "text/text.h"

using namespace karvelo;

namespace {
// Compares sought with the text at 0-based offset at, folding only ASCII capitals; the caller
// checks first that sought fits.
bool SameAt(const Text& text, std::size_t at, const Text& sought, bool ignoreCase)
{
    for (std::size_t i = 0; i < sought.size(); ++i) {
        char a = text[at + i];
        char b = sought[i];
        if (ignoreCase) {
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int start = input.ConsumeIntegral<int>();
    const bool ignoreCase = input.ConsumeBool();
    const Text sought = fuzz::TakeText(input, 64);
    const Text text = fuzz::RestAsText(input);
    const int found = FindText(text, sought, start, ignoreCase);
    // A miss, or any answer for an empty sought text, is left unchecked.
    if (found == -1 || sought.empty())
        return 0;
    // FindText counts from 1, so a found of 5 is offset 4; a found below 1 aborts on the next test
    // before at is used.
    const auto at = static_cast<std::size_t>(found) - 1;
    if (found < 1 || found < start || at + sought.size() > text.size() || !SameAt(text, at, sought, ignoreCase))
        std::abort();
    return 0;
}
