// The word-list file beside the program, byte for byte.
#include "classic/word_list.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "surface/headless_surface.h"
#include "tests/support/gbk.h"
#include "base/files.h"
#include "text/pattern_object.h"

namespace karvelo {
namespace {

// A 编辑框1 text and the exact bytes the file must hold afterwards.
struct WordListCase {
    const char* name;
    Text box;
    std::string file;
};

void PrintTo(const WordListCase& c, std::ostream* out) { *out << c.name; }

// Worked rows: blank lines go, and no line break follows the last line. With two empty keywords
// first, "\r\n\r\nx\r\n" keeps one break at the start, "\r\nx". An empty last keyword leaves
// "x\r\n".
const std::vector<WordListCase> wordListCases = {
    {"LinesAreJoinedWithoutABreakAfterTheLast", "a\r\nb\r\nc\r\n", "a\r\nb\r\nc"},
    {"EmptyKeywordInsideIsDropped", "a\r\n\r\nb\r\n", "a\r\nb"},
    {"SingleEmptyKeywordGivesAnEmptyFile", "\r\n", ""},
    {"TwoEmptyFirstKeywordsLeaveOneBreakAtTheStart", "\r\n\r\nx\r\n", "\r\nx"},
    {"EmptyLastKeywordLeavesOneBreakAtTheEnd", "x\r\n\r\n", "x\r\n"},
    {"DoubleByteKeywordsStayGbk", "\xD4\xF5\xC3\xB4\r\n\xD1\xA7\xCF\xB0\r\n", "\xD4\xF5\xC3\xB4\r\n\xD1\xA7\xCF\xB0"},
};

class SaveWordListTest : public testing::TestWithParam<WordListCase> {
protected:
    void SetUp() override
    {
        // SaveWordList reads 编辑框1 through the installed surface. The file is removed on both
        // sides, so no case sees another case's file.
        InstallWindowSurface(&surface);
        std::remove(WordListPath().c_str());
    }
    void TearDown() override
    {
        InstallWindowSurface(nullptr);
        std::remove(WordListPath().c_str());
    }
    HeadlessSurface surface;
};

TEST_P(SaveWordListTest, WritesTheListWithoutBlankLines)
{
    surface.SetControlText(Control::编辑框1, GetParam().box);
    // True means the whole list was written.
    EXPECT_TRUE(SaveWordList());
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>(GetParam().file));
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), GetParam().box) << "the box itself is not changed";
}

INSTANTIATE_TEST_SUITE_P(Table, SaveWordListTest, testing::ValuesIn(wordListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveWordListTest, FileIsKarveloDocInTheProgramFolder)
{
    // The file sits in the run directory under a fixed name.
    EXPECT_EQ(WordListPath(), RunDirectory() + "/Karvelo.doc");
}

TEST_F(SaveWordListTest, ALongerOldFileIsReplacedWhole)
{
    surface.SetControlText(Control::编辑框1, "a long first list\r\n");
    // The first save leaves a longer file. The second save must cut it to the single byte "b"
    // instead of overwriting only its start.
    SaveWordList();
    surface.SetControlText(Control::编辑框1, "b\r\n");
    SaveWordList();
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>("b"));
}

// What the file must hold for a box: the whole list cleaned at once, as a rewrite after every item gives.
std::string WholeRewrite(const Text& box)
{
    // Works on a copy, so the box text passed in stays as read for the comparison.
    Text copy = box;
    return RemoveBlankLines(copy);
}

// Lists built item by item. Each step appends one keyword and its line break, as the extraction does;
// a step of nullopt empties the box, as a new run does.
struct GrowingListCase {
    const char* name;
    // Each entry is one keyword appended with its "\r\n", or nullopt for an emptied box.
    std::vector<std::optional<Text>> keywords;
};

void PrintTo(const GrowingListCase& c, std::ostream* out) { *out << c.name; }

