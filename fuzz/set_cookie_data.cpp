// The cookie store's reading of Set-Cookie data: arbitrary URLs and data, then the cookie string read back.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/net/cookie_store.h"

using namespace karvelo;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int capacity = input.ConsumeIntegralInRange<int>(-1, 70000);
    const Text url = input.ConsumeBool() ? fuzz::TakeText(input, 256) : Text("http://zhidao.baidu.com/search");
    const Text readUrl = input.ConsumeBool() ? fuzz::TakeText(input, 256) : url;
    // Up to three cookies per input, so replacing and expiring ones already stored is reached.
    for (int i = 0; i < 3 && input.remaining_bytes() > 0; ++i)
        SetCookieForUrl(url, fuzz::TakeText(input, 1024));
    Text cookies = "untouched";
    if (ReadCookieString(readUrl, capacity, cookies)) {
        if (cookies.size() + 1 > static_cast<std::size_t>(capacity))
            std::abort();
    } else if (cookies != "untouched") {
        std::abort();
    }
    ResetCookieStoreForTesting();
    return 0;
}
