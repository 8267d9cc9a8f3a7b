// The cookie-file loader over arbitrary files: whatever loads, saves to a file that loads back the same.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_support.h"
#include "platform/net/cookie_store.h"

using namespace karvelo;

namespace {
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the file at its next use, and uses it: a cookie string for the site.
void LoadAfresh()
{
    ResetCookieStoreForTesting();
    Text cookies;
    ReadCookieString("http://zhidao.baidu.com/search", 4096, cookies);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = CookieStorePath();
    if (path.empty())
        return 0;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::time_t before = std::time(nullptr);
    LoadAfresh();
    if (!SaveCookieStore())
        std::abort();
    const std::string first = ReadWhole(path);
    LoadAfresh();
    if (!SaveCookieStore())
        std::abort();
    const std::string second = ReadWhole(path);
    // A cookie may expire between the two loads; only a run within one second must agree.
    if (std::time(nullptr) == before && first != second)
        std::abort();
    ResetCookieStoreForTesting();
    return 0;
}
