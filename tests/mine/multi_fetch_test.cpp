// The mining fetcher against the loopback site: slow answers are cut, redirects to a human
// check are left alone, passing failures are retried.
#include "platform/net/multi_fetch.h"

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;
using testsupport::TempFolder;

// The suggestion address most tests ask for; once Start has set up the proxy it is answered by the
// loopback site under the scenario's rules.
const std::string BaiduUrl = "http://suggestion.baidu.com/su?wd=%61&p=3&cb=window.baidu.sug";

// Runs the fetcher until it has nothing left; what ended, in order.
std::vector<FetchResult> Drain(MultiFetch& fetch)
{
    std::vector<FetchResult> all;
    // The 60-second bound keeps a fetcher that never goes idle from hanging the test; the
    // assertions then fail on whatever was collected.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fetch.Idle() && std::chrono::steady_clock::now() < giveUp)
        for (FetchResult& result : fetch.Step(100))
            all.push_back(std::move(result));
    return all;
}

class MultiFetchTest : public testing::Test {
protected:
    // Starts the loopback site with a JSON scenario of rules and only then builds the proxy, which
    // is given the running site.
    void Start(const std::string& scenario)
    {
        site.emplace(scenario);
        ASSERT_TRUE(site->Running());
        proxy.emplace(*site);
    }

    // Declared before xdg because members are built in declaration order and xdg reads
    // data.Path(); XDG_DATA_HOME then points at a fresh temporary folder for each test.
    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
    // Both optional so each test chooses its scenario in Start; proxy, declared after site, is
    // destroyed before it.
    std::optional<SiteServer> site;
    std::optional<ScopedSiteProxy> proxy;
};

struct SlowCase {
    std::string name;
    std::string behaviour;  // of the site
    double interval;
    FetchLimits limits;
};

// Limits for the slow cases: only the floor-speed window and the overall deadline vary, and
// retryDelays is emptied so a cut request ends at once instead of being retried.
FetchLimits Limits(long lowSpeedSeconds, long deadlineSeconds)
{
    FetchLimits limits;
    limits.lowSpeedSeconds = lowSpeedSeconds;
    limits.deadlineSeconds = deadlineSeconds;
    limits.retryDelays = {};
    return limits;
}

// In each row one limit is 2 seconds and the other 60, so the cut has to come from the rule that
// row names; the silent row sends one byte and then nothing, which the 2-second floor-speed window
// cuts.
const std::vector<SlowCase> slowCases = {
    // A byte every half second is below 100 bytes a second.
    {"TooSlowForTheFloorSpeed", "trickle", 0.5, Limits(2, 60)},
    // 200 bytes a second keeps above the floor, but the page does not arrive by the deadline.
    {"PastTheDeadline", "trickle", 0.005, Limits(60, 2)},
    {"SilentAfterTheHeaders", "one_byte_then_silent", 0, Limits(2, 60)},
};

class MultiFetchSlow : public MultiFetchTest, public testing::WithParamInterface<SlowCase> {};

TEST_P(MultiFetchSlow, IsCutAndCountsAsFailed)
{
    const SlowCase& c = GetParam();
    // std::to_string writes six decimals, so 0.005 becomes 0.005000 and 0 becomes 0.000000, both
    // valid JSON numbers in the scenario.
    Start(R"({"rules": [{"path": "/search", "behaviour": ")" + c.behaviour + R"(", "interval": )" +
          std::to_string(c.interval) + "}]}");
    MultiFetch fetch(0, c.limits);
    fetch.Add(7, "http://zhidao.baidu.com/search?word=%61&lm=0&rn=10&sort=0&ie=gbk&pn=0");
    const auto start = std::chrono::steady_clock::now();
    const std::vector<FetchResult> results = Drain(fetch);
    // Every case has a 2-second limit, so 6 seconds leaves room for start-up and scheduling yet
    // catches a request that ran on to its 60-second limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    ASSERT_EQ(results.size(), 1u);
    // Tag 7 checks that the result carries back the tag given to Add.
    EXPECT_EQ(results[0].tag, 7u);
    EXPECT_FALSE(results[0].answered);
    EXPECT_FALSE(results[0].error.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MultiFetchSlow, testing::ValuesIn(slowCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MultiFetchTest, ARedirectToTheHumanCheckIsNotFollowed)
{
    Start(R"({"rules": [{"host": "suggestion.baidu.com", "status": 302,
        "headers": [["Location", "http://check.example/captcha?x=1"]]}]})");
    MultiFetch fetch(0);
    std::vector<std::string> asked;
    // The callback sees each redirect target before it is followed; returning true stops there,
    // the result keeps the 302 and the target, and the site logs only the first request.
    fetch.stopRedirect = [&](const std::string& url) {
        asked.push_back(url);
        return url.find("captcha") != std::string::npos;
    };
    fetch.Add(1, BaiduUrl);
    const std::vector<FetchResult> results = Drain(fetch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].stoppedRedirect, "http://check.example/captcha?x=1");
    EXPECT_EQ(results[0].status, 302);
    EXPECT_EQ(asked, std::vector<std::string>{"http://check.example/captcha?x=1"});
    EXPECT_EQ(site->Requests().size(), 1u);
}

