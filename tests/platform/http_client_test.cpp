// HttpGet on the wire, through http_proxy to the loopback site, including hostile servers.
#include "platform/net/http_client.h"

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/isolated_store.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::IsolatedStore;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;
using testsupport::TempFolder;

// The keyword is already percent-encoded bytes; the request line must carry it exactly as given.
const std::string SearchUrl = "http://zhidao.baidu.com/search?word=%CA%D6%BB%FA&lm=0&rn=10&sort=0&ie=gbk&pn=0";

// Built from the byte range, so NUL bytes are kept.
std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Short waits and no retries, for servers that are meant to fail.
FetchLimits Quick()
{
    FetchLimits limits;
    limits.connectSeconds = 2;
    limits.stallSeconds = 2;
    // An empty list means a failed connection is not tried again.
    limits.retryDelays = {};
    return limits;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    // Fractional seconds from a steady clock, which changes to the system clock cannot disturb.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HttpGetTest : public ::testing::Test {
protected:
    IsolatedStore store;
};

TEST_F(HttpGetTest, SendsAnHttp10RequestWithTheProgramsHeadersAndReturnsTheWholeBody)
{
    SiteServer site;
    ASSERT_TRUE(site.Running());
    // For this scope every URL, whatever its host, reaches the site server through the proxy.
    ScopedSiteProxy proxy(site);

    const std::string body = AsString(HttpGet(SearchUrl));

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    // Through a proxy the request line carries the absolute URL, with version 1.0.
    EXPECT_EQ(r.requestLine, "GET " + SearchUrl + " HTTP/1.0");
    EXPECT_EQ(r.Header("User-Agent"), UserAgent);
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Pragma"), "no-cache");
    EXPECT_EQ(r.Header("Host"), "zhidao.baidu.com");
    // A first request has no referrer and no stored cookie to send.
    EXPECT_FALSE(r.Header("Referer"));
    EXPECT_FALSE(r.cookie);
    // The first and the last title of the page, keyword bytes as sent: 手机问题1 … 手机问题10.
    EXPECT_NE(body.find("st:0\"><em>\xCA\xD6\xBB\xFA</em>\xCE\xCA\xCC\xE2"
                        "1</a>"),
              std::string::npos);
    EXPECT_NE(body.find("\xCE\xCA\xCC\xE2"
                        "10</a>"),
              std::string::npos);
    // The body ends with the page's last line, so nothing was cut off.
    EXPECT_EQ(body.substr(body.size() - 8), "</html>\n");
    // A successful fetch leaves no error text behind.
    EXPECT_EQ(LastHttpError(), "");
}

TEST_F(HttpGetTest, SendsTheTargetAsBuiltWithoutTidyingThePath)
{
    SiteServer site;
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    // Dot segments and an encoded slash stay as written in both path and query.
    HttpGet("http://zhidao.baidu.com/a/./b/../c?x=%2F&y=a/../b");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://zhidao.baidu.com/a/./b/../c?x=%2F&y=a/../b");
}

TEST_F(HttpGetTest, SendsBackTheCookiesTheSiteSetForTheHostAndItsDomainOnly)
{
    SiteServer site;
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    // The first fetch stores the site's cookies; the second sends them back.
    HttpGet(SearchUrl);
    HttpGet(SearchUrl);
    // A host below the setting host gets only the domain-wide cookie; the host-only one stays with
    // its own host.
    HttpGet("http://www.zhidao.baidu.com/");
    // A host outside the domain gets no Cookie header at all.
    HttpGet("http://example.com/");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_TRUE(requests[1].cookie);
    EXPECT_NE(requests[1].cookie->find("BAIDUID=site-domain"), std::string::npos);
    EXPECT_NE(requests[1].cookie->find("ZDHOST=host-only"), std::string::npos);
    EXPECT_EQ(requests[2].cookie, "BAIDUID=site-domain");
    EXPECT_FALSE(requests[3].cookie);
}

TEST_F(HttpGetTest, FollowsARedirectKeepingItsCookieAndReturnsOnlyTheFinalBody)
{
    SiteServer site(R"({"rules": [{"path": "/old", "status": 302, "body": "moved away",
        "headers": [["Location", "http://zhidao.baidu.com/new"], ["Set-Cookie", "R=1; path=/"]]},
        {"path": "/new", "status": 200, "body": "arrived"}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    // The 302's own body is dropped; only the followed page comes back.
    EXPECT_EQ(AsString(HttpGet("http://zhidao.baidu.com/old")), "arrived");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine, "GET http://zhidao.baidu.com/new HTTP/1.0");
    // The cookie set by the redirect response is already sent on the request that follows it.
    EXPECT_EQ(requests[1].cookie, "R=1");
}

struct StatusCase {
    const char* name;
    int status;
};

