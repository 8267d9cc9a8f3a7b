// The pattern object over the regular-expression engine, and the blank-line cleanup of the word list.
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/case_name.h"
#include "text/pattern_object.h"

namespace karvelo {
namespace {

// Checks the word-list blank-line cleanup and the pattern object and regular-expression engine
// beneath it, mostly through gtest tables whose rows feed one parameterized body. RemoveBlankLines
// is checked on both its result and the text it was handed. It is then compared with its hand-scan
// fallback on every short text, and run on a text too long for the engine. PatternObject tests
// call Search and then read counts, texts, byte positions and replacements from the stored result.
// The last block drives RegexEngine directly for character indexes, its defaults and the pattern
// syntax it refuses.
struct BlankLinesCase {
    const char* name;
    Text text;
    Text expected;
    Text textAfterwards;
};

class RemoveBlankLinesTable : public testing::TestWithParam<BlankLinesCase> {};

TEST_P(RemoveBlankLinesTable, CleansTheWordList)
{
    // RemoveBlankLines changes the caller's text, so a copy is passed and later compared with
    // textAfterwards. The argument only loses one leading and one trailing CRLF pair; the blank
    // lines go from the returned text alone.
    Text text = GetParam().text;
    EXPECT_EQ(RemoveBlankLines(text), GetParam().expected);
    EXPECT_EQ(text, GetParam().textAfterwards);
}

// Columns are name, input, result and argument afterwards. As with the \n\s*\r pattern below, each
// run from a line feed over blanks to the next carriage return goes: in a\r\n\r\nb the \n\r goes,
// giving a\r\nb. For x\r\n\r\n\r\n the argument becomes x\r\n\r\n and the result x\r\n. Blanks
// before a word stay because a letter comes before the carriage return. Form feed and vertical tab
// count as blanks; the high bytes 0xA1, 0x85 and 0xA0 do not.
const BlankLinesCase blankLinesCases[] = {
    {"empty_line_between_two_words", "a\r\n\r\nb", "a\r\nb", "a\r\n\r\nb"},
    {"outer_line_breaks_cut", "\r\na\r\nb\r\n", "a\r\nb", "a\r\nb"},
    {"line_of_spaces_removed", "a\r\n   \r\nb", "a\r\nb", "a\r\n   \r\nb"},
    {"several_blank_lines_removed_at_once", "a\r\n\r\n \r\nb", "a\r\nb", "a\r\n\r\n \r\nb"},
    {"leading_tab_of_a_word_kept", "a\r\n\tb", "a\r\n\tb", "a\r\n\tb"},
    {"line_with_leading_blanks_kept_whole", "a\r\n  b\r\nc", "a\r\n  b\r\nc", "a\r\n  b\r\nc"},
    {"lone_line_break_gives_empty", "\r\n", "", ""},
    {"empty_gives_empty", "", "", ""},
    {"only_one_leading_pair_cut", "\r\n\r\nx", "\r\nx", "\r\nx"},
    {"only_one_trailing_pair_cut", "x\r\n\r\n", "x\r\n", "x\r\n"},
    {"three_trailing_pairs_leave_one", "x\r\n\r\n\r\n", "x\r\n", "x\r\n\r\n"},
    {"no_line_break_unchanged", "abc def", "abc def", "abc def"},
    {"ideographic_space_line_is_not_blank", "a\r\n\xA1\xA1\r\nb", "a\r\n\xA1\xA1\r\nb", "a\r\n\xA1\xA1\r\nb"},
    {"trail_bytes_85_and_A0_are_not_blank", "a\r\n\x81\x85\xA1\xA0\r\nb", "a\r\n\x81\x85\xA1\xA0\r\nb",
     "a\r\n\x81\x85\xA1\xA0\r\nb"},
    {"words_in_gbk_kept", "\xB3\xA4\r\n\r\n\xCE\xB2\r\n", "\xB3\xA4\r\n\xCE\xB2", "\xB3\xA4\r\n\r\n\xCE\xB2"},
    {"form_feed_and_vertical_tab_are_blank", "a\r\n\f\v\r\nb", "a\r\nb", "a\r\n\f\v\r\nb"},
};

INSTANTIATE_TEST_SUITE_P(Pattern, RemoveBlankLinesTable, testing::ValuesIn(blankLinesCases), CaseName{});

// The hand scan stands in for the engine when a text is past the engine's limits, so it must agree
// with the engine on every text; all short texts over the bytes that matter are tried.
TEST(RemoveBlankLines, ScanAgreesWithTheEngineOnEveryShortText)
{
    // Six bytes give line breaks, both blanks, a letter and a high byte. grow(6) visits 1 + 6 + 36
    // + 216 + 1296 + 7776 + 46656 = 55987 texts of every length from 0 to 6.
    const char alphabet[] = {'\r', '\n', ' ', '\t', 'a', '\xA1'};
    PatternObject pattern;
    Text text;
    int disagreements = 0;
    // std::function lets the lambda call itself. The check runs before the length test, so every
    // prefix is compared, the empty text included.
    std::function<void(int)> grow = [&](int left) {
        // With Search's default flags every match is found, so ReplaceMatches with an empty
        // replacement removes them all; that is the engine's answer.
        ASSERT_TRUE(pattern.Search("\\n\\s*\\r", text));
        const Text byEngine = pattern.ReplaceMatches({});
        // Every disagreement is counted, but only the first five are printed so a wrong scan does
        // not flood the output.
        if (byEngine != detail::RemoveBlankLinesByScan(text) && ++disagreements <= 5) {
            ADD_FAILURE() << "scan and engine differ on " << testing::PrintToString(text);
        }
        if (left == 0) {
            return;
        }
        for (char c : alphabet) {
            text.push_back(c);
            grow(left - 1);
            text.pop_back();
        }
    };
    grow(6);
    EXPECT_EQ(disagreements, 0);
}

// Tens of thousands of blank line feeds without a carriage return exceed Boost's match limits;
// the word list must come back whole rather than empty.
TEST(RemoveBlankLines, TextPastTheEnginesLimitsIsStillCleaned)
{
    Text text = "a\r\n\r\nb";
    for (int i = 0; i < 20000; ++i) {
        text += " \n";
    }
    text += "c\r\n";
    // The text is a\r\n\r\nb (6 bytes), 20000 copies of space plus line feed (40000 bytes) and
    // c\r\n, 40009 bytes in all. substr(6, 40001) is everything after byte 6 up to the final \r\n.
    // The trailing pair is cut and the first blank line goes. The space-and-line-feed lines stay
    // because no carriage return follows any of them.
    const Text expected = "a\r\nb" + text.substr(6, text.size() - 8);
    EXPECT_EQ(RemoveBlankLines(text), expected);
}

TEST(PatternObject, BeforeAnySearchEverythingIsEmpty)
{
    PatternObject pattern;
    int position = 7;
    EXPECT_EQ(pattern.PatternText(), "");
    EXPECT_EQ(pattern.MatchCount(), 0);
    EXPECT_EQ(pattern.MatchText(1, &position), "");
    EXPECT_EQ(pattern.SubmatchCount(), 0);
    EXPECT_EQ(pattern.ReplaceMatches("x"), "");
}

TEST(PatternObject, PatternThatMatchesNothingStillSucceeds)
{
    PatternObject pattern;
    // A search that finds nothing still returns true and keeps pattern and subject, so
    // ReplaceMatches returns abc untouched.
    EXPECT_TRUE(pattern.Search("z+", "abc"));
    EXPECT_EQ(pattern.MatchCount(), 0);
    EXPECT_EQ(pattern.MatchText(1), "");
    EXPECT_EQ(pattern.SubmatchCount(), 0);
    EXPECT_EQ(pattern.PatternText(), "z+");
    EXPECT_EQ(pattern.ReplaceMatches("x"), "abc");
}

TEST(PatternObject, BadPatternFailsQuietlyAndForgetsTheLastMatches)
{
    PatternObject pattern;
    ASSERT_TRUE(pattern.Search("b", "abc"));
    ASSERT_EQ(pattern.MatchCount(), 1);
    // A refused pattern makes Search return false and drops the earlier matches, and
    // ReplaceMatches then gives empty text rather than the subject. PatternText still reports the
    // refused pattern.
    EXPECT_FALSE(pattern.Search("(unclosed", "abc"));
    EXPECT_EQ(pattern.MatchCount(), 0);
    EXPECT_EQ(pattern.MatchText(1), "");
    EXPECT_EQ(pattern.ReplaceMatches("x"), "");
    EXPECT_EQ(pattern.PatternText(), "(unclosed");
}

TEST(PatternObject, MatchesAndGroupsAreCountedFromOne)
{
    PatternObject pattern;
    ASSERT_TRUE(pattern.Search("(\\w)(\\d)?=(\\d+)", "a=1; b2=22"));
    ASSERT_EQ(pattern.MatchCount(), 2);
    EXPECT_EQ(pattern.SubmatchCount(), 3);

    // Match and group numbers start at 1, while the position written back is a 0-based byte
    // offset. In a=1; b2=22 the matches start at bytes 0 and 5, and the group 22 sits at byte 8.
    int position = 0;
    EXPECT_EQ(pattern.MatchText(1, &position), "a=1");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(pattern.MatchText(2, &position), "b2=22");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(pattern.SubmatchText(2, 3, &position), "22");
    EXPECT_EQ(position, 8);
    EXPECT_EQ(pattern.SubmatchText(1, 1), "a");

    // A group that took no part reads as empty.
    EXPECT_EQ(pattern.SubmatchText(1, 2, &position), "");
    EXPECT_EQ(position, -1);

    // Match 0, match 3, group 0 and group 4 lie outside the counts and read as empty; group 0 does
    // not stand for the whole match. MatchText(3) also sets position to -1.
    EXPECT_EQ(pattern.MatchText(0), "");
    EXPECT_EQ(pattern.MatchText(3, &position), "");
    EXPECT_EQ(position, -1);
    EXPECT_EQ(pattern.SubmatchText(1, 0), "");
    EXPECT_EQ(pattern.SubmatchText(1, 4), "");
    EXPECT_EQ(pattern.SubmatchText(3, 1), "");
}

// The byte offset is the match's own, also where an earlier text differs only in case
// or where double-byte characters come before it.
TEST(PatternObject, PositionIsTheMatchesOwnByteOffset)
{
    PatternObject pattern;
    int position = 0;
    ASSERT_TRUE(pattern.Search("a", "Aa", true));
    EXPECT_EQ(pattern.MatchText(1, &position), "a");
    EXPECT_EQ(position, 1);

    // x follows two double-byte characters, so it is at byte 4 though it is the third character;
    // RegexEngine's firstIndex below gives 2 for such a match.
    ASSERT_TRUE(pattern.Search("x", "\xB3\xA4\xCE\xB2x"));
    EXPECT_EQ(pattern.MatchText(1, &position), "x");
    EXPECT_EQ(position, 4);
}

struct SearchCase {
    const char* name;
    Text pattern;
    Text subject;
    bool caseSensitive;
    bool multiline;
    bool global;
    int expectedCount;
    Text firstMatch;
};

class SearchFlagsTable : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchFlagsTable, GiveTheScriptingEnginesMeaning)
{
    const SearchCase& c = GetParam();
    PatternObject pattern;
    ASSERT_TRUE(pattern.Search(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
    EXPECT_EQ(pattern.MatchCount(), c.expectedCount);
    EXPECT_EQ(pattern.MatchText(1), c.firstMatch);
}

// With multiline off, ^ and $ match only at the text's ends: ^\w on ab\ncd finds only a, and \w$
// finds only d. Case folding ignores double-byte letters, and \w takes no high byte, so ab is the
// only match in the last row.
const SearchCase searchCases[] = {
    {"case_ignored_by_default", "abc", "xABCx", false, true, true, 1, "ABC"},
    {"case_kept_when_sensitive", "abc", "xABCx", true, true, true, 0, ""},
    {"global_finds_every_match", "\\d", "1a2b3", false, true, true, 3, "1"},
    {"not_global_finds_the_first", "\\d", "1a2b3", false, true, false, 1, "1"},
    {"caret_at_every_line_when_multiline", "^\\w", "ab\ncd", false, true, true, 2, "a"},
    {"caret_at_the_start_only_otherwise", "^\\w", "ab\ncd", false, false, true, 1, "a"},
    {"dollar_at_the_end_only_otherwise", "\\w$", "ab\ncd", false, false, true, 1, "d"},
    {"dot_does_not_cross_a_line_feed", "a.b", "a\nb", false, true, true, 0, ""},
    {"dot_matches_other_characters", "a.b", "a-b", false, true, true, 1, "a-b"},
    {"gbk_letters_are_not_folded", "\xA3\xC1", "\xA3\xE1", false, true, true, 0, ""},
    {"word_class_leaves_high_bytes_out", "\\w+", "\xB3\xA4" "ab", false, true, true, 1, "ab"},
};

INSTANTIATE_TEST_SUITE_P(Pattern, SearchFlagsTable, testing::ValuesIn(searchCases), CaseName{});

struct ReplaceCase {
    const char* name;
    Text pattern;
    Text subject;
    bool global;
    Text replacement;
    Text expected;
};

class ReplaceMatchesTable : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceMatchesTable, ReadsOnlyDollarEscapes)
{
    const ReplaceCase& c = GetParam();
    PatternObject pattern;
    ASSERT_TRUE(pattern.Search(c.pattern, c.subject, false, true, c.global));
    EXPECT_EQ(pattern.ReplaceMatches(c.replacement), c.expected);
}

// In a replacement, $1 and $2 name groups, $& names the whole match and $$ gives one dollar, while
// backslashes are copied as typed. So $2 at $1 on me@host gives host at me.
const ReplaceCase replaceCases[] = {
    {"every_match_when_global", "o", "foo", true, "0", "f00"},
    {"first_match_otherwise", "o", "foo", false, "0", "f0o"},
    {"group_reference", "(\\w+)@(\\w+)", "me@host", true, "$2 at $1", "host at me"},
    {"whole_match_reference", "b", "abc", true, "[$&]", "a[b]c"},
    {"dollar_dollar_is_a_dollar", "b", "abc", true, "$$", "a$c"},
    {"backslash_passes_through", "b", "abc", true, "\\n\\", "a\\n\\c"},
    {"empty_replacement_removes", "\\s+", "a b\tc", true, "", "abc"},
};

INSTANTIATE_TEST_SUITE_P(Pattern, ReplaceMatchesTable, testing::ValuesIn(replaceCases), CaseName{});

TEST(PatternObject, NewSearchReplacesSubjectAndMatches)
{
    PatternObject pattern;
    // The second Search replaces subject, pattern and matches, so the replacement works on xbx and
    // nothing of aaa is left.
    ASSERT_TRUE(pattern.Search("a", "aaa"));
    ASSERT_TRUE(pattern.Search("b", "xbx"));
    EXPECT_EQ(pattern.MatchCount(), 1);
    EXPECT_EQ(pattern.PatternText(), "b");
    EXPECT_EQ(pattern.ReplaceMatches("y"), "xyx");
}

}  // namespace
}  // namespace karvelo

