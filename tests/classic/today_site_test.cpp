// Whole harvests against today's site: its result blocks in GBK and UTF-8, its refusals, and pages
// that fail; what the lists, the word-list file, the requests and the end-of-run message become.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classic/harvest_run.h"
#include "page/result_page.h"
#include "tests/classic/harvest_fixture.h"

namespace karvelo {
namespace {

// A text as a JSON string's content: quotes, backslashes and control bytes escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// The word-list file after a run: the list without its last line break.
std::string FileOf(const Text& list) { return list.size() >= 2 ? list.substr(0, list.size() - 2) : list; }

// Every page is served in today's result markup, with no fault.
const std::string TodayPage = R"({"rules": [{"results": {"markup": "today"}}]})";

// One scenario on today's site and everything a run leaves behind.
struct SiteCase {
    const char* name;
    std::string scenario;
    Text pages;
    Text words;                       // the word list afterwards
    Text answers;                     // the answer list afterwards
    std::vector<int> offsets;         // the pn of every request, in order
    std::string message;              // a part of the end-of-run message; empty: none shown
    int refusedPage = 0;              // 0: none
    std::size_t failedPages = 0;
};

void PrintTo(const SiteCase& c, std::ostream* out) { *out << c.name; }

std::vector<SiteCase> SiteCases()
{
    // The body of a human-check page, which the rows below serve at pn 10.
    const std::string verification =
        "<html><head><title>百度安全验证</title></head><body><p>网络不给力，请稍后重试</p>"
        "<p>拖动左侧滑块使图片为正</p></body></html>";
    // Worked rows: a page with two titles and one answer gives an answer list of one line and one
    // empty line. A 500 that heals after one response is asked twice, so the offsets read {0, 0,
    // 10}. A 503 that never heals is asked three times, {0, 0, 0, 10}, and the run goes on to page
    // 2.
    return {
        {"TodaysMarkupInGbkListsEveryTitleWithItsOwnAnswer", TodayPage, "2", SiteList("k", "问题", 2),
         SiteList("k", "回答", 2), {0, 10}, "", 0, 0},
        {"TodaysMarkupInUtf8SaidInTheHeaderListsTheSame",
         R"({"rules": [{"results": {"markup": "today", "charset": "utf-8"}}]})", "2", SiteList("k", "问题", 2),
         SiteList("k", "回答", 2), {0, 10}, "", 0, 0},
        {"TodaysMarkupInUtf8SaidOnlyInTheMetaTagListsTheSame",
         R"({"rules": [{"results": {"markup": "today", "charset": "utf-8", "charset_in": "meta"}}]})", "1",
         SiteList("k", "问题", 1), SiteList("k", "回答", 1), {0}, "", 0, 0},
        {"AResultWithoutAnswerGetsAnEmptyAnswerLine",
         R"({"rules": [{"results": {"markup": "today", "titles": 2, "answers": 1}}]})", "1",
         SiteLines("k", "问题", 1, 2), SiteLines("k", "回答", 1, 1) + "\r\n", {0}, "", 0, 0},
        {"ARedirectToTheHumanCheckStopsTheRunWithoutFollowingIt",
         R"({"rules": [{"pn": 10, "status": 302, "headers": [["Location", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=x"]]}]})",
         "3", SiteList("k", "问题", 1), SiteList("k", "回答", 1), {0, 10}, "第2页被网站拒绝", 2, 0},
        {"AVerificationPageStopsTheRun", R"({"rules": [{"pn": 10, "body": ")" + verification + R"("}]})", "3",
         SiteList("k", "问题", 1), SiteList("k", "回答", 1), {0, 10}, "第2页被网站拒绝", 2, 0},
        {"Status403StopsTheRun", R"({"rules": [{"pn": 10, "status": 403, "body": "forbidden"}]})", "3",
         SiteList("k", "问题", 1), SiteList("k", "回答", 1), {0, 10}, "HTTP 403", 2, 0},
        {"Status429StopsTheRunAtTheFirstPage", R"({"rules": [{"pn": 0, "status": 429, "body": "slow down"}]})", "3", "",
         "", {0}, "第1页被网站拒绝（HTTP 429", 1, 0},
        {"AServerErrorThatHealsOnTheSecondTryIsNoFailure",
         R"({"rules": [{"pn": 0, "status": 500, "body": "busy", "times": 1}]})", "2", SiteList("k", "问题", 2),
         SiteList("k", "回答", 2), {0, 0, 10}, "", 0, 0},
        {"AServerThatAlwaysFailsIsTriedThriceThenTheRunGoesOn",
         R"({"rules": [{"pn": 0, "status": 503, "body": "down"}]})", "2", SiteLines("k", "问题", 11, 10),
         SiteLines("k", "回答", 11, 10), {0, 0, 0, 10}, "第1页未能获取（HTTP 503）", 0, 1},
    };
}

class TodaysSite : public HarvestRun, public testing::WithParamInterface<SiteCase> {};

