// Site host, cookie domain and the two text routines they are made of.
#include "cookies/site.h"

#include <string>

#include <gtest/gtest.h>

#include "surface/headless_surface.h"

namespace karvelo {
namespace {

struct HostCase {
    const char* name;
    Text url;
    Text expected;
};

class SiteHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(SiteHostTest, CutsTheHostOutOfTheRawText) { EXPECT_EQ(SiteHost(GetParam().url), GetParam().expected); }

// Bytes of two-byte characters are kept as they are, and only ASCII letters such as those of
// ".Com" are lowered.
const HostCase hostCases[] = {
    {"SchemePortAndPathGoHostIsLowered", "http://WWW.P.Q:8080/a/b?c=d", "www.p.q"},
    {"HttpsSchemeGoes", "https://a.b/c", "a.b"},
    {"BareHostStays", "www.a.b", "www.a.b"},
    {"EmptyGivesEmpty", "", ""},
    {"SchemeInCapitalsStaysAndIsCutAtItsColon", "HTTP://A.B/", "http"},
    {"UserNameCutAtItsColon", "u:pw/x", "u"},
    {"EmbeddedSchemeGoesToo", "p.q?u=http://r", "p.q?u=r"},
    {"DoubleByteCharactersStayAsTheyAre", "http://\xD6\xD0\xCE\xC4.Com/", "\xD6\xD0\xCE\xC4.com"},
    {"SiteWwwUrl", "http://www.zhidao.baidu.com", "www.zhidao.baidu.com"},
};

INSTANTIATE_TEST_SUITE_P(Urls, SiteHostTest, ::testing::ValuesIn(hostCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DomainCase {
    const char* name;
    Text text;
    Text expected;
};

class CookieDomainTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(CookieDomainTest, TakesWhatFollowsTheSecondToLastDot)
{
    EXPECT_EQ(CookieDomain(GetParam().text), GetParam().expected);
}

// With fewer than two dots, one dot returns the text whole, even with its scheme, and no dot gives
// ".". A dot in the path moves the cut into the path, as "r/x.html" shows.
const DomainCase domainCases[] = {
    {"SiteWithThreeDots", "http://www.p.q.r", "q.r"},
    {"BareHostWithTwoDots", "www.q.r", "q.r"},
    {"OneDotComesBackWhole", "q.r", "q.r"},
    {"OneDotWithSchemeComesBackWhole", "http://q.r", "http://q.r"},
    {"NoDotGivesADot", "abc", "."},
    {"EmptyGivesADot", "", "."},
    {"TrailingDot", "a.b.", "b."},
    {"DotsInThePathShiftTheResult", "http://www.p.q.r/x.html", "r/x.html"},
    {"TheSitesWwwUrl", "http://www.zhidao.baidu.com", "baidu.com"},
};

INSTANTIATE_TEST_SUITE_P(Texts, CookieDomainTest, ::testing::ValuesIn(domainCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    const char* name;
    Text text;
    Text sought;
    bool caseSensitive;
    int expected;
};

// The HeadlessSurface is installed for each case so its processEvents calls can be counted, and
// removed in TearDown so no later test sees it.
class CountOccurrencesTest : public ::testing::TestWithParam<CountCase> {
protected:
    void SetUp() override { InstallWindowSurface(&surface); }
    void TearDown() override { InstallWindowSurface(nullptr); }
    HeadlessSurface surface;
};

TEST_P(CountOccurrencesTest, CountsOverlappingOccurrencesAndLetsTheWindowBreatheOnceEach)
{
    const auto& c = GetParam();
    EXPECT_EQ(CountOccurrences(c.text, c.sought, c.caseSensitive), c.expected);
    // There is one processEvents call per occurrence found, so the call count equals the result.
    EXPECT_EQ(surface.processEventsCalls, c.expected);
}

// "aaaa" holds "aa" three times because the search starts again one position after each match
// start. The two-byte cases show that a pair of bytes straddling two characters is not counted.
const CountCase countCases[] = {
    {"Dots", "a.b.c", ".", false, 2},
    {"OverlappingPairs", "aaaa", "aa", false, 3},
    {"Absent", "abc", "x", false, 0},
    {"CaseIgnoredByDefault", "banana", "A", false, 3},
    {"CaseSensitiveWhenAsked", "banana", "A", true, 0},
    // The search from the trail byte of the first 中 misses; one byte further finds the second.
    {"DoubleByteCharacterTwiceInARow", "\xD6\xD0\xD6\xD0", "\xD6\xD0", false, 2},
    {"TrailAndLeadBytesAcrossCharactersDoNotCount", "\xD6\xD0\xD6\xD0", "\xD0\xD6", false, 0},
    {"EmptySoughtTextOccursNowhere", "abc", "", false, 0},
    {"EmptyText", "", ".", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Texts, CountOccurrencesTest, ::testing::ValuesIn(countCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CookieDomainEvents, AClickWaitingDuringTheDotCountRunsInsideIt)
{
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    int clicks = 0;
    surface.QueueAction([&] { ++clicks; });

    EXPECT_EQ(CookieDomain("http://www.p.q.r"), "q.r");

    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(surface.processEventsCalls, 3);
    InstallWindowSurface(nullptr);
}

struct AfterCase {
    const char* name;
    Text text;
    Text separator;
    bool ignoreCase;
    Text expected;
};

class TextAfterLastTest : public ::testing::TestWithParam<AfterCase> {};

TEST_P(TextAfterLastTest, GivesWhatFollowsTheLastSeparator)
{
    const auto& c = GetParam();
    EXPECT_EQ(TextAfterLast(c.text, c.separator, c.ignoreCase), c.expected);
}

// With ignoreCase the lower-case "x" also counts as a separator, so "aXbxc" gives "c" rather than
// "bxc". An empty separator, a separator ending the text and a missing separator all give "".
const AfterCase afterCases[] = {
    {"LastOfTwoDots", "a.b.c", ".", false, "c"},
    {"NoSeparator", "abc", ".", false, ""},
    {"SeparatorEndsTheText", "abc.", ".", false, ""},
    {"LongerSeparator", "a::b::c", "::", false, "c"},
    {"CaseMatchedByDefault", "aXbxc", "X", false, "bxc"},
    {"CaseIgnoredWhenAsked", "aXbxc", "X", true, "c"},
    {"DoubleByteTextKeptWhole", "\xD6\xD0.\xCE\xC4", ".", false, "\xCE\xC4"},
    {"EmptySeparatorGivesNothing", "abc", "", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, TextAfterLastTest, ::testing::ValuesIn(afterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
