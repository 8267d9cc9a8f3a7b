// The engine in the calling process against the loopback site: Stop() at every moment, where each
// keyword came from, what counts as a failure, progress that never goes back, overlong keywords.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mine/mine_engine.h"
#include "platform/net/multi_fetch.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::Gbk;
using testsupport::ScopedEnv;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;
using testsupport::TempFolder;

// The loopback site with its proxy set and a private data folder, for one engine run.
class EngineSite {
public:
    // Members are built in declaration order: the temporary folder first, so XDG_DATA_HOME can
    // point at its path, then the site from the scenario JSON, then the proxy set for that site.
    // Destruction runs in reverse, so the proxy goes before the site stops, and the variable is
    // restored before the folder is removed.
    explicit EngineSite(const std::string& scenario = {})
        : xdg("XDG_DATA_HOME", data.Path()), site(scenario), proxy(site)
    {
    }
    // False when the site did not start; every test asserts this before it builds an engine.
    bool Running() const { return site.Running(); }
    // The requests the site has logged so far, which tests read to count what the engine actually
    // asked.
    std::vector<testsupport::LoggedRequest> Requests() const { return site.Requests(); }

private:
    TempFolder data;
    ScopedEnv xdg;
    SiteServer site;
    ScopedSiteProxy proxy;
};

// Options for a fast run: only the seeds and sources given, no pause between requests, and depth,
// pages and every other setting left at MineOptions' defaults.
MineOptions QuickOptions(std::vector<Text> seeds, std::vector<std::string> sources)
{
    MineOptions options;
    options.seeds = std::move(seeds);
    options.sources = std::move(sources);
    options.delaySeconds = 0;
    // A failing host is tried again at once, not after the second and more a real one is given.
    options.retryPauses = std::vector<double>{0.01, 0.02};
    return options;
}

// Everything one run reported.
struct Outcome {
    MineReport report;
    std::vector<MinedKeyword> found;
    // Every progress report in the order onProgress delivered it, so tests can check both the
    // whole sequence and the last one.
    std::vector<MineProgress> progress;
};

// Runs one engine to its end and collects into the outcome everything its callbacks deliver. The
// lambdas capture outcome by reference, and the engine is destroyed before outcome is returned.
Outcome RunEngine(const MineOptions& options)
{
    Outcome outcome;
    MineEngine engine(options);
    engine.onKeyword = [&](const MinedKeyword& keyword) { outcome.found.push_back(keyword); };
    engine.onProgress = [&](const MineProgress& progress) { outcome.progress.push_back(progress); };
    outcome.report = engine.Run();
    return outcome;
}

// Only the 360 host is silent. With two seeds at two sources, baidu's default answer "Q 1", "Q 2"
// gives four keywords, and then only the hanging request is left. Stop() from another thread must
// make Run() return within a second.
TEST(MineEngine, StopEndsARunWithinASecondWhileAHostHangs)
{
    EngineSite site(R"({"rules": [{"host": "sug.so.360.cn", "behaviour": "silent"}]})");
    ASSERT_TRUE(site.Running());
    MineEngine engine(QuickOptions({"a", "b"}, {"baidu", "so"}));
    std::vector<Text> found;
    // Written by the keyword callback and polled by the stopper thread, so it is atomic.
    std::atomic<bool> allIn{false};
    engine.onKeyword = [&](const MinedKeyword& keyword) {
        found.push_back(keyword.keyword);
        // Everything the answering host has is in; only the hanging one is left.
        if (found.size() == 4) allIn = true;
    };
    std::chrono::steady_clock::time_point stoppedAt{};
    std::thread stopper([&] {
        // The 60-second bound keeps the stopper from waiting forever if the four keywords never
        // arrive; it then stops anyway and the count checks fail.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!allIn && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The 200 ms pause after the fourth keyword lets Stop() arrive while only the silent
        // request is pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Taken just before Stop(), so the measured interval covers only how long Run() takes to
        // return once told.
        stoppedAt = std::chrono::steady_clock::now();
        engine.Stop();
    });
    const MineReport report = engine.Run();
    const auto returnedAt = std::chrono::steady_clock::now();
    // Joined before the checks, so stoppedAt has been written and is visible here.
    stopper.join();
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(1));
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.keywords, 4);
    // Order as delivered: both suggestions for seed a come before those for seed b.
    EXPECT_EQ(found, (std::vector<Text>{"a 1", "a 2", "b 1", "b 2"}));
}

