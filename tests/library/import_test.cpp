// Imports that name a keyword more than once: each naming is one sighting by the import's run,
// whether the keyword was new, held before, or added earlier in the same list.
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "library/library_access.h"
#include "library/library_tools.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::TempFolder;

// One case: `before`, if not empty, is imported first as a run of its own. `list` is then the
// newest run, and the figures of `keyword` are read after both.
struct RepeatedImport {
    const char* name;
    std::vector<std::string> before;  // imported first, in a run of its own
    std::vector<std::string> list;
    const char* keyword;
    // keywords.times_seen / sources, the import source's count, the last run's sighting.
    std::string expected;
};

// In the second case the first run names 好词 once and the second names it twice. So times_seen is 1
// + 2 = 3, there is one source, the import source counts 3, and the newest run's sighting counts
// 2. The last two cases put the checked keyword after or before the repeat.
const RepeatedImport repeatedImports[] = {
    {"a_new_keyword_named_twice_is_seen_twice_by_one_source", {}, {"好词", "新词", "好词"}, "好词", "2 1 2 2"},
    {"a_held_keyword_named_twice_adds_two_sightings", {"好词"}, {"好词", "好词"}, "好词", "3 1 3 2"},
    {"a_keyword_added_after_a_repeated_one_has_its_first_sighting", {}, {"一", "一", "二", "三"}, "三", "1 1 1 1"},
    {"a_keyword_added_before_a_repeated_one_has_its_first_sighting", {}, {"零", "一", "一", "二"}, "零", "1 1 1 1"},
};

class ImportTest : public testing::TestWithParam<RepeatedImport> {};

TEST_P(ImportTest, EachNamingIsOneSighting)
{
    TempFolder folder;
    LibraryProblem problem;
    auto library = Library::Open(folder.File("lib.sqlite"), Library::Access::Create, problem);
    ASSERT_TRUE(library) << problem.message;
    ImportCounts counts;
    if (!GetParam().before.empty()) {
        // Imported first, so the second import holds the highest run id, which the query takes as
        // the last run.
        ASSERT_TRUE(ImportLibraryKeywords(*library, GetParam().before, "{}", counts, problem));
    }
    ASSERT_TRUE(ImportLibraryKeywords(*library, GetParam().list, "{}", counts, problem));
    SQLite::Database& db = LibraryAccess::Database(*library);
    // The four figures are joined with spaces so that one string comparison checks them all. The
    // joins keep only the keyword's 'import' source row and its sighting in the newest run.
    SQLite::Statement figures(db,
                              "SELECT k.times_seen || ' ' || k.sources || ' ' || ks.times || ' ' || s.times "
                              "FROM keywords k JOIN keyword_sources ks ON ks.keyword_id = k.id AND ks.source = 'import' "
                              "JOIN sightings s ON s.keyword_id = k.id AND s.run_id = (SELECT max(id) FROM runs) "
                              "WHERE k.key = ?");
    figures.bind(1, GetParam().keyword);
    ASSERT_TRUE(figures.executeStep());
    EXPECT_EQ(figures.getColumn(0).getString(), GetParam().expected);
    const long sightings = db.execAndGet("SELECT count(*) FROM sightings").getInt64();
    const long keywords = db.execAndGet("SELECT count(*) FROM keywords").getInt64();
    // A keyword has one sighting row for each run that named it, however often it was named. The
    // only non-empty `before` holds one keyword that the second run names again, so it adds one
    // row: 1 keyword, 2 sightings.
    EXPECT_EQ(sightings, keywords + (GetParam().before.empty() ? 0 : 1)) << "one sighting a keyword and run";
}

INSTANTIATE_TEST_SUITE_P(Import, ImportTest, testing::ValuesIn(repeatedImports),
                         [](const testing::TestParamInfo<RepeatedImport>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
