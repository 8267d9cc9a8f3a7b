// The cookie store: which cookies a URL reads, expiry by a past date, the cookie file.
#include "platform/net/cookie_store.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/net/http_client.h"
#include "tests/support/isolated_store.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::IsolatedStore;
using testsupport::ScopedSiteProxy;
using testsupport::SiteServer;

// A date still ahead, so a cookie carrying it outlives the run and is written to the cookie file;
// Past is a date already gone, so setting a cookie with it removes the stored cookie it matches
// instead of adding one.
const std::string Future = "; expires=Fri, 31-Dec-2037 23:59:59 GMT";
const std::string Past = "; expires=Wed, 7-Jul-2010 10:16:39 GMT";

// Reads through ReadCookieString into a buffer of the given capacity and turns a failed read into
// nullopt; in the cases below a failure covers both no matching cookie and a string too long for
// the buffer.
std::optional<std::string> Read(const std::string& url, int capacity = 7500)
{
    // Prefilled so that a failed read which wrote into the buffer anyway shows up as a changed
    // value.
    Text cookies = "untouched";
    if (!ReadCookieString(url, capacity, cookies)) {
        EXPECT_EQ(cookies, "untouched") << "a failed read must leave the buffer alone";
        return std::nullopt;
    }
    return cookies;
}

// Reads the whole file as raw bytes, NUL and CR included, so saved text can be compared byte for
// byte.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test runs against its own IsolatedStore, whose DataFolder and CookieFile the tests write
// into and inspect directly.
class CookieStoreTest : public ::testing::Test {
protected:
    IsolatedStore store;
};

// One read scenario: every url and data pair in sets is stored in order, then readUrl is read;
// expected nullopt means the read must fail.
struct ReadCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sets;  // url, data
    std::string readUrl;
    std::optional<std::string> expected;
};

class CookieReadTest : public CookieStoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CookieReadTest, ReadsTheCookiesThatApplyToTheUrl)
{
    // Every set in a read case must be accepted, so a wrong read cannot hide behind a refused set.
    for (const auto& [url, data] : GetParam().sets) EXPECT_TRUE(SetCookieForUrl(url, data)) << data;
    EXPECT_EQ(Read(GetParam().readUrl), GetParam().expected);
}

// A host-only cookie matches only its exact host; a domain attribute, with or without its dot,
// matches that domain and hosts below it but not a name merely ending in the same letters; a path
// matches itself and what lies below a slash after it; without a path the folder of the setting
// URL is used, so /dir/page gives /dir.
const ReadCase readCases[] = {
    {"HostOnlyCookieForItsHost", {{"http://a.example.com/", "k=v"}}, "http://a.example.com", "k=v"},
    {"HostOnlyCookieNotForASubdomain", {{"http://a.example.com/", "k=v"}}, "http://b.a.example.com", std::nullopt},
    {"HostOnlyCookieNotForTheParentDomain", {{"http://a.example.com/", "k=v"}}, "http://example.com", std::nullopt},
    {"DomainCookieForASubdomain", {{"http://a.example.com/", "k=v; domain=.example.com"}}, "http://x.y.example.com",
     "k=v"},
    {"DomainCookieForTheDomainItself", {{"http://a.example.com/", "k=v; domain=example.com"}}, "http://example.com",
     "k=v"},
    {"DomainCookieNotForALookalike", {{"http://a.example.com/", "k=v; domain=example.com"}}, "http://badexample.com",
     std::nullopt},
    {"PathAppliesBelowIt", {{"http://h.example/", "k=v; path=/a"}}, "http://h.example/a/b", "k=v"},
    {"PathNotForALongerName", {{"http://h.example/", "k=v; path=/a"}}, "http://h.example/ab", std::nullopt},
    {"PathNotAbove", {{"http://h.example/", "k=v; path=/a"}}, "http://h.example/", std::nullopt},
    {"NoPathMeansTheRequestsFolder", {{"http://h.example/dir/page", "k=v"}}, "http://h.example/dir/other", "k=v"},
    {"NoPathNotOutsideTheFolder", {{"http://h.example/dir/page", "k=v"}}, "http://h.example/", std::nullopt},
    {"SecureNotOverHttp", {{"https://h.example/", "k=v; secure"}}, "http://h.example/", std::nullopt},
    {"SecureOverHttps", {{"https://h.example/", "k=v; Secure"}}, "https://h.example/", "k=v"},
    {"HttpOnlyLeftOut", {{"http://h.example/", "h=1; HttpOnly"}, {"http://h.example/", "k=v"}}, "http://h.example",
     "k=v"},
    {"PastExpiryNeverReads", {{"http://h.example/", "k=v" + Past}}, "http://h.example", std::nullopt},
    {"MaxAgeZeroNeverReads", {{"http://h.example/", "k=v; max-age=0"}}, "http://h.example", std::nullopt},
    {"MaxAgeWinsOverAPastExpiry", {{"http://h.example/", "k=v" + Past + "; max-age=3600"}}, "http://h.example", "k=v"},
    {"LongerPathFirst", {{"http://h.example/", "a=1; path=/"}, {"http://h.example/", "b=2; path=/x"}},
     "http://h.example/x/y", "b=2; a=1"},
    {"AttributeNamesInAnyCase", {{"http://a.example.com/", "k=v; DOMAIN=.Example.COM; PATH=/"}},
     "http://z.example.com/q", "k=v"},
    {"SettingAgainReplaces", {{"http://h.example/", "k=1"}, {"http://h.example/", "k=2"}}, "http://h.example", "k=2"},
    {"HostInCapitals", {{"http://H.Example/", "k=v"}}, "http://h.EXAMPLE/", "k=v"},
    {"EmptyValue", {{"http://h.example/", "k="}}, "http://h.example", "k="},
    {"GbkValueKeptAsBytes", {{"http://h.example/", "k=\xCA\xD6\xBB\xFA"}}, "http://h.example", "k=\xCA\xD6\xBB\xFA"},
    {"NothingSet", {}, "http://h.example", std::nullopt},
};