// Stop() while a run makes a hundred thousand seeds and as many known keywords ready: at no
// moment may it wait for the preparation to end.
class MineEngineStopEarly : public testing::TestWithParam<int> {};

// Every host is silent, so no keyword can arrive. The parameter is the delay in milliseconds
// before Stop(); at 0 it may come before Run() has begun. A hundred thousand seeds and known
// keywords, five sources, many pages and letters make the preparation long, and Stop() must cut it
// short at any of these moments.
TEST_P(MineEngineStopEarly, EndsTheRunWithinASecondWhileManySeedsAreMadeReady)
{
    EngineSite site(R"({"rules": [{"behaviour": "silent"}]})");
    ASSERT_TRUE(site.Running());
    MineOptions options = QuickOptions({}, {"zhidao", "baidu", "so", "sogou", "bing"});
    options.pages = 76;
    options.letters = true;
    for (int i = 0; i < 100000; ++i) {
        options.seeds.push_back("seed " + std::to_string(i));
        options.known.push_back("known " + std::to_string(i));
    }
    MineEngine engine(options);
    std::chrono::steady_clock::time_point stoppedAt{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
        stoppedAt = std::chrono::steady_clock::now();
        engine.Stop();
    });
    const MineReport report = engine.Run();
    const auto returnedAt = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(1));
    EXPECT_TRUE(report.stopped);
    // Silent hosts answer nothing, so a stopped run reports zero keywords.
    EXPECT_EQ(report.keywords, 0);
}

// Test names are built from the delay, such as After0ms and After600ms.
INSTANTIATE_TEST_SUITE_P(Table, MineEngineStopEarly, testing::Values(0, 30, 150, 600),
                         [](const auto& info) { return "After" + std::to_string(info.param) + "ms"; });

// The keyword with its last " N" cut off: what the site's suggestions were made from.
Text ParentOf(const Text& keyword) { return keyword.substr(0, keyword.rfind(' ')); }

// The default site answers each query Q with "Q 1" and "Q 2", so the lineage fields can all be
// read back from the keyword text: the seed is the first word, the parent drops the last " N", and
// the depth counts the spaces.
TEST(MineEngine, EachKeywordNamesTheSeedTypedAndTheKeywordItCameFrom)
{
    EngineSite site;
    ASSERT_TRUE(site.Running());
    // The padded seed "  Wifi " must be reported trimmed, as the first word of its keywords.
    MineOptions options = QuickOptions({"  Wifi ", "b"}, {"baidu"});
    options.depth = 3;
    const Outcome outcome = RunEngine(options);
    // Two seeds times 2 + 4 + 8: each level doubles, because every keyword gets two suggestions at
    // the next level.
    ASSERT_EQ(outcome.found.size(), 2u * (2 + 4 + 8));
    for (const MinedKeyword& keyword : outcome.found) {
        SCOPED_TRACE(keyword.keyword);
        EXPECT_EQ(keyword.parent, ParentOf(keyword.keyword));
        EXPECT_EQ(keyword.seed, keyword.keyword.substr(0, keyword.keyword.find(' ')));
        // For example, "b 1" has depth 1 and "Wifi 2 1 2" has depth 3: one space per level.
        EXPECT_EQ(keyword.depth, std::count(keyword.keyword.begin(), keyword.keyword.end(), ' '));
        // "Q N" is the N-th suggestion for Q: its place feeds the heat of the analysis.
        EXPECT_EQ(keyword.rank, std::stoi(keyword.keyword.substr(keyword.keyword.rfind(' ') + 1)));
    }
    // Worked case: "Wifi 2 1 2" is the second suggestion for "Wifi 2 1", and it traces back to the
    // seed Wifi.
    const auto deep = std::find_if(outcome.found.begin(), outcome.found.end(),
                                   [](const MinedKeyword& k) { return k.keyword == "Wifi 2 1 2"; });
    ASSERT_NE(deep, outcome.found.end());
    EXPECT_EQ(deep->seed, "Wifi");
    EXPECT_EQ(deep->parent, "Wifi 2 1");
}

