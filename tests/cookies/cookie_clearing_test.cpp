// Cookie clearing against cookies really set by the loopback site and kept in the store.
#include "cookies/cookie_clearing.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/cookie_store.h"
#include "platform/net/http_client.h"
#include "tests/support/isolated_store.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::IsolatedStore;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;

using Seeds = std::vector<std::pair<std::string, std::string>>;  // url, Set-Cookie data

// An ASSERT in a void helper returns only from Seed, so a failed seed reports the Set-Cookie data
// but the calling test goes on.
void Seed(const Seeds& seeds)
{
    for (const auto& [url, data] : seeds) ASSERT_TRUE(SetCookieForUrl(url, data)) << data;
}

// Reads the file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Going by the expected texts, the format is: weekday, the day and the time fields without zero
// padding, a month abbreviation between hyphens, and the suffix GMT, so a midnight moment ends
// "0:0:0 GMT".
struct ExpiryCase {
    const char* name;
    DateTime moment;
    Text expected;
};

class CookieExpiryTextTest : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(CookieExpiryTextTest, WritesTheMomentAsACookieDate)
{
    EXPECT_EQ(CookieExpiryText(GetParam().moment), GetParam().expected);
}

const ExpiryCase expiryCases[] = {
    {"TheClearingMoment", MakeTime(2010, 7, 7, 10, 16, 39), "Wed, 7-Jul-2010 10:16:39 GMT"},
    {"MidnightHasNoLeadingZeros", MakeTime(2011, 5, 1), "Sun, 1-May-2011 0:0:0 GMT"},
    {"SingleDigitTime", MakeTime(2000, 2, 29, 9, 5, 3), "Tue, 29-Feb-2000 9:5:3 GMT"},
    {"LastSecondOfTheYear", MakeTime(1999, 12, 31, 23, 59, 59), "Fri, 31-Dec-1999 23:59:59 GMT"},
    {"Monday", MakeTime(1900, 1, 1), "Mon, 1-Jan-1900 0:0:0 GMT"},
    {"Thursday", MakeTime(1970, 1, 1), "Thu, 1-Jan-1970 0:0:0 GMT"},
    {"Saturday", MakeTime(2024, 3, 2, 12, 0, 0), "Sat, 2-Mar-2024 12:0:0 GMT"},
    {"Months", MakeTime(2021, 8, 3), "Tue, 3-Aug-2021 0:0:0 GMT"},
};

