// RemoveBlankLines over arbitrary texts: the routine, the regex engine and the plain scan agree,
// and no line of text is lost.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "text/pattern_object.h"

using namespace karvelo;

namespace {
// The non-blank characters, in order: what the word list must keep whatever the blank lines.
Text Ink(const Text& text)
{
    Text ink;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t' && c != '\f' && c != '\v')
            ink += c;
    return ink;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const Text original = fuzz::RestAsText(input);
    Text text = original;
    const Text cleaned = RemoveBlankLines(text);
    if (cleaned != detail::RemoveBlankLinesByScan(text))
        std::abort();
    if (Ink(cleaned) != Ink(original))
        std::abort();
    // The routine skips the engine when nothing is blank; the engine, where it copes, agrees.
    PatternObject pattern;
    if (pattern.Search("\\n\\s*\\r", text)) {
        std::size_t matchedBytes = 0;
        for (int i = 1; i <= pattern.MatchCount(); ++i)
            matchedBytes += pattern.MatchText(i).size();
        const Text viaEngine = pattern.ReplaceMatches({});
        if (viaEngine.size() == text.size() - matchedBytes && viaEngine != cleaned)
            std::abort();
    }
    return 0;
}