// Names each instance after its case, so a failure reports which rule broke.
INSTANTIATE_TEST_SUITE_P(Matching, CookieReadTest, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string url;
    std::string data;
};

class CookieRefusedTest : public CookieStoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CookieRefusedTest, RefusesUnusableDataAndStoresNothing)
{
    // Besides returning false, a refusal must leave nothing stored, checked by reading every host
    // the refused cases use.
    EXPECT_FALSE(SetCookieForUrl(GetParam().url, GetParam().data));
    for (const char* url : {"http://a.example.com/", "http://other.com/", "http://h.example/"})
        EXPECT_EQ(Read(url), std::nullopt) << url;
}

// A line break or tab in a value is refused because the cookie file holds one cookie per line with
// tab-separated fields, as the save test shows; the first such value carries a whole file line
// after its break.
const RefusedCase refusedCases[] = {
    {"DomainOfAnotherSite", "http://a.example.com/", "k=v; domain=other.com"},
    {"DomainBelowTheHost", "http://a.example.com/", "k=v; domain=b.a.example.com"},
    {"NoEquals", "http://h.example/", "justaname"},
    {"EmptyName", "http://h.example/", "=v"},
    {"LineBreakInTheValue", "http://h.example/", "k=v\nh.example\tFALSE\t/\tFALSE\t0\tx\ty"},
    {"TabInTheValue", "http://h.example/", "k=v\tx"},
    {"UrlWithoutAHost", "http://", "k=v"},
    {"NotAUrl", "not a url", "k=v"},
};