namespace karvelo {
namespace {

struct FirstIndexCase {
    const char* name;
    Text subject;
    std::vector<int> expected;
};

class RegexEngineFirstIndex : public testing::TestWithParam<FirstIndexCase> {};

TEST_P(RegexEngineFirstIndex, CountsOneUnitPerCharacter)
{
    RegexEngine engine;
    engine.global = true;
    engine.pattern = "x";
    const std::optional<MatchCollection> found = engine.Execute(GetParam().subject);
    ASSERT_TRUE(found);
    std::vector<int> indexes;
    for (int i = 0; i < found->Count(); ++i) {
        indexes.push_back(found->Item(i)->firstIndex);
    }
    EXPECT_EQ(indexes, GetParam().expected);
}

// firstIndex counts a double-byte character as one. In the second row the x's are at bytes 4 and 7
// but at characters 2 and 4.
const FirstIndexCase firstIndexCases[] = {
    {"single_byte_characters", "axbx", {1, 3}},
    {"double_byte_characters_count_one_each", "\xB3\xA4\xCE\xB2x\xB4\xCAx", {2, 4}},
    {"match_at_the_start", "x\xB3\xA4x", {0, 2}},
};

INSTANTIATE_TEST_SUITE_P(Pattern, RegexEngineFirstIndex, testing::ValuesIn(firstIndexCases), CaseName{});

TEST(RegexEngine, DefaultsToOneCaseSensitiveMatch)
{
    RegexEngine engine;
    engine.pattern = "a";
    // A fresh engine is case sensitive and not global. In AaAa it finds only the a at byte 1,
    // Replace changes only that one, and Item outside the count gives nullptr.
    const std::optional<MatchCollection> found = engine.Execute("AaAa");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->Count(), 1);
    EXPECT_EQ(found->Item(0)->byteOffset, 1u);
    EXPECT_EQ(found->Item(1), nullptr);
    EXPECT_EQ(found->Item(-1), nullptr);
    EXPECT_EQ(engine.Replace("AaAa", "-"), "A-Aa");
}

struct PatternSyntaxCase {
    const char* name;
    std::string pattern;
    bool accepted;
};

class RegexEngineSyntax : public testing::TestWithParam<PatternSyntaxCase> {};

// Refused patterns give no collection and no replacement, and never hang the engine.
TEST_P(RegexEngineSyntax, RefusesWhatTheScriptingEngineCannotRead)
{
    RegexEngine engine;
    engine.pattern = GetParam().pattern;
    EXPECT_EQ(engine.Execute("ab(?#)c[x]").has_value(), GetParam().accepted);
    // Execute and Replace agree: both give a value for an accepted pattern and an empty optional
    // for a refused one.
    EXPECT_EQ(engine.Replace("ab(?#)c[x]", "-").has_value(), GetParam().accepted);
}

// Comment groups (?#...) are refused wherever they stand, even after a possessive repeat, and so
// are reversed bounds like {2,1}. The same characters are accepted when escaped or inside a
// bracket class. This includes classes like []()?#] and [^](?#], where the leading ] is literal
// and does not close the class.
const PatternSyntaxCase patternSyntaxCases[] = {
    {"reversed_repeat_bounds", "a{2,1}", false},
    {"unclosed_group", "(unclosed", false},
    {"comment_group", "a(?#note)b", false},
    {"comment_group_after_possessive_repeat", "c*+(?#)&", false},
    {"comment_group_after_possessive_group_repeat", "(c)*+(?#abc)x", false},
    {"comment_opener_escaped", "\\(\\?#\\)", true},
    {"comment_opener_inside_a_class", "[(?#)]", true},
    {"comment_opener_in_a_class_led_by_a_bracket", "[]()?#]", true},
    {"comment_opener_in_a_negated_class_led_by_a_bracket", "[^](?#]", true},
    {"ordinary_groups", "(?:a)(b)(?=c)", true},
};

INSTANTIATE_TEST_SUITE_P(Pattern, RegexEngineSyntax, testing::ValuesIn(patternSyntaxCases), CaseName{});

}  // namespace
}  // namespace karvelo
