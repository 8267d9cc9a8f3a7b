// Whole harvests against the loopback site: the page loop, the wire, the lists, the file and the cookies.
#include "classic/harvest_run.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/classic/harvest_fixture.h"
#include "surface/headless_surface.h"
#include "classic/search_request.h"
#include "classic/word_list.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_client.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

// Canvas text that 画板1 ends on when a run stops at the page cap; the PageCount table checks for it
// through capReached.
const Text OutOfRange = Gbk("采集数量超出范围");
// Text that 画板2 ends on after the cookie clearing; the ASCII prefix and the GBK bytes join into
// one GBK text, the form the canvas holds.
const Text CookiesCleared = "Cookie" + Gbk("清除完毕");

// One way the input checks refuse a press: the keyword and page-count texts entered, and the one
// message that must appear.
struct CheckCase {
    const char* name;
    Text keyword;
    Text pages;
    Text message;
};

// gtest prints a parameter through this overload, so a failure names the case instead of dumping
// the struct with its GBK bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

// The second row shows the keyword is checked before the page count: with both empty, only the
// keyword message appears.
const std::vector<CheckCase> checkCases = {
    {"EmptyKeywordIsRefusedWhateverThePageCount", "", "5", Gbk("请输入关键字")},
    {"EmptyKeywordIsRefusedBeforeAnEmptyPageCount", "", "", Gbk("请输入关键字")},
    {"EmptyPageCountIsRefused", "a", "", Gbk("页数不能为空")},
};

class Checks : public HarvestRun, public testing::WithParamInterface<CheckCase> {};

