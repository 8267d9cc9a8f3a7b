// CookieDomain over arbitrary texts: a tail of the text, holding at most one dot in ASCII, or ".".
#include <algorithm>
#include <cstdlib>

#include "cookies/site.h"
#include "fuzz/fuzz_support.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const Text text = fuzz::RestAsText(input);
    const Text domain = CookieDomain(text);
    if (domain == ".")
        return 0;
    const bool tail = domain.size() <= text.size() && text.compare(text.size() - domain.size(), domain.size(), domain) == 0;
    // A dot after a GBK lead byte is half a character, not a separator, so the count holds for ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!tail || (ascii && std::count(domain.begin(), domain.end(), '.') > 1))
        std::abort();
    return 0;
}
