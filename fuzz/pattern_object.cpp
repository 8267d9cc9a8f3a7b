// PatternObject with an arbitrary pattern, flags and subject: every read-back stays inside the subject.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "text/pattern_object.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool caseSensitive = input.ConsumeBool();
    const bool multiline = input.ConsumeBool();
    const bool global = input.ConsumeBool();
    const Text pattern = fuzz::TakeText(input, 128);
    const Text replacement = fuzz::TakeText(input, 32);
    const Text subject = fuzz::RestAsText(input);

    // The results are read back whether or not Search found anything.
    PatternObject object;
    object.Search(pattern, subject, caseSensitive, multiline, global);
    (void)object.PatternText();
    const int count = object.MatchCount();
    const int groups = object.SubmatchCount();
    // Indexes go from 0 to one past the count, so reads outside the matches are made too.
    for (int i = 0; i <= count + 1; ++i) {
        // Starting at -2, a position left unset or negative is not checked; one of 0 or more must
        // leave the match text inside the subject.
        int position = -2;
        const Text match = object.MatchText(i, &position);
        if (position >= 0 && static_cast<std::size_t>(position) + match.size() > subject.size())
            std::abort();
        // Each match is also read at group 0 and at one group past the submatch count.
        for (int g = 0; g <= groups + 1; ++g) {
            int groupPosition = -2;
            const Text group = object.SubmatchText(i, g, &groupPosition);
            if (groupPosition >= 0 && static_cast<std::size_t>(groupPosition) + group.size() > subject.size())
                std::abort();
        }
    }
    (void)object.ReplaceMatches(replacement);
    return 0;
}
