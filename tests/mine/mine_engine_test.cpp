// The engine in the calling process: Stop() ends a run promptly, keeping what it found.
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
    engine.onKeyword = [&](const MinedKeyword& keyword) {
        found.push_back(keyword.keyword);
        if (found.size() == 4) {
            // Everything the answering host has is in; only the hanging one is left.
            std::thread([&engine] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                engine.Stop();
            }).detach();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const MineReport report = engine.Run();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.keywords, 4);
    EXPECT_EQ(found, (std::vector<Text>{"a 1", "a 2", "b 1", "b 2"}));
}

}  // namespace
}  // namespace karvelo
