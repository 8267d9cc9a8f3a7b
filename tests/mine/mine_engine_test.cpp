// The engine in the calling process: Stop() ends a run promptly, keeping what it found.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "mine/mine_engine.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;
using testsupport::TempFolder;

TEST(MineEngine, StopEndsARunWithinASecondWhileAHostHangs)
{
    TempFolder data;
    ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    SiteServer site(R"({"rules": [{"host": "sug.so.360.cn", "behaviour": "silent"}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    MineOptions options;
    options.seeds = {"a", "b"};
    options.sources = {"baidu", "so"};
    options.delaySeconds = 0;
    MineEngine engine(options);
    std::vector<Text> found;
    std::atomic<bool> allIn{false};
    engine.onKeyword = [&](const MinedKeyword& keyword) {
        found.push_back(keyword.keyword);
        // Everything the answering host has is in; only the hanging one is left.
        if (found.size() == 4) allIn = true;
    };
    std::chrono::steady_clock::time_point stoppedAt{};
    std::thread stopper([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!allIn && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stoppedAt = std::chrono::steady_clock::now();
        engine.Stop();
    });
    const MineReport report = engine.Run();
    const auto returnedAt = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(1));
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.keywords, 4);
    EXPECT_EQ(found, (std::vector<Text>{"a 1", "a 2", "b 1", "b 2"}));
}

}  // namespace
}  // namespace karvelo