INSTANTIATE_TEST_SUITE_P(Moments, CookieExpiryTextTest, ::testing::ValuesIn(expiryCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    Seeds seeds;
    Text url;
    Text cookieName;
    Text expected;
};

// The fixture builds a new IsolatedStore for each case, so the seeds of one case never meet
// another's.
class ReadSiteCookiesTest : public ::testing::TestWithParam<ReadCase> {
protected:
    IsolatedStore store;
};

// With an empty cookie name the host's whole cookie string comes back. With a name, only that
// cookie's value comes back, or "" if the name is not found.
TEST_P(ReadSiteCookiesTest, ReadsTheHostsStringOrOneValue)
{
    Seed(GetParam().seeds);
    EXPECT_EQ(ReadSiteCookies(GetParam().url, GetParam().cookieName), GetParam().expected);
}

const Seeds ab = {{"http://h.example/", "a=1"}, {"http://h.example/", "b=2"}};

// The cases record how lookup works. "id" finds "id=" inside "sid=5" and gives 5, because the
// first textual match wins. A value ends at ";" or at the end of the string. Only the host counts:
// the path plays no part, https is read through http, so the secure cookie is left out, and a host
// written in capitals reads nothing.
const ReadCase readCases[] = {
    {"WholeString", ab, "http://h.example", "", "a=1; b=2"},
    {"FirstValue", ab, "http://h.example", "a", "1"},
    {"LastValue", ab, "http://h.example", "b", "2"},
    {"UnknownName", ab, "http://h.example", "c", ""},
    {"NameIgnoresCase", ab, "http://h.example", "A", "1"},
    {"NameFoundInsideAnEarlierName", {{"http://h.example/", "sid=5"}, {"http://h.example/", "id=7"}},
     "http://h.example", "id", "5"},
    {"EmptyValueBeforeASemicolon", {{"http://h.example/", "kk="}, {"http://h.example/", "z=1"}}, "http://h.example",
     "kk", ""},
    {"EmptyValueAtTheEnd", {{"http://h.example/", "k="}, {"http://h.example/", "zz=1"}}, "http://h.example", "k", ""},
    {"NoCookies", {}, "http://h.example", "", ""},
    {"HttpsUrlReadThroughItsHttpAddress", {{"https://h.example/", "s=1; secure"}, {"https://h.example/", "a=1"}},
     "https://h.example/x", "", "a=1"},
    {"PathOfTheUrlPlaysNoPart", {{"http://h.example/", "deep=1; path=/deep"}, {"http://h.example/", "a=1"}},
     "http://h.example/deep/x", "", "a=1"},
    {"UrlWithoutScheme", ab, "h.example", "", "a=1; b=2"},
    {"HostInCapitals", ab, "HTTP://h.EXAMPLE", "", ""},
    {"OnlyTheHostsOwnCookies", {{"http://other.example/", "o=1"}, {"http://h.example/", "a=1"}}, "http://h.example",
     "", "a=1"},
};

INSTANTIATE_TEST_SUITE_P(Strings, ReadSiteCookiesTest, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows the size limit. "big=" plus 7494 characters is 7498 bytes and reads back whole. Plus 7496
// characters it is 7500 bytes, and with the NUL it no longer fits, so the read gives "" while the
// cookie is still stored.
TEST(ReadSiteCookiesCapacity, AStringThatDoesNotFitTheBufferReadsAsNoneButIsClearedAllTheSame)
{
    IsolatedStore store;
    Seed({{"http://h.example/", "big=" + std::string(7494, 'v')}});  // 7498 bytes and the NUL
    EXPECT_EQ(ReadSiteCookies("http://h.example").size(), 7498u);
    // The same name, host and path replace the first big cookie rather than adding a second one.
    Seed({{"http://h.example/", "big=" + std::string(7496, 'v')}});  // 7500 bytes and the NUL
    EXPECT_EQ(ReadSiteCookies("http://h.example"), "");

    Text url = "http://h.example";
    EXPECT_TRUE(ClearSiteCookies(url));
    Text left;
    // The 10000-byte buffer is large enough for the 7500-byte string, so false here means no
    // cookie of the host is left.
    EXPECT_FALSE(ReadCookieString("http://h.example", 10000, left)) << "cookies past the buffer are expired too";
}

// The request goes through ScopedSiteProxy to the loopback site, which answers the search by
// setting one cookie for the wider domain and one host-only cookie on the bare host.
TEST(ClearSiteCookiesOnTheSite, ExpiresTheDomainCookieAndKeepsAnotherHostsOwnAcrossRuns)
{
    IsolatedStore store;
    SiteServer site;
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    HttpGet("http://zhidao.baidu.com/search?word=%61&lm=0&rn=10&sort=0&ie=gbk&pn=0");
    ASSERT_EQ(ReadSiteCookies("http://www.zhidao.baidu.com"), "BAIDUID=site-domain");

    Text url = "http://www.zhidao.baidu.com";
    EXPECT_TRUE(ClearSiteCookies(url));

    // ClearSiteCookies takes the url by reference and may rewrite it, as the scheme cases below
    // show. An http url comes back unchanged.
    EXPECT_EQ(url, "http://www.zhidao.baidu.com");
    EXPECT_EQ(ReadSiteCookies(url), "");
    EXPECT_EQ(ReadSiteCookies("http://zhidao.baidu.com"), "ZDHOST=host-only");
    HttpGet("http://zhidao.baidu.com/search?word=%61&lm=0&rn=10&sort=0&ie=gbk&pn=10");
    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second fetch, after the clearing, may carry only the host-only cookie.
    EXPECT_EQ(requests[1].cookie, "ZDHOST=host-only");

    // The clearing wrote the file itself: the program may be killed before it ends.
    const std::string file = ReadFile(store.CookieFile());
    // The line holds the cookie file's seven tab-separated fields: domain, subdomain flag, path,
    // secure flag, expiry, name and value.
    EXPECT_NE(file.find("zhidao.baidu.com\tFALSE\t/\tFALSE\t2145916799\tZDHOST\thost-only\n"), std::string::npos)
        << file;
    EXPECT_EQ(file.find("BAIDUID"), std::string::npos) << file;

    // After the reset, the reads must give the same answers as before it, as a new run of the
    // program that loads the file would see.
    ResetCookieStoreForTesting();
    EXPECT_EQ(ReadSiteCookies("http://www.zhidao.baidu.com"), "");
    EXPECT_EQ(ReadSiteCookies("http://zhidao.baidu.com"), "ZDHOST=host-only");
}

struct ClearCase {
    const char* name;
    Seeds seeds;
    Text url;
    Text urlAfter;
    bool expected;
    Text left;  // what the url's host reads afterwards
};

class ClearSiteCookiesTest : public ::testing::TestWithParam<ClearCase> {
protected:
    IsolatedStore store;
};

// The url goes in by reference. urlAfter is both what it must become and the url read back for
// what is left.
TEST_P(ClearSiteCookiesTest, ExpiresOneCookieAtATimeUntilNoneIsLeft)
{
    const auto& c = GetParam();
    Seed(c.seeds);
    Text url = c.url;

    EXPECT_EQ(ClearSiteCookies(url), c.expected);

    EXPECT_EQ(url, c.urlAfter);
    EXPECT_EQ(ReadSiteCookies(c.urlAfter), c.left);
}

const ClearCase clearCases[] = {
    {"HostCookiesAllGo", {{"http://www.p.q.r/", "a=1"}, {"http://www.p.q.r/", "b=2"}}, "http://www.p.q.r",
     "http://www.p.q.r", true, ""},
    {"DomainCookiesAllGo", {{"http://www.p.q.r/", "a=1; domain=q.r"}, {"http://x.q.r/", "b=2; domain=.q.r"}},
     "http://www.p.q.r", "http://www.p.q.r", true, ""},
    {"UrlWithoutSchemeGetsHttpButItsDomainComesFromTheRawText", {{"http://www.p.q.r/", "a=1; domain=q.r"}},
     "www.p.q.r", "http://www.p.q.r", true, ""},
    {"HttpsUrlIsNotPrefixed", {{"https://www.p.q.r/", "a=1"}}, "https://www.p.q.r", "https://www.p.q.r", true, ""},
    {"NoCookiesStillPrefixesTheUrl", {}, "www.p.q.r", "http://www.p.q.r", true, ""},
    // Neither expiry of the classic pair fits these; they go by their own domain all the same.
    {"CookieOfANarrowerDomainGoesByItsOwnDomain", {{"http://www.p.q.r/", "y=1"}, {"http://www.p.q.r/", "x=1; domain=p.q.r"}},
     "http://www.p.q.r", "http://www.p.q.r", true, ""},
    {"CookieOfTheHostsOwnDomainDoesNotStopTheOthers",
     {{"http://www.p.q.r/", "y=1"}, {"http://www.p.q.r/", "xx=1; domain=www.p.q.r"}}, "http://www.p.q.r",
     "http://www.p.q.r", true, ""},
    {"CookieOfAnotherPathGoes", {{"http://www.p.q.r/", "a=1"}, {"http://www.p.q.r/deep/x", "d=1; path=/"}},
     "http://www.p.q.r", "http://www.p.q.r", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Stores, ClearSiteCookiesTest, ::testing::ValuesIn(clearCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClearSiteCookiesOtherHosts, LeavesAnotherHostsCookieInTheStore)
{
    IsolatedStore store;
    Seed({{"http://www.p.q.r/", "a=1"}, {"http://other.q.r/", "o=1"}});
    Text url = "http://www.p.q.r";

    ClearSiteCookies(url);

    EXPECT_EQ(ReadSiteCookies("http://other.q.r"), "o=1");
}

}  // namespace
}  // namespace karvelo

namespace karvelo {
namespace {

// The three seeded cookies are a domain cookie of the host's own parent, an HttpOnly cookie and a
// cookie whose value overflows the 7500-byte read. All three must go, while the bare host's
// host-only cookie stays.
TEST(ClearSiteCookiesOnTheSite, CookiesTheClassicExpiryMissesGoTooAndAnotherHostsStay)
{
    IsolatedStore store;
    // Scoped to the search host's own domain, HttpOnly, and past the 7,500-byte string: each
    // survived the classic pair of expiries.
    Seed({{"http://www.zhidao.baidu.com/", "ZD=1; domain=.zhidao.baidu.com"},
          {"http://www.zhidao.baidu.com/", "H=1; HttpOnly; domain=.baidu.com"},
          {"http://www.zhidao.baidu.com/", "big=" + std::string(7600, 'v') + "; domain=.baidu.com"},
          {"http://zhidao.baidu.com/", "ZDHOST=host-only"}});
    Text url = "http://www.zhidao.baidu.com";

    EXPECT_TRUE(ClearSiteCookies(url));

    // The test checks both RemainingSiteCookies and CookiesForUrl, so a cookie left for either the
    // store's listing or an outgoing request fails it.
    EXPECT_TRUE(RemainingSiteCookies(url).empty());
    EXPECT_TRUE(CookiesForUrl("http://www.zhidao.baidu.com/").empty());
    EXPECT_EQ(ReadSiteCookies("http://zhidao.baidu.com"), "ZDHOST=host-only");
}

}  // namespace
}  // namespace karvelo