TEST_P(Checks, ShowTheMessageAndChangeNothingElse)
{
    StartSite();
    // Old list texts and an advanced state are set first, so the expectations below can tell what
    // a refused press leaves alone.
    surface.SetControlText(Control::编辑框1, "old words\r\n");
    surface.SetControlText(Control::编辑框2, "old answers\r\n");
    // 30 and 4 differ from the values a run starts from (offset 0, page index 1), so the check can
    // show that the offset is reset and the page index kept.
    TheHarvestState().resultOffset = 30;
    TheHarvestState().pageIndex = 4;
    Run(GetParam().keyword, GetParam().pages);
    EXPECT_EQ(surface.messages, std::vector<Text>{GetParam().message});
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), "old words\r\n");
    EXPECT_EQ(surface.ReadControlText(Control::编辑框2), "old answers\r\n");
    // No canvas write means neither the progress text nor the cookie clearing ran.
    EXPECT_TRUE(surface.canvasWrites.empty());
    EXPECT_EQ(TheHarvestState().resultOffset, 0) << "the offset is reset on every press";
    EXPECT_EQ(TheHarvestState().pageIndex, 4);
    // The refusal comes before any request reaches the loopback site.
    EXPECT_TRUE(site->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Checks, testing::ValuesIn(checkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One page-count text and what the run must leave: the pages fetched, the page index after,
// whether the cap message shows and whether the cookies were cleared.
struct PageCountCase {
    const char* name;
    Text pages;
    int fetched;
    int pageIndexAfter;
    bool capReached;
    bool cookiesCleared;
};

void PrintTo(const PageCountCase& c, std::ostream* out) { *out << c.name; }

// Worked rows: pageIndexAfter is 1 plus the pages fetched, except at the cap, where 76 fetches
// leave it at 76. 4294967301 is 2^32 + 5, so its low 32 bits give 5. -4294967295 is 1 modulo 2^32,
// so it fetches one page. "5.7" fetches 5 yet never clears, since clearing needs the page index to
// equal the count.
const std::vector<PageCountCase> pageCountCases = {
    {"FiveFetchesFivePagesAndClearsOnTheFifth", "5", 5, 6, false, true},
    {"FractionIsDroppedButNeverMatchesAPage", "5.7", 5, 6, false, false},
    {"ZeroFetchesNothing", "0", 0, 1, false, false},
    {"NegativeFetchesNothing", "-3", 0, 1, false, false},
    {"TextThatIsNoNumberFetchesNothing", "abc", 0, 1, false, false},
    {"HundredStopsAtTheCapWithoutClearing", "100", 76, 76, true, false},
    {"SeventySixClearsOnTheLastPageThenHitsTheCap", "76", 76, 76, true, true},
    {"OnlyTheLow32BitsOfTheCountAreKept", "4294967301", 5, 6, false, false},
    {"NegativeCountWhoseLow32BitsAreOneFetchesOnePage", "-4294967295", 1, 2, false, false},
    {"NumberBeyond64BitsFetchesNothing", "1e30", 0, 1, false, false},
};

class PageCount : public HarvestRun, public testing::WithParamInterface<PageCountCase> {};

TEST_P(PageCount, DecidesHowManyPagesAreFetched)
{
    const PageCountCase& c = GetParam();
    StartSite();
    surface.SetControlText(Control::编辑框1, "old\r\n");
    surface.SetControlText(Control::编辑框2, "old\r\n");
    Run("k", c.pages);

    std::vector<int> expectedOffsets;
    // Page n asks for result offset n*10, so three fetched pages expect {0, 10, 20}.
    for (int page = 0; page < c.fetched; ++page)
        expectedOffsets.push_back(page * 10);
    EXPECT_EQ(PageOffsets(), expectedOffsets);
    EXPECT_EQ(TheHarvestState().pageIndex, c.pageIndexAfter);
    // Each page holds ten results: five pages leave the offset at 50, and no page leaves it at 0.
    EXPECT_EQ(TheHarvestState().resultOffset, 10 * c.fetched);
    // Both lists hold exactly what the site served for the fetched pages, in place of the "old"
    // text set above.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), SiteList("k", "问题", c.fetched));
    EXPECT_EQ(surface.ReadControlText(Control::编辑框2), SiteList("k", "回答", c.fetched));
    // Only a run cut by the cap shows OutOfRange; a run that ends on its own count shows something
    // else on 画板1.
    EXPECT_EQ(surface.CanvasText(Control::画板1) == OutOfRange, c.capReached);
    // The clearing writes 画板2 once per item of the page it runs on, and that page has ten items,
    // so the count is ten writes or none.
    EXPECT_EQ(CanvasWrites(Control::画板2), c.cookiesCleared ? 10 : 0);
    // Not even a count of zero or a text that is no number brings up a message.
    EXPECT_TRUE(surface.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PageCount, testing::ValuesIn(pageCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HarvestRun, ThreePagesOnTheWireInTheListsTheFileAndTheCookieStore)
{
    StartSite();
    const Text keyword = Gbk("手机");
    // The keyword is GBK bytes, so the URL below carries them percent-encoded byte by byte.
    Run(keyword, "3");

    const std::vector<LoggedRequest> requests = site->Requests();
    // ASSERT rather than EXPECT, so the loop and the use of requests[1] below stay in range.
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t page = 0; page < requests.size(); ++page) {
        const LoggedRequest& request = requests[page];
        const std::string pn = std::to_string(page * 10);
        // The request line carries the absolute URL, the form used for a request through a proxy,
        // which is how the loopback site receives it; pn is the page's offset in decimal.
        EXPECT_EQ(request.requestLine, "GET http://zhidao.baidu.com/search?word=%CA%D6%BB%FA&lm=0&rn=10&sort=0&ie=gbk&pn=" + pn + " HTTP/1.0");
        EXPECT_EQ(request.host, "zhidao.baidu.com");
        EXPECT_EQ(request.Header("User-Agent"), std::optional<std::string>(UserAgent));
        EXPECT_EQ(request.Header("Accept"), std::optional<std::string>("*/*"));
        EXPECT_FALSE(request.Header("Referer"));
    }
    EXPECT_FALSE(requests[0].cookie) << "the store starts empty";
    // The first response set both cookies, so the second request must carry the domain cookie and
    // the host-only one together.
    ASSERT_TRUE(requests[1].cookie);
    EXPECT_NE(requests[1].cookie->find("BAIDUID=site-domain"), std::string::npos);
    EXPECT_NE(requests[1].cookie->find("ZDHOST=host-only"), std::string::npos);

    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), SiteList(keyword, "问题", 3));
    EXPECT_EQ(surface.ReadControlText(Control::编辑框2), SiteList(keyword, "回答", 3));
    const Text words = SiteList(keyword, "问题", 3);
    EXPECT_EQ(ReadWholeFile(WordListPath()), std::optional<std::string>(words.substr(0, words.size() - 2)));
    // 30 words come from three pages of ten.
    EXPECT_EQ(surface.CanvasText(Control::画板1), Gbk("已挖掘30个词"));
    EXPECT_EQ(surface.CanvasText(Control::画板2), CookiesCleared);
    EXPECT_EQ(CanvasWrites(Control::画板2), 10) << "cleared after every item of the last page only";
    // The page index starts at 1 and gains one per page: 1 + 3 = 4.
    EXPECT_EQ(TheHarvestState().pageIndex, 4);
    EXPECT_EQ(TheHarvestState().resultOffset, 30);

    // The domain cookie is expired; the host-only cookie of the search host is another host's.
    Text cookies;
    EXPECT_FALSE(ReadCookieString("http://www.zhidao.baidu.com", 7500, cookies)) << cookies;
    // The search host itself gets only the host-only cookie, because the domain cookie has
    // expired.
    ASSERT_TRUE(ReadCookieString("http://zhidao.baidu.com", 7500, cookies));
    EXPECT_EQ(cookies, "ZDHOST=host-only");
    // The store file on disk drops the expired cookie and keeps the live one as name, tab, value.
    const std::optional<std::string> file = ReadWholeFile(CookieStorePath());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("BAIDUID"), std::string::npos);
    EXPECT_NE(file->find("ZDHOST\thost-only"), std::string::npos);

    // As after a restart: the next run loads the store file and sends what it kept.
    ResetCookieStoreForTesting();
    // 编辑框3 holds the keyword and 编辑框4 the page count; RunHarvest reads both from these controls.
    surface.SetControlText(Control::编辑框3, "x");
    surface.SetControlText(Control::编辑框4, "1");
    RunHarvest();
    const std::vector<LoggedRequest> again = site->Requests();
    // The site's log keeps both runs: three requests, then one.
    ASSERT_EQ(again.size(), 4u);
    // The only cookie sent is the one that survived in the file.
    EXPECT_EQ(again[3].cookie, std::optional<std::string>("ZDHOST=host-only"));
}

