// The word-list file beside the program, byte for byte.
#include "harvest/word_list.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "surface/headless_surface.h"
#include "tests/support/gbk.h"
#include "base/files.h"

namespace karvelo {
namespace {

// One table row: the text placed in 编辑框1, and the exact bytes the word-list file must then hold.
struct WordListCase {
    const char* name;
    Text box;
    std::string file;
};

// Lets gtest print a failing case by its name rather than by the raw bytes of its fields.
void PrintTo(const WordListCase& c, std::ostream* out) { *out << c.name; }

// Reading the expectations, each keyword ends in CRLF and the breaks join keywords;
// "\r\n\r\nx\r\n" therefore gives "\r\nx".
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
    // Deleting the file first means a leftover from an earlier case cannot pass the byte
    // comparison.
    void SetUp() override
    {
        InstallWindowSurface(&surface);
        std::remove(WordListPath().c_str());
    }
    void TearDown() override
    {
        // The surface is uninstalled before the member it points to is destroyed.
        InstallWindowSurface(nullptr);
        std::remove(WordListPath().c_str());
    }
    HeadlessSurface surface;
};

TEST_P(SaveWordListTest, WritesTheListWithoutBlankLines)
{
    surface.SetControlText(Control::编辑框1, GetParam().box);
    SaveWordList();
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>(GetParam().file));
    EXPECT_EQ(surface.ReadControlText(Control::编辑框1), GetParam().box) << "the box itself is not changed";
}

// The case name becomes the test name, so names must stay unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SaveWordListTest, testing::ValuesIn(wordListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveWordListTest, FileIsKarveloDocInTheProgramFolder)
{
    EXPECT_EQ(WordListPath(), RunDirectory() + "/Karvelo.doc");
}

// A shorter second save must not leave the tail of the first list behind.
TEST_F(SaveWordListTest, ALongerOldFileIsReplacedWhole)
{
    surface.SetControlText(Control::编辑框1, "a long first list\r\n");
    SaveWordList();
    surface.SetControlText(Control::编辑框1, "b\r\n");
    SaveWordList();
    EXPECT_EQ(testsupport::ReadWholeFile(WordListPath()), std::optional<std::string>("b"));
}

}  // namespace
}  // namespace karvelo
