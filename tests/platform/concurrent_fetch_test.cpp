// The cookie store shared by two threads at once: a classic fetch on one, the mining fetcher on
// another, and the store's own calls on a third, as the window and a mining worker use it. Built
// under ThreadSanitizer too, where any unguarded access fails the run.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/cookie_store.h"
#include "platform/net/http_client.h"
#include "platform/net/multi_fetch.h"
#include "tests/support/isolated_store.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::IsolatedStore;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;

bool Holds(const std::vector<StoredCookie>& cookies, const std::string& name)
{
    for (const StoredCookie& cookie : cookies)
        if (cookie.name == name) return true;
    return false;
}

TEST(ConcurrentFetch, AClassicFetchAndTheMiningFetcherShareTheCookieStoreAtOnce)
{
    IsolatedStore store;
    SiteServer site(R"({"rules": [{"host": "sug.so.360.cn",
        "headers": [["Set-Cookie", "SOID=from-360; expires=Fri, 31-Dec-2037 23:59:59 GMT; path=/"]]}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    constexpr int Requests = 12;

    std::vector<long> classicStatuses;
    std::thread classic([&] {
        for (int page = 0; page < Requests; ++page)
            classicStatuses.push_back(
                HttpFetch("http://zhidao.baidu.com/search?word=%61&pn=" + std::to_string(page * 10)).status);
    });
    std::vector<FetchResult> mined;
    std::thread mining([&] {
        MultiFetch fetch(0);
        for (int i = 0; i < Requests; ++i) {
            fetch.Add(static_cast<std::uint64_t>(i), "http://sug.so.360.cn/suggest?word=" + std::to_string(i));
            fetch.Add(static_cast<std::uint64_t>(Requests + i),
                      "http://suggestion.baidu.com/su?wd=" + std::to_string(i) + "&p=3&cb=window.baidu.sug");
        }
        while (!fetch.Idle())
            for (FetchResult& result : fetch.Step(100))
                mined.push_back(std::move(result));
    });
    // Meanwhile the store is read and saved, as the window's cookie clearing and a run's end do.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            CookiesForUrl("http://zhidao.baidu.com/");
            SaveCookieStore();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    classic.join();
    mining.join();
    reading = false;
    reader.join();

    EXPECT_EQ(classicStatuses, std::vector<long>(Requests, 200));
    ASSERT_EQ(mined.size(), 2u * Requests);
    for (const FetchResult& result : mined)
        EXPECT_EQ(result.status, 200) << result.url << ": " << result.error;
    const std::vector<StoredCookie> zhidao = CookiesForUrl("http://zhidao.baidu.com/");
    EXPECT_TRUE(Holds(zhidao, "BAIDUID"));
    EXPECT_TRUE(Holds(zhidao, "ZDHOST"));
    EXPECT_TRUE(Holds(CookiesForUrl("http://sug.so.360.cn/"), "SOID"));
}

}  // namespace
}  // namespace karvelo
