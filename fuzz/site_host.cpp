// SiteHost over arbitrary URLs: a host with no scheme, path, port or capital letter left in it.
#include <cstdlib>

#include "cookies/site.h"
#include "fuzz/fuzz_support.h"

using namespace karvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const Text url = fuzz::RestAsText(input);
    const Text host = SiteHost(url);
    // A '/' or ':' after a GBK lead byte is half a character and stays; one that starts a character may not.
    if (FindText(host, "/") != -1 || FindText(host, ":") != -1 || host.size() > url.size())
        std::abort();
    (void)CookieDomain(host);
    return 0;
}
