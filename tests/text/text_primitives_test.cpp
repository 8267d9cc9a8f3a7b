// Text, byte-array and number primitives: byte counting, double-byte stepping, case flags, numbers.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "tests/text/case_name.h"
#include "text/text.h"

namespace karvelo {
namespace {

// 长尾词 in GBK: three double-byte characters.
const Text longTailWord = "\xB3\xA4\xCE\xB2\xB4\xCA";

// Checks the byte-level text helpers used on double-byte text: slicing, searching, replacing, case
// folding, number reading and writing, comparison and byte arrays. Lengths and positions count
// bytes and positions are 1-based, with -1 reported for not found. Searching, replacing and
// lower-casing step a whole character at a time, taking a lead byte such as 0xB0 together with the
// byte after it. A match therefore never begins on a trail byte. Each table's rows feed one
// parameterized body, and short fixed tests cover the rest.
struct SliceCase {
    const char* name;
    // Each row wraps its call in a lambda, so one table covers functions with different arguments.
    std::function<Text()> slice;
    Text expected;
};

class TextSlicing : public testing::TestWithParam<SliceCase> {};

TEST_P(TextSlicing, GivesTheExpectedBytes)
{
    EXPECT_EQ(GetParam().slice(), GetParam().expected);
}

// TextLeft and TextRight cut whole bytes and may split a double-byte character. Counts past the
// length give all, counts of 0 or less give empty, and int min does not wrap. TextMid's start is
// 1-based, so TextMid(abcdef, 3, 2) is cd. A count past the end stops there, even at int max. A
// start of 0, below 0 or past the length gives empty. CharFromCode(0) gives empty text, not a NUL
// byte.
const SliceCase sliceCases[] = {
    {"left_cuts_a_double_byte_character_in_two", [] { return TextLeft(longTailWord, 3); }, "\xB3\xA4\xCE"},
    {"left_of_more_than_the_length_is_all", [] { return TextLeft("abc", 5); }, "abc"},
    {"left_of_minus_one_is_empty", [] { return TextLeft("abc", -1); }, ""},
    {"left_of_zero_is_empty", [] { return TextLeft("abc", 0); }, ""},
    {"right_of_more_than_the_length_is_all", [] { return TextRight("abc", 5); }, "abc"},
    {"right_takes_the_last_bytes", [] { return TextRight("abcdef", 2); }, "ef"},
    {"right_cuts_a_double_byte_character_in_two", [] { return TextRight(longTailWord, 3); }, "\xB2\xB4\xCA"},
    {"right_of_zero_is_empty", [] { return TextRight("abc", 0); }, ""},
    {"right_of_the_smallest_integer_is_empty",
     [] { return TextRight("abc", std::numeric_limits<int>::min()); }, ""},
    {"mid_takes_n_bytes_from_start", [] { return TextMid("abcdef", 3, 2); }, "cd"},
    {"mid_stops_at_the_end", [] { return TextMid("abcdef", 5, 10); }, "ef"},
    {"mid_of_the_largest_count_stops_at_the_end",
     [] { return TextMid("abcdef", 6, std::numeric_limits<int>::max()); }, "f"},
    {"mid_from_zero_is_empty", [] { return TextMid("abcdef", 0, 2); }, ""},
    {"mid_beyond_the_length_is_empty", [] { return TextMid("abcdef", 7, 1); }, ""},
    {"mid_of_zero_bytes_is_empty", [] { return TextMid("abcdef", 2, 0); }, ""},
    {"mid_from_a_negative_start_is_empty", [] { return TextMid("abcdef", -3, 5); }, ""},
    {"char_from_code_zero_is_empty", [] { return CharFromCode(0); }, ""},
    {"char_from_code_65_is_A", [] { return CharFromCode(65); }, "A"},
    {"char_from_code_keeps_a_high_byte", [] { return CharFromCode(0xB0); }, "\xB0"},
    {"blank_text_of_three_is_three_spaces", [] { return BlankText(3); }, "   "},
    {"blank_text_of_zero_is_empty", [] { return BlankText(0); }, ""},
    {"blank_text_of_minus_one_is_empty", [] { return BlankText(-1); }, ""},
    {"concat_joins_in_order", [] { return ConcatText(Text("a"), Text("bc"), Text("d")); }, "abcd"},
    {"concat_skips_empty_parts", [] { return ConcatText(Text(), Text("x"), Text(), Text("y")); }, "xy"},
    {"concat_of_empty_texts_is_empty", [] { return ConcatText(Text(), Text()); }, ""},
};

INSTANTIATE_TEST_SUITE_P(Text, TextSlicing, testing::ValuesIn(sliceCases), CaseName{});

TEST(TextLength, CountsBytesNotCharacters)
{
    EXPECT_EQ(TextLength(longTailWord), 6);
    EXPECT_EQ(TextLength(""), 0);
}

struct FindCase {
    const char* name;
    Text text;
    Text sought;
    int start;
    bool ignoreCase;
    int expected;
};

class FindTextTable : public testing::TestWithParam<FindCase> {};

TEST_P(FindTextTable, ReportsTheFirstOccurrence)
{
    const FindCase& c = GetParam();
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected);
}

// A start of 0 or less counts as 1. An empty sought text reports 1 while the start is within the
// text, and -1 past it or in an empty text. In \xB0AB the A is a trail byte, so AB is not found. A
// start inside a character steps from there, making \xA4 a lead. With ignoreCase only ASCII
// letters fold, in sought and text alike, so [ and { stay apart.
const FindCase findCases[] = {
    {"slash_in_a_path", "a/b/c", "/", 1, false, 2},
    {"start_past_the_first_slash", "a/b/c", "/", 3, false, 4},
    {"start_at_the_occurrence_finds_it", "a/b/c", "/", 4, false, 4},
    {"start_zero_counts_as_one", "a/b/c", "/", 0, false, 2},
    {"negative_start_counts_as_one", "a/b/c", "/", -7, false, 2},
    {"start_at_the_last_byte_without_it", "a/b/c", "/", 5, false, -1},
    {"start_beyond_the_text", "a/b/c", "/", 6, false, -1},
    {"empty_sought_in_text", "abc", "", 1, false, 1},
    {"empty_sought_in_empty_text", "", "", 1, false, -1},
    {"empty_sought_reports_one_whatever_the_start", "abc", "", 3, false, 1},
    {"empty_sought_beyond_the_text", "abc", "", 4, false, -1},
    {"sought_in_empty_text", "", "a", 1, false, -1},
    {"sought_longer_than_text", "ab", "abc", 1, false, -1},
    {"capital_not_found_by_exact_case", "a", "A", 1, false, -1},
    {"capital_found_when_ignoring_case", "a", "A", 1, true, 1},
    {"folding_applies_to_sought_and_text", "xHeLLo", "hEllO", 1, true, 2},
    {"no_folding_of_bracket_next_to_capitals", "[", "{", 1, true, -1},
    {"trail_byte_is_not_a_match_start", "\xB0" "AB", "AB", 1, false, -1},
    {"same_bytes_after_a_single_byte_are_found", "AAB", "AB", 1, false, 2},
    {"trail_byte_skipped_when_ignoring_case", "\xB0" "ab", "AB", 1, true, -1},
    {"double_byte_character_found_whole", "x" "\xB3\xA4\xCE\xB2", "\xCE\xB2", 1, false, 4},
    {"double_byte_found_where_a_character_begins_only", "\xB3\xA4\xCE\xB2", "\xA4\xCE", 1, false, -1},
    {"start_inside_a_character_steps_from_there", "\xB3\xA4\xCE\xB2", "\xA4\xCE", 2, false, 2},
    {"lone_lead_byte_at_the_end_ends_the_scan", "ab\xB3", "\xB3", 1, false, 3},
    {"trail_letter_folded_when_the_match_starts_at_a_lead", "\xB0" "a", "\xB0" "A", 1, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Text, FindTextTable, testing::ValuesIn(findCases), CaseName{});

struct FindReverseCase {
    const char* name;
    Text text;
    Text sought;
    std::optional<int> start;
    bool ignoreCase;
    int expected;
};

class FindTextReverseTable : public testing::TestWithParam<FindReverseCase> {};

TEST_P(FindTextReverseTable, ReportsTheLastOccurrenceInTheRegion)
{
    const FindReverseCase& c = GetParam();
    EXPECT_EQ(FindTextReverse(c.text, c.sought, c.start, c.ignoreCase), c.expected);
}

const FindReverseCase findReverseCases[] = {
    {"last_dot_of_the_whole_text", "a.b.c", ".", std::nullopt, false, 4},
    {"start_four_leaves_the_second_dot_out", "a.b.c", ".", 4, false, 2},
    {"start_five_keeps_the_second_dot", "a.b.c", ".", 5, false, 4},
    {"start_one_is_an_empty_region", "a.b.c", ".", 1, false, -1},
    {"start_zero_is_an_empty_region", "a.b.c", ".", 0, false, -1},
    {"start_far_beyond_means_the_whole_text", "a.b.c", ".", 99, false, 4},
    {"start_of_the_length_leaves_the_last_byte_out", "abc", "c", 3, false, -1},
    {"occurrence_must_lie_wholly_inside", "abcabc", "bc", 6, false, 2},
    {"empty_sought_in_text", "abc", "", std::nullopt, false, 1},
    {"empty_sought_in_empty_text", "", "", std::nullopt, false, -1},
    {"empty_sought_with_an_empty_region", "abc", "", 1, false, -1},
    {"exact_case_misses_a_capital", "xAx", "a", std::nullopt, false, -1},
    {"ignoring_case_finds_a_capital", "aXa", "x", std::nullopt, true, 2},
    {"trail_byte_is_not_a_match_start", "AB\xB0" "AB", "AB", std::nullopt, false, 1},
    {"double_byte_character_found_whole", "\xB3\xA4\xB3\xA4", "\xB3\xA4", std::nullopt, false, 3},
};

INSTANTIATE_TEST_SUITE_P(Text, FindTextReverseTable, testing::ValuesIn(findReverseCases), CaseName{});

struct ReplaceCase {
    const char* name;
    Text text;
    Text sought;
    Text replacement;
    int start;
    std::optional<int> count;
    bool caseSensitive;
    Text expected;
};

class ReplaceTextTable : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTextTable, BuildsTheReplacedText)
{
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(ReplaceText(c.text, c.sought, c.replacement, c.start, c.count, c.caseSensitive), c.expected);
}

// Occurrences are replaced left to right without overlap, and the replacement is not searched
// again: aaaa with aa to a gives aa, and ab with a to aa gives aab. Bytes before the start are
// copied, so from start 2 aaaa keeps a and gives aaa. A missing or negative count replaces all,
// and 0 replaces none.
const ReplaceCase replaceCases[] = {
    {"markup_removed_ignoring_case_by_default", "<EM>x</em>", "<em>", "", 1, std::nullopt, false, "x</em>"},
    {"markup_kept_when_case_sensitive", "<EM>x</em>", "<em>", "", 1, std::nullopt, true, "<EM>x</em>"},
    {"occurrences_do_not_overlap", "aaaa", "aa", "a", 1, std::nullopt, false, "aa"},
    {"count_one_replaces_once", "aaaa", "aa", "a", 1, 1, false, "aaa"},
    {"start_two_keeps_the_first_byte", "aaaa", "aa", "a", 2, std::nullopt, false, "aaa"},
    {"count_zero_changes_nothing", "aaaa", "aa", "a", 1, 0, false, "aaaa"},
    {"negative_count_replaces_all", "aaaa", "a", "b", 1, -1, false, "bbbb"},
    {"empty_sought_changes_nothing", "abc", "", "x", 1, std::nullopt, false, "abc"},
    {"empty_text_stays_empty", "", "a", "x", 1, std::nullopt, false, ""},
    {"start_beyond_the_length_changes_nothing", "abc", "c", "x", 4, std::nullopt, false, "abc"},
    {"start_at_the_last_byte_replaces_it", "abc", "c", "x", 3, std::nullopt, false, "abx"},
    {"start_zero_counts_as_one", "abc", "a", "x", 0, std::nullopt, false, "xbc"},
    {"replacement_is_not_scanned_again", "ab", "a", "aa", 1, std::nullopt, false, "aab"},
    {"replacement_omitted_removes", "a-b-c", "-", "", 1, std::nullopt, false, "abc"},
    {"trail_byte_is_not_replaced", "\xB0" "A" "A", "A", "x", 1, std::nullopt, true, "\xB0" "Ax"},
    {"double_byte_character_replaced_whole", "\xB4\xF0\xA3\xBA" "ok", "\xA3\xBA", "", 1, std::nullopt, false,
     "\xB4\xF0" "ok"},
    {"lone_lead_byte_at_the_end_kept", "a\xB3", "a", "b", 1, std::nullopt, false, "b\xB3"},
    {"count_stops_before_the_rest", "a.b.c.d", ".", "", 1, 2, false, "abc.d"},
    {"count_over_the_occurrences_replaces_all", "a.b", ".", "", 1, 5, false, "ab"},
};

INSTANTIATE_TEST_SUITE_P(Text, ReplaceTextTable, testing::ValuesIn(replaceCases), CaseName{});

TEST(ReplaceText, OmittedArgumentsMeanFromTheStartEveryOccurrenceAndFoldedCase)
{
    // Omitted start, count and case flag mean byte 1, every occurrence and folded case, so both A
    // and a are removed.
    EXPECT_EQ(ReplaceText("A-a", "a"), "-");
}

struct LowerCase {
    const char* name;
    Text text;
    Text expected;
};

class ToLowerCaseTable : public testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerCaseTable, FoldsAsciiLettersOnly)
{
    EXPECT_EQ(ToLowerCase(GetParam().text), GetParam().expected);
}

