// Bing's JSON callback suggestion answers as a hostile host may send them.
#include "fuzz/suggestion_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return karvelo::fuzz::ReadSuggestionAnswer("bing", data, size);
}