TEST_F(HarvestRun, ANestedStartWhileARunWaitsOnTheWindowDoesNothing)
{
    StartSite();
    // The queued action runs while the first run lets the window handle input, so this nested
    // start happens mid-run.
    surface.QueueAction([] { RunHarvest(); });
    Run("ab", "2");
    // Only the outer run's two pages are fetched and the state shows one run, so the nested start
    // changed nothing.
    EXPECT_EQ(PageOffsets(), (std::vector<int>{0, 10}));
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), SiteList("ab", "问题", 2));
    EXPECT_EQ(TheHarvestState().resultOffset, 20);
    EXPECT_EQ(TheHarvestState().pageIndex, 3);
}

TEST_F(HarvestRun, AKeywordChangedDuringARunCountsFromTheNextPageOn)
{
    StartSite();
    // Emptying 编辑框3 while the first page is under way shows the keyword is read again for each
    // page.
    surface.QueueAction([this] { surface.SetControlText(Control::编辑框3, ""); });
    Run("ab", "2");
    const std::vector<LoggedRequest> requests = site->Requests();
    ASSERT_EQ(requests.size(), 2u);
    // %61%62 is "ab" with every byte escaped, as the search encoding does it.
    EXPECT_NE(requests[0].target.find("word=%61%62&lm=0"), std::string::npos);
    // The second page asks with an empty word, taken from the changed box.
    EXPECT_NE(requests[1].target.find("word=&lm=0"), std::string::npos);
}

TEST_F(HarvestRun, ClosingTheWindowStopsThePageLoopBeforeTheNextFetch)
{
    StartSite();
    // Closing is flagged at the first input pump, before any fetch.
    surface.QueueAction([this] { surface.closing = true; });
    Run("ab", "3");
    EXPECT_TRUE(site->Requests().empty());
    // The surface counts no touch of the window after the close flag.
    EXPECT_EQ(surface.touchesAfterClose, 0);
    EXPECT_TRUE(surface.canvasWrites.empty());
}

TEST_F(HarvestRun, ClosingTheWindowDuringTheCookieClearingStopsTheItemLoop)
{
    StartSite();
    // The first progress write comes just before the cookie clearing, which lets the window handle input.
    surface.onCanvasWrite = [this](Control, const Text&) {
        surface.QueueAction([this] { surface.closing = true; });
        surface.onCanvasWrite = nullptr;
    };
    Run("ab", "1");
    EXPECT_EQ(surface.touchesAfterClose, 0);
    // Only the first item of the single page reached the list before the item loop stopped.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), "ab" + Gbk("问题") + "1\r\n");
    // The clearing stopped before its first write to 画板2.
    EXPECT_EQ(CanvasWrites(Control::画板2), 0);
}