// Only ASCII letters fold. A letter that is a trail byte keeps its case, and a lead byte with
// nothing after it is left as it is.
const LowerCase lowerCases[] = {
    {"ascii_letters_fold", "AbC-12", "abc-12"},
    {"full_width_capital_stays", "\xA3\xC1", "\xA3\xC1"},
    {"letter_as_trail_byte_stays", "\xB0" "A" "B", "\xB0" "Ab"},
    {"lone_lead_byte_at_the_end_stays", "A\xB0", "a\xB0"},
    {"empty_stays_empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Text, ToLowerCaseTable, testing::ValuesIn(lowerCases), CaseName{});

struct NumberCase {
    const char* name;
    Text text;
    double expected;
};

class TextToNumberTable : public testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTable, ReadsTheLeadingNumber)
{
    EXPECT_DOUBLE_EQ(TextToNumber(GetParam().text), GetParam().expected);
}

// Leading blanks, tabs, line feeds and the ideographic space are skipped. Full-width digits, sign
// and point read as ASCII, and reading stops at the first other character, so 1,5 gives 1. An
// exponent counts only with digits after it, so 3e gives 3. Text with no leading number, including
// hex, inf and nan, gives 0.
const NumberCase numberCases[] = {
    {"digit", "5", 5},
    {"leading_spaces_and_trailing_words", "  7 pages", 7},
    {"space_then_digits_then_letters", " 12abc", 12},
    {"negative_fraction", "-3.5", -3.5},
    {"plus_sign", "+4", 4},
    {"full_width_five", "\xA3\xB5", 5},
    {"full_width_digits_sign_and_point", "\xA3\xAD\xA3\xB1\xA3\xAE\xA3\xB5", -1.5},
    {"ideographic_space_skipped", "\xA1\xA1" "8", 8},
    {"mixed_full_and_half_width_digits", "1\xA3\xB2" "3", 123},
    {"exponent", "1e2", 100},
    {"capital_exponent_with_sign", "25E-1", 2.5},
    {"exponent_without_digits_is_ignored", "3e", 3},
    {"exponent_sign_without_digits_is_ignored", "3e+x", 3},
    {"fraction_without_integer_part", ".25", 0.25},
    {"trailing_point", "6.", 6},
    {"tab_and_newline_skipped", "\t\n9", 9},
    {"empty_text", "", 0},
    {"letter", "x", 0},
    {"lone_point", ".", 0},
    {"lone_minus", "-", 0},
    {"hexadecimal_is_not_read", "0x1A", 0},
    {"infinity_is_not_read", "inf", 0},
    {"nan_is_not_read", "nan", 0},
    {"comma_ends_the_number", "1,5", 1},
    {"incomplete_character_at_the_end_dropped", "42\xA3", 42},
    {"other_double_byte_character_ends_the_number", "3\xB3\xA4" "4", 3},
};

INSTANTIATE_TEST_SUITE_P(Text, TextToNumberTable, testing::ValuesIn(numberCases), CaseName{});

TEST(TextToNumber, BeyondTheDoubleRangeGivesAHugeValueWithoutFailing)
{
    // Past the double range the result is infinity and below it 0, with no error; truncating that
    // infinity gives the int64 minimum.
    EXPECT_TRUE(std::isinf(TextToNumber("1e999")));
    EXPECT_EQ(TextToNumber("1e-999"), 0.0);
    EXPECT_EQ(TruncateToInteger(TextToNumber("1e999")), std::numeric_limits<std::int64_t>::min());
}

struct PrintCase {
    const char* name;
    double value;
    Text expected;
};

class NumberToTextTable : public testing::TestWithParam<PrintCase> {};

TEST_P(NumberToTextTable, WritesThirteenSignificantDigits)
{
    EXPECT_EQ(NumberToText(GetParam().value), GetParam().expected);
}

// Thirteen significant digits are kept and trailing zeros dropped, so 2/3 becomes 0.6666666666667.
// From 1e13 up, or below 1e-4, exponent form is used with at least three exponent digits: 1e13
// gives 1e+013 and 0.00001 gives 1e-005.
const PrintCase printCases[] = {
    {"ten_without_point_zero", 10.0, "10"},
    {"seven_hundred_seventy", 770.0, "770"},
    {"one_tenth", 0.1, "0.1"},
    {"one_third", 1.0 / 3.0, "0.3333333333333"},
    {"negative_fraction", -2.5, "-2.5"},
    {"zero", 0.0, "0"},
    {"largest_plain_number", 1234567890123.0, "1234567890123"},
    {"exponent_at_thirteen_digits", 1e13, "1e+013"},
    {"exponent_of_fifteen", 1e15, "1e+015"},
    {"three_digit_exponent_unchanged", 1e300, "1e+300"},
    {"small_number_in_exponent_form", 0.00001, "1e-005"},
    {"smallest_plain_fraction", 0.0001, "0.0001"},
    {"mantissa_with_fraction", 1.5e20, "1.5e+020"},
    {"rounded_to_thirteen_digits", 2.0 / 3.0, "0.6666666666667"},
};

INSTANTIATE_TEST_SUITE_P(Text, NumberToTextTable, testing::ValuesIn(printCases), CaseName{});

TEST(NumberToText, WritesIntegersInDecimal)
{
    EXPECT_EQ(NumberToText(-5), "-5");
    EXPECT_EQ(NumberToText(0), "0");
    EXPECT_EQ(NumberToText(std::numeric_limits<int>::min()), "-2147483648");
}

struct HexCase {
    const char* name;
    int value;
    Text expected;
};

class HexTextTable : public testing::TestWithParam<HexCase> {};

TEST_P(HexTextTable, WritesUpperCaseWithoutLeadingZeros)
{
    EXPECT_EQ(HexText(GetParam().value), GetParam().expected);
}

// Negative values print as their 32-bit two's complement, so -1 is FFFFFFFF and int min is
// 80000000.
const HexCase hexCases[] = {
    {"zero", 0, "0"},
    {"ten", 10, "A"},
    {"fifteen", 15, "F"},
    {"sixteen", 16, "10"},
    {"two_hundred_fifty_five", 255, "FF"},
    {"minus_one_as_twos_complement", -1, "FFFFFFFF"},
    {"smallest_integer", std::numeric_limits<int>::min(), "80000000"},
    {"largest_integer", std::numeric_limits<int>::max(), "7FFFFFFF"},
};

INSTANTIATE_TEST_SUITE_P(Text, HexTextTable, testing::ValuesIn(hexCases), CaseName{});

struct TruncateCase {
    const char* name;
    double value;
    std::int64_t expected;
};

class TruncateToIntegerTable : public testing::TestWithParam<TruncateCase> {};

TEST_P(TruncateToIntegerTable, DropsTheFractionTowardZero)
{
    EXPECT_EQ(TruncateToInteger(GetParam().value), GetParam().expected);
}

constexpr std::int64_t smallest64 = std::numeric_limits<std::int64_t>::min();

// Fractions drop toward zero, so -0.5 gives 0. Values outside the int64 range, 2^63 itself,
// infinities and NaN all give the int64 minimum. 9223372036854774784, the largest double below
// 2^63, comes back exactly.
const TruncateCase truncateCases[] = {
    {"positive_fraction", 5.999, 5},
    {"five_point_nine", 5.9, 5},
    {"negative_fraction", -5.9, -5},
    {"minus_one_half", -0.5, 0},
    {"beyond_32_bits", 4294967296.5, 4294967296},
    {"huge_number", 1e300, smallest64},
    {"two_to_the_63", 9223372036854775808.0, smallest64},
    {"largest_double_below_two_to_the_63", 9223372036854774784.0, 9223372036854774784},
    {"minus_two_to_the_63", -9223372036854775808.0, smallest64},
    {"below_minus_two_to_the_63", -1e19, smallest64},
    {"positive_infinity", std::numeric_limits<double>::infinity(), smallest64},
    {"negative_infinity", -std::numeric_limits<double>::infinity(), smallest64},
    {"not_a_number", std::numeric_limits<double>::quiet_NaN(), smallest64},
};

INSTANTIATE_TEST_SUITE_P(Text, TruncateToIntegerTable, testing::ValuesIn(truncateCases), CaseName{});

TEST(TruncateToInteger, HugeNumberKeepsZeroInItsLow32Bits)
{
    // The int64 minimum is 0x8000000000000000, so its low 32 bits read as int32 are 0.
    EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uint32_t>(TruncateToInteger(1e300))), 0);
}