INSTANTIATE_TEST_SUITE_P(Refused, CookieRefusedTest, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four cookies are set from one host, then two past-dated sets each remove exactly one, showing
// that an expiry matches on domain, host-only flag, path and name together.
TEST_F(CookieStoreTest, PastExpiryRemovesOnlyTheCookieOfTheSameDomainHostOnlyFlagPathAndName)
{
    const std::string url = "http://www.example.com/";
    ASSERT_TRUE(SetCookieForUrl(url, "k=host"));
    ASSERT_TRUE(SetCookieForUrl(url, "k=domain; domain=example.com"));
    ASSERT_TRUE(SetCookieForUrl(url, "k=deep; path=/deep"));
    ASSERT_TRUE(SetCookieForUrl(url, "other=1"));

    ASSERT_TRUE(SetCookieForUrl(url, "k=deleted" + Past + "; path=/"));
    // Longest path first, then the longer domain, then the longer name, as requests send them.
    EXPECT_EQ(Read("http://www.example.com/deep"), "k=deep; other=1; k=domain");

    // With domain=example.com this expiry matches k=domain, leaving only the deep cookie and
    // other.
    ASSERT_TRUE(SetCookieForUrl(url, "k=deleted" + Past + "; path=/; domain=example.com"));
    EXPECT_EQ(Read("http://www.example.com/deep"), "k=deep; other=1");

    // Set again after the expiry: one cookie, not a ghost of the old one beside it.
    ASSERT_TRUE(SetCookieForUrl(url, "k=again"));
    // Both cookies are host-only at path /, so the longer name other goes before k.
    EXPECT_EQ(Read(url), "other=1; k=again");
}

// The site sets a domain-wide cookie and a host-only one on the first request; expiring the
// domain-wide one must drop it from the very next request.
TEST_F(CookieStoreTest, AnExpiredCookieNoLongerGoesOutWithARequest)
{
    SiteServer site;
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);
    HttpGet("http://zhidao.baidu.com/search?word=%61&pn=0");

    // The domain and path here are the ones the site used, which is what lets this past date match
    // its cookie.
    ASSERT_TRUE(SetCookieForUrl("http://zhidao.baidu.com", "BAIDUID=deleted" + Past + "; path=/; domain=baidu.com"));
    HttpGet("http://zhidao.baidu.com/search?word=%61&pn=10");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only the host-only cookie is left in the Cookie header.
    EXPECT_EQ(requests[1].cookie, "ZDHOST=host-only");
}

struct CapacityCase {
    const char* name;
    size_t stringLength;
    int capacity;
    bool fits;
};

class CookieCapacityTest : public CookieStoreTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(CookieCapacityTest, ReadsNoneWhenTheStringAndItsNulDoNotFit)
{
    // stringLength counts the whole name=value string: k= plus stringLength minus 2 letters, so
    // 7499 gives a 7499-byte cookie.
    const std::string cookie = "k=" + std::string(GetParam().stringLength - 2, 'v');
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", cookie));
    EXPECT_EQ(Read("http://h.example/", GetParam().capacity),
              GetParam().fits ? std::optional<std::string>(cookie) : std::nullopt);
}

// A string needs its length plus one byte for the NUL: 7499 plus 1 fits in 7500, 7500 plus 1 does
// not, and k=v needs 4 bytes, more than a zero capacity.
const CapacityCase capacityCases[] = {
    {"OneByteLeftForTheNul", 7499, 7500, true},
    {"NoRoomForTheNul", 7500, 7500, false},
    {"ZeroCapacity", 3, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Capacity, CookieCapacityTest, ::testing::ValuesIn(capacityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lasting, a session, an HttpOnly and a domain cookie show which ones are saved and how each is
// written.
TEST_F(CookieStoreTest, SavesLastingCookiesToAPrivateFileThatAFreshStoreLoads)
{
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "lasting=1" + Future));
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "session=1"));
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "script=1; HttpOnly" + Future));
    ASSERT_TRUE(SetCookieForUrl("http://a.example.com/", "wide=1; domain=example.com" + Future));

    ASSERT_TRUE(SaveCookieStore());

    const std::string file = store.CookieFile();
    // The fixture's path and the store's own path agree, so the checks below look at the file the
    // store really writes.
    EXPECT_EQ(file, CookieStorePath());
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read or write the cookie file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = ReadFile(file);
    // rfind from position 0 tests that the text starts with this header line.
    EXPECT_EQ(text.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
    // One cookie per line: domain, whether subdomains match, path, secure flag, expiry, name and
    // value, separated by tabs.
    EXPECT_NE(text.find("h.example\tFALSE\t/\tFALSE\t2145916799\tlasting\t1\n"), std::string::npos) << text;
    // An HttpOnly cookie is saved with a marker before its domain rather than left out.
    EXPECT_NE(text.find("#HttpOnly_h.example\tFALSE\t/\tFALSE\t2145916799\tscript\t1\n"), std::string::npos);
    // A domain cookie is written with a leading dot and TRUE in the subdomain column.
    EXPECT_NE(text.find(".example.com\tTRUE\t/\tFALSE\t2145916799\twide\t1\n"), std::string::npos);
    // A cookie without an expiry lasts for the session only and never reaches the file.
    EXPECT_EQ(text.find("session"), std::string::npos);
    // Only the file itself is left in the folder: no temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store.DataFolder() + "/karvelo"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"cookies.txt"});

    // Drops the in-memory store so the next read loads it anew from the file.
    ResetCookieStoreForTesting();
    EXPECT_EQ(Read("http://h.example/"), "lasting=1");
    EXPECT_EQ(Read("http://a.example.com/"), "wide=1");
    // The HttpOnly cookie came back too, only not into the string.
    ASSERT_TRUE(SaveCookieStore());
    // Saving the reloaded store must reproduce the file byte for byte, HttpOnly line included.
    EXPECT_EQ(ReadFile(file), text);
}

