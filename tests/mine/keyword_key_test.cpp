// How a keyword is cleaned before it is kept or asked about, how a typed seed is cleaned before it
// becomes GBK, and which keyword files can be read.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mine/keyword_key.h"
#include "mine/mine_engine.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::Gbk;
using testsupport::TempFolder;

// One CleanKeyword case: raw is the text as read, clean what CleanKeyword must return for it.
struct CleanCase {
    std::string name;
    Text raw;    // GBK, as found
    Text clean;  // GBK
};

// Break characters inside are not merged: in "a\tb\r\nc", CR and LF each turn into a space, giving
// "a b  c" with two spaces. Spaces at the ends are trimmed, and NUL, C1 and bidirectional controls
// are removed outright.
const std::vector<CleanCase> cleanCases = {
    {"NoBreakSpacesAroundAreTrimmed", "\u00A0手机壳\u00A0", "手机壳"},
    {"FullWidthSpacesAroundAreTrimmed", "　手机壳　", "手机壳"},
    {"ANulIsDropped", std::string("wi\0fi", 5), "wifi"},
    {"LineBreaksAndTabsInsideBecomeSpaces", "a\tb\r\nc", "a b  c"},
    {"C1ControlsAreDropped", "a\u0085b\u009Bc", "abc"},
    {"BidirectionalOverridesAreDropped", "\u202Eabc\u2066d", "abcd"},
    {"AFourByteCharacterIsKeptWhole", " 𠀀\u00A9 ", "𠀀\u00A9"},
    {"BytesThatAreNoUtf8BecomeQuestionMarks", "a\xB0\x81\x30 ", "a??0"},
};

class CleanKeywordTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanKeywordTest, KeepsOnlyTheTextALineMayHold)
{
    EXPECT_EQ(CleanKeyword(GetParam().raw), GetParam().clean);
}

INSTANTIATE_TEST_SUITE_P(Table, CleanKeywordTest, testing::ValuesIn(cleanCases),
                         [](const auto& info) { return info.param.name; });

// CleanKeyword trims a no-break space only at the ends; inside, it must key the same as an ASCII
// space so the two forms are one keyword.
TEST(KeywordKey, ANoBreakSpaceInsideIsAnOrdinarySpace)
{
    EXPECT_EQ(KeywordKey("手机\u00A0壳"), KeywordKey("手机 壳"));
}

struct SeedCase {
    std::string name;
    std::string typed;  // UTF-8
    std::string clean;  // UTF-8
};

// Unlike CleanKeyword, an inner no-break space becomes a plain space. A byte order mark, C0
// controls, DEL and U+0085 go, a tab becomes a space, and text of blanks only gives "".
const std::vector<SeedCase> seedCases = {
    {"NoBreakSpacesAreSpacesAndTrimmed", "\u00A0手机\u00A0壳\u00A0", "手机 壳"},
    {"ANulIsDropped", std::string("手机\0壳", 10), "手机壳"},
    {"AByteOrderMarkPastedAlongIsDropped", "\xEF\xBB\xBF手机", "手机"},
    {"ControlsGoAndTabsAreSpaces", "\x01手机\t壳\x7F\u0085", "手机 壳"},
    {"OnlyBlanksLeaveNothing", " \u00A0\t ", ""},
    {"OtherCharactersStay", "𠀀 café", "𠀀 café"},
};

class CleanSeedTest : public testing::TestWithParam<SeedCase> {};

TEST_P(CleanSeedTest, LeavesTheTextTheSeedLooksLike)
{
    EXPECT_EQ(CleanSeedUtf8(GetParam().typed), GetParam().clean);
}

INSTANTIATE_TEST_SUITE_P(Table, CleanSeedTest, testing::ValuesIn(seedCases),
                         [](const auto& info) { return info.param.name; });

// The file is UTF-16 LE with a mark and CRLF line ends; the keywords must come back as UTF-8 with
// the line ends removed.
TEST(KeywordFile, UTF16WithItsMarkIsRead)
{
    TempFolder folder;
    const std::string path = folder.File("seeds.txt");
    // "手机\r\nwifi\r\n" in UTF-16 LE with its mark.
    std::ofstream(path, std::ios::binary) << std::string("\xFF\xFE\x4B\x62\x3A\x67\r\0\n\0w\0i\0f\0i\0\r\0\n\0", 22);
    const KeywordFile file = ReadKeywordFile(path);
    EXPECT_TRUE(file.readable) << file.problem;
    EXPECT_EQ(file.keywords, (std::vector<std::string>{"手机", "wifi"}));
}

// Each kind of path that holds no keywords is refused with a reason, never read for ever.
struct UnreadableCase {
    // The suffix gtest adds to the test name.
    std::string name;
    // Turns the path into the kind of thing under test; for Missing it does nothing, so no file
    // exists.
    void (*make)(const std::string& path);
};

// The multiplier is odd, so i * 7919 mod 256 goes through all 256 byte values in each run of 256
// indexes, and the 4096 bytes hold every byte value 16 times.
const std::vector<UnreadableCase> unreadableCases = {
    {"Missing", [](const std::string&) {}},
    {"Directory", [](const std::string& path) { mkdir(path.c_str(), 0700); }},
    {"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
    {"BinaryBytes",
     [](const std::string& path) {
         std::string bytes;
         for (int i = 0; i < 4096; ++i)
             bytes += static_cast<char>((i * 7919) % 256);
         std::ofstream(path, std::ios::binary) << bytes;
     }},
};

class KeywordFileUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(KeywordFileUnreadable, IsRefusedWithAReason)
{
    TempFolder folder;
    const std::string path = folder.File("list");
    GetParam().make(path);
    // readable starts true so that the test sees ReadKnownList turn it false; problem must come
    // back with a reason in it.
    bool readable = true;
    std::string problem;
    EXPECT_TRUE(ReadKnownList(path, readable, problem).empty());
    EXPECT_FALSE(readable);
    EXPECT_FALSE(problem.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, KeywordFileUnreadable, testing::ValuesIn(unreadableCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace karvelo