// One row of expected counts for a run of seeds a and b. The scenario JSON sets which host answers
// with what, and known lists keywords that must not be output.
struct CountCase {
    std::string name;
    std::string scenario;
    std::vector<std::string> sources;
    std::vector<Text> known;
    long keywords;
    long failed;
    long refused;
    long knownSkipped;
};

// Baidu always gives 2 seeds × 2 suggestions = 4 keywords. A 403 or 429 counts as one refusal for
// the host, not one per request, while a 404 counts as a failure for each of its two requests. In
// the last row "old" matches the known "OLD" after folding and is left out once, although both
// seeds find it.
const std::vector<CountCase> countCases = {
    {"ARefusalIsNoFailure", R"({"rules": [{"host": "sug.so.360.cn", "status": 403}]})", {"baidu", "so"}, {},
     4, 0, 1, 0},
    {"EachFailedRequestCountsOnce", R"({"rules": [{"host": "sug.so.360.cn", "status": 404}]})", {"baidu", "so"}, {},
     4, 2, 0, 0},
    {"RefusalsAndFailuresAreCountedApart",
     R"({"rules": [{"host": "sug.so.360.cn", "status": 429}, {"host": "api.bing.com", "status": 404}]})",
     {"baidu", "so", "bing"}, {}, 4, 2, 1, 0},
    {"AKnownKeywordFoundTwiceIsLeftOutOnce",
     R"({"rules": [{"host": "suggestion.baidu.com", "suggest_words": ["old", "new {q}"]}]})", {"baidu"},
     {"OLD", "never found"}, 2, 0, 0, 1},
};

class MineEngineCounts : public testing::TestWithParam<CountCase> {};

// The report and the final progress report must agree on failures and known skips. refusedHosts
// holds exactly one host when the row expects any refusal, and none otherwise.
TEST_P(MineEngineCounts, SayWhatHappenedInTheReportAndTheLastProgress)
{
    const CountCase& c = GetParam();
    EngineSite site(c.scenario);
    ASSERT_TRUE(site.Running());
    MineOptions options = QuickOptions({"a", "b"}, c.sources);
    options.known = c.known;
    const Outcome outcome = RunEngine(options);
    EXPECT_EQ(outcome.report.keywords, c.keywords);
    EXPECT_EQ(outcome.report.failed, c.failed);
    EXPECT_EQ(outcome.report.refused, c.refused);
    EXPECT_EQ(outcome.report.knownSkipped, c.knownSkipped);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back().failures, c.failed);
    EXPECT_EQ(outcome.progress.back().knownSkipped, c.knownSkipped);
    // Casting the bool gives 1 when refused is positive and 0 otherwise.
    EXPECT_EQ(outcome.progress.back().refusedHosts.size(), static_cast<std::size_t>(c.refused > 0));
}

INSTANTIATE_TEST_SUITE_P(Table, MineEngineCounts, testing::ValuesIn(countCases),
                         [](const auto& info) { return info.param.name; });