struct ResaveCase {
    const char* name;
    const char* betweenSaves;  // "nothing", "removed", "edited", "new cookie"
    bool rewritten;
};

class CookieResaveTest : public CookieStoreTest, public ::testing::WithParamInterface<ResaveCase> {};

// A run ends with several saves; only one that has something new to write touches the disk.
TEST_P(CookieResaveTest, ASaveRewritesTheFileOnlyWhenItWouldChange)
{
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "lasting=1" + Future));
    ASSERT_TRUE(SaveCookieStore());
    const std::string file = store.CookieFile();
    const std::string saved = ReadFile(file);
    // The inode before the second save; a save that writes puts a new file in place, so a changed
    // inode shows a rewrite.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    const std::string what = GetParam().betweenSaves;
    // removed and edited change the disk without the store knowing, new cookie changes the store,
    // nothing changes neither.
    if (what == "removed") std::filesystem::remove(file);
    if (what == "edited") std::ofstream(file, std::ios::trunc) << "# emptied by hand\n";
    if (what == "new cookie") ASSERT_TRUE(SetCookieForUrl("http://h.example/", "another=2" + Future));
    ASSERT_TRUE(SaveCookieStore());

    struct stat after {};
    // A removed file's replacement may reuse the old inode number, so that case counts as
    // rewritten by itself.
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // Every write puts a new file in place.
    EXPECT_EQ(after.st_ino != before.st_ino || what == "removed", GetParam().rewritten);
    // After a new cookie both cookies are in the file; in every other case the content is what the
    // first save wrote.
    if (what == "new cookie")
        EXPECT_NE(ReadFile(file).find("another\t2"), std::string::npos);
    else
        EXPECT_EQ(ReadFile(file), saved);
}

const ResaveCase resaveCases[] = {
    {"NothingNewLeavesTheFileAlone", "nothing", false},
    {"ARemovedFileIsWrittenAgain", "removed", true},
    {"AFileEditedByHandIsWrittenAgain", "edited", true},
    {"ANewCookieIsWritten", "new cookie", true},
};

INSTANTIATE_TEST_SUITE_P(Resave, CookieResaveTest, ::testing::ValuesIn(resaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file exists before the store is first used, so the very first request must already carry its
// cookie.
TEST_F(CookieStoreTest, LoadsTheFileBeforeTheFirstFetch)
{
    std::filesystem::create_directories(store.DataFolder() + "/karvelo");
    // A file without the header line still loads.
    std::ofstream(store.CookieFile()) << "zhidao.baidu.com\tFALSE\t/\tFALSE\t2145916799\tKEPT\tyes\n";
    SiteServer site;
    ASSERT_TRUE(site.Running());
    ScopedSiteProxy proxy(site);

    HttpGet("http://zhidao.baidu.com/search?word=%61&pn=0");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].cookie, "KEPT=yes");
}

struct FileCase {
    const char* name;
    std::optional<std::string> content;  // nullopt: a folder stands at the file's path
    std::optional<std::string> expected;  // what http://h.example reads after loading
    bool saves;
};

class CookieFileTest : public CookieStoreTest, public ::testing::WithParamInterface<FileCase> {};

