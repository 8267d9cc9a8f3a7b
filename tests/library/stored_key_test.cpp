// Libraries made while the miner worked in GBK hold keys computed through GBK; the one UTF-8 key
// must give the very same keys, or a keyword kept then would be kept a second time now.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/types.h"
#include "base/utf8.h"
#include "library/library.h"
#include "mine/keyword_key.h"
#include "text/gbk.h"

namespace karvelo {
namespace {

// The key as it was computed on GBK, kept here as the record of what stored libraries hold.
std::size_t GbkCharLength(const std::string& text, std::size_t i)
{
    if (!IsLeadByte(static_cast<unsigned char>(text[i])) || i + 1 >= text.size()) return 1;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    return second >= 0x30 && second <= 0x39 && i + 3 < text.size() ? 4 : 2;
}

std::size_t GbkSpaceLength(const std::string& text, std::size_t i)
{
    static const std::string noBreakSpace = "\x81\x30\x84\x32";
    const auto c = static_cast<unsigned char>(text[i]);
    if (GbkCharLength(text, i) == 1) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    if (c == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1) return 2;
    return GbkCharLength(text, i) == 4 && text.compare(i, 4, noBreakSpace) == 0 ? 4 : 0;
}

std::string GbkEraKey(const std::string& utf8)
{
    const std::string keyword = Utf8ToGbk(utf8).bytes;
    std::string key;
    bool space = false;
    auto put = [&](char c) {
        if (space && !key.empty()) key += ' ';
        space = false;
        key += c;
    };
    for (std::size_t i = 0; i < keyword.size();) {
        if (const std::size_t length = GbkSpaceLength(keyword, i)) {
            space = true;
            i += length;
            continue;
        }
        const std::size_t length = GbkCharLength(keyword, i);
        const auto lead = static_cast<unsigned char>(keyword[i]);
        const auto trail = length > 1 ? static_cast<unsigned char>(keyword[i + 1]) : 0;
        if (length == 2 && lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            put(AsciiLower(static_cast<char>(trail - 0x80)));
        } else {
            put(length == 1 ? AsciiLower(keyword[i]) : keyword[i]);
            key.append(keyword, i + 1, length - 1);
        }
        i += length;
    }
    return GbkToUtf8(GbkText{key});
}

TEST(StoredKey, EveryCharacterKeysAsLibrariesStoredIt)
{
    std::vector<char32_t> codes;
    for (char32_t code = 1; code < 0x10000; ++code)
        if (code < 0xD800 || code > 0xDFFF) codes.push_back(code);
    for (char32_t code = 0xE0000; code <= 0xE007F; ++code)
        codes.push_back(code);
    for (char32_t code : {0x10000, 0x1F600, 0x20000, 0x2A6D6, 0x10FFFF})
        codes.push_back(code);
    long differing = 0;
    for (char32_t code : codes) {
        // The GBK key took the byte after the euro sign (GBK's one single byte above 0x7F) into
        // the euro's character, so "€A" and "€a" were two keywords; the UTF-8 key mends that.
        if (code == 0x20AC) continue;
        std::string c;
        AppendUtf8(c, code);
        const std::string text = "Ab " + c + "\t" + c + "C";
        if (KeywordKey(text) != GbkEraKey(text) && ++differing < 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code) << ": " << KeywordKey(text) << " vs "
                          << GbkEraKey(text);
    }
    EXPECT_EQ(differing, 0);
}

struct KeyCase {
    std::string name;
    std::string text;
};

const std::vector<KeyCase> brokenAndSpaced = {
    {"TruncatedSequence", "\xE6\x80"},
    {"StrayByteBetweenLetters", "a\xFF" "b"},
    {"Surrogate", "\xED\xA0\x80x"},
    {"OverlongForm", "\xE0\x80\x80"},
    {"PastLastScalarValue", "\xF4\x90\x80\x80"},
    {"FullWidthSpacesAround", "  \xE3\x80\x80 "},
    {"FullWidthLettersAndSpaces", "\xEF\xBC\xA1\xE3\x80\x80\xEF\xBD\x82  c"},
    {"NoBreakSpaceInside", "\xE6\x89\x8B\xE6\x9C\xBA\xC2\xA0\xE5\xA3\xB3"},
    {"ReplacementCharacter", "a\xEF\xBF\xBD" "b"},
    {"PrivateUseCharacterGbkLacks", "a\xEE\x9E\x8D" "b"},
    {"TagCharacter", "a\xF3\xA0\x80\x81" "b"},
};

class StoredKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(StoredKeyTest, BrokenAndSpacedTextKeysAsLibrariesStoredIt)
{
    EXPECT_EQ(KeywordKey(GetParam().text), GbkEraKey(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, StoredKeyTest, testing::ValuesIn(brokenAndSpaced),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(StoredKey, TheEuroSignIsAnOrdinaryCharacter)
{
    EXPECT_EQ(KeywordKey("\xE2\x82\xAC" "A  b"), KeywordKey("\xE2\x82\xAC" "a b"));
}

}  // namespace
}  // namespace karvelo