TEST(MineEngine, ProgressNamesTheLevelAndNeverGoesBack)
{
    // 360 refuses at once: its other requests leave the level's total, so the level still ends full.
    EngineSite site(R"({"rules": [{"host": "sug.so.360.cn", "status": 403}]})");
    ASSERT_TRUE(site.Running());
    // Three seeds at depth 2 give two levels, which the totals below check.
    MineOptions options = QuickOptions({"a", "b", "c"}, {"baidu", "so"});
    options.depth = 2;
    const Outcome outcome = RunEngine(options);
    ASSERT_FALSE(outcome.progress.empty());
    std::vector<long> levelTotals;
    for (std::size_t i = 0; i < outcome.progress.size(); ++i) {
        const MineProgress& now = outcome.progress[i];
        SCOPED_TRACE("progress " + std::to_string(i));
        EXPECT_LE(now.levelDone, now.levelTotal);
        // At every report the queued requests are exactly what is left of the level.
        EXPECT_EQ(now.requestsQueued, now.levelTotal - now.levelDone);
        // The first report has nothing before it to compare with.
        if (i == 0) continue;
        const MineProgress& before = outcome.progress[i - 1];
        EXPECT_GE(now.requestsDone, before.requestsDone);
        EXPECT_GE(now.level, before.level);
        if (now.level == before.level) {
            // done/total never shrinks: cross-multiplied, as the totals may differ.
            EXPECT_GE(now.levelDone * before.levelTotal, before.levelDone * now.levelTotal);
        } else {
            // A level gives way to the next only once all of its requests are done; its total is
            // kept for the check below.
            EXPECT_EQ(before.levelDone, before.levelTotal);
            levelTotals.push_back(before.levelTotal);
        }
    }
    // The last level is never followed by another, so its total comes from the final report.
    levelTotals.push_back(outcome.progress.back().levelTotal);
    EXPECT_EQ(outcome.progress.back().level, 2);
    EXPECT_EQ(outcome.progress.back().levelDone, outcome.progress.back().levelTotal);
    EXPECT_EQ(outcome.progress.back().requestsQueued, 0);
    // Level 1: three seeds at baidu, and the one refused 360 request; level 2: six at baidu only.
    EXPECT_EQ(levelTotals, (std::vector<long>{4, 6}));
    // Skipped: the two level-1 requests for 360 that were dropped after its refusal, plus the six
    // level-2 requests that were never sent to 360.
    EXPECT_EQ(outcome.report.skipped, 2 + 6);
}

// Six spellings that differ in case, width and surrounding whitespace, including tab and no-break
// space, plus a string built with length 5 so that its NUL byte stays in. Between them only one
// request may go out.
TEST(MineEngine, SeedsThatAreTheSameKeywordAreAskedOnce)
{
    EngineSite site;
    ASSERT_TRUE(site.Running());
    const std::string noBreakSpace = "\u00A0";
    const Outcome outcome = RunEngine(QuickOptions(
        {"Wifi", "wifi", "ＷＩＦＩ", " WIFI\t", noBreakSpace + "wifi" + noBreakSpace, std::string("wi\0fi", 5)},
        {"baidu"}));
    // Only the first seed is asked; none of the other five adds a request.
    EXPECT_EQ(site.Requests().size(), 1u);
    ASSERT_EQ(outcome.found.size(), 2u);
    // The spelling typed first names the findings, not a later variant.
    EXPECT_EQ(outcome.found[0].keyword, "Wifi 1");
    EXPECT_EQ(outcome.found[0].seed, "Wifi");
}

// Baidu answers every query with three keywords: one exactly MaxKeywordBytes long, one a byte
// longer, and "short". At depth 2 the first level's findings are asked again, so the same texts
// turn up more than once.
TEST(MineEngine, AKeywordOverTheCapIsCountedAndNeitherOutputNorAsked)
{
    const std::string atCap(MaxKeywordBytes, 'k');
    const std::string overCap(MaxKeywordBytes + 1, 'k');
    EngineSite site(R"({"rules": [{"host": "suggestion.baidu.com", "suggest_words": [")" + atCap + R"(", ")" +
                    overCap + R"(", "short"]}]})");
    ASSERT_TRUE(site.Running());
    // The second seed is 5 bytes over the cap, so it is dropped before any request.
    MineOptions options = QuickOptions({"a", std::string(MaxKeywordBytes + 5, 's')}, {"baidu"});
    options.depth = 2;
    const Outcome outcome = RunEngine(options);
    std::vector<Text> found;
    for (const MinedKeyword& keyword : outcome.found)
        found.push_back(keyword.keyword);
    // Only the keyword at the cap and "short" are output, each once, despite the repeat findings
    // at level 2.
    EXPECT_EQ(found, (std::vector<Text>{atCap, "short"}));
    // The overlong seed and the overlong finding, each counted once though found twice.
    EXPECT_EQ(outcome.report.droppedLong, 2);
    // Asked: "a", then "short" (and the keyword at the cap, where a URL may be that long).
    std::size_t shortAsked = 0;
    // Every query byte is escaped, so counting the escaped k in each request gives the length of
    // the k keyword it carries, which must not exceed the cap.
    for (const auto& request : site.Requests()) {
        std::size_t ks = 0;
        for (std::size_t at = request.query.find("%6B"); at != std::string::npos; at = request.query.find("%6B", at + 1))
            ++ks;
        EXPECT_LE(ks, MaxKeywordBytes);
        // A query carrying "short" counts as asking it; that may happen only once.
        if (request.query.find("%73%68%6F%72%74") != std::string::npos) ++shortAsked;
    }
    EXPECT_EQ(shortAsked, 1u);
}

