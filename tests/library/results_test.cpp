// Result lists in the library: an older library brought forward, the newer list winning a merge,
// and which keywords a fetch still wants, in which order.
#include "library/library_results.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "library/library_tools.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::TempFolder;
using Ids = std::vector<std::string>;

// Opens a new library at path with Create access and imports the given keywords, passing "{}" as
// the third argument. Failures are EXPECTs, not ASSERTs, so the pointer comes back null when the
// open fails, and callers that dereference it depend on the open having succeeded.
std::unique_ptr<Library> Make(const std::string& path, const std::vector<std::string>& keywords = {})
{
    LibraryProblem problem;
    auto library = Library::Open(path, Library::Access::Create, problem);
    EXPECT_TRUE(library) << problem.message;
    ImportCounts counts;
    // The import runs only for a library that opened and only when keywords were given, so
    // Make(path) with no list yields an empty library and a failed open is never dereferenced.
    if (library && !keywords.empty()) {
        EXPECT_TRUE(ImportLibraryKeywords(*library, keywords, "{}", counts, problem));
    }
    return library;
}

// Collects every stored result list into a map from keyword to its fetched time and question ids,
// so tests can compare one keyword's list with a single at() and pair equality; a keyword met
// twice would keep the pair written last.
std::map<std::string, std::pair<std::int64_t, Ids>> Lists(Library& library)
{
    std::map<std::string, std::pair<std::int64_t, Ids>> lists;
    LibraryProblem problem;
    EXPECT_TRUE(ForEachResultList(
        library,
        [&](const StoredResultList& list) {
            lists[list.keyword] = {list.fetched, list.questionIds};
            return true;
        },
        problem))
        << problem.message;
    return lists;
}

// The Read open must leave the file at user_version 2 and still answer queries, seeing no lists
// and wanting the one keyword. Only the Write open raises the version to Library::SchemaVersion,
// after which a list can be stored and read back.
TEST(ResultLists, ALibraryOfTheLastSchemaIsBroughtForwardAndReadBeforeThat)
{
    TempFolder folder;
    const std::string path = folder.File("old.sqlite");
    // reset() closes the library before the raw connection below alters the same file, so nothing
    // else has it open while tables and columns are dropped.
    Make(path, {"手机"}).reset();
    {
        // What the program before result lists wrote.
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Removes both result list tables and the two added analysis columns and sets user_version
        // to 2, the number the assertions further down read back.
        db.exec("DROP TABLE result_list_items; DROP TABLE result_lists; "
                "ALTER TABLE keyword_analysis DROP COLUMN result_group; "
                "ALTER TABLE keyword_analysis DROP COLUMN result_overlap; PRAGMA user_version = 2");
    }
    LibraryProblem problem;
    {
        // Only read: left at its schema, and it simply holds no list.
        auto reader = Library::Open(path, Library::Access::Read, problem);
        ASSERT_TRUE(reader) << problem.message;
        EXPECT_TRUE(Lists(*reader).empty());
        std::vector<std::string> wanting;
        // With no result list table at all, the single keyword has no list and is wanted even at a
        // cutoff of 0.
        EXPECT_TRUE(ReadKeywordsWantingResults(*reader, 0, wanting, problem)) << problem.message;
        EXPECT_EQ(wanting, (std::vector<std::string>{"手机"}));
    }
    // Read after the reader is gone: the version is still 2, so a Read open never migrates the
    // file.
    EXPECT_EQ(SQLite::Database(path).execAndGet("PRAGMA user_version").getInt(), 2);
    auto library = Library::Open(path, Library::Access::Write, problem);
    ASSERT_TRUE(library) << problem.message;
    EXPECT_EQ(SQLite::Database(path).execAndGet("PRAGMA user_version").getInt(), Library::SchemaVersion);
    // Ids are given as "3", "1" so that the exact comparison below also shows their order is kept
    // as stored, not sorted.
    ASSERT_TRUE(StoreResultList(*library, "手机", {"3", "1"}, 100, problem)) << problem.message;
    EXPECT_EQ(Lists(*library).at("手机"), (std::pair<std::int64_t, Ids>{100, {"3", "1"}}));
}

