// The UTF-8 decoder: every ill-formed sequence refused, and how far each refusal reaches.
#include "base/utf8.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace karvelo {
namespace {

struct DecodeCase {
    std::string name;
    std::string bytes;
    char32_t code;
    // Bytes a refusal consumes, so a caller resuming at offset plus length skips exactly that
    // many.
    std::size_t length;
    bool valid;
};

// Overlong three- and four-byte forms, surrogates and values past 0x10FFFF are refused as whole
// sequences; a C0 or F5 lead, a stray continuation byte and a cut or interrupted sequence are
// refused one byte at a time, for example "\xE6\x89" gives length 1.
const std::vector<DecodeCase> decodeCases = {
    {"AsciiIsOneByte", "a", U'a', 1, true},
    {"TwoByteCharacter", "\xC2\xA0", 0xA0, 2, true},
    {"ThreeByteChineseCharacter", "\xE6\x89\x8B", 0x624B, 3, true},
    {"FourByteEmoji", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
    {"LastScalarValue", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"OverlongTwoByteLeadIsOneBadByte", "\xC0\xAF", 0, 1, false},
    {"OverlongThreeByteFormIsOneBadSequence", "\xE0\x80\xAF", 0x2F, 3, false},
    {"OverlongFourByteFormIsOneBadSequence", "\xF0\x80\x80\xAF", 0x2F, 4, false},
    {"SurrogateIsOneBadSequence", "\xED\xA0\x80", 0xD800, 3, false},
    {"PastLastScalarValueIsOneBadSequence", "\xF4\x90\x80\x80", 0x110000, 4, false},
    {"LeadPastF4IsOneBadByte", "\xF5\x80\x80\x80", 0, 1, false},
    {"StrayContinuationByte", "\x80", 0, 1, false},
    {"TruncatedSequence", "\xE6\x89", 0, 1, false},
    {"ContinuationMissingInside", "\xE6" "a\x8B", 0, 1, false},
};

class DecodeUtf8CharTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8CharTest, ReadsOneCharacterStrictly)
{
    const DecodeCase& c = GetParam();
    const Utf8Char read = DecodeUtf8Char(c.bytes, 0);
    EXPECT_EQ(read.valid, c.valid);
    EXPECT_EQ(read.length, c.length);
    // A refused character's code is never compared, so the code values in invalid rows are not
    // checked.
    if (c.valid) EXPECT_EQ(static_cast<std::uint32_t>(read.code), static_cast<std::uint32_t>(c.code));
    // Every row holds one character, so whole-text validity also needs that character to span all
    // the bytes.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid && c.length == c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeUtf8CharTest, testing::ValuesIn(decodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(Utf8, EveryScalarValueSurvivesEncodingAndDecoding)
{
    // Covers all 1,114,112 code points except the 2,048 surrogates; ASSERT stops at the first
    // failure and prints that code in hex.
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        std::string bytes;
        AppendUtf8(bytes, code);
        const Utf8Char read = DecodeUtf8Char(bytes, 0);
        ASSERT_TRUE(read.valid && read.code == code && read.length == bytes.size()) << std::hex << static_cast<std::uint32_t>(code);
    }
}

TEST(Utf8, ABadSequenceInsideMakesTheTextInvalid)
{
    EXPECT_TRUE(IsValidUtf8("手机壳 phone"));
    // One bad sequence anywhere, whether in the middle or cut short at the end, makes the whole
    // text invalid.
    EXPECT_FALSE(IsValidUtf8("手机\xED\xA0\x80壳"));
    EXPECT_FALSE(IsValidUtf8("手机\xE6\x89"));
}

}  // namespace
}  // namespace karvelo