// The 360 host answers 500 every time and is given up after three failures in a row. Baidu alone
// still gives two keywords for each of the six seeds, twelve in all.
TEST(MineEngine, AHostFailingThreeTimesInARowIsGivenUpAndTheOthersGoOn)
{
    EngineSite site(R"({"rules": [{"host": "sug.so.360.cn", "status": 500}]})");
    ASSERT_TRUE(site.Running());
    const Outcome outcome = RunEngine(QuickOptions({"a", "b", "c", "d", "e", "f"}, {"baidu", "so"}));
    EXPECT_EQ(outcome.report.keywords, 12);
    EXPECT_EQ(outcome.report.givenUpHosts, (std::vector<std::string>{"sug.so.360.cn"}));
    // Each entry records the host, the number of failures in a row and the last reason.
    EXPECT_EQ(outcome.report.givenUp, (std::vector<MineReport::GivenUp>{{"sug.so.360.cn", 3, "HTTP 500"}}));
    EXPECT_EQ(outcome.progress.back().givenUpHosts, outcome.report.givenUpHosts);
    // Its failure lines say it was given up, never that it refused.
    ASSERT_EQ(outcome.report.failures.size(), 3u);
    for (const std::string& line : outcome.report.failures)
        EXPECT_EQ(line.rfind("given up: ", 0), 0u) << line;
    EXPECT_EQ(outcome.report.refusedHosts, (std::vector<std::string>{"sug.so.360.cn"}));
    // The three failures that gave the host up count as its refusal, so nothing else failed.
    EXPECT_EQ(outcome.report.failed, 0);
    EXPECT_EQ(outcome.report.refused, 3);
    // Six seeds: three 360 requests were sent before it was given up, and the remaining three are
    // skipped.
    EXPECT_EQ(outcome.report.skipped, 3);
    // Skipped requests leave the level total, so the level still ends full.
    EXPECT_EQ(outcome.progress.back().levelDone, outcome.progress.back().levelTotal);
}

struct LargeCase {
    std::string name;
    long size;
};

class MineEngineLargeAnswer : public testing::TestWithParam<LargeCase> {};

// Baidu's body is padded to the given size. Anything over one mebibyte must be one failed request
// whose reason says "answer too large", with no keywords, rather than an empty answer.
TEST_P(MineEngineLargeAnswer, IsAFailedRequestNotAnEmptyOne)
{
    EngineSite site(R"({"rules": [{"host": "suggestion.baidu.com", "behaviour": "huge", "size": )" +
                    std::to_string(GetParam().size) + "}]}");
    ASSERT_TRUE(site.Running());
    const Outcome outcome = RunEngine(QuickOptions({"a"}, {"baidu"}));
    EXPECT_EQ(outcome.report.keywords, 0);
    EXPECT_EQ(outcome.report.failed, 1);
    ASSERT_EQ(outcome.report.failures.size(), 1u);
    EXPECT_NE(outcome.report.failures[0].find("answer too large"), std::string::npos) << outcome.report.failures[0];
}

// 1 << 20 is 1 048 576 bytes, so the first case is a single byte over the limit; 50 << 20 is 52
// 428 800 bytes.
INSTANTIATE_TEST_SUITE_P(Table, MineEngineLargeAnswer,
                         testing::Values(LargeCase{"JustOverOneMebibyte", (1L << 20) + 1},
                                         LargeCase{"FiftyMegabytes", 50L << 20}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace karvelo
