// ReplaceText over arbitrary texts: replacing a text by itself, case-sensitively, changes nothing.
#include <cstdlib>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "text/text.h"

using namespace karvelo;

// The parameters are drawn in this order: start, then a count only when a drawn flag says so, then
// the case flag, then two texts of up to 64 bytes each, with the rest of the input as the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int start = input.ConsumeIntegral<int>();
    std::optional<int> count;
    if (input.ConsumeBool())
        count = input.ConsumeIntegral<int>();
    const bool caseSensitive = input.ConsumeBool();
    const Text sought = fuzz::TakeText(input, 64);
    const Text replacement = fuzz::TakeText(input, 64);
    const Text text = fuzz::RestAsText(input);
    // This call's result is dropped; it only runs an arbitrary replacement with the drawn case
    // setting, to catch a crash.
    ReplaceText(text, sought, replacement, start, count, caseSensitive);
    if (ReplaceText(text, sought, sought, start, count, true) != text)
        std::abort();
    // Nothing is replaced before the start position.
    const Text replaced = ReplaceText(text, sought, replacement, start, count, caseSensitive);
    // The test reads start as 1-based. Start 5 keeps bytes 0 to 3, so kept is 4, while start 1, 0
    // or any negative start keeps nothing.
    const std::size_t kept = start > 1 ? static_cast<std::size_t>(start) - 1 : 0;
    // A prefix as long as the text or longer is not checked.
    if (kept < text.size() && replaced.compare(0, kept, text, 0, kept) != 0)
        std::abort();
    return 0;
}