// The rows mix keywords that are empty, blank, span lines or hold GBK trail bytes, with new runs
// that shrink the list. These are the cases where an item-by-item save could drift from a whole
// rewrite.
const std::vector<GrowingListCase> growingListCases = {
    {"PlainKeywords", {"a", "b", "c"}},
    {"EmptyFirstKeywordsThenWords", {"", "", "", "x", "y"}},
    {"EmptyKeywordsBetweenAndAtTheEnd", {"a", "", "b", "", "", "c", "", ""}},
    {"BlankKeywordLeftOpenThenClosedByAWord", {"a", " ", "b", "\t", "", " \t ", "c"}},
    {"BlankKeywordsOnly", {" ", "\t", "", " "}},
    {"KeywordsThatSpanLines", {"x\r\ny", "\r\n", "a\r\n\r\nb", "\n", "\r", "z\n \r"}},
    {"KeywordsEndingInWhitespace", {"a \r", "b\n", "c\r\n ", "d"}},
    {"DoubleByteKeywordsWithTrailBytesThatAreNoSpace", {"\x81\x85", "\xB0\xA0", "", "\xD4\xF5\xC3\xB4"}},
    {"ANewRunReplacesALongerList", {"one", "two", "three", std::nullopt, "four"}},
    {"ANewRunStartingWithAnEmptyKeyword", {"a", "b", std::nullopt, "", "", "c"}},
    {"EmptyAfterANewRun", {"a", std::nullopt, "", " "}},
};

class WordListItemByItem : public testing::TestWithParam<GrowingListCase> {
protected:
    void SetUp() override
    {
        InstallWindowSurface(&surface);
        std::remove(WordListPath().c_str());
    }
    void TearDown() override
    {
        InstallWindowSurface(nullptr);
        std::remove(WordListPath().c_str());
    }
    HeadlessSurface surface;
};

TEST_P(WordListItemByItem, FileAfterEveryItemIsTheWholeListCleanedAtOnce)
{
    int step = 0;
    for (const std::optional<Text>& keyword : GetParam().keywords) {
        ++step;
        if (!keyword) {
            // Emptying the box saves nothing, so the next save must cope with a file longer than
            // the list.
            surface.SetControlText(Control::编辑框1, {});
            continue;
        }
        AppendControlText(Control::编辑框1, *keyword + "\r\n");
        // Each append is followed by a save, as the extraction does after every item.
        ASSERT_TRUE(SaveWordList()) << "step " << step;
        const Text box = surface.ReadControlText(Control::编辑框1);
        // After every step the file must equal the whole box cleaned at once.
        ASSERT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>(WholeRewrite(box)))
            << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WordListItemByItem, testing::ValuesIn(growingListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Many random lists of keywords drawn from the troublesome ones: empty, blank, broken over lines, GBK.
TEST_F(WordListItemByItem, RandomListsGiveTheSameFileAsTheWholeRewriteAfterEveryItem)
{
    const std::vector<Text> pool = {"",     " ",      "\t",       "\v\f",  "a",     "bc",    "\r",
                                    "\n",   "\r\n",   " \r",      "\n ",   "x\r\ny", "y\n\r", "a \r\n b",
                                    "\xB0\xA1", "\x81\x85", "\xA1\xA0", "\r\n\r\n", " \r\n", "z "};
    // A fixed seed makes a failing list repeat on the next run, and the message names its list and
    // item.
    std::mt19937 random(20260612);
    for (int list = 0; list < 300; ++list) {
        surface.SetControlText(Control::编辑框1, {});
        // Each list has 1 to 25 items, and about one keyword in four joins two pool entries.
        const int items = 1 + static_cast<int>(random() % 25);
        for (int item = 1; item <= items; ++item) {
            Text keyword = pool[random() % pool.size()];
            if (random() % 4 == 0)
                keyword += pool[random() % pool.size()];
            AppendControlText(Control::编辑框1, keyword + "\r\n");
            ASSERT_TRUE(SaveWordList());
            const Text box = surface.ReadControlText(Control::编辑框1);
            ASSERT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>(WholeRewrite(box)))
                << "list " << list << ", item " << item;
        }
    }
}

TEST_F(WordListItemByItem, AFileChangedOrRemovedBetweenItemsIsWrittenWholeAgain)
{
    AppendControlText(Control::编辑框1, "a\r\n");
    ASSERT_TRUE(SaveWordList());
    // Another program appends to the file.
    std::ofstream(WordListPath(), std::ios::binary | std::ios::app) << "\r\nnot ours";
    AppendControlText(Control::编辑框1, "b\r\n");
    ASSERT_TRUE(SaveWordList());
    // The foreign bytes are gone, because the save wrote the whole list over them.
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>("a\r\nb"));
    // The file is moved away, and a new one of the same size put in its place.
    std::filesystem::rename(WordListPath(), WordListPath() + ".moved");
    // "x\r\ny" is 4 bytes, as is "a\r\nb", so the size of the new file alone cannot show it was
    // swapped.
    std::ofstream(WordListPath(), std::ios::binary) << "x\r\ny";
    AppendControlText(Control::编辑框1, "c\r\n");
    ASSERT_TRUE(SaveWordList());
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>("a\r\nb\r\nc"));
    // The moved file still holds the earlier list, so the save wrote to the path and not to the
    // moved file.
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath() + ".moved"), std::optional<std::string>("a\r\nb"));
    std::remove((WordListPath() + ".moved").c_str());
    // The file is removed.
    std::remove(WordListPath().c_str());
    AppendControlText(Control::编辑框1, "d\r\n");
    ASSERT_TRUE(SaveWordList());
    // With the file gone, the save makes it anew with the whole list.
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>("a\r\nb\r\nc\r\nd"));
}