// Whatever the file holds, reads still work, new cookies can be set, and saving succeeds unless a
// folder occupies the path.
TEST_P(CookieFileTest, ABadFileMeansAnEmptyStoreThatStillWorks)
{
    const std::string file = store.CookieFile();
    std::filesystem::create_directories(store.DataFolder() + "/karvelo");
    // content nullopt puts a folder where the file should be.
    if (GetParam().content)
        std::ofstream(file, std::ios::binary) << *GetParam().content;
    else
        std::filesystem::create_directory(file);

    EXPECT_EQ(Read("http://h.example/"), GetParam().expected);
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "new=1" + Future));
    EXPECT_EQ(SaveCookieStore(), GetParam().saves);
    if (GetParam().saves) {
        // Reloading the file the save just wrote shows the bad content was replaced by a loadable
        // file.
        ResetCookieStoreForTesting();
        EXPECT_NE(Read("http://h.example/")->find("new=1"), std::string::npos);
    }
}

// The fixed seed gives the same 4096 bytes every run, NUL bytes among them.
std::string Noise()
{
    std::mt19937 random(7);
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// A line cut before its value, a past expiry, an expiry of 0, a flag that is not TRUE or FALSE and
// a non-numeric expiry are each dropped, while a good line survives its neighbours and its CRLF
// ending.
const FileCase fileCases[] = {
    {"EmptyFile", "", std::nullopt, true},
    {"BinaryNoiseWithNulBytes", Noise(), std::nullopt, true},
    {"FolderAtThePath", std::nullopt, std::nullopt, false},
    {"TruncatedLine", "h.example\tFALSE\t/\tFALSE\t2145916799\tcut", std::nullopt, true},
    {"ExpiredAndSessionCookiesAreNotBroughtBack",
     "h.example\tFALSE\t/\tFALSE\t1278497799\told\t1\nh.example\tFALSE\t/\tFALSE\t0\tsession\t1\n", std::nullopt, true},
    {"GoodLinesAmongGarbageAreKept",
     "garbage\n\x01\x02\x03\nh.example\tFALSE\t/\tFALSE\t2145916799\tgood\t1\r\nh.example\tMAYBE\t/\tFALSE\t2145916799\tbad\t1\n"
     "h.example\tFALSE\t/\tFALSE\tsoon\tbad\t2\n",
     "good=1", true},
};

INSTANTIATE_TEST_SUITE_P(Files, CookieFileTest, ::testing::ValuesIn(fileCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
    const char* name;
    std::string content;
    std::string expected;  // what http://h.example reads after loading
};

class CookieFileRoundTripTest : public CookieStoreTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Loads odd content, saves, reloads and saves again; the two saved files must match, so whatever
// the loader keeps it writes back in a form that loads the same way.
TEST_P(CookieFileRoundTripTest, ASavedFileLoadsBackTheSame)
{
    const std::string file = store.CookieFile();
    std::filesystem::create_directories(store.DataFolder() + "/karvelo");
    std::ofstream(file, std::ios::binary) << GetParam().content;

    EXPECT_EQ(Read("http://h.example/"), GetParam().expected);
    ASSERT_TRUE(SaveCookieStore());
    const std::string saved = ReadFile(file);
    ResetCookieStoreForTesting();
    EXPECT_EQ(Read("http://h.example/"), GetParam().expected);
    ASSERT_TRUE(SaveCookieStore());
    EXPECT_EQ(ReadFile(file), saved);
}

// Of the two lines for k only the single-dot one reads at h.example; a domain with an empty label
// is not read while the good line beside it is; an expiry too large for 32 bits still loads.
const RoundTripCase roundTripCases[] = {
    {"DoubleDotDomainBesideTheSameCookie",
     "..h.example\tTRUE\t/\tFALSE\t2145916799\tk\tdouble\n.h.example\tTRUE\t/\tFALSE\t2145916798\tk\tsingle\n",
     "k=single"},
    {"EmptyLabelInTheDomain",
     "h..example\tFALSE\t/\tFALSE\t2145916799\tk\tv\nh.example\tFALSE\t/\tFALSE\t2145916799\tok\t1\n", "ok=1"},
    {"FarFutureExpiry", "h.example\tFALSE\t/\tFALSE\t21459167916799\tk\tv\n", "k=v"},
};

INSTANTIATE_TEST_SUITE_P(Files, CookieFileRoundTripTest, ::testing::ValuesIn(roundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CookieStoreTest, AnUnreadableFileMeansAnEmptyStore)
{
    // Running as root would read the file despite mode 0.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    std::filesystem::create_directories(store.DataFolder() + "/karvelo");
    std::ofstream(store.CookieFile()) << "h.example\tFALSE\t/\tFALSE\t2145916799\tk\t1\n";
    // Mode 0 makes opening fail, so loading must give an empty store rather than an error.
    chmod(store.CookieFile().c_str(), 0);

    EXPECT_EQ(Read("http://h.example/"), std::nullopt);
}

// Opening a FIFO for reading blocks until a writer appears, so a load that simply opened the path
// would hang here.
TEST_F(CookieStoreTest, APipeAtThePathNeitherHangsNorLoads)
{
    std::filesystem::create_directories(store.DataFolder() + "/karvelo");
    ASSERT_EQ(mkfifo(store.CookieFile().c_str(), 0600), 0);

    EXPECT_EQ(Read("http://h.example/"), std::nullopt);
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "k=1" + Future));
    EXPECT_TRUE(SaveCookieStore());
    // The save puts a regular file where the FIFO stood.
    EXPECT_TRUE(std::filesystem::is_regular_file(store.CookieFile()));
}

TEST_F(CookieStoreTest, CreatesTheDataFolderWhenMissing)
{
    // Points the data folder two levels below, at folders that do not exist yet.
    testsupport::ScopedEnv deeper("XDG_DATA_HOME", store.DataFolder() + "/not/yet");
    // Reset so the store takes its path from the changed variable.
    ResetCookieStoreForTesting();
    ASSERT_TRUE(SetCookieForUrl("http://h.example/", "k=1" + Future));

    ASSERT_TRUE(SaveCookieStore());

    // Missing folders are made all the way down to the store's own folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(store.DataFolder() + "/not/yet/karvelo/cookies.txt"));
    // Drops the store that points into the deeper folder before the variable is restored.
    ResetCookieStoreForTesting();
}

TEST_F(CookieStoreTest, WritesTheFileBackWhenTheProgramEnds)
{
    // The child sets a lasting cookie and exits without calling SaveCookieStore, so only a save
    // made as the program ends can put it in the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetCookieForUrl("http://h.example/", "atexit=1" + Future);
        // std::exit runs atexit handlers and static destructors, unlike _exit.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    EXPECT_NE(ReadFile(store.CookieFile()).find("\tatexit\t1\n"), std::string::npos);
}

// A child saves in a loop and is killed at a random moment, twelve times; after each kill the file
// must hold one complete value.
TEST_F(CookieStoreTest, AKillInTheMiddleOfSavingLeavesAWholeFile)
{
    // Every value is one letter repeated, so a torn write shows as a short or mixed line.
    const size_t valueLength = 20000;
    auto save = [&](int round) {
        // Each round uses the next letter, wrapping after z, so consecutive saves differ in every
        // byte of the value.
        SetCookieForUrl("http://h.example/", "v=" + std::string(valueLength, static_cast<char>('a' + round % 26)) + Future);
        return SaveCookieStore();
    };
    // A whole file exists before any child can be killed mid-save.
    ASSERT_TRUE(save(0));
    // Fixed seed, so the kill delays are the same every run.
    std::mt19937 random(11);
    for (int attempt = 0; attempt < 12; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never returns; only the kill below ends it.
            for (int round = 1;; ++round) save(round);
        }
        // Between 200 microseconds and about 20.2 milliseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 20000));
        // SIGKILL cannot be caught, so no handler or exit-time save runs in the child.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const std::string text = ReadFile(store.CookieFile());
        const size_t at = text.find("\tv\t");
        ASSERT_NE(at, std::string::npos) << "attempt " << attempt;
        // The v cookie's value is the last field, so everything after it is the value and its
        // newline.
        const std::string value = text.substr(at + 3);
        // 20000 letters plus the newline; anything shorter is a file cut off mid-write.
        ASSERT_EQ(value.size(), valueLength + 1) << "attempt " << attempt;
        EXPECT_EQ(value, std::string(valueLength, value[0]) + "\n") << "attempt " << attempt;
    }
}

}  // namespace
}  // namespace karvelo
