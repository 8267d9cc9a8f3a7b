// The one builder of a run's options from what a person typed, behind the command line and the
// workbench alike.
#include "mine/mine_settings.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/site_server.h"

namespace karvelo {
namespace {

// One row of the splitting table: the text as typed and the words SplitMineWords must give for it,
// in order.
struct SplitCase {
    std::string name;
    std::string typed;
    std::vector<std::string> words;
};

// Blanks, ASCII and full-width commas and semicolons, the enumeration comma, the ideographic space
// and the no-break space all separate words. Empty pieces between separators vanish, so a text of
// separators alone gives no word, while a dot or hyphen inside a word keeps it whole.
const std::vector<SplitCase> splitCases = {
    {"BlanksAndAsciiCommas", "怎么 多少,价格;  x", {"怎么", "多少", "价格", "x"}},
    {"ChinesePunctuation", "怎么，多少；价格、便宜", {"怎么", "多少", "价格", "便宜"}},
    {"FullWidthAndNoBreakSpaces", "怎么\u3000多少\u00A0价格", {"怎么", "多少", "价格"}},
    {"SeparatorsOnly", " ,，； 、", {}},
    {"OneWordKeepsItsInnerPunctuation", "a.b-c", {"a.b-c"}},
};

class SplitMineWordsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitMineWordsTest, SplitsAsTheWindowAlwaysDid) { EXPECT_EQ(SplitMineWords(GetParam().typed), GetParam().words); }

// The last argument names each instantiated test after its row rather than a number, so every
// row's name must stay made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SplitMineWordsTest, testing::ValuesIn(splitCases),
                         [](const auto& info) { return info.param.name; });

// Settings with the given seeds and two source names the builder accepts, so a test about seeds or
// words is not refused for lack of a source.
MineSettings Typed(std::vector<std::string> seeds)
{
    MineSettings settings;
    settings.seeds = std::move(seeds);
    settings.sources = {"baidu", "so"};
    return settings;
}

TEST(BuildMineOptions, SeedsAreCleanedAndBlankOnesDropped)
{
    MineOptions options;
    std::string detail;
    // Worked example: the first seed loses its leading byte order mark, its blanks and its
    // trailing tab, and its inner no-break space becomes a plain space, giving "手机 壳"; the second
    // is only blanks and is dropped; the third loses its control byte and becomes "iphone".
    ASSERT_EQ(BuildMineOptions(Typed({"\xEF\xBB\xBF 手机\u00A0壳\t", " \u3000 ", "\x01iphone"}), options, detail),
              MineSettingsProblem::None);
    EXPECT_EQ(options.seeds, (std::vector<std::string>{"手机 壳", "iphone"}));
}

// Mining is UTF-8, so a seed GBK cannot hold is no reason to refuse the run: the UTF-8 hosts can
// still be asked about it.
TEST(BuildMineOptions, ASeedGbkCannotHoldIsKept)
{
    MineOptions options;
    std::string detail;
    // The seed comes back byte for byte, so the builder neither converts it nor refuses it.
    ASSERT_EQ(BuildMineOptions(Typed({"a\xEE\x9E\x8D"}), options, detail), MineSettingsProblem::None);
    EXPECT_EQ(options.seeds, (std::vector<std::string>{"a\xEE\x9E\x8D"}));
}

TEST(BuildMineOptions, IncludeAndExcludeWordsAreSplit)
{
    MineSettings settings = Typed({"手机"});
    settings.include = {"怎么，多少", "价格"};
    settings.exclude = {"二手 翻新"};
    MineOptions options;
    std::string detail;
    // Each include and exclude entry is split with the same separators as SplitMineWords, and the
    // pieces of all entries are joined in order: "怎么，多少" and "价格" give three words.
    ASSERT_EQ(BuildMineOptions(settings, options, detail), MineSettingsProblem::None);
    EXPECT_EQ(options.include, (std::vector<std::string>{"怎么", "多少", "价格"}));
    EXPECT_EQ(options.exclude, (std::vector<std::string>{"二手", "翻新"}));
}

struct RefusalCase {
    std::string name;
    std::vector<std::string> seeds;
    std::vector<std::string> sources;
    std::string knownFile;
    MineSettingsProblem problem;
};

// Each row makes exactly one check fail: a seed list that is blank after cleaning, an empty source
// list, a name outside the known sources, and a known-words path that cannot be opened.
const std::vector<RefusalCase> refusalCases = {
    {"NoSeedLeftAfterCleaning", {" ", "\t\u3000"}, {"baidu"}, "", MineSettingsProblem::NoSeed},
    {"NoSource", {"手机"}, {}, "", MineSettingsProblem::NoSource},
    {"UnknownSource", {"手机"}, {"baidu", "yahoo"}, "", MineSettingsProblem::UnknownSource},
    {"UnreadableKnownList", {"手机"}, {"baidu"}, "/nonexistent/known.txt", MineSettingsProblem::KnownListUnreadable},
};

class BuildMineOptionsRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BuildMineOptionsRefusal, SaysWhy)
{
    MineSettings settings = Typed(GetParam().seeds);
    settings.sources = GetParam().sources;
    settings.knownFile = GetParam().knownFile;
    MineOptions options;
    std::string detail;
    EXPECT_EQ(BuildMineOptions(settings, options, detail), GetParam().problem);
    // Only the unknown-source refusal is checked for its detail, which names the offending source
    // as it was typed.
    if (GetParam().problem == MineSettingsProblem::UnknownSource) {
        EXPECT_EQ(detail, "yahoo");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BuildMineOptionsRefusal, testing::ValuesIn(refusalCases),
                         [](const auto& info) { return info.param.name; });

TEST(BuildMineOptions, AKnownListInGbkIsReadAsUtf8)
{
    testsupport::TempFolder folder;
    const std::string path = folder.File("known.txt");
    // Written in binary so the CRLF line ends reach the file unchanged; the reader has to drop
    // each CR and convert the GBK line to UTF-8 to give the two words below.
    std::ofstream(path, std::ios::binary) << "\xCA\xD6\xBB\xFA\r\nwifi\r\n";  // 手机 in GBK
    MineSettings settings = Typed({"a"});
    settings.knownFile = path;
    MineOptions options;
    std::string detail;
    // Streaming detail prints the builder's explanation if it refuses the file.
    ASSERT_EQ(BuildMineOptions(settings, options, detail), MineSettingsProblem::None) << detail;
    EXPECT_EQ(options.known, (std::vector<std::string>{"手机", "wifi"}));
}

}  // namespace
}  // namespace karvelo