TEST_F(WordListItemByItem, AFolderAtThePathIsAFailedSaveUntilItIsGone)
{
    // A folder at the path makes the save fail.
    std::filesystem::create_directory(WordListPath());
    AppendControlText(Control::编辑框1, "a\r\n");
    EXPECT_FALSE(SaveWordList());
    // The failed save leaves the folder where it was.
    EXPECT_TRUE(std::filesystem::is_directory(WordListPath()));
    std::filesystem::remove(WordListPath());
    AppendControlText(Control::编辑框1, "b\r\n");
    EXPECT_TRUE(SaveWordList());
    // "a", appended while saves failed, is in the file, because the first save after the folder is
    // gone writes the whole list.
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>("a\r\nb"));
}

// A file-size limit stops a write part-way, as a full disk would, for root too.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. SIGXFSZ is ignored before the limit takes effect, so an
    // over-size write fails with an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = bytes;
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        // Restores the limits and the signal handler saved by the constructor.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
    }

private:
    // The limits in force before, restored on destruction.
    rlimit before {};
    void (*oldHandler)(int) = nullptr;
};

TEST_F(WordListItemByItem, AFullDiskIsAFailedSaveAndTheFileKeepsTheLastWholeList)
{
    // Each item with its break is 1002 bytes, so four items make a box of 4008 bytes and a file of
    // 4006.
    const Text item(1000, 'k');
    for (int n = 0; n < 4; ++n)
        AppendControlText(Control::编辑框1, item + "\r\n");
    ASSERT_TRUE(SaveWordList());
    const std::optional<std::string> fourItems = testsupport::ReadWholeFile(WordListPath());
    {
        // 4096 bytes lets the four-item file stand but not a fifth item, which would bring the
        // file to 5008 bytes.
        FileSizeLimit limit(4096);
        // The new end goes past the limit part-way.
        AppendControlText(Control::编辑框1, item + "\r\n");
        EXPECT_FALSE(SaveWordList());
        // The failed save leaves the four-item file whole, not a partial one.
        EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), fourItems);
        // The next save, which replaces the file whole, fails the same way.
        AppendControlText(Control::编辑框1, "x\r\n");
        EXPECT_FALSE(SaveWordList());
        EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), fourItems);
    }
    // With the limit lifted, the next save writes the whole box, including every item appended
    // while saves failed.
    AppendControlText(Control::编辑框1, "y\r\n");
    EXPECT_TRUE(SaveWordList());
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()),
              std::optional<std::string>(WholeRewrite(surface.ReadControlText(Control::编辑框1))));
}

}  // namespace
}  // namespace karvelo