class HttpGetStatusTest : public HttpGetTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpGetStatusTest, ReturnsTheBodyWhateverTheStatus)
{
    // Only page 10 matches this rule, and the URL below asks for it.
    SiteServer site(R"({"rules": [{"pn": 10, "status": )" + std::to_string(GetParam().status) +
                    R"(, "body": "服务器错误"}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    EXPECT_EQ(AsString(HttpGet("http://zhidao.baidu.com/search?word=%61&pn=10")),
              "\xB7\xFE\xCE\xF1\xC6\xF7\xB4\xED\xCE\xF3");  // 服务器错误
}

// Client and server errors and an unusual success status all still return the body.
const StatusCase statusCases[] = {
    {"NotFound", 404},
    {"ServerError", 500},
    {"Unavailable", 503},
    {"UnusualStatus", 299},
};

INSTANTIATE_TEST_SUITE_P(Statuses, HttpGetStatusTest, ::testing::ValuesIn(statusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpGetTest, KeepsNulBytesInTheBody)
{
    SiteServer site(R"({"rules": [{"body_base64": "YWIAY2QA"}]})");  // "ab\0cd\0"
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    EXPECT_EQ(HttpGet("http://zhidao.baidu.com/x"), (Bytes{'a', 'b', 0, 'c', 'd', 0}));
}

struct LengthCase {
    const char* name;
    std::string url;
    bool fetched;
};

// Builds a host of exactly n characters from labels of up to 63 letters: for 130, 63 letters, a
// dot, 63 letters, a dot and 2 letters.
std::string HostOfLength(size_t n)
{
    // Labels of at most 63 characters, as a resolver would demand.
    std::string host;
    while (host.size() < n) {
        if (!host.empty()) host += '.';
        host += std::string(std::min<size_t>(63, n - host.size()), 'h');
    }
    // When a dot lands exactly at n, as for 64 after 63 letters and a dot, it is turned into a
    // letter so the length stays n.
    if (host.back() == '.') host.back() = 'h';
    return host;
}

std::string TargetOfLength(size_t n)
{
    // The target counts path and query together, so n must be at least the 13 characters of start.
    const std::string start = "/search?word=";
    return start + std::string(n - start.size(), 'w');
}

// The search URL of page 1 for a keyword of n bytes, each sent as three characters.
std::string KeywordUrl(int n)
{
    std::string url = "http://zhidao.baidu.com/search?word=";
    // Each byte adds three characters, so the target is 43 plus 3n long: 668 bytes give 2047,
    // within 2048, and 669 give 2050.
    for (int i = 0; i < n; ++i) url += "%CA";
    return url + "&lm=0&rn=10&sort=0&ie=gbk&pn=0";
}

class HttpGetLengthTest : public HttpGetTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(HttpGetLengthTest, FetchesOnlyUrlsWithinTheHostAndTargetLimits)
{
    SiteServer site;
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    const Bytes body = HttpGet(GetParam().url);

    // A URL over a limit or with another scheme never reaches the site.
    EXPECT_EQ(site.Requests().size(), GetParam().fetched ? 1u : 0u);
    EXPECT_EQ(body.empty(), !GetParam().fetched);
}

const LengthCase lengthCases[] = {
    {"HostOf256IsFetched", "http://" + HostOfLength(256) + "/", true},
    {"HostOf257IsNot", "http://" + HostOfLength(257) + "/", false},
    {"TargetOf2048IsFetched", "http://zhidao.baidu.com" + TargetOfLength(2048), true},
    {"TargetOf2049IsNot", "http://zhidao.baidu.com" + TargetOfLength(2049), false},
    {"KeywordOf668BytesOnPage1IsFetched", KeywordUrl(668), true},
    {"KeywordOf669BytesIsNot", KeywordUrl(669), false},
    {"NoSchemeIsNot", "zhidao.baidu.com/search", false},
    {"FtpSchemeIsNot", "ftp://zhidao.baidu.com/search", false},
    {"EmptyUrlIsNot", "", false},
};

INSTANTIATE_TEST_SUITE_P(Limits, HttpGetLengthTest, ::testing::ValuesIn(lengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpGetTest, GivesNothingWhenTheConnectionIsRefused)
{
    // A port that was just free and has no listener.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding port 0 lets the system pick a free port, read back by getsockname.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Closed without listening, the port has no listener, so a connect is refused.
    close(fd);

    // Quick allows no retries, so the refusal comes straight back as an empty body.
    EXPECT_TRUE(HttpGet("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", Quick()).empty());
    EXPECT_NE(LastHttpError(), "");
}

struct StallCase {
    const char* name;
    const char* behaviour;
    std::string expected;
};

class HttpGetStallTest : public HttpGetTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(HttpGetStallTest, GivesUpOnASilentServerWithTheBytesSoFar)
{
    SiteServer site(std::string(R"({"rules": [{"body": "abc", "behaviour": ")") + GetParam().behaviour + "\"}]}");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    const auto start = std::chrono::steady_clock::now();
    // Two seconds of silence under Quick end the fetch, which returns whatever bytes came before.
    EXPECT_EQ(AsString(HttpGet("http://zhidao.baidu.com/x", Quick())), GetParam().expected);
    // Well below the 30 s default: the override took effect and nothing waits for ever.
    EXPECT_LT(SecondsSince(start), 20.0);
}

// A silent server yields nothing; one that sends a byte and stops yields that byte.
const StallCase stallCases[] = {
    {"NeverAnswers", "silent", ""},
    {"OneByteThenNothing", "one_byte_then_silent", "a"},
};

INSTANTIATE_TEST_SUITE_P(Stalls, HttpGetStallTest, ::testing::ValuesIn(stallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpGetTest, KeepsWaitingWhileBytesStillArriveSlowerThanOneASecond)
{
    // A byte every 1.5 s never leaves a 2 s gap, so the whole body comes, slow as it is.
    SiteServer site(R"({"rules": [{"body": "abcd", "behaviour": "trickle", "interval": 1.5}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    // The stall limit counts silence between bytes, not the total: four bytes take about 6 s, yet
    // no gap reaches 2 s.
    EXPECT_EQ(AsString(HttpGet("http://zhidao.baidu.com/x", Quick())), "abcd");
}

TEST_F(HttpGetTest, ReturnsTheFirstHalfWhenTheServerClosesInTheMiddleOfTheBody)
{
    SiteServer site(R"({"rules": [{"body": "0123456789", "behaviour": "close_midway"}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    // The server sends five of the ten body bytes before closing, and those five are returned.
    EXPECT_EQ(AsString(HttpGet("http://zhidao.baidu.com/x")), "01234");
}

struct CapCase {
    const char* name;
    size_t cap;  // 0: the program's own
    size_t served;
    size_t expected;
};

class HttpGetCapTest : public HttpGetTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(HttpGetCapTest, CutsAHugeBodyAtTheCap)
{
    SiteServer site(R"({"rules": [{"behaviour": "huge", "size": )" + std::to_string(GetParam().served) + "}]}");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    FetchLimits limits;
    // A cap of 0 keeps the default from FetchLimits.
    if (GetParam().cap) limits.bodyCap = GetParam().cap;

    const Bytes body = HttpGet("http://zhidao.baidu.com/huge", limits);

    EXPECT_EQ(body.size(), GetParam().expected);
    // Every byte served is x, so a body made only of x shows the cut kept the bytes intact.
    EXPECT_EQ(std::count(body.begin(), body.end(), 'x'), static_cast<std::ptrdiff_t>(body.size()));
}

// A body exactly at the cap comes whole; under the default cap a body 1 MiB larger is cut at 64
// MiB.
const CapCase capCases[] = {
    {"SmallCapOverride", 1 << 20, 3 << 20, 1 << 20},
    {"BodyJustAtTheCapIsWhole", 1 << 20, 1 << 20, 1 << 20},
    {"DefaultCapIs64MiB", 0, (64u << 20) + (1u << 20), 64u << 20},
};

INSTANTIATE_TEST_SUITE_P(Caps, HttpGetCapTest, ::testing::ValuesIn(capCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpGetTest, StopsARedirectLoopAfterTwentyRedirects)
{
    SiteServer site(R"({"rules": [{"behaviour": "redirect_loop", "body": "again"}]})");
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    EXPECT_TRUE(HttpGet("http://zhidao.baidu.com/loop").empty());
    // The first request plus twenty followed redirects make 21; the next redirect is not followed
    // and the result is empty.
    EXPECT_EQ(site.Requests().size(), 21u);
}

struct SchemeCase {
    const char* name;
    std::string location;  // "FILE" stands for a local file holding a secret
};

class HttpGetSchemeTest : public HttpGetTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(HttpGetSchemeTest, DoesNotFollowARedirectToAnotherScheme)
{
    TempFolder folder;
    const std::string secret = folder.File("secret");
    std::ofstream(secret) << "local secret";
    SiteServer site;
    ASSERT_TRUE(site.Running());
    std::string location = GetParam().location == "FILE" ? "file://" + secret : GetParam().location;
    // For ftp and gopher, PORT becomes the running site's port, so a followed redirect would
    // appear in its request log.
    if (location.find("PORT") != std::string::npos) location.replace(location.find("PORT"), 4, std::to_string(site.Port()));
    // A second server answers every request with a 302 to that location.
    SiteServer redirecting(R"({"rules": [{"status": 302, "body": "go", "headers": [["Location", ")" + location +
                           "\"]]}]}");
    ASSERT_TRUE(redirecting.Running());
    ScopedSiteProxy proxy(redirecting);
    const std::string body = AsString(HttpGet("http://zhidao.baidu.com/away", Quick()));

    // The local file's text never reaches the body.
    EXPECT_EQ(body.find("local secret"), std::string::npos);
    EXPECT_EQ(redirecting.Requests().size(), 1u);
    // Nothing reached the site either, so no redirect to another scheme was followed.
    EXPECT_TRUE(site.Requests().empty());
}

const SchemeCase schemeCases[] = {
    {"LocalFile", "FILE"},
    {"Ftp", "ftp://127.0.0.1:PORT/x"},
    {"Gopher", "gopher://127.0.0.1:PORT/x"},
};

INSTANTIATE_TEST_SUITE_P(Schemes, HttpGetSchemeTest, ::testing::ValuesIn(schemeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
