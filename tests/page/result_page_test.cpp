// Reading a page without a window: its charset, the site's refusals, and text no terminal should get.
#include "page/result_page.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gbk.h"

namespace karvelo {
namespace {

using testsupport::Gbk;

// Copies each character of the text into a Bytes value, as a body would arrive from the network.
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct CharsetCase {
    const char* name;
    std::string body;
    std::string contentType;
    Text expected;
};

void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.name; }

class PageCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(PageCharset, GivesGbkWhateverThePageWasSentIn)
{
    // Whatever charset the header or a meta tag names, the text comes back in GBK; when both name
    // one, the header wins.
    EXPECT_EQ(PageTextFromBody(AsBytes(GetParam().body), GetParam().contentType), GetParam().expected);
}

// Beyond conversion, the rows show a byte order mark dropped, C1 controls removed while the text
// around them stays, a character GBK lacks kept in its GB18030 form, and the body cut at its first
// NUL; that row builds its string with an explicit length of 5 because the plain literal
// constructor would itself stop at the NUL.
const CharsetCase charsetCases[] = {
    {"GbkPageStaysByteForByte", Gbk("<p>手机</p>"), "text/html; charset=gbk", Gbk("<p>手机</p>")},
    {"Utf8InTheHeaderIsConverted", "<p>手机</p>", "text/html; charset=UTF-8", Gbk("<p>手机</p>")},
    {"Utf8WithoutHyphenIsConverted", "<p>手机</p>", "text/html;charset=utf8", Gbk("<p>手机</p>")},
    {"Utf8InTheMetaTagIsConverted", "<meta charset=\"utf-8\"><p>手机</p>", "text/html",
     Gbk("<meta charset=\"utf-8\"><p>手机</p>")},
    {"Utf8InAnOldStyleMetaTagIsConverted",
     "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">手", "",
     Gbk("<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">手")},
    {"TheHeaderWinsOverTheMetaTag", Gbk("<meta charset=\"utf-8\">手"), "text/html; charset=GBK",
     Gbk("<meta charset=\"utf-8\">手")},
    {"AByteOrderMarkIsDropped", "\xEF\xBB\xBF" "a", "text/html; charset=utf-8", "a"},
    {"C1ControlsOfAUtf8PageAreDropped", "a\xC2\x9B" "31mb", "text/html; charset=utf-8", "a31mb"},
    {"ACharacterGbkLacksIsKeptInGb18030", "\xE2\x84\xA2", "text/html; charset=utf-8", Gbk("\xE2\x84\xA2")},
    {"TheBodyEndsAtItsFirstNul", std::string("ab\0cd", 5), "text/html; charset=utf-8", "ab"},
};

INSTANTIATE_TEST_SUITE_P(Table, PageCharset, testing::ValuesIn(charsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
    const char* name;
    std::string url;
    bool verification;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }

class VerificationUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(VerificationUrl, IsToldByItsHostAndPathOnly)
{
    EXPECT_EQ(IsVerificationUrl(GetParam().url), GetParam().verification);
}

// Only host and path decide: the captcha pages on the pass host, a relative captcha path, an
// antispider path or the verify host count, while verify or captcha in the query does not.
const UrlCase urlCases[] = {
    {"TheCaptchaHost", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1", true},
    {"TheSecondCaptchaPage", "https://wappass.baidu.com/static/captcha/tuxing_v2.html?&logid=1", true},
    {"ARelativeCaptchaPath", "/static/captcha/tuxing.html", true},
    {"AnAntiSpiderPath", "http://zhidao.baidu.com/antispider/check", true},
    {"AVerifyHost", "http://verify.baidu.com/", true},
    {"TheSearchOverHttps", "https://zhidao.baidu.com/search?word=%61&pn=10", false},
    {"AKeywordThatSaysVerify", "http://zhidao.baidu.com/search?word=verify&captcha=1", false},
};

INSTANTIATE_TEST_SUITE_P(Table, VerificationUrl, testing::ValuesIn(urlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Refusal, ResultsThatQuoteTheCheckTextsAreNoRefusal)
{
    const Text page = Gbk("<title>百度知道搜索_网络</title><a data-log=\"st:0\">网络不给力，请稍后重试</a>");
    // The check phrase inside a link that carries a result's data-log marker is no refusal, but
    // the same phrase as the page's whole body is.
    EXPECT_FALSE(IsRefusal(200, page));
    EXPECT_TRUE(IsRefusal(200, Gbk("<html><body>网络不给力，请稍后重试</body></html>")));
    // A title that is exactly the check text, in capitals and with blanks around it, is a refusal;
    // a search title that merely ends with it is not.
    EXPECT_TRUE(IsRefusal(200, Gbk("<TITLE> 百度安全验证 </TITLE>")));
    EXPECT_FALSE(IsRefusal(200, Gbk("<title>百度知道搜索_百度安全验证</title>")));
}

TEST(ControlCharacters, AreDroppedButTabsLineBreaksAndDoubleByteCharactersStay)
{
    // ESC, BEL and DEL go, while the printable "[2J" after ESC stays; tab, CR and LF are kept.
    EXPECT_EQ(DropControlCharacters("a\x1b[2Jb\x07\x7f\tc\r\nd"), "a[2Jb\tc\r\nd");
    // 0x81 0x1B is no character of GBK, but the scan keeps pairs together as everywhere else.
    EXPECT_EQ(DropControlCharacters(Gbk("手") + "\x1b"), Gbk("手"));
}

struct ItemCase {
    const char* name;
    Text page;
    Text title;
    Text answer;
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class SiteItems : public testing::TestWithParam<ItemCase> {};

// A reversed file name or a hidden terminal command in a title must not reach the lists.
TEST_P(SiteItems, CarryNoControlOrDirectionCharacters)
{
    // Each page holds a single item, so only that item's title and answer are compared.
    const std::vector<PageItem> items = ReadPageItems(GetParam().page);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, GetParam().title);
    EXPECT_EQ(items[0].answer, GetParam().answer);
}

// Direction marks and C1 controls go whether written raw or as numeric entities such as &#x202E;
// and &#x85;, in both the classic and today's markup, and the text on either side is joined with
// no gap.
const ItemCase itemCases[] = {
    {"ClassicTitleWithARightToLeftOverride", Gbk("<a data-log=\"st:0\">手机\u202Egpj.exe</a>"), Gbk("手机gpj.exe"), ""},
    {"ClassicAnswerWithAC1ControlAndAnIsolate",
     Gbk("<a data-log=\"st:0\">t</a><dd class=\"dd answer\"><i class=\"i-answer-text\">a\u0085b\u2066c</dd>"), "t",
     "abc"},
    {"TodaysTitleWithAnOverrideAsEntity",
     Gbk("<dl><dt><a class=\"ti\" href=\"#\">x&#x202E;y\u202Dz</a></dt><dd class=\"dd answer\">a&#x85;b</dd></dl>"),
     "xyz", "ab"},
    {"AUtf8PageLosesThemBeforeItIsRead",
     PageTextFromBody(AsBytes("<a data-log=\"st:0\">\u202B手\u0080机\u2069</a>"), "text/html; charset=utf-8"),
     Gbk("手机"), ""},
};

INSTANTIATE_TEST_SUITE_P(Table, SiteItems, testing::ValuesIn(itemCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