TEST_F(HarvestRun, AnUnreachableSiteGivesEmptyPagesTheLoopGoesOnAndTheEndSaysSo)
{
    // http_proxy points at a port with nothing listening, so every connection is refused; the
    // short retry delays keep the test quick.
    ScopedEnv unreachable("http_proxy", "http://127.0.0.1:" + std::to_string(ClosedPort()));
    limits.retryDelays = {0.05, 0.1};
    // An earlier page text is planted to show that a failed fetch leaves an empty page text
    // instead of the old one.
    TheHarvestState().pageText = "text of an earlier page";
    Run("ab", "2");
    // The loop still advances as if both pages had come: page index 1 + 2 and offset 2 × 10.
    EXPECT_EQ(TheHarvestState().pageIndex, 3);
    EXPECT_EQ(TheHarvestState().resultOffset, 20);
    EXPECT_EQ(TheHarvestState().pageText, "") << "never the text of the page before";
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), "");
    EXPECT_TRUE(surface.canvasWrites.empty());
    // A run that fetched nothing never looks like success.
    ASSERT_EQ(surface.messages.size(), 1u);
    // One message names both failed pages.
    EXPECT_NE(surface.messages[0].find(Gbk("第1页未能获取")), Text::npos);
    EXPECT_NE(surface.messages[0].find(Gbk("第2页未能获取")), Text::npos);
    // The report agrees: two failed pages and none fetched.
    EXPECT_EQ(TheHarvestReport().failedPages.size(), 2u);
    EXPECT_EQ(TheHarvestReport().pagesFetched, 0);
}

// One fault on the first page: the site scenario as JSON, what that page adds to the word list,
// and whether the end message must name it.
struct FaultCase {
    const char* name;
    std::string scenario;
    Text firstPage;
    bool firstPageFails = true;  // the end of the run says the first page could not be fetched
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// In each, the first page goes wrong and the second is served as usual.
std::vector<FaultCase> FaultCases()
{
    // Worked rows: in the NUL case the space at byte 13 becomes NUL, so the text ends right after
    // the first </a> and only t1 is listed. The redirect lands on pn=40 for "r", so that page's
    // list is SiteLines from 41, ten of them.
    return {
        {"ServerThatNeverAnswersGivesAnEmptyPage", R"({"rules": [{"pn": 0, "behaviour": "silent"}]})", ""},
        {"ServerThatStallsAfterOneByteListsNothing",
         R"({"rules": [{"pn": 0, "behaviour": "one_byte_then_silent"}]})", ""},
        {"ServerThatClosesMidwayListsWhatArrived", R"({"rules": [{"pn": 0, "behaviour": "close_midway", "body": "st:0\">t1</a> st:0\">t2</a>st:0\">t3</a>"}]})", "t1\r\n"},
        {"HugePageIsCutAndListsNothing", R"({"rules": [{"pn": 0, "behaviour": "huge", "size": 3000000}]})", ""},
        {"PageIsCutAtItsFirstNulByte", R"({"rules": [{"pn": 0, "body": "st:0\">t1</a> st:0\">t2</a>", "nul_at": 13}]})",
         "t1\r\n", false},
        {"PageThatBeginsWithNulIsEmpty", R"({"rules": [{"pn": 0, "body": "st:0\">t1</a>", "nul_at": 0}]})", "", false},
        {"ErrorStatusPageIsListedLikeAnyOther", R"({"rules": [{"pn": 0, "status": 500}]})", SiteList("k", "问题", 1)},
        {"RedirectIsFollowed",
         R"({"rules": [{"pn": 0, "status": 302, "headers": [["Location", "http://zhidao.baidu.com/search?word=r&pn=40"]]}]})",
         SiteLines("r", "问题", 41, 10), false},
    };
}

class Faults : public HarvestRun, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, SpoilOnlyTheirOwnPage)
{
    // The limits are cut so that silent and stalled servers are given up quickly. bodyCap of 1 <<
    // 20 (1,048,576 bytes) sits well below the huge page's 3,000,000.
    limits.connectSeconds = 2;
    limits.stallSeconds = 1;
    limits.bodyCap = 1 << 20;
    limits.retryDelays = {0.05, 0.1};
    StartSite(GetParam().scenario);
    Run("k", "2");
    // The first page adds its own part, then the second page (pn 10) adds its items 11 to 20 as
    // usual.
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), GetParam().firstPage + SiteLines("k", "问题", 11, 10));
    // The offset advances by 20 for two pages, whatever went wrong.
    EXPECT_EQ(TheHarvestState().resultOffset, 20);
    if (GetParam().firstPageFails) {
        ASSERT_EQ(surface.messages.size(), 1u);
        EXPECT_NE(surface.messages[0].find(Gbk("第1页未能获取")), Text::npos);
        // Only page 1 is named; the message does not mention page 2.
        EXPECT_EQ(surface.messages[0].find(Gbk("第2页")), Text::npos);
    } else {
        EXPECT_TRUE(surface.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