TEST_F(MultiFetchTest, AnOrdinaryRedirectIsFollowed)
{
    Start(R"({"rules": [{"host": "suggestion.baidu.com", "status": 302,
        "headers": [["Location", "http://sug.so.360.cn/suggest?word=%61"]]}]})");
    MultiFetch fetch(0);
    // Declining to stop any redirect makes the fetcher go on to the second host; the site sees
    // both requests, yet the result reports the address given to Add, not the one it was sent on
    // to.
    fetch.stopRedirect = [](const std::string&) { return false; };
    fetch.Add(1, BaiduUrl);
    const std::vector<FetchResult> results = Drain(fetch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].answered);
    EXPECT_EQ(results[0].status, 200);
    EXPECT_EQ(results[0].url, BaiduUrl);
    EXPECT_EQ(site->Requests().size(), 2u);
}

TEST_F(MultiFetchTest, AServerErrorIsTriedTwiceMoreAfterAPauseThatGrows)
{
    Start(R"({"rules": [{"host": "suggestion.baidu.com", "status": 502}]})");
    FetchLimits limits;
    // Two delays mean two retries: three attempts in all, with the last failure's status and error
    // reported.
    limits.retryDelays = {0.3, 0.6};
    MultiFetch fetch(0, limits);
    fetch.Add(1, BaiduUrl);
    const std::vector<FetchResult> results = Drain(fetch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].attempts, 3);
    EXPECT_EQ(results[0].error, "HTTP 502");
    EXPECT_EQ(results[0].status, 502);
    std::vector<double> times;
    // value_or("") turns a missing log into zero lines, so the size assertion fails instead of a
    // parse throwing; each log line is one JSON object whose time marks when the site got the
    // request.
    std::stringstream log(testsupport::ReadWholeFile(site->LogPath()).value_or(""));
    std::string line;
    while (std::getline(log, line))
        times.push_back(nlohmann::json::parse(line)["time"].get<double>());
    ASSERT_EQ(times.size(), 3u);
    // 0.3 s and 0.6 s, give or take the spread.
    EXPECT_GE(times[1] - times[0], 0.25);
    EXPECT_GE(times[2] - times[1], 0.5);
}

TEST_F(MultiFetchTest, AnUnfetchableUrlEndsWithoutBeingSent)
{
    Start("");
    MultiFetch fetch(0);
    // A 3000-character query and an ftp scheme are both ended before sending, yet each still
    // yields a failed result, so no tag is lost.
    fetch.Add(1, "http://suggestion.baidu.com/su?wd=" + std::string(3000, 'a'));
    fetch.Add(2, "ftp://suggestion.baidu.com/su");
    const std::vector<FetchResult> results = Drain(fetch);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].answered);
    EXPECT_FALSE(results[1].answered);
    EXPECT_TRUE(site->Requests().empty());
}

// Short limits: a silent answer is given up after a second, one retry, three failures a host.
FetchLimits HostileLimits()
{
    FetchLimits limits;
    limits.stallSeconds = 1;
    limits.lowSpeedSeconds = 1;
    limits.retryDelays = {0.05};
    limits.hostFailureLimit = 3;
    limits.requestSeconds = 60;
    return limits;
}

struct HostileCase {
    std::string name;
    std::string rule;  // what the bad host does with every request
    std::string error;
};

const std::vector<HostileCase> hostileCases = {
    {"AcceptsAndNeverAnswers", R"("behaviour": "silent")", "Timeout was reached"},
    {"AnswersServerErrorToEverything", R"("status": 500)", "HTTP 500"},
};

