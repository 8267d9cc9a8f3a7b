// The GBK module: GBK's own characters keep their GBK bytes, what GBK lacks goes in GB18030, and
// what is no text in either direction is replaced rather than lost silently.
#include <string>

#include <gtest/gtest.h>

#include "tests/text/case_name.h"
#include "text/gbk.h"

namespace karvelo {
namespace {

struct ConversionCase {
    const char* name;
    std::string utf8;
    Text gbk;
};

class BothWays : public testing::TestWithParam<ConversionCase> {};

TEST_P(BothWays, TheBytesOfOneAreTheTextOfTheOther)
{
    EXPECT_EQ(Utf8ToGbk(GetParam().utf8).bytes, GetParam().gbk);
    EXPECT_EQ(GbkToUtf8(GbkText{GetParam().gbk}), GetParam().utf8);
}

const ConversionCase bothWaysCases[] = {
    {"ascii_is_unchanged", "Karvelo 1.0\r\n", "Karvelo 1.0\r\n"},
    {"chinese_is_gbk", "\xE6\x89\x8B\xE6\x9C\xBA", "\xCA\xD6\xBB\xFA"},  // 手机
    {"the_euro_keeps_its_single_gbk_byte", "\xE2\x82\xAC", "\x80"},  // GB18030 alone would give A2 E3
    {"latin_letter_of_gbk", "\xC3\xA9", "\xA8\xA6"},  // é
    {"middle_dot_of_gbk", "\xC2\xB7", "\xA1\xA4"},
    {"em_dash_of_gbk", "\xE2\x80\x94", "\xA1\xAA"},
    {"ideographic_zero_of_gbk", "\xE3\x80\x87", "\xA9\x96"},  // 〇
    {"full_width_brace_of_gbk", "\xEF\xBD\x9B", "\xA3\xFB"},
    {"trade_mark_in_gb18030", "\xE2\x84\xA2", "\x81\x36\xBE\x34"},  // ™
    {"copyright_in_gb18030", "\xC2\xA9", "\x81\x30\x84\x38"},  // ©
    {"bullet_in_gb18030", "\xE2\x80\xA2", "\x81\x36\xA6\x31"},  // •
    {"yen_in_gb18030", "\xC2\xA5", "\x81\x30\x84\x36"},  // ¥
    {"wave_dash_in_gb18030", "\xE3\x80\x9C", "\x81\x39\xA4\x31"},  // 〜
    {"emoji_in_gb18030", "\xF0\x9F\x98\x80", "\x94\x39\xFC\x36"},  // 😀
    {"cjk_extension_a_in_gb18030", "\xE3\x90\x80", "\x81\x39\xEE\x39"},  // 㐀
    {"cjk_extension_b_in_gb18030", "\xF0\xA0\x80\x80", "\x95\x32\x82\x36"},  // 𠀀
    {"gb18030_between_gbk_characters", "a\xE2\x84\xA2\xE4\xB8\xAD" "b", "a\x81\x36\xBE\x34\xD6\xD0" "b"},
};

INSTANTIATE_TEST_SUITE_P(Table, BothWays, testing::ValuesIn(bothWaysCases), CaseName());

struct OneWayCase {
    const char* name;
    std::string from;
    std::string expected;
};

class FromUtf8 : public testing::TestWithParam<OneWayCase> {};

TEST_P(FromUtf8, GivesTheseBytes) { EXPECT_EQ(Utf8ToGbk(GetParam().from).bytes, GetParam().expected); }

const OneWayCase fromUtf8Cases[] = {
    {"a_byte_that_is_no_utf8_is_a_question_mark", "a\xFF" "b", "a?b"},
    {"a_cut_off_sequence_at_the_end_is_a_question_mark", "a\xE4\xB8", "a??"},
    {"a_stray_continuation_byte_is_a_question_mark", "\x80" "a", "?a"},
    {"an_encoded_surrogate_is_a_question_mark", "\xED\xA0\x80" "a", "?a"},
    {"the_replacement_character_stays_lost", "a\xEF\xBF\xBD" "b", "a?b"},
    {"an_emoji_beside_bad_bytes", "a\xF0\x9F\x98\x80\xFF" "b", "a\x94\x39\xFC\x36?b"},
};

INSTANTIATE_TEST_SUITE_P(Table, FromUtf8, testing::ValuesIn(fromUtf8Cases), CaseName());

class FromGbk : public testing::TestWithParam<OneWayCase> {};

TEST_P(FromGbk, GivesThisText) { EXPECT_EQ(GbkToUtf8(GbkText{GetParam().from}), GetParam().expected); }

const OneWayCase fromGbkCases[] = {
    {"a_lone_lead_byte_at_the_end_is_a_replacement", "ab\xCA", "ab\xEF\xBF\xBD"},
    {"a_lead_byte_before_ascii_is_a_replacement_and_the_ascii_stays", "\x81 x", "\xEF\xBF\xBD x"},
    {"byte_ff_is_a_replacement", "x\xFF", "x\xEF\xBF\xBD"},
    {"a_four_byte_sequence_cut_short_is_replaced_byte_by_byte", "\x94\x39\xFC", "\xEF\xBF\xBD" "9\xEF\xBF\xBD"},
    {"a_four_byte_sequence_beyond_unicode_is_replaced", "\xFE\x39\xFE\x39", "\xEF\xBF\xBD" "9\xEF\xBF\xBD" "9"},
    {"the_gb18030_euro_reads_as_the_euro", "\xA2\xE3", "\xE2\x82\xAC"},
};

INSTANTIATE_TEST_SUITE_P(Table, FromGbk, testing::ValuesIn(fromGbkCases), CaseName());

// Every double-byte code reads back to its own two bytes: GBK's characters, and the user-defined
// areas GBK leaves open, which GB18030 reads as private-use characters. The one exception is
// GB18030's own code for the euro, which GBK writes as the single byte 80.
TEST(GbkCodes, EveryDoubleByteCharacterComesBackAsItsOwnBytes)
{
    int characters = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const Text code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string text = GbkToUtf8(GbkText{code});
            if (trail == 0x7F || code == "\xA2\xE3") {
                EXPECT_NE(Utf8ToGbk(text).bytes, code);
                continue;
            }
            ++characters;
            EXPECT_EQ(Utf8ToGbk(text).bytes, code) << std::hex << lead << ' ' << trail;
        }
    }
    EXPECT_EQ(characters, 126 * 190 - 1);
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(GbkText{"\x80"})).bytes, "\x80");
}

// Longer than the converter's buffer, with characters of both kinds on either side of its edges.
TEST(GbkCodes, ALongTextConvertsWhole)
{
    std::string utf8;
    Text gbk;
    for (int i = 0; i < 5000; ++i) {
        utf8 += i % 997 == 0 ? "\xF0\x9F\x98\x80" : "\xE6\x89\x8B";  // 😀 or 手
        gbk += i % 997 == 0 ? "\x94\x39\xFC\x36" : "\xCA\xD6";
    }
    EXPECT_EQ(Utf8ToGbk(utf8).bytes, gbk);
    EXPECT_EQ(GbkToUtf8(GbkText{gbk}), utf8);
}

}  // namespace
}  // namespace karvelo
