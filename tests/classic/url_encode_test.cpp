// Percent-encoding of the keyword and the search URL built from it.
#include "classic/search_request.h"

#include <gtest/gtest.h>

#include "surface/headless_surface.h"
#include "tests/support/gbk.h"

namespace karvelo {
namespace {

using testsupport::Gbk;

// One input, the mode, and the exact encoding expected.
struct EncodeCase {
    const char* name;
    Text text;
    bool keepSafe;
    Text expected;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

// Without keepSafe every byte, letters too, becomes % and two upper-case hex digits. With
// keepSafe, letters, digits, comma and hyphen stay as they are. The characters + : @ [ ` { _ ~ and
// bytes from 0x80 up are still escaped.
const std::vector<EncodeCase> encodeCases = {
    {"EmptyTextGivesEmptyText", "", false, ""},
    {"LetterIsEscapedForTheSearch", "a", false, "%61"},
    {"DigitsAndSafePunctuationAreEscapedForTheSearch", "Az09,-./", false, "%41%7A%30%39%2C%2D%2E%2F"},
    {"BlankIsEscaped", " ", false, "%20"},
    {"ByteBelowSixteenGetsLeadingZero", "\t", false, "%09"},
    {"LowestByteAfterNulGetsLeadingZero", "\x01", false, "%01"},
    {"DoubleByteKeywordIsEscapedByteByByte", Gbk("手机"), false, "%CA%D6%BB%FA"},
    {"HighestByteIsUpperCaseHex", "\xFF", false, "%FF"},
    {"SafeBytesStayWhenKept", "a-b c", true, "a-b%20c"},
    {"UnderscoreIsEscapedEvenWhenKept", "x_y", true, "x%5Fy"},
    {"TildeIsEscapedEvenWhenKept", "~", true, "%7E"},
    {"RangeEdgesWhenKept", "+,9:@AZ[`az{", true, "%2B,9%3A%40AZ%5B%60az%7B"},
    {"BytesFromEightyUpAreEscapedEvenWhenKept", Gbk("手") + "\x80", true, "%CA%D6%80"},
};

class UrlEncodeBytesTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeBytesTest, Encodes)
{
    EXPECT_EQ(UrlEncodeBytes(GetParam().text, GetParam().keepSafe), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlEncodeBytesTest, testing::ValuesIn(encodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UrlEncodeBytes, TheWindowHandlesInputAfterEveryByteInBothModes)
{
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    Text seenDuringEncoding;
    surface.QueueAction([&] { seenDuringEncoding = "ran"; });
    UrlEncodeBytes(Gbk("手机") + "ab", false);
    // One pump per input byte: the GBK keyword is 4 bytes and "ab" is 2, giving 6. The next call
    // adds 2, and the empty text adds none.
    EXPECT_EQ(surface.processEventsCalls, 6);
    EXPECT_EQ(seenDuringEncoding, "ran");
    UrlEncodeBytes("ab", true);
    EXPECT_EQ(surface.processEventsCalls, 8);
    UrlEncodeBytes("", false);
    EXPECT_EQ(surface.processEventsCalls, 8);
    // Uninstalled so that no later test reaches this local surface.
    InstallWindowSurface(nullptr);
}

TEST(SearchUrl, CarriesTheFixedKeysAndTheOffsetInDecimal)
{
    // The word goes in already encoded; the offset is written in decimal after the fixed keys.
    EXPECT_EQ(SearchUrl("%61", 20), "http://zhidao.baidu.com/search?word=%61&lm=0&rn=10&sort=0&ie=gbk&pn=20");
    EXPECT_EQ(SearchUrl("", 750), "http://zhidao.baidu.com/search?word=&lm=0&rn=10&sort=0&ie=gbk&pn=750");
}

}  // namespace
}  // namespace karvelo