class MultiFetchHostile : public MultiFetchTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(MultiFetchHostile, AHostThatFailsThreeRequestsInARowIsGivenUpWhileOthersGoOn)
{
    Start(R"({"rules": [{"host": "suggestion.baidu.com", )" + GetParam().rule + "}]}");
    MultiFetch fetch(0, HostileLimits());
    // Tags 0 to 4 go to the bad host and 100 to 104 to the good one, added alternately, so the tag
    // alone tells which host a result came from.
    for (std::uint64_t i = 0; i < 5; ++i) {
        fetch.Add(i, BaiduUrl + "&n=" + std::to_string(i));
        fetch.Add(100 + i, "http://sug.so.360.cn/suggest?word=" + std::to_string(i));
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<FetchResult> bad, good;
    std::chrono::steady_clock::duration goodDone{};
    while (!fetch.Idle() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        for (FetchResult& result : fetch.Step(100)) {
            // Keeps the time of the latest good result, which is when the good host finished its
            // five.
            if (result.tag >= 100) goodDone = std::chrono::steady_clock::now() - start;
            (result.tag >= 100 ? good : bad).push_back(std::move(result));
        }

    ASSERT_EQ(good.size(), 5u);
    for (const FetchResult& result : good)
        EXPECT_EQ(result.status, 200);
    // The good host never waited for the bad one.
    EXPECT_LT(goodDone, std::chrono::seconds(2));
    // Worked count: each bad request fails twice, its one retry included, so after tags 0, 1 and 2
    // the host has three failures in a row and is given up, and tags 3 and 4 are never sent.
    ASSERT_EQ(bad.size(), 3u);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(bad[i].tag, i);
        EXPECT_EQ(bad[i].attempts, 2) << "tried once more before it counted";
        EXPECT_EQ(bad[i].error, GetParam().error);
        EXPECT_EQ(bad[i].hostGivenUp, "3 failed requests in a row");
    }
    EXPECT_EQ(fetch.GivenUpHosts(), std::vector<std::string>{"suggestion.baidu.com"});
    // The rest were never sent, and wait for the caller to drop them.
    EXPECT_EQ(fetch.DropHost("suggestion.baidu.com"), (std::vector<std::uint64_t>{3, 4}));
    // Six bad requests (three tags, two attempts each) and five good ones.
    EXPECT_EQ(site->Requests().size(), 5u + 6u);
}

INSTANTIATE_TEST_SUITE_P(Table, MultiFetchHostile, testing::ValuesIn(hostileCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MultiFetchTest, AnAnswerBetweenFailuresKeepsTheHostAndReportsEveryFailure)
{
    // Requests 1, 2, 4 and 5 fail; the third answers, so there are never three in a row.
    Start(R"({"rules": [{"host": "suggestion.baidu.com", "q": "2", "status": 200},
                        {"host": "suggestion.baidu.com", "status": 503}]})");
    // With no retries each request fails or answers once, so the run of failures goes 1, 2, then
    // the answer resets it, then 1, 2, and never reaches the limit of 3.
    FetchLimits limits = HostileLimits();
    limits.retryDelays = {};
    MultiFetch fetch(0, limits);
    for (std::uint64_t i = 0; i < 5; ++i)
        fetch.Add(i, "http://suggestion.baidu.com/su?wd=" + std::to_string(i) + "&p=3&cb=window.baidu.sug");
    const std::vector<FetchResult> results = Drain(fetch);

    ASSERT_EQ(results.size(), 5u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].tag, i) << "in the order they ended";
        EXPECT_EQ(results[i].status, i == 2 ? 200 : 503);
        EXPECT_EQ(results[i].hostGivenUp, "");
    }
    EXPECT_TRUE(fetch.GivenUpHosts().empty());
}

TEST_F(MultiFetchTest, ARequestEndsAtItsDeadlineRetriesIncluded)
{
    Start(R"({"rules": [{"host": "suggestion.baidu.com", "behaviour": "silent"}]})");
    FetchLimits limits = HostileLimits();
    // Stall and floor-speed windows are raised to 30 seconds so only the 2-second request limit
    // can end the silent request; the three retries have to fit inside that limit rather than
    // restart it, hence an end between 1.9 and 3.5 seconds.
    limits.stallSeconds = 30;
    limits.lowSpeedSeconds = 30;
    limits.requestSeconds = 2;
    limits.retryDelays = {0.1, 0.1, 0.1};
    MultiFetch fetch(0, limits);
    fetch.Add(1, BaiduUrl);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<FetchResult> results = Drain(fetch);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].answered);
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
}

struct CapCase {
    std::string name;
    std::size_t served;
    bool answered;
};

// The cap set below is 1 << 20 = 1,048,576 bytes: a body of exactly that size is read, 1,048,577
// bytes is not, and 50 << 20 is 52,428,800 bytes.
const std::vector<CapCase> capCases = {
    {"AnswerOfExactlyTheCapIsRead", std::size_t{1} << 20, true},
    {"OneByteMoreIsTooLarge", (std::size_t{1} << 20) + 1, false},
    {"FiftyMegabytesAreNotReadPastTheCap", std::size_t{50} << 20, false},
};

class MultiFetchCap : public MultiFetchTest, public testing::WithParamInterface<CapCase> {};

TEST_P(MultiFetchCap, AnAnswerOverTheCapIsAFailedRequest)
{
    Start(R"({"rules": [{"host": "suggestion.baidu.com", "behaviour": "huge", "size": )" +
          std::to_string(GetParam().served) + "}]}");
    FetchLimits limits;
    limits.bodyCap = std::size_t{1} << 20;
    MultiFetch fetch(0, limits);
    fetch.Add(1, BaiduUrl);
    const std::vector<FetchResult> results = Drain(fetch);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].answered, GetParam().answered);
    EXPECT_EQ(results[0].error, GetParam().answered ? "" : "answer too large");
    EXPECT_EQ(results[0].attempts, 1) << "a too large answer would only be too large again";
    // Even a refused body is never kept past the cap, so the fetcher stops reading at the limit
    // rather than holding the whole answer.
    EXPECT_LE(results[0].body.size(), limits.bodyCap);
}

INSTANTIATE_TEST_SUITE_P(Table, MultiFetchCap, testing::ValuesIn(capCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace karvelo