// One merge scenario, each list a pair of fetched time and question ids: here is the list in the
// receiving library before the merge (nullopt for none), other the list in the merged file,
// expected what the receiving library must hold afterwards.
struct MergeCase {
    const char* name;
    std::optional<std::pair<std::int64_t, Ids>> here;
    std::pair<std::int64_t, Ids> other;
    std::pair<std::int64_t, Ids> expected;
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class ResultListMerge : public testing::TestWithParam<MergeCase> {};

// Both libraries hold the keyword. The other is closed, merged in by path, then merged again: the
// second merge must count no result lists and leave the winning list as it was.
TEST_P(ResultListMerge, KeepsTheNewerList)
{
    TempFolder folder;
    auto here = Make(folder.File("here.sqlite"), {"手机"});
    auto other = Make(folder.File("other.sqlite"), {"手机"});
    LibraryProblem problem;
    if (GetParam().here) {
        ASSERT_TRUE(StoreResultList(*here, "手机", GetParam().here->second, GetParam().here->first, problem));
    }
    ASSERT_TRUE(StoreResultList(*other, "手机", GetParam().other.second, GetParam().other.first, problem));
    // Closing the other library first means MergeLibrary reads a file that no open handle still
    // holds.
    other.reset();
    MergeCounts counts;
    ASSERT_TRUE(MergeLibrary(*here, folder.File("other.sqlite"), counts, problem)) << problem.message;
    EXPECT_EQ(Lists(*here).at("手机"), GetParam().expected);
    // A second merge of the same file changes nothing.
    ASSERT_TRUE(MergeLibrary(*here, folder.File("other.sqlite"), counts, problem)) << problem.message;
    // The same counts object is passed to both merges, so this holds only if the second merge
    // leaves resultLists at 0 rather than adding to the first merge's count.
    EXPECT_EQ(counts.resultLists, 0);
    EXPECT_EQ(Lists(*here).at("手机"), GetParam().expected);
}

// The later fetched time wins whatever the lengths: in TheOtherIsNewer, 10 with three ids loses to
// 50 with one id, giving {50, {"9"}}. ANewerEmptyListWins shows an empty list at 50 still replaces
// {"1"} at 10, so an empty list counts as a result.
const MergeCase mergeCases[] = {
    {"NoneHere", std::nullopt, {50, {"1", "2"}}, {50, {"1", "2"}}},
    {"TheOtherIsNewer", std::pair<std::int64_t, Ids>{10, {"1", "2", "3"}}, {50, {"9"}}, {50, {"9"}}},
    {"TheOneHereIsNewer", std::pair<std::int64_t, Ids>{90, {"1", "2"}}, {50, {"9"}}, {90, {"1", "2"}}},
    {"ANewerEmptyListWins", std::pair<std::int64_t, Ids>{10, {"1"}}, {50, {}}, {50, {}}},
};

// Each case's name becomes the test name suffix, so the names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ResultListMerge, testing::ValuesIn(mergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Five keywords: one with a list fetched at 1000, one with an empty list fetched at 10, one with
// no list, one excluded by its whole text, one excluded because it contains 二手. The cutoff decides
// which stored lists count as old.
TEST(ResultLists, AFetchWantsTheKeywordsWithoutAListOrWithAnOldOneButNoExcludedOne)
{
    TempFolder folder;
    auto library = Make(folder.File("lib.sqlite"), {"有新列表", "有旧列表", "没有列表", "排除的词", "含二手的词"});
    LibraryProblem problem;
    ASSERT_TRUE(StoreResultList(*library, "有新列表", {"1"}, 1000, problem));
    ASSERT_TRUE(StoreResultList(*library, "有旧列表", {}, 10, problem));
    long marked = 0;
    // With false, only the keyword equal to 排除的词 is marked; with true, on the next line, every
    // keyword containing 二手 is, which is why 含二手的词 is never wanted.
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"排除的词"}, false, marked, problem));
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"二手"}, true, marked, problem));
    std::vector<std::string> wanting;
    // -1 lies below every fetched time here, so no stored list counts as old and only the keyword
    // without a list is wanted.
    ASSERT_TRUE(ReadKeywordsWantingResults(*library, -1, wanting, problem)) << problem.message;
    EXPECT_EQ(wanting, (std::vector<std::string>{"没有列表"}));
    ASSERT_TRUE(ReadKeywordsWantingResults(*library, 500, wanting, problem)) << problem.message;
    // 500 is past the empty list's 10 but not the other list's 1000, so exactly the old list joins
    // the keyword without one.
    EXPECT_EQ(wanting, (std::vector<std::string>{"有旧列表", "没有列表"}));
    // A list fetched this very second is old enough for a fetch of everything again.
    ASSERT_TRUE(ReadKeywordsWantingResults(*library, 1000, wanting, problem)) << problem.message;
    // The three are the two with lists and the one without; a fetched time equal to the cutoff
    // counts, so the comparison includes equality.
    EXPECT_EQ(wanting.size(), 3u);
}

TEST(ResultLists, TheHottestAreWantedFirst)
{
    TempFolder folder;
    auto library = Make(folder.File("lib.sqlite"), {"冷", "热", "温"});
    {
        SQLite::Database db(folder.File("lib.sqlite"), SQLite::OPEN_READWRITE);
        // One analysis row per keyword with heat 90 for 热, 50 for 温 and 0 for the rest;
        // group_name, analysed and min_group get the same value in every row, so only heat tells
        // the rows apart.
        db.exec("INSERT INTO keyword_analysis(keyword_id, group_name, heat, analysed, min_group) "
                "SELECT id, '', CASE text WHEN '热' THEN 90 WHEN '温' THEN 50 ELSE 0 END, 1, 2 FROM keywords");
    }
    std::vector<std::string> wanting;
    LibraryProblem problem;
    ASSERT_TRUE(ReadKeywordsWantingResults(*library, 0, wanting, problem)) << problem.message;
    // The keywords were imported as 冷, 热, 温, so this order follows descending heat, not import
    // order.
    EXPECT_EQ(wanting, (std::vector<std::string>{"热", "温", "冷"}));
}

}  // namespace
}  // namespace karvelo