struct CompareCase {
    const char* name;
    Text a;
    Text b;
    int expectedSign;
};

class CompareTextTable : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTextTable, OrdersByUnsignedBytes)
{
    const int order = CompareText(GetParam().a, GetParam().b);
    // Only the sign of CompareText is checked, folded to -1, 0 or 1.
    EXPECT_EQ((order > 0) - (order < 0), GetParam().expectedSign);
}

// Bytes compare as unsigned values, so 0xB0 sorts after z, and B (0x42) sorts before a (0x61).
const CompareCase compareCases[] = {
    {"equal_texts", "abc", "abc", 0},
    {"empty_sorts_first", "", "a", -1},
    {"empty_equals_empty", "", "", 0},
    {"prefix_sorts_first", "ab", "abc", -1},
    {"high_byte_sorts_after_ascii", "\xB0\xA1", "z", 1},
    {"capital_sorts_before_small", "B", "a", -1},
};

INSTANTIATE_TEST_SUITE_P(Text, CompareTextTable, testing::ValuesIn(compareCases), CaseName{});

TEST(Bytes, TextToBytesKeepsEveryByteWithoutTerminator)
{
    // No terminating NUL is copied, so A\xB0 gives two bytes and empty text gives an empty array.
    EXPECT_EQ(TextToBytes("A\xB0"), (Bytes{0x41, 0xB0}));
    EXPECT_TRUE(TextToBytes("").empty());
}

TEST(Bytes, BytesToTextStopsAtTheFirstNul)
{
    // Reading back stops at the first zero byte, so a leading NUL gives empty text; high bytes
    // pass unchanged.
    EXPECT_EQ(BytesToText(Bytes{0x41, 0x00, 0x42}), "A");
    EXPECT_EQ(BytesToText(Bytes{0x00, 0x41}), "");
    EXPECT_EQ(BytesToText(Bytes{}), "");
    EXPECT_EQ(BytesToText(Bytes{0xB3, 0xA4}), "\xB3\xA4");
}

TEST(Bytes, BytesLengthCountsNulBytesToo)
{
    // The length counts every byte including zeros, unlike the text BytesToText gives back.
    EXPECT_EQ(BytesLength(Bytes{0x41, 0x00, 0x42}), 3);
    EXPECT_EQ(BytesLength(Bytes{}), 0);
}

}  // namespace
}  // namespace karvelo
