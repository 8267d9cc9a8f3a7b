// Up to five find-and-replace pairs applied one after the other.
#include "text/replace_sequence.h"

namespace karvelo {

Text ReplaceSequence(const Text& text, std::optional<int> count, int start, bool caseSensitive,
                     const Text& find1, const Text& replacement1,
                     const Text& find2, const Text& replacement2,
                     const Text& find3, const Text& replacement3,
                     const Text& find4, const Text& replacement4,
                     const Text& find5, const Text& replacement5)
{
    // Only 0 stands for the first byte; other starts, negative ones too, go through as given.
    const int from = start == 0 ? 1 : start;
    Text working = ReplaceText(text, find1, replacement1, from, count, caseSensitive);
    working = ReplaceText(working, find2, replacement2, from, count, caseSensitive);
    working = ReplaceText(working, find3, replacement3, from, count, caseSensitive);
    working = ReplaceText(working, find4, replacement4, from, count, caseSensitive);
    return ReplaceText(working, find5, replacement5, from, count, caseSensitive);
}

}  // namespace karvelo
