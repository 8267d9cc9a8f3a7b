// Titles and answers cut out of result pages, cleaned and listed item by item.
#include "classic/result_extraction.h"
#include "classic/harvest_run.h"
#include "page/page_patterns.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "surface/headless_surface.h"
#include "classic/harvest_run.h"
#include "classic/word_list.h"
#include "tests/support/gbk.h"

namespace karvelo {
namespace {

using testsupport::Gbk;

// Result markup shaped like the site's.
Text Title(const Text& text)
{
    // The title pattern keys on the link's trailing st:0"> and the closing link, as the rows that
    // use only that fragment show.
    return "<dt class=\"dt mb-4 line\"><a href=\"http://zhidao.baidu.com/question/7.html\" target=\"_blank\" "
           "class=\"ti\" data-log=\"fr:search,pos:1,st:0\">" + text + "</a></dt>\n";
}

Text Answer(const Text& text)
{
    // The i element is never closed before the closing dd, so the answer text runs up to that
    // closing dd.
    return "<dd class=\"dd answer\"><i class=\"i-answer-text\">" + text + "</dd>\n";
}

Text Page(const Text& results) { return "<html><body><div class=\"list\">\n" + results + "</div></body></html>\n"; }

Text RepeatText(const Text& text, int times)
{
    Text repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// titles is what ExtractResults returns; wordList and answerList are the expected texts of 编辑框1
// and 编辑框2, each item ending in "\r\n".
struct MarkupCase {
    const char* name;
    Text page;
    int titles;
    Text wordList;
    Text answerList;
};

void PrintTo(const MarkupCase& c, std::ostream* out) { *out << c.name; }

std::vector<MarkupCase> MarkupCases()
{
    // Chinese literals pass through Gbk on both the page and the expected side, so each pair
    // compares the same encoding; only em tags are stripped, in any letter case, while other
    // markup is kept.
    return {
        {"HighlightingIsRemovedFromTitleAndAnswer",
         Page(Title(Gbk("怎么<em>学习</em>英语")) + Answer(Gbk("答：</i><em>多听</em>多说...</i>"))), 1,
         Gbk("怎么学习英语\r\n"), Gbk("多听多说\r\n")},
        {"HighlightingInCapitalsIsRemovedToo", Page(Title("A<EM>B</Em>C") + Answer("x<EM>y</eM>")), 1,
         "ABC\r\n", "xy\r\n"},
        {"OtherMarkupStays", Page(Title("x<b>y</b>") + Answer("<a>z</a>")), 1, "x<b>y</b>\r\n", "<a>z</a>\r\n"},
        {"TagsAreRemovedBeforeTheAnswerPrefixIsSought", Page(Title("t") + Answer(Gbk("答<em>：</em>好"))), 1,
         "t\r\n", Gbk("好\r\n")},
        {"PrefixAndEllipsisAloneGiveAnEmptyAnswerLine", Page(Title("t") + Answer(Gbk("答：..."))), 1, "t\r\n",
         "\r\n"},
        {"AnswerSpanningLinesKeepsItsLineBreaks", Page(Title("t") + Answer(Gbk("第一行\r\n第二行"))), 1, "t\r\n",
         Gbk("第一行\r\n第二行\r\n")},
        {"TitleSpanningLinesKeepsItsLineBreak", Page(Title("a\r\nb") + Answer("c")), 1, "a\r\nb\r\n", "c\r\n"},
        {"UpperCaseMarkupStillYieldsItems",
         "<DD CLASS=\"DD ANSWER\"><I CLASS=\"I-ANSWER-TEXT\">A1</DD> <A DATA-LOG=\"ST:0\">T1</A>", 1, "T1\r\n",
         "A1\r\n"},
        {"TitlesAndAnswersPairByTheirOrderOnThePage",
         Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2") + Title("t3") + Answer("a3")), 3,
         "t1\r\nt2\r\nt3\r\n", "a1\r\na2\r\na3\r\n"},
        {"SurplusAnswersAreNeverShown", Page(Title("t1") + Answer("a1") + Answer("a2") + Answer("a3")), 1,
         "t1\r\n", "a1\r\n"},
        {"TitleWithoutAnAnswerOfItsOwnGetsAnEmptyAnswerLine",
         Page(Title("t1") + Answer("a1") + Title("t2") + Title("t3")), 3, "t1\r\nt2\r\nt3\r\n", "a1\r\n\r\n\r\n"},
        {"PageWithoutTitlesListsNothing", Page(Answer("a1") + Answer("a2")), 0, "", ""},
        {"EmptyPageListsNothing", "", 0, "", ""},
        {"EachTitleEndsAtTheNearestClosingLink", "st:0\">one</a> st:0\">two</a></a>", 2, "one\r\ntwo\r\n",
         "\r\n\r\n"},
        {"EachAnswerEndsAtTheNearestClosingDd",
         "st:0\">t</a>" + Answer("a1") + "</dd>", 1, "t\r\n", "a1\r\n"},
        {"EmptyTitleGivesAnEmptyLine", Page(Title("") + Answer("a")), 1, "\r\n", "a\r\n"},
        {"FloodOfOpeningTagsWithoutClosingTagDoesNotHideTheItemsAround",
         Page(Title("t1") + Answer("a1") + RepeatText("<dd class=\"dd answer\"><i class=\"i-answer-text\">", 20000) +
              Title("t2")),
         2, "t1\r\nt2\r\n", "a1\r\n\r\n"},
        {"OpeningTagsSplitAcrossLinesDoNotMatch",
         "st:0\">t</a><dd class=\"dd answer\">\r\n<i class=\"i-answer-text\">a</dd>", 1, "t\r\n", "\r\n"},
    };
}

class Extraction : public testing::Test {
protected:
    // The harvest state is reset and the surface is installed before any extraction writes to
    // controls; any leftover word-list file is removed so the file checks see only this test's
    // writes.
    void SetUp() override
    {
        InitHarvestState();
        InstallWindowSurface(&surface);
        std::remove(WordListPath().c_str());
        // pageIndex 1 with 编辑框4 holding "0" keeps the last-page cookie step out of these tests.
        TheHarvestState().pageIndex = 1;
        surface.SetControlText(Control::编辑框4, "0");  // never the last page here
    }
    void TearDown() override
    {
        // TearDown runs before the surface member is destroyed, so the installed pointer is
        // cleared while it still points at a live object.
        InstallWindowSurface(nullptr);
        std::remove(WordListPath().c_str());
    }

    HeadlessSurface surface;
};

class MarkupVariants : public Extraction, public testing::WithParamInterface<MarkupCase> {};

TEST_P(MarkupVariants, ListTheItemsOfThePage)
{
    const MarkupCase& c = GetParam();
    TheHarvestState().pageText = c.page;
    EXPECT_EQ(ExtractResults(TheHarvestState().pageText), c.titles);
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), c.wordList);
    EXPECT_EQ(surface.ReadControlText(Control::编辑框2), c.answerList);
    // A page without titles leaves both the progress canvas and the word-list file untouched.
    if (c.titles == 0) {
        EXPECT_TRUE(surface.canvasWrites.empty()) << "the progress line is not touched";
        EXPECT_FALSE(testsupport::ReadWholeFile(WordListPath())) << "the word-list file is not written";
    } else {
        EXPECT_EQ(surface.CanvasText(Control::画板1), Gbk("已挖掘10个词"));
        EXPECT_TRUE(testsupport::ReadWholeFile(WordListPath()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MarkupVariants, testing::ValuesIn(MarkupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Extraction, ProgressCountsTheResultsRequestedSoFarNotTheItemsListed)
{
    // With resultOffset 20 the canvas reads 30 for a page of two items, so the count is the offset
    // plus one page of ten results, not the number of items listed.
    TheHarvestState().resultOffset = 20;
    TheHarvestState().pageText = Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2"));
    ExtractResults(TheHarvestState().pageText);
    const Text thirty = Gbk("已挖掘30个词");
    // Two writes for two items, both carrying the same text.
    ASSERT_EQ(surface.canvasWrites.size(), 2u) << "rewritten after every item";
    EXPECT_EQ(surface.canvasWrites[0].second, thirty);
    EXPECT_EQ(surface.CanvasText(Control::画板1), thirty);
}

TEST_F(Extraction, WordListFileFollowsEveryItem)
{
    TheHarvestState().pageText = Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2"));
    std::vector<std::optional<std::string>> fileAfterItem;
    // The hook takes a copy of the file at each canvas write, showing its state after each item.
    surface.onCanvasWrite = [&](Control, const Text&) {
        fileAfterItem.push_back(testsupport::ReadWholeFile(WordListPath()));
    };
    ExtractResults(TheHarvestState().pageText);
    ASSERT_EQ(fileAfterItem.size(), 2u);
    EXPECT_EQ(fileAfterItem[0], std::optional<std::string>("t1"));
    // Items in the file are joined by "\r\n" with no trailing break, so it reads "t1" and then
    // "t1\r\nt2".
    EXPECT_EQ(fileAfterItem[1], std::optional<std::string>("t1\r\nt2"));
}

TEST_F(Extraction, ListsOfThePreviousPageAreReplaced)
{
    TheHarvestState().pageText = Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2"));
    ExtractResults(TheHarvestState().pageText);
    TheHarvestState().pageText = Page(Title("only"));
    ExtractResults(TheHarvestState().pageText);
    // The second page replaces the match lists of the first rather than adding to them: one title
    // and no answers.
    EXPECT_EQ(TheHarvestState().titleMatches.size(), 1u);
    EXPECT_EQ(TheHarvestState().answerMatches.size(), 0u);
}

TEST_F(Extraction, ItemLoopStopsAndTouchesNothingOnceTheWindowIsClosed)
{
    TheHarvestState().pageText = Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2"));
    // Closing at the first canvas write stops the loop after one item, yet the return value is
    // still 2, the number of titles found on the page.
    surface.onCanvasWrite = [&](Control, const Text&) { surface.closing = true; };
    EXPECT_EQ(ExtractResults(TheHarvestState().pageText), 2);
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), "t1\r\n");
    EXPECT_EQ(surface.canvasWrites.size(), 1u);
}

struct LastPageCase {
    const char* name;
    Text pageCountBox;
    Text page;
    // Writes to 画板2 expected: one per item when 编辑框4 reads as a number equal to pageIndex,
    // otherwise none.
    int cookieStatusWrites;
};

void PrintTo(const LastPageCase& c, std::ostream* out) { *out << c.name; }

std::vector<LastPageCase> LastPageCases()
{
    const Text twoItems = Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2"));
    // "5", "5.0" and a full-width five all read as 5; "5.5", "abc" and "6" do not match; a page
    // without titles writes nothing.
    return {
        {"WholeNumberEqualToThePageClearsAfterEveryItem", "5", twoItems, 2},
        {"NumberWrittenWithFractionZeroCounts", "5.0", twoItems, 2},
        {"FullWidthDigitCounts", Gbk("５"), twoItems, 2},
        {"HalfPageNumberNeverMatches", "5.5", twoItems, 0},
        {"TextThatIsNoNumberNeverMatches", "abc", twoItems, 0},
        {"OtherPageNumberDoesNotMatch", "6", twoItems, 0},
        {"LastPageWithoutTitlesClearsNothing", "5", Page(Answer("a1")), 0},
    };
}

class LastPage : public Extraction, public testing::WithParamInterface<LastPageCase> {};

TEST_P(LastPage, ClearsTheSiteCookiesOnlyOnTheRequestedPage)
{
    // pageIndex 5 is the value that the matching rows put in 编辑框4.
    TheHarvestState().pageIndex = 5;
    surface.SetControlText(Control::编辑框4, GetParam().pageCountBox);
    TheHarvestState().pageText = GetParam().page;
    ExtractResults(TheHarvestState().pageText);
    int statusWrites = 0;
    for (const auto& [canvas, text] : surface.canvasWrites)
        if (canvas == Control::画板2) {
            ++statusWrites;
            EXPECT_EQ(text, "Cookie" + Gbk("清除完毕"));
        }
    EXPECT_EQ(statusWrites, GetParam().cookieStatusWrites);
}

INSTANTIATE_TEST_SUITE_P(Table, LastPage, testing::ValuesIn(LastPageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Extraction, PageCountBoxIsReadAgainAtEveryItem)
{
    TheHarvestState().pageIndex = 5;
    surface.SetControlText(Control::编辑框4, "5");
    // The user changes the page count while the first item's cookies are cleared.
    surface.onCanvasWrite = [&](Control canvas, const Text&) {
        if (canvas == Control::画板2)
            surface.SetControlText(Control::编辑框4, "9");
    };
    TheHarvestState().pageText = Page(Title("t1") + Answer("a1") + Title("t2") + Answer("a2"));
    ExtractResults(TheHarvestState().pageText);
    int statusWrites = 0;
    for (const auto& write : surface.canvasWrites)
        statusWrites += write.first == Control::画板2;
    EXPECT_EQ(statusWrites, 1);
}

struct GroupCase {
    const char* name;
    // Each entry is a start, a length and a flag for whether the group took part; for example
    // start 2 length 3 of "abcdef" gives "cde", and start 1 length 8 of "abc" is cut at the text's
    // end to "bc".
    SearchResult result;
    Text text;
    int group;
    Text expected;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

const std::vector<GroupCase> groupCases = {
    {"GroupIsCutByStartAndLength", {{{0, 6, true}, {2, 3, true}}}, "abcdef", 1, "cde"},
    {"WholeMatchIsGroupZero", {{{1, 2, true}, {1, 1, true}}}, "abc", 0, "bc"},
    {"ResultWithoutEntriesGivesEmpty", {}, "abc", 0, ""},
    {"GroupThatTookNoPartGivesEmpty", {{{0, 3, true}, {0, 0, false}}}, "abc", 1, ""},
    {"EmptyGroupGivesEmpty", {{{0, 3, true}, {1, 0, true}}}, "abc", 1, ""},
    {"GroupBeyondTheResultGivesEmpty", {{{0, 3, true}}}, "abc", 1, ""},
    {"GroupReachingPastAShorterTextIsCutAtItsEnd", {{{0, 9, true}, {1, 8, true}}}, "abc", 1, "bc"},
    {"GroupStartingPastAShorterTextGivesEmpty", {{{0, 9, true}, {5, 2, true}}}, "abc", 1, ""},
};

class GroupTextTest : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupTextTest, Cuts)
{
    EXPECT_EQ(GroupText(GetParam().result, GetParam().text, GetParam().group), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, GroupTextTest, testing::ValuesIn(groupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindAllMatches, MatchesComeInTextOrderWithOffsetsFromTheStart)
{
    const BytePattern pattern = *CompilePagePattern(TitlePattern);
    const Text text = "xx st:0\">one</a> st:0\">two</a>";
    const MatchList matches = FindAllMatches(pattern, text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].groups.size(), 2u);
    // Group 0 starts at byte 3 because the match begins after "xx ", counted from the start of the
    // text and not from the previous match.
    EXPECT_EQ(matches[0].groups[0].start, 3);
    EXPECT_EQ(GroupText(matches[1], text, 1), "two");
}

TEST(FindAllMatches, WhenTheEngineGivesUpTheMatchesBeforeAreKept)
{
    // Nested stars over a long run without the final 'b' exceed the engine's complexity bound.
    const BytePattern pattern = *BytePattern::Compile("x|(a*)*(a*)*b", false);
    // The x alternative matches twice before the long run of a; when the engine gives up on that
    // run, those two matches are still returned.
    const MatchList matches = FindAllMatches(pattern, "x x " + std::string(40, 'a'));
    EXPECT_EQ(matches.size(), 2u);
}

TEST(FindAllMatches, AnEmptyMatchDoesNotHangTheSearch)
{
    // After an empty match the search has to move on by one byte, otherwise it would find the same
    // empty match again and again.
    const MatchList matches = FindAllMatches(*BytePattern::Compile("a*", false), "baab");
    EXPECT_EQ(matches.size(), 4u);  // before b, "aa", before the last b, at the end
}

}  // namespace
}  // namespace karvelo