TEST_P(TodaysSite, ListsWhatArrivedAndSaysWhatDidNot)
{
    const SiteCase& c = GetParam();
    // Two retry delays allow three tries per page, as the 503 row shows.
    limits.retryDelays = {0.05, 0.1};
    StartSite(c.scenario);
    Run("k", c.pages);

    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), c.words);
    EXPECT_EQ(surface.ReadControlText(Control::编辑框2), c.answers);
    EXPECT_EQ(PageOffsets(), c.offsets);
    // A refusal at page 1 leaves both lists empty, and then no file may exist.
    if (c.words.empty())
        EXPECT_FALSE(ReadWholeFile(WordListPath())) << "a run that listed nothing writes no file";
    else
        EXPECT_EQ(ReadWholeFile(WordListPath()), std::optional<std::string>(FileOf(c.words)));
    if (c.message.empty()) {
        EXPECT_TRUE(surface.messages.empty());
    } else {
        ASSERT_EQ(surface.messages.size(), 1u);
        // The message is converted to UTF-8 for the failure output so it can be read.
        EXPECT_NE(surface.messages[0].find(Gbk(c.message)), Text::npos) << testsupport::Utf8(surface.messages[0]);
    }
    const HarvestReport& report = TheHarvestReport();
    // refusedPage is empty when nothing was refused, and that is compared as 0.
    EXPECT_EQ(report.refusedPage ? report.refusedPage->page : 0, c.refusedPage);
    EXPECT_EQ(report.failedPages.size(), c.failedPages);
    // The human-check redirect points at another host, so any request to it would show up here.
    for (const LoggedRequest& request : site->Requests())
        EXPECT_EQ(request.host, "zhidao.baidu.com") << "the human check is never fetched";
}

INSTANTIATE_TEST_SUITE_P(Table, TodaysSite, testing::ValuesIn(SiteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HarvestRun, TodaysBlocksDecodeEntitiesDropTagsAndControlsAndSkipAdvertisements)
{
    // The page holds an advertisement block (ec-oad), a title full of entities and control bytes,
    // and a title split by <em>. Their answer lines are answer text and an explain line.
    const std::string page =
        R"(<dl class="dl ec-oad"><dt class="dt"><a class="ti" href="#">广告</a></dt><dd class="dd answer">买</dd></dl>)"
        R"(<dl class="dl"><dt class="dt mb-3 line"><a target="_blank" class='title ti' href="x">A&amp;B &quot;q&quot; &lt;b&gt; &#20320;&#x597D;)"
        "\x1b]0;x\x07</a></dt>"
        R"(<dd class="dd answer" id="a1"><i class="i-answer-text">答：</i>x <b>y</b>&nbsp;z</dd></dl>)"
        R"(<dl class="dl"><dt class="dt mb-4 line"><a data-log="x" class="ti" href="y">视频<em>标题</em></a></dt>)"
        R"(<dd class="dd explain f-light">2020</dd></dl>)";
    // The JSON body is the page passed through Escaped. The header says UTF-8, so the run must
    // convert the text to GBK.
    StartSite(R"({"rules": [{"headers": [["Content-Type", "text/html; charset=utf-8"]], "body_utf8": ")" +
              Escaped(page) + R"("}]})");
    Run("k", "1");

    // Entities decode, the control bytes vanish and leave ]0;x, tags drop out, and the
    // advertisement adds nothing.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), Gbk("A&B \"q\" <b> 你好]0;x\r\n视频标题\r\n"));
    // The answer loses its label and its tags, &nbsp; turns into a space, and the block with only
    // an explain line gives an empty answer line.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框2), Gbk("x y z\r\n\r\n"));
}

TEST_F(HarvestRun, AKeywordTooLongForTheRequestCountsAsAFailedPage)
{
    StartSite();
    // 700 bytes become 2,100 once every byte is escaped, too long for the request, so nothing is
    // sent.
    Run(Text(700, 'a'), "1");

    EXPECT_TRUE(site->Requests().empty());
    ASSERT_EQ(surface.messages.size(), 1u);
    EXPECT_NE(surface.messages[0].find(Gbk("第1页未能获取")), Text::npos);
    // The page counts as failed, not as refused.
    EXPECT_EQ(TheHarvestReport().failedPages.size(), 1u);
}

TEST_F(HarvestRun, APageThatTricklesIsGivenUpAtTheFloorSpeedAndCountsAsFailed)
{
    // A byte every second never lets the stall watch fire; the floor speed does.
    limits.lowSpeedSeconds = 2;
    // With lowSpeedSeconds at 2 the trickling page is given up soon, and the short retry delays
    // keep its three tries quick.
    limits.retryDelays = {0.05, 0.1};
    StartSite(R"({"rules": [{"pn": 0, "body": "st:0\">late</a>", "behaviour": "trickle", "interval": 1.0}]})");
    Run("k", "2");

    // Nothing from the trickling page is listed, only page 2's items 11 to 20.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), SiteLines("k", "问题", 11, 10));
    EXPECT_EQ(TheHarvestReport().failedPages.size(), 1u);
}

}  // namespace
}  // namespace karvelo

namespace karvelo {
namespace {

TEST_F(HarvestRun, NoPageListsMoreThanAThousandItems)
{
    // One page serves 1200 titles and 1200 answers, above the per-page cap.
    StartSite(R"({"rules": [{"results": {"titles": 1200, "answers": 1200}}]})");
    Run("k", "1");

    // The list stops at item 1000, and the report counts the same 1000.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), SiteLines("k", "问题", 1, 1000));
    EXPECT_EQ(TheHarvestReport().keywords, 1000);
}

}  // namespace
}  // namespace karvelo
