// Five find-and-replace pairs chained, with one count, start and case flag for all.
#include <optional>

#include <gtest/gtest.h>

#include "tests/text/case_name.h"
#include "text/replace_sequence.h"

namespace karvelo {
namespace {

// Checks ReplaceSequence, which runs find-and-replace pairs one after another, so each pair sees
// the text the pairs before it produced. All pairs share one count, start and case flag. Each row
// holds up to five pairs in a ten-element array, which the single test body spreads into ten
// arguments. A count limits each pair on its own: with count 1, aabb loses one a and then one b,
// giving ab.
struct SequenceCase {
    const char* name;
    Text text;
    std::optional<int> count;
    int start;
    bool caseSensitive;
    Text pairs[10];
    Text expected;
};

class ReplaceSequenceTable : public testing::TestWithParam<SequenceCase> {};

TEST_P(ReplaceSequenceTable, AppliesThePairsInOrder)
{
    const SequenceCase& c = GetParam();
    // Unused array slots are empty texts, and an empty find changes nothing, so short rows pass
    // harmless pairs. With start 3, abab keeps ab and loses only the a at byte 3, giving abb.
    const Text* p = c.pairs;
    EXPECT_EQ(ReplaceSequence(c.text, c.count, c.start, c.caseSensitive, p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                              p[7], p[8], p[9]),
              c.expected);
}

// 答：  in GBK, and the answer and title clean-ups of the result pages.
const SequenceCase sequenceCases[] = {
    {"later_pair_sees_earlier_result", "a", std::nullopt, 0, false, {"a", "b", "b", "c"}, "c"},
    {"count_one_limits_each_pair", "aaa", 1, 0, false, {"a", ""}, "aa"},
    {"count_one_applies_to_every_pair", "aabb", 1, 0, false, {"a", "", "b", ""}, "ab"},
    {"count_zero_replaces_nothing", "aaa", 0, 0, false, {"a", ""}, "aaa"},
    {"start_three_keeps_the_first_two_bytes", "abab", std::nullopt, 3, false, {"a", ""}, "abb"},
    {"start_zero_stands_for_one", "abab", std::nullopt, 0, false, {"a", ""}, "bb"},
    {"negative_start_goes_through_as_the_first_byte", "abab", std::nullopt, -4, false, {"a", ""}, "bb"},
    {"case_ignored_when_not_sensitive", "<EM>x", std::nullopt, 0, false, {"<em>", ""}, "x"},
    {"case_kept_when_sensitive", "<EM>x", std::nullopt, 0, true, {"<em>", ""}, "<EM>x"},
    {"empty_find_changes_nothing", "abc", std::nullopt, 0, false, {"", "zzz"}, "abc"},
    {"empty_text_stays_empty", "", std::nullopt, 0, false, {"a", "b"}, ""},
    {"answer_cleanup",
     "\xB4\xF0<em>\xA3\xBA</em>\xBA\xC3",
     std::nullopt,
     0,
     false,
     {"</i>", "", "</em>", "", "<em>", "", "...", "", "\xB4\xF0\xA3\xBA", ""},
     "\xBA\xC3"},
    {"title_cleanup", "<em>a</em>b", std::nullopt, 0, false, {"</em>", "", "<em>", ""}, "ab"},
    {"fifth_pair_is_applied", "e", std::nullopt, 0, false, {"a", "", "b", "", "c", "", "d", "", "e", "E5"}, "E5"},
};

INSTANTIATE_TEST_SUITE_P(Text, ReplaceSequenceTable, testing::ValuesIn(sequenceCases), CaseName{});

TEST(ReplaceSequence, OmittedPairsLeaveTheTextAsThePairsBeforeMadeIt)
{
    // Pairs left out of the call have no effect: the one pair given turns a-b into a+b.
    EXPECT_EQ(ReplaceSequence("a-b", std::nullopt, 0, false, "-", "+"), "a+b");
}

}  // namespace
}  // namespace karvelo
